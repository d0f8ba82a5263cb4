// The display bitmap: headers, palette, and which source pixel each display byte shows.
#include "app/flow/SelectionFlow.h"
#include "imaging/NEBULOLIB.h"
#include "platform/Bytes.h"
#include "platform/Errors.h"
#include "tests/support/RenderSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nebulo {
namespace {

using test::Contents;
using test::SampleStream;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPixels = 1078;

// The bitmap drawn the plain way: every source pixel's cell from ComputePixelCell, every display
// pixel written with its own position and a one-byte write, last row first; writes outside the
// pixel array are dropped.
void ReferenceBitmap(TMemoryStream& samples, const TGreyPalette& palette, std::int16_t rows, std::int16_t columns,
                     float zoom, const TStretchTable& table, TMemoryStream& bitmap)
{
    std::int32_t c0 = 0, r0 = 0, width = 0, height = 0;
    ComputePixelCell(columns, rows, columns, rows, zoom, c0, r0, width, height);
    const std::int64_t stride = width - width % 4;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const auto b = static_cast<std::uint8_t>(value >> (8 * i));
            bitmap.Write(&b, 1);
        }
    };
    bitmap.SetPosition(0);
    put('B', 1);
    put('M', 1);
    put(static_cast<std::uint32_t>(1078 + height * stride), 4);
    put(0, 2);
    put(0, 2);
    put(1078, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(stride), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(8, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    for (const auto& colour : palette) {
        put(colour.blue * 4u, 1);
        put(colour.green * 4u, 1);
        put(colour.red * 4u, 1);
        put(0, 1);
    }
    for (std::int64_t i = 0; i < height * stride; ++i) put(0, 1);
    const auto end = static_cast<std::int64_t>(bitmap.Position());

    for (std::int32_t y = rows; y >= 1 && columns >= 1; --y) {
        samples.SetPosition(static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(columns) * 2);
        for (std::int32_t x = 1; x <= columns; ++x) {
            std::uint8_t sample[2];
            samples.Read(sample, 2);
            const auto p = static_cast<std::uint8_t>(table[static_cast<std::size_t>(sample[0] | sample[1] << 8)]);
            std::int32_t c1 = 0, r1 = 0;
            ComputePixelCell(x, y, columns, rows, zoom, c0, r0, c1, r1);
            for (std::int32_t c = c0; c <= c1; ++c) {
                for (std::int32_t r = r0; r <= r1; ++r) {
                    const std::int64_t position = end - r * stride + c - 2;
                    if (position < 1078 || position >= end) continue;
                    bitmap.SetPosition(static_cast<std::size_t>(position));
                    bitmap.Write(&p, 1);
                }
            }
        }
    }
}

// Sample values 0..255 map to themselves, so that a sample is its own grey index.
const TStretchTable& IdentityTable()
{
    static const auto table = [] {
        auto t = std::make_unique<TStretchTable>();
        BuildStretchTable(*t, 0, 255, 0, 255);
        return t;
    }();
    return *table;
}

// A frame whose pixel (x, y) holds g(x, y) = 16 * y + x (x, y from 1; at most 15 columns).
std::vector<std::uint16_t> NumberedFrame(int columns, int rows)
{
    std::vector<std::uint16_t> values;
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= columns; ++x) values.push_back(static_cast<std::uint16_t>(16 * y + x));
    return values;
}
constexpr std::uint8_t g(int x, int y) { return static_cast<std::uint8_t>(16 * y + x); }

Bytes Render(const std::vector<std::uint16_t>& values, std::int16_t columns, std::int16_t rows, float zoom,
             const TStretchTable& table = IdentityTable())
{
    auto samples = SampleStream(values);
    TMemoryStream bitmap;
    WriteDisplayBitmap(samples, GreyPalette, rows, columns, zoom, table, bitmap);
    EXPECT_EQ(bitmap.Position(), bitmap.Size()) << "the position stands behind the bitmap";
    return Contents(bitmap);
}

// The pixel array as shown, top row first.
std::vector<Bytes> ShownRows(const Bytes& bitmap)
{
    const std::uint32_t width = LittleEndian32(bitmap, 18), height = LittleEndian32(bitmap, 22);
    std::vector<Bytes> shown;
    for (std::uint32_t j = height; j-- > 0;) {
        const auto start = bitmap.begin() + static_cast<std::ptrdiff_t>(kPixels + j * width);
        shown.emplace_back(start, start + width);
    }
    return shown;
}

