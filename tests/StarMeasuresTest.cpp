// The star measures on star fields whose truth is known (tests/support/StarFields.h): the sky's
// background and noise, the stars found and the false ones, the medians of HFR, FWHM and
// elongation, across star shapes, sizes, skies and noises; mosaics on superpixels, blank pixels,
// the value map, cancellation.
#include "imaging/StarMeasures.h"

#include "tests/support/StarFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <thread>

namespace nebulo {
namespace {

using test::MakeStarField;
using test::StarField;
using test::StarFieldSpec;
using test::StarShape;

TStarFrame FrameOf(const StarField& field)
{
    TStarFrame frame;
    frame.width = field.width;
    frame.height = field.height;
    frame.samples = field.samples;
    return frame;
}

// How a field's measures compare with its truth.
struct Tally {
    std::size_t wanted = 0, found = 0; // truth stars of signal-to-noise above 20, not saturated; found of them
    std::size_t falses = 0;            // counted stars with no truth star near
    std::size_t saturatedCounted = 0;  // counted stars on a saturated truth star
};

// A star of signal-to-noise above 20 is wanted unless saturated or in a saturated star's halo
// (within haloRadius of one), where it is no peak of its own.
Tally Compare(const StarField& field, const TStarMeasures& m, double matchRadius, double haloRadius = 0.0)
{
    Tally t;
    auto near = [&](double x, double y, double ax, double ay) { return std::hypot(x - ax, y - ay) <= matchRadius; };
    for (const auto& s : field.stars) {
        if (s.snr <= 20 || s.saturated) continue;
        if (std::any_of(field.stars.begin(), field.stars.end(), [&](const test::StarTruth& o) {
                return o.saturated && std::hypot(o.x - s.x, o.y - s.y) < haloRadius;
            }))
            continue;
        ++t.wanted;
        if (std::any_of(m.measured.begin(), m.measured.end(), [&](const TMeasuredStar& ms) { return near(s.x, s.y, ms.x, ms.y); }))
            ++t.found;
        else if (getenv("STARDEBUG")) {
            double nearest = 1e9;
            for (const auto& o : field.stars)
                if (&o != &s) nearest = std::min(nearest, std::hypot(o.x - s.x, o.y - s.y));
            std::printf("  missed %.2f %.2f snr %.1f flux %.0f nearest star %.1f\n", s.x, s.y, s.snr, s.flux, nearest);
        }
    }
    for (const auto& ms : m.measured) {
        const auto truth = std::find_if(field.stars.begin(), field.stars.end(),
                                        [&](const test::StarTruth& s) { return near(s.x, s.y, ms.x, ms.y); });
        if (truth == field.stars.end()) ++t.falses;
        else if (truth->saturated) ++t.saturatedCounted;
        if (getenv("STARDEBUG") && (truth == field.stars.end() || truth->saturated)) {
            const auto px = static_cast<std::size_t>(std::lround(ms.x)), py = static_cast<std::size_t>(std::lround(ms.y));
            const std::size_t i = py * static_cast<std::size_t>(field.width) + px;
            std::printf("  extra at %.2f %.2f snr %.1f hfr %.2f fwhm %.2f sample %d %s\n", ms.x, ms.y, ms.snr, ms.hfr, ms.fwhm,
                        field.samples[2 * i] | (field.samples[2 * i + 1] << 8), truth == field.stars.end() ? "false" : "saturated");
        }
    }
    return t;
}

struct FieldCase {
    const char* name;
    StarFieldSpec spec;
    bool checkHfr = true, checkFwhm = true, checkElongation = true;
};

StarFieldSpec Spec(StarShape shape, double fwhm, double sky, double readNoise, double gain)
{
    StarFieldSpec s;
    s.shape = shape;
    s.fwhm = fwhm;
    s.sky = sky;
    s.readNoise = readNoise;
    s.gain = gain;
    s.width = 640;
    s.height = 640;
    return s;
}

std::vector<FieldCase> FieldCases()
{
    std::vector<FieldCase> cases;
    auto add = [&](const char* name, StarFieldSpec spec, bool hfr = true, bool fwhm = true, bool elongation = true) {
        spec.seed = cases.size() + 11;
        cases.push_back({name, spec, hfr, fwhm, elongation});
    };
    add("gaussian 1.5 px, sky 100, read noise", Spec(StarShape::Gaussian, 1.5, 100, 4, 0));
    {
        auto s = Spec(StarShape::Gaussian, 2.5, 1000, 8, 2);
        s.gradient = 0.3;
        add("gaussian 2.5 px, gradient", s);
    }
    add("gaussian 4 px, sky 20000, photon-limited", Spec(StarShape::Gaussian, 4, 20000, 5, 1));
    {
        auto s = Spec(StarShape::Gaussian, 8, 500, 10, 1);
        s.width = s.height = 900;
        add("gaussian 8 px", s);
    }
    add("moffat 2.5, 3 px", [] {
        auto s = Spec(StarShape::Moffat, 3, 800, 6, 1.5);
        s.beta = 2.5;
        return s;
    }());
    add("moffat 4.5, 2 px", [] {
        auto s = Spec(StarShape::Moffat, 2, 300, 5, 1);
        s.beta = 4.5;
        return s;
    }());
    add("moffat 2.5, 1.5 px", [] {
        auto s = Spec(StarShape::Moffat, 1.5, 200, 5, 1);
        s.beta = 2.5;
        return s;
    }());
    add("moffat 3.5, 6 px, gradient", [] {
        auto s = Spec(StarShape::Moffat, 6, 3000, 7, 1);
        s.beta = 3.5;
        s.gradient = 0.5;
        s.width = s.height = 800;
        return s;
    }());
    add("hot pixels and cosmic rays", [] {
        auto s = Spec(StarShape::Gaussian, 3, 500, 6, 1);
        s.hotPixels = 300;
        s.cosmicRays = 200;
        return s;
    }());
    add("saturated stars", [] {
        auto s = Spec(StarShape::Moffat, 3.5, 1000, 8, 1);
        s.beta = 3;
        s.saturatedStars = 15;
        return s;
    }());
    add("trailed 1.5 at 30 degrees", [] {
        auto s = Spec(StarShape::Trailed, 3, 1000, 8, 1);
        s.elongation = 1.5;
        s.angle = 0.5236;
        return s;
    }(), true, false);
    add("trailed 2.0 along x", [] {
        auto s = Spec(StarShape::Trailed, 2.5, 600, 6, 1);
        s.elongation = 2.0;
        return s;
    }(), true, false);
    add("trailed 1.2 at 100 degrees", [] {
        auto s = Spec(StarShape::Trailed, 4, 1500, 8, 1);
        s.elongation = 1.2;
        s.angle = 1.745;
        return s;
    }(), true, false);
    add("cloudy: few stars, high sky", [] {
        auto s = Spec(StarShape::Moffat, 3.5, 15000, 6, 1);
        s.beta = 3;
        s.stars = 25;
        s.snrHigh = 300;
        return s;
    }());
    add("defocused: doughnuts", [] {
        auto s = Spec(StarShape::Doughnut, 2.5, 600, 6, 1);
        s.outer = 9;
        s.stars = 30;
        s.separation = 2.5 * s.outer;
        s.snrLow = 15;
        return s;
    }(), true, false);
    add("empty", [] {
        auto s = Spec(StarShape::Gaussian, 3, 1200, 9, 1.5);
        s.stars = 0;
        s.hotPixels = 20;
        return s;
    }());
    return cases;
}

class StarFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Each field against its truth: background within 1 % (or 0.1 noise), noise within 5 %, 95 % of
// the stars of signal-to-noise above 20 found (but those within 4 FWHM of a saturated star), at most 2 % false, none on a saturated star, HFR
// and FWHM medians within 5 % (8 % under FWHM 2.5), elongation within 0.05.
TEST_P(StarFieldTest, MeasuresMatchTheTruth)
{
    const FieldCase& c = GetParam();
    const StarField field = MakeStarField(c.spec);
    TStarMeasures m;
    MeasureStars(FrameOf(field), m);
    ASSERT_TRUE(m.complete);
    EXPECT_FALSE(m.superpixels);
    const double match = c.spec.shape == StarShape::Doughnut ? 0.5 * c.spec.outer : std::max(2.0, 0.6 * c.spec.fwhm);
    const Tally t = Compare(field, m, match, 4.0 * c.spec.fwhm);
    std::printf("[ %-40s] background %.2f (truth %.2f)  noise %.3f (%.3f)  found %zu of %zu, %zu false of %llu  "
                "HFR %.3f (%.3f)  FWHM %.3f (%.3f)  elongation %.3f (%.3f)\n",
                c.name, m.background, field.background, m.noise, field.noise, t.found, t.wanted, t.falses,
                static_cast<unsigned long long>(m.stars), m.hfr, field.hfr, m.fwhm, field.fwhm, m.elongation,
                field.elongation);

    EXPECT_NEAR(m.background, field.background, std::max(0.01 * field.background, 0.1 * field.noise));
    EXPECT_NEAR(m.noise, field.noise, 0.05 * field.noise);
    EXPECT_GE(static_cast<double>(t.found), 0.95 * static_cast<double>(t.wanted));
    EXPECT_LE(static_cast<double>(t.falses), 0.02 * static_cast<double>(m.stars));
    EXPECT_EQ(t.saturatedCounted, 0u);
    EXPECT_EQ(m.stars, m.measured.size());
    if (field.stars.empty()) {
        EXPECT_EQ(m.stars, 0u);
        EXPECT_TRUE(std::isnan(m.hfr) && std::isnan(m.fwhm) && std::isnan(m.elongation));
        return;
    }
    const double tolerance = c.spec.fwhm >= 2.5 ? 0.05 : 0.08;
    if (c.checkHfr) {
        EXPECT_NEAR(m.hfr, field.hfr, tolerance * field.hfr);
    }
    if (c.checkFwhm) {
        EXPECT_NEAR(m.fwhm, field.fwhm, tolerance * field.fwhm);
    }
    if (c.checkElongation) {
        EXPECT_NEAR(m.elongation, field.elongation, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, StarFieldTest, ::testing::ValuesIn(FieldCases()),
                         [](const ::testing::TestParamInfo<FieldCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
                             return name;
                         });

// The noise of whole-number samples is not stuck to what whole medians and deviations give
// (1.4826 x an exact median absolute deviation of integers sits up to 8 % off at these noises):
// within 2 % of the sky's standard deviation, the rounding's own 1/12 included.
TEST(StarMeasures, NoiseOfWholeNumbersIsNotQuantised)
{
    for (const double sigma : {1.6, 2.9, 4.4, 7.3}) {
        SCOPED_TRACE(sigma);
        StarFieldSpec spec = Spec(StarShape::Gaussian, 3, 400, sigma, 0);
        spec.stars = 0;
        spec.width = spec.height = 512;
        const StarField field = MakeStarField(spec);
        TStarMeasures m;
        MeasureStars(FrameOf(field), m);
        const double truth = std::sqrt(sigma * sigma + 1.0 / 12.0);
        EXPECT_NEAR(m.noise, truth, 0.02 * truth);
        EXPECT_NEAR(m.background, 400.0, 0.1 * sigma);
    }
}

// Stars cut by the frame's edge are not counted.
TEST(StarMeasures, StarsAtTheEdgeAreNotCounted)
{
    StarFieldSpec spec = Spec(StarShape::Gaussian, 3, 500, 6, 1);
    spec.margin = 0;
    spec.stars = 600;
    spec.snrLow = 50;
    const StarField field = MakeStarField(spec);
    TStarMeasures m;
    MeasureStars(FrameOf(field), m);
    std::size_t atEdge = 0;
    for (const auto& s : field.stars) {
        if (s.x > 2 && s.y > 2 && s.x < field.width - 3 && s.y < field.height - 3) continue;
        ++atEdge;
        for (const auto& ms : m.measured) EXPECT_GT(std::hypot(ms.x - s.x, ms.y - s.y), 2.0) << s.x << "," << s.y;
    }
    EXPECT_GT(atEdge, 0u);
    EXPECT_GT(m.stars, 400u);
}

// A Bayer mosaic is measured on 2 x 2 superpixels summed: its colours' different responses leave
// no pattern in the measures; positions, HFR and FWHM come in the frame's pixels, the background
// and noise per pixel.
TEST(StarMeasures, MosaicOnSuperpixels)
{
    StarFieldSpec spec = Spec(StarShape::Gaussian, 6, 800, 8, 0);
    spec.width = spec.height = 1024;
    spec.bayerGains[0] = 0.7;
    spec.bayerGains[3] = 0.85;
    const StarField field = MakeStarField(spec, 2.0);
    TStarFrame frame = FrameOf(field);
    frame.mosaic = true;
    TStarMeasures m;
    MeasureStars(frame, m);
    ASSERT_TRUE(m.complete);
    EXPECT_TRUE(m.superpixels);
    const Tally t = Compare(field, m, 3.0);
    std::printf("[ mosaic on superpixels ] background %.2f (%.2f) noise %.3f (%.3f) found %zu of %zu, %zu false  HFR %.3f "
                "(%.3f)  FWHM %.3f (%.3f)  elongation %.3f\n",
                m.background, field.background, m.noise, field.noise, t.found, t.wanted, t.falses, m.hfr, field.hfr, m.fwhm,
                field.fwhm, m.elongation);
    EXPECT_NEAR(m.background, field.background, 0.01 * field.background);
    EXPECT_NEAR(m.noise, field.noise, 0.05 * field.noise);
    EXPECT_GE(static_cast<double>(t.found), 0.95 * static_cast<double>(t.wanted));
    EXPECT_LE(static_cast<double>(t.falses), 0.02 * static_cast<double>(m.stars));
    EXPECT_NEAR(m.hfr, field.hfr, 0.05 * field.hfr);
    EXPECT_NEAR(m.fwhm, field.fwhm, 0.05 * field.fwhm);
    EXPECT_NEAR(m.elongation, 1.0, 0.05);
}

// Blank pixels (their samples 0) are no part of the sky, and no star touching them is counted;
// the stars away from them are measured as without the blanks.
TEST(StarMeasures, BlankPixelsAreLeftOut)
{
    StarFieldSpec spec = Spec(StarShape::Gaussian, 3, 900, 7, 1);
    spec.stars = 250;
    const StarField field = MakeStarField(spec);
    StarField blanked = field;
    std::vector<std::uint8_t> blank(static_cast<std::size_t>(field.width) * static_cast<std::size_t>(field.height), 0);
    auto isBlank = [&](std::int32_t x, std::int32_t y) { return x < 120 || (x >= 300 && x < 360 && y >= 200 && y < 420); };
    for (std::int32_t y = 0; y < field.height; ++y)
        for (std::int32_t x = 0; x < field.width; ++x)
            if (isBlank(x, y)) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(field.width) + static_cast<std::size_t>(x);
                blank[i] = 1;
                blanked.samples[2 * i] = blanked.samples[2 * i + 1] = 0;
            }
    TStarFrame frame = FrameOf(blanked);
    frame.blank = blank;
    TStarMeasures m, plain;
    MeasureStars(frame, m);
    MeasureStars(FrameOf(field), plain);
    ASSERT_TRUE(m.complete);
    EXPECT_NEAR(m.background, field.background, 0.1 * field.noise);
    EXPECT_NEAR(m.noise, field.noise, 0.05 * field.noise);
    auto nearBlank = [&](double x, double y, int reach) { return test::NearBlank(isBlank, x, y, reach); };
    for (const auto& s : m.measured) EXPECT_FALSE(nearBlank(s.x, s.y, 2)) << s.x << "," << s.y;
    // Away from the blanks: the same stars, the same measures.
    std::size_t away = 0, same = 0;
    for (const auto& p : plain.measured) {
        if (nearBlank(p.x, p.y, 14)) continue;
        ++away;
        for (const auto& s : m.measured)
            if (std::hypot(s.x - p.x, s.y - p.y) < 0.05 && std::abs(s.snr - p.snr) < 0.05 * p.snr) ++same;
    }
    EXPECT_GT(away, 100u);
    EXPECT_GE(static_cast<double>(same), 0.95 * static_cast<double>(away));
    EXPECT_NEAR(m.hfr, plain.hfr, 0.03 * plain.hfr);
    EXPECT_NEAR(m.fwhm, plain.fwhm, 0.03 * plain.fwhm);
}

// The measures follow the map from samples to values: background, noise and flux in the frame's
// values, positions and radii in pixels, whichever way the values run (a map that falls reads
// the samples reversed).
TEST(StarMeasures, ValuesFollowTheMap)
{
    StarFieldSpec spec = Spec(StarShape::Moffat, 3, 1500, 8, 1);
    spec.stars = 120;
    const StarField field = MakeStarField(spec);
    TStarMeasures counts, scaled, reversed;
    MeasureStars(FrameOf(field), counts);
    TStarFrame frame = FrameOf(field);
    frame.valueAtZero = -500.0;
    frame.valuePerSample = 0.25;
    MeasureStars(frame, scaled);
    // The same values from the samples reversed: v = (-500 + 0.25 x 65535) - 0.25 s'.
    StarField flipped = field;
    for (std::size_t i = 0; i < flipped.samples.size(); ++i) flipped.samples[i] = static_cast<std::uint8_t>(~flipped.samples[i]);
    TStarFrame reversedFrame = FrameOf(flipped);
    reversedFrame.valueAtZero = -500.0 + 0.25 * 65535.0;
    reversedFrame.valuePerSample = -0.25;
    MeasureStars(reversedFrame, reversed);

    ASSERT_GT(counts.stars, 50u);
    for (const TStarMeasures* m : {&scaled, &reversed}) {
        EXPECT_NEAR(m->background, -500.0 + 0.25 * counts.background, 1e-6 * std::abs(counts.background));
        EXPECT_NEAR(m->noise, 0.25 * counts.noise, 1e-6 * counts.noise);
        ASSERT_EQ(m->stars, counts.stars);
        for (std::size_t i = 0; i < counts.measured.size(); ++i) {
            EXPECT_DOUBLE_EQ(m->measured[i].x, counts.measured[i].x);
            EXPECT_DOUBLE_EQ(m->measured[i].hfr, counts.measured[i].hfr);
            EXPECT_NEAR(m->measured[i].flux, 0.25 * counts.measured[i].flux, 1e-9 * counts.measured[i].flux);
        }
        EXPECT_DOUBLE_EQ(m->fwhm, counts.fwhm);
    }
}

// A cancel flag that is set stops the measures: complete is false.
TEST(StarMeasures, CancelStops)
{
    StarFieldSpec spec = Spec(StarShape::Gaussian, 3, 1000, 8, 1);
    spec.width = 2048;
    spec.height = 1536;
    spec.stars = 2000;
    const StarField field = MakeStarField(spec);
    std::atomic<bool> cancel{true};
    TStarMeasures m;
    MeasureStars(FrameOf(field), m, &cancel);
    EXPECT_FALSE(m.complete);
    // Set while it runs, from another thread.
    cancel = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancel = true;
    });
    MeasureStars(FrameOf(field), m, &cancel);
    stopper.join();
    EXPECT_FALSE(m.complete);
    // Not set: complete.
    cancel = false;
    MeasureStars(FrameOf(field), m, &cancel);
    EXPECT_TRUE(m.complete);
    EXPECT_GT(m.stars, 1000u);
}

// The measures are the same on any number of threads: every star's place and measures, and the
// medians, for a grey frame with blank pixels and gradients and for a mosaic.
TEST(StarMeasures, ThreadsGiveTheSameMeasures)
{
    StarFieldSpec spec = Spec(StarShape::Moffat, 3.5, 1200, 8, 1);
    spec.width = 1100;
    spec.height = 1300;
    spec.stars = 900;
    spec.gradient = 0.2;
    spec.hotPixels = 40;
    spec.cosmicRays = 20;
    const StarField field = MakeStarField(spec);
    std::vector<std::uint8_t> blank(field.samples.size() / 2, 0);
    for (std::size_t i = 0; i < blank.size(); ++i) blank[i] = (i % static_cast<std::size_t>(field.width)) < 90 ? 1 : 0;
    for (const bool mosaic : {false, true}) {
        SCOPED_TRACE(mosaic ? "mosaic" : "grey");
        TStarFrame frame = FrameOf(field);
        frame.mosaic = mosaic;
        if (!mosaic) frame.blank = blank;
        TStarMeasures one;
        MeasureStars(frame, one, nullptr, 1);
        ASSERT_TRUE(one.complete);
        ASSERT_GT(one.stars, mosaic ? 100u : 500u);
        for (const std::int32_t threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            TStarMeasures m;
            MeasureStars(frame, m, nullptr, threads);
            ASSERT_TRUE(m.complete);
            EXPECT_EQ(m.background, one.background);
            EXPECT_EQ(m.noise, one.noise);
            ASSERT_EQ(m.stars, one.stars);
            for (std::size_t i = 0; i < m.measured.size(); ++i) {
                const TMeasuredStar &a = m.measured[i], &b = one.measured[i];
                ASSERT_TRUE(a.x == b.x && a.y == b.y && a.flux == b.flux && a.snr == b.snr && a.used == b.used) << i;
                ASSERT_TRUE((a.hfr == b.hfr || (std::isnan(a.hfr) && std::isnan(b.hfr))) && a.fwhm == b.fwhm &&
                            a.elongation == b.elongation)
                    << i;
            }
            EXPECT_EQ(m.hfr, one.hfr);
            EXPECT_EQ(m.fwhm, one.fwhm);
            EXPECT_EQ(m.elongation, one.elongation);
        }
    }
}

// The frame is searched for sources in bands of rows: a star on a band's border is one star, at
// its place, measured as anywhere else; a streak through several bands (a satellite's) is one
// source too large for a star, nowhere counted.
TEST(StarMeasures, SourcesAcrossBandBordersAreWhole)
{
    StarFieldSpec spec = Spec(StarShape::Gaussian, 3, 1000, 6, 0);
    spec.width = 600;
    spec.height = 1100;
    spec.stars = 0;
    StarField field = MakeStarField(spec);
    auto add = [&](std::int32_t x, std::int32_t y, double v) {
        const std::size_t i = 2 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(field.width) + static_cast<std::size_t>(x));
        const double s = std::min(65535.0, field.samples[i] + 256.0 * field.samples[i + 1] + v);
        const auto u = static_cast<std::uint32_t>(std::lround(s));
        field.samples[i] = static_cast<std::uint8_t>(u & 0xFF);
        field.samples[i + 1] = static_cast<std::uint8_t>(u >> 8);
    };
    // Gaussian stars of FWHM 3 (peak 4000) centred on, next to and away from the borders at rows
    // 256, 512 and 768; and, at x = 450, a streak 3 pixels wide from row 100 to row 1000.
    const double sigma = 3.0 / 2.3548200450309493;
    const std::vector<std::pair<double, double>> places = {{100.3, 255.5}, {160.6, 256.0}, {220.2, 511.7}, {280.5, 512.4},
                                                           {340.8, 767.5}, {100.4, 600.2}, {200.0, 900.6}};
    for (const auto& [cx, cy] : places)
        for (std::int32_t y = static_cast<std::int32_t>(cy) - 10; y <= static_cast<std::int32_t>(cy) + 10; ++y)
            for (std::int32_t x = static_cast<std::int32_t>(cx) - 10; x <= static_cast<std::int32_t>(cx) + 10; ++x)
                add(x, y, 4000.0 * std::exp(-0.5 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (sigma * sigma)));
    for (std::int32_t y = 100; y <= 1000; ++y)
        for (std::int32_t x = 447; x <= 453; ++x) add(x, y, 3000.0 * std::exp(-0.5 * (x - 450) * (x - 450) / (sigma * sigma)));
    for (const std::int32_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TStarMeasures m;
        MeasureStars(FrameOf(field), m, nullptr, threads);
        ASSERT_TRUE(m.complete);
        ASSERT_EQ(m.stars, places.size());
        for (const auto& [cx, cy] : places) {
            std::size_t near = 0;
            for (const auto& s : m.measured)
                if (std::hypot(s.x - cx, s.y - cy) < 0.2) {
                    ++near;
                    EXPECT_NEAR(s.fwhm > 0 ? s.fwhm : 3.0, 3.0, 0.15);
                }
            EXPECT_EQ(near, 1u) << cx << "," << cy;
        }
        EXPECT_NEAR(m.fwhm, 3.0, 0.15);
    }
}

