// Colour frames: a one-shot-colour camera's Bayer mosaic and a colour cube's three planes, each
// colour between its own display levels, in every picture the front ends make of them.
#include "app/flow/SelectionFlow.h"
#include "app/flow/SummaryLines.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace nebulo {
namespace {

using test::TempDir;

constexpr std::int32_t kWidth = 48, kHeight = 40;
constexpr std::uint16_t kDark = 1000, kBright = 60000;

// Five patches of 8 x 8 pixels, each a pure colour (red, green, blue, white, mid grey) on a dark
// background, at these top-left corners (x, y, from 0, the file's numbering).
struct Patch {
    const char* name;
    std::int32_t x, y;
    std::array<double, 3> colour; // the share of the bright level in red, green and blue
    TRgb shown;                   // what the picture shows inside it
};
const Patch kPatches[] = {
    {"red", 4, 4, {1, 0, 0}, {255, 0, 0}},        {"green", 20, 4, {0, 1, 0}, {0, 255, 0}},
    {"blue", 36, 4, {0, 0, 1}, {0, 0, 255}},      {"white", 4, 24, {1, 1, 1}, {255, 255, 255}},
    {"grey", 20, 24, {0.5, 0.5, 0.5}, {127, 127, 127}},
};

// The value of colour c at pixel x, y of the patch frame.
std::uint16_t PatchValue(std::int32_t x, std::int32_t y, std::size_t c)
{
    for (const Patch& p : kPatches)
        if (x >= p.x && x < p.x + 8 && y >= p.y && y < p.y + 8)
            return static_cast<std::uint16_t>(kDark + std::lround(p.colour[c] * (kBright - kDark)));
    return kDark;
}

// The patch frame as a mosaic of pattern (its first stored row's first two colours, then the
// second's) shifted by xShift columns and yShift rows, as 16-bit samples under BZERO 32768.
std::string MosaicData(const std::string& pattern, int xShift, int yShift)
{
    std::vector<std::int16_t> raw;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const char c = pattern[static_cast<std::size_t>(((y + yShift) % 2) * 2 + (x + xShift) % 2)];
            raw.push_back(static_cast<std::int16_t>(PatchValue(x, y, c == 'R' ? 0 : c == 'G' ? 1 : 2) - 32768));
        }
    return fits::DataInt16(raw);
}

std::string MosaicFile(const std::string& pattern, int xShift, int yShift, std::vector<std::string> cards = {})
{
    cards.insert(cards.begin(), fits::ValueCard("BZERO", "32768"));
    if (!pattern.empty()) cards.push_back(fits::StringCard("BAYERPAT", pattern));
    if (xShift != 0) cards.push_back(fits::IntCard("XBAYROFF", xShift));
    if (yShift != 0) cards.push_back(fits::IntCard("YBAYROFF", yShift));
    return fits::ImageFile(16, kWidth, kHeight, MosaicData(pattern.empty() ? "RGGB" : pattern, xShift, yShift), cards);
}

// The patch frame as a cube of float planes R, G, B (and more axes when asked).
std::string CubeFile(std::vector<long long> axes = {kWidth, kHeight, 3}, std::vector<std::string> cards = {})
{
    std::vector<float> values;
    for (std::size_t c = 0; c < 3; ++c)
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x) values.push_back(PatchValue(x, y, c));
    return fits::PrimaryImage(-32, axes, fits::DataFloat32(values), cards);
}

TSelection Select(const std::string& path, bool colour = true)
{
    TSelection selection;
    RunSelection(path, selection, false, TView::Auto, nullptr, colour);
    return selection;
}

