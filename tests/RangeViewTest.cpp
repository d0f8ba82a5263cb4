// The two views: which one a frame takes, the range view's samples, levels and summary line
// against a plain double-precision model, the uniform frame, the overrides, and the real frames.
#include "app/flow/SelectionFlow.h"
#include "imaging/FitsValues.h"
#include "tests/support/RangeModel.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::ModelRange;
using Samples = std::vector<std::uint16_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Everything a selection shows, with the samples and the bitmap.
struct Shown {
    TSelectionOutcome outcome = TSelectionOutcome::NotFits;
    std::vector<std::string> lines;
    std::uint16_t low = 0, high = 0;
    Samples samples;
    std::vector<std::uint8_t> bitmap;
    std::vector<std::string> header;
    TFrameFacts facts;
};

Shown SelectFile(const std::string& path, TView view = TView::Auto)
{
    test::MessageRecorder recorder;
    TSelection selection;
    RunSelection(path, selection, true, view);
    Shown shown{selection.outcome, selection.lines, selection.low, selection.high, {}, {}, {}, selection.facts};
    const auto s = selection.samples.Bytes();
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) shown.samples.push_back(static_cast<std::uint16_t>(s[i] | s[i + 1] << 8));
    const auto b = selection.bitmap.Bytes();
    shown.bitmap.assign(b.begin(), b.end());
    if (selection.outcome == TSelectionOutcome::Shown) shown.header = HeaderListing(HeaderLines, HeaderLineCount);
    return shown;
}

Shown Select(const std::string& bytes, TView view = TView::Auto)
{
    test::TempDir dir;
    return SelectFile(dir.Write("frame.fit", bytes), view);
}

std::string FloatFrame(int width, int height, const std::vector<float>& values, const std::vector<std::string>& cards = {})
{
    return ImageFile(-32, width, height, DataFloat32(values), cards);
}

std::string OneRow(const std::vector<float>& values) { return FloatFrame(static_cast<int>(values.size()), 1, values); }

// Every output of a selection that stayed in the counts view is that of the counts view.
void ExpectCountsView(const Shown& shown, const std::string& bytes, const std::string& what)
{
    const Shown counts = Select(bytes, TView::Counts);
    ASSERT_EQ(shown.outcome, TSelectionOutcome::Shown) << what;
    EXPECT_FALSE(shown.facts.rangeView) << what;
    EXPECT_EQ(shown.lines, counts.lines) << what;
    EXPECT_EQ(shown.samples, counts.samples) << what;
    EXPECT_EQ(shown.bitmap, counts.bitmap) << what;
    EXPECT_EQ(shown.header, counts.header) << what;
}

// The range view's samples, levels and last line are the model's; the other lines are the
// counts view's.
void ExpectRangeView(const Shown& shown, const std::vector<float>& values, const std::string& bytes, const std::string& what)
{
    ASSERT_EQ(shown.outcome, TSelectionOutcome::Shown) << what;
    EXPECT_TRUE(shown.facts.rangeView) << what;
    const test::RangeModel model = ModelRange(values);
    EXPECT_EQ(shown.samples, model.samples) << what;
    EXPECT_EQ(shown.low, model.low) << what;
    EXPECT_EQ(shown.high, model.high) << what;
    ASSERT_FALSE(shown.lines.size() < 6) << what;
    EXPECT_EQ(shown.lines[5], model.line) << what;
    std::vector<std::string> others = shown.lines, countsOthers = Select(bytes, TView::Counts).lines;
    others.erase(others.begin() + 5);
    countsOthers.erase(countsOthers.begin() + 5);
    EXPECT_EQ(others, countsOthers) << what << ": nothing else in the lines changes";
}

std::vector<float> Ramp(int count, float first, float step)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i) v.push_back(first + step * static_cast<float>(i));
    return v;
}

// A thousand whole values from 1000 to 1999, and hot values of 1e6 instead of the first ones.
std::vector<float> WithHotPixels(int hot)
{
    std::vector<float> v = Ramp(1000, 1000.0f, 1.0f);
    for (int i = 0; i < hot; ++i) v[static_cast<std::size_t>(i * 37 % 1000)] = 1.0e6f;
    return v;
}

