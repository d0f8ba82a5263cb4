// Zooming a picture of the frame: the ladder of scales the user steps through, the size of the
// picture at a scale, and the two ways between a point of the shown picture and the frame pixel
// under it. Sizes and points of the shown picture are in device pixels (the screen's own pixels,
// whatever the toolkit's scale factor); a scale is device pixels per frame pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace nebulo {

inline constexpr double kZoomStep = 1.25;        // one step of the wheel or of + and -
inline constexpr double kLeastZoom = 1.0 / 32.0; // the farthest out
inline constexpr double kMostZoom = 32.0;        // the farthest in

// The scale at which a width x height frame is shown whole in a boxWidth x boxHeight area: the
// factor that fits its limiting side (as FitWithin fits it), and 1 for a frame that fits already.
// 1 for a frame or an area without pixels.
double FittedScale(std::int32_t width, std::int32_t height, std::int32_t boxWidth, std::int32_t boxHeight);

// The ladder of scales for a frame whose fitted scale is fitted (I), in ascending order (O):
// fitted x 1.25^k for every whole k whose scale lies between 1/32 and 32, then 1/32, 1 and 32
// themselves; a step within 2 % of one of those three gives way to it. A fitted scale below 1/32
// stays the lowest step.
void ZoomLadder(double fitted, std::vector<double>& ladder);

// The next step of the ladder above (ZoomIn) or below (ZoomOut) scale; scale itself at the end.
double ZoomIn(double fitted, double scale);
double ZoomOut(double fitted, double scale);

// The size of the whole picture of a frame of size pixels along one axis at scale: the nearest
// whole number of device pixels (halves up), at least 1; 0 for a frame of 0 pixels.
std::int32_t ZoomedSize(std::int32_t size, double scale);

// Along one axis, a picture of shown device pixels showing a frame of frame pixels: frame pixel
// i covers the shown points from i x shown / frame up to (i + 1) x shown / frame, whatever the
// picture is drawn from (nearest neighbour above 100 %, area averages below).

// The frame pixel (from 0) whose area holds the shown point (device pixels from the picture's
// edge); -1 for a point outside the picture.
std::int32_t FramePixelAt(std::int32_t frame, std::int32_t shown, double point);

// The frame pixel that shown pixel t (from 0) is drawn from above 100 %: the one under its centre.
inline std::int32_t NearestPixel(std::int32_t frame, std::int32_t shown, std::int32_t t)
{
    return static_cast<std::int32_t>((2 * std::int64_t{t} + 1) * frame / (2 * std::int64_t{shown}));
}

// A shown point in frame pixels (a fractional frame position) and back.
double FramePoint(std::int32_t frame, std::int32_t shown, double point);
double ShownPoint(std::int32_t frame, std::int32_t shown, double framePoint);

// The scroll offset (the shown pixel at the area's edge) that puts framePoint (frame pixels) at
// anchor (device pixels from the area's edge) on a picture of shown pixels in an area of area
// pixels, rounded to whole pixels and kept between 0 and shown - area (0 when the picture is no
// larger than the area: it then stands at the area's edge).
std::int32_t OffsetKeeping(std::int32_t frame, std::int32_t shown, std::int32_t area, double framePoint, double anchor);

} // namespace nebulo
