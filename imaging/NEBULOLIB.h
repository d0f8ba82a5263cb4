// Nebulo's image routines: telling FITS files from other files, reading a FITS header and its
// samples into 16-bit form, and rendering the samples into an 8-bit grey bitmap.
//
// The sample stream that connects them is a TMemoryStream of unsigned 16-bit samples, 2 bytes
// each with the low byte first, width samples per row, the rows in file order.
#pragma once

#include "imaging/NEBULODEF.h"
#include "platform/FileAccess.h"
#include "platform/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nebulo {

// ---------------------------------------------------------------------------------------------
// File kind detection

// Classifies the file at path (I: path). O: kindText is one of the recognised kinds (".FTS",
// ".ST4", ".PX", ".PIX", ".SLX", ".AST", ".STX", ".CCW", ".MPS") with unrecognised cleared, or
// the upper-cased extension of the path with unrecognised set. A file that cannot be opened is
// simply unrecognised; a read error after opening raises InOutError. Only a ".FTS" answer with
// unrecognised clear is read as FITS.
void DetectFileKind(const std::string& path, std::string& kindText, bool& unrecognised);

// ---------------------------------------------------------------------------------------------
// FITS header stage

// What the header gives the sample stage and the summary. Start values as for a header that
// names none of the keywords.
struct TFitsHeaderValues {
    int sampleFormat = 16;      // 8, 16, 32 (BITPIX -32) or 64 (BITPIX -64)
    std::int16_t width = 0;     // NAXIS1
    std::int16_t height = 0;    // NAXIS2
    float bscale = 1.0f;        // BSCALE, less 65535 when above 65535
    float bzero = 0.0f;         // BZERO, less 65535 when above 65535, then less 32768 when above
    float dateCode = 0.0f;      // (year * 16 + month) * 32 + day, each step rounded to single
    float timeOfDay = 0.0f;     // (hours * 60 + minutes) * 60 + seconds, each step rounded
    float exposure = 0.0f;      // seconds; whole seconds from 60 s on
    float ccdTemperature = 0.0f;
};

// Reads the header card by card from the reader's position (the start of the file) up to its
// END card and the rest of END's 2880-byte block.
// O: lines receives every card, upper-cased, entry n - 1 for card n (the table grows as needed);
//    lineCount becomes 36 times the number of header blocks once the header is read to its end;
//    values receives the keywords' values.
// Gives false when a mandatory keyword is refused: the "FITS Error: " message has been shown in
// an error box and the caller ends the read. Cards after END that are not blank show the
// information message once. A file that ends before the header's block does raises InOutError.
// On success the reader stands at the first data byte.
bool ReadFitsHeader(TFileReader& reader, THeaderLines& lines, std::size_t& lineCount, TFitsHeaderValues& values);

// ---------------------------------------------------------------------------------------------
// FITS sample loader

// Reads the FITS file at path into samples (I: path; the caller passes an empty stream).
// O: height and width (NAXIS2, NAXIS1), the observation values (0 when the header lacks them),
//    headerLines and headerLineCount (see ReadFitsHeader), failed.
// Every sample is scaled by BSCALE and BZERO into single precision; values outside 0..65535 make
// the frame be read again with offsets that shift them into range, until a pass needs no
// clipping or another pass would repeat the last one (its samples are then clamped).
// failed is set when the file cannot be opened (nothing shown) or its header was refused (the
// message was shown); then nothing in samples is to be used. A file that ends before its data do
// raises InOutError; a pixel that is not a number, a value beyond single precision or too far
// out of range for a 64-bit whole number raises InvalidFloatOp or FloatOverflow. failed stays
// set when an error is raised.
void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, bool& failed);

// ---------------------------------------------------------------------------------------------
// Display rendering

// Display levels: the sample values at the 1st and 99th percentile of the first rows x columns
// samples of the stream (read from position 0; the position ends behind the last sample read).
// O: low is the first value v whose cumulative count C(v) has C(v) * 100 > N, high the first with
// C(v) * 100 > N * 99. With no samples (rows or columns below 1) low is 65535 and high 0.
// A stream holding fewer samples raises StreamReadError and sets neither level.
void ComputeDisplayLevels(TMemoryStream& samples, std::int16_t rows, std::int16_t columns, std::uint16_t& low,
                          std::uint16_t& high);

// Fills every entry 0..65535 of table with a linear ramp from valueAtLow at the low level to
// valueAtHigh at the high level, held constant beyond either level; levels in reverse order or
// equal are allowed. The divisor |high - low| / (valueAtHigh - valueAtLow) and every quotient are
// divided in 80-bit extended precision, stored as double and then truncated: that decides the
// entries where the exact quotient is whole. Equal output values divide by zero and leave the
// table unchanged: FloatZeroDivide, or InvalidFloatOp when the levels are equal too (0 / 0).
void BuildStretchTable(TStretchTable& table, std::uint16_t low, std::uint16_t high, std::int16_t valueAtLow,
                       std::int16_t valueAtHigh);

// The zoom factor for a frame width: 1.0, or from 290, 500, 750 and 1000 columns on 1.1, 0.5,
// 0.45 and 0.4 as single-precision values.
float ChooseZoomFactor(std::int16_t width);

// The display cell of source pixel (column, row), both from 1, of a frame of columns x rows at
// the given zoom factor. O: first and last display column and row, from 1, both ends included;
// 32-bit, so that a frame far taller than wide gets its true display size.
// A frame with 0 rows and at least one column (or the reverse) raises FloatZeroDivide; a zoom that
// is not a number or infinite raises InvalidFloatOp, a cell beyond 32 bits FloatOverflow.
void ComputePixelCell(std::int32_t column, std::int32_t row, std::int16_t columns, std::int16_t rows, float zoom,
                      std::int32_t& firstColumn, std::int32_t& firstRow, std::int32_t& lastColumn,
                      std::int32_t& lastRow);

// Renders rows x columns samples into an 8-bit palette BMP written to bitmap from position 0:
// each sample is looked up in table (the low byte of its entry is the grey index) and fills the
// sample's display cell; where cells overlap, the pixel drawn last shows (rows are drawn from the
// last to the first). The bitmap is exactly 1078 + H x S bytes, H being the display height and S
// the display width rounded down to a multiple of 4; writes that would fall outside its pixel
// array are dropped. The bitmap's position ends behind it, the samples' behind the first row.
// A stream holding fewer samples raises StreamReadError while the last row is drawn; a frame of
// 0 rows and at least one column (or the reverse) raises FloatZeroDivide, and a display picture
// above 256 MiB (which no decoder would take) DisplayTooLarge ("... too large to show"), before
// anything is written.
void WriteDisplayBitmap(TMemoryStream& samples, const TGreyPalette& palette, std::int16_t rows, std::int16_t columns,
                        float zoom, const TStretchTable& table, TMemoryStream& bitmap);

} // namespace nebulo
