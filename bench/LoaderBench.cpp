// Loading frames: ReadFitsImage next to reading the same file's bytes into memory.
#include "bench/BenchFrames.h"
#include "bench/ReadAndSum.h"
#include "imaging/NEBULOLIB.h"

#include <benchmark/benchmark.h>

namespace nebulo::bench {
namespace {

void BM_ReadBytes(benchmark::State& state, BenchFrame frame)
{
    for (auto _ : state) benchmark::DoNotOptimize(ReadAndSum(frame.path));
}

void BM_ReadFitsImage(benchmark::State& state, BenchFrame frame)
{
    THeaderLines lines;
    std::size_t count = 0;
    for (auto _ : state) {
        TMemoryStream samples;
        std::int16_t height = 0, width = 0;
        float date, time, exposure, temperature;
        bool failed = true;
        ReadFitsImage(frame.path, samples, height, width, date, time, exposure, temperature, lines, count, failed);
        if (failed) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(samples.Bytes().data());
    }
}

const int kRegistered = [] {
    for (const FrameShape& f : kBenchFrames) {
        const BenchFrame frame = Frame(f.width, f.height, f.bitpix, f.physicalUnits);
        benchmark::RegisterBenchmark(("ReadBytes/" + frame.name).c_str(), BM_ReadBytes, frame)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ReadFitsImage/" + frame.name).c_str(), BM_ReadFitsImage, frame)
            ->Unit(benchmark::kMillisecond);
    }
    // Frames with a BLANK card: as fast as without it where it marks nothing, and still one sweep
    // a row where blank pixels lie in every row.
    for (const BlankFrameShape& f : kBlankBenchFrames) {
        const BenchFrame frame = FrameWithBlanks(f);
        benchmark::RegisterBenchmark(("ReadFitsImage/" + frame.name).c_str(), BM_ReadFitsImage, frame)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace
} // namespace nebulo::bench
