// The FITS sample loader: every sample is scaled by BSCALE and BZERO into single precision and
// brought into 0..65535. Samples that fall outside are noted (how many, and how far out), and
// the frame is read again with offsets that move them into range, pass after pass, until a pass
// needs no clipping or another pass would only repeat the last one.
//
// The file is opened once: the header is read once (every pass would read the same one), and a
// later pass reads the data again from the data start. 8- and 16-bit integers are scaled through
// a table of all raw values built per pass with the exact arithmetic; 32- and 64-bit integers
// and floating-point values are scaled value by value, taking double-precision shortcuts only
// where they provably give the extended-precision result.
//
// The passes also tally what chooses the view: whether a value has a fraction after BSCALE and
// BZERO, and how many pixels the last pass clamped. A frame that the counts view would hide is
// read once more for the range view (RangeView.cpp).
#include "imaging/NEBULOLIB.h"

#include "imaging/FrameValues.h"

#include "imaging/Vectorize.h"
#include "platform/Bytes.h"
#include "platform/Errors.h"
#include "platform/FloatChecks.h"
#include "platform/GzipSource.h"
#include "platform/Paths.h"
#include "platform/TileCompressed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace nebulo {

namespace {

constexpr long double kTop = 65535.0L;

const char* const kEndsInData = "Read beyond end of file: the file ends before its image data do";
const char* const kNotANumber = "Invalid floating point operation: the image holds a pixel that is not a number";
const char* const kInfinite = "Invalid floating point operation: the image holds an infinite pixel value";
const char* const kTooFar = "Invalid floating point operation: a scaled pixel value lies too far outside 0 to 65535";
const char* const kRawTooLarge = "Floating point overflow: the image holds a pixel value too large for single precision";
const char* const kScaledTooLarge = "Floating point overflow: a scaled pixel value is too large for single precision";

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
// Called only when the distance does pass the tracker.
[[gnu::noinline]] void Grow(std::uint16_t& tracker, long double distance)
{
    if (std::isinf(distance)) throw InvalidFloatOp(kInfinite);
    if (distance >= 9223372036854775808.0L) throw InvalidFloatOp(kTooFar);
    const std::int64_t whole = Trunc64(distance);
    tracker = static_cast<std::uint16_t>(std::min<std::int64_t>(whole, 65534) + 1);
}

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
float Single(long double v, const char* overflowMessage) { return ToSingle(v, overflowMessage, kNotANumber); }

// The first step for one raw value: v = r * BSCALE + BZERO, computed in extended precision and
// rounded to single.
float FirstStep(long double raw, float bscale, float bzero) { return Single(raw * bscale + bzero, kScaledTooLarge); }

// The second step: v = (add + v) - subtract, computed in extended precision and rounded to single.
float ShiftStep(float first, const PassState& state)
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
std::uint16_t CountsSample(float v, const PassState& state)
{
    const float shifted = ShiftStepFast(v, state);
    return shifted < 0.0f ? 0 : shifted > 65535.0f ? 65535 : static_cast<std::uint16_t>(shifted);
}

// Integer formats have at most 65536 raw values: each is scaled once per pass, when a sample
// first holds it, into this table. Entries whose value is in range hold their sample directly;
// the others are settled one by one in file order (their tracker updates depend on the order),
// or raise when they are met.
class RawTable {
public:
    RawTable(std::size_t count, long double firstRaw, float bscale, float bzero, const PassState& state)
        : sample_(std::make_unique_for_overwrite<std::uint16_t[]>(count)),
          value_(std::make_unique_for_overwrite<float[]>(count)), kind_(count, Unknown), firstRaw_(firstRaw),
          bscale_(bscale), bzero_(bzero), state_(state)
    {
    }

    std::uint16_t Sample(std::size_t index, PassState& state)
    {
        if (kind_[index] == InRange) [[likely]] return sample_[index];
        if (kind_[index] == Unknown) Compute(index);
        if (kind_[index] == InRange) return sample_[index];
        if (kind_[index] == Overflows) throw FloatOverflow(kScaledTooLarge);
        return Settle(value_[index], state);
    }

    // A raw value met in the frame has a fraction after BSCALE and BZERO.
    bool SawFraction() const { return sawFraction_; }

private:
    enum : std::uint8_t { Unknown, InRange, OutOfRange, Overflows };

