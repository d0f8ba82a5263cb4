// The six summary lines of a frame shown in the main window, with their exact formatting:
// right-aligned numbers in fixed field widths, "." as decimal separator whatever the locale, and
// fixed-point values rounded half away from zero, as people round by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nebulo {

// value with `decimals` decimals, rounded half away from zero (-12.25 gives "-12.3"), a minus sign
// for a negative value (also when it rounds to zero: "-0.0"), padded with blanks on the left to
// `width` and written in full when wider.
std::string FormatFixed(float value, int decimals, std::size_t width);

// Line 1: the name part of the path, in the case in which it stands there.
std::string FileNameLine(const std::string& path);
// Line 2: "Size: 765 x 510".
std::string SizeLine(std::int16_t width, std::int16_t height);
// Line 3: "Exposed on: 12.05.2003 at 22:10:05", decoded from the date code and time of day.
std::string ExposedOnLine(float dateCode, float timeOfDay);
// Line 4: the duration of the exposure, in hours, minutes and seconds as far as needed.
std::string DurationLine(float exposure);
// Line 5: "Temperature: " + the CCD temperature with one decimal in 6 columns + "°C".
std::string TemperatureLine(float ccdTemperature);
// Line 6: "Min/Max pixel: " + the display levels.
std::string LevelsLine(std::uint16_t low, std::uint16_t high);
// Line 6 of the range view: "Min/Max pixel: " + the levels in the frame's own values, each as
// C's printf "%.6g" writes it in the C locale ("." whatever the locale).
std::string RangeLevelsLine(double low, double high);
// A value as C's printf "%.6g" writes it in the C locale: six significant digits, the shorter of
// fixed and exponent notation, no trailing zeros ("0.000125", "1.5e+06", "-0.679", "inf").
std::string FormatGeneral(double value);

// The lines after the six, each only where it applies: "Plane 1 of N" for a frame with more
// than two axes, "Extension K" (+ " (NAME)" when it has an EXTNAME) for an extension's frame,
// "Blank pixels: N" when there are any. name is UTF-8.
std::string PlaneLine(std::uint64_t planes);
std::string ExtensionLine(std::uint32_t extension, const std::string& name);
std::string BlankPixelsLine(std::uint64_t blankPixels);
std::vector<std::string> ExtraLines(bool moreAxes, std::uint64_t planes, std::uint32_t extension,
                                    const std::string& extensionName, std::uint64_t blankPixels);

// The line that tells a frame shown in colour: "Colour: planes R, G, B" for a colour cube (in
// place of "Plane 1 of 3"), "Colour: Bayer " + the pattern for a mosaic; for a pattern that is not
// shown in colour, "Colour: Bayer pattern " + the pattern + " not known, shown grey". pattern is
// UTF-8.
std::string ColourPlanesLine();
std::string BayerLine(const std::string& pattern);
std::string UnknownBayerLine(const std::string& pattern);

// All six, in their order.
std::vector<std::string> SummaryLines(const std::string& path, std::int16_t width, std::int16_t height, float dateCode,
                                      float timeOfDay, float exposure, float ccdTemperature, std::uint16_t low,
                                      std::uint16_t high);

} // namespace nebulo
