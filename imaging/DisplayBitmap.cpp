// The display bitmap: an 8-bit Windows BMP with the grey palette, in which every source pixel's
// grey index fills its display cell.
//
// The bitmap is laid out as the pixel loop below would draw it: rows from the frame's last to its
// first, the pixels of a row from the first column to the last, and within a pixel every display
// column of its cell and, within it, every display row; display pixel (c, r) goes to byte
// E - r * S + c - 2 of the bitmap, E being its end and S its row length. Cells overlap, so a
// byte shows the pixel written to it last, and writes of display column 1 and of the columns
// beyond S + 1 spill onto the neighbouring rows of the pixel array. Writes that fall outside the
// pixel array are dropped: the palette is never overwritten and the bitmap never grows.
//
//   for y = rows down to 1, x = 1 to columns:
//     p = low byte of table[sample(x, y)]
//     for c = first to last column of cell(x, y), r = first to last row of cell(x, y):
//       if 1078 <= E - r * S + c - 2 < E: byte[E - r * S + c - 2] = p
//
// The same bytes are produced here without visiting every write. A cell's columns depend only on
// x and its rows only on y, so both are computed once per column and once per row. Within a
// source row, every display row receives the same line: display column c shows the last pixel
// whose cell covers it. A source row whose display rows are all drawn again by a later source row
// (a smaller y) is skipped, since every byte it writes is overwritten. Where column 1 of display
// row r and column S + 1 of display row r + 1 share a byte (likewise columns 2 and 3 with S + 2
// and S + 3), the pixel loop's last write comes from the right-hand column: cells never move left
// as x grows, and a cell is narrower than S + 1 columns, so the pixel covering column S + 1 comes
// after every pixel covering column 1. Drawing display rows top to bottom gives that byte the
// same pixel.
#include "imaging/NEBULOLIB.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace nebulo {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPixelArrayOffset = kFileHeaderSize + kInfoHeaderSize + 256 * 4; // 1078
constexpr std::int64_t kMaxPixelBytes = std::int64_t{256} << 20;

