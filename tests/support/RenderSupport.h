// Helpers for the rendering tests: sample streams made from values, and reading the little-endian
// fields of a bitmap.
#pragma once

#include "platform/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nebulo::test {

// A sample stream holding values, 2 bytes each with the low byte first, position 0.
inline TMemoryStream SampleStream(std::span<const std::uint16_t> values)
{
    TMemoryStream stream;
    for (const std::uint16_t v : values) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
        stream.Write(bytes, 2);
    }
    stream.SetPosition(0);
    return stream;
}

inline std::vector<std::uint8_t> Contents(const TMemoryStream& stream)
{
    const auto bytes = stream.Bytes();
    return {bytes.begin(), bytes.end()};
}

inline std::uint32_t Field32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline std::uint16_t Field16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

} // namespace nebulo::test
