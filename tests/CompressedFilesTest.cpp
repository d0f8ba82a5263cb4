// Compressed files: gzip streams read as the bytes they hold, tile-compressed images read from
// what cfitsio decompresses; each shows what the same image stored plain shows. Damage is told
// with the file's name and the library's own words.
#include "app/flow/SelectionFlow.h"
#include "platform/Errors.h"
#include "platform/TileCompressed.h"
#include "platform/WorkerProcess.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::LoadFile;

std::string Ramp16(int width, int height, int start = -500)
{
    std::vector<std::int16_t> raw;
    for (int i = 0; i < width * height; ++i) raw.push_back(static_cast<std::int16_t>(start + i * 37 % 20000));
    return DataInt16(raw);
}

// Frames of each kind, plain: their gzip forms (one member, several members) give the same
// samples, header cards, count, facts and messages.
TEST(CompressedFiles, GzipFilesShowWhatTheirBytesShow)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<const char*, std::string>> frames = {
        {"16-bit BZERO 32768", ImageFile(16, 300, 200, Ramp16(300, 200), {ValueCard("BZERO", "32768")})},
        {"16-bit, two passes", ImageFile(16, 300, 200, Ramp16(300, 200))},
        {"floats with a blank", ImageFile(-32, 3, 2, DataFloat32(std::vector<float>{-1.5f, 2, nan, 4, 5, 6}))},
        {"cube in an extension", EmptyPrimary() + ImageExtension(16, {30, 20, 3}, Ramp16(30, 60), {StringCard("EXTNAME", "SCI")})},
        {"junk after END", [] {
             std::string f = ImageFile(8, 4, 1, DataUint8(std::vector<std::uint8_t>{1, 2, 3, 4}));
             f.replace(80 * 10, 4, "JUNK");
             return f;
         }()},
    };
    for (const auto& [what, plain] : frames) {
        test::TempDir dir;
        const auto p = LoadFile(dir.Write("frame.fits", plain));
        ASSERT_FALSE(p.failed) << what;
        const std::string oneMember = GzipBytes(plain);
        const std::size_t third = plain.size() / 3;
        const std::string members = GzipBytes(plain.substr(0, third)) + GzipBytes(plain.substr(third, third)) +
                                    GzipBytes(plain.substr(2 * third));
        for (const auto& gz : {oneMember, members}) {
            const auto g = LoadFile(dir.Write("frame.fits.gz", gz));
            ASSERT_FALSE(g.failed) << what;
            EXPECT_EQ(g.samples, p.samples) << what;
            EXPECT_EQ(g.lines, p.lines) << what;
            EXPECT_EQ(g.lineCount, p.lineCount) << what;
            EXPECT_EQ(g.messages, p.messages) << what;
            EXPECT_EQ(g.facts.blankPixels, p.facts.blankPixels) << what;
            EXPECT_EQ(g.facts.planes, p.facts.planes) << what;
            EXPECT_EQ(g.facts.extension, p.facts.extension) << what;
        }
    }
}

// Kind detection sees the first line of the bytes the stream holds; refused extensions are
// refused by name whatever the file holds.
TEST(CompressedFiles, KindDetectionLooksInsideTheStream)
{
    test::TempDir dir;
    const std::string fits = GzipBytes(ImageFile(8, 1, 1, "\x05"));
    struct Case {
        std::string name, bytes, kind;
        bool unrecognised;
    };
    const Case cases[] = {
        {"m51.fits.gz", fits, ".FTS", false},
        {"m51.fit", fits, ".FTS", false},
        {"notes.txt.gz", GzipBytes("observing log"), ".GZ", true},
        {"m51.exe", fits, ".EXE", true},
        {"damaged.fits.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03garbage", 17), ".GZ", true},
        {"cut.fits.gz", fits.substr(0, 12), ".GZ", true},
    };
    for (const auto& c : cases) {
        std::string kind;
        bool unrecognised = false;
        DetectFileKind(dir.Write(c.name, c.bytes), kind, unrecognised);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(unrecognised, c.unrecognised) << c.name;
    }
}

std::string ErrorOf(const std::string& path)
{
    try {
        test::LoadFile(path);
    } catch (const NebuloError& e) {
        return e.what();
    }
    return "";
}

