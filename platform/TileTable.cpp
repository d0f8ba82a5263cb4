#include "platform/TileTable.h"

#include "platform/ByteOrder.h"
#include "platform/CardText.h"
#include "platform/Errors.h"
#include "platform/FitsFacts.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace nebulo {

namespace {

// cfitsio decompresses images of at most six axes.
constexpr std::int64_t kMostTileAxes = 6;
// The pseudo-random numbers of subtractive dithering: ZDITHER0 picks the first.
constexpr std::int64_t kDitherNumbers = 10000;

[[noreturn]] void Refuse(const std::string& name, const std::string& why)
{
    throw DamagedDataError("The tile-compressed image of " + name + " cannot be decompressed: " + why);
}

// One valued card: its value field (columns 11 to 80) as written.
struct TCard {
    std::string field;
    bool valued = true;  // the card has "= " in columns 9 and 10
    bool upper = true;   // the keyword is written in capitals
    int count = 1;       // how many cards carry the keyword
};

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// The header's cards, by keyword in capitals.
class THeaderCards {
public:
    THeaderCards(std::map<std::string, TCard> cards, const std::string& name) : cards_(std::move(cards)), name_(name) {}

    // The card of key, or null when the header has none; a key written twice, in small letters
    // or without a value is refused: cfitsio would find a card other than the one checked, or none.
    const TCard* Find(const std::string& key) const
    {
        const auto it = cards_.find(key);
        if (it == cards_.end()) return nullptr;
        const TCard& card = it->second;
        if (card.count > 1) Refuse(name_, key + " is written " + std::to_string(card.count) + " times");
        if (!card.upper) Refuse(name_, key + " is written in small letters");
        if (!card.valued) Refuse(name_, key + " has no value");
        return &card;
    }

    const TCard& Need(const std::string& key) const
    {
        const TCard* card = Find(key);
        if (card == nullptr) Refuse(name_, "the header has no " + key);
        return *card;
    }

    // The text a value stands for: up to a "/", without blanks.
    static std::string Token(const TCard& card) { return Trimmed(std::string_view(card.field).substr(0, card.field.find('/'))); }

    std::optional<std::int64_t> Whole(const std::string& key) const
    {
        const TCard* card = Find(key);
        if (card == nullptr) return std::nullopt;
        const std::string token = Token(*card);
        std::int64_t value = 0;
        const char* begin = token.data() + (token.starts_with('+') ? 1 : 0);
        const auto [end, error] = std::from_chars(begin, token.data() + token.size(), value);
        if (token.empty() || error != std::errc() || end != token.data() + token.size())
            Refuse(name_, key + " = " + token + ": not a whole number");
        return value;
    }

    std::int64_t NeedWhole(const std::string& key) const
    {
        Need(key);
        return *Whole(key);
    }

