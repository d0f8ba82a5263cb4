// Making pictures: the fitted size, area averaging against a brute-force model, and the display
// bitmap read back as a picture of palette indices and as RGB.
#include "imaging/NEBULOLIB.h"
#include "platform/ByteOrder.h"
#include "raster/DisplayBitmapPicture.h"
#include "raster/FitWithin.h"
#include "raster/IndexedToRgb.h"
#include "raster/RoundedDivision.h"
#include "raster/ScaleDown.h"
#include "tests/support/RenderSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nebulo {
namespace {

struct FitCase {
    std::int32_t width, height, boxWidth, boxHeight, fitWidth, fitHeight;
};

TEST(FitWithin, KeepsProportionsAndNeverEnlarges)
{
    const FitCase cases[] = {
        {100, 50, 371, 289, 100, 50},      // fits: its own size
        {371, 289, 371, 289, 371, 289},    // exactly the box
        {3277, 2458, 371, 289, 371, 278},  // the width limits: 2458 * 371 / 3277 = 278.3
        {1603, 1202, 371, 289, 371, 278},  // 278.2
        {1202, 1603, 371, 289, 217, 289},  // the height limits: 1202 * 289 / 1603 = 216.7
        {400, 200, 300, 300, 300, 150},    // exact ratio
        {3, 2, 2, 2, 2, 1},                // 1.33 rounds down
        {2, 3, 2, 2, 1, 2},
        {5, 2, 4, 4, 4, 2},                // 1.6 rounds up
        {8, 3, 4, 4, 4, 2},                // 1.5: halves up
        {10000, 1, 100, 100, 100, 1},      // never below one pixel
        {1, 10000, 100, 100, 1, 100},
        {100, 100, 0, 50, 0, 0},           // no box
        {0, 100, 50, 50, 0, 0},            // no picture
    };
    for (const FitCase& c : cases) {
        std::int32_t w = -1, h = -1;
        FitWithin(c.width, c.height, c.boxWidth, c.boxHeight, w, h);
        EXPECT_EQ(w, c.fitWidth) << c.width << " x " << c.height << " in " << c.boxWidth << " x " << c.boxHeight;
        EXPECT_EQ(h, c.fitHeight) << c.width << " x " << c.height << " in " << c.boxWidth << " x " << c.boxHeight;
    }
}

std::vector<std::uint8_t> RandomPicture(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t state = seed * 2654435761u + 1; // xorshift: quick enough for large pictures
    for (auto& p : pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        p = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

// The model: every source pixel split into width x height equal parts, so that each target pixel
// covers whole parts; its value is the mean of the parts under it, rounded halves up.
std::vector<std::uint8_t> Supersampled(const std::vector<std::uint8_t>& source, std::int32_t sw, std::int32_t sh,
                                       std::int32_t width, std::int32_t height)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height * 3));
    const std::int64_t parts = std::int64_t{sw} * sh; // parts under one target pixel
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                std::int64_t sum = 0;
                for (std::int64_t py = std::int64_t{y} * sh; py < std::int64_t{y + 1} * sh; ++py)
                    for (std::int64_t px = std::int64_t{x} * sw; px < std::int64_t{x + 1} * sw; ++px)
                        sum += source[static_cast<std::size_t>(((py / height) * sw + px / width) * 3 + c)];
                out[static_cast<std::size_t>((y * width + x) * 3 + c)] = static_cast<std::uint8_t>((2 * sum + parts) / (2 * parts));
            }
    return out;
}

struct ScaleCase {
    std::int32_t sw, sh, width, height;
};

