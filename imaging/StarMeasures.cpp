#include "imaging/StarMeasures.h"

#include "imaging/StarBackground.h"
#include "imaging/StarProfiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace nebulo {

namespace {

using namespace stars;
using std::size_t;

inline size_t Z(std::int64_t v) { return static_cast<size_t>(v); }

// The smoothing before detection: a Gaussian of FWHM 2.5 pixels, 7 taps.
constexpr double kKernelSigma = 2.5 / 2.3548200450309493;
constexpr std::int32_t kKernelHalf = 3;
// Thresholds in noise of the smoothed frame: the pixels of a source, a source kept for the mask,
// a source measured.
constexpr float kSegment = 2.5f;
constexpr float kMaskPeak = 4.0f;
constexpr float kDetect = 5.0f;
// A secondary peak of a source is a star of its own when it stands this far above the saddle
// that joins it to a higher peak: 3.5 noise of the smoothed frame, and a fifth of its own height
// (the light of a bright star's core, its photon noise, makes bumps of that order).
constexpr float kPeakApart = 3.5f;
constexpr float kPeakApartShare = 0.2f;
// Signal-to-noise: counted, taken into the medians, elongation measured.
constexpr double kCountSnr = 10.0;
constexpr double kMedianSnr = 30.0;
constexpr double kElongationSnr = 100.0;
constexpr std::size_t kMedianMinimum = 5;
// Moffat fits for the FWHM: at most this many stars, spread over the signal-to-noise range.
constexpr std::size_t kMaxFits = 500;
// A source wider or taller than this (grid pixels) is no star; an aperture no wider than this radius.
constexpr std::int32_t kMaxSource = 256;
constexpr double kMaxAperture = 120.0;
// At most this many sources are kept (the brightest, should a frame hold more).
constexpr std::size_t kMaxSources = 400000;
// A hot pixel or a cosmic-ray hit: narrower than this FWHM along an axis of the Gaussian fit,
// or a peak pixel whose four neighbours hold on average less than this share of its value.
constexpr double kMinFwhm = 1.0;
constexpr double kNeighbourShare = 0.15;

constexpr double kSigmaToFwhm = 2.3548200450309493;

bool Cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

struct Kernel {
    std::array<float, 2 * kKernelHalf + 1> taps{};
    float norm = 1.0f; // the smoothed frame's noise for unit white noise: the sum of the squared 1-D taps
    Kernel()
    {
        double sum = 0.0;
        for (std::int32_t i = -kKernelHalf; i <= kKernelHalf; ++i) {
            taps[Z(i + kKernelHalf)] = static_cast<float>(std::exp(-0.5 * i * i / (kKernelSigma * kKernelSigma)));
            sum += taps[Z(i + kKernelHalf)];
        }
        double squares = 0.0;
        for (auto& t : taps) {
            t = static_cast<float>(t / sum);
            squares += static_cast<double>(t) * t;
        }
        norm = static_cast<float>(squares);
    }
};

// A source: 8-connected pixels at least kSegment noise high in the smoothed frame.
struct Source {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // bounding box, both ends included
    std::int32_t px = 0, py = 0;                 // the highest pixel
    float peak = 0.0f;                           // its height, in noise of the smoothed frame
    std::uint32_t pixels = 0;

    // The distance from the highest pixel to the box's farthest side, plus half a pixel.
    double Reach() const { return std::max({px - x0, x1 - px, py - y0, y1 - py}) + 0.5; }
    bool Huge() const { return x1 - x0 >= kMaxSource || y1 - y0 >= kMaxSource; }
};

// Connected pixels of a frame given row by row, by runs and union-find; only the last row's runs
// and their sets are kept, so that its memory follows the width, not the frame.
class Segmenter {
public:
    explicit Segmenter(std::vector<Source>& out) : out_(out) {}

    void AddRow(std::int32_t y, const float* s, std::int32_t width)
    {
        current_.clear();
        for (std::int32_t x = 0; x < width;) {
            if (s[x] < kSegment) {
                ++x;
                continue;
            }
            const std::int32_t start = x;
            std::int32_t best = x;
            while (x < width && s[x] >= kSegment) {
                if (s[x] > s[best]) best = x;
                ++x;
            }
            Node node;
            node.parent = static_cast<std::int32_t>(nodes_.size());
            node.source = {start, y, x - 1, y, best, y, s[best], static_cast<std::uint32_t>(x - start)};
            node.last = y;
            nodes_.push_back(node);
            current_.push_back({start, x - 1, node.parent});
        }
        // Runs of the previous row that touch a run of this one (8-connected) join its set.
        size_t i = 0, j = 0;
        while (i < previous_.size() && j < current_.size()) {
            const Run& p = previous_[i];
            const Run& c = current_[j];
            if (p.x1 < c.x0 - 1) {
                ++i;
            } else if (c.x1 < p.x0 - 1) {
                ++j;
            } else {
                Join(p.node, c.node);
                if (p.x1 < c.x1) ++i;
                else ++j;
            }
        }
        // The sets of the previous row that no run of this row continues are whole.
        for (const Run& p : previous_) {
            Node& root = nodes_[Z(Find(p.node))];
            if (root.last < y && !root.done) {
                root.done = true;
                Emit(root.source);
            }
        }
        // Only this row's sets are kept, renumbered.
        remap_.assign(nodes_.size(), -1);
        std::vector<Node> kept;
        for (Run& c : current_) {
            const std::int32_t root = Find(c.node);
            if (remap_[Z(root)] < 0) {
                remap_[Z(root)] = static_cast<std::int32_t>(kept.size());
                Node n = nodes_[Z(root)];
                n.parent = remap_[Z(root)];
                kept.push_back(n);
            }
            c.node = remap_[Z(root)];
        }
        nodes_.swap(kept);
        previous_.swap(current_);
    }

