/*
 * Turns a frame's 16-bit samples into 8-bit RGB and counts them into one histogram for each
 * colour. The full-size and the sampled picture take their pixels from ColourAt, but the full-size
 * one sends the inner rows of a mosaic without blank pixels through MosaicRow, which gives the
 * same colours with fewer tests. Both interpolate samples and then look the result up, whereas
 * halving looks samples up first and averages brightnesses. Threads that share a large frame only
 * read it and the tables, and write rows or histograms of their own.
 */
#include "raster/ColourPicture.h"

#include "raster/Bands.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace nebulo {

namespace {

// i counts samples, not bytes. Putting the value together from two bytes works for either byte
// order and any alignment: 0x34, 0x12 give 0x1234. The result is at most 65535, so it indexes a
// table or histogram without a check.
inline std::uint32_t SampleAt(const std::uint8_t* plane, std::size_t i)
{
    return static_cast<std::uint32_t>(plane[2 * i] | plane[2 * i + 1] << 8);
}

// A mosaic pixel's colour the slow way: at the frame's edges and beside blank pixels.
TRgb MosaicPixelAtEdge(const TColourFrame& frame, const TColourTables& tables, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* plane = frame.planes[0].data();
    // An empty blank means that no pixel is blank, so it must not be indexed then.
    const bool masked = !frame.blank.empty();
    std::array<std::uint32_t, 3> sum{}, count{};
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
        const std::int32_t ny = y + dy;
        // Neighbours outside the frame are left out, not mirrored, so the divisor shrinks with
        // them: a corner pixel has three neighbours.
        if (ny < 0 || ny >= frame.height) continue;
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = x + dx;
            if ((dx == 0 && dy == 0) || nx < 0 || nx >= frame.width) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(nx);
            if (masked && frame.blank[n] != 0) continue;
            // The neighbour's own place in the 2 x 2 block gives its colour, so one loop serves
            // every arrangement of sites.
            const std::uint8_t c = frame.sites[static_cast<std::size_t>((ny & 1) * 2 + (nx & 1))];
            sum[c] += SampleAt(plane, n);
            ++count[c];
        }
    }
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x);
    const std::uint8_t own = frame.sites[static_cast<std::size_t>((y & 1) * 2 + (x & 1))];
    // A colour without a neighbour keeps this 0 and does not go through its table, whose entry for
    // 0 may be brighter.
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The pixel's own colour comes from its sample alone, although a green pixel has also
        // summed its green diagonals. Adding half the count rounds halves up: 10 and 13 give (23 +
        // 1) / 2 = 12.
        if (c == own) rgb[c] = tables[c][SampleAt(plane, i)];
        else if (count[c] != 0) rgb[c] = tables[c][(sum[c] + count[c] / 2) / count[c]];
    }
    return {rgb[0], rgb[1], rgb[2]};
}

// The colour of mosaic pixel x, y inside the frame (not on its edge), no pixel blank, by the
// bilinear formulas of a Bayer mosaic (which give what MosaicPixelAtEdge gives there), to p (O).
inline void MosaicInside(const TColourFrame& frame, const TColourTables& tables, std::int32_t x, std::int32_t y,
                         std::uint8_t* p)
{
    const auto width = static_cast<std::size_t>(frame.width);
    const auto ux = static_cast<std::size_t>(x);
    const std::uint8_t* row = frame.planes[0].data() + static_cast<std::size_t>(y) * width * 2;
    // The rows above and below are read without a test, as are the samples left and right, so the
    // caller must keep x and y off all four edges.
    const std::uint8_t* up = row - width * 2;
    const std::uint8_t* down = row + width * 2;
    // The two sites of this row; the parity of x chooses between them.
    const std::uint8_t* sites = frame.sites.data() + (y & 1) * 2;
    const std::uint8_t own = sites[ux & 1];
    const std::uint32_t self = SampleAt(row, ux), left = SampleAt(row, ux - 1), right = SampleAt(row, ux + 1);
    const std::uint32_t above = SampleAt(up, ux), below = SampleAt(down, ux);
    // The formulas rely on the two greens standing diagonally in the block: a red or blue pixel
    // then has green on all four sides and the opposite colour at its corners.
    if (own != 1) {
        // Red or blue: green from the four beside it, the other from the four diagonals.
        const std::uint32_t cross = (left + right + above + below + 2) >> 2;
        const std::uint32_t diagonal =
            (SampleAt(up, ux - 1) + SampleAt(up, ux + 1) + SampleAt(down, ux - 1) + SampleAt(down, ux + 1) + 2) >> 2;
        // 2 - own swaps red (0) and blue (2). The 2 added before the shift rounds halves up: 10,
        // 10, 11, 11 give (42 + 2) >> 2 = 11.
        p[own] = tables[own][self];
        p[1] = tables[1][cross];
        p[2 - own] = tables[2 - own][diagonal];
    } else {
        // Green: the row's other colour from left and right, the third from above and below.
        const std::uint8_t across = sites[(ux + 1) & 1];
        p[1] = tables[1][self];
        p[across] = tables[across][(left + right + 1) >> 1];
        // across is red or blue here, so 2 - across is the one that stands above and below.
        p[2 - across] = tables[2 - across][(above + below + 1) >> 1];
    }
}

