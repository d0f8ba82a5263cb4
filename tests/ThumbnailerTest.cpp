// nebulo-thumbnailer end to end: the built program on fixture frames. Its PNG is decoded with
// Qt's PNG reader and set against the display picture of the viewer's road, scaled by the rule
// the viewer's fitted view uses; every refusal leaves no file behind.
#include "app/flow/SelectionFlow.h"
#include "raster/DisplayBitmapPicture.h"
#include "raster/FitWithin.h"
#include "raster/ScaleDown.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/StarField.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using namespace nebulo::fits;
using test::RunProcess;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QImage DecodePng(const std::string& bytes)
{
    return QImage::fromData(QByteArray::fromStdString(bytes), "PNG");
}

// The picture the thumbnail must hold: the display picture of the frame at path, fitted into
// size x size and scaled by area averaging (or itself, when it fits already).
struct Expected {
    std::int32_t width = 0, height = 0;           // of the thumbnail
    std::int32_t displayWidth = 0, displayHeight = 0;
    std::vector<std::uint8_t> rgb;
};

Expected ExpectedThumbnail(const std::string& path, std::int32_t size)
{
    TSelection selection;
    RunSelection(path, selection);
    EXPECT_EQ(selection.outcome, TSelectionOutcome::Shown) << path;
    Expected e;
    std::vector<std::uint8_t> picture;
    EXPECT_TRUE(DisplayBitmapRgb(selection.bitmap.Bytes(), picture, e.displayWidth, e.displayHeight));
    FitWithin(e.displayWidth, e.displayHeight, size, size, e.width, e.height);
    e.rgb.resize(static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 3);
    ScaleDownRgb(TRgbView{picture.data(), std::ptrdiff_t{e.displayWidth} * 3, e.displayWidth, e.displayHeight},
                 e.width, e.height, e.rgb.data(), std::ptrdiff_t{e.width} * 3);
    return e;
}

// How many pixels of image differ from rgb (width x height, 3 bytes a pixel, rows from the top).
int Differences(const QImage& image, const std::vector<std::uint8_t>& rgb, std::int32_t width, std::int32_t height)
{
    if (image.width() != width || image.height() != height) return -1;
    int differences = 0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
            if (image.pixel(x, y) != qRgb(p[0], p[1], p[2])) ++differences;
        }
    return differences;
}

class Thumbnailer : public ::testing::Test {
protected:
    test::ProcessResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), NEBULO_THUMBNAILER_BINARY);
        return RunProcess(args);
    }

    std::string StarFrame(int width, int height, int bitpix)
    {
        StarFieldOptions options;
        options.width = width;
        options.height = height;
        options.bitpix = bitpix;
        options.seed = static_cast<std::uint64_t>(width * 7 + height);
        const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(bitpix) + ".fit";
        return dir.Write(name, StarFieldFile(options));
    }

    // The names in the test folder, for "nothing left behind".
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

TEST_F(Thumbnailer, SizesAndPixelsForFrameShapes)
{
    struct Shape {
        int width, height, bitpix;
    };
    // Landscape (zoom 0.45), portrait (widened to a square), very wide (made 3/4 as high as
    // wide), small (shown at its own size), floating point, 8-bit.
    const Shape shapes[] = {{765, 510, 16}, {200, 300, 16}, {1000, 100, 16}, {40, 30, 16}, {320, 240, -32}, {600, 450, 8}};
    const std::int32_t sizes[] = {16, 100, 256, 4096};
    for (const auto& shape : shapes) {
        const std::string frame = StarFrame(shape.width, shape.height, shape.bitpix);
        for (const std::int32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " BITPIX " << shape.bitpix << " -s " << size);
            const std::string out = dir.File("thumb.png");
            const auto r = Run({"-s", std::to_string(size), frame, out});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, "");
            const Expected e = ExpectedThumbnail(frame, size);
            const QImage image = DecodePng(ReadAll(out));
            ASSERT_FALSE(image.isNull());
            // Never larger than the box, never enlarged, the box filled on the limiting side.
            const std::int32_t longer = std::max(image.width(), image.height());
            EXPECT_EQ(longer, std::min(size, std::max(e.displayWidth, e.displayHeight)));
            EXPECT_LE(image.width(), e.displayWidth);
            EXPECT_LE(image.height(), e.displayHeight);
            EXPECT_EQ(Differences(image, e.rgb, e.width, e.height), 0);
            EXPECT_EQ(image.text("Thumb::Image::Width").toStdString(), std::to_string(shape.width));
            EXPECT_EQ(image.text("Thumb::Image::Height").toStdString(), std::to_string(shape.height));
        }
    }
}

