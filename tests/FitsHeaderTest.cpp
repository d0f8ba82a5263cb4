// The header stage, seen through ReadFitsImage: cards kept, header length, refusals, scaling
// values and observation values.
#include "imaging/NEBULOLIB.h"
#include "imaging/FitsValues.h"
#include "platform/Errors.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::Load;
using test::RecordedMessage;

// Compared as a whole string, so any change in the wording the reader shows makes the message test
// fail.
constexpr const char* kNotOrigin = "File may not follow the origin FITS Format, read error may occur!";

// Packs a date as year * 512 + month * 32 + day, so month needs values below 16 and day below 32.
// 2003-05-12 gives (2003 * 16 + 5) * 32 + 12 = 1025708. Codes for the years used here stay under
// 2^24, so a float holds them exactly and the tests can compare with EXPECT_EQ.
float DateCodeOf(int year, int month, int day) { return static_cast<float>((year * 16 + month) * 32 + day); }
// Whole seconds since midnight: 22:10:05 gives (22 * 60 + 10) * 60 + 5 = 79805. There is no place
// for a fraction, which fits the reader's result for 22:10:05.5.
float TimeOf(int h, int m, int s) { return static_cast<float>((h * 60 + m) * 60 + s); }

// A 3 x 1 frame of 8-bit samples 10, 20, 30 with the given extra cards.
std::string Frame8(const std::vector<std::string>& extra, std::vector<std::uint8_t> raw = {10, 20, 30})
{
    // The width is taken from the number of raw bytes, so header and data agree whatever samples a
    // caller passes.
    return ImageFile(8, static_cast<long long>(raw.size()), 1, DataUint8(raw), extra);
}

TEST(WholeNumberConversion, FollowsTheTextAsAWhole)
{
    struct Case {
        std::string_view text;
        bool ok;
        std::int64_t value;
    };
    // A refused text still reports the number read up to the offending character: "76 5" leaves 76
    // and "5-" leaves 5. Leading blanks are skipped, but one trailing blank is enough to refuse
    // the text, as "765 " shows.
    const Case cases[] = {{"  765", true, 765},  {"     ", false, 0}, {"", false, 0},   {"5-", false, 5},
                          {"+12", true, 12},     {"-7", true, -7},   {"76 5", false, 76}, {"765 ", false, 765},
                          {"-", false, 0},       {"1a", false, 1},   {"00042", true, 42}};
    for (const auto& c : cases) {
        const auto n = WholeNumberConversion(c.text);
        EXPECT_EQ(n.ok, c.ok) << "'" << c.text << "'";
        EXPECT_EQ(n.value, c.value) << "'" << c.text << "'";
    }
}