// One row of a mosaic's picture, y inside the frame and not on its edge, no pixel blank: every
// pixel but the first and last by MosaicInside, those two the slow way.
void MosaicRow(const TColourFrame& frame, const TColourTables& tables, std::int32_t y, std::uint8_t* out)
{
    const TRgb first = MosaicPixelAtEdge(frame, tables, 0, y);
    out[0] = first.red, out[1] = first.green, out[2] = first.blue;
    for (std::int32_t x = 1; x + 1 < frame.width; ++x) MosaicInside(frame, tables, x, y, out + 3 * x);
    // In a frame one pixel wide the first pixel is also the last and is already written.
    if (frame.width > 1) {
        const TRgb last = MosaicPixelAtEdge(frame, tables, frame.width - 1, y);
        std::uint8_t* p = out + 3 * (frame.width - 1);
        p[0] = last.red, p[1] = last.green, p[2] = last.blue;
    }
}

} // namespace

void ColourHistograms(const TColourFrame& frame, std::array<TSampleHistogram, 3>& histograms)
{
    // Cleared before the size test, so that a frame without pixels gives empty histograms rather
    // than old counts.
    for (auto& h : histograms) h.fill(0);
    if (frame.width < 1 || frame.height < 1) return;
    const auto width = static_cast<std::size_t>(frame.width);
    const std::int64_t pixels = std::int64_t{frame.width} * frame.height;
    // Each band counts into histograms of its own: four for a mosaic (one for each site of the
    // 2 x 2 block, so that neighbouring pixels never wait on the same counter), three for planes.
    std::vector<std::unique_ptr<std::array<TSampleHistogram, 4>>> counts;
    std::vector<std::pair<std::int32_t, std::int32_t>> bandRows;
    const auto count = [&](std::array<TSampleHistogram, 4>& h, std::int32_t first, std::int32_t last) {
        for (auto& one : h) one.fill(0);
        const bool masked = !frame.blank.empty();
        for (std::int32_t y = first; y < last; ++y) {
            const std::size_t start = static_cast<std::size_t>(y) * width;
            const std::uint8_t* blank = masked ? frame.blank.data() + start : nullptr;
            if (frame.mosaic) {
                const std::uint8_t* row = frame.planes[0].data() + start * 2;
                // The parity of y picks the pair of histograms and the parity of x the one within
                // it: row 3 counts into h[2] and h[3], matching the order of frame.sites.
                TSampleHistogram& even = h[static_cast<std::size_t>((y & 1) * 2)];
                TSampleHistogram& odd = h[static_cast<std::size_t>((y & 1) * 2 + 1)];
                std::size_t x = 0;
                if (!masked) {
                    for (; x + 1 < width; x += 2) {
                        ++even[SampleAt(row, x)];
                        ++odd[SampleAt(row, x + 1)];
                    }
                    // An odd width leaves one pixel after the pairs, and its x is even.
                    if (x < width) ++even[SampleAt(row, x)];
                } else {
                    for (; x < width; ++x)
                        if (blank[x] == 0) ++((x & 1) ? odd : even)[SampleAt(row, x)];
                }
            } else {
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::uint8_t* row = frame.planes[c].data() + start * 2;
                    for (std::size_t x = 0; x < width; ++x)
                        if (!masked || blank[x] == 0) ++h[c][SampleAt(row, x)];
                }
            }
        }
    };
    // The bands are made first so that each thread owns its histograms.
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // No more bands than rows, so that none is empty.
    const auto bands = static_cast<std::int32_t>(
        pixels >= (std::int64_t{1} << 20) ? std::min<unsigned>(cores, static_cast<unsigned>(frame.height)) : 1u);
    for (std::int32_t band = 0; band < bands; ++band) {
        counts.push_back(std::make_unique<std::array<TSampleHistogram, 4>>());
        // Each band ends where the next begins, whatever the remainder: 10 rows in 4 bands give
        // 0-2, 2-5, 5-7 and 7-10, the ends exclusive.
        bandRows.emplace_back(frame.height * band / bands, frame.height * (band + 1) / bands);
    }
    std::vector<std::thread> helpers;
    // band is captured by value because the loop changes it while threads start; the rest is
    // captured by reference and outlives them, since they are joined below.
    for (std::size_t band = 1; band < counts.size(); ++band)
        helpers.emplace_back([&, band] { count(*counts[band], bandRows[band].first, bandRows[band].second); });
    count(*counts[0], bandRows[0].first, bandRows[0].second);
    for (auto& helper : helpers) helper.join();

    // The totals are added only after the join, by this thread alone, so they need no lock.
    for (const auto& band : counts) {
        for (std::size_t k = 0; k < (frame.mosaic ? 4u : 3u); ++k) {
            // For a mosaic k is a site, and both green sites add into histograms[1]; for planes k
            // is the colour itself, and the fourth histogram is not read.
            TSampleHistogram& into = histograms[frame.mosaic ? frame.sites[k] : k];
            const TSampleHistogram& from = (*band)[k];
            for (std::size_t v = 0; v < from.size(); ++v) into[v] += from[v];
        }
    }
}

