/*
 * Replaces each palette index by its 3 colour bytes, row by row, with either stride free to be
 * negative.
 */
#include "raster/IndexedToRgb.h"

#include <cstring>

namespace nebulo {

void IndexedToRgb(const TIndexedView& picture, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    // A negative width would otherwise become a huge unsigned count.
    const auto width = static_cast<std::size_t>(picture.width < 0 ? 0 : picture.width);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.first + y * picture.stride;
        std::uint8_t* out = target + y * targetStride;
        for (std::size_t x = 0; x < width; ++x, out += 3) std::memcpy(out, &picture.palette[in[x]], 3);
    }
}

} // namespace nebulo
