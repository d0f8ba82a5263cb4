// The scale choices: levels rules, stretch functions and invert, through the selection road.
#include "app/flow/ScaleFlow.h"
#include "app/flow/SelectionFlow.h"
#include "app/flow/SummaryLines.h"
#include "imaging/Scale.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/FitsWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <set>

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

// The scales that the tests below walk through: every levels rule with linear, and every other
// function with one rule each, one of them inverted.
std::vector<TScaleChoice> Scales(double manualLow, double manualHigh)
{
    std::vector<TScaleChoice> scales;
    for (const TLevelsRule rule : {TLevelsRule::OnePercent, TLevelsRule::HalfPercent, TLevelsRule::MinMax,
                                   TLevelsRule::ZScale, TLevelsRule::Manual}) {
        TScaleChoice scale;
        scale.levels = rule;
        scale.manualLow = manualLow;
        scale.manualHigh = manualHigh;
        scales.push_back(scale);
    }
    const TStretchFunction functions[] = {TStretchFunction::SquareRoot, TStretchFunction::Logarithmic,
                                          TStretchFunction::Asinh, TStretchFunction::Equalised};
    for (std::size_t i = 0; i < 4; ++i) {
        TScaleChoice scale = scales[i + 1];
        scale.stretch = functions[i];
        scale.invert = i % 2 == 1;
        scales.push_back(scale);
    }
    return scales;
}

// Another scale taken from a selection's kept samples (as the viewer changes its choice) gives
// the levels, stretch table and lines of a new read with that scale, for a counts frame with
// blank pixels, a range-view frame of fractions, a Bayer mosaic in colour and a counts frame of
// negative values shifted by an offset;
// and back at the defaults, those of the default road.
TEST(Scale, AnotherScaleFromTheKeptSamplesEqualsANewRead)
{
    TempDir dir;
    std::mt19937 random(7);
    std::normal_distribution<float> sky(300.0f, 40.0f);
    std::vector<std::int16_t> counts(120 * 90);
    for (auto& v : counts) v = static_cast<std::int16_t>(sky(random) - 200);
    for (std::size_t i = 0; i < counts.size(); i += 37) counts[i] = -999; // BLANK
    std::vector<float> fractions(120 * 90);
    for (auto& v : fractions) v = 1.0f + sky(random) * 1e-6f;
    const std::string paths[] = {
        dir.Write("counts.fit", fits::ImageFile(16, 120, 90, fits::DataInt16(counts), {fits::ValueCard("BLANK", "-999")})),
        dir.Write("fractions.fit", fits::ImageFile(-32, 120, 90, fits::DataFloat32(fractions))),
        dir.Write("mosaic.fit", fits::ImageFile(16, 120, 90, fits::DataInt16(counts), {fits::StringCard("BAYERPAT", "GRBG")})),
        // Whole numbers down to -999, shifted by an offset: zscale's picks come from the samples.
        dir.Write("shifted.fit", fits::ImageFile(16, 120, 90, fits::DataInt16(counts))),
    };
    const std::pair<double, double> manual[] = {{20, 140}, {1.00025, 1.0003}, {50, 120}, {-500, 100}};
    for (std::size_t f = 0; f < std::size(paths); ++f) {
        SCOPED_TRACE(paths[f]);
        const bool colour = f == 2;
        TSelection kept;
        RunSelection(paths[f], kept, true, TView::Auto, nullptr, colour);
        ASSERT_EQ(kept.outcome, TSelectionOutcome::Shown);
        ASSERT_EQ(kept.facts.rangeView, f == 1);
        if (f == 3) {
            ASSERT_GT(kept.facts.addOffset, 0);
        }
        // The file is asked for zscale's picks only where the samples cannot give them.
        EXPECT_EQ(kept.colour.read.zscaleValues.empty(), f != 1);
        const auto defaultLines = kept.lines;
        const auto defaultTable = StretchTable;
        for (const TScaleChoice& scale : Scales(manual[f].first, manual[f].second)) {
            SCOPED_TRACE(ScaleLine(scale));
            TSelection read;
            RunSelection(paths[f], read, true, TView::Auto, nullptr, colour, scale);
            const auto readTable = StretchTable;
            if (scale.levels == TLevelsRule::ZScale && kept.facts.blankPixels > 0 && !colour) {
                // zscale's picks are taken at the first read only where they cost their own bytes:
                // not among blank pixels. The frame is read again for them.
                EXPECT_FALSE(ApplyScale(kept, scale));
                continue;
            }
            ASSERT_TRUE(ApplyScale(kept, scale));
            EXPECT_EQ(kept.lines, read.lines);
            EXPECT_EQ(kept.low, read.low);
            EXPECT_EQ(kept.high, read.high);
            EXPECT_EQ(StretchTable, readTable);
            if (colour) {
                EXPECT_EQ(kept.colour.low, read.colour.low);
                EXPECT_EQ(kept.colour.high, read.colour.high);
                EXPECT_EQ(*kept.colour.tables, *read.colour.tables);
            }
        }
        ASSERT_TRUE(ApplyScale(kept, TScaleChoice()));
        EXPECT_EQ(kept.lines, defaultLines);
        EXPECT_EQ(StretchTable, defaultTable);
    }
}