    [[gnu::noinline]] void Compute(std::size_t index)
    {
        try {
            const float first = FirstStep(firstRaw_ + static_cast<long double>(index), bscale_, bzero_);
            sawFraction_ |= HasFraction(first);
            const float v = ShiftStep(first, state_);
            value_[index] = v;
            if (v >= 0.0f && v <= 65535.0f) {
                sample_[index] = static_cast<std::uint16_t>(v);
                kind_[index] = InRange;
            } else {
                kind_[index] = OutOfRange;
            }
        } catch (const FloatOverflow&) {
            kind_[index] = Overflows;
        }
    }

    std::unique_ptr<std::uint16_t[]> sample_;
    std::unique_ptr<float[]> value_;
    std::vector<std::uint8_t> kind_;
    long double firstRaw_;
    float bscale_, bzero_;
    const PassState& state_; // the offsets of this pass
    bool sawFraction_ = false;
};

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

float RawFloat(const std::uint8_t* bytes, int format)
{
    if (format == -32) return LoadBigEndian<float>(bytes);
    // Double to single directly is the same rounding as through extended precision. A double
    // that is not a number or infinite stays so (a blank pixel); a finite one beyond single
    // precision raises.
    const double raw = LoadBigEndian<double>(bytes);
    if (!std::isfinite(raw)) return static_cast<float>(raw);
    return ToSingle(raw, kRawTooLarge, kNotANumber);
}

// Row sweeps: raw values plus an offset into values. Branch-free so that they vectorise.
struct RowSweep {
    bool inRange;  // every value is a number within 0..65535
    bool tooLarge; // a finite raw value lies beyond single precision (BITPIX -64 only)
};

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

// 32-bit integers with BSCALE 1 and a whole BZERO of at most 2^52: r + BZERO is a whole number
// below 2^53, exact in double, so rounding it to single once is the extended-precision first
// step (with BZERO 0 the conversion to single does that rounding directly); the offset is added
// as for floating-point rows.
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

// A row some of whose values lie outside 0..65535 or are blank, settled as one sample at a time
// would settle them: counts and clamped samples in a vectorised sweep; a tracker only grows when
// a value lies farther out than it, so the row is scanned in file order for a tracker only when
// one of its numbers passes it (the comparisons are exact, as in Settle).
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

// Whether a row of values holds one with a fraction (HasFraction).
NEBULO_VECTOR_CLONES bool RowHasFraction(const float* __restrict values, std::size_t count)
{
    unsigned found = 0;
    for (std::size_t x = 0; x < count; ++x) found |= HasFraction(values[x]) ? 1u : 0u;
    return found != 0;
}

// Values known to lie within 0..65535 into samples, the fraction dropped.
NEBULO_VECTOR_CLONES void TruncateRow(const float* __restrict values, std::size_t count, std::uint8_t* __restrict out)
{
    for (std::size_t x = 0; x < count; ++x) PutSample(out + 2 * x, static_cast<std::uint16_t>(static_cast<int>(values[x])));
}

// Row sweeps of the integer shift: samples = index + shift (wrapping, checked afterwards), and
// the smallest and largest table index of the row.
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

// Integer rows stored with BSCALE 1 and a whole-number BZERO, as cameras write them: every scaled
// value is the raw value plus a whole number, exactly, in any precision (all terms are integers
// far below 2^24). A row whose table indexes all lie where that sum is within 0..65535 is
// converted in one vectorised sweep; any other row goes through the table one sample at a time.
struct IntegerShift {
    bool usable = false;
    std::int32_t shift = 0;            // sample = table index + shift
    std::uint32_t first = 0, last = 0; // table indexes whose sample lies within 0..65535

    IntegerShift(const TFitsHeaderValues& header, const PassState& state)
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

    // Converts a row; false (with out to be written again) when an index falls outside.
    bool Row(const std::uint8_t* bytes, std::size_t count, int format, std::uint8_t* out) const
    {
        const auto [lowest, highest] = format == 16 ? ShiftRow16(bytes, count, shift, out) : ShiftRow8(bytes, count, shift, out);
        return lowest >= first && highest <= last;
    }
};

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
        : format_(header.sampleFormat), bscale_(header.bscale), bzero_(header.bzero),
          plain_(header.bscale == 1.0f && header.bzero == 0.0f), values_(width)
    {
    }

