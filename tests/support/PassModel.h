// An independent model of the counts view's passes for the tests: every step in extended
// precision, rounded to single, one sample at a time, the offsets taken from the trackers until
// a pass clamps nothing or would repeat the last one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace nebulo::test {

struct PassModel {
    std::vector<std::uint16_t> samples; // blank pixels 0
    std::uint64_t blanks = 0;           // raw values that are not finite, or equal to blank
    std::uint64_t clamped = 0;          // pixels the last pass clamped below 0 or above 65535
};

// raw: whole numbers or floating-point values, each exact in extended precision; blank, the raw
// value of blank pixels (whole numbers only).
template <typename Raw>
PassModel ModelPasses(const std::vector<Raw>& raw, float bscale, float bzero, std::optional<std::int64_t> blank = std::nullopt)
{
    std::uint16_t add = 0, subtract = 0, underTracker = 0, overTracker = 0;
    PassModel out;
    for (;;) {
        std::uint64_t under = 0, over = 0;
        out.samples.clear();
        out.blanks = 0;
        for (const Raw r : raw) {
            if constexpr (std::is_floating_point_v<Raw>) {
                if (!std::isfinite(r)) {
                    ++out.blanks;
                    out.samples.push_back(0);
                    continue;
                }
            } else if (blank && static_cast<std::int64_t>(r) == *blank) {
                ++out.blanks;
                out.samples.push_back(0);
                continue;
            }
            const float first = static_cast<float>(static_cast<long double>(r) * bscale + bzero);
            const float v = static_cast<float>((static_cast<long double>(add) + first) - subtract);
            if (v < 0) {
                ++under;
                if (underTracker < -static_cast<long double>(v))
                    underTracker = static_cast<std::uint16_t>(std::min<long double>(std::trunc(-static_cast<long double>(v)), 65534) + 1);
                out.samples.push_back(0);
            } else if (v > 65535) {
                ++over;
                if (overTracker < static_cast<long double>(v) - 65535)
                    overTracker = static_cast<std::uint16_t>(std::min<long double>(std::trunc(static_cast<long double>(v) - 65535), 65534) + 1);
                out.samples.push_back(65535);
            } else {
                out.samples.push_back(static_cast<std::uint16_t>(v));
            }
        }
        out.clamped = under + over;
        if (under == 0 && over == 0) break;
        if (underTracker == add && overTracker == subtract) break;
        add = underTracker;
        subtract = overTracker;
    }
    return out;
}

} // namespace nebulo::test