// A picture's pixel at x, y (RGB rows of width pixels).
TRgb PixelOf(const std::vector<std::uint8_t>& rgb, std::int32_t width, std::int32_t x, std::int32_t y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::string Text(TRgb c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// Each patch's inside (away from its edges, where bilinear colours blend) in the frame's own
// picture, its halving (the viewer's fitted picture) and the display picture (nebulo-info --png,
// the thumbnailer) shows the patch's colour, and the background black.
void ExpectPatches(const TSelection& selection)
{
    ASSERT_NE(selection.colour.kind, TColourKind::Grey);
    const TColourFrame frame = ColourFrameOf(selection);
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(kWidth * kHeight * 3));
    WriteColourPicture(frame, *selection.colour.tables, whole.data(), kWidth * 3);
    std::vector<std::uint8_t> half(static_cast<std::size_t>(kWidth / 2 * kHeight / 2 * 3));
    WriteColourHalving(frame, *selection.colour.tables, half.data(), kWidth / 2 * 3);
    TLargeBytes display;
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(ColourDisplayPicture(selection, display, width, height));
    const std::vector<std::uint8_t> shown(display.begin(), display.end());
    // Which frame pixel each display pixel shows (the display bitmap's rows, the bottom first).
    TDisplayGeometry geometry;
    MakeDisplayGeometry(kHeight, kWidth, ChooseZoomFactor(kWidth), geometry);
    ASSERT_EQ(geometry.stride, width);
    std::vector<std::uint32_t> sources(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    DisplaySourceRows(geometry, 0, height, sources.data());
    for (const Patch& p : kPatches) {
        SCOPED_TRACE(p.name);
        for (std::int32_t y = p.y + 1; y < p.y + 7; ++y)
            for (std::int32_t x = p.x + 1; x < p.x + 7; ++x) ASSERT_EQ(Text(PixelOf(whole, kWidth, x, y)), Text(p.shown)) << x << "," << y;
        int inside = 0;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t source = sources[static_cast<std::size_t>((height - 1 - y) * width + x)];
                const auto sx = static_cast<std::int32_t>(source % kWidth), sy = static_cast<std::int32_t>(source / kWidth);
                if (source == kNoSource || sx <= p.x || sx >= p.x + 7 || sy <= p.y || sy >= p.y + 7) continue;
                ++inside;
                ASSERT_EQ(Text(PixelOf(shown, width, x, y)), Text(p.shown)) << "display " << x << "," << y;
            }
        EXPECT_GE(inside, 30);
        for (std::int32_t y = p.y / 2; y < p.y / 2 + 4; ++y)
            for (std::int32_t x = p.x / 2; x < p.x / 2 + 4; ++x)
                ASSERT_EQ(Text(PixelOf(half, kWidth / 2, x, y)), Text(p.shown)) << x << "," << y;
    }
    EXPECT_EQ(Text(PixelOf(whole, kWidth, 45, 38)), "0,0,0");
    EXPECT_EQ(Text(PixelOf(half, kWidth / 2, 22, 19)), "0,0,0");
}

// Every pattern, shifted by every offset, gives every patch its colour: the pattern is read in
// the file's order from its first stored pixel, XBAYROFF moving it by columns and YBAYROFF by rows.
// ROWORDER turns the picture around but leaves the mosaic as stored.
TEST(Colour, EveryPatternAndShiftGivesThePatchesTheirColours)
{
    TempDir dir;
    for (const std::string pattern : {"RGGB", "BGGR", "GRBG", "GBRG"})
        for (const auto& [xShift, yShift] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {3, -1}})
            for (const bool bottomUp : {false, true}) {
                SCOPED_TRACE(pattern + " shifted " + std::to_string(xShift) + "," + std::to_string(yShift) +
                             (bottomUp ? " BOTTOM-UP" : ""));
                std::vector<std::string> cards;
                if (bottomUp) cards.push_back(fits::StringCard("ROWORDER", "BOTTOM-UP"));
                const TSelection selection = Select(dir.Write("mosaic.fit", MosaicFile(pattern, xShift, yShift, cards)));
                ASSERT_EQ(selection.colour.kind, TColourKind::Mosaic);
                EXPECT_EQ(selection.lines.back(), "Colour: Bayer " + pattern);
                ExpectPatches(selection);
            }
}

