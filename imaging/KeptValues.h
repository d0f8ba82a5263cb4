// The frame's values after BSCALE and BZERO for the range view: kept from the counts view's first
// pass in the sample stream's own room, or read again from the frame's bytes; and the counts
// view's samples written over kept values. Internal to the loader.
#pragma once

#include "imaging/FormatRows.h"
#include "imaging/FrameValues.h"
#include "imaging/SampleArithmetic.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nebulo::loader {

// The values of the counts view's first pass, kept as they come in the sample stream's own room
// (4 bytes a pixel) so that the range view needs no second read of the file; the passes write
// their samples into one row of scratch meanwhile. Kept only where the range view is likely (see
// RangeViewLikely). The samples of the view taken are then written over the values, row by row.
class ValueKeeper {
public:
    // I: header, the frame's; pixels, width x height. samples: the stream whose room is taken
    // (from position 0).
    ValueKeeper(const TFitsHeaderValues& header, TMemoryStream& samples, std::size_t pixels)
        : converter_(header), width_(static_cast<std::size_t>(header.width)), samples_(samples)
    {
        samples_.SetPosition(0);
        samples_.Reserve(pixels * sizeof(float));
    }

    // Room for the next row's values.
    float* NextRow() { return reinterpret_cast<float*>(samples_.WriteSpan(width_ * sizeof(float)).data()); }
    // Fills that room from the row's bytes.
    void Convert(const std::uint8_t* bytes, float* row) { converter_.Convert(bytes, width_, row); }

    // The values kept, row after row (until samples are written over them).
    const float* Values() const { return reinterpret_cast<const float*>(samples_.Bytes().data()); }

private:
    ValueConverter converter_;
    std::size_t width_;
    TMemoryStream& samples_;
};

// The values kept by a ValueKeeper, row by row. Samples written over them from the stream's
// start (2 bytes a value) cover only rows already read, but the first row's own: that row is
// handed out from a copy.
class KeptValueRows final : public TValueRows {
public:
    KeptValueRows(const float* values, std::size_t width, std::size_t height)
        : values_(values), width_(width), height_(height), first_(values, values + width)
    {
    }

    std::size_t Width() const override { return width_; }
    std::size_t Height() const override { return height_; }
    void Rewind() override { next_ = 0; }
    std::span<const float> NextRow() override { return RowAt(next_++); }
    std::span<const float> RowAt(std::size_t y) override
    {
        return y == 0 ? std::span<const float>(first_) : std::span<const float>(values_ + y * width_, width_);
    }

private:
    const float* values_;
    std::size_t width_, height_, next_ = 0;
    std::vector<float> first_;
};

// The frame's values read again from its bytes for the range view, row by row.
class FrameValueRows final : public TValueRows {
public:
    // I: reader, the frame's bytes; dataStart, where its data begin; file, the plain file behind
    // the reader when there is one (rows out of order are then read where they stand), else null.
    FrameValueRows(TFileReader& reader, std::uint64_t dataStart, TFile* file, const TFitsHeaderValues& header);

    std::size_t Width() const override { return width_; }
    std::size_t Height() const override { return height_; }
    void Rewind() override { reader_.Seek(dataStart_); }
    std::span<const float> NextRow() override;
    std::span<const float> RowAt(std::size_t y) override;

private:
    TFileReader& reader_;
    TFile* file_;
    std::uint64_t dataStart_;
    ValueConverter converter_;
    std::size_t width_, height_, rowBytes_;
    std::vector<float> values_;
    std::vector<std::uint8_t> bytes_;
};

// The counts view's samples written over kept values (I: rows; state, the last pass's offsets),
// as the last pass wrote them (blank pixels 0), from the stream's start. The caller cuts the
// stream to them.
void WriteCountsSamples(KeptValueRows& rows, const PassState& state, TMemoryStream& samples);

// Whether the range view is likely, from the values of a few rows spread over the frame: values
// with a fraction whose 1 % and 99 % quantiles lie close (the counts view's levels would), or
// quantiles 0.5 % and 99.5 % further apart than 65535 (the counts view would clamp). Only a
// guess, to decide whether the first pass keeps the values; the choice itself is exact.
bool RangeViewLikely(TValueRows& rows);

} // namespace nebulo::loader
