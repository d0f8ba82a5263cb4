// nebulo-bench-frames DIR: writes the benchmark frames (star fields with a sky gradient, noise and
// stars) into DIR as NAME.fits, and the camera frame gzipped (NAME.fits.gz) and RICE-compressed
// (NAME.fits.fz), for the whole-process comparison of bench/compare. A frame that
// is already there is kept, so a second run costs nothing; --force writes every frame again.
#include "bench/BenchFrames.h"

#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: nebulo-bench-frames [--force] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool force = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) force = true;
        else if (argv[i][0] == '-' || folder != nullptr) return Usage();
        else folder = argv[i];
    }
    if (folder == nullptr) return Usage();

    namespace fs = std::filesystem;
    using namespace nebulo;
    try {
        fs::create_directories(folder);
        for (const bench::FrameShape& shape : bench::kBenchFrames) {
            const fs::path path = fs::path(folder) / (bench::FrameName(shape) + ".fits");
            if (!force && fs::exists(path)) {
                std::printf("kept    %s\n", path.c_str());
                continue;
            }
            // Written under a temporary name and renamed, so that an interrupted run never
            // leaves a short frame that a later run would keep.
            const fs::path partial = fs::path(path).concat(".partial");
            fits::WriteFile(partial.string(), fits::StarFieldFile(bench::FrameOptions(shape)));
            fs::rename(partial, path);
            std::printf("written %s\n", path.c_str());
        }
        // The camera frame as a colour camera's mosaic (BAYERPAT 'RGGB'), its stars and sky the same.
        const fs::path mosaic = fs::path(folder) / (bench::MosaicName(bench::kBenchFrames[0]) + ".fits");
        if (force || !fs::exists(mosaic)) {
            const fs::path partial = fs::path(mosaic).concat(".partial");
            fits::WriteFile(partial.string(), fits::StarFieldFile(bench::MosaicOptions(bench::kBenchFrames[0])));
            fs::rename(partial, mosaic);
            std::printf("written %s\n", mosaic.c_str());
        }
        // The camera frame's compressed forms: gzipped as gzip does it, and RICE-compressed as
        // fpack does it.
        const fs::path camera = fs::path(folder) / (bench::FrameName(bench::kBenchFrames[0]) + ".fits");
        const fs::path gzipped = fs::path(camera).concat(".gz"), rice = fs::path(camera).concat(".fz");
        if (force || !fs::exists(gzipped)) {
            std::ifstream in(camera, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const fs::path partial = fs::path(gzipped).concat(".partial");
            fits::WriteFile(partial.string(), fits::GzipBytes(bytes));
            fs::rename(partial, gzipped);
            std::printf("written %s\n", gzipped.c_str());
        }
        if (force || !fs::exists(rice)) {
            const fs::path partial = fs::path(rice).concat(".partial");
            fits::TileCompressFile(camera.string(), partial.string(), "RICE_1");
            fs::rename(partial, rice);
            std::printf("written %s\n", rice.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nebulo-bench-frames: %s\n", error.what());
        return 1;
    }
    return 0;
}
