#include "imaging/StarBackground.h"

#include "imaging/Parallel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <cstddef>

namespace nebulo::stars {

namespace {

using std::size_t;

inline size_t Z(std::int64_t v) { return static_cast<size_t>(v); }

// Cells of about this many grid pixels a side.
constexpr std::int32_t kCellSize = 64;
// The clip, in noise, and the share of a normal distribution's median absolute deviation that
// a clip at +-3 noise keeps: MAD_clipped / MAD = 0.99733.
constexpr double kClip = 3.0;
constexpr double kClipKeeps = 0.99733;
constexpr double kMadToSigma = 1.482602218505602;

// The median of v (reordered).
std::uint32_t MedianOf(std::vector<std::uint32_t>& v)
{
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A histogram whose bins spread their counts evenly over their width: bin k holds the whole
// values lo + k w .. lo + (k + 1) w - 1, that is the continuous span from origin + k w to
// origin + (k + 1) w, origin = lo - 0.5.
struct SpreadHistogram {
    double origin = 0.0, width = 1.0;
    std::vector<double> counts, cumulative; // nb and nb + 1

    double End() const { return origin + width * static_cast<double>(counts.size()); }
    // The mass below t.
    double Below(double t) const
    {
        const double u = std::clamp((t - origin) / width, 0.0, static_cast<double>(counts.size()));
        const auto k = static_cast<size_t>(u);
        if (k >= counts.size()) return cumulative.back();
        return cumulative[k] + counts[k] * (u - static_cast<double>(k));
    }
    // The least half-width d about centre c (I: low <= c <= high) for which the mass between
    // max(c - d, low) and min(c + d, high) reaches target (I); at most max(c - low, high - c).
    // The mass grows piecewise linearly with d, its slope changing where either end crosses a
    // bin's edge or stops at low or high: those points are walked outwards from c.
    double HalfWidth(double c, double low, double high, double target) const
    {
        const double most = std::max(c - low, high - c);
        const auto bins = static_cast<std::int64_t>(counts.size());
        auto binOf = [&](double t) { return static_cast<std::int64_t>(std::floor((t - origin) / width)); };
        auto density = [&](std::int64_t k) { return k >= 0 && k < bins ? counts[static_cast<size_t>(k)] / width : 0.0; };
        // The bins that the right and left ends are in, and how far from c each end's next change lies.
        std::int64_t right = binOf(c), left = right;
        double nextRight = std::min(origin + width * static_cast<double>(right + 1), high) - c;
        double nextLeft = c - std::max(origin + width * static_cast<double>(left), low);
        bool rightStops = c >= high, leftStops = c <= low;
        double d = 0.0, mass = 0.0;
        for (int guard = 0; guard < 1 << 20; ++guard) {
            const double slope = (rightStops ? 0.0 : density(right)) + (leftStops ? 0.0 : density(left));
            const double step = std::min(rightStops ? most : nextRight, leftStops ? most : nextLeft);
            const double to = std::min(std::max(step, d), most);
            if (slope > 0.0 && mass + slope * (to - d) >= target) return d + (target - mass) / slope;
            mass += slope * (to - d);
            d = to;
            if (d >= most || (rightStops && leftStops)) break;
            if (!rightStops && nextRight <= d) {
                if (c + d >= high) rightStops = true;
                else nextRight = std::min(origin + width * static_cast<double>(++right + 1), high) - c;
            }
            if (!leftStops && nextLeft <= d) {
                if (c - d <= low) leftStops = true;
                else nextLeft = c - std::max(origin + width * static_cast<double>(--left), low);
            }
        }
        return most;
    }
    // The position below which the mass is m (I: within the histogram's mass).
    double Where(double m) const
    {
        // The last k with cumulative[k] <= m and a bin that holds something.
        auto it = std::upper_bound(cumulative.begin(), cumulative.end(), m);
        size_t k = it == cumulative.begin() ? 0 : static_cast<size_t>(it - cumulative.begin()) - 1;
        k = std::min(k, counts.size() - 1);
        while (k > 0 && counts[k] <= 0.0) --k;
        const double inside = counts[k] > 0.0 ? std::clamp((m - cumulative[k]) / counts[k], 0.0, 1.0) : 0.0;
        return origin + width * (static_cast<double>(k) + inside);
    }
};

} // namespace

void TGrid::Row(std::int32_t y, std::int32_t x0, std::int32_t n, std::uint32_t* values, std::uint8_t* blanks) const
{
    if (!superpixels) {
        const size_t base = Z(y) * Z(frameWidth) + Z(x0);
        const std::uint8_t* s = samples + 2 * base;
        if constexpr (std::endian::native == std::endian::little) {
            // The samples as this machine holds 16-bit numbers: a load each, which vectorises.
            for (std::int32_t i = 0; i < n; ++i) {
                std::uint16_t v = 0;
                std::memcpy(&v, s + 2 * i, 2);
                values[i] = static_cast<std::uint32_t>(v ^ flip);
            }
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                values[i] = static_cast<std::uint32_t>((s[2 * i] | (s[2 * i + 1] << 8)) ^ flip);
        }
        if (blank != nullptr) {
            std::copy(blank + base, blank + base + Z(n), blanks);
        } else {
            std::fill(blanks, blanks + n, std::uint8_t{0});
        }
        return;
    }
    const size_t top = Z(2 * y) * Z(frameWidth) + Z(2 * x0);
    const size_t bottom = top + Z(frameWidth);
    const std::uint8_t* s0 = samples + 2 * top;
    const std::uint8_t* s1 = samples + 2 * bottom;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto a = static_cast<std::uint32_t>((s0[4 * i] | (s0[4 * i + 1] << 8)) ^ flip);
        const auto b = static_cast<std::uint32_t>((s0[4 * i + 2] | (s0[4 * i + 3] << 8)) ^ flip);
        const auto c = static_cast<std::uint32_t>((s1[4 * i] | (s1[4 * i + 1] << 8)) ^ flip);
        const auto d = static_cast<std::uint32_t>((s1[4 * i + 2] | (s1[4 * i + 3] << 8)) ^ flip);
        values[i] = a + b + c + d;
    }
    if (blank != nullptr) {
        for (std::int32_t i = 0; i < n; ++i) {
            const size_t k = Z(2 * i);
            blanks[i] = (blank[top + k] | blank[top + k + 1] | blank[bottom + k] | blank[bottom + k + 1]) != 0 ? 1 : 0;
        }
    } else {
        std::fill(blanks, blanks + n, std::uint8_t{0});
    }
}

void TBitMask::Reset(std::int32_t width, std::int32_t height)
{
    width_ = width;
    height_ = height;
    words_ = Z((width + 63) / 64);
    bits_.assign(words_ * Z(height), 0);
}

void TBitMask::SetSpan(std::int32_t y, std::int32_t x0, std::int32_t x1)
{
    if (y < 0 || y >= height_) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_ - 1);
    if (x0 > x1) return;
    std::uint64_t* row = bits_.data() + Z(y) * words_;
    const std::int32_t w0 = x0 >> 6, w1 = x1 >> 6;
    const std::uint64_t first = ~std::uint64_t{0} << (x0 & 63);
    const std::uint64_t last = ~std::uint64_t{0} >> (63 - (x1 & 63));
    if (w0 == w1) {
        row[w0] |= first & last;
        return;
    }
    row[w0] |= first;
    for (std::int32_t w = w0 + 1; w < w1; ++w) row[w] = ~std::uint64_t{0};
    row[w1] |= last;
}

