// The thumbnail of a frame: the picture the viewer shows, scaled down to fit a square box, as
// PNG with the frame's size in the text keys that the freedesktop thumbnail cache knows.
#pragma once

#include "app/flow/SelectionFlow.h"

#include <cstdint>
#include <vector>

namespace nebulo {

inline constexpr const char* kThumbWidthKey = "Thumb::Image::Width";
inline constexpr const char* kThumbHeightKey = "Thumb::Image::Height";

// I: selection, a shown selection (its display bitmap, width and height); size, the box
// (size x size, at least 1). O: png, the display picture scaled down by area averaging with its
// proportions kept so that it fits the box (never enlarged), as 8-bit RGB PNG whose text keys
// Thumb::Image::Width and Thumb::Image::Height hold the frame's columns and rows. Gives false,
// png empty, when the display picture is empty: a frame narrower than four display columns, of
// which the viewer shows nothing. Raises std::invalid_argument for a size below 1 and
// InvalidBitmap for a bitmap that is not a display bitmap.
bool ThumbnailPng(const TSelection& selection, std::int32_t size, std::vector<std::uint8_t>& png);

} // namespace nebulo
