// Display levels: the sample values at the 1st and 99th percentile of a frame.
#include "imaging/NEBULOLIB.h"
#include "platform/Errors.h"
#include "tests/support/RenderSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace nebulo {
namespace {

using test::SampleStream;
using Samples = std::vector<std::uint16_t>;

// Each value occurs once, so C(v), the number of samples up to v, is v - first + 1 as long as the
// values stay within 65535; the expected levels can be worked out by hand from that.
Samples Ramp(std::uint16_t first, std::size_t count)
{
    Samples values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// Runs are laid down in the order given, which matters once a frame reads only the front of the
// stream.
Samples Repeat(std::initializer_list<std::pair<std::uint16_t, std::size_t>> runs)
{
    Samples values;
    for (const auto& [value, count] : runs) values.insert(values.end(), count, value);
    return values;
}

struct Levels {
    std::uint16_t low, high;
    bool operator==(const Levels&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Levels& l) { return os << l.low << " - " << l.high; }

// Rows come before columns, as in ComputeDisplayLevels. If that call throws, the levels are lost
// with the return value.
Levels Compute(TMemoryStream& stream, std::int16_t rows, std::int16_t columns)
{
    // 4242 is in no expected result, so a level left unset shows up as a mismatch.
    Levels levels{4242, 4242};
    ComputeDisplayLevels(stream, rows, columns, levels.low, levels.high);
    return levels;
}

TEST(DisplayLevels, PercentilesOfSmallFrames)
{
    struct Case {
        const char* description;
        Samples samples;
        std::int16_t rows, columns;
        Levels expected;
    };
    // Ends up as 62 down to 0, then 99 down to 63: neither sorted nor with an extreme value at
    // either end.
    Samples shuffled = Ramp(0, 100);
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 37, shuffled.end());
    // Low is the smallest v with C(v) x 100 > N, high the smallest with C(v) x 100 > N x 99. For 0
    // to 199, N = 200: C(2) x 100 = 300 passes 200 where C(1) x 100 = 200 does not, and C(198) x
    // 100 = 19900 passes 19800.
    const Case cases[] = {
        {"0 to 99 once each", Ramp(0, 100), 10, 10, {1, 99}},
        {"the same values in another order", shuffled, 4, 25, {1, 99}},
        {"0 to 199 once each", Ramp(0, 200), 1, 200, {2, 198}},
        // C(5) x 100 = 100 is not greater than N = 100: the comparison is strict.
        {"one 5 and 99 of 10", Repeat({{5, 1}, {10, 99}}), 10, 10, {10, 10}},
        {"two 5 and 98 of 10", Repeat({{5, 2}, {10, 98}}), 10, 10, {5, 10}},
        {"9999 of 0 and one 65535", Repeat({{0, 9999}, {65535, 1}}), 100, 100, {0, 0}},
        {"all 1234", Repeat({{1234, 91}}), 7, 13, {1234, 1234}},
        {"one sample of 7", {7}, 1, 1, {7, 7}},
        // Values above 32767 (16-bit camera data stored with BZERO 32768) are counted as they are.
        {"40000 to 40099", Ramp(40000, 100), 10, 10, {40001, 40099}},
        {"one 0 and 99 of 65535", Repeat({{0, 1}, {65535, 99}}), 1, 100, {65535, 65535}},
        {"only the first rows x columns samples count", Repeat({{3, 100}, {9, 100}}), 10, 10, {3, 3}},
    };
    for (const auto& c : cases) {
        auto stream = SampleStream(c.samples);
        EXPECT_EQ(Compute(stream, c.rows, c.columns), c.expected) << c.description;
        EXPECT_EQ(stream.Position(), static_cast<std::size_t>(c.rows * c.columns * 2))
            << c.description << ": the position stands behind the last sample read";
    }
}

TEST(DisplayLevels, ReadsFromTheStartWhateverThePosition)
{
    auto stream = SampleStream(Ramp(0, 100));
    // Byte 120 lies behind sample 60; reading on from there would find only 40 of the 100 samples.
    stream.SetPosition(120);
    EXPECT_EQ(Compute(stream, 10, 10), (Levels{1, 99}));
}

TEST(DisplayLevels, EmptyFramesReadNothing)
{
    // -2 x -2 has a positive product, so each dimension has to be tested by itself, not just rows
    // x columns.
    for (auto [rows, columns] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{4, -3},
                                 std::pair{-2, -2}}) {
        auto stream = SampleStream(Ramp(100, 30));
        stream.SetPosition(6);
        const auto rowCount = static_cast<std::int16_t>(rows);
        const auto columnCount = static_cast<std::int16_t>(columns);
        // With nothing counted, the low level stands above the high one.
        EXPECT_EQ(Compute(stream, rowCount, columnCount), (Levels{65535, 0})) << rows << " x " << columns;
        // The stream is rewound from byte 6 even though no sample is read.
        EXPECT_EQ(stream.Position(), 0u);
    }
}

TEST(DisplayLevels, ShortStreamRaisesAndSetsNeitherLevel)
{
    struct Case {
        const char* description;
        std::size_t bytes;
        std::size_t position; // behind the last whole sample
    };
    // A frame of 3 x 4 needs 24 bytes. With 23, the lone last byte is not consumed, so the
    // position stays at 22.
    const Case cases[] = {
        {"empty stream", 0, 0},
        {"one sample missing", 2 * 11, 22},
        {"half a sample at the end", 2 * 11 + 1, 22},
    };
    for (const auto& c : cases) {
        TMemoryStream stream;
        const std::vector<std::uint8_t> bytes(c.bytes, 1);
        stream.Write(bytes.data(), bytes.size());
        // Two different start values, passed directly instead of through Compute, so that both can
        // still be checked after the throw.
        std::uint16_t low = 4242, high = 4243;
        EXPECT_THROW(ComputeDisplayLevels(stream, 3, 4, low, high), StreamReadError) << c.description;
        EXPECT_EQ(low, 4242) << c.description;
        EXPECT_EQ(high, 4243) << c.description;
        EXPECT_EQ(stream.Position(), c.position) << c.description;
    }
}

// A frame of 8192 x 5464 samples has N x 99 and C(v) x 100 beyond 32 bits: the percentile tests
// must compare exact 64-bit products.
TEST(DisplayLevels, LargeFramesCompareExactProducts)
{
    constexpr std::int16_t rows = 5464, columns = 8192;
    // N = 44 761 088 samples.
    constexpr std::size_t n = std::size_t{rows} * columns;
    struct Case {
        const char* description;
        std::size_t ones; // samples of 1, the rest are 2
    };
    const Case cases[] = {
        // 10^9 is far below N x 99 = 4 431 347 712, but above that product cut to 32 bits.
        {"N x 99 needs more than 32 bits", 10'000'000},
        // C(1) x 100 = 4.3 x 10^9 is below N x 99 but wraps to 5 032 704 in 32 bits.
        {"C(v) x 100 needs more than 32 bits", 43'000'000},
    };
    for (const auto& c : cases) {
        TMemoryStream stream;
        auto bytes = stream.WriteSpan(n * 2);
        for (std::size_t i = 0; i < n; ++i) {
            // Low byte first, with all the ones ahead of the twos.
            bytes[2 * i] = i < c.ones ? 1 : 2;
            bytes[2 * i + 1] = 0;
        }
        // Products cut to 32 bits would give a high level of 1 in the first case, as N x 99
        // shrinks to 136 380 416, and a low level of 2 in the second, as 5 032 704 is below N.
        EXPECT_EQ(Compute(stream, rows, columns), (Levels{1, 2})) << c.description;
    }
}

} // namespace
} // namespace nebulo