TEST(Colour, APlaneCubeShowsItsPlanesAsRedGreenAndBlue)
{
    TempDir dir;
    // A BAYERPAT in a colour cube is passed over: its planes are colours already.
    const TSelection selection = Select(dir.Write("cube.fit", CubeFile({kWidth, kHeight, 3}, {fits::StringCard("BAYERPAT", "RGGB")})));
    ASSERT_EQ(selection.colour.kind, TColourKind::Planes);
    ASSERT_EQ(selection.lines.size(), 7u);
    EXPECT_EQ(selection.lines[6], "Colour: planes R, G, B") << "in place of Plane 1 of 3";
    EXPECT_EQ(selection.lines[5], "Min/Max pixel: 1000 - 60000") << "plane 1's levels, as grey";
    ExpectPatches(selection);

    // The same gzipped, and tile-compressed (floats without loss; tiles of a row, and of 3 rows).
    const std::string plain = dir.Write("plain.fit", CubeFile());
    dir.Write("cube.fit.gz", fits::GzipBytes(CubeFile()));
    ExpectPatches(Select(dir.File("cube.fit.gz")));
    for (const long tileRows : {0L, 3L}) {
        SCOPED_TRACE(tileRows);
        fits::TileCompressFile(plain, dir.File("cube.fz"), "GZIP_1", tileRows);
        const TSelection tiles = Select(dir.File("cube.fz"));
        ASSERT_EQ(tiles.colour.kind, TColourKind::Planes);
        EXPECT_EQ(tiles.lines[6], "Colour: planes R, G, B");
        ExpectPatches(tiles);
    }
}

