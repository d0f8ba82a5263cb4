// Showing a picture smaller than it is: the viewer fits a large picture into its image area, the
// thumbnailer into a thumbnail's size. Both scale the same way, so that a thumbnail is the
// picture the viewer shows, only smaller.
#pragma once

#include "raster/Picture.h"

#include <cstddef>
#include <cstdint>

namespace nebulo {

// Scales source to width x height pixels by area averaging (I: source, width, height; O: the
// pixels at target, 3 bytes each, rows targetStride bytes apart). Every target pixel covers a
// rectangle of the source of (source width / width) x (source height / height) source pixels;
// each channel is the mean of the source pixels under it, weighted by how much of each lies
// inside, rounded to the nearest whole value (halves up). Computed in whole numbers, so that the
// result is exact and the same on every machine. Meant for shrinking; at the source's own size
// the picture is copied. Sizes below 1 write nothing.
void ScaleDownRgb(const TRgbView& source, std::int32_t width, std::int32_t height, std::uint8_t* target,
                  std::ptrdiff_t targetStride);

// A part of the same scaled picture: of the width x height picture ScaleDownRgb would make, only
// region (I: its columns left .. left + region width - 1 and rows top .. top + region height - 1,
// which must lie inside width x height). O: the region's pixels at target, its top-left pixel
// first, rows targetStride bytes apart; each pixel is exactly the one the whole picture has
// there. Only the source pixels under the region are read. An empty region writes nothing.
struct TRegion {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};
void ScaleDownRgbRegion(const TRgbView& source, std::int32_t width, std::int32_t height, const TRegion& region,
                        std::uint8_t* target, std::ptrdiff_t targetStride);

// The same for a picture of palette indices: each source pixel counts as its palette colour.
void ScaleDownIndexedRegion(const TIndexedView& source, std::int32_t width, std::int32_t height, const TRegion& region,
                            std::uint8_t* target, std::ptrdiff_t targetStride);

} // namespace nebulo
