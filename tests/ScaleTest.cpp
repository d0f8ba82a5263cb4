// The scale choices: levels rules, stretch functions and invert, through the selection road.
#include "app/flow/SelectionFlow.h"
#include "imaging/Scale.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/FitsWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace nebulo {
namespace {

using test::TempDir;

// A frame of every sample value once (256 x 256, 16 bits under BZERO 32768): its stretch table
// under each function equals the function's formula within one grey step, between the levels
// minmax gives (0 and 65535).
TEST(Scale, EveryFunctionFollowsItsFormula)
{
    TempDir dir;
    std::vector<std::int16_t> ramp(65536);
    std::iota(ramp.begin(), ramp.end(), std::int16_t{-32768});
    std::mt19937 random(2);
    std::shuffle(ramp.begin(), ramp.end(), random);
    const std::string path = dir.Write("ramp.fit", fits::ImageFile(16, 256, 256, fits::DataInt16(ramp), {fits::ValueCard("BZERO", "32768")}));
    struct Case {
        TStretchFunction stretch;
        long double (*f)(long double);
    };
    const Case cases[] = {
        {TStretchFunction::Linear, [](long double x) { return x; }},
        {TStretchFunction::SquareRoot, [](long double x) { return std::sqrt(x); }},
        {TStretchFunction::Logarithmic, [](long double x) { return std::log10(1 + 1000 * x) / 3; }},
        {TStretchFunction::Asinh, [](long double x) { return std::asinh(10 * x) / std::asinh(10.0L); }},
        // Every sample once: the share at or below s is (s + 1) / 65536.
        {TStretchFunction::Equalised, [](long double x) { return (x * 65535 + 1) / 65536; }},
    };
    for (const Case& c : cases)
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(static_cast<int>(c.stretch) * 2 + invert);
            TScaleChoice scale;
            scale.levels = TLevelsRule::MinMax;
            scale.stretch = c.stretch;
            scale.invert = invert;
            TSelection selection;
            RunSelection(path, selection, false, TView::Auto, nullptr, false, scale);
            ASSERT_EQ(selection.low, 0);
            ASSERT_EQ(selection.high, 65535);
            for (std::size_t s = 0; s < 65536; ++s) {
                const long double expected = 255 * c.f(static_cast<long double>(s) / 65535);
                const int grey = static_cast<std::uint8_t>(StretchTable[s]);
                ASSERT_LE(std::fabs((invert ? 255 - grey : grey) - expected), 1.0L) << s;
            }
            EXPECT_EQ(static_cast<std::uint8_t>(StretchTable[65535]), invert ? 0 : 255);
        }
}

// Each levels rule on a frame of known values: 1 % / 99 % as always, 0.5 % / 99.5 %, the least and
// greatest sample, and levels given in the frame's values (here shifted by BZERO into samples);
// line 6 gives them and a line names the choice; the display bitmap stays the default's.
TEST(Scale, TheLevelsRules)
{
    TempDir dir;
    // Values 1 .. 1000, ten each: 10000 pixels.
    std::vector<std::int16_t> values;
    for (int v = 1; v <= 1000; ++v)
        for (int k = 0; k < 10; ++k) values.push_back(static_cast<std::int16_t>(v));
    const std::string path = dir.Write("values.fit", fits::ImageFile(16, 100, 100, fits::DataInt16(values)));
    TSelection plain;
    RunSelection(path, plain);
    struct Case {
        TScaleChoice scale;
        std::string line6, scaleLine;
    };
    TScaleChoice half, minmax, manual, sqrt;
    half.levels = TLevelsRule::HalfPercent;
    minmax.levels = TLevelsRule::MinMax;
    manual.levels = TLevelsRule::Manual;
    manual.manualLow = 250.5;
    manual.manualHigh = 700;
    sqrt.stretch = TStretchFunction::SquareRoot;
    const Case cases[] = {
        {TScaleChoice(), "Min/Max pixel: 11 - 991", ""},
        {half, "Min/Max pixel: 6 - 996", "Scale: 0.5 % - 99.5 %"},
        {minmax, "Min/Max pixel: 1 - 1000", "Scale: min - max"},
        {manual, "Min/Max pixel: 250 - 700", "Scale: manual levels"},
        {sqrt, "Min/Max pixel: 11 - 991", "Scale: square root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaleLine);
        TSelection s;
        RunSelection(path, s, false, TView::Auto, nullptr, false, c.scale);
        EXPECT_EQ(s.lines[5], c.line6);
        EXPECT_EQ(s.lines.back(), c.scaleLine.empty() ? s.lines[5] : c.scaleLine);
        TSelection kept;
        RunSelection(path, kept, true, TView::Auto, nullptr, false, c.scale);
        TMemoryStream bitmap;
        if (c.scaleLine.empty()) {
            EXPECT_TRUE(std::ranges::equal(s.bitmap.Bytes(), plain.bitmap.Bytes()));
            EXPECT_TRUE(s.shownBitmap.Bytes().empty());
        } else {
            WriteDefaultBitmap(kept, bitmap);
            EXPECT_TRUE(std::ranges::equal(bitmap.Bytes(), plain.bitmap.Bytes())) << "the display bitmap stays the default's";
            EXPECT_FALSE(std::ranges::equal(s.shownBitmap.Bytes(), plain.bitmap.Bytes()));
        }
    }
}

// zscale on samples where its answer is known: a straight ramp gives the ramp's slope over the
// contrast about the median, clamped to the ends; a flat frame its one value; outliers beyond
// 2.5 standard deviations of the residuals are rejected.
TEST(Scale, ZScaleOfKnownSamples)
{
    double low = 0, high = 0;
    std::vector<double> flat(1000, 42.0);
    ZScaleLevels(flat, low, high);
    EXPECT_EQ(low, 42.0);
    EXPECT_EQ(high, 42.0);

    // 0.01 a place: slope / 0.25 = 0.04 a place, median 4.995, 999 places: clamped to 0 .. 9.99.
    std::vector<double> ramp;
    for (int i = 0; i < 1000; ++i) ramp.push_back(0.01 * i);
    ZScaleLevels(ramp, low, high);
    EXPECT_DOUBLE_EQ(low, 0.0);
    EXPECT_DOUBLE_EQ(high, 9.99);

    // A gentle ramp with a few huge outliers (the first value among them): the outliers do not
    // move the fit; the low level is the least value, the high one the line's at the end, its
    // slope over the contrast (astropy's ZScaleInterval gives 100.001 and 102.5300748836012).
    std::vector<double> sky;
    for (int i = 0; i < 1000; ++i) sky.push_back(100.0 + 0.001 * i);
    for (int i = 0; i < 10; ++i) sky[static_cast<std::size_t>(i * 97)] = 1e9;
    ZScaleLevels(sky, low, high);
    EXPECT_DOUBLE_EQ(low, 100.001);
    EXPECT_NEAR(high, 102.5300748836012, 1e-9);
}

} // namespace
} // namespace nebulo