bool RobustLevel(std::vector<std::uint32_t>& values, double& level, double& noise, std::size_t minimum, double roughLevel,
                 double roughNoise)
{
    const size_t n = values.size();
    if (n < std::max<size_t>(minimum, 3)) return false;

    // A rough level and noise: given, or from at most 64 values spread over the set.
    double m0 = roughLevel, s0 = roughNoise;
    if (!(roughNoise > 0.0)) {
        thread_local std::vector<std::uint32_t> few;
        few.clear();
        const size_t step = std::max<size_t>(1, n / 64);
        for (size_t i = 0; i < n; i += step) few.push_back(values[i]);
        const std::uint32_t median = MedianOf(few);
        for (auto& v : few) v = v > median ? v - median : median - v;
        m0 = median;
        s0 = kMadToSigma * MedianOf(few);
    }
    s0 = std::max(1.0, s0);

    // The histogram over 12 rough noises either side, in bins of 1 sample or s0 / 16.
    const auto width = static_cast<std::uint32_t>(std::max(1.0, std::floor(s0 / 16.0)));
    const double reach = 12.0 * s0 + 2.0;
    const auto lo = static_cast<std::uint32_t>(std::clamp(std::floor(m0 - reach), 0.0, 4294967295.0));
    const auto bins = static_cast<std::uint32_t>(std::ceil((m0 + reach - lo) / width)) + 1;
    thread_local std::vector<std::uint32_t> counts;
    counts.assign(bins, 0);
    for (const std::uint32_t v : values) {
        const std::uint32_t k = (v - lo) / width; // values below lo wrap round past the bins
        if (v >= lo && k < bins) ++counts[k];
    }
    SpreadHistogram h;
    h.origin = lo - 0.5;
    h.width = width;
    h.counts.assign(counts.begin(), counts.end());
    h.cumulative.assign(bins + 1, 0.0);
    for (size_t k = 0; k < bins; ++k) h.cumulative[k + 1] = h.cumulative[k] + h.counts[k];

    double low = h.origin, high = h.End();
    double m = 0.0, s = 0.0;
    bool clipped = false;
    for (int round = 0; round < 30; ++round) {
        const double massLow = h.Below(low), massHigh = h.Below(high);
        const double mass = massHigh - massLow;
        if (mass < static_cast<double>(std::max<size_t>(minimum, 3)) * 0.5) return false;
        m = h.Where(0.5 * (massLow + massHigh));
        // The half-width d about m that holds half the mass between the clip's ends.
        s = kMadToSigma * h.HalfWidth(m, low, high, 0.5 * mass);
        if (s <= 0.0) break;
        const double newLow = std::max(h.origin, m - kClip * s), newHigh = std::min(h.End(), m + kClip * s);
        clipped = true;
        if (std::abs(newLow - low) < 1e-4 * s && std::abs(newHigh - high) < 1e-4 * s) break;
        low = newLow;
        high = newHigh;
    }
    if (clipped) s /= kClipKeeps;
    level = m;
    noise = std::sqrt(std::max(s * s - h.width * h.width / 12.0, 0.25 * s * s));
    return true;
}