TEST(DisplayBitmap, GreyPaletteLevels)
{
    struct Case {
        std::size_t index;
        TPaletteEntry rgb;
    };
    const Case cases[] = {{0, {0, 0, 0}},       {1, {0, 1, 0}},       {2, {0, 0, 1}},       {3, {1, 0, 0}},
                          {4, {1, 1, 1}},       {5, {1, 2, 1}},       {250, {62, 62, 63}},  {251, {63, 62, 62}},
                          {252, {63, 63, 63}},  {253, {63, 63, 63}},  {254, {63, 63, 63}},  {255, {63, 63, 63}}};
    for (const auto& c : cases) {
        const auto& e = GreyPalette[c.index];
        EXPECT_EQ(e.red, c.rgb.red) << c.index;
        EXPECT_EQ(e.green, c.rgb.green) << c.index;
        EXPECT_EQ(e.blue, c.rgb.blue) << c.index;
    }
}

TEST(DisplayBitmap, HeadersAndPalette)
{
    const Bytes bitmap = Render(NumberedFrame(4, 3), 4, 3, 1.0f);
    ASSERT_EQ(bitmap.size(), 1094u);
    EXPECT_EQ(bitmap[0], 'B');
    EXPECT_EQ(bitmap[1], 'M');
    EXPECT_EQ(LittleEndian32(bitmap, 2), 1094u) << "file size";
    EXPECT_EQ(LittleEndian32(bitmap, 6), 0u) << "reserved";
    EXPECT_EQ(LittleEndian32(bitmap, 10), 1078u) << "pixel array offset";
    EXPECT_EQ(LittleEndian32(bitmap, 14), 40u) << "information header size";
    EXPECT_EQ(LittleEndian32(bitmap, 18), 4u) << "width";
    EXPECT_EQ(LittleEndian32(bitmap, 22), 4u) << "height";
    EXPECT_EQ(LittleEndian16(bitmap, 26), 1u) << "planes";
    EXPECT_EQ(LittleEndian16(bitmap, 28), 8u) << "bits per pixel";
    for (std::size_t offset = 30; offset < 54; offset += 4) EXPECT_EQ(LittleEndian32(bitmap, offset), 0u) << "offset " << offset;

    EXPECT_EQ(Bytes(bitmap.begin() + 54, bitmap.begin() + 62), (Bytes{0, 0, 0, 0, 0, 4, 0, 0}));
    EXPECT_EQ(Bytes(bitmap.begin() + 1074, bitmap.begin() + 1078), (Bytes{252, 252, 252, 0}))
        << "palette entry 255; display column 1 of the bottom row is not written into its last byte";
    for (std::size_t i = 0; i < 256; ++i) {
        const auto& e = GreyPalette[i];
        const Bytes expected{static_cast<std::uint8_t>(4 * e.blue), static_cast<std::uint8_t>(4 * e.green),
                             static_cast<std::uint8_t>(4 * e.red), 0};
        EXPECT_EQ(Bytes(bitmap.begin() + static_cast<std::ptrdiff_t>(54 + 4 * i),
                        bitmap.begin() + static_cast<std::ptrdiff_t>(58 + 4 * i)),
                  expected)
            << "palette entry " << i;
    }
}

