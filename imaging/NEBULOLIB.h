// Nebulo's image routines: telling FITS files from other files, reading a FITS header and its
// samples into 16-bit form, and rendering the samples into an 8-bit grey bitmap.
//
// The sample stream that connects them is a TMemoryStream of unsigned 16-bit samples, 2 bytes
// each with the low byte first, width samples per row, the rows in file order.
#pragma once

#include "imaging/NEBULODEF.h"
#include "platform/FileAccess.h"
#include "platform/MemoryStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nebulo {

struct TFrameAccess;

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
// The order of a frame's rows as its header's ROWORDER card gives it: 'TOP-DOWN' (the first row
// stored is the picture's top row) or 'BOTTOM-UP' (its bottom row); unset without the card or
// with another value.
enum class TRowOrder : std::uint8_t { Unset, TopDown, BottomUp };

struct TFitsHeaderValues {
    int sampleFormat = 16;      // the BITPIX: 8, 16, 32, 64 (integers), -32 or -64 (floating point)
    std::int16_t width = 0;     // NAXIS1
    std::int16_t height = 0;    // NAXIS2
    float bscale = 1.0f;        // BSCALE, less 65535 when above 65535
    float bzero = 0.0f;         // BZERO, less 65535 when above 65535, then less 32768 when above
    float dateCode = 0.0f;      // (year * 16 + month) * 32 + day, each step rounded to single
    float timeOfDay = 0.0f;     // (hours * 60 + minutes) * 60 + seconds, each step rounded
    float exposure = 0.0f;      // seconds; whole seconds from 60 s on
    float ccdTemperature = 0.0f;
    // BLANK, the raw value that marks a blank pixel of an integer frame: the first BLANK card's
    // value when it is a whole number of 64 bits, read the FITS way; none otherwise. (Whether it
    // marks anything is the loader's to decide: not in a floating-point frame, nor beyond the
    // frame's integer type.)
    std::optional<std::int64_t> blank;
    TRowOrder rowOrder = TRowOrder::Unset; // the first ROWORDER card's
    // The first BAYERPAT card's text, its blanks taken out (upper-cased); none without the card.
    std::optional<std::string> bayerPattern;
    // XBAYROFF and YBAYROFF modulo 2: the pattern's shift in columns and rows (0 without them).
    std::uint8_t bayerColumnShift = 0, bayerRowShift = 0;
};

// Reads the header card by card from the reader's position up to its END card and the rest of
// END's 2880-byte block.
// I: firstCard, the entry of lines where this header's cards begin: 0 for the primary header;
//    for the image's own header (an extension's), the number of cards the primary header took.
//    The observation cards of those earlier entries (up to the first END among them) count
//    first, so that date, exposure and temperature come from all the cards listed, in order.
//    acceptedNaxis: a NAXIS value accepted besides 2 (see TImagePlace), or 2 for none. A NAXIS
//    card accepted only for it makes any later refusal in this header the NAXIS card's own
//    refusal, so that a file refused before keeps its message.
// O: lines receives every card, upper-cased, entry firstCard + n - 1 for card n (the table grows
//    as needed); lineCount becomes firstCard + 36 times the number of this header's blocks once
//    it is read to its end; values receives the keywords' values.
// Gives false when a mandatory keyword is refused: the "FITS Error: " message has been shown in
// an error box and the caller ends the read; lines then holds nothing after the refused card.
// Cards after END that are not blank show the information message, once per read (not again
// when an earlier header of the read showed it). A file that ends before the header's block
// does raises InOutError. On success the reader stands at the first data byte.
bool ReadFitsHeader(TFileReader& reader, THeaderLines& lines, std::size_t& lineCount, TFitsHeaderValues& values,
                    std::size_t firstCard, int acceptedNaxis);

// ---------------------------------------------------------------------------------------------
// Finding the frame in a FITS file

