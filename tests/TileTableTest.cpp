// The check of a tile-compressed image's table: every valid file cfitsio writes passes (and
// still shows what its plain image shows); each keyword or descriptor out of what cfitsio can be
// trusted with is refused, before cfitsio sees it, by a message that names it.
#include "platform/Errors.h"
#include "platform/TileTable.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/HostileTiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>

namespace nebulo {
namespace {

using namespace nebulo::fits;

// Takes valid tile-compressed files, damages one thing in a copy, and expects CheckTileTable to
// refuse it with a message that starts with these words. Valid builds the files once and Base
// picks one by name; each TCase names its base, its change and the rest of the message. The same
// bytes then go through test::LoadFile, to show that the whole load ends in the same error or, for
// a cut file, in a read error. Further tests cover the other side: undamaged files pass, and their
// samples equal those of the plain image.
const std::string kStart = "The tile-compressed image of frame.fz cannot be decompressed: ";

// The valid files of every algorithm, made once.
const std::vector<TTileFile>& Valid()
{
    // Built on the first call and kept until the program ends, so references from Valid and Base
    // stay good. The folder lives only while the lambda runs; tests use each file's bytes and
    // write them out again themselves.
    static const std::vector<TTileFile> files = [] {
        test::TempDir dir;
        return ValidTileFiles(dir.Path().string());
    }();
    return files;
}

const TTileFile& Base(const std::string& name)
{
    for (const TTileFile& f : Valid())
        if (f.name == name) return f;
    // A misspelt base in kCases ends here, as an exception that fails that case alone.
    throw std::runtime_error("no valid file " + name);
}

// The check's message for a whole .fz file, or "" when it passes.
std::string Check(const std::string& file)
{
    try {
        // The first 2880 bytes, one FITS block, hold the primary header, so the check starts at
        // the table's own header. The file must be at least that long, as subspan does not test
        // it.
        CheckTileTable(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()).subspan(2880), "frame.fz");
    } catch (const DamagedDataError& e) {
        // Only this error counts as a refusal; another exception type leaves Check and fails the
        // test.
        return e.what();
    }
    return "";
}

TEST(TileTable, ValidFilesOfEveryAlgorithmPassAndShowTheirImage)
{
    std::map<std::string, int> algorithms;
    test::TempDir dir;
    for (const TTileFile& f : Valid()) {
        EXPECT_EQ(Check(f.bytes), "") << f.name;
        const auto r = test::LoadFile(dir.Write("frame.fz", f.bytes));
        EXPECT_FALSE(r.failed) << f.name;
        EXPECT_TRUE(r.messages.empty()) << f.name;
        ++algorithms[f.algorithm];
    }
    // Indexing the map with an algorithm that had no file yields 0, so a missing algorithm fails
    // too.
    for (const char* algorithm : {"RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1", "PLIO_1"}) EXPECT_GE(algorithms[algorithm], 3) << algorithm;
}

// The image a tile-compressed file shows is that of its plain image, for tiles of blocks that
// the image's edges cut too.
TEST(TileTable, BlockTilesCutAtTheEdgesShowThePlainImage)
{
    test::TempDir dir;
    // Neither side is a multiple of the tile's: 37 = 16 + 16 + 5 and 23 = 8 + 8 + 7, so the last
    // column and last row of tiles are cut.
    std::vector<std::int16_t> raw(37 * 23);
    // Values stay within 0 to 3999, which suits PLIO, as it takes no negative numbers. Pixel 76
    // gives 4028 % 4000 = 28.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::int16_t>(i * 53 % 4000);
    const std::string plain = dir.Write("plain.fits", ImageFile(16, 37, 23, DataInt16(raw)));
    const auto reference = test::LoadFile(plain);
    for (const char* algorithm : {"RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1", "PLIO_1"}) {
        TileCompressFile(plain, dir.File("frame.fz"), algorithm, TTileOptions{16, 8, 0});
        const auto r = test::LoadFile(dir.File("frame.fz"));
        ASSERT_FALSE(r.failed) << algorithm;
        // Samples must be equal exactly, so HCOMPRESS too has to work without loss here.
        EXPECT_EQ(r.samples, reference.samples) << algorithm;
    }
}

// One damaged file: what names the test and is printed on failure, and base must be a name Base
// can find.
struct TCase {
    const char* what;
    const char* base;
    // Edits the file in place and returns false when the edit could not be made, which stops the
    // test before it judges an undamaged file.
    std::function<bool(std::string&, const TTableLayout&)> change;
    const char* message; // the words after the start
    // The file's size as its header declares it is not what it holds: the road ends before the
    // table is read whole (Read beyond end of file).
    bool cut = false;
};

// GoogleTest finds this by argument lookup, so it must stay in TCase's namespace; otherwise
// failures print the struct as raw bytes.
void PrintTo(const TCase& c, std::ostream* out) { *out << c.what; }

// The lambda captures copies because kCases keeps it long after this call. The value is written as
// it stands in the card, so a string brings its own quotes, as in "'RICE_1'".
std::function<bool(std::string&, const TTableLayout&)> Set(std::string keyword, std::string value)
{
    return [=](std::string& f, const TTableLayout&) { return SetTableCard(f, keyword, value); };
}

// A 32-bit big-endian number at a place of the file.
void Put32(std::string& f, std::size_t at, std::uint32_t value)
{
    // Highest byte first: 1000 is stored as 00 00 03 E8.
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// The first tile's bytes in the heap.
std::size_t FirstTile(const std::string& f, const TTableLayout& t)
{
    std::uint32_t offset = 0;
    // A 1P descriptor is a 4-byte length followed by a 4-byte heap offset, hence the + 4. The
    // unsigned char cast keeps bytes from 0x80 up from being sign-extended into the offset.
    for (int i = 0; i < 4; ++i) offset = offset << 8 | static_cast<unsigned char>(f[t.dataStart + 4 + static_cast<std::size_t>(i)]);
    return t.HeapStart() + offset;
}

// The base decides what a keyword means: ZVAL1 is the block size in a RICE file but the scale in
// an HCOMPRESS one. Numbers in the messages, such as 40 rows, come from the base as well, so
// changing either the base or the valid files can change the expected text.
const TCase kCases[] = {
    // The image's geometry.
    {"tile width 0", "RICE_1-int16-rows", Set("ZTILE1", "0"), "ZTILE1 = 0: a tile must be at least one pixel wide"},
    {"tile height -3", "RICE_1-int16-blocks", Set("ZTILE2", "-3"), "ZTILE2 = -3: a tile must be at least one pixel wide"},
    {"tile width not whole", "GZIP_1-int16-rows", Set("ZTILE1", "2.5"), "ZTILE1 = 2.5: not a whole number"},
    {"axis 0", "PLIO_1-int16-rows", Set("ZNAXIS1", "0"), "ZNAXIS1 = 0: an image is at least one pixel long"},
    {"seven axes", "GZIP_2-int16-rows", Set("ZNAXIS", "7"), "ZNAXIS = 7: not 1 to 6 axes"},
    {"no axes", "GZIP_2-int16-rows", Set("ZNAXIS", "0"), "ZNAXIS = 0: not 1 to 6 axes"},
    {"huge third axis", "RICE_1-int16-rows",
     [](std::string& f, const TTableLayout&) { return SetTableCard(f, "ZNAXIS", "3") && SetTableCard(f, "ZNAXIS3", "1000000000"); },
     "ZNAXIS3 and ZTILE3: more tiles than the table's NAXIS2 = 40 rows"},
    {"one huge tile", "RICE_1-int16-rows",
     [](std::string& f, const TTableLayout&) {
         // One tile of 65536 x 65536 is 2^32 pixels, which would wrap to 0 in 32 bits. NAXIS2
         // becomes 1 to match the single tile, so the tile's size is what gets refused.
         return SetTableCard(f, "ZNAXIS1", "65536") && SetTableCard(f, "ZNAXIS2", "65536") && SetTableCard(f, "ZTILE1", "65536") &&
                SetTableCard(f, "ZTILE2", "65536") && SetTableCard(f, "NAXIS2", "1");
     },
     "ZTILE2: a tile of more than 67108864 pixels (8192 x 8192)"},
    {"tiles not the rows", "HCOMPRESS_1-int16-squares", Set("ZNAXIS2", "20"), "NAXIS2 = 12: the image has 8 tiles, one a row"},
    {"an axis missing", "GZIP_1-int16-rows", [](std::string& f, const TTableLayout&) { return RemoveTableCard(f, "ZNAXIS2"); },
     "the header has no ZNAXIS2"},
    // Type and algorithm.
    {"ZBITPIX 24", "GZIP_1-int16-rows", Set("ZBITPIX", "24"), "ZBITPIX = 24: not one of 8, 16, 32, 64, -32, -64"},
    {"another algorithm", "RICE_1-int16-rows", Set("ZCMPTYPE", "'BZIP2_1'"), "ZCMPTYPE = 'BZIP2_1': no compression that can be decompressed"},
    {"64-bit integers", "GZIP_1-int32-blocks", Set("ZBITPIX", "64"), "ZBITPIX = 64: cfitsio decompresses no tiles of 64-bit integers"},
    {"floating point in PLIO", "PLIO_1-int32-rows", Set("ZBITPIX", "-32"), "ZBITPIX = -32 with ZCMPTYPE = 'PLIO_1': PLIO holds integers only"},
    {"PLIO's column on RICE", "PLIO_1-int16-rows", Set("ZCMPTYPE", "'RICE_1'"),
     "the COMPRESSED_DATA column's format is not one of 1P or 1Q of B"},
    {"keyword twice", "RICE_1-int16-rows",
     [](std::string& f, const TTableLayout&) {
         std::string card = "ZTILE1  =                    1";
         card.resize(80, ' ');
         // The search starts at 2880 to pass over the primary header's END card.
         const std::size_t end = f.find("END     ", 2880);
         // END moves down one card before its old place is overwritten. The file keeps its length,
         // so the data stay where they were; this needs a free card after END in the header block.
         f.replace(end + 80, 80, f.substr(end, 80));
         f.replace(end, 80, card);
         return true;
     },
     "ZTILE1 is written 2 times"},
    // The algorithm's parameters.
    {"RICE block size 0", "RICE_1-int16-rows", Set("ZVAL1", "0"), "ZVAL1 = 0: a RICE block holds 16 or 32 pixels (BLOCKSIZE)"},
    {"RICE bytes a pixel 3", "RICE_1-int16-rows", Set("ZVAL2", "3"), "ZVAL2 = 3: BYTEPIX is 1, 2, 4 or 8"},
    {"RICE bytes a pixel not ZBITPIX's", "RICE_1-int16-rows", Set("ZVAL2", "4"),
     "BYTEPIX = 4 with ZBITPIX = 16: the RICE values are 2 bytes wide"},
    {"RICE parameter without value", "RICE_1-int16-rows", [](std::string& f, const TTableLayout&) { return RemoveTableCard(f, "ZVAL1"); },
     "ZNAME1 = 'BLOCKSIZE' has no ZVAL1"},
    {"HCOMPRESS scale negative", "HCOMPRESS_1-int16-rows", Set("ZVAL1", "-1.5"), "ZVAL1 = -1.5: an HCOMPRESS SCALE is at least 0"},
    {"HCOMPRESS smooth 2", "HCOMPRESS_1-int16-rows", Set("ZVAL2", "2"), "ZVAL2 = 2: an HCOMPRESS SMOOTH is 0 or 1"},
    {"quantization unknown", "RICE_1-float32-quantized", Set("ZQUANTIZ", "'BOGUS'"), "ZQUANTIZ = 'BOGUS': no quantization that can be undone"},
    {"dither seed 0", "RICE_1-float32-quantized", Set("ZDITHER0", "0"), "ZDITHER0 = 0: the dither seed is 1 to 10000"},
    {"dither seed beyond", "HCOMPRESS_1-float32-quantized", Set("ZDITHER0", "10001"), "ZDITHER0 = 10001: the dither seed is 1 to 10000"},
    {"ZSCALE column of arrays", "RICE_1-float32-quantized", Set("TFORM2", "'1PD'"), "the ZSCALE column's format holds no number a row"},
    // The table.
    {"heap far before the table", "RICE_1-int16-rows", Set("THEAP", "-100000000"),
     "THEAP = -100000000: the heap would begin inside the table's 320 bytes of rows"},
    {"heap inside the rows", "GZIP_2-int16-rows", Set("THEAP", "100"), "THEAP = 100: the heap would begin inside the table's 320 bytes of rows"},
    {"heap beyond the data", "PLIO_1-int16-rows", Set("THEAP", "99999999"), "THEAP = 99999999: the heap would begin beyond the table's data"},
    {"row width not the columns'", "RICE_1-int16-rows", Set("NAXIS1", "16"), "NAXIS1 = 16: the columns' formats make rows of 8 bytes", true},
    {"compressed column of fixed size", "RICE_1-int16-rows", Set("TFORM1", "'8B'"),
     "the COMPRESSED_DATA column's format is not one of 1P or 1Q of B"},
    {"column format garbage", "GZIP_1-int16-rows", Set("TFORM1", "'1P(B)'"), "TFORM1 = '1P(B)': not a column format"},
    {"no compressed column", "GZIP_1-int16-rows", Set("TTYPE1", "'OTHER'"), "the table has no COMPRESSED_DATA column"},
    {"TFIELDS 0", "GZIP_1-int16-rows", Set("TFIELDS", "0"), "TFIELDS = 0: not 1 to 999 columns"},
    // The descriptors and the tiles' bytes.
    {"tile declaring 2 GiB", "RICE_1-int16-rows", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 0x7FFFFFFF); return true; },
     "the bytes of tile 1 (COMPRESSED_DATA) lie beyond the table's heap or the file"},
    {"tile offset negative", "PLIO_1-int16-rows", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart + 4, 0xFFFFFFFF); return true; },
     "the bytes of tile 1 (COMPRESSED_DATA) lie beyond the table's heap or the file"},
    {"last tile past the heap", "GZIP_1-int16-rows",
     [](std::string& f, const TTableLayout& t) {
         // The last row's descriptor starts rows - 1 rows into the data, and + 4 reaches its
         // offset. Starting 2 bytes before the end given by PCOUNT, a longer tile must run past
         // the heap.
         Put32(f, t.dataStart + static_cast<std::size_t>(t.rowBytes * (t.rows - 1)) + 4, static_cast<std::uint32_t>(t.pcount - 2));
         return true;
     },
     "the bytes of tile 40 (COMPRESSED_DATA) lie beyond the table's heap or the file"},
    {"file cut in the heap", "RICE_1-int16-rows", [](std::string& f, const TTableLayout& t) { f.resize(t.HeapStart() + 100); return true; },
     "the bytes of tile", true},
    {"file cut in the rows", "RICE_1-int16-rows", [](std::string& f, const TTableLayout& t) { f.resize(t.dataStart + 40); return true; },
     "the file ends inside the table's rows", true},
    {"gzip tile cut short", "GZIP_2-int16-rows", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 10); return true; },
     "the gzip stream of tile 1 is damaged, cut short or not the size of the tile"},
    {"gzip tile larger than its tile", "GZIP_1-int16-rows",
     [](std::string& f, const TTableLayout& t) { return SetTableCard(f, "ZNAXIS1", "10") && SetTableCard(f, "ZTILE1", "10") && t.rows > 0; },
     "the gzip stream of tile 1 is damaged, cut short or not the size of the tile"},
    {"gzip tile shorter than its tile", "GZIP_1-int16-rows", Set("ZBITPIX", "-64"),
     "the gzip stream of tile 1 is damaged, cut short or not the size of the tile"},
    {"HCOMPRESS tile of other sides", "HCOMPRESS_1-int16-rows",
     [](std::string& f, const TTableLayout& t) { Put32(f, FirstTile(f, t) + 2, 1000); return true; },
     "the HCOMPRESS stream of tile 1 declares 1000 x 60 pixels, its tile has 960"},
    {"HCOMPRESS tile without its magic", "HCOMPRESS_1-int16-squares",
     [](std::string& f, const TTableLayout& t) { f[FirstTile(f, t)] = 'x'; return true; }, "the HCOMPRESS stream of tile 1 is cut short or damaged"},
    {"PLIO list longer than its tile", "PLIO_1-int16-rows",
     [](std::string& f, const TTableLayout& t) { f.replace(FirstTile(f, t) + 4, 2, "\x7F\x00"); return true; },
     "the PLIO line list of tile 1 declares 32512 words"},
};

