/*
 * Turns a choice of levels and stretch function into the lookup tables a selection is drawn with,
 * and builds the histogram of its values. ApplyScale is the centre: it finds the low and high
 * level, fills the shared StretchTable (and a table per colour for colour frames), then records
 * the outcome in the selection and its text lines. Levels exist in two units, 16-bit samples and
 * the frame's own values, and TFrameFacts holds the map between them. Histograms and zscale picks
 * are kept in the selection once made, so a change of scale need not count again. ApplyScale
 * returns false when the selection lacks the picks or window samples that the choice needs.
 */
#include "app/flow/ScaleFlow.h"

#include "app/flow/SummaryLines.h"
#include "raster/Bands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace nebulo {

namespace {


// zscale of one colour, on that colour's samples as zscale picks values (the view's samples
// grow with the values, so the line fitted to them is the values' own in the view's units).
// I: frame, colour c, n its non-blank samples. O: low, high (samples).
void ColourZScale(const TColourFrame& frame, std::size_t c, std::uint64_t n, std::uint16_t& low, std::uint16_t& high)
{
    constexpr std::uint64_t kPicks = 1000;
    // With 2500 samples the stride is 2 and the picks stop at 1000, after sample 1998; below 1000
    // samples the division gives 0, so 1 is the least.
    const std::uint64_t stride = std::max<std::uint64_t>(1, n / kPicks);
    const std::span<const std::uint8_t> samples = frame.mosaic ? frame.planes[0] : frame.planes[c];
    std::vector<double> picks;
    picks.reserve(kPicks);
    std::uint64_t k = 0;
    for (std::int32_t y = 0; y < frame.height && picks.size() < kPicks; ++y)
        for (std::int32_t x = 0; x < frame.width && picks.size() < kPicks; ++x) {
            // The colour pattern repeats every 2 x 2 pixels: x 3, y 2 looks up site 1.
            if (frame.mosaic && frame.sites[static_cast<std::size_t>((y % 2) * 2 + x % 2)] != c) continue;
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x);
            if (!frame.blank.empty() && frame.blank[i] != 0) continue;
            // k counts only this colour's samples that are not blank, so the stride is even over
            // them and not over the frame. Samples are stored low byte first: 0x34, 0x12 is 4660.
            if (k++ % stride == 0) picks.push_back(samples[2 * i] | samples[2 * i + 1] << 8);
        }
    // Leaves low and high as the caller set them.
    if (picks.empty()) return;
    double a = 0, b = 0;
    ZScaleLevels(std::move(picks), a, b);
    // The fitted levels can lie outside the sample range, and converting such a number to 16 bits
    // without the clamp would be undefined.
    low = static_cast<std::uint16_t>(std::clamp(std::floor(a), 0.0, 65535.0));
    high = static_cast<std::uint16_t>(std::clamp(std::floor(b), 0.0, 65535.0));
}

// Each colour's levels and stretch table (O: colour) by the rule chosen (I: scale) over that
// colour's histogram (I: histograms); manual levels in each plane's own samples (I: facts of
// plane 1 or the mosaic).
void TakeColourLevels(const std::array<TSampleHistogram, 3>& histograms, const TScaleChoice& scale,
                      const TFrameFacts& facts, const TColourFrame& frame, TSelectionColour& colour)
{
    // The tables are built aside and put in place together at the end, so whoever still shares the
    // former ones does not see them change.
    auto tables = std::make_shared<TColourTables>();
    auto ramp = std::make_unique<TStretchTable>();
    for (std::size_t c = 0; c < 3; ++c) {
        std::uint64_t n = 0;
        for (const std::uint32_t count : histograms[c]) n += count;
        // Low above high is the starting state, and it stays so for a colour without counted
        // samples.
        colour.low[c] = 65535;
        colour.high[c] = 0;
        if (n > 0) {
            switch (scale.levels) {
            case TLevelsRule::OnePercent:
            case TLevelsRule::HalfPercent:
            case TLevelsRule::MinMax: LevelsByRule(histograms[c], n, scale.levels, colour.low[c], colour.high[c]); break;
            case TLevelsRule::ZScale: ColourZScale(frame, c, n, colour.low[c], colour.high[c]); break;
            case TLevelsRule::Manual: {
                if (!std::isfinite(scale.manualLow) || !std::isfinite(scale.manualHigh)) {
                    LevelsByRule(histograms[c], n, TLevelsRule::OnePercent, colour.low[c], colour.high[c]);
                    break;
                }
                // Planes after the first have facts of their own, so one manual value can fall on
                // a different sample in each plane; a mosaic is a single plane with one set of
                // facts.
                const TFrameFacts& own = frame.mosaic || c == 0 ? facts : colour.read.planeFacts[c - 1];
                colour.low[c] = SampleOfValue(own, std::min(scale.manualLow, scale.manualHigh));
                colour.high[c] = SampleOfValue(own, std::max(scale.manualLow, scale.manualHigh));
                break;
            }
            }
        }
        // The grey road's ramp, 0 at the low level and 255 at the high one (or the function chosen).
        BuildScaleTable(*ramp, colour.low[c], colour.high[c], scale.stretch, scale.invert, histograms[c]);
        for (std::size_t v = 0; v < ramp->size(); ++v) (*tables)[c][v] = static_cast<std::uint8_t>((*ramp)[v]);
    }
    colour.tables = std::move(tables);
}

