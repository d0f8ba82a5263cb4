// The FITS sample loader: every sample is scaled by BSCALE and BZERO into single precision and
// brought into 0..65535. Samples that fall outside are noted (how many, and how far out), and
// the frame is read again with offsets that move them into range, pass after pass, until a pass
// needs no clipping or another pass would only repeat the last one.
//
// The file is opened once: the header is read once (every pass would read the same one), and a
// later pass reads the data again from the data start. The road joins the loader's units:
//   FrameSource       the frame's bytes (plain file, gzip stream, tile-compressed table) and the
//                     room they can fill;
//   SampleArithmetic  the two scaling steps of one value and how it settles into a sample;
//   RowSweeps         the vectorised loops over whole rows;
//   FormatRows        each BITPIX's rows into samples (ReadSamples, one pass) and into values;
//   KeptValues        the values for the range view, kept from the first pass or read again;
//   RangeView         the range view itself.
//
// The passes also tally what chooses the view: whether a value has a fraction after BSCALE and
// BZERO, and how many pixels the last pass clamped. A frame that the counts view would hide is
// read once more for the range view (RangeView.cpp).
#include "imaging/NEBULOLIB.h"

#include "imaging/FormatRows.h"
#include "imaging/FrameSource.h"
#include "imaging/FrameValues.h"
#include "imaging/KeptValues.h"
#include "imaging/SampleArithmetic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace nebulo {

