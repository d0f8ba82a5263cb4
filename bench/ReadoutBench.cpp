// The readout under the pointer: the line of a random pixel of a 14208 x 10656 frame (the largest
// camera sensor sold) with a TAN world coordinate system, each pointer move one lookup of the
// file's value and one wcslib transformation. The frame plain (its value read in place), gzipped
// (inflated from the nearest restart point) and tile-compressed (RICE, rows as tiles: read again
// through the table, the plane being far above what is kept). Target: under 1 ms each.
// Also the road's own cost of making the probe, beside the selection without one.
#include "app/flow/FrameProbe.h"
#include "bench/BenchFrames.h"
#include "tools/fitswriter/Compressed.h"
#include "tools/fitswriter/FitsWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

using namespace nebulo;

constexpr int kWidth = 14208, kHeight = 10656;

// The three files, written once into a folder removed at exit.
struct Files {
    std::filesystem::path folder;
    std::string plain, gzip, tiles;
    Files()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nebulo-readout-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        fits::StarFieldOptions options = bench::FrameOptions({kWidth, kHeight, 16});
        for (const auto& card : {fits::StringCard("CTYPE1", "RA---TAN"), fits::StringCard("CTYPE2", "DEC--TAN"),
                                 fits::ValueCard("CRPIX1", "7104.5"), fits::ValueCard("CRPIX2", "5328.5"),
                                 fits::ValueCard("CRVAL1", "217.42893"), fits::ValueCard("CRVAL2", "-62.67949"),
                                 fits::ValueCard("CD1_1", "-1.1E-4"), fits::ValueCard("CD1_2", "2E-6"),
                                 fits::ValueCard("CD2_1", "2E-6"), fits::ValueCard("CD2_2", "1.1E-4")})
            options.cards.push_back(card);
        const std::string bytes = fits::StarFieldFile(options);
        plain = (folder / "frame.fits").string();
        gzip = (folder / "frame.fits.gz").string();
        tiles = (folder / "frame.fits.fz").string();
        fits::WriteFile(plain, bytes);
        fits::WriteFile(gzip, fits::GzipBytes(bytes));
        fits::TileCompressFile(plain, tiles, "RICE_1");
    }
    ~Files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

// The probe of each file, made once by the selection road.
TFrameProbe& ProbeOf(const std::string& path)
{
    static std::map<std::string, std::unique_ptr<TFrameProbe>> probes;
    auto& probe = probes[path];
    if (!probe) {
        probe = std::make_unique<TFrameProbe>();
        TSelection selection;
        RunSelection(path, selection, *probe);
        if (!probe->Ready()) throw std::runtime_error("the frame was not shown: " + path);
    }
    return *probe;
}

void BM_Readout(benchmark::State& state, std::string Files::*file)
{
    const TFrameProbe& probe = ProbeOf(TheFiles().*file);
    std::mt19937 random(19);
    for (auto _ : state) {
        const auto x = static_cast<std::int64_t>(random() % kWidth) + 1;
        const auto y = static_cast<std::int64_t>(random() % kHeight) + 1;
        std::string line = ReadoutLine(probe, x, y);
        benchmark::DoNotOptimize(line);
    }
    state.SetLabel("random pixels");
}
BENCHMARK_CAPTURE(BM_Readout, plain_14208x10656_int16, &Files::plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Readout, gzip_14208x10656_int16, &Files::gzip)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Readout, tiles_14208x10656_int16, &Files::tiles)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The selection of the gzipped frame with and without the probe: what noting restart points adds
// to the read.
void BM_SelectGzip(benchmark::State& state, bool probe)
{
    const std::string& path = TheFiles().gzip;
    for (auto _ : state) {
        TSelection selection;
        if (probe) {
            TFrameProbe made;
            RunSelection(path, selection, made);
        } else {
            RunSelection(path, selection);
        }
        benchmark::DoNotOptimize(selection.lines);
    }
}
BENCHMARK_CAPTURE(BM_SelectGzip, without_probe, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SelectGzip, with_probe, true)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
