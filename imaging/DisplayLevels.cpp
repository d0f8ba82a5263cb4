// Display levels: the black and white points of a frame, taken from the histogram of its samples
// at the 1st and 99th percentile.
#include "imaging/NEBULOLIB.h"

#include "imaging/Scale.h"
#include "platform/Errors.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nebulo {

void ComputeDisplayLevels(TMemoryStream& samples, std::int16_t rows, std::int16_t columns, std::uint16_t& low,
                          std::uint16_t& high, std::uint64_t blankSamples)
{
    samples.SetPosition(0);
    const std::size_t count =
        rows >= 1 && columns >= 1 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) : 0;
    if (count == 0) {
        low = 65535;
        high = 0;
        return;
    }

    // A stream that is short fails on its first missing sample: the position stands behind the
    // last whole sample, and neither level is set.
    const std::size_t available = samples.Size();
    if (available / 2 < count) {
        samples.SetPosition(available / 2 * 2);
        throw StreamReadError();
    }
    const std::span<const std::uint8_t> bytes = samples.ReadSpan(count * 2);

    // Blank pixels stand in the stream as 0 but are no part of the frame's levels.
    std::vector<std::uint32_t> histogram;
    const std::uint64_t counted = SampleHistogram(bytes, count, blankSamples, histogram);
    if (counted == 0) {
        low = 65535;
        high = 0;
        return;
    }

    LevelsOfHistogram(std::span<const std::uint32_t, 65536>(histogram.data(), 65536), counted, low, high);
}

void LevelsOfHistogram(std::span<const std::uint32_t, 65536> histogram, std::uint64_t n, std::uint16_t& low,
                       std::uint16_t& high, std::uint64_t parts)
{
    // Walk the values upward, adding up C(v), the number of values v or less. Values below the
    // smallest have C(v) = 0 and never pass a test, so starting at 0 finds what a walk from the
    // smallest finds; C(largest) = n stops both tests in time.
    std::size_t v = 0;
    std::uint64_t cumulative = histogram[0];
    while (cumulative * parts <= n) cumulative += histogram[++v];
    low = static_cast<std::uint16_t>(v);
    while (cumulative * parts <= n * (parts - 1)) cumulative += histogram[++v];
    high = static_cast<std::uint16_t>(v);
}

} // namespace nebulo
