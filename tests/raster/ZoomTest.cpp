// Zooming: the ladder of scales, the map between shown points and frame pixels, and the shown
// picture of a region at any zoom against models made from the whole picture.
#include "raster/IndexedToRgb.h"
#include "raster/ScaleDown.h"
#include "raster/ZoomPicture.h"
#include "raster/ZoomView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nebulo {
namespace {

TEST(ZoomLadder, StepsByAQuarterFromTheFittedScaleBetweenTheEnds)
{
    // Fitted scales of a frame that fits, of large frames in a small and a large area, one just
    // below 100 %, and one below the farthest zoom out (a very long frame).
    for (const double fitted : {1.0, 0.37, 0.0453, 0.99, 0.011}) {
        SCOPED_TRACE(fitted);
        std::vector<double> ladder;
        ZoomLadder(fitted, ladder);
        ASSERT_FALSE(ladder.empty());
        EXPECT_TRUE(std::is_sorted(ladder.begin(), ladder.end()));
        EXPECT_NE(std::find(ladder.begin(), ladder.end(), fitted), ladder.end()) << "the fitted scale is a step";
        EXPECT_EQ(ladder.back(), kMostZoom);
        EXPECT_EQ(ladder.front(), std::min(fitted, kLeastZoom));
        if (std::abs(fitted - 1.0) > 0.02 * fitted) {
            EXPECT_NE(std::find(ladder.begin(), ladder.end(), 1.0), ladder.end());
        }
        for (std::size_t i = 1; i < ladder.size(); ++i) {
            EXPECT_LE(ladder[i] / ladder[i - 1], kZoomStep * 1.02 * (1 + 1e-12)) << "no step larger than 1.25 (and 2 %) at " << ladder[i];
            EXPECT_GE(ladder[i] / ladder[i - 1], 1.02 * (1 - 1e-12)) << "no step within 2 % at " << ladder[i];
        }
        // In and out walk the ladder step by step and stop at its ends.
        double scale = fitted;
        std::size_t steps = 0;
        for (double next = ZoomIn(fitted, scale); next != scale; next = ZoomIn(fitted, scale), ++steps) {
            EXPECT_GT(next, scale);
            scale = next;
        }
        EXPECT_EQ(scale, kMostZoom);
        for (double next = ZoomOut(fitted, scale); next != scale; next = ZoomOut(fitted, scale), ++steps) scale = next;
        EXPECT_EQ(scale, ladder.front());
        const auto fittedStep = static_cast<std::size_t>(std::find(ladder.begin(), ladder.end(), fitted) - ladder.begin());
        EXPECT_EQ(steps, (ladder.size() - 1 - fittedStep) + (ladder.size() - 1)) << "every step visited once each way";
    }
    // From the fitted scale one step is exactly 1.25 while the ends are far.
    EXPECT_DOUBLE_EQ(ZoomIn(0.37, 0.37), 0.37 * 1.25);
    EXPECT_DOUBLE_EQ(ZoomOut(0.37, 0.37), 0.37 / 1.25);
    // From a scale between steps (100 %, reached with the key), the next step beyond it.
    EXPECT_DOUBLE_EQ(ZoomIn(0.37, 1.0), 0.37 * std::pow(1.25, 5)); // 1.129
    EXPECT_DOUBLE_EQ(ZoomOut(0.37, 1.0), 0.37 * std::pow(1.25, 4)); // 0.903
}

TEST(ZoomView, FittedScaleAndSizes)
{
    EXPECT_DOUBLE_EQ(FittedScale(8192, 5464, 1712, 1200), 1712.0 / 8192); // the width limits
    EXPECT_DOUBLE_EQ(FittedScale(8192, 5464, 1712, 1001), 1001.0 / 5464); // the height
    EXPECT_DOUBLE_EQ(FittedScale(5464, 8192, 1712, 1001), 1001.0 / 8192);
    EXPECT_DOUBLE_EQ(FittedScale(100, 101, 371, 289), 1.0);
    EXPECT_DOUBLE_EQ(FittedScale(0, 10, 371, 289), 1.0);
    EXPECT_EQ(ZoomedSize(8192, 32.0), 262144);
    EXPECT_EQ(ZoomedSize(5, 0.1), 1) << "never below one pixel";
    EXPECT_EQ(ZoomedSize(5, 0.5), 3) << "halves up";
    EXPECT_EQ(ZoomedSize(0, 2.0), 0);
}

// Every shown pixel's centre lies in the frame pixel that nearest neighbour draws it from, and
// the map back lands inside that pixel's area.
TEST(ZoomView, PointsAndFramePixelsAgree)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {{7, 7}, {7, 224}, {7, 20}, {100, 37}, {3, 1}, {5464, 171}, {13, 8}};
    for (const auto& [frame, shown] : cases) {
        SCOPED_TRACE(testing::Message() << frame << " shown " << shown);
        for (std::int32_t t = 0; t < shown; ++t) {
            const std::int32_t pixel = FramePixelAt(frame, shown, t + 0.5);
            ASSERT_GE(pixel, 0);
            ASSERT_LT(pixel, frame);
            if (shown >= frame) {
                ASSERT_EQ(pixel, NearestPixel(frame, shown, t)) << t;
            }
            ASSERT_LE(FramePoint(frame, shown, t + 0.5), pixel + 1.0);
            ASSERT_GE(FramePoint(frame, shown, t + 0.5), double(pixel));
            ASSERT_NEAR(ShownPoint(frame, shown, FramePoint(frame, shown, t + 0.5)), t + 0.5, 1e-9);
        }
        EXPECT_EQ(FramePixelAt(frame, shown, -0.01), -1);
        EXPECT_EQ(FramePixelAt(frame, shown, shown), -1);
        EXPECT_EQ(FramePixelAt(frame, shown, std::nan("")), -1);
        EXPECT_EQ(FramePixelAt(frame, shown, 0), 0);
        EXPECT_EQ(FramePixelAt(frame, shown, shown - 1e-9), frame - 1);
    }
    // At 32x, pixel 10 of the frame covers the shown points 320 to 352.
    EXPECT_EQ(FramePixelAt(100, 3200, 319.9), 9);
    EXPECT_EQ(FramePixelAt(100, 3200, 320.0), 10);
    EXPECT_EQ(FramePixelAt(100, 3200, 351.9), 10);
}