    // A row of count values into samples. kept (may be null): room for the row's values, which
    // the first pass's sweep fills as it goes (it has no offsets: its values are the raw values);
    // gives whether it did.
    bool Convert(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out, float* kept = nullptr)
    {
        const bool oneOffset = state.addOffset == 0 || state.subtractOffset == 0;
        if (plain_ && oneOffset && count > 0) {
            const bool keeping = kept != nullptr && state.addOffset == 0 && state.subtractOffset == 0;
            float* values = keeping ? kept : values_.data();
            const RowSweep sweep = Sweep(bytes, count, state, values);
            if (state.LooksForFractions() && !sweep.tooLarge) state.fractional = RowHasFraction(values, count);
            if (sweep.inRange) {
                TruncateRow(values, count, out);
                return keeping;
            }
            if (!sweep.tooLarge) {
                SettleRow(values, count, state, out);
                return keeping;
            }
        }
        const std::size_t size = format_ == -32 ? 4 : 8;
        if (plain_ && (state.addOffset == 0 || state.subtractOffset == 0)) {
            const double offset = static_cast<double>(state.addOffset) - static_cast<double>(state.subtractOffset);
            for (std::size_t x = 0; x < count; ++x) {
                const float raw = RawFloat(bytes + size * x, format_);
                if (!std::isfinite(raw)) { // a blank pixel
                    ++state.blankCount;
                    PutSample(out + 2 * x, 0);
                    continue;
                }
                if (state.LooksForFractions()) state.fractional = HasFraction(raw);
                const float v = static_cast<float>(static_cast<double>(raw) + offset);
                if (std::isinf(v) && !std::isinf(raw)) throw FloatOverflow(kScaledTooLarge);
                PutSample(out + 2 * x, Settle(v, state));
            }
            return false;
        }
        for (std::size_t x = 0; x < count; ++x)
            PutSample(out + 2 * x, ScaleFloat(RawFloat(bytes + size * x, format_), bscale_, bzero_, state));
        return false;
    }

private:
    RowSweep Sweep(const std::uint8_t* bytes, std::size_t count, const PassState& state, float* values)
    {
        // One of the offsets is 0: the sum of two singles in single arithmetic is the exactly
        // rounded sum, the same as through double or extended precision.
        const float offset = static_cast<float>(state.addOffset) - static_cast<float>(state.subtractOffset);
        return format_ == -32 ? SweepFloat32(bytes, count, offset, values) : SweepFloat64(bytes, count, offset, values);
    }

    int format_;
    float bscale_, bzero_;
    bool plain_;
    std::vector<float> values_;
};

// 32- and 64-bit integer rows: scaled value by value with the arithmetic of the 16-bit table.
// 32-bit rows with BSCALE 1 and a whole BZERO (what cameras and archives write), with at most one
// offset in use, are converted in one sweep (SweepInt32) and settled like floating-point rows;
// their values are whole numbers. Every other row goes value by value in file order.
class WideIntegerRows {
public:
    WideIntegerRows(const TFitsHeaderValues& header, std::size_t width)
        : format_(header.sampleFormat), bscale_(header.bscale), bzero_(header.bzero),
          sweepable_(header.sampleFormat == 32 && header.bscale == 1.0f && header.bzero == std::trunc(header.bzero) &&
                     std::fabs(header.bzero) <= 4503599627370496.0f),
          values_(width)
    {
    }

    // As FloatRows::Convert.
    bool Convert(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out, float* kept = nullptr)
    {
        if (sweepable_ && (state.addOffset == 0 || state.subtractOffset == 0) && count > 0) {
            const bool keeping = kept != nullptr && state.addOffset == 0 && state.subtractOffset == 0;
            float* values = keeping ? kept : values_.data();
            const float offset = static_cast<float>(state.addOffset) - static_cast<float>(state.subtractOffset);
            const RowSweep sweep = SweepInt32(bytes, count, bzero_, offset, values);
            if (sweep.inRange) TruncateRow(values, count, out);
            else SettleRow(values, count, state, out);
            return keeping;
        }
        for (std::size_t x = 0; x < count; ++x) {
            const std::int64_t raw = format_ == 32 ? LoadBigEndian<std::int32_t>(bytes + 4 * x)
                                                   : LoadBigEndian<std::int64_t>(bytes + 8 * x);
            const float first = IntegerFirstStep(raw, bscale_, bzero_);
            if (state.LooksForFractions()) state.fractional = HasFraction(first);
            PutSample(out + 2 * x, Settle(ShiftStepFast(first, state), state));
        }
        return false;
    }

private:
    int format_;
    float bscale_, bzero_;
    bool sweepable_;
    std::vector<float> values_;
};

// A row's bytes into its values after BSCALE and BZERO, by the very first step the counts view
// takes for each format (so that they are the same singles); a blank pixel stays not a number
// or infinite.
class ValueConverter {
public:
    explicit ValueConverter(const TFitsHeaderValues& header)
        : format_(header.sampleFormat), bscale_(header.bscale), bzero_(header.bzero),
          plainFloat_(header.bscale == 1.0f && header.bzero == 0.0f),
          sweepable_(header.sampleFormat == 32 && header.bscale == 1.0f && header.bzero == std::trunc(header.bzero) &&
                     std::fabs(header.bzero) <= 4503599627370496.0f)
    {
        if (format_ == 8 || format_ == 16) {
            firstRaw_ = format_ == 8 ? 0.0L : -32768.0L;
            table_.resize(format_ == 8 ? 256 : 65536);
            known_.resize(table_.size());
        }
    }