// 100 values whose counts-view levels are low (the 2nd smallest) and high (the largest): two
// at low + 0.5, one at high + 0.5, the rest in between.
std::vector<float> LevelsApart(int low, int high)
{
    std::vector<float> v{static_cast<float>(low) + 0.5f, static_cast<float>(low) + 0.5f, static_cast<float>(high) + 0.5f};
    for (int i = 0; i < 97; ++i) v.push_back(static_cast<float>(low + 1 + i % (high - low - 1)) + 0.25f);
    return v;
}

TEST(RangeView, EachFrameTakesItsView)
{
    struct Case {
        const char* description;
        std::vector<float> values; // one row of floats
        bool range;
    };
    std::vector<float> beam;
    for (int i = 0; i < 300; ++i) beam.push_back(0.818f + 0.182f * static_cast<float>(i * 7 % 300) / 299.0f);
    // Only -1e-8 has a fraction; the offset of 1 that the passes add rounds it to a whole 1.
    std::vector<float> lostToOffset = Ramp(40, 0.0f, 1.0f);
    lostToOffset[17] = -1.0e-8f;
    std::vector<float> blanksAndSpan = WithHotPixels(20);
    for (int i = 0; i < 50; ++i) blanksAndSpan[static_cast<std::size_t>(500 + i)] = kNaN;

    const Case cases[] = {
        {"whole numbers in a narrow range stay", Ramp(50, 100.0f, 1.0f), false},
        {"fractions in a narrow range switch (a beam map, 0.818 to 1.0)", beam, true},
        {"values below 0.00013 switch", Ramp(200, 1.0e-6f, 6.0e-7f), true},
        {"2 % of the pixels beyond the span switch", WithHotPixels(20), true},
        {"one hot pixel beyond the span stays", WithHotPixels(1), false},
        {"exactly 1 % clamped stays", WithHotPixels(10), false},
        {"1.1 % clamped switch", WithHotPixels(11), true},
        {"1 % of all pixels, more of the non-blank ones, clamped switch", [] {
             auto v = WithHotPixels(10);
             for (std::size_t i = 990; i < 1000; ++i) v[i] = kNaN;
             return v;
         }(), true},
        {"levels 64 apart, with fractions, stay", LevelsApart(10, 74), false},
        {"levels 63 apart, with fractions, switch", LevelsApart(10, 73), true},
        {"levels 70 apart after an offset, with fractions, stay", LevelsApart(-10, 60), false},
        {"levels 60 apart after an offset, with fractions, switch", LevelsApart(-10, 50), true},
        {"a fraction lost to the offset still counts", lostToOffset, true},
        {"the same without the fraction stays", Ramp(40, -1.0f, 1.0f), false},
        {"a uniform fractional frame switches", std::vector<float>(50, 0.25f), true},
        {"a uniform whole frame stays", std::vector<float>(50, 7.0f), false},
        {"blank pixels only stay", std::vector<float>(6, kNaN), false},
        {"blank pixels besides 2 % beyond the span switch", blanksAndSpan, true},
    };
    for (const auto& c : cases) {
        const std::string bytes = OneRow(c.values);
        const Shown shown = Select(bytes);
        if (c.range) ExpectRangeView(shown, c.values, bytes, c.description);
        else ExpectCountsView(shown, bytes, c.description);
    }
}

// The tallies behind the choice, as the read reports them.
TEST(RangeView, TalliesOfTheCountsView)
{
    const auto hot = test::Load(OneRow(WithHotPixels(20)));
    EXPECT_EQ(hot.facts.clampedPixels, 20u) << "the last pass clamps the hot pixels";
    EXPECT_FALSE(hot.facts.fractionalValues);
    EXPECT_FALSE(hot.facts.rangeView) << "ReadFitsImage without a view is the counts view";

    // A 16-bit frame whose BSCALE makes a fraction of one raw value only.
    std::vector<std::int16_t> raw(64, 200);
    raw[40] = 201;
    const auto scaled = test::Load(ImageFile(16, 8, 8, DataInt16(raw), {ValueCard("BSCALE", "0.5")}));
    EXPECT_TRUE(scaled.facts.fractionalValues);
    raw[40] = 202;
    EXPECT_FALSE(test::Load(ImageFile(16, 8, 8, DataInt16(raw), {ValueCard("BSCALE", "0.5")})).facts.fractionalValues);

    // A fraction in the last row of a frame that needs a second pass; blank pixels have none.
    std::vector<float> values(6 * 5, -3.0f);
    values[29] = 2.5f;
    values[3] = kNaN;
    EXPECT_TRUE(test::Load(FloatFrame(6, 5, values)).facts.fractionalValues);
    values[29] = 2.0f;
    EXPECT_FALSE(test::Load(FloatFrame(6, 5, values)).facts.fractionalValues);
}

