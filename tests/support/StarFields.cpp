/*
 * Builds synthetic star images together with the truth about them. The shape asked for becomes a
 * profile of unit flux, whose half-flux radius is computed on a fine grid, apart from the image.
 * Stars are placed at random, given a flux from their signal-to-noise ratio and added up in a
 * noise-free image of doubles; spikes gather in a second image. Only the last loop joins the two
 * with sky, noise and the Bayer gains and rounds to 16 bits. All random numbers come from one
 * generator, so the order of the draws is part of what a seed means.
 */
#include "tests/support/StarFields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace nebulo::test {

namespace {

using std::size_t;

constexpr double kPi = 3.14159265358979323846;
// Full width at half maximum of a Gaussian divided by its sigma, 2 sqrt(2 ln 2).
constexpr double kSigmaToFwhm = 2.3548200450309493;

// Widens before multiplying, so index products are not formed in 32 bits. The value must not be
// negative, or it wraps to a huge index.
inline size_t Z(std::int64_t v) { return static_cast<size_t>(v); }

// splitmix64, and normal deviates by Box-Muller: the same field on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the top 53 bits; the added half keeps the result above 0 (the least is 2^-54), which
    // the logarithm in Normal needs.
    double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * 0x1p-53; }
    double Normal()
    {
        // Each pair of uniform numbers gives two deviates, the cosine and the sine one. The second
        // is kept for the next call, so only every other call advances the generator.
        if (spare_) {
            spare_ = false;
            return saved_;
        }
        const double r = std::sqrt(-2.0 * std::log(Uniform())), t = 2.0 * kPi * Uniform();
        saved_ = r * std::sin(t);
        spare_ = true;
        return r * std::cos(t);
    }

private:
    std::uint64_t state_;
    bool spare_ = false;
    double saved_ = 0.0;
};

// The normal distribution function. The difference of two values is the share of a Gaussian
// between two edges: Phi(0.5) - Phi(-0.5) is about 0.383, the part within half a sigma of the
// centre.
double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// A profile of unit flux: a sum of circular Gaussians (ox, oy, weight, sigma), or a Moffat profile.
struct Profile {
    struct Blob {
        double ox, oy, weight, sigma;
    };
    std::vector<Blob> blobs;
    bool moffat = false;
    double alpha = 0, beta = 0;
    double reach = 0; // beyond this distance from the centre the profile holds nothing to speak of

    // Density at an offset from the centre. The leading factor makes the integral over the plane
    // 1, which holds only for beta above 1.
    double Moffat(double dx, double dy) const
    {
        return (beta - 1.0) / (kPi * alpha * alpha) * std::pow(1.0 + (dx * dx + dy * dy) / (alpha * alpha), -beta);
    }
};

