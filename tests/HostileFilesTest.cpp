// Whatever lies in a folder, the whole road of a selection either shows the frame or says
// clearly why not: the outcome of each hostile file, as the info area, the message boxes and the
// error raised would tell the user.
#include "app/flow/SelectionFlow.h"
#include "platform/Errors.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::RecordedMessage;

// What the user is told.
struct Outcome {
    std::vector<std::string> lines;      // the info area
    std::vector<RecordedMessage> boxes;  // message boxes shown on the way
    std::string error;                   // the default error report's text; empty when none
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    out << "lines {";
    for (const auto& l : o.lines) out << "'" << l << "' ";
    out << "} boxes {";
    for (const auto& b : o.boxes) out << "'" << b.text << "' ";
    return out << "} error '" << o.error << "'";
}

Outcome Select(const std::string& path)
{
    test::MessageRecorder recorder;
    Outcome outcome;
    TSelection selection;
    try {
        RunSelection(path, selection);
        outcome.lines = selection.lines;
    } catch (const NebuloError& e) {
        outcome.error = e.what();
    }
    outcome.boxes = recorder.Messages();
    return outcome;
}

std::string Frame16(const std::vector<std::string>& cards, long long width = 2, long long height = 2)
{
    auto all = ImageCards(16, width, height);
    all.insert(all.end(), cards.begin(), cards.end());
    all.push_back(EndCard());
    return Header(all) + PadData(DataInt16(std::vector<std::int16_t>(static_cast<std::size_t>(width * height), 100)));
}

const Outcome kNoFits{{"No FITS File"}, {}, ""};

Outcome Refused(const std::string& message) { return {{}, {{message, MessageKind::Error}}, ""}; }
Outcome Raised(const std::string& message) { return {{}, {}, message}; }

// A 2 x 1 frame holding 1 and a blank pixel.
Outcome OneBlank()
{
    return {{"frame.fit", "Size: 2 x 1", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure:  0.000\"",
             "Temperature:    0.0\u00B0C", "Min/Max pixel: 1 - 1", "Blank pixels: 1"},
            {},
            ""};
}

// The 2 x 2 frame of 16-bit samples 100, shown.
Outcome Shown100()
{
    return {{"frame.fit", "Size: 2 x 2", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure:  0.000\"",
             "Temperature:    0.0\u00B0C", "Min/Max pixel: 100 - 100"},
            {},
            ""};
}

// A tile-compressed 40 x 20 frame, its first tile spoilt: RICE bytes overwritten (SpoiltBytes), a
// RICE tile that declares 2^31 - 1 bytes, far beyond the heap (HugeTile), or a GZIP_2 tile whose
// stream is cut short to its first 10 bytes (GzipCutShort).
enum class TileDamage { SpoiltBytes, HugeTile, GzipCutShort };

