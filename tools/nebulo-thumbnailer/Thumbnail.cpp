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
    std::vector<std::uint8_t> greyPicture;
    TLargeBytes colourPicture;
    std::int32_t width = 0, height = 0;
    // The viewer's bitmap decoder refuses a bitmap it cannot read in the same words.
    TIndexedView bitmap;
    if (!DisplayBitmapPicture(selection.bitmap.Bytes(), bitmap)) throw InvalidBitmap();
    if (bitmap.width < 1 || bitmap.height < 1) return false;
    std::int32_t fitWidth = 0, fitHeight = 0;
    FitWithin(bitmap.width, bitmap.height, size, size, fitWidth, fitHeight);
    TRgbView whole;
    if (selection.colour.kind == TColourKind::Grey) {
        if (!DisplayBitmapRgb(selection.bitmap.Bytes(), greyPicture, width, height)) throw InvalidBitmap();
        whole = {greyPicture.data(), std::ptrdiff_t{width} * 3, width, height};
    } else if (selection.width % 2 == 0 && selection.height % 2 == 0 && fitWidth <= selection.width / 2 &&
               fitHeight <= selection.height / 2) {
        // A colour frame: the picture the viewer fits into its area, halved (its 2 x 2 colour
        // cells), scaled down to the display picture's thumbnail size.
        width = selection.width / 2;
        height = selection.height / 2;
        colourPicture.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        WriteColourHalving(ColourFrameOf(selection), *selection.colour.tables, colourPicture.data(), std::ptrdiff_t{width} * 3);
        whole = {colourPicture.data(), std::ptrdiff_t{width} * 3, width, height};
    } else {
        if (!ColourDisplayPicture(selection, colourPicture, width, height)) throw InvalidBitmap();
        whole = {colourPicture.data(), std::ptrdiff_t{width} * 3, width, height};
    }

    // The first stored row at the top, or at the bottom where the header says ROWORDER =
    // 'BOTTOM-UP'.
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
