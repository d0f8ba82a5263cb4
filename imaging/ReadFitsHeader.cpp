// The FITS header stage: cards are read 80 bytes at a time up to the END card, kept upper-cased
// for the header window, and tested by fixed columns (a keyword is columns 1-6 or 1-8, a value
// lies in fixed columns), not by parsing the card as a whole.
#include "imaging/NEBULOLIB.h"

#include "imaging/FitsValues.h"
#include "platform/Bytes.h"
#include "platform/CardText.h"
#include "platform/Errors.h"
#include "platform/FitsFacts.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

namespace nebulo {

namespace {

constexpr std::string_view kNotOriginFormat = "File may not follow the origin FITS Format, read error may occur!";

// Columns first..last of a card, counted from 1, both included.
std::string_view Columns(std::string_view card, std::size_t first, std::size_t last)
{
    return card.substr(first - 1, last - first + 1);
}

std::string UpperCard(std::span<const std::uint8_t> bytes)
{
    std::string card(kFitsCard, ' ');
    for (std::size_t i = 0; i < kFitsCard; ++i) card[i] = UpperAscii(static_cast<char>(bytes[i]));
    return card;
}

void StoreCard(THeaderLines& lines, std::size_t number, std::string card)
{
    if (lines.size() < number) lines.resize(number);
    lines[number - 1] = std::move(card);
}

// A date or time value: the 63 characters of columns 12 to 74 (behind the opening apostrophe),
// cut before the closing apostrophe and without the blanks that pad a FITS string.
std::string_view ValueText(std::string_view card)
{
    std::string_view text = Columns(card, 12, 74);
    if (const auto quote = text.find('\''); quote != std::string_view::npos) text = text.substr(0, quote);
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Characters first..first+count-1 of a value text (from 1), as far as the text reaches, by the
// whole-number conversion with a failure ignored, held as an unsigned 16-bit number.
std::uint16_t Field(std::string_view text, std::size_t first, std::size_t count)
{
    const std::string_view piece = first - 1 < text.size() ? text.substr(first - 1, count) : std::string_view{};
    return static_cast<std::uint16_t>(WholeNumberConversion(piece).value);
}

// (a * f1 + b) * f2 + c in two steps, each result rounded to single precision.
float TwoStepCode(std::uint16_t a, int f1, std::uint16_t b, int f2, std::uint16_t c)
{
    const float first = static_cast<float>(static_cast<long double>(a) * f1 + b);
    return static_cast<float>(static_cast<long double>(first) * f2 + c);
}

float DateCode(std::uint16_t year, std::uint16_t month, std::uint16_t day) { return TwoStepCode(year, 16, month, 32, day); }
float TimeCode(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds)
{
    return TwoStepCode(hours, 60, minutes, 60, seconds);
}

// What a DATE-like card gives: its date code and, for a value with "T", its time of day.
struct DateValue {
    float date = 0.0f;
    std::optional<float> time;
};

DateValue ParseDate(std::string_view text)
{
    DateValue result;
    if (text.find('T') != std::string_view::npos) {
        result.date = DateCode(Field(text, 1, 4), Field(text, 6, 2), Field(text, 9, 2));
        result.time = TimeCode(Field(text, 12, 2), Field(text, 15, 2), Field(text, 18, 2));
    } else if (text.size() == 8) { // DD/MM/YY
        const std::uint16_t twoDigitYear = Field(text, 7, 2);
        const auto year = static_cast<std::uint16_t>(twoDigitYear <= 60 ? 2000 + twoDigitYear : 1900 + twoDigitYear);
        result.date = DateCode(year, Field(text, 4, 2), Field(text, 1, 2));
    } else { // YYYY-MM-DD
        result.date = DateCode(Field(text, 1, 4), Field(text, 6, 2), Field(text, 9, 2));
    }
    return result;
}

float ParseTime(std::string_view text) { return TimeCode(Field(text, 1, 2), Field(text, 4, 2), Field(text, 7, 2)); }

// The observation's date and time are gathered per keyword group and decided at the end: the
// DATE-OBS / TIME-OBS group describes the exposure, DATE and DATEFITS (when the file was written)
// only stand in when the exposure's own cards give nothing. In each group the first card that
// gives a value other than 0 decides.
struct ObservationCards {
    std::optional<DateValue> dateObs;   // DATE-OBS
    std::optional<DateValue> dateFile;  // DATE, DATEFITS
    std::optional<float> timeObs;       // TIME-OBS
    std::optional<float> timeFile;      // TIME, TIMEFITS

    void Date(std::optional<DateValue>& group, std::string_view card)
    {
        if (group) return;
        const DateValue value = ParseDate(ValueText(card));
        if (value.date != 0.0f) group = value;
    }
    void Time(std::optional<float>& group, std::string_view card)
    {
        if (group) return;
        const float value = ParseTime(ValueText(card));
        if (value != 0.0f) group = value;
    }

    void Decide(float& dateCode, float& timeOfDay) const
    {
        const std::optional<DateValue>& date = dateObs ? dateObs : dateFile;
        dateCode = date ? date->date : 0.0f;
        auto nonZero = [](const std::optional<float>& t) { return t && *t != 0.0f; };
        const std::optional<float> dateObsTime = dateObs ? dateObs->time : std::nullopt;
        const std::optional<float> dateFileTime = (!dateObs && dateFile) ? dateFile->time : std::nullopt;
        for (const auto* candidate : {&dateObsTime, &timeObs, &dateFileTime, &timeFile}) {
            if (nonZero(*candidate)) {
                timeOfDay = **candidate;
                return;
            }
        }
        timeOfDay = 0.0f;
    }
};

enum class Verdict { Accepted, Refused };

// The refusal of a mandatory keyword: the message and the offending columns as they stand.
Verdict Refuse(std::string& refusal, std::string_view message, std::string_view columns)
{
    refusal = std::string(message) + std::string(columns);
    return Verdict::Refused;
}

// NAXIS1 and NAXIS2: a whole number in columns 26 to 30 that the signed 16-bit size can hold.
Verdict TakeAxis(std::string_view card, std::string_view message, std::int16_t& size, std::string& refusal)
{
    const TWholeNumber n = WholeNumberConversion(Columns(card, 26, 30));
    size = static_cast<std::int16_t>(n.value);
    if (!n.ok || n.value < 0 || n.value > 32767) return Refuse(refusal, message, Columns(card, 26, 30));
    return Verdict::Accepted;
}

// BSCALE and BZERO: columns 11 to 30, cut before a "/" and stripped of blanks, must be a number.
Verdict TakeScaling(std::string_view card, std::string_view message, float& value, std::string& refusal)
{
    const TRealNumber n = HeaderRealValue(Columns(card, 11, 30));
    if (!n.ok) return Refuse(refusal, message, Columns(card, 11, 30));
    value = n.value;
    return Verdict::Accepted;
}

// The NAXIS rule of the header: 2 in column 30, as always; or the value accepted besides it for
// this header (a primary header whose frame is an extension's, a cube), read the FITS way.
struct NaxisRule {
    int accepted = 2;                 // 2: nothing besides column 30
    std::size_t acceptedCard = 0;     // the card accepted only for it (0: none)
    std::string refusal;              // what that card is refused with otherwise
};

float MinusIfAbove(float value, float bound)
{
    return value > bound ? static_cast<float>(static_cast<long double>(value) - bound) : value;
}

// The mandatory keywords of card number. Gives Refused, with the message in refusal, when the
// card is refused.
Verdict TestMandatory(std::string_view card, std::size_t number, TFitsHeaderValues& values, NaxisRule& naxis,
                      std::string& refusal)
{
    const std::string_view key6 = Columns(card, 1, 6);
    if (key6 == "SIMPLE") {
        if (card[29] != 'T') return Refuse(refusal, "FITS Error: SIMPLE = ", Columns(card, 30, 30));
    } else if (key6 == "BITPIX") {
        const std::string_view last3 = Columns(card, 28, 30);
        const std::string_view last2 = Columns(card, 29, 30);
        const bool is16 = last2 == "16", is8 = card[29] == '8', is32 = last3 == "-32", is64 = last3 == "-64";
        // 32- and 64-bit integers: the digits without a minus sign before them.
        const bool isInt32 = last2 == "32" && !is32, isInt64 = last2 == "64" && !is64;
        if (!(is16 || is8 || is32 || is64 || isInt32 || isInt64)) return Refuse(refusal, "FITS Error: BITPIX = ", last2);
        // Tested in this order, a later match replacing an earlier one.
        if (is64) values.sampleFormat = -64;
        if (is32) values.sampleFormat = -32;
        if (isInt64) values.sampleFormat = 64;
        if (isInt32) values.sampleFormat = 32;
        if (is16) values.sampleFormat = 16;
        if (is8) values.sampleFormat = 8;
    } else if (key6 == "NAXIS ") {
        if (card[29] != '2') {
            Refuse(refusal, "FITS Error: NAXIS  = ", Columns(card, 29, 30));
            const TWholeNumber n = HeaderWholeValue(Columns(card, 11, 80));
            if (naxis.accepted == 2 || !n.ok || n.value != naxis.accepted) return Verdict::Refused;
            naxis.acceptedCard = number;
            naxis.refusal = std::move(refusal);
            refusal.clear();
        }
    } else if (key6 == "NAXIS1") {
        return TakeAxis(card, "FITS Error: NAXIS1 = ", values.width, refusal);
    } else if (key6 == "NAXIS2") {
        return TakeAxis(card, "FITS Error: NAXIS2 = ", values.height, refusal);
    } else if (key6 == "BSCALE") {
        if (TakeScaling(card, "FITS Error: BSCALE = ", values.bscale, refusal) == Verdict::Refused) return Verdict::Refused;
        values.bscale = MinusIfAbove(values.bscale, 65535.0f);
    } else if (key6 == "BZERO ") {
        if (TakeScaling(card, "FITS Error: BZERO  = ", values.bzero, refusal) == Verdict::Refused) return Verdict::Refused;
        values.bzero = MinusIfAbove(MinusIfAbove(values.bzero, 65535.0f), 32768.0f);
    }
    return Verdict::Accepted;
}

// BLANK: the first card decides (as FITS readers take the first of a keyword); a value that is not
// a whole number of 64 bits marks nothing. Read the FITS way: a value behind "= " anywhere in
// columns 11 to 80.
struct TBayerCards {
    bool pattern = false, columnShift = false, rowShift = false;
};

void TestBlank(std::string_view card, bool& blankSeen, TFitsHeaderValues& values)
{
    if (blankSeen || Columns(card, 1, 10) != "BLANK   = ") return;
    blankSeen = true;
    values.blank = HeaderInt64Value(Columns(card, 11, 80));
}

// ROWORDER: the first card decides; its text (upper-cased, as every card is read) 'TOP-DOWN' or
// 'BOTTOM-UP', anything else leaves the order unset.
void TestRowOrder(std::string_view card, bool& rowOrderSeen, TFitsHeaderValues& values)
{
    if (rowOrderSeen || Columns(card, 1, 10) != "ROWORDER= ") return;
    rowOrderSeen = true;
    const TCardText value = ReadCardText(Columns(card, 11, 80));
    if (!value.closed) return;
    if (value.text == "TOP-DOWN") values.rowOrder = TRowOrder::TopDown;
    else if (value.text == "BOTTOM-UP") values.rowOrder = TRowOrder::BottomUp;
}

// The colour filter mosaic of a one-shot-colour camera: BAYERPAT's text (the first card's; blanks
// taken out, upper-cased as every card is read) and XBAYROFF / YBAYROFF, whole numbers that shift
// the pattern by columns and rows (the first card of each; a value that is not whole is no shift).
void TestBayer(std::string_view card, TBayerCards& seen, TFitsHeaderValues& values)
{
    const std::string_view key = Columns(card, 1, 10);
    if (key == "BAYERPAT= " && !seen.pattern) {
        seen.pattern = true;
        const TCardText value = ReadCardText(Columns(card, 11, 80));
        if (!value.closed) return;
        std::string pattern;
        for (const char c : value.text)
            if (c != ' ') pattern.push_back(c);
        values.bayerPattern = std::move(pattern);
    } else if ((key == "XBAYROFF= " && !seen.columnShift) || (key == "YBAYROFF= " && !seen.rowShift)) {
        const bool columns = key[0] == 'X';
        (columns ? seen.columnShift : seen.rowShift) = true;
        const TRealNumber n = HeaderRealValue(Columns(card, 11, 80));
        if (!n.ok || n.value != std::floor(n.value) || std::fabs(n.value) > 1e9f) return;
        const auto shift = static_cast<std::int64_t>(n.value);
        (columns ? values.bayerColumnShift : values.bayerRowShift) = static_cast<std::uint8_t>(shift & 1);
    }
}

// Date, time, exposure and CCD temperature. Values that do not convert are passed over silently.
void TestObservation(std::string_view card, ObservationCards& observation, TFitsHeaderValues& values)
{
    const std::string_view key8 = Columns(card, 1, 8);
    if (key8 == "DATE-OBS") {
        observation.Date(observation.dateObs, card);
    } else if (key8 == "DATE    " || key8 == "DATEFITS") {
        observation.Date(observation.dateFile, card);
    } else if (key8 == "TIME-OBS") {
        observation.Time(observation.timeObs, card);
    } else if (key8 == "TIME    " || key8 == "TIMEFITS") {
        observation.Time(observation.timeFile, card);
    } else if (key8 == "EXPOSURE" || key8 == "EXPTIME " || key8 == "INTTIME ") {
        if (values.exposure != 0.0f) return;
        const TRealNumber n = HeaderRealValue(Columns(card, 11, 30));
        if (!n.ok) return;
        // From a minute on, the exposure is kept in whole seconds.
        values.exposure = n.value >= 60.0f ? std::trunc(n.value) : n.value;
    } else if (key8 == "CCD-TEMP") {
        if (const TRealNumber n = HeaderRealValue(Columns(card, 11, 30)); n.ok) values.ccdTemperature = n.value;
    }
}

} // namespace

bool ReadFitsHeader(TFileReader& reader, THeaderLines& lines, std::size_t& lineCount, TFitsHeaderValues& values,
                    std::size_t firstCard, int acceptedNaxis)
{
    ObservationCards observation;
    // The cards of the headers read before this one in the same read: their observation cards
    // count first; cards after their END were never tested, but tell whether the information
    // message has been shown.
    bool messageShown = false;
    for (std::size_t i = 0, ended = 0; i < firstCard && i < lines.size(); ++i) {
        if (lines[i].size() != kFitsCard) continue;
        if (ended == 0) {
            TestObservation(lines[i], observation, values);
            ended = lines[i].starts_with("END") ? 1 : 0;
        } else {
            messageShown |= lines[i].find_first_not_of(' ') != std::string::npos;
        }
    }

    NaxisRule naxis;
    naxis.accepted = acceptedNaxis;
    bool blankSeen = false, rowOrderSeen = false;
    TBayerCards bayerSeen;
    std::size_t number = 0;
    for (bool ended = false; !ended;) {
        const auto bytes = reader.TakeUpTo(kFitsCard);
        if (bytes.size() < kFitsCard) throw InOutError("Read beyond end of file: the file ends inside its FITS header");
        std::string card = UpperCard(bytes);
        ++number;
        ended = std::string_view(card).starts_with("END");
        const std::string_view view = card;
        std::string refusal;
        if (TestMandatory(view, number, values, naxis, refusal) == Verdict::Refused) {
            StoreCard(lines, firstCard + number, std::move(card));
            if (naxis.acceptedCard != 0) {
                // Refused before this header's NAXIS was accepted besides 2: that card's refusal
                // stands, and the cards read after it are forgotten.
                refusal = naxis.refusal;
                for (std::size_t n = naxis.acceptedCard + 1; n <= number; ++n) lines[firstCard + n - 1].clear();
                lines.resize(std::max(kHeaderTableStart, firstCard + naxis.acceptedCard));
            }
            ShowMessageBox(refusal, MessageKind::Error);
            return false;
        }
        TestObservation(view, observation, values);
        TestBlank(view, blankSeen, values);
        TestRowOrder(view, rowOrderSeen, values);
        TestBayer(view, bayerSeen, values);
        StoreCard(lines, firstCard + number, std::move(card));
    }
    observation.Decide(values.dateCode, values.timeOfDay);

    // The rest of END's block: kept for the header window, never tested, but a sign of a writer
    // that does not follow the format when it is not blank.
    bool nonBlank = false;
    const std::size_t blockEnd = (number + kFitsCardsPerBlock - 1) / kFitsCardsPerBlock * kFitsCardsPerBlock;
    for (; number < blockEnd;) {
        const auto bytes = reader.TakeUpTo(kFitsCard);
        if (bytes.size() < kFitsCard) throw InOutError("Read beyond end of file: the file ends inside its FITS header");
        for (const std::uint8_t b : bytes) nonBlank |= b != ' ';
        StoreCard(lines, firstCard + ++number, UpperCard(bytes));
    }
    lineCount = firstCard + number;
    if (nonBlank && !messageShown) ShowMessageBox(std::string(kNotOriginFormat), MessageKind::Information);
    return true;
}

} // namespace nebulo