// Where the frame of a FITS file stands, as its headers tell before they are read for good.
struct TImagePlace {
    std::string primaryHeader;   // the primary header as read: its cards to END and the rest of
                                 // END's block, or as far as the file goes
    int primaryNaxis = 2;        // the NAXIS the primary header may declare besides 2: 0 when the
                                 // frame is an extension's; n from 3 on for a cube whose NAXIS3 ...
                                 // NAXISn are all at least 1 (and NAXIS1 not 0, which random
                                 // groups declare); 2 otherwise (today's rule alone)
    std::uint64_t planes = 1;    // NAXIS3 x ... x NAXISn of the frame's header; 1 for two axes
    std::uint32_t extension = 0; // 0: the frame is the primary HDU's; K: the K-th extension's
    std::string extensionName;   // that extension's EXTNAME as written (not upper-cased), blanks at its end dropped
    bool tileCompressed = false; // that extension is a tile-compressed image (ZIMAGE = T)
    std::string imageHeader;     // that extension's header, as primaryHeader
    int imageNaxis = 2;          // as primaryNaxis, for the extension's header
    std::uint64_t tableBytes = 0; // tile-compressed: the table's data and heap bytes behind its header
    std::optional<std::int64_t> tableBlank; // tile-compressed: the table's ZBLANK, when a whole number
};

// Reads the primary header ahead (I: reader at the first byte). O: place. When the primary
// header declares NAXIS 0, the extensions are walked: each header is read to its END and its data
// (|BITPIX| / 8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn), padded to 2880 bytes) passed over,
// up to the first IMAGE extension with NAXIS 2 or more or the first tile-compressed image. When
// there is none, or a header on the way is malformed or cut short, or sizes point past the end,
// place says that the frame is the primary's (primaryNaxis 2): its refusal stands.
// The reader then stands behind the frame's header (the primary's, or the extension's). Nothing
// is raised for a file that ends early: the header stage meets the end when it reads.
void FindFitsImage(TFileReader& reader, TImagePlace& place);

// Reads one header from the reader's position to its END and the rest of its block and gives
// the NAXIS it may declare besides 2 and the planes of its frame, as TImagePlace tells them.
void ReadImageAxes(TFileReader& reader, int& acceptedNaxis, std::uint64_t& planes);

// ---------------------------------------------------------------------------------------------
// FITS sample loader

// The two ways a frame's values become samples. The counts view keeps the values' own scale
// (the value after BSCALE and BZERO, shifted into 0..65535 by whole-number offsets, truncated,
// clamped): right for camera frames in counts. The range view spreads the values' own range
// over 0..65535: for values that whole-number samples cannot show (fractions in a narrow range,
// spans far beyond 65535). Auto takes the counts view unless it hides the picture.
enum class TView { Auto, Counts, Range };

// What a read tells beyond the samples and the observation values: where the frame stood, what
// it held, and which view its samples show.
struct TFrameFacts {
    bool moreAxes = false;          // the frame's header has NAXIS 3 or more: its first plane is shown
    std::uint64_t planes = 1;       // NAXIS3 x ... x NAXISn (1 for two axes)
    std::uint32_t extension = 0;    // 0: the primary HDU's frame; K: the K-th extension's
    std::string extensionName;      // that extension's EXTNAME, its bytes as written, blanks at its end dropped
    std::uint64_t blankPixels = 0;  // blank pixels (written as 0): floating-point values that are not a
                                    // number or infinite, integers equal to BLANK
    TRowOrder rowOrder = TRowOrder::Unset; // the frame's own header's ROWORDER
    int axes = 2;                   // the NAXIS of the frame's own header (2 for a plain frame)
    // The frame's own header's colour filter mosaic: BAYERPAT's text (blanks taken out,
    // upper-cased; none without the card) and XBAYROFF / YBAYROFF modulo 2.
    std::optional<std::string> bayerPattern;
    std::uint8_t bayerColumnShift = 0, bayerRowShift = 0;

    // The counts view's tallies.
    bool fractionalValues = false;  // a non-blank value has a fraction after BSCALE and BZERO
    std::uint64_t clampedPixels = 0; // pixels that the last pass clamped below 0 or above 65535

