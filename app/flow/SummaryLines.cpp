#include "app/flow/SummaryLines.h"

#include "platform/Paths.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace nebulo {

namespace {

// A whole number held in extended precision, in decimal digits (exact: glibc prints integers
// in full).
std::string WholeDigits(long double whole)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0Lf", whole);
    return buffer;
}

std::string PadLeft(const std::string& text, std::size_t width, char fill = ' ')
{
    return text.size() < width ? std::string(width - text.size(), fill) + text : text;
}

// An unsigned number right-aligned in a field of width, with a blank in the first position
// replaced by "0" (so 5 in two columns is "05").
std::string ZeroFirst(unsigned value, std::size_t width)
{
    std::string text = PadLeft(std::to_string(value), width);
    if (text.front() == ' ') text.front() = '0';
    return text;
}

// Trunc into an unsigned 16-bit number: the fraction dropped, the low 16 bits kept.
std::uint16_t TruncWord(long double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18L) return 0;
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(v));
}

} // namespace

std::string FormatFixed(float value, int decimals, std::size_t width)
{
    if (std::isnan(value)) return PadLeft("NAN", width);
    if (std::isinf(value)) return PadLeft(value < 0 ? "-INF" : "INF", width);
    // A single-precision value times 10, 100 or 1000 is exact in extended precision, so halfway
    // cases are seen as such and rounded away from zero.
    long double scale = 1.0L;
    for (int i = 0; i < decimals; ++i) scale *= 10.0L;
    std::string digits = WholeDigits(std::round(std::fabs(static_cast<long double>(value) * scale)));
    if (decimals > 0) {
        const auto d = static_cast<std::size_t>(decimals);
        digits = PadLeft(digits, d + 1, '0');
        digits = digits.substr(0, digits.size() - d) + "." + digits.substr(digits.size() - d);
    }
    if (value < 0.0f) digits = "-" + digits;
    return PadLeft(digits, width);
}

std::string FileNameLine(const std::string& path) { return ExtractFileName(path); }

std::string SizeLine(std::int16_t width, std::int16_t height)
{
    return "Size: " + std::to_string(width) + " x " + std::to_string(height);
}

std::string ExposedOnLine(float dateCode, float timeOfDay)
{
    const long double d = dateCode;
    const std::uint16_t year = TruncWord(d / 512);
    const std::uint16_t month = TruncWord((d - year * 16.0L * 32.0L) / 32);
    const std::uint16_t day = TruncWord(d - (year * 16.0L + month) * 32);
    const long double t = timeOfDay;
    const std::uint16_t hours = TruncWord(t / 3600);
    const std::uint16_t minutes = TruncWord((t - hours * 60.0L * 60.0L) / 60);
    const std::uint16_t seconds = TruncWord(t - (hours * 60.0L + minutes) * 60);
    return "Exposed on: " + ZeroFirst(day, 2) + "." + ZeroFirst(month, 2) + "." + PadLeft(std::to_string(year), 4) +
           " at " + ZeroFirst(hours, 2) + ":" + ZeroFirst(minutes, 2) + ":" + ZeroFirst(seconds, 2);
}

std::string DurationLine(float exposure)
{
    const std::string head = "Duration of exposure: ";
    // A negative exposure (only a malformed header gives one) is shown in seconds, with its sign.
    if (exposure < 0.0f || !std::isfinite(exposure)) return head + FormatFixed(exposure, 3, 6) + "\"";
    // Hours and minutes are whole numbers in full, however many hours a malformed header gives.
    const long double e = exposure;
    const long double h = std::trunc(e / 3600);
    const long double m = std::trunc((e - h * 60 * 60) / 60);
    const auto s = static_cast<float>(e - (h * 60 + m) * 60);
    const std::string seconds = FormatFixed(s, 3, 6) + "\"";
    if (h != 0) return head + PadLeft(WholeDigits(h), 2) + "h " + PadLeft(WholeDigits(m), 2) + "' " + seconds;
    if (m != 0) return head + PadLeft(WholeDigits(m), 2) + "' " + seconds;
    return head + seconds;
}

std::string TemperatureLine(float ccdTemperature)
{
    return "Temperature: " + FormatFixed(ccdTemperature, 1, 6) + "\u00B0C";
}

std::string LevelsLine(std::uint16_t low, std::uint16_t high)
{
    return "Min/Max pixel: " + std::to_string(low) + " - " + std::to_string(high);
}

std::string FormatGeneral(double value)
{
    // to_chars with a precision formats as printf does in the C locale, never in the user's.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string RangeLevelsLine(double low, double high)
{
    return "Min/Max pixel: " + FormatGeneral(low) + " - " + FormatGeneral(high);
}

std::string PlaneLine(std::uint64_t planes) { return "Plane 1 of " + std::to_string(planes); }

std::string ExtensionLine(std::uint32_t extension, const std::string& name)
{
    std::string line = "Extension " + std::to_string(extension);
    if (!name.empty()) line += " (" + name + ")";
    return line;
}

std::string BlankPixelsLine(std::uint64_t blankPixels) { return "Blank pixels: " + std::to_string(blankPixels); }

std::string ColourPlanesLine() { return "Colour: planes R, G, B"; }
std::string BayerLine(const std::string& pattern) { return "Colour: Bayer " + pattern; }
std::string UnknownBayerLine(const std::string& pattern)
{
    return "Colour: Bayer pattern " + pattern + " not known, shown grey";
}

std::vector<std::string> ExtraLines(bool moreAxes, std::uint64_t planes, std::uint32_t extension,
                                    const std::string& extensionName, std::uint64_t blankPixels)
{
    std::vector<std::string> lines;
    if (moreAxes) lines.push_back(PlaneLine(planes));
    if (extension > 0) lines.push_back(ExtensionLine(extension, extensionName));
    if (blankPixels > 0) lines.push_back(BlankPixelsLine(blankPixels));
    return lines;
}

std::vector<std::string> SummaryLines(const std::string& path, std::int16_t width, std::int16_t height, float dateCode,
                                      float timeOfDay, float exposure, float ccdTemperature, std::uint16_t low,
                                      std::uint16_t high)
{
    return {FileNameLine(path),        SizeLine(width, height),        ExposedOnLine(dateCode, timeOfDay),
            DurationLine(exposure),    TemperatureLine(ccdTemperature), LevelsLine(low, high)};
}

} // namespace nebulo
