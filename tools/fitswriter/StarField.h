// Synthetic night-sky frames: a sky background with a gradient, read and photon noise, and
// stars of many brightnesses with round profiles. Used for benchmark frames and sample files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nebulo::fits {

struct StarFieldOptions {
    int width = 512;
    int height = 512;
    // 16 (stored with BZERO 32768, as cameras write unsigned data), 8, 32, 64 (whole numbers,
    // the fraction dropped), -32 or -64.
    int bitpix = 16;
    // Sky level at the left and right edge, and the noise around it, in the frame's units.
    double skyLeft = 1000.0;
    double skyRight = 1400.0;
    double noise = 25.0;
    // Stars per million pixels; brightest star peak above the sky.
    double starDensity = 400.0;
    double brightestPeak = 60000.0;
    std::uint64_t seed = 1;
    // Extra cards after the mandatory ones (DATE-OBS, EXPTIME, CCD-TEMP, ...).
    std::vector<std::string> cards;
};

// The pixel values of the frame, row after row (not yet stored in any FITS format).
std::vector<float> StarFieldPixels(const StarFieldOptions& options);

// The whole FITS file: header with the options' cards, data in the options' format (values are
// clamped to what the format holds: 0..65535 for 16-bit with BZERO 32768, 0..255 for 8-bit;
// 32- and 64-bit integers take them without BSCALE and BZERO).
std::string StarFieldFile(const StarFieldOptions& options);

} // namespace nebulo::fits
