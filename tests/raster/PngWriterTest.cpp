// The PNG writer in its three forms (RGB, grey, palette): pictures decoded by Qt's PNG reader
// (libpng) pixel for pixel, text keys read back, the chunk layout and CRCs, the filters, the data
// cut into IDAT chunks, and refusals.
#include "raster/PngWriter.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

namespace nebulo {
namespace {

struct Picture {
    std::int32_t width = 0, height = 0;
    std::ptrdiff_t stride = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t At(std::int32_t x, std::int32_t y, int channel) const
    {
        return bytes[static_cast<std::size_t>(y * stride + x * 3 + channel)];
    }
};

// A picture whose rows favour different filters: noise, horizontal ramps, rows repeated from the
// row above, smooth two-way gradients and flat areas. Rows are padded to stride with junk that
// must not leak into the file.
Picture MakePicture(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    Picture p{width, height, width * 3 + 5, {}};
    p.bytes.resize(static_cast<std::size_t>(p.stride * height), 0xEE);
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int v = 0;
                switch (y % 5) {
                case 0: v = static_cast<int>(random() & 0xFF); break;
                case 1: v = (x * 7 + c * 50) & 0xFF; break;
                case 2: v = y > 0 ? p.At(x, y - 1, c) : 9; break;
                case 3: v = (x * 3 + y * 2 + c) & 0xFF; break;
                default: v = 200 - c * 60; break;
                }
                p.bytes[static_cast<std::size_t>(y * p.stride + x * 3 + c)] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return p;
}

std::vector<std::uint8_t> Encode(const Picture& p, const std::vector<TPngText>& texts = {})
{
    std::vector<std::uint8_t> png;
    WriteRgbPng(p.bytes.data(), p.stride, p.width, p.height, texts, png);
    return png;
}

QImage Decode(const std::vector<std::uint8_t>& png)
{
    return QImage::fromData(QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())), "PNG");
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcOk = false;
};

std::uint32_t ReadUint32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The chunks of a PNG file after its signature; stops at the end or at a chunk running past it.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& png)
{
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = ReadUint32(&png[at]);
        if (at + 12 + length > png.size()) break;
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        chunk.crcOk = crc32(0L, &png[at + 4], 4 + length) == ReadUint32(&png[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last whole chunk";
    return chunks;
}

TEST(PngWriter, PicturesOfManyShapesDecodeToTheirPixels)
{
    const std::pair<std::int32_t, std::int32_t> shapes[] = {{1, 1}, {2, 3}, {17, 5}, {300, 7}, {64, 64}, {5, 211}};
    std::uint32_t seed = 1;
    for (const auto& [width, height] : shapes) {
        const Picture p = MakePicture(width, height, seed++);
        const QImage image = Decode(Encode(p));
        ASSERT_FALSE(image.isNull()) << width << "x" << height;
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        EXPECT_FALSE(image.hasAlphaChannel());
        int differences = 0;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                const QRgb rgb = image.pixel(x, y);
                if (qRed(rgb) != p.At(x, y, 0) || qGreen(rgb) != p.At(x, y, 1) || qBlue(rgb) != p.At(x, y, 2)) ++differences;
            }
        EXPECT_EQ(differences, 0) << width << "x" << height;
    }
}

TEST(PngWriter, HeaderTextsAndChunkLayout)
{
    const Picture p = MakePicture(300, 40, 7);
    const std::vector<TPngText> texts = {{"Thumb::Image::Width", "8192"}, {"Thumb::Image::Height", "5464"},
                                         {"Comment", "caf\xE9 \xB0"}, {"Empty", ""}};
    const std::vector<std::uint8_t> png = Encode(p, texts);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1A\n", 8), 0);

    const auto chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 7u);
    for (const auto& chunk : chunks) EXPECT_TRUE(chunk.crcOk) << chunk.type;
    EXPECT_EQ(chunks[0].type, "IHDR");
    const std::vector<std::uint8_t> ihdr = {0, 0, 1, 44, 0, 0, 0, 40, 8, 2, 0, 0, 0};
    EXPECT_EQ(chunks[0].data, ihdr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(chunks[1 + i].type, "tEXt");
        std::string expected = texts[i].key;
        expected.push_back('\0');
        expected += texts[i].value;
        EXPECT_EQ(std::string(chunks[1 + i].data.begin(), chunks[1 + i].data.end()), expected);
    }
    EXPECT_EQ(chunks[5].type, "IDAT");
    EXPECT_EQ(chunks[6].type, "IEND");
    EXPECT_TRUE(chunks[6].data.empty());

    // The filtered rows: one filter byte a row, and the heuristic uses every filter on this picture.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(40 * (1 + 300 * 3)));
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, chunks[5].data.data(), chunks[5].data.size()), Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    std::set<int> filters;
    for (std::size_t y = 0; y < 40; ++y) filters.insert(raw[y * (1 + 300 * 3)]);
    EXPECT_EQ(filters, (std::set<int>{0, 1, 2, 3, 4}));

    const QImage image = Decode(png);
    EXPECT_EQ(image.text("Thumb::Image::Width"), "8192");
    EXPECT_EQ(image.text("Thumb::Image::Height"), "5464");
    EXPECT_EQ(image.text("Comment"), QString::fromUtf8("caf\u00E9 \u00B0")); // tEXt is Latin-1
}

