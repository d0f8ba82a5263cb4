// The range view: a frame's values spread over the 65536 samples by their own range, the window
// narrowed to the values between the 1 % and 99 % counts of a first histogram over that range.
//
// Every step of the arithmetic is one double-precision operation, rounded as it stands: the unit
// is built without contraction into fused multiply-adds, and the vectorised copies of its loops
// use the same IEEE operations, so another program that follows the steps gets every sample.
//
// Finding the first histogram's bins L1 and H1 needs no histogram of every pixel. The bin of a
// value never falls as the value grows, so the display-level rule's 1 % and 99 % bins are the
// bins of the frame's r-th and r2-th smallest values (r = N / 100 + 1, r2 = N x 99 / 100 + 1 of N
// non-blank values). A sample of rows bounds those two values; one sweep counts the values below
// each bound and keeps the few between the bounds, among which the two are selected. Should a
// bound miss (a sample unlike the frame), a sweep with the whole first histogram decides. The
// final samples grow with the value too: the same two values give their display levels.
#include "imaging/FrameValues.h"

#include "platform/Bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The range view's loops are also built for AVX-512 where the compiler can: they are its whole
// cost. Every copy does the same IEEE operations (no contraction into fused multiply-adds).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(NEBULO_NO_CLONES)
#define NEBULO_RANGE_CLONES [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define NEBULO_RANGE_CLONES
#endif

