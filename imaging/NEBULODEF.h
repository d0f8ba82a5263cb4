// Nebulo's shared tables: the header cards of the last FITS file read, the stretch table of the
// frame shown, and the grey palette of the display bitmap. They live for the whole run and are
// written only during a selection, on the one GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nebulo {

// Header cards of the last FITS file read, upper-cased, 80 characters each; entry 0 holds the
// first card of the file. Emptied (to kHeaderTableStart empty entries) at the start of every
// read and grown as the cards come.
using THeaderLines = std::vector<std::string>;
inline constexpr std::size_t kHeaderTableStart = 72;
extern THeaderLines HeaderLines;

// How many entries of HeaderLines belong to the header last read to its end: 36 per 2880-byte
// header block. Written only when a header has been read to its end.
extern std::size_t HeaderLineCount;

// Maps every sample value 0..65535 to a grey index 0..255 (the low byte of an entry is used).
using TStretchTable = std::array<std::int16_t, 65536>;
extern TStretchTable StretchTable;

// 256 palette entries of (red, green, blue) levels 0..63: 64 grey levels, each followed by three
// entries that raise green, blue or red by one step (a raised level above 63 stays 63).
struct TPaletteEntry {
    std::uint8_t red, green, blue;
};
using TGreyPalette = std::array<TPaletteEntry, 256>;

constexpr TGreyPalette MakeGreyPalette()
{
    TGreyPalette palette{};
    for (int i = 0; i < 256; ++i) {
        const auto k = static_cast<std::uint8_t>(i / 4);
        const auto up = static_cast<std::uint8_t>(k < 63 ? k + 1 : 63);
        switch (i % 4) {
        case 0: palette[static_cast<std::size_t>(i)] = {k, k, k}; break;
        case 1: palette[static_cast<std::size_t>(i)] = {k, up, k}; break;
        case 2: palette[static_cast<std::size_t>(i)] = {k, k, up}; break;
        default: palette[static_cast<std::size_t>(i)] = {up, k, k}; break;
        }
    }
    return palette;
}
inline constexpr TGreyPalette GreyPalette = MakeGreyPalette();

} // namespace nebulo
