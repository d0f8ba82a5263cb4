// The star measures' fit of a star's profile in a cut-out of the frame: a pixel-integrated
// elliptical Moffat profile (Gauss-Legendre points over each pixel), by Levenberg-Marquardt least
// squares with the sky fixed. Internal to StarMeasures.cpp.
#pragma once

#include <cstdint>
#include <vector>

namespace nebulo::stars {

// A cut-out of the grid: its values less the sky (sample units) and which pixels may be used.
struct TCutout {
    std::int32_t x0 = 0, y0 = 0; // the grid position of its first pixel
    std::int32_t width = 0, height = 0;
    const float* value = nullptr;    // width x height, the sky taken off (held by the caller)
    std::vector<std::uint8_t> state; // 0: the star's own or the sky; else not to be used (outside
                                     // the grid, blank, another source)

    std::size_t Index(std::int32_t x, std::int32_t y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
    bool Usable(std::int32_t x, std::int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && state[Index(x, y)] == 0;
    }
};

// Where a fit starts: the centre (cut-out pixels, pixel i's centre at i), the flux and the
// deviations of a Gaussian of the star's size along x and y.
struct TProfileStart {
    double x = 0, y = 0, flux = 0, sx = 0, sy = 0;
};

// An elliptical Moffat profile integrated over each pixel:
// peak x (1 + a dx^2 + 2 b dx dy + c dy^2)^-beta, beta within 1.5 .. 100 (fitted as 1 / beta).
struct TMoffatFit {
    double x = 0, y = 0, peak = 0, beta = 0, a = 0, b = 0, c = 0;
    bool ok = false;
    // The full width at half maximum: the geometric mean of the widths along the two axes,
    // 2 sqrt(2^(1/beta) - 1) / (a c - b^2)^(1/4).
    double Fwhm() const;
};

// Fits it (O: fit) to the usable pixels of cutout (I) within radius (I) of (start.x, start.y),
// starting from start (I). Each pixel's integral is taken over 3 x 3
// Gauss-Legendre points where the profile is narrow (FWHM under 3.5 pixels) or near its centre,
// 2 x 2 further out or on wider profiles, 1 far out on the widest.
void FitMoffat(const TCutout& cutout, const TProfileStart& start, std::int32_t radius, TMoffatFit& fit);

} // namespace nebulo::stars
