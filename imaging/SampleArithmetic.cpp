/*
 * Sets a tracker to the whole part of a distance plus one, capped at 65535: 12.7 gives 13, and
 * 70000 gives 65535.
 */
#include "imaging/SampleArithmetic.h"

#include <algorithm>

namespace nebulo::loader {

[[gnu::noinline]] void Grow(std::uint16_t& tracker, long double distance)
{
    if (std::isinf(distance)) throw InvalidFloatOp(kInfinite);
    if (distance >= 9223372036854775808.0L) throw InvalidFloatOp(kTooFar);
    const std::int64_t whole = Trunc64(distance);
    tracker = static_cast<std::uint16_t>(std::min<std::int64_t>(whole, 65534) + 1);
}

} // namespace nebulo::loader
