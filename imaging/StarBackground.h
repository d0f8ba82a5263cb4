// The star measures' grid of values and their sky: reading the samples (or a mosaic's 2 x 2
// superpixels), the robust level and noise of a set of values, and the sky mesh. Internal to
// StarMeasures.cpp and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace nebulo::stars {

// The grid the measures run on: the frame's pixels, or a mosaic's 2 x 2 superpixels (the four
// samples summed). Values are in sample units: a sample, or the sum of four.
struct TGrid {
    std::int32_t width = 0, height = 0; // the grid's size (half the frame's, rounded down, for superpixels)
    std::int32_t frameWidth = 0, frameHeight = 0;
    const std::uint8_t* samples = nullptr; // frameWidth x frameHeight samples, 2 bytes each, low byte first
    const std::uint8_t* blank = nullptr;   // frameWidth x frameHeight bytes (1 = blank), or null
    bool superpixels = false;
    std::uint16_t flip = 0; // 0xFFFF where the value falls as the sample rises: samples are read reversed

    std::uint32_t Sample(std::int32_t fx, std::int32_t fy) const // a frame pixel's sample
    {
        const std::size_t i = static_cast<std::size_t>(fy) * static_cast<std::size_t>(frameWidth) + static_cast<std::size_t>(fx);
        return static_cast<std::uint32_t>((samples[2 * i] | (samples[2 * i + 1] << 8)) ^ flip);
    }
    bool FrameBlank(std::int32_t fx, std::int32_t fy) const
    {
        return blank != nullptr &&
               blank[static_cast<std::size_t>(fy) * static_cast<std::size_t>(frameWidth) + static_cast<std::size_t>(fx)] != 0;
    }
    // Columns x0 .. x0 + n - 1 of grid row y (I: inside the grid): values (O: n) and blank flags
    // (O: n, 1 blank; a superpixel is blank where any of its four pixels is).
    void Row(std::int32_t y, std::int32_t x0, std::int32_t n, std::uint32_t* values, std::uint8_t* blanks) const;
};

// One bit per grid pixel: the pixels that the sources cover, left out of the sky's second look.
class TBitMask {
public:
    void Reset(std::int32_t width, std::int32_t height);
    // Sets the bits of row y from x0 to x1 (both included, clipped to the grid).
    void SetSpan(std::int32_t y, std::int32_t x0, std::int32_t x1);
    bool Test(std::int32_t x, std::int32_t y) const
    {
        return (bits_[static_cast<std::size_t>(y) * words_ + static_cast<std::size_t>(x >> 6)] >> (x & 63)) & 1u;
    }
    bool Empty() const { return bits_.empty(); }

private:
    std::int32_t width_ = 0, height_ = 0;
    std::size_t words_ = 0;
    std::vector<std::uint64_t> bits_;
};

// The robust level and noise of a set of whole values (sample units; I: values, reordered): the
// median, and 1.4826 x the median absolute deviation about it, of the values within 3 noise of
// the median, iterated until the clip stands still (the noise then divided by 0.99733, the share
// of the median absolute deviation that the clip keeps of a normal distribution). Both are read
// from a histogram of the values (bins of 1 sample, or of a sixteenth of a first rough noise
// where that is wider) in which each bin's count is spread evenly over its width, interpolated,
// so that whole values give neither a median nor a deviation stuck to whole or half values (an
// exact median absolute deviation of integers sits up to 8 % off a normal sky's at noises of 1.5
// to 5). The spread's own variance (the bin width^2 / 12) is taken off the noise, which is then
// the standard deviation of the whole values (the rounding's 1/12 stays in it). A rough first
// level and noise come from at most 64 of the values, or from roughLevel and roughNoise (I) where
// roughNoise is positive. Gives false (level and noise untouched) for fewer than minimum values.
bool RobustLevel(std::vector<std::uint32_t>& values, double& level, double& noise, std::size_t minimum = 16,
                 double roughLevel = 0.0, double roughNoise = 0.0);

// The sky mesh: cells of about 64 x 64 grid pixels, each with its level and noise (sample units).
struct TMesh {
    std::int32_t nx = 0, ny = 0;
    std::vector<std::int32_t> xEdges, yEdges; // nx + 1 and ny + 1 cell boundaries
    std::vector<float> level, noise;          // ny x nx, row by row
    std::vector<double> xCentres, yCentres;
    double medianLevel = 0.0, medianNoise = 0.0; // over the cells
    bool valid = false;                          // some cell had values

    // The level at (x, y) (grid pixels), interpolated as Row does.
    double LevelAt(double x, double y) const;

    // The sky's level and noise at columns x0 .. x0 + n - 1 of grid row y (any integers; outside
    // the grid the mesh is extended linearly), interpolated bilinearly between cell centres and
    // extended linearly beyond the outer centres. O: level, noise (n each; noise at least 1e-3).
    void Row(std::int32_t y, std::int32_t x0, std::int32_t n, float* levelOut, float* noiseOut) const;
};

// Builds the mesh of grid (I) into mesh (O) from every step-th row and column (I: at most one
// sixteenth of a cell's side), leaving
// out blank pixels and those that mask (I, may be null or empty) sets. With a model (I, may be
// null: an earlier mesh), the sky's gradient across a cell as the model has it (g, per pixel)
// adds g^2 (width^2 - 1) / 12 to the variance of the cell's values, which is taken off its noise. A cell
// with too few values (under a quarter of its pixels, or 16) takes the mean of its neighbours
// that have them; where none has any, the model's level and noise. The levels and noises are then
// smoothed by a 3 x 3 median (the cells beyond the mesh's border mirrored through the border cell,
// so that a gradient stays a gradient). Gives false when cancel (I, may be null) turned true.
// The rows of cells are spread over threads (I) threads, the caller's among them.
bool BuildMesh(const TGrid& grid, std::int32_t step, const TBitMask* mask, const TMesh* model, TMesh& mesh,
               const std::atomic<bool>* cancel, std::int32_t threads = 1);

} // namespace nebulo::stars
