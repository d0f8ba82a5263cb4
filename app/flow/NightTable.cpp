/*
 * Measures the stars of one FITS frame and writes the result as a display line or as a row of a
 * tab- or comma-separated table. MeasureFrame drives the work: it runs a selection on the path,
 * takes text cards from the probe's raw headers and numbers from HeaderLines, and hands the kept
 * samples, wrapped by StarFrameOf, to MeasureStars. NightTableRow later turns the filled row into
 * text without going back to the file. HeaderLines is shared state, to be read before another
 * selection uses it, and the message hook is replaced for the length of one MeasureFrame call.
 */
#include "app/flow/NightTable.h"

#include "app/flow/FrameProbe.h"
#include "app/flow/SummaryLines.h"
#include "platform/CardText.h"
#include "platform/MessageBox.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

namespace nebulo {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The value field (from column 11) of the last card named keyword among the first count
// entries of lines; none where no card has that name and a value.
std::optional<std::string_view> CardField(const THeaderLines& lines, std::size_t count, std::string_view keyword)
{
    // A view into the strings of lines, so it holds only while those strings are neither changed
    // nor freed.
    std::optional<std::string_view> found;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
        const std::string& card = lines[i];
        // The length is tested first: comparing at column 9 of a much shorter card would throw,
        // and the field starts after ten characters.
        if (card.size() < 10 || card.compare(8, 2, "= ") != 0) continue;
        std::string_view name(card.data(), 8);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name == keyword) found = std::string_view(card).substr(10);
    }
    return found;
}

