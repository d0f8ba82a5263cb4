// The loader's row sweeps. Branch-free so that they vectorise; built for AVX2 as well, where the
// byte order of vector lanes can be swapped.
#include "imaging/RowSweeps.h"

#include "platform/Vectorize.h"
#include "platform/Bytes.h"

#include <bit>
#include <cmath>

namespace nebulo::loader {

NEBULO_VECTOR_CLONES RowSweep SweepFloat32(const std::uint8_t* bytes, std::size_t count, float offset,
                                           float* __restrict values)
{
    unsigned outside = 0;
    for (std::size_t x = 0; x < count; ++x) {
        const float v = LoadBigEndian<float>(bytes + 4 * x) + offset;
        values[x] = v;
        outside |= ((v >= 0.0f) & (v <= 65535.0f)) ? 0u : 1u; // a NaN is outside too
    }
    return {outside == 0, false};
}

NEBULO_VECTOR_CLONES RowSweep SweepInt32(const std::uint8_t* bytes, std::size_t count, double bzero, float offset,
                                         float* __restrict values)
{
    unsigned outside = 0;
    if (bzero == 0.0) {
        for (std::size_t x = 0; x < count; ++x) {
            const float v = static_cast<float>(LoadBigEndian<std::int32_t>(bytes + 4 * x)) + offset;
            values[x] = v;
            outside |= ((v >= 0.0f) & (v <= 65535.0f)) ? 0u : 1u;
        }
    } else {
        for (std::size_t x = 0; x < count; ++x) {
            const float v = static_cast<float>(static_cast<double>(LoadBigEndian<std::int32_t>(bytes + 4 * x)) + bzero) + offset;
            values[x] = v;
            outside |= ((v >= 0.0f) & (v <= 65535.0f)) ? 0u : 1u;
        }
    }
    return {outside == 0, false};
}

// A blank pixel's value is made not a number by setting all its bits (a mask made by arithmetic,
// so that the loop stays one vectorised sweep).
NEBULO_VECTOR_CLONES RowSweep SweepInt32Blank(const std::uint8_t* bytes, std::size_t count, double bzero, float offset,
                                              std::int32_t blank, float* __restrict values)
{
    unsigned outside = 0;
    std::uint32_t blanks = 0;
    if (bzero == 0.0) {
        for (std::size_t x = 0; x < count; ++x) {
            const auto raw = LoadBigEndian<std::int32_t>(bytes + 4 * x);
            const auto mask = static_cast<std::uint32_t>(-static_cast<std::int32_t>(raw == blank));
            const float v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(static_cast<float>(raw) + offset) | mask);
            values[x] = v;
            outside |= (((v >= 0.0f) & (v <= 65535.0f)) | (mask != 0)) ? 0u : 1u;
            blanks += mask & 1;
        }
    } else {
        for (std::size_t x = 0; x < count; ++x) {
            const auto raw = LoadBigEndian<std::int32_t>(bytes + 4 * x);
            const auto mask = static_cast<std::uint32_t>(-static_cast<std::int32_t>(raw == blank));
            const float scaled = static_cast<float>(static_cast<double>(raw) + bzero) + offset;
            const float v = std::bit_cast<float>(std::bit_cast<std::uint32_t>(scaled) | mask);
            values[x] = v;
            outside |= (((v >= 0.0f) & (v <= 65535.0f)) | (mask != 0)) ? 0u : 1u;
            blanks += mask & 1;
        }
    }
    return {outside == 0, false, blanks};
}

NEBULO_VECTOR_CLONES RowSweep SweepFloat64(const std::uint8_t* bytes, std::size_t count, float offset,
                                           float* __restrict values)
{
    unsigned outside = 0, tooLarge = 0;
    for (std::size_t x = 0; x < count; ++x) {
        // A finite double beyond single precision becomes an infinity here: too large, not blank.
        const double raw = LoadBigEndian<double>(bytes + 8 * x);
        const float single = static_cast<float>(raw);
        const float v = single + offset;
        values[x] = v;
        outside |= ((v >= 0.0f) & (v <= 65535.0f)) ? 0u : 1u;
        tooLarge |= ((raw - raw == 0.0) & !(single - single == 0.0f)) ? 1u : 0u;
    }
    return {outside == 0, tooLarge != 0};
}

