// nebulo-bench-frames DIR: writes the benchmark frames (star fields with a sky gradient, noise and
// stars) into DIR as NAME.fits, for the whole-process comparison of bench/compare. A frame that
// is already there is kept, so a second run costs nothing; --force writes every frame again.
#include "bench/BenchFrames.h"

#include "tools/fitswriter/FitsWriter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nebulo-bench-frames: %s\n", error.what());
        return 1;
    }
    return 0;
}