TEST_F(Thumbnailer, CameraFrameAtTheDesktopsSizes)
{
    // 765 x 510 is shown as 344 x 258 pixels: 4:3, so the thumbnails are 4:3 too.
    const std::string frame = StarFrame(765, 510, 16);
    const std::pair<std::int32_t, QSize> cases[] = {{128, {128, 96}}, {256, {256, 192}}, {512, {344, 258}}, {1024, {344, 258}}};
    for (const auto& [size, expected] : cases) {
        const std::string out = dir.File("thumb.png");
        const auto r = Run({"-s", std::to_string(size), frame, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(DecodePng(ReadAll(out)).size(), expected) << size;
    }

    // Unscaled, the thumbnail is the display bitmap as the viewer's decoder (Qt's BMP reader)
    // shows it.
    TSelection selection;
    RunSelection(frame, selection);
    const auto bitmap = selection.bitmap.Bytes();
    const QImage shown = QImage::fromData(QByteArray(reinterpret_cast<const char*>(bitmap.data()), static_cast<qsizetype>(bitmap.size())), "BMP")
                             .convertToFormat(QImage::Format_RGB32);
    const QImage thumbnail = DecodePng(ReadAll(dir.File("thumb.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(344, 258));
    EXPECT_TRUE(thumbnail == shown);
}

TEST_F(Thumbnailer, AlwaysPngWhateverTheOutputsName)
{
    const std::string frame = StarFrame(765, 510, 16);
    const auto first = Run({"-s", "128", frame, dir.File("a.png")});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string png = ReadAll(dir.File("a.png"));
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));

    // GNOME's sandbox and Nemo give names without ".png"; "-" is standard output.
    for (const std::string name : {"gnome-desktop-thumbnailer", "thumb.jpg", ".gnome_desktop_thumbnail.Xa3B9z"}) {
        const auto r = Run({"-s", "128", frame, dir.File(name)});
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(ReadAll(dir.File(name)), png) << name;
    }
    const auto piped = Run({"--size=128", frame, "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, png);

    // An existing output is replaced only by the whole thumbnail.
    const std::string old = dir.Write("old.png", "an older thumbnail");
    EXPECT_EQ(Run({"-s128", frame, old}).status, 0);
    EXPECT_EQ(ReadAll(old), png);
}

TEST_F(Thumbnailer, FilesTheViewerDoesNotShowGetNone)
{
    const std::string notFits = dir.Write("notes.fit", "hello, not a frame");
    const std::string refused = dir.Write("refused.fit", ImageFile(24, 2, 1, std::string(6, '\0')));
    const std::string full = ImageFile(16, 4, 2, DataInt16(std::vector<std::int16_t>(8, 5)));
    const std::string truncated = dir.Write("cut.fit", full.substr(0, 2880 + 15));
    const std::string noColumns = dir.Write("empty.fit", ImageFile(8, 0, 2, ""));
    // Two columns are shown as three, narrower than four display columns: the viewer shows nothing.
    const std::string narrow = dir.Write("narrow.fit", ImageFile(8, 2, 2, DataUint8(std::vector<std::uint8_t>{1, 2, 3, 4})));
    const std::string folder = dir.File("folder.fit");
    fs::create_directory(folder);
    const std::string kept = dir.Write("kept.png", "the user's own file");

    struct Case {
        std::string input, err;
    };
    const std::string program = "nebulo-thumbnailer: ";
    const Case cases[] = {
        {notFits, program + notFits + ": No FITS File\n"},
        {refused, program + "FITS Error: BITPIX = 24\n"},
        {truncated, program + "Read beyond end of file: the file ends before its image data do\n"},
        {noColumns, program + "Floating point division by zero: a frame of 0 x 2 pixels has no display size\n"},
        {narrow, program + narrow + ": the frame is narrower than 4 display columns, so its picture is empty; no thumbnail\n"},
        {folder, program + folder + ": No FITS File\n"},
        {dir.File("missing.fit"), program + dir.File("missing.fit") + ": No FITS File\n"},
    };
    const std::vector<std::string> before = Names();
    for (const auto& c : cases) {
        for (const std::string& out : {dir.File("thumb"), kept}) {
            const auto r = Run({"-s", "256", c.input, out});
            EXPECT_EQ(r.status, 1) << c.input;
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(Names(), before) << c.input << ": a file was left behind";
        EXPECT_EQ(ReadAll(kept), "the user's own file") << c.input;
    }
}

TEST_F(Thumbnailer, CompressedFramesAsTheViewerReadsThem)
{
    // The thumbnailer reads what the viewer reads: a gzipped frame gives the plain frame's thumbnail.
    const std::string frame = StarFrame(765, 510, 16);
    const std::string bytes = ReadAll(frame);
    const std::string gzipped = dir.File("frame.fit.gz");
    gzFile file = gzopen(gzipped.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(file), Z_OK);

    const auto plain = Run({"-s", "128", frame, dir.File("plain.png")});
    const auto compressed = Run({"-s", "128", gzipped, dir.File("compressed.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(compressed.status, 0) << compressed.err;
    EXPECT_EQ(ReadAll(dir.File("compressed.png")), ReadAll(dir.File("plain.png")));
}

// A frame whose header says ROWORDER = 'BOTTOM-UP' has its first stored rows at the bottom of
// its thumbnail: the thumbnail of the same frame without the card, upside down. TOP-DOWN is what
// a frame without the card shows.
TEST_F(Thumbnailer, ABottomUpFrameIsTurnedTheWayItsWriterMeant)
{
    const int width = 60, height = 40;
    std::vector<std::uint8_t> values(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) values[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(y < 8 ? 240 : (x * 3 + y) % 97);
    const std::string bottomUp =
        dir.Write("bottomup.fit", ImageFile(8, width, height, DataUint8(values), {StringCard("ROWORDER", "BOTTOM-UP")}));
    const std::string topDown =
        dir.Write("topdown.fit", ImageFile(8, width, height, DataUint8(values), {StringCard("ROWORDER", "TOP-DOWN")}));
    const std::string plain = dir.Write("plain.fit", ImageFile(8, width, height, DataUint8(values)));
    for (const auto& [frame, png] : {std::pair{bottomUp, "bottomup.png"}, std::pair{topDown, "topdown.png"},
                                     std::pair{plain, "plain.png"}}) {
        const auto r = Run({"-s", "32", frame, dir.File(png)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const QImage turned(QString::fromStdString(dir.File("bottomup.png")));
    const QImage upright(QString::fromStdString(dir.File("plain.png")));
    ASSERT_FALSE(turned.isNull());
    ASSERT_FALSE(upright.isNull());
    EXPECT_GT(qGray(turned.pixel(turned.width() / 2, turned.height() - 1)), 200) << "the bright first rows at the bottom";
    EXPECT_GT(qGray(upright.pixel(upright.width() / 2, 0)), 200) << "and at the top without the card";
    EXPECT_EQ(turned.convertToFormat(QImage::Format_RGB32), upright.mirrored(false, true).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(ReadAll(dir.File("topdown.png")), ReadAll(dir.File("plain.png")));
}

// A colour camera's mosaic and a colour cube come out in colour, at the grey picture's size: left
// half red, right half blue, the mosaic's pattern shifted by a column (GRBG read from the second
// column: RGGB), an odd-sized cube made from its display picture.
TEST_F(Thumbnailer, ColourFramesAreThumbnailedInColour)
{
    const int width = 64, height = 48;
    std::vector<std::uint8_t> mosaic;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 == 1 && x % 2 == 1;
            mosaic.push_back(static_cast<std::uint8_t>((x < width / 2 ? red : blue) ? 220 : 20));
        }
    std::vector<float> cube;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height - 1; ++y)
            for (int x = 0; x < width - 1; ++x)
                cube.push_back((c == 0 && x < width / 2) || (c == 2 && x >= width / 2) ? 220.0f : 20.0f);
    const std::string files[] = {
        dir.Write("mosaic.fit", ImageFile(8, width, height, DataUint8(mosaic),
                                          {StringCard("BAYERPAT", "GRBG"), IntCard("XBAYROFF", 1)})),
        dir.Write("cube.fit", PrimaryImage(-32, {width - 1, height - 1, 3}, DataFloat32(cube))),
    };
    for (const std::string& frame : files) {
        SCOPED_TRACE(frame);
        const auto r = Run({"-s", "32", frame, dir.File("thumb.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        const QImage thumbnail = QImage(QString::fromStdString(dir.File("thumb.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(thumbnail.width(), 32);
        EXPECT_EQ(thumbnail.pixel(4, thumbnail.height() / 2), qRgb(255, 0, 0));
        EXPECT_EQ(thumbnail.pixel(27, thumbnail.height() / 2), qRgb(0, 0, 255));
    }
}

TEST_F(Thumbnailer, MessagesOfAShownFrameGoToStandardError)
{
    auto cards = ImageCards(8, 4, 1);
    cards.push_back(EndCard());
    cards.push_back(Card("JUNK"));
    const std::string odd = dir.Write("odd.fit", Header(cards) + PadData(std::string(4, '\x07')));
    const auto r = Run({"-s", "64", odd, dir.File("thumb")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "nebulo-thumbnailer: File may not follow the origin FITS Format, read error may occur!\n");
    EXPECT_FALSE(DecodePng(ReadAll(dir.File("thumb"))).isNull());
}

TEST_F(Thumbnailer, UsageErrors)
{
    const std::string frame = StarFrame(40, 30, 16);
    const std::string out = dir.File("thumb.png");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no SIZE given (-s SIZE)"},
        {{frame, out}, "no SIZE given (-s SIZE)"},
        {{"-s"}, "option '-s' needs a SIZE"},
        {{"-s", "0", frame, out}, "SIZE must be a whole number from 1 to 32768, not '0'"},
        {{"-s", "32769", frame, out}, "SIZE must be a whole number from 1 to 32768, not '32769'"},
        {{"-s", "-5", frame, out}, "SIZE must be a whole number from 1 to 32768, not '-5'"},
        {{"-s", "12px", frame, out}, "SIZE must be a whole number from 1 to 32768, not '12px'"},
        {{"-s", "99999999999", frame, out}, "SIZE must be a whole number from 1 to 32768, not '99999999999'"},
        {{"-s", "8", "-s", "9", frame, out}, "the size is given twice"},
        {{"-s", "8", frame}, "INPUT and OUTPUT are needed, and nothing else"},
        {{"-s", "8", frame, out, out}, "INPUT and OUTPUT are needed, and nothing else"},
        {{"-x", "8", frame, out}, "unknown option '-x'"},
        {{"-s", "8", frame, frame}, "OUTPUT '" + frame + "' names INPUT"},
    };
    const std::string frameBytes = ReadAll(frame);
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.err.starts_with("nebulo-thumbnailer: " + c.message + "\nUsage: nebulo-thumbnailer -s SIZE"))
            << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
    EXPECT_EQ(ReadAll(frame), frameBytes) << "the input was overwritten";

    // An output that cannot be made: status 1, one line.
    const auto r = Run({"-s", "8", frame, dir.File("no/such/folder/thumb.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("nebulo-thumbnailer: cannot write '" + dir.File("no/such/folder/thumb.png") + "': ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

    const auto help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: nebulo-thumbnailer -s SIZE [--] INPUT OUTPUT\n"));
    // Options end at "--": a file named like an option.
    const std::string dashed = dir.Write("-frame.fit", ReadAll(frame));
    const auto ended = Run({"-s", "8", "--", dashed, out});
    EXPECT_EQ(ended.status, 0) << ended.err;
}

} // namespace
} // namespace nebulo