namespace {

// Values into clamped samples, with how many numbers fell below 0 and above 65535, how many
// values were blank (not a number or infinite: sample 0, counted nowhere else) and whether any
// number lay farther out than the trackers: a value v passes the underflow tracker when
// tracker < -v, the overflow tracker when tracker + 65535 < v (exact in single precision: the
// trackers are whole numbers below 2^17).
struct RowExtent {
    std::uint32_t below = 0, above = 0, blanks = 0;
    bool passesUnder = false, passesOver = false;
};

NEBULO_VECTOR_CLONES RowExtent ClampRow(const float* __restrict values, std::size_t count, float underLimit,
                                        float overLimit, std::uint8_t* __restrict out)
{
    std::uint32_t below = 0, above = 0, blanks = 0, passesUnder = 0, passesOver = 0;
    for (std::size_t x = 0; x < count; ++x) {
        const float v = values[x];
        const bool number = v - v == 0.0f; // false for a NaN and for an infinity
        below += (number & (v < 0.0f)) ? 1u : 0u;
        above += (number & (v > 65535.0f)) ? 1u : 0u;
        blanks += number ? 0u : 1u;
        passesUnder |= (number & (underLimit < -v)) ? 1u : 0u;
        passesOver |= (number & (overLimit < v)) ? 1u : 0u;
        const float clamped = !number ? 0.0f : (v < 0.0f ? 0.0f : (v > 65535.0f ? 65535.0f : v));
        PutSample(out + 2 * x, static_cast<std::uint16_t>(static_cast<int>(clamped)));
    }
    return {below, above, blanks, passesUnder != 0, passesOver != 0};
}

} // namespace

// Counts and clamped samples in a vectorised sweep; a tracker only grows when a value lies
// farther out than it, so the row is scanned in file order for a tracker only when one of its
// numbers passes it (the comparisons are exact, as in Settle).
void SettleRow(const float* values, std::size_t count, PassState& state, std::uint8_t* out)
{
    const RowExtent extent = ClampRow(values, count, static_cast<float>(state.underflowTracker),
                                      static_cast<float>(state.overflowTracker) + 65535.0f, out);
    state.underflowCount += extent.below;
    state.overflowCount += extent.above;
    state.blankCount += extent.blanks;
    if (extent.passesUnder) {
        for (std::size_t x = 0; x < count; ++x) {
            const float v = values[x];
            if (std::isfinite(v) && v < 0.0f && static_cast<double>(state.underflowTracker) < -static_cast<double>(v))
                Grow(state.underflowTracker, -static_cast<long double>(v));
        }
    }
    if (extent.passesOver) {
        for (std::size_t x = 0; x < count; ++x) {
            const float v = values[x];
            if (std::isfinite(v) && v > 65535.0f &&
                static_cast<double>(state.overflowTracker) + 65535.0 < static_cast<double>(v))
                Grow(state.overflowTracker, static_cast<long double>(v) - kTop);
        }
    }
}

NEBULO_VECTOR_CLONES bool RowHasFraction(const float* __restrict values, std::size_t count)
{
    unsigned found = 0;
    for (std::size_t x = 0; x < count; ++x) found |= HasFraction(values[x]) ? 1u : 0u;
    return found != 0;
}

NEBULO_VECTOR_CLONES void TruncateRow(const float* __restrict values, std::size_t count, std::uint8_t* __restrict out)
{
    for (std::size_t x = 0; x < count; ++x) PutSample(out + 2 * x, static_cast<std::uint16_t>(static_cast<int>(values[x])));
}

NEBULO_VECTOR_CLONES void TruncateRowBlank(const float* __restrict values, std::size_t count, std::uint8_t* __restrict out)
{
    for (std::size_t x = 0; x < count; ++x) {
        const float v = values[x];
        const float number = v - v == 0.0f ? v : 0.0f; // a NaN gives 0
        PutSample(out + 2 * x, static_cast<std::uint16_t>(static_cast<int>(number)));
    }
}

