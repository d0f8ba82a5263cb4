#include "app/flow/SelectionFlow.h"

#include "app/flow/SummaryLines.h"
#include "raster/Bands.h"
#include "raster/DisplayBitmapPicture.h"

#include <algorithm>
#include <memory>

namespace nebulo {

namespace {

// Each colour's display levels and stretch table from its histogram (I: histograms; scale, the
// levels rule, which zscale and manual levels leave at 1 % / 99 % for each colour, and the
// stretch; O: colour).
void TakeColourLevels(const std::array<TSampleHistogram, 3>& histograms, const TScaleChoice& scale, TSelectionColour& colour)
{
    auto tables = std::make_shared<TColourTables>();
    auto ramp = std::make_unique<TStretchTable>();
    for (std::size_t c = 0; c < 3; ++c) {
        std::uint64_t n = 0;
        for (const std::uint32_t count : histograms[c]) n += count;
        colour.low[c] = 65535;
        colour.high[c] = 0;
        const TLevelsRule rule = scale.levels == TLevelsRule::HalfPercent || scale.levels == TLevelsRule::MinMax
                                     ? scale.levels
                                     : TLevelsRule::OnePercent;
        if (n > 0) LevelsByRule(histograms[c], n, rule, colour.low[c], colour.high[c]);
        // The grey road's ramp, 0 at the low level and 255 at the high one (or the function chosen).
        BuildScaleTable(*ramp, colour.low[c], colour.high[c], scale.stretch, scale.invert, histograms[c]);
        for (std::size_t v = 0; v < ramp->size(); ++v) (*tables)[c][v] = static_cast<std::uint8_t>((*ramp)[v]);
    }
    colour.tables = std::move(tables);
}

} // namespace

TColourFrame ColourFrameOf(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> samples,
                           const TSelectionColour& colour)
{
    TColourFrame frame;
    frame.width = width;
    frame.height = height;
    frame.mosaic = colour.kind == TColourKind::Mosaic;
    frame.sites = colour.sites;
    frame.planes[0] = samples;
    if (!frame.mosaic) {
        frame.planes[1] = colour.read.planes[0].Bytes();
        frame.planes[2] = colour.read.planes[1].Bytes();
    }
    frame.blank = colour.read.blankMask;
    return frame;
}

TColourFrame ColourFrameOf(const TSelection& selection)
{
    return ColourFrameOf(selection.width, selection.height, selection.samples.Bytes(), selection.colour);
}

void WriteDefaultBitmap(const TSelection& selection, TMemoryStream& bitmap)
{
    auto table = std::make_unique<TStretchTable>();
    BuildStretchTable(*table, selection.defaultLow, selection.defaultHigh, 0, 255);
    TMemoryStream samples;
    samples.Write(selection.samples.Bytes().data(), selection.samples.Bytes().size());
    samples.SetPosition(0);
    bitmap = TMemoryStream();
    WriteDisplayBitmap(samples, GreyPalette, selection.height, selection.width, ChooseZoomFactor(selection.width), *table, bitmap);
    bitmap.SetPosition(0);
}

bool PrepareColourDisplay(const TSelection& selection, TColourDisplay& display)
{
    // The geometry of the display bitmap, or of the bitmap drawn in its place with another scale.
    TIndexedView bitmap;
    const TMemoryStream& drawn = selection.bitmap.Bytes().empty() ? selection.shownBitmap : selection.bitmap;
    if (!DisplayBitmapPicture(drawn.Bytes(), bitmap)) return false;
    display.width = bitmap.width;
    display.height = bitmap.height;
    MakeDisplayGeometry(selection.height, selection.width, ChooseZoomFactor(selection.width), display.geometry);
    if (display.width > 0 && display.height > 0 &&
        (display.geometry.stride != display.width || display.geometry.height != display.height))
        return false;
    display.frame = ColourFrameOf(selection);
    display.tables = selection.colour.tables.get();
    return true;
}

void ColourDisplayRow(const TColourDisplay& display, std::int32_t y, std::uint8_t* out)
{
    // Row y from the top is the pixel array's row height - 1 - y (it stores the bottom row first).
    thread_local std::vector<std::uint32_t> sources;
    sources.resize(static_cast<std::size_t>(display.width));
    DisplaySourceRows(display.geometry, display.height - 1 - y, 1, sources.data());
    WriteColourSampled(display.frame, *display.tables, sources, display.width, 1, out, 0);
}

bool ColourDisplayPicture(const TSelection& selection, TLargeBytes& rgb, std::int32_t& width, std::int32_t& height)
{
    TColourDisplay display;
    if (!PrepareColourDisplay(selection, display)) return false;
    width = display.width;
    height = display.height;
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * 3;
    InBands(height, std::int64_t{width} * height * 8, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) ColourDisplayRow(display, y, rgb.data() + y * rowBytes);
    });
    return true;
}