namespace {

using namespace loader;

std::span<const std::uint8_t> BytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The header stage: the primary header's cards, then those of the frame's own header when it is
// an extension's: an image extension's as it stands in the file, a tile-compressed image's as
// cfitsio writes it for the decompressed image (which is then read from memory: source turns to
// it). O: lines, lineCount, header (the frame's own), facts' layout fields. Gives false when a
// header was refused (its message shown).
bool ReadHeaders(FrameSource& source, const TImagePlace& place, THeaderLines& lines, std::size_t& lineCount,
                 TFitsHeaderValues& header, TFrameFacts& facts)
{
    TFileReader primaryReader(BytesOf(place.primaryHeader));
    if (!ReadFitsHeader(primaryReader, lines, lineCount, header, 0, place.primaryNaxis)) return false;
    facts.moreAxes = place.primaryNaxis >= 3;
    facts.axes = std::max(place.primaryNaxis, 2);
    facts.planes = place.planes;
    if (place.extension == 0) return true;

    facts.extension = place.extension;
    facts.extensionName = place.extensionName;
    int acceptedNaxis = place.imageNaxis;
    std::optional<TFileReader> headerReader;
    if (place.tileCompressed) source.OpenTileImage(place, acceptedNaxis, facts.planes);
    else headerReader.emplace(BytesOf(place.imageHeader));
    TFitsHeaderValues image;
    if (!ReadFitsHeader(headerReader ? *headerReader : source.Data(), lines, lineCount, image, lineCount, acceptedNaxis))
        return false;
    // A tile-compressed integer image's blank pixels: cfitsio writes the table's BLANK into the
    // decompressed image's header, but not a ZBLANK, which marks them too.
    if (place.tileCompressed && !image.blank) image.blank = place.tableBlank;
    header = image;
    facts.moreAxes = acceptedNaxis >= 3;
    facts.axes = std::max(acceptedNaxis, 2);
    if (!facts.moreAxes) facts.planes = 1;
    return true;
}

// The counts view's passes over the frame's data (I: data, standing at dataStart; header).
// keeper (may be null) keeps the first pass's values; the passes' samples then go to a row of
// scratch (passSamples), otherwise to the sample stream itself. I/O: state. blankMask (O, may be
// null): the blank pixels marked by the first pass (see ReadSamples).
void RunPasses(TFileReader& data, std::uint64_t dataStart, const TFitsHeaderValues& header, ValueKeeper* keeper,
               TMemoryStream& passSamples, PassState& state, std::vector<std::uint8_t>* blankMask = nullptr)
{
    for (bool first = true;; first = false) {
        if (!first) data.Seek(dataStart);
        state.firstPass = first;
        state.underflowCount = state.overflowCount = state.blankCount = 0;
        passSamples.SetPosition(0);
        ReadSamples(data, header, state, passSamples, first ? keeper : nullptr, keeper != nullptr,
                    first ? blankMask : nullptr);
        if (state.underflowCount == 0 && state.overflowCount == 0) break;
        // Offsets that another pass would use unchanged would only repeat this pass: its clamped
        // samples are the result.
        if (state.underflowTracker == state.addOffset && state.overflowTracker == state.subtractOffset) break;
        state.addOffset = state.underflowTracker;
        state.subtractOffset = state.overflowTracker;
    }
}

// The auto view's rule: the counts view hides the picture when its last pass clamped more than
// 1 % of the nonBlank pixels, or when its display levels lie less than 64 apart while truncation
// dropped fractions (facts: the tallies). takeLevels(low, high) gives the counts view's display
// levels; it is called only when the answer needs them (O: facts.levelsTaken, low, high).
template <typename TakeLevels>
bool CountsViewHidesThePicture(std::uint64_t nonBlank, TFrameFacts& facts, TakeLevels&& takeLevels)
{
    if (facts.clampedPixels * 100 > nonBlank) return true;
    if (!facts.fractionalValues) return false;
    takeLevels(facts.low, facts.high);
    facts.levelsTaken = true;
    return static_cast<int>(facts.high) - static_cast<int>(facts.low) < 64;
}

// Planes 2 and 3 of a colour cube (see TReadExtras), after plane 1 was read (I: facts, its view
// and blank pixels; data, dataStart, plainFile, header, as for it). blankMask (I/O: plane 1's
// blank pixels as its first pass marked them, empty where it had none) gets those of planes 2
// and 3 where they are read.
void ReadColourPlanes(FrameSource& source, std::uint64_t dataStart, const TFitsHeaderValues& header, TView view,
                      const TFrameFacts& facts, TReadExtras& colour, std::vector<std::uint8_t>& blankMask)
{
    TFileReader& data = source.Data();
    TFile* plainFile = source.PlainFile();
    const auto width = static_cast<std::uint64_t>(std::max<std::int16_t>(header.width, 0));
    const auto height = static_cast<std::uint64_t>(std::max<std::int16_t>(header.height, 0));
    const std::uint64_t rowBytes = width * BytesPerSample(header.sampleFormat);
    const std::uint64_t planeBytes = rowBytes * height;
    if (IsColourCube(facts) && planeBytes > 0 &&
        source.RowsHeld(dataStart, rowBytes) >= 3 * height) {
        std::vector<std::uint8_t> furtherBlanks; // planes 2 and 3's, added once both are read
        try {
            for (std::size_t p = 0; p < 2; ++p) {
                const std::uint64_t planeStart = dataStart + (p + 1) * planeBytes;
                TMemoryStream& samples = colour.planes[p];
                samples.Reserve(static_cast<std::size_t>(width * height * 2));
                data.Seek(planeStart);
                PassState state;
                RunPasses(data, planeStart, header, nullptr, samples, state, &furtherBlanks);
                colour.planeBlanks[p] = state.blankCount;
                const std::uint64_t nonBlank = width * height - state.blankCount;
                // The view asked for, or where it is automatic the one this plane needs by the
                // rule plane 1 was shown by.
                TFrameFacts planeFacts;
                planeFacts.fractionalValues = state.fractional;
                planeFacts.clampedPixels = state.underflowCount + state.overflowCount;
                const bool range =
                    nonBlank > 0 &&
                    (view == TView::Range ||
                     (view == TView::Auto && CountsViewHidesThePicture(nonBlank, planeFacts, [&](std::uint16_t& low, std::uint16_t& high) {
                          ComputeDisplayLevels(samples, header.height, header.width, low, high, state.blankCount);
                      })));
                if (range) {
                    FrameValueRows values(data, planeStart, plainFile, header);
                    TakeRangeView(values, nonBlank, samples, planeFacts);
                }
                planeFacts.addOffset = state.addOffset;
                planeFacts.subtractOffset = state.subtractOffset;
                colour.planeFacts[p] = planeFacts;
                samples.SetPosition(0);
            }
        } catch (const std::exception&) {
            // A further plane that cannot be read leaves the frame grey, as it was shown before.
            colour.planes = {};
            colour.planeBlanks = {};
            colour.planeFacts = {};
            return;
        }
        if (!furtherBlanks.empty()) {
            if (blankMask.empty()) blankMask = std::move(furtherBlanks);
            else
                for (std::size_t i = 0; i < blankMask.size(); ++i) blankMask[i] |= furtherBlanks[i];
        }
    }
}

// zscale's values (see TReadExtras) of the frame whose data begin at dataStart.
void PickZScaleValues(FrameSource& source, std::uint64_t dataStart, const TFitsHeaderValues& header, const TFrameFacts& facts,
                      std::vector<double>& picked)
{
    const auto width = static_cast<std::uint64_t>(std::max<std::int16_t>(header.width, 0));
    const auto height = static_cast<std::uint64_t>(std::max<std::int16_t>(header.height, 0));
    const std::uint64_t pixels = width * height;
    if (pixels == 0 || facts.blankPixels >= pixels) return;
    constexpr std::uint64_t kPicks = 1000;
    const std::uint64_t n = pixels - facts.blankPixels;
    const std::uint64_t stride = std::max<std::uint64_t>(1, n / kPicks);
    if (TFile* file = source.PlainFile(); file != nullptr && facts.blankPixels == 0) {
        // A plain file: each pick's bytes alone, where they stand.
        ValueConverter converter(header);
        const std::size_t size = BytesPerSample(header.sampleFormat);
        std::array<std::uint8_t, 8> bytes{};
        for (std::uint64_t i = 0; i < n && picked.size() < kPicks; i += stride) {
            if (FileReadAt(*file, dataStart + i * size, bytes.data(), size) < size) throw InOutError(kEndsInData);
            float v = 0;
            converter.Convert(bytes.data(), 1, &v);
            picked.push_back(v);
        }
        return;
    }
    FrameValueRows values(source.Data(), dataStart, source.PlainFile(), header);
    if (facts.blankPixels == 0) {
        // Every value counts: the picks are where they stand, only their rows read.
        std::uint64_t lastRow = UINT64_MAX;
        std::span<const float> row;
        for (std::uint64_t i = 0; i < n && picked.size() < kPicks; i += stride) {
            if (i / width != lastRow) row = values.RowAt(static_cast<std::size_t>(lastRow = i / width));
            picked.push_back(row[static_cast<std::size_t>(i % width)]);
        }
        return;
    }
    values.Rewind();
    std::uint64_t k = 0;
    for (std::uint64_t y = 0; y < height && picked.size() < kPicks; ++y) {
        for (const float v : values.NextRow()) {
            if (!std::isfinite(v)) continue;
            if (k++ % stride == 0 && picked.size() < kPicks) picked.push_back(v);
        }
    }
}

} // namespace