    void Convert(const std::uint8_t* bytes, std::size_t count, float* values)
    {
        switch (format_) {
        case 8:
            for (std::size_t x = 0; x < count; ++x) values[x] = TableValue(bytes[x]);
            return;
        case 16:
            for (std::size_t x = 0; x < count; ++x)
                values[x] = TableValue((static_cast<unsigned>(bytes[2 * x]) << 8 | bytes[2 * x + 1]) ^ 0x8000u);
            return;
        case 32:
        case 64:
            if (sweepable_) {
                SweepInt32(bytes, count, bzero_, 0.0f, values);
                return;
            }
            for (std::size_t x = 0; x < count; ++x)
                values[x] = IntegerFirstStep(format_ == 32 ? LoadBigEndian<std::int32_t>(bytes + 4 * x)
                                                           : LoadBigEndian<std::int64_t>(bytes + 8 * x),
                                             bscale_, bzero_);
            return;
        default:
            if (plainFloat_) {
                const RowSweep sweep = format_ == -32 ? SweepFloat32(bytes, count, 0.0f, values)
                                                      : SweepFloat64(bytes, count, 0.0f, values);
                if (sweep.tooLarge) throw FloatOverflow(kRawTooLarge);
                return;
            }
            const std::size_t size = format_ == -32 ? 4 : 8;
            for (std::size_t x = 0; x < count; ++x) {
                const float raw = RawFloat(bytes + size * x, format_);
                values[x] = std::isfinite(raw) ? FirstStepExactProduct(raw, bscale_, bzero_) : raw;
            }
            return;
        }
    }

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
    float bscale_, bzero_;
    bool plainFloat_, sweepable_;
    long double firstRaw_ = 0.0L;
    std::vector<float> table_;
    std::vector<std::uint8_t> known_;
};

// The values of the counts view's first pass, kept as they come in the sample stream's own room
// (4 bytes a pixel) so that the range view needs no second read of the file; the passes write
// their samples into one row of scratch meanwhile. Kept only where the range view is likely (see
// RangeViewLikely). The samples of the view taken are then written over the values, row by row.
class ValueKeeper {
public:
    ValueKeeper(const TFitsHeaderValues& header, TMemoryStream& samples, std::size_t pixels)
        : converter_(header), width_(static_cast<std::size_t>(header.width)), samples_(samples)
    {
        samples_.SetPosition(0);
        samples_.Reserve(pixels * sizeof(float));
    }

    // Room for the next row's values.
    float* NextRow() { return reinterpret_cast<float*>(samples_.WriteSpan(width_ * sizeof(float)).data()); }
    // Fills that room from the row's bytes.
    void Convert(const std::uint8_t* bytes, float* row) { converter_.Convert(bytes, width_, row); }

    // The values kept, row after row (until samples are written over them).
    const float* Values() const { return reinterpret_cast<const float*>(samples_.Bytes().data()); }

private:
    ValueConverter converter_;
    std::size_t width_;
    TMemoryStream& samples_;
};