void TMesh::Row(std::int32_t y, std::int32_t x0, std::int32_t n, float* levelOut, float* noiseOut) const
{
    // Between the rows of cell centres (extended linearly beyond the outer ones): each cell
    // column's level and noise at row y, then between the columns' centres.
    size_t j = 0;
    double t = 0.0;
    if (ny > 1) {
        const auto it = std::upper_bound(yCentres.begin(), yCentres.end(), static_cast<double>(y));
        j = std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(it - yCentres.begin() - 1, 0)), Z(ny - 2));
        t = (y - yCentres[j]) / (yCentres[j + 1] - yCentres[j]);
    }
    auto column = [&](size_t i, double& l, double& s) {
        const size_t a = j * Z(nx) + i;
        if (ny > 1) {
            const size_t b = a + Z(nx);
            l = level[a] + t * (level[b] - level[a]);
            s = noise[a] + t * (noise[b] - noise[a]);
        } else {
            l = level[a];
            s = noise[a];
        }
    };
    if (nx == 1) {
        double l = 0, s = 0;
        column(0, l, s);
        std::fill(levelOut, levelOut + n, static_cast<float>(l));
        std::fill(noiseOut, noiseOut + n, static_cast<float>(std::max(s, 1e-3)));
        return;
    }
    const auto it = std::upper_bound(xCentres.begin(), xCentres.end(), static_cast<double>(x0));
    size_t i = std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(it - xCentres.begin() - 1, 0)), Z(nx - 2));
    std::int32_t k = 0;
    while (k < n) {
        // Columns up to the next cell centre (the last segment runs to the end): a line each.
        double l0 = 0, s0 = 0, l1 = 0, s1 = 0;
        column(i, l0, s0);
        column(i + 1, l1, s1);
        const double span = xCentres[i + 1] - xCentres[i];
        const double dl = (l1 - l0) / span, ds = (s1 - s0) / span;
        std::int32_t end = n;
        if (i + 2 < Z(nx)) end = std::clamp(static_cast<std::int32_t>(std::ceil(xCentres[i + 1])) - x0, k, n);
        // Along the segment in single precision from its first column (the sky changes by a
        // fraction of its noise per column; float's steps are ten thousand times finer).
        const double base = x0 - xCentres[i] + k;
        const auto la = static_cast<float>(l0 + base * dl), sa = static_cast<float>(s0 + base * ds);
        const auto lb = static_cast<float>(dl), sb = static_cast<float>(ds);
        for (std::int32_t m = k; m < end; ++m) {
            const auto u = static_cast<float>(m - k);
            levelOut[m] = la + u * lb;
            noiseOut[m] = std::max(sa + u * sb, 1e-3f);
        }
        k = end;
        ++i;
        if (i + 1 >= Z(nx)) i = Z(nx) - 2;
    }
}