std::string DamagedTile(TileDamage damage)
{
    test::TempDir dir;
    std::vector<std::int16_t> raw(800);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::int16_t>(i * 13 % 3000);
    const std::string plain = dir.Write("plain.fits", ImageFile(16, 40, 20, DataInt16(raw)));
    TileCompressFile(plain, dir.File("frame.fz"), damage == TileDamage::GzipCutShort ? "GZIP_2" : "RICE_1");
    std::ifstream in(dir.File("frame.fz"), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The table's 20 rows of two 4-byte descriptors (count, offset) start the data; the heap
    // follows them, its first bytes tile 1's.
    const std::size_t table = 2880 * 2, heap = table + 20 * 8;
    switch (damage) {
    case TileDamage::SpoiltBytes: bytes.replace(heap + 2, 6, std::string(6, '\xFF')); break;
    case TileDamage::HugeTile: bytes.replace(table, 4, "\x7F\xFF\xFF\xFF"); break;
    case TileDamage::GzipCutShort: bytes.replace(table, 4, std::string("\0\0\0\x0A", 4)); break;
    }
    return bytes;
}

const std::string kEndsInHeader = "Read beyond end of file: the file ends inside its FITS header";
const std::string kEndsInData = "Read beyond end of file: the file ends before its image data do";

struct HostileCase {
    const char* description;
    std::string bytes;
    Outcome outcome;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.description; }

std::vector<HostileCase> Cases()
{
    const std::string good = Frame16({});
    auto noEnd = ImageCards(16, 2, 2);
    for (int i = 0; i < 100; ++i) noEnd.push_back(Card("COMMENT and no END"));
    std::string oddCard = Card("COMMENT odd bytes");
    oddCard[20] = '\0';
    oddCard[21] = '\xFF';
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    return {
        {"empty file", "", kNoFits},
        {"ends inside the header", good.substr(0, 200), Raised(kEndsInHeader)},
        {"ends inside the END block", good.substr(0, 1000), Raised(kEndsInHeader)},
        {"ends inside the data", good.substr(0, 2884), Raised(kEndsInData)},
        {"one byte short", good.substr(0, 2880 + 7), Raised(kEndsInData)},
        {"header without END", Header(noEnd) + std::string(4000, ' '), Raised(kEndsInHeader)},
        {"NAXIS1 of 99999", Frame16({IntCard("NAXIS1", 99999)}), Refused("FITS Error: NAXIS1 = 99999")},
        {"NAXIS1 of -5", Frame16({IntCard("NAXIS1", -5)}), Refused("FITS Error: NAXIS1 =    -5")},
        {"NAXIS1 of 0", Frame16({}, 0, 2),
         Raised("Floating point division by zero: a frame of 0 x 2 pixels has no display size")},
        // A later BITPIX 32 card makes the 16-bit bytes two 32-bit values of 0x00640064 and two of 0
        // (the padding): half the pixels lie beyond the counts view's span, so the frame is shown
        // by its range, 0 to 6553700: levels 0 and 65535, the latter starting at 65535 x 6553700 / 65536.
        {"BITPIX 32 over 16-bit data", Frame16({IntCard("BITPIX", 32)}),
         {{"frame.fit", "Size: 2 x 2", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure:  0.000\"",
           "Temperature:    0.0\u00B0C", "Min/Max pixel: 0 - 6.5536e+06"},
          {},
          ""}},
        {"BITPIX 24", Frame16({IntCard("BITPIX", 24)}), Refused("FITS Error: BITPIX = 24")},
        {"BITPIX 0", Frame16({IntCard("BITPIX", 0)}), Refused("FITS Error: BITPIX =  0")},
        // Not a number and infinities are blank pixels: shown, and counted.
        {"NaN in -32 data", ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{1, nan})), OneBlank()},
        {"infinity in -32 data", ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{inf, 1})), OneBlank()},
        {"NaN in -64 data", ImageFile(-64, 2, 1, DataFloat64(std::vector<double>{1, std::numeric_limits<double>::quiet_NaN()})),
         OneBlank()},
        {"infinity in -64 data", ImageFile(-64, 2, 1, DataFloat64(std::vector<double>{-std::numeric_limits<double>::infinity(), 1})),
         OneBlank()},
        {"BLANK -32768 in 16-bit data", ImageFile(16, 2, 1, DataInt16(std::vector<std::int16_t>{1, -32768}), {IntCard("BLANK", -32768)}),
         OneBlank()},
        {"BLANK 0 in -32 data, a value", ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{1, 0}), {IntCard("BLANK", 0)}),
         {{"frame.fit", "Size: 2 x 1", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure:  0.000\"",
           "Temperature:    0.0\u00B0C", "Min/Max pixel: 0 - 1"},
          {},
          ""}},
        {"-64 value beyond single precision", ImageFile(-64, 2, 1, DataFloat64(std::vector<double>{1e300, 1})),
         Raised("Floating point overflow: the image holds a pixel value too large for single precision")},
        {"BSCALE 1E30 on 16-bit data", Frame16({ValueCard("BSCALE", "1E30")}),
         Raised("Invalid floating point operation: a scaled pixel value lies too far outside 0 to 65535")},
        {"card with bytes 0x00 and 0xFF", Frame16({oddCard}),
         {{"frame.fit", "Size: 2 x 2", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure:  0.000\"",
           "Temperature:    0.0\u00B0C", "Min/Max pixel: 100 - 100"},
          {},
          ""}},
        {"one column of 32767 rows", ImageFile(8, 1, 32767, std::string(32767, '\x10')),
         Raised("The frame of 1 x 32767 pixels would make a display picture of 65534 x 32768 pixels, too large to show")},
        {"32767 x 32767 declared, a few kilobytes present", Frame16({IntCard("NAXIS1", 32767), IntCard("NAXIS2", 32767)}),
         Raised(kEndsInData)},
        // Compressed files, extensions and cubes.
        // (A gzip stream of 64 KB declaring 32767 x 32767 samples: CompressedFiles.LargeDeclaredFrameInASmallStream.)
        {"gzip cut short", [] {
             std::vector<std::int16_t> ramp(40000);
             for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 37 % 20000);
             const std::string gz = GzipBytes(ImageFile(16, 200, 200, DataInt16(ramp)));
             return gz.substr(0, gz.size() / 2);
         }(), Raised(kEndsInData)},
        {"gzip with a bad CRC", [&] {
             std::string gz = GzipBytes(good);
             gz[gz.size() - 5] = static_cast<char>(gz[gz.size() - 5] ^ 0x10);
             return gz;
         }(), Raised("The gzip stream of frame.fit is damaged: incorrect data check")},
        {"gzip with garbage after a valid member", GzipBytes(good) + "garbage", Shown100()},
        {"extension chain pointing past the end",
         EmptyPrimary() + TableExtension(100, 1000, std::string(2880, 'x')) + ImageExtension(16, {2, 2}, DataInt16(std::vector<std::int16_t>(4, 100))),
         Refused("FITS Error: NAXIS  =  0")},
        {"extension declaring NAXIS1 of 2^31", EmptyPrimary() + ImageExtension(16, {2147483648LL, 2}, std::string(8, '\0')),
         Refused("FITS Error: NAXIS1 = 83648")},
        {"table declaring NAXIS2 of 2^31 before the image",
         EmptyPrimary() + TableExtension(4, 2147483648LL, "") + ImageExtension(16, {2, 2}, DataInt16(std::vector<std::int16_t>(4, 100))),
         Refused("FITS Error: NAXIS  =  0")},
        {"cube whose NAXIS3 is 0", PrimaryImage(16, {2, 2, 0}, ""), Refused("FITS Error: NAXIS  =  3")},
        {"random groups of NAXIS 5", PrimaryImage(16, {0, 5, 1, 1, 1}, std::string(2 * 2 * (1 + 5), '\0'),
                                                  {LogicalCard("GROUPS", true), IntCard("PCOUNT", 1), IntCard("GCOUNT", 2)}),
         Refused("FITS Error: NAXIS  =  5")},
        {"random groups of NAXIS 6", PrimaryImage(-32, {0, 3, 2, 1, 1, 1}, std::string(4 * 2 * (2 + 6), '\0'),
                                                  {LogicalCard("GROUPS", true), IntCard("PCOUNT", 2), IntCard("GCOUNT", 2)}),
         Refused("FITS Error: NAXIS  =  6")},
        // cfitsio's decoder would read on past the tile's bytes where the damaged codes tell it.
        {"tile-compressed image with a damaged tile", DamagedTile(TileDamage::SpoiltBytes),
         Raised("The tile-compressed image of frame.fit cannot be decompressed: the RICE stream of tile 1 is damaged or cut short")},
        // cfitsio would take room for the declared 2 GiB before reading them: the table's check
        // refuses the tile before cfitsio is given the file.
        {"tile-compressed image whose tile declares 2 GiB", DamagedTile(TileDamage::HugeTile),
         Raised("The tile-compressed image of frame.fit cannot be decompressed: the bytes of tile 1 (COMPRESSED_DATA) lie "
                "beyond the table's heap or the file")},
        // cfitsio would enlarge its buffer for ever, waiting for the stream's end.
        {"tile-compressed image whose gzip tile is cut short", DamagedTile(TileDamage::GzipCutShort),
         Raised("The tile-compressed image of frame.fit cannot be decompressed: the gzip stream of tile 1 is damaged, "
                "cut short or not the size of the tile")},
    };
}

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, GiveTheirOutcome)
{
    test::TempDir dir;
    const std::string path = dir.Write("frame.fit", GetParam().bytes);
    EXPECT_EQ(Select(path), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, ::testing::ValuesIn(Cases()), [](const auto& testInfo) {
    std::string name = testInfo.param.description;
    for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Things that are not files to read, named like frames, are simply no FITS files.
TEST(HostileFiles, ThingsThatAreNotFilesAreNoFitsFiles)
{
    test::TempDir dir;
    const std::string folder = dir.File("folder.fit");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Select(folder), kNoFits);

    const std::string fifo = dir.File("pipe.fit");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Select(fifo), kNoFits) << "a FIFO must not block the program";

    const std::string loop = dir.File("loop.fit");
    std::filesystem::create_symlink(loop, loop);
    EXPECT_EQ(Select(loop), kNoFits);

    const std::string dangling = dir.File("dangling.fit");
    std::filesystem::create_symlink(dir.File("gone.fit"), dangling);
    EXPECT_EQ(Select(dangling), kNoFits);
}

TEST(HostileFiles, FileWithoutReadPermission)
{
    test::TempDir dir;
    const std::string path = dir.Write("locked.fit", Frame16({}));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const Outcome outcome = Select(path);
    if (::access(path.c_str(), R_OK) == 0) {
        // Running as root: the permission does not keep the file from being read.
        EXPECT_EQ(outcome.lines.size(), 6u);
    } else {
        EXPECT_EQ(outcome, kNoFits);
    }
}

} // namespace
} // namespace nebulo
