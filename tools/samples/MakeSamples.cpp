// nebulo-samples DIR: writes the sample frames that the viewer opens on by default: star fields
// with sky gradient and noise as cameras store them (16-bit with BZERO 32768, 8-bit, 32-bit
// floating point; small frames of old cameras and one of today's size), each with the date,
// exposure and CCD temperature of its night, and one file that is not FITS although its name
// ends in .fit.
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/StarField.h"

#include <filesystem>
#include <iostream>

using namespace nebulo::fits;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: nebulo-samples DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    struct Sample {
        const char* name;
        int width, height, bitpix;
        const char* date;
        const char* exposure;
        const char* temperature;
        double skyLeft, skyRight, noise, peak;
        std::uint64_t seed;
    };
    const Sample samples[] = {
        {"m51_luminance.fit", 765, 510, 16, "2026-03-14T22:10:05", "300.0", "-20.0", 1800, 2300, 40, 50000, 51},
        {"ngc7000_halpha.fit", 384, 288, 8, "2026-08-02T23:41:37", "120.0", "-12.25", 18, 40, 5, 220, 7000},
        {"m42_calibrated.fts", 1024, 768, -32, "2026-12-01T02:05:59", "30.0", "-25.5", -15, 40, 12, 30000, 42},
        {"dark_5s.fit", 512, 512, 16, "2026-12-01T03:00:00", "5.0", "-25.0", 900, 900, 8, 0, 5},
        // An APS-C camera of today: 10.7 megapixels, a display picture larger than most screens.
        {"rosette_apsc.fits", 4000, 2670, 16, "2026-12-14T23:12:40", "180.0", "-10.0", 1500, 2100, 35, 60000, 2244},
    };
    for (const auto& s : samples) {
        StarFieldOptions options;
        options.width = s.width;
        options.height = s.height;
        options.bitpix = s.bitpix;
        options.skyLeft = s.skyLeft;
        options.skyRight = s.skyRight;
        options.noise = s.noise;
        options.brightestPeak = s.peak;
        options.starDensity = s.peak > 0 ? 600 : 0;
        options.seed = s.seed;
        options.cards = {StringCard("DATE-OBS", s.date, "start of exposure, UT"), ValueCard("EXPTIME", s.exposure, "s"),
                         ValueCard("CCD-TEMP", s.temperature, "deg C"), StringCard("OBJECT", s.name),
                         StringCard("INSTRUME", "Nebulo sample camera")};
        WriteFile((dir / s.name).string(), StarFieldFile(options));
    }
    WriteFile((dir / "observing_log.fit").string(),
              "Observing log, 2026-12-01\r\nSeeing 2.5\", transparency good.\r\nThis is a text file, not a FITS frame.\r\n");
    std::cout << "wrote " << std::size(samples) + 1 << " sample files to " << dir.string() << "\n";
    return 0;
}
