// The counts view's arithmetic for one value: the two scaling steps (v = r x BSCALE + BZERO, then
// v = (add + v) - subtract, each computed in extended precision and rounded to single), their
// double-precision shortcuts where two-sum tests prove them exact, and how a scaled value
// settles into a sample while the passes' trackers note how far out it fell. Internal to the
// loader; inline, so that the loops over rows compile around them.
#pragma once

#include "platform/Errors.h"
#include "platform/FloatChecks.h"

#include <cmath>
#include <cstdint>

namespace nebulo::loader {

inline constexpr long double kTop = 65535.0L;

inline constexpr const char* kNotANumber = "Invalid floating point operation: the image holds a pixel that is not a number";
inline constexpr const char* kInfinite = "Invalid floating point operation: the image holds an infinite pixel value";
inline constexpr const char* kTooFar = "Invalid floating point operation: a scaled pixel value lies too far outside 0 to 65535";
inline constexpr const char* kRawTooLarge = "Floating point overflow: the image holds a pixel value too large for single precision";
inline constexpr const char* kScaledTooLarge = "Floating point overflow: a scaled pixel value is too large for single precision";

// State that lives from one pass to the next, and the counts of the current pass.
struct PassState {
    std::uint16_t addOffset = 0;      // added to every scaled sample in this pass
    std::uint16_t subtractOffset = 0; // subtracted from every scaled sample in this pass
    std::uint16_t underflowTracker = 0; // the add offset for the next pass; never reset
    std::uint16_t overflowTracker = 0;  // the subtract offset for the next pass; never reset
    std::uint64_t underflowCount = 0;
    std::uint64_t overflowCount = 0;
    std::uint64_t blankCount = 0; // pixels that are not a number or infinite: no part of the passes
    // A value with a fraction after BSCALE and BZERO was met. The values are the same in every
    // pass, so only the first pass looks, and only until it finds one.
    bool firstPass = true;
    bool fractional = false;

    bool LooksForFractions() const { return firstPass && !fractional; }
};

// A finite value with a fraction: below 2^23 in magnitude, adding and taking away 2^23 rounds
// it to a whole number, which differs from it; from 2^23 on every single is whole. Blank values
// (not a number, infinite) have none. Written without conversions so that loops vectorise.
inline bool HasFraction(float v)
{
    const float a = std::fabs(v);
    return (a < 8388608.0f) & ((a + 8388608.0f) - 8388608.0f != a);
}

// A tracker grows to Trunc(distance) + 1 when the distance passes it; it stops at 65535 rather
// than wrap. A distance too large for a 64-bit whole number (an infinity too) raises.
// Called only when the distance does pass the tracker (out of line: rarely taken).
void Grow(std::uint16_t& tracker, long double distance);

// A scaled value (already offset, single precision, never NaN) into a sample: out-of-range
// values are counted, tracked and clamped; the fraction is dropped. The comparisons with the
// trackers are exact in double: -v is exact, and tracker < v - 65535 is tracker + 65535 < v.
inline std::uint16_t Settle(float v, PassState& state)
{
    if (v < 0.0f) {
        ++state.underflowCount;
        if (static_cast<double>(state.underflowTracker) < -static_cast<double>(v))
            Grow(state.underflowTracker, -static_cast<long double>(v));
        return 0;
    }
    if (v > 65535.0f) {
        ++state.overflowCount;
        if (static_cast<double>(state.overflowTracker) + 65535.0 < static_cast<double>(v))
            Grow(state.overflowTracker, static_cast<long double>(v) - kTop);
        return 65535;
    }
    return static_cast<std::uint16_t>(v);
}

// A scaled value rounded to single: NaN and overflow raise with the loader's messages.
inline float Single(long double v, const char* overflowMessage) { return ToSingle(v, overflowMessage, kNotANumber); }

// The first step for one raw value: v = r * BSCALE + BZERO, computed in extended precision and
// rounded to single.
inline float FirstStep(long double raw, float bscale, float bzero) { return Single(raw * bscale + bzero, kScaledTooLarge); }

// The second step: v = (add + v) - subtract, computed in extended precision and rounded to single.
inline float ShiftStep(float first, const PassState& state)
{
    return Single((static_cast<long double>(state.addOffset) + first) - state.subtractOffset, kScaledTooLarge);
}

// Knuth's two-sum test: s = a + b rounded to double is the exact sum when the error term is 0.
[[gnu::always_inline]] inline bool SumIsExact(double a, double b, double s)
{
    const double bVirtual = s - a;
    return (a - (s - bVirtual)) + (b - bVirtual) == 0.0;
}

// The first step for a raw value whose product with BSCALE is exact in double (a single, or a
// whole number of at most 29 bits): the product is that exact value, and when the sum is exact
// too (two-sum test), rounding it to single once is what extended precision gives. Otherwise
// the extended-precision step.
[[gnu::always_inline]] inline float FirstStepExactProduct(double raw, float bscale, float bzero)
{
    const double product = raw * static_cast<double>(bscale);
    const double scaled = product + static_cast<double>(bzero);
    if (!SumIsExact(product, bzero, scaled)) return FirstStep(raw, bscale, bzero);
    const float first = static_cast<float>(scaled);
    if (std::isinf(first)) throw FloatOverflow(kScaledTooLarge); // scaled is finite here
    return first;
}

// The first step for a 32- or 64-bit integer: through double where the product is exact there
// (|r| <= 2^29, or BSCALE 1 and |r| <= 2^53), in extended precision otherwise (every 64-bit
// integer is exact there).
[[gnu::always_inline]] inline float IntegerFirstStep(std::int64_t raw, float bscale, float bzero)
{
    constexpr std::int64_t kExactTimesAny = std::int64_t{1} << 29, kExact = std::int64_t{1} << 53;
    if ((raw >= -kExactTimesAny && raw <= kExactTimesAny) || (bscale == 1.0f && raw >= -kExact && raw <= kExact))
        return FirstStepExactProduct(static_cast<double>(raw), bscale, bzero);
    return FirstStep(static_cast<long double>(raw), bscale, bzero);
}

// The second step through double where both sums are exact there (two-sum tests), as above.
[[gnu::always_inline]] inline float ShiftStepFast(float first, const PassState& state)
{
    const double add = state.addOffset, subtract = state.subtractOffset;
    const double added = add + static_cast<double>(first);
    const double shifted = added - subtract;
    if (!SumIsExact(add, first, added) || !SumIsExact(added, -subtract, shifted)) return ShiftStep(first, state);
    const float v = static_cast<float>(shifted);
    if (std::isinf(v)) throw FloatOverflow(kScaledTooLarge);
    return v;
}

// The counts view's sample of a non-blank value v, as the last pass wrote it.
inline std::uint16_t CountsSample(float v, const PassState& state)
{
    const float shifted = ShiftStepFast(v, state);
    return shifted < 0.0f ? 0 : shifted > 65535.0f ? 65535 : static_cast<std::uint16_t>(shifted);
}

} // namespace nebulo::loader
