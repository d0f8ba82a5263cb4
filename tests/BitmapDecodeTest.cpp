// The display bitmap as the viewer sees it: decoded by Qt's BMP reader, every pixel shows the
// palette colour of the grey index we wrote, the top row of the image first.
#include "imaging/NEBULOLIB.h"
#include "platform/Bytes.h"
#include "raster/DisplayBitmapPicture.h"
#include "tests/support/RenderSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

namespace nebulo {
namespace {

QImage Decode(const TMemoryStream& bitmap)
{
    const auto bytes = bitmap.Bytes();
    QImage image;
    image.loadFromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                       "BMP");
    return image;
}

QRgb PaletteColour(std::uint8_t index)
{
    const auto& e = GreyPalette[index];
    return qRgb(4 * e.red, 4 * e.green, 4 * e.blue);
}

struct Frame {
    std::int16_t columns, rows;
};

TEST(BitmapDecode, QtShowsTheGreysWeWrote)
{
    auto table = std::make_unique<TStretchTable>();
    BuildStretchTable(*table, 1000, 1000 + 255 * 4, 0, 255);
    // A portrait frame, a landscape frame at 1.1 and a wide frame at 0.4.
    for (const Frame frame : {Frame{4, 3}, Frame{23, 37}, Frame{300, 200}, Frame{1100, 90}}) {
        SCOPED_TRACE(testing::Message() << frame.columns << " x " << frame.rows);
        std::vector<std::uint16_t> values;
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.columns; ++x) values.push_back(static_cast<std::uint16_t>(900 + (7 * x + 13 * y) % 1300));
        auto samples = test::SampleStream(values);
        TMemoryStream bitmap;
        WriteDisplayBitmap(samples, GreyPalette, frame.rows, frame.columns, ChooseZoomFactor(frame.columns), *table,
                           bitmap);

        const QImage image = Decode(bitmap);
        ASSERT_FALSE(image.isNull());
        const auto bytes = bitmap.Bytes();
        const auto width = static_cast<int>(LittleEndian32(bytes, 18));
        const auto height = static_cast<int>(LittleEndian32(bytes, 22));
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        // The pixel array stores the bottom row first.
        for (int row = 0; row < height; ++row) {
            const std::size_t start = 1078 + static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(width);
            for (int column = 0; column < width; ++column) {
                const std::uint8_t index = bytes[start + static_cast<std::size_t>(column)];
                ASSERT_EQ(image.pixel(column, row), PaletteColour(index)) << "pixel (" << column << ", " << row << ")";
            }
        }

        // Our own reading of the bitmap, which the thumbnailer uses, sees the same picture.
        std::vector<std::uint8_t> rgb;
        std::int32_t rgbWidth = 0, rgbHeight = 0;
        ASSERT_TRUE(DisplayBitmapRgb(bytes, rgb, rgbWidth, rgbHeight));
        ASSERT_EQ(rgbWidth, width);
        ASSERT_EQ(rgbHeight, height);
        const QImage qtRgb = image.convertToFormat(QImage::Format_RGB888);
        for (int row = 0; row < height; ++row)
            ASSERT_TRUE(std::equal(rgb.begin() + row * width * 3, rgb.begin() + (row + 1) * width * 3, qtRgb.constScanLine(row)))
                << "row " << row;
    }
}

// The 4 x 3 frame at 1.0 from its pixel values: the top-left display pixel shows pixel (2, 1),
// the bottom-right one pixel (1, 2); the brightest grey is 252, not 255.
TEST(BitmapDecode, GreysOfKnownPixels)
{
    auto table = std::make_unique<TStretchTable>();
    BuildStretchTable(*table, 0, 255, 0, 255);
    const std::vector<std::uint16_t> values{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 255};
    auto samples = test::SampleStream(values);
    TMemoryStream bitmap;
    WriteDisplayBitmap(samples, GreyPalette, 3, 4, 1.0f, *table, bitmap);
    const QImage image = Decode(bitmap);
    ASSERT_EQ(image.size(), QSize(4, 4));
    EXPECT_EQ(image.pixel(0, 0), qRgb(4, 4, 4));       // sample 4: palette entry 4, level 1
    EXPECT_EQ(image.pixel(3, 3), qRgb(16, 16, 16));    // sample 16
    EXPECT_EQ(image.pixel(2, 3), qRgb(252, 252, 252)); // sample 255
    EXPECT_EQ(image.pixel(3, 2), qRgb(0, 0, 0));       // sample 0
}

// Frames narrower than 4 display columns give a bitmap of width 0 with no pixel array, which Qt's
// reader refuses; the viewer's own decoder (DecodeBitmap) tells such a bitmap apart and shows an
// empty picture instead of reporting an error.
TEST(BitmapDecode, WidthZeroIsRefused)
{
    for (const Frame frame : {Frame{2, 2}, Frame{1, 1}, Frame{0, 0}}) {
        auto samples = test::SampleStream(std::vector<std::uint16_t>(static_cast<std::size_t>(frame.columns * frame.rows), 9));
        TMemoryStream bitmap;
        WriteDisplayBitmap(samples, GreyPalette, frame.rows, frame.columns, 1.0f, StretchTable, bitmap);
        ASSERT_EQ(bitmap.Size(), 1078u);
        EXPECT_TRUE(Decode(bitmap).isNull()) << frame.columns << " x " << frame.rows;
    }
}

} // namespace
} // namespace nebulo
