// An independent model of the range view for the tests: the rule written out in plain double
// precision, one value at a time, with a histogram of every value where the program selects.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nebulo::test {

struct RangeModel {
    std::vector<std::uint16_t> samples; // blank pixels 0
    std::uint16_t low = 0, high = 0;    // display levels of the samples
    std::string line;                   // "Min/Max pixel: x - y"
};

// C's "%.6g" (the tests run in the C locale).
inline std::string PrintfG(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The display-level rule on a histogram of n counts.
inline void ModelLevels(const std::vector<std::uint64_t>& histogram, std::uint64_t n, std::uint16_t& low, std::uint16_t& high)
{
    std::uint64_t c = 0;
    std::size_t v = 0;
    for (;; ++v) {
        c += histogram[v];
        if (c * 100 > n) break;
    }
    low = static_cast<std::uint16_t>(v);
    for (; c * 100 <= n * 99;) c += histogram[++v];
    high = static_cast<std::uint16_t>(v);
}

// floor((x - start) * scale), clamped to 0..65535.
inline std::uint16_t ModelBin(double x, double start, double scale)
{
    const double s = std::floor((x - start) * scale);
    return static_cast<std::uint16_t>(s < 0 ? 0 : s > 65535 ? 65535 : s);
}

// The range view of values (after BSCALE and BZERO, single precision; not finite: blank), at
// least one of them a number.
inline RangeModel ModelRange(const std::vector<float>& values)
{
    std::vector<double> numbers;
    for (const float v : values)
        if (std::isfinite(v)) numbers.push_back(v);
    const double a = *std::min_element(numbers.begin(), numbers.end());
    const double b = *std::max_element(numbers.begin(), numbers.end());
    const std::uint64_t n = numbers.size();
    RangeModel m;
    if (a == b) {
        m.samples.assign(values.size(), 0);
        m.line = "Min/Max pixel: " + PrintfG(a + 0.0) + " - " + PrintfG(a + 0.0);
        return m;
    }
    const double k = 65536.0 / (b - a);
    std::vector<std::uint64_t> first(65536);
    for (const double x : numbers) ++first[ModelBin(x, a, k)];
    std::uint16_t lowBin = 0, highBin = 0;
    ModelLevels(first, n, lowBin, highBin);
    const double a2 = a + lowBin / k;
    const double b2 = a + (highBin + 1.0) / k;
    const double k2 = 65536.0 / (b2 - a2);
    std::vector<std::uint64_t> final(65536);
    for (const float v : values) {
        const std::uint16_t s = std::isfinite(v) ? ModelBin(v, a2, k2) : 0;
        m.samples.push_back(s);
        if (std::isfinite(v)) ++final[s];
    }
    ModelLevels(final, n, m.low, m.high);
    m.line = "Min/Max pixel: " + PrintfG(a2 + m.low / k2) + " - " + PrintfG(a2 + m.high / k2);
    return m;
}

} // namespace nebulo::test