    std::optional<double> Real(const std::string& key) const
    {
        const TCard* card = Find(key);
        if (card == nullptr) return std::nullopt;
        std::string token = Token(*card);
        std::replace(token.begin(), token.end(), 'D', 'E');
        double value = 0;
        const char* begin = token.data() + (token.starts_with('+') ? 1 : 0);
        const auto [end, error] = std::from_chars(begin, token.data() + token.size(), value);
        if (token.empty() || error != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
            Refuse(name_, key + " = " + Token(*card) + ": not a number");
        return value;
    }

    // A string value: the text between the apostrophes ('' stands for one), without the blanks
    // at its end.
    std::optional<std::string> Text(const std::string& key) const
    {
        const TCard* card = Find(key);
        if (card == nullptr) return std::nullopt;
        TCardText value = ReadCardText(card->field);
        if (!value.quoted) Refuse(name_, key + " = " + Token(*card) + ": not a text in quotes");
        if (!value.closed) Refuse(name_, key + ": its text has no closing quote");
        return std::move(value.text);
    }

private:
    std::map<std::string, TCard> cards_;
    const std::string& name_;
};

// The header's cards up to END; headerBytes: END's block's end. The file's bytes end before END:
// refused.
std::map<std::string, TCard> ReadCards(std::span<const std::uint8_t> table, std::size_t& headerBytes, const std::string& name)
{
    std::map<std::string, TCard> cards;
    for (std::size_t at = 0;; at += kFitsCard) {
        if (at + kFitsCard > table.size()) Refuse(name, "the file ends inside the table's header");
        const std::string_view card(reinterpret_cast<const char*>(table.data() + at), kFitsCard);
        std::string keyword = Trimmed(card.substr(0, 8));
        if (keyword == "END") {
            headerBytes = (at / kFitsBlock + 1) * kFitsBlock;
            if (headerBytes > table.size()) Refuse(name, "the file ends inside the table's header");
            return cards;
        }
        if (keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY") continue;
        std::string upper = keyword;
        for (char& c : upper) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        auto [it, fresh] = cards.try_emplace(upper);
        if (!fresh) {
            ++it->second.count;
            continue;
        }
        it->second.field = std::string(card.substr(10));
        it->second.valued = card.substr(8, 2) == "= ";
        it->second.upper = upper == keyword;
    }
}

// The compressions cfitsio can decompress.
enum class TAlgorithm { Rice, Gzip1, Gzip2, Plio, Hcompress };

std::optional<TAlgorithm> FindAlgorithm(std::string_view text)
{
    if (text == "RICE_1" || text == "RICE_ONE") return TAlgorithm::Rice;
    if (text == "GZIP_1") return TAlgorithm::Gzip1;
    if (text == "GZIP_2") return TAlgorithm::Gzip2;
    if (text == "PLIO_1") return TAlgorithm::Plio;
    if (text == "HCOMPRESS_1") return TAlgorithm::Hcompress;
    return std::nullopt;
}

// One column's format "rT" or, for arrays in the heap, "rPt(max)" / "rQt(max)".
struct TColumnForm {
    std::int64_t repeat = 1;
    char type = 0;         // L X B I J K A E D C M P Q
    char elementType = 0;  // of P and Q: the type of the array's elements
    std::uint64_t bytes = 0; // in a row
};

// Bytes of one value of each type letter (X: bits, counted apart); 0: no such type.
std::uint64_t TypeBytes(char type)
{
    switch (type) {
    case 'L': case 'B': case 'A': return 1;
    case 'I': return 2;
    case 'J': case 'E': return 4;
    case 'K': case 'D': case 'C': case 'P': return 8;
    case 'M': case 'Q': return 16;
    case 'X': return 1;
    default: return 0;
    }
}

std::optional<TColumnForm> ParseForm(std::string_view text)
{
    TColumnForm form;
    std::size_t i = 0;
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), form.repeat);
        if (error != std::errc() || form.repeat > (std::int64_t{1} << 40)) return std::nullopt;
        i = static_cast<std::size_t>(end - text.data());
    }
    if (i >= text.size() || TypeBytes(text[i]) == 0) return std::nullopt;
    form.type = text[i++];
    if (form.type == 'P' || form.type == 'Q') {
        if (form.repeat > 1 || i >= text.size() || text[i] == 'P' || text[i] == 'Q' || TypeBytes(text[i]) == 0)
            return std::nullopt;
        form.elementType = text[i++];
        if (i < text.size() && text[i] == '(') {
            const auto close = text.find(')', i);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 1;
        }
    }
    if (i != text.size()) return std::nullopt;
    const auto repeat = static_cast<std::uint64_t>(form.repeat);
    form.bytes = form.type == 'X' ? (repeat + 7) / 8 : repeat * TypeBytes(form.type);
    return form;
}

// a * b, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> Times(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
    return a * b;
}