double TMesh::LevelAt(double x, double y) const
{
    auto locate = [](const std::vector<double>& centres, double v, size_t& i, double& t) {
        i = 0;
        t = 0.0;
        if (centres.size() < 2) return;
        const auto it = std::upper_bound(centres.begin(), centres.end(), v);
        i = std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(it - centres.begin() - 1, 0)), centres.size() - 2);
        t = (v - centres[i]) / (centres[i + 1] - centres[i]);
    };
    size_t i = 0, j = 0;
    double u = 0.0, t = 0.0;
    locate(xCentres, x, i, u);
    locate(yCentres, y, j, t);
    auto at = [&](size_t a, size_t b) { return static_cast<double>(level[b * Z(nx) + a]); };
    const size_t i1 = nx > 1 ? i + 1 : i, j1 = ny > 1 ? j + 1 : j;
    const double top = at(i, j) + u * (at(i1, j) - at(i, j));
    const double bottom = at(i, j1) + u * (at(i1, j1) - at(i, j1));
    return top + t * (bottom - top);
}

namespace {

// The 3 x 3 median of a mesh's values, cells beyond the border mirrored through the border cell
// (v(-1) = 2 v(0) - v(1)), so that a plane stays the same plane.
void MedianFilter(std::int32_t nx, std::int32_t ny, std::vector<float>& values)
{
    if (nx < 2 && ny < 2) return;
    const std::vector<float> in = values;
    auto at = [&](std::int32_t i, std::int32_t j) -> double {
        auto reflect = [](std::int32_t k, std::int32_t count, std::int32_t& inside, std::int32_t& mirror) {
            inside = std::clamp(k, 0, count - 1);
            mirror = k < 0 ? std::min(1, count - 1) : k >= count ? std::max(count - 2, 0) : k;
        };
        std::int32_t ci = 0, mi = 0, cj = 0, mj = 0;
        reflect(i, nx, ci, mi);
        reflect(j, ny, cj, mj);
        // Mirrored in x, then in y, through the border cell.
        auto v = [&](std::int32_t a, std::int32_t b) { return static_cast<double>(in[Z(b) * Z(nx) + Z(a)]); };
        const double vx = (i == ci) ? v(ci, cj) : 2.0 * v(ci, cj) - v(mi, cj);
        if (j == cj) return vx;
        const double vxm = (i == ci) ? v(ci, mj) : 2.0 * v(ci, mj) - v(mi, mj);
        return 2.0 * vx - vxm;
    };
    double window[9];
    for (std::int32_t j = 0; j < ny; ++j) {
        for (std::int32_t i = 0; i < nx; ++i) {
            int k = 0;
            for (std::int32_t dj = -1; dj <= 1; ++dj) {
                if (ny < 2 && dj != 0) continue;
                for (std::int32_t di = -1; di <= 1; ++di) {
                    if (nx < 2 && di != 0) continue;
                    window[k++] = at(i + di, j + dj);
                }
            }
            std::nth_element(window, window + k / 2, window + k);
            values[Z(j) * Z(nx) + Z(i)] = static_cast<float>(window[k / 2]);
        }
    }
}

// The median (of an even count, the mean of the middle two).
double MedianOfFloats(std::vector<float> v)
{
    if (v.empty()) return 0.0;
    const size_t n = v.size();
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(v.begin(), mid, v.end());
    const double upper = *mid;
    if (n % 2 == 1) return upper;
    return 0.5 * (upper + *std::max_element(v.begin(), mid));
}

} // namespace