void Put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value)
{
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

// Headers and palette; the pixel array is zero.
void WriteHeaders(std::uint8_t* out, const TGreyPalette& palette, std::uint32_t width, std::uint32_t height,
                  std::uint32_t fileSize)
{
    std::memset(out, 0, kPixelArrayOffset);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out + 2, fileSize);
    Put32(out + 10, static_cast<std::uint32_t>(kPixelArrayOffset));
    Put32(out + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
    Put32(out + 18, width);  // rows need no filler bytes: the width is a multiple of 4
    Put32(out + 22, height); // positive: the bottom row comes first
    Put16(out + 26, 1);      // colour planes
    Put16(out + 28, 8);      // bits per pixel
    // Compression, pixel array size, resolutions and colour counts stay 0.
    std::uint8_t* entry = out + kFileHeaderSize + kInfoHeaderSize;
    for (const TPaletteEntry& colour : palette) {
        // Levels 0..63 to bytes 0..252, stored blue, green, red, 0.
        entry[0] = static_cast<std::uint8_t>(colour.blue * 4);
        entry[1] = static_cast<std::uint8_t>(colour.green * 4);
        entry[2] = static_cast<std::uint8_t>(colour.red * 4);
        entry[3] = 0;
        entry += 4;
    }
}

// The display cells of every column (first and last display column) and of every row.
struct TCellSpans {
    std::vector<std::int32_t> first, last; // index 0 for source column or row 1
};

// The display columns of the cells of source columns 1 .. drawnColumns of a frame of columns x
// rows at zoom; O: maxColumn, the last display column any reaches.
TCellSpans ColumnCells(std::int16_t rows, std::int16_t columns, float zoom, std::int32_t drawnColumns, std::int32_t& maxColumn)
{
    TCellSpans cells;
    maxColumn = 0;
    for (std::int32_t x = 1; x <= drawnColumns; ++x) {
        std::int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        ComputePixelCell(x, rows, columns, rows, zoom, c0, r0, c1, r1);
        cells.first.push_back(c0);
        cells.last.push_back(c1);
        maxColumn = std::max(maxColumn, c1);
    }
    return cells;
}

// For each display column 0..max, the last of the first `count` source columns (from 1) whose
// cell covers it, or 0 when none does.
std::vector<std::int32_t> LastCovering(const TCellSpans& cells, std::int32_t count, std::int32_t maxColumn)
{
    std::vector<std::int32_t> last(static_cast<std::size_t>(maxColumn) + 1, 0);
    for (std::int32_t x = 1; x <= count; ++x) {
        const auto i = static_cast<std::size_t>(x - 1);
        for (std::int32_t c = cells.first[i]; c <= cells.last[i]; ++c) last[static_cast<std::size_t>(c)] = x;
    }
    return last;
}

// Draws source row y, of which the pixels lastCovering names are present, into the pixel array.
// line is scratch room for one display line (indexed by display column).
void DrawRow(std::span<const std::uint8_t> rowSamples, const TStretchTable& table,
             const std::vector<std::int32_t>& lastCovering, std::int32_t firstRow, std::int32_t lastRow,
             std::int64_t stride, std::span<std::uint8_t> bitmap, std::vector<std::uint8_t>& line)
{
    // The line: display column c gets the grey of the last pixel covering it.
    const auto width = static_cast<std::int32_t>(lastCovering.size()) - 1;
    for (std::int32_t c = 1; c <= width; ++c) {
        const std::int32_t x = lastCovering[static_cast<std::size_t>(c)];
        if (x == 0) continue;
        const std::size_t at = static_cast<std::size_t>(x - 1) * 2;
        const auto v = static_cast<std::uint16_t>(rowSamples[at] | rowSamples[at + 1] << 8);
        line[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(table[v]);
    }

    const auto end = static_cast<std::int64_t>(bitmap.size());
    const auto arrayStart = static_cast<std::int64_t>(kPixelArrayOffset);
    for (std::int32_t r = firstRow; r <= lastRow; ++r) {
        // Display column c of display row r lands at base + c.
        const std::int64_t base = end - std::int64_t{r} * stride - 2;
        std::int32_t c = 1;
        while (c <= width) {
            // One run of covered columns, clipped to the pixel array.
            while (c <= width && lastCovering[static_cast<std::size_t>(c)] == 0) ++c;
            const std::int32_t runStart = c;
            while (c <= width && lastCovering[static_cast<std::size_t>(c)] != 0) ++c;
            const std::int64_t from = std::max<std::int64_t>(runStart, arrayStart - base);
            const std::int64_t to = std::min<std::int64_t>(c, end - base); // exclusive
            if (from < to)
                std::memcpy(bitmap.data() + base + from, line.data() + from, static_cast<std::size_t>(to - from));
        }
    }
}

} // namespace

void WriteDisplayBitmap(TMemoryStream& samples, const TGreyPalette& palette, std::int16_t rows, std::int16_t columns,
                        float zoom, const TStretchTable& table, TMemoryStream& bitmap)
{
    // Display size: the cell of the last pixel reaches farthest. Everything that can raise is
    // computed before the first byte is written.
    std::int32_t ignoredFirstColumn = 0, ignoredFirstRow = 0, width = 0, height = 0;
    ComputePixelCell(columns, rows, columns, rows, zoom, ignoredFirstColumn, ignoredFirstRow, width, height);
    // The row length and declared width: W less W mod 4 (0 below 4 display columns; the columns
    // beyond it spill onto the next row up).
    const std::int64_t stride = width - width % 4;
    const std::int64_t pixelBytes = std::int64_t{height} * stride;
    const std::int64_t fileSize = static_cast<std::int64_t>(kPixelArrayOffset) + pixelBytes;
    // A frame far taller than wide is widened to a square: one column of 32767 rows, a file of
    // 33 KB, would make a 2 GiB picture. Pictures beyond what the GUI toolkit's decoder accepts
    // (256 MiB) could not be shown anyway, so they are refused before anything is allocated. This
    // also keeps the file size field, which has 32 bits, in range.
    if (pixelBytes > kMaxPixelBytes)
        throw DisplayTooLarge("The frame of " + std::to_string(columns) + " x " + std::to_string(rows) +
                              " pixels would make a display picture of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels, too large to show");

    const std::int32_t drawnRows = rows >= 1 ? rows : 0;
    const std::int32_t drawnColumns = rows >= 1 && columns >= 1 ? columns : 0;
    TCellSpans rowCells;
    std::int32_t maxColumn = 0, maxRow = 0;
    const TCellSpans columnCells = ColumnCells(rows, columns, zoom, drawnColumns, maxColumn);
    for (std::int32_t y = 1; drawnColumns > 0 && y <= drawnRows; ++y) {
        std::int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        ComputePixelCell(columns, y, columns, rows, zoom, c0, r0, c1, r1);
        rowCells.first.push_back(r0);
        rowCells.last.push_back(r1);
        maxRow = std::max(maxRow, r1);
    }

    bitmap.SetPosition(0);
    const std::span<std::uint8_t> out = bitmap.WriteSpan(static_cast<std::size_t>(fileSize));
    WriteHeaders(out.data(), palette, static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(height),
                 static_cast<std::uint32_t>(fileSize));
    std::memset(out.data() + kPixelArrayOffset, 0, static_cast<std::size_t>(pixelBytes));
    if (drawnColumns == 0) {
        if (rows >= 1) samples.SetPosition(0);
        return;
    }

    const auto rowBytes = static_cast<std::size_t>(drawnColumns) * 2;
    const std::span<const std::uint8_t> stream = samples.Bytes();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(maxColumn) + 1, 0);
    const auto rowSamples = [&](std::int32_t y) {
        return stream.subspan(static_cast<std::size_t>(y - 1) * rowBytes);
    };
    const auto rowFirst = [&](std::int32_t y) { return rowCells.first[static_cast<std::size_t>(y - 1)]; };
    const auto rowLast = [&](std::int32_t y) { return rowCells.last[static_cast<std::size_t>(y - 1)]; };

    // The last row is drawn first, so a stream that is short anywhere is short there: its pixels
    // up to the first missing sample are drawn, and reading that sample fails.
    const std::size_t lastRowStart = static_cast<std::size_t>(drawnRows - 1) * rowBytes;
    if (stream.size() < lastRowStart + rowBytes) {
        const std::size_t present = stream.size() > lastRowStart ? (stream.size() - lastRowStart) / 2 : 0;
        if (present > 0) {
            const auto count = static_cast<std::int32_t>(present);
            DrawRow(rowSamples(drawnRows), table, LastCovering(columnCells, count, maxColumn), rowFirst(drawnRows),
                    rowLast(drawnRows), stride, out, line);
        }
        samples.SetPosition(lastRowStart + present * 2);
        throw StreamReadError();
    }

    // Which source rows still show: the smallest y covering each display row is drawn last there.
    std::vector<std::int32_t> shownBy(static_cast<std::size_t>(maxRow) + 1, 0);
    std::vector<bool> shows(static_cast<std::size_t>(drawnRows) + 1, false);
    for (std::int32_t y = 1; y <= drawnRows; ++y) {
        for (std::int32_t r = rowFirst(y); r <= rowLast(y); ++r) {
            auto& by = shownBy[static_cast<std::size_t>(r)];
            if (by == 0) {
                by = y;
                shows[static_cast<std::size_t>(y)] = true;
            }
        }
    }

    const std::vector<std::int32_t> lastCovering = LastCovering(columnCells, drawnColumns, maxColumn);
    for (std::int32_t y = drawnRows; y >= 1; --y) {
        if (shows[static_cast<std::size_t>(y)])
            DrawRow(rowSamples(y), table, lastCovering, rowFirst(y), rowLast(y), stride, out, line);
    }
    samples.SetPosition(rowBytes);
}

