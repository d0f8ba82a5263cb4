/*
 * Builds synthetic star-field FITS files on demand for the benchmarks and hands back each one's
 * name and path. A shape is turned into a name and into star-field options; the options become the
 * file's bytes, which are written as NAME.fits into one temporary folder shared by the process.
 * Plain and mosaic frames are remembered by name, so asking again costs a map lookup. The mosaic
 * and blank variants start from the plain options and append their own card. The paths stay valid
 * until the folder is removed at exit.
 */
#include "bench/BenchFrames.h"

#include "platform/ByteOrder.h"
#include "platform/FitsFacts.h"
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/StarField.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <unistd.h>

namespace nebulo::bench {

namespace {

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nebulo-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
        // only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::filesystem::remove_all(path, ignored);
    }
};

Folder& TheFolder()
{
    // Made at the first call and destroyed at normal exit, so a run that asks for no frame creates
    // no folder.
    static Folder folder;
    return folder;
}

} // namespace

std::string FrameName(const FrameShape& shape)
{
    // A bitpix not listed here is named float64.
    const char* kind = shape.bitpix == 16    ? "int16"
                       : shape.bitpix == 8   ? "uint8"
                       : shape.bitpix == 32  ? "int32"
                       : shape.bitpix == 64  ? "int64"
                       : shape.bitpix == -32 ? "float32"
                                             : "float64";
    return std::to_string(shape.width) + "x" + std::to_string(shape.height) + "_" + kind + (shape.physicalUnits ? "_phys" : "");
}

fits::StarFieldOptions FrameOptions(const FrameShape& shape)
{
    fits::StarFieldOptions options;
    options.width = shape.width;
    options.height = shape.height;
    options.bitpix = shape.bitpix;
    // Tested before physicalUnits, so an 8-bit shape gets these values whatever that flag says.
    // 16-bit and -64 shapes without the flag keep the defaults of StarFieldOptions.
    if (shape.bitpix == 8) {
        options.skyLeft = 20;
        options.skyRight = 40;
        options.noise = 4;
        options.brightestPeak = 230;
    } else if (shape.physicalUnits) {
        // Values from 0 to 0.01: a sky of 0.001 to 0.0014 and stars up to some 0.0085 above it.
        options.skyLeft = 0.001;
        options.skyRight = 0.0014;
        options.noise = 2.5e-5;
        options.brightestPeak = 0.0085;
    } else if (shape.bitpix == -32 || shape.bitpix == 32) {
        // 32-bit integers hold the float frame's values without their fractions.
        options.skyLeft = -20;
        options.skyRight = 60;
        options.noise = 15;
    }
    // This replaces the whole card list, so extra cards must be appended after this function
    // returns.
    options.cards = {fits::StringCard("DATE-OBS", "2026-12-15T03:56:42"), fits::ValueCard("EXPTIME", "120.0"),
                     fits::ValueCard("CCD-TEMP", "-20.5")};
    return options;
}

BenchFrame Frame(int width, int height, int bitpix, bool physicalUnits)
{
    static std::map<std::string, BenchFrame> made;
    const FrameShape shape{width, height, bitpix, physicalUnits};
    // The name is both map key and file name, so it must differ wherever the shapes differ.
    const std::string name = FrameName(shape);
    if (auto it = made.find(name); it != made.end()) return it->second;

    BenchFrame frame{name, (TheFolder().path / (name + ".fits")).string()};
    fits::WriteFile(frame.path, fits::StarFieldFile(FrameOptions(shape)));
    // Remembered only once the file is written; an exception before this leaves the name free for
    // another try.
    made.emplace(name, frame);
    return frame;
}

std::string MosaicName(const FrameShape& shape) { return FrameName(shape) + "_rggb"; }

fits::StarFieldOptions MosaicOptions(const FrameShape& shape)
{
    fits::StarFieldOptions options = FrameOptions(shape);
    options.cards.push_back(fits::StringCard("BAYERPAT", "RGGB"));
    return options;
}

BenchFrame MosaicFrame(int width, int height)
{
    static std::map<std::string, BenchFrame> made;
    const FrameShape shape{width, height, 16};
    const std::string name = MosaicName(shape);
    if (auto it = made.find(name); it != made.end()) return it->second;
    BenchFrame frame{name, (TheFolder().path / (name + ".fits")).string()};
    fits::WriteFile(frame.path, fits::StarFieldFile(MosaicOptions(shape)));
    made.emplace(name, frame);
    return frame;
}

BenchFrame FrameWithBlanks(const BlankFrameShape& blankShape)
{
    const FrameShape& shape = blankShape.shape;
    const bool border = blankShape.blanks == BlankPixels::Border;
    const std::string name = FrameName(shape) + (border ? "_blank_border" : "_blank_unused");
    // The blank raw value: one the star field never holds (16-bit: the value 0 under BZERO 32768).
    const std::int64_t blank = shape.bitpix == 8 ? 0 : shape.bitpix == 16 ? -32768 : -2147483648LL;
    fits::StarFieldOptions options = FrameOptions(shape);
    options.cards.push_back(fits::IntCard("BLANK", blank));
    std::string file = fits::StarFieldFile(options);
    if (border) {
        const std::size_t size = FindBitpix(shape.bitpix)->bytes;
        const auto width = static_cast<std::size_t>(shape.width), height = static_cast<std::size_t>(shape.height);
        // The data is found from the file's end, where it is padded to whole 2880-byte blocks:
        // 4096 x 4096 bytes take 5826 blocks, so it starts 16778880 bytes before the end.
        std::uint8_t* data = reinterpret_cast<std::uint8_t*>(file.data()) + file.size() - *PaddedToBlocks(width * height * size);
        for (std::size_t y = 0; y < height; ++y) {
            // Integer division rounds down: at 8192 x 5464 the first row gets 490 blanks, row 2732
            // gets 245 and the last twelve rows none.
            const std::size_t reach = width * 6 / 100 * (height - 1 - y) / height; // 6 % of the first row, 0 of the last
            for (std::size_t x = 0; x < reach; ++x) {
                std::uint8_t* at = data + (y * width + x) * size;
                // FITS stores integers big-endian; the cast picks how many bytes are stored, and a
                // single byte has no order.
                if (size == 1) *at = static_cast<std::uint8_t>(blank);
                else if (size == 2) StoreBigEndian(at, static_cast<std::int16_t>(blank));
                else StoreBigEndian(at, static_cast<std::int32_t>(blank));
            }
        }
    }
    BenchFrame frame{name, (TheFolder().path / (name + ".fits")).string()};
    fits::WriteFile(frame.path, file);
    return frame;
}

} // namespace nebulo::bench