TEST(ZoomView, OffsetKeepsTheFramePointAtTheAnchor)
{
    struct Case {
        std::int32_t frame, shown, area;
        double framePoint, anchor;
        std::int32_t offset;
    };
    const Case cases[] = {
        {1000, 2000, 300, 500.0, 150.0, 850},  // the frame's middle at the area's middle
        {1000, 2000, 300, 10.0, 150.0, 0},     // would show beyond the left edge: held at 0
        {1000, 2000, 300, 990.0, 10.0, 1700},  // beyond the right edge: held at 2000 - 300
        {1000, 200, 300, 500.0, 150.0, 0},     // smaller than the area: at its edge
        {100, 3200, 371, 37.25, 100.4, 1092},  // 37.25 x 32 - 100.4 = 1091.6
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetKeeping(c.frame, c.shown, c.area, c.framePoint, c.anchor), c.offset)
            << c.frame << " " << c.shown << " " << c.framePoint;
}

// A picture of palette indices with a palette of distinct colours.
struct Indexed {
    std::vector<std::uint8_t> bytes;
    TIndexedView view;
    Indexed(std::int32_t width, std::int32_t height, std::uint32_t seed, std::int32_t stride = 0)
    {
        if (stride == 0) stride = width;
        bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
        std::uint32_t state = seed * 2654435761u + 7;
        for (auto& b : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = static_cast<std::uint8_t>(state >> 24);
        }
        view = {bytes.data(), stride, width, height, {}};
        for (int i = 0; i < 256; ++i)
            view.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                         static_cast<std::uint8_t>((i * 37) & 255)};
    }
    std::vector<std::uint8_t> Rgb() const
    {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height) * 3);
        IndexedToRgb(view, rgb.data(), std::ptrdiff_t{view.width} * 3);
        return rgb;
    }
};