// The sample stage of one pass: height rows of width samples, in file order, into the stream.
// keeper (may be null) receives the bytes of every whole row. oneRow: each row is written from
// the stream's start (a row of scratch; the samples themselves are not kept).
void ReadSamples(TFileReader& reader, const TFitsHeaderValues& header, PassState& state, TMemoryStream& samples,
                 ValueKeeper* keeper, bool oneRow)
{
    const auto width = static_cast<std::size_t>(std::max<std::int16_t>(header.width, 0));
    const auto height = std::max<std::int16_t>(header.height, 0);
    if (width == 0 || height == 0) return;

    const std::size_t bytesPerSample = static_cast<std::size_t>(std::abs(header.sampleFormat) / 8);
    const std::size_t rowBytes = width * bytesPerSample;

    if (header.sampleFormat == 8 || header.sampleFormat == 16) {
        RawTable table = header.sampleFormat == 8 ? RawTable(256, 0.0L, header.bscale, header.bzero, state)
                                                  : RawTable(65536, -32768.0L, header.bscale, header.bzero, state);
        const IntegerShift shift(header, state);
        for (std::int16_t y = 0; y < height; ++y) {
            // A row is read as a whole: a short last row raises before any of it is used.
            const auto row = reader.TakeUpTo(rowBytes);
            if (row.size() < rowBytes) throw InOutError(kEndsInData);
            if (oneRow) samples.SetPosition(0);
            std::uint8_t* out = samples.WriteSpan(width * 2).data();
            if (keeper != nullptr) keeper->Convert(row.data(), keeper->NextRow()); // never fails where the row did not
            if (shift.usable && shift.Row(row.data(), width, header.sampleFormat, out)) continue;
            if (header.sampleFormat == 8) {
                for (std::size_t x = 0; x < width; ++x) PutSample(out + 2 * x, table.Sample(row[x], state));
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    // Big-endian two's complement; the table index is the raw value + 32768.
                    const unsigned index = (static_cast<unsigned>(row[2 * x]) << 8 | row[2 * x + 1]) ^ 0x8000u;
                    PutSample(out + 2 * x, table.Sample(index, state));
                }
            }
        }
        state.fractional |= table.SawFraction();
        return;
    }

    if (header.sampleFormat == 32 || header.sampleFormat == 64) {
        WideIntegerRows rows(header, width);
        for (std::int16_t y = 0; y < height; ++y) {
            // A row is read as a whole, as 16-bit rows are.
            const auto row = reader.TakeUpTo(rowBytes);
            if (row.size() < rowBytes) throw InOutError(kEndsInData);
            if (oneRow) samples.SetPosition(0);
            float* kept = keeper != nullptr ? keeper->NextRow() : nullptr;
            // The keeper's own conversion after the row's steps, so that their errors come first.
            if (!rows.Convert(row.data(), width, state, samples.WriteSpan(width * 2).data(), kept) && kept != nullptr)
                keeper->Convert(row.data(), kept);
        }
        return;
    }

    FloatRows rows(header, width);
    for (std::int16_t y = 0; y < height; ++y) {
        // Samples are read one by one: those before the end of a short row are still used.
        const auto row = reader.TakeUpTo(rowBytes);
        const std::size_t whole = row.size() / bytesPerSample;
        if (oneRow) samples.SetPosition(0);
        float* kept = keeper != nullptr && whole == width ? keeper->NextRow() : nullptr;
        const bool filled = rows.Convert(row.data(), whole, state, samples.WriteSpan(whole * 2).data(), kept);
        if (whole < width) throw InOutError(kEndsInData);
        if (kept != nullptr && !filled) keeper->Convert(row.data(), kept);
    }
}

// The bytes of a tile-compressed table (data and heap) behind its header, read as they come into
// the file that cfitsio is given: a table that declares more than the file holds ends the read
// without memory taken for the rest.
void ReadTable(TFileReader& reader, std::uint64_t count, TMemoryStream& compressed)
{
    for (std::uint64_t done = 0; done < count;) {
        const auto piece = reader.TakeUpTo(static_cast<std::size_t>(std::min<std::uint64_t>(count - done, std::uint64_t{1} << 20)));
        if (piece.empty()) throw InOutError(kEndsInData);
        compressed.Write(piece.data(), piece.size());
        done += piece.size();
    }
}

// The frame's values read again from its bytes for the range view, row by row.
class FrameValueRows final : public TValueRows {
public:
    // I: reader, the frame's bytes; dataStart, where its data begin; file, the plain file behind
    // the reader when there is one (rows out of order are then read where they stand), else null.
    FrameValueRows(TFileReader& reader, std::uint64_t dataStart, TFile* file, const TFitsHeaderValues& header)
        : reader_(reader), file_(file), dataStart_(dataStart), converter_(header),
          width_(static_cast<std::size_t>(std::max<std::int16_t>(header.width, 0))),
          height_(static_cast<std::size_t>(std::max<std::int16_t>(header.height, 0))),
          rowBytes_(width_ * static_cast<std::size_t>(std::abs(header.sampleFormat) / 8)), values_(width_)
    {
    }

    std::size_t Width() const override { return width_; }
    std::size_t Height() const override { return height_; }
    void Rewind() override { reader_.Seek(dataStart_); }

    std::span<const float> NextRow() override
    {
        const auto row = reader_.TakeUpTo(rowBytes_);
        if (row.size() < rowBytes_) throw InOutError(kEndsInData);
        converter_.Convert(row.data(), width_, values_.data());
        return values_;
    }