// What stays grey, and says why where it is a mosaic Nebulo does not know; with the colour choice
// off, every output is the grey road's.
TEST(Colour, OtherFramesStayGrey)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lastLines; // after the six
    };
    const Case cases[] = {
        {"no BAYERPAT", MosaicFile("", 0, 0), {}},
        {"X-Trans", MosaicFile("", 0, 0, {fits::StringCard("BAYERPAT", "XTRANS")}),
         {"Colour: Bayer pattern XTRANS not known, shown grey"}},
        {"CMYG", MosaicFile("", 0, 0, {fits::StringCard("BAYERPAT", "CMYG")}), {"Colour: Bayer pattern CMYG not known, shown grey"}},
        {"BAYERPAT not a text", MosaicFile("", 0, 0, {fits::ValueCard("BAYERPAT", "1")}), {}},
        // NAXIS 4 with NAXIS4 = 1: three planes, but not a colour cube.
        {"NAXIS 4", CubeFile({kWidth, kHeight, 3, 1}), {"Plane 1 of 3"}},
        {"NAXIS3 = 4", CubeFile({kWidth, kHeight / 4 * 3, 4}), {"Plane 1 of 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("frame.fit", c.bytes);
        const TSelection on = Select(path, true), off = Select(path, false);
        EXPECT_EQ(on.colour.kind, TColourKind::Grey);
        ASSERT_EQ(on.outcome, TSelectionOutcome::Shown);
        EXPECT_EQ(std::vector<std::string>(on.lines.begin() + 6, on.lines.end()), c.lastLines);
        EXPECT_TRUE(on.bitmap.Bytes().size() == off.bitmap.Bytes().size() &&
                    std::equal(on.bitmap.Bytes().begin(), on.bitmap.Bytes().end(), off.bitmap.Bytes().begin()));
    }
}

// With the colour choice off a colour frame is shown exactly as before: the same lines (no colour
// line, "Plane 1 of 3" for a cube); on or off, the display bitmap, line 6 and the samples are the
// grey road's.
TEST(Colour, TheChoiceOffShowsTheGreyRoad)
{
    TempDir dir;
    std::mt19937 random(5);
    std::vector<std::int16_t> noise;
    for (std::int32_t i = 0; i < kWidth * kHeight; ++i) noise.push_back(static_cast<std::int16_t>(random() % 3000 - 1500));
    const std::string files[] = {
        MosaicFile("RGGB", 1, 0),
        CubeFile(),
        // Noise whose levels the sum of the colours' histograms gives, as the grey levels of the
        // samples do, and a pattern written in lower case with blanks.
        fits::ImageFile(16, kWidth, kHeight, fits::DataInt16(noise), {fits::StringCard("BAYERPAT", "g b r g")}),
    };
    for (const std::string& bytes : files) {
        const std::string path = dir.Write("frame.fit", bytes);
        TSelection on, off;
        RunSelection(path, on, true, TView::Auto, nullptr, true);
        RunSelection(path, off, true, TView::Auto, nullptr, false);
        ASSERT_NE(on.colour.kind, TColourKind::Grey);
        EXPECT_EQ(off.colour.kind, TColourKind::Grey);
        EXPECT_EQ(on.lines[5], off.lines[5]);
        EXPECT_EQ(on.low, off.low);
        EXPECT_EQ(on.high, off.high);
        EXPECT_TRUE(std::ranges::equal(on.bitmap.Bytes(), off.bitmap.Bytes()));
        EXPECT_TRUE(std::ranges::equal(on.samples.Bytes(), off.samples.Bytes()));
        ASSERT_EQ(on.lines.size(), off.lines.size() + (on.colour.kind == TColourKind::Mosaic ? 1u : 0u));
        EXPECT_EQ(off.lines.back(), on.colour.kind == TColourKind::Mosaic ? off.lines.back() : "Plane 1 of 3");
    }
    EXPECT_EQ(Select(dir.Write("frame.fit", files[2])).lines.back(), "Colour: Bayer GBRG");
}

// Each colour is spread between its own levels: a sky that the camera records twice as bright in
// red as in green and half as bright in blue comes out neutral grey, without any setting.
TEST(Colour, EachColourHasItsOwnLevels)
{
    TempDir dir;
    std::mt19937 random(3);
    std::normal_distribution<double> sky(0.0, 1.0);
    std::vector<std::int16_t> raw;
    for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x) {
            const double gain = (y % 2 == 0 && x % 2 == 0) ? 2.0 : (y % 2 == 1 && x % 2 == 1) ? 0.5 : 1.0; // RGGB
            raw.push_back(static_cast<std::int16_t>(std::lround(gain * (4000 + 200 * sky(random)))));
        }
    const TSelection s = Select(dir.Write("sky.fit", fits::ImageFile(16, 256, 256, fits::DataInt16(raw),
                                                                        {fits::StringCard("BAYERPAT", "RGGB")})));
    ASSERT_EQ(s.colour.kind, TColourKind::Mosaic);
    // The levels follow each colour's own 1 % and 99 % (red about twice green's, blue half).
    EXPECT_NEAR(s.colour.low[0] / 2.0, s.colour.low[1], 150.0);
    EXPECT_NEAR(s.colour.high[2] * 2.0, s.colour.high[1], 150.0);
    std::vector<std::uint8_t> half(128 * 128 * 3);
    WriteColourHalving(ColourFrameOf(s), *s.colour.tables, half.data(), 128 * 3);
    std::array<double, 3> mean{};
    for (std::size_t i = 0; i < half.size(); ++i) mean[i % 3] += half[i] / (128.0 * 128.0);
    EXPECT_NEAR(mean[0], mean[1], 6.0);
    EXPECT_NEAR(mean[2], mean[1], 6.0);
    EXPECT_GT(mean[1], 60.0);
    EXPECT_LT(mean[1], 200.0);
}

// Blank pixels are black in every colour and play no part in the levels or in their neighbours'
// colours: in a uniform mosaic a blank pixel's neighbours keep the uniform colour.
TEST(Colour, BlankPixelsAreBlackAndLeftOut)
{
    TempDir dir;
    // Red 30000, green 20000, blue 10000 everywhere but a bright corner (the high levels), and
    // two blank pixels.
    std::vector<std::int16_t> raw;
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            const int site = (y % 2) * 2 + x % 2;
            const int value = site == 0 ? 30000 : site == 3 ? 10000 : 20000;
            raw.push_back(static_cast<std::int16_t>(x >= 14 && y >= 14 ? 32000 : value));
        }
    raw[5 * 16 + 6] = raw[9 * 16 + 9] = -32768;
    const TSelection s = Select(dir.Write("blank.fit", fits::ImageFile(16, 16, 16, fits::DataInt16(raw),
                                                                          {fits::IntCard("BLANK", -32768),
                                                                           fits::StringCard("BAYERPAT", "RGGB")})));
    ASSERT_EQ(s.colour.kind, TColourKind::Mosaic);
    ASSERT_EQ(s.colour.read.blankMask.size(), 256u);
    EXPECT_EQ(s.colour.low[0], 30000) << "the blank pixels' samples (0) are no part of red's levels";
    const TColourFrame frame = ColourFrameOf(s);
    std::vector<std::uint8_t> whole(16 * 16 * 3);
    WriteColourPicture(frame, *s.colour.tables, whole.data(), 16 * 3);
    EXPECT_EQ(Text(PixelOf(whole, 16, 6, 5)), "0,0,0");
    EXPECT_EQ(Text(PixelOf(whole, 16, 9, 9)), "0,0,0");
    const std::string uniform = Text(PixelOf(whole, 16, 2, 2));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {7, 5}, {6, 4}, {6, 6}, {5, 4}, {8, 8}, {10, 10}, {9, 8}})
        EXPECT_EQ(Text(PixelOf(whole, 16, x, y)), uniform) << x << "," << y;
}