std::vector<std::uint8_t> Render(TZoomSource& source, std::int32_t width, std::int32_t height, const TRegion& region)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(region.width) * static_cast<std::size_t>(region.height) * 3, 0xEE);
    RenderZoomed(source, width, height, region, out.data(), std::ptrdiff_t{region.width} * 3);
    return out;
}

std::vector<std::uint8_t> Crop(const std::vector<std::uint8_t>& whole, std::int32_t wholeWidth, const TRegion& r)
{
    std::vector<std::uint8_t> out;
    for (std::int32_t y = r.top; y < r.top + r.height; ++y) {
        const auto from = whole.begin() + (std::ptrdiff_t{y} * wholeWidth + r.left) * 3;
        out.insert(out.end(), from, from + std::ptrdiff_t{r.width} * 3);
    }
    return out;
}

// Above 100 % every frame pixel is a sharp square: at 4x each 4 x 4 block of the shown picture is
// one frame pixel's colour; at a scale between whole numbers every shown pixel is the colour of
// the frame pixel under its centre. Any region is the same part of the whole picture.
TEST(RenderZoomed, AboveOwnSizeEachFramePixelIsASquareOfItsColour)
{
    const Indexed frame(13, 8, 3, 16);
    TZoomSource source;
    SetZoomSource(frame.view, source);
    const auto rgb = frame.Rgb();
    const auto colour = [&](std::int32_t x, std::int32_t y) {
        return std::vector<std::uint8_t>(rgb.begin() + (y * 13 + x) * 3, rgb.begin() + (y * 13 + x) * 3 + 3);
    };
    const auto whole = Render(source, 52, 32, {0, 0, 52, 32});
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 52; ++x)
            ASSERT_EQ(std::vector<std::uint8_t>(whole.begin() + (y * 52 + x) * 3, whole.begin() + (y * 52 + x) * 3 + 3),
                      colour(x / 4, y / 4))
                << x << "," << y;

    for (const auto& [width, height] : {std::pair{13, 8}, std::pair{17, 9}, std::pair{29, 61}, std::pair{416, 256}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const auto all = Render(source, width, height, {0, 0, width, height});
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                ASSERT_EQ(std::vector<std::uint8_t>(all.begin() + (y * width + x) * 3, all.begin() + (y * width + x) * 3 + 3),
                          colour(NearestPixel(13, width, x), NearestPixel(8, height, y)));
        const TRegion part{width / 3, height / 2, width - width / 3 - 1, height - height / 2};
        EXPECT_EQ(Render(source, width, height, part), Crop(all, width, part));
    }
    // The same from an RGB frame picture.
    TZoomSource rgbSource;
    SetZoomSource(TRgbView{rgb.data(), 13 * 3, 13, 8}, rgbSource);
    EXPECT_EQ(Render(rgbSource, 52, 32, {0, 0, 52, 32}), whole);
}

