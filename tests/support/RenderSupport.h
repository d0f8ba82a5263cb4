// Helpers for the rendering tests: sample streams made from values, and a stream's bytes.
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

} // namespace nebulo::test
