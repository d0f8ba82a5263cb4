// Star measures of a frame: the sky's background and noise, the stars counted, and the stars'
// half-flux radius, full width at half maximum and elongation, for judging a night's frames
// (focus, guiding, clouds). Standard C++ only; run on the selection's kept samples.
//
// How they are taken (each step's definition and its known bias beside its code):
//   - The sky: a mesh of cells of about 64 x 64 pixels, each cell's level the median and its noise
//     1.4826 x the median absolute deviation of its values, clipped at 3 standard deviations,
//     read from a histogram whose bins spread each whole sample evenly over its width (so that
//     integer data give no quantised figures; the spread's 1/12 is taken off again); a first look
//     on every eighth row and column, the second on every other one with the detected sources
//     masked (discs of twice their reach), less the share of the sky's gradient across a cell;
//     smoothed by a 3 x 3 median and interpolated linearly between cell centres. background and
//     noise are the medians over the cells.
//   - The sources: the frame less its sky, divided by its noise and smoothed by a Gaussian of
//     FWHM 2.5 pixels; pixels above 2.5 noise of that smoothed frame form sources (8-connected),
//     those whose peak reaches 5 noise of it are examined. Hot pixels and cosmic-ray hits (a
//     pixel at least 5 noise high whose 3 x 3 neighbourhood's median is under a tenth of it) are
//     taken out first. A source is split into stars where it has several peaks, lightly smoothed
//     (3 x 3), that stand apart from the saddle between them (by 3.5 noise and a fifth of their
//     height); a split-off bump that turns out no star gives its pixels back.
//   - A star counts when its signal-to-noise (the sky's noise, in a circle of 1.6 sigma about its
//     centroid) is at least 10, it is no hot pixel (its brightest pixel's four neighbours hold on
//     average at least 0.15 of it: a Gaussian of FWHM 1 keeps 0.16), it does not touch the
//     frame's edge or a blank pixel, and it has no flat top at the frame's highest sample values
//     (saturation: two pixels at the top within 2 pixels of its centre, or one where the top is
//     a ceiling reached by several pixels).
//   - HFR (on at most 1000 bright stars alone in their source, signal-to-noise 30 or more, spread
//     over their range; their aperture whole): the radius where the enclosed flux of the star's
//     pixels, each spread along the radius over its width, reaches half the flux in an aperture
//     of 6 half-flux radii; the spread's bias, (c - 1) / 12 pixels squared (c the profile's
//     logarithmic slope at that radius, from the median Moffat beta), is taken out, so that it is
//     the half-flux radius of the star as its pixels record it (the profile integrated over each
//     pixel's square, counted once). On the tests' fields: within 1 % of the truth.
//   - FWHM (on at most 100 of those): a fit of a pixel-integrated elliptical Moffat profile
//     (beta free from 1.5 to 100, so that a Gaussian is within reach), the geometric mean of its
//     two axes' widths: the profile itself, the pixel's size taken out. Bias on the tests'
//     fields: Moffat stars 0.0 to +0.1 %, Gaussian stars -0.3 to -1.5 % (the most at FWHM 1.5).
//   - Elongation (stars of signal-to-noise 100 or more among those measured): the square root of
//     the ratio of the eigenvalues of the star's unweighted second moments (less the pixel's own
//     1/12) in a circle of 3.5 major-axis sigmas, which holds a trailed star whole; the sky
//     noise's share of the moments is taken out.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace nebulo {

// The frame as the selection keeps it: width x height 16-bit samples (2 bytes each, low byte
// first, rows in file order), and the linear map from a sample to the frame's value
// (value = valueAtZero + valuePerSample * sample; exact for the counts view of whole numbers).
struct TStarFrame {
    std::int32_t width = 0, height = 0;
    std::span<const std::uint8_t> samples;
    double valueAtZero = 0.0, valuePerSample = 1.0;
    std::span<const std::uint8_t> blank; // width x height bytes, 1 = blank pixel; empty: none
    bool mosaic = false;                  // a Bayer mosaic: measured on 2 x 2 superpixels summed
};

struct TMeasuredStar {
    double x = 0, y = 0; // centre, in the frame's pixels counted from 0 (file order)
    // Background-subtracted flux (frame values): in the star's signal-to-noise circle, or where
    // hfr is measured in its whole aperture; and its signal-to-noise (the sky's noise).
    double flux = 0, snr = 0;
    double hfr = 0, fwhm = 0; // pixels (of the frame, also for a mosaic); 0 where not measured
    double elongation = 0;    // major / minor axis (0 where not measured: below SNR 100)
    // Taken into the medians of HFR and elongation: measured whole (alone in its source, none of
    // its aperture's light lost to the edge, a blank pixel or another source where its mirror
    // image could not stand in), of signal-to-noise 30 or more (10 where fewer than 5 reach 30);
    // at most 1000 stars, spread over their signal-to-noise. fwhm is fitted on at most 100 of them.
    bool used = false;
};

struct TStarMeasures {
    bool complete = false;    // false: cancelled, nothing else to be used
    bool superpixels = false; // measured on 2 x 2 superpixels (a mosaic)
    double background = std::numeric_limits<double>::quiet_NaN(); // frame values (a superpixel's
    double noise = std::numeric_limits<double>::quiet_NaN();      // a quarter / half, per pixel)
    std::uint64_t stars = 0;
    // Medians, frame pixels; NaN where no star.
    double hfr = std::numeric_limits<double>::quiet_NaN();
    double fwhm = std::numeric_limits<double>::quiet_NaN();
    double elongation = std::numeric_limits<double>::quiet_NaN();
    std::vector<TMeasuredStar> measured; // the counted stars
};

// Measures the stars of frame (I) into measures (O). cancel (I, may be null) is polled often
// (every few rows, every few stars); when it turns true the routine returns soon with complete =
// false. The work is spread over threads (I) threads, the caller's among them (0: one per core);
// the results are the same for any number. Its memory beyond the samples is a bit per pixel (the
// source mask), the sky mesh, a few rows per thread, the sources and the cut-outs around them
// (some 6 MiB for a 45-megapixel frame of 15000 stars).
void MeasureStars(const TStarFrame& frame, TStarMeasures& measures, const std::atomic<bool>* cancel = nullptr,
                  std::int32_t threads = 1);

// The pixel scale in arcseconds per pixel from a camera's pixel size (I: XPIXSZ, micrometres) and
// the focal length (I: FOCALLEN, millimetres): 206.265 x XPIXSZ / FOCALLEN. NaN where either is
// not a positive number.
double ArcsecondsPerPixel(double xpixszMicrons, double focalLengthMm);

} // namespace nebulo