namespace nebulo {

namespace {

constexpr double kSpan = 65536.0;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Frames of at most this many values keep them all for the selection: no sample needed.
constexpr std::uint64_t kKeepAll = std::uint64_t{1} << 16;
// The sample: values from up to kSampleRows rows spread over the frame, some kSampleSize in all.
constexpr std::size_t kSampleRows = 256;
constexpr std::size_t kSampleSize = 65536;
// Values kept between the bounds of one rank, at most; more means that the sample misled.
constexpr std::size_t kMostKept = std::size_t{1} << 20;

inline bool IsNumber(float x) { return x - x == 0.0f; } // false for a NaN and for an infinity

// floor((v - start) x scale) clamped to 0..65535: a negative product clamps to 0 either way, and
// truncating a non-negative one is its floor.
inline std::uint16_t Bin(float v, double start, double scale)
{
    double t = (static_cast<double>(v) - start) * scale;
    t = t < 0.0 ? 0.0 : t;
    t = t > 65535.0 ? 65535.0 : t;
    return static_cast<std::uint16_t>(static_cast<int>(t));
}

// Singles ordered as whole numbers: the bits of a single, its magnitude bits turned over when it
// is negative (key = bits ^ ((bits >> 31) & 0x7FFFFFFF)), compare as signed 32-bit numbers in
// the order of the values (-0 just below +0). The same turn gives the single back.
inline float FromOrderKey(std::int32_t key) { return std::bit_cast<float>(key ^ ((key >> 31) & 0x7FFFFFFF)); }

// One row of the sweep: the least and greatest number (blank pixels, whose exponent bits are
// all set, left out), as order keys (I/O: lowest, highest); for each of the two ranks the
// numbers below its bound lo counted (I/O: below) and those within its bounds marked (O: within,
// one byte a value). Masks rather than choices keep the loop one vectorisable sweep.
NEBULO_RANGE_CLONES void ScanRow(const float* __restrict values, std::size_t count, float lo0, float hi0, float lo1,
                                 float hi1, std::int32_t& lowest, std::int32_t& highest, std::uint64_t& below0,
                                 std::uint64_t& below1, std::uint8_t* __restrict within0, std::uint8_t* __restrict within1)
{
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min(), kMost = std::numeric_limits<std::int32_t>::max();
    std::int32_t low = lowest, high = highest;
    std::uint32_t count0 = 0, count1 = 0;
    for (std::size_t x = 0; x < count; ++x) {
        const float v = values[x];
        const auto bits = std::bit_cast<std::int32_t>(v);
        const std::int32_t key = bits ^ ((bits >> 31) & 0x7FFFFFFF);
        const std::int32_t blank = -static_cast<std::int32_t>((bits & 0x7F800000) == 0x7F800000);
        low = std::min(low, (key & ~blank) | (kMost & blank));
        high = std::max(high, (key & ~blank) | (kLeast & blank));
        const bool number = IsNumber(v);
        count0 += (number & (v < lo0)) ? 1u : 0u;
        count1 += (number & (v < lo1)) ? 1u : 0u;
        within0[x] = (number & (v >= lo0) & (v <= hi0)) ? 1 : 0;
        within1[x] = (number & (v >= lo1) & (v <= hi1)) ? 1 : 0;
    }
    lowest = low;
    highest = high;
    below0 += count0;
    below1 += count1;
}

// A row of values into samples (blank pixels 0).
NEBULO_RANGE_CLONES void SampleRow(const float* __restrict values, std::size_t count, double start, double scale,
                                    std::uint8_t* __restrict out)
{
    for (std::size_t x = 0; x < count; ++x) {
        const float v = values[x];
        double t = (static_cast<double>(v) - start) * scale;
        t = t < 0.0 ? 0.0 : t;
        t = t > 65535.0 ? 65535.0 : t;
        t = IsNumber(v) ? t : 0.0;
        PutSample(out + 2 * x, static_cast<std::uint16_t>(static_cast<int>(t)));
    }
}

// One of the two values sought: the rank-th smallest of the frame's numbers, with the bounds a
// sample gave it and what the sweep found between them.
struct Rank {
    std::uint64_t rank = 0;
    float lo = -kInfinity, hi = kInfinity; // bounds, both included
    std::uint64_t below = 0;                // numbers below lo
    std::vector<float> kept;                // numbers within lo..hi, while no more than kMostKept
    bool tooMany = false;
    std::optional<float> value;
};

// Values from up to kSampleRows rows spread evenly over the frame, every stride-th of each row.
std::vector<float> TakeSample(TValueRows& rows)
{
    const std::size_t width = rows.Width(), height = rows.Height();
    const std::size_t rowsTaken = std::min(height, kSampleRows);
    const std::size_t stride = std::max<std::size_t>(1, width * rowsTaken / kSampleSize);
    std::vector<float> sample;
    sample.reserve(rowsTaken * (width / stride + 1));
    for (std::size_t j = 0; j < rowsTaken; ++j) {
        const auto row = rows.RowAt((2 * j + 1) * height / (2 * rowsTaken));
        for (std::size_t x = stride / 2; x < width; x += stride)
            if (IsNumber(row[x])) sample.push_back(row[x]);
    }
    return sample;
}

// Bounds of the rank-th smallest of n numbers from a sample of them: the sample's values some
// four standard deviations of a sample quantile (and a little more, for a sample that is not
// quite like the frame) either side of the rank's place in it; no bound beyond the sample's ends.
void Bound(std::vector<float>& sample, std::uint64_t n, Rank& rank)
{
    const double m = static_cast<double>(sample.size());
    const double p = (static_cast<double>(rank.rank) - 0.5) / static_cast<double>(n);
    const double centre = p * m;
    const double spread = 4.0 * std::sqrt(m * p * (1.0 - p)) + m / 4096.0 + 2.0;
    const double first = std::floor(centre - spread), last = std::ceil(centre + spread);
    if (first >= 0.0) {
        const auto at = static_cast<std::ptrdiff_t>(first);
        std::nth_element(sample.begin(), sample.begin() + at, sample.end());
        rank.lo = sample[static_cast<std::size_t>(at)];
    }
    if (last < m) {
        const auto at = static_cast<std::ptrdiff_t>(last);
        std::nth_element(sample.begin(), sample.begin() + at, sample.end());
        rank.hi = sample[static_cast<std::size_t>(at)];
    }
}

// Keeps a row's numbers that ScanRow marked within a rank's bounds: blocks of 64 marks without
// one are passed over, and in the others each mark is found by its bit (a mark is 0 or 1).
void Keep(std::span<const float> row, const std::uint8_t* within, Rank& rank)
{
    if (rank.tooMany) return;
    for (std::size_t block = 0; block < row.size(); block += 64) {
        std::uint64_t words[8];
        std::memcpy(words, within + block, sizeof words); // the marks run to a whole block (see the sweep)
        if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) == 0) continue;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t first = block + 8 * i;
            if constexpr (std::endian::native == std::endian::little) {
                for (std::uint64_t w = words[i]; w != 0; w &= w - 1)
                    rank.kept.push_back(row[first + static_cast<std::size_t>(std::countr_zero(w) >> 3)]);
            } else {
                for (std::size_t j = first; j < std::min(row.size(), first + 8); ++j)
                    if (within[j] != 0) rank.kept.push_back(row[j]);
            }
        }
    }
    if (rank.kept.size() > kMostKept) {
        rank.tooMany = true;
        rank.kept = std::vector<float>();
    }
}

// The rank's value, when it lies among the kept values.
void Select(Rank& rank)
{
    if (rank.tooMany || rank.rank <= rank.below || rank.rank - rank.below > rank.kept.size()) return;
    const auto at = static_cast<std::ptrdiff_t>(rank.rank - rank.below - 1);
    std::nth_element(rank.kept.begin(), rank.kept.begin() + at, rank.kept.end());
    rank.value = rank.kept[static_cast<std::size_t>(at)];
}

} // namespace

std::uint16_t RangeSample(float v, double start, double scale) { return Bin(v, start, scale); }

double RangeValue(double start, double scale, double sample) { return scale == 0.0 ? start : start + sample / scale; }

