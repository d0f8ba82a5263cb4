// Writes the seed corpus of the fuzz targets: small valid frames of every sample format, their
// gzip and tile-compressed forms, image extensions, cubes, blank pixels, and a few malformed ones, made by the project's FITS writer. Each file starts with the byte that
// picks its name (see FuzzFile.h): 0 gives "frame.fit".
// nebulo-fuzz-corpus FOLDER [STARS]: with STARS, also the star measures' seeds there (see
// StarFrameInput.h): small star fields of the FITS writer, grey and as mosaics, with blank
// pixels, other value maps, cancelled.
#include "fuzz/StarFrameInput.h"
#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/StarField.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <limits>

using namespace nebulo::fits;

namespace {

// The star measures' seeds into folder.
void WriteStarSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    struct Seed {
        const char* name;
        int width, height;
        double density, peak;
        std::uint8_t flags;
        std::vector<std::uint8_t> header; // bytes 5 on: value map, blank marker and block
        bool falling = false;             // samples 65535 - value (for a map that falls)
    };
    using namespace nebulo::fuzz;
    const Seed seeds[] = {
        {"stars-64x48", 64, 48, 2000, 20000, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"stars-128x96", 128, 96, 1500, 40000, 0, {0, 0}},
        {"stars-saturated", 96, 96, 1500, 90000, 0, {0, 0}},
        {"stars-mosaic", 128, 96, 1500, 30000, kMosaic, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"stars-blank-block", 120, 100, 2000, 30000, kBlanks, {0, 0, 0xFF, 40, 60, 140, 200, 1}},
        {"stars-range-view", 100, 80, 2000, 30000, 0, {1, 2}},
        {"stars-falling-map", 100, 80, 2000, 30000, 0, {3, 5}, true},
        {"stars-cancelled", 64, 64, 2000, 20000, kCancel, {0, 0}},
    };
    int count = 0;
    for (const Seed& seed : seeds) {
        StarFieldOptions options;
        options.width = seed.width;
        options.height = seed.height;
        options.skyLeft = 900;
        options.skyRight = 1100;
        options.noise = 12;
        options.starDensity = seed.density;
        options.brightestPeak = seed.peak;
        options.seed = static_cast<std::uint64_t>(count + 1);
        std::vector<std::uint16_t> samples;
        for (const float v : StarFieldPixels(options)) {
            const auto sample = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
            samples.push_back(seed.falling ? static_cast<std::uint16_t>(65535 - sample) : sample);
        }
        WriteFile((folder / seed.name).string(), WriteStarInput(seed.width, seed.height, seed.flags, seed.header, samples));
        ++count;
    }
    std::cout << "wrote " << count << " star seeds to " << folder.string() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: nebulo-fuzz-corpus FOLDER [STARS]\n";
        return 2;
    }
    if (argc == 3) WriteStarSeeds(argv[2]);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int count = 0;
    auto seed = [&](const std::string& name, const std::string& bytes) {
        WriteFile((folder / name).string(), std::string(1, '\0') + bytes);
        ++count;
    };
    const std::vector<std::string> observation{StringCard("DATE-OBS", "2003-05-12T22:10:05"), ValueCard("EXPTIME", "30.0"),
                                               ValueCard("CCD-TEMP", "-20.5")};
    for (int bitpix : {8, 16, 32, 64, -32, -64}) {
        StarFieldOptions options;
        options.width = 37;
        options.height = 23;
        options.bitpix = bitpix;
        options.starDensity = 20000;
        options.cards = observation;
        if (bitpix == 8) options.brightestPeak = 200, options.skyLeft = 10, options.skyRight = 30, options.noise = 3;
        if (bitpix == -32) options.skyLeft = -30;
        seed(std::string(bitpix < 0 ? "star-float" : "star") + std::to_string(std::abs(bitpix)) + ".fit", StarFieldFile(options));
    }
    // Scaling and offsets, negative data needing passes, a long header, junk after END.
    seed("scaled16.fit", ImageFile(16, 3, 2, DataInt16(std::vector<std::int16_t>{-100, 0, 5, 32767, -32768, 7}),
                                   {ValueCard("BSCALE", "2.5"), ValueCard("BZERO", "-1000")}));
    seed("wide.fit", ImageFile(8, 300, 2, std::string(600, '\x40')));
    seed("tall.fit", ImageFile(8, 2, 300, std::string(600, '\x40')));
    {
        auto cards = ImageCards(16, 2, 2);
        for (int i = 0; i < 80; ++i) cards.push_back(Card("HISTORY long header"));
        cards.push_back(EndCard());
        cards.push_back(Card("JUNK AFTER END"));
        seed("longheader.fit", Header(cards) + PadData(DataInt16(std::vector<std::int16_t>{1, 2, 3, 4})));
    }
    seed("nan.fit", ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{1.0f, std::numeric_limits<float>::quiet_NaN()})));
    seed("bitpix32.fit", ImageFile(32, 1, 1, std::string(4, '\0')));
    seed("bitpix24.fit", ImageFile(24, 1, 1, std::string(3, '\0')));

    // Frames shown by their range: physical units with blank pixels (a few rows, so that both
    // the kept values and the sample that bounds the ranks are reached), 32- and 64-bit
    // integers spanning far beyond 65535, scaled.
    {
        std::vector<float> beam(96 * 8);
        for (std::size_t i = 0; i < beam.size(); ++i) beam[i] = 0.818f + 0.182f * static_cast<float>(i * 37 % beam.size()) / static_cast<float>(beam.size());
        beam[5] = std::numeric_limits<float>::quiet_NaN();
        seed("range-beam.fit", ImageFile(-32, 96, 8, DataFloat32(beam), observation));
        std::vector<std::int32_t> wide(40 * 6);
        for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::int32_t>(i * 2654435761u);
        seed("range-int32.fit", ImageFile(32, 40, 6, DataInt32(wide), {ValueCard("BSCALE", "1"), ValueCard("BZERO", "2147483648")}));
        std::vector<std::int64_t> wide64(12 * 5);
        for (std::size_t i = 0; i < wide64.size(); ++i) wide64[i] = static_cast<std::int64_t>(i * 0x9E3779B97F4A7C1ull) >> 4;
        seed("range-int64.fit", ImageFile(64, 12, 5, DataInt64(wide64), {ValueCard("BSCALE", "0.001"), ValueCard("BZERO", "-7.5")}));
    }
    seed("truncated.fit", ImageFile(16, 100, 100, std::string(100, '\0')).substr(0, 3000));
    seed("empty.fit", "");

    // Compressed files, extensions, cubes and blank pixels.
    const std::string star16 = ImageFile(16, 37, 23, DataInt16(std::vector<std::int16_t>(37 * 23, 1200)),
                                         {ValueCard("BZERO", "32768")});
    seed("gzip.fit", GzipBytes(star16));
    seed("gzip-members.fit", GzipBytes(star16.substr(0, 3000)) + GzipBytes(star16.substr(3000)));
    seed("extension.fit", EmptyPrimary({StringCard("DATE-OBS", "2003-05-12")}) +
                              TableExtension(4, 3, std::string(12, 'x'), {StringCard("EXTNAME", "EVENTS")}) +
                              ImageExtension(16, {5, 4}, DataInt16(std::vector<std::int16_t>(20, -7)),
                                             {StringCard("EXTNAME", "SCI")}));
    seed("cube.fit", PrimaryImage(8, {4, 3, 2}, std::string(24, '\x21')));
    // World coordinates for the readout: TAN with SIP, a cube with its celestial axes apart.
    seed("wcs-sip.fit", ImageFile(16, 4, 3, std::string(24, '\x11'),
                                  {StringCard("CTYPE1", "RA---TAN-SIP"), StringCard("CTYPE2", "DEC--TAN-SIP"),
                                   ValueCard("CRPIX1", "2"), ValueCard("CRPIX2", "1.5"), ValueCard("CRVAL1", "217.4"),
                                   ValueCard("CRVAL2", "-62.6"), ValueCard("CD1_1", "-1E-4"), ValueCard("CD2_2", "1E-4"),
                                   IntCard("A_ORDER", 2), ValueCard("A_0_2", "2E-6"), IntCard("B_ORDER", 2),
                                   ValueCard("B_2_0", "3E-6"), StringCard("RADESYS", "FK5")}));
    seed("wcs-cube.fit", PrimaryImage(8, {4, 3, 2}, std::string(24, '\x21'),
                                      {StringCard("CTYPE1", "GLON-SIN"), StringCard("CTYPE2", "FREQ"),
                                       StringCard("CTYPE3", "GLAT-SIN"), ValueCard("CDELT1", "-0.5"),
                                       ValueCard("CDELT3", "0.5"), ValueCard("CRVAL3", "10")}));
    // The row order, as writers that care give it, twice (the first card decides).
    seed("roworder.fit", ImageFile(8, 5, 3, std::string(15, '\x30'),
                                   {StringCard("ROWORDER", "BOTTOM-UP"), StringCard("ROWORDER", "TOP-DOWN")}));
    // A colour camera's mosaic, shifted, and a cube of three colour planes with a blank pixel.
    seed("mosaic.fit", ImageFile(8, 6, 4, std::string(24, '\x40'),
                                 {StringCard("BAYERPAT", "GRBG"), IntCard("XBAYROFF", 1), IntCard("YBAYROFF", 1)}));
    seed("colour-cube.fit", PrimaryImage(8, {3, 2, 3}, std::string(18, '\x20'), {IntCard("BLANK", 32)}));
    // A text value that opens its quote and closes it cards later (wcslib's card scanner once
    // copied such a text past its buffer).
    seed("wcs-unclosed-quote.fit",
         ImageFile(16, 4, 3, std::string(24, '\x11'),
                   {StringCard("CTYPE1", "RA---TAN"), Card("CTYPE2  = 'DEC--TAN"), ValueCard("CRPIX1", "2"),
                    Card("COMMENT closing quote ' here"), ValueCard("CD1_1", "-1E-4"), ValueCard("CD2_2", "1E-4")}));
    // A spectrum with flag values far beyond its own, whose range view packs its values into a
    // sample or two: zscale and manual levels give it samples of its own.
    {
        std::vector<float> spectrum;
        for (int i = 0; i < 3 * 64; ++i) spectrum.push_back(i % 17 == 3 ? 1.07e9f : static_cast<float>(i % 23) * 1.5f - 9.0f);
        seed("flagged-spectrum.fit", ImageFile(-32, 64, 3, DataFloat32(spectrum)));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    seed("blanks.fit", ImageFile(-32, 4, 2, DataFloat32(std::vector<float>{nan, -5.5f, inf, 70000.0f, -inf, 3, 4, nan})));
    seed("blanks64.fit", ImageFile(-64, 3, 1, DataFloat64(std::vector<double>{1.0, -std::numeric_limits<double>::infinity(), 2.0})));
    // Integer blank pixels (BLANK): through the shift sweep, the table, the 32-bit sweep and value
    // by value.
    seed("blank16.fit", ImageFile(16, 5, 2, DataInt16(std::vector<std::int16_t>{-32768, 10, 20, -32768, 30, 5, 6, 7, 8, 9}),
                                  {ValueCard("BZERO", "32768"), IntCard("BLANK", -32768)}));
    seed("blank8.fit", ImageFile(8, 4, 1, DataUint8(std::vector<std::uint8_t>{0, 10, 255, 0}),
                                 {ValueCard("BSCALE", "0.5"), IntCard("BLANK", 255)}));
    seed("blank32.fit", ImageFile(32, 3, 2, DataInt32(std::vector<std::int32_t>{-2147483647 - 1, -5, 70000, 4, 5, 6}),
                                  {IntCard("BLANK", -2147483648LL)}));
    seed("blank64.fit", ImageFile(64, 3, 1, DataInt64(std::vector<std::int64_t>{7, -1, 7}),
                                  {ValueCard("BSCALE", "0.25"), IntCard("BLANK", 7)}));
    {
        const std::filesystem::path plain = folder / "plain.tmp";
        WriteFile(plain.string(), ImageFile(16, 24, 6, DataInt16(std::vector<std::int16_t>(144, 300))));
        for (const char* algorithm : {"RICE_1", "GZIP_2", "HCOMPRESS_1"}) {
            const std::filesystem::path tiles = folder / "tiles.tmp";
            TileCompressFile(plain.string(), tiles.string(), algorithm);
            std::ifstream in(tiles, std::ios::binary);
            seed(std::string("tiles-") + algorithm + ".fit", std::string(std::istreambuf_iterator<char>(in), {}));
            std::filesystem::remove(tiles);
        }
        std::filesystem::remove(plain);
    }
    std::cout << "wrote " << count << " seeds to " << folder.string() << "\n";
    return 0;
}
