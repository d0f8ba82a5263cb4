#include "bench/BenchFrames.h"

#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/StarField.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace nebulo::bench {

namespace {

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nebulo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

} // namespace

BenchFrame Frame(int width, int height, int bitpix)
{
    static std::map<std::string, BenchFrame> made;
    const std::string kind = bitpix == 16 ? "int16" : bitpix == 8 ? "uint8" : bitpix == -32 ? "float32" : "float64";
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_" + kind;
    if (auto it = made.find(name); it != made.end()) return it->second;

    fits::StarFieldOptions options;
    options.width = width;
    options.height = height;
    options.bitpix = bitpix;
    if (bitpix == 8) {
        options.skyLeft = 20;
        options.skyRight = 40;
        options.noise = 4;
        options.brightestPeak = 230;
    } else if (bitpix == -32) {
        options.skyLeft = -20;
        options.skyRight = 60;
        options.noise = 15;
    }
    options.cards = {fits::StringCard("DATE-OBS", "2026-12-15T03:56:42"), fits::ValueCard("EXPTIME", "120.0"),
                     fits::ValueCard("CCD-TEMP", "-20.5")};
    BenchFrame frame{name, (TheFolder().path / (name + ".fits")).string()};
    fits::WriteFile(frame.path, fits::StarFieldFile(options));
    made.emplace(name, frame);
    return frame;
}

std::uint64_t ReadAndSum(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(size)]);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(size)) {
        const ssize_t got = ::read(fd, buffer.get() + done, static_cast<std::size_t>(size) - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < done; ++i) sum += buffer[i];
    return sum;
}

} // namespace nebulo::bench
