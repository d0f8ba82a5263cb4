/*
 * Turns 16-bit samples into a table that gives each sample value a grey. Counting comes first: the
 * histogram and the number of samples counted feed the percentile and min-max levels, while zscale
 * works on its own pick of values, held as doubles. The low and high level then go into the table
 * with a stretch, and equalisation needs the histogram a second time. The functions share no
 * state, so the caller carries results from one to the next.
 */
#include "imaging/Scale.h"

#include "imaging/NEBULOLIB.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cmath>

namespace nebulo {

// Collects a name for each choice that differs from its default and joins them with commas. Manual
// levels are named without their values.
std::string ScaleLine(const TScaleChoice& choice)
{
    std::vector<std::string> names;
    switch (choice.levels) {
    case TLevelsRule::OnePercent: break;
    case TLevelsRule::HalfPercent: names.push_back("0.5 % - 99.5 %"); break;
    case TLevelsRule::MinMax: names.push_back("min - max"); break;
    case TLevelsRule::ZScale: names.push_back("zscale"); break;
    case TLevelsRule::Manual: names.push_back("manual levels"); break;
    }
    switch (choice.stretch) {
    case TStretchFunction::Linear: break;
    case TStretchFunction::SquareRoot: names.push_back("square root"); break;
    case TStretchFunction::Logarithmic: names.push_back("logarithmic"); break;
    case TStretchFunction::Asinh: names.push_back("asinh"); break;
    case TStretchFunction::Equalised: names.push_back("histogram equalisation"); break;
    }
    if (choice.invert) names.push_back("inverted");
    if (names.empty()) return {};
    std::string line = "Scale: ";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    return line;
}

std::uint64_t SampleHistogram(std::span<const std::uint8_t> samples, std::uint64_t count, std::uint64_t blanks,
                              std::vector<std::uint32_t>& histogram)
{
    histogram.assign(65536, 0);
    // A count larger than the stream holds is cut to its whole samples, so the loops below stay
    // inside the span.
    count = std::min<std::uint64_t>(count, samples.size() / 2);
    // Even and odd samples counted apart, so that runs of one value (a flat sky, a saturated
    // star) do not wait on the last increment of the same counter; then added. 32-bit counters:
    // at most 32767 x 32767 samples, which fits.
    std::vector<std::uint32_t> odd(65536, 0);
    const std::uint8_t* p = samples.data();
    // Each step takes two samples, 4 bytes. With 5 samples the pairs end at byte 8, and the fifth
    // is read there after the loop.
    const std::uint8_t* const pairsEnd = p + count / 2 * 4;
    for (; p != pairsEnd; p += 4) {
        ++histogram[LoadLittleEndian<std::uint16_t>(p)];
        ++odd[LoadLittleEndian<std::uint16_t>(p + 2)];
    }
    if (count % 2 != 0) ++histogram[LoadLittleEndian<std::uint16_t>(p)];
    for (std::size_t v = 0; v < 65536; ++v) histogram[v] += odd[v];
    // Blanks are stored as 0, so they come out of bin 0. The cap keeps the unsigned counter from
    // wrapping when more blanks are given than zeros were counted.
    const std::uint32_t blank = static_cast<std::uint32_t>(std::min<std::uint64_t>(blanks, histogram[0]));
    histogram[0] -= blank;
    return count - blank;
}

void LevelsByRule(std::span<const std::uint32_t, 65536> histogram, std::uint64_t n, TLevelsRule rule,
                  std::uint16_t& low, std::uint16_t& high)
{
    if (rule == TLevelsRule::MinMax) {
        // Both scans stop at the last bin they can reach, so a histogram without counts gives low
        // 65535 and high 0, reversed levels, rather than an index out of range.
        std::size_t v = 0;
        while (v + 1 < histogram.size() && histogram[v] == 0) ++v;
        low = static_cast<std::uint16_t>(v);
        v = histogram.size() - 1;
        while (v > 0 && histogram[v] == 0) --v;
        high = static_cast<std::uint16_t>(v);
        return;
    }
    // The last argument is the divisor for the tail share: 200 for 0.5 %, 100 for 1 %.
    LevelsOfHistogram(histogram, n, low, high, rule == TLevelsRule::HalfPercent ? 200 : 100);
}

void ZScaleLevels(std::vector<double> samples, double& low, double& high)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // The extremes are set first: they are the answer when the fit fails, and the bounds for the
    // fitted levels when it succeeds.
    low = samples.front();
    high = samples.back();
    constexpr double kRejection = 2.5, kContrast = 0.25, kMostRejected = 0.5;
    constexpr std::size_t kRounds = 5, kFewestLeft = 5;
    // For 1000 values at least 500 must survive and grow is 10; for 6 values the floor of 5
    // applies. Fewer than 5 values skip the fit altogether.
    const std::size_t fewest = std::max(kFewestLeft, static_cast<std::size_t>(static_cast<double>(n) * kMostRejected));
    const std::size_t grow = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(n) * 0.01));
    std::vector<bool> rejected(n, false);
    std::size_t good = n, lastGood = n + 1;
    double slope = 0.0;
    for (std::size_t round = 0; round < kRounds; ++round) {
        // Stops once a round has rejected nothing new. Rejected values never come back, so good
        // can only fall or stay; lastGood starts at n + 1 to let the first round run.
        if (good >= lastGood || good < fewest) break;
        // The least-squares line through the values not rejected (x: the value's place).
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (rejected[i]) continue;
            const auto x = static_cast<double>(i);
            sw += 1;
            sx += x;
            sy += samples[i];
            sxx += x * x;
            sxy += x * samples[i];
        }
        // The divisor cannot be 0 here, since at least 5 distinct places take part.
        slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
        const double intercept = (sy - slope * sx) / sw;
        // The residuals' standard deviation over the values not rejected.
        std::vector<double> residual(n);
        double sum = 0, sumSquares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            residual[i] = samples[i] - (slope * static_cast<double>(i) + intercept);
            if (!rejected[i]) sum += residual[i];
        }
        const double mean = sum / sw;
        for (std::size_t i = 0; i < n; ++i)
            if (!rejected[i]) sumSquares += (residual[i] - mean) * (residual[i] - mean);
        const double threshold = kRejection * std::sqrt(sumSquares / sw);
        for (std::size_t i = 0; i < n; ++i)
            if (residual[i] < -threshold || residual[i] > threshold) rejected[i] = true;
        // Each rejected value takes its neighbours with it: the window of grow places from
        // grow / 2 before it to (grow - 1) / 2 after.
        std::vector<bool> grown(n, false);
        // Marks go into a separate vector so that a neighbour just marked does not spread further
        // in the same round. With grow 10, a rejected place 100 marks 96 to 105.
        for (std::size_t i = 0; i < n; ++i) {
            if (!rejected[i]) continue;
            const std::size_t from = i >= (grow - 1) / 2 ? i - (grow - 1) / 2 : 0;
            const std::size_t to = std::min(n - 1, i + grow / 2);
            for (std::size_t j = from; j <= to; ++j) grown[j] = true;
        }
        rejected.swap(grown);
        lastGood = good;
        good = static_cast<std::size_t>(std::count(rejected.begin(), rejected.end(), false));
    }
    if (good < fewest) return;
    // Dividing by 0.25 makes the line four times steeper, which widens the levels about the median
    // before the clamp.
    slope /= kContrast;
    const std::size_t centre = (n - 1) / 2;
    const double median = n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
    // For 1000 values centre is 499, so low lies 498 slopes below the median and high 501 above
    // it.
    low = std::max(low, median - (static_cast<double>(centre) - 1.0) * slope);
    high = std::min(high, median + static_cast<double>(n - centre) * slope);
}

