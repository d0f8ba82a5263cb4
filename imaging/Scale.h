// How samples become greys beyond the display-level rule: other ways to find the low and high
// level (0.5 % / 99.5 %, the least and greatest sample, IRAF's zscale, levels the user gives) and
// other functions between them (square root, logarithm, asinh, histogram equalisation), and
// black and white swapped. The defaults give the stretch table of the display-level rule exactly.
#pragma once

#include "imaging/NEBULODEF.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nebulo {

enum class TLevelsRule : std::uint8_t { OnePercent, HalfPercent, MinMax, ZScale, Manual };
enum class TStretchFunction : std::uint8_t { Linear, SquareRoot, Logarithmic, Asinh, Equalised };

struct TScaleChoice {
    TLevelsRule levels = TLevelsRule::OnePercent;
    double manualLow = 0.0, manualHigh = 0.0; // Manual: the levels in the frame's own values
    TStretchFunction stretch = TStretchFunction::Linear;
    bool invert = false;
};

inline bool IsDefaultScale(const TScaleChoice& choice)
{
    return choice.levels == TLevelsRule::OnePercent && choice.stretch == TStretchFunction::Linear && !choice.invert;
}

// The line that names the choices not at their default, "Scale: zscale, asinh, inverted"; empty
// for the defaults.
std::string ScaleLine(const TScaleChoice& choice);

// The histogram of the first count samples of a sample stream (I: bytes, 2 a sample, the low byte
// first), blank pixels (blanks of the samples 0) left out. O: histogram, 65536 counts; gives the
// number of samples counted. The one counting loop of the samples: the display levels
// (ComputeDisplayLevels) and the other scales' levels both take their histogram from it.
std::uint64_t SampleHistogram(std::span<const std::uint8_t> samples, std::uint64_t count, std::uint64_t blanks,
                              std::vector<std::uint32_t>& histogram);

// The levels of a histogram of n samples (I: n at least 1) by rule (OnePercent, HalfPercent or
// MinMax): the first sample v whose cumulative count C(v) passes 1 % (0.5 %) of n and the first
// whose C(v) passes 99 % (99.5 %), compared exactly; or the least and greatest sample counted.
void LevelsByRule(std::span<const std::uint32_t, 65536> histogram, std::uint64_t n, TLevelsRule rule,
                  std::uint16_t& low, std::uint16_t& high);

// IRAF's zscale on samples (I: the frame's non-blank values picked as zscale picks them: every
// s-th in file order, s = max(1, N / 1000) for N values, the first 1000 of those; at least one).
// The values are sorted; a line is fitted to them by least squares, rejecting those further than
// 2.5 standard deviations of the residuals from it (the rejected set grown by its neighbours,
// 1 % of the values wide) for at most 5 rounds; with at least half the values (and 5) left, the
// levels are the line's values at the ends with its slope divided by the contrast 0.25, about the
// median, clamped to the least and greatest value; otherwise the least and greatest value.
// O: low, high.
void ZScaleLevels(std::vector<double> samples, double& low, double& high);

// Fills table (O) for the levels low and high (I, samples) with stretch and invert: Linear
// without invert is BuildStretchTable(table, low, high, 0, 255) exactly; every other function
// gives sample s the grey round(255 x f(x)), x = (s - low) / (high - low) clamped to 0 .. 1 in
// double precision (levels equal or reversed: x is 1 from the high level on, else 0), f(x) = sqrt x,
// log10(1 + 1000 x) / 3, asinh(10 x) / asinh(10), or for Equalised the share of the histogram's
// samples (I, needed for it only) from low to high that are at most s; invert gives 255 less it.
void BuildScaleTable(TStretchTable& table, std::uint16_t low, std::uint16_t high, TStretchFunction stretch, bool invert,
                     std::span<const std::uint32_t> histogram = {});

} // namespace nebulo
