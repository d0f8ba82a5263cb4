// Rendering frames: the display routines alone on a frame already in memory, and the whole road
// of one file (read, levels, stretch table, zoom, bitmap) next to reading the file's bytes.
#include "bench/BenchFrames.h"
#include "bench/ReadAndSum.h"
#include "app/flow/SelectionFlow.h"
#include "imaging/NEBULOLIB.h"
#include "raster/DisplayBitmapPicture.h"
#include "raster/FitWithin.h"
#include "raster/ScaleDown.h"

#include "platform/FileAccess.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace nebulo::bench {
namespace {

// A frame read into its sample stream, with its levels.
struct LoadedFrame {
    TMemoryStream samples;
    std::int16_t width = 0, height = 0;
    std::uint16_t low = 0, high = 0;
};

std::unique_ptr<LoadedFrame> Load(const BenchFrame& frame)
{
    auto loaded = std::make_unique<LoadedFrame>();
    THeaderLines lines;
    std::size_t count = 0;
    float date, time, exposure, temperature;
    bool failed = true;
    ReadFitsImage(frame.path, loaded->samples, loaded->height, loaded->width, date, time, exposure, temperature, lines,
                  count, failed);
    if (failed) return nullptr;
    ComputeDisplayLevels(loaded->samples, loaded->height, loaded->width, loaded->low, loaded->high);
    return loaded;
}

void BM_Levels(benchmark::State& state, BenchFrame frame)
{
    const auto loaded = Load(frame);
    if (!loaded) return state.SkipWithError("read failed");
    for (auto _ : state) {
        std::uint16_t low = 0, high = 0;
        ComputeDisplayLevels(loaded->samples, loaded->height, loaded->width, low, high);
        benchmark::DoNotOptimize(low + high);
    }
}

void BM_StretchTable(benchmark::State& state, BenchFrame frame)
{
    const auto loaded = Load(frame);
    if (!loaded) return state.SkipWithError("read failed");
    auto table = std::make_unique<TStretchTable>();
    for (auto _ : state) {
        BuildStretchTable(*table, loaded->low, loaded->high, 0, 255);
        benchmark::DoNotOptimize(table->data());
    }
}

void BM_Bitmap(benchmark::State& state, BenchFrame frame)
{
    const auto loaded = Load(frame);
    if (!loaded) return state.SkipWithError("read failed");
    auto table = std::make_unique<TStretchTable>();
    BuildStretchTable(*table, loaded->low, loaded->high, 0, 255);
    const float zoom = ChooseZoomFactor(loaded->width);
    for (auto _ : state) {
        TMemoryStream bitmap;
        loaded->samples.SetPosition(0);
        WriteDisplayBitmap(loaded->samples, GreyPalette, loaded->height, loaded->width, zoom, *table, bitmap);
        benchmark::DoNotOptimize(bitmap.Bytes().data());
    }
}

void BM_ReadBytes(benchmark::State& state, BenchFrame frame)
{
    for (auto _ : state) benchmark::DoNotOptimize(ReadAndSum(frame.path));
}

// The same bytes read into a memory stream, which lives on 2 MiB pages like the sample stream.
// In a virtual machine, touching a fresh buffer of 4 KiB pages can cost more than reading the
// file into it; this is the floor the road itself stands on.
void BM_ReadBytesIntoStream(benchmark::State& state, BenchFrame frame)
{
    for (auto _ : state) {
        TFile file;
        if (FileOpenRead(frame.path, file) != 0) return state.SkipWithError("cannot open");
        const auto size = static_cast<std::size_t>(FileSize(file));
        TMemoryStream stream;
        const auto bytes = stream.WriteSpan(size);
        FileRead(file, bytes.data(), size);
        std::uint64_t sum = 0;
        for (const std::uint8_t b : bytes) sum += b;
        benchmark::DoNotOptimize(sum);
    }
}

// What the selection flow does with one file, up to the bitmap stream that the GUI decodes: the
// road shared by the viewer and nebulo-info.
void BM_WholeRoadIn(benchmark::State& state, BenchFrame frame, TView view)
{
    for (auto _ : state) {
        TSelection selection;
        RunSelection(frame.path, selection, false, view);
        if (selection.outcome != TSelectionOutcome::Shown) return state.SkipWithError("frame not shown");
        benchmark::DoNotOptimize(selection.bitmap.Bytes().data());
    }
}

void BM_WholeRoad(benchmark::State& state, BenchFrame frame) { BM_WholeRoadIn(state, frame, TView::Auto); }

// The display picture shown whole in a box: the fitted view of a maximised viewer on a 1920 x 1080
// screen (the image area about 1700 x 960) and a 256-pixel thumbnail. The picture is read from the
// bitmap into RGB once, as the viewer does once per frame.
void BM_FitPicture(benchmark::State& state, BenchFrame frame, std::int32_t boxWidth, std::int32_t boxHeight)
{
    TSelection selection;
    RunSelection(frame.path, selection);
    std::vector<std::uint8_t> rgb;
    std::int32_t width = 0, height = 0;
    if (selection.outcome != TSelectionOutcome::Shown || !DisplayBitmapRgb(selection.bitmap.Bytes(), rgb, width, height))
        return state.SkipWithError("frame not shown");
    std::int32_t fitWidth = 0, fitHeight = 0;
    FitWithin(width, height, boxWidth, boxHeight, fitWidth, fitHeight);
    std::vector<std::uint8_t> fitted(static_cast<std::size_t>(fitWidth) * static_cast<std::size_t>(fitHeight) * 3);
    for (auto _ : state) {
        ScaleDownRgb({rgb.data(), width * 3, width, height}, fitWidth, fitHeight, fitted.data(), fitWidth * 3);
        benchmark::DoNotOptimize(fitted.data());
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " -> " + std::to_string(fitWidth) + "x" +
                   std::to_string(fitHeight));
}

const int kRegistered = [] {
    const struct { int width, height, bitpix; } frames[] = {
        {2048, 2048, 16}, {4096, 4096, 16}, {8192, 5464, 16}, {4096, 4096, -32}};
    for (const auto& f : frames) {
        const BenchFrame frame = Frame(f.width, f.height, f.bitpix);
        const auto add = [&](const char* what, auto function) {
            benchmark::RegisterBenchmark(("Render/" + frame.name + "/" + what).c_str(), function, frame)
                ->Unit(benchmark::kMillisecond);
        };
        add("ReadBytes", BM_ReadBytes);
        add("ReadBytesIntoStream", BM_ReadBytesIntoStream);
        add("WholeRoad", BM_WholeRoad);
        add("Levels", BM_Levels);
        add("StretchTable", BM_StretchTable);
        add("Bitmap", BM_Bitmap);
        add("FitToScreen", [](benchmark::State& state, BenchFrame shown) { BM_FitPicture(state, shown, 1700, 960); });
        add("FitToThumbnail", [](benchmark::State& state, BenchFrame shown) { BM_FitPicture(state, shown, 256, 256); });
    }
    // A frame in physical units, shown by its range, next to the same frame in the counts view;
    // the 32-bit integer frame next to the float frame of the same values.
    const BenchFrame physical = Frame(4096, 4096, -32, true);
    for (const auto& [what, view] : {std::pair{"Auto", TView::Auto}, std::pair{"Counts", TView::Counts}})
        benchmark::RegisterBenchmark(("Views/" + physical.name + "/" + what).c_str(),
                                     [view](benchmark::State& state, BenchFrame shown) { BM_WholeRoadIn(state, shown, view); }, physical)
            ->Unit(benchmark::kMillisecond);
    for (const int bitpix : {32, -32}) {
        const BenchFrame frame = Frame(4096, 4096, bitpix);
        benchmark::RegisterBenchmark(("Views/" + frame.name + "/Auto").c_str(), BM_WholeRoad, frame)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace
} // namespace nebulo::bench
