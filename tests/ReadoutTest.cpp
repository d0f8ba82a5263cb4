// The readout of one pixel: its value as the file holds it after BSCALE and BZERO, looked up
// again wherever the read left the frame's bytes (plain, gzip, tile-compressed, kept), and the
// sky position of its centre through wcslib.
#include "app/flow/FrameProbe.h"
#include "tests/support/TestSupport.h"
#include "platform/Errors.h"
#include "platform/WorldCoordinates.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace nebulo {
namespace {

using namespace fits;
using test::TempDir;

// Drives the whole selection road and hands back the probe it fills. The checks are EXPECT because
// an ASSERT needs a function returning void; a failed one names the path, and the caller still
// gets the probe, ready or not.
TFrameProbe ProbeOf(const std::string& path)
{
    TSelection selection;
    TFrameProbe probe;
    RunSelection(path, selection, probe);
    EXPECT_EQ(selection.outcome, TSelectionOutcome::Shown) << path;
    EXPECT_TRUE(probe.Ready()) << path;
    return probe;
}

// A 3 x 2 frame whose pixel X 2, Y 1 holds one value, the others 0.
template <typename T> std::string Frame3x2(int bitpix, T value, const std::vector<std::string>& cards)
{
    // T{} is zero for the number types used here, so a pixel other than X 2, Y 1 reads as "0" when
    // no scaling cards are given.
    std::vector<T> values(6, T{});
    // Rows are stored one after another with X running fastest: X 2, Y 1 is index (1 - 1) * 3 + (2
    // - 1) = 1.
    values[1] = value;
    std::string data;
    // The type of the value picks the writer at compile time, and a type not named here falls
    // through to the 64-bit float writer. The caller must pass the BITPIX that belongs to T (16
    // with int16_t, -32 with float), since nothing here compares the two.
    if constexpr (std::is_same_v<T, std::uint8_t>) data = DataUint8(values);
    else if constexpr (std::is_same_v<T, std::int16_t>) data = DataInt16(values);
    else if constexpr (std::is_same_v<T, std::int32_t>) data = DataInt32(values);
    else if constexpr (std::is_same_v<T, std::int64_t>) data = DataInt64(values);
    else if constexpr (std::is_same_v<T, float>) data = DataFloat32(values);
    else data = DataFloat64(values);
    return ImageFile(bitpix, 3, 2, data, cards);
}

// One row of the value table: a complete file held in memory and the text its pixel X 2, Y 1 must
// show.
struct ValueCase {
    const char* what;
    std::string file;
    // The value's text alone; the test also puts it behind "X 2  Y 1  Value " to check the whole
    // line.
    const char* text;
};

// Builds the table from BZERO + BSCALE x stored value. Integers must not pass through a double on
// the way: 2^62 + 1 needs 63 bits and a double keeps 53, so the final 5 of 4611686018427387905
// would be lost. Likewise 2^63 - 1 with BZERO 2^63 must give 2^64 - 1, which a signed 64-bit sum
// cannot hold.
std::vector<ValueCase> ValueCases()
{
    // Values that are not finite are to read as "blank", the same text as a pixel that BLANK
    // marks.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Pairs of rows pin the borders. 999999999999999 is written whole and 1e15 as "1e+15", though
    // 64-bit integers stay whole beyond that. BLANK is matched with the stored number: -32768 is
    // blank although it scales to 0, while a stored 10 with BZERO -5 shows 5 even where BLANK is
    // 5.
    return {
        {"16-bit raw value", Frame3x2<std::int16_t>(16, 1023, {}), "1023"},
        {"16-bit unsigned by BZERO", Frame3x2<std::int16_t>(16, 32767, {ValueCard("BZERO", "32768")}), "65535"},
        {"8-bit", Frame3x2<std::uint8_t>(8, 200, {}), "200"},
        {"32-bit negative", Frame3x2<std::int32_t>(32, -5, {}), "-5"},
        {"64-bit beyond 1e15 stays whole and exact", Frame3x2<std::int64_t>(64, (std::int64_t{1} << 62) + 1, {}), "4611686018427387905"},
        {"64-bit unsigned by BZERO 2^63",
         Frame3x2<std::int64_t>(64, std::numeric_limits<std::int64_t>::max(), {ValueCard("BZERO", "9223372036854775808")}),
         "18446744073709551615"},
        {"BSCALE with a fraction", Frame3x2<std::int16_t>(16, 3, {ValueCard("BSCALE", "0.5")}), "1.5"},
        {"BSCALE and BZERO giving a whole number", Frame3x2<std::int16_t>(16, 1, {ValueCard("BSCALE", "2"), ValueCard("BZERO", "-1")}), "1"},
        {"0.1 x 3 in double precision, 7 digits", Frame3x2<std::int16_t>(16, 3, {ValueCard("BSCALE", "0.1")}), "0.3"},
        {"BZERO 0.5 on an integer", Frame3x2<std::int16_t>(16, 1, {ValueCard("BZERO", "0.5")}), "1.5"},
        {"milli-units", Frame3x2<std::int32_t>(32, 1234567, {ValueCard("BSCALE", "0.001")}), "1234.567"},
        {"float 0.1", Frame3x2<float>(-32, 0.1f, {}), "0.1"},
        {"float -0 is 0", Frame3x2<float>(-32, -0.0f, {}), "0"},
        {"float -2.5", Frame3x2<float>(-32, -2.5f, {}), "-2.5"},
        {"1e15 is no longer written whole", Frame3x2<double>(-64, 1e15, {}), "1e+15"},
        {"just below 1e15 is", Frame3x2<double>(-64, 999999999999999.0, {}), "999999999999999"},
        {"-999999999999999", Frame3x2<double>(-64, -999999999999999.0, {}), "-999999999999999"},
        {"7 significant digits", Frame3x2<double>(-64, 123456789.123, {}), "1.234568e+08"},
        {"small", Frame3x2<double>(-64, 1e-20, {}), "1e-20"},
        {"float scaled in double", Frame3x2<float>(-32, 1.5f, {ValueCard("BSCALE", "2"), ValueCard("BZERO", "0.25")}), "3.25"},
        {"NaN", Frame3x2<float>(-32, nan, {}), "blank"},
        {"infinity", Frame3x2<float>(-32, inf, {}), "blank"},
        {"minus infinity in 64 bits", Frame3x2<double>(-64, -std::numeric_limits<double>::infinity(), {}), "blank"},
        {"BLANK compared before BZERO", Frame3x2<std::int16_t>(16, -32768, {ValueCard("BZERO", "32768"), IntCard("BLANK", -32768)}), "blank"},
        {"a value equal to BLANK after scaling is no blank",
         Frame3x2<std::int16_t>(16, 10, {ValueCard("BZERO", "-5"), IntCard("BLANK", 5)}), "5"},
        {"BLANK in a float frame marks nothing", Frame3x2<float>(-32, 5.0f, {IntCard("BLANK", 5)}), "5"},
        {"8-bit BLANK", Frame3x2<std::uint8_t>(8, 255, {IntCard("BLANK", 255)}), "blank"},
        {"32-bit BLANK with BSCALE", Frame3x2<std::int32_t>(32, -1, {IntCard("BLANK", -1), ValueCard("BSCALE", "0.5")}), "blank"},
    };
}

// The probe of a one-block-header frame that the viewer cannot show (values beyond what its
// samples reach: the loader raises), made from its bytes as a read would leave them.
TFrameProbe ProbeOfBytes(const std::string& file)
{
    TFrameAccess access;
    // Set by hand, since no finished read stands behind this access.
    access.ready = true;
    // A FITS header block is 36 cards of 80 bytes, 2880 in all. A second header block would be
    // taken for pixels here, so the cases must keep their cards within one.
    access.header = file.substr(0, 2880);
    // Reads a whole number from a fixed-format card: eight columns of keyword, then "= ", so the
    // value starts 10 bytes in and fills 20 columns. Keywords are passed padded to eight
    // characters, and the card has to be present.
    const auto number = [&](const char* keyword) {
        const auto at = access.header.find(keyword);
        return std::stoll(access.header.substr(at + 10, 20));
    };
    access.sampleFormat = static_cast<int>(number("BITPIX  "));
    access.width = number("NAXIS1  ");
    access.height = number("NAXIS2  ");
    // The data go in as kept bytes, still in the file's byte order and unscaled, so the probe has
    // them in memory and needs no file path.
    access.kept.assign(file.begin() + 2880, file.end());
    TFrameProbe probe;
    // The access is moved into the probe and must not be used after this.
    MakeFrameProbe(std::move(access), probe);
    return probe;
}

// Runs each row of the table through the selection road, or through ProbeOfBytes where the loader
// raises, and expects the same text by either way.
TEST(Readout, ValuesAsTheFileHoldsThem)
{
    const TempDir dir;
    for (const auto& c : ValueCases()) {
        // Declared outside the try block so that both ways fill the same probe, and made anew for
        // each case so that nothing of the case before remains.
        TFrameProbe probe;
        try {
            TSelection selection;
            RunSelection(dir.Write("value.fits", c.file), selection, probe);
        } catch (const NebuloError&) {
            // Only a NebuloError leads here; another exception would fail the test.
            probe = ProbeOfBytes(c.file);
        }
        ASSERT_TRUE(probe.Ready()) << c.what;
        EXPECT_EQ(probe.ValueText(2, 1), c.text) << c.what;
        // These frames carry no CTYPE cards, so the line must end after the value.
        EXPECT_EQ(ReadoutLine(probe, 2, 1), std::string("X 2  Y 1  Value ") + c.text) << c.what;
    }
}

// printf would write "1,5" under a locale with a decimal comma; the readout keeps ".".
TEST(Readout, ValuesAndCoordinatesKeepTheirPointInACommaLocale)
{
    // The file is written, read and printed inside the lambda, so parsing runs under the comma
    // locale too: a parse that followed the locale would stop at the point and take CRVAL1 10.25
    // as 10.
    const bool ran = test::WithCommaLocale(LC_ALL, [&] {
        const TempDir dir;
        // CRPIX is 2, 1, the pixel asked for, so its position is CRVAL itself with no projection
        // arithmetic to blur the digits.
        const TFrameProbe probe = ProbeOf(dir.Write("comma.fits", Frame3x2<float>(-32, 1.5f, {
            StringCard("CTYPE1", "GLON-TAN"), StringCard("CTYPE2", "GLAT-TAN"), ValueCard("CRPIX1", "2"),
            ValueCard("CRPIX2", "1"), ValueCard("CRVAL1", "10.25"), ValueCard("CRVAL2", "-0.5"),
            ValueCard("CDELT1", "0.001"), ValueCard("CDELT2", "0.001")})));
        EXPECT_EQ(ReadoutLineWithDegrees(probe, 2, 1), "X 2  Y 1  Value 1.5  GLON 10.25000  GLAT -0.50000  (10.25000000 -0.50000000)");
    });
    // Reports the test as skipped, not passed, where the lambda never ran.
    if (!ran) GTEST_SKIP() << "no locale with a decimal comma could be built (localedef and the locales package)";
}

// A frame of distinct values, large enough that a gzip stream of it has many restart points.
struct Noise {
    // 700 x 500 samples of 4 bytes are 1.4 million bytes, and random ones compress poorly, so the
    // gzip stream stays long as well.
    int width = 700, height = 500;
    std::vector<std::int32_t> values;
    Noise()
    {
        // A fixed seed: the standard defines this generator's output, so the frame is the same on
        // each run and platform.
        std::mt19937 random(7);
        values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Gives -1000000 to 999999. The cast comes before the subtraction, which is therefore
        // signed.
        for (auto& v : values) v = static_cast<std::int32_t>(random() % 2000000) - 1000000;
    }
    std::string Text(int x, int y) const // x, y from 1
    {
        // The 100 added here is the BZERO the tests put in the header, so Text fits only frames
        // written with that card. Pixel 700, 500 is index 499 * 700 + 699 = 349999, the last one.
        return std::to_string(static_cast<long long>(values[static_cast<std::size_t>((y - 1) * width + (x - 1))]) + 100);
    }
};

// Every way the frame's bytes come back gives the same values: in place in a plain file, from a
// gzip stream's restart points (one member, several), kept from a tile-compressed image, from an
// extension.
TEST(Readout, EveryStorageGivesTheFileValues)
{
    const TempDir dir;
    const Noise noise;
    const std::vector<std::string> cards = {ValueCard("BZERO", "100")};
    const std::string plain = ImageFile(32, noise.width, noise.height, DataInt32(noise.values), cards);
    // Only the first two members have exactly this length; the last takes what is left, so the
    // remainder of the division is not lost.
    const std::size_t third = plain.size() / 3;
    const std::string plainPath = dir.Write("plain.fits", plain);
    // Needs the plain file on disk already, and must run before the loop opens the result. Rice
    // coding of integers loses nothing, so the values can be compared exactly.
    TileCompressFile(plainPath, dir.File("tiles.fits.fz"), "RICE_1");
    // Gzip members set one after another unpack to their contents joined, so the three-member file
    // holds the same frame as the one-member file. In the extension file an empty primary comes
    // first, so the pixels do not follow the first header.
    const std::vector<std::string> paths = {
        plainPath,
        dir.Write("one.fits.gz", GzipBytes(plain)),
        dir.Write("three.fits.gz", GzipBytes(plain.substr(0, third)) + GzipBytes(plain.substr(third, third)) +
                                       GzipBytes(plain.substr(2 * third))),
        dir.File("tiles.fits.fz"),
        dir.Write("extension.fits", EmptyPrimary() + ImageExtension(32, {noise.width, noise.height}, DataInt32(noise.values), cards)),
    };
    std::mt19937 random(3);
    // The four corners hold the first and last samples of the data and the ends of the first and
    // last rows, where an offset wrong by one shows.
    std::vector<std::pair<int, int>> pixels = {{1, 1}, {noise.width, noise.height}, {noise.width, 1}, {1, noise.height}};
    // 200 more pixels at random; the remainder plus 1 keeps X in 1 to 700 and Y in 1 to 500.
    for (int i = 0; i < 200; ++i)
        pixels.emplace_back(static_cast<int>(random() % static_cast<unsigned>(noise.width)) + 1,
                            static_cast<int>(random() % static_cast<unsigned>(noise.height)) + 1);
    for (const auto& path : paths) {
        const TFrameProbe probe = ProbeOf(path);
        EXPECT_EQ(probe.Width(), noise.width);
        EXPECT_EQ(probe.Height(), noise.height);
        // ASSERT ends the test at the first wrong pixel, so one bad storage does not report up to
        // 204 failures.
        for (const auto& [x, y] : pixels) ASSERT_EQ(probe.ValueText(x, y), noise.Text(x, y)) << path << " at " << x << "," << y;
    }
}

// A tile-compressed plane above the size that is kept is read again through the table.
TEST(Readout, ALargeTileCompressedPlaneIsReadThroughItsTable)
{
    const TempDir dir;
    const Noise noise;
    const std::string plainPath = dir.Write("plain.fits", ImageFile(32, noise.width, noise.height, DataInt32(noise.values),
                                                                    {ValueCard("BZERO", "100")}));
    TileCompressFile(plainPath, dir.File("tiles.fits.fz"), "RICE_1");
    TFrameAccess access;
    // A limit of 0 bytes puts this small frame above the size that is kept, so the test needs no
    // huge file.
    access.keepAtMost = 0;
    TSelection selection;
    // The access goes both ways: it brings the limit in and comes back with what is needed to read
    // the pixels again.
    RunSelection(dir.File("tiles.fits.fz"), selection, false, TView::Auto, &access);
    ASSERT_TRUE(access.ready);
    // Without this check and the one on tiles, the values below could come from kept bytes and the
    // test would prove nothing about the table.
    EXPECT_TRUE(access.kept.empty());
    ASSERT_TRUE(access.tiles);
    TFrameProbe probe;
    MakeFrameProbe(std::move(access), probe);
    // Pixel 17, 400 is asked for twice with another row read in between, so state left over from
    // the earlier reads would show as a wrong value.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {noise.width, noise.height}, {17, 400}, {600, 3}, {17, 400}})
        EXPECT_EQ(probe.ValueText(x, y), noise.Text(x, y)) << x << "," << y;
}

// The gzip stream's restart points: one every spacing of output, each with its window, and bytes
// read from any offset equal the stream's own.
TEST(Readout, GzipRestartPointsGiveTheStreamsBytes)
{
    const TempDir dir;
    const Noise noise;
    const std::string plain = ImageFile(32, noise.width, noise.height, DataInt32(noise.values));
    const std::string path = dir.Write("index.fits.gz", GzipBytes(plain, 9));
    TFrameAccess access;
    TSelection selection;
    RunSelection(path, selection, false, TView::Auto, &access);
    ASSERT_TRUE(access.ready);
    ASSERT_TRUE(access.gzipIndex);
    const auto& points = access.gzipIndex->points;
    ASSERT_GE(points.size(), 3u); // the start and a point every spacing bytes at most, plus a block
    // Starts at 1 because the first point is the stream's start, with no output before it. A later
    // point needs the 32768 bytes before it, the furthest back a deflate copy can reach; without
    // them decoding could not resume there.
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_GT(points[i].out, points[i - 1].out);
        EXPECT_EQ(points[i].windowLength, 32768u);
    }
    // The offsets are the start, one byte before a restart point so that the 10 bytes run across
    // it, the point itself, a place past the last point, and the final 10 bytes.
    for (const std::uint64_t offset : {std::uint64_t{0}, points[1].out - 1, points[1].out, points.back().out + 5,
                                       std::uint64_t{plain.size()} - 10}) {
        std::uint8_t bytes[10] = {};
        ASSERT_EQ(GzipReadAt(access.file, *access.gzipIndex, offset, bytes, 10, "index.fits.gz"), 10u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 10), plain.substr(offset, 10)) << offset;
    }
    std::uint8_t past[4] = {};
    // Four bytes are asked for with two left: the end of the stream gives a short count, not an
    // error.
    EXPECT_EQ(GzipReadAt(access.file, *access.gzipIndex, plain.size() - 2, past, 4, "index.fits.gz"), 2u);
}