// zscale's picks from the samples themselves, where they hold the frame's values exactly (I:
// selection): the counts view of whole numbers that no pass clamped, without blank pixels; each
// sample s is the value s - addOffset + subtractOffset, every s-th in file order as the read
// would pick them. Kept in the selection. Nothing where the samples do not tell the values.
void PicksFromSamples(TSelection& selection)
{
    const TFrameFacts& facts = selection.facts;
    std::vector<double>& picks = selection.colour.read.zscaleValues;
    // Picks already there are kept. A clamped sample tells only the limit, and a blank pixel's
    // sample is no value, so either rules this way out.
    if (!picks.empty() || facts.rangeView || facts.fractionalValues || facts.clampedPixels > 0 || facts.blankPixels > 0)
        return;
    const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int16_t>(selection.width, 0)) *
                            static_cast<std::uint64_t>(std::max<std::int16_t>(selection.height, 0));
    const auto samples = selection.samples.Bytes();
    // Samples that were not kept, or are too few for the frame's size, give no picks rather than a
    // read past their end.
    if (n == 0 || samples.size() / 2 < n) return;
    constexpr std::uint64_t kPicks = 1000;
    const std::uint64_t stride = std::max<std::uint64_t>(1, n / kPicks);
    for (std::uint64_t i = 0; i < n && picks.size() < kPicks; i += stride) {
        const auto sample = static_cast<std::uint16_t>(samples[2 * i] | samples[2 * i + 1] << 8);
        // With addOffset 32768 and subtractOffset 0, sample 32868 is the value 100.
        picks.push_back(static_cast<double>(sample) - facts.addOffset + facts.subtractOffset);
    }
}

} // namespace

// Gives levels in the frame's values, or false with low and high untouched, after which the caller
// falls back on levels in samples. Manual levels may come in either order: 500 and 100 give 100 to
// 500.
bool ValueLevels(const TScaleChoice& scale, const std::vector<double>& picks, double& low, double& high)
{
    if (scale.levels == TLevelsRule::Manual) {
        // Levels that are no numbers give way to the display-level rule.
        if (!std::isfinite(scale.manualLow) || !std::isfinite(scale.manualHigh)) return false;
        low = std::min(scale.manualLow, scale.manualHigh);
        high = std::max(scale.manualLow, scale.manualHigh);
        return true;
    }
    if (scale.levels != TLevelsRule::ZScale || picks.empty()) return false;
    ZScaleLevels(picks, low, high);
    return true;
}

// Tells whether the levels lie so close that the ordinary samples would show too few steps between
// them. In a range view of 65535 samples per unit, 0.10 to 0.11 spans about 655 samples, fewer
// than 1024, so a window of its own is needed.
bool NeedsValueWindow(const TFrameFacts& facts, double low, double high)
{
    constexpr int kFewest = 1024;
    // A window too narrow for its own scale to be a number (levels a few units of the last place
    // apart) cannot be drawn either way.
    if (!(low < high) || !std::isfinite(low) || !std::isfinite(high) || !std::isfinite(WindowScale(low, high)))
        return false;
    if (!facts.rangeView && !facts.fractionalValues) return false; // whole numbers: one sample each
    return SampleOfValue(facts, high) - SampleOfValue(facts, low) < kFewest;
}