// A spectrum whose flag values (1.07e9 on 2 % of its pixels) stretch the range view so far that
// its own values share a sample or two: zscale's levels (those of its values) get samples of
// their own, the picture shows a hundred greys or more, line 6 gives zscale's levels; a selection
// read without them says it must be read again; the display bitmap stays the default's.
TEST(Scale, LevelsTheViewCannotTellApartGetSamplesOfTheirOwn)
{
    TempDir dir;
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<float> spectrum;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3000; ++x)
            spectrum.push_back(x % 50 == 7 ? 1.07374e9f : 40.0f + 30.0f * std::sin(static_cast<float>(x) / 90.0f) + noise(random));
    const std::string path = dir.Write("spectrum.fit", fits::ImageFile(-32, 3000, 4, fits::DataFloat32(spectrum)));
    TScaleChoice zscale;
    zscale.levels = TLevelsRule::ZScale;
    const auto greys = [](const TMemoryStream& bitmap) {
        std::set<std::uint8_t> seen;
        const auto bytes = bitmap.Bytes();
        // The pixel array follows the 54-byte header and the 256-entry palette.
        for (std::size_t i = 54 + 1024; i < bytes.size(); ++i) seen.insert(bytes[i]);
        return seen.size();
    };
    TSelection plain, read;
    RunSelection(path, plain, true);
    ASSERT_TRUE(plain.facts.rangeView);
    EXPECT_LT(greys(plain.bitmap), 12u);
    EXPECT_FALSE(ApplyScale(plain, zscale)) << "zscale's levels need samples of their own";

    RunSelection(path, read, true, TView::Auto, nullptr, false, zscale);
    EXPECT_TRUE(read.windowed);
    EXPECT_GE(greys(read.shownBitmap), 100u);
    std::vector<double> picks;
    for (std::size_t i = 0; i < spectrum.size(); i += 12) picks.push_back(spectrum[i]);
    double low = 0, high = 0;
    ZScaleLevels(picks, low, high);
    EXPECT_EQ(read.lines[5], RangeLevelsLine(low, high));
    TMemoryStream bitmap;
    WriteDefaultBitmap(read, bitmap);
    EXPECT_TRUE(std::ranges::equal(bitmap.Bytes(), plain.bitmap.Bytes()));
    // Its own window again, and a stretch on it, need no new read; levels by the samples leave it.
    TScaleChoice asinh = zscale;
    asinh.stretch = TStretchFunction::Asinh;
    EXPECT_TRUE(ApplyScale(read, asinh));
    EXPECT_TRUE(read.windowed);
    EXPECT_TRUE(ApplyScale(read, TScaleChoice()));
    EXPECT_FALSE(read.windowed);
    EXPECT_EQ(read.lines, plain.lines);

    // Levels too close for a window's scale to be a number stay on the view's samples.
    TScaleChoice tight;
    tight.levels = TLevelsRule::Manual;
    tight.manualHigh = 1e-310;
    TSelection narrow;
    RunSelection(path, narrow, true, TView::Auto, nullptr, false, tight);
    EXPECT_FALSE(narrow.windowed);
    EXPECT_TRUE(narrow.colour.read.windowSamples.Bytes().empty());
    EXPECT_TRUE(ApplyScale(narrow, tight));
    EXPECT_EQ(narrow.lines.back(), "Scale: manual levels");
}