// A stream cut short ends like a file cut short; damage names the file and carries zlib's words;
// bytes after a complete member that begin no member are ignored, as zlib's own reader does.
TEST(CompressedFiles, GzipStreamsCutShortOrDamaged)
{
    test::TempDir dir;
    const std::string plain = ImageFile(16, 300, 200, Ramp16(300, 200), {ValueCard("BZERO", "32768")});
    const std::string gz = GzipBytes(plain, 1);
    auto path = [&](const std::string& bytes) { return dir.Write("frame.fits.gz", bytes); };

    EXPECT_EQ(ErrorOf(path(gz.substr(0, gz.size() / 2))), "Read beyond end of file: the file ends before its image data do");
    EXPECT_EQ(ErrorOf(path(gz.substr(0, 30))), "Read beyond end of file: the file ends inside its FITS header");

    std::string badCrc = gz;
    badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 0x55);
    EXPECT_EQ(ErrorOf(path(badCrc)), "The gzip stream of frame.fits.gz is damaged: incorrect data check");
    std::string badLength = gz;
    badLength[badLength.size() - 2] = static_cast<char>(badLength[badLength.size() - 2] ^ 0x01);
    EXPECT_EQ(ErrorOf(path(badLength)), "The gzip stream of frame.fits.gz is damaged: incorrect length check");
    std::string badData = gz;
    for (std::size_t i = gz.size() / 3; i < gz.size() / 3 + 64; ++i) badData[i] = static_cast<char>(0xFF);
    EXPECT_TRUE(ErrorOf(path(badData)).starts_with("The gzip stream of frame.fits.gz is damaged: invalid"))
        << ErrorOf(path(badData));
    // A second member that begins like one but is damaged.
    EXPECT_TRUE(ErrorOf(path(GzipBytes(plain.substr(0, 2880)) + std::string("\x1F\x8B\x08\x00garbage-garbage", 19)))
                    .starts_with("The gzip stream of frame.fits.gz is damaged: "));

    const auto shown = test::LoadFile(dir.Write("plain.fits", plain));
    for (const std::string& garbage : {std::string("trailing garbage"), std::string(1, '\x1F'), std::string(5000, '\0')}) {
        const auto r = test::LoadFile(path(gz + garbage));
        ASSERT_FALSE(r.failed);
        EXPECT_EQ(r.samples, shown.samples);
    }
}

// A header declaring 32767 x 32767 16-bit samples (2 GiB) in a stream of some 64 KB that holds
// 64 MiB of zeros: the read ends with the truncation message, and the sample stream never took
// room for more than the stream could hold.
TEST(CompressedFiles, LargeDeclaredFrameInASmallStream)
{
    test::TempDir dir;
    std::string plain = ImageFile(16, 32767, 32767, "");
    plain.resize(2880 + (std::size_t{64} << 20), '\0');
    const std::string gz = GzipBytes(plain, 9);
    ASSERT_LT(gz.size(), std::size_t{100} << 10);
    const std::string path = dir.Write("bomb.fits.gz", gz);
    TMemoryStream samples;
    std::int16_t h = 0, w = 0;
    float d, t, e, c;
    THeaderLines lines;
    std::size_t count = 0;
    bool failed = false;
    try {
        ReadFitsImage(path, samples, h, w, d, t, e, c, lines, count, failed);
        FAIL() << "no error raised";
    } catch (const InOutError& error) {
        EXPECT_STREQ(error.what(), "Read beyond end of file: the file ends before its image data do");
    }
    EXPECT_TRUE(failed);
    EXPECT_LE(samples.Capacity(), std::size_t{128} << 20) << "declared: 2 GiB";
    EXPECT_EQ(samples.Size(), std::size_t{1024} * 32767 * 2) << "the 1024 whole rows the stream holds were read";
}

// Tile-compressed images of each of cfitsio's algorithms: the samples of the plain image; the
// primary header's cards, then those cfitsio writes for the decompressed image.
TEST(CompressedFiles, TileCompressedImagesShowWhatThePlainImageShows)
{
    test::TempDir dir;
    const std::string plainPath = dir.Write("plain.fits", ImageFile(16, 120, 50, Ramp16(120, 50, 0),
                                                                    {ValueCard("BZERO", "32768"), ValueCard("EXPTIME", "12.5")}));
    const auto plain = test::LoadFile(plainPath);
    ASSERT_FALSE(plain.failed);
    for (const char* algorithm : {"RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1", "PLIO_1"}) {
        const std::string path = dir.File("frame.fz");
        TileCompressFile(plainPath, path, algorithm);
        const auto r = test::LoadFile(path);
        ASSERT_FALSE(r.failed) << algorithm;
        EXPECT_TRUE(r.messages.empty()) << algorithm;
        EXPECT_EQ(r.samples, plain.samples) << algorithm;
        EXPECT_EQ(r.exposure, 12.5f) << algorithm;
        EXPECT_EQ(r.facts.extension, 1u) << algorithm;
        ASSERT_GE(r.lineCount, 72u) << algorithm;
        EXPECT_TRUE(r.lines[0].starts_with("SIMPLE  =")) << algorithm;
        // The decompressed image's own header follows the primary header's block.
        EXPECT_TRUE(r.lines[36].starts_with("SIMPLE  =") || r.lines[36].starts_with("XTENSION= 'IMAGE")) << r.lines[36];
        bool naxis1 = false;
        for (std::size_t i = 36; i < r.lineCount; ++i) naxis1 |= r.lines[i].starts_with("NAXIS1  =                  120");
        EXPECT_TRUE(naxis1) << algorithm;
    }

    // Floating-point values with a blank pixel, compressed without loss.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string floatPath = dir.Write("float.fits", ImageFile(-32, 4, 3, DataFloat32(std::vector<float>{
                                                                              -2.5f, 1, 2, 3, nan, 5, 6, 7, 8, 9, 10.75f, 11})));
    const auto floats = test::LoadFile(floatPath);
    TileCompressFile(floatPath, dir.File("float.fz"), "GZIP_2");
    const auto r = test::LoadFile(dir.File("float.fz"));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.samples, floats.samples);
    EXPECT_EQ(r.facts.blankPixels, 1u);
}