void ComputeRangeWindow(float lowest, float highest, std::uint16_t lowBin, std::uint16_t highBin, double& start,
                        double& scale)
{
    const double a = lowest;
    const double k = kSpan / (static_cast<double>(highest) - a);
    start = a + static_cast<double>(lowBin) / k;
    const double end = a + (static_cast<double>(highBin) + 1.0) / k;
    scale = kSpan / (end - start);
}

void FindRankValues(TValueRows& rows, std::uint64_t nonBlank, TRankValues& found)
{
    const std::size_t width = rows.Width(), height = rows.Height();
    Rank low, high;
    low.rank = nonBlank / 100 + 1;
    high.rank = nonBlank * 99 / 100 + 1;
    if (nonBlank > kKeepAll) {
        std::vector<float> sample = TakeSample(rows);
        if (!sample.empty()) {
            Bound(sample, nonBlank, low);
            Bound(sample, nonBlank, high);
        }
    }

    // The sweep: the values' range and what the two ranks need of each row. The marks run to a
    // whole number of 64-byte blocks, those past the row 0.
    std::int32_t lowestKey = std::numeric_limits<std::int32_t>::max(), highestKey = std::numeric_limits<std::int32_t>::min();
    std::vector<std::uint8_t> withinLow((width + 63) / 64 * 64), withinHigh(withinLow.size());
    rows.Rewind();
    for (std::size_t y = 0; y < height; ++y) {
        const auto row = rows.NextRow();
        ScanRow(row.data(), width, low.lo, low.hi, high.lo, high.hi, lowestKey, highestKey, low.below, high.below,
                withinLow.data(), withinHigh.data());
        Keep(row, withinLow.data(), low);
        Keep(row, withinHigh.data(), high);
    }
    // A zero is a zero, whatever its sign.
    found.lowest = FromOrderKey(lowestKey) + 0.0f;
    found.highest = FromOrderKey(highestKey) + 0.0f;
    Select(low);
    Select(high);
    found.low = low.value;
    found.high = high.value;
}

void WriteRangeView(TValueRows& rows, std::uint64_t nonBlank, const TRankValues& found, TMemoryStream& samples,
                    TFrameFacts& facts)
{
    const std::size_t width = rows.Width(), height = rows.Height();
    facts.rangeView = true;
    facts.lowestValue = found.lowest;
    facts.highestValue = found.highest;
    samples.SetPosition(0);

    if (found.lowest == found.highest) { // a uniform frame: every sample 0
        const auto room = samples.WriteSpan(width * height * 2);
        std::fill(room.begin(), room.end(), std::uint8_t{0});
        facts.rangeStart = found.lowest;
        facts.rangeScale = 0.0;
        facts.levelsTaken = true;
        facts.low = facts.high = 0;
        return;
    }

    const double a = found.lowest;
    const double k = kSpan / (static_cast<double>(found.highest) - a);
    std::uint16_t lowBin = 0, highBin = 0;
    const bool ranksFound = found.low.has_value() && found.high.has_value();
    if (ranksFound) {
        lowBin = Bin(*found.low, a, k);
        highBin = Bin(*found.high, a, k);
    } else {
        auto histogram = std::make_unique<std::array<std::uint32_t, 65536>>();
        rows.Rewind();
        for (std::size_t y = 0; y < height; ++y)
            for (const float v : rows.NextRow())
                if (IsNumber(v)) ++(*histogram)[Bin(v, a, k)];
        LevelsOfHistogram(*histogram, nonBlank, lowBin, highBin);
    }
    ComputeRangeWindow(found.lowest, found.highest, lowBin, highBin, facts.rangeStart, facts.rangeScale);

    rows.Rewind();
    for (std::size_t y = 0; y < height; ++y)
        SampleRow(rows.NextRow().data(), width, facts.rangeStart, facts.rangeScale, samples.WriteSpan(width * 2).data());
    facts.levelsTaken = ranksFound;
    if (ranksFound) {
        facts.low = Bin(*found.low, facts.rangeStart, facts.rangeScale);
        facts.high = Bin(*found.high, facts.rangeStart, facts.rangeScale);
    }
}

void WriteWindowSamples(TValueRows& rows, double start, double scale, TMemoryStream& samples)
{
    const std::size_t width = rows.Width(), height = rows.Height();
    samples.SetPosition(0);
    rows.Rewind();
    for (std::size_t y = 0; y < height; ++y)
        SampleRow(rows.NextRow().data(), width, start, scale, samples.WriteSpan(width * 2).data());
}

void TakeRangeView(TValueRows& rows, std::uint64_t nonBlank, TMemoryStream& samples, TFrameFacts& facts)
{
    TRankValues found;
    FindRankValues(rows, nonBlank, found);
    WriteRangeView(rows, nonBlank, found, samples, facts);
}

} // namespace nebulo
