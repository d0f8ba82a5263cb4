// Where the frame stands in a FITS file: an image extension behind a primary header without data,
// a cube's first plane, the header listing of both headers, and the refusals that keep today's
// messages when no frame can be found.
#include "app/flow/SelectionFlow.h"
#include "imaging/NEBULOLIB.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::Load;
using test::RecordedMessage;
using Samples = std::vector<std::uint16_t>;

const std::vector<std::int16_t> kRaw{-32768, -1, 0, 1, 100, 32767};
const Samples kShifted{0, 32767, 32768, 32769, 32868, 65535}; // kRaw with BZERO 32768

std::string Raw16() { return DataInt16(kRaw); }

// A random-groups file: GCOUNT groups of PCOUNT parameters and the array NAXIS2 x ... x NAXISn,
// NAXIS1 being 0.
std::string RandomGroups(int bitpix, const std::vector<long long>& axes, long long pcount = 3, long long gcount = 2)
{
    long long values = 1;
    for (std::size_t i = 1; i < axes.size(); ++i) values *= axes[i];
    const auto bytes = static_cast<std::size_t>(gcount * (pcount + values) * (bitpix < 0 ? -bitpix : bitpix) / 8);
    return PrimaryImage(bitpix, axes, std::string(bytes, '\x01'),
                        {LogicalCard("GROUPS", true), IntCard("PCOUNT", pcount), IntCard("GCOUNT", gcount)});
}

// A 2-D frame in the first image extension, a table walked past on the way; the extension's own
// scaling applies, the primary's does not; date, exposure and temperature come from the cards of
// both headers in order; the table's header is not listed.
TEST(FrameLayout, ImageExtensionBehindATableIsTheFrame)
{
    const std::string file =
        EmptyPrimary({StringCard("DATE", "2026-01-02T03:04:05"), ValueCard("BZERO", "1000"), ValueCard("EXPTIME", "30"),
                      ValueCard("CCD-TEMP", "-5")}) +
        TableExtension(4, 1000, std::string(4000, 'x'), {StringCard("EXTNAME", "EVENTS")}) +
        ImageExtension(16, {3, 2}, Raw16(),
                       {StringCard("EXTNAME", "Sci"), ValueCard("BZERO", "32768"), StringCard("DATE-OBS", "2003-05-12T22:10:05"),
                        ValueCard("EXPTIME", "60"), ValueCard("CCD-TEMP", "-20")});
    const auto r = Load(file, 7);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.samples, kShifted);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.facts.extension, 2u);
    EXPECT_EQ(r.facts.extensionName, "Sci") << "as written";
    EXPECT_FALSE(r.facts.moreAxes);
    EXPECT_EQ(r.lineCount, 72u);
    EXPECT_EQ(r.lines[0], Card("SIMPLE  =                    T"));
    EXPECT_EQ(r.lines[36], StringCard("XTENSION", "IMAGE"));
    EXPECT_EQ(r.lines[71], std::string(80, ' '));
    EXPECT_EQ(r.dateCode, static_cast<float>((2003 * 16 + 5) * 32 + 12)) << "DATE-OBS beats DATE, wherever it stands";
    EXPECT_EQ(r.timeOfDay, static_cast<float>((22 * 60 + 10) * 60 + 5));
    EXPECT_EQ(r.exposure, 30.0f) << "the first exposure card decides";
    EXPECT_EQ(r.ccdTemperature, -20.0f) << "the last CCD-TEMP card decides";
    EXPECT_TRUE(r.messages.empty());
}

