// The sample formats' rows: how the bytes of a row of each BITPIX become the counts view's
// samples (8- and 16-bit integers through a table of their raw values or one shifting sweep,
// 32- and 64-bit integers and floating-point values value by value or in sweeps), and how they
// become the values after BSCALE and BZERO that the range view takes. Internal to the loader.
#pragma once

#include "imaging/NEBULOLIB.h"
#include "imaging/RowSweeps.h"
#include "imaging/SampleArithmetic.h"
#include "platform/ByteOrder.h"
#include "platform/FitsFacts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace nebulo::loader {

class ValueKeeper;

// Bytes of one value of a BITPIX (I: one the header reader takes, all of which the table knows).
inline std::size_t BytesPerSample(int sampleFormat) { return FindBitpix(sampleFormat)->bytes; }

// The raw value that marks a blank pixel of the frame: its header's BLANK in an integer frame
// whose type holds that value; none in a floating-point frame (where BLANK means nothing) or when
// BLANK lies beyond the type.
inline std::optional<std::int64_t> BlankRaw(const TFitsHeaderValues& header)
{
    if (!header.blank) return std::nullopt;
    auto within = [&](std::int64_t lowest, std::int64_t highest) -> std::optional<std::int64_t> {
        if (*header.blank < lowest || *header.blank > highest) return std::nullopt;
        return header.blank;
    };
    switch (header.sampleFormat) {
    case 8: return within(0, 255);
    case 16: return within(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    case 32: return within(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case 64: return header.blank;
    default: return std::nullopt;
    }
}

// The table index of the blank pixels' raw value in an 8- or 16-bit frame (the raw value, plus
// 32768 for 16 bits), or none.
inline std::optional<std::size_t> BlankIndex(const TFitsHeaderValues& header)
{
    const auto raw = BlankRaw(header);
    if (!raw) return std::nullopt;
    return static_cast<std::size_t>(*raw + (header.sampleFormat == 16 ? 32768 : 0));
}

// Integer formats have at most 65536 raw values: each is scaled once per pass, when a sample
// first holds it, into this table. Entries whose value is in range hold their sample directly;
// the others are settled one by one in file order (their tracker updates depend on the order),
// or raise when they are met. The blank pixels' entry is never scaled: it gives 0 and counts.
class RawTable {
public:
    // I: count, the number of raw values (256 or 65536); firstRaw, the raw value of index 0;
    // state, the pass whose offsets apply (kept by reference); blankIndex, the blank pixels'.
    RawTable(std::size_t count, long double firstRaw, float bscale, float bzero, const PassState& state,
             std::optional<std::size_t> blankIndex)
        : sample_(std::make_unique_for_overwrite<std::uint16_t[]>(count)),
          value_(std::make_unique_for_overwrite<float[]>(count)), kind_(count, Unknown), firstRaw_(firstRaw),
          bscale_(bscale), bzero_(bzero), state_(state)
    {
        if (blankIndex) kind_[*blankIndex] = Blank;
    }

    std::uint16_t Sample(std::size_t index, PassState& state)
    {
        if (kind_[index] == InRange) [[likely]] return sample_[index];
        if (kind_[index] == Unknown) Compute(index);
        if (kind_[index] == InRange) return sample_[index];
        if (kind_[index] == Blank) {
            ++state.blankCount;
            return 0;
        }
        if (kind_[index] == Overflows) throw FloatOverflow(kScaledTooLarge);
        return Settle(value_[index], state);
    }

    // A raw value met in the frame has a fraction after BSCALE and BZERO.
    bool SawFraction() const { return sawFraction_; }

private:
    enum : std::uint8_t { Unknown, InRange, OutOfRange, Overflows, Blank };

    void Compute(std::size_t index);

    std::unique_ptr<std::uint16_t[]> sample_;
    std::unique_ptr<float[]> value_;
    std::vector<std::uint8_t> kind_;
    long double firstRaw_;
    float bscale_, bzero_;
    const PassState& state_; // the offsets of this pass
    bool sawFraction_ = false;
};

// Integer rows stored with BSCALE 1 and a whole-number BZERO, as cameras write them: every scaled
// value is the raw value plus a whole number, exactly, in any precision (all terms are integers
// far below 2^24). A row whose table indexes all lie where that sum is within 0..65535 is
// converted in one vectorised sweep; any other row goes through the table one sample at a time.
// In a frame with a BLANK the sweep masks the blank pixels out (they need no table either).
struct IntegerShift {
    bool usable = false;
    std::int32_t shift = 0;            // sample = table index + shift
    std::uint32_t first = 0, last = 0; // table indexes whose sample lies within 0..65535
    std::optional<std::size_t> blankIndex;

    IntegerShift(const TFitsHeaderValues& header, const PassState& state) : blankIndex(BlankIndex(header))
    {
        const float bzero = header.bzero;
        if (header.bscale != 1.0f || bzero != std::trunc(bzero) || std::fabs(bzero) > 1048576.0f) return;
        // The table index is the raw value, plus 32768 for 16-bit data.
        shift = static_cast<std::int32_t>(bzero) + state.addOffset - state.subtractOffset -
                (header.sampleFormat == 16 ? 32768 : 0);
        const std::int32_t top = header.sampleFormat == 16 ? 65535 : 255;
        const std::int32_t lo = std::max(0, -shift), hi = std::min(top, 65535 - shift);
        if (lo > hi) return;
        first = static_cast<std::uint32_t>(lo);
        last = static_cast<std::uint32_t>(hi);
        usable = true;
    }

    // Converts a row; false (with out to be written again) when an index falls outside. O: blanks
    // grows by the row's blank pixels when it is converted.
    bool Row(const std::uint8_t* bytes, std::size_t count, int format, std::uint8_t* out, std::uint64_t& blanks) const
    {
        if (!blankIndex) {
            const auto [lowest, highest] = format == 16 ? ShiftRow16(bytes, count, shift, out) : ShiftRow8(bytes, count, shift, out);
            return lowest >= first && highest <= last;
        }
        const ShiftExtent extent = format == 16 ? ShiftRow16Blank(bytes, count, shift, static_cast<std::uint16_t>(*blankIndex), out)
                                                : ShiftRow8Blank(bytes, count, shift, static_cast<std::uint8_t>(*blankIndex), out);
        if (extent.lowest < first || extent.highest > last) return false;
        blanks += extent.blanks;
        return true;
    }
};

// One floating-point raw value of a BITPIX -32 or -64 row (format) at bytes, a -64 one rounded
// to single: a value that is not a number or infinite stays so (a blank pixel); a finite double
// beyond single precision raises.
inline float RawFloat(const std::uint8_t* bytes, int format)
{
    if (format == -32) return LoadBigEndian<float>(bytes);
    // Double to single directly is the same rounding as through extended precision.
    const double raw = LoadBigEndian<double>(bytes);
    if (!std::isfinite(raw)) return static_cast<float>(raw);
    return ToSingle(raw, kRawTooLarge, kNotANumber);
}

// One floating-point raw value (already rounded to single for BITPIX -64) into a sample, exactly.
// The two scaling steps are done in double precision where that is provably the same as the
// extended-precision steps: the product of two singles is exact in double, and when each sum is
// exact too (two-sum test), rounding the exact value to single once is what both give. Values
// whose sums are not exact in double (operands far apart in magnitude, infinities) take the
// extended-precision steps.
[[gnu::always_inline]] inline std::uint16_t ScaleFloat(float raw, float bscale, float bzero, PassState& state)
{
    // Not a number or infinite, raw or scaled (a finite raw value scales to a finite one or
    // overflows): a blank pixel.
    if (!std::isfinite(raw)) {
        ++state.blankCount;
        return 0;
    }
    const float first = FirstStepExactProduct(raw, bscale, bzero);
    if (state.LooksForFractions()) state.fractional = HasFraction(first);
    return Settle(ShiftStepFast(first, state), state);
}

// Floating-point rows. With BSCALE 1 and BZERO 0 the first step gives the raw value itself, and
// with at most one offset in use the second is one addition of two singles, which rounded to
// double and then to single is the exact sum rounded to single (53 bits are more than twice 24
// plus one), as through extended precision. Such a row is converted in one sweep that a
// compiler vectorises; a row with values outside 0..65535 or blank is settled by a second sweep
// (trackers scanned in file order only when passed), and only a row holding a raw value beyond
// single precision is done again sample by sample in file order, so that errors come exactly
// as one sample at a time would give them.
class FloatRows {
public:
    FloatRows(const TFitsHeaderValues& header, std::size_t width)
        : format_(header.sampleFormat), size_(BytesPerSample(header.sampleFormat)), bscale_(header.bscale),
          bzero_(header.bzero), plain_(header.bscale == 1.0f && header.bzero == 0.0f), values_(width)
    {
    }

    // A row of count values into samples. kept (may be null): room for the row's values, which
    // the first pass's sweep fills as it goes (it has no offsets: its values are the raw values);
    // gives whether it did.
    bool Convert(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out, float* kept = nullptr);

private:
    RowSweep Sweep(const std::uint8_t* bytes, std::size_t count, const PassState& state, float* values);

    int format_;
    std::size_t size_; // bytes of one value
    float bscale_, bzero_;
    bool plain_;
    std::vector<float> values_;
};

// 32- and 64-bit integer rows: scaled value by value with the arithmetic of the 16-bit table.
// 32-bit rows with BSCALE 1 and a whole BZERO (what cameras and archives write), with at most one
// offset in use, are converted in one sweep (SweepInt32) and settled like floating-point rows;
// their values are whole numbers, and a blank pixel's a blank value. Every other row goes value
// by value in file order.
class WideIntegerRows {
public:
    WideIntegerRows(const TFitsHeaderValues& header, std::size_t width)
        : format_(header.sampleFormat), bscale_(header.bscale), bzero_(header.bzero), blank_(BlankRaw(header)),
          sweepable_(header.sampleFormat == 32 && header.bscale == 1.0f && header.bzero == std::trunc(header.bzero) &&
                     std::fabs(header.bzero) <= 4503599627370496.0f),
          values_(width)
    {
    }

    // As FloatRows::Convert.
    bool Convert(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out, float* kept = nullptr);

private:
    template <bool kBlank> void ValueByValue(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out);

    int format_;
    float bscale_, bzero_;
    std::optional<std::int64_t> blank_;
    bool sweepable_;
    std::vector<float> values_;
};

// A row's bytes into its values after BSCALE and BZERO, by the very first step the counts view
// takes for each format (so that they are the same singles); a blank pixel stays not a number
// or infinite, or becomes not a number (a raw value equal to BLANK).
class ValueConverter {
public:
    explicit ValueConverter(const TFitsHeaderValues& header);

    // I: bytes, a whole row of count values. O: values.
    void Convert(const std::uint8_t* bytes, std::size_t count, float* values);

private:
    // 8- and 16-bit values through a table filled as raw values are met.
    float TableValue(std::size_t index)
    {
        if (!known_[index]) {
            table_[index] = FirstStep(firstRaw_ + static_cast<long double>(index), bscale_, bzero_);
            known_[index] = 1;
        }
        return table_[index];
    }

    int format_;
    std::size_t size_; // bytes of one value
    float bscale_, bzero_;
    std::optional<std::int64_t> blank_;
    bool plainFloat_, sweepable_;
    long double firstRaw_ = 0.0L;
    std::vector<float> table_;
    std::vector<std::uint8_t> known_;
};

// The sample stage of one pass: height rows of width samples, in file order, from the reader's
// position into the stream (I: header; I/O: state, the pass's offsets, counts and trackers).
// keeper (may be null) receives the values of every whole row. oneRow: each row is written from
// the stream's start (a row of scratch; the samples themselves are not kept). A short row raises
// InOutError: 8- to 64-bit integer rows before any of the row is used, floating-point rows after
// the samples before the end. blankMask (O, may be null): where given, each blank pixel's byte
// set to 1; made (width x height bytes, 0) at the first blank pixel met, so that a frame
// without any costs nothing; a row is looked at again only where it holds blank pixels.
void ReadSamples(TFileReader& reader, const TFitsHeaderValues& header, PassState& state, TMemoryStream& samples,
                 ValueKeeper* keeper, bool oneRow, std::vector<std::uint8_t>* blankMask = nullptr);

} // namespace nebulo::loader