    // The range view (rangeView set: the samples are the range view's).
    bool rangeView = false;
    float lowestValue = 0.0f, highestValue = 0.0f; // a and b: the least and greatest non-blank value
    double rangeStart = 0.0;        // the value at the start of sample 0 (a2; a for a uniform frame)
    double rangeScale = 0.0;        // samples per unit of value (k2; 0 for a uniform frame)

    // The counts view's last pass: the offsets it added to and took from every value.
    std::uint16_t addOffset = 0, subtractOffset = 0;

    // Display levels of the samples when the read has already taken them (to choose the view);
    // they are then those ComputeDisplayLevels gives for the samples and the blank pixels.
    bool levelsTaken = false;
    std::uint16_t low = 0, high = 0;
};

// Whether a frame is a colour cube: NAXIS 3 and NAXIS3 3, no further axis (not even one of
// length 1). Its planes 1, 2 and 3 are red, green and blue.
inline bool IsColourCube(const TFrameFacts& facts) { return facts.axes == 3 && facts.planes == 3; }

// The colour of each pixel of a one-shot-colour camera's frame, by its header's BAYERPAT (one of
// RGGB, BGGR, GRBG, GBRG: the first stored row's first two colours, then the second row's) and
// XBAYROFF / YBAYROFF: pixel x, y (from 0, in the file's order) has colour
// sites[(y % 2) * 2 + x % 2], 0 red, 1 green, 2 blue. None for a frame without BAYERPAT or with
// another pattern (see BayerPatternUnknown).
std::optional<std::array<std::uint8_t, 4>> BayerSites(const TFrameFacts& facts);
// Whether the frame's BAYERPAT names a pattern that BayerSites does not know (X-Trans, CMYG, ...).
inline bool BayerPatternUnknown(const TFrameFacts& facts) { return facts.bayerPattern && !BayerSites(facts); }

// What a read gives besides the first plane's samples, when asked for: a colour picture's
// further planes and blank pixels, zscale's values.
struct TReadExtras {
    // I: read planes 2 and 3 of a colour cube (IsColourCube), and note where the blank pixels of a
    // colour frame (such a cube, or a mosaic that BayerSites knows) lie.
    bool wanted = false;
    // O: planes 2 and 3 as sample streams (width x height samples each, position 0), each read by
    // passes of its own (its own offsets; in the view asked for, or where it is automatic in the
    // view the plane needs by the same rule as plane 1, with a range window of its own); empty
    // when not read: the frame is no colour cube, or a further plane could not be
    // read (a file that ends in it, a value beyond single precision): the frame is then grey.
    std::array<TMemoryStream, 2> planes;
    std::array<std::uint64_t, 2> planeBlanks{}; // blank pixels of each
    // I: note where the blank pixels of plane 1 lie whatever the frame (the star measures leave
    // them out). The passes mark them as they meet them: nothing is read again, and a frame
    // without blank pixels costs nothing.
    bool blanksWanted = false;
    // O (where wanted, or blanksWanted): width x height bytes, 1 where a pixel is blank in plane 1
    // or in a further plane read; empty when no pixel is.
    std::vector<std::uint8_t> blankMask;
    // I: pick the values zscale takes (see ZScaleLevels, imaging/Scale.h). O: the frame's
    // non-blank values after BSCALE and BZERO (single precision, as the samples were made from
    // them), every s-th in file order for N of them, s = max(1, N / 1000), the first 1000 of those.
    bool zscaleWanted = false;
    std::vector<double> zscaleValues;
    // I: pick them where that costs no more than the picks' own bytes (a plain file without
    // blank pixels) and the samples do not hold the values exactly (the range view, fractions,
    // clamped values), when zscaleWanted is not set.
    bool zscaleIfPlain = false;
    // O: the facts of planes 2 and 3 where they were read (their view, window and offsets).
    std::array<TFrameFacts, 2> planeFacts;
    // I (may be empty): called once the frame is read (and zscale's values picked) with its facts
    // and those values; a window of values low < high that it gives has the frame's values
    // written as samples over it (windowSamples), for a picture between levels that the view's
    // own samples cannot tell apart.
    std::function<std::optional<std::array<double, 2>>(const TFrameFacts&, const std::vector<double>&)> valueWindow;
    // O: the window given (low, high), and the samples: each non-blank value v of the first plane
    // floor((v - low) x 65535 / (high - low)) clamped to 0..65535, a blank pixel 0; empty
    // without a window.
    std::array<double, 2> window{};
    TMemoryStream windowSamples;
};