Profile MakeProfile(const StarFieldSpec& spec)
{
    Profile p;
    const double sigma = spec.fwhm / kSigmaToFwhm;
    switch (spec.shape) {
    case StarShape::Gaussian:
        p.blobs.push_back({0, 0, 1, sigma});
        p.reach = 6 * sigma;
        break;
    case StarShape::Moffat:
        p.moffat = true;
        p.beta = spec.beta;
        // Solves (1 + (fwhm / 2)^2 / alpha^2)^-beta = 1/2 for alpha. With fwhm 4 and beta 2, alpha
        // is 4 / (2 sqrt(0.4142)), about 3.11.
        p.alpha = spec.fwhm / (2.0 * std::sqrt(std::exp2(1.0 / spec.beta) - 1.0));
        p.reach = std::min(8.0 * spec.fwhm, 60.0);
        break;
    case StarShape::Trailed: {
        // A Gaussian drawn along a segment: second moments sigma^2 + L^2 / 12 along, sigma^2 across.
        const double length = std::sqrt(12.0 * sigma * sigma * (spec.elongation * spec.elongation - 1.0));
        constexpr int kSteps = 64;
        for (int k = 0; k < kSteps; ++k) {
            // The midpoints of K equal parts, spread a little so that their variance is L^2 / 12.
            const double u = (k + 0.5) / kSteps - 0.5;
            // The bare midpoints have variance (1 - 1/K^2) L^2 / 12, hence the factor. The
            // elongation must be at least 1 for the length to be real: with sigma 1 and elongation
            // 2, L is 6, and 1 + 36 / 12 = 4 gives twice the width along the trail.
            const double along = u * length * std::sqrt(static_cast<double>(kSteps) * kSteps / (kSteps * kSteps - 1.0));
            p.blobs.push_back({along * std::cos(spec.angle), along * std::sin(spec.angle), 1.0 / kSteps, sigma});
        }
        p.reach = 0.5 * length * 1.01 + 6 * sigma;
        break;
    }
    case StarShape::Doughnut: {
        // A lit annulus from 0.4 to 1 of the outer radius, blurred by the Gaussian.
        const double outer = spec.outer, inner = 0.4 * outer;
        constexpr int kRings = 16;
        double total = 0;
        for (int i = 0; i < kRings; ++i) {
            // The radii sit at the middle of rings of equal area, so equal weight per ring lights
            // the annulus evenly. With outer 10 and inner 4 they run from sqrt(18.625), about
            // 4.32, to sqrt(97.375), about 9.87.
            const double r = std::sqrt(inner * inner + (i + 0.5) / kRings * (outer * outer - inner * inner));
            // Neighbours on a ring lie at most 0.6 sigma apart, close enough for the blur to merge
            // them. Odd rings are turned by half a step below, so that blobs do not line up across
            // rings.
            const int around = std::max(12, static_cast<int>(std::ceil(2 * kPi * r / (0.6 * sigma))));
            for (int k = 0; k < around; ++k) {
                const double t = 2 * kPi * (k + 0.5 * (i % 2)) / around;
                p.blobs.push_back({r * std::cos(t), r * std::sin(t), 1.0 / around, sigma});
                total += 1.0 / around;
            }
        }
        // Each ring adds up to 1 whatever its number of blobs, so total is about 16; dividing by
        // it brings the profile back to unit flux.
        for (auto& b : p.blobs) b.weight /= total;
        p.reach = outer + 6 * sigma;
        break;
    }
    }
    return p;
}

// Adds flux x profile about (cx, cy) to image (w x h), each pixel the integral over its square.
void Render(const Profile& p, double cx, double cy, double flux, std::int32_t w, std::int32_t h, std::vector<double>& image)
{
    // Pixel centres lie at whole coordinates, so pixel x spans x - 0.5 to x + 0.5. A Moffat
    // profile is integrated numerically; the Gaussian blobs further down have a closed form.
    if (p.moffat) {
        static constexpr std::array<double, 4> at{-0.4305681557970263, -0.1699905217924281, 0.1699905217924281, 0.4305681557970263};
        static constexpr std::array<double, 4> weight{0.1739274225687269, 0.3260725774312731, 0.3260725774312731, 0.1739274225687269};
        const auto x0 = std::max(0, static_cast<std::int32_t>(std::floor(cx - p.reach)));
        const auto x1 = std::min(w - 1, static_cast<std::int32_t>(std::ceil(cx + p.reach)));
        const auto y0 = std::max(0, static_cast<std::int32_t>(std::floor(cy - p.reach)));
        const auto y1 = std::min(h - 1, static_cast<std::int32_t>(std::ceil(cy + p.reach)));
        for (std::int32_t y = y0; y <= y1; ++y) {
            for (std::int32_t x = x0; x <= x1; ++x) {
                const double r = std::hypot(x - cx, y - cy);
                if (r > p.reach) continue;
                double sum = 0;
                // Near the centre the profile bends too much for one 4 x 4 rule, so the pixel is
                // split into quarters centred 0.25 off its middle. The nodes shrink by half, and
                // 0.25 is the area of a quarter.
                if (r < 4.0 * p.alpha + 2.0) {
                    // 8 x 8 points: 2 x 2 squares of the 4-point rule.
                    for (int qy = 0; qy < 2; ++qy)
                        for (size_t j = 0; j < 4; ++j)
                            for (int qx = 0; qx < 2; ++qx)
                                for (size_t i = 0; i < 4; ++i)
                                    sum += 0.25 * weight[i] * weight[j] *
                                           p.Moffat(x + (qx - 0.5) * 0.5 + at[i] * 0.5 - cx, y + (qy - 0.5) * 0.5 + at[j] * 0.5 - cy);
                } else {
                    for (size_t j = 0; j < 4; ++j)
                        for (size_t i = 0; i < 4; ++i) sum += weight[i] * weight[j] * p.Moffat(x + at[i] - cx, y + at[j] - cy);
                }
                image[Z(y) * Z(w) + Z(x)] += flux * sum;
            }
        }
        return;
    }
    std::vector<double> ex, ey;
    for (const auto& b : p.blobs) {
        // The bounds are taken per blob, not from the profile's reach, so a wide doughnut or trail
        // touches only the pixels around each blob.
        const double bx = cx + b.ox, by = cy + b.oy, reach = 6.0 * b.sigma + 1.0;
        const auto x0 = std::max(0, static_cast<std::int32_t>(std::floor(bx - reach)));
        const auto x1 = std::min(w - 1, static_cast<std::int32_t>(std::ceil(bx + reach)));
        const auto y0 = std::max(0, static_cast<std::int32_t>(std::floor(by - reach)));
        const auto y1 = std::min(h - 1, static_cast<std::int32_t>(std::ceil(by + reach)));
        // A blob wholly outside the image leaves an empty range; going on would resize the tables
        // to a negative count.
        if (x0 > x1 || y0 > y1) continue;
        ex.resize(Z(x1 - x0 + 1));
        ey.resize(Z(y1 - y0 + 1));
        // A circular Gaussian is a product of one factor in x and one in y, so its integral over a
        // pixel is too. Two short tables replace an erfc pair for every pixel.
        for (std::int32_t x = x0; x <= x1; ++x) ex[Z(x - x0)] = Phi((x + 0.5 - bx) / b.sigma) - Phi((x - 0.5 - bx) / b.sigma);
        for (std::int32_t y = y0; y <= y1; ++y) ey[Z(y - y0)] = Phi((y + 0.5 - by) / b.sigma) - Phi((y - 0.5 - by) / b.sigma);
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x) image[Z(y) * Z(w) + Z(x)] += flux * b.weight * ex[Z(x - x0)] * ey[Z(y - y0)];
    }
}

