// Division of a weighted sum by the scaler's divisor, rounded to the nearest whole number (halves
// up), for quotients of at most 255: the last step of every scaled pixel, so it is done by one
// multiplication where that is exact.
#pragma once

#include <cstdint>
#include <limits>

namespace nebulo {

// For a divisor d from 2 to 2^28 - 1, with magic = floor(2^64 / d) + 1, n x magic / 2^64 exceeds
// n / d by less than n / 2^64; n < 256 d makes that less than 1 / d, which the fraction of n / d
// never reaches, so the high word of the product is floor(n / d) exactly. Other divisors (1, or a
// frame of over 268 million pixels) take the estimate from the reciprocal in double precision,
// off by at most one and corrected in whole numbers (n stays far below 2^53 and converts exactly).
class TRoundedDivisor {
public:
    explicit TRoundedDivisor(std::int64_t divisor)
        : divisor_(divisor),
          magic_(Magic(divisor) ? std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(divisor) + 1 : 0),
          inverse_(1.0 / static_cast<double>(divisor))
    {
    }

    // Whether the multiplication serves for divisor.
    static bool Magic(std::int64_t divisor) { return divisor > 1 && divisor < (std::int64_t{1} << 28); }

    // sum / divisor rounded halves up (I: 0 <= sum, sum / divisor <= 255 + 1/2). kMagic only where
    // Magic(divisor).
    template <bool kMagic, typename Sum> std::uint8_t Rounded(Sum sum) const
    {
        if constexpr (kMagic) {
            __extension__ typedef unsigned __int128 TWide;
            const auto n = static_cast<std::uint64_t>(sum) + static_cast<std::uint64_t>(divisor_ / 2);
            return static_cast<std::uint8_t>(static_cast<std::uint64_t>((static_cast<TWide>(n) * magic_) >> 64));
        } else {
            const auto n = static_cast<std::int64_t>(sum) + divisor_ / 2;
            auto q = static_cast<std::int64_t>(static_cast<double>(n) * inverse_);
            const std::int64_t rest = n - q * divisor_;
            q += (rest >= divisor_) - (rest < 0);
            return static_cast<std::uint8_t>(q);
        }
    }

private:
    std::int64_t divisor_;
    std::uint64_t magic_;
    double inverse_;
};

} // namespace nebulo