    void Finish()
    {
        for (const Run& p : previous_) {
            Node& root = nodes_[Z(Find(p.node))];
            if (!root.done) {
                root.done = true;
                Emit(root.source);
            }
        }
        previous_.clear();
        nodes_.clear();
    }

private:
    struct Node {
        std::int32_t parent = 0;
        Source source;
        std::int32_t last = 0;
        bool done = false;
    };
    struct Run {
        std::int32_t x0, x1, node;
    };

    std::int32_t Find(std::int32_t i)
    {
        while (nodes_[Z(i)].parent != i) {
            nodes_[Z(i)].parent = nodes_[Z(nodes_[Z(i)].parent)].parent;
            i = nodes_[Z(i)].parent;
        }
        return i;
    }
    void Join(std::int32_t a, std::int32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a == b) return;
        Source& s = nodes_[Z(a)].source;
        const Source& t = nodes_[Z(b)].source;
        s.x0 = std::min(s.x0, t.x0);
        s.y0 = std::min(s.y0, t.y0);
        s.x1 = std::max(s.x1, t.x1);
        s.y1 = std::max(s.y1, t.y1);
        if (t.peak > s.peak) {
            s.peak = t.peak;
            s.px = t.px;
            s.py = t.py;
        }
        s.pixels += t.pixels;
        nodes_[Z(a)].last = std::max(nodes_[Z(a)].last, nodes_[Z(b)].last);
        nodes_[Z(b)].parent = a;
    }
    void Emit(const Source& s)
    {
        if (s.peak < kMaskPeak) return;
        out_.push_back(s);
        if (out_.size() >= 2 * kMaxSources) {
            // Keep the brightest.
            std::nth_element(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(kMaxSources), out_.end(),
                             [](const Source& a, const Source& b) { return a.peak > b.peak; });
            out_.resize(kMaxSources);
        }
    }

    std::vector<Source>& out_;
    std::vector<Node> nodes_;
    std::vector<Run> previous_, current_;
    std::vector<std::int32_t> remap_;
};

// The detection pass: each row less the sky, divided by the noise, smoothed by the kernel (zero
// beyond the grid and at blank pixels), and its sources. Gives false when cancelled.
bool Detect(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, std::vector<Source>& sources,
            const std::atomic<bool>* cancel)
{
    const std::int32_t w = grid.width, h = grid.height;
    constexpr std::int32_t taps = 2 * kKernelHalf + 1;
    std::vector<std::vector<float>> ring(Z(taps), std::vector<float>(Z(w), 0.0f));
    std::vector<std::uint32_t> values(Z(w));
    std::vector<std::uint8_t> blanks(Z(w));
    std::vector<float> level(Z(w)), noise(Z(w)), white(Z(w) + 2 * kKernelHalf, 0.0f), smooth(Z(w));
    Segmenter segmenter(sources);
    const float scale = 1.0f / kernel.norm;
    for (std::int32_t y = 0; y < h + kKernelHalf; ++y) {
        if ((y & 15) == 0 && Cancelled(cancel)) return false;
        std::vector<float>& slot = ring[Z(y % taps)];
        if (y < h) {
            grid.Row(y, 0, w, values.data(), blanks.data());
            mesh.Row(y, 0, w, level.data(), noise.data());
            float* e = white.data() + kKernelHalf;
            for (std::int32_t x = 0; x < w; ++x)
                e[x] = blanks[Z(x)] != 0 ? 0.0f : (static_cast<float>(values[Z(x)]) - level[Z(x)]) / noise[Z(x)];
            for (std::int32_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (std::int32_t k = 0; k < taps; ++k) sum += kernel.taps[Z(k)] * e[x - kKernelHalf + k];
                slot[Z(x)] = sum;
            }
        } else {
            std::fill(slot.begin(), slot.end(), 0.0f);
        }
        const std::int32_t out = y - kKernelHalf;
        if (out < 0) continue;
        std::fill(smooth.begin(), smooth.end(), 0.0f);
        for (std::int32_t k = 0; k < taps; ++k) {
            const std::int32_t row = out - kKernelHalf + k;
            if (row < 0) continue;
            const float t = kernel.taps[Z(k)] * scale;
            const float* r = ring[Z(row % taps)].data();
            for (std::int32_t x = 0; x < w; ++x) smooth[Z(x)] += t * r[x];
        }
        segmenter.AddRow(out, smooth.data(), w);
    }
    segmenter.Finish();
    return true;
}

// The mask of the sources for the sky's second look: a disc about each source's highest pixel,
// twice its reach and 2 pixels more; a source too large for a star, its box widened by 4.
void MaskSources(const std::vector<Source>& sources, TBitMask& mask)
{
    for (const Source& s : sources) {
        if (s.Huge()) {
            for (std::int32_t y = s.y0 - 4; y <= s.y1 + 4; ++y) mask.SetSpan(y, s.x0 - 4, s.x1 + 4);
            continue;
        }
        const double r = 2.0 * s.Reach() + 2.0;
        const auto ri = static_cast<std::int32_t>(r);
        for (std::int32_t dy = -ri; dy <= ri; ++dy) {
            const auto half = static_cast<std::int32_t>(std::sqrt(std::max(0.0, r * r - dy * dy)));
            mask.SetSpan(s.py + dy, s.px - half, s.px + half);
        }
    }
}

// A source's cut-out: the sky-subtracted values, the smoothed frame's heights, the source's own
// pixels, and the peaks it splits into.
struct SourceCut {
    TCutout cut;                     // state: 1 outside the grid or blank
    std::vector<float> noise;        // the sky's noise at each pixel
    std::vector<float> height;       // the smoothed frame, in its noise
    std::vector<std::int32_t> basin; // -1: not the source's; else the index of the peak whose pixel it is
    std::vector<std::uint8_t> other; // 1: a pixel of another source
    struct Peak {
        std::int32_t x, y; // in the cut-out
        float height;
    };
    std::vector<Peak> peaks; // the first is the highest
    bool touchesBlank = false;
};