// Values of many kinds, small and large frames (these through the sample that bounds the two
// ranks), with blank pixels: the samples, levels and line are the model's.
TEST(RangeView, SamplesLevelsAndLineAreThoseOfThePlainModel)
{
    std::mt19937 random(1313);
    struct Shape {
        int width, height;
    };
    for (const Shape shape : {Shape{37, 23}, Shape{400, 300}}) {
        const std::size_t n = static_cast<std::size_t>(shape.width * shape.height);
        for (int kind = 0; kind < 6; ++kind) {
            std::vector<float> v(n);
            std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
            std::normal_distribution<float> normal(0.0f, 1.0f);
            for (auto& x : v) {
                switch (kind) {
                case 0: x = 0.001f + 0.004f * uniform(random); break;                  // physical units
                case 1: x = -0.68f + 14.3f * std::pow(uniform(random), 6.0f); break;   // a star field
                case 2: x = 1.0e-30f * (1.0f + normal(random)); break;                 // tiny values
                case 3: x = 3.0e15f * normal(random); break;                           // huge values
                case 4: x = std::floor(2.0e6f * uniform(random)) - 1.0e6f; break;       // whole, wide
                default: x = 1.0f + 1.0e-4f * std::floor(16.0f * uniform(random)); break; // few values
                }
                if (uniform(random) < 0.03f) x = kNaN;
            }
            const std::string what = std::to_string(shape.width) + "x" + std::to_string(shape.height) + " kind " + std::to_string(kind);
            const std::string bytes = FloatFrame(shape.width, shape.height, v);
            const Shown shown = Select(bytes, TView::Range);
            ExpectRangeView(shown, v, bytes, what);
            // The levels the read found while choosing are those of the samples.
            if (shown.facts.levelsTaken) {
                TMemoryStream stream;
                for (const auto s : shown.samples) stream.Write(&s, 2);
                std::uint16_t low = 0, high = 0;
                ComputeDisplayLevels(stream, static_cast<std::int16_t>(shape.height), static_cast<std::int16_t>(shape.width),
                                     low, high, shown.facts.blankPixels);
                EXPECT_EQ(low, shown.facts.low) << what;
                EXPECT_EQ(high, shown.facts.high) << what;
            }
        }
    }
}

// A frame whose darkest and brightest values lie in the rows that the sample leaves out: the
// bounds it gives miss, and a histogram of every value decides. Still the model's samples.
TEST(RangeView, ASampleUnlikeTheFrameStillGivesTheExactView)
{
    const int width = 300, height = 512;
    std::vector<float> v(static_cast<std::size_t>(width * height));
    std::mt19937 random(99);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float value = 0.5f + 0.1f * uniform(random);
            if (y % 2 == 0 && x < 12) value = y % 4 == 0 ? 0.01f * uniform(random) : 0.9f + 0.1f * uniform(random);
            v[static_cast<std::size_t>(y * width + x)] = value;
        }
    }
    const std::string bytes = FloatFrame(width, height, v);
    const Shown shown = Select(bytes);
    ExpectRangeView(shown, v, bytes, "tails in the rows between the sampled ones");
    EXPECT_FALSE(shown.facts.levelsTaken) << "the histogram decided";
}

// Values kept from the first pass (a plain file), read again from a gzip stream, and from a
// tile-compressed image in memory: one range view.
TEST(RangeView, KeptOrReadAgainTheViewIsTheSame)
{
    const int width = 320, height = 240;
    std::vector<float> v(static_cast<std::size_t>(width * height));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (auto& x : v) x = 0.01f * std::pow(uniform(random), 3.0f);
    const std::string plain = FloatFrame(width, height, v);
    test::TempDir dir;
    const std::string plainPath = dir.Write("frame.fits", plain);
    const std::string gzipPath = dir.Write("frame.fits.gz", GzipBytes(plain));
    const std::string tilesPath = dir.File("frame.fits.fz");
    TileCompressFile(plainPath, tilesPath, "GZIP_1");
    const test::RangeModel model = ModelRange(v);
    for (const std::string& path : {plainPath, gzipPath, tilesPath}) {
        const Shown shown = SelectFile(path);
        EXPECT_TRUE(shown.facts.rangeView) << path;
        EXPECT_EQ(shown.samples, model.samples) << path;
        ASSERT_GE(shown.lines.size(), 6u);
        EXPECT_EQ(shown.lines[5], model.line) << path;
    }
}