// Whether a gzip (or zlib) stream of size bytes ends within them and inflates to exactly exact
// bytes. Nothing is kept: the bytes are inflated a piece at a time into a small buffer.
bool InflatesTo(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t exact)
{
    const std::uint64_t most = exact;
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
    std::array<Bytef, 16384> out;
    std::uint64_t left = size, inflated = 0;
    int rc = Z_OK;
    z.next_in = const_cast<Bytef*>(bytes);
    while (rc == Z_OK && inflated <= most) {
        if (z.avail_in == 0 && left > 0) {
            z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(left, std::numeric_limits<uInt>::max()));
            left -= z.avail_in;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        inflated += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && inflated == exact;
}

// Whether a RICE stream of size bytes codes exactly pixels values of bytePix bytes (1, 2 or 4) in
// blocks of blockSize, every bit it needs within its bytes. The stream is walked, nothing decoded:
// the first value as it stands, then each block's code of fsBits bits: 0 for a block of equal
// values, the largest (fsMax + 1) for values of bytePix x 8 bits each, else fs + 1 for values of
// a run of 0 bits ended by a 1 and fs bits more; the last code ends in the stream's last byte.
// cfitsio's decoder reads as far as the codes tell it, past the stream's end when they are
// damaged, and mishandles a stream it finds wrong.
bool RiceCodesWithin(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t pixels, int bytePix, int blockSize)
{
    const int fsBits = bytePix == 1 ? 3 : bytePix == 2 ? 4 : 5;
    const int fsMax = bytePix == 1 ? 6 : bytePix == 2 ? 14 : 25;
    const std::uint64_t totalBits = size * 8;
    std::uint64_t bit = static_cast<std::uint64_t>(bytePix) * 8; // past the first value
    if (bit > totalBits) return false;
    auto bitAt = [&](std::uint64_t at) { return (static_cast<unsigned>(bytes[at >> 3]) >> (7u - static_cast<unsigned>(at & 7))) & 1u; };
    auto take = [&](int count, std::uint32_t& value) {
        if (totalBits - bit < static_cast<std::uint64_t>(count)) return false;
        value = 0;
        for (int i = 0; i < count; ++i, ++bit) value = value << 1 | bitAt(bit);
        return true;
    };
    for (std::uint64_t done = 0; done < pixels;) {
        const std::uint64_t block = std::min<std::uint64_t>(static_cast<std::uint64_t>(blockSize), pixels - done);
        std::uint32_t code = 0;
        if (!take(fsBits, code)) return false;
        const int fs = static_cast<int>(code) - 1;
        if (fs > fsMax) return false;
        if (fs == fsMax) {
            if (totalBits - bit < block * static_cast<std::uint64_t>(bytePix) * 8) return false;
            bit += block * static_cast<std::uint64_t>(bytePix) * 8;
        } else if (fs >= 0) {
            for (std::uint64_t i = 0; i < block; ++i) {
                // The run of 0 bits and its closing 1, a byte at a time where it can.
                for (;;) {
                    if (bit >= totalBits) return false;
                    if ((bit & 7) == 0 && bytes[bit >> 3] == 0) {
                        bit += 8;
                        continue;
                    }
                    const bool one = bitAt(bit) != 0;
                    ++bit;
                    if (one) break;
                }
                if (totalBits - bit < static_cast<std::uint64_t>(fs)) return false;
                bit += static_cast<std::uint64_t>(fs);
            }
        }
        done += block;
    }
    // The codes fill the stream to its last byte, as a RICE coder leaves it.
    return (bit + 7) / 8 == size;
}

// A column of the table that cfitsio reads: where it stands in a row and what it holds.
struct TTileColumn {
    const char* title;
    bool present = false;
    std::uint64_t offset = 0; // in a row
    TColumnForm form;
};

} // namespace

