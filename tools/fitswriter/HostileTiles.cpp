/*
 * Builds small tile-compressed FITS files with cfitsio and then damaged copies of them, each with
 * one named change. ValidTileFiles sends synthetic images through TileCompressFile in a scratch
 * directory and reads the results back; HostileTileFiles measures each of them with TableLayout
 * and applies the changes listed in Damages to fresh copies. Header changes overwrite whole cards
 * and keep the file's length, so places measured before a change still hold after it. The header
 * code expects the table as the second unit, right after a primary of one block.
 */
#include "tools/fitswriter/HostileTiles.h"

#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace nebulo::fits {

namespace {

constexpr std::size_t kCard = 80, kBlock = 2880;

// The table header's cards: from the second block (cfitsio's empty primary is one) to END.
std::size_t TableHeaderStart() { return kBlock; }

// Walks the header card by card and gives END's byte offset in the file. The five blanks in the
// comparison keep a longer keyword that begins with END from matching. A file without the card
// gives nullopt.
std::optional<std::size_t> EndCard(const std::string& file)
{
    for (std::size_t at = TableHeaderStart(); at + kCard <= file.size(); at += kCard)
        if (file.compare(at, 8, "END     ") == 0) return at;
    return std::nullopt;
}

// Gives the byte offset of the first card with this keyword before END; a second one of the same
// name is not seen. Padding to 8 keeps ZNAXIS from matching ZNAXIS1.
std::optional<std::size_t> FindCard(const std::string& file, const std::string& keyword)
{
    const auto end = EndCard(file);
    if (!end) return std::nullopt;
    std::string padded = keyword;
    padded.resize(8, ' ');
    for (std::size_t at = TableHeaderStart(); at < *end; at += kCard)
        if (file.compare(at, 8, padded) == 0) return at;
    return std::nullopt;
}

// A text value brings its own quotes, and the leading quote alone picks the layout: T or 24 is
// pushed to column 30, 'GZIP_1' starts in column 11. No comment is written, so a replaced card
// loses the one it had.
std::string CardOf(const std::string& keyword, const std::string& value)
{
    std::string card = keyword;
    card.resize(8, ' ');
    card += "= ";
    // Numbers and logicals right-aligned in columns 11 to 30, texts from column 11.
    card += value.starts_with('\'') ? value : std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    card.resize(kCard, ' ');
    return card;
}

long long WholeCard(const std::string& file, const std::string& keyword, long long fallback)
{
    const auto at = FindCard(file, keyword);
    if (!at) return fallback;
    try {
        // The value starts 10 characters into the card and has 20 columns. stoll skips leading
        // blanks and stops at the first character that is no digit; a text, or a number too large,
        // throws and gives the fallback.
        return std::stoll(file.substr(*at + 10, 20));
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TPlain {
    std::string name;
    std::string file;
    bool integer;
};

// Images of 60 x 40 pixels with values from formulas, so each run compresses the same pixels.
// Neither side is a multiple of 16, so 16-pixel tiles leave partial ones at the edges: 60 = 3 * 16
// + 12 and 40 = 2 * 16 + 8.
std::vector<TPlain> PlainImages()
{
    constexpr int w = 60, h = 40;
    constexpr std::size_t n = w * h;
    std::vector<std::int16_t> i16(n);
    std::vector<std::int32_t> i32(n);
    std::vector<std::uint8_t> u8(n);
    std::vector<float> f32(n);
    std::vector<double> f64(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        // The largest sum is 59 * 37 + 39 * 11 = 2612, so values run from 200 to 2812; int32
        // reaches 1000 + 62752. Both stay in the range from 0 to 2^24 that PLIO_1 can hold.
        i16[i] = static_cast<std::int16_t>(200 + (x * 37 + y * 11) % 3000);
        i32[i] = 1000 + (x * 977 + y * 131) % 200000;
        u8[i] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
        f32[i] = 100.0f + 5.0f * std::sin(static_cast<float>(x) * 0.3f) + static_cast<float>(y) * 0.25f + static_cast<float>(i % 7) * 0.1f;
        f64[i] = -3.5 + x * 0.125 + y * 1e-3;
    }
    // One undefined pixel, in the first row, makes the compressor deal with NaN both with and
    // without quantizing.
    f32[17] = std::numeric_limits<float>::quiet_NaN();
    // BZERO 32768 is how FITS keeps unsigned 16-bit samples in a signed type: a stored 200 stands
    // for 32968.
    return {{"int16", ImageFile(16, w, h, DataInt16(i16), {ValueCard("BZERO", "32768")}), true},
            {"int32", ImageFile(32, w, h, DataInt32(i32)), true},
            {"uint8", ImageFile(8, w, h, DataUint8(u8)), true},
            {"float32", ImageFile(-32, w, h, DataFloat32(f32)), false},
            {"float64", ImageFile(-64, w, h, DataFloat64(f64)), false}};
}

// A change of one file: gives false when it does not apply to it.
using TChange = std::function<bool(std::string&, const TTableLayout&)>;

struct TDamage {
    std::string label;
    TChange change;
};

// Sets the cards in order and gives up at the first that does not fit. Cards set before that stay
// in the string, which does not matter because HostileTileFiles drops a copy whose change gives
// false. The list is captured by value, since the change outlives this call.
TChange Set(std::vector<std::pair<std::string, std::string>> cards)
{
    return [cards](std::string& f, const TTableLayout&) {
        for (const auto& [keyword, value] : cards)
            if (!SetTableCard(f, keyword, value)) return false;
        return true;
    };
}

// Unlike Set, adds no card: a file that does not use the keyword is left out instead of getting a
// card it never had.
TChange SetIfPresent(std::string keyword, std::string value)
{
    return [keyword, value](std::string& f, const TTableLayout&) { return FindCard(f, keyword) && SetTableCard(f, keyword, value); };
}

// A 32-bit big-endian number at a place of the file.
void Put32(std::string& f, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The changes are applied singly, never on top of each other. Some lambdas compute their values
// from the layout of the undamaged file: with 40 rows of 8 bytes the rows take 320 bytes, so THEAP
// inside the rows becomes 317, and THEAP beyond the heap 320 + pcount + 8.
std::vector<TDamage> Damages()
{
    const std::string big = "2147483647", huge = "9223372036854775807";
    std::vector<TDamage> d = {
        // The geometry.
        {"ZTILE1=0", Set({{"ZTILE1", "0"}})},
        {"ZTILE1=-1", Set({{"ZTILE1", "-1"}})},
        {"ZTILE2=0", Set({{"ZTILE2", "0"}})},
        {"ZTILE1=huge", Set({{"ZTILE1", big}})},
        {"ZTILE2=huge", Set({{"ZTILE2", big}})},
        {"ZTILE1=2.5", Set({{"ZTILE1", "2.5"}})},
        {"ZTILE1=text", Set({{"ZTILE1", "'wide'"}})},
        {"ZNAXIS1=0", Set({{"ZNAXIS1", "0"}})},
        {"ZNAXIS1=-5", Set({{"ZNAXIS1", "-5"}})},
        {"ZNAXIS1=100000", Set({{"ZNAXIS1", "100000"}})},
        {"ZNAXIS2=1", Set({{"ZNAXIS2", "1"}})},
        {"ZNAXIS2=huge", Set({{"ZNAXIS2", huge}})},
        {"ZNAXIS=0", Set({{"ZNAXIS", "0"}})},
        {"ZNAXIS=1", Set({{"ZNAXIS", "1"}})},
        {"ZNAXIS=7", Set({{"ZNAXIS", "7"}})},
        {"ZNAXIS=999", Set({{"ZNAXIS", "999"}})},
        {"ZNAXIS=3,ZNAXIS3=huge", Set({{"ZNAXIS", "3"}, {"ZNAXIS3", "1000000000"}})},
        {"ZNAXIS=3,ZTILE3=huge", Set({{"ZNAXIS", "3"}, {"ZNAXIS3", "1000000000"}, {"ZTILE3", "1000000000"}})},
        {"whole-image-tile-65536", Set({{"ZNAXIS1", "65536"}, {"ZNAXIS2", "65536"}, {"ZTILE1", "65536"}, {"ZTILE2", "65536"}})},
        {"whole-image-tile-32767,NAXIS2=1", Set({{"ZNAXIS1", "32767"}, {"ZNAXIS2", "32767"}, {"ZTILE1", "32767"}, {"ZTILE2", "32767"}, {"NAXIS2", "1"}})},
        {"no-ZNAXIS2", [](std::string& f, const TTableLayout&) { return RemoveTableCard(f, "ZNAXIS2"); }},
        {"no-ZTILE1", [](std::string& f, const TTableLayout&) { return RemoveTableCard(f, "ZTILE1"); }},
        // The image's type and the algorithm.
        {"ZBITPIX=0", Set({{"ZBITPIX", "0"}})},
        {"ZBITPIX=24", Set({{"ZBITPIX", "24"}})},
        {"ZBITPIX=8", Set({{"ZBITPIX", "8"}})},
        {"ZBITPIX=16", Set({{"ZBITPIX", "16"}})},
        {"ZBITPIX=32", Set({{"ZBITPIX", "32"}})},
        {"ZBITPIX=64", Set({{"ZBITPIX", "64"}})},
        {"ZBITPIX=-32", Set({{"ZBITPIX", "-32"}})},
        {"ZBITPIX=-64", Set({{"ZBITPIX", "-64"}})},
        {"ZCMPTYPE=RICE_1", Set({{"ZCMPTYPE", "'RICE_1'"}})},
        {"ZCMPTYPE=GZIP_1", Set({{"ZCMPTYPE", "'GZIP_1'"}})},
        {"ZCMPTYPE=GZIP_2", Set({{"ZCMPTYPE", "'GZIP_2'"}})},
        {"ZCMPTYPE=PLIO_1", Set({{"ZCMPTYPE", "'PLIO_1'"}})},
        {"ZCMPTYPE=HCOMPRESS_1", Set({{"ZCMPTYPE", "'HCOMPRESS_1'"}})},
        {"ZCMPTYPE=BZIP2_1", Set({{"ZCMPTYPE", "'BZIP2_1'"}})},
        {"ZCMPTYPE=NOCOMPRESS", Set({{"ZCMPTYPE", "'NOCOMPRESS'"}})},
        {"ZCMPTYPE=number", Set({{"ZCMPTYPE", "7"}})},
        {"ZIMAGE=F", Set({{"ZIMAGE", "F"}})},
        // The algorithm's parameters.
        {"ZVAL1=0", SetIfPresent("ZVAL1", "0")},
        {"ZVAL1=-1", SetIfPresent("ZVAL1", "-1")},
        {"ZVAL1=64", SetIfPresent("ZVAL1", "64")},
        {"ZVAL1=1", SetIfPresent("ZVAL1", "1")},
        {"ZVAL2=0", SetIfPresent("ZVAL2", "0")},
        {"ZVAL2=1", SetIfPresent("ZVAL2", "1")},
        {"ZVAL2=2", SetIfPresent("ZVAL2", "2")},
        {"ZVAL2=3", SetIfPresent("ZVAL2", "3")},
        {"ZVAL2=8", SetIfPresent("ZVAL2", "8")},
        {"ZVAL2=huge", SetIfPresent("ZVAL2", big)},
        {"no-ZVAL1", [](std::string& f, const TTableLayout&) { return RemoveTableCard(f, "ZVAL1"); }},
        {"RICE-BLOCKSIZE=0", Set({{"ZNAME1", "'BLOCKSIZE'"}, {"ZVAL1", "0"}})},
        {"RICE-BYTEPIX=8", Set({{"ZNAME2", "'BYTEPIX'"}, {"ZVAL2", "8"}})},
        {"HCOMPRESS-SCALE=-1", Set({{"ZNAME1", "'SCALE   '"}, {"ZVAL1", "-1"}})},
        {"HCOMPRESS-SMOOTH=7", Set({{"ZNAME2", "'SMOOTH  '"}, {"ZVAL2", "7"}})},
        {"ZQUANTIZ=BOGUS", Set({{"ZQUANTIZ", "'BOGUS'"}})},
        {"ZDITHER0=0", Set({{"ZDITHER0", "0"}})},
        {"ZDITHER0=-5", Set({{"ZDITHER0", "-5"}})},
        {"ZDITHER0=10001", Set({{"ZDITHER0", "10001"}})},
        // The table.
        {"THEAP=-100000000", Set({{"THEAP", "-100000000"}})},
        {"THEAP=0", Set({{"THEAP", "0"}})},
        {"THEAP=inside-rows", [](std::string& f, const TTableLayout& t) { return SetTableCard(f, "THEAP", std::to_string(t.rowBytes * t.rows - 3)); }},
        {"THEAP=beyond-heap", [](std::string& f, const TTableLayout& t) { return SetTableCard(f, "THEAP", std::to_string(t.rowBytes * t.rows + t.pcount + 8)); }},
        {"THEAP=huge", Set({{"THEAP", huge}})},
        {"PCOUNT=0", Set({{"PCOUNT", "0"}})},
        {"PCOUNT=-1", Set({{"PCOUNT", "-1"}})},
        {"PCOUNT=huge", Set({{"PCOUNT", huge}})},
        {"NAXIS1=0", Set({{"NAXIS1", "0"}})},
        {"NAXIS1=4", Set({{"NAXIS1", "4"}})},
        {"NAXIS1=huge", Set({{"NAXIS1", big}})},
        {"NAXIS2=0", Set({{"NAXIS2", "0"}})},
        {"NAXIS2=1", Set({{"NAXIS2", "1"}})},
        {"NAXIS2=plus-one", [](std::string& f, const TTableLayout& t) { return SetTableCard(f, "NAXIS2", std::to_string(t.rows + 1)); }},
        {"NAXIS2=minus-one", [](std::string& f, const TTableLayout& t) { return SetTableCard(f, "NAXIS2", std::to_string(t.rows - 1)); }},
        {"NAXIS2=huge", Set({{"NAXIS2", big}})},
        {"TFIELDS=0", Set({{"TFIELDS", "0"}})},
        {"TFIELDS=1000", Set({{"TFIELDS", "1000"}})},
        {"TFIELDS=plus-one", [](std::string& f, const TTableLayout&) { return SetTableCard(f, "TFIELDS", std::to_string(WholeCard(f, "TFIELDS", 1) + 1)); }},
        {"TFORM1=1PJ", Set({{"TFORM1", "'1PJ     '"}})},
        {"TFORM1=1PI", Set({{"TFORM1", "'1PI     '"}})},
        {"TFORM1=1QB", Set({{"TFORM1", "'1QB     '"}})},
        {"TFORM1=8B", Set({{"TFORM1", "'8B      '"}})},
        {"TFORM1=2PB", Set({{"TFORM1", "'2PB     '"}})},
        {"TFORM1=PZ", Set({{"TFORM1", "'PZ      '"}})},
        {"TFORM1=garbage", Set({{"TFORM1", "'1P(B)x  '"}})},
        {"TFORM2=1PB", SetIfPresent("TFORM2", "'1PB     '")},
        {"TTYPE1=OTHER", Set({{"TTYPE1", "'OTHER_DATA'"}})},
        {"TTYPE2=COMPRESSED_DATA", SetIfPresent("TTYPE2", "'COMPRESSED_DATA'")},
        {"ZTILE1-twice", [](std::string& f, const TTableLayout&) {
             const auto end = EndCard(f);
             const auto tile = FindCard(f, "ZTILE1");
             // The second card needs a free place after END in the same block. SetTableCard would
             // not do here, because it would replace the ZTILE1 that is there.
             if (!end || !tile || (*end / kCard + 1) % 36 == 0) return false;
             f.replace(*end + kCard, kCard, f.substr(*end, kCard));
             f.replace(*end, kCard, CardOf("ZTILE1", "1"));
             return true;
         }},
        // The rows' descriptors and the heap.
        {"tile1-count-huge", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 0x7FFFFFFF); return true; }},
        {"tile1-count-negative", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 0xFFFFFFF0); return true; }},
        {"tile1-offset-huge", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart + 4, 0x7FFFFFFF); return true; }},
        {"tile1-offset-negative", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart + 4, 0x80000000); return true; }},
        {"last-tile-past-heap", [](std::string& f, const TTableLayout& t) {
             // A descriptor is two 32-bit numbers, the count and then the offset in the heap, so
             // the offset is 4 bytes into the row. With a heap of 1000 bytes the last tile now
             // starts at 998, two bytes before its end.
             Put32(f, t.dataStart + static_cast<std::size_t>(t.rowBytes * (t.rows - 1)) + 4, static_cast<std::uint32_t>(t.pcount - 2));
             return true;
         }},
        {"tile1-count-10", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 10); return true; }},
        {"tile1-count-1", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 1); return true; }},
        {"tile1-count-0", [](std::string& f, const TTableLayout& t) { Put32(f, t.dataStart, 0); return true; }},
        {"tiles-share-bytes", [](std::string& f, const TTableLayout& t) {
             // The 8 bytes are row 0's count and offset; copied into the other rows, they make
             // each tile point at the first one's bytes. Further columns of a row keep their
             // values.
             for (long long r = 1; r < t.rows; ++r) f.replace(t.dataStart + static_cast<std::size_t>(r * t.rowBytes), 8, f.substr(t.dataStart, 8));
             return true;
         }},
        {"cut-in-heap", [](std::string& f, const TTableLayout& t) {
             // PCOUNT still declares the whole heap: of 1000 bytes 500 stay.
             f.resize(t.HeapStart() + static_cast<std::size_t>(t.pcount / 2));
             return true;
         }},
        {"cut-in-rows", [](std::string& f, const TTableLayout& t) {
             // 40 rows of 8 bytes keep 160 bytes, which is 20 rows, and nothing of the heap.
             f.resize(t.dataStart + static_cast<std::size_t>(t.rowBytes * t.rows / 2));
             return true;
         }},
        {"heap-start-ff", [](std::string& f, const TTableLayout& t) { f.replace(t.HeapStart(), 16, std::string(16, '\xFF')); return true; }},
        {"heap-start-zero", [](std::string& f, const TTableLayout& t) { f.replace(t.HeapStart(), 16, std::string(16, '\0')); return true; }},
        {"heap-middle-flipped", [](std::string& f, const TTableLayout& t) {
             // The mask runs from 0x5A to 0x99 and is never 0, so each of the 64 bytes changes.
             for (std::size_t i = 0; i < 64; ++i) f[t.HeapStart() + static_cast<std::size_t>(t.pcount / 2) + i] ^= static_cast<char>(0x5A + i);
             return true;
         }},
        {"heap-every-7th-flipped", [](std::string& f, const TTableLayout& t) {
             for (std::size_t i = 3; i < static_cast<std::size_t>(t.pcount); i += 7) f[t.HeapStart() + i] ^= 0x21;
             return true;
         }},
        {"heap-all-ff", [](std::string& f, const TTableLayout& t) {
             // Puts in as many bytes as it takes out, so the file's length and the padding after
             // the heap stay.
             f.replace(t.HeapStart(), static_cast<std::size_t>(t.pcount), std::string(static_cast<std::size_t>(t.pcount), '\xFF'));
             return true;
         }},
        {"heap-stream-header-ff", [](std::string& f, const TTableLayout& t) {
             // The first 12 bytes of every tile: HCOMPRESS's sides, PLIO's line list header, RICE's first value.
             for (long long r = 0; r < t.rows; ++r) {
                 const std::size_t row = t.dataStart + static_cast<std::size_t>(r * t.rowBytes);
                 // The offset is put together from big-endian bytes: 00 00 01 2C give 300. Each
                 // goes through unsigned char first, because a signed char of 0x80 or more would
                 // extend its sign into the higher bytes.
                 const std::uint32_t offset = static_cast<std::uint32_t>(static_cast<unsigned char>(f[row + 4])) << 24 |
                                              static_cast<std::uint32_t>(static_cast<unsigned char>(f[row + 5])) << 16 |
                                              static_cast<std::uint32_t>(static_cast<unsigned char>(f[row + 6])) << 8 |
                                              static_cast<unsigned char>(f[row + 7]);
                 // The first two bytes of the stream stay, which for gzip are its identification
                 // bytes; the next ten become 0x7F. A tile whose 12 bytes would run past the
                 // file's end is skipped, since replace could lengthen the file.
                 if (t.HeapStart() + offset + 12 <= f.size()) f.replace(t.HeapStart() + offset + 2, 10, std::string(10, '\x7F'));
             }
             return true;
         }},
    };
    return d;
}

} // namespace

