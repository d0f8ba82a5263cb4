// The image area and the bitmap decoder.
#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "platform/qt/Bitmap.h"
#include "platform/qt/Image.h"
#include "tests/qt/QtTestSupport.h"

#include <QPalette>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace nebulo {
namespace {

using test::kTeal;

// A picture of 4 × 3 pixels, each of its own colour.
QColor PixelColour(int x, int y) { return QColor(40 * x + 10, 60 * y + 20, 200); }

QImage Picture()
{
    QImage picture(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) picture.setPixelColor(x, y, PixelColour(x, y));
    return picture;
}

// A teal parent with the image area at (5, 5); the tests look at what the parent shows.
class ImageArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(40, 30);
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, kTeal);
        parent.setPalette(palette);
        image = new TImage(&parent);
        image->setGeometry(5, 5, 20, 10);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    QColor Shown(int x, int y) { return parent.grab().toImage().pixelColor(x, y); }

    QWidget parent;
    TImage* image = nullptr;
};

TEST_F(ImageArea, WithoutAPictureTheParentShows)
{
    EXPECT_TRUE(image->Picture().isNull());
    EXPECT_EQ(Shown(5, 5), kTeal);
    EXPECT_EQ(Shown(15, 10), kTeal);
}

TEST_F(ImageArea, DrawsAtTopLeftUnstretched)
{
    image->SetPicture(Picture());
    const QImage shown = parent.grab().toImage();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(shown.pixelColor(5 + x, 5 + y), PixelColour(x, y)) << x << "," << y;
    EXPECT_EQ(shown.pixelColor(5 + 4, 5), kTeal) << "nothing right of the picture";
    EXPECT_EQ(shown.pixelColor(5, 5 + 3), kTeal) << "nothing below the picture";
    EXPECT_EQ(shown.pixelColor(24, 14), kTeal);
}

TEST_F(ImageArea, ClipsAtItsEdges)
{
    image->setGeometry(5, 5, 3, 2);
    image->SetPicture(Picture());
    const QImage shown = parent.grab().toImage();
    EXPECT_EQ(shown.pixelColor(7, 6), PixelColour(2, 1));
    EXPECT_EQ(shown.pixelColor(8, 5), kTeal) << "column 3 of the picture is cut off";
    EXPECT_EQ(shown.pixelColor(5, 7), kTeal) << "row 2 of the picture is cut off";
}

TEST_F(ImageArea, KeepsItsOwnCopy)
{
    // Changed through the image handed over, or through the caller's buffer the image was built on.
    QImage source = Picture();
    image->SetPicture(source);
    source.fill(Qt::red);
    EXPECT_EQ(Shown(5, 5), PixelColour(0, 0));

    std::vector<std::uint32_t> buffer(4 * 3, 0xff00ff00u);
    image->SetPicture(QImage(reinterpret_cast<uchar*>(buffer.data()), 4, 3, QImage::Format_RGB32));
    std::fill(buffer.begin(), buffer.end(), 0xffff0000u);
    EXPECT_EQ(Shown(6, 6), QColor(0, 255, 0));

    image->SetPicture(QImage());
    EXPECT_EQ(Shown(5, 5), kTeal) << "a null picture removes the old one";
}

// An 8-bit BMP as the display bitmap writer lays it out: 14-byte file header, 40-byte information
// header, 256 palette entries (entry i is grey 4 * (i % 64)), then rows bottom-up without padding
// (width must be a multiple of 4, or 0).
std::vector<std::uint8_t> Bmp8(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> bytes(1078, 0);
    const auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(1078 + pixels.size()));
    put32(10, 1078);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 8;
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(4 * (i % 64));
        bytes[54 + 4 * i] = bytes[55 + 4 * i] = bytes[56 + 4 * i] = grey;
    }
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

TMemoryStream Stream(const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream;
    stream.Write(bytes.data(), bytes.size()); // leaves the position at the end
    return stream;
}

TEST(DecodeBitmap, DecodesAnEightBitBitmapFromTheStreamStart)
{
    // Bottom row first: the bottom row holds palette entries 1..4, the top row 61..63 and 255.
    auto bytes = Bmp8(4, 2, {1, 2, 3, 4, 61, 62, 63, 255});
    bytes[1077] = 0x77; // the fourth byte of palette entry 255, where the writer may put a pixel
    bytes.push_back(9); // two stray bytes behind the declared end, where the writer may put them
    bytes.push_back(9);
    const TMemoryStream stream = Stream(bytes);
    const QImage picture = DecodeBitmap(stream);
    ASSERT_EQ(picture.size(), QSize(4, 2));
    const auto grey = [](int level) { return QColor(level, level, level); };
    for (int x = 0; x < 4; ++x) EXPECT_EQ(picture.pixelColor(x, 1), grey(4 * (1 + x)));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.pixelColor(x, 0), grey(4 * (61 + x)));
    EXPECT_EQ(picture.pixelColor(3, 0), grey(252)) << "the palette's fourth byte is not an alpha";
    EXPECT_EQ(stream.Position(), bytes.size()) << "the stream's position is left alone";
}

TEST(DecodeBitmap, WidthZeroGivesAnEmptyPicture)
{
    for (const std::int32_t height : {1, 3}) {
        const TMemoryStream stream = Stream(Bmp8(0, height, {}));
        ASSERT_EQ(stream.Size(), 1078u);
        QImage picture;
        EXPECT_NO_THROW(picture = DecodeBitmap(stream)) << height;
        EXPECT_TRUE(picture.isNull());
    }
}

TEST(DecodeBitmap, UndecodableBytesRaiseInvalidBitmap)
{
    auto headerOnly = Bmp8(4, 2, {});
    auto notBm = Bmp8(4, 2, std::vector<std::uint8_t>(8, 1));
    notBm[0] = 'X';
    const std::string garbage = "this is not a bitmap at all, not even close to one";
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        std::vector<std::uint8_t>(garbage.begin(), garbage.end()),
        std::vector<std::uint8_t>(headerOnly.begin(), headerOnly.begin() + 30), // cut inside the header
        notBm,
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TMemoryStream stream = Stream(cases[i]);
        try {
            DecodeBitmap(stream);
            ADD_FAILURE() << "case " << i << " decoded";
        } catch (const InvalidBitmap& error) {
            EXPECT_STREQ(error.what(), "Bitmap image is not valid");
        }
    }
}

} // namespace
} // namespace nebulo
