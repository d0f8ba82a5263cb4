// The star measures' fuzz input: a small frame as MeasureStars takes it, written as bytes. The
// fuzz target reads it, the seed corpus writes it.
//
//   bytes 0-1   width - 1 (little-endian, modulo kMaxSide)
//   bytes 2-3   height - 1 (the same)
//   byte 4      flags: kMosaic, kBlanks (a blank mask), kCancel (cancelled before the call),
//               kShortSamples / kShortBlanks (one sample / one mask byte fewer than the frame's)
//   byte 5      valuePerSample, an entry of kPerSample (modulo its size)
//   byte 6      valueAtZero, an entry of kAtZero
//   byte 7      blank marker: with kBlanks, the pixels whose sample's high byte is this are blank
//   bytes 8-11  with kBlanks, a blank block: left, top, right, bottom as 256ths of the frame
//   byte 12     bit 0: measure the frame a second time (the same result)
//   bytes 13-15 unused
//   then        the samples (2 bytes each, low byte first), repeated from their start where they
//               end before the frame does; none: every sample 0
#pragma once

#include "imaging/StarMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace nebulo::fuzz {

inline constexpr std::size_t kStarHeader = 16;
inline constexpr std::int32_t kMaxSide = 128; // 16384 pixels at most: a run takes milliseconds

enum StarFlags : std::uint8_t {
    kMosaic = 1,
    kBlanks = 2,
    kCancel = 4,
    kShortSamples = 8,
    kShortBlanks = 16,
};

// The maps from sample to value that the input picks from: the counts view's, the range view's
// small and large steps, falling maps, and ones that make the frame unusable (0, not a number,
// infinite).
inline constexpr std::array<double, 12> kPerSample{1.0, 0.001, 0.5, -1.0, -0.01, 1e-9, 1e9, 0.0,
                                                   std::numeric_limits<double>::quiet_NaN(),
                                                   std::numeric_limits<double>::infinity(), 2.5e-5, 100.0};
inline constexpr std::array<double, 8> kAtZero{0.0, -32768.0, 1000.5, -1e6, 1e12, 65535.0,
                                               std::numeric_limits<double>::quiet_NaN(), -0.25};

// A frame read from the input, and the storage its spans point into.
struct StarInput {
    TStarFrame frame;
    std::vector<std::uint8_t> samples, blank;
    bool cancel = false;
};

// Reads data (I: size bytes) into input (O); false where the input is shorter than its header.
inline bool ReadStarInput(const std::uint8_t* data, std::size_t size, StarInput& input)
{
    if (size < kStarHeader) return false;
    const std::int32_t width = 1 + (data[0] | data[1] << 8) % kMaxSide;
    const std::int32_t height = 1 + (data[2] | data[3] << 8) % kMaxSide;
    const std::uint8_t flags = data[4];
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    input.samples.assign(pixels * 2, 0);
    const std::span<const std::uint8_t> given(data + kStarHeader, (size - kStarHeader) / 2 * 2);
    if (!given.empty())
        for (std::size_t at = 0; at < input.samples.size(); at += given.size())
            std::memcpy(input.samples.data() + at, given.data(), std::min(given.size(), input.samples.size() - at));
    input.blank.clear();
    if (flags & kBlanks) {
        input.blank.assign(pixels, 0);
        const std::int32_t x0 = data[8] * width / 256, y0 = data[9] * height / 256;
        const std::int32_t x1 = data[10] * width / 256, y1 = data[11] * height / 256;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                const bool inBlock = x >= x0 && x < x1 && y >= y0 && y < y1;
                if (inBlock || input.samples[2 * i + 1] == data[7]) input.blank[i] = 1;
            }
    }
    TStarFrame& frame = input.frame;
    frame = TStarFrame();
    frame.width = width;
    frame.height = height;
    frame.samples = std::span<const std::uint8_t>(input.samples).first(input.samples.size() - (flags & kShortSamples ? 2 : 0));
    frame.blank = std::span<const std::uint8_t>(input.blank).first(input.blank.size() - (flags & kShortBlanks && !input.blank.empty() ? 1 : 0));
    frame.valuePerSample = kPerSample[data[5] % kPerSample.size()];
    frame.valueAtZero = kAtZero[data[6] % kAtZero.size()];
    frame.mosaic = (flags & kMosaic) != 0;
    input.cancel = (flags & kCancel) != 0;
    return true;
}

// The input of a frame of width x height samples (I: 1 .. kMaxSide each; samples, width x height
// values), with flags and the header's other bytes as given (header, bytes 5 to 15; may be short).
inline std::string WriteStarInput(std::int32_t width, std::int32_t height, std::uint8_t flags,
                                  const std::vector<std::uint8_t>& header, const std::vector<std::uint16_t>& samples)
{
    std::string bytes(kStarHeader, '\0');
    bytes[0] = static_cast<char>((width - 1) & 0xFF);
    bytes[1] = static_cast<char>((width - 1) >> 8);
    bytes[2] = static_cast<char>((height - 1) & 0xFF);
    bytes[3] = static_cast<char>((height - 1) >> 8);
    bytes[4] = static_cast<char>(flags);
    for (std::size_t i = 0; i < header.size() && 5 + i < kStarHeader; ++i) bytes[5 + i] = static_cast<char>(header[i]);
    for (const std::uint16_t s : samples) {
        bytes.push_back(static_cast<char>(s & 0xFF));
        bytes.push_back(static_cast<char>(s >> 8));
    }
    return bytes;
}

} // namespace nebulo::fuzz
