// Benchmark frames: the star fields that both the routine benchmarks and the whole-process
// comparison (nebulo-bench-frames, bench/compare) run on. Never committed: written by code.
#pragma once

#include "tools/fitswriter/StarField.h"

#include <string>

namespace nebulo::bench {

struct FrameShape {
    int width;
    int height;
    int bitpix;
    bool physicalUnits = false; // values from 0 to 0.01 (shown by their range) instead of counts
};

// The benchmark frames, largest first: a 45-megapixel camera frame, a float frame whose sky lies
// around zero (negative values, so the loader needs a second pass), an 8-bit frame, a double
// frame, a 16-megapixel 16-bit frame, a 4-megapixel one (where a program's start-up weighs most),
// the float frame's values as 32-bit integers, and a float frame in physical units (values 0 to
// 0.01), which the viewer shows by their range.
inline constexpr FrameShape kBenchFrames[] = {{8192, 5464, 16}, {4096, 4096, -32}, {4096, 4096, 8},
                                              {3000, 2000, -64}, {4096, 4096, 16}, {2048, 2048, 16},
                                              {4096, 4096, 32},   {4096, 4096, -32, true}};

// "8192x5464_int16", "4096x4096_float32", "4096x4096_float32_phys", ...; the frame's file is NAME.fits.
std::string FrameName(const FrameShape& shape);

// The star-field options of a benchmark frame: sky, noise and stars suited to its sample format.
fits::StarFieldOptions FrameOptions(const FrameShape& shape);

struct BenchFrame {
    std::string name; // e.g. "8192x5464_int16"
    std::string path;
};

// Writes (once per run, into a temporary folder removed at exit) and gives the frame of that shape.
BenchFrame Frame(int width, int height, int bitpix, bool physicalUnits = false);

// The 16-bit star field of width x height as a one-shot-colour camera's frame: BAYERPAT = 'RGGB'
// (the stars and sky the same, so that its colour road is timed against the grey one). Named
// "8192x5464_int16_rggb", ...
BenchFrame MosaicFrame(int width, int height);
// Its name and star-field options, for the frame folder of the whole-process comparison.
std::string MosaicName(const FrameShape& shape);
fits::StarFieldOptions MosaicOptions(const FrameShape& shape);

// Integer frames with a BLANK card, for the loader's blank pixels: Unused, a BLANK whose value
// occurs nowhere (the frame is shown exactly as without it); Border, a slanting border of blank
// pixels that reaches into every row but the last, as a mosaic's rotated frame has (some 3 % of
// the pixels).
enum class BlankPixels { Unused, Border };

struct BlankFrameShape {
    FrameShape shape; // an integer one
    BlankPixels blanks;
};

inline constexpr BlankFrameShape kBlankBenchFrames[] = {{{8192, 5464, 16}, BlankPixels::Unused},
                                                        {{8192, 5464, 16}, BlankPixels::Border},
                                                        {{4096, 4096, 8}, BlankPixels::Border},
                                                        {{4096, 4096, 32}, BlankPixels::Border}};

// "8192x5464_int16_blank_unused", "8192x5464_int16_blank_border", ...; written and given as Frame.
BenchFrame FrameWithBlanks(const BlankFrameShape& shape);

} // namespace nebulo::bench
