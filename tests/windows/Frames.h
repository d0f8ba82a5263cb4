// Small FITS frames for the window tests, with what the main window shows for each.
#pragma once

#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"

#include <QSize>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

namespace nebulo::test {

using namespace nebulo::fits;

// A frame, its extra header cards and the lines the info area shows once it is selected.
struct Frame {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines; // the six summary lines
    QSize picture;                  // size of the frame's picture in the image area: the frame's
};

// 100 x 100, 8 bits, every row 0..99 from left to right: levels 1 and 99; the bitmap is 100
// wide (a multiple of four) and 101 high, the image area's picture 100 x 100.
inline std::vector<std::string> WhirlpoolCards()
{
    return {StringCard("DATE-OBS", "2003-05-12T22:10:05"), ValueCard("EXPTIME", "3725"), ValueCard("CCD-TEMP", "-20"),
            StringCard("OBJECT", "m51 whirlpool", "lower case")};
}

inline Frame Whirlpool()
{
    std::vector<std::uint8_t> data(100 * 100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 100);
    return {"Whirlpool M51.fit",
            ImageFile(8, 100, 100, DataUint8(data), WhirlpoolCards()),
            {"Whirlpool M51.fit", "Size: 100 x 100", "Exposed on: 12.05.2003 at 22:10:05",
             "Duration of exposure:  1h  2'  5.000\"", "Temperature:  -20.0\u00B0C", "Min/Max pixel: 1 - 99"},
            {100, 100}};
}

// 4 x 3, 8 bits, 0..11 in file order, no date and no temperature.
inline Frame Ngc7000()
{
    std::vector<std::uint8_t> data(12);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    return {"ngc7000.fts",
            ImageFile(8, 4, 3, DataUint8(data), {ValueCard("EXPTIME", "30")}),
            {"ngc7000.fts", "Size: 4 x 3", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure: 30.000\"",
             "Temperature:    0.0\u00B0C", "Min/Max pixel: 0 - 11"},
            {4, 3}};
}

// 400 x 200, 16 bits with BZERO 32768, every sample 1000: wider than the image area.
inline Frame WideFrame()
{
    return {"wide frame.FTS",
            ImageFile(16, 400, 200, DataInt16(std::vector<std::int16_t>(400 * 200, -31768)),
                      {ValueCard("BZERO", "32768"), ValueCard("EXPTIME", "125"), ValueCard("CCD-TEMP", "0")}),
            {"wide frame.FTS", "Size: 400 x 200", "Exposed on: 00.00.   0 at 00:00:00",
             "Duration of exposure:  2'  5.000\"", "Temperature:    0.0\u00B0C", "Min/Max pixel: 1000 - 1000"},
            {400, 200}};
}

// 2 x 2: narrower than four display columns, its bitmap declares a width of 0; the image area
// shows its four pixels.
inline Frame Narrow()
{
    return {"narrow.fit",
            ImageFile(8, 2, 2, DataUint8(std::vector<std::uint8_t>{1, 2, 3, 4})),
            {"narrow.fit", "Size: 2 x 2", "Exposed on: 00.00.   0 at 00:00:00", "Duration of exposure:  0.000\"",
             "Temperature:    0.0\u00B0C", "Min/Max pixel: 1 - 4"},
            {2, 2}};
}

// width x height, 8 bits, sample (x XOR y) & 255: fine detail in both directions, so that a
// picture scaled down differs from one scaled any other way; levels 2 and 253 for 1000 x 700
// and larger.
inline std::string XorFrame(int width, int height)
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((x ^ y) & 0xFF);
    return ImageFile(8, width, height, DataUint8(data));
}

// A frame whose header holds the mandatory cards, then extra cards, then END: extra + 6 cards.
inline std::string FrameWithCards(const std::vector<std::string>& extra)
{
    return ImageFile(8, 2, 2, DataUint8(std::vector<std::uint8_t>{1, 2, 3, 4}), extra);
}

// The card table a header window lists for a header of cards: each card upper-cased, then blank
// cards up to the end of its last 2880-byte block.
inline std::vector<std::string> ListedCards(const std::vector<std::string>& cards)
{
    std::vector<std::string> listed;
    for (std::string card : cards) {
        std::transform(card.begin(), card.end(), card.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        listed.push_back(card);
    }
    while (listed.size() % 36 != 0) listed.push_back(std::string(80, ' '));
    return listed;
}

// All cards of a frame made by FrameWithCards or ImageFile: the mandatory ones, extra, END.
inline std::vector<std::string> AllCards(int bitpix, long long width, long long height,
                                         const std::vector<std::string>& extra)
{
    std::vector<std::string> cards = ImageCards(bitpix, width, height);
    cards.insert(cards.end(), extra.begin(), extra.end());
    cards.push_back(EndCard());
    return cards;
}

// Files that the selection cannot show, each with the message box it leads to (if any).
inline std::string RefusedHeader() { return ImageFile(24, 2, 1, std::string(6, '\0')); }
inline std::string TruncatedData()
{
    return ImageFile(16, 4, 2, DataInt16(std::vector<std::int16_t>(8, 5))).substr(0, 2880 + 15);
}
inline std::string ZeroRows() { return ImageFile(8, 3, 0, ""); }
inline std::string NotANumber()
{
    return ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{1.0f, std::numeric_limits<float>::quiet_NaN()}));
}
// Gzipped: an empty primary header with the date, then an image extension 'SCI' holding a cube
// of 3 x 2 x 2 floats, one of its first plane's pixels not a number.
inline std::string BlankCubeExtension()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values{10, 20, 30, 40, nan, 50, 1, 2, 3, 4, 5, 6};
    return GzipBytes(EmptyPrimary({StringCard("DATE-OBS", "2003-05-12T22:10:05")}) +
                     ImageExtension(-32, {3, 2, 2}, DataFloat32(values), {StringCard("EXTNAME", "SCI")}));
}

} // namespace nebulo::test
