// The size at which a picture is shown whole in a box: the image area's fitted view and the
// thumbnail's size.
#pragma once

#include <cstdint>

namespace nebulo {

// The size that shows a width x height picture whole inside a boxWidth x boxHeight box.
// O: fitWidth x fitHeight is width x height itself when it fits already; otherwise the picture
// scaled down by the one factor that makes its limiting side fill the box, the other side
// rounded to the nearest pixel (halves up) and at least 1. A picture or a box without area
// gives 0 x 0.
void FitWithin(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight,
               std::int32_t& fitWidth, std::int32_t& fitHeight);

} // namespace nebulo