// Frames with nothing to measure: no pixels, too few samples, a map that gives no values.
TEST(StarMeasures, NothingToMeasure)
{
    const std::vector<std::uint8_t> samples(64 * 2, 0x10);
    struct Case {
        std::int32_t width, height;
        std::size_t bytes;
        double perSample;
    } const cases[] = {{0, 0, 0, 1.0}, {8, 8, 100, 1.0}, {8, 8, 128, 0.0}, {8, 8, 128, std::nan("")}};
    for (const Case& c : cases) {
        TStarFrame frame;
        frame.width = c.width;
        frame.height = c.height;
        frame.samples = std::span<const std::uint8_t>(samples.data(), c.bytes);
        frame.valuePerSample = c.perSample;
        TStarMeasures m;
        MeasureStars(frame, m);
        EXPECT_TRUE(m.complete);
        EXPECT_EQ(m.stars, 0u);
        EXPECT_TRUE(std::isnan(m.hfr));
    }
    // A uniform frame: its level, no stars.
    TStarFrame uniform;
    uniform.width = uniform.height = 8;
    uniform.samples = samples;
    TStarMeasures m;
    MeasureStars(uniform, m);
    EXPECT_TRUE(m.complete);
    EXPECT_DOUBLE_EQ(m.background, 0x1010);
    EXPECT_EQ(m.stars, 0u);
}

TEST(StarMeasures, ArcsecondsPerPixel)
{
    EXPECT_NEAR(ArcsecondsPerPixel(3.76, 400.0), 1.938889, 1e-6);
    EXPECT_NEAR(ArcsecondsPerPixel(9.0, 2000.0), 0.928192, 1e-6);
    EXPECT_TRUE(std::isnan(ArcsecondsPerPixel(0.0, 400.0)));
    EXPECT_TRUE(std::isnan(ArcsecondsPerPixel(3.76, -1.0)));
    EXPECT_TRUE(std::isnan(ArcsecondsPerPixel(std::nan(""), 400.0)));
}

} // namespace
} // namespace nebulo