TEST(ScaleDownRgb, EqualsTheAreaMeansOfTheModel)
{
    const ScaleCase cases[] = {
        {4, 4, 2, 2},   {6, 4, 3, 2},  {7, 5, 3, 2},  {10, 10, 3, 3}, {13, 1, 4, 1}, {1, 13, 1, 5},
        {5, 9, 5, 4},   {9, 5, 2, 5},  {17, 11, 5, 7}, {31, 29, 7, 6}, {12, 8, 1, 1}, {6, 6, 6, 6},
        {20, 3, 19, 2}, {3, 20, 2, 19},
    };
    std::uint32_t seed = 1;
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " -> " << c.width << " x " << c.height);
        const auto source = RandomPicture(c.sw, c.sh, seed++);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(c.width * c.height * 3), 0xEE);
        ScaleDownRgb({source.data(), c.sw * 3, c.sw, c.sh}, c.width, c.height, scaled.data(), c.width * 3);
        EXPECT_EQ(scaled, Supersampled(source, c.sw, c.sh, c.width, c.height));
    }
}

TEST(ScaleDownRgb, FollowsStridesAndLeavesTheirPaddingAlone)
{
    const std::int32_t sw = 9, sh = 7, width = 4, height = 3;
    const auto packed = RandomPicture(sw, sh, 77);
    // The same picture in rows of 32 bytes, and a target with rows of 16 bytes.
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(32 * sh), 0xAA);
    for (int y = 0; y < sh; ++y)
        std::copy_n(packed.begin() + y * sw * 3, sw * 3, padded.begin() + y * 32);
    std::vector<std::uint8_t> target(static_cast<std::size_t>(16 * height), 0x55);
    ScaleDownRgb({padded.data(), 32, sw, sh}, width, height, target.data(), 16);

    const auto expected = Supersampled(packed, sw, sh, width, height);
    for (int y = 0; y < height; ++y) {
        EXPECT_TRUE(std::equal(expected.begin() + y * width * 3, expected.begin() + (y + 1) * width * 3,
                               target.begin() + y * 16));
        for (int i = width * 3; i < 16; ++i) EXPECT_EQ(target[static_cast<std::size_t>(y * 16 + i)], 0x55);
    }
}

TEST(ScaleDownRgb, KeepsAFlatPictureFlatWhateverTheSizes)
{
    // Odd ratios on a picture large enough for the wide sums: every mean of equal values is the value.
    const std::int32_t sw = 3277, sh = 2458;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(sw) * sh * 3);
    for (std::size_t i = 0; i < source.size(); i += 3) {
        source[i] = 252;
        source[i + 1] = 17;
        source[i + 2] = 0;
    }
    std::int32_t width = 0, height = 0;
    FitWithin(sw, sh, 371, 289, width, height);
    std::vector<std::uint8_t> target(static_cast<std::size_t>(width * height * 3));
    ScaleDownRgb({source.data(), sw * 3, sw, sh}, width, height, target.data(), width * 3);
    for (std::size_t i = 0; i < target.size(); i += 3) {
        ASSERT_EQ(target[i], 252);
        ASSERT_EQ(target[i + 1], 17);
        ASSERT_EQ(target[i + 2], 0);
    }
}

TEST(ScaleDownRgb, WholeRatiosOnAPictureTooLargeFor32BitSums)
{
    // 4400 x 4000 bright pixels (240 to 255): their weighted sums no longer fit 32 bits, as for the
    // display picture of the largest sensors. Shrunk by 4 each target pixel is the mean of a 4 x 4
    // block.
    const std::int32_t sw = 4400, sh = 4000, width = 1100, height = 1000;
    auto source = RandomPicture(sw, sh, 4);
    for (auto& p : source) p |= 0xF0;
    std::vector<std::uint8_t> target(static_cast<std::size_t>(width * height * 3));
    ScaleDownRgb({source.data(), sw * 3, sw, sh}, width, height, target.data(), width * 3);
    for (std::int32_t y = 0; y < height; y += 37)
        for (std::int32_t x = 0; x < width; x += 13)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += source[(static_cast<std::size_t>(4 * y + dy) * sw + static_cast<std::size_t>(4 * x + dx)) * 3 +
                                      static_cast<std::size_t>(c)];
                ASSERT_EQ(target[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)],
                          (sum + 8) / 16)
                    << x << "," << y << " channel " << c;
            }
}

