// The shown picture of a frame at any zoom, made for the part of it that the image area shows:
// above 100 % each frame pixel a sharp square (nearest neighbour), below it area averages. A
// 32x zoom of an 8192-pixel-wide frame is a picture of 262144 pixels across, of which only the
// area's width is ever made.
#pragma once

#include "raster/Picture.h"
#include "raster/ScaleDown.h"
#include "platform/LargePages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nebulo {

// The frame's picture (level 0: one pixel per frame pixel, palette indices or RGB) and its
// halvings, made when a zoom first needs them: level k + 1 is level k scaled by area averaging to
// half its width and height (halves rounded up; an even side by the exact mean of two pixels).
// A reduced picture is averaged from the smallest level at least as large as itself, so that no
// more than four times its pixels are read, whatever the zoom.
struct TZoomLevel {
    std::int32_t width = 0, height = 0;
    TLargeBytes pixels; // RGB, rows of width x 3 bytes (on large pages: tens of megabytes made at once)
};
struct TZoomSource {
    bool indexed = true;
    TIndexedView picture;             // level 0 when indexed
    TRgbView rgb;                     // level 0 otherwise
    std::vector<TZoomLevel> halvings; // levels 1, 2, ... as far as made
};

// Starts source (O) over on a frame picture (I; views of pixels the caller keeps while source is
// used), without halvings.
void SetZoomSource(const TIndexedView& picture, TZoomSource& source);
void SetZoomSource(const TRgbView& picture, TZoomSource& source);

// The frame's size: level 0's.
std::int32_t SourceWidth(const TZoomSource& source);
std::int32_t SourceHeight(const TZoomSource& source);

// Of the whole picture of the frame at width x height device pixels, makes region (I, inside
// width x height; its pixels at target, RGB, rows targetStride bytes apart). Where width and height
// are both at least the frame's: nearest neighbour, shown pixel t of a row showing frame column
// NearestPixel(frame width, width, t) (likewise for rows). Otherwise the area averages of
// ScaleDownRgbRegion from the halving chosen as above (made on the way into source, O). Nothing
// for an empty region or frame.
void RenderZoomed(TZoomSource& source, std::int32_t width, std::int32_t height, const TRegion& region,
                  std::uint8_t* target, std::ptrdiff_t targetStride);

// The halving RenderZoomed reads for a reduced picture of width x height: 0 for level 0, k for
// level k (making it and those before it in source).
std::size_t LevelFor(TZoomSource& source, std::int32_t width, std::int32_t height);

} // namespace nebulo
