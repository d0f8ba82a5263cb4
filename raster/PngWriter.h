// A PNG writer on zlib for the pictures Nebulo makes: 8-bit RGB (the thumbnails), 8-bit palette
// (the display picture, one byte a pixel, as nebulo-info writes it) and 8-bit grey, with text
// keys; without an image library (and its start-up cost) in the programs.
#pragma once

#include "platform/LargePages.h"
#include "raster/Picture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nebulo {

// One tEXt chunk: key of 1 to 79 Latin-1 characters, value of any length; neither holds a 0 byte.
struct TPngText {
    std::string key;
    std::string value;
};

// What the three writers share: the picture is width x height pixels (I: pixels, the top row
// first, rows stride bytes apart; a negative stride walks a picture stored bottom row first),
// written as a non-interlaced 8-bit PNG with the text chunks texts (I, in their order, before
// the image data). O: png, the whole file. The filtered rows are deflated with zlib's run-length
// strategy (Z_RLE: every match repeats the byte before it) and cut into IDAT chunks of at most
// 1 MiB. Raise std::invalid_argument for a width or height below 1 and for a text key or value
// PNG does not allow, std::runtime_error when zlib fails (out of memory).

// Truecolour, 3 bytes a pixel (red, green, blue). Each row gets the filter that libpng's heuristic
// picks (least sum of absolute filtered bytes).
void WriteRgbPng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                 const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png);

// Truecolour as WriteRgbPng, for pictures of millions of pixels: the rows are made as they are
// written (I: makeRow(y, row) writes row y, from the top, of width RGB pixels to row; called from
// several threads at once, each on a band of rows of its own, in order within the band, and once
// more for the row above each band), every row filtered Up (each byte less the one above it, a
// fraction of the heuristic's work), and the bands deflated by every core at once into one zlib
// stream. O: png, on large pages.
using TRowMaker = std::function<void(std::int32_t y, std::uint8_t* row)>;
void WriteLargeRgbPng(std::int32_t width, std::int32_t height, const TRowMaker& makeRow, const std::vector<TPngText>& texts,
                      TLargeBytes& png);

// Grey, 1 byte a pixel (0 black to 255 white), filtered as WriteRgbPng filters.
void WriteGreyPng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                  const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png);

// Palette, 1 byte a pixel: picture's bytes (I) as indices into its 256 palette entries, which the
// PLTE chunk holds. Rows unfiltered, as libpng leaves palette rows: their bytes are not levels
// that a neighbour predicts.
void WritePalettePng(const TIndexedView& picture, const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png);

} // namespace nebulo
