// Fuzz target: the whole road of a selection (kind detection, read, levels, stretch table,
// bitmap) on any bytes. Message boxes are recorded. The road may refuse a file or raise one of
// Nebulo's own errors with a message; anything else (a crash, an out-of-bounds access, a leak,
// another exception) is a finding. A shown frame must give a well-formed bitmap, and the display
// levels of its samples, and a readout line (value and sky position through wcslib) for its corners
// and centre. One input in five is shown in the range view whatever the frame; two in three with
// colour, whose pictures (the whole, the halving, the display picture) are made. Every shown frame
// then takes other scales from its kept samples (manual levels from the input's bytes), and one in
// four is read again with those that need it (zscale's picks, a window of values).
#include "app/flow/FrameProbe.h"
#include "app/flow/ScaleFlow.h"
#include "app/flow/SelectionFlow.h"
#include "fuzz/FuzzFile.h"
#include "platform/Bytes.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nebulo::fuzz::HookMessages();

    const std::string path = nebulo::fuzz::InputFile(data, size);
    nebulo::TSelection selection;
    nebulo::TFrameProbe probe;
    try {
        nebulo::RunSelection(path, selection, probe, true, size % 5 == 0 ? nebulo::TView::Range : nebulo::TView::Auto,
                             size % 3 != 0);
        if (selection.outcome == nebulo::TSelectionOutcome::Shown) {
            if (!probe.Ready() || probe.Width() != selection.width || probe.Height() != selection.height) std::abort();
            const std::int64_t w = probe.Width(), h = probe.Height();
            if (w > 0 && h > 0)
                for (const auto& [x, y] : {std::pair{std::int64_t{1}, std::int64_t{1}}, std::pair{w, h}, std::pair{(w + 1) / 2, (h + 1) / 2}})
                    if (!nebulo::ReadoutLineWithDegrees(probe, x, y).starts_with("X " + std::to_string(x) + "  Y "))
                        std::abort();
        }
    } catch (const nebulo::NebuloError& e) {
        if (std::strlen(e.what()) == 0) std::abort();
        return 0;
    }
    if (selection.outcome != nebulo::TSelectionOutcome::Shown) return 0;

    // The bitmap is exactly its header, palette and pixel array, and says so.
    const auto bmp = selection.bitmap.Bytes();
    if (bmp.size() < 1078 || bmp[0] != 'B' || bmp[1] != 'M') std::abort();
    if (nebulo::LittleEndian32(bmp, 2) != bmp.size() || nebulo::LittleEndian32(bmp, 10) != 1078) std::abort();
    const std::uint32_t width = nebulo::LittleEndian32(bmp, 18), height = nebulo::LittleEndian32(bmp, 22);
    if (width % 4 != 0 || static_cast<std::uint64_t>(width) * height + 1078 != bmp.size()) std::abort();
    // The samples are exactly width x height.
    const auto samples = selection.samples.Bytes();
    if (samples.size() != 2ull * static_cast<std::uint64_t>(selection.width) * static_cast<std::uint64_t>(selection.height))
        std::abort();
    // The six summary lines, then at most the plane (or colour), extension, blank pixel and
    // colour lines.
    if (selection.lines.size() < 6 || selection.lines.size() > 10) std::abort();
    if (selection.facts.blankPixels > samples.size() / 2) std::abort();
    // The levels, however the read found them, are those of the samples.
    std::uint16_t low = 0, high = 0;
    selection.samples.SetPosition(0);
    nebulo::ComputeDisplayLevels(selection.samples, selection.height, selection.width, low, high, selection.facts.blankPixels);
    if (low != selection.low || high != selection.high) std::abort();
    // The range view spans the values it found, and writes its levels with a point.
    const auto& facts = selection.facts;
    if (facts.rangeView) {
        if (!std::isfinite(facts.lowestValue) || !std::isfinite(facts.highestValue) || facts.lowestValue > facts.highestValue)
            std::abort();
        if (!selection.lines[5].starts_with("Min/Max pixel: ") || selection.lines[5].find(',') != std::string::npos)
            std::abort();
    }
    // Other scales: each gives the six lines and a Scale line, or asks for a new read.
    {
        using nebulo::TLevelsRule;
        using nebulo::TStretchFunction;
        double a = 0, b = 0;
        std::memcpy(&a, data + size / 2 - std::min<std::size_t>(size / 2, 8), std::min<std::size_t>(size, 8));
        std::memcpy(&b, data + size - std::min<std::size_t>(size, 8), std::min<std::size_t>(size, 8));
        const nebulo::TScaleChoice scales[] = {
            {TLevelsRule::ZScale, 0, 0, TStretchFunction::Asinh, false},
            {TLevelsRule::MinMax, 0, 0, TStretchFunction::Equalised, true},
            {TLevelsRule::Manual, a, b, TStretchFunction::Logarithmic, false},
            {TLevelsRule::HalfPercent, 0, 0, TStretchFunction::SquareRoot, false},
        };
        for (const auto& scale : scales) {
            nebulo::TSelection* taken = &selection;
            nebulo::TSelection again;
            if (!nebulo::ApplyScale(selection, scale)) {
                if (size % 4 != 1) continue;
                try {
                    nebulo::RunSelection(path, again, true, size % 5 == 0 ? nebulo::TView::Range : nebulo::TView::Auto,
                                         nullptr, size % 3 != 0, scale);
                } catch (const nebulo::NebuloError&) {
                    std::abort(); // it was read once already
                }
                taken = &again;
            }
            if (taken->lines.size() < 7 || taken->lines.back() != nebulo::ScaleLine(scale)) std::abort();
            if (!taken->lines[5].starts_with("Min/Max pixel: ")) std::abort();
            if (nebulo::PictureSamples(*taken).Size() != samples.size()) std::abort();
        }
        if (!nebulo::ApplyScale(selection, nebulo::TScaleChoice()) || selection.lines.size() > 10) std::abort();
    }
    // The blank pixels' places (kept with the samples): one byte a pixel, as many marked as the
    // read counted (a colour cube's further planes may add their own).
    const std::vector<std::uint8_t>& mask = selection.colour.read.blankMask;
    const auto marked = static_cast<std::uint64_t>(std::count(mask.begin(), mask.end(), std::uint8_t{1}));
    if (!mask.empty() && mask.size() != samples.size() / 2) std::abort();
    if (selection.colour.kind != nebulo::TColourKind::Planes && marked != selection.facts.blankPixels) std::abort();
    if (selection.colour.kind == nebulo::TColourKind::Planes && marked < selection.facts.blankPixels) std::abort();
    if (selection.colour.kind != nebulo::TColourKind::Grey) {
        const nebulo::TColourFrame frame = nebulo::ColourFrameOf(selection);
        const auto pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
        if (!selection.colour.read.blankMask.empty() && selection.colour.read.blankMask.size() != pixels) std::abort();
        if (pixels <= (std::size_t{1} << 22)) {
            std::vector<std::uint8_t> whole(pixels * 3);
            nebulo::WriteColourPicture(frame, *selection.colour.tables, whole.data(), std::ptrdiff_t{frame.width} * 3);
            if (frame.width % 2 == 0 && frame.height % 2 == 0)
                nebulo::WriteColourHalving(frame, *selection.colour.tables, whole.data(), std::ptrdiff_t{frame.width / 2} * 3);
        }
        nebulo::TLargeBytes display;
        std::int32_t displayWidth = 0, displayHeight = 0;
        if (!nebulo::ColourDisplayPicture(selection, display, displayWidth, displayHeight)) std::abort();
    }
    return 0;
}
