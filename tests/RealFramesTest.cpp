// Frames written by real instruments' software (see data/real/README.md).
#include "imaging/NEBULOLIB.h"
#include "platform/Errors.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nebulo {
namespace {

float DateCodeOf(int year, int month, int day) { return static_cast<float>((year * 16 + month) * 32 + day); }
float TimeOf(int h, int m, int s) { return static_cast<float>((h * 60 + m) * 60 + s); }

struct RealCase {
    const char* file;
    std::int16_t width, height;
    std::size_t lineCount;
    float dateCode, timeOfDay, exposure, temperature;
};

TEST(RealFrames, HeadersAndSizes)
{
    const RealCase cases[] = {
        // 129 cards: four header blocks.
        {"python3-astropy__sip-wcs.fits", 100, 50, 144, DateCodeOf(2011, 9, 1), TimeOf(2, 9, 5), 120.0f, -19.0154542500000f},
        // 299 cards, and a DATE card (when the file was written) after DATE-OBS.
        {"python3-astroquery__thumbnail-image.fit", 256, 256, 324, DateCodeOf(2018, 4, 17), TimeOf(3, 35, 22), 90.0f,
         -29.98974825000000f},
        // 32 cards, a date without time, an exposure of 150.040 s kept in whole seconds.
        {"python3-ccdproc__a8280271.fits", 536, 520, 36, DateCodeOf(2013, 7, 13), 0.0f, 150.0f, 180.2f},
        {"python3-photutils__minimum_radius_test.fits", 100, 100, 36, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const auto r = test::LoadFile(test::RealFrame(c.file));
        ASSERT_FALSE(r.failed) << c.file;
        EXPECT_TRUE(r.messages.empty()) << c.file;
        EXPECT_EQ(r.width, c.width) << c.file;
        EXPECT_EQ(r.height, c.height) << c.file;
        EXPECT_EQ(r.lineCount, c.lineCount) << c.file;
        EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height)) << c.file;
        EXPECT_EQ(r.dateCode, c.dateCode) << c.file;
        EXPECT_EQ(r.timeOfDay, c.timeOfDay) << c.file;
        EXPECT_EQ(r.exposure, c.exposure) << c.file;
        EXPECT_EQ(r.ccdTemperature, c.temperature) << c.file;
        EXPECT_EQ(r.lines[r.lineCount - 1].size(), 80u) << c.file;
    }
}

TEST(RealFrames, LongHeaderKeepsEveryCard)
{
    const auto r = test::LoadFile(test::RealFrame("python3-astroquery__thumbnail-image.fit"));
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.lines.size(), 324u);
    EXPECT_TRUE(r.lines[176].starts_with("DATE    = '2018-04-19T21:15:57'"));
    EXPECT_EQ(r.lines[298], fits::Card("END"));
    EXPECT_EQ(r.lines[323], std::string(80, ' '));
}

TEST(RealFrames, FloatingPointFrameKeepsItsRange)
{
    const auto r = test::LoadFile(test::RealFrame("python3-photutils__minimum_radius_test.fits"));
    ASSERT_FALSE(r.failed);
    const auto [lo, hi] = std::minmax_element(r.samples.begin(), r.samples.end());
    EXPECT_EQ(*lo, 9462);
    EXPECT_EQ(*hi, 65149);
}

// The solar map marks the 32768 pixels off the disc as NaN: they are blank, written as 0, and
// the frame is read as the same frame without them would be.
TEST(RealFrames, BlankPixelsOfASolarMapAreCounted)
{
    const auto r = test::LoadFile(test::RealFrame("python3-sunpy__heliographic_phase_map.fits"));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.width, 361);
    EXPECT_EQ(r.height, 181);
    EXPECT_EQ(r.facts.blankPixels, 32768u);
    EXPECT_EQ(r.lineCount, 72u); // 42 cards and END
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.samples.size(), 361u * 181u);
    EXPECT_GE(std::count(r.samples.begin(), r.samples.end(), 0), 32768) << "blank pixels are 0";
}

} // namespace
} // namespace nebulo