// The world coordinates' lines at a pixel whose position the header gives exactly (the reference
// pixel), with the forms of the line, its rounding and the headers that give none.
TEST(Readout, SkyPositionsAtTheReferencePixel)
{
    // Makes a frame whose reference pixel is the one read, 2, 1, so the expected position is the
    // two CRVAL values. Extra cards go after the common ones; the stored 7 is what the BLANK case
    // marks.
    auto wcs = [](const char* type1, const char* type2, const char* value1, const char* value2,
                  std::vector<std::string> more = {}) {
        std::vector<std::string> cards = {StringCard("CTYPE1", type1), StringCard("CTYPE2", type2),
                                          ValueCard("CRPIX1", "2"), ValueCard("CRPIX2", "1"),
                                          ValueCard("CRVAL1", value1), ValueCard("CRVAL2", value2),
                                          ValueCard("CDELT1", "-0.0002"), ValueCard("CDELT2", "0.0002")};
        cards.insert(cards.end(), more.begin(), more.end());
        return Frame3x2<std::int16_t>(16, 7, cards);
    };
    // The expected lines can be worked by hand: 217.4838 / 15 = 14.49892 hours, which is 14 h,
    // 29.9352 min, and so 56.112 s. Rounding must carry: 15.749999998 degrees is 1 h 2 min
    // 59.9999995 s, shown as 01:03:00.000 and not with 60 seconds. Just below 360 degrees the
    // hours wrap to 00:00:00.000, while the degrees in brackets still round to 360.00000000.
    struct Case {
        const char* what;
        std::string file;
        const char* line; // at pixel 2, 1
    } cases[] = {
        {"TAN, equatorial", wcs("RA---TAN", "DEC--TAN", "217.4838", "-62.6847"),
         "X 2  Y 1  Value 7  RA 14:29:56.112  Dec -62:41:04.92  (217.48380000 -62.68470000)"},
        {"seconds that round up to the next minute and degree",
         wcs("RA---SIN", "DEC--SIN", "15.749999998", "-10.999999999"),
         "X 2  Y 1  Value 7  RA 01:03:00.000  Dec -11:00:00.00  (15.75000000 -11.00000000)"},
        {"RA just below 360 degrees", wcs("RA---TAN", "DEC--TAN", "359.9999999999", "0.0000000001"),
         "X 2  Y 1  Value 7  RA 00:00:00.000  Dec +00:00:00.00  (360.00000000 +0.00000000)"},
        {"FK4 with its equinox, unconverted", wcs("RA---TAN", "DEC--TAN", "280.53977383", "0.11273505",
                                                  {StringCard("RADESYS", "FK4"), ValueCard("EQUINOX", "1950.0")}),
         "X 2  Y 1  Value 7  RA 18:42:09.546  Dec +00:06:45.85  (280.53977383 +0.11273505)"},
        {"celestial axes in the other order", wcs("DEC--TAN", "RA---TAN", "-62.6847", "217.4838"),
         "X 2  Y 1  Value 7  RA 14:29:56.112  Dec -62:41:04.92  (217.48380000 -62.68470000)"},
        {"galactic", wcs("GLON-TAN", "GLAT-TAN", "123.45678", "-12.34567"),
         "X 2  Y 1  Value 7  GLON 123.45678  GLAT -12.34567  (123.45678000 -12.34567000)"},
        {"ecliptic", wcs("ELON-ZEA", "ELAT-ZEA", "10", "20"), "X 2  Y 1  Value 7  ELON 10.00000  ELAT 20.00000  (10.00000000 +20.00000000)"},
        {"helioprojective", wcs("HPLN-TAN", "HPLT-TAN", "0.01", "-0.02", {StringCard("CUNIT1", "deg"), StringCard("CUNIT2", "deg")}),
         "X 2  Y 1  Value 7  HPLN 0.01000  HPLT -0.02000  (0.01000000 -0.02000000)"},
        {"no world coordinates", Frame3x2<std::int16_t>(16, 7, {}), "X 2  Y 1  Value 7"},
        {"linear axes only", wcs("PIXEL", "PIXEL", "1", "1"), "X 2  Y 1  Value 7"},
        {"a projection wcslib does not know", wcs("RA---XYZ", "DEC--XYZ", "10", "10"), "X 2  Y 1  Value 7"},
        {"an alternate description only", Frame3x2<std::int16_t>(16, 7, {StringCard("CTYPE1A", "RA---TAN"),
                                                                         StringCard("CTYPE2A", "DEC--TAN")}),
         "X 2  Y 1  Value 7"},
        {"a blank pixel keeps its coordinates", wcs("RA---TAN", "DEC--TAN", "217.4838", "-62.6847", {IntCard("BLANK", 7)}),
         "X 2  Y 1  Value blank  RA 14:29:56.112  Dec -62:41:04.92  (217.48380000 -62.68470000)"},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        const TFrameProbe probe = ProbeOf(dir.Write("wcs.fits", c.file));
        EXPECT_EQ(ReadoutLineWithDegrees(probe, 2, 1), c.line) << c.what;
        // The viewer's line is the same without the degrees.
        const std::string line = c.line;
        // Where the line has no bracket, find gives npos and substr keeps the whole line, so the
        // cases without a sky position expect the same text from both functions.
        EXPECT_EQ(ReadoutLine(probe, 2, 1), line.substr(0, line.find("  ("))) << c.what;
    }
}