// Linear is handed to BuildStretchTable and returns early; the other stretches compute a fraction
// f from 0 to about 1 for each sample and round it to a grey.
void BuildScaleTable(TStretchTable& table, std::uint16_t low, std::uint16_t high, TStretchFunction stretch, bool invert,
                     std::span<const std::uint32_t> histogram)
{
    if (stretch == TStretchFunction::Linear) {
        BuildStretchTable(table, low, high, 0, 255);
        if (invert)
            for (auto& entry : table) entry = static_cast<std::int16_t>(255 - static_cast<std::uint8_t>(entry));
        return;
    }
    // Equalised: the share of the samples from low to high at most each sample.
    std::vector<double> share;
    if (stretch == TStretchFunction::Equalised) {
        share.assign(65536, 0.0);
        std::uint64_t total = 0;
        // The counter is wider than the 16-bit high, so the loop ends even when high is 65535. The
        // total covers only samples between the levels, so the share reaches 1 at high.
        for (std::size_t v = low; v <= high && v < histogram.size(); ++v) total += histogram[v];
        std::uint64_t cumulative = 0;
        for (std::size_t v = low; v <= high && v < histogram.size(); ++v) {
            cumulative += histogram[v];
            share[v] = total ? static_cast<double>(cumulative) / static_cast<double>(total) : 1.0;
        }
    }
    const double span = static_cast<double>(high) - static_cast<double>(low);
    for (std::size_t s = 0; s < table.size(); ++s) {
        // Equal levels would divide by 0; they become a hard step at high instead, as do reversed
        // ones.
        double x = span > 0 ? (static_cast<double>(s) - low) / span : (s >= high ? 1.0 : 0.0);
        x = std::clamp(x, 0.0, 1.0);
        double f = 0;
        switch (stretch) {
        case TStretchFunction::SquareRoot: f = std::sqrt(x); break;
        // At x = 1 this is log10(1001) / 3, slightly above 1; 255 times that is about 255.04,
        // which still rounds to 255.
        case TStretchFunction::Logarithmic: f = std::log10(1.0 + 1000.0 * x) / 3.0; break;
        case TStretchFunction::Asinh: f = std::asinh(10.0 * x) / std::asinh(10.0); break;
        // The level tests come before the lookup because share is filled only from low to high.
        case TStretchFunction::Equalised: f = s < low ? 0.0 : s > high ? 1.0 : share[s]; break;
        case TStretchFunction::Linear: break;
        }
        // Halves round up: square root with levels 1000 and 5000 gives sample 2000 x = 0.25, f =
        // 0.5 and 127.5, so grey 128. Inversion follows the rounding and gives 127.
        auto grey = static_cast<int>(std::lround(255.0 * f));
        if (invert) grey = 255 - grey;
        table[s] = static_cast<std::int16_t>(grey);
    }
}

} // namespace nebulo