// The number in a card's value field, cut at the comment's slash and trimmed of blanks; none for a
// missing card, a quoted text or a number that is not finite.
std::optional<double> CardNumber(const THeaderLines& lines, std::size_t count, std::string_view keyword)
{
    const auto field = CardField(lines, count, keyword);
    if (!field) return std::nullopt;
    std::string_view text = *field;
    text = text.substr(0, text.find('/'));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string number(text);
    for (char& c : number)
        if (c == 'D') c = 'E'; // FITS writes double precision exponents with D
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must use up the whole text: "1.5D+02 / s" has become "1.5E+02" and gives 150,
    // while "12 34" stops at the blank and gives none.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The text value of the last card named keyword in the headers the probe's frame was read with
// (I: probe, Ready), as written: the header table upper-cases every card, so the cards are
// read from the headers' own bytes (the names compared upper-cased, as the table has them).
std::string CardString(const TFrameProbe& probe, std::string_view keyword)
{
    std::optional<std::string_view> found;
    // The frame's own header comes second, so its card replaces one of the same name in the
    // primary header.
    for (const std::string* header : {&probe.PrimaryHeader(), &probe.OwnHeader()}) {
        for (std::size_t at = 0; at + 10 <= header->size(); at += 80) {
            const std::string_view card = std::string_view(*header).substr(at, 80);
            if (card.compare(8, 2, "= ") != 0) continue;
            std::string_view name = card.substr(0, 8);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            if (name.size() != keyword.size()) continue;
            bool same = true;
            // Only the header's side is upper-cased, so keyword has to be given in upper case.
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = std::toupper(static_cast<unsigned char>(name[i])) == static_cast<unsigned char>(keyword[i]);
            if (same) found = card.substr(10);
        }
    }
    return found ? ReadCardText(*found).text : std::string();
}

// The angle between two sky positions (degrees in, degrees out).
double Separation(double lon1, double lat1, double lon2, double lat2)
{
    const double dLat = (lat2 - lat1) * kDegree, dLon = (lon2 - lon1) * kDegree;
    // The haversine form keeps its precision for neighbouring pixels, and a step across longitude
    // 0 needs no special case: the squared sine is the same for 359.999 degrees as for -0.001.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kDegree) * std::cos(lat2 * kDegree) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1, where asin would give no number.
    return 2 * std::asin(std::min(1.0, std::sqrt(a))) / kDegree;
}

// value with `digits` significant digits as "%.*g" writes it in the C locale.
std::string Significant(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A level of the frame's values as the line writes it: whole numbers from 1000 on, else four
// significant digits (a noise of 12.4, a sky of 0.01234 in a calibrated frame).
std::string Level(double value, int digits)
{
    // With three digits 12.43 becomes "12.4"; 1021.4 becomes "1021" whatever digits says.
    return std::fabs(value) >= 1000 ? Fixed(value, 0) : Significant(value, digits);
}

// Makes text fit for one field: with a comma as separator, a"b becomes "a""b" in quotes; any other
// separator takes the tab rule, which replaces characters and never quotes.
std::string Field(std::string text, char separator)
{
    if (separator == ',') {
        if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"') quoted += '"';
            quoted += c;
        }
        return quoted + "\"";
    }
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string OrNa(const std::optional<double>& value, int decimals)
{
    return value && std::isfinite(*value) ? Fixed(*value, decimals) : std::string("NA");
}

std::string OrNa(double value, int decimals) { return std::isfinite(value) ? Fixed(value, decimals) : std::string("NA"); }

} // namespace

TStarFrame StarFrameOf(const TSelection& selection)
{
    TStarFrame frame;
    frame.width = selection.width;
    frame.height = selection.height;
    frame.samples = selection.samples.Bytes();
    const TFrameFacts& facts = selection.facts;
    if (facts.rangeView) {
        frame.valueAtZero = facts.rangeStart;
        // rangeScale counts samples per unit of value, so its inverse is the step: at 100 samples
        // per unit, one sample is worth 0.01. A scale of 0 gives every sample the start value.
        frame.valuePerSample = facts.rangeScale > 0 ? 1.0 / facts.rangeScale : 0.0;
    } else {
        // The offsets are undone here: with addOffset 32768 and subtractOffset 0, sample 0 stands
        // for -32768.
        frame.valueAtZero = static_cast<double>(facts.subtractOffset) - static_cast<double>(facts.addOffset);
        frame.valuePerSample = 1.0;
    }
    frame.blank = selection.colour.read.blankMask;
    frame.mosaic = BayerSites(facts).has_value() && !IsColourCube(facts);
    return frame;
}

std::optional<double> PixelScale(const TWorldCoordinates* world, std::int64_t width, std::int64_t height,
                                 const THeaderLines& lines, std::size_t count)
{
    if (world != nullptr && world->Celestial()) {
        // Pixel centres have whole numbers from 1, so the middle of a frame 100 wide is 50.5.
        const double x = static_cast<double>(width + 1) / 2, y = static_cast<double>(height + 1) / 2;
        double lon = 0, lat = 0, lonX = 0, latX = 0, lonY = 0, latY = 0;
        if (world->PixelToSky(x, y, lon, lat) && world->PixelToSky(x + 1, y, lonX, latX) &&
            world->PixelToSky(x, y + 1, lonY, latY)) {
            // Steps of 0.5 and 2 arcseconds along the two axes give 1. A failed conversion or a
            // scale of 0 falls through to the header cards below.
            const double scale = std::sqrt(Separation(lon, lat, lonX, latX) * Separation(lon, lat, lonY, latY)) * 3600;
            if (std::isfinite(scale) && scale > 0) return scale;
        }
    }
    const auto pixelSize = CardNumber(lines, count, "XPIXSZ"), focalLength = CardNumber(lines, count, "FOCALLEN");
    if (pixelSize && focalLength && *pixelSize > 0 && *focalLength > 0) return ArcsecondsPerPixel(*pixelSize, *focalLength);
    return std::nullopt;
}

std::string StarsLine(const TStarMeasures& m, std::optional<double> arcsecPerPixel)
{
    std::string line = "Stars: " + std::to_string(m.stars);
    if (std::isfinite(m.hfr)) line += "  HFR " + Fixed(m.hfr, 2) + " px";
    if (std::isfinite(m.fwhm)) {
        line += "  FWHM " + Fixed(m.fwhm, 2) + " px";
        if (arcsecPerPixel) line += " (" + Fixed(m.fwhm * *arcsecPerPixel, 1) + "\")";
    }
    if (std::isfinite(m.elongation)) line += "  Elongation " + Fixed(m.elongation, 2);
    if (std::isfinite(m.background)) line += "  Background " + Level(m.background, 4);
    if (std::isfinite(m.noise)) line += "  Noise " + Level(m.noise, 3);
    if (m.superpixels) line += "  (2 x 2 superpixels)";
    return line;
}

void MeasureFrame(const std::string& path, TNightRow& row)
{
    row = TNightRow();
    row.file = path;
    std::string messages;
    // The hook writes into the local messages, so it must not outlive this call. Several messages
    // are joined with "; " to fit one field.
    const MessageHook previous = SetMessageHook([&messages](const std::string& text, MessageKind) {
        if (!messages.empty()) messages += "; ";
        messages += text;
    });
    try {
        TSelection selection;
        TFrameProbe probe;
        // The samples are kept (true) because StarFrameOf takes them from the selection
        // afterwards.
        RunSelection(path, selection, probe, true, TView::Auto, false);
        if (selection.outcome == TSelectionOutcome::NotFits) {
            row.error = kNoFitsFile;
        } else if (selection.outcome == TSelectionOutcome::ReadFailed) {
            row.error = messages.empty() ? std::string("the header could not be read") : messages;
        } else {
            row.shown = true;
            row.width = selection.width;
            row.height = selection.height;
            if (probe.Ready()) {
                row.dateObs = Latin1ToUtf8(CardString(probe, "DATE-OBS"));
                row.filter = Latin1ToUtf8(CardString(probe, "FILTER"));
            }
            row.exposure = CardNumber(HeaderLines, HeaderLineCount, "EXPTIME");
            // EXPOSURE counts only where EXPTIME is missing or is not a readable number.
            if (!row.exposure) row.exposure = CardNumber(HeaderLines, HeaderLineCount, "EXPOSURE");
            row.ccdTemperature = CardNumber(HeaderLines, HeaderLineCount, "CCD-TEMP");
            row.arcsecPerPixel = PixelScale(probe.Ready() ? &probe.World() : nullptr, row.width, row.height, HeaderLines,
                                            HeaderLineCount);
            MeasureStars(StarFrameOf(selection), row.measures); // one thread: the table runs a worker per core
        }
    } catch (const std::exception& e) {
        // The exception may come after shown was set, for instance from the star measures.
        // Clearing it makes NightTableRow write "NA" for the values already filled in.
        row.shown = false;
        row.measures = TStarMeasures();
        row.error = e.what();
    }
    // Reached after success and after a caught exception alike, so the caller's hook is back
    // before messages goes out of scope.
    SetMessageHook(previous);
}

std::string NightTableHeader(char separator)
{
    // The order must match that of fields in NightTableRow, as nothing else ties a name to its
    // column.
    const char* names[] = {"file", "date_obs", "exptime", "filter", "ccd_temp", "width", "height", "stars",
                           "hfr", "fwhm", "fwhm_arcsec", "elongation", "background", "noise", "error"};
    std::string line;
    for (const char* name : names) line += (line.empty() ? "" : std::string(1, separator)) + name;
    return line;
}

std::string NightTableRow(const TNightRow& row, char separator)
{
    const TStarMeasures& m = row.measures;
    // A shown frame whose measures are not complete keeps its header values and size, and has "NA"
    // from the stars column to the noise.
    const bool measured = row.shown && m.complete;
    const auto text = [](const std::string& value) { return value.empty() ? std::string("NA") : value; };
    const auto number = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) ? Significant(*value, 6) : std::string("NA");
    };
    std::optional<double> fwhmArcsec;
    // A width of 4.48 pixels at 0.65 arcseconds per pixel gives 2.912. Without a scale the
    // optional stays empty and is written "NA".
    if (measured && row.arcsecPerPixel && std::isfinite(m.fwhm)) fwhmArcsec = m.fwhm * *row.arcsecPerPixel;
    const std::string fields[] = {
        row.file,
        row.shown ? text(row.dateObs) : "NA",
        row.shown ? number(row.exposure) : "NA",
        row.shown ? text(row.filter) : "NA",
        row.shown ? number(row.ccdTemperature) : "NA",
        row.shown ? std::to_string(row.width) : "NA",
        row.shown ? std::to_string(row.height) : "NA",
        measured ? std::to_string(m.stars) : "NA",
        measured ? OrNa(m.hfr, 3) : "NA",
        measured ? OrNa(m.fwhm, 3) : "NA",
        OrNa(fwhmArcsec, 3),
        measured ? OrNa(m.elongation, 3) : "NA",
        measured && std::isfinite(m.background) ? Significant(m.background, 7) : "NA",
        measured && std::isfinite(m.noise) ? Significant(m.noise, 5) : "NA",
        row.error,
    };
    std::string line;
    // A flag rather than a test for an empty line: an empty first field must still be followed by
    // its separator, or the columns would shift.
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) line += separator;
        line += Field(field, separator);
        first = false;
    }
    return line;
}

} // namespace nebulo
