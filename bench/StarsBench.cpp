// The star measures of the largest frame (45 megapixels, 16-bit, some 15000 stars), grey and as a
// colour camera's mosaic (measured on 2 x 2 superpixels), from the samples the selection keeps.
#include "bench/BenchFrames.h"
#include "app/flow/NightTable.h"
#include "app/flow/SelectionFlow.h"
#include "imaging/StarMeasures.h"

#include <benchmark/benchmark.h>

namespace nebulo::bench {
namespace {

void BM_MeasureStars(benchmark::State& state, BenchFrame frame, bool colour, std::int32_t threads)
{
    TSelection selection;
    RunSelection(frame.path, selection, true, TView::Auto, nullptr, colour);
    if (selection.outcome != TSelectionOutcome::Shown) {
        state.SkipWithError("not shown");
        return;
    }
    const TStarFrame starFrame = StarFrameOf(selection);
    std::uint64_t stars = 0;
    for (auto _ : state) {
        TStarMeasures measures;
        MeasureStars(starFrame, measures, nullptr, threads);
        stars = measures.stars;
        benchmark::DoNotOptimize(measures.hfr);
    }
    state.counters["stars"] = static_cast<double>(stars);
}

const int kRegistered = [] {
    const FrameShape& f = kBenchFrames[0];
    const BenchFrame grey = Frame(f.width, f.height, f.bitpix);
    const BenchFrame mosaic = MosaicFrame(f.width, f.height);
    // On one thread (as each of the night table's workers), and on one per core (the viewer, --stars).
    for (const std::int32_t threads : {1, 0}) {
        const std::string suffix = threads == 1 ? "/threads:1" : "/threads:cores";
        benchmark::RegisterBenchmark(("MeasureStars/" + grey.name + suffix).c_str(), BM_MeasureStars, grey, false, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("MeasureStars/" + mosaic.name + suffix).c_str(), BM_MeasureStars, mosaic, true, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}();

} // namespace
} // namespace nebulo::bench