void RunSelection(const std::string& path, TSelection& selection, bool keepSamples, TView view, TFrameAccess* access,
                  bool colour, const TScaleChoice& scale)
{
    selection.outcome = TSelectionOutcome::NotFits;
    selection.lines.clear();
    selection.bitmap = TMemoryStream();
    selection.shownBitmap = TMemoryStream();
    selection.samples = TMemoryStream();
    selection.colour = TSelectionColour();

    std::string kind;
    bool unrecognised = true;
    DetectFileKind(path, kind, unrecognised);
    if (unrecognised || kind != ".FTS") {
        selection.lines = {kNoFitsFile};
        return;
    }

    TMemoryStream samples;
    std::int16_t height = 0, width = 0;
    float dateCode = 0, timeOfDay = 0, exposure = 0, ccdTemperature = 0;
    bool failed = true;
    TFrameFacts facts;
    TSelectionColour shown;
    shown.read.wanted = colour;
    shown.read.zscaleWanted = scale.levels == TLevelsRule::ZScale;
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, HeaderLines,
                  HeaderLineCount, view, facts, failed, access,
                  colour || shown.read.zscaleWanted ? &shown.read : nullptr);
    if (failed) {
        selection.outcome = TSelectionOutcome::ReadFailed;
        return;
    }

    // Colour where the frame is a colour cube whose planes were read, or a mosaic of a known
    // pattern (a colour cube's BAYERPAT is passed over: its planes are colours already).
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max<std::int16_t>(width, 0)) *
                                 static_cast<std::uint64_t>(std::max<std::int16_t>(height, 0));
    const auto sites = BayerSites(facts);
    if (colour && pixels > 0 && samples.Size() >= pixels * 2) {
        if (!shown.read.planes[0].Bytes().empty()) {
            shown.kind = TColourKind::Planes;
        } else if (sites && !IsColourCube(facts)) {
            shown.kind = TColourKind::Mosaic;
            shown.sites = *sites;
        }
    }
    std::array<TSampleHistogram, 3>* histograms = nullptr;
    std::unique_ptr<std::array<TSampleHistogram, 3>> colourCounts;
    if (shown.kind != TColourKind::Grey) {
        colourCounts = std::make_unique<std::array<TSampleHistogram, 3>>();
        histograms = colourCounts.get();
        ColourHistograms(ColourFrameOf(width, height, samples.Bytes(), shown), *histograms);
        TakeColourLevels(*histograms, scale, shown);
    }

    const float zoom = ChooseZoomFactor(width);
    std::uint16_t low = 0, high = 0;
    std::vector<std::uint32_t> scaleHistogram; // the samples' histogram, where a scale choice needs it
    std::uint64_t scaleCounted = 0;
    if (facts.levelsTaken) { // the read took them already, to choose the view
        low = facts.low;
        high = facts.high;
    } else if (shown.kind == TColourKind::Mosaic && shown.read.blankMask.empty()) {
        // A mosaic's colours hold every sample once: their sum is the histogram the grey levels
        // are taken from.
        TSampleHistogram& sum = (*histograms)[0];
        for (std::size_t v = 0; v < sum.size(); ++v) sum[v] += (*histograms)[1][v] + (*histograms)[2][v];
        LevelsOfHistogram(sum, pixels, low, high);
    } else if (!IsDefaultScale(scale)) {
        // The histogram the display-level rule takes its levels from, kept for the rule chosen.
        scaleCounted = SampleHistogram(samples.Bytes(), pixels, facts.blankPixels, scaleHistogram);
        low = 65535;
        high = 0;
        if (scaleCounted > 0)
            LevelsOfHistogram(std::span<const std::uint32_t, 65536>(scaleHistogram.data(), 65536), scaleCounted, low, high);
        else if (samples.Size() < pixels * 2)
            ComputeDisplayLevels(samples, height, width, low, high, facts.blankPixels); // raises as it would
    } else {
        ComputeDisplayLevels(samples, height, width, low, high, facts.blankPixels);
    }
    colourCounts.reset();
    TMemoryStream bitmap;
    samples.SetPosition(0);
    BuildStretchTable(StretchTable, low, high, 0, 255);
    selection.defaultLow = low;
    selection.defaultHigh = high;
    if (IsDefaultScale(scale)) {
        WriteDisplayBitmap(samples, GreyPalette, height, width, zoom, StretchTable, bitmap);
        bitmap.SetPosition(0);
    } else {
        // The levels and the function chosen: the stretch table and the bitmap shown with them
        // (the display bitmap itself stays the display-level rule's).
        if (scaleHistogram.empty()) scaleCounted = SampleHistogram(samples.Bytes(), pixels, facts.blankPixels, scaleHistogram);
        std::vector<std::uint32_t>& histogram = scaleHistogram;
        const std::uint64_t counted = scaleCounted;
        if (counted > 0) {
            switch (scale.levels) {
            case TLevelsRule::OnePercent: break;
            case TLevelsRule::HalfPercent:
            case TLevelsRule::MinMax:
                LevelsByRule(std::span<const std::uint32_t, 65536>(histogram.data(), 65536), counted, scale.levels, low, high);
                break;
            case TLevelsRule::ZScale:
                if (!shown.read.zscaleValues.empty()) {
                    double a = 0, b = 0;
                    ZScaleLevels(shown.read.zscaleValues, a, b);
                    low = SampleOfValue(facts, a);
                    high = SampleOfValue(facts, b);
                }
                break;
            case TLevelsRule::Manual:
                low = SampleOfValue(facts, scale.manualLow);
                high = SampleOfValue(facts, scale.manualHigh);
                break;
            }
        }
        BuildScaleTable(StretchTable, low, high, scale.stretch, scale.invert, histogram);
        samples.SetPosition(0);
        WriteDisplayBitmap(samples, GreyPalette, height, width, zoom, StretchTable, selection.shownBitmap);
        selection.shownBitmap.SetPosition(0);
    }

    selection.outcome = TSelectionOutcome::Shown;
    selection.width = width;
    selection.height = height;
    selection.low = low;
    selection.high = high;
    selection.bitmap = std::move(bitmap);
    if (keepSamples || shown.kind != TColourKind::Grey) selection.samples = std::move(samples);
    selection.lines = SummaryLines(path, width, height, dateCode, timeOfDay, exposure, ccdTemperature, low, high);
    if (facts.rangeView)
        selection.lines.back() = RangeLevelsLine(RangeValue(facts.rangeStart, facts.rangeScale, low),
                                                 RangeValue(facts.rangeStart, facts.rangeScale, high));
    for (auto& line : ExtraLines(facts.moreAxes, facts.planes, facts.extension, Latin1ToUtf8(facts.extensionName),
                                 facts.blankPixels)) {
        if (shown.kind == TColourKind::Planes && line == PlaneLine(facts.planes)) line = ColourPlanesLine();
        selection.lines.push_back(std::move(line));
    }
    if (shown.kind == TColourKind::Mosaic) selection.lines.push_back(BayerLine(Latin1ToUtf8(*facts.bayerPattern)));
    else if (colour && !IsColourCube(facts) && BayerPatternUnknown(facts))
        selection.lines.push_back(UnknownBayerLine(Latin1ToUtf8(*facts.bayerPattern)));
    if (!IsDefaultScale(scale)) selection.lines.push_back(ScaleLine(scale));
    selection.facts = std::move(facts);
    selection.colour = std::move(shown);
}

std::vector<std::string> HeaderListing(const THeaderLines& lines, std::size_t count)
{
    std::vector<std::string> listing;
    listing.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) listing.push_back(i < lines.size() ? lines[i] : std::string());
    listing.push_back("--- " + std::to_string(count) + " lines ---");
    return listing;
}

std::string Latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return text;
}

} // namespace nebulo
