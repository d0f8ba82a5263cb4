// Finding the frame of a FITS file before its headers are read for good: the primary header is
// read ahead by the FITS rules; when it holds no image (NAXIS 0), the extensions are walked, each
// header read to its END and its data passed over by their size, up to the first image
// extension with two axes or more, or the first tile-compressed image.
#include "imaging/NEBULOLIB.h"

#include "imaging/FitsValues.h"
#include "platform/Bytes.h"
#include "platform/CardText.h"
#include "platform/FitsFacts.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>

namespace nebulo {

namespace {

// One header as the FITS rules read it: keywords in columns 1 to 8, a value behind "= " in
// columns 9 and 10, whole numbers anywhere in columns 11 to 80 before a "/".
struct HeaderScan {
    std::string bytes;   // as read: the cards to END and the rest of END's block, or as far as they go
    bool ended = false;  // END and the rest of its block were read
    bool extension = false; // the first card is XTENSION
    std::string xtension, extname;
    std::optional<std::int64_t> bitpix, naxis;
    std::array<std::optional<std::int64_t>, kFitsMostAxes + 1> axes{}; // NAXISn, n from 1
    std::int64_t pcount = 0, gcount = 1;
    bool zimage = false;
    std::optional<std::int64_t> zblank; // the first ZBLANK card's value, when a whole number
    bool zblankSeen = false;
    bool malformed = false; // a value that a FITS reader cannot take
};

// A string value: the text between the apostrophes from column 11 on, without the blanks at its
// end (empty for a value that is no text).
std::string StringValue(std::string_view field) { return ReadCardText(field).text; }

// card: upper-cased, as keywords and values are read; written: the card as it stands in the file,
// for the one value shown as written (EXTNAME).
void TakeCard(std::string_view card, std::string_view written, std::size_t number, HeaderScan& scan)
{
    std::string_view keyword = card.substr(0, 8);
    while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
    if (number == 1) scan.extension = keyword == "XTENSION";
    if (card.substr(8, 2) != "= ") return;
    const std::string_view field = card.substr(10);
    auto whole = [&](std::optional<std::int64_t>& target) {
        const TWholeNumber n = HeaderWholeValue(field);
        if (n.ok) target = n.value;
        else scan.malformed = true;
    };
    if (keyword == "XTENSION") {
        scan.xtension = StringValue(field);
    } else if (keyword == "EXTNAME") {
        scan.extname = StringValue(written.substr(10));
    } else if (keyword == "BITPIX") {
        whole(scan.bitpix);
    } else if (keyword == "NAXIS") {
        whole(scan.naxis);
    } else if (keyword.starts_with("NAXIS")) {
        const TWholeNumber axis = WholeNumberConversion(keyword.substr(5));
        if (axis.ok && axis.value >= 1 && axis.value <= kFitsMostAxes && keyword[5] != '+' && keyword[5] != '-')
            whole(scan.axes[static_cast<std::size_t>(axis.value)]);
    } else if (keyword == "PCOUNT" || keyword == "GCOUNT") {
        std::optional<std::int64_t> value;
        whole(value);
        if (value) (keyword == "PCOUNT" ? scan.pcount : scan.gcount) = *value;
    } else if (keyword == "ZBLANK") {
        if (!scan.zblankSeen) scan.zblank = HeaderInt64Value(field);
        scan.zblankSeen = true;
    } else if (keyword == "ZIMAGE") {
        const std::string_view value = field.substr(0, field.find('/'));
        scan.zimage = value.find_first_not_of(' ') != std::string_view::npos &&
                      value[value.find_first_not_of(' ')] == 'T';
    }
}

// Reads one header from the reader's position: cards up to END and the rest of END's block.
// A file that ends before them leaves the scan not ended; nothing is raised.
void ScanHeader(TFileReader& reader, HeaderScan& scan)
{
    std::size_t number = 0;
    for (;;) {
        const auto bytes = reader.TakeUpTo(kFitsCard);
        scan.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (bytes.size() < kFitsCard) return;
        std::string card(kFitsCard, ' ');
        for (std::size_t i = 0; i < kFitsCard; ++i) card[i] = UpperAscii(static_cast<char>(bytes[i]));
        ++number;
        if (card.starts_with("END")) break;
        TakeCard(card, std::string_view(reinterpret_cast<const char*>(bytes.data()), kFitsCard), number, scan);
    }
    for (; number % kFitsCardsPerBlock != 0; ++number) {
        const auto bytes = reader.TakeUpTo(kFitsCard);
        scan.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (bytes.size() < kFitsCard) return;
    }
    scan.ended = true;
}

// a * b, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> Times(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
    return a * b;
}

// The NAXIS a header may declare besides 2, and the planes of its frame (see TImagePlace).
void Axes(const HeaderScan& scan, int& acceptedNaxis, std::uint64_t& planes)
{
    acceptedNaxis = 2;
    planes = 1;
    if (!scan.ended || !scan.naxis) return;
    const std::int64_t naxis = *scan.naxis;
    if (naxis == 0) {
        acceptedNaxis = 0;
        return;
    }
    if (naxis < 3 || naxis > kFitsMostAxes) return;
    std::uint64_t product = 1;
    for (std::int64_t n = 3; n <= naxis; ++n) {
        const auto& axis = scan.axes[static_cast<std::size_t>(n)];
        if (!axis || *axis < 1) return;
        const auto next = Times(product, static_cast<std::uint64_t>(*axis));
        if (!next) return;
        product = *next;
    }
    acceptedNaxis = static_cast<int>(naxis);
    planes = product;
}

// The bytes of an extension's data and heap, without the padding: |BITPIX| / 8 x GCOUNT x
// (PCOUNT + NAXIS1 x ... x NAXISn); nothing when the header does not give them or they do not fit.
std::optional<std::uint64_t> DataBytes(const HeaderScan& scan)
{
    if (!scan.bitpix || !scan.naxis || *scan.naxis < 0 || *scan.naxis > kFitsMostAxes) return std::nullopt;
    const TBitpixFacts* bitpix = FindBitpix(*scan.bitpix);
    if (bitpix == nullptr) return std::nullopt;
    if (scan.pcount < 0 || scan.gcount < 0) return std::nullopt;
    std::uint64_t values = *scan.naxis == 0 ? 0 : 1;
    for (std::int64_t n = 1; n <= *scan.naxis; ++n) {
        const auto& axis = scan.axes[static_cast<std::size_t>(n)];
        if (!axis || *axis < 0) return std::nullopt;
        const auto next = Times(values, static_cast<std::uint64_t>(*axis));
        if (!next) return std::nullopt;
        values = *next;
    }
    if (values > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(scan.pcount)) return std::nullopt;
    const auto groups = Times(values + static_cast<std::uint64_t>(scan.pcount), static_cast<std::uint64_t>(scan.gcount));
    if (!groups) return std::nullopt;
    return Times(*groups, bitpix->bytes);
}

} // namespace