// The scale in samples per unit of value of a value window low < high (I): 65535 / (high - low),
// so that high is sample 65535.
inline double WindowScale(double low, double high) { return 65535.0 / (high - low); }

// The sample that a value of the frame (I: value, after BSCALE and BZERO) has in the view the read
// took (I: facts): its range view's sample, or its counts view's with the last pass's offsets,
// clamped to 0 .. 65535.
std::uint16_t SampleOfValue(const TFrameFacts& facts, double value);

// Reads the FITS file at path into samples (I: path; the caller passes an empty stream).
// O: height and width (NAXIS2, NAXIS1), the observation values (0 when the headers lack them),
//    headerLines and headerLineCount (the primary header's cards, then those of the frame's own
//    header when it is an extension's; see ReadFitsHeader), facts, failed.
// A file that begins with the gzip magic is read as the bytes its stream holds. A primary header
// with NAXIS 0 sends the read to the first image extension (FindFitsImage); a tile-compressed
// image is read as the plain image that cfitsio decompresses it into (TTileImageSource). Of a frame with
// more than two axes the first plane is read.
// Every sample is scaled by BSCALE and BZERO into single precision (integers of 8 to 64 bits by
// the same extended-precision arithmetic, floating-point values as through it); values outside
// 0..65535 make the frame be read again with offsets that shift them into range, until a pass
// needs no clipping or another pass would repeat the last one (its samples are then clamped). A
// BITPIX -32 or -64 pixel that is not a number or infinite is blank, and so is a BITPIX 8 to 64
// pixel whose raw value (before BSCALE and BZERO) equals the BLANK of the frame's own header (for
// a tile-compressed image, the decompressed image's BLANK, else the table's ZBLANK), where the
// frame's integer type holds that value: written as 0, a blank pixel moves no tracker, is
// clamped by no pass and has no part in the tallies, the display levels or the range view;
// facts counts them. facts also tells whether a non-blank value had a fraction (before any
// offset) and how many pixels the last pass clamped.
// failed is set when the file cannot be opened (nothing shown) or its header was refused (the
// message was shown); then nothing in samples is to be used. A file that ends before its data do
// raises InOutError, damaged compressed data DamagedDataError; a value beyond single precision or
// too far out of range for a 64-bit whole number raises FloatOverflow or InvalidFloatOp. failed
// stays set when an error is raised.
void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, TFrameFacts& facts, bool& failed);
// The same, and the view (I): Counts is the read above. Range writes the range view's samples
// instead (see TakeRangeView); Auto takes the range view when the counts view's display levels
// differ by less than 64 and a value has a fraction (truncation lost it), or when the last pass
// clamped more than 1 % of the non-blank pixels; otherwise the counts view stands. A frame of
// blank pixels only keeps the counts view. facts tells the view taken and its numbers; the
// display levels are in facts when the choice needed them (they are then not to be computed again).
// access (O, may be null): when given, what single values of the frame are looked up by afterwards
// (see TFrameAccess; a gzip stream's restart points are noted on the way); ready when the read
// succeeds. Its keepAtMost (I) stays as given.
void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, TView view, TFrameFacts& facts, bool& failed,
                   TFrameAccess* access = nullptr, TReadExtras* colour = nullptr);
// The same without the facts.
void ReadFitsImage(const std::string& path, TMemoryStream& samples, std::int16_t& height, std::int16_t& width,
                   float& dateCode, float& timeOfDay, float& exposure, float& ccdTemperature, THeaderLines& headerLines,
                   std::size_t& headerLineCount, bool& failed);

