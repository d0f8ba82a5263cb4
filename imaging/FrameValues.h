// The frame's values after BSCALE and BZERO for the range view, read again or kept from the first
// pass: the loader knows the file's formats, the range view only rows of values. Internal to the
// imaging library.
#pragma once

#include "imaging/NEBULOLIB.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nebulo {

// Rows of values v = raw x BSCALE + BZERO in single precision, exactly as the counts view's
// first step computes them (before any offset). A blank pixel is a value that is not a number
// or infinite; every other value is finite.
class TValueRows {
public:
    virtual ~TValueRows() = default;
    virtual std::size_t Width() const = 0;
    virtual std::size_t Height() const = 0;
    // The next row is the first again.
    virtual void Rewind() = 0;
    // The values of the next row (Width() of them, valid until the next call). Raises InOutError
    // when the data end before the row does.
    virtual std::span<const float> NextRow() = 0;
    // The values of row y (from 0), for a sample of the frame; rows are asked for in increasing
    // order, and the next NextRow() after them is undefined until Rewind().
    virtual std::span<const float> RowAt(std::size_t y) = 0;
};

// The two values that decide the range view, found in one sweep over the frame's values.
struct TRankValues {
    float lowest = 0.0f, highest = 0.0f; // the least and greatest non-blank value (-0 taken as 0)
    // The r-th and r2-th smallest non-blank values (r = N / 100 + 1, r2 = N x 99 / 100 + 1): the
    // 1 % and 99 % counts of the display levels. Empty where a sample's bounds missed them.
    std::optional<float> low, high;
};

// Sweeps the frame's values once (after a sample of rows that bounds the two ranks; frames of a
// few values keep them all). I: rows; nonBlank, how many values are not blank (at least 1).
// O: found. Any sample that grows with the value has its display levels at the samples of
// found.low and found.high.
void FindRankValues(TValueRows& rows, std::uint64_t nonBlank, TRankValues& found);

// Writes the range view from what FindRankValues found (a histogram of every value where it found
// no rank values), as TakeRangeView describes. The samples of a row are written after the row is
// read, never before a later row is: they may take the room of values already read.
void WriteRangeView(TValueRows& rows, std::uint64_t nonBlank, const TRankValues& found, TMemoryStream& samples,
                    TFrameFacts& facts);

// Writes the range view of the frame into samples (from position 0; Width() x Height() samples,
// the position behind the last). I: rows; nonBlank, how many of its values are not blank (at
// least 1). O: facts' range fields (rangeView set, lowest and highest value, rangeStart and
// rangeScale) and, where the sweeps found them, the display levels of the samples (levelsTaken).
// With a the least and b the greatest value: a = b gives every sample 0; otherwise the first
// histogram's bins L1 and H1 (the 1 % and 99 % counts of the display levels over
// floor((v - a) x 65536 / (b - a)), clamped) make the window a2 = a + L1 / k, b2 = a + (H1 + 1) / k,
// and each value v the sample floor((v - a2) x k2), k2 = 65536 / (b2 - a2), clamped to 0..65535;
// a blank pixel the sample 0.
// (FindRankValues, then WriteRangeView.)
void TakeRangeView(TValueRows& rows, std::uint64_t nonBlank, TMemoryStream& samples, TFrameFacts& facts);

// Writes the samples of the frame's values over the window start .. start + 65535 / scale (I:
// rows; start and scale, as RangeSample takes them) into samples (from position 0, the position
// behind the last): each value v the sample floor((v - start) x scale) clamped to 0..65535, a
// blank pixel 0.
void WriteWindowSamples(TValueRows& rows, double start, double scale, TMemoryStream& samples);

} // namespace nebulo
