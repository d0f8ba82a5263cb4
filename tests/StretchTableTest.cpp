// The stretch table: grey ramps between two levels over every sample value 0..65535.
#include "imaging/NEBULOLIB.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nebulo {
namespace {

// A table of its own for each test, filled with a pattern that no ramp produces, so that an
// entry left unwritten shows.
std::unique_ptr<TStretchTable> PatternTable()
{
    auto table = std::make_unique<TStretchTable>();
    for (std::size_t i = 0; i < table->size(); ++i) (*table)[i] = static_cast<std::int16_t>(-1000 - static_cast<int>(i % 7));
    return table;
}

// A range of entries [first, last] that all hold value.
struct Span {
    std::int32_t first, last;
    std::int16_t value;
};
// Single entries.
struct Entry {
    std::int32_t index;
    std::int16_t value;
};

TEST(StretchTable, RampsBetweenTheLevels)
{
    struct Case {
        const char* description;
        std::uint16_t low, high;
        std::vector<Span> spans;
        std::vector<Entry> entries;
        // Entries from low to high (when set): expected(i).
        std::function<std::int16_t(std::int32_t)> ramp;
    };
    const Case cases[] = {
        {"levels 100 and 355: divisor 1",
         100,
         355,
         {{0, 100, 0}, {356, 65535, 255}},
         {},
         [](std::int32_t i) { return static_cast<std::int16_t>(i - 100); }},
        // The extended quotients lie just below 85, 170 and 255 and truncate to one less than
        // exact arithmetic (255 x i / 33) gives.
        {"levels 0 and 33", 0, 33, {{34, 65535, 255}}, {{0, 0}, {11, 84}, {22, 169}, {33, 254}}, {}},
        {"levels 0 and 2", 0, 2, {{3, 65535, 255}}, {{0, 0}, {1, 127}, {2, 255}}, {}},
        // Entry 32767 is filled like its neighbours.
        {"levels 0 and 32766", 0, 32766, {{32767, 65535, 255}}, {{32765, 254}, {32766, 255}}, {}},
        // Equal levels: divisor 1, the falling branch; a flat frame is shown black.
        {"equal levels 1000", 1000, 1000, {{0, 999, 255}, {1000, 65535, 0}}, {}, {}},
        {"reversed levels 200 and 100",
         200,
         100,
         {{0, 100, 255}, {200, 65535, 0}},
         {{150, 127}, {199, 2}},
         {}},
        // Levels above 32767 compare as unsigned values: 16-bit camera data with BZERO 32768.
        {"levels 30000 and 40000",
         30000,
         40000,
         {{0, 30000, 0}, {40001, 65535, 255}},
         {{32767, 70}, {32768, 70}, {35000, 127}, {39999, 254}},
         {}},
        {"levels 40000 and 50000",
         40000,
         50000,
         {{0, 40000, 0}, {50001, 65535, 255}},
         {{45000, 127}, {49999, 254}},
         {}},
        {"levels 0 and 65535", 0, 65535, {}, {{0, 0}, {257, 1}, {32768, 127}, {65534, 254}, {65535, 255}}, {}},
        {"reversed levels 65535 and 65000", 65535, 65000, {{0, 64999, 255}, {65535, 65535, 0}}, {{65534, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        auto table = PatternTable();
        BuildStretchTable(*table, c.low, c.high, 0, 255);
        for (const auto& span : c.spans) {
            for (std::int32_t i = span.first; i <= span.last; ++i)
                ASSERT_EQ((*table)[static_cast<std::size_t>(i)], span.value) << "entry " << i;
        }
        for (const auto& entry : c.entries)
            EXPECT_EQ((*table)[static_cast<std::size_t>(entry.index)], entry.value) << "entry " << entry.index;
        if (c.ramp) {
            for (std::int32_t i = c.low; i <= c.high; ++i)
                ASSERT_EQ((*table)[static_cast<std::size_t>(i)], c.ramp(i)) << "entry " << i;
        }
        // Every entry is written, and with these outputs lies within 0..255.
        for (std::size_t i = 0; i < table->size(); ++i) {
            ASSERT_GE((*table)[i], 0) << "entry " << i;
            ASSERT_LE((*table)[i], 255) << "entry " << i;
        }
    }
}

// With low level 0 and outputs 0 and 255, the entry at the high level is T(high / x), x being
// high / 255 rounded to double. For these high levels the quotient divided in extended precision
// rounds to 255.0 as a double, while dividing in double precision directly gives just below 255.
// These are all such levels from 1 to 65535: below 32767 there are two, one half of the other.
TEST(StretchTable, ExtendedQuotientReachesWhiteWhereDoubleDoesNot)
{
    const std::uint16_t highLevels[] = {8285, 16570, 33140, 48957, 49459, 49961};
    for (const std::uint16_t high : highLevels) {
        SCOPED_TRACE(high);
        const double x = static_cast<double>(static_cast<long double>(high) / 255.0L);
        ASSERT_EQ(static_cast<int>(high / x), 254) << "a double quotient would give 254";
        auto table = PatternTable();
        BuildStretchTable(*table, 0, high, 0, 255);
        EXPECT_EQ((*table)[high], 255);
        EXPECT_EQ((*table)[high - 1u], 254);
    }
}

TEST(StretchTable, OtherOutputValues)
{
    auto table = PatternTable();
    // A falling ramp: divisor -1, quotients truncated towards zero.
    BuildStretchTable(*table, 0, 255, 255, 0);
    for (std::int32_t i = 0; i <= 255; ++i) ASSERT_EQ((*table)[static_cast<std::size_t>(i)], 255 - i) << "entry " << i;
    EXPECT_EQ((*table)[256], 0);
    EXPECT_EQ((*table)[65535], 0);

    // Outputs 10 and 20 over 3 levels: divisor 0.3, steps T(1 / 0.3) = 3, T(2 / 0.3) = 6.
    BuildStretchTable(*table, 1000, 1003, 10, 20);
    EXPECT_EQ((*table)[999], 10);
    EXPECT_EQ((*table)[1000], 10);
    EXPECT_EQ((*table)[1001], 13);
    EXPECT_EQ((*table)[1002], 16);
    EXPECT_EQ((*table)[1003], 20);
    EXPECT_EQ((*table)[1004], 20);
}

TEST(StretchTable, EqualOutputValuesRaiseAndLeaveTheTable)
{
    struct Case {
        const char* description;
        std::uint16_t low, high;
        std::function<void(const std::function<void()>&)> expectThrow;
    };
    const Case cases[] = {
        {"different levels divide a number by zero", 100, 200,
         [](const std::function<void()>& f) { EXPECT_THROW(f(), FloatZeroDivide); }},
        {"equal levels divide zero by zero", 100, 100,
         [](const std::function<void()>& f) { EXPECT_THROW(f(), InvalidFloatOp); }},
    };
    for (const auto& c : cases) {
        auto table = PatternTable();
        const auto before = *table;
        c.expectThrow([&] { BuildStretchTable(*table, c.low, c.high, 7, 7); });
        EXPECT_TRUE(*table == before) << c.description;
    }
}

} // namespace
} // namespace nebulo