class TileTableCases : public ::testing::TestWithParam<TCase> {};

TEST_P(TileTableCases, AreRefusedByName)
{
    const TCase& c = GetParam();
    std::string file = Base(c.base).bytes;
    // The layout is taken from the file before the change, so a change that cuts or edits bytes
    // works with the original offsets.
    ASSERT_TRUE(c.change(file, TableLayout(file))) << c.what;
    const std::string message = Check(file);
    // A prefix is enough: the case cut in the heap leaves the tile number open.
    EXPECT_TRUE(message.starts_with(kStart + c.message)) << message;
    // The whole road ends with the same message (no call into cfitsio before it), or, when the
    // table is not all there, with the file's end.
    test::TempDir dir;
    try {
        test::LoadFile(dir.Write("frame.fz", file));
        ADD_FAILURE() << "no error raised";
    } catch (const DamagedDataError& e) {
        EXPECT_FALSE(c.cut);
        EXPECT_EQ(std::string(e.what()), message);
    } catch (const InOutError& e) {
        // Only cut cases may end here. With NAXIS1 = 16, for example, 40 rows declare 640 bytes
        // where the table has 320.
        EXPECT_TRUE(c.cut) << e.what();
    }
}

// Test names may hold only letters, digits and underscores, so the rest becomes '_'. Two cases
// whose what differs only in such characters would clash, as names must be unique.
INSTANTIATE_TEST_SUITE_P(Table, TileTableCases, ::testing::ValuesIn(kCases), [](const auto& testInfo) {
    std::string name = testInfo.param.what;
    for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// A tile wider than the image covers it, as when the tile is the whole row; a huge declared
// tile width changes nothing else.
TEST(TileTable, TileWiderThanTheImageCoversIt)
{
    test::TempDir dir;
    std::string file = Base("GZIP_1-int16-rows").bytes;
    const auto reference = test::LoadFile(dir.Write("frame.fz", file));
    // The image is still one tile across, so the number of tiles, and with it NAXIS2, remains
    // right.
    ASSERT_TRUE(SetTableCard(file, "ZTILE1", "1000000"));
    EXPECT_EQ(Check(file), "");
    const auto r = test::LoadFile(dir.Write("frame.fz", file));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.samples, reference.samples);
}

} // namespace
} // namespace nebulo