// The Levels window's histogram: every non-blank pixel counted once, over the frame's values from
// the least to the greatest (a counts frame shifted by offsets, and each plane of a colour cube
// by its own view).
TEST(Scale, TheValueHistogramSpansTheFramesValues)
{
    TempDir dir;
    std::vector<std::int16_t> values;
    for (int i = 0; i < 100 * 80; ++i) values.push_back(static_cast<std::int16_t>(i % 3001 - 1000)); // -1000 .. 2000
    values[5] = -7;
    const std::string grey = dir.Write("grey.fit", fits::ImageFile(16, 100, 80, fits::DataInt16(values), {fits::ValueCard("BLANK", "-7")}));
    TSelection s;
    RunSelection(grey, s, true);
    TValueHistogram histogram;
    MakeValueHistogram(s, 300, histogram);
    EXPECT_EQ(histogram.colours, 1u);
    EXPECT_DOUBLE_EQ(histogram.start, -1000);
    EXPECT_DOUBLE_EQ(histogram.end, 2000);
    ASSERT_EQ(histogram.counts[0].size(), 300u);
    // Blank: the pixel set to -7 and the three whose value is -7 anyway.
    EXPECT_EQ(std::accumulate(histogram.counts[0].begin(), histogram.counts[0].end(), std::uint64_t{0}), 100u * 80 - 4);
    EXPECT_EQ(histogram.counts[0][0], 29u) << "values -1000 .. -991, three pixels each, but one made blank";
    EXPECT_EQ(histogram.counts[0][299], 22u) << "values 1990 .. 2000, two pixels each";

    // A colour cube: red 0 .. 99, green 1000 .. 1099, blue fractions -0.5 .. -0.4 (the range view).
    std::vector<float> cube;
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 100 * 80; ++i)
            cube.push_back(p == 0 ? static_cast<float>(i % 100) : p == 1 ? 1000.0f + static_cast<float>(i % 100)
                                                                          : -0.5f + 0.001f * static_cast<float>(i % 100));
    const std::string colour = dir.Write("cube.fit", fits::PrimaryImage(-32, {100, 80, 3}, fits::DataFloat32(cube)));
    RunSelection(colour, s, true, TView::Auto, nullptr, true);
    ASSERT_EQ(s.colour.kind, TColourKind::Planes);
    MakeValueHistogram(s, 256, histogram);
    EXPECT_EQ(histogram.colours, 3u);
    EXPECT_NEAR(histogram.start, -0.5, 1e-3);
    EXPECT_DOUBLE_EQ(histogram.end, 1099);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(std::accumulate(histogram.counts[c].begin(), histogram.counts[c].end(), std::uint64_t{0}), 100u * 80) << c;
    // Bins of 1099.5 / 256 = 4.29: red in bins 0 .. 23, green in 232 .. 255, blue in bin 0.
    const auto within = [&](std::size_t c, std::size_t first, std::size_t last) {
        return std::accumulate(histogram.counts[c].begin() + static_cast<std::ptrdiff_t>(first),
                               histogram.counts[c].begin() + static_cast<std::ptrdiff_t>(last + 1), std::uint64_t{0});
    };
    EXPECT_EQ(within(0, 0, 23), 100u * 80);
    EXPECT_EQ(within(1, 232, 255), 100u * 80);
    EXPECT_EQ(histogram.counts[2][0], 100u * 80);
}

} // namespace
} // namespace nebulo