// Integer frames scaled into fractions, and scaled floating-point frames: the values are those
// of the counts view's first step (raw x BSCALE + BZERO, extended precision, single).
TEST(RangeView, ScaledFramesUseTheScaledValues)
{
    auto first = [](long double raw, const char* bscale, const char* bzero) {
        return static_cast<float>(raw * HeaderRealValue(bscale).value + HeaderRealValue(bzero).value);
    };
    std::vector<std::uint8_t> bytes8;
    std::vector<std::int16_t> raw16;
    std::vector<float> raw32;
    for (int i = 0; i < 240; ++i) {
        bytes8.push_back(static_cast<std::uint8_t>(i * 13 % 256));
        raw16.push_back(static_cast<std::int16_t>(i * 211 % 3000 - 1500));
        raw32.push_back(static_cast<float>(i % 17) * 0.37f - 2.0f);
    }
    struct Case {
        const char* description;
        std::string file;
        std::vector<float> values;
    };
    std::vector<Case> cases;
    {
        std::vector<float> v;
        for (auto b : bytes8) v.push_back(first(b, "0.01", "0.5"));
        cases.push_back({"8-bit, BSCALE 0.01", ImageFile(8, 24, 10, DataUint8(bytes8), {ValueCard("BSCALE", "0.01"), ValueCard("BZERO", "0.5")}), v});
    }
    {
        std::vector<float> v;
        for (auto r : raw16) v.push_back(first(r, "1.0E-4", "-0.3"));
        cases.push_back({"16-bit, BSCALE 1E-4", ImageFile(16, 24, 10, DataInt16(raw16), {ValueCard("BSCALE", "1.0E-4"), ValueCard("BZERO", "-0.3")}), v});
    }
    {
        std::vector<float> v;
        for (auto r : raw32) v.push_back(first(r, "0.001", "12.5"));
        cases.push_back({"-32, BSCALE 0.001", FloatFrame(24, 10, raw32, {ValueCard("BSCALE", "0.001"), ValueCard("BZERO", "12.5")}), v});
        std::vector<double> wide(raw32.begin(), raw32.end());
        cases.push_back({"-64, BSCALE 0.001", ImageFile(-64, 24, 10, DataFloat64(wide), {ValueCard("BSCALE", "0.001"), ValueCard("BZERO", "12.5")}), v});
    }
    for (const auto& c : cases) ExpectRangeView(Select(c.file), c.values, c.file, c.description);
}

TEST(RangeView, UniformFramesShowSampleZero)
{
    std::vector<float> halves(12, 0.5f);
    halves[3] = kNaN;
    const Shown fractional = Select(FloatFrame(4, 3, halves));
    EXPECT_TRUE(fractional.facts.rangeView);
    EXPECT_EQ(fractional.samples, Samples(12, 0));
    EXPECT_EQ(fractional.lines[5], "Min/Max pixel: 0.5 - 0.5");
    EXPECT_EQ(fractional.lines[6], "Blank pixels: 1");
    EXPECT_EQ(fractional.low, 0);
    EXPECT_EQ(fractional.high, 0);

    const Shown forced = Select(FloatFrame(4, 3, std::vector<float>(12, 7.0f)), TView::Range);
    EXPECT_EQ(forced.samples, Samples(12, 0));
    EXPECT_EQ(forced.lines[5], "Min/Max pixel: 7 - 7");
    const Shown negativeZero = Select(FloatFrame(2, 1, {-0.0f, 0.0f}), TView::Range);
    EXPECT_EQ(negativeZero.lines[5], "Min/Max pixel: 0 - 0") << "a zero is a zero, whatever its sign";
}