// BLANK's value: every 64-bit number exactly, nothing beyond.
TEST(HeaderInt64Value, ReadsEvery64BitNumberExactly)
{
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // The rows at 9223372036854775807 and -9223372036854775808 are the last accepted values, and
    // one step beyond either gives no value instead of a wrapped or clamped one. Unlike
    // WholeNumberConversion, blanks around the number and a comment after a slash are allowed, and
    // a refused text yields no partial number.
    const Case cases[] = {{"              -32768", -32768},
                          {"-9223372036854775808 / undefined", std::numeric_limits<std::int64_t>::min()},
                          {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                          {"9223372036854775808", std::nullopt},
                          {"-9223372036854775809", std::nullopt},
                          {"99999999999999999999999", std::nullopt},
                          {"  +5  ", 5},
                          {"-32768.0", std::nullopt},
                          {"1E3", std::nullopt},
                          {"'-32768'", std::nullopt},
                          {"", std::nullopt},
                          {"-", std::nullopt},
                          {"+-5", std::nullopt},
                          {"- 5", std::nullopt},
                          {"5 5", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(HeaderInt64Value(c.text), c.value) << "'" << c.text << "'";
}

TEST(RealNumberConversion, AcceptsOnlyAWholeNumberText)
{
    struct Case {
        std::string_view text;
        bool ok;
        float value;
    };
    // Overflow and underflow are treated differently: 1E39 lies beyond the largest single and is
    // refused, while 1E-60 is accepted and becomes 0. A trailing blank is refused here, so a
    // caller with a padded card field has to trim it first.
    const Case cases[] = {{"1.0", true, 1.0f},       {"  -2.5E3", true, -2500.0f}, {"+.5", true, 0.5f},
                          {"3.", true, 3.0f},        {"1e-2", true, 0.01f},        {"1.0 ", false, 0.0f},
                          {"", false, 0.0f},         {".", false, 0.0f},           {"1E", false, 0.0f},
                          {"inf", false, 0.0f},      {"nan", false, 0.0f},         {"1,5", false, 0.0f},
                          {"1E39", false, 0.0f},     {"3.4E38", true, 3.4e38f},    {"1E-60", true, 0.0f},
                          {"0.1", true, 0.1f}};
    for (const auto& c : cases) {
        const auto n = RealNumberConversion(c.text);
        EXPECT_EQ(n.ok, c.ok) << "'" << c.text << "'";
        // The value is compared just for accepted texts; what a refused one leaves there is not
        // part of the contract tested.
        if (c.ok) {
            EXPECT_EQ(n.value, c.value) << "'" << c.text << "'";
        }
    }
    // HeaderRealValue takes a raw card field: it drops the comment after the slash and the padding
    // before converting, so "2" followed by blanks passes although RealNumberConversion refuses
    // "1.0 ". A field of nothing but blanks is still refused, not read as 0.
    EXPECT_EQ(HeaderRealValue("               30.0 / s").value, 30.0f);
    EXPECT_EQ(HeaderRealValue("2                  ").value, 2.0f);
    EXPECT_FALSE(HeaderRealValue("        ").ok);
}

TEST(FitsHeader, ShortHeaderFillsItsBlockAndDataStartAtTheNextOne)
{
    const auto r = Load(Frame8({}));
    ASSERT_FALSE(r.failed);
    // Five mandatory cards and END make six, yet the count is 36: it covers the whole 2880-byte
    // block of 80-byte cards, and the blank cards that fill the block are stored too.
    EXPECT_EQ(r.lineCount, 36u);
    // This has to stop the test on failure, because the checks below index up to lines[35].
    ASSERT_GE(r.lines.size(), 36u);
    EXPECT_EQ(r.lines[0], Card("SIMPLE  =                    T"));
    EXPECT_EQ(r.lines[5], Card("END"));
    EXPECT_EQ(r.lines[35], std::string(80, ' '));
    EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{10, 20, 30}));
    EXPECT_TRUE(r.messages.empty());
}

// Header lengths: the END card's number decides how many blocks the header takes.
TEST(FitsHeader, HeaderEndsAtItsEndCardWhateverItsNumber)
{
    struct Case {
        std::size_t cardsBeforeEnd; // cards before END, mandatory ones included
        std::size_t lineCount;
    };
    // The expected count is the number of cards including END, rounded up to a multiple of 36.
    // With 35 cards before it, END is card 36 and fills the block exactly; with 36 it is card 37
    // and opens a second block, giving 72. In the last case 299 cards round up to 324.
    for (const Case c : {Case{35, 36}, Case{36, 72}, Case{71, 72}, Case{72, 108}, Case{128, 144}, Case{298, 324}}) {
        auto cards = ImageCards(8, 3, 1);
        while (cards.size() < c.cardsBeforeEnd) cards.push_back(Card("COMMENT filler " + std::to_string(cards.size())));
        cards.push_back(EndCard());
        const auto r = Load(Header(cards) + PadData(DataUint8(std::vector<std::uint8_t>{7, 8, 9})));
        ASSERT_FALSE(r.failed) << c.cardsBeforeEnd;
        EXPECT_EQ(r.lineCount, c.lineCount) << c.cardsBeforeEnd;
        // The index equals the number of cards before END, so this also shows that no card was
        // lost or moved while the table grew past one block.
        EXPECT_EQ(r.lines[c.cardsBeforeEnd], Card("END"));
        EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{7, 8, 9})) << "data start at the block after END";
        EXPECT_TRUE(r.messages.empty());
    }
}

TEST(FitsHeader, KeywordsBeyondCard72StillCount)
{
    auto cards = ImageCards(8, 3, 1);
    while (cards.size() < 100) cards.push_back(Card("HISTORY filler"));
    // With 100 cards before it, BZERO is card 101, EXPTIME 102 and END 103, which rounds up to a
    // count of 108. Samples of 101 to 103 from raw 1 to 3 show that the late BZERO was really
    // applied, not just stored.
    cards.push_back(ValueCard("BZERO", "100"));
    cards.push_back(ValueCard("EXPTIME", "30.0"));
    cards.push_back(EndCard());
    const auto r = Load(Header(cards) + PadData(DataUint8(std::vector<std::uint8_t>{1, 2, 3})));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{101, 102, 103}));
    EXPECT_EQ(r.exposure, 30.0f);
    EXPECT_EQ(r.lineCount, 108u);
}

