// The summary lines of the info area, character for character.
#include "app/flow/SummaryLines.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace nebulo {
namespace {

// Holds the summary lines to fixed expected strings: date and time, duration, size, temperature,
// levels and file name, with the two number formatters, FormatFixed and FormatGeneral, tested on
// their own. The tests share no state; tables of cases feed the formatters one value at a time.
// FormatGeneral is also compared with snprintf over random values, and again under a comma locale,
// where the two must differ. DateCodeOf packs a date the way ExposedOnLine takes it: 12 May 2003
// is (2003 * 16 + 5) * 32 + 12 = 1025708, small enough for a float to hold exactly.
float DateCodeOf(int year, int month, int day) { return static_cast<float>((year * 16 + month) * 32 + day); }

TEST(SummaryLines, FixedPointRoundsHalfAwayFromZero)
{
    struct Case {
        float value;
        int decimals;
        std::size_t width;
        const char* text;
    };
    // Ties such as 12.25 and 2.5 are exact in binary, so they show the rule: 12.3 and 3, where
    // rounding to even would give 12.2 and 2. The width is a minimum, so 1234567.0 runs past 6. A
    // small negative rounded to zero keeps its minus, but -0.0 itself loses it.
    const Case cases[] = {
        {-12.25f, 1, 6, " -12.3"}, {12.25f, 1, 6, "  12.3"},  {-0.04f, 1, 6, "  -0.0"}, {0.0f, 1, 6, "   0.0"},
        {-20.0f, 1, 6, " -20.0"},  {2.5f, 0, 1, "3"},         {-2.5f, 0, 1, "-3"},      {0.125f, 2, 5, " 0.13"},
        {-0.125f, 2, 5, "-0.13"},  {0.0625f, 3, 6, " 0.063"}, {1234567.0f, 1, 6, "1234567.0"},
        {59.9996f, 3, 6, "60.000"}, {0.5f, 3, 6, " 0.500"},   {-0.0f, 1, 6, "   0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width), c.text) << c.value;
}

TEST(SummaryLines, ExposedOn)
{
    EXPECT_EQ(ExposedOnLine(DateCodeOf(2003, 5, 12), (22 * 60 + 10) * 60 + 5), "Exposed on: 12.05.2003 at 22:10:05");
    // A date code of 0 is still written, its year padded with blanks to four places.
    EXPECT_EQ(ExposedOnLine(0, 0), "Exposed on: 00.00.   0 at 00:00:00");
    EXPECT_EQ(ExposedOnLine(DateCodeOf(1961, 12, 1), 59), "Exposed on: 01.12.1961 at 00:00:59");
}

TEST(SummaryLines, Duration)
{
    struct Case {
        float exposure;
        const char* line;
    };
    // Hours and minutes appear once the value reaches them: 3725 is 1 h, 2 min and 5 s. Negative
    // values stay whole, in seconds.
    const Case cases[] = {
        {3725, "Duration of exposure:  1h  2'  5.000\""},
        {7200, "Duration of exposure:  2h  0'  0.000\""},
        {125, "Duration of exposure:  2'  5.000\""},
        {30, "Duration of exposure: 30.000\""},
        {0.5f, "Duration of exposure:  0.500\""},
        {0, "Duration of exposure:  0.000\""},
        {59.9996f, "Duration of exposure: 60.000\""},   // m is 0: rounded only when written
        {360000, "Duration of exposure: 100h  0'  0.000\""},
        {65536.0f * 3600 + 64, "Duration of exposure: 65536h  1'  4.000\""}, // no 16-bit wrap-around
        {-5, "Duration of exposure: -5.000\""},
        {-3725, "Duration of exposure: -3725.000\""},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationLine(c.exposure), c.line) << c.exposure;
}

TEST(SummaryLines, SizeTemperatureAndLevels)
{
    EXPECT_EQ(SizeLine(765, 510), "Size: 765 x 510");
    EXPECT_EQ(SizeLine(0, 7), "Size: 0 x 7");
    EXPECT_EQ(TemperatureLine(-20), "Temperature:  -20.0\u00B0C");
    EXPECT_EQ(TemperatureLine(0), "Temperature:    0.0\u00B0C");
    EXPECT_EQ(TemperatureLine(-12.25f), "Temperature:  -12.3\u00B0C");
    EXPECT_EQ(LevelsLine(1234, 65535), "Min/Max pixel: 1234 - 65535");
    EXPECT_EQ(FileNameLine("/data/night:1/M51.Fit"), "M51.Fit");
}

// The range view's levels are written as C's "%.6g" writes them.
TEST(SummaryLines, ValuesLikePrintfG)
{
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits with ties to even: 123456.5 becomes 123456 and 999999.5 becomes
    // 1e+06. Unlike FormatFixed, -0.0 keeps its sign.
    const Case cases[] = {
        {0.5, "0.5"},          {-0.679, "-0.679"},      {13.6, "13.6"},        {0.000125, "0.000125"},
        {0.0000125, "1.25e-05"}, {1.5e6, "1.5e+06"},    {123456.5, "123456"},  {999999.5, "1e+06"},
        {65535, "65535"},      {1e-30, "1e-30"},        {-0.0, "-0"},          {0.0, "0"},
        {1.0 / 3.0, "0.333333"}, {2147483904.0, "2.14748e+09"}, {0.00103998, "0.00103998"}, {100000, "100000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.value;
    // And across magnitudes, as snprintf writes them in the C locale.
    std::mt19937 random(6);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 2000; ++i) {
        const double value = std::ldexp(mantissa(random), exponent(random));
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", value);
        // snprintf takes its decimal point from the locale, so this comparison needs the C locale
        // in force.
        ASSERT_EQ(FormatGeneral(value), text) << value;
    }
    EXPECT_EQ(RangeLevelsLine(-0.121157, 0.109939), "Min/Max pixel: -0.121157 - 0.109939");
}

// Under a locale whose decimal separator is ",", printf writes "0,5"; the summary keeps ".".
// The locale is built for the test with localedef into a folder of its own.
TEST(SummaryLines, ValuesKeepTheirPointInACommaLocale)
{
    const bool ran = test::WithCommaLocale(LC_NUMERIC, [&] {
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", 0.5);
        // Without this check the expectations below could pass with the comma locale not in force.
        EXPECT_STREQ(text, "0,5") << "the locale is in force";
        EXPECT_EQ(FormatGeneral(0.5), "0.5");
        EXPECT_EQ(RangeLevelsLine(-0.121157, 1.5e6), "Min/Max pixel: -0.121157 - 1.5e+06");
        EXPECT_EQ(FormatFixed(-12.25f, 1, 6), " -12.3");
    });
    if (!ran) GTEST_SKIP() << "no locale with a decimal comma could be built (localedef and the locales package)";
}

} // namespace
} // namespace nebulo
