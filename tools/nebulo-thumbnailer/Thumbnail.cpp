#include "tools/nebulo-thumbnailer/Thumbnail.h"

#include "platform/Errors.h"
#include "raster/DisplayBitmapPicture.h"
#include "raster/FitWithin.h"
#include "raster/PngWriter.h"
#include "raster/ScaleDown.h"

#include <stdexcept>
#include <string>

namespace nebulo {

bool ThumbnailPng(const TSelection& selection, std::int32_t size, std::vector<std::uint8_t>& png)
{
    png.clear();
    if (size < 1) throw std::invalid_argument("a thumbnail needs a size of at least 1");
    std::vector<std::uint8_t> picture;
    std::int32_t width = 0, height = 0;
    // The viewer's bitmap decoder refuses a bitmap it cannot read in the same words.
    // A colour frame's picture has the display bitmap's geometry and the frame's colours.
    if (selection.colour.kind != TColourKind::Grey ? !ColourDisplayPicture(selection, picture, width, height)
                                                   : !DisplayBitmapRgb(selection.bitmap.Bytes(), picture, width, height))
        throw InvalidBitmap();
    if (width < 1 || height < 1) return false;

    std::int32_t fitWidth = 0, fitHeight = 0;
    FitWithin(width, height, size, size, fitWidth, fitHeight);
    // The first stored row at the top, or at the bottom where the header says ROWORDER =
    // 'BOTTOM-UP'.
    TRgbView whole{picture.data(), std::ptrdiff_t{width} * 3, width, height};
    if (FirstRowAtBottom(selection.facts, false)) whole = RowsReversed(whole);
    const std::vector<TPngText> texts = {{kThumbWidthKey, std::to_string(selection.width)},
                                         {kThumbHeightKey, std::to_string(selection.height)}};
    if (fitWidth == width && fitHeight == height) {
        WriteRgbPng(whole.first, whole.stride, width, height, texts, png);
        return true;
    }
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(fitWidth) * static_cast<std::size_t>(fitHeight) * 3);
    ScaleDownRgb(whole, fitWidth, fitHeight, scaled.data(), std::ptrdiff_t{fitWidth} * 3);
    WriteRgbPng(scaled.data(), std::ptrdiff_t{fitWidth} * 3, fitWidth, fitHeight, texts, png);
    return true;
}

} // namespace nebulo
