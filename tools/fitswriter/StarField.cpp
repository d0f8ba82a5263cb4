/*
 * Builds a synthetic frame as floats, then packs it into the sample type that bitpix selects. The
 * sky and its noise are laid down first, and the stars are added on top of them. One seeded
 * generator serves both passes, so an added, dropped or reordered draw changes all that follows
 * it. Clamping waits until packing, so overlapping stars sum freely before then.
 */
#include "tools/fitswriter/StarField.h"

#include "tools/fitswriter/FitsWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nebulo::fits {

namespace {

// xoshiro-style generator: fast enough to fill a 45-megapixel frame in well under a second.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t Next()
    {
        // Only the fixed step is kept in the state; the mixing works on a copy. Any state is
        // therefore usable, zero included.
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fill a double's precision exactly, giving 0 up to but not including 1, so a
    // star's centre starts inside the frame.
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
    // Approximately normal: the sum of four uniforms, scaled to unit variance.
    double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }

private:
    std::uint64_t state_;
};

} // namespace

std::vector<float> StarFieldPixels(const StarFieldOptions& o)
{
    const auto w = static_cast<std::size_t>(std::max(o.width, 0));
    const auto h = static_cast<std::size_t>(std::max(o.height, 0));
    std::vector<float> pixels(w * h);
    Random random(o.seed);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // The gradient reaches skyRight exactly in the last column; a frame one pixel wide
            // would divide by zero and takes skyLeft instead.
            const double sky = o.skyLeft + (o.skyRight - o.skyLeft) * (w > 1 ? static_cast<double>(x) / static_cast<double>(w - 1) : 0.0);
            pixels[y * w + x] = static_cast<float>(sky + o.noise * random.Normal());
        }
    }
    // Rounded down: 512 x 512 pixels at density 400 give 104.86, so 104 stars; a very small frame
    // may get none.
    const auto stars = static_cast<std::size_t>(o.starDensity * static_cast<double>(w * h) / 1e6);
    for (std::size_t s = 0; s < stars; ++s) {
        const double cx = random.Uniform() * static_cast<double>(w);
        const double cy = random.Uniform() * static_cast<double>(h);
        // Many faint stars, few bright ones.
        const double peak = o.brightestPeak * std::pow(random.Uniform(), 4.0) + 3.0 * o.noise;
        // Sigma runs from 1 to 2.5 pixels, so the radius is 4 to 10. At four sigma the profile has
        // fallen to exp(-8), about 0.0003 of the peak, which bounds the work for each star.
        const double sigma = 1.0 + 1.5 * random.Uniform();
        const int radius = static_cast<int>(std::ceil(4.0 * sigma));
        const int x0 = std::max(0, static_cast<int>(cx) - radius), x1 = std::min(static_cast<int>(w) - 1, static_cast<int>(cx) + radius);
        const int y0 = std::max(0, static_cast<int>(cy) - radius), y1 = std::min(static_cast<int>(h) - 1, static_cast<int>(cy) + radius);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                // Distances are taken from pixel centres, hence the half.
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                auto& p = pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
                p = static_cast<float>(p + peak * std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma)));
            }
        }
    }
    return pixels;
}

std::string StarFieldFile(const StarFieldOptions& o)
{
    const std::vector<float> pixels = StarFieldPixels(o);
    std::vector<std::string> cards;
    std::string data;
    switch (o.bitpix) {
    case 8: {
        std::vector<std::uint8_t> v(pixels.size());
        std::transform(pixels.begin(), pixels.end(), v.begin(),
                       [](float p) { return static_cast<std::uint8_t>(std::clamp(p, 0.0f, 255.0f)); });
        data = DataUint8(v);
        break;
    }
    case 16: {
        std::vector<std::int16_t> v(pixels.size());
        // Stored values are shifted down to fit signed 16 bits and BZERO shifts them back: 1000 is
        // stored as -31768, and -31768 + 32768 = 1000.
        std::transform(pixels.begin(), pixels.end(), v.begin(),
                       [](float p) { return static_cast<std::int16_t>(static_cast<int>(std::clamp(p, 0.0f, 65535.0f)) - 32768); });
        data = DataInt16(v);
        cards = {ValueCard("BSCALE", "1"), ValueCard("BZERO", "32768")};
        break;
    }
    case 32: {
        std::vector<std::int32_t> v(pixels.size());
        // The limit is the largest float below 2^31; 2147483647 would round up to 2^31 as a float
        // and overflow the cast.
        std::transform(pixels.begin(), pixels.end(), v.begin(),
                       [](float p) { return static_cast<std::int32_t>(std::clamp(p, -2147483520.0f, 2147483520.0f)); });
        data = DataInt32(v);
        break;
    }
    case 64: {
        std::vector<std::int64_t> v(pixels.size());
        std::transform(pixels.begin(), pixels.end(), v.begin(), [](float p) { return static_cast<std::int64_t>(p); });
        data = DataInt64(v);
        break;
    }
    case -32:
        data = DataFloat32(pixels);
        break;
    default: {
        std::vector<double> v(pixels.begin(), pixels.end());
        data = DataFloat64(v);
        break;
    }
    }
    cards.insert(cards.end(), o.cards.begin(), o.cards.end());
    return ImageFile(o.bitpix, o.width, o.height, data, cards);
}

} // namespace nebulo::fits
