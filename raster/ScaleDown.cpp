// Area-averaging scaling in whole numbers. Along one axis, measure both pictures in units of
// 1 / (source size x target size) of the whole length: source pixel i then covers
// [i * T, (i + 1) * T) and target pixel t covers [t * S, (t + 1) * S), S and T being the source's
// and the target's size. The overlaps are whole numbers, the weights of one target pixel add up
// to S, and a target pixel's value is the sum of weight x weight x value over the source pixels
// under it, divided by S_width x S_height. The two axes are done one after the other: first the
// rows of each target row are summed (a plain weighted sum of whole rows, which a compiler
// vectorises), then the columns of that sum.
#include "raster/ScaleDown.h"

#include "raster/RoundedDivision.h"

#include "platform/Vectorize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace nebulo {

namespace {

// The source pixels under target pixels first .. first + count - 1 along one axis, and their
// weights; index 0 is target pixel first.
struct TSpans {
    std::vector<std::int32_t> first;   // the first source pixel under target pixel t
    std::vector<std::uint32_t> begin;  // weights of t: weights[begin[t]] .. weights[begin[t + 1] - 1]
    std::vector<std::uint32_t> weights;
};

TSpans MakeSpans(std::int32_t sourceSize, std::int32_t targetSize, std::int32_t firstTarget, std::int32_t count)
{
    const std::int64_t s = sourceSize, t = targetSize;
    TSpans spans;
    spans.first.resize(static_cast<std::size_t>(count));
    spans.begin.reserve(static_cast<std::size_t>(count) + 1);
    spans.weights.reserve(static_cast<std::size_t>(count) + static_cast<std::size_t>(s * count / t) + 1);
    for (std::int64_t x = 0; x < count; ++x) {
        const std::int64_t start = (firstTarget + x) * s, end = start + s;
        const std::int64_t firstSource = start / t, lastSource = (end - 1) / t;
        spans.first[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(firstSource);
        spans.begin.push_back(static_cast<std::uint32_t>(spans.weights.size()));
        for (std::int64_t i = firstSource; i <= lastSource; ++i)
            spans.weights.push_back(static_cast<std::uint32_t>(std::min(end, (i + 1) * t) - std::max(start, i * t)));
    }
    spans.begin.push_back(static_cast<std::uint32_t>(spans.weights.size()));
    return spans;
}

// sum[i] += weight * in[i] for a line of bytes: the rows under one target row.
template <typename Sum>
NEBULO_VECTOR_CLONES void AddWeightedLine(const std::uint8_t* __restrict in, std::size_t count, Sum weight,
                                          Sum* __restrict sum)
{
    for (std::size_t i = 0; i < count; ++i) sum[i] += weight * in[i];
}

// The RGB bytes of source columns first .. first + count - 1 of one row. An RGB picture hands
// out its own row; a picture of palette indices looks them up into scratch, once for a row that
// two target rows share.
struct TRgbRows {
    const TRgbView& source;
    const std::uint8_t* Row(std::int32_t row, std::int32_t first, std::size_t)
    {
        return source.first + row * source.stride + std::ptrdiff_t{first} * 3;
    }
};

struct TIndexedRows {
    const TIndexedView& source;
    std::array<std::uint32_t, 256> colours{}; // each palette entry's 3 bytes and a fourth
    std::vector<std::uint8_t> scratch;
    std::int32_t held = -1;
    explicit TIndexedRows(const TIndexedView& view) : source(view)
    {
        for (std::size_t i = 0; i < 256; ++i) std::memcpy(&colours[i], &view.palette[i], 3);
    }
    const std::uint8_t* Row(std::int32_t row, std::int32_t first, std::size_t count)
    {
        if (row != held) {
            // Four bytes stored for each pixel, the next pixel's store over the fourth: one store
            // a pixel, and room for the last one's extra byte.
            scratch.resize(count * 3 + 1);
            const std::uint8_t* in = source.first + row * source.stride + first;
            std::uint8_t* out = scratch.data();
            for (std::size_t x = 0; x < count; ++x, out += 3) std::memcpy(out, &colours[in[x]], 4);
            held = row;
        }
        return scratch.data();
    }
};

// Sum is wide enough for a line of rows (255 x the source height); Total for a whole target
// pixel (255 x the source width x the source height).
template <typename Sum, typename Total, bool kMagic, typename Rows>
void Scale(Rows& rows, std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width, std::int32_t height,
           const TRegion& region, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    const TSpans columns = MakeSpans(sourceWidth, width, region.left, region.width);
    const TSpans lines = MakeSpans(sourceHeight, height, region.top, region.height);
    // The source columns under the region.
    const std::int32_t firstColumn = columns.first.front();
    const std::int32_t lastColumn = columns.first.back() +
                                    static_cast<std::int32_t>(columns.begin.back() - columns.begin[columns.begin.size() - 2]) - 1;
    const auto count = static_cast<std::size_t>(lastColumn - firstColumn + 1);
    const std::size_t lineBytes = count * 3;
    // The column weights laid out kSpan to a target pixel (the widest span; narrower ones padded
    // with weight 0), so that the column pass runs the same steps for every pixel instead of
    // a loop whose length changes from one pixel to the next. The line has room for the padding.
    std::size_t span = 1;
    for (std::size_t t = 0; t + 1 < columns.begin.size(); ++t)
        span = std::max<std::size_t>(span, columns.begin[t + 1] - columns.begin[t]);
    std::vector<Sum> line(lineBytes + span * 3);
    std::vector<std::uint32_t> padded(static_cast<std::size_t>(region.width) * span, 0);
    std::vector<std::size_t> at(static_cast<std::size_t>(region.width));
    for (std::size_t t = 0; t < at.size(); ++t) {
        at[t] = static_cast<std::size_t>(columns.first[t] - firstColumn) * 3;
        for (std::uint32_t k = columns.begin[t]; k < columns.begin[t + 1]; ++k)
            padded[t * span + (k - columns.begin[t])] = columns.weights[k];
    }
    const TRoundedDivisor divisor(std::int64_t{sourceWidth} * sourceHeight);

    // Target pixels from the line, kSpan weights each (0: the span read at run time).
    const auto columnPass = [&]<std::size_t kSpan>(std::uint8_t* out) {
        const std::size_t n = kSpan != 0 ? kSpan : span;
        const std::uint32_t* weights = padded.data();
        for (std::size_t t = 0; t < at.size(); ++t, weights += n, out += 3) {
            Total red = 0, green = 0, blue = 0;
            const Sum* column = line.data() + at[t];
            for (std::size_t k = 0; k < n; ++k, column += 3) {
                const Total weight = weights[k];
                red += weight * column[0];
                green += weight * column[1];
                blue += weight * column[2];
            }
            out[0] = divisor.Rounded<kMagic>(red);
            out[1] = divisor.Rounded<kMagic>(green);
            out[2] = divisor.Rounded<kMagic>(blue);
        }
    };

    for (std::int32_t y = 0; y < region.height; ++y) {
        // The source rows under target row y, weighted, summed channel by channel.
        std::fill(line.begin(), line.end(), Sum{0});
        const auto ty = static_cast<std::size_t>(y);
        for (std::uint32_t k = lines.begin[ty]; k < lines.begin[ty + 1]; ++k) {
            const auto row = lines.first[ty] + static_cast<std::int32_t>(k - lines.begin[ty]);
            AddWeightedLine<Sum>(rows.Row(row, firstColumn, count), lineBytes, lines.weights[k], line.data());
        }
        // Then the columns of that line under each target pixel.
        std::uint8_t* out = target + y * targetStride;
        switch (span) {
        case 1: columnPass.template operator()<1>(out); break;
        case 2: columnPass.template operator()<2>(out); break;
        case 3: columnPass.template operator()<3>(out); break;
        case 4: columnPass.template operator()<4>(out); break;
        default: columnPass.template operator()<0>(out); break;
        }
    }
}

// Chooses the sums: 32 bits where they cannot overflow. They hold up to 255 x the source height
// for a line of rows, and 255 x the source's area (plus half of it, for rounding) for a target
// pixel.
template <typename Rows>
void ScaleRegion(Rows& rows, std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                 std::int32_t height, const TRegion& region, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    if (width < 1 || height < 1 || sourceWidth < 1 || sourceHeight < 1 || region.width < 1 || region.height < 1) return;
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    const auto rowsHeight = static_cast<std::uint64_t>(sourceHeight);
    const std::uint64_t area = static_cast<std::uint64_t>(sourceWidth) * rowsHeight;
    const bool magic = TRoundedDivisor::Magic(static_cast<std::int64_t>(area));
    if (256 * area <= kMax32 && magic)
        Scale<std::uint32_t, std::uint32_t, true>(rows, sourceWidth, sourceHeight, width, height, region, target, targetStride);
    else if (256 * area <= kMax32)
        Scale<std::uint32_t, std::uint32_t, false>(rows, sourceWidth, sourceHeight, width, height, region, target, targetStride);
    else if (255 * rowsHeight <= kMax32 && magic)
        Scale<std::uint32_t, std::uint64_t, true>(rows, sourceWidth, sourceHeight, width, height, region, target, targetStride);
    else if (255 * rowsHeight <= kMax32)
        Scale<std::uint32_t, std::uint64_t, false>(rows, sourceWidth, sourceHeight, width, height, region, target, targetStride);
    else
        Scale<std::uint64_t, std::uint64_t, false>(rows, sourceWidth, sourceHeight, width, height, region, target, targetStride);
}

} // namespace

void ScaleDownRgb(const TRgbView& source, std::int32_t width, std::int32_t height, std::uint8_t* target,
                  std::ptrdiff_t targetStride)
{
    if (width < 1 || height < 1 || source.width < 1 || source.height < 1) return;
    if (width == source.width && height == source.height) {
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(target + y * targetStride, source.first + y * source.stride, static_cast<std::size_t>(width) * 3);
        return;
    }
    TRgbRows rows{source};
    ScaleRegion(rows, source.width, source.height, width, height, {0, 0, width, height}, target, targetStride);
}

void ScaleDownRgbRegion(const TRgbView& source, std::int32_t width, std::int32_t height, const TRegion& region,
                        std::uint8_t* target, std::ptrdiff_t targetStride)
{
    TRgbRows rows{source};
    ScaleRegion(rows, source.width, source.height, width, height, region, target, targetStride);
}

void ScaleDownIndexedRegion(const TIndexedView& source, std::int32_t width, std::int32_t height, const TRegion& region,
                            std::uint8_t* target, std::ptrdiff_t targetStride)
{
    TIndexedRows rows(source);
    ScaleRegion(rows, source.width, source.height, width, height, region, target, targetStride);
}

} // namespace nebulo