TRgb ColourAt(const TColourFrame& frame, const TColourTables& tables, std::int32_t x, std::int32_t y)
{
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x);
    // Black directly, not by the tables, which may give sample 0 some brightness.
    if (!frame.blank.empty() && frame.blank[i] != 0) return {};
    if (!frame.mosaic)
        return {tables[0][SampleAt(frame.planes[0].data(), i)], tables[1][SampleAt(frame.planes[1].data(), i)],
                tables[2][SampleAt(frame.planes[2].data(), i)]};
    // MosaicInside does not look at blank, so one blank pixel anywhere sends every mosaic pixel
    // the slow way.
    if (x < 1 || y < 1 || x + 1 >= frame.width || y + 1 >= frame.height || !frame.blank.empty())
        return MosaicPixelAtEdge(frame, tables, x, y);
    std::array<std::uint8_t, 3> rgb{};
    MosaicInside(frame, tables, x, y, rgb.data());
    return {rgb[0], rgb[1], rgb[2]};
}

void WriteColourPicture(const TColourFrame& frame, const TColourTables& tables, std::uint8_t* target,
                        std::ptrdiff_t targetStride)
{
    if (frame.width < 1 || frame.height < 1) return;
    const bool fast = frame.mosaic && frame.blank.empty();
    // Interpolation at a band's border reads rows of the next band, but from the frame, which no
    // thread writes, so the bands leave no seam.
    InBands(frame.height, std::int64_t{frame.width} * frame.height, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            std::uint8_t* out = target + y * targetStride;
            if (fast && y > 0 && y + 1 < frame.height && frame.width > 2) {
                MosaicRow(frame, tables, y, out);
                continue;
            }
            for (std::int32_t x = 0; x < frame.width; ++x, out += 3) {
                const TRgb c = ColourAt(frame, tables, x, y);
                out[0] = c.red, out[1] = c.green, out[2] = c.blue;
            }
        }
    });
}