// The extension's line shows its EXTNAME as written, blanks at its end dropped (leading blanks and
// doubled apostrophes as FITS strings have them); the header listing stays upper-cased. A
// tile-compressed image's name is its table's.
TEST(FrameLayout, ExtensionNamesAsWritten)
{
    struct Case {
        std::string card;  // the EXTNAME card
        std::string line;  // the info area's line
    };
    const Case cases[] = {
        {StringCard("EXTNAME", "quality"), "Extension 2 (quality)"},
        {StringCard("EXTNAME", "Sci Frame   "), "Extension 2 (Sci Frame)"},
        {StringCard("EXTNAME", "  lead"), "Extension 2 (  lead)"},
        {StringCard("EXTNAME", "it''s"), "Extension 2 (it's)"},
        {Card("extname = 'lower keyword'"), "Extension 2 (lower keyword)"},
        {StringCard("EXTNAME", ""), "Extension 2"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.Write(
            "frame.fit", EmptyPrimary() + TableExtension(4, 3, std::string(12, 'x'), {StringCard("EXTNAME", "events")}) +
                             ImageExtension(16, {3, 2}, Raw16(), {c.card}));
        TSelection selection;
        RunSelection(path, selection);
        ASSERT_EQ(selection.outcome, TSelectionOutcome::Shown) << c.card;
        EXPECT_EQ(selection.lines.back(), c.line) << c.card;
        EXPECT_EQ(HeaderLines[36 + 7], [&] {
            std::string upper = Card(c.card);
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return upper;
        }()) << "the header listing is upper-cased";
    }

    test::TempDir dir;
    const std::string plain = dir.Write("plain.fits", ImageFile(16, 3, 2, Raw16()));
    const std::string fz = dir.File("frame.fz");
    TileCompressFile(plain, fz, "RICE_1");
    std::ifstream in(fz, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t card = bytes.find("EXTNAME = ", 2880);
    ASSERT_NE(card, std::string::npos) << "fpack's tables carry a name";
    bytes.replace(card, 80, StringCard("EXTNAME", "Tiles of it"));
    const auto r = Load(bytes);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.facts.extensionName, "Tiles of it");
}

// A cube: the first plane is the frame, its planes counted from NAXIS3 on.
TEST(FrameLayout, CubesShowTheirFirstPlane)
{
    std::vector<std::int16_t> cube;
    for (int plane = 0; plane < 4; ++plane)
        for (std::int16_t v : kRaw) cube.push_back(static_cast<std::int16_t>(plane == 0 ? v : 7));
    struct Case {
        const char* description;
        std::string file;
        std::uint64_t planes;
        std::uint32_t extension;
        std::size_t lineCount;
    };
    const std::vector<std::string> bzero{ValueCard("BZERO", "32768")};
    const Case cases[] = {
        {"primary 3 x 2 x 4", PrimaryImage(16, {3, 2, 4}, DataInt16(cube), bzero), 4, 0, 36},
        {"primary 3 x 2 x 2 x 2", PrimaryImage(16, {3, 2, 2, 2}, DataInt16(cube), bzero), 4, 0, 36},
        {"primary 3 x 2 x 1", PrimaryImage(16, {3, 2, 1}, Raw16(), bzero), 1, 0, 36},
        {"extension 3 x 2 x 4", EmptyPrimary() + ImageExtension(16, {3, 2, 4}, DataInt16(cube), bzero), 4, 1, 72},
    };
    for (const auto& c : cases) {
        const auto r = Load(c.file);
        ASSERT_FALSE(r.failed) << c.description;
        EXPECT_EQ(r.samples, kShifted) << c.description;
        EXPECT_TRUE(r.facts.moreAxes) << c.description;
        EXPECT_EQ(r.facts.planes, c.planes) << c.description;
        EXPECT_EQ(r.facts.extension, c.extension) << c.description;
        EXPECT_EQ(r.lineCount, c.lineCount) << c.description;
    }
}

// Files that hold no frame that can be shown keep today's refusal: the message of the primary
// header's NAXIS card, the cards up to it, the card count untouched. A frame that is found is
// refused by its own header's rules.
struct RefusalCase {
    const char* description;
    std::string file;
    std::string message;
    std::size_t cardsKept; // cards before the refused one that stay in the table
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.description; }

class FrameLayoutRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FrameLayoutRefusal, KeepsTheMessage)
{
    const RefusalCase& c = GetParam();
    const auto r = Load(c.file, 99);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.messages, (std::vector<RecordedMessage>{{c.message, MessageKind::Error}}));
    EXPECT_EQ(r.lineCount, 99u);
    EXPECT_FALSE(r.lines[c.cardsKept].empty()) << "the refused card is kept";
    EXPECT_EQ(r.lines[c.cardsKept + 1], "") << "nothing after it";
}

