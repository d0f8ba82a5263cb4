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

#include "imaging/Vectorize.h"
#include "platform/Errors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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
// Values counted together; a block holding a value between the bounds is looked at one by one.
constexpr std::size_t kBlock = 32;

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

inline void PutSample(std::uint8_t* out, std::uint16_t s)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &s, 2);
    } else {
        out[0] = static_cast<std::uint8_t>(s & 0xFF);
        out[1] = static_cast<std::uint8_t>(s >> 8);
    }
}

// The least and greatest number of a row (blank pixels left out), kept in eight lanes so that
// the loop vectorises. I/O: lowest, highest.
NEBULO_VECTOR_CLONES void ExtremesRow(const float* __restrict values, std::size_t count, float& lowest, float& highest)
{
    constexpr std::size_t kLanes = 8;
    float low[kLanes], high[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
        low[j] = lowest;
        high[j] = highest;
    }
    std::size_t x = 0;
    for (; x + kLanes <= count; x += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) {
            const float v = values[x + j];
            const bool number = IsNumber(v);
            const float forLow = number ? v : kInfinity, forHigh = number ? v : -kInfinity;
            low[j] = forLow < low[j] ? forLow : low[j];
            high[j] = forHigh > high[j] ? forHigh : high[j];
        }
    }
    for (; x < count; ++x) {
        const float v = values[x];
        if (IsNumber(v) && v < low[0]) low[0] = v;
        if (IsNumber(v) && v > high[0]) high[0] = v;
    }
    for (std::size_t j = 0; j < kLanes; ++j) {
        if (low[j] < lowest) lowest = low[j];
        if (high[j] > highest) highest = high[j];
    }
}

// Counts the numbers of a row below lo, and marks (O: marks, one byte per block of kBlock values,
// the last block possibly shorter) the blocks that hold a number within lo..hi.
NEBULO_VECTOR_CLONES std::uint32_t CountRow(const float* __restrict values, std::size_t count, float lo, float hi,
                                            std::uint8_t* __restrict marks)
{
    std::uint32_t below = 0;
    const std::size_t blocks = count / kBlock;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint32_t within = 0;
        for (std::size_t j = 0; j < kBlock; ++j) {
            const float v = values[b * kBlock + j];
            const bool number = IsNumber(v);
            below += (number & (v < lo)) ? 1u : 0u;
            within += (number & (v >= lo) & (v <= hi)) ? 1u : 0u;
        }
        marks[b] = within != 0 ? 1 : 0;
    }
    std::uint32_t within = 0;
    for (std::size_t x = blocks * kBlock; x < count; ++x) {
        const float v = values[x];
        below += (IsNumber(v) && v < lo) ? 1u : 0u;
        within += (IsNumber(v) && v >= lo && v <= hi) ? 1u : 0u;
    }
    marks[blocks] = within != 0 ? 1 : 0;
    return below;
}

// A row of values into samples (blank pixels 0).
NEBULO_VECTOR_CLONES void SampleRow(const float* __restrict values, std::size_t count, double start, double scale,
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
    const double spread = 4.0 * std::sqrt(m * p * (1.0 - p)) + m / 1024.0 + 2.0;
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

// What one row tells a rank: the numbers below its bounds are counted, those within kept.
void Sift(std::span<const float> row, Rank& rank, std::vector<std::uint8_t>& marks)
{
    rank.below += CountRow(row.data(), row.size(), rank.lo, rank.hi, marks.data());
    if (rank.tooMany) return;
    for (std::size_t b = 0; b < marks.size(); ++b) {
        if (marks[b] == 0) continue;
        const std::size_t end = std::min(row.size(), (b + 1) * kBlock);
        for (std::size_t x = b * kBlock; x < end; ++x) {
            const float v = row[x];
            if (IsNumber(v) && v >= rank.lo && v <= rank.hi) rank.kept.push_back(v);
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

// The display-level rule on a histogram of n counts: the first bin whose cumulative count C has
// C x 100 > n, and the first with C x 100 > n x 99.
void HistogramLevels(const std::vector<std::uint32_t>& histogram, std::uint64_t n, std::uint16_t& low, std::uint16_t& high)
{
    std::size_t v = 0;
    std::uint64_t cumulative = histogram[0];
    while (cumulative * 100 <= n) cumulative += histogram[++v];
    low = static_cast<std::uint16_t>(v);
    while (cumulative * 100 <= n * 99) cumulative += histogram[++v];
    high = static_cast<std::uint16_t>(v);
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

void TakeRangeView(TValueRows& rows, std::uint64_t nonBlank, TMemoryStream& samples, TFrameFacts& facts)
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

    // The sweep: the values' range and what the two ranks need of each row.
    float lowest = kInfinity, highest = -kInfinity;
    std::vector<std::uint8_t> marks(width / kBlock + 1);
    rows.Rewind();
    for (std::size_t y = 0; y < height; ++y) {
        const auto row = rows.NextRow();
        ExtremesRow(row.data(), width, lowest, highest);
        Sift(row, low, marks);
        Sift(row, high, marks);
    }
    // A zero is a zero, whatever its sign.
    lowest += 0.0f;
    highest += 0.0f;
    facts.rangeView = true;
    facts.lowestValue = lowest;
    facts.highestValue = highest;
    samples.SetPosition(0);

    if (lowest == highest) { // a uniform frame: every sample 0
        const auto room = samples.WriteSpan(width * height * 2);
        std::fill(room.begin(), room.end(), std::uint8_t{0});
        facts.rangeStart = lowest;
        facts.rangeScale = 0.0;
        facts.levelsTaken = true;
        facts.low = facts.high = 0;
        return;
    }

    const double a = lowest;
    const double k = kSpan / (static_cast<double>(highest) - a);
    Select(low);
    Select(high);
    std::uint16_t lowBin = 0, highBin = 0;
    if (low.value && high.value) {
        lowBin = Bin(*low.value, a, k);
        highBin = Bin(*high.value, a, k);
    } else {
        std::vector<std::uint32_t> histogram(65536);
        rows.Rewind();
        for (std::size_t y = 0; y < height; ++y)
            for (const float v : rows.NextRow())
                if (IsNumber(v)) ++histogram[Bin(v, a, k)];
        HistogramLevels(histogram, nonBlank, lowBin, highBin);
    }
    ComputeRangeWindow(lowest, highest, lowBin, highBin, facts.rangeStart, facts.rangeScale);

    rows.Rewind();
    for (std::size_t y = 0; y < height; ++y)
        SampleRow(rows.NextRow().data(), width, facts.rangeStart, facts.rangeScale, samples.WriteSpan(width * 2).data());
    facts.levelsTaken = low.value.has_value() && high.value.has_value();
    if (facts.levelsTaken) {
        facts.low = Bin(*low.value, facts.rangeStart, facts.rangeScale);
        facts.high = Bin(*high.value, facts.rangeStart, facts.rangeScale);
    }
}

} // namespace nebulo