    std::span<const float> RowAt(std::size_t y) override
    {
        const std::uint64_t offset = dataStart_ + static_cast<std::uint64_t>(y) * rowBytes_;
        if (file_ == nullptr) {
            reader_.Seek(offset);
            return NextRow();
        }
        // A plain file: only the row's bytes, where they stand.
        bytes_.resize(rowBytes_);
        if (FileReadAt(*file_, offset, bytes_.data(), rowBytes_) < rowBytes_) throw InOutError(kEndsInData);
        converter_.Convert(bytes_.data(), width_, values_.data());
        return values_;
    }

private:
    TFileReader& reader_;
    TFile* file_;
    std::uint64_t dataStart_;
    ValueConverter converter_;
    std::size_t width_, height_, rowBytes_;
    std::vector<float> values_;
    std::vector<std::uint8_t> bytes_;
};

// The values kept by a ValueKeeper, row by row. Samples written over them from the stream's
// start (2 bytes a value) cover only rows already read, but the first row's own: that row is
// handed out from a copy.
class KeptValueRows final : public TValueRows {
public:
    KeptValueRows(const float* values, std::size_t width, std::size_t height)
        : values_(values), width_(width), height_(height), first_(values, values + width)
    {
    }

    std::size_t Width() const override { return width_; }
    std::size_t Height() const override { return height_; }
    void Rewind() override { next_ = 0; }
    std::span<const float> NextRow() override { return RowAt(next_++); }
    std::span<const float> RowAt(std::size_t y) override
    {
        return y == 0 ? std::span<const float>(first_) : std::span<const float>(values_ + y * width_, width_);
    }

private:
    const float* values_;
    std::size_t width_, height_, next_ = 0;
    std::vector<float> first_;
};

// The counts view's samples written over kept values, as the last pass wrote them (blank pixels
// 0). The caller cuts the stream to them.
void WriteCountsSamples(KeptValueRows& rows, const PassState& state, TMemoryStream& samples)
{
    const std::size_t width = rows.Width();
    rows.Rewind();
    samples.SetPosition(0);
    for (std::size_t y = 0; y < rows.Height(); ++y) {
        const auto row = rows.NextRow();
        std::uint8_t* out = samples.WriteSpan(width * 2).data();
        for (std::size_t x = 0; x < width; ++x) PutSample(out + 2 * x, std::isfinite(row[x]) ? CountsSample(row[x], state) : 0);
    }
}

// Whether the range view is likely, from the values of a few rows spread over the frame: values
// with a fraction whose 1 % and 99 % quantiles lie close (the counts view's levels would), or
// quantiles 0.5 % and 99.5 % further apart than 65535 (the counts view would clamp). Only a
// guess, to decide whether the first pass keeps the values; the choice itself is exact.
bool RangeViewLikely(TValueRows& rows)
try {
    constexpr std::size_t kRows = 32, kValues = 8192;
    const std::size_t width = rows.Width(), height = rows.Height();
    const std::size_t rowsTaken = std::min(height, kRows);
    const std::size_t stride = std::max<std::size_t>(1, width * rowsTaken / kValues);
    std::vector<float> sample;
    bool fraction = false;
    for (std::size_t j = 0; j < rowsTaken; ++j) {
        const auto row = rows.RowAt((2 * j + 1) * height / (2 * rowsTaken));
        for (std::size_t x = stride / 2; x < width; x += stride) {
            if (!std::isfinite(row[x])) continue;
            sample.push_back(row[x]);
            fraction |= HasFraction(row[x]);
        }
    }
    if (sample.empty()) return false;
    auto quantile = [&sample](double q) {
        const auto at = static_cast<std::ptrdiff_t>(q * static_cast<double>(sample.size() - 1));
        std::nth_element(sample.begin(), sample.begin() + at, sample.end());
        return static_cast<double>(sample[static_cast<std::size_t>(at)]);
    };
    if (fraction && quantile(0.99) - quantile(0.01) < 96.0) return true;
    return quantile(0.995) - quantile(0.005) > 65535.0;
} catch (const NebuloError&) {
    return false; // a value that cannot be read: the passes raise what they meet, in file order
}

// Whether the counts view hides the picture: its last pass clamped more than 1 % of the non-blank
// pixels, or its display levels lie less than 64 apart while truncation dropped fractions.
// The levels are taken only when the answer needs them (O: facts.levelsTaken, low, high).
bool CountsViewHidesThePicture(TMemoryStream& samples, std::int16_t height, std::int16_t width, std::uint64_t nonBlank,
                               TFrameFacts& facts)
{
    if (facts.clampedPixels * 100 > nonBlank) return true;
    if (!facts.fractionalValues) return false;
    ComputeDisplayLevels(samples, height, width, facts.low, facts.high, facts.blankPixels);
    facts.levelsTaken = true;
    return static_cast<int>(facts.high) - static_cast<int>(facts.low) < 64;
}

} // namespace