std::vector<RefusalCase> RefusalCases()
{
    const std::string image = ImageExtension(16, {3, 2}, Raw16());
    const std::string naxis0 = "FITS Error: NAXIS  =  0";
    std::string cut = image.substr(0, 1000);
    auto badScale = EmptyPrimary({ValueCard("BSCALE", "ONE")});
    return {
        {"no_extension", EmptyPrimary(), naxis0, 2},
        {"only_a_table", EmptyPrimary() + TableExtension(4, 3, std::string(12, 'x')), naxis0, 2},
        {"image_of_one_axis", EmptyPrimary() + ImageExtension(16, {6}, Raw16()), naxis0, 2},
        {"table_past_the_end", EmptyPrimary() + TableExtension(4, 2147483648LL, std::string(12, 'x')) + image, naxis0, 2},
        {"chain_past_the_end", EmptyPrimary() + TableExtension(2880, 10, std::string(2880, 'x')) + image, naxis0, 2},
        {"image_header_cut_short", EmptyPrimary() + cut, naxis0, 2},
        {"not_an_extension_behind", EmptyPrimary() + PrimaryImage(16, {3, 2}, Raw16()), naxis0, 2},
        {"primary_card_refused_after_naxis_0", badScale + image, naxis0, 2},
        {"naxis_1", PrimaryImage(16, {6}, Raw16()), "FITS Error: NAXIS  =  1", 2},
        {"cube_naxis3_0", PrimaryImage(16, {3, 2, 0}, ""), "FITS Error: NAXIS  =  3", 2},
        // Random groups: NAXIS1 = 0, GROUPS = T; no image, whatever the other axes.
        {"random_groups_naxis_5", RandomGroups(16, {0, 3, 4, 1, 1}), "FITS Error: NAXIS  =  5", 2},
        {"random_groups_naxis_6", RandomGroups(-32, {0, 3, 2, 2, 1, 1}), "FITS Error: NAXIS  =  6", 2},
        {"random_groups_naxis_3", RandomGroups(8, {0, 7, 5}), "FITS Error: NAXIS  =  3", 2},
        {"cube_without_naxis3", [] {
             auto cards = ImageCards(16, 3, 2);
             cards[2] = IntCard("NAXIS", 3);
             cards.push_back(EndCard());
             return Header(cards) + PadData(DataInt16(kRaw));
         }(), "FITS Error: NAXIS  =  3", 2},
        // An image extension whose BITPIX gives no size: the walk cannot pass it, nor take it.
        {"extension_bitpix_24", EmptyPrimary() + ImageExtension(24, {3, 2}, std::string(18, '\0')), naxis0, 2},
        // The frame's own header, refused as a primary header would be.
        {"extension_bscale_text", EmptyPrimary() + ImageExtension(16, {3, 2}, Raw16(), {ValueCard("BSCALE", "ONE")}),
         "FITS Error: BSCALE = " + std::string(17, ' ') + "ONE", 36 + 7},
        {"extension_naxis1_2_to_31", EmptyPrimary() + ImageExtension(16, {2147483648LL, 2}, Raw16()),
         "FITS Error: NAXIS1 = 83648", 36 + 3},
        {"extension_cube_naxis3_0", EmptyPrimary() + ImageExtension(16, {3, 2, 0}, ""), "FITS Error: NAXIS  =  3", 36 + 2},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLayoutRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.description); });

// Junk after END in both headers: the information message once.
TEST(FrameLayout, InformationMessageOncePerRead)
{
    auto junk = [](std::string hdu, std::size_t card) {
        hdu.replace(card * 80, 4, "JUNK");
        return hdu;
    };
    const std::string file = junk(EmptyPrimary(), 10) + junk(ImageExtension(16, {3, 2}, Raw16()), 20);
    const auto r = Load(file);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.messages, (std::vector<RecordedMessage>{
                              {"File may not follow the origin FITS Format, read error may occur!", MessageKind::Information}}));
    EXPECT_EQ(r.lines[10].substr(0, 4), "JUNK");
    EXPECT_EQ(r.lines[36 + 20].substr(0, 4), "JUNK");
}

} // namespace
} // namespace nebulo