// Replaces the first card of this name, or else adds one where END stood. Either way the file
// keeps its length and the data stay in place. With no END or no room, the file is left as it was
// and the result is false.
bool SetTableCard(std::string& file, const std::string& keyword, const std::string& value)
{
    if (const auto at = FindCard(file, keyword)) {
        file.replace(*at, kCard, CardOf(keyword, value));
        return true;
    }
    // END at byte 5680 is card 71, the last of its block, as 72 % 36 is 0, so nothing can be
    // added; at 5600 it is card 70 and one more fits.
    const auto end = EndCard(file);
    // Room for one more card in END's block.
    if (!end || (*end / kCard + 1) % 36 == 0) return false;
    // END is copied forward before its old place is overwritten; the other way round the new card
    // would be copied and END lost.
    file.replace(*end + kCard, kCard, file.substr(*end, kCard));
    file.replace(*end, kCard, CardOf(keyword, value));
    return true;
}

// Blanks the card instead of erasing it, so the cards behind it and the data stay where they are.
// Gives false when the card is not there.
bool RemoveTableCard(std::string& file, const std::string& keyword)
{
    const auto at = FindCard(file, keyword);
    if (!at) return false;
    file.replace(*at, kCard, std::string(kCard, ' '));
    return true;
}

TTableLayout TableLayout(const std::string& file)
{
    TTableLayout t;
    const auto end = EndCard(file);
    if (!end) return t;
    // Data starts at the block after END's: END at 5680 gives (1 + 1) * 2880 = 5760, END at 5760
    // gives 8640.
    t.dataStart = (*end / kBlock + 1) * kBlock;
    t.rowBytes = WholeCard(file, "NAXIS1", 0);
    t.rows = WholeCard(file, "NAXIS2", 0);
    t.pcount = WholeCard(file, "PCOUNT", 0);
    // Without THEAP the heap follows the rows at once, so this has to come after rowBytes and rows
    // are read.
    t.theap = WholeCard(file, "THEAP", t.rowBytes * t.rows);
    return t;
}