// Small frames byte for byte, as shown from the top row down.
TEST(DisplayBitmap, SmallFramesByteForByte)
{
    struct Case {
        const char* description;
        std::int16_t columns, rows;
        float zoom;
        std::vector<Bytes> shown;
    };
    const Case cases[] = {
        // W = 5, H = 4, S = 4. Cells two pixels wide and high overlap their neighbours; display
        // column 1 lands on the last byte of the row below, display column 5 on the first of the
        // row above. Column 1 of the bottom row would land at 1077 and is dropped.
        {"4 x 3 at 1.0", 4, 3, 1.0f,
         {{g(2, 1), g(3, 1), g(4, 1), g(4, 1)},
          {g(2, 1), g(3, 1), g(4, 1), g(4, 1)},
          {g(2, 2), g(3, 2), g(4, 2), g(1, 1)},
          {g(2, 3), g(3, 3), g(4, 3), g(1, 2)}}},
        // W = H = S = 4: two source pixels fall on each display pixel, the last written shows.
        // The top row's last byte is never written.
        {"8 x 8 at 0.5", 8, 8, 0.5f,
         {{g(5, 1), g(7, 1), g(8, 1), 0},
          {g(5, 4), g(7, 4), g(8, 4), g(3, 1)},
          {g(5, 6), g(7, 6), g(8, 6), g(3, 4)},
          {g(5, 8), g(7, 8), g(8, 8), g(3, 6)}}},
        // Column factor 1.5: W = H = 4, cells two wide at columns 1-2 and 3-4. Display column 1
        // lands on the last byte of the row below; no cell reaches column 5, so the top row's last
        // byte stays 0.
        {"2 x 3 at 1.0", 2, 3, 1.0f,
         {{g(1, 1), g(2, 1), g(2, 1), 0},
          {g(1, 1), g(2, 1), g(2, 1), g(1, 1)},
          {g(1, 2), g(2, 2), g(2, 2), g(1, 1)},
          {g(1, 3), g(2, 3), g(2, 3), g(1, 2)}}},
    };
    for (const auto& c : cases) {
        const Bytes bitmap = Render(NumberedFrame(c.columns, c.rows), c.columns, c.rows, c.zoom);
        const std::size_t size = kPixels + c.shown.size() * c.shown[0].size();
        ASSERT_EQ(bitmap.size(), size) << c.description;
        EXPECT_EQ(LittleEndian32(bitmap, 2), size) << c.description;
        EXPECT_EQ(ShownRows(bitmap), c.shown) << c.description;
    }
}

