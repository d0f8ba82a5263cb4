// Display geometry: how large a frame is shown (the zoom factor chosen from its width and two
// aspect factors from its shape) and which display pixels each source pixel covers.
#include "imaging/NEBULOLIB.h"

#include "platform/FloatChecks.h"

#include <cstdint>
#include <limits>
#include <string>

namespace nebulo {

float ChooseZoomFactor(std::int16_t width)
{
    // Narrow frames are shown as they are, frames from 290 columns enlarged a little, wider ones
    // reduced. The factors are single-precision values: 0.45f is just below 0.45, and that
    // decides cells (20 x 0.45f is just below 9).
    float zoom = 1.0f;
    if (width >= 290) zoom = 1.1f;
    if (width >= 500) zoom = 0.5f;
    if (width >= 750) zoom = 0.45f;
    if (width >= 1000) zoom = 0.4f;
    return zoom;
}

namespace {

// T(index x zoom x factor) and T(zoom x factor), formed in 80-bit extended precision: the
// product of a 16-bit whole number and two single-precision values needs at most 63 bits of
// mantissa and is exact there, while in double precision it can round up onto a whole number
// that the exact product lies just below. Cells are 32-bit: a frame far taller than wide is
// widened by a large column factor and reaches display columns beyond 32767.
std::int32_t CellStart(std::int32_t index, float zoom, float factor)
{
    const long double product = static_cast<long double>(index) * zoom * factor;
    const std::int64_t start = Trunc64(product);
    if (start > std::numeric_limits<std::int32_t>::max() || start < std::numeric_limits<std::int32_t>::min())
        throw FloatOverflow();
    return static_cast<std::int32_t>(start);
}

} // namespace

void ComputePixelCell(std::int32_t column, std::int32_t row, std::int16_t columns, std::int16_t rows, float zoom,
                      std::int32_t& firstColumn, std::int32_t& firstRow, std::int32_t& lastColumn,
                      std::int32_t& lastRow)
{
    // Aspect factors, divided (and for the row factor multiplied by 0.75) in extended precision,
    // then stored as single precision. A portrait frame is widened to a square; a landscape frame
    // is shown three quarters as high as wide, whatever its own proportions. A frame of 0 rows
    // and some columns (or the reverse) divides by zero and raises FloatZeroDivide.
    if ((columns == 0 && rows > 0) || (rows == 0 && columns > 0))
        throw FloatZeroDivide("Floating point division by zero: a frame of " + std::to_string(columns) + " x " +
                              std::to_string(rows) + " pixels has no display size");
    float columnFactor = 1.0f;
    float rowFactor = 1.0f;
    if (rows > columns) columnFactor = ToSingle(Divide(rows, columns));
    if (rows < columns) rowFactor = ToSingle(Divide(columns, rows) * 0.75L);

    const std::int32_t a = CellStart(column, zoom, columnFactor);
    const std::int32_t b = CellStart(row, zoom, rowFactor);
    // The cell's extent is computed from the unclamped start, then all four ends are raised to 1.
    // Sums in 64 bits: a start near the 32-bit limit plus its extent must not wrap.
    const std::int64_t c1 = std::int64_t{a} + CellStart(1, zoom, columnFactor);
    const std::int64_t r1 = std::int64_t{b} + CellStart(1, zoom, rowFactor);
    if (c1 > std::numeric_limits<std::int32_t>::max() || r1 > std::numeric_limits<std::int32_t>::max())
        throw FloatOverflow();
    firstColumn = a < 1 ? 1 : a;
    firstRow = b < 1 ? 1 : b;
    lastColumn = c1 < 1 ? 1 : static_cast<std::int32_t>(c1);
    lastRow = r1 < 1 ? 1 : static_cast<std::int32_t>(r1);
}

} // namespace nebulo
