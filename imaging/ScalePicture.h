// Showing the display picture smaller than it is: the viewer fits a large picture into its image
// area, the thumbnailer into a thumbnail's size. Both scale the same way, so that a thumbnail is
// the picture the viewer shows, only smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nebulo {

// A view of an RGB picture: 3 bytes a pixel (red, green, blue), rows from the top; row r starts
// at first + r * stride.
struct TRgbView {
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0, height = 0;
};

// The size that shows a width x height picture whole inside a boxWidth x boxHeight box.
// O: fitWidth x fitHeight is width x height itself when it fits already; otherwise the picture
// scaled down by the one factor that makes its limiting side fill the box, the other side
// rounded to the nearest pixel (halves up) and at least 1. A picture or a box without area
// gives 0 x 0.
void FitWithin(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight,
               std::int32_t& fitWidth, std::int32_t& fitHeight);

// Scales source to width x height pixels by area averaging (I: source, width, height; O: the
// pixels at target, 3 bytes each, rows targetStride bytes apart). Every target pixel covers a
// rectangle of the source of (source width / width) x (source height / height) source pixels;
// each channel is the mean of the source pixels under it, weighted by how much of each lies
// inside, rounded to the nearest whole value (halves up). Computed in whole numbers, so that the
// result is exact and the same on every machine. Meant for shrinking; at the source's own size
// the picture is copied. Sizes below 1 write nothing.
void ScaleDownRgb(const TRgbView& source, std::int32_t width, std::int32_t height, std::uint8_t* target,
                  std::ptrdiff_t targetStride);

// The picture of a display bitmap as WriteDisplayBitmap writes it (an uncompressed 8-bit BMP with
// a palette, the bottom row first) as RGB: O: pixels holds width x height pixels, 3 bytes each,
// rows from the top without padding; each byte of the pixel array is looked up in the bitmap's
// own palette. A bitmap of width 0 (a frame narrower than four display columns) gives an empty
// picture, 0 x 0. Gives false, with an empty picture, when bitmap is not such a bitmap or ends
// before its pixel array does.
bool DisplayBitmapRgb(std::span<const std::uint8_t> bitmap, std::vector<std::uint8_t>& pixels, std::int32_t& width,
                      std::int32_t& height);

} // namespace nebulo
