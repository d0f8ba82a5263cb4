#include "app/flow/SelectionFlow.h"

#include "app/flow/SummaryLines.h"

namespace nebulo {

void RunSelection(const std::string& path, TSelection& selection, bool keepSamples, TView view, TFrameAccess* access)
{
    selection.outcome = TSelectionOutcome::NotFits;
    selection.lines.clear();
    selection.bitmap = TMemoryStream();
    selection.samples = TMemoryStream();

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
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, HeaderLines,
                  HeaderLineCount, view, facts, failed, access);
    if (failed) {
        selection.outcome = TSelectionOutcome::ReadFailed;
        return;
    }

    const float zoom = ChooseZoomFactor(width);
    std::uint16_t low = 0, high = 0;
    if (facts.levelsTaken) { // the read took them already, to choose the view
        low = facts.low;
        high = facts.high;
    } else {
        ComputeDisplayLevels(samples, height, width, low, high, facts.blankPixels);
    }
    TMemoryStream bitmap;
    samples.SetPosition(0);
    BuildStretchTable(StretchTable, low, high, 0, 255);
    WriteDisplayBitmap(samples, GreyPalette, height, width, zoom, StretchTable, bitmap);
    bitmap.SetPosition(0);

    selection.outcome = TSelectionOutcome::Shown;
    selection.width = width;
    selection.height = height;
    selection.low = low;
    selection.high = high;
    selection.bitmap = std::move(bitmap);
    if (keepSamples) selection.samples = std::move(samples);
    selection.lines = SummaryLines(path, width, height, dateCode, timeOfDay, exposure, ccdTemperature, low, high);
    if (facts.rangeView)
        selection.lines.back() = RangeLevelsLine(RangeValue(facts.rangeStart, facts.rangeScale, low),
                                                 RangeValue(facts.rangeStart, facts.rangeScale, high));
    for (auto& line : ExtraLines(facts.moreAxes, facts.planes, facts.extension, Latin1ToUtf8(facts.extensionName),
                                 facts.blankPixels))
        selection.lines.push_back(std::move(line));
    selection.facts = std::move(facts);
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