// The colour planes of a cube are each read by their own passes: a plane with values below 0
// takes its own offset, a frame shown by its range gives every plane its own range, blank pixels
// of any plane are black, and a cube whose further planes the file lacks is shown grey as before.
TEST(Colour, TheCubesPlanesAreReadEachByItsOwn)
{
    TempDir dir;
    const auto cube = [](const std::array<std::function<float(int, int)>, 3>& planes) {
        std::vector<float> values;
        for (const auto& plane : planes)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) values.push_back(plane(x, y));
        return fits::PrimaryImage(-32, {16, 16, 3}, fits::DataFloat32(values));
    };
    // Red brightens to the right, green is the same shifted below 0, blue brightens downward in
    // a narrow range of fractions (which only the range view shows) with a blank pixel.
    const std::string bytes = cube({[](int x, int) { return 100.0f + 10.0f * static_cast<float>(x); },
                                    [](int x, int) { return -500.0f + 10.0f * static_cast<float>(x); },
                                    [](int x, int y) {
                                        return x == 3 && y == 3 ? std::numeric_limits<float>::quiet_NaN()
                                                                : 0.25f + 0.001f * static_cast<float>(y);
                                    }});
    const TSelection s = Select(dir.Write("cube.fit", bytes));
    ASSERT_EQ(s.colour.kind, TColourKind::Planes);
    std::vector<std::uint8_t> whole(16 * 16 * 3);
    WriteColourPicture(ColourFrameOf(s), *s.colour.tables, whole.data(), 16 * 3);
    // Red and green rise alike along a row; blue rises down a column.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelOf(whole, 16, x, 8).red, PixelOf(whole, 16, x, 8).green) << x;
    EXPECT_EQ(PixelOf(whole, 16, 0, 8).red, 0);
    EXPECT_EQ(PixelOf(whole, 16, 15, 8).red, 255);
    EXPECT_LT(PixelOf(whole, 16, 8, 1).blue, PixelOf(whole, 16, 8, 8).blue);
    EXPECT_LT(PixelOf(whole, 16, 8, 8).blue, PixelOf(whole, 16, 8, 14).blue);
    EXPECT_EQ(Text(PixelOf(whole, 16, 3, 3)), "0,0,0") << "blank in blue only";

    // Cut in its last plane: grey, with the plane line, and no error.
    const std::string cut = bytes.substr(0, 2880 + 16 * 16 * 4 * 2 + 100);
    const TSelection grey = Select(dir.Write("cut.fit", cut));
    ASSERT_EQ(grey.outcome, TSelectionOutcome::Shown);
    EXPECT_EQ(grey.colour.kind, TColourKind::Grey);
    EXPECT_EQ(grey.lines.back(), "Plane 1 of 3");
}