void CheckTileTable(std::span<const std::uint8_t> table, const std::string& name)
{
    std::size_t headerBytes = 0;
    const THeaderCards header(ReadCards(table, headerBytes, name), name);
    const std::span<const std::uint8_t> data = table.subspan(headerBytes);
    auto refuse = [&](const std::string& why) { Refuse(name, why); };
    auto key = [](const char* stem, std::int64_t n) { return stem + std::to_string(n); };

    // The table itself.
    if (header.Text("XTENSION") != "BINTABLE") refuse("the table is not a binary table (XTENSION)");
    if (const auto bitpix = header.NeedWhole("BITPIX"); bitpix != 8) refuse("BITPIX = " + std::to_string(bitpix) + ": a binary table's is 8");
    if (const auto naxis = header.NeedWhole("NAXIS"); naxis != 2) refuse("NAXIS = " + std::to_string(naxis) + ": a binary table's is 2");
    const std::int64_t rowBytes = header.NeedWhole("NAXIS1"), rows = header.NeedWhole("NAXIS2");
    const std::int64_t pcount = header.Whole("PCOUNT").value_or(0), gcount = header.Whole("GCOUNT").value_or(1);
    if (rowBytes < 0) refuse("NAXIS1 = " + std::to_string(rowBytes) + ": a row cannot have fewer than 0 bytes");
    if (rows < 0) refuse("NAXIS2 = " + std::to_string(rows) + ": a table cannot have fewer than 0 rows");
    if (pcount < 0) refuse("PCOUNT = " + std::to_string(pcount) + ": a heap cannot have fewer than 0 bytes");
    if (gcount != 1) refuse("GCOUNT = " + std::to_string(gcount) + ": a binary table's is 1");
    const auto rowsBytes = Times(static_cast<std::uint64_t>(rowBytes), static_cast<std::uint64_t>(rows));
    if (!rowsBytes || *rowsBytes > std::numeric_limits<std::uint64_t>::max() / 2 ||
        static_cast<std::uint64_t>(pcount) > std::numeric_limits<std::uint64_t>::max() / 2)
        refuse("NAXIS1 x NAXIS2 + PCOUNT: more bytes than a file can hold");
    const std::uint64_t tableEnd = *rowsBytes + static_cast<std::uint64_t>(pcount);

    // The compressed image.
    if (const TCard* zimage = header.Find("ZIMAGE"); zimage == nullptr || THeaderCards::Token(*zimage) != "T")
        refuse("ZIMAGE is not T: the table holds no compressed image");
    header.Need("ZCMPTYPE");
    const std::string method = *header.Text("ZCMPTYPE");
    const auto algorithm = FindAlgorithm(method);
    if (!algorithm) refuse("ZCMPTYPE = '" + method + "': no compression that can be decompressed");
    const std::int64_t zbitpix = header.NeedWhole("ZBITPIX");
    const TBitpixFacts* bitpix = FindBitpix(zbitpix);
    if (bitpix == nullptr) refuse("ZBITPIX = " + std::to_string(zbitpix) + ": not one of 8, 16, 32, 64, -32, -64");
    // cfitsio writes no 64-bit integer tiles, and reads them only to say it cannot, past values
    // it never set.
    if (zbitpix == 64) refuse("ZBITPIX = 64: cfitsio decompresses no tiles of 64-bit integers");
    if (*algorithm == TAlgorithm::Plio && bitpix->floating)
        refuse("ZBITPIX = " + std::to_string(zbitpix) + " with ZCMPTYPE = 'PLIO_1': PLIO holds integers only");
    const std::int64_t axes = header.NeedWhole("ZNAXIS");
    if (axes < 1 || axes > kMostTileAxes) refuse("ZNAXIS = " + std::to_string(axes) + ": not 1 to 6 axes");

    // The image's axes, its tiles' (a tile wider than the image covers it), how many tiles.
    std::vector<std::uint64_t> length(static_cast<std::size_t>(axes)), tile(length.size()), across(length.size());
    std::uint64_t tiles = 1, tilePixels = 1;
    for (std::int64_t n = 1; n <= axes; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const std::int64_t axis = header.NeedWhole(key("ZNAXIS", n));
        if (axis < 1) refuse(key("ZNAXIS", n) + " = " + std::to_string(axis) + ": an image is at least one pixel long");
        const std::int64_t width = header.Whole(key("ZTILE", n)).value_or(n == 1 ? axis : 1);
        if (width < 1) refuse(key("ZTILE", n) + " = " + std::to_string(width) + ": a tile must be at least one pixel wide");
        length[i] = static_cast<std::uint64_t>(axis);
        tile[i] = std::min(length[i], static_cast<std::uint64_t>(width));
        across[i] = (length[i] + tile[i] - 1) / tile[i];
        const auto more = Times(tiles, across[i]);
        // cfitsio takes room for a tile as declared, however far it reaches beyond the image.
        const auto pixels = Times(tilePixels, static_cast<std::uint64_t>(width));
        if (!pixels || *pixels > kMostTilePixels)
            refuse(key("ZTILE", n) + ": a tile of more than " + std::to_string(kMostTilePixels) + " pixels (8192 x 8192)");
        if (!more || *more > static_cast<std::uint64_t>(rows))
            refuse(key("ZNAXIS", n) + " and " + key("ZTILE", n) + ": more tiles than the table's NAXIS2 = " + std::to_string(rows) + " rows");
        tiles = *more;
        tilePixels = *pixels;
    }
    if (tiles != static_cast<std::uint64_t>(rows))
        refuse("NAXIS2 = " + std::to_string(rows) + ": the image has " + std::to_string(tiles) + " tiles, one a row");

    // The compression's parameters. cfitsio takes them by their place, whatever ZNAMEn says:
    // RICE's block size from ZVAL1 and bytes a value from ZVAL2, HCOMPRESS's scale from ZVAL1 and
    // smoothing from ZVAL2.
    for (std::int64_t n = 1; header.Find(key("ZNAME", n)) != nullptr; ++n)
        if (!header.Find(key("ZVAL", n))) refuse(key("ZNAME", n) + " = '" + *header.Text(key("ZNAME", n)) + "' has no " + key("ZVAL", n));
    auto given = [&](const char* keyword) { return std::string(keyword) + " = " + THeaderCards::Token(*header.Find(keyword)); };
    std::int64_t bytePix = 4, blockSize = 32;
    bool bytePixGiven = false;
    if (*algorithm == TAlgorithm::Rice) {
        blockSize = header.Whole("ZVAL1").value_or(32);
        if (blockSize != 16 && blockSize != 32) refuse(given("ZVAL1") + ": a RICE block holds 16 or 32 pixels (BLOCKSIZE)");
        if (const auto bytes = header.Whole("ZVAL2")) {
            bytePix = *bytes;
            bytePixGiven = true;
            if (bytePix != 1 && bytePix != 2 && bytePix != 4 && bytePix != 8) refuse(given("ZVAL2") + ": BYTEPIX is 1, 2, 4 or 8");
        }
    } else if (*algorithm == TAlgorithm::Hcompress) {
        if (const auto scale = header.Real("ZVAL1"); scale && *scale < 0) refuse(given("ZVAL1") + ": an HCOMPRESS SCALE is at least 0");
        if (const auto smooth = header.Whole("ZVAL2"); smooth && *smooth != 0 && *smooth != 1)
            refuse(given("ZVAL2") + ": an HCOMPRESS SMOOTH is 0 or 1");
    }
    if (*algorithm == TAlgorithm::Rice) {
        // Integers are coded with their own size, quantized floating-point values as 32-bit integers.
        const std::int64_t size = bitpix->floating ? 4 : static_cast<std::int64_t>(bitpix->bytes);
        if (bytePixGiven && bytePix != size)
            refuse("BYTEPIX = " + std::to_string(bytePix) + " with ZBITPIX = " + std::to_string(zbitpix) +
                   ": the RICE values are " + std::to_string(size) + " bytes wide");
    }

    // Quantized floating-point values.
    if (const auto quantize = header.Text("ZQUANTIZ");
        quantize && *quantize != "NO_DITHER" && *quantize != "SUBTRACTIVE_DITHER_1" && *quantize != "SUBTRACTIVE_DITHER_2" && *quantize != "NONE")
        refuse("ZQUANTIZ = '" + *quantize + "': no quantization that can be undone");
    if (const auto seed = header.Whole("ZDITHER0"); seed && (*seed < 1 || *seed > kDitherNumbers))
        refuse("ZDITHER0 = " + std::to_string(*seed) + ": the dither seed is 1 to 10000");
    header.Real("ZSCALE");
    header.Real("ZZERO");
    header.Whole("ZBLANK");

    // The columns: their formats make the row; cfitsio finds its own by name.
    const std::int64_t fields = header.NeedWhole("TFIELDS");
    if (fields < 1 || fields > kFitsMostAxes) refuse("TFIELDS = " + std::to_string(fields) + ": not 1 to 999 columns");
    TTileColumn compressed{"COMPRESSED_DATA", false, 0, {}}, gzip{"GZIP_COMPRESSED_DATA", false, 0, {}},
        plain{"UNCOMPRESSED_DATA", false, 0, {}};
    TTileColumn zscale{"ZSCALE", false, 0, {}}, zzero{"ZZERO", false, 0, {}}, zblank{"ZBLANK", false, 0, {}};
    TTileColumn* known[] = {&compressed, &gzip, &plain, &zscale, &zzero, &zblank};
    std::uint64_t row = 0;
    for (std::int64_t n = 1; n <= fields; ++n) {
        const std::string formKey = key("TFORM", n);
        header.Need(formKey);
        const std::string formText = *header.Text(formKey);
        const auto form = ParseForm(Trimmed(formText));
        if (!form) refuse(formKey + " = '" + formText + "': not a column format");
        std::string title = header.Text(key("TTYPE", n)).value_or("");
        for (char& c : title) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        title = Trimmed(title);
        for (TTileColumn* column : known) {
            if (title != column->title) continue;
            if (column->present) refuse(std::string("two columns are named ") + column->title);
            column->present = true;
            column->offset = row;
            column->form = *form;
        }
        row += form->bytes; // at most 999 x 2^44
    }
    if (row != static_cast<std::uint64_t>(rowBytes))
        refuse("NAXIS1 = " + std::to_string(rowBytes) + ": the columns' formats make rows of " + std::to_string(row) + " bytes");
    if (!compressed.present) refuse("the table has no COMPRESSED_DATA column");
    auto heapColumn = [&](const TTileColumn& column, std::string_view types) {
        if (!column.present) return;
        if ((column.form.type != 'P' && column.form.type != 'Q') || column.form.repeat != 1 ||
            types.find(column.form.elementType) == std::string_view::npos)
            refuse(std::string("the ") + column.title + " column's format is not one of 1P or 1Q of " + std::string(types));
    };
    heapColumn(compressed, *algorithm == TAlgorithm::Plio ? "I" : "B");
    heapColumn(gzip, "B");
    heapColumn(plain, "BIJKED");
    for (const TTileColumn* column : {&zscale, &zzero, &zblank})
        if (column->present && (column->form.type == 'P' || column->form.type == 'Q' || column->form.type == 'A' ||
                                column->form.type == 'X' || column->form.type == 'L' || column->form.repeat < 1))
            refuse(std::string("the ") + column->title + " column's format holds no number a row");

    // Floating-point values stored as integers with a scale and a zero.
    const bool quantized = bitpix->floating && (zscale.present || header.Find("ZSCALE") != nullptr);

    // The heap: from THEAP (or the end of the rows), within the data's PCOUNT bytes.
    const std::int64_t theap = header.Whole("THEAP").value_or(static_cast<std::int64_t>(*rowsBytes));
    if (theap < 0 || static_cast<std::uint64_t>(theap) < *rowsBytes)
        refuse("THEAP = " + std::to_string(theap) + ": the heap would begin inside the table's " + std::to_string(*rowsBytes) + " bytes of rows");
    if (static_cast<std::uint64_t>(theap) > tableEnd)
        refuse("THEAP = " + std::to_string(theap) + ": the heap would begin beyond the table's data (PCOUNT = " + std::to_string(pcount) + ")");
    if (data.size() < *rowsBytes) refuse("the file ends inside the table's rows");
    const std::uint64_t heapStart = static_cast<std::uint64_t>(theap);
    // The heap's bytes as far as the table declares them and the file holds them.
    const std::uint64_t heapEnd = std::min<std::uint64_t>(tableEnd, data.size());

    // Every tile's arrays within the heap, each of a size its tile can have.
    std::vector<std::uint64_t> at(length.size(), 0); // the tile's place, in tiles along each axis
    for (std::uint64_t r = 0; r < static_cast<std::uint64_t>(rows); ++r) {
        std::uint64_t pixels = 1; // in this tile: those at the image's far edges are cut
        for (std::size_t i = 0; i < length.size(); ++i) pixels *= std::min(tile[i], length[i] - at[i] * tile[i]);
        for (std::size_t i = 0; i < at.size() && ++at[i] == across[i]; ++i) at[i] = 0;
        const std::string tileName = "tile " + std::to_string(r + 1);
        for (const TTileColumn* column : {&compressed, &gzip, &plain}) {
            if (!column->present) continue;
            const std::uint8_t* descriptor = data.data() + r * static_cast<std::uint64_t>(rowBytes) + column->offset;
            std::int64_t count = 0, offset = 0;
            if (column->form.type == 'P') {
                count = LoadBigEndian<std::int32_t>(descriptor);
                offset = LoadBigEndian<std::int32_t>(descriptor + 4);
            } else {
                count = LoadBigEndian<std::int64_t>(descriptor);
                offset = LoadBigEndian<std::int64_t>(descriptor + 8);
            }
            const std::uint64_t element = TypeBytes(column->form.elementType);
            const auto bytes = count < 0 ? std::nullopt : Times(static_cast<std::uint64_t>(count), element);
            if (offset < 0 || !bytes || *bytes > heapEnd || static_cast<std::uint64_t>(offset) > heapEnd - *bytes ||
                heapStart + static_cast<std::uint64_t>(offset) > heapEnd - *bytes)
                refuse("the bytes of " + tileName + " (" + column->title + ") lie beyond the table's heap or the file");
            if (count == 0) continue;
            const std::uint8_t* stream = data.data() + heapStart + static_cast<std::uint64_t>(offset);
            const auto values = static_cast<std::uint64_t>(count);
            if (column == &plain) {
                if (values > pixels) refuse("the uncompressed values of " + tileName + " are more than its pixels");
            } else if (column == &gzip || *algorithm == TAlgorithm::Gzip1 || *algorithm == TAlgorithm::Gzip2) {
                // The tile's values as they were stored: floating-point values quantized to 32-bit
                // integers in COMPRESSED_DATA, else of the image's own size. cfitsio takes a
                // shorter stream without a word and leaves the rest of the tile unset.
                const std::uint64_t size = column == &compressed && quantized ? 4 : bitpix->bytes;
                if (!InflatesTo(stream, *bytes, pixels * size))
                    refuse("the gzip stream of " + tileName + " is damaged, cut short or not the size of the tile");
            } else if (*algorithm == TAlgorithm::Rice) {
                if (!RiceCodesWithin(stream, *bytes, pixels, static_cast<int>(bytePix), static_cast<int>(blockSize)))
                    refuse("the RICE stream of " + tileName + " is damaged or cut short");
            } else if (*algorithm == TAlgorithm::Hcompress) {
                // A magic number, then the tile's two sides, as 32-bit integers.
                if (*bytes < 22 || stream[0] != 0xDD || stream[1] != 0x99)
                    refuse("the HCOMPRESS stream of " + tileName + " is cut short or damaged");
                const std::int64_t sideA = LoadBigEndian<std::int32_t>(stream + 2), sideB = LoadBigEndian<std::int32_t>(stream + 6);
                if (sideA < 1 || sideB < 1 || static_cast<std::uint64_t>(sideA) * static_cast<std::uint64_t>(sideB) != pixels)
                    refuse("the HCOMPRESS stream of " + tileName + " declares " + std::to_string(sideA) + " x " + std::to_string(sideB) +
                           " pixels, its tile has " + std::to_string(pixels));
            } else if (*algorithm == TAlgorithm::Plio) {
                // A line list of 16-bit words: its header gives the list's length and where its
                // instructions begin.
                if (values < 3) refuse("the PLIO line list of " + tileName + " is cut short");
                std::int64_t listLength = LoadBigEndian<std::int16_t>(stream + 4), first = 4;
                if (listLength <= 0) {
                    if (values < 5) refuse("the PLIO line list of " + tileName + " is cut short");
                    listLength = (std::int64_t{LoadBigEndian<std::int16_t>(stream + 8)} << 15) + LoadBigEndian<std::int16_t>(stream + 6);
                    first = std::int64_t{LoadBigEndian<std::int16_t>(stream + 2)} + 1;
                }
                if (listLength < 0 || static_cast<std::uint64_t>(listLength) > values || first < 1)
                    refuse("the PLIO line list of " + tileName + " declares " + std::to_string(listLength) + " words, its tile holds " +
                           std::to_string(values));
            }
        }
    }
}

} // namespace nebulo
