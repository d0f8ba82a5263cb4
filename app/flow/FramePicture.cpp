#include "app/flow/FramePicture.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <cstring>
#include <vector>

namespace nebulo {

void WriteFramePicture(std::span<const std::uint8_t> samples, std::int32_t width, std::int32_t height,
                       const TStretchTable& table, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    if (width < 1 || height < 1) return;
    // The table's low bytes, half its size: it stays in the nearest cache while a row is looked up.
    std::vector<std::uint8_t> index(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) index[i] = static_cast<std::uint8_t>(table[i]);
    const auto rowBytes = static_cast<std::size_t>(width) * 2;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* out = target + y * targetStride;
        const std::size_t start = static_cast<std::size_t>(y) * rowBytes;
        if (start + rowBytes > samples.size()) {
            std::memset(out, 0, static_cast<std::size_t>(width));
            continue;
        }
        const std::uint8_t* in = samples.data() + start;
        for (std::int32_t x = 0; x < width; ++x, in += 2) out[x] = index[static_cast<std::size_t>(in[0] | in[1] << 8)];
    }
}

namespace {

// The 16-bit sample at p (the low byte first), as an index into a table of 65536 entries.
inline std::size_t SampleAt(const std::uint8_t* p) { return static_cast<std::size_t>(p[0] | p[1] << 8); }

// Halving rows first .. last - 1 (blocks of two frame rows) of WriteFrameHalving, colourOf giving
// each sample's colour packed as below.
void HalveRows(std::span<const std::uint8_t> samples, std::int32_t width, const std::vector<std::uint32_t>& colourOf,
               std::uint32_t black, std::int32_t first, std::int32_t last, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    constexpr std::uint32_t kHalf = 2u | 2u << 10 | 2u << 20;
    const auto rowBytes = static_cast<std::size_t>(width) * 2;
    const std::int32_t halfWidth = width / 2;
    for (std::int32_t y = first; y < last; ++y) {
        std::uint8_t* out = target + y * targetStride;
        const std::size_t start = static_cast<std::size_t>(2 * y) * rowBytes;
        const bool upper = start + rowBytes <= samples.size(), lower = start + 2 * rowBytes <= samples.size();
        if (upper && lower) {
            const std::uint8_t* a = samples.data() + start;
            const std::uint8_t* b = a + rowBytes;
            for (std::int32_t x = 0; x < halfWidth; ++x, a += 4, b += 4, out += 3) {
                const std::uint32_t sum =
                    colourOf[SampleAt(a)] + colourOf[SampleAt(a + 2)] + colourOf[SampleAt(b)] + colourOf[SampleAt(b + 2)] + kHalf;
                out[0] = static_cast<std::uint8_t>(sum >> 2);
                out[1] = static_cast<std::uint8_t>(sum >> 12);
                out[2] = static_cast<std::uint8_t>(sum >> 22);
            }
            continue;
        }
        // A row the stream lacks counts as black, as in the frame picture.
        const std::uint8_t* a = upper ? samples.data() + start : nullptr;
        for (std::int32_t x = 0; x < halfWidth; ++x, out += 3) {
            const std::uint32_t top = a ? colourOf[SampleAt(a + 4 * x)] + colourOf[SampleAt(a + 4 * x + 2)]
                                        : 2 * black;
            const std::uint32_t sum = top + 2 * black + kHalf;
            out[0] = static_cast<std::uint8_t>(sum >> 2);
            out[1] = static_cast<std::uint8_t>(sum >> 12);
            out[2] = static_cast<std::uint8_t>(sum >> 22);
        }
    }
}

} // namespace

void WriteFrameHalving(std::span<const std::uint8_t> samples, std::int32_t width, std::int32_t height,
                       const TStretchTable& table, const std::array<std::uint8_t, 768>& colours, std::uint8_t* target,
                       std::ptrdiff_t targetStride)
{
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return;
    // Each sample's colour in one word, a channel in each 10 bits: four of them and the 2 that
    // rounds add up without a carry from one channel into the next (4 x 255 + 2 < 1024).
    std::array<std::uint32_t, 256> packed{};
    for (std::size_t i = 0; i < 256; ++i)
        packed[i] = colours[3 * i] | std::uint32_t{colours[3 * i + 1]} << 10 | std::uint32_t{colours[3 * i + 2]} << 20;
    std::vector<std::uint32_t> colourOf(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) colourOf[i] = packed[static_cast<std::uint8_t>(table[i])];
    // A large frame is halved by every core at once, each a band of rows of its own (the frame's
    // picture is waited for while it is made: the click that shows it).
    const std::int32_t rows = height / 2;
    const std::int64_t pixels = std::int64_t{width} * height;
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const auto bands = static_cast<std::int32_t>(pixels >= (std::int64_t{1} << 22) ? std::min<unsigned>(cores, static_cast<unsigned>(rows)) : 1u);
    std::vector<std::thread> helpers;
    for (std::int32_t band = 1; band < bands; ++band)
        helpers.emplace_back(HalveRows, samples, width, std::cref(colourOf), packed[0], rows * band / bands,
                             rows * (band + 1) / bands, target, targetStride);
    HalveRows(samples, width, colourOf, packed[0], 0, rows / bands, target, targetStride);
    for (auto& helper : helpers) helper.join();
}

std::array<std::uint8_t, 768> GreyPaletteBytes()
{
    std::array<std::uint8_t, 768> bytes{};
    for (std::size_t i = 0; i < 256; ++i) {
        bytes[3 * i] = static_cast<std::uint8_t>(GreyPalette[i].red * 4);
        bytes[3 * i + 1] = static_cast<std::uint8_t>(GreyPalette[i].green * 4);
        bytes[3 * i + 2] = static_cast<std::uint8_t>(GreyPalette[i].blue * 4);
    }
    return bytes;
}

} // namespace nebulo