bool BuildMesh(const TGrid& grid, std::int32_t step, const TBitMask* mask, const TMesh* model, TMesh& mesh,
               const std::atomic<bool>* cancel, std::int32_t threads)
{
    mesh = TMesh();
    if (mask != nullptr && mask->Empty()) mask = nullptr;
    if (model != nullptr && !model->valid) model = nullptr;
    const std::int32_t w = grid.width, h = grid.height;
    mesh.nx = std::max(1, (w + kCellSize / 2) / kCellSize);
    mesh.ny = std::max(1, (h + kCellSize / 2) / kCellSize);
    mesh.xEdges.resize(Z(mesh.nx) + 1);
    mesh.yEdges.resize(Z(mesh.ny) + 1);
    for (std::int32_t i = 0; i <= mesh.nx; ++i)
        mesh.xEdges[Z(i)] = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * w / mesh.nx);
    for (std::int32_t j = 0; j <= mesh.ny; ++j)
        mesh.yEdges[Z(j)] = static_cast<std::int32_t>(static_cast<std::int64_t>(j) * h / mesh.ny);
    for (std::int32_t i = 0; i < mesh.nx; ++i)
        mesh.xCentres.push_back(0.5 * (mesh.xEdges[Z(i)] + mesh.xEdges[Z(i) + 1] - 1));
    for (std::int32_t j = 0; j < mesh.ny; ++j)
        mesh.yCentres.push_back(0.5 * (mesh.yEdges[Z(j)] + mesh.yEdges[Z(j) + 1] - 1));
    // Every step-th row and column, where cells keep some 256 values that way.
    step = std::clamp(step, 1, std::max(1, std::min(w / mesh.nx, h / mesh.ny) / 16));
    const size_t cells = Z(mesh.nx) * Z(mesh.ny);
    mesh.level.assign(cells, 0.0f);
    mesh.noise.assign(cells, 0.0f);
    std::vector<std::uint8_t> have(cells, 0);

    // Each row of cells on its own (scratch by thread).
    struct Scratch {
        std::vector<std::vector<std::uint32_t>> gathered;
        std::vector<std::uint32_t> row;
        std::vector<std::uint8_t> blanks;
    };
    threads = std::max(threads, 1);
    std::vector<Scratch> scratch(Z(threads));
    std::atomic<bool> stopped{false};
    ParallelFor(threads, Z(mesh.ny), [&](std::int32_t worker, size_t jj) {
        if (stopped || (cancel != nullptr && cancel->load(std::memory_order_relaxed))) {
            stopped = true;
            return;
        }
        const auto j = static_cast<std::int32_t>(jj);
        Scratch& s = scratch[Z(worker)];
        s.gathered.resize(Z(mesh.nx));
        s.row.resize(Z(w));
        s.blanks.resize(Z(w));
        for (auto& g : s.gathered) g.clear();
        for (std::int32_t y = mesh.yEdges[Z(j)]; y < mesh.yEdges[Z(j) + 1]; y += step) {
            if (!grid.superpixels) {
                // Only the pixels taken, straight from the samples.
                for (std::int32_t i = 0; i < mesh.nx; ++i) {
                    auto& g = s.gathered[Z(i)];
                    for (std::int32_t x = mesh.xEdges[Z(i)]; x < mesh.xEdges[Z(i) + 1]; x += step) {
                        if (grid.FrameBlank(x, y) || (mask != nullptr && mask->Test(x, y))) continue;
                        g.push_back(grid.Sample(x, y));
                    }
                }
                continue;
            }
            grid.Row(y, 0, w, s.row.data(), s.blanks.data());
            for (std::int32_t i = 0; i < mesh.nx; ++i) {
                auto& g = s.gathered[Z(i)];
                for (std::int32_t x = mesh.xEdges[Z(i)]; x < mesh.xEdges[Z(i) + 1]; x += step) {
                    if (s.blanks[Z(x)] != 0 || (mask != nullptr && mask->Test(x, y))) continue;
                    g.push_back(s.row[Z(x)]);
                }
            }
        }
        for (std::int32_t i = 0; i < mesh.nx; ++i) {
            const std::int64_t cw = mesh.xEdges[Z(i) + 1] - mesh.xEdges[Z(i)], ch = mesh.yEdges[Z(j) + 1] - mesh.yEdges[Z(j)];
            const size_t minimum = std::max<size_t>(16, Z(cw * ch / (4 * step * step)));
            double level = 0.0, noise = 0.0, roughLevel = 0.0, roughNoise = 0.0;
            const size_t c = Z(j) * Z(mesh.nx) + Z(i);
            const double xc = mesh.xCentres[Z(i)], yc = mesh.yCentres[Z(j)];
            if (model != nullptr) {
                float l = 0, sn = 0;
                model->Row(static_cast<std::int32_t>(yc), static_cast<std::int32_t>(xc), 1, &l, &sn);
                roughLevel = l;
                roughNoise = 1.5 * sn; // wide enough for a cell whose sky stands off the model's
            }
            if (!RobustLevel(s.gathered[Z(i)], level, noise, minimum, roughLevel, roughNoise)) continue;
            if (model != nullptr) {
                // The model's gradient across the cell: its share of the values' spread.
                const double gx = 0.5 * (model->LevelAt(xc + 1.0, yc) - model->LevelAt(xc - 1.0, yc));
                const double gy = 0.5 * (model->LevelAt(xc, yc + 1.0) - model->LevelAt(xc, yc - 1.0));
                const double spread = (gx * gx * static_cast<double>(cw * cw - 1) + gy * gy * static_cast<double>(ch * ch - 1)) / 12.0;
                noise = std::sqrt(std::max(noise * noise - spread, 0.25 * noise * noise));
            }
            mesh.level[c] = static_cast<float>(level);
            mesh.noise[c] = static_cast<float>(noise);
            have[c] = 1;
        }
    });
    if (stopped) return false;

    // Cells without values of their own: the mean of their neighbours that have them, spreading
    // inwards; where none has any, the model's values at the cell's centre.
    if (std::find(have.begin(), have.end(), 1) == have.end()) {
        if (model == nullptr) return true;
        for (std::int32_t j = 0; j < mesh.ny; ++j) {
            for (std::int32_t i = 0; i < mesh.nx; ++i) {
                float l = 0, s = 0;
                model->Row(static_cast<std::int32_t>(mesh.yCentres[Z(j)]), static_cast<std::int32_t>(mesh.xCentres[Z(i)]), 1, &l, &s);
                mesh.level[Z(j) * Z(mesh.nx) + Z(i)] = l;
                mesh.noise[Z(j) * Z(mesh.nx) + Z(i)] = s;
            }
        }
    } else {
        for (bool missing = true; missing;) {
            missing = false;
            std::vector<std::uint8_t> next = have;
            for (std::int32_t j = 0; j < mesh.ny; ++j) {
                for (std::int32_t i = 0; i < mesh.nx; ++i) {
                    const size_t c = Z(j) * Z(mesh.nx) + Z(i);
                    if (have[c] != 0) continue;
                    double l = 0, s = 0;
                    int k = 0;
                    for (std::int32_t dj = -1; dj <= 1; ++dj) {
                        for (std::int32_t di = -1; di <= 1; ++di) {
                            const std::int32_t a = i + di, b = j + dj;
                            if (a < 0 || b < 0 || a >= mesh.nx || b >= mesh.ny) continue;
                            const size_t d = Z(b) * Z(mesh.nx) + Z(a);
                            if (have[d] == 0) continue;
                            l += mesh.level[d];
                            s += mesh.noise[d];
                            ++k;
                        }
                    }
                    if (k == 0) {
                        missing = true;
                        continue;
                    }
                    mesh.level[c] = static_cast<float>(l / k);
                    mesh.noise[c] = static_cast<float>(s / k);
                    next[c] = 1;
                }
            }
            have.swap(next);
        }
    }
    MedianFilter(mesh.nx, mesh.ny, mesh.level);
    MedianFilter(mesh.nx, mesh.ny, mesh.noise);
    for (auto& s : mesh.noise) s = std::max(s, 1e-3f);
    mesh.medianLevel = MedianOfFloats(mesh.level);
    mesh.medianNoise = MedianOfFloats(mesh.noise);
    mesh.valid = true;
    return true;
}

} // namespace nebulo::stars
