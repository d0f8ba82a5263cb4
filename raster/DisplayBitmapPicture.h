// The picture of a display bitmap, as WriteDisplayBitmap writes it: an uncompressed 8-bit BMP with
// a palette, the bottom row first. Read here without a GUI toolkit, for the thumbnailer and
// nebulo-info; the viewer decodes the same bytes with Qt's BMP reader and shows the same pixels.
#pragma once

#include "raster/Picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nebulo {

// I: bitmap. O: picture, a view of the pixel array inside bitmap (valid while bitmap's bytes
// are), rows from the top, with the bitmap's own palette (entries beyond the colours it declares
// are black). A bitmap of width 0 (a frame narrower than four display columns) or height 0 gives
// an empty picture, 0 x 0. Gives false, with an empty picture, when bitmap is not such a bitmap
// or ends before its pixel array does.
bool DisplayBitmapPicture(std::span<const std::uint8_t> bitmap, TIndexedView& picture);

// The same picture as RGB: O: pixels holds width x height pixels, 3 bytes each, rows from the top
// without padding. Empty (0 x 0) and false as DisplayBitmapPicture gives them.
bool DisplayBitmapRgb(std::span<const std::uint8_t> bitmap, std::vector<std::uint8_t>& pixels, std::int32_t& width,
                      std::int32_t& height);

} // namespace nebulo