TEST(FitsHeader, CardsAreUpperCasedAndEndIsThreeColumns)
{
    auto cards = ImageCards(8, 3, 1);
    // The lower-case t must still count as true, so the card has to be upper-cased before its
    // value is checked. The stored card keeps the upper-cased text, comment included.
    cards[0] = Card("simple  =                    t / lower case");
    // No END card follows. If the reader compared more than the first three columns, it would run
    // past this card and raise at the end of the file.
    cards.push_back(Card("ENDX"));
    const auto r = Load(Header(cards) + PadData(DataUint8(std::vector<std::uint8_t>{1, 2, 3})));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.lines[0], Card("SIMPLE  =                    T / LOWER CASE"));
    EXPECT_EQ(r.lines[5], Card("ENDX"));
    EXPECT_EQ(r.lineCount, 36u);
}

TEST(FitsHeader, NonBlankCardsAfterEndGiveOneInformationMessage)
{
    auto cards = ImageCards(16, 2, 1);
    cards.push_back(EndCard());
    cards.push_back(Card("GARBAGE after the end"));
    // -100 needs a second pass; the message is still shown once.
    const std::vector<std::int16_t> raw{-100, 1000};
    const auto r = Load(Header(cards) + PadData(DataInt16(raw)));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.messages, (std::vector<RecordedMessage>{{kNotOrigin, MessageKind::Information}}));
    EXPECT_EQ(r.lines[6], Card("GARBAGE AFTER THE END"));
    // The shift is 101, one more than the 100 by which the lowest value misses the range: -100
    // becomes 1 and 1000 becomes 1101.
    EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{1, 1101}));
}

TEST(FitsHeader, FileEndingBeforeItsHeaderDoesRaises)
{
    const std::string full = Frame8({});
    // The lengths cut the file at different places: empty, one byte short of the first card, after
    // the five cards before END, right after END, and one byte short of the full block. At 480
    // bytes END has been read whole, yet the read still raises because the header block is
    // incomplete.
    for (std::size_t length : {std::size_t{0}, std::size_t{79}, std::size_t{400}, std::size_t{480}, std::size_t{2879}}) {
        EXPECT_THROW(Load(full.substr(0, length)), InOutError) << length;
    }
    // No END card at all: the file ends while the reader still looks for it.
    auto cards = ImageCards(8, 3, 1);
    for (int i = 0; i < 200; ++i) cards.push_back(Card("COMMENT no end"));
    EXPECT_THROW(Load(Header(cards)), InOutError);
}

// One refused card with the exact message it must produce. The description doubles as the test
// name, so it has to be unique and made of letters, digits and underscores.
struct RefusalCase {
    const char* description;
    std::string card;
    std::string message;
};

// GoogleTest finds this overload through the namespace of RefusalCase, so it must stay beside the
// type; without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.description; }

class FitsHeaderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FitsHeaderRefusal, ShowsTheMessageAndEndsTheRead)
{
    const RefusalCase& c = GetParam();
    auto cards = ImageCards(8, 3, 1);
    cards.push_back(Card("OBSERVER= 'me'"));
    cards.push_back(c.card); // also replaces an earlier card of the same keyword
    cards.push_back(EndCard());
    // The count starts at 99, which is not a multiple of 36, so no header could produce it and any
    // write to the count would show.
    const auto r = Load(Header(cards) + PadData(DataUint8(std::vector<std::uint8_t>{1, 2, 3})), 99);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.messages, (std::vector<RecordedMessage>{{c.message, MessageKind::Error}}));
    EXPECT_EQ(r.lineCount, 99u) << "the count keeps its value";
    // Five mandatory cards and OBSERVER take indexes 0 to 5, which puts the refused card at 6. The
    // empty string at 7, where END would be, shows that values are checked card by card and not
    // after the whole header has been read.
    EXPECT_EQ(r.lines[6], Card(c.card)) << "cards up to the refused one are kept";
    EXPECT_EQ(r.lines[7], "") << "nothing after it";
}

