// Small byte-level helpers shared by the readers: the sample stream's 2-byte samples, and
// upper-casing that touches ASCII letters only (whatever the locale: "ä" and "ß" stay as they are).
// Numbers of a fixed byte order are in ByteOrder.h.
#pragma once

#include "platform/ByteOrder.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace nebulo {

// Writes a sample as 2 bytes, the low byte first (the sample stream's order); a plain copy on a
// little-endian machine, so that loops writing samples vectorise.
inline void PutSample(std::uint8_t* out, std::uint16_t s)
{
    StoreLittleEndian(out, s);
}

// c upper-cased when it is an ASCII letter a to z, otherwise c itself.
inline constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace nebulo