void MakeDisplayGeometry(std::int16_t rows, std::int16_t columns, float zoom, TDisplayGeometry& geometry)
{
    // The same geometry as WriteDisplayBitmap's.
    geometry = TDisplayGeometry();
    geometry.columns = columns;
    std::int32_t ignoredFirstColumn = 0, ignoredFirstRow = 0, width = 0, height = 0;
    ComputePixelCell(columns, rows, columns, rows, zoom, ignoredFirstColumn, ignoredFirstRow, width, height);
    const std::int64_t stride = width - width % 4;
    if (std::int64_t{height} * stride > kMaxPixelBytes)
        throw DisplayTooLarge("The frame would make a display picture too large to show");
    geometry.stride = static_cast<std::int32_t>(stride);
    geometry.height = height;
    const std::int32_t drawnRows = rows >= 1 ? rows : 0;
    const std::int32_t drawnColumns = rows >= 1 && columns >= 1 ? columns : 0;
    if (drawnColumns == 0) return;
    std::int32_t maxColumn = 0;
    const TCellSpans columnCells = ColumnCells(rows, columns, zoom, drawnColumns, maxColumn);
    geometry.lastCovering = LastCovering(columnCells, drawnColumns, maxColumn);
    for (std::int32_t y = 1; y <= drawnRows; ++y) {
        std::int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        ComputePixelCell(columns, y, columns, rows, zoom, c0, r0, c1, r1);
        geometry.rowFirst.push_back(r0);
        geometry.rowLast.push_back(r1);
    }
    geometry.rowsInOrder = std::is_sorted(geometry.rowFirst.begin(), geometry.rowFirst.end()) &&
                           std::is_sorted(geometry.rowLast.begin(), geometry.rowLast.end());
}