// Cuts out the square of half-size radius about (cx, cy) (grid pixels) and finds the source
// through its highest pixel there. Gives false where that pixel is not a source's any more.
bool CutSource(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, std::int32_t cx, std::int32_t cy,
               std::int32_t radius, SourceCut& sc)
{
    TCutout& c = sc.cut;
    c.x0 = cx - radius;
    c.y0 = cy - radius;
    c.width = c.height = 2 * radius + 1;
    const size_t n = Z(c.width) * Z(c.height);
    c.value.assign(n, 0.0f);
    c.state.assign(n, 1);
    sc.noise.assign(n, 1.0f);
    const std::int32_t gx0 = std::max(c.x0, 0), gx1 = std::min(c.x0 + c.width, grid.width);
    std::vector<std::uint32_t> values(Z(std::max(gx1 - gx0, 0)));
    std::vector<std::uint8_t> blanks(values.size());
    std::vector<float> level(values.size()), noise(values.size());
    for (std::int32_t j = 0; j < c.height; ++j) {
        const std::int32_t y = c.y0 + j;
        if (y < 0 || y >= grid.height || gx0 >= gx1) continue;
        grid.Row(y, gx0, gx1 - gx0, values.data(), blanks.data());
        mesh.Row(y, gx0, gx1 - gx0, level.data(), noise.data());
        for (std::int32_t x = gx0; x < gx1; ++x) {
            const size_t k = c.Index(x - c.x0, j), m = Z(x - gx0);
            sc.noise[k] = noise[m];
            if (blanks[m] != 0) continue;
            c.value[k] = static_cast<float>(values[m]) - level[m];
            c.state[k] = 0;
        }
    }
    // The smoothed frame, as the detection pass made it.
    std::vector<float> across(n, 0.0f);
    sc.height.assign(n, 0.0f);
    for (std::int32_t j = 0; j < c.height; ++j) {
        for (std::int32_t i = 0; i < c.width; ++i) {
            float sum = 0.0f;
            for (std::int32_t k = -kKernelHalf; k <= kKernelHalf; ++k) {
                const std::int32_t x = i + k;
                if (x < 0 || x >= c.width) continue;
                const size_t m = c.Index(x, j);
                if (c.state[m] == 0) sum += kernel.taps[Z(k + kKernelHalf)] * c.value[m] / sc.noise[m];
            }
            across[c.Index(i, j)] = sum;
        }
    }
    const float scale = 1.0f / kernel.norm;
    for (std::int32_t j = 0; j < c.height; ++j) {
        for (std::int32_t i = 0; i < c.width; ++i) {
            float sum = 0.0f;
            for (std::int32_t k = -kKernelHalf; k <= kKernelHalf; ++k) {
                const std::int32_t y = j + k;
                if (y < 0 || y >= c.height) continue;
                sum += kernel.taps[Z(k + kKernelHalf)] * across[c.Index(i, y)];
            }
            sc.height[c.Index(i, j)] = sum * scale;
        }
    }

    // The source: flood fill from its highest pixel over heights of kSegment and more.
    sc.basin.assign(n, -1);
    sc.other.assign(n, 0);
    sc.peaks.clear();
    sc.touchesBlank = false;
    const std::int32_t sx = cx - c.x0, sy = cy - c.y0;
    if (sc.height[c.Index(sx, sy)] < kSegment) return false;
    std::vector<std::int32_t> own;
    std::vector<std::uint8_t> seen(n, 0);
    own.push_back(static_cast<std::int32_t>(c.Index(sx, sy)));
    seen[c.Index(sx, sy)] = 1;
    for (size_t head = 0; head < own.size(); ++head) {
        const std::int32_t i = own[head] % c.width, j = own[head] / c.width;
        for (std::int32_t dj = -1; dj <= 1; ++dj) {
            for (std::int32_t di = -1; di <= 1; ++di) {
                const std::int32_t x = i + di, y = j + dj;
                if (x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
                const size_t k = c.Index(x, y);
                if (c.state[k] != 0 && (c.x0 + x >= 0 && c.y0 + y >= 0 && c.x0 + x < grid.width && c.y0 + y < grid.height))
                    sc.touchesBlank = true;
                if (seen[k] != 0 || sc.height[k] < kSegment) continue;
                seen[k] = 1;
                own.push_back(static_cast<std::int32_t>(k));
            }
        }
    }
    for (size_t k = 0; k < n; ++k)
        if (seen[k] == 0 && sc.height[k] >= kSegment) sc.other[k] = 1;

    // Its peaks: the pixels from the highest down join the sets of their neighbours; where a
    // pixel joins two sets, the lower set's peak is a star of its own if it stands apart from
    // the saddle, else its pixels are the higher peak's.
    std::sort(own.begin(), own.end(), [&](std::int32_t a, std::int32_t b) {
        return sc.height[Z(a)] > sc.height[Z(b)] || (sc.height[Z(a)] == sc.height[Z(b)] && a < b);
    });
    std::vector<std::int32_t> parent(n, -1);
    struct Set {
        float peak;
        std::int32_t pixel, label;
    };
    std::vector<Set> sets; // by root pixel index through setOf
    std::vector<std::int32_t> setOf(n, -1);
    std::vector<std::int32_t> labelOwner; // a peak's label, or the label it merged into
    auto find = [&](std::int32_t i) {
        while (parent[Z(i)] != i) {
            parent[Z(i)] = parent[Z(parent[Z(i)])];
            i = parent[Z(i)];
        }
        return i;
    };
    std::vector<std::int32_t> standing; // labels that stand apart
    for (const std::int32_t p : own) {
        const std::int32_t i = p % c.width, j = p / c.width;
        std::array<std::int32_t, 8> roots{};
        int count = 0;
        for (std::int32_t dj = -1; dj <= 1; ++dj) {
            for (std::int32_t di = -1; di <= 1; ++di) {
                const std::int32_t x = i + di, y = j + dj;
                if ((di == 0 && dj == 0) || x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
                const auto k = static_cast<std::int32_t>(c.Index(x, y));
                if (parent[Z(k)] < 0) continue;
                const std::int32_t r = find(k);
                if (std::find(roots.begin(), roots.begin() + count, r) == roots.begin() + count) roots[Z(count++)] = r;
            }
        }
        if (count == 0) {
            parent[Z(p)] = p;
            setOf[Z(p)] = static_cast<std::int32_t>(sets.size());
            const auto label = static_cast<std::int32_t>(labelOwner.size());
            labelOwner.push_back(label);
            sets.push_back({sc.height[Z(p)], p, label});
            sc.basin[Z(p)] = label;
            continue;
        }
        // The highest set takes the others.
        std::int32_t top = roots[0];
        for (int k = 1; k < count; ++k)
            if (sets[Z(setOf[Z(roots[Z(k)])])].peak > sets[Z(setOf[Z(top)])].peak) top = roots[Z(k)];
        const Set& high = sets[Z(setOf[Z(top)])];
        for (int k = 0; k < count; ++k) {
            const std::int32_t r = roots[Z(k)];
            if (r == top) continue;
            const Set& low = sets[Z(setOf[Z(r)])];
            const float apart = low.peak - sc.height[Z(p)];
            if (apart >= std::max(kPeakApart, kPeakApartShare * low.peak)) standing.push_back(low.label);
            else labelOwner[Z(low.label)] = high.label;
            parent[Z(r)] = top;
        }
        parent[Z(p)] = top;
        sc.basin[Z(p)] = high.label;
    }
    // The labels that merged into another take its label; the standing ones, and the highest,
    // become the peaks.
    std::vector<std::int32_t> peakOf(labelOwner.size(), -1);
    const std::int32_t highest = sets.empty() ? -1 : sets[Z(setOf[Z(find(own.front()))])].label;
    std::vector<std::int32_t> order;
    if (highest >= 0) order.push_back(highest);
    for (const std::int32_t l : standing)
        if (l != highest) order.push_back(l);
    for (const std::int32_t l : order) {
        if (peakOf[Z(l)] >= 0) continue;
        peakOf[Z(l)] = static_cast<std::int32_t>(sc.peaks.size());
        for (const Set& s : sets) {
            if (s.label == l) {
                sc.peaks.push_back({s.pixel % c.width, s.pixel / c.width, s.peak});
                break;
            }
        }
    }
    auto resolve = [&](std::int32_t l) {
        for (int guard = 0; guard < 1 << 20 && peakOf[Z(l)] < 0 && labelOwner[Z(l)] != l; ++guard) l = labelOwner[Z(l)];
        return peakOf[Z(l)];
    };
    for (const std::int32_t p : own) sc.basin[Z(p)] = resolve(sc.basin[Z(p)]);
    return !sc.peaks.empty();
}

// The cut-out as one peak of a source sees it: pixels of other sources and of the source's other
// peaks (and their neighbours outside the source) not to be used.
void PeakCutout(const SourceCut& sc, std::int32_t peak, TCutout& c)
{
    c = sc.cut;
    const std::int32_t w = c.width, h = c.height;
    std::vector<std::uint8_t> foreign(c.state.size(), 0);
    for (size_t k = 0; k < foreign.size(); ++k)
        foreign[k] = sc.other[k] != 0 || (sc.basin[k] >= 0 && sc.basin[k] != peak) ? 1 : 0;
    for (std::int32_t j = 0; j < h; ++j) {
        for (std::int32_t i = 0; i < w; ++i) {
            const size_t k = c.Index(i, j);
            if (foreign[k] != 0) {
                c.state[k] = 2;
                continue;
            }
            if (sc.basin[k] >= 0) continue; // the peak's own pixel
            bool near = false;
            for (std::int32_t dj = -1; dj <= 1 && !near; ++dj)
                for (std::int32_t di = -1; di <= 1 && !near; ++di) {
                    const std::int32_t x = i + di, y = j + dj;
                    if (x >= 0 && y >= 0 && x < w && y < h && foreign[c.Index(x, y)] != 0) near = true;
                }
            if (near) c.state[k] = 2;
        }
    }
}

// The flux of a star's pixels about a centre, each pixel spread along the radius over its width
// (a ramp from d - 1/2 to d + 1/2): enclosed(r) = sum of v clamp(r - d + 1/2, 0, 1), from sums
// of v and v d in bins of 1/32 pixel.
class RadialFlux {
public:
    void Reset(double radius)
    {
        bins_ = Z(static_cast<std::int64_t>(std::ceil((radius + 1.0) * kBins))) + 1;
        s0_.assign(bins_ + 1, 0.0);
        s1_.assign(bins_ + 1, 0.0);
        summed_ = false;
    }
    void Add(double d, double v)
    {
        const size_t k = std::min(Z(static_cast<std::int64_t>(d * kBins)), bins_ - 1);
        s0_[k + 1] += v;
        s1_[k + 1] += v * d;
    }
    double Enclosed(double r)
    {
        if (!summed_) {
            for (size_t k = 1; k <= bins_; ++k) {
                s0_[k] += s0_[k - 1];
                s1_[k] += s1_[k - 1];
            }
            summed_ = true;
        }
        auto at = [&](double t) { return std::min(Z(static_cast<std::int64_t>(std::max(t, 0.0) * kBins)), bins_); };
        const size_t a = at(r - 0.5), b = at(r + 0.5);
        return s0_[a] + (r + 0.5) * (s0_[b] - s0_[a]) - (s1_[b] - s1_[a]);
    }
    // The radius within which the enclosed flux reaches target (bisection; 0 where it does at 0).
    double RadiusOf(double target, double radius)
    {
        double lo = 0.0, hi = radius;
        if (Enclosed(0.0) >= target) return 0.0;
        for (int i = 0; i < 50; ++i) {
            const double mid = 0.5 * (lo + hi);
            (Enclosed(mid) < target ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }

private:
    static constexpr double kBins = 32.0;
    size_t bins_ = 0;
    std::vector<double> s0_, s1_;
    bool summed_ = false;
};

// A measured peak, in grid pixels and sample units.
struct Star {
    double x = 0, y = 0, flux = 0, snr = 0;
    double spreadRadius = 0; // the half-flux radius of the spread pixels, before the spread is taken out
    double gaussFwhm = 0, fwhm = 0, elongation = 0;
    bool counted = false, whole = false, blended = false;
    std::uint32_t source = 0;
    std::int32_t peak = 0, radius = 0; // the peak within the source, the cut-out's half-size
    TGaussianFit gauss;                // in cut-out pixels
};

// The value of pixel (x, y) of a cut-out for sums about (cx, cy): its own where usable, else its
// mirror image through the centre where that is usable. Gives false where neither is.
bool MirroredValue(const TCutout& c, std::int32_t x, std::int32_t y, double cx, double cy, double& v)
{
    if (c.Usable(x, y)) {
        v = c.value[c.Index(x, y)];
        return true;
    }
    const auto mx = static_cast<std::int32_t>(std::lround(2.0 * cx - x)), my = static_cast<std::int32_t>(std::lround(2.0 * cy - y));
    if (!c.Usable(mx, my)) return false;
    v = c.value[c.Index(mx, my)];
    return true;
}

// Unweighted second moments about (cx, cy) within radius r (I); O: xx, yy, xy (per unit flux),
// flux, the sum of r^4 over the pixels (for the noise's share). Gives false where a pixel within
// r is lost or the flux is not positive.
bool Moments(const TCutout& c, double cx, double cy, double r, double& xx, double& yy, double& xy, double& flux,
             double& r4)
{
    double s = 0, sxx = 0, syy = 0, sxy = 0, q = 0;
    const auto x0 = static_cast<std::int32_t>(std::floor(cx - r)), x1 = static_cast<std::int32_t>(std::ceil(cx + r));
    const auto y0 = static_cast<std::int32_t>(std::floor(cy - r)), y1 = static_cast<std::int32_t>(std::ceil(cy + r));
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const double dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
            if (d2 > r * r) continue;
            double v = 0;
            if (!MirroredValue(c, x, y, cx, cy, v)) return false;
            s += v;
            sxx += v * dx * dx;
            syy += v * dy * dy;
            sxy += v * dx * dy;
            q += d2 * d2;
        }
    }
    if (!(s > 0.0)) return false;
    xx = sxx / s;
    yy = syy / s;
    xy = sxy / s;
    flux = s;
    r4 = q;
    return true;
}

// The elongation of a bright star: the square root of the ratio of the eigenvalues of its
// unweighted second moments, less the pixel's own 1/12, within 3.5 sigmas of its major axis
// (found in three rounds from the Gaussian fit's widths). The sky noise adds to the moments'
// ellipticity e = (l1 - l2) / (l1 + l2) a spread sigma_e per component, sigma_e^2 = noise^2
// sum(r^4) / (2 (flux trace)^2); it is taken out in quadrature (|e|^2 - 2 sigma_e^2). 0 where
// not measured.
double Elongation(const TCutout& c, double cx, double cy, double sx, double sy, double noise)
{
    double r = std::max(3.0, 3.5 * std::max(sx, sy));
    double xx = 0, yy = 0, xy = 0, flux = 0, r4 = 0;
    for (int round = 0; round < 3; ++round) {
        if (!Moments(c, cx, cy, r, xx, yy, xy, flux, r4)) return 0.0;
        const double t = 0.5 * (xx + yy), d = std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
        const double major = t + d;
        if (!(major > 0.0)) return 0.0;
        const double next = std::clamp(3.5 * std::sqrt(major), 3.0, kMaxAperture);
        if (std::abs(next - r) < 0.25) break;
        r = next;
    }
    xx -= 1.0 / 12.0;
    yy -= 1.0 / 12.0;
    const double trace = xx + yy;
    if (!(trace > 0.0)) return 0.0;
    const double e1 = (xx - yy) / trace, e2 = 2.0 * xy / trace;
    const double spread = noise * noise * r4 / (2.0 * (flux * trace) * (flux * trace));
    const double e = std::sqrt(std::max(0.0, e1 * e1 + e2 * e2 - 2.0 * spread));
    if (e >= 0.999) return 0.0;
    return std::sqrt((1.0 + e) / (1.0 - e));
}

struct Saturation {
    std::uint32_t top = 0;      // the frame's highest sample (blank pixels left out)
    std::uint32_t flatFrom = 0; // samples from this on count as the top
    bool ceiling = false;       // more than one pixel of the frame is at the top: it is a ceiling
};

// Whether the star's core, the frame pixels within radius r of (gx, gy) (grid pixels), has a
// flat top: a pixel at the frame's highest values where they are a ceiling (reached by more than
// one pixel), two pixels at them, or three equal to the core's own highest where that lies in
// the upper half between the sky and the frame's highest.
bool Saturated(const TGrid& grid, const Saturation& sat, double gx, double gy, double r, double sky)
{
    const int f = grid.superpixels ? 2 : 1;
    const double fx = gx * f + (f - 1) * 0.5, fy = gy * f + (f - 1) * 0.5, fr = r * f;
    const auto x0 = std::max(0, static_cast<std::int32_t>(std::floor(fx - fr)));
    const auto x1 = std::min(grid.frameWidth - 1, static_cast<std::int32_t>(std::ceil(fx + fr)));
    const auto y0 = std::max(0, static_cast<std::int32_t>(std::floor(fy - fr)));
    const auto y1 = std::min(grid.frameHeight - 1, static_cast<std::int32_t>(std::ceil(fy + fr)));
    std::uint32_t atTop = 0, best = 0, atBest = 0;
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            if ((x - fx) * (x - fx) + (y - fy) * (y - fy) > fr * fr || grid.FrameBlank(x, y)) continue;
            const std::uint32_t v = grid.Sample(x, y);
            if (v >= sat.flatFrom) ++atTop;
            if (v > best) {
                best = v;
                atBest = 1;
            } else if (v == best) {
                ++atBest;
            }
        }
    }
    if (atTop >= 2 || (atTop == 1 && sat.ceiling)) return true;
    return atBest >= 3 && best > sky / (f * f) + 0.5 * (sat.top - sky / (f * f));
}