TEST(PngWriter, LargeDataAreCutIntoChunksOfOneMebibyte)
{
    // Noise hardly deflates: 700 x 600 x 3 bytes make two full chunks and a short one.
    Picture p{700, 600, 700 * 3, {}};
    p.bytes.resize(static_cast<std::size_t>(p.stride * p.height));
    std::mt19937 random(3);
    for (auto& b : p.bytes) b = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> png = Encode(p);
    const auto chunks = Chunks(png);
    std::vector<std::size_t> idats;
    for (const auto& chunk : chunks) {
        EXPECT_TRUE(chunk.crcOk) << chunk.type;
        if (chunk.type == "IDAT") idats.push_back(chunk.data.size());
    }
    ASSERT_EQ(idats.size(), 2u);
    EXPECT_EQ(idats[0], std::size_t{1} << 20);
    EXPECT_GT(idats[1], 0u);
    EXPECT_EQ(chunks.back().type, "IEND");
    // Noise also puts every filter to work on rows of its own, with the Paeth filter's ties.
    const QImage image = Decode(png);
    ASSERT_EQ(image.size(), QSize(700, 600));
    int differences = 0;
    for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x)
            if (image.pixel(x, y) != qRgb(p.At(x, y, 0), p.At(x, y, 1), p.At(x, y, 2))) ++differences;
    EXPECT_EQ(differences, 0);
}

// The filtered rows of a PNG with a single IDAT chunk: the filter byte of each row.
std::vector<int> RowFilters(const std::vector<Chunk>& chunks, std::int32_t height, std::size_t rowBytes)
{
    std::vector<std::uint8_t> data;
    for (const auto& chunk : chunks)
        if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (1 + rowBytes));
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, data.data(), data.size()), Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    std::vector<int> filters;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) filters.push_back(raw[y * (1 + rowBytes)]);
    return filters;
}