// A header's bytes as a hostile file may hold them: an END card with more after its keyword and
// bytes that are not printable (NUL among them, on which wcslib's card scanner never ended) are
// read to their END, the other bytes as blanks, and the description before them still counts.
TEST(Readout, WorldCoordinatesFromDamagedCards)
{
    // Pads a card with blanks to the 80 columns of FITS, so the next one starts where a reader
    // looks for it.
    auto card = [](std::string text) {
        text.resize(80, ' ');
        return text;
    };
    const std::string tan = card("CTYPE1  = 'RA---TAN'") + card("CTYPE2  = 'DEC--TAN'") + card("CRVAL1  = 217.4838") +
                            card("CRVAL2  = -62.6847") + card("CDELT1  = -0.0002") + card("CDELT2  = 0.0002");
    // The strings with NUL bytes are built with an explicit length, 12 for "COMMENT " and its four
    // bytes, because a plain literal would end at the first NUL.
    struct Case {
        const char* what;
        std::string header;
        // Expected both of Read's result and of Celestial() afterwards, so the two may not
        // disagree.
        bool celestial;
    } cases[] = {
        {"END with more in its card, then data bytes of NUL",
         card("SIMPLE  = T") + tan + card("END      +") + std::string(2880, '\0'), true},
        {"NUL and high bytes within the cards", card("SIMPLE  = T") + tan + card(std::string("COMMENT \0\0\xff\x7f", 12)) +
         card("END"), true},
        {"no END at all, only bytes", std::string(4 * 2880, '\0'), false},
        {"a text value whose quote closes cards later (wcslib copied it past its buffer)",
         card("SIMPLE  = T") + card("CTYPE1  = 'RA---TAN-SIP'") + card("CTYPE2  = 'DEC") + std::string(10 * 80, '\x1d') +
             card("     '") + card("END"),
         false},
    };
    for (const auto& c : cases) {
        // A new object for each case, so a description read from an earlier header cannot make a
        // later one pass.
        TWorldCoordinates world;
        EXPECT_EQ(world.Read(c.header), c.celestial) << c.what;
        EXPECT_EQ(world.Celestial(), c.celestial) << c.what;
    }
}

