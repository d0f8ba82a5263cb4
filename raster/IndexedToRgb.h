// A picture of palette indices turned into RGB: what the viewer's image area and the thumbnailer
// scale and draw.
#pragma once

#include "raster/Picture.h"

#include <cstddef>
#include <cstdint>

namespace nebulo {

// Looks every byte of picture (I) up in its palette. O: width x height pixels at target, 3 bytes
// each, rows targetStride bytes apart (the bytes between rows are left alone).
void IndexedToRgb(const TIndexedView& picture, std::uint8_t* target, std::ptrdiff_t targetStride);

} // namespace nebulo