// Grey and palette pictures, one byte a pixel: the grey one filtered like RGB (the picture's rows
// favour every filter), the palette one left unfiltered, its entries in PLTE. The palette picture
// is also read bottom row first, through a negative stride, as a BMP stores it.
TEST(PngWriter, GreyAndPalettePicturesDecodeToTheirPixels)
{
    const std::pair<std::int32_t, std::int32_t> shapes[] = {{1, 1}, {3, 2}, {17, 5}, {300, 7}, {5, 211}};
    TPalette palette;
    std::mt19937 random(11);
    for (TRgb& colour : palette)
        colour = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    std::uint32_t seed = 20;
    for (const auto& [width, height] : shapes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        // The RGB picture's red bytes, rows padded with junk.
        const Picture rgb = MakePicture(width, height, seed++);
        const std::ptrdiff_t stride = width + 3;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride * height), 0xEE);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) bytes[static_cast<std::size_t>(y * stride + x)] = rgb.At(x, y, 0);

        std::vector<std::uint8_t> grey;
        WriteGreyPng(bytes.data(), stride, width, height, {{"Comment", "grey"}}, grey);
        const auto greyChunks = Chunks(grey);
        ASSERT_GE(greyChunks.size(), 4u);
        EXPECT_EQ(greyChunks[0].data[9], 0) << "colour type grey";
        EXPECT_EQ(greyChunks[1].type, "tEXt") << "no palette";
        const QImage greyImage = Decode(grey);
        ASSERT_EQ(greyImage.size(), QSize(width, height));
        EXPECT_TRUE(greyImage.isGrayscale());

        // The same bytes stored bottom row first, as indices into the palette.
        std::vector<std::uint8_t> flipped(bytes.size());
        for (std::int32_t y = 0; y < height; ++y)
            std::copy_n(bytes.begin() + y * stride, stride, flipped.begin() + (height - 1 - y) * stride);
        TIndexedView indexed{flipped.data() + (height - 1) * stride, -stride, width, height, palette};
        std::vector<std::uint8_t> png;
        WritePalettePng(indexed, {}, png);
        const auto chunks = Chunks(png);
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].data[9], 3) << "colour type palette";
        ASSERT_EQ(chunks[1].type, "PLTE");
        ASSERT_EQ(chunks[1].data.size(), 768u);
        EXPECT_EQ(chunks[1].data[3 * 200 + 1], palette[200].green);
        EXPECT_EQ(RowFilters(chunks, height, static_cast<std::size_t>(width)), std::vector<int>(static_cast<std::size_t>(height), 0));
        const QImage image = Decode(png);
        ASSERT_EQ(image.size(), QSize(width, height));

        int differences = 0;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t v = rgb.At(x, y, 0);
                const TRgb colour = palette[v];
                if (greyImage.pixel(x, y) != qRgb(v, v, v)) ++differences;
                if (image.pixel(x, y) != qRgb(colour.red, colour.green, colour.blue)) ++differences;
            }
        EXPECT_EQ(differences, 0);
        if (height >= 5 && width >= 17) {
            const auto filters = RowFilters(greyChunks, height, static_cast<std::size_t>(width));
            EXPECT_GT(std::set<int>(filters.begin(), filters.end()).size(), 2u) << "grey rows are filtered";
        }
    }
}

TEST(PngWriter, RefusesWhatPngCannotHold)
{
    const Picture p = MakePicture(4, 4, 1);
    std::vector<std::uint8_t> png;
    EXPECT_THROW(WriteRgbPng(p.bytes.data(), p.stride, 0, 4, {}, png), std::invalid_argument);
    EXPECT_THROW(WriteRgbPng(p.bytes.data(), p.stride, 4, 0, {}, png), std::invalid_argument);
    const TPngText bad[] = {{"", "x"}, {std::string(80, 'k'), "x"}, {"two\nlines", "x"}, {" lead", "x"},
                            {"key", std::string("a\0b", 3)}};
    for (const auto& text : bad) EXPECT_THROW(WriteRgbPng(p.bytes.data(), p.stride, 4, 4, {text}, png), std::invalid_argument) << text.key;
    EXPECT_NO_THROW(WriteRgbPng(p.bytes.data(), p.stride, 4, 4, {{std::string(79, 'k'), "x"}}, png));
    EXPECT_THROW(WriteGreyPng(p.bytes.data(), p.stride, 0, 4, {}, png), std::invalid_argument);
    EXPECT_THROW(WritePalettePng(TIndexedView{p.bytes.data(), p.stride, 4, 0, {}}, {}, png), std::invalid_argument);
    EXPECT_THROW(WritePalettePng(TIndexedView{p.bytes.data(), p.stride, 4, 4, {}}, {bad[0]}, png), std::invalid_argument);
}

} // namespace
} // namespace nebulo
