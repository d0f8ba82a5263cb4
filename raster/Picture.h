// Pictures as the raster unit hands them around: views of pixels that someone else holds, rows
// from the top, each row `stride` bytes after the one above it (a negative stride walks a
// picture stored bottom row first, as a BMP file stores it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nebulo {

// An RGB picture: 3 bytes a pixel (red, green, blue); row r starts at first + r * stride.
struct TRgbView {
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0, height = 0;
};

struct TRgb {
    std::uint8_t red = 0, green = 0, blue = 0;
};
static_assert(sizeof(TRgb) == 3, "palette entries are copied as 3 bytes");

// A colour for every byte value.
using TPalette = std::array<TRgb, 256>;

// A picture of one byte a pixel, each byte an index into palette; row r starts at
// first + r * stride.
struct TIndexedView {
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0, height = 0;
    TPalette palette{};
};

// The same picture with its rows in the other order: the bottom row first.
template <typename View> View RowsReversed(View view)
{
    if (view.height > 0) view.first += (view.height - 1) * view.stride;
    view.stride = -view.stride;
    return view;
}

} // namespace nebulo