// A damaged tile (a RICE stream whose codes run past its bytes): the file's name and what is
// wrong, before cfitsio is given the file.
TEST(CompressedFiles, DamagedTileIsToldWithTheFilesName)
{
    test::TempDir dir;
    const std::string plainPath = dir.Write("plain.fits", ImageFile(16, 120, 50, Ramp16(120, 50, 0)));
    TileCompressFile(plainPath, dir.File("frame.fz"), "RICE_1");
    std::ifstream in(dir.File("frame.fz"), std::ios::binary);
    std::string rice{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The heap stands at the end of the table's data: spoil its middle.
    const std::size_t end = rice.find_last_not_of('\0');
    for (std::size_t i = end - 2000; i < end - 1000; ++i) rice[i] = static_cast<char>(0xFF);
    const std::string message = ErrorOf(dir.Write("damaged.fz", rice));
    EXPECT_TRUE(message.starts_with("The tile-compressed image of damaged.fz cannot be decompressed: the RICE stream of tile ")) << message;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The decompressed image read from anywhere: from its start in pieces of odd sizes, then from
// chosen places (in the header, at the plane's start, across the strips' and their pieces'
// edges, at and beyond the end), byte for byte what the plain image holds. Tiles of one row
// (strips of many rows, each within one of the worker's slots) and one tile of the whole image
// (a strip larger than a slot, handed over in pieces).
TEST(CompressedFiles, TileImageReadFromAnywhere)
{
    test::TempDir dir;
    constexpr int kWidth = 1100, kHeight = 700;
    const std::string plane = Ramp16(kWidth, kHeight, -9000);
    const std::string plainPath = dir.Write("plain.fits", ImageFile(16, kWidth, kHeight, plane));
    for (const long tileRows : {1L, long{kHeight}}) {
        const std::string path = dir.File("frame.fz");
        TileCompressFile(plainPath, path, "RICE_1", tileRows);
        const std::string file = FileBytes(path);
        TMemoryStream compressed;
        compressed.Write(file.data(), file.size());
        TTileImageSource source(std::move(compressed), "frame.fz");
        const auto header = source.Header();
        const std::string expected = std::string(reinterpret_cast<const char*>(header.data()), header.size()) + plane;
        ASSERT_EQ(source.Size(), expected.size()) << tileRows;

        std::string got;
        std::vector<std::uint8_t> buffer(100003);
        for (std::size_t n; (n = source.ReadUpTo(buffer.data(), buffer.size())) > 0;) got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(got == expected) << tileRows << ": read from the start";

        const std::uint64_t h = header.size(), strip = 119 * 2200, slot = 1 << 20;
        for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{100}, h - 1, h, h + 1, h + strip - 1, h + strip,
                                       h + 3 * strip + 7, h + slot - 1, h + slot, h + slot + 1, expected.size() - 5,
                                       expected.size() - 1, std::uint64_t{expected.size()}, std::uint64_t{expected.size()} + 9}) {
            source.Seek(at);
            std::vector<std::uint8_t> piece(5000);
            const std::size_t n = source.ReadUpTo(piece.data(), piece.size());
            const std::size_t want = at >= expected.size() ? 0 : std::min<std::size_t>(5000, expected.size() - at);
            ASSERT_EQ(n, want) << tileRows << " at " << at;
            EXPECT_TRUE(std::string(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n)) == expected.substr(std::min<std::size_t>(at, expected.size()), n))
                << tileRows << " at " << at;
        }
        source.Rewind();
        std::vector<std::uint8_t> first(10);
        ASSERT_EQ(source.ReadUpTo(first.data(), first.size()), 10u);
        EXPECT_EQ(std::string(first.begin(), first.end()), expected.substr(0, 10));
    }
}

// A worker that crashes, opening the image or decompressing its values: the image is damaged,
// told with the file's name and what ended the worker, which is collected.
TEST(CompressedFiles, WorkerThatFailsIsToldAsDamage)
{
    test::TempDir dir;
    const std::string plainPath = dir.Write("plain.fits", ImageFile(16, 120, 50, Ramp16(120, 50, 0)));
    TileCompressFile(plainPath, dir.File("frame.fz"), "RICE_1");
    for (const std::string_view stage : {"open", "chunk"}) {
        SetWorkerTestHook([stage](std::string_view message) {
            if (message.starts_with(stage)) std::raise(SIGABRT);
        });
        const std::string message = ErrorOf(dir.File("frame.fz"));
        SetWorkerTestHook(nullptr);
        EXPECT_EQ(message, "The tile-compressed image of frame.fz cannot be decompressed: the decompressor stopped with signal 6 (Aborted)")
            << stage;
        int status = 0;
        EXPECT_TRUE(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD) << stage;
    }
    EXPECT_FALSE(test::LoadFile(dir.File("frame.fz")).failed);
}

} // namespace
} // namespace nebulo