std::uint64_t CountSamples(std::span<const std::uint8_t> samples, std::uint64_t pixels, std::uint64_t blanks,
                           std::vector<std::uint32_t>& histogram)
{
    // Two bytes make a sample, so a short buffer limits the count.
    pixels = std::min<std::uint64_t>(pixels, samples.size() / 2);
    histogram.assign(65536, 0);
    // Bands of 4096 samples' rows, each counted apart and added in.
    constexpr std::uint64_t kRow = 4096;
    // Rounded up: 10000 samples make 3 rows, and the smaller end taken below leaves 1808 in the
    // last.
    const auto rows = static_cast<std::int32_t>((pixels + kRow - 1) / kRow);
    std::mutex adding;
    InBands(rows, static_cast<std::int64_t>(pixels), [&](std::int32_t first, std::int32_t last) {
        const std::uint64_t from = static_cast<std::uint64_t>(first) * kRow;
        const std::uint64_t to = std::min(pixels, static_cast<std::uint64_t>(last) * kRow);
        std::vector<std::uint32_t> own;
        SampleHistogram(samples.subspan(static_cast<std::size_t>(from * 2)), to - from, 0, own);
        // Bands may finish at the same time; the lock covers only the adding, as each has counted
        // into its own histogram.
        const std::lock_guard<std::mutex> lock(adding);
        for (std::size_t v = 0; v < own.size(); ++v) histogram[v] += own[v];
    });
    // Blank pixels are counted as sample 0 and taken out again here. The smaller number is used
    // because the unsigned count would otherwise wrap round.
    const auto blank = static_cast<std::uint32_t>(std::min<std::uint64_t>(blanks, histogram[0]));
    histogram[0] -= blank;
    return pixels - blank;
}

double ValueOfSample(const TFrameFacts& facts, std::uint16_t sample)
{
    if (facts.rangeView) return RangeValue(facts.rangeStart, facts.rangeScale, sample);
    // The sample is made a double first, so the offsets can take the result below 0.
    return static_cast<double>(sample) - facts.addOffset + facts.subtractOffset;
}

void MakeValueHistogram(TSelection& selection, std::size_t bins, TValueHistogram& histogram)
{
    // At least one bin, since the last index is bins - 1.
    bins = std::max<std::size_t>(bins, 1);
    histogram = TValueHistogram();
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max<std::int16_t>(selection.width, 0)) *
                                 static_cast<std::uint64_t>(std::max<std::int16_t>(selection.height, 0));
    // Views of counts held by the selection, which feed both passes below: the first finds the
    // range, the second fills the bins.
    std::array<std::span<const std::uint32_t>, 3> samples;
    std::array<const TFrameFacts*, 3> facts{&selection.facts, &selection.facts, &selection.facts};
    if (selection.colour.kind != TColourKind::Grey && selection.colourHistograms) {
        histogram.colours = 3;
        for (std::size_t c = 0; c < 3; ++c) samples[c] = (*selection.colourHistograms)[c];
        if (selection.colour.kind == TColourKind::Planes)
            for (std::size_t c = 1; c < 3; ++c) facts[c] = &selection.colour.read.planeFacts[c - 1];
    } else {
        // Counted only once; ApplyScale uses the same histogram and count.
        if (selection.histogram.empty())
            selection.counted = CountSamples(selection.samples.Bytes(), pixels, selection.facts.blankPixels, selection.histogram);
        samples[0] = selection.histogram;
    }
    // The range: the least and greatest value counted in any colour.
    bool any = false;
    for (std::size_t c = 0; c < histogram.colours; ++c) {
        const auto& counts = samples[c];
        for (std::size_t v = 0; v < counts.size(); ++v)
            if (counts[v] != 0) {
                const double value = ValueOfSample(*facts[c], static_cast<std::uint16_t>(v));
                histogram.start = any ? std::min(histogram.start, value) : value;
                histogram.end = any ? std::max(histogram.end, value) : value;
                any = true;
            }
    }
    // A single value, or none at all, leaves no width to divide by; a width of 1 puts a single
    // value into bin 0.
    if (!(histogram.end > histogram.start)) histogram.end = histogram.start + 1.0;
    const double perBin = static_cast<double>(bins) / (histogram.end - histogram.start);
    for (std::size_t c = 0; c < histogram.colours; ++c) {
        histogram.counts[c].assign(bins, 0);
        const auto& counts = samples[c];
        for (std::size_t v = 0; v < counts.size(); ++v) {
            if (counts[v] == 0) continue;
            const double at = (ValueOfSample(*facts[c], static_cast<std::uint16_t>(v)) - histogram.start) * perBin;
            // From 0 to 100 in 10 bins, 25 falls at 2.5 and so in bin 2, while 100 falls at 10 and
            // is held in bin 9.
            histogram.counts[c][std::min(bins - 1, static_cast<std::size_t>(std::max(0.0, at)))] += counts[v];
        }
    }
}