// The colour picture at the display bitmap's own geometry: each of its bytes shows the source
// pixel that WriteDisplayBitmap draws there last, for every zoom factor and the frames whose cells
// overlap, spill over the row ends or leave columns out.
TEST(Colour, TheDisplaySourcesAreTheBitmapsPixels)
{
    std::mt19937 random(11);
    TStretchTable table{};
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = static_cast<std::int16_t>(v & 0xff);
    const std::pair<std::int16_t, std::int16_t> sizes[] = {{5, 3},   {7, 9},   {289, 6},  {290, 7},  {301, 40},
                                                           {499, 3}, {500, 5}, {751, 13}, {1000, 4}, {1203, 29}};
    for (const auto& [columns, rows] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        TMemoryStream samples;
        std::vector<std::uint16_t> values;
        for (int i = 0; i < columns * rows; ++i) {
            values.push_back(static_cast<std::uint16_t>(random()));
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(values.back()), static_cast<std::uint8_t>(values.back() >> 8)};
            samples.Write(bytes, 2);
        }
        samples.SetPosition(0);
        TMemoryStream bitmap;
        const float zoom = ChooseZoomFactor(columns);
        WriteDisplayBitmap(samples, GreyPalette, rows, columns, zoom, table, bitmap);
        TDisplayGeometry geometry;
        MakeDisplayGeometry(rows, columns, zoom, geometry);
        const std::span<const std::uint8_t> pixels = bitmap.Bytes().subspan(1078);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(geometry.stride) * static_cast<std::size_t>(geometry.height));
        std::vector<std::uint32_t> who(static_cast<std::size_t>(geometry.stride) * 3);
        for (std::int32_t first = 0; first < geometry.height; first += 3) {
            const std::int32_t count = std::min(3, geometry.height - first);
            DisplaySourceRows(geometry, first, count, who.data());
            for (std::size_t i = 0; i < static_cast<std::size_t>(count * geometry.stride); ++i) {
                const std::size_t at = static_cast<std::size_t>(first * geometry.stride) + i;
                const std::uint8_t expected = who[i] == kNoSource ? 0 : static_cast<std::uint8_t>(values[who[i]]);
                ASSERT_EQ(pixels[at], expected) << "byte " << at;
            }
        }
    }
}

// Bilinear demosaicing: inside the frame each missing colour is the mean of its nearest
// neighbours of that colour, so a mosaic of a linear ramp (in every colour) is rebuilt exactly,
// whatever the pattern and its shift; at the edges only the neighbours that exist count.
TEST(Colour, TheMosaicIsDemosaicedBilinearly)
{
    TColourTables tables{};
    for (auto& table : tables)
        for (std::size_t v = 0; v < table.size(); ++v) table[v] = static_cast<std::uint8_t>(v);
    const std::int32_t width = 12, height = 9;
    std::vector<std::uint8_t> ramp, flat;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint16_t>(3 * x + 17 * y);
            ramp.insert(ramp.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        }
    for (const std::array<std::uint8_t, 4> sites : {std::array<std::uint8_t, 4>{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}}) {
        TColourFrame frame;
        frame.width = width;
        frame.height = height;
        frame.mosaic = true;
        frame.sites = sites;
        frame.planes[0] = ramp;
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(width * height * 3));
        WriteColourPicture(frame, tables, whole.data(), width * 3);
        for (std::int32_t y = 1; y + 1 < height; ++y)
            for (std::int32_t x = 1; x + 1 < width; ++x) {
                const auto v = static_cast<std::uint8_t>(3 * x + 17 * y);
                ASSERT_EQ(Text(PixelOf(whole, width, x, y)), Text({v, v, v})) << x << "," << y;
                ASSERT_EQ(Text(ColourAt(frame, tables, x, y)), Text({v, v, v})) << x << "," << y;
            }
        // The top-left corner: its own colour, the others from the one, two or three neighbours
        // of theirs that exist (rounded halves up).
        const std::uint8_t own = sites[0];
        const TRgb corner = PixelOf(whole, width, 0, 0);
        const std::array<std::uint8_t, 3> got = {corner.red, corner.green, corner.blue};
        EXPECT_EQ(got[own], 0);
        if (own == 1) {
            EXPECT_EQ(got[sites[1]], 3) << "right";
            EXPECT_EQ(got[sites[2]], 17) << "below";
        } else {
            EXPECT_EQ(got[1], 10) << "(3 + 17) / 2";
            EXPECT_EQ(got[2 - own], 20) << "diagonal";
        }
    }
}

} // namespace
} // namespace nebulo
