// Fuzz target: the star measures of a small frame made from the input (see StarFrameInput.h:
// its size, mosaic, value map, blank pixels and cancellation from the first bytes, then its
// samples). Anything that crashes, reads out of bounds, leaks or raises is a finding, and so is a
// result that breaks what StarMeasures.h promises:
//   - cancelled before the call: not complete; otherwise complete, and, where the input asks
//     (byte 12), the same result again on a second run on three threads (nothing kept from one
//     frame to the next, nothing hanging on the number of threads);
//   - a frame it cannot measure (a map that is 0 or not finite, samples or blank mask short of
//     the frame, a mosaic smaller than one superpixel): complete with nothing measured;
//   - background and noise finite or NaN, the noise not negative; the star count that of the
//     stars listed; each star inside the frame, not on a blank pixel, its numbers finite, its
//     radii positive where measured and its elongation 0 or at least 1;
//   - the stars used for the medians among those listed, at most 1000, each with its HFR; at most
//     100 with a FWHM, all of them used; each median NaN exactly where no star gives it, and
//     otherwise between the least and the greatest of its stars' values.
#include "fuzz/StarFrameInput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using nebulo::TMeasuredStar;
using nebulo::TStarMeasures;

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool SameMeasures(const TStarMeasures& a, const TStarMeasures& b)
{
    if (a.complete != b.complete || a.superpixels != b.superpixels || a.stars != b.stars ||
        a.measured.size() != b.measured.size() || !Same(a.background, b.background) || !Same(a.noise, b.noise) ||
        !Same(a.hfr, b.hfr) || !Same(a.fwhm, b.fwhm) || !Same(a.elongation, b.elongation))
        return false;
    for (std::size_t i = 0; i < a.measured.size(); ++i) {
        const TMeasuredStar &s = a.measured[i], &t = b.measured[i];
        if (!Same(s.x, t.x) || !Same(s.y, t.y) || !Same(s.flux, t.flux) || !Same(s.snr, t.snr) || !Same(s.hfr, t.hfr) ||
            !Same(s.fwhm, t.fwhm) || !Same(s.elongation, t.elongation) || s.used != t.used)
            return false;
    }
    return true;
}

// NaN where values is empty, else whether median lies within them.
bool MedianOf(double median, const std::vector<double>& values)
{
    if (values.empty()) return std::isnan(median);
    const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
    return std::isfinite(median) && median >= *least && median <= *greatest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nebulo::fuzz::StarInput input;
    if (!nebulo::fuzz::ReadStarInput(data, size, input)) return 0;
    const nebulo::TStarFrame& frame = input.frame;
    const std::atomic<bool> cancel(input.cancel);

    TStarMeasures m;
    nebulo::MeasureStars(frame, m, &cancel);
    if (input.cancel) {
        if (m.complete) std::abort();
        return 0;
    }
    if (!m.complete || m.superpixels != frame.mosaic) std::abort();
    if (data[12] & 1) {
        // Again, on three threads: the same measures.
        TStarMeasures again;
        nebulo::MeasureStars(frame, again, nullptr, 3);
        if (!SameMeasures(m, again)) std::abort();
    }

    const std::size_t pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    const bool usable = frame.samples.size() >= pixels * 2 && (frame.blank.empty() || frame.blank.size() >= pixels) &&
                        std::isfinite(frame.valuePerSample) && frame.valuePerSample != 0.0 &&
                        std::isfinite(frame.valueAtZero) && (!frame.mosaic || (frame.width >= 2 && frame.height >= 2));
    if (!usable && (!std::isnan(m.background) || !std::isnan(m.noise) || m.stars != 0 || !m.measured.empty())) std::abort();

    if (std::isinf(m.background) || std::isinf(m.noise) || m.noise < 0.0) std::abort();
    if (m.stars != m.measured.size()) std::abort();
    std::vector<double> hfrs, fwhms, elongations;
    // Positions on the grid measured (a mosaic's superpixels: frame pixels 2i and 2i + 1 are
    // superpixel i, its centre at 2i + 0.5), pixel i's centre at i.
    const int step = frame.mosaic ? 2 : 1;
    const double gridWidth = frame.width / step, gridHeight = frame.height / step;
    for (const TMeasuredStar& s : m.measured) {
        const double gx = (s.x - 0.5 * (step - 1)) / step, gy = (s.y - 0.5 * (step - 1)) / step;
        if (!(gx >= 0.0 && gx <= gridWidth - 1 && gy >= 0.0 && gy <= gridHeight - 1)) std::abort();
        if (!std::isfinite(s.flux) || !std::isfinite(s.snr) || !std::isfinite(s.hfr) || !std::isfinite(s.fwhm) ||
            !std::isfinite(s.elongation) || s.hfr < 0.0 || s.fwhm < 0.0)
            std::abort();
        if (s.elongation != 0.0 && s.elongation < 1.0) std::abort();
        // The pixel of its centre (a mosaic's superpixel: none of its four) is not blank.
        if (!frame.blank.empty()) {
            const auto x = static_cast<std::size_t>(std::lround(gx)) * static_cast<std::size_t>(step);
            const auto y = static_cast<std::size_t>(std::lround(gy)) * static_cast<std::size_t>(step);
            const auto w = static_cast<std::size_t>(frame.width);
            for (std::size_t dy = 0; dy < static_cast<std::size_t>(step); ++dy)
                for (std::size_t dx = 0; dx < static_cast<std::size_t>(step); ++dx)
                    if (frame.blank[(y + dy) * w + x + dx] != 0) std::abort();
        }
        if (s.fwhm > 0.0 && !s.used) std::abort();
        if (!s.used) continue;
        if (!(s.hfr > 0.0)) std::abort();
        hfrs.push_back(s.hfr);
        if (s.fwhm > 0.0) fwhms.push_back(s.fwhm);
        if (s.elongation > 0.0) elongations.push_back(s.elongation);
    }
    if (hfrs.size() > 1000 || fwhms.size() > 100) std::abort();
    if (!MedianOf(m.hfr, hfrs) || !MedianOf(m.fwhm, fwhms) || !MedianOf(m.elongation, elongations)) std::abort();
    return 0;
}