NEBULO_VECTOR_CLONES std::pair<std::uint32_t, std::uint32_t> ShiftRow16(const std::uint8_t* __restrict bytes,
                                                                       std::size_t count, std::int32_t shift,
                                                                       std::uint8_t* __restrict out)
{
    std::uint16_t lowest = 0xFFFF, highest = 0;
    const auto add = static_cast<std::uint16_t>(shift);
    for (std::size_t x = 0; x < count; ++x) {
        const auto raw = LoadBigEndian<std::uint16_t>(bytes + 2 * x);
        const auto index = static_cast<std::uint16_t>(raw ^ 0x8000u);
        lowest = index < lowest ? index : lowest;
        highest = index > highest ? index : highest;
        PutSample(out + 2 * x, static_cast<std::uint16_t>(index + add));
    }
    return {lowest, highest};
}

NEBULO_VECTOR_CLONES std::pair<std::uint32_t, std::uint32_t> ShiftRow8(const std::uint8_t* __restrict bytes,
                                                                      std::size_t count, std::int32_t shift,
                                                                      std::uint8_t* __restrict out)
{
    std::uint8_t lowest = 0xFF, highest = 0;
    const auto add = static_cast<std::uint16_t>(shift);
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t index = bytes[x];
        lowest = index < lowest ? index : lowest;
        highest = index > highest ? index : highest;
        PutSample(out + 2 * x, static_cast<std::uint16_t>(index + add));
    }
    return {lowest, highest};
}

// Blank pixels are masked rather than branched over (a mask of all ones for a blank pixel, made
// by arithmetic so that the loop stays one vectorised sweep): the smallest index takes all ones
// for them, the largest 0, the sample 0.
NEBULO_VECTOR_CLONES ShiftExtent ShiftRow16Blank(const std::uint8_t* __restrict bytes, std::size_t count,
                                                 std::int32_t shift, std::uint16_t blankIndex,
                                                 std::uint8_t* __restrict out)
{
    std::uint16_t lowest = 0xFFFF, highest = 0, blanks = 0;
    const auto add = static_cast<std::uint16_t>(shift);
    for (std::size_t x = 0; x < count; ++x) {
        const auto raw = LoadBigEndian<std::uint16_t>(bytes + 2 * x);
        const auto index = static_cast<std::uint16_t>(raw ^ 0x8000u);
        const auto mask = static_cast<std::uint16_t>(-static_cast<int>(index == blankIndex));
        const auto forLowest = static_cast<std::uint16_t>(index | mask);
        const auto forHighest = static_cast<std::uint16_t>(index & ~mask);
        lowest = forLowest < lowest ? forLowest : lowest;
        highest = forHighest > highest ? forHighest : highest;
        blanks = static_cast<std::uint16_t>(blanks - mask); // minus all ones: plus 1
        PutSample(out + 2 * x, static_cast<std::uint16_t>((index + add) & ~mask));
    }
    return {lowest, highest, blanks};
}

NEBULO_VECTOR_CLONES ShiftExtent ShiftRow8Blank(const std::uint8_t* __restrict bytes, std::size_t count,
                                                std::int32_t shift, std::uint8_t blankIndex, std::uint8_t* __restrict out)
{
    std::uint8_t lowest = 0xFF, highest = 0;
    std::uint16_t blanks = 0;
    const auto add = static_cast<std::uint16_t>(shift);
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint8_t index = bytes[x];
        const auto mask = static_cast<std::uint8_t>(-static_cast<int>(index == blankIndex));
        const auto forLowest = static_cast<std::uint8_t>(index | mask);
        const auto forHighest = static_cast<std::uint8_t>(index & ~mask);
        lowest = forLowest < lowest ? forLowest : lowest;
        highest = forHighest > highest ? forHighest : highest;
        blanks = static_cast<std::uint16_t>(blanks + (mask & 1));
        const auto wide = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(mask)));
        PutSample(out + 2 * x, static_cast<std::uint16_t>((index + add) & ~wide));
    }
    return {lowest, highest, blanks};
}

} // namespace nebulo::loader