// Makes the files in the order of the table below, through the same two scratch files, so calls
// that run at the same time need different directories. The directory has to exist already.
std::vector<TTileFile> ValidTileFiles(const std::string& scratch)
{
    struct TMake {
        const char* algorithm;
        const char* image;
        const char* shape;
        TTileOptions options;
    };
    // The members are width, height and quantize. On 60 x 40 pixels, blocks gives 4 x 5 tiles, the
    // last of each row 12 wide; squares 4 x 3, the lowest 8 high; quantizedBlocks 3 x 4 with none
    // cut. rows gives 40 tiles, or 3 with HCOMPRESS_1.
    const TTileOptions rows, blocks{16, 8, 0}, squares{16, 16, 0}, quantized{0, 0, 4}, quantizedBlocks{20, 10, 8};
    const TMake makes[] = {
        {"RICE_1", "int16", "rows", rows},          {"RICE_1", "int16", "blocks", blocks},
        {"RICE_1", "int32", "rows", rows},          {"RICE_1", "uint8", "blocks", blocks},
        {"RICE_1", "float32", "quantized", quantized}, {"RICE_1", "float32", "quantized-blocks", quantizedBlocks},
        {"GZIP_1", "int16", "rows", rows},          {"GZIP_1", "int32", "blocks", blocks},
        {"GZIP_1", "float32", "lossless", rows},    {"GZIP_1", "float64", "blocks", blocks},
        {"GZIP_1", "float32", "quantized-blocks", quantizedBlocks},
        {"GZIP_2", "int16", "rows", rows},          {"GZIP_2", "uint8", "blocks", blocks},
        {"GZIP_2", "float32", "lossless", rows},    {"GZIP_2", "float64", "rows", rows},
        {"HCOMPRESS_1", "int16", "rows", rows},     {"HCOMPRESS_1", "int16", "squares", squares},
        {"HCOMPRESS_1", "int32", "rows", rows},     {"HCOMPRESS_1", "float32", "quantized", quantized},
        {"PLIO_1", "int16", "rows", rows},          {"PLIO_1", "int16", "blocks", blocks},
        {"PLIO_1", "int32", "rows", rows},          {"PLIO_1", "uint8", "rows", rows},
    };
    std::vector<TTileFile> files;
    const auto plains = PlainImages();
    const std::string plainPath = scratch + "/plain.fits", tilesPath = scratch + "/tiles.fz";
    for (const TMake& make : makes) {
        for (const TPlain& plain : plains) {
            if (plain.name != make.image) continue;
            WriteFile(plainPath, plain.file);
            const std::string name = std::string(make.algorithm) + "-" + make.image + "-" + make.shape;
            try {
                TileCompressFile(plainPath, tilesPath, make.algorithm, make.options);
            } catch (const std::runtime_error& e) {
                // The scratch path in the message is the same for each combination, so the name
                // goes in front to tell which one failed.
                throw std::runtime_error(name + ": " + e.what());
            }
            files.push_back({name, ReadWhole(tilesPath), make.algorithm});
        }
    }
    std::remove(plainPath.c_str());
    std::remove(tilesPath.c_str());
    return files;
}

std::vector<TTileFile> HostileTileFiles(const std::vector<TTileFile>& valid)
{
    std::vector<TTileFile> hostile;
    const auto damages = Damages();
    for (const TTileFile& base : valid) {
        // Measured on the undamaged bytes, because changed cards may no longer describe where rows
        // and heap are.
        const TTableLayout layout = TableLayout(base.bytes);
        for (const TDamage& damage : damages) {
            std::string bytes = base.bytes;
            // Leaves out a change that does not apply, whose copy may be half changed, and one
            // that left the bytes as they were, which would only repeat the valid file.
            if (!damage.change(bytes, layout) || bytes == base.bytes) continue;
            // The algorithm stays the one the file was made with, even where the change names
            // another in ZCMPTYPE.
            hostile.push_back({base.name + "-" + damage.label, std::move(bytes), base.algorithm});
        }
    }
    return hostile;
}

} // namespace nebulo::fits