// A pixel beyond the projection's valid region (SIN ends at 90 degrees from its centre) shows no
// sky position; the pixel and its value still show.
TEST(Readout, PixelsOutsideTheProjectionHaveNoSkyPosition)
{
    const TempDir dir;
    // At 60 degrees a pixel, one step from the reference pixel is already outside: SIN reaches 180
    // / pi = 57.3 such degrees in the plane at its edge.
    const TFrameProbe probe = ProbeOf(dir.Write("sin.fits", Frame3x2<std::int16_t>(16, 7, {
        StringCard("CTYPE1", "RA---SIN"), StringCard("CTYPE2", "DEC--SIN"), ValueCard("CRPIX1", "1"),
        ValueCard("CRPIX2", "1"), ValueCard("CRVAL1", "10"), ValueCard("CRVAL2", "20"), ValueCard("CDELT1", "-60"),
        ValueCard("CDELT2", "60")})));
    EXPECT_NE(ReadoutLine(probe, 1, 1).find("RA "), std::string::npos);
    EXPECT_EQ(ReadoutLine(probe, 3, 2), "X 3  Y 2  Value 0");
    // The form with degrees must drop its bracket as well, not print it with empty or stale
    // numbers.
    EXPECT_EQ(ReadoutLineWithDegrees(probe, 2, 1), "X 2  Y 1  Value 7");
}

