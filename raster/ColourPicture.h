// Colour pictures of a frame: a one-shot-colour camera's Bayer mosaic, demosaiced, or a colour
// cube's three planes. Each colour goes through a stretch table of its own, so that each is
// spread between its own display levels.
#pragma once

#include "raster/Picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nebulo {

// A colour frame's samples, views of memory the caller keeps: unsigned 16-bit samples, the low
// byte first, width x height of them, rows in the file's order.
struct TColourFrame {
    std::int32_t width = 0, height = 0;
    // A mosaic: planes[0] holds every pixel, pixel x, y (from 0) of colour
    // sites[(y % 2) * 2 + x % 2] (0 red, 1 green, 2 blue; two greens and one each of red and blue
    // in every 2 x 2 block). Otherwise planes[0], [1], [2] are red, green and blue.
    bool mosaic = false;
    std::array<std::uint8_t, 4> sites{};
    std::array<std::span<const std::uint8_t>, 3> planes;
    // width x height bytes, not 0 where the pixel is blank (black in every colour and no part of
    // any level or interpolation); empty when no pixel is.
    std::span<const std::uint8_t> blank;
};

// One colour's stretch: the brightness 0..255 of each sample.
using TChannelTable = std::array<std::uint8_t, 65536>;
using TColourTables = std::array<TChannelTable, 3>;
using TSampleHistogram = std::array<std::uint32_t, 65536>;

// The histogram of each colour's samples (O: red, green, blue; the samples of a mosaic's sites of
// that colour, or of that plane), blank pixels left out. A large frame is counted by every core.
void ColourHistograms(const TColourFrame& frame, std::array<TSampleHistogram, 3>& histograms);

// The colour of pixel x, y (I: inside the frame): a plane's own samples, or for a mosaic the
// pixel's own colour from its sample and the two others bilinearly, each the mean of the pixel's
// eight neighbours of that colour (two or four inside a mosaic; fewer at the frame's edges and
// beside blank pixels, none giving 0), rounded halves up, then looked up in that colour's table.
// A blank pixel is black.
TRgb ColourAt(const TColourFrame& frame, const TColourTables& tables, std::int32_t x, std::int32_t y);

// The frame's picture, one pixel for each frame pixel as ColourAt gives it, to target (O: height
// rows of width RGB pixels, targetStride bytes apart; a negative stride writes the first row at
// the bottom). A large frame is made by every core.
void WriteColourPicture(const TColourFrame& frame, const TColourTables& tables, std::uint8_t* target,
                        std::ptrdiff_t targetStride);

// The picture halved (I: width and height even; O: height / 2 rows of width / 2 RGB pixels): a
// mosaic's 2 x 2 blocks as colour cells, each pixel the block's red, the mean of its two greens
// (rounded halves up) and its blue, each through its table, so that no colour is interpolated at
// half the size; planes' pixels the mean of the picture's 2 x 2 block in each colour, rounded
// halves up. A blank pixel counts black.
void WriteColourHalving(const TColourFrame& frame, const TColourTables& tables, std::uint8_t* target,
                        std::ptrdiff_t targetStride);

// The picture at the places of sources (I: for each pixel of a picture of width x height, the
// index y x frame width + x of the frame pixel it shows, or 0xFFFFFFFF for black), rows in the
// order of sources, to target (O: RGB, rows targetStride bytes apart).
void WriteColourSampled(const TColourFrame& frame, const TColourTables& tables, std::span<const std::uint32_t> sources,
                        std::int32_t width, std::int32_t height, std::uint8_t* target, std::ptrdiff_t targetStride);

} // namespace nebulo
