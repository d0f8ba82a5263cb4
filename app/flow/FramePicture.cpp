#include "app/flow/FramePicture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nebulo {

void WriteFramePicture(std::span<const std::uint8_t> samples, std::int32_t width, std::int32_t height,
                       const TStretchTable& table, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    if (width < 1 || height < 1) return;
    // The table's low bytes, half its size: it stays in the nearest cache while a row is looked up.
    std::vector<std::uint8_t> index(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) index[i] = static_cast<std::uint8_t>(table[i]);
    const auto rowBytes = static_cast<std::size_t>(width) * 2;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* out = target + y * targetStride;
        const std::size_t start = static_cast<std::size_t>(y) * rowBytes;
        if (start + rowBytes > samples.size()) {
            std::memset(out, 0, static_cast<std::size_t>(width));
            continue;
        }
        const std::uint8_t* in = samples.data() + start;
        for (std::int32_t x = 0; x < width; ++x, in += 2) out[x] = index[static_cast<std::size_t>(in[0] | in[1] << 8)];
    }
}

std::array<std::uint8_t, 768> GreyPaletteBytes()
{
    std::array<std::uint8_t, 768> bytes{};
    for (std::size_t i = 0; i < 256; ++i) {
        bytes[3 * i] = static_cast<std::uint8_t>(GreyPalette[i].red * 4);
        bytes[3 * i + 1] = static_cast<std::uint8_t>(GreyPalette[i].green * 4);
        bytes[3 * i + 2] = static_cast<std::uint8_t>(GreyPalette[i].blue * 4);
    }
    return bytes;
}

} // namespace nebulo