// The overrides: a camera frame shown by its range, a frame that would switch shown in counts.
TEST(RangeView, OverridesForceEitherView)
{
    std::vector<std::int16_t> raw;
    std::vector<float> values;
    for (int i = 0; i < 200; ++i) {
        raw.push_back(static_cast<std::int16_t>(1000 + i * 37 % 500 - 32768));
        values.push_back(static_cast<float>(1000 + i * 37 % 500));
    }
    const std::string camera = ImageFile(16, 20, 10, DataInt16(raw), {ValueCard("BSCALE", "1"), ValueCard("BZERO", "32768")});
    ExpectRangeView(Select(camera, TView::Range), values, camera, "camera frame, range view forced");
    ExpectCountsView(Select(camera), camera, "camera frame, auto");

    const std::vector<float> beam = Ramp(100, 0.9f, 0.001f);
    const std::string small = OneRow(beam);
    const Shown counts = Select(small, TView::Counts);
    EXPECT_FALSE(counts.facts.rangeView);
    EXPECT_EQ(counts.samples, test::Load(small).samples);
    EXPECT_EQ(counts.lines[5], "Min/Max pixel: 0 - 0");
    ExpectRangeView(Select(small), beam, small, "beam, auto");

    // Blank pixels only: nothing to spread, the counts view stands even when asked for.
    const Shown blank = Select(OneRow(std::vector<float>(5, kNaN)), TView::Range);
    EXPECT_FALSE(blank.facts.rangeView);
    EXPECT_EQ(blank.lines[5], "Min/Max pixel: 65535 - 0");
}

// Of the real frames only the solar map, in physical units, is shown by its range; the camera
// frames keep every output of the counts view.
TEST(RangeView, RealFrames)
{
    for (const char* name : {"python3-astropy__sip-wcs.fits", "python3-astroquery__thumbnail-image.fit",
                             "python3-ccdproc__a8280271.fits", "python3-photutils__minimum_radius_test.fits"}) {
        const std::string path = test::RealFrame(name);
        const Shown shown = SelectFile(path);
        const Shown counts = SelectFile(path, TView::Counts);
        EXPECT_FALSE(shown.facts.rangeView) << name;
        EXPECT_EQ(shown.lines, counts.lines) << name;
        EXPECT_EQ(shown.samples, counts.samples) << name;
        EXPECT_EQ(shown.bitmap, counts.bitmap) << name;
        EXPECT_EQ(shown.header, counts.header) << name;
    }
    const Shown solar = SelectFile(test::RealFrame("python3-sunpy__heliographic_phase_map.fits"));
    EXPECT_TRUE(solar.facts.rangeView);
    EXPECT_TRUE(solar.facts.fractionalValues);
    EXPECT_EQ(solar.facts.blankPixels, 32768u);
}

// The share of display pixels in a grey strictly between the darkest and the brightest.
double ShareBetween(const std::vector<std::uint8_t>& bitmap)
{
    std::size_t between = 0, all = 0;
    for (std::size_t i = 1078; i < bitmap.size(); ++i, ++all) between += (bitmap[i] != 0 && bitmap[i] != 255) ? 1u : 0u;
    return static_cast<double>(between) / static_cast<double>(all);
}

// The solar map in the counts view is two greys (its values -0.68 to 13.6 truncated to a few
// whole numbers); in the range view its texture fills the disc's half of the picture.
TEST(RangeView, TheSolarMapIsAPictureNotDots)
{
    const std::string path = test::RealFrame("python3-sunpy__heliographic_phase_map.fits");
    const Shown counts = SelectFile(path, TView::Counts);
    const Shown range = SelectFile(path);
    EXPECT_LT(ShareBetween(counts.bitmap), 0.01);
    EXPECT_GT(ShareBetween(range.bitmap), 0.4) << "the off-disc half is blank, the rest greys";
    std::vector<bool> grey(256);
    for (std::size_t i = 1078; i < range.bitmap.size(); ++i) grey[range.bitmap[i]] = true;
    EXPECT_EQ(std::count(grey.begin(), grey.end(), true), 256) << "every grey is used";
}

TEST(RangeView, SampleOfAValue)
{
    // floor((v - start) x scale), clamped.
    EXPECT_EQ(RangeSample(1.0f, 0.0, 100.0), 100);
    EXPECT_EQ(RangeSample(-1.0f, 0.0, 100.0), 0);
    EXPECT_EQ(RangeSample(0.999f, 0.0, 100.0), 99);
    EXPECT_EQ(RangeSample(1.0e6f, 0.0, 100.0), 65535);
    EXPECT_EQ(RangeValue(2.0, 4.0, 10.0), 4.5);
    EXPECT_EQ(RangeValue(2.0, 0.0, 10.0), 2.0) << "a uniform frame";
}

} // namespace
} // namespace nebulo
