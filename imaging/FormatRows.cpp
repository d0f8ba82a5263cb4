/*
 * Moves a frame's rows from file bytes to 16-bit samples and, on request, to scaled float values.
 * ReadSamples takes one row at a time from the reader and picks a path by sample format: a shift
 * sweep or RawTable for 8- and 16-bit integers, WideIntegerRows for wider ones, FloatRows for the
 * rest. Each path converts a row in one sweep where the scaling and offsets permit, and otherwise
 * goes sample by sample. Blank counts, the fraction flag and the trackers gather in one PassState
 * shared by the rows, so rows must be handled in file order. ValueConverter yields the values
 * after BSCALE and BZERO alone, without the pass's offsets.
 */
#include "imaging/FormatRows.h"

#include "imaging/FrameSource.h"
#include "imaging/KeptValues.h"
#include "platform/Bytes.h"

#include <span>

namespace nebulo::loader {

// Settles the kind of one table entry for the rest of the pass. An overflow is stored as a kind
// instead of leaving here, and Sample raises it. The stored results include the pass's offsets, so
// those must not change while the table is in use.
[[gnu::noinline]] void RawTable::Compute(std::size_t index)
{
    try {
        const float first = FirstStep(firstRaw_ + static_cast<long double>(index), bscale_, bzero_);
        sawFraction_ |= HasFraction(first);
        const float v = ShiftStep(first, state_);
        value_[index] = v;
        // A value of 1000.7 is stored as 1000, while 65535.5 or -0.5 goes to OutOfRange and is
        // settled anew at each meeting, because that can update the trackers.
        if (v >= 0.0f && v <= 65535.0f) {
            sample_[index] = static_cast<std::uint16_t>(v);
            kind_[index] = InRange;
        } else {
            kind_[index] = OutOfRange;
        }
    } catch (const FloatOverflow&) {
        kind_[index] = Overflows;
    }
}

// Tries the sweep first, then a loop with one offset, then the general scaling. The result is true
// only when kept now holds the row's values; on false the caller has to fill kept itself. count
// must not exceed the width given to the constructor, which sizes values_.
bool FloatRows::Convert(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out, float* kept)
{
    const bool oneOffset = state.addOffset == 0 || state.subtractOffset == 0;
    if (plain_ && oneOffset && count > 0) {
        // With both offsets 0 the swept values are the raw values the keeper wants, so they go
        // straight into its row; with an offset they would be shifted and go to scratch.
        const bool keeping = kept != nullptr && state.addOffset == 0 && state.subtractOffset == 0;
        float* values = keeping ? kept : values_.data();
        const RowSweep sweep = Sweep(bytes, count, state, values);
        if (state.LooksForFractions() && !sweep.tooLarge) state.fractional = RowHasFraction(values, count);
        // A row wholly in range needs no tracker or blank count, which is why TruncateRow is not
        // given the state.
        if (sweep.inRange) {
            TruncateRow(values, count, out);
            return keeping;
        }
        // A row that is too large falls through with state still untouched: Sweep takes it as
        // const and the fraction test was skipped. The loops below can therefore start again at
        // the first sample without counting anything twice.
        if (!sweep.tooLarge) {
            SettleRow(values, count, state, out);
            return keeping;
        }
    }
    // The row's own copies: the samples are stored through bytes, which the compiler must assume
    // may change any member.
    const int format = format_;
    const std::size_t size = size_;
    const float bscale = bscale_, bzero = bzero_;
    // Reached with one offset at most by a row the sweep found too large, or by an empty one.
    // RawFloat raises at the offending value, after the samples before it have been stored and
    // tracked.
    if (plain_ && (state.addOffset == 0 || state.subtractOffset == 0)) {
        const double offset = static_cast<double>(state.addOffset) - static_cast<double>(state.subtractOffset);
        for (std::size_t x = 0; x < count; ++x) {
            const float raw = RawFloat(bytes + size * x, format);
            if (!std::isfinite(raw)) { // a blank pixel
                ++state.blankCount;
                PutSample(out + 2 * x, 0);
                continue;
            }
            // The fraction is looked for in the value before the pass's offset is added.
            if (state.LooksForFractions()) state.fractional = HasFraction(raw);
            const float v = static_cast<float>(static_cast<double>(raw) + offset);
            if (std::isinf(v) && !std::isinf(raw)) throw FloatOverflow(kScaledTooLarge);
            PutSample(out + 2 * x, Settle(v, state));
        }
        return false;
    }
    for (std::size_t x = 0; x < count; ++x)
        PutSample(out + 2 * x, ScaleFloat(RawFloat(bytes + size * x, format), bscale, bzero, state));
    return false;
}

RowSweep FloatRows::Sweep(const std::uint8_t* bytes, std::size_t count, const PassState& state, float* values)
{
    // One of the offsets is 0: the sum of two singles in single arithmetic is the exactly
    // rounded sum, the same as through double or extended precision.
    const float offset = static_cast<float>(state.addOffset) - static_cast<float>(state.subtractOffset);
    return format_ == -32 ? SweepFloat32(bytes, count, offset, values) : SweepFloat64(bytes, count, offset, values);
}

// Same contract as FloatRows::Convert: true means kept was filled by the sweep. The sweep path has
// no fraction test, since a whole raw value plus a whole BZERO has no fraction.
bool WideIntegerRows::Convert(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out,
                              float* kept)
{
    if (sweepable_ && (state.addOffset == 0 || state.subtractOffset == 0) && count > 0) {
        const bool keeping = kept != nullptr && state.addOffset == 0 && state.subtractOffset == 0;
        float* values = keeping ? kept : values_.data();
        const float offset = static_cast<float>(state.addOffset) - static_cast<float>(state.subtractOffset);
        if (!blank_) {
            const RowSweep sweep = SweepInt32(bytes, count, bzero_, offset, values);
            if (sweep.inRange) TruncateRow(values, count, out);
            else SettleRow(values, count, state, out);
            return keeping;
        }
        // The cast keeps the value: sweepable_ implies 32-bit data, and BlankRaw has already
        // dropped a BLANK outside that type.
        const RowSweep sweep = SweepInt32Blank(bytes, count, bzero_, offset, static_cast<std::int32_t>(*blank_), values);
        if (sweep.inRange) {
            TruncateRowBlank(values, count, out);
            // TruncateRowBlank does not see the state, so the sweep's count is added here. Adding
            // it in the other branch too would count those pixels twice.
            state.blankCount += sweep.blanks;
        } else {
            SettleRow(values, count, state, out); // counts the blank pixels itself
        }
        return keeping;
    }
    // The choice is made once per row, so the loop for frames without a BLANK carries no blank
    // test.
    if (blank_) ValueByValue<true>(bytes, count, state, out);
    else ValueByValue<false>(bytes, count, state, out);
    return false;
}

template <bool kBlank>
void WideIntegerRows::ValueByValue(const std::uint8_t* bytes, std::size_t count, PassState& state, std::uint8_t* out)
{
    const int format = format_; // the row's own copies (see FloatRows::Convert)
    const float bscale = bscale_, bzero = bzero_;
    const std::int64_t blank = kBlank ? *blank_ : 0;
    for (std::size_t x = 0; x < count; ++x) {
        // Both widths end up as a signed 64-bit number, so a 32-bit -5 still compares equal to a
        // BLANK of -5.
        const std::int64_t raw = format == 32 ? LoadBigEndian<std::int32_t>(bytes + 4 * x)
                                              : LoadBigEndian<std::int64_t>(bytes + 8 * x);
        // The comparison is made on the raw integer, before rounding to single: 16777216 and
        // 16777217 become the same single, and only one of them may be the BLANK.
        if (kBlank && raw == blank) {
            ++state.blankCount;
            PutSample(out + 2 * x, 0);
            continue;
        }
        const float first = IntegerFirstStep(raw, bscale, bzero);
        if (state.LooksForFractions()) state.fractional = HasFraction(first);
        PutSample(out + 2 * x, Settle(ShiftStepFast(first, state), state));
    }
}

ValueConverter::ValueConverter(const TFitsHeaderValues& header)
    : format_(header.sampleFormat), size_(BytesPerSample(header.sampleFormat)), bscale_(header.bscale),
      bzero_(header.bzero), blank_(BlankRaw(header)), plainFloat_(header.bscale == 1.0f && header.bzero == 0.0f),
      sweepable_(header.sampleFormat == 32 && header.bscale == 1.0f && header.bzero == std::trunc(header.bzero) &&
                 std::fabs(header.bzero) <= 4503599627370496.0f)
{
    if (format_ == 8 || format_ == 16) {
        // Index 0 stands for the lowest raw value, so index 33768 of a 16-bit table is raw 1000.
        firstRaw_ = format_ == 8 ? 0.0L : -32768.0L;
        table_.resize(format_ == 8 ? 256 : 65536);
        known_.resize(table_.size());
        // Marking the entry as known keeps TableValue from scaling it; the blank pixels read as
        // not a number from the start.
        if (const auto index = BlankIndex(header)) {
            table_[*index] = std::numeric_limits<float>::quiet_NaN();
            known_[*index] = 1;
        }
    }
}

// Fills values with what the first scaling step gives. A value that overflows raises partway, so
// after an exception the contents of values must not be used. The tables carry over from row to
// row, so each 8- or 16-bit raw value is scaled once per converter.
void ValueConverter::Convert(const std::uint8_t* bytes, std::size_t count, float* values)
{
    const int format = format_; // the row's own copies: values may be any float, bscale_ too
    const std::size_t size = size_;
    const float bscale = bscale_, bzero = bzero_;
    const bool hasBlank = blank_.has_value();
    const std::int64_t blank = blank_.value_or(0);
    switch (format) {
    case 8:
        for (std::size_t x = 0; x < count; ++x) values[x] = TableValue(bytes[x]);
        return;
    case 16:
        // Flipping the top bit turns two's complement into the table index: raw -1 is 0xFFFF,
        // which gives 0x7FFF or 32767, and adding firstRaw_ of -32768 leads back to -1.
        for (std::size_t x = 0; x < count; ++x)
            values[x] = TableValue(LoadBigEndian<std::uint16_t>(bytes + 2 * x) ^ 0x8000u);
        return;
    case 32:
    case 64:
        // True for 32-bit data only, so 64-bit rows go on to the loop below.
        if (sweepable_) {
            if (blank_) SweepInt32Blank(bytes, count, bzero_, 0.0f, static_cast<std::int32_t>(*blank_), values);
            else SweepInt32(bytes, count, bzero_, 0.0f, values);
            return;
        }
        for (std::size_t x = 0; x < count; ++x) {
            const std::int64_t raw = format == 32 ? LoadBigEndian<std::int32_t>(bytes + 4 * x)
                                                  : LoadBigEndian<std::int64_t>(bytes + 8 * x);
            values[x] = hasBlank && raw == blank ? std::numeric_limits<float>::quiet_NaN()
                                                 : IntegerFirstStep(raw, bscale, bzero);
        }
        return;
    default:
        if (plainFloat_) {
            const RowSweep sweep = format == -32 ? SweepFloat32(bytes, count, 0.0f, values)
                                                 : SweepFloat64(bytes, count, 0.0f, values);
            // The sweep has no place to raise from, so the check follows it, when values has
            // already been written.
            if (sweep.tooLarge) throw FloatOverflow(kRawTooLarge);
            return;
        }
        for (std::size_t x = 0; x < count; ++x) {
            const float raw = RawFloat(bytes + size * x, format);
            values[x] = std::isfinite(raw) ? FirstStepExactProduct(raw, bscale, bzero) : raw;
        }
        return;
    }
}

namespace {

// Marks the blank pixels of row y (I: bytes, its count values in the header's format) in mask (O,
// count x height bytes, made where it is empty): a raw value equal to the frame's BLANK (an
// integer frame), one that is not a number or infinite (a floating-point frame), as the passes
// take them.
void MarkBlankRow(const TFitsHeaderValues& header, const std::uint8_t* bytes, std::size_t count, std::size_t y,
                  std::size_t height, std::vector<std::uint8_t>& mask)
{
    // Made only when empty, so marks from earlier rows stay. Later calls must come with the same
    // count and height, and count must be the full width, because it is also the step from one row
    // to the next.
    if (mask.empty()) mask.assign(count * height, 0);
    std::uint8_t* out = mask.data() + y * count;
    // Without a usable BLANK this falls back to 0 and an integer frame's zeros would be marked.
    // ReadSamples therefore calls only for rows that raised the blank count.
    const std::int64_t blank = BlankRaw(header).value_or(0);
    switch (header.sampleFormat) {
    case 8:
        for (std::size_t x = 0; x < count; ++x) out[x] |= bytes[x] == blank;
        break;
    case 16:
        for (std::size_t x = 0; x < count; ++x) out[x] |= LoadBigEndian<std::int16_t>(bytes + 2 * x) == blank;
        break;
    case 32:
        for (std::size_t x = 0; x < count; ++x) out[x] |= LoadBigEndian<std::int32_t>(bytes + 4 * x) == blank;
        break;
    case 64:
        for (std::size_t x = 0; x < count; ++x) out[x] |= LoadBigEndian<std::int64_t>(bytes + 8 * x) == blank;
        break;
    case -32:
        for (std::size_t x = 0; x < count; ++x) out[x] |= !std::isfinite(LoadBigEndian<float>(bytes + 4 * x));
        break;
    default:
        // The test is on the stored double: 1e300 is finite and so not blank, though it is beyond
        // single precision.
        for (std::size_t x = 0; x < count; ++x) out[x] |= !std::isfinite(LoadBigEndian<double>(bytes + 8 * x));
        break;
    }
}

} // namespace

// Runs the sample stage by format. The row converters, the table and the shift are built once
// before the rows and reused, and they rely on the offsets in state staying as they are until the
// last row.
void ReadSamples(TFileReader& reader, const TFitsHeaderValues& header, PassState& state, TMemoryStream& samples,
                 ValueKeeper* keeper, bool oneRow, std::vector<std::uint8_t>* blankMask)
{
    const auto width = static_cast<std::size_t>(std::max<std::int16_t>(header.width, 0));
    const auto height = std::max<std::int16_t>(header.height, 0);
    // A negative width or height was raised to 0 above, so such a frame returns here before
    // anything is read.
    if (width == 0 || height == 0) return;

    const std::size_t bytesPerSample = BytesPerSample(header.sampleFormat);
    const std::size_t rowBytes = width * bytesPerSample;
    // A row whose conversion counted blank pixels has them marked from its bytes.
    const auto markBlanks = [&](std::int16_t y, const std::uint8_t* bytes, std::size_t count, std::uint64_t blanksBefore) {
        if (blankMask != nullptr && state.blankCount != blanksBefore)
            MarkBlankRow(header, bytes, count, static_cast<std::size_t>(y), static_cast<std::size_t>(height), *blankMask);
    };

    if (header.sampleFormat == 8 || header.sampleFormat == 16) {
        const auto blankIndex = BlankIndex(header);
        RawTable table = header.sampleFormat == 8 ? RawTable(256, 0.0L, header.bscale, header.bzero, state, blankIndex)
                                                  : RawTable(65536, -32768.0L, header.bscale, header.bzero, state, blankIndex);
        // For 16-bit data with BZERO 32768 and no offsets, shift is 0 and all indexes 0 to 65535
        // fit, so each row is swept. With BZERO 0, shift is -32768 and only indexes from 32768 up
        // fit: a row holding raw -1, index 32767, goes to the table.
        const IntegerShift shift(header, state);
        for (std::int16_t y = 0; y < height; ++y) {
            // A row is read as a whole: a short last row raises before any of it is used.
            const auto row = reader.TakeUpTo(rowBytes);
            if (row.size() < rowBytes) throw InOutError(kEndsInData);
            if (oneRow) samples.SetPosition(0);
            std::uint8_t* out = samples.WriteSpan(width * 2).data();
            if (keeper != nullptr) keeper->Convert(row.data(), keeper->NextRow()); // never fails where the row did not
            const std::uint64_t blanksBefore = state.blankCount;
            // When Row gives false, out may be partly written but the blank count has not grown,
            // so the table loop below can redo the whole row.
            if (shift.usable && shift.Row(row.data(), width, header.sampleFormat, out, state.blankCount)) {
                markBlanks(y, row.data(), width, blanksBefore);
                continue;
            }
            if (header.sampleFormat == 8) {
                for (std::size_t x = 0; x < width; ++x) PutSample(out + 2 * x, table.Sample(row[x], state));
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    // Big-endian two's complement; the table index is the raw value + 32768.
                    const unsigned index = LoadBigEndian<std::uint16_t>(row.data() + 2 * x) ^ 0x8000u;
                    PutSample(out + 2 * x, table.Sample(index, state));
                }
            }
            markBlanks(y, row.data(), width, blanksBefore);
        }
        // Swept rows need no say in this: the shift is usable only with BSCALE 1 and a whole
        // BZERO, which yield no fractions.
        state.fractional |= table.SawFraction();
        return;
    }