// A display bitmap of a small ramp frame.
TMemoryStream RampBitmap(std::int16_t columns, std::int16_t rows)
{
    std::vector<std::uint16_t> values;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) values.push_back(static_cast<std::uint16_t>(1000 + 37 * x + 101 * y));
    auto samples = test::SampleStream(values);
    auto table = std::make_unique<TStretchTable>();
    BuildStretchTable(*table, 1000, static_cast<std::uint16_t>(1000 + 37 * columns + 101 * rows), 0, 255);
    TMemoryStream bitmap;
    WriteDisplayBitmap(samples, GreyPalette, rows, columns, ChooseZoomFactor(columns), *table, bitmap);
    return bitmap;
}

TEST(DisplayBitmapRgb, LooksEachByteUpInThePaletteTopRowFirst)
{
    for (const auto& [columns, rows] : {std::pair<std::int16_t, std::int16_t>{4, 3}, {23, 37}, {300, 200}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        const TMemoryStream bitmap = RampBitmap(columns, rows);
        const auto bytes = bitmap.Bytes();
        std::vector<std::uint8_t> pixels;
        std::int32_t width = 0, height = 0;
        ASSERT_TRUE(DisplayBitmapRgb(bytes, pixels, width, height));
        ASSERT_EQ(width, static_cast<std::int32_t>(LittleEndian32(bytes, 18)));
        ASSERT_EQ(height, static_cast<std::int32_t>(LittleEndian32(bytes, 22)));
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height * 3));
        // The indexed picture is a view of the bitmap's own pixel array.
        TIndexedView picture;
        ASSERT_TRUE(DisplayBitmapPicture(bytes, picture));
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* at = &bytes[static_cast<std::size_t>(1078 + (height - 1 - y) * width + x)];
                ASSERT_EQ(picture.first + y * picture.stride + x, at) << x << "," << y;
                const TPaletteEntry colour = GreyPalette[*at];
                const std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 3)];
                ASSERT_EQ(p[0], colour.red * 4) << x << "," << y;
                ASSERT_EQ(p[1], colour.green * 4) << x << "," << y;
                ASSERT_EQ(p[2], colour.blue * 4) << x << "," << y;
            }
        for (std::size_t i = 0; i < 256; ++i) {
            EXPECT_EQ(picture.palette[i].red, GreyPalette[i].red * 4) << i;
            EXPECT_EQ(picture.palette[i].green, GreyPalette[i].green * 4) << i;
            EXPECT_EQ(picture.palette[i].blue, GreyPalette[i].blue * 4) << i;
        }
    }
}

TEST(DisplayBitmapRgb, EmptyForWidthZeroAndFalseForWhatIsNotSuchABitmap)
{
    std::vector<std::uint8_t> pixels{1, 2, 3};
    std::int32_t width = -1, height = -1;
    const TMemoryStream narrow = RampBitmap(2, 2); // narrower than four display columns
    EXPECT_TRUE(DisplayBitmapRgb(narrow.Bytes(), pixels, width, height));
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    const TMemoryStream good = RampBitmap(40, 30);
    const auto bytes = good.Bytes();
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    for (const Damage d : {Damage{"magic", 0, 'X'}, Damage{"bits per pixel", 28, 24}, Damage{"compression", 30, 1},
                           Damage{"pixel array offset", 12, 0x10}}) {
        auto damaged = copy;
        damaged[d.at] = d.value;
        pixels = {1};
        EXPECT_FALSE(DisplayBitmapRgb(damaged, pixels, width, height)) << d.what;
        EXPECT_TRUE(pixels.empty()) << d.what;
    }
    const std::vector<std::uint8_t> cut(copy.begin(), copy.end() - 1);
    EXPECT_FALSE(DisplayBitmapRgb(cut, pixels, width, height));
    TIndexedView picture{copy.data(), 1, 1, 1, {}};
    EXPECT_FALSE(DisplayBitmapPicture(cut, picture));
    EXPECT_EQ(picture.first, nullptr);
    EXPECT_EQ(picture.width, 0);

    // A palette that declares fewer colours: the entries beyond them are black.
    auto few = copy;
    few[46] = 2;
    ASSERT_TRUE(DisplayBitmapPicture(few, picture));
    EXPECT_EQ(picture.palette[1].red, GreyPalette[1].red * 4);
    EXPECT_EQ(picture.palette[1].green, GreyPalette[1].green * 4);
    EXPECT_EQ(picture.palette[2].red + picture.palette[2].green + picture.palette[2].blue, 0);
    EXPECT_EQ(picture.palette[255].red + picture.palette[255].green + picture.palette[255].blue, 0);
}