TEST(DisplayBitmap, SizesOfLargerFrames)
{
    struct Case {
        std::int16_t columns, rows;
        std::uint32_t width, height; // declared: S and H
    };
    const Case cases[] = {
        {100, 100, 100, 101}, // W = 101
        {384, 288, 420, 317}, // W = 423: the top row's last two display columns fall past the end
        {765, 510, 344, 258},
        {2, 2, 0, 3},         // W = 3: no pixel array
        {0, 0, 0, 1},
        {1, 1, 0, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> values(static_cast<std::size_t>(c.columns * c.rows), 200);
        const Bytes bitmap = Render(values, c.columns, c.rows, ChooseZoomFactor(c.columns));
        const std::size_t size = kPixels + std::size_t{c.width} * c.height;
        EXPECT_EQ(bitmap.size(), size) << c.columns << " x " << c.rows;
        EXPECT_EQ(LittleEndian32(bitmap, 2), size) << c.columns << " x " << c.rows;
        EXPECT_EQ(LittleEndian32(bitmap, 18), c.width) << c.columns << " x " << c.rows;
        EXPECT_EQ(LittleEndian32(bitmap, 22), c.height) << c.columns << " x " << c.rows;
        EXPECT_EQ(bitmap[1077], 0) << "palette entry 255 keeps its last byte";
    }
}

// The 384 x 288 frame at 1.1: the top display row's columns 422 and 423 would land at the end of
// the pixel array and one byte past it. Nothing is written there, and the bytes the frame does
// reach at the top right show its first row.
TEST(DisplayBitmap, WritesPastTheEndAreDropped)
{
    std::vector<std::uint16_t> values(384 * 288, 10);
    for (std::size_t x = 0; x < 384; ++x) values[x] = 90; // the first source row
    const Bytes bitmap = Render(values, 384, 288, ChooseZoomFactor(384));
    ASSERT_EQ(bitmap.size(), kPixels + 420u * 317u);
    const auto shown = ShownRows(bitmap);
    EXPECT_EQ(shown[0].back(), 90);
    EXPECT_EQ(shown[0].front(), 90);
    EXPECT_EQ(shown[2].front(), 10) << "the row below the first source row's cells";
}

// 16-bit camera data stored with BZERO 32768: samples above 32767 get their grey from their own
// entries of the table.
TEST(DisplayBitmap, SamplesAboveSignedRange)
{
    auto table = std::make_unique<TStretchTable>();
    BuildStretchTable(*table, 30000, 40000, 0, 255);
    // 8 x 8 at 0.5 shows (5,1) (7,1) (8,1) in the top row.
    std::vector<std::uint16_t> values(64, 30000);
    values[4] = 32768;  // (5, 1): T(2768 x 255 / 10000) = 70
    values[6] = 35000;  // (7, 1): 127
    values[7] = 65535;  // (8, 1): beyond the high level
    const Bytes bitmap = Render(values, 8, 8, 0.5f, *table);
    EXPECT_EQ(ShownRows(bitmap)[0], (Bytes{70, 127, 255, 0}));
}

// The grey index is the low byte of the table's entry.
TEST(DisplayBitmap, LowByteOfTheEntry)
{
    auto table = std::make_unique<TStretchTable>();
    table->fill(0);
    (*table)[1] = 0x1234;
    (*table)[2] = -2;
    const Bytes bitmap = Render({1, 2, 1, 2, 1, 2, 1, 2}, 8, 1, 1.0f, *table);
    // 8 x 1 at 1.0: row factor 6, W = 9, S = 8, H = 12; the cells cover display rows 6 to 12.
    const auto shown = ShownRows(bitmap);
    ASSERT_EQ(shown.size(), 12u);
    for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(shown[r], Bytes(8, 0)) << "display row " << r + 1;
    for (std::size_t r = 5; r < 12; ++r)
        EXPECT_EQ(shown[r], (Bytes{0xFE, 0x34, 0xFE, 0x34, 0xFE, 0x34, 0xFE, 0xFE})) << "display row " << r + 1;
}

TEST(DisplayBitmap, ZeroRowsOrColumnsRaiseBeforeWriting)
{
    for (auto [columns, rows] : {std::pair{5, 0}, std::pair{0, 5}}) {
        auto samples = SampleStream(std::vector<std::uint16_t>(10, 1));
        TMemoryStream bitmap;
        EXPECT_THROW(WriteDisplayBitmap(samples, GreyPalette, static_cast<std::int16_t>(rows),
                                        static_cast<std::int16_t>(columns), 1.0f, IdentityTable(), bitmap),
                     FloatZeroDivide)
            << columns << " x " << rows;
        EXPECT_EQ(bitmap.Size(), 0u) << columns << " x " << rows;
    }
}

// A picture beyond 256 MiB is refused before anything is allocated: one column of 32767 rows is
// widened to 65534 x 32768 display pixels, and a zoom of 40000 would even overflow the 32-bit
// file size field.
TEST(DisplayBitmap, OversizedBitmapRaises)
{
    struct Case {
        std::int16_t columns, rows;
        float zoom;
        const char* message;
    };
    const Case cases[] = {
        {1, 32767, 1.0f, "The frame of 1 x 32767 pixels would make a display picture of 65534 x 32768 pixels, too large to show"},
        {1, 1, 40000.0f, "The frame of 1 x 1 pixels would make a display picture of 80000 x 80000 pixels, too large to show"},
    };
    for (const auto& c : cases) {
        auto samples = SampleStream(std::vector<std::uint16_t>(static_cast<std::size_t>(c.columns) * static_cast<std::size_t>(c.rows), 1));
        TMemoryStream bitmap;
        try {
            WriteDisplayBitmap(samples, GreyPalette, c.rows, c.columns, c.zoom, IdentityTable(), bitmap);
            ADD_FAILURE() << "no error for " << c.columns << " x " << c.rows;
        } catch (const DisplayTooLarge& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(bitmap.Size(), 0u);
    }
}

// --- Against the plain per-pixel drawing ------------------------------------------------------

struct Shape {
    std::int16_t columns, rows;
    float zoom;
};

std::ostream& operator<<(std::ostream& os, const Shape& s)
{
    return os << s.columns << " x " << s.rows << " at " << s.zoom;
}

const TStretchTable& RandomTable()
{
    static const auto table = [] {
        auto t = std::make_unique<TStretchTable>();
        std::mt19937 random(7);
        for (auto& entry : *t) entry = static_cast<std::int16_t>(random());
        return t;
    }();
    return *table;
}

std::vector<std::uint16_t> RandomSamples(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint16_t> values(count);
    for (auto& v : values) v = static_cast<std::uint16_t>(random());
    return values;
}

TEST(DisplayBitmap, SameBytesAsThePlainPixelLoop)
{
    const Shape shapes[] = {
        {4, 3, 1.0f},       {8, 8, 0.5f},      {1, 1, 1.0f},      {2, 2, 1.0f},       {3, 7, 1.0f},
        {7, 3, 1.0f},       {2, 3, 1.0f},      {1, 9, 1.0f},      {9, 1, 1.0f},       {3, 40, 1.0f},
        {40, 5, 1.0f},      {5, 40, 1.0f},     {13, 13, 1.1f},    {31, 17, 1.1f},     {17, 31, 1.1f},
        {290, 7, 1.1f},     {7, 290, 1.1f},    {384, 288, 1.1f},  {37, 23, 0.45f},    {23, 37, 0.45f},
        {61, 47, 0.4f},     {47, 61, 0.4f},    {600, 40, 0.5f},   {40, 600, 0.5f},    {765, 510, 0.45f},
        {11, 6, 2.5f},      {6, 11, 3.0f},     {9, 9, 3.7f},      {10, 10, 0.3f},     {12, 5, 1.7f},
        {5, 5, -1.0f},      {5, 5, 0.0f},      {3, 3, 0.0000001f},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape);
        const auto values = RandomSamples(static_cast<std::size_t>(shape.columns * shape.rows), 11);
        auto samples = SampleStream(values);
        TMemoryStream bitmap;
        WriteDisplayBitmap(samples, GreyPalette, shape.rows, shape.columns, shape.zoom, RandomTable(), bitmap);
        auto referenceSamples = SampleStream(values);
        TMemoryStream reference;
        ReferenceBitmap(referenceSamples, GreyPalette, shape.rows, shape.columns, shape.zoom, RandomTable(), reference);
        ASSERT_EQ(bitmap.Size(), reference.Size());
        EXPECT_TRUE(Contents(bitmap) == Contents(reference));
        EXPECT_EQ(samples.Position(), referenceSamples.Position()) << "behind the first row";
    }
}

// A stream that ends early fails while the last row is drawn; the pixels before the missing
// sample are drawn as the plain loop draws them.
TEST(DisplayBitmap, ShortStreamRaisesWhileDrawingTheLastRow)
{
    const Shape shape{6, 5, 1.0f};
    const auto values = RandomSamples(30, 5);
    for (std::size_t kept : {0u, 7u, 24u, 27u, 29u}) {
        SCOPED_TRACE(kept);
        const std::vector<std::uint16_t> present(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kept));
        auto samples = SampleStream(present);
        TMemoryStream bitmap;
        EXPECT_THROW(WriteDisplayBitmap(samples, GreyPalette, shape.rows, shape.columns, shape.zoom, RandomTable(), bitmap),
                     StreamReadError);
        auto referenceSamples = SampleStream(present);
        TMemoryStream reference;
        EXPECT_THROW(
            ReferenceBitmap(referenceSamples, GreyPalette, shape.rows, shape.columns, shape.zoom, RandomTable(), reference),
            StreamReadError);
        EXPECT_TRUE(Contents(bitmap) == Contents(reference));
    }
}

