#include "tools/nebulo-info/Output.h"

#include "platform/Errors.h"
#include "raster/DisplayBitmapPicture.h"
#include "raster/PngWriter.h"

#include <string>

namespace nebulo {

std::span<const std::uint8_t> BitmapBytes(const TSelection& selection, std::vector<std::uint8_t>&)
{
    return selection.bitmap.Bytes();
}

std::span<const std::uint8_t> PgmBytes(const TSelection& selection, std::vector<std::uint8_t>& room)
{
    const std::string header =
        "P5\n" + std::to_string(selection.width) + " " + std::to_string(selection.height) + "\n65535\n";
    const auto samples = selection.samples.Bytes();
    room.assign(header.begin(), header.end());
    const std::size_t start = room.size();
    room.resize(start + samples.size());
    // Our samples are little-endian; netpbm wants the most significant byte first.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        room[start + i] = samples[i + 1];
        room[start + i + 1] = samples[i];
    }
    return room;
}

std::span<const std::uint8_t> PngBytes(const TSelection& selection, bool fitsOrder, std::vector<std::uint8_t>& room)
{
    // The bitmap's own bytes and palette, one byte a pixel: a palette PNG holds the very pixels
    // the viewer shows at a third of the size of RGB.
    if (selection.colour.kind != TColourKind::Grey) {
        std::vector<std::uint8_t> rgb;
        std::int32_t width = 0, height = 0;
        if (!ColourDisplayPicture(selection, rgb, width, height)) throw OutputError(InvalidBitmap().what());
        if (width < 1 || height < 1)
            throw OutputError("the picture is empty (the frame is narrower than 4 display columns); no PNG written");
        TRgbView picture{rgb.data(), std::ptrdiff_t{width} * 3, width, height};
        if (FirstRowAtBottom(selection.facts, fitsOrder)) picture = RowsReversed(picture);
        WriteRgbPng(picture.first, picture.stride, width, height, {}, room);
        return room;
    }
    TIndexedView picture;
    if (!DisplayBitmapPicture(selection.bitmap.Bytes(), picture)) throw OutputError(InvalidBitmap().what());
    if (picture.width < 1 || picture.height < 1)
        throw OutputError("the picture is empty (the frame is narrower than 4 display columns); no PNG written");
    WritePalettePng(FirstRowAtBottom(selection.facts, fitsOrder) ? RowsReversed(picture) : picture, {}, room);
    return room;
}

} // namespace nebulo