TEST(IndexedToRgb, LooksUpEveryByteAndLeavesTheTargetsPaddingAlone)
{
    TIndexedView picture;
    for (std::size_t i = 0; i < 256; ++i)
        picture.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)};
    // 5 x 3 indices in rows of 8 bytes, walked bottom row first (negative stride).
    std::vector<std::uint8_t> indices(24);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 37);
    picture.first = indices.data() + 16;
    picture.stride = -8;
    picture.width = 5;
    picture.height = 3;
    std::vector<std::uint8_t> target(3 * 16, 0xAB);
    IndexedToRgb(picture, target.data(), 16);
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint8_t got = target[y * 16 + i];
            if (i >= 15) {
                EXPECT_EQ(got, 0xAB) << "padding of row " << y;
                continue;
            }
            const TRgb colour = picture.palette[indices[(2 - y) * 8 + i / 3]];
            EXPECT_EQ(got, i % 3 == 0 ? colour.red : i % 3 == 1 ? colour.green : colour.blue) << y << ", " << i;
        }
}

// The scaler's last step: sum / divisor rounded halves up, by one multiplication for divisors
// below 2^28 and through double precision above. Both ways against exact whole-number division,
// at the sums where rounding turns (just below, at and just above each half) and at the largest
// sums, for divisors small, odd, of a power of two, and at the edge of the multiplication's range.
TEST(RoundedDivision, EqualsExactDivisionAtEveryTurn)
{
    const std::int64_t divisors[] = {2, 3, 7, 96, 4096, 11190272, 44761088, 151397248, (1 << 28) - 1, 1 << 28,
                                     (std::int64_t{1} << 30) + 12345, 1073676289 /* 32767 x 32767 */};
    for (const std::int64_t d : divisors) {
        SCOPED_TRACE(d);
        const TRoundedDivisor divisor(d);
        for (std::int64_t q = 0; q <= 255; ++q)
            for (const std::int64_t edge : {q * d - d / 2, q * d + (d - 1) / 2, q * d + d / 2}) // the turns about q
                for (std::int64_t sum = edge - 2; sum <= edge + 2; ++sum) {
                    if (sum < 0 || 2 * sum > 511 * d) continue;
                    const auto exact = static_cast<std::uint8_t>((2 * sum + d) / (2 * d));
                    ASSERT_EQ(divisor.Rounded<false>(static_cast<std::uint64_t>(sum)), exact) << sum;
                    if (TRoundedDivisor::Magic(d)) {
                        ASSERT_EQ(divisor.Rounded<true>(static_cast<std::uint64_t>(sum)), exact) << sum;
                    }
                }
    }
    EXPECT_FALSE(TRoundedDivisor::Magic(1));
    EXPECT_FALSE(TRoundedDivisor::Magic(1 << 28));
    EXPECT_TRUE(TRoundedDivisor::Magic((1 << 28) - 1));
}

} // namespace
} // namespace nebulo
