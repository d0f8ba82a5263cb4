#include "app/flow/FramePicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace nebulo {
namespace {

// The first halving made straight from the samples is the frame picture's 2 x 2 means, channel by
// channel, rounded halves up: with colours whose channels reach 255 (the widest sums), a table
// that sends samples to every index, and streams that lack rows at the end.
TEST(FrameHalving, IsTheFramePictureHalved)
{
    std::mt19937 random(19);
    TStretchTable table{};
    for (auto& entry : table) entry = static_cast<std::int16_t>(random() & 0x7fff);
    table[0xffff] = 0x00ff; // the last index
    std::array<std::uint8_t, 768> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint8_t>(random());
    colours[3 * 255] = colours[3 * 255 + 1] = colours[3 * 255 + 2] = 255;
    colours[0] = 9; // black is not 0: rows the stream lacks show index 0's colour

    struct Case {
        std::int32_t width, height;
        std::size_t lackedBytes; // cut from the end of the stream
    };
    // The last two are large enough to be halved in bands of rows, one per core: their seams and a
    // stream that ends inside the last band.
    const Case cases[] = {{2, 2, 0}, {16, 6, 0}, {38, 10, 0}, {16, 6, 32}, {16, 6, 1}, {16, 6, 16 * 2 * 6},
                          {2048, 2050, 0}, {2048, 2050, 2048 * 2 * 5 + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " lacking " << c.lackedBytes);
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 2);
        for (auto& b : samples) b = static_cast<std::uint8_t>(random());
        samples[0] = samples[1] = 0xff; // the sample of the last index, four times in a block
        samples[2] = samples[3] = 0xff;
        samples[2 * static_cast<std::size_t>(c.width)] = samples[2 * static_cast<std::size_t>(c.width) + 1] = 0xff;
        samples[2 * static_cast<std::size_t>(c.width) + 2] = samples[2 * static_cast<std::size_t>(c.width) + 3] = 0xff;
        samples.resize(samples.size() - c.lackedBytes);

        std::vector<std::uint8_t> frame(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
        WriteFramePicture(samples, c.width, c.height, table, frame.data(), c.width);
        const std::int32_t w = c.width / 2, h = c.height / 2;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                for (std::size_t k = 0; k < 3; ++k) {
                    unsigned sum = 2;
                    for (std::int32_t dy = 0; dy < 2; ++dy)
                        for (std::int32_t dx = 0; dx < 2; ++dx)
                            sum += colours[3 * frame[static_cast<std::size_t>((2 * y + dy) * c.width + 2 * x + dx)] + k];
                    expected[static_cast<std::size_t>(y * w + x) * 3 + k] = static_cast<std::uint8_t>(sum / 4);
                }
        if (c.lackedBytes == 0) {
            EXPECT_EQ(expected[0], 255) << "four samples of colour 255 stay 255";
        }

        std::vector<std::uint8_t> half(expected.size() + 5, 0xaa);
        WriteFrameHalving(samples, c.width, c.height, table, colours, half.data(), std::ptrdiff_t{w} * 3);
        EXPECT_EQ(std::vector<std::uint8_t>(half.begin(), half.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
        EXPECT_EQ(half.back(), 0xaa) << "nothing written behind the halving";
    }
}

} // namespace
} // namespace nebulo
