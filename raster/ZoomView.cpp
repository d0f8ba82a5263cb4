/*
 * Computes zoom scales, picture sizes and scroll positions without keeping any state. ZoomIn and
 * ZoomOut rebuild the ladder from the fitted scale at each call. The conversions between shown and
 * frame points take the picture's whole-pixel size instead of the scale, so they agree with what
 * ZoomedSize rounded to.
 */
#include "raster/ZoomView.h"

#include <algorithm>
#include <cmath>

namespace nebulo {

double FittedScale(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight)
{
    if (width < 1 || height < 1 || boxWidth < 1 || boxHeight < 1) return 1.0;
    // A 4000 x 3000 frame in a 1000 x 600 box gives min(1, 0.25, 0.2) = 0.2; the 1.0 keeps small
    // frames from being enlarged.
    return std::min({1.0, static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height});
}

void ZoomLadder(double fitted, std::vector<double>& ladder)
{
    ladder.clear();
    const double least = std::min(kLeastZoom, fitted);
    constexpr double kFixed[] = {kLeastZoom, 1.0, kMostZoom};
    const auto nearFixed = [&](double scale) {
        for (const double fixed : kFixed)
            if (scale != fixed && scale > fixed / 1.02 && scale < fixed * 1.02) return true;
        return false;
    };
    // Down from the fitted scale, then up from it; both by repeated multiplication from the fitted
    // scale itself, so that the fitted scale is a step exactly.
    for (double scale = fitted; scale >= least; scale /= kZoomStep)
        if (!nearFixed(scale) || scale == fitted) ladder.push_back(scale);
    // From a fitted scale of 0.81 the first step up, 1.0125, is too near 1 and is left out; the 1
    // added below takes its place.
    for (double scale = fitted * kZoomStep; scale <= kMostZoom; scale *= kZoomStep)
        if (!nearFixed(scale)) ladder.push_back(scale);
    for (const double fixed : kFixed)
        if (fixed >= least) ladder.push_back(fixed);
    std::sort(ladder.begin(), ladder.end());
    // Removes exact repeats, such as a fitted scale of 1 that is also a fixed step; unique needs
    // the sorted order.
    ladder.erase(std::unique(ladder.begin(), ladder.end()), ladder.end());
    // A fixed step beside the fitted one, closer than 2 %, gives way to it.
    std::erase_if(ladder, [fitted](double scale) {
        // With a fitted scale of 0.99, the step 1 lies below 0.99 x 1.02 = 1.0098 and is removed.
        return scale != fitted && scale > fitted / 1.02 && scale < fitted * 1.02;
    });
}

double ZoomIn(double fitted, double scale)
{
    std::vector<double> ladder;
    ZoomLadder(fitted, ladder);
    // The margin keeps a scale that differs from its own step only by rounding from getting that
    // step back.
    for (const double step : ladder)
        if (step > scale * (1 + 1e-9)) return step;
    return scale;
}

double ZoomOut(double fitted, double scale)
{
    std::vector<double> ladder;
    ZoomLadder(fitted, ladder);
    for (auto step = ladder.rbegin(); step != ladder.rend(); ++step)
        if (*step < scale * (1 - 1e-9)) return *step;
    return scale;
}

std::int32_t ZoomedSize(std::int32_t size, double scale)
{
    if (size < 1) return 0;
    // A size of 5 at 0.5 gives 3, and 10 at 1/32 would round to 0 but is kept at 1.
    return static_cast<std::int32_t>(std::max(1.0, std::floor(size * scale + 0.5)));
}

std::int32_t FramePixelAt(std::int32_t frame, std::int32_t shown, double point)
{
    // Written as !(point >= 0) so that a NaN is refused as well.
    if (frame < 1 || shown < 1 || !(point >= 0) || point >= shown) return -1;
    return std::min(frame - 1, static_cast<std::int32_t>(std::floor(point * frame / shown)));
}

double FramePoint(std::int32_t frame, std::int32_t shown, double point)
{
    return shown < 1 ? 0.0 : point * frame / shown;
}

double ShownPoint(std::int32_t frame, std::int32_t shown, double framePoint)
{
    return frame < 1 ? 0.0 : framePoint * shown / frame;
}

std::int32_t OffsetKeeping(std::int32_t frame, std::int32_t shown, std::int32_t area, double framePoint, double anchor)
{
    const std::int32_t most = std::max(0, shown - area);
    const double offset = std::floor(ShownPoint(frame, shown, framePoint) - anchor + 0.5);
    // With shown 2000, area 500 and anchor 100, a shown point of 600 gives 500, one of 40 gives 0
    // and one of 1980 gives 1500. Clamping before the cast keeps the value within the integer's
    // range.
    return static_cast<std::int32_t>(std::clamp(offset, 0.0, static_cast<double>(most)));
}

} // namespace nebulo
