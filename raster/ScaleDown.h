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

} // namespace nebulo