// The half-flux radius of the profile integrated over squares of side box: the density
// (1 / box^2) x the profile's mass over the square about each point of a fine grid, summed in
// fine radial bins.
double TrueHalfFluxRadius(const Profile& p, double box)
{
    const double reach = p.reach + box;
    // The step follows the narrowest feature, alpha or the sigma that all blobs share, and never
    // exceeds 0.04 pixel.
    const double step = std::min(0.04, p.moffat ? p.alpha / 40.0 : p.blobs.front().sigma / 25.0);
    const auto n = static_cast<std::int32_t>(std::ceil(reach / step));
    const double binWidth = 0.002;
    // Sized for the corners of the square grid, sqrt(2) times farther out than its edges; the 2
    // spare bins take up rounding.
    std::vector<double> bins(Z(static_cast<std::int64_t>(std::ceil(n * step * std::sqrt(2.0) / binWidth)) + 2), 0.0);
    std::vector<double> density(Z(2 * n + 1) * Z(2 * n + 1), 0.0);
    auto coordinate = [&](std::int32_t i) { return (i - n) * step; };
    if (p.moffat) {
        static constexpr std::array<double, 4> at{-0.4305681557970263, -0.1699905217924281, 0.1699905217924281, 0.4305681557970263};
        static constexpr std::array<double, 4> weight{0.1739274225687269, 0.3260725774312731, 0.3260725774312731, 0.1739274225687269};
        for (std::int32_t j = 0; j <= 2 * n; ++j)
            for (std::int32_t i = 0; i <= 2 * n; ++i) {
                double sum = 0;
                for (size_t b = 0; b < 4; ++b)
                    for (size_t a = 0; a < 4; ++a)
                        sum += weight[a] * weight[b] * p.Moffat(coordinate(i) + at[a] * box, coordinate(j) + at[b] * box);
                density[Z(j) * Z(2 * n + 1) + Z(i)] = sum;
            }
    } else {
        std::vector<double> ex(Z(2 * n + 1)), ey(Z(2 * n + 1));
        for (const auto& b : p.blobs) {
            for (std::int32_t i = 0; i <= 2 * n; ++i) {
                const double c = coordinate(i);
                ex[Z(i)] = (Phi((c + 0.5 * box - b.ox) / b.sigma) - Phi((c - 0.5 * box - b.ox) / b.sigma)) / box;
                ey[Z(i)] = (Phi((c + 0.5 * box - b.oy) / b.sigma) - Phi((c - 0.5 * box - b.oy) / b.sigma)) / box;
            }
            for (std::int32_t j = 0; j <= 2 * n; ++j) {
                const double wy = b.weight * ey[Z(j)];
                // Rows this faint add nothing that matters to the radius; skipping them saves most
                // of the work for profiles with many blobs.
                if (wy < 1e-15) continue;
                double* row = density.data() + Z(j) * Z(2 * n + 1);
                for (std::int32_t i = 0; i <= 2 * n; ++i) row[i] += wy * ex[Z(i)];
            }
        }
    }
    for (std::int32_t j = 0; j <= 2 * n; ++j)
        for (std::int32_t i = 0; i <= 2 * n; ++i)
            bins[Z(static_cast<std::int64_t>(std::hypot(coordinate(i), coordinate(j)) / binWidth))] +=
                density[Z(j) * Z(2 * n + 1) + Z(i)] * step * step;
    double total = 0;
    for (const double b : bins) total += b;
    double sum = 0;
    for (size_t k = 0; k < bins.size(); ++k) {
        // Half of the flux the grid caught, not half of 1, so a cut-off tail is left out on both
        // sides. Within the bin the flux is taken as even: with total 1, 0.48 before bin 500 and
        // 0.04 in it, the radius is 500.5 x 0.002 = 1.001.
        if (sum + bins[k] >= 0.5 * total) return (static_cast<double>(k) + (0.5 * total - sum) / bins[k]) * binWidth;
        sum += bins[k];
    }
    return 0;
}

} // namespace