// Below 100 % the region is the area average of the smallest halving at least as large; the model
// makes the halvings with the plain scaler from the whole RGB picture.
TEST(RenderZoomed, BelowOwnSizeAreaAveragesOfTheHalvings)
{
    struct Case {
        std::int32_t frameWidth, frameHeight, width, height;
        std::size_t level;
    };
    const Case cases[] = {
        {64, 48, 40, 30, 0},  // from the frame itself
        {64, 48, 32, 24, 1},  // exactly a halving
        {64, 48, 13, 9, 2},   // 16 x 12 is the smallest at least as large
        {61, 47, 13, 9, 2},   // odd sides: 31 x 24, then 16 x 12
        {64, 48, 1, 1, 6},    // down to a single pixel
        {120, 5, 30, 5, 0},   // one side at its own size
        {120, 6, 30, 2, 2},   // 60 x 3, then 30 x 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << " x " << c.frameHeight << " -> " << c.width << " x " << c.height);
        const Indexed frame(c.frameWidth, c.frameHeight, static_cast<std::uint32_t>(c.width));
        TZoomSource source;
        SetZoomSource(frame.view, source);
        EXPECT_EQ(LevelFor(source, c.width, c.height), c.level);

        std::vector<std::uint8_t> level = frame.Rgb();
        std::int32_t w = c.frameWidth, h = c.frameHeight;
        for (std::size_t k = 0; k < c.level; ++k) {
            std::vector<std::uint8_t> half(static_cast<std::size_t>((w + 1) / 2) * static_cast<std::size_t>((h + 1) / 2) * 3);
            ScaleDownRgb({level.data(), std::ptrdiff_t{w} * 3, w, h}, (w + 1) / 2, (h + 1) / 2, half.data(), ((w + 1) / 2) * 3);
            level.swap(half);
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        ASSERT_GE(w, c.width);
        ASSERT_GE(h, c.height);
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3);
        ScaleDownRgb({level.data(), std::ptrdiff_t{w} * 3, w, h}, c.width, c.height, expected.data(), c.width * 3);

        TZoomSource fresh;
        SetZoomSource(frame.view, fresh);
        EXPECT_EQ(Render(fresh, c.width, c.height, {0, 0, c.width, c.height}), expected);
        const TRegion part{c.width / 2, c.height / 3, c.width - c.width / 2, c.height - c.height / 3};
        EXPECT_EQ(Render(fresh, c.width, c.height, part), Crop(expected, c.width, part));
    }
}

TEST(ScaleDownRegion, IsTheSamePartOfTheWholePicture)
{
    const Indexed frame(37, 23, 11);
    const auto rgb = frame.Rgb();
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{20, 11}, std::pair{7, 5}, std::pair{36, 2}}) {
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(width * height * 3));
        ScaleDownRgb({rgb.data(), 37 * 3, 37, 23}, width, height, whole.data(), width * 3);
        for (const TRegion part : {TRegion{0, 0, width, height}, TRegion{1, 1, width - 1, height - 1},
                                   TRegion{width - 1, 0, 1, height}, TRegion{width / 2, height / 2, 1, 1}}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << " at " << part.left << "," << part.top);
            std::vector<std::uint8_t> out(static_cast<std::size_t>(part.width * part.height * 3));
            ScaleDownRgbRegion({rgb.data(), 37 * 3, 37, 23}, width, height, part, out.data(), part.width * 3);
            EXPECT_EQ(out, Crop(whole, width, part));
            std::fill(out.begin(), out.end(), 0);
            ScaleDownIndexedRegion(frame.view, width, height, part, out.data(), part.width * 3);
            EXPECT_EQ(out, Crop(whole, width, part));
        }
    }
}

// A 32x zoom of a frame 8192 pixels wide: only the region is made, from the frame pixels under it.
TEST(RenderZoomed, OnlyTheRegionOfAHugePictureIsMade)
{
    const Indexed frame(8192, 6, 5);
    TZoomSource source;
    SetZoomSource(frame.view, source);
    const TRegion part{262144 - 64, 100, 64, 40}; // the last two frame columns, frame rows 3 and 4
    const auto out = Render(source, 262144, 192, part);
    const auto rgb = frame.Rgb();
    for (std::int32_t y = 0; y < part.height; ++y)
        for (std::int32_t x = 0; x < part.width; ++x) {
            const std::int32_t fx = 8190 + x / 32, fy = (100 + y) / 32;
            ASSERT_EQ(out[static_cast<std::size_t>((y * 64 + x) * 3)], rgb[static_cast<std::size_t>((fy * 8192 + fx) * 3)])
                << x << "," << y;
        }
    EXPECT_TRUE(source.halvings.empty()) << "no halving is made for a magnified picture";
}

} // namespace
} // namespace nebulo