// A cube's first plane: its values, and its two celestial axes wherever they stand.
TEST(Readout, ACubesFirstPlane)
{
    const TempDir dir;
    std::vector<std::int16_t> values(3 * 2 * 2);
    // Numbers the samples 1 to 12, so the first plane holds 1 to 6 and the second 7 to 12; a value
    // above 6 would betray the wrong plane.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>(i + 1);
    // The frequency axis stands between the two celestial ones, so the picture is right ascension
    // by frequency and the declination comes from the plane. CRPIX3 1 makes the first plane the
    // reference, hence CRVAL3 in the expected line.
    const std::string cube = PrimaryImage(16, {3, 2, 2}, DataInt16(values), {
        StringCard("CTYPE1", "RA---TAN"), StringCard("CTYPE2", "FREQ"), StringCard("CTYPE3", "DEC--TAN"),
        ValueCard("CRPIX1", "2"), ValueCard("CRPIX2", "1"), ValueCard("CRPIX3", "1"), ValueCard("CRVAL1", "217.4838"),
        ValueCard("CRVAL2", "1.4E9"), ValueCard("CRVAL3", "-62.6847"), ValueCard("CDELT1", "-0.001"),
        ValueCard("CDELT2", "1E6"), ValueCard("CDELT3", "0.001")});
    const TFrameProbe probe = ProbeOf(dir.Write("cube.fits", cube));
    EXPECT_EQ(ReadoutLineWithDegrees(probe, 2, 1), "X 2  Y 1  Value 2  RA 14:29:56.112  Dec -62:41:04.92  (217.48380000 -62.68470000)");
    EXPECT_EQ(probe.ValueText(3, 2), "6");
}

