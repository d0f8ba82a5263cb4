// The frame's picture for the image area: one pixel for every frame pixel, in the greys of the
// display bitmap, so that the viewer can zoom to the frame's own pixels.
#pragma once

#include "imaging/NEBULODEF.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nebulo {

// Writes the grey index of every sample (I: samples, width x height unsigned 16-bit samples, the
// low byte first, rows in the file's order; table, the stretch table whose low byte of an entry
// is the index) to target (O: height rows of width bytes, targetStride bytes apart, the file's
// first row at the top). The indices are those the display bitmap shows for the same samples.
// A stream shorter than the frame leaves the rows it lacks black (index 0).
void WriteFramePicture(std::span<const std::uint8_t> samples, std::int32_t width, std::int32_t height,
                       const TStretchTable& table, std::uint8_t* target, std::ptrdiff_t targetStride);

// Writes the frame picture's first halving (I: as WriteFramePicture, width and height even; the
// colours of the 256 indices, red, green and blue of each in turn) to target (O: height / 2 rows
// of width / 2 RGB pixels, targetStride bytes apart): each channel the mean of the frame picture's
// 2 x 2 block, rounded halves up, straight from the samples without the frame picture. Rows of
// blocks the stream lacks are black, as the frame picture's rows are.
void WriteFrameHalving(std::span<const std::uint8_t> samples, std::int32_t width, std::int32_t height,
                       const TStretchTable& table, const std::array<std::uint8_t, 768>& colours, std::uint8_t* target,
                       std::ptrdiff_t targetStride);

// The display bitmap's colours of the grey palette as bytes (levels 0..63 times 4), red, green
// and blue of each entry in turn.
std::array<std::uint8_t, 768> GreyPaletteBytes();

} // namespace nebulo
