/*
 * Checks the headers of an 8-bit BMP and gives its pixels as a view or as RGB bytes. All checking
 * is done in DisplayBitmapPicture; DisplayBitmapRgb expands whatever view it gets, and a refused
 * bitmap is simply a 0 x 0 picture there.
 */
#include "raster/DisplayBitmapPicture.h"

#include "platform/ByteOrder.h"
#include "raster/IndexedToRgb.h"

namespace nebulo {

bool DisplayBitmapPicture(std::span<const std::uint8_t> bitmap, TIndexedView& picture)
{
    // Reset first, so that every early return leaves an empty picture.
    picture = TIndexedView{};
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
    // The size test comes first because the fields read below, up to byte 49, lie within these 54
    // bytes.
    if (bitmap.size() < kFileHeader + kInfoHeader || bitmap[0] != 'B' || bitmap[1] != 'M') return false;
    const std::uint32_t infoSize = LittleEndian32(bitmap, 14);
    const auto declaredWidth = static_cast<std::int32_t>(LittleEndian32(bitmap, 18));
    const auto declaredHeight = static_cast<std::int32_t>(LittleEndian32(bitmap, 22));
    // A count of 0 stands for the full 256 colours.
    const std::uint32_t colours = LittleEndian32(bitmap, 46) == 0 ? 256 : LittleEndian32(bitmap, 46);
    if (infoSize < kInfoHeader || LittleEndian16(bitmap, 26) != 1 || LittleEndian16(bitmap, 28) != 8 ||
        LittleEndian32(bitmap, 30) != 0 || declaredWidth < 0 || declaredHeight < 0 || colours > 256)
        return false;
    // 64-bit sums, so that large header values cannot wrap past the size tests.
    const std::uint64_t paletteStart = kFileHeader + std::uint64_t{infoSize};
    const std::uint64_t arrayStart = LittleEndian32(bitmap, 10);
    if (paletteStart + 4 * std::uint64_t{colours} > bitmap.size()) return false;
    if (declaredWidth == 0 || declaredHeight == 0) return true;

    // Rows are padded to whole 4 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(declaredWidth) + 3) / 4 * 4;
    // A width of 5 takes 8 bytes a row, and the last row's padding must be present too.
    if (arrayStart + stride * static_cast<std::uint64_t>(declaredHeight) > bitmap.size()) return false;

    for (std::uint32_t i = 0; i < colours; ++i) {
        // Stored blue, green, red, unused.
        const std::size_t at = static_cast<std::size_t>(paletteStart) + 4 * i;
        picture.palette[i] = {bitmap[at + 2], bitmap[at + 1], bitmap[at]};
    }
    picture.width = declaredWidth;
    picture.height = declaredHeight;
    // The pixel array holds the bottom row first: the top row is its last.
    picture.first = bitmap.data() + arrayStart + stride * static_cast<std::uint64_t>(declaredHeight - 1);
    // Negative, so that stepping to the next row down moves back through the array.
    picture.stride = -static_cast<std::ptrdiff_t>(stride);
    return true;
}

bool DisplayBitmapRgb(std::span<const std::uint8_t> bitmap, std::vector<std::uint8_t>& pixels, std::int32_t& width,
                      std::int32_t& height)
{
    pixels.clear();
    TIndexedView picture;
    const bool read = DisplayBitmapPicture(bitmap, picture);
    width = picture.width;
    height = picture.height;
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    IndexedToRgb(picture, pixels.data(), std::ptrdiff_t{width} * 3);
    return read;
}

} // namespace nebulo