    if (header.sampleFormat == 32 || header.sampleFormat == 64) {
        WideIntegerRows rows(header, width);
        for (std::int16_t y = 0; y < height; ++y) {
            // A row is read as a whole, as 16-bit rows are.
            const auto row = reader.TakeUpTo(rowBytes);
            if (row.size() < rowBytes) throw InOutError(kEndsInData);
            if (oneRow) samples.SetPosition(0);
            // The keeper's row is taken before the conversion so that a sweep can write into it
            // directly.
            float* kept = keeper != nullptr ? keeper->NextRow() : nullptr;
            const std::uint64_t blanksBefore = state.blankCount;
            // The keeper's own conversion after the row's steps, so that their errors come first.
            if (!rows.Convert(row.data(), width, state, samples.WriteSpan(width * 2).data(), kept) && kept != nullptr)
                keeper->Convert(row.data(), kept);
            markBlanks(y, row.data(), width, blanksBefore);
        }
        return;
    }

    FloatRows rows(header, width);
    for (std::int16_t y = 0; y < height; ++y) {
        // Samples are read one by one: those before the end of a short row are still used.
        const auto row = reader.TakeUpTo(rowBytes);
        // Trailing bytes of a cut value are dropped: 250 bytes of 4-byte values give 62 whole
        // ones, and 2 bytes go unused.
        const std::size_t whole = row.size() / bytesPerSample;
        if (oneRow) samples.SetPosition(0);
        float* kept = keeper != nullptr && whole == width ? keeper->NextRow() : nullptr;
        const std::uint64_t blanksBefore = state.blankCount;
        const bool filled = rows.Convert(row.data(), whole, state, samples.WriteSpan(whole * 2).data(), kept);
        // Comes after Convert so that the samples of a short row have reached the stream and the
        // state, and before markBlanks, which reads a full width of values from the row.
        if (whole < width) throw InOutError(kEndsInData);
        markBlanks(y, row.data(), width, blanksBefore);
        // A short row has a null kept and has raised already, so the keeper converts full rows
        // only.
        if (kept != nullptr && !filled) keeper->Convert(row.data(), kept);
    }
}

} // namespace nebulo::loader
