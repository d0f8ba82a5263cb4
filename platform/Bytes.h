// Small byte-level helpers shared by the readers: little-endian numbers in a byte buffer, and
// upper-casing that touches ASCII letters only (whatever the locale: "ä" and "ß" stay as they are).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace nebulo {

// The little-endian number at bytes[offset] (I: the caller makes sure the bytes are there).
inline std::uint16_t LittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(LittleEndian16(bytes, offset)) |
           static_cast<std::uint32_t>(LittleEndian16(bytes, offset + 2)) << 16;
}

// Writes a sample as 2 bytes, the low byte first (the sample stream's order); a plain copy on a
// little-endian machine, so that loops writing samples vectorise.
inline void PutSample(std::uint8_t* out, std::uint16_t s)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &s, 2);
    } else {
        out[0] = static_cast<std::uint8_t>(s & 0xFF);
        out[1] = static_cast<std::uint8_t>(s >> 8);
    }
}

// c upper-cased when it is an ASCII letter a to z, otherwise c itself.
inline constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace nebulo
