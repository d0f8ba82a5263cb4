// The loader's sweeps over whole rows: plain branch-free loops that a compiler vectorises, built
// with NEBULO_VECTOR_CLONES (Vectorize.h) in RowSweeps.cpp. Each does for a row what the sample
// arithmetic (SampleArithmetic.h) does for one value, where the format and the scaling let one
// sweep give the same result. Internal to the loader.
#pragma once

#include "imaging/SampleArithmetic.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace nebulo::loader {

// Raw values plus an offset into values.
struct RowSweep {
    bool inRange;  // every value is a number within 0..65535 (SweepInt32Blank: or blank)
    bool tooLarge; // a finite raw value lies beyond single precision (BITPIX -64 only)
    std::uint32_t blanks = 0; // blank pixels (SweepInt32Blank only)
};

// BITPIX -32: count big-endian singles at bytes, plus offset, into values.
RowSweep SweepFloat32(const std::uint8_t* bytes, std::size_t count, float offset, float* __restrict values);

// 32-bit integers with BSCALE 1 and a whole BZERO of at most 2^52: r + BZERO is a whole number
// below 2^53, exact in double, so rounding it to single once is the extended-precision first
// step (with BZERO 0 the conversion to single does that rounding directly); the offset is added
// as for floating-point rows.
RowSweep SweepInt32(const std::uint8_t* bytes, std::size_t count, double bzero, float offset, float* __restrict values);
// The same for a frame with a BLANK: a raw value equal to blank gives a blank value (not a number),
// counted; inRange tells whether every other value lies within 0..65535.
RowSweep SweepInt32Blank(const std::uint8_t* bytes, std::size_t count, double bzero, float offset, std::int32_t blank,
                         float* __restrict values);

// BITPIX -64: each double rounded to single, plus offset; a finite double beyond single
// precision becomes an infinity (tooLarge), not a blank.
RowSweep SweepFloat64(const std::uint8_t* bytes, std::size_t count, float offset, float* __restrict values);

// A row some of whose values lie outside 0..65535 or are blank (not a number or infinite),
// settled as one sample at a time would settle them (Settle): the clamped samples into out (blank
// pixels 0) and the counts in state; a tracker grows in file order.
void SettleRow(const float* values, std::size_t count, PassState& state, std::uint8_t* out);

// Whether a row of values holds one with a fraction (HasFraction).
bool RowHasFraction(const float* __restrict values, std::size_t count);

// Values known to lie within 0..65535 into samples, the fraction dropped.
void TruncateRow(const float* __restrict values, std::size_t count, std::uint8_t* __restrict out);
// The same for values known to lie within 0..65535 or to be blank (not a number: sample 0).
void TruncateRowBlank(const float* __restrict values, std::size_t count, std::uint8_t* __restrict out);

// Row sweeps of the integer shift: samples = index + shift (wrapping, checked afterwards), and
// the smallest and largest table index of the row. 16-bit rows: the index is the raw value +
// 32768; 8-bit rows: the byte.
std::pair<std::uint32_t, std::uint32_t> ShiftRow16(const std::uint8_t* __restrict bytes, std::size_t count,
                                                   std::int32_t shift, std::uint8_t* __restrict out);
std::pair<std::uint32_t, std::uint32_t> ShiftRow8(const std::uint8_t* __restrict bytes, std::size_t count,
                                                  std::int32_t shift, std::uint8_t* __restrict out);

// The same for a frame with a BLANK, whose raw value has the table index blankIndex: a blank pixel
// is written as 0, left out of the smallest and largest index (a row of blank pixels only gives
// the largest index the format has as its smallest, and 0 as its largest), and counted. count
// below 65536.
struct ShiftExtent {
    std::uint32_t lowest, highest, blanks;
};
ShiftExtent ShiftRow16Blank(const std::uint8_t* __restrict bytes, std::size_t count, std::int32_t shift,
                            std::uint16_t blankIndex, std::uint8_t* __restrict out);
ShiftExtent ShiftRow8Blank(const std::uint8_t* __restrict bytes, std::size_t count, std::int32_t shift,
                           std::uint8_t blankIndex, std::uint8_t* __restrict out);

} // namespace nebulo::loader
