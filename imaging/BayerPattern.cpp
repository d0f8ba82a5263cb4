// The colour filter mosaic of a one-shot-colour camera, as its header names it.
#include "imaging/NEBULOLIB.h"

namespace nebulo {

std::optional<std::array<std::uint8_t, 4>> BayerSites(const TFrameFacts& facts)
{
    if (!facts.bayerPattern || facts.bayerPattern->size() != 4) return std::nullopt;
    const std::string& pattern = *facts.bayerPattern;
    if (pattern != "RGGB" && pattern != "BGGR" && pattern != "GRBG" && pattern != "GBRG") return std::nullopt;
    std::array<std::uint8_t, 4> sites{};
    for (unsigned y = 0; y < 2; ++y) {
        for (unsigned x = 0; x < 2; ++x) {
            const char c = pattern[((y + facts.bayerRowShift) & 1) * 2 + ((x + facts.bayerColumnShift) & 1)];
            sites[y * 2 + x] = c == 'R' ? 0 : c == 'G' ? 1 : 2;
        }
    }
    return sites;
}

} // namespace nebulo
