#include "raster/FitWithin.h"

#include <algorithm>

namespace nebulo {

void FitWithin(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight,
               std::int32_t& fitWidth, std::int32_t& fitHeight)
{
    fitWidth = fitHeight = 0;
    if (width < 1 || height < 1 || boxWidth < 1 || boxHeight < 1) return;
    if (width <= boxWidth && height <= boxHeight) {
        fitWidth = width;
        fitHeight = height;
        return;
    }
    const std::int64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    // Rounded to nearest, halves up: (2 * a * b + c) / (2 * c) for a * b / c.
    if (w * bh >= h * bw) { // the width limits
        fitWidth = boxWidth;
        fitHeight = static_cast<std::int32_t>(std::clamp<std::int64_t>((2 * h * bw + w) / (2 * w), 1, bh));
    } else {
        fitHeight = boxHeight;
        fitWidth = static_cast<std::int32_t>(std::clamp<std::int64_t>((2 * w * bh + h) / (2 * h), 1, bw));
    }
}

} // namespace nebulo