void WriteColourHalving(const TColourFrame& frame, const TColourTables& tables, std::uint8_t* target,
                        std::ptrdiff_t targetStride)
{
    // With an odd side nothing is written and target keeps what it held.
    if (frame.width < 2 || frame.height < 2 || frame.width % 2 != 0 || frame.height % 2 != 0) return;
    const auto width = static_cast<std::size_t>(frame.width);
    const std::int32_t rows = frame.height / 2;
    // Where each colour stands in a 2 x 2 block (index dy * 2 + dx): red, the two greens, blue.
    std::size_t red = 0, blue = 0;
    std::array<std::size_t, 2> green{};
    std::size_t greens = 0;
    // Sites {0, 1, 1, 2}, for example, give red 0, green {1, 2} and blue 3.
    for (std::size_t k = 0; k < 4; ++k) {
        if (frame.sites[k] == 0) red = k;
        else if (frame.sites[k] == 2) blue = k;
        else if (greens < 2) green[greens++] = k;
    }
    const bool masked = !frame.blank.empty();
    // The size is that of the whole frame, not of the halved picture, because every frame pixel is
    // read.
    InBands(rows, std::int64_t{frame.width} * frame.height, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t by = first; by < last; ++by) {
            std::uint8_t* out = target + by * targetStride;
            const std::size_t top = static_cast<std::size_t>(2 * by) * width;
            // The block's four samples in the order of sites; adding at moves all four to block
            // bx.
            const std::array<std::size_t, 4> offset{top, top + 1, top + width, top + width + 1};
            for (std::size_t bx = 0; bx < width / 2; ++bx, out += 3) {
                const std::size_t at = 2 * bx;
                const auto shown = [&](std::size_t k) { return !masked || frame.blank[offset[k] + at] == 0; };
                if (frame.mosaic) {
                    const std::uint8_t* plane = frame.planes[0].data();
                    const auto value = [&](std::size_t c, std::size_t k) -> std::uint32_t {
                        return shown(k) ? tables[c][SampleAt(plane, offset[k] + at)] : 0u;
                    };
                    out[0] = static_cast<std::uint8_t>(value(0, red));
                    out[1] = static_cast<std::uint8_t>((value(1, green[0]) + value(1, green[1]) + 1) >> 1);
                    out[2] = static_cast<std::uint8_t>(value(2, blue));
                } else {
                    for (std::size_t c = 0; c < 3; ++c) {
                        const std::uint8_t* plane = frame.planes[c].data();
                        // Starting at 2 rounds halves up. The divisor stays 4 when pixels are
                        // blank, which darkens the mean: three of 200 and one blank give 602 >> 2
                        // = 150.
                        std::uint32_t sum = 2;
                        for (std::size_t k = 0; k < 4; ++k)
                            if (shown(k)) sum += tables[c][SampleAt(plane, offset[k] + at)];
                        out[c] = static_cast<std::uint8_t>(sum >> 2);
                    }
                }
            }
        }
    });
}

void WriteColourSampled(const TColourFrame& frame, const TColourTables& tables, std::span<const std::uint32_t> sources,
                        std::int32_t width, std::int32_t height, std::uint8_t* target, std::ptrdiff_t targetStride)
{
    // Sources are not checked against the frame's height: each must be the marker for black or the
    // index of a pixel inside the frame.
    if (width < 1 || height < 1 || frame.width < 1) return;
    const auto frameWidth = static_cast<std::uint32_t>(frame.width);
    // The frame row of the last source, so that a row of sources from one frame row (all but a
    // few) needs no division.
    std::uint32_t rowStart = 0, rowNumber = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* out = target + y * targetStride;
        const std::uint32_t* source = sources.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            const std::uint32_t s = source[x];
            // Tested before any arithmetic, since the marker is not a frame index.
            if (s == 0xFFFFFFFFu) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            // The subtraction is unsigned, so a source before rowStart wraps to a huge value and
            // one comparison catches both sides. With width 100 and rowStart 200, source 250 stays
            // in row 2, while 150 wraps and moves to row 1.
            if (s - rowStart >= frameWidth) {
                rowNumber = s / frameWidth;
                rowStart = rowNumber * frameWidth;
            }
            const TRgb c = ColourAt(frame, tables, static_cast<std::int32_t>(s - rowStart), static_cast<std::int32_t>(rowNumber));
            out[0] = c.red, out[1] = c.green, out[2] = c.blue;
        }
    }
}

} // namespace nebulo
