/*
 * Renders part of a frame's picture at a requested size, copying nearest pixels to enlarge and
 * averaging areas to reduce. SetZoomSource binds a frame; RenderZoomed then magnifies level 0, or
 * asks LevelFor for a level, which AddHalving appends to source.halvings if it is not there yet.
 * The halvings stay for later calls, so pixels changed under the same view need a new
 * SetZoomSource. Rendering may extend source, so concurrent calls on one source need a lock.
 */
#include "raster/ZoomPicture.h"

#include "raster/ZoomView.h"

#include <algorithm>
#include <cstring>

namespace nebulo {

namespace {

// A level's RGB pixels as a view.
TRgbView View(const TZoomLevel& level)
{
    // Rows are packed without padding. The view points into the level's own pixels and lasts only
    // as long as they do.
    return {level.pixels.data(), std::ptrdiff_t{level.width} * 3, level.width, level.height};
}

// Halves an even-sized picture: each target channel is the mean of a 2 x 2 block, rounded halves
// up, exactly what area averaging gives for a ratio of 2. pixelOf(row, column) gives a source
// pixel's 3 bytes.
template <typename PixelOf>
void HalveEven(std::int32_t width, std::int32_t height, PixelOf pixelOf, TZoomLevel& half)
{
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* out = half.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            const std::uint8_t* a = pixelOf(2 * y, 2 * x);
            const std::uint8_t* b = pixelOf(2 * y, 2 * x + 1);
            const std::uint8_t* c = pixelOf(2 * y + 1, 2 * x);
            const std::uint8_t* d = pixelOf(2 * y + 1, 2 * x + 1);
            // Values 1, 2, 2, 1 sum to 6, and (6 + 2) >> 2 gives 2 for their mean of 1.5. Four
            // values of 255 give 1022 >> 2 = 255, so the cast loses nothing.
            for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) >> 2);
        }
    }
}

// Makes the next halving of source.
void AddHalving(TZoomSource& source)
{
    const bool fromFrame = source.halvings.empty();
    const std::int32_t width = fromFrame ? SourceWidth(source) : source.halvings.back().width;
    const std::int32_t height = fromFrame ? SourceHeight(source) : source.halvings.back().height;
    TZoomLevel half;
    // Rounding up makes 5 into 3 and keeps a side of 1 at 1, so no level shrinks to nothing.
    half.width = (width + 1) / 2;
    half.height = (height + 1) / 2;
    half.pixels.resize(static_cast<std::size_t>(half.width) * static_cast<std::size_t>(half.height) * 3);
    const TRegion whole{0, 0, half.width, half.height};
    const std::ptrdiff_t stride = std::ptrdiff_t{half.width} * 3;
    // One odd side is enough to need the general scaler, since 5 columns do not fall into whole
    // pairs.
    if (width % 2 == 0 && height % 2 == 0) {
        if (fromFrame && source.indexed) {
            const TIndexedView& p = source.picture;
            HalveEven(half.width, half.height,
                      [&p](std::int32_t row, std::int32_t column) {
                          // HalveEven reads three bytes from this address, so a palette entry must
                          // hold red, green and blue next to each other in that order.
                          return &p.palette[p.first[row * p.stride + column]].red;
                      },
                      half);
        } else {
            const TRgbView p = fromFrame ? source.rgb : View(source.halvings.back());
            HalveEven(half.width, half.height,
                      [&p](std::int32_t row, std::int32_t column) { return p.first + row * p.stride + column * 3; },
                      half);
        }
    } else if (fromFrame && source.indexed) {
        ScaleDownIndexedRegion(source.picture, half.width, half.height, whole, half.pixels.data(), stride);
    } else {
        const TRgbView p = fromFrame ? source.rgb : View(source.halvings.back());
        ScaleDownRgbRegion(p, half.width, half.height, whole, half.pixels.data(), stride);
    }
    // Appended only once filled: until here halvings.back() must still be the level being read.
    source.halvings.push_back(std::move(half));
}

