// The star measures' view of a shown selection whose samples are kept: its first plane's samples
// and the map from a sample to the frame's value (the counts view: value = sample - addOffset +
// subtractOffset; the range view: value = rangeStart + sample / rangeScale), its blank pixels, and
// whether it is a Bayer mosaic. For the probe and the benchmark.
#pragma once

#include "app/flow/SelectionFlow.h"
#include "imaging/StarMeasures.h"

#include <cstdint>
#include <vector>

namespace nebulo {

// O: the frame; blankStore (O) holds its blank pixels where the selection kept no mask but has
// blank pixels (a grey frame: written as sample 0, so every sample 0 is taken as blank).
inline TStarFrame StarFrameOf(const TSelection& selection, std::vector<std::uint8_t>& blankStore)
{
    TStarFrame frame;
    frame.width = selection.width;
    frame.height = selection.height;
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    const auto bytes = selection.samples.Bytes();
    frame.samples = bytes.subspan(0, std::min(bytes.size(), pixels * 2));
    const TFrameFacts& facts = selection.facts;
    if (facts.rangeView) {
        frame.valueAtZero = facts.rangeStart;
        frame.valuePerSample = facts.rangeScale > 0.0 ? 1.0 / facts.rangeScale : 0.0;
    } else {
        frame.valueAtZero = static_cast<double>(facts.subtractOffset) - static_cast<double>(facts.addOffset);
        frame.valuePerSample = 1.0;
    }
    frame.mosaic = selection.colour.kind == TColourKind::Mosaic;
    if (!selection.colour.read.blankMask.empty()) {
        frame.blank = selection.colour.read.blankMask;
    } else if (facts.blankPixels > 0 && frame.samples.size() == pixels * 2) {
        blankStore.assign(pixels, 0);
        for (std::size_t i = 0; i < pixels; ++i)
            blankStore[i] = (frame.samples[2 * i] | frame.samples[2 * i + 1]) == 0 ? 1 : 0;
        frame.blank = blankStore;
    }
    return frame;
}

} // namespace nebulo
