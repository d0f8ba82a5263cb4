// Star fields with known truth for the star measures' tests: stars integrated over each pixel's
// square (Gaussian, Moffat, trailed, defocused), a sky with a gradient, read and photon noise
// from a fixed seed, hot pixels, cosmic-ray hits and saturation, as 16-bit samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace nebulo::test {

enum class StarShape { Gaussian, Moffat, Trailed, Doughnut };

struct StarFieldSpec {
    std::int32_t width = 512, height = 512;
    double sky = 1000.0;      // at the frame's centre (frame values, ADU)
    double gradient = 0.0;    // the sky's rise across the frame's width, as a share of sky
    double readNoise = 10.0;  // ADU
    double gain = 0.0;        // electrons per ADU for photon noise (sky and stars); 0: none
    std::int32_t stars = 150;
    double snrLow = 5.0, snrHigh = 2000.0; // each star's signal-to-noise (see StarTruth::snr), log-uniform
    StarShape shape = StarShape::Gaussian;
    double fwhm = 3.0;       // of the profile itself (Gaussian, Moffat, the trail's and doughnut's blur)
    double beta = 3.0;       // Moffat
    double elongation = 1.0; // Trailed: sqrt of the ratio of the second moments, major / minor
    double angle = 0.0;      // Trailed: the trail's direction, radians from the x axis
    double outer = 0.0;      // Doughnut: the outer radius of the lit annulus (its inner radius 0.4 of it)
    std::int32_t hotPixels = 0, cosmicRays = 0;
    std::int32_t saturatedStars = 0; // stars made bright enough to pass 65535, which clips them
    double margin = -1.0;            // stars' least distance to the edge (negative: 4 FWHM, or the doughnut's 2.5 radii)
    double separation = 0.0;         // stars' least distance to each other (drawn again until it holds)
    double bayerGains[4] = {1.0, 1.0, 1.0, 1.0}; // each pixel's value times the gain of its site ((y % 2) * 2 + x % 2)
    std::uint64_t seed = 1;
};

struct StarTruth {
    double x = 0, y = 0, flux = 0; // centre (pixel i's centre at i), total flux (ADU)
    // The star's signal-to-noise by the CCD equation in a circle of radius max(FWHM, 2):
    // flux / sqrt(flux / gain + pi r^2 noise^2), the flux taken whole.
    double snr = 0;
    bool saturated = false; // its highest pixel (noise left out) reaches 65535
};

struct StarField {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> samples; // 16-bit, low byte first
    std::vector<StarTruth> stars;
    std::vector<std::pair<std::int32_t, std::int32_t>> spikes; // hot pixels and cosmic-ray pixels
    double background = 0, noise = 0;   // the sky at the centre and its standard deviation there
    // The star's half-flux radius as its pixels record it (the profile integrated over each
    // pixel's square, or over the square of boxSize pixels given to MakeStarField), the
    // profile's FWHM (0 where it has none: trailed, doughnut) and its elongation.
    double hfr = 0, fwhm = 0, elongation = 1.0;
};

// Makes the field of spec (I). boxSize (I): the square each value integrates the profile over
// for the truth's HFR (1; 2 for a mosaic measured on superpixels).
StarField MakeStarField(const StarFieldSpec& spec, double boxSize = 1.0);

// Whether isBlank(x, y) (I: frame pixel) holds for a pixel within reach (I, a square) of the pixel
// nearest (x, y): a measured star beside blank pixels.
template <class IsBlank>
bool NearBlank(const IsBlank& isBlank, double x, double y, int reach)
{
    const auto cx = static_cast<std::int32_t>(std::lround(x)), cy = static_cast<std::int32_t>(std::lround(y));
    for (std::int32_t dy = -reach; dy <= reach; ++dy)
        for (std::int32_t dx = -reach; dx <= reach; ++dx)
            if (isBlank(cx + dx, cy + dy)) return true;
    return false;
}

} // namespace nebulo::test