// Nearest neighbour: each shown pixel copies the frame pixel under its centre. Rows that show the
// same frame row are copied from the one above.
template <typename PixelOf>
void Magnify(std::int32_t frameWidth, std::int32_t frameHeight, PixelOf pixelOf, std::int32_t width, std::int32_t height,
             const TRegion& region, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    std::vector<std::int32_t> columns(static_cast<std::size_t>(region.width));
    for (std::int32_t t = 0; t < region.width; ++t)
        columns[static_cast<std::size_t>(t)] = NearestPixel(frameWidth, width, region.left + t);
    // No frame row is -1, so the first row is drawn in full and the copy below cannot reach above
    // target.
    std::int32_t previous = -1;
    for (std::int32_t y = 0; y < region.height; ++y) {
        std::uint8_t* out = target + y * targetStride;
        const std::int32_t row = NearestPixel(frameHeight, height, region.top + y);
        // With 2 frame rows shown as 6, shown rows 0 to 2 map to row 0 and 3 to 5 to row 1, so
        // four of the six are copies.
        if (row == previous) {
            std::memcpy(out, out - targetStride, static_cast<std::size_t>(region.width) * 3);
            continue;
        }
        previous = row;
        for (std::int32_t t = 0; t < region.width; ++t, out += 3)
            std::memcpy(out, pixelOf(row, columns[static_cast<std::size_t>(t)]), 3);
    }
}

} // namespace

void SetZoomSource(const TIndexedView& picture, TZoomSource& source)
{
    // Drops the former picture's halvings, which LevelFor would otherwise take for levels of the
    // new one.
    source = TZoomSource{};
    source.indexed = true;
    source.picture = picture;
}

void SetZoomSource(const TRgbView& picture, TZoomSource& source)
{
    source = TZoomSource{};
    source.indexed = false;
    source.rgb = picture;
}

std::int32_t SourceWidth(const TZoomSource& source) { return source.indexed ? source.picture.width : source.rgb.width; }
std::int32_t SourceHeight(const TZoomSource& source) { return source.indexed ? source.picture.height : source.rgb.height; }

// For a 1000 x 800 frame asked for at 240 x 190, the levels 500 x 400 and 250 x 200 are large
// enough and 125 x 100 is not, so the result is 2.
std::size_t LevelFor(TZoomSource& source, std::int32_t width, std::int32_t height)
{
    std::size_t level = 0;
    // The loop also ends at a level of 1 x 1, which halves to itself: a request for 1 x 1 would
    // otherwise add levels forever.
    std::int32_t levelWidth = SourceWidth(source), levelHeight = SourceHeight(source);
    // The next halving is still at least as large as the picture asked for on both sides.
    while ((levelWidth + 1) / 2 >= width && (levelHeight + 1) / 2 >= height && (levelWidth > 1 || levelHeight > 1)) {
        // At most one level is missing here, because the passes before made the earlier ones.
        if (source.halvings.size() <= level) AddHalving(source);
        levelWidth = source.halvings[level].width;
        levelHeight = source.halvings[level].height;
        ++level;
    }
    return level;
}

void RenderZoomed(TZoomSource& source, std::int32_t width, std::int32_t height, const TRegion& region,
                  std::uint8_t* target, std::ptrdiff_t targetStride)
{
    const std::int32_t frameWidth = SourceWidth(source), frameHeight = SourceHeight(source);
    if (frameWidth < 1 || frameHeight < 1 || region.width < 1 || region.height < 1) return;
    // Equal sizes come here too, where NearestPixel maps each pixel to itself and the frame is
    // copied unchanged. If just one side is smaller than the frame's, the picture is averaged.
    if (width >= frameWidth && height >= frameHeight) {
        if (source.indexed) {
            const TIndexedView& p = source.picture;
            Magnify(frameWidth, frameHeight,
                    [&p](std::int32_t row, std::int32_t column) {
                        return &p.palette[p.first[row * p.stride + column]].red;
                    },
                    width, height, region, target, targetStride);
        } else {
            const TRgbView& p = source.rgb;
            Magnify(frameWidth, frameHeight,
                    [&p](std::int32_t row, std::int32_t column) { return p.first + row * p.stride + column * 3; },
                    width, height, region, target, targetStride);
        }
        return;
    }
    const std::size_t level = LevelFor(source, width, height);
    if (level == 0) {
        if (source.indexed)
            ScaleDownIndexedRegion(source.picture, width, height, region, target, targetStride);
        else
            ScaleDownRgbRegion(source.rgb, width, height, region, target, targetStride);
        return;
    }
    // Level 0 is the frame and is not stored in halvings, so level k sits at index k - 1.
    ScaleDownRgbRegion(View(source.halvings[level - 1]), width, height, region, target, targetStride);
}

} // namespace nebulo
