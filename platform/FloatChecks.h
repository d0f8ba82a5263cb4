// Explicit floating-point checks. Nebulo's arithmetic never relies on hardware traps: every
// step whose result could be a not-a-number, an infinity or out of range of its target type
// goes through one of these, which raise the error classes of Errors.h instead.
#pragma once

#include "platform/Errors.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nebulo {

// Rounds an extended (or double) value to single precision (round to nearest, ties to even).
// NaN raises InvalidFloatOp; a finite value whose rounding leaves the single range raises
// FloatOverflow; each with the given message, or the class's own. An infinity stays an
// infinity: it is a value, not an overflow, and the caller's later steps decide what it means.
template <typename Real>
inline float ToSingle(Real v, const char* overflowMessage = nullptr, const char* notANumberMessage = nullptr)
{
    if (std::isnan(v)) throw notANumberMessage ? InvalidFloatOp(notANumberMessage) : InvalidFloatOp();
    const float f = static_cast<float>(v);
    if (std::isinf(f) && !std::isinf(v)) throw overflowMessage ? FloatOverflow(overflowMessage) : FloatOverflow();
    return f;
}

// Same for double precision.
inline double ToDouble(long double v)
{
    if (std::isnan(v)) throw InvalidFloatOp();
    const double d = static_cast<double>(v);
    if (std::isinf(d) && !std::isinf(v)) throw FloatOverflow();
    return d;
}

// Drops the fraction (towards zero) into a signed 64-bit whole number. NaN, infinities and
// values outside the 64-bit range raise InvalidFloatOp.
inline std::int64_t Trunc64(long double v)
{
    // 2^63 is exact in extended precision; every value strictly inside (-2^63 - 1, 2^63) fits.
    constexpr long double limit = 9223372036854775808.0L;
    if (!(v < limit && v > -limit - 1.0L)) throw InvalidFloatOp();
    return static_cast<std::int64_t>(v);
}

// Extended-precision division a / b. Division of a non-zero number by zero raises
// FloatZeroDivide, 0 / 0 (and any NaN operand) raises InvalidFloatOp.
inline long double Divide(long double a, long double b)
{
    if (std::isnan(a) || std::isnan(b)) throw InvalidFloatOp();
    if (b == 0.0L) {
        if (a == 0.0L) throw InvalidFloatOp();
        throw FloatZeroDivide();
    }
    if (std::isinf(a) && std::isinf(b)) throw InvalidFloatOp();
    return a / b;
}

} // namespace nebulo