void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, TView view, TFrameFacts& facts, bool& failed)
{
    failed = true;
    headerLines.assign(kHeaderTableStart, std::string());
    height = width = 0;
    dateCode = timeOfDay = exposure = ccdTemperature = 0.0f;
    facts = TFrameFacts();
    samples.SetPosition(0);

    TFile file;
    if (FileOpenRead(path, file) != 0) return;
    const std::uint64_t size = FileSize(file);
    const std::string name = ExtractFileName(path);

    // A gzip file is read as the bytes its stream holds; deflate bounds how many those can be.
    std::unique_ptr<TGzipSource> gzip;
    std::optional<TFileReader> fileReader;
    std::uint64_t bytesBound = size;
    if (IsGzipFile(file)) {
        gzip = std::make_unique<TGzipSource>(file, name);
        bytesBound = size > UINT64_MAX / kMostInflatedPerByte ? UINT64_MAX : size * kMostInflatedPerByte;
        fileReader.emplace(*gzip, static_cast<std::size_t>(std::min<std::uint64_t>(bytesBound, std::uint64_t{1} << 20)));
    } else {
        // Large reads, but no larger than the file.
        fileReader.emplace(file, static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 20)));
    }

    TImagePlace place;
    FindFitsImage(*fileReader, place);
    const auto primaryBytes = std::span(reinterpret_cast<const std::uint8_t*>(place.primaryHeader.data()), place.primaryHeader.size());
    TFileReader primaryReader(primaryBytes);
    std::size_t lineCount = 0;
    TFitsHeaderValues header;
    if (!ReadFitsHeader(primaryReader, headerLines, lineCount, header, 0, place.primaryNaxis)) {
        FileClose(file);
        return;
    }
    facts.moreAxes = place.primaryNaxis >= 3;
    facts.planes = place.planes;

    // The frame's own header when it is an extension's: an image extension's as it stands in the
    // file, a tile-compressed image's as cfitsio writes it for the decompressed image (which is
    // then read from memory).
    TFileReader* data = &*fileReader;
    std::optional<TTileImageSource> tiles;
    std::optional<TFileReader> tileReader;
    if (place.extension > 0) {
        facts.extension = place.extension;
        facts.extensionName = place.extensionName;
        std::optional<TFileReader> headerReader;
        int acceptedNaxis = place.imageNaxis;
        if (place.tileCompressed) {
            const auto tableHeader = std::span(reinterpret_cast<const std::uint8_t*>(place.imageHeader.data()), place.imageHeader.size());
            // Room for the table only as far as the bytes behind it can fill it.
            const std::uint64_t held = bytesBound > fileReader->Offset() ? bytesBound - fileReader->Offset() : 0;
            TMemoryStream compressed;
            StartCompressedFile(tableHeader, std::min(place.tableBytes, held), compressed);
            ReadTable(*fileReader, place.tableBytes, compressed);
            tiles.emplace(std::move(compressed), name);
            TFileReader axesReader(tiles->Header());
            ReadImageAxes(axesReader, acceptedNaxis, facts.planes);
            tileReader.emplace(*tiles);
            data = &*tileReader;
            // Room for the samples as far as the table can plausibly fill them (deflate's ratio;
            // should a tile give more, the sample stream grows as the rows come).
            bytesBound = std::min(tiles->Size(), tiles->Header().size() + place.tableBytes * kMostInflatedPerByte);
        } else {
            headerReader.emplace(std::span(reinterpret_cast<const std::uint8_t*>(place.imageHeader.data()), place.imageHeader.size()));
        }
        TFitsHeaderValues image;
        if (!ReadFitsHeader(headerReader ? *headerReader : *tileReader, headerLines, lineCount, image, lineCount,
                            acceptedNaxis)) {
            FileClose(file);
            return;
        }
        header = image;
        facts.moreAxes = acceptedNaxis >= 3;
        if (!facts.moreAxes) facts.planes = 1;
    }
    headerLineCount = lineCount;
    height = header.height;
    width = header.width;
    dateCode = header.dateCode;
    timeOfDay = header.timeOfDay;
    exposure = header.exposure;
    ccdTemperature = header.ccdTemperature;

    // Room for the samples, but only as many rows as the bytes can hold: a header may declare a
    // frame far larger than the file behind it (for a gzip file, than deflate can give).
    const std::uint64_t dataStart = data->Offset();
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(std::max<std::int16_t>(width, 0)) *
                                   static_cast<std::uint64_t>(std::abs(header.sampleFormat) / 8);
    const std::uint64_t rowsHeld = rowBytes == 0 || bytesBound < dataStart ? 0 : (bytesBound - dataStart) / rowBytes;
    const std::uint64_t rows = std::min<std::uint64_t>(rowsHeld, static_cast<std::uint64_t>(std::max<std::int16_t>(height, 0)));
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max<std::int16_t>(width, 0)) *
                                 static_cast<std::uint64_t>(std::max<std::int16_t>(height, 0));

    // A plain file of 32 or 64 bits a pixel that will likely be shown by its range keeps its
    // values from the first pass: reading a large file once more costs more than the memory,
    // which the samples then take over. (8- and 16-bit frames are smaller than their values; in
    // memory and gzip files no guess is cheap enough.)
    TFile* plainFile = gzip || place.tileCompressed ? nullptr : &file;
    std::optional<ValueKeeper> keeper;
    if (view != TView::Counts && plainFile != nullptr && std::abs(header.sampleFormat) >= 32 &&
        rows == static_cast<std::uint64_t>(height) && pixels > 0) {
        FrameValueRows guess(*data, dataStart, plainFile, header);
        if (view == TView::Range || RangeViewLikely(guess)) keeper.emplace(header, samples, static_cast<std::size_t>(pixels));
    }
    TMemoryStream scratch; // the passes' samples, a row at a time, while values are kept
    TMemoryStream& passSamples = keeper ? scratch : samples;
    if (!keeper) samples.Reserve(static_cast<std::size_t>(rows * static_cast<std::uint64_t>(std::max<std::int16_t>(width, 0)) * 2));

    PassState state;
    for (bool first = true;; first = false) {
        if (!first) data->Seek(dataStart);
        state.firstPass = first;
        state.underflowCount = state.overflowCount = state.blankCount = 0;
        passSamples.SetPosition(0);
        ReadSamples(*data, header, state, passSamples, first && keeper ? &*keeper : nullptr, keeper.has_value());
        if (state.underflowCount == 0 && state.overflowCount == 0) break;
        // Offsets that another pass would use unchanged would only repeat this pass: its clamped
        // samples are the result.
        if (state.underflowTracker == state.addOffset && state.overflowTracker == state.subtractOffset) break;
        state.addOffset = state.underflowTracker;
        state.subtractOffset = state.overflowTracker;
    }
    facts.blankPixels = state.blankCount;
    facts.fractionalValues = state.fractional;
    facts.clampedPixels = state.underflowCount + state.overflowCount;

    // The view: a frame with at least one value can be shown by its range.
    const std::uint64_t nonBlank = pixels - state.blankCount;
    if (keeper) {
        // Kept values are swept for the two ranks first: they give the counts view's levels as
        // well. The samples of the view taken are then written over them.
        KeptValueRows values(keeper->Values(), static_cast<std::size_t>(width), static_cast<std::size_t>(height));
        TRankValues found;
        bool range = false;
        if (nonBlank > 0) {
            FindRankValues(values, nonBlank, found);
            if (view == TView::Range) {
                range = true;
            } else if (facts.clampedPixels * 100 > nonBlank) {
                range = true;
            } else if (facts.fractionalValues) {
                if (found.low && found.high) {
                    facts.low = CountsSample(*found.low, state);
                    facts.high = CountsSample(*found.high, state);
                } else { // the sample misled: the levels from the counts view's samples themselves
                    TMemoryStream counts;
                    counts.Reserve(static_cast<std::size_t>(pixels) * 2);
                    WriteCountsSamples(values, state, counts);
                    ComputeDisplayLevels(counts, height, width, facts.low, facts.high, facts.blankPixels);
                }
                facts.levelsTaken = true;
                range = static_cast<int>(facts.high) - static_cast<int>(facts.low) < 64;
            }
        }
        if (range) WriteRangeView(values, nonBlank, found, samples, facts);
        else WriteCountsSamples(values, state, samples);
        samples.Truncate(static_cast<std::size_t>(pixels) * 2);
        samples.SetPosition(static_cast<std::size_t>(pixels) * 2);
    } else if (nonBlank > 0 && (view == TView::Range ||
                                (view == TView::Auto && CountsViewHidesThePicture(samples, height, width, nonBlank, facts)))) {
        FrameValueRows values(*data, dataStart, plainFile, header);
        TakeRangeView(values, nonBlank, samples, facts);
    }
    FileClose(file);
    failed = false;
}

void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, TFrameFacts& facts, bool& failed)
{
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, headerLines,
                  headerLineCount, TView::Counts, facts, failed);
}

void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, bool& failed)
{
    TFrameFacts facts;
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, headerLines,
                  headerLineCount, facts, failed);
}

} // namespace nebulo