std::uint16_t SampleOfValue(const TFrameFacts& facts, double value)
{
    const auto v = static_cast<float>(std::clamp(value, -3.0e38, 3.0e38));
    if (facts.rangeView) return RangeSample(v, facts.rangeStart, facts.rangeScale);
    PassState state;
    state.addOffset = facts.addOffset;
    state.subtractOffset = facts.subtractOffset;
    return CountsSample(v, state);
}

void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, TView view, TFrameFacts& facts, bool& failed, TFrameAccess* access,
                   TReadExtras* colour)
{
    failed = true;
    if (access != nullptr) {
        const std::uint64_t keepAtMost = access->keepAtMost;
        *access = TFrameAccess();
        access->keepAtMost = keepAtMost;
    }
    headerLines.assign(kHeaderTableStart, std::string());
    height = width = 0;
    dateCode = timeOfDay = exposure = ccdTemperature = 0.0f;
    facts = TFrameFacts();
    samples.SetPosition(0);

    FrameSource source;
    if (source.Open(path, access) != 0) return;
    TImagePlace place;
    FindFitsImage(source.FileBytes(), place);
    std::size_t lineCount = 0;
    TFitsHeaderValues header;
    if (!ReadHeaders(source, place, headerLines, lineCount, header, facts)) {
        source.Close();
        return;
    }
    headerLineCount = lineCount;
    // The frame's own header's (an extension's for an extension image):
    facts.rowOrder = header.rowOrder;
    facts.bayerPattern = header.bayerPattern;
    facts.bayerColumnShift = header.bayerColumnShift;
    facts.bayerRowShift = header.bayerRowShift;
    height = header.height;
    width = header.width;
    dateCode = header.dateCode;
    timeOfDay = header.timeOfDay;
    exposure = header.exposure;
    ccdTemperature = header.ccdTemperature;

    // Room for the samples, but only as many rows as the bytes can hold: a header may declare a
    // frame far larger than the file behind it (for a gzip file, than deflate can give).
    TFileReader& data = source.Data();
    const std::uint64_t dataStart = data.Offset();
    const auto columns = static_cast<std::uint64_t>(std::max<std::int16_t>(width, 0));
    const auto rowsDeclared = static_cast<std::uint64_t>(std::max<std::int16_t>(height, 0));
    const std::uint64_t rowBytes = columns * BytesPerSample(header.sampleFormat);
    const std::uint64_t rows = std::min<std::uint64_t>(source.RowsHeld(dataStart, rowBytes), rowsDeclared);
    const std::uint64_t pixels = columns * rowsDeclared;

    // A plain file of 32 or 64 bits a pixel that will likely be shown by its range keeps its
    // values from the first pass: reading a large file once more costs more than the memory,
    // which the samples then take over. (8- and 16-bit frames are smaller than their values; in
    // memory and gzip files no guess is cheap enough.)
    if (access != nullptr) {
        access->sampleFormat = header.sampleFormat;
        access->width = static_cast<std::int64_t>(columns);
        access->height = static_cast<std::int64_t>(rowsDeclared);
        access->blank = BlankRaw(header);
        source.PrepareAccess(*access, dataStart, columns * rowsDeclared * BytesPerSample(header.sampleFormat),
                             place.extension == 0 ? place.primaryHeader
                             : place.tileCompressed ? source.TileHeader()
                                                    : place.imageHeader);
        if (place.extension != 0) access->primaryHeader = place.primaryHeader;
    }

    TFile* plainFile = source.PlainFile();
    std::optional<ValueKeeper> keeper;
    if (view != TView::Counts && plainFile != nullptr && BytesPerSample(header.sampleFormat) >= 4 && rows == rowsDeclared &&
        pixels > 0) {
        FrameValueRows guess(data, dataStart, plainFile, header);
        if (view == TView::Range || RangeViewLikely(guess)) keeper.emplace(header, samples, static_cast<std::size_t>(pixels));
    }
    TMemoryStream scratch; // the passes' samples, a row at a time, while values are kept
    TMemoryStream& passSamples = keeper ? scratch : samples;
    if (!keeper) samples.Reserve(static_cast<std::size_t>(rows * columns * 2));

    // The blank pixels' places, where they are asked for or a colour frame's picture needs them,
    // marked by the first pass as it meets them.
    std::vector<std::uint8_t> blankMask;
    const bool markBlanks = colour != nullptr && (colour->blanksWanted ||
                                                  (colour->wanted && (IsColourCube(facts) || BayerSites(facts))));
    PassState state;
    RunPasses(data, dataStart, header, keeper ? &*keeper : nullptr, passSamples, state, markBlanks ? &blankMask : nullptr);
    facts.blankPixels = state.blankCount;
    facts.fractionalValues = state.fractional;
    facts.clampedPixels = state.underflowCount + state.overflowCount;
    facts.addOffset = state.addOffset;
    facts.subtractOffset = state.subtractOffset;

    // The view: a frame with at least one value can be shown by its range.
    const std::uint64_t nonBlank = pixels - state.blankCount;
    if (keeper) {
        // Kept values are swept for the two ranks first: they give the counts view's levels as
        // well. The samples of the view taken are then written over them.
        KeptValueRows values(keeper->Values(), static_cast<std::size_t>(width), static_cast<std::size_t>(height));
        TRankValues found;
        bool range = false;
        if (nonBlank > 0) {
            FindRankValues(values, nonBlank, found);
            range = view == TView::Range ||
                    CountsViewHidesThePicture(nonBlank, facts, [&](std::uint16_t& low, std::uint16_t& high) {
                        if (found.low && found.high) {
                            low = CountsSample(*found.low, state);
                            high = CountsSample(*found.high, state);
                            return;
                        }
                        // The sample misled: the levels from the counts view's samples themselves.
                        TMemoryStream counts;
                        counts.Reserve(static_cast<std::size_t>(pixels) * 2);
                        WriteCountsSamples(values, state, counts);
                        ComputeDisplayLevels(counts, height, width, low, high, facts.blankPixels);
                    });
        }
        if (range) WriteRangeView(values, nonBlank, found, samples, facts);
        else WriteCountsSamples(values, state, samples);
        samples.Truncate(static_cast<std::size_t>(pixels) * 2);
        samples.SetPosition(static_cast<std::size_t>(pixels) * 2);
    } else if (nonBlank > 0 &&
               (view == TView::Range ||
                (view == TView::Auto && CountsViewHidesThePicture(nonBlank, facts, [&](std::uint16_t& low, std::uint16_t& high) {
                     ComputeDisplayLevels(samples, height, width, low, high, facts.blankPixels);
                 })))) {
        FrameValueRows values(data, dataStart, plainFile, header);
        TakeRangeView(values, nonBlank, samples, facts);
    }
    if (access != nullptr) source.FinishAccess(*access);
    if (colour != nullptr) {
        const bool wanted = colour->wanted, blanksWanted = colour->blanksWanted, zscale = colour->zscaleWanted,
                   zscaleIfPlain = colour->zscaleIfPlain;
        auto valueWindow = std::move(colour->valueWindow);
        *colour = TReadExtras();
        colour->wanted = wanted;
        colour->blanksWanted = blanksWanted;
        colour->zscaleWanted = zscale;
        colour->zscaleIfPlain = zscaleIfPlain;
        if (wanted) ReadColourPlanes(source, dataStart, header, view, facts, *colour, blankMask);
        // A colour frame: a cube whose further planes were read, or a mosaic of a known pattern.
        const bool colourFrame = !colour->planes[0].Bytes().empty() || (!IsColourCube(facts) && BayerSites(facts));
        if (blanksWanted || (wanted && colourFrame)) colour->blankMask = std::move(blankMask);
        // Samples that hold the values exactly (the counts view of whole numbers, none clamped)
        // give zscale's picks themselves; the file is asked only for the others.
        const bool samplesExact = !facts.rangeView && !facts.fractionalValues && facts.clampedPixels == 0;
        if (zscale || (zscaleIfPlain && !samplesExact && source.PlainFile() != nullptr && facts.blankPixels == 0))
            PickZScaleValues(source, dataStart, header, facts, colour->zscaleValues);
        if (valueWindow) {
            const auto window = valueWindow(facts, colour->zscaleValues);
            const double scale = window && (*window)[0] < (*window)[1] ? WindowScale((*window)[0], (*window)[1]) : 0.0;
            if (std::isfinite(scale) && scale > 0.0) {
                FrameValueRows values(source.Data(), dataStart, source.PlainFile(), header);
                WriteWindowSamples(values, (*window)[0], scale, colour->windowSamples);
                colour->windowSamples.SetPosition(0);
                colour->window = *window;
            }
            colour->valueWindow = std::move(valueWindow);
        }
    }
    source.Close();
    failed = false;
}

void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, TFrameFacts& facts, bool& failed)
{
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, headerLines,
                  headerLineCount, TView::Counts, facts, failed);
}

void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, bool& failed)
{
    TFrameFacts facts;
    ReadFitsImage(path, samples, height, width, dateCode, timeOfDay, exposure, ccdTemperature, headerLines,
                  headerLineCount, facts, failed);
}

} // namespace nebulo