// The samples that go with the present StretchTable. After ApplyScale has chosen a window, the
// table spans the window's samples, and the ordinary samples would be drawn with the wrong levels.
const TMemoryStream& PictureSamples(const TSelection& selection)
{
    return selection.windowed ? selection.colour.read.windowSamples : selection.samples;
}

bool ApplyScale(TSelection& selection, const TScaleChoice& scale)
{
    const TFrameFacts& facts = selection.facts;
    // A negative size would become a huge number in the unsigned product, so it counts as 0.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max<std::int16_t>(selection.width, 0)) *
                                 static_cast<std::uint64_t>(std::max<std::int16_t>(selection.height, 0));
    const bool colour = selection.colour.kind != TColourKind::Grey;
    // Must come before the test for empty picks below, which would otherwise refuse frames whose
    // samples can supply them.
    if (scale.levels == TLevelsRule::ZScale) PicksFromSamples(selection);
    const std::vector<double>& picks = selection.colour.read.zscaleValues;
    const bool defaults = IsDefaultScale(scale);
    std::uint16_t low = selection.defaultLow, high = selection.defaultHigh;
    bool windowed = false;
    double windowLow = 0, windowHigh = 0;

    if (!defaults) {
        // An entirely blank frame goes on, having nothing to pick, and so does a colour frame,
        // whose levels are picked per colour in ColourZScale.
        if (scale.levels == TLevelsRule::ZScale && picks.empty() && facts.blankPixels < pixels && !colour) return false;
        if (selection.histogram.empty())
            selection.counted = CountSamples(selection.samples.Bytes(), pixels, facts.blankPixels, selection.histogram);
        if (selection.counted > 0) {
            if (ValueLevels(scale, picks, windowLow, windowHigh)) {
                if (!colour && NeedsValueWindow(facts, windowLow, windowHigh)) {
                    const auto& read = selection.colour.read;
                    // The window's samples suit one exact pair of levels, so any other pair is
                    // refused. Nothing drawn has changed yet: StretchTable, levels and lines are
                    // still those of the former scale.
                    if (read.windowSamples.Bytes().empty() || read.window[0] != windowLow || read.window[1] != windowHigh)
                        return false;
                    windowed = true;
                    // The window's samples already run from its low to its high level, so the
                    // table covers their full range.
                    low = 0;
                    high = 65535;
                } else {
                    low = SampleOfValue(facts, windowLow);
                    high = SampleOfValue(facts, windowHigh);
                }
            } else if (scale.levels != TLevelsRule::ZScale) {
                LevelsByRule(std::span<const std::uint32_t, 65536>(selection.histogram.data(), 65536), selection.counted,
                             scale.levels, low, high);
            }
        }
        // Equalising follows the counts of the samples really drawn, so a window needs its own
        // histogram; the other functions do not make it counted.
        if (windowed && scale.stretch == TStretchFunction::Equalised && selection.windowHistogram.empty())
            CountSamples(selection.colour.read.windowSamples.Bytes(), pixels, facts.blankPixels, selection.windowHistogram);
        BuildScaleTable(StretchTable, low, high, scale.stretch, scale.invert,
                        windowed ? selection.windowHistogram : selection.histogram);
    } else {
        // The default levels are already known, so this road needs no histogram.
        BuildStretchTable(StretchTable, low, high, 0, 255);
    }
    if (colour && selection.colourHistograms)
        TakeColourLevels(*selection.colourHistograms, scale, facts, ColourFrameOf(selection), selection.colour);

    // No return of false follows, so the selection's levels, window, scale and lines change
    // together.
    selection.low = low;
    selection.high = high;
    selection.windowed = windowed;
    selection.scale = scale;
    // The sixth line is the one for the levels and is rewritten in place. A window or a range view
    // gives them as values, the counts view as samples.
    if (selection.lines.size() >= 6) {
        if (windowed) selection.lines[5] = RangeLevelsLine(windowLow, windowHigh);
        else if (facts.rangeView)
            selection.lines[5] = RangeLevelsLine(RangeValue(facts.rangeStart, facts.rangeScale, low),
                                                 RangeValue(facts.rangeStart, facts.rangeScale, high));
        else selection.lines[5] = LevelsLine(low, high);
    }
    // scaleLine tells that the last line is the scale line of an earlier call. It is removed
    // before a new one is added, so repeated calls do not pile them up; a line appended after it
    // elsewhere would be removed in its place.
    if (selection.scaleLine) selection.lines.pop_back();
    selection.scaleLine = !defaults;
    if (!defaults) selection.lines.push_back(ScaleLine(scale));
    return true;
}

} // namespace nebulo