// The messages quote fixed-width ends of the value field: two columns for BITPIX and NAXIS, five
// for NAXIS1 and NAXIS2, twenty for BSCALE and BZERO. A left-justified 765 lies outside the last
// five columns, so NAXIS1 reads as blank and is refused. 32768 is refused because width and height
// are 16-bit signed numbers, which end at 32767.
INSTANTIATE_TEST_SUITE_P(
    Table, FitsHeaderRefusal,
    ::testing::Values(
        RefusalCase{"simple_false", LogicalCard("SIMPLE", false), "FITS Error: SIMPLE = F"},
        RefusalCase{"bitpix_24", IntCard("BITPIX", 24), "FITS Error: BITPIX = 24"},
        RefusalCase{"bitpix_0", IntCard("BITPIX", 0), "FITS Error: BITPIX =  0"},
        RefusalCase{"naxis_3", IntCard("NAXIS", 3), "FITS Error: NAXIS  =  3"},
        RefusalCase{"naxis1_left_justified", Card("NAXIS1  = 765"), "FITS Error: NAXIS1 = " + std::string(5, ' ')},
        RefusalCase{"naxis1_99999", IntCard("NAXIS1", 99999), "FITS Error: NAXIS1 = 99999"},
        RefusalCase{"naxis1_32768", IntCard("NAXIS1", 32768), "FITS Error: NAXIS1 = 32768"},
        RefusalCase{"naxis1_minus5", IntCard("NAXIS1", -5), "FITS Error: NAXIS1 =    -5"},
        RefusalCase{"naxis2_sign_after_digits", ValueCard("NAXIS2", "5-"), "FITS Error: NAXIS2 =    5-"},
        RefusalCase{"bscale_text", ValueCard("BSCALE", "ONE"), "FITS Error: BSCALE = " + std::string(17, ' ') + "ONE"},
        RefusalCase{"bscale_blank", Card("BSCALE  ="), "FITS Error: BSCALE = " + std::string(20, ' ')},
        RefusalCase{"bzero_sign_after_digits", ValueCard("BZERO", "1024-"), "FITS Error: BZERO  = " + std::string(15, ' ') + "1024-"},
        RefusalCase{"bzero_beyond_single", ValueCard("BZERO", "1E39"), "FITS Error: BZERO  = " + std::string(16, ' ') + "1E39"}),
    [](const ::testing::TestParamInfo<RefusalCase>& testInfo) { return std::string(testInfo.param.description); });

TEST(FitsHeader, AcceptedMandatoryValues)
{
    // A NAXIS1 of 0 is a frame without samples, read successfully.
    auto cards = ImageCards(8, 0, 5);
    // No data block follows the header: with a width of 0 there is nothing to read, so the missing
    // data must not raise, and the height of 5 is still reported.
    cards.push_back(EndCard());
    const auto r = Load(Header(cards));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 5);
    EXPECT_TRUE(r.samples.empty());
}

// BSCALE and BZERO, seen in the samples of 16-bit raw values 2000 and 3000.
TEST(FitsHeader, ScalingValues)
{
    struct Case {
        std::vector<std::string> cards;
        std::vector<std::uint16_t> samples;
    };
    // Samples are raw * BSCALE + BZERO with the fraction cut off: 3000 * 0.5 + 1.5 = 1501.5 gives
    // 1501. Reduction applies above the limits, not at them, so a BZERO of 32768 stays whole and
    // 2000 becomes 34768, while 40000 is reduced to 7232 and gives 9232.
    const Case cases[] = {
        {{Card("BSCALE  = 2")}, {4000, 6000}}, // left-justified 2 is 2
        {{ValueCard("BZERO", "-1024")}, {976, 1976}},
        {{ValueCard("BZERO", "32768")}, {34768, 35768}},
        {{ValueCard("BZERO", "40000")}, {9232, 10232}},                 // 40000 - 32768
        {{ValueCard("BZERO", "65536")}, {2001, 3001}},                  // 65536 - 65535
        {{ValueCard("BSCALE", "65537")}, {4000, 6000}},                 // 65537 - 65535
        {{Card("BSCALE  = 1.0                 / scale")}, {2000, 3000}},
        {{Card("BZERO   =    10  / offset")}, {2010, 3010}},
        {{ValueCard("BZERO", "5"), ValueCard("BZERO", "7")}, {2007, 3007}}, // the later card wins
        {{ValueCard("BSCALE", "0.5"), ValueCard("BZERO", "1.5")}, {1001, 1501}},
    };
    for (const auto& c : cases) {
        const std::vector<std::int16_t> raw{2000, 3000};
        const auto r = Load(ImageFile(16, 2, 1, DataInt16(raw), c.cards));
        // The first card labels the case in failure output, so a case needs at least one card.
        ASSERT_FALSE(r.failed) << c.cards[0];
        EXPECT_EQ(r.samples, c.samples) << c.cards[0];
    }
}

