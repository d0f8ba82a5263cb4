// Display geometry: the zoom factor chosen from the width, and the display cell of a source pixel.
#include "imaging/NEBULOLIB.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace nebulo {
namespace {

struct Cell {
    std::int32_t firstColumn, lastColumn, firstRow, lastRow;
    bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "columns " << c.firstColumn << "-" << c.lastColumn << ", rows " << c.firstRow << "-" << c.lastRow;
}

Cell CellOf(std::int32_t column, std::int32_t row, std::int16_t columns, std::int16_t rows, float zoom)
{
    Cell cell{-7, -7, -7, -7};
    ComputePixelCell(column, row, columns, rows, zoom, cell.firstColumn, cell.firstRow, cell.lastColumn, cell.lastRow);
    return cell;
}

// Display width and height: the last column and row of the frame's last pixel.
std::pair<std::int32_t, std::int32_t> DisplaySize(std::int16_t columns, std::int16_t rows)
{
    const Cell last = CellOf(columns, rows, columns, rows, ChooseZoomFactor(columns));
    return {last.lastColumn, last.lastRow};
}

TEST(DisplayGeometry, ZoomFactorFromTheWidth)
{
    struct Case {
        std::int16_t width;
        double zoom; // the exact single-precision value
    };
    const Case cases[] = {
        {-5, 1.0},
        {0, 1.0},
        {289, 1.0},
        {290, 1.10000002384185791015625},
        {499, 1.10000002384185791015625},
        {500, 0.5},
        {749, 0.5},
        {750, 0.449999988079071044921875},
        {999, 0.449999988079071044921875},
        {1000, 0.4000000059604644775390625},
        {32767, 0.4000000059604644775390625},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<double>(ChooseZoomFactor(c.width)), c.zoom) << "width " << c.width;
}

TEST(DisplayGeometry, DisplaySizeOfFrames)
{
    struct Case {
        std::int16_t columns, rows;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {100, 100, 101, 101},
        {289, 200, 290, 217}, // row factor 1.08375
        {290, 200, 320, 240}, // zoom 1.1, row factor 1.0875
        {384, 288, 423, 317},
        {400, 200, 441, 331}, // row factor 1.5
        {200, 400, 402, 401}, // column factor 2
        {512, 512, 256, 256},
        {765, 510, 344, 258}, // zoom 0.45, row factor 1.125
        {1000, 1000, 400, 400},
        {1530, 1020, 612, 459},
        {0, 0, 1, 1}, // both factors 1, every end raised to 1
        // Frames far taller than wide reach display columns beyond 32767 and keep them.
        {1, 16384, 32768, 16385},
        {290, 29688, 32768, 32657},
        {1, 32767, 65534, 32768},
        {32767, 1, 13106, 19660}, // row factor 24575.25 at zoom 0.4
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplaySize(c.columns, c.rows), std::make_pair(c.width, c.height)) << c.columns << " x " << c.rows;
}

TEST(DisplayGeometry, CellsOfSinglePixels)
{
    struct Case {
        std::int32_t column, row;
        std::int16_t columns, rows;
        Cell cell;
    };
    const Case cases[] = {
        {1, 1, 100, 100, {1, 2, 1, 2}},
        {100, 100, 100, 100, {100, 101, 100, 101}},
        {50, 7, 100, 100, {50, 51, 7, 8}},
        // Cells narrower than a display pixel: three columns fall on column 1.
        {1, 1, 512, 512, {1, 1, 1, 1}},
        {2, 1, 512, 512, {1, 1, 1, 1}},
        {3, 1, 512, 512, {1, 1, 1, 1}},
        {4, 1, 512, 512, {2, 2, 1, 1}},
        // 20 x 0.45f is just below 9 (20 x 0.45 would be 9).
        {20, 20, 765, 510, {8, 8, 10, 10}},
        // Column factor 2: each cell three columns wide, starting at 2 x column.
        {1, 1, 200, 400, {2, 4, 1, 2}},
        {200, 400, 200, 400, {400, 402, 400, 401}},
        // Zoom 1.1: cells two pixels wide that sometimes overlap and sometimes touch.
        {9, 9, 384, 288, {9, 10, 9, 10}},
        {10, 10, 384, 288, {11, 12, 11, 12}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellOf(c.column, c.row, c.columns, c.rows, ChooseZoomFactor(c.columns)), c.cell)
            << "pixel (" << c.column << ", " << c.row << ") of " << c.columns << " x " << c.rows;
}

TEST(DisplayGeometry, ZeroRowsOrColumnsDivideByZero)
{
    EXPECT_THROW(CellOf(1, 1, 5, 0, 1.0f), FloatZeroDivide);
    EXPECT_THROW(CellOf(1, 1, 0, 5, 1.0f), FloatZeroDivide);
}

TEST(DisplayGeometry, ProductsThatHaveNoCell)
{
    EXPECT_THROW(CellOf(1, 1, 10, 10, std::numeric_limits<float>::quiet_NaN()), InvalidFloatOp);
    EXPECT_THROW(CellOf(1, 1, 10, 10, std::numeric_limits<float>::infinity()), InvalidFloatOp);
    // 32767 x 10^6 does not fit a 32-bit cell.
    EXPECT_THROW(CellOf(32767, 1, 32767, 32767, 1.0e6f), FloatOverflow);
}

} // namespace
} // namespace nebulo
