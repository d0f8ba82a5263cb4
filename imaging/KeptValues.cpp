/*
 * Turns a frame's stored bytes into rows of floats and puts such rows to two uses. Rows read again
 * go through one converter into one buffer, so a returned row lasts only until the next is
 * fetched. Kept rows become 16-bit samples, and a thin sample of rows yields the guess about the
 * range view.
 */
#include "imaging/KeptValues.h"

#include "imaging/FrameSource.h"
#include "platform/Bytes.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>

namespace nebulo::loader {

// A negative width or height counts as 0. The row size and buffer use width_, which must stay
// declared before them.
FrameValueRows::FrameValueRows(TFileReader& reader, std::uint64_t dataStart, TFile* file, const TFitsHeaderValues& header)
    : reader_(reader), file_(file), dataStart_(dataStart), converter_(header),
      width_(static_cast<std::size_t>(std::max<std::int16_t>(header.width, 0))),
      height_(static_cast<std::size_t>(std::max<std::int16_t>(header.height, 0))),
      rowBytes_(width_ * BytesPerSample(header.sampleFormat)), values_(width_)
{
}

std::span<const float> FrameValueRows::NextRow()
{
    const auto row = reader_.TakeUpTo(rowBytes_);
    if (row.size() < rowBytes_) throw InOutError(kEndsInData);
    converter_.Convert(row.data(), width_, values_.data());
    return values_;
}

std::span<const float> FrameValueRows::RowAt(std::size_t y)
{
    const std::uint64_t offset = dataStart_ + static_cast<std::uint64_t>(y) * rowBytes_;
    if (file_ == nullptr) {
        reader_.Seek(offset);
        return NextRow();
    }
    // A plain file: only the row's bytes, where they stand.
    bytes_.resize(rowBytes_);
    // Leaves reader_ where it was, so sequential reading needs Rewind() first.
    if (FileReadAt(*file_, offset, bytes_.data(), rowBytes_) < rowBytes_) throw InOutError(kEndsInData);
    converter_.Convert(bytes_.data(), width_, values_.data());
    return values_;
}

void WriteCountsSamples(KeptValueRows& rows, const PassState& state, TMemoryStream& samples)
{
    const std::size_t width = rows.Width();
    rows.Rewind();
    samples.SetPosition(0);
    for (std::size_t y = 0; y < rows.Height(); ++y) {
        const auto row = rows.NextRow();
        // Row y fills bytes 2 x width x y onward, while its values start at 4 x width x y: at
        // width 100, row 1 writes 200 to 399 and reads from 400.
        std::uint8_t* out = samples.WriteSpan(width * 2).data();
        for (std::size_t x = 0; x < width; ++x) PutSample(out + 2 * x, std::isfinite(row[x]) ? CountsSample(row[x], state) : 0);
    }
}

bool RangeViewLikely(TValueRows& rows)
try {
    constexpr std::size_t kRows = 32, kValues = 8192;
    const std::size_t width = rows.Width(), height = rows.Height();
    const std::size_t rowsTaken = std::min(height, kRows);
    const std::size_t stride = std::max<std::size_t>(1, width * rowsTaken / kValues);
    std::vector<float> sample;
    bool fraction = false;
    for (std::size_t j = 0; j < rowsTaken; ++j) {
        // Takes the middle row of each of rowsTaken equal bands: of 100 rows, 32 are read, from
        // row 1 to row 98, in rising order as RowAt requires.
        const auto row = rows.RowAt((2 * j + 1) * height / (2 * rowsTaken));
        for (std::size_t x = stride / 2; x < width; x += stride) {
            if (!std::isfinite(row[x])) continue;
            sample.push_back(row[x]);
            fraction |= HasFraction(row[x]);
        }
    }
    if (sample.empty()) return false;
    auto quantile = [&sample](double q) {
        // The rank is cut to a whole index: 0.99 of 1000 values gives 989. Reordering the sample
        // does not disturb later calls.
        const auto at = static_cast<std::ptrdiff_t>(q * static_cast<double>(sample.size() - 1));
        std::nth_element(sample.begin(), sample.begin() + at, sample.end());
        return static_cast<double>(sample[static_cast<std::size_t>(at)]);
    };
    if (fraction && quantile(0.99) - quantile(0.01) < 96.0) return true;
    return quantile(0.995) - quantile(0.005) > 65535.0;
} catch (const NebuloError&) {
    return false; // a value that cannot be read: the passes raise what they meet, in file order
}

} // namespace nebulo::loader
