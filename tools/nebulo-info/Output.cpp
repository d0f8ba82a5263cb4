#include "tools/nebulo-info/Output.h"

#include "platform/Errors.h"
#include "raster/DisplayBitmapPicture.h"
#include "raster/PngWriter.h"

#include <string>

namespace nebulo {

std::span<const std::uint8_t> BitmapBytes(const TSelection& selection, std::vector<std::uint8_t>& room)
{
    if (!selection.bitmap.Bytes().empty() || selection.shownBitmap.Bytes().empty()) return selection.bitmap.Bytes();
    // Shown with another scale: the display-level rule's bitmap all the same.
    TMemoryStream bitmap;
    WriteDefaultBitmap(selection, bitmap);
    room.assign(bitmap.Bytes().begin(), bitmap.Bytes().end());
    return room;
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

std::span<const std::uint8_t> PngBytes(const TSelection& selection, bool fitsOrder, std::vector<std::uint8_t>& room,
                                       TLargeBytes& largeRoom)
{
    // The bitmap's own bytes and palette, one byte a pixel: a palette PNG holds the very pixels
    // the viewer shows at a third of the size of RGB.
    if (selection.colour.kind != TColourKind::Grey) {
        // RGB, its rows made as they are written.
        TColourDisplay display;
        if (!PrepareColourDisplay(selection, display)) throw OutputError(InvalidBitmap().what());
        if (display.width < 1 || display.height < 1)
            throw OutputError("the picture is empty (the frame is narrower than 4 display columns); no PNG written");
        const bool atBottom = FirstRowAtBottom(selection.facts, fitsOrder);
        WriteLargeRgbPng(display.width, display.height, [&](std::int32_t y, std::uint8_t* row) {
            ColourDisplayRow(display, atBottom ? display.height - 1 - y : y, row);
        }, {}, largeRoom);
        return largeRoom;
    }
    // The bitmap drawn with the scale chosen, where it is not the default.
    TIndexedView picture;
    const TMemoryStream& shown = selection.shownBitmap.Bytes().empty() ? selection.bitmap : selection.shownBitmap;
    if (!DisplayBitmapPicture(shown.Bytes(), picture)) throw OutputError(InvalidBitmap().what());
    if (picture.width < 1 || picture.height < 1)
        throw OutputError("the picture is empty (the frame is narrower than 4 display columns); no PNG written");
    WritePalettePng(FirstRowAtBottom(selection.facts, fitsOrder) ? RowsReversed(picture) : picture, {}, room);
    return room;
}

} // namespace nebulo