// The whole road for a 16-bit camera frame stored with BZERO 32768: read, levels, table, zoom,
// bitmap. The sky lies above 32767 in sample values and still spans the grey ramp.
TEST(DisplayBitmap, CameraFrameFromFile)
{
    // 4 x 3 frame; the stored value + 32768 is the sample. The levels are the smallest and the
    // largest sample, 1020 apart: divisor 4, so the sample 4 x j above the low level gets grey j.
    const int greys[] = {0, 25, 51, 64, 100, 127, 150, 200, 230, 250, 254, 255};
    std::vector<std::int16_t> raw;
    for (const int j : greys) raw.push_back(static_cast<std::int16_t>(100 + 4 * j));
    test::TempDir dir;
    const std::string path = dir.Write("camera.fit", fits::ImageFile(16, 4, 3, fits::DataInt16(raw),
                                                                     {fits::ValueCard("BZERO", "32768")}));
    // The road the viewer runs for a selected file.
    TSelection selection;
    RunSelection(path, selection);
    ASSERT_EQ(selection.outcome, TSelectionOutcome::Shown);
    EXPECT_EQ(selection.low, 32868);
    EXPECT_EQ(selection.high, 32868 + 1020);
    const Bytes bitmapBytes = Contents(selection.bitmap);
    const std::vector<Bytes> expected{{25, 51, 64, 64},    // g(2,1) g(3,1) g(4,1) g(4,1)
                                      {25, 51, 64, 64},    // the same
                                      {127, 150, 200, 0},  // g(2,2) g(3,2) g(4,2) g(1,1)
                                      {250, 254, 255, 100}}; // g(2,3) g(3,3) g(4,3) g(1,2)
    EXPECT_EQ(ShownRows(bitmapBytes), expected);
}

} // namespace
} // namespace nebulo