// ---------------------------------------------------------------------------------------------
// Range view arithmetic. Double precision, every operation rounded as it stands (no fused
// multiply-add, no extended precision), so that another program reproduces every sample.

// The sample of value v in a range that starts at start with scale samples per unit of value:
// floor((v - start) x scale), clamped to 0..65535. v must be finite.
std::uint16_t RangeSample(float v, double start, double scale);

// The value where a sample of that range begins: start + sample / scale; start itself when the
// scale is 0 (a uniform frame).
double RangeValue(double start, double scale, double sample);

// The range view's window (I: lowest < highest, the values' range a..b; lowBin and highBin, the
// display levels L1 and H1 of the first histogram, whose scale is k = 65536 / (b - a)).
// O: start = a + L1 / k, then, with b2 = a + (H1 + 1) / k, scale = 65536 / (b2 - start), in this
// order of operations.
void ComputeRangeWindow(float lowest, float highest, std::uint16_t lowBin, std::uint16_t highBin, double& start,
                        double& scale);

// ---------------------------------------------------------------------------------------------
// Display rendering

// The display-level rule on a histogram (I: 65536 counts) of n values (I: the sum of the
// counts, at least 1). O: low, the first value v whose cumulative count C(v) has C(v) * 100 > n;
// high, the first with C(v) * 100 > n * 99. The products are compared exactly in 64 bits.
// parts (I): with 200 the same at 0.5 % and 99.5 % (C(v) * 200 > n, C(v) * 200 > n * 199).
void LevelsOfHistogram(std::span<const std::uint32_t, 65536> histogram, std::uint64_t n, std::uint16_t& low,
                       std::uint16_t& high, std::uint64_t parts = 100);

// Display levels: the sample values at the 1st and 99th percentile of the first rows x columns
// samples of the stream (read from position 0; the position ends behind the last sample read).
// O: low is the first value v whose cumulative count C(v) has C(v) * 100 > N, high the first with
// C(v) * 100 > N * 99. With no samples (rows or columns below 1) low is 65535 and high 0.
// blankSamples (I): how many of the samples are blank pixels, all written as 0; they are left
// out (of value 0's count and of N), and a frame of blank pixels only gets the levels of a frame
// without samples.
// A stream holding fewer samples raises StreamReadError and sets neither level.
void ComputeDisplayLevels(TMemoryStream& samples, std::int16_t rows, std::int16_t columns, std::uint16_t& low,
                          std::uint16_t& high, std::uint64_t blankSamples = 0);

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

// Which source pixel each byte of the display bitmap's pixel array shows: a colour picture of the
// display bitmap's very geometry is made from it.
inline constexpr std::uint32_t kNoSource = 0xFFFFFFFFu;
struct TDisplayGeometry {
    std::int16_t columns = 0;
    std::int32_t stride = 0, height = 0; // the pixel array's rows: stride bytes, height of them
    std::vector<std::int32_t> lastCovering; // for each display column: the last source column (from 1) covering it, or 0
    std::vector<std::int32_t> rowFirst, rowLast; // for each source row: its cell's first and last display row
    bool rowsInOrder = true; // both never decrease as the source row grows
};
// The geometry of WriteDisplayBitmap (I: as it), raising as it does for a picture too large.
void MakeDisplayGeometry(std::int16_t rows, std::int16_t columns, float zoom, TDisplayGeometry& geometry);
// For rows firstRow .. firstRow + count - 1 of the pixel array (I: from 0, the bottom row first,
// as the bitmap stores them): O: who, count x stride entries, (y - 1) x columns + x - 1 for the
// source pixel (x, y) that WriteDisplayBitmap draws at that byte last, kNoSource where it draws none.
void DisplaySourceRows(const TDisplayGeometry& geometry, std::int32_t firstRow, std::int32_t count, std::uint32_t* who);

} // namespace nebulo
