#include "app/flow/SelectionFlow.h"

#include "app/flow/ScaleFlow.h"
#include "app/flow/SummaryLines.h"
#include "raster/Bands.h"
#include "raster/DisplayBitmapPicture.h"

#include <algorithm>
#include <memory>

namespace nebulo {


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
    selection = TSelection();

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
    // Samples kept for later (another scale in the viewer) come with zscale's picks where they cost
    // only their own bytes.
    shown.read.zscaleIfPlain = keepSamples;
    // ... and with the blank pixels' places, which the star measures leave out.
    shown.read.blanksWanted = keepSamples;
    if (scale.levels == TLevelsRule::ZScale || scale.levels == TLevelsRule::Manual) {
        // Levels that the view's samples cannot tell apart get samples of their own (a grey frame).
        shown.read.valueWindow = [&scale, colour](const TFrameFacts& read, const std::vector<double>& picks)
            -> std::optional<std::array<double, 2>> {
            double low = 0, high = 0;
            if (colour && (IsColourCube(read) || BayerSites(read))) return std::nullopt;
            if (!ValueLevels(scale, picks, low, high) || !NeedsValueWindow(read, low, high)) return std::nullopt;
            return std::array<double, 2>{low, high};
        };
    }
    const bool extras = colour || keepSamples || shown.read.zscaleWanted || shown.read.valueWindow;
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, HeaderLines,
                  HeaderLineCount, view, facts, failed, access, extras ? &shown.read : nullptr);
    shown.read.valueWindow = nullptr;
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
    std::shared_ptr<std::array<TSampleHistogram, 3>> histograms;
    if (shown.kind != TColourKind::Grey) {
        histograms = std::make_shared<std::array<TSampleHistogram, 3>>();
        ColourHistograms(ColourFrameOf(width, height, samples.Bytes(), shown), *histograms);
    }

    std::uint16_t low = 0, high = 0;
    if (facts.levelsTaken) { // the read took them already, to choose the view
        low = facts.low;
        high = facts.high;
    } else if (shown.kind == TColourKind::Mosaic && shown.read.blankMask.empty()) {
        // A mosaic's colours hold every sample once: their sum is the histogram the grey levels
        // are taken from.
        selection.histogram.assign(65536, 0);
        for (std::size_t v = 0; v < 65536; ++v)
            selection.histogram[v] = (*histograms)[0][v] + (*histograms)[1][v] + (*histograms)[2][v];
        selection.counted = pixels;
        LevelsOfHistogram(std::span<const std::uint32_t, 65536>(selection.histogram.data(), 65536), pixels, low, high);
    } else if (!IsDefaultScale(scale)) {
        // The histogram the display-level rule takes its levels from, kept for the rule chosen.
        selection.counted = CountSamples(samples.Bytes(), pixels, facts.blankPixels, selection.histogram);
        low = 65535;
        high = 0;
        if (selection.counted > 0)
            LevelsOfHistogram(std::span<const std::uint32_t, 65536>(selection.histogram.data(), 65536), selection.counted,
                              low, high);
        else if (samples.Size() < pixels * 2)
            ComputeDisplayLevels(samples, height, width, low, high, facts.blankPixels); // raises as it would
    } else {
        ComputeDisplayLevels(samples, height, width, low, high, facts.blankPixels);
    }

    selection.outcome = TSelectionOutcome::Shown;
    selection.width = width;
    selection.height = height;
    selection.defaultLow = low;
    selection.defaultHigh = high;
    selection.samples = std::move(samples);
    selection.colourHistograms = std::move(histograms);
    selection.lines = SummaryLines(path, width, height, dateCode, timeOfDay, exposure, ccdTemperature, low, high);
    for (auto& line : ExtraLines(facts.moreAxes, facts.planes, facts.extension, Latin1ToUtf8(facts.extensionName),
                                 facts.blankPixels)) {
        if (shown.kind == TColourKind::Planes && line == PlaneLine(facts.planes)) line = ColourPlanesLine();
        selection.lines.push_back(std::move(line));
    }
    if (shown.kind == TColourKind::Mosaic) selection.lines.push_back(BayerLine(Latin1ToUtf8(*facts.bayerPattern)));
    else if (colour && !IsColourCube(facts) && BayerPatternUnknown(facts))
        selection.lines.push_back(UnknownBayerLine(Latin1ToUtf8(*facts.bayerPattern)));
    selection.facts = std::move(facts);
    selection.colour = std::move(shown);

    // The levels, table and lines of the scale chosen (the read gave all it needs), and the bitmap:
    // the display bitmap with the default scale, else the one shown in its place.
    ApplyScale(selection, scale);
    TMemoryStream& bitmap = IsDefaultScale(scale) ? selection.bitmap : selection.shownBitmap;
    TMemoryStream& pictureSamples = selection.windowed ? selection.colour.read.windowSamples : selection.samples;
    pictureSamples.SetPosition(0);
    WriteDisplayBitmap(pictureSamples, GreyPalette, height, width, ChooseZoomFactor(width), StretchTable, bitmap);
    pictureSamples.SetPosition(0);
    bitmap.SetPosition(0);
    if (!keepSamples && selection.colour.kind == TColourKind::Grey) {
        selection.samples = TMemoryStream();
        selection.colour.read.windowSamples = TMemoryStream();
        selection.histogram = {};
        selection.windowed = false;
    }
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
