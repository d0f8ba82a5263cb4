// The facts of the FITS format that more than one reader needs: the sizes of cards and blocks,
// and what each BITPIX stores. Everything that finds, reads or writes FITS bytes takes them from
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nebulo {

inline constexpr std::size_t kFitsCard = 80;          // bytes of one header card
inline constexpr std::size_t kFitsCardsPerBlock = 36; // cards in one block
inline constexpr std::size_t kFitsBlock = 2880;       // bytes of one block: headers and data fill whole blocks
inline constexpr int kFitsMostAxes = 999;             // NAXIS at most

// What a BITPIX stores: bytes per value, and whether they are IEEE floating point (else two's
// complement integers, but for BITPIX 8, which is unsigned).
struct TBitpixFacts {
    int bitpix;
    std::size_t bytes;
    bool floating;
};

inline constexpr TBitpixFacts kBitpixFacts[] = {
    {8, 1, false}, {16, 2, false}, {32, 4, false}, {64, 8, false}, {-32, 4, true}, {-64, 8, true},
};

// The facts of bitpix, or null when the standard defines no such BITPIX.
constexpr const TBitpixFacts* FindBitpix(std::int64_t bitpix)
{
    for (const TBitpixFacts& facts : kBitpixFacts)
        if (facts.bitpix == bitpix) return &facts;
    return nullptr;
}

// bytes rounded up to whole blocks; nothing when that does not fit 64 bits.
constexpr std::optional<std::uint64_t> PaddedToBlocks(std::uint64_t bytes)
{
    const std::uint64_t rest = bytes % kFitsBlock;
    if (rest == 0) return bytes;
    const std::uint64_t pad = kFitsBlock - rest;
    if (bytes > UINT64_MAX - pad) return std::nullopt;
    return bytes + pad;
}

} // namespace nebulo
