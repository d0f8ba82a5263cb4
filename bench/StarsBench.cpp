// The star measures of the largest frame (45 megapixels, 16-bit, some 15000 stars), grey and as a
// colour camera's mosaic (measured on 2 x 2 superpixels), from the samples the selection keeps.
#include "bench/BenchFrames.h"
#include "app/flow/NightTable.h"
#include "app/flow/SelectionFlow.h"
#include "imaging/StarMeasures.h"

#include <benchmark/benchmark.h>

namespace nebulo::bench {
namespace {

void BM_MeasureStars(benchmark::State& state, BenchFrame frame, bool colour)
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
        MeasureStars(starFrame, measures);
        stars = measures.stars;
        benchmark::DoNotOptimize(measures.hfr);
    }
    state.counters["stars"] = static_cast<double>(stars);
}

const int kRegistered = [] {
    const FrameShape& f = kBenchFrames[0];
    const BenchFrame grey = Frame(f.width, f.height, f.bitpix);
    benchmark::RegisterBenchmark(("MeasureStars/" + grey.name).c_str(), BM_MeasureStars, grey, false)
        ->Unit(benchmark::kMillisecond);
    const BenchFrame mosaic = MosaicFrame(f.width, f.height);
    benchmark::RegisterBenchmark(("MeasureStars/" + mosaic.name).c_str(), BM_MeasureStars, mosaic, true)
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace
} // namespace nebulo::bench
