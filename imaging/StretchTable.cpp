// The stretch table: a linear grey ramp between two sample levels, held constant beyond them.
#include "imaging/NEBULOLIB.h"

#include "platform/FloatChecks.h"

#include <cstdint>
#include <cstdlib>

namespace nebulo {

namespace {

// One step of the ramp: T(difference / divisor). The difference is exact in extended precision,
// the quotient is divided in 80-bit extended precision and rounded to double before the fraction
// is dropped (towards zero). The double rounding matters where the exact quotient is a whole
// number: the divisor was itself rounded to double, so the extended quotient can lie just below
// the whole number (and stay below it as a double), or just above. A quotient computed directly
// in double precision rounds differently for some levels.
std::int32_t RampStep(std::int32_t difference, double divisor)
{
    const double quotient = ToDouble(static_cast<long double>(difference) / static_cast<long double>(divisor));
    return static_cast<std::int32_t>(Trunc64(quotient));
}

} // namespace

void BuildStretchTable(TStretchTable& table, std::uint16_t low, std::uint16_t high, std::int16_t valueAtLow,
                       std::int16_t valueAtHigh)
{
    // The levels are unsigned 16-bit sample values and compare as whole numbers, so that the
    // samples above 32767 of 16-bit camera data (stored with BZERO 32768) get their own greys.
    const std::int32_t lo = low;
    const std::int32_t hi = high;

    // Divisor: |high - low| / (valueAtHigh - valueAtLow), divided in extended precision and
    // stored as double. Equal output values divide by zero and raise before the table is
    // touched; equal levels give a divisor of 0, which becomes 1.
    double divisor = ToDouble(Divide(static_cast<long double>(std::abs(hi - lo)),
                                     static_cast<long double>(valueAtHigh - valueAtLow)));
    if (divisor == 0.0) divisor = 1.0;

    // The sums are formed in 16 bits (wrapping), as the table holds signed 16-bit entries.
    const auto entry = [valueAtLow](std::int32_t step) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(valueAtLow + step));
    };
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(table.size()); ++i) {
        std::int16_t value;
        if (lo < hi) {
            if (i < lo) value = valueAtLow;
            else if (i <= hi) value = entry(RampStep(i - lo, divisor));
            else value = valueAtHigh;
        } else {
            // Levels in reverse order, or equal: the ramp falls from the low level down to the
            // high level.
            if (i > lo) value = valueAtLow;
            else if (i >= hi) value = entry(RampStep(lo - i, divisor));
            else value = valueAtHigh;
        }
        table[static_cast<std::size_t>(i)] = value;
    }
}

} // namespace nebulo