void DisplaySourceRows(const TDisplayGeometry& geometry, std::int32_t firstRow, std::int32_t count, std::uint32_t* who)
{
    const std::int64_t stride = geometry.stride;
    const std::int64_t lo = std::int64_t{firstRow} * stride, hi = std::int64_t{firstRow + count} * stride;
    std::fill(who, who + (hi - lo), kNoSource);
    if (geometry.lastCovering.empty() || stride == 0) return;
    const std::int64_t end = std::int64_t{geometry.height} * stride;
    const auto maxColumn = static_cast<std::int32_t>(geometry.lastCovering.size()) - 1;
    // The display rows whose writes can reach bytes lo .. hi - 1.
    const std::int64_t rLow = (end - 1 - hi) / stride, rHigh = (end - 2 + maxColumn - lo) / stride + 1;
    const auto columns = static_cast<std::uint32_t>(geometry.columns);
    // The writes of WriteDisplayBitmap in its order (the last source row first), each byte taking
    // the source pixel instead of its grey.
    // Cells move down as y grows: only the source rows from the first whose cell reaches rLow to
    // the last whose cell begins by rHigh can write here.
    auto yFirst = static_cast<std::int32_t>(
        std::lower_bound(geometry.rowLast.begin(), geometry.rowLast.end(), rLow) - geometry.rowLast.begin()) + 1;
    auto yLast = static_cast<std::int32_t>(
        std::upper_bound(geometry.rowFirst.begin(), geometry.rowFirst.end(), rHigh) - geometry.rowFirst.begin());
    if (!geometry.rowsInOrder) yFirst = 1, yLast = static_cast<std::int32_t>(geometry.rowFirst.size());
    for (std::int32_t y = yLast; y >= yFirst; --y) {
        const std::int32_t r0 = geometry.rowFirst[static_cast<std::size_t>(y - 1)];
        const std::int32_t r1 = geometry.rowLast[static_cast<std::size_t>(y - 1)];
        if (r1 < rLow || r0 > rHigh) continue;
        const std::uint32_t rowStart = static_cast<std::uint32_t>(y - 1) * columns;
        for (std::int64_t r = std::max<std::int64_t>(r0, rLow); r <= std::min<std::int64_t>(r1, rHigh); ++r) {
            const std::int64_t base = end - std::int64_t{r} * stride - 2;
            for (std::int32_t c = 1; c <= maxColumn; ++c) {
                const std::int32_t x = geometry.lastCovering[static_cast<std::size_t>(c)];
                const std::int64_t at = base + c;
                if (x != 0 && at >= lo && at < hi) who[at - lo] = rowStart + static_cast<std::uint32_t>(x - 1);
            }
        }
    }
}

} // namespace nebulo