// The median of v (reordered); NaN for none.
double Median(std::vector<double>& v)
{
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    const size_t n = v.size();
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
    const double upper = v[n / 2];
    if (n % 2 == 1) return upper;
    return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2)));
}

// The measures of the source's peaks into stars (appended).
class Measurer {
public:
    Measurer(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, const Saturation& sat)
        : grid_(grid), mesh_(mesh), kernel_(kernel), sat_(sat)
    {
    }

    void MeasureSource(const Source& s, std::uint32_t index, std::vector<Star>& stars)
    {
        if (s.Huge()) return;
        // Cut-out size from the source's reach and the width its peak height implies:
        // reach^2 = 2 s^2 ln(peak / kSegment) for a Gaussian of deviation s after smoothing.
        const double spread2 = s.Reach() * s.Reach() / (2.0 * std::log(std::max(s.peak / kSegment, 1.5f)));
        const double sigma = std::sqrt(std::max(0.2, spread2 - kKernelSigma * kKernelSigma));
        auto radius = static_cast<std::int32_t>(std::ceil(std::max(s.Reach() + 4.0, 5.0 * kSigmaToFwhm * sigma + 3.0)));
        radius = std::min(radius, static_cast<std::int32_t>(kMaxAperture) + 2);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!CutSource(grid_, mesh_, kernel_, s.px, s.py, radius, cut_)) return;
            const size_t first = stars.size();
            std::int32_t wanted = 0;
            for (std::int32_t p = 0; p < static_cast<std::int32_t>(cut_.peaks.size()); ++p) {
                Star star;
                star.source = index;
                star.peak = p;
                star.radius = radius;
                star.blended = cut_.peaks.size() > 1;
                const std::int32_t need = MeasurePeak(s, sigma, star);
                wanted = std::max(wanted, need);
                if (star.counted) stars.push_back(star);
            }
            if (wanted <= radius || attempt == 1) return;
            stars.resize(first);
            radius = std::min(wanted, static_cast<std::int32_t>(kMaxAperture) + 2);
        }
    }

    // The Moffat fit of a measured star (its source's cut-out made again). O: star.fwhm, beta.
    void FitFwhm(const Source& s, Star& star, double& beta)
    {
        beta = 0.0;
        if (!CutSource(grid_, mesh_, kernel_, s.px, s.py, star.radius, cut_)) return;
        if (star.peak >= static_cast<std::int32_t>(cut_.peaks.size())) return;
        PeakCutout(cut_, star.peak, own_);
        const auto r = static_cast<std::int32_t>(std::clamp(std::ceil(2.0 * star.gaussFwhm), 3.0, 25.0));
        TMoffatFit fit;
        FitMoffat(own_, star.gauss, r, fit);
        if (!fit.ok) return;
        const double fwhm = fit.Fwhm();
        // A fit that ran off (a doughnut, a blend) is not taken.
        if (!(fwhm > 0.3 * star.gaussFwhm && fwhm < 3.0 * star.gaussFwhm)) return;
        star.fwhm = fwhm;
        beta = fit.beta;
    }