void FindFitsImage(TFileReader& reader, TImagePlace& place)
{
    place = TImagePlace();
    HeaderScan primary;
    ScanHeader(reader, primary);
    place.primaryHeader = std::move(primary.bytes);
    Axes(primary, place.primaryNaxis, place.planes);
    // Random groups (GROUPS = T) declare NAXIS1 = 0 and hold no image: a primary header with
    // NAXIS1 = 0 and three axes or more is no cube, and its NAXIS is refused as it always was.
    if (place.primaryNaxis >= 3 && primary.axes[1] == 0) {
        place.primaryNaxis = 2;
        place.planes = 1;
    }
    if (place.primaryNaxis != 0) return;

    // No image in the primary HDU: the first image among the extensions, or none; then the
    // reader goes back to where the primary header ends.
    place.primaryNaxis = 2;
    const std::uint64_t primaryEnd = reader.Offset();
    auto none = [&] { reader.Seek(primaryEnd); };
    for (std::uint32_t k = 1;; ++k) {
        HeaderScan scan;
        ScanHeader(reader, scan);
        if (!scan.ended || !scan.extension) return none();
        const auto bytes = DataBytes(scan);
        if (!bytes) return none();
        const bool image = scan.xtension == "IMAGE" && *scan.naxis >= 2;
        const bool tiles = scan.xtension == "BINTABLE" && scan.zimage;
        if (image || tiles) {
            place.primaryNaxis = 0;
            place.extension = k;
            place.extensionName = scan.extname;
            place.tileCompressed = tiles;
            place.tableBytes = tiles ? *bytes : 0;
            if (tiles) place.tableBlank = scan.zblank;
            if (image) Axes(scan, place.imageNaxis, place.planes);
            place.imageHeader = std::move(scan.bytes);
            return;
        }
        const auto padded = PaddedToBlocks(*bytes);
        if (!padded || reader.Skip(*padded) < *padded) return none(); // the sizes point past the end
    }
}

void ReadImageAxes(TFileReader& reader, int& acceptedNaxis, std::uint64_t& planes)
{
    HeaderScan scan;
    ScanHeader(reader, scan);
    Axes(scan, acceptedNaxis, planes);
}

} // namespace nebulo
