// Another scale for the frame shown: its levels, stretch table, colour tables and lines, taken
// from what the selection kept (its samples, their histogram, zscale's picks), so that a choice
// of levels or stretch needs no new read of the file.
#pragma once

#include "app/flow/SelectionFlow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nebulo {

// The levels in the frame's own values that the rule asks for (I: scale; picks, zscale's values
// of the frame): zscale's (ZScaleLevels), or the manual levels in their order. False for the
// rules that take their levels from the samples, for zscale without picks, and for manual levels
// that are not numbers (the display-level rule stands for them).
bool ValueLevels(const TScaleChoice& scale, const std::vector<double>& picks, double& low, double& high);

// Whether a picture between the levels low < high (I, in the frame's values) needs samples of its
// own: the view's samples (I: facts) are spread over a wider range (the range view, or a counts
// view that truncated fractions) and fewer than 1024 of them lie between the levels, so that the
// picture would show a few greys (a spectrum whose flag values stretch the range view).
bool NeedsValueWindow(const TFrameFacts& facts, double low, double high);

// The histogram of the first pixels samples of samples (I: 2 bytes a sample, low byte first),
// blank pixels (blanks of the samples 0) left out, counted on every core for a large frame.
// O: histogram (65536 counts); gives the number counted.
std::uint64_t CountSamples(std::span<const std::uint8_t> samples, std::uint64_t pixels, std::uint64_t blanks,
                           std::vector<std::uint32_t>& histogram);

// Takes scale (I) for the shown selection (I/O, its samples kept): its levels (low, high), the
// stretch table (StretchTable), a colour frame's levels and tables, line 6 (the levels used, in
// the frame's values) and the line "Scale: ..." after the others (none at the defaults, which
// give every line, level and table of RunSelection's default road). False, with nothing
// changed, where the scale needs what the selection does not hold (zscale's picks, samples over
// a value window): the frame is then to be read again with it.
bool ApplyScale(TSelection& selection, const TScaleChoice& scale);

// The frame's value at the start of a sample (I: facts of the view that made it, as a read gives
// them): the range view's RangeValue, or the counts view's sample with the last pass's offsets
// taken back.
double ValueOfSample(const TFrameFacts& facts, std::uint16_t sample);

// The histogram of a shown frame's non-blank values, for setting levels by hand: bins of equal
// width from start (the least value) to end (the greatest); one histogram for a grey frame, one
// for each colour of a colour frame. Counted from the samples' histograms, so that a value is
// known as closely as its sample tells it.
struct TValueHistogram {
    double start = 0.0, end = 0.0;
    std::size_t colours = 1;                        // 1 (grey) or 3 (red, green, blue)
    std::array<std::vector<std::uint32_t>, 3> counts; // counts[c][bin]
};
// I/O: selection (its samples' histogram counted where it was not yet); bins (I, at least 1).
// O: histogram (every count 0 for a frame of blank pixels only).
void MakeValueHistogram(TSelection& selection, std::size_t bins, TValueHistogram& histogram);

// The samples the shown picture is made from (I: selection): the samples, or those over the
// value window where ApplyScale took one.
const TMemoryStream& PictureSamples(const TSelection& selection);

} // namespace nebulo