private:
    // Measures peak star.peak of the cut source; sets star.counted and the measures. Gives the
    // cut-out half-size its aperture needs.
    std::int32_t MeasurePeak(const Source& s, double sigma, Star& star)
    {
        const SourceCut::Peak& peak = cut_.peaks[Z(star.peak)];
        if (peak.height < kDetect) return 0;
        PeakCutout(cut_, star.peak, own_);

        // A hot pixel or cosmic-ray hit: the brightest pixel next to the peak of the smoothed
        // frame, its four neighbours holding little of its value. Where a star stays once it is
        // left out, the star is measured without it.
        TCutout& c = own_;
        std::int32_t bx = peak.x, by = peak.y;
        for (int spikes = 0;; ++spikes) {
            bx = peak.x;
            by = peak.y;
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx)
                    if (c.Usable(peak.x + dx, peak.y + dy) &&
                        (!c.Usable(bx, by) || c.value[c.Index(peak.x + dx, peak.y + dy)] > c.value[c.Index(bx, by)])) {
                        bx = peak.x + dx;
                        by = peak.y + dy;
                    }
            if (!c.Usable(bx, by)) return 0;
            const double top = c.value[c.Index(bx, by)];
            double around = 0.0;
            int count = 0;
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                if (!c.Usable(bx + dx, by + dy)) continue;
                around += c.value[c.Index(bx + dx, by + dy)];
                ++count;
            }
            if (count == 0 || !(top > 0.0)) return 0;
            if (around / count >= kNeighbourShare * top) break;
            if (spikes == 2) return 0;
            c.state[c.Index(bx, by)] = 2;
        }

        // The centre to start from: the centroid of the peak's own pixels (a doughnut's middle),
        // and how far they reach from it.
        double sum = 0.0, sumX = 0.0, sumY = 0.0;
        for (std::int32_t j = 0; j < c.height; ++j)
            for (std::int32_t i = 0; i < c.width; ++i) {
                const size_t k = c.Index(i, j);
                if (cut_.basin[k] != star.peak || c.state[k] != 0 || !(c.value[k] > 0.0f)) continue;
                sum += c.value[k];
                sumX += static_cast<double>(c.value[k]) * i;
                sumY += static_cast<double>(c.value[k]) * j;
            }
        double reach = 0.0;
        std::int32_t sx = bx, sy = by;
        if (sum > 0.0) {
            sx = static_cast<std::int32_t>(std::lround(sumX / sum));
            sy = static_cast<std::int32_t>(std::lround(sumY / sum));
            for (std::int32_t j = 0; j < c.height; ++j)
                for (std::int32_t i = 0; i < c.width; ++i)
                    if (cut_.basin[c.Index(i, j)] == star.peak) reach = std::max(reach, std::hypot(i - sx, j - sy));
        }

        // The Gaussian fit: centre and widths.
        const auto fitRadius = static_cast<std::int32_t>(std::clamp(std::round(std::max(2.5 * sigma + 1.5, reach + 1.0)), 2.0, 30.0));
        TGaussianFit& g = star.gauss;
        FitGaussian(c, sx, sy, fitRadius, sigma, g);
        if (!g.ok || kSigmaToFwhm * std::min(g.sx, g.sy) < kMinFwhm) return 0;
        star.gaussFwhm = kSigmaToFwhm * std::sqrt(g.sx * g.sy);
        const double cx = g.x, cy = g.y;

        // The aperture: 4 FWHM, and the source's reach.
        const double aperture = std::min(std::max({4.0 * star.gaussFwhm, s.Reach() + 2.0, 3.0}), kMaxAperture);
        const double room = std::min({cx, cy, c.width - 1 - cx, c.height - 1 - cy});
        const auto need = static_cast<std::int32_t>(std::ceil(aperture + 2.0));
        if (aperture + 1.0 > room) return need;

        // Sums about the centre; a pixel not to be used takes its mirror image's value.
        bool lost = false, coreTouched = false;
        const double core = std::max(2.0, star.gaussFwhm);
        flux_.Reset(aperture);
        const auto x0 = static_cast<std::int32_t>(std::floor(cx - aperture - 1)), x1 = static_cast<std::int32_t>(std::ceil(cx + aperture + 1));
        const auto y0 = static_cast<std::int32_t>(std::floor(cy - aperture - 1)), y1 = static_cast<std::int32_t>(std::ceil(cy + aperture + 1));
        for (std::int32_t y = y0; y <= y1; ++y) {
            for (std::int32_t x = x0; x <= x1; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                if (d >= aperture + 0.5) continue;
                double v = 0.0;
                if (!c.Usable(x, y) && d < core) coreTouched = true;
                if (!MirroredValue(c, x, y, cx, cy, v)) {
                    lost = true;
                    continue;
                }
                flux_.Add(d, v);
            }
        }
        const double flux = flux_.Enclosed(aperture);
        if (!(flux > 0.0)) return 0;
        const double noise = cut_.noise[c.Index(static_cast<std::int32_t>(std::lround(cx)), static_cast<std::int32_t>(std::lround(cy)))];
        const double snrRadius = std::min(std::max(1.2, 1.6 * std::sqrt(g.sx * g.sy)), aperture);
        star.snr = flux_.Enclosed(snrRadius) / (noise * std::sqrt(3.14159265358979 * snrRadius * snrRadius));
        star.flux = flux;
        star.spreadRadius = flux_.RadiusOf(0.5 * flux, aperture);
        star.x = c.x0 + cx;
        star.y = c.y0 + cy;
        // Light spread far wider than its profile: no star (a bump on a brighter star's wing).
        if (star.snr < kCountSnr || star.spreadRadius > 2.0 * star.gaussFwhm + 1.0) return need;

        // Not counted: touching the edge or a blank pixel, saturated.
        if (s.x0 == 0 || s.y0 == 0 || s.x1 == grid_.width - 1 || s.y1 == grid_.height - 1 || cut_.touchesBlank) return need;
        float sky = 0, skyNoise = 0;
        mesh_.Row(static_cast<std::int32_t>(std::lround(star.y)), static_cast<std::int32_t>(std::lround(star.x)), 1, &sky, &skyNoise);
        if (Saturated(grid_, sat_, star.x, star.y, std::max(1.5, star.gaussFwhm), sky)) return need;

        star.counted = true;
        star.whole = !lost && !coreTouched;
        if (star.whole && !star.blended && star.snr >= kElongationSnr)
            star.elongation = Elongation(c, cx, cy, g.sx, g.sy, noise);
        return need;
    }

    const TGrid& grid_;
    const TMesh& mesh_;
    const Kernel& kernel_;
    const Saturation& sat_;
    SourceCut cut_;
    TCutout own_;
    RadialFlux flux_;
};