// Expected results for one set of cards; 0 in either number means that the header gave no such
// value.
struct ObservationCase {
    const char* description;
    std::vector<std::string> cards;
    float dateCode;
    float timeOfDay;
};

void PrintTo(const ObservationCase& c, std::ostream* out) { *out << c.description; }

class FitsHeaderObservation : public ::testing::TestWithParam<ObservationCase> {};

TEST_P(FitsHeaderObservation, DateAndTime)
{
    const auto r = Load(Frame8(GetParam().cards));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.dateCode, GetParam().dateCode);
    EXPECT_EQ(r.timeOfDay, GetParam().timeOfDay);
}

// DATE-OBS wins over DATE in whichever order the cards come. For the time, the part after T in
// DATE-OBS beats TIME-OBS, which in turn beats TIME and the T part of DATE. Once the date comes
// from DATE-OBS, the time inside DATE is ignored. Slash dates are day first, with 61 read as 1961
// and 60 as 2060. An empty DATE-OBS is passed over, and after that the first date stays.
INSTANTIATE_TEST_SUITE_P(
    Table, FitsHeaderObservation,
    ::testing::Values(
        ObservationCase{"iso_with_t", {StringCard("DATE-OBS", "2003-05-12T22:10:05")}, DateCodeOf(2003, 5, 12), TimeOf(22, 10, 5)},
        ObservationCase{"dd_mm_yy", {StringCard("DATE-OBS", "12/05/03")}, DateCodeOf(2003, 5, 12), 0},
        ObservationCase{"dd_mm_61", {StringCard("DATE-OBS", "12/05/61")}, DateCodeOf(1961, 5, 12), 0},
        ObservationCase{"dd_mm_60", {StringCard("DATE-OBS", "12/05/60")}, DateCodeOf(2060, 5, 12), 0},
        ObservationCase{"padded_dd_mm_yy", {Card("DATE-OBS= '13/05/93          '")}, DateCodeOf(1993, 5, 13), 0},
        ObservationCase{"date_and_time_obs", {StringCard("DATE-OBS", "2003-05-12"), StringCard("TIME-OBS", "22:10:05.5")},
                        DateCodeOf(2003, 5, 12), TimeOf(22, 10, 5)},
        ObservationCase{"date_before_date_obs",
                        {StringCard("DATE", "2026-01-02T03:04:05"), StringCard("DATE-OBS", "2003-05-12T22:10:05")},
                        DateCodeOf(2003, 5, 12), TimeOf(22, 10, 5)},
        ObservationCase{"date_alone", {StringCard("DATE", "2026-01-02T03:04:05")}, DateCodeOf(2026, 1, 2), TimeOf(3, 4, 5)},
        ObservationCase{"datefits_alone", {StringCard("DATEFITS", "1999-12-31")}, DateCodeOf(1999, 12, 31), 0},
        ObservationCase{"date_t_time_not_used_for_date_obs_date",
                        {StringCard("DATE", "2026-01-02T03:04:05"), StringCard("DATE-OBS", "2003-05-12")},
                        DateCodeOf(2003, 5, 12), 0},
        ObservationCase{"time_obs_before_date_file_time",
                        {StringCard("DATE", "2026-01-02T03:04:05"), StringCard("TIME-OBS", "22:10:05")},
                        DateCodeOf(2026, 1, 2), TimeOf(22, 10, 5)},
        ObservationCase{"date_obs_t_beats_time_obs",
                        {StringCard("TIME-OBS", "01:02:03"), StringCard("DATE-OBS", "2003-05-12T22:10:05")},
                        DateCodeOf(2003, 5, 12), TimeOf(22, 10, 5)},
        ObservationCase{"time_obs_beats_time",
                        {StringCard("TIME", "01:02:03"), StringCard("TIME-OBS", "22:10:05")}, 0, TimeOf(22, 10, 5)},
        ObservationCase{"time_alone", {StringCard("TIMEFITS", "01:02:03")}, 0, TimeOf(1, 2, 3)},
        ObservationCase{"first_nonzero_date_obs_decides",
                        {StringCard("DATE-OBS", ""), StringCard("DATE-OBS", "2003-05-12"), StringCard("DATE-OBS", "2004-01-01")},
                        DateCodeOf(2003, 5, 12), 0},
        ObservationCase{"no_date", {}, 0, 0}),
    [](const ::testing::TestParamInfo<ObservationCase>& testInfo) { return std::string(testInfo.param.description); });