StarField MakeStarField(const StarFieldSpec& spec, double boxSize)
{
    StarField field;
    const std::int32_t w = spec.width, h = spec.height;
    field.width = w;
    field.height = h;
    Random random(spec.seed);
    const Profile profile = MakeProfile(spec);
    field.hfr = TrueHalfFluxRadius(profile, boxSize);
    field.fwhm = spec.shape == StarShape::Gaussian || spec.shape == StarShape::Moffat ? spec.fwhm : 0.0;
    field.elongation = spec.shape == StarShape::Trailed ? spec.elongation : 1.0;

    // The expected background is the mean over the four Bayer positions, while the noise adds as
    // variance and so takes the mean square. Gains 0.5, 1, 1 and 1.5 give mean 1 and mean square
    // 1.125, a noise 1.06 times that of the sky.
    double gainMean = 0, gainSquares = 0;
    for (const double g : spec.bayerGains) {
        gainMean += g / 4;
        gainSquares += g * g / 4;
    }
    // A gain of 0 or less turns photon noise off and leaves the read noise alone.
    const double skyNoise = std::sqrt(spec.readNoise * spec.readNoise + (spec.gain > 0 ? spec.sky / spec.gain : 0.0));
    field.background = spec.sky * gainMean;
    field.noise = skyNoise * std::sqrt(gainSquares);

    std::vector<double> stars(Z(w) * Z(h), 0.0);
    // A negative margin asks for a default that fits the shape. Centres fall between margin and
    // width - 1 - margin, so twice the margin must fit in the image.
    const double margin = spec.margin >= 0 ? spec.margin
                          : spec.shape == StarShape::Doughnut ? 2.5 * spec.outer
                                                               : 4.0 * spec.fwhm;
    const double radius = spec.shape == StarShape::Doughnut ? spec.outer + spec.fwhm : std::max(spec.fwhm, 2.0);
    for (std::int32_t k = 0; k < spec.stars; ++k) {
        StarTruth s;
        // After 100 failed tries the last position stands, even if closer than the separation; a
        // crowded field still gets its full count of stars.
        for (int attempt = 0; attempt < 100; ++attempt) {
            s.x = margin + random.Uniform() * (w - 1 - 2 * margin);
            s.y = margin + random.Uniform() * (h - 1 - 2 * margin);
            if (std::none_of(field.stars.begin(), field.stars.end(),
                             [&](const StarTruth& o) { return std::hypot(o.x - s.x, o.y - s.y) < spec.separation; }))
                break;
        }
        // Evenly spread in the logarithm: from 10 to 1000, a draw of 0.5 gives 100. Both limits
        // must be above 0.
        s.snr = spec.snrLow * std::pow(spec.snrHigh / spec.snrLow, random.Uniform());
        // flux^2 = snr^2 (flux / gain + N noise^2), N = pi r^2.
        const double n = kPi * radius * radius * skyNoise * skyNoise;
        const double g = spec.gain > 0 ? 1.0 / spec.gain : 0.0;
        // The positive root of that quadratic. With snr 10, g 1 and n 75 it is 0.5 (100 +
        // sqrt(40000)) = 150, and 150^2 = 100 (150 + 75).
        s.flux = 0.5 * (s.snr * s.snr * g + std::sqrt(std::pow(s.snr * s.snr * g, 2) + 4 * s.snr * s.snr * n));
        // The ratio is drawn above even for these stars, so changing their number does not shift
        // later draws. It is then replaced by the one that the new flux gives.
        if (k < spec.saturatedStars) {
            // A peak some 4 times the top: clipped over its core.
            s.flux = 4.0 * 65535.0 * 2 * kPi * std::pow(spec.fwhm / kSigmaToFwhm, 2) + 1e5;
            s.snr = s.flux / std::sqrt(s.flux * g + n);
        }
        field.stars.push_back(s);
    }
    for (const StarTruth& s : field.stars) Render(profile, s.x, s.y, s.flux, w, h, stars);
    // Saturated: a pixel near the star's centre reaches the top.
    const double topGain = std::max({spec.bayerGains[0], spec.bayerGains[1], spec.bayerGains[2], spec.bayerGains[3]});
    for (StarTruth& s : field.stars) {
        const auto cx = static_cast<std::int32_t>(std::lround(s.x)), cy = static_cast<std::int32_t>(std::lround(s.y));
        double peak = 0;
        for (std::int32_t dy = -2; dy <= 2; ++dy)
            for (std::int32_t dx = -2; dx <= 2; ++dx) {
                const std::int32_t x = cx + dx, y = cy + dy;
                if (x >= 0 && y >= 0 && x < w && y < h) peak = std::max(peak, stars[Z(y) * Z(w) + Z(x)]);
            }
        // Judged before noise and spikes, with the highest gain and the brightest end of the sky
        // gradient, whatever the star's own column and Bayer position.
        s.saturated = (peak + spec.sky * (1 + std::abs(spec.gradient) / 2)) * topGain >= 65535.0;
    }
    // Hot pixels, and cosmic-ray hits of 1 to 4 pixels in a line.
    std::vector<double> spikes(Z(w) * Z(h), 0.0);
    for (std::int32_t k = 0; k < spec.hotPixels; ++k) {
        const auto x = static_cast<std::int32_t>(random.Uniform() * w), y = static_cast<std::int32_t>(random.Uniform() * h);
        // Spikes stay out of the star image, so they neither count towards a star's peak nor raise
        // the photon noise computed below.
        spikes[Z(y) * Z(w) + Z(x)] += 30 * skyNoise + random.Uniform() * 5000;
        field.spikes.push_back({x, y});
    }
    for (std::int32_t k = 0; k < spec.cosmicRays; ++k) {
        // The 5-pixel border leaves room for the unit steps of the track, so its pixels need no
        // bounds check; the image must be more than 10 pixels each way. Two slanting steps can
        // round to the same pixel, which then takes both hits and is listed twice.
        double x = 5 + random.Uniform() * (w - 10), y = 5 + random.Uniform() * (h - 10);
        const double t = random.Uniform() * 2 * kPi;
        const int length = 1 + static_cast<int>(random.Uniform() * 4);
        for (int i = 0; i < length; ++i) {
            const auto px = static_cast<std::int32_t>(std::lround(x)), py = static_cast<std::int32_t>(std::lround(y));
            spikes[Z(py) * Z(w) + Z(px)] += 50 * skyNoise + random.Uniform() * 8000;
            field.spikes.push_back({px, py});
            x += std::cos(t);
            y += std::sin(t);
        }
    }
    field.samples.resize(Z(w) * Z(h) * 2);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const size_t i = Z(y) * Z(w) + Z(x);
            // The sky runs from 1 - gradient / 2 at the left edge to 1 + gradient / 2 at the
            // right; a single column has no slope and would divide by 0.
            const double sky = spec.sky * (1.0 + spec.gradient * (w > 1 ? static_cast<double>(x) / (w - 1) - 0.5 : 0.0));
            const double signal = sky + stars[i];
            const double variance = spec.readNoise * spec.readNoise + (spec.gain > 0 ? signal / spec.gain : 0.0);
            // The gain multiplies signal and noise alike, picked by the parity of row and column:
            // x 3, y 2 takes gain 1.
            const double value = (signal + spikes[i] + std::sqrt(variance) * random.Normal()) * spec.bayerGains[(y % 2) * 2 + x % 2];
            // Clamped before the conversion, since a double outside the 16-bit range has no
            // defined result there; this is also where bright stars clip.
            const auto sample = static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
            // Low byte first: 0x1234 is stored as 0x34, 0x12.
            field.samples[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
            field.samples[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
    }
    return field;
}

} // namespace nebulo::test