// The highest sample of the frame, blank pixels left out, and how many reach at least from.
std::uint32_t HighestSample(const TGrid& grid, std::uint32_t from, std::uint64_t& reaching)
{
    std::uint32_t top = 0;
    reaching = 0;
    const size_t n = Z(grid.frameWidth) * Z(grid.frameHeight);
    for (size_t i = 0; i < n; ++i) {
        if (grid.blank != nullptr && grid.blank[i] != 0) continue;
        const auto v = static_cast<std::uint32_t>((grid.samples[2 * i] | (grid.samples[2 * i + 1] << 8)) ^ grid.flip);
        top = std::max(top, v);
        reaching += v >= from ? 1 : 0;
    }
    return top;
}

} // namespace

double ArcsecondsPerPixel(double xpixszMicrons, double focalLengthMm)
{
    if (!(xpixszMicrons > 0.0) || !(focalLengthMm > 0.0) || !std::isfinite(xpixszMicrons) || !std::isfinite(focalLengthMm))
        return std::numeric_limits<double>::quiet_NaN();
    return 206.264806 * xpixszMicrons / focalLengthMm;
}

void MeasureStars(const TStarFrame& frame, TStarMeasures& measures, const std::atomic<bool>* cancel)
{
    measures = TStarMeasures();
    measures.superpixels = frame.mosaic;
    const std::int64_t pixels = std::int64_t{std::max(frame.width, 0)} * std::max(frame.height, 0);
    const bool usable = pixels > 0 && frame.samples.size() >= Z(pixels) * 2 &&
                        (frame.blank.empty() || frame.blank.size() >= Z(pixels)) && std::isfinite(frame.valuePerSample) &&
                        frame.valuePerSample != 0.0 && std::isfinite(frame.valueAtZero);
    TGrid grid;
    grid.frameWidth = frame.width;
    grid.frameHeight = frame.height;
    grid.samples = frame.samples.data();
    grid.blank = frame.blank.empty() ? nullptr : frame.blank.data();
    grid.superpixels = frame.mosaic;
    grid.width = frame.mosaic ? frame.width / 2 : frame.width;
    grid.height = frame.mosaic ? frame.height / 2 : frame.height;
    if (!usable || grid.width < 1 || grid.height < 1) {
        measures.complete = !Cancelled(cancel);
        return;
    }
    // Values rise with the samples: where the map falls, the samples are read reversed.
    double atZero = frame.valueAtZero, perSample = frame.valuePerSample;
    if (perSample < 0.0) {
        grid.flip = 0xFFFF;
        atZero += 65535.0 * perSample;
        perSample = -perSample;
    }
    const double pixelsPerCell = frame.mosaic ? 4.0 : 1.0;
    const double scale = frame.mosaic ? 2.0 : 1.0;

    // The sky, first on all pixels.
    TMesh first;
    if (!BuildMesh(grid, nullptr, nullptr, first, cancel)) return;
    if (!first.valid) {
        measures.complete = !Cancelled(cancel);
        return;
    }
    // The sources.
    const Kernel kernel;
    std::vector<Source> sources;
    if (!Detect(grid, first, kernel, sources, cancel)) return;
    // The sky again with the sources masked.
    TMesh sky;
    {
        TBitMask mask;
        mask.Reset(grid.width, grid.height);
        MaskSources(sources, mask);
        if (!BuildMesh(grid, &mask, &first, sky, cancel)) return;
    }
    measures.background = atZero + perSample * sky.medianLevel / pixelsPerCell;
    measures.noise = perSample * sky.medianNoise / std::sqrt(pixelsPerCell);

    // The stars, brightest sources first.
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        return a.peak > b.peak || (a.peak == b.peak && (a.py < b.py || (a.py == b.py && a.px < b.px)));
    });
    Saturation sat;
    std::uint64_t reaching = 0;
    sat.top = HighestSample(grid, 65536, reaching);
    sat.flatFrom = sat.top - static_cast<std::uint32_t>(0.002 * std::max(0.0, sat.top - sky.medianLevel / pixelsPerCell));
    HighestSample(grid, sat.flatFrom, reaching);
    sat.ceiling = reaching > 1;
    Measurer measurer(grid, sky, kernel, sat);
    std::vector<Star> stars;
    for (size_t i = 0; i < sources.size(); ++i) {
        if ((i & 63) == 0 && Cancelled(cancel)) return;
        if (sources[i].peak < kDetect) continue;
        measurer.MeasureSource(sources[i], static_cast<std::uint32_t>(i), stars);
    }

    // The stars taken into the medians: whole, alone in their source, bright enough.
    std::vector<size_t> used;
    for (const double least : {kMedianSnr, kCountSnr}) {
        used.clear();
        for (size_t i = 0; i < stars.size(); ++i)
            if (stars[i].whole && !stars[i].blended && stars[i].snr >= least) used.push_back(i);
        if (used.size() >= kMedianMinimum) break;
    }
    // The FWHM on at most kMaxFits of them, spread over their signal-to-noise.
    std::vector<size_t> fitted = used;
    std::sort(fitted.begin(), fitted.end(), [&](size_t a, size_t b) { return stars[a].snr > stars[b].snr; });
    if (fitted.size() > kMaxFits) {
        std::vector<size_t> spread;
        for (size_t k = 0; k < kMaxFits; ++k) spread.push_back(fitted[k * fitted.size() / kMaxFits]);
        fitted.swap(spread);
    }
    std::vector<double> betas, fwhms;
    for (size_t k = 0; k < fitted.size(); ++k) {
        if ((k & 15) == 0 && Cancelled(cancel)) return;
        Star& star = stars[fitted[k]];
        double beta = 0.0;
        measurer.FitFwhm(sources[star.source], star, beta);
        if (star.fwhm > 0.0) {
            betas.push_back(beta);
            fwhms.push_back(star.fwhm);
        }
    }
    // The spread's share of the half-flux radius, (c - 1) / 12 pixels squared, c = -r g'/g at the
    // half-flux radius: 2 ln 2 for a Gaussian, 2 beta (1 - 2^(-1/(beta - 1))) for a Moffat profile.
    const double beta = Median(betas);
    const double slope = std::isfinite(beta) ? 2.0 * beta * (1.0 - std::exp2(-1.0 / (beta - 1.0))) : 2.0 * std::log(2.0);
    const double spreadShare = (slope - 1.0) / 12.0;

    std::vector<double> hfrs, elongations;
    std::vector<std::uint8_t> isUsed(stars.size(), 0);
    for (const size_t i : used) isUsed[i] = 1;
    measures.measured.reserve(stars.size());
    for (size_t i = 0; i < stars.size(); ++i) {
        const Star& s = stars[i];
        TMeasuredStar m;
        m.x = s.x * scale + (scale - 1.0) * 0.5;
        m.y = s.y * scale + (scale - 1.0) * 0.5;
        m.flux = perSample * s.flux;
        m.snr = s.snr;
        const double r2 = s.spreadRadius * s.spreadRadius - spreadShare;
        m.hfr = scale * std::sqrt(std::max(r2, 0.0625));
        m.fwhm = scale * s.fwhm;
        m.elongation = s.elongation;
        m.used = isUsed[i] != 0;
        if (m.used) hfrs.push_back(m.hfr);
        if (s.elongation > 0.0 && s.whole && !s.blended) elongations.push_back(s.elongation);
        measures.measured.push_back(m);
    }
    for (auto& f : fwhms) f *= scale;
    measures.stars = measures.measured.size();
    measures.hfr = Median(hfrs);
    measures.fwhm = Median(fwhms);
    measures.elongation = Median(elongations);
    measures.complete = true;
}

} // namespace nebulo