// The first BLANK card decides, also when its value marks nothing; a BLANK card without "= " in
// columns 9 and 10 is no BLANK card.
TEST(FitsHeader, FirstBlankCardDecides)
{
    // The value -32768 occurs once, 5 twice and 100 once, so the blank count alone tells which
    // card was used: 1 for -32768, 2 for 5 and 0 for none.
    const std::vector<std::int16_t> raw{-32768, 5, 100, 5};
    struct Case {
        const char* description;
        std::vector<std::string> cards;
        std::uint64_t blanks;
    };
    const Case cases[] = {
        {"-32768, then 5", {IntCard("BLANK", -32768), IntCard("BLANK", 5)}, 1},
        {"5, then -32768", {IntCard("BLANK", 5), IntCard("BLANK", -32768)}, 2},
        {"not whole, then 5", {ValueCard("BLANK", "5.5"), IntCard("BLANK", 5)}, 0},
        {"lower-case keyword", {Card("blank   =                    5")}, 2},
        {"no value indicator", {Card("BLANK                        5")}, 0},
    };
    for (const auto& c : cases) {
        const auto r = Load(ImageFile(16, 4, 1, DataInt16(raw), c.cards));
        ASSERT_FALSE(r.failed) << c.description;
        EXPECT_EQ(r.facts.blankPixels, c.blanks) << c.description;
    }
}

TEST(FitsHeader, ExposureAndTemperature)
{
    struct Case {
        std::vector<std::string> cards;
        float exposure;
        float temperature;
    };
    // The first exposure that is a number other than 0 stays: 0 and 'long' are passed over, and 5
    // is kept against a later 9. 90.7 and 3600.5 lose their fractions, while 0.5 and 7.5 keep
    // theirs. For CCD-TEMP the last readable value wins, so "cold" leaves -20 in place. Unreadable
    // text in these cards does not end the read, as it does for BSCALE.
    const Case cases[] = {
        {{ValueCard("EXPTIME", "0.5")}, 0.5f, 0},
        {{ValueCard("EXPTIME", "61")}, 61, 0},
        {{ValueCard("EXPOSURE", "90.7")}, 90, 0},
        {{ValueCard("INTTIME", "3600.5")}, 3600, 0},
        {{Card("EXPTIME =                 30.0 / s")}, 30, 0},
        {{ValueCard("EXPOSURE", "0"), ValueCard("EXPTIME", "5")}, 5, 0},
        {{ValueCard("EXPOSURE", "'long'"), ValueCard("EXPTIME", "7.5")}, 7.5f, 0},
        {{ValueCard("EXPTIME", "5"), ValueCard("EXPOSURE", "9")}, 5, 0},
        {{ValueCard("CCD-TEMP", "-20"), ValueCard("CCD-TEMP", "-12.25")}, 0, -12.25f},
        {{Card("CCD-TEMP=               -29.99 / deg C")}, 0, -29.99f},
        {{ValueCard("CCD-TEMP", "-20"), ValueCard("CCD-TEMP", "cold")}, 0, -20},
    };
    for (const auto& c : cases) {
        const auto r = Load(Frame8(c.cards));
        ASSERT_FALSE(r.failed) << c.cards[0];
        // Exact comparison works because the header text and the literal round to the same
        // single-precision value, even for -29.99.
        EXPECT_EQ(r.exposure, c.exposure) << c.cards[0];
        EXPECT_EQ(r.ccdTemperature, c.temperature) << c.cards[0];
    }
}

} // namespace
} // namespace nebulo