// No line for a pixel outside the frame, nor without a frame shown.
TEST(Readout, NoLineOutsideTheFrame)
{
    const TempDir dir;
    const TFrameProbe probe = ProbeOf(dir.Write("small.fits", Frame3x2<std::int16_t>(16, 7, {})));
    // Pixels count from 1, so 0 is outside on either axis, as are X 4 and Y 3 on this 3 x 2 frame.
    // The check after the loop shows that the last pixel, 3, 2, still counts as inside.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {4, 1}, {1, 3}, {-1, -1}})
        EXPECT_EQ(ReadoutLine(probe, x, y), "") << x << "," << y;
    EXPECT_EQ(ReadoutLine(probe, 3, 2), "X 3  Y 2  Value 0");

    TSelection selection;
    TFrameProbe none;
    // A file that is no FITS frame raises nothing here; it leaves the probe not ready, and the
    // line is empty as it is for a probe never filled.
    RunSelection(dir.Write("notes.fits", "not a frame"), selection, none);
    EXPECT_FALSE(none.Ready());
    EXPECT_EQ(ReadoutLine(none, 1, 1), "");
    EXPECT_EQ(ReadoutLineWithDegrees(TFrameProbe(), 1, 1), "");
}

// ParsePixel takes exactly two whole numbers from 1 up with a comma between them, and gives an
// empty result for anything else tried here. It is given no frame, so whether the pixel lies
// inside one is for ReadoutLine to settle.
TEST(Readout, PixelsOnTheCommandLine)
{
    using P = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(ParsePixel("10,20"), P(10, 20));
    EXPECT_EQ(ParsePixel("1,1"), P(1, 1));
    // Signs and blanks are refused even where the number would be valid, which a plain strtoll
    // would let through at the front. The twenty-digit number is beyond the 64-bit maximum of
    // 9223372036854775807 and must fail, not wrap or clamp.
    for (const char* bad : {"1.5,2", "3", "0,1", "1,0", "1,2,3", " 1,2", "1, 2", "+1,2", "-1,2", ",", "1,", "a,b",
                            "99999999999999999999,1"})
        EXPECT_FALSE(ParsePixel(bad)) << bad;
}

} // namespace
} // namespace nebulo
