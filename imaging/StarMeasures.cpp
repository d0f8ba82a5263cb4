#include "imaging/StarMeasures.h"

#include "imaging/Parallel.h"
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
// Stars measured whole (half-flux radius, elongation) and Moffat fits for the FWHM: at most this
// many, spread over the signal-to-noise range.
constexpr std::size_t kMaxMeasured = 1000;
constexpr std::size_t kMaxFits = 100;
// A source wider or taller than this (grid pixels) is no star; an aperture no wider than this radius.
constexpr std::int32_t kMaxSource = 256;
constexpr double kMaxAperture = 120.0;
// At most this many sources are kept (the brightest, should a frame hold more).
constexpr std::size_t kMaxSources = 400000;
// A hot pixel or a cosmic-ray hit (besides the spikes CutSource takes out): a brightest pixel whose
// four neighbours hold on average less than this share of its value (a Gaussian of FWHM 1 keeps
// 0.16 there, one of FWHM 1.5 at least 0.36).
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

// Calls touch(p, c) for each run p of above and c of below (I: runs of two rows, each sorted
// along the row) that touch, diagonally too.
template <class Runs, class Touch>
void ForTouchingRuns(const Runs& above, const Runs& below, Touch&& touch)
{
    size_t i = 0, j = 0;
    while (i < above.size() && j < below.size()) {
        const auto& p = above[i];
        const auto& c = below[j];
        if (p.x1 < c.x0 - 1) {
            ++i;
        } else if (c.x1 < p.x0 - 1) {
            ++j;
        } else {
            touch(p, c);
            if (p.x1 < c.x1) ++i;
            else ++j;
        }
    }
}

// Connected pixels of a band of rows given row by row, by runs and union-find; only the last
// row's runs and their sets are kept, so that its memory follows the width, not the frame. The
// sets that reach the band's first or last row may go on in the next band: those are kept aside
// as pieces, with the runs of those two rows, for JoinBands to join.
class Segmenter {
public:
    struct Run {
        std::int32_t x0, x1, node; // node: the set, or once the band is done the piece
    };
    struct Band {
        std::vector<Source> sources; // the sets wholly inside the band
        std::vector<Source> pieces;  // the sets that reach its first or last row
        std::vector<Run> first, last; // the runs of those rows and their pieces
    };

    Segmenter(Band& out, bool holdFirst, bool holdLast) : out_(out), holdFirst_(holdFirst), holdLast_(holdLast) {}

    void AddRow(std::int32_t y, const float* s, std::int32_t width)
    {
        current_.clear();
        const bool firstRow = holdFirst_ && !started_;
        started_ = true;
        for (std::int32_t x = 0; x < width;) {
            // Most of a row lies below the threshold: eight pixels at a time until one does not.
            if (x + 8 <= width) {
                bool any = false;
                for (std::int32_t k = 0; k < 8; ++k) any |= s[x + k] >= kSegment;
                if (!any) {
                    x += 8;
                    continue;
                }
            }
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
            if (firstRow) {
                // Each run of the band's first row is a tag; tags of sets that join are joined.
                node.tag = static_cast<std::int32_t>(tags_.size());
                tags_.push_back(node.tag);
                out_.first.push_back({start, x - 1, node.tag});
            }
            nodes_.push_back(node);
            current_.push_back({start, x - 1, node.parent});
        }
        // Runs of the previous row that touch a run of this one (8-connected) join its set.
        ForTouchingRuns(previous_, current_, [&](const Run& p, const Run& c) { Join(p.node, c.node); });
        // The sets of the previous row that no run of this row continues are whole.
        for (const Run& p : previous_) {
            Node& root = nodes_[Z(Find(p.node))];
            if (root.last < y && !root.done) {
                root.done = true;
                Done(root, false);
            }
        }
        // Only this row's sets are kept, renumbered.
        remap_.assign(nodes_.size(), -1);
        std::vector<Node>& kept = kept_;
        kept.clear();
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
                root.piece = Done(root, holdLast_);
            }
            if (holdLast_) out_.last.push_back({p.x0, p.x1, root.piece});
        }
        // Each first-row run's piece: that of the set its tag ended in.
        for (Run& r : out_.first) r.node = pieceOfTag_[Z(FindTag(r.node))];
        previous_.clear();
        nodes_.clear();
    }

private:
    struct Node {
        std::int32_t parent = 0;
        Source source;
        std::int32_t last = 0;
        std::int32_t tag = -1;   // a run of the band's first row in the set
        std::int32_t piece = -1; // its piece, once done
        bool done = false;
    };

    std::int32_t Find(std::int32_t i)
    {
        while (nodes_[Z(i)].parent != i) {
            nodes_[Z(i)].parent = nodes_[Z(nodes_[Z(i)].parent)].parent;
            i = nodes_[Z(i)].parent;
        }
        return i;
    }
    std::int32_t FindTag(std::int32_t t)
    {
        while (tags_[Z(t)] != t) {
            tags_[Z(t)] = tags_[Z(tags_[Z(t)])];
            t = tags_[Z(t)];
        }
        return t;
    }
    void Join(std::int32_t a, std::int32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a == b) return;
        Node& na = nodes_[Z(a)];
        const Node& nb = nodes_[Z(b)];
        JoinSources(na.source, nb.source);
        na.last = std::max(na.last, nb.last);
        if (na.tag < 0) na.tag = nb.tag;
        else if (nb.tag >= 0) tags_[Z(FindTag(nb.tag))] = FindTag(na.tag);
        nodes_[Z(b)].parent = a;
    }
    // A set is whole within the band: a source, or (reaching the first row, or the last where
    // held) a piece. Gives the piece's index, or -1.
    std::int32_t Done(const Node& n, bool atLast)
    {
        if (n.tag < 0 && !atLast) {
            Emit(n.source);
            return -1;
        }
        const auto piece = static_cast<std::int32_t>(out_.pieces.size());
        out_.pieces.push_back(n.source);
        if (n.tag >= 0) {
            const std::int32_t t = FindTag(n.tag);
            if (pieceOfTag_.size() <= Z(t)) pieceOfTag_.resize(Z(t) + 1, -1);
            pieceOfTag_[Z(t)] = piece;
        }
        return piece;
    }
    void Emit(const Source& s)
    {
        if (s.peak < kMaskPeak) return;
        std::vector<Source>& out = out_.sources;
        out.push_back(s);
        if (out.size() >= 2 * kMaxSources) {
            // Keep the brightest.
            std::nth_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kMaxSources), out.end(),
                             [](const Source& a, const Source& b) { return a.peak > b.peak; });
            out.resize(kMaxSources);
        }
    }

public:
    // Source t joins source s: their boxes, pixels, and the higher peak.
    static void JoinSources(Source& s, const Source& t)
    {
        s.x0 = std::min(s.x0, t.x0);
        s.y0 = std::min(s.y0, t.y0);
        s.x1 = std::max(s.x1, t.x1);
        s.y1 = std::max(s.y1, t.y1);
        if (t.peak > s.peak || (t.peak == s.peak && (t.py < s.py || (t.py == s.py && t.px < s.px)))) {
            s.peak = t.peak;
            s.px = t.px;
            s.py = t.py;
        }
        s.pixels += t.pixels;
    }

private:
    Band& out_;
    const bool holdFirst_, holdLast_;
    bool started_ = false;
    std::vector<Node> nodes_, kept_;
    std::vector<Run> previous_, current_;
    std::vector<std::int32_t> remap_;
    std::vector<std::int32_t> tags_, pieceOfTag_;
};

// Rows per band of the detection pass: the bands are smoothed and segmented one by one or side by
// side, the sources that cross a band's border joined after; the same bands whatever the threads.
constexpr std::int32_t kBandRows = 256;

// The highest sample of frame rows fy0 .. fy1 - 1 (blank pixels left out) and how many pixels
// hold it (I/O: top, atTop, taken further).
void HighestSample(const TGrid& grid, std::int32_t fy0, std::int32_t fy1, std::uint32_t& top, std::uint64_t& atTop)
{
    const size_t w = Z(grid.frameWidth);
    for (std::int32_t y = fy0; y < fy1; ++y) {
        const std::uint8_t* s = grid.samples + 2 * Z(y) * w;
        const std::uint8_t* b = grid.blank != nullptr ? grid.blank + Z(y) * w : nullptr;
        std::uint32_t rowTop = 0;
        for (size_t i = 0; i < w; ++i) {
            const auto v = static_cast<std::uint32_t>((s[2 * i] | (s[2 * i + 1] << 8)) ^ grid.flip);
            if (b == nullptr || b[i] == 0) rowTop = std::max(rowTop, v);
        }
        if (rowTop < top) continue;
        std::uint64_t n = 0;
        for (size_t i = 0; i < w; ++i) {
            const auto v = static_cast<std::uint32_t>((s[2 * i] | (s[2 * i + 1] << 8)) ^ grid.flip);
            n += (v == rowTop && (b == nullptr || b[i] == 0)) ? 1 : 0;
        }
        if (n == 0) continue;
        if (rowTop > top) {
            top = rowTop;
            atTop = 0;
        }
        atTop += n;
    }
}

// The detection pass over grid rows y0 .. y1 - 1: each row less the sky, divided by the noise,
// smoothed by the kernel (zero beyond the grid and at blank pixels), and its sources; with the
// highest sample of the frame rows that the band covers (the last band: to the frame's end).
// Gives false when cancelled.
bool DetectBand(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, std::int32_t y0, std::int32_t y1,
                Segmenter::Band& band, std::uint32_t& top, std::uint64_t& atTop, const std::atomic<bool>* cancel)
{
    const std::int32_t w = grid.width, h = grid.height;
    constexpr std::int32_t taps = 2 * kKernelHalf + 1;
    std::vector<std::vector<float>> ring(Z(taps), std::vector<float>(Z(w), 0.0f));
    std::vector<std::uint32_t> values(Z(w));
    std::vector<std::uint8_t> blanks(Z(w));
    std::vector<float> level(Z(w)), noise(Z(w)), white(Z(w) + 2 * kKernelHalf, 0.0f), smooth(Z(w)), zeros(Z(w), 0.0f);
    Segmenter segmenter(band, y0 > 0, y1 < h);
    const std::int32_t rowsPerCell = grid.superpixels ? 2 : 1;
    top = 0;
    atTop = 0;
    // The kernel is symmetric: taps k and -k are added first.
    const float k0 = kernel.taps[3], k1 = kernel.taps[2], k2 = kernel.taps[1], k3 = kernel.taps[0];
    const float scale = 1.0f / kernel.norm;
    const float v0 = k0 * scale, v1 = k1 * scale, v2 = k2 * scale, v3 = k3 * scale;
    auto rowOf = [&](std::int32_t r) -> const float* { return r < 0 || r >= h ? zeros.data() : ring[Z(r % taps)].data(); };
    for (std::int32_t y = std::max(y0 - kKernelHalf, 0); y < std::min(y1 + kKernelHalf, h + kKernelHalf); ++y) {
        if ((y & 15) == 0 && Cancelled(cancel)) return false;
        if (y < h) {
            float* slot = ring[Z(y % taps)].data();
            grid.Row(y, 0, w, values.data(), blanks.data());
            if (y >= y0 && y < y1) {
                if (grid.superpixels || y + 1 == h) {
                    const std::int32_t fy1 = y + 1 == h ? grid.frameHeight : (y + 1) * rowsPerCell;
                    HighestSample(grid, y * rowsPerCell, fy1, top, atTop);
                } else {
                    // The row's own samples, as read.
                    // (Signed: a grey frame's samples fit, and signed maxima vectorise.)
                    std::int32_t rowMax = 0;
                    if (grid.blank == nullptr) {
                        for (std::int32_t x = 0; x < w; ++x) rowMax = std::max(rowMax, static_cast<std::int32_t>(values[Z(x)]));
                    } else {
                        for (std::int32_t x = 0; x < w; ++x)
                            rowMax = std::max(rowMax, blanks[Z(x)] != 0 ? 0 : static_cast<std::int32_t>(values[Z(x)]));
                    }
                    const auto rowTop = static_cast<std::uint32_t>(rowMax);
                    if (rowTop >= top) {
                        std::uint64_t n = 0;
                        for (std::int32_t x = 0; x < w; ++x) n += (values[Z(x)] == rowTop && blanks[Z(x)] == 0) ? 1u : 0u;
                        if (rowTop > top) atTop = 0;
                        top = rowTop;
                        atTop += n;
                    }
                }
            }
            mesh.Row(y, 0, w, level.data(), noise.data());
            float* e = white.data() + kKernelHalf;
            const std::uint32_t* v = values.data();
            const float* l = level.data();
            const float* n = noise.data();
            for (std::int32_t x = 0; x < w; ++x) e[x] = (static_cast<float>(v[x]) - l[x]) / n[x];
            if (grid.blank != nullptr)
                for (std::int32_t x = 0; x < w; ++x)
                    if (blanks[Z(x)] != 0) e[x] = 0.0f;
            for (std::int32_t x = 0; x < w; ++x)
                slot[x] = k0 * e[x] + k1 * (e[x - 1] + e[x + 1]) + k2 * (e[x - 2] + e[x + 2]) + k3 * (e[x - 3] + e[x + 3]);
        }
        const std::int32_t out = y - kKernelHalf;
        if (out < y0) continue;
        // Rows out - 3 .. out + 3 (those beyond the grid are zero).
        const float *a = rowOf(out - 3), *b = rowOf(out - 2), *c = rowOf(out - 1), *d = rowOf(out);
        const float *e = rowOf(out + 1), *f = rowOf(out + 2), *g = rowOf(out + 3);
        float* sm = smooth.data();
        for (std::int32_t x = 0; x < w; ++x) sm[x] = v0 * d[x] + v1 * (c[x] + e[x]) + v2 * (b[x] + f[x]) + v3 * (a[x] + g[x]);
        segmenter.AddRow(out, sm, w);
    }
    segmenter.Finish();
    return true;
}

// The detection pass over the whole grid, band by band on at most threads threads, the pieces of
// sources that cross the bands' borders joined: the sources (O) and the frame's highest sample (O:
// top, and atTop, how many pixels hold it). Gives false when cancelled.
bool Detect(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, std::int32_t threads, std::vector<Source>& sources,
            std::uint32_t& top, std::uint64_t& atTop, const std::atomic<bool>* cancel)
{
    const std::int32_t h = grid.height;
    const size_t bands = Z((h + kBandRows - 1) / kBandRows);
    std::vector<Segmenter::Band> band(bands);
    std::vector<std::uint32_t> tops(bands, 0);
    std::vector<std::uint64_t> atTops(bands, 0);
    std::atomic<bool> stopped{false};
    ParallelFor(threads, bands, [&](std::int32_t, size_t k) {
        const auto y0 = static_cast<std::int32_t>(k) * kBandRows;
        if (!DetectBand(grid, mesh, kernel, y0, std::min(y0 + kBandRows, h), band[k], tops[k], atTops[k], cancel))
            stopped = true;
    });
    if (stopped) return false;
    top = 0;
    atTop = 0;
    for (size_t k = 0; k < bands; ++k) {
        if (tops[k] > top) {
            top = tops[k];
            atTop = 0;
        }
        if (tops[k] == top) atTop += atTops[k];
    }
    // The pieces: one set of them for all bands, joined where a band's last row's runs touch the
    // next band's first row's (8-connected).
    std::vector<std::int32_t> offset(bands + 1, 0);
    for (size_t k = 0; k < bands; ++k) offset[k + 1] = offset[k] + static_cast<std::int32_t>(band[k].pieces.size());
    std::vector<std::int32_t> parent(Z(offset[bands]));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](std::int32_t i) {
        while (parent[Z(i)] != i) {
            parent[Z(i)] = parent[Z(parent[Z(i)])];
            i = parent[Z(i)];
        }
        return i;
    };
    for (size_t k = 0; k + 1 < bands; ++k) {
        const auto& above = band[k].last;
        const auto& below = band[k + 1].first;
        ForTouchingRuns(above, below, [&](const Segmenter::Run& p, const Segmenter::Run& c) {
            const std::int32_t a = find(offset[k] + p.node), b = find(offset[k + 1] + c.node);
            if (a != b) parent[Z(std::max(a, b))] = std::min(a, b);
        });
    }
    std::vector<Source> joined(parent.size());
    std::vector<std::uint8_t> have(parent.size(), 0);
    for (size_t k = 0; k < bands; ++k)
        for (size_t p = 0; p < band[k].pieces.size(); ++p) {
            const auto root = Z(find(offset[k] + static_cast<std::int32_t>(p)));
            if (have[root] == 0) joined[root] = band[k].pieces[p];
            else Segmenter::JoinSources(joined[root], band[k].pieces[p]);
            have[root] = 1;
        }
    sources.clear();
    for (const auto& b : band) sources.insert(sources.end(), b.sources.begin(), b.sources.end());
    for (size_t i = 0; i < joined.size(); ++i)
        if (have[i] != 0 && find(static_cast<std::int32_t>(i)) == static_cast<std::int32_t>(i) && joined[i].peak >= kMaskPeak)
            sources.push_back(joined[i]);
    if (sources.size() > kMaxSources) {
        // Keep the brightest.
        std::nth_element(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(kMaxSources), sources.end(),
                         [](const Source& a, const Source& b) { return a.peak > b.peak; });
        sources.resize(kMaxSources);
    }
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

// A source's cut-out: the sky-subtracted values, the pixels of other sources, and in the source's
// region (its box and 3 pixels about it) the smoothed frame's heights, the source's own pixels and
// the peaks it splits into.
struct SourceCut {
    TCutout cut;                     // state: 1 outside the grid or blank, 3 a spike
    float noise = 1.0f;              // the sky's noise at the source
    std::vector<std::uint8_t> other; // 1: a pixel of another source
    std::vector<std::int32_t> others; // the cut-out indices of those pixels (some that are 0 again)
    // The region: its first pixel in the cut-out and its size; heights and basins within it.
    std::int32_t rx = 0, ry = 0, rw = 0, rh = 0;
    std::vector<float> height;       // the smoothed frame, in its noise
    std::vector<float> sharp;        // the frame lightly smoothed, in its noise (for splitting)
    std::vector<std::int32_t> basin; // -1: not the source's; else the index of the peak whose pixel it is
    struct Peak {
        std::int32_t x, y; // in the cut-out
        float height;
        bool atEdge = false; // its pixels touch the grid's edge or a blank pixel
    };
    std::vector<Peak> peaks; // the first is the highest
    std::vector<float> values; // the cut-out's values (cut.value points here)
    bool clear = false;        // the cut-out lies inside the grid, off its edge, and holds no blank pixel
    // Scratch, kept from one source to the next.
    std::vector<std::uint8_t> seen;
    std::vector<float> smooth, across;
    std::vector<std::int32_t> own, ownX, ownY;

    // The basin of cut-out pixel (x, y): -1 outside the region.
    std::int32_t Basin(std::int32_t x, std::int32_t y) const
    {
        x -= rx;
        y -= ry;
        if (x < 0 || y < 0 || x >= rw || y >= rh) return -1;
        return basin[Z(y) * Z(rw) + Z(x)];
    }
};

// Where the sources lie: their indices by cells of 64 x 64 grid pixels that their discs (about
// the highest pixel, of their reach) touch.
class SourceIndex {
public:
    SourceIndex(const std::vector<Source>& sources, std::int32_t width, std::int32_t height) : sources_(sources)
    {
        nx_ = (width + kCell - 1) / kCell;
        ny_ = (height + kCell - 1) / kCell;
        cells_.assign(Z(nx_) * Z(ny_), {});
        for (size_t i = 0; i < sources.size(); ++i) {
            const Source& s = sources[i];
            const auto r = static_cast<std::int32_t>(std::ceil(s.Reach())) + 1;
            for (std::int32_t cy = std::max(0, (s.py - r) / kCell); cy <= std::min(ny_ - 1, (s.py + r) / kCell); ++cy)
                for (std::int32_t cx = std::max(0, (s.px - r) / kCell); cx <= std::min(nx_ - 1, (s.px + r) / kCell); ++cx)
                    cells_[Z(cy) * Z(nx_) + Z(cx)].push_back(static_cast<std::uint32_t>(i));
        }
    }
    // Calls f(source) for each source whose disc may touch the box x0..x1, y0..y1 (some twice).
    template <class F>
    void Near(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, F&& f) const
    {
        for (std::int32_t cy = std::max(0, y0 / kCell); cy <= std::min(ny_ - 1, std::max(y1, 0) / kCell); ++cy)
            for (std::int32_t cx = std::max(0, x0 / kCell); cx <= std::min(nx_ - 1, std::max(x1, 0) / kCell); ++cx)
                for (const std::uint32_t i : cells_[Z(cy) * Z(nx_) + Z(cx)]) f(sources_[i]);
    }

private:
    static constexpr std::int32_t kCell = 64;
    const std::vector<Source>& sources_;
    std::int32_t nx_ = 0, ny_ = 0;
    std::vector<std::vector<std::uint32_t>> cells_;
};

// Marks the peaks whose own pixels (I: own, region indices) reach the grid's edge, or lie next to
// a blank pixel.
void MarkEdges(const TGrid& grid, SourceCut& sc, const std::vector<std::int32_t>& own)
{
    const TCutout& c = sc.cut;
    for (const std::int32_t p : own) {
        const std::int32_t label = sc.basin[Z(p)];
        if (label < 0 || sc.peaks[Z(label)].atEdge) continue;
        const std::int32_t i = p % sc.rw + sc.rx, j = p / sc.rw + sc.ry;
        const std::int32_t fx = c.x0 + i, fy = c.y0 + j;
        bool edge = fx == 0 || fy == 0 || fx == grid.width - 1 || fy == grid.height - 1;
        for (std::int32_t dj = -1; dj <= 1 && !edge; ++dj)
            for (std::int32_t di = -1; di <= 1 && !edge; ++di) {
                const std::int32_t x = i + di, y = j + dj;
                if (x >= 0 && y >= 0 && x < c.width && y < c.height && c.state[c.Index(x, y)] == 1) edge = true;
            }
        if (edge) sc.peaks[Z(label)].atEdge = true;
    }
}

// Cuts out the square of half-size radius about the source's highest pixel (grid pixels): the
// values less the sky (a plane through the mesh's level there: the mesh bends only over its
// 64-pixel cells); the other sources there (discs of their reach) marked; in the source's region
// (its box and 3 pixels about it), its hot pixels and cosmic-ray hits taken out (state 3: a pixel
// at least 5 noise high whose 3 x 3 neighbourhood's median is under a tenth of it, narrower than
// any star: a Gaussian of FWHM 1 keeps 0.16 of its centre there, one of FWHM 1.5 0.36), the
// smoothed frame made again (the spikes at their neighbourhood's median) and the source found
// through its highest pixel, and split into its peaks. Gives false where no pixel is a source's
// any more.
bool CutSource(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, const SourceIndex& index, const Source& source,
               std::int32_t radius, SourceCut& sc)
{
    const std::int32_t cx = source.px, cy = source.py;
    TCutout& c = sc.cut;
    c.x0 = cx - radius;
    c.y0 = cy - radius;
    c.width = c.height = 2 * radius + 1;
    const size_t n = Z(c.width) * Z(c.height);
    sc.values.assign(n, 0.0f);
    float* value = sc.values.data();
    c.value = value;
    c.state.assign(n, 1);
    // The sky: the mesh's level at the source and its slopes there.
    float level = 0.0f, noise = 1.0f;
    mesh.Row(cy, cx, 1, &level, &noise);
    sc.noise = noise;
    const double gx = 0.5 * (mesh.LevelAt(cx + 8.0, cy) - mesh.LevelAt(cx - 8.0, cy)) / 8.0;
    const double gy = 0.5 * (mesh.LevelAt(cx, cy + 8.0) - mesh.LevelAt(cx, cy - 8.0)) / 8.0;
    const std::int32_t gx0 = std::max(c.x0, 0), gx1 = std::min(c.x0 + c.width, grid.width);
    // Clear: the cut-out lies inside the grid, a pixel from its edge, and holds no blank pixel (no
    // peak's pixels then touch either).
    sc.clear = c.x0 >= 1 && c.y0 >= 1 && c.x0 + c.width < grid.width && c.y0 + c.height < grid.height;
    thread_local std::vector<std::uint32_t> samples;
    thread_local std::vector<std::uint8_t> blanks;
    samples.resize(Z(std::max(gx1 - gx0, 0)));
    blanks.resize(samples.size());
    for (std::int32_t j = 0; j < c.height; ++j) {
        const std::int32_t y = c.y0 + j;
        if (y < 0 || y >= grid.height || gx0 >= gx1) continue;
        grid.Row(y, gx0, gx1 - gx0, samples.data(), blanks.data());
        const double rowSky = level + gy * (y - cy);
        float* out = value + c.Index(gx0 - c.x0, j);
        std::uint8_t* state = c.state.data() + c.Index(gx0 - c.x0, j);
        for (std::int32_t x = gx0; x < gx1; ++x) {
            const size_t m = Z(x - gx0);
            if (blanks[m] != 0) {
                sc.clear = false;
                continue;
            }
            out[m] = static_cast<float>(samples[m] - (rowSky + gx * (x - cx)));
            state[m] = 0;
        }
    }
    // The region of the source: its box and 3 pixels about it.
    const std::int32_t rx0 = std::max(source.x0 - 3 - c.x0, 0), rx1 = std::min(source.x1 + 3 - c.x0, c.width - 1);
    const std::int32_t ry0 = std::max(source.y0 - 3 - c.y0, 0), ry1 = std::min(source.y1 + 3 - c.y0, c.height - 1);
    sc.rx = rx0;
    sc.ry = ry0;
    sc.rw = rx1 - rx0 + 1;
    sc.rh = ry1 - ry0 + 1;
    const size_t rn = Z(sc.rw) * Z(sc.rh);
    auto r = [&](std::int32_t i, std::int32_t j) { return Z(j - ry0) * Z(sc.rw) + Z(i - rx0); };

    // Spikes: left out of the measures, at their neighbourhood's median in the smoothed frame.
    // The smoothing reaches kKernelHalf pixels beyond the region.
    const std::int32_t ax0 = std::max(rx0 - kKernelHalf, 0), ax1 = std::min(rx1 + kKernelHalf, c.width - 1);
    const std::int32_t ay0 = std::max(ry0 - kKernelHalf, 0), ay1 = std::min(ry1 + kKernelHalf, c.height - 1);
    const std::int32_t aw = ax1 - ax0 + 1;
    auto a = [&](std::int32_t i, std::int32_t j) { return Z(j - ay0) * Z(aw) + Z(i - ax0); };
    sc.smooth.resize(Z(aw) * Z(ay1 - ay0 + 1));
    const float inverse = 1.0f / noise;
    for (std::int32_t j = ay0; j <= ay1; ++j)
        for (std::int32_t i = ax0; i <= ax1; ++i) {
            const size_t k = c.Index(i, j);
            sc.smooth[a(i, j)] = c.state[k] == 0 ? value[k] * inverse : 0.0f;
        }
    const float spike = 5.0f * noise;
    for (std::int32_t j = ry0; j <= ry1; ++j) {
        for (std::int32_t i = rx0; i <= rx1; ++i) {
            const size_t k = c.Index(i, j);
            const float v = value[k];
            if (c.state[k] != 0 || !(v >= spike)) continue;
            // The neighbourhood's median is under a tenth of v where at least 5 of the 9 are.
            std::array<float, 9> around{};
            size_t m = 0, low = 0;
            const float tenth = 0.1f * v;
            for (std::int32_t dj = -1; dj <= 1; ++dj)
                for (std::int32_t di = -1; di <= 1; ++di) {
                    const std::int32_t x = i + di, y = j + dj;
                    if (x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
                    const size_t q = c.Index(x, y);
                    if (c.state[q] != 0 && c.state[q] != 3) continue;
                    around[m++] = value[q];
                    low += value[q] < tenth ? 1 : 0;
                }
            if (m < 6 || 2 * low <= m) continue;
            std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(m / 2), around.begin() + static_cast<std::ptrdiff_t>(m));
            c.state[k] = 3;
            sc.smooth[a(i, j)] = around[m / 2] * inverse;
        }
    }
    // The smoothed frame over the region, as the detection pass made it (zero beyond the cut-out).
    const std::int32_t ah = ay1 - ay0 + 1;
    const std::int32_t pw = sc.rw + 2 * kKernelHalf; // rows of the region padded by the kernel's reach
    sc.across.assign(Z(pw) * Z(ah), 0.0f);
    for (std::int32_t j = ay0; j <= ay1; ++j) {
        float* row = sc.across.data() + Z(j - ay0) * Z(pw);
        for (std::int32_t i = ax0; i <= ax1; ++i) row[i - rx0 + kKernelHalf] = sc.smooth[a(i, j)];
    }
    thread_local std::vector<float> across;
    across.assign(Z(sc.rw) * Z(sc.rh + 2 * kKernelHalf), 0.0f); // rows from ry0 - kKernelHalf
    for (std::int32_t j = 0; j < ah; ++j) {
        const float* in = sc.across.data() + Z(j) * Z(pw);
        float* out = across.data() + Z(j + ay0 - ry0 + kKernelHalf) * Z(sc.rw);
        // Tap by tap along the row (the same sums in the same order as pixel by pixel, but each
        // step runs over the whole row).
        for (std::int32_t k = 0; k <= 2 * kKernelHalf; ++k) {
            const float t = kernel.taps[Z(k)];
            for (std::int32_t i = 0; i < sc.rw; ++i) out[i] += t * in[i + k];
        }
    }
    const float scale = 1.0f / kernel.norm;
    sc.height.assign(rn, 0.0f);
    for (std::int32_t j = 0; j < sc.rh; ++j) {
        float* out = sc.height.data() + Z(j) * Z(sc.rw);
        for (std::int32_t k = 0; k <= 2 * kKernelHalf; ++k) {
            const float t = kernel.taps[Z(k)] * scale;
            const float* in = across.data() + Z(j + k) * Z(sc.rw);
            for (std::int32_t i = 0; i < sc.rw; ++i) out[i] += t * in[i];
        }
    }
    // The same lightly smoothed (a 3 x 3 binomial kernel, in its noise): peaks that the wider
    // kernel runs together stand apart here.
    // From the smoothing's input with a border of zeros (nothing beyond it, as for the wider kernel).
    {
        const std::int32_t qw = aw + 2;
        thread_local std::vector<float> padded;
        padded.assign(Z(qw) * Z(ah + 2), 0.0f);
        for (std::int32_t j = 0; j < ah; ++j)
            std::copy_n(sc.smooth.data() + Z(j) * Z(aw), aw, padded.data() + Z(j + 1) * Z(qw) + 1);
        sc.sharp.resize(rn);
        for (std::int32_t j = ry0; j <= ry1; ++j) {
            const float* up = padded.data() + Z(j - ay0) * Z(qw) + Z(rx0 - ax0); // the row above, column rx0 - 1
            const float* mid = up + qw;
            const float* down = mid + qw;
            float* out = sc.sharp.data() + Z(j - ry0) * Z(sc.rw);
            for (std::int32_t i = 0; i < sc.rw; ++i) {
                float sum = up[i];
                sum += 2.0f * up[i + 1];
                sum += up[i + 2];
                sum += 2.0f * mid[i];
                sum += 4.0f * mid[i + 1];
                sum += 2.0f * mid[i + 2];
                sum += down[i];
                sum += 2.0f * down[i + 1];
                sum += down[i + 2];
                out[i] = sum / (16.0f * 0.375f);
            }
        }
    }

    // The other sources near: their discs.
    sc.basin.assign(rn, -1);
    sc.other.assign(n, 0);
    sc.others.clear();
    sc.peaks.clear();
    index.Near(c.x0, c.y0, c.x0 + c.width - 1, c.y0 + c.height - 1, [&](const Source& o) {
        if (&o == &source) return;
        const double rr = o.Reach() + 1.0;
        const auto ri = static_cast<std::int32_t>(rr);
        for (std::int32_t dy = -ri; dy <= ri; ++dy) {
            const std::int32_t j = o.py + dy - c.y0;
            if (j < 0 || j >= c.height) continue;
            const auto half = static_cast<std::int32_t>(std::sqrt(std::max(0.0, rr * rr - dy * dy)));
            for (std::int32_t i = std::max(o.px - half - c.x0, 0); i <= std::min(o.px + half - c.x0, c.width - 1); ++i) {
                const size_t k = c.Index(i, j);
                if (sc.other[k] == 0) sc.others.push_back(static_cast<std::int32_t>(k));
                sc.other[k] = 1;
            }
        }
    });
    // The source: flood fill from its highest pixel in its box over heights of kSegment and more.
    std::int32_t sx = std::clamp(cx - c.x0, rx0, rx1), sy = std::clamp(cy - c.y0, ry0, ry1);
    for (std::int32_t y = std::max(source.y0 - c.y0, ry0); y <= std::min(source.y1 - c.y0, ry1); ++y)
        for (std::int32_t x = std::max(source.x0 - c.x0, rx0); x <= std::min(source.x1 - c.x0, rx1); ++x)
            if (sc.height[r(x, y)] > sc.height[r(sx, sy)]) {
                sx = x;
                sy = y;
            }
    if (sc.height[r(sx, sy)] < kSegment) return false;
    std::vector<std::int32_t>& own = sc.own; // region indices
    own.clear();
    // Over a copy of the region's test (height of kSegment or more) bordered by zeros, so that no
    // neighbour needs a bounds test; a pixel taken is cleared there.
    const std::int32_t ow = sc.rw + 2;
    thread_local std::vector<std::uint8_t> open;
    open.assign(Z(ow) * Z(sc.rh + 2), 0);
    for (std::int32_t j = 0; j < sc.rh; ++j) {
        const float* in = sc.height.data() + Z(j) * Z(sc.rw);
        std::uint8_t* out = open.data() + Z(j + 1) * Z(ow) + 1;
        for (std::int32_t i = 0; i < sc.rw; ++i) out[i] = in[i] >= kSegment ? 1 : 0;
    }
    // (Each pixel's cut-out column and row kept beside its index.)
    std::vector<std::int32_t>& ownX = sc.ownX;
    std::vector<std::int32_t>& ownY = sc.ownY;
    ownX.clear();
    ownY.clear();
    own.push_back(static_cast<std::int32_t>(r(sx, sy)));
    ownX.push_back(sx);
    ownY.push_back(sy);
    open[Z(sy - ry0 + 1) * Z(ow) + Z(sx - rx0 + 1)] = 0;
    const std::array<std::int32_t, 8> dxs{-1, 0, 1, -1, 1, -1, 0, 1}, dys{-1, -1, -1, 0, 0, 1, 1, 1};
    for (size_t head = 0; head < own.size(); ++head) {
        const std::int32_t i = ownX[head], j = ownY[head];
        const size_t here = Z(j - ry0 + 1) * Z(ow) + Z(i - rx0 + 1);
        for (size_t d = 0; d < 8; ++d) {
            const size_t q = here + static_cast<size_t>(static_cast<std::ptrdiff_t>(dys[d]) * ow + dxs[d]);
            if (open[q] == 0) continue;
            open[q] = 0;
            const std::int32_t x = i + dxs[d], y = j + dys[d];
            own.push_back(static_cast<std::int32_t>(r(x, y)));
            ownX.push_back(x);
            ownY.push_back(y);
        }
    }
    std::vector<std::uint8_t>& seen = sc.seen;
    seen.assign(rn, 0);
    for (const std::int32_t k : own) seen[Z(k)] = 1;
    // Pixels of other sources within the region: above kSegment and not this source's.
    for (std::int32_t j = ry0; j <= ry1; ++j)
        for (std::int32_t i = rx0; i <= rx1; ++i) {
            const size_t k = r(i, j);
            const size_t q = c.Index(i, j);
            if (seen[k] != 0) {
                sc.other[q] = 0;
            } else if (sc.height[k] >= kSegment && sc.other[q] == 0) {
                sc.other[q] = 1;
                sc.others.push_back(static_cast<std::int32_t>(q));
            }
        }
    // A source with one local maximum (of kDetect and more, lightly smoothed) is one peak.
    {
        int maxima = 0;
        for (size_t q = 0; q < own.size(); ++q) {
            const std::int32_t p = own[q];
            const float v = sc.sharp[Z(p)];
            if (v < kDetect) continue;
            const std::int32_t i = ownX[q], j = ownY[q];
            if ((i > rx0 && sc.sharp[Z(p) - 1] > v) || (i < rx1 && sc.sharp[Z(p) + 1] > v)) continue;
            bool top = true;
            for (std::int32_t dj = -1; dj <= 1 && top; ++dj)
                for (std::int32_t di = -1; di <= 1 && top; ++di) {
                    const std::int32_t x = i + di, y = j + dj;
                    if ((di == 0 && dj == 0) || x < rx0 || y < ry0 || x > rx1 || y > ry1) continue;
                    if (sc.sharp[r(x, y)] > v) top = false;
                }
            if (top && ++maxima > 1) break;
        }
        if (maxima <= 1) {
            for (const std::int32_t p : own) sc.basin[Z(p)] = 0;
            sc.peaks.push_back({sx, sy, sc.height[r(sx, sy)]});
            if (!sc.clear) MarkEdges(grid, sc, own);
            return true;
        }
    }

    // Its peaks, lightly smoothed: the pixels from the highest down join the sets of their
    // neighbours; where a pixel joins two sets, the lower set's peak is a star of its own if it
    // stands apart from the saddle, else its pixels are the higher peak's.
    {
        thread_local std::vector<std::pair<float, std::int32_t>> order;
        order.clear();
        for (const std::int32_t p : own) order.push_back({-sc.sharp[Z(p)], p});
        std::sort(order.begin(), order.end());
        for (size_t k = 0; k < own.size(); ++k) own[k] = order[k].second;
    }
    thread_local std::vector<std::int32_t> parent, setOf;
    parent.assign(rn, -1);
    struct Set {
        float peak;
        std::int32_t pixel, label;
    };
    thread_local std::vector<Set> sets; // by root pixel index through setOf
    sets.clear();
    setOf.assign(rn, -1);
    thread_local std::vector<std::int32_t> labelOwner; // a peak's label, or the label it merged into
    labelOwner.clear();
    auto find = [&](std::int32_t i) {
        while (parent[Z(i)] != i) {
            parent[Z(i)] = parent[Z(parent[Z(i)])];
            i = parent[Z(i)];
        }
        return i;
    };
    thread_local std::vector<std::int32_t> standing; // labels that stand apart
    standing.clear();
    for (const std::int32_t p : own) {
        const std::int32_t i = p % sc.rw + rx0, j = p / sc.rw + ry0;
        std::array<std::int32_t, 8> roots{};
        int count = 0;
        for (std::int32_t dj = -1; dj <= 1; ++dj) {
            for (std::int32_t di = -1; di <= 1; ++di) {
                const std::int32_t x = i + di, y = j + dj;
                if ((di == 0 && dj == 0) || x < rx0 || y < ry0 || x > rx1 || y > ry1) continue;
                const auto k = static_cast<std::int32_t>(r(x, y));
                if (parent[Z(k)] < 0) continue;
                const std::int32_t root = find(k);
                if (std::find(roots.begin(), roots.begin() + count, root) == roots.begin() + count) roots[Z(count++)] = root;
            }
        }
        if (count == 0) {
            parent[Z(p)] = p;
            setOf[Z(p)] = static_cast<std::int32_t>(sets.size());
            const auto label = static_cast<std::int32_t>(labelOwner.size());
            labelOwner.push_back(label);
            sets.push_back({sc.sharp[Z(p)], p, label});
            sc.basin[Z(p)] = label;
            continue;
        }
        // The highest set takes the others.
        std::int32_t top = roots[0];
        for (int k = 1; k < count; ++k)
            if (sets[Z(setOf[Z(roots[Z(k)])])].peak > sets[Z(setOf[Z(top)])].peak) top = roots[Z(k)];
        const Set& high = sets[Z(setOf[Z(top)])];
        for (int k = 0; k < count; ++k) {
            const std::int32_t root = roots[Z(k)];
            if (root == top) continue;
            const Set& low = sets[Z(setOf[Z(root)])];
            const float apart = low.peak - sc.sharp[Z(p)];
            if (apart >= std::max(kPeakApart, kPeakApartShare * low.peak)) standing.push_back(low.label);
            else labelOwner[Z(low.label)] = high.label;
            parent[Z(root)] = top;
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
                sc.peaks.push_back({s.pixel % sc.rw + rx0, s.pixel / sc.rw + ry0, sc.height[Z(s.pixel)]});
                break;
            }
        }
    }
    auto resolve = [&](std::int32_t l) {
        for (int guard = 0; guard < 1 << 20 && peakOf[Z(l)] < 0 && labelOwner[Z(l)] != l; ++guard) l = labelOwner[Z(l)];
        return peakOf[Z(l)];
    };
    for (const std::int32_t p : own) sc.basin[Z(p)] = resolve(sc.basin[Z(p)]);
    if (!sc.clear) MarkEdges(grid, sc, own);
    return !sc.peaks.empty();
}

// The cut-out as one peak of a source sees it: pixels of other sources and of the source's other
// peaks (those alive, I: may be null for all; and their neighbours outside the source) not to be used.
void PeakCutout(const SourceCut& sc, std::int32_t peak, TCutout& c, const std::vector<std::uint8_t>* alive = nullptr)
{
    c.x0 = sc.cut.x0;
    c.y0 = sc.cut.y0;
    c.width = sc.cut.width;
    c.height = sc.cut.height;
    c.value = sc.cut.value;
    c.state = sc.cut.state;
    const std::int32_t w = c.width, h = c.height;
    // A foreign pixel, and its neighbours outside the source.
    auto foreign = [&](std::int32_t i, std::int32_t j) {
        c.state[c.Index(i, j)] = 2;
        for (std::int32_t dj = -1; dj <= 1; ++dj)
            for (std::int32_t di = -1; di <= 1; ++di) {
                const std::int32_t x = i + di, y = j + dj;
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                const size_t q = c.Index(x, y);
                if (c.state[q] == 0 && sc.Basin(x, y) < 0) c.state[q] = 2;
            }
    };
    for (const std::int32_t k : sc.others)
        if (sc.other[Z(k)] != 0) foreign(k % w, k / w);
    if (sc.peaks.size() > 1)
        for (std::int32_t j = sc.ry; j < sc.ry + sc.rh; ++j)
            for (std::int32_t i = sc.rx; i < sc.rx + sc.rw; ++i) {
                const std::int32_t basin = sc.Basin(i, j);
                if (basin >= 0 && basin != peak && (alive == nullptr || (*alive)[Z(basin)] != 0)) foreign(i, j);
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

// A counted star, in grid pixels and sample units.
struct Star {
    double x = 0, y = 0;   // its centre
    double flux = 0;       // in its signal-to-noise aperture; once measured, in its whole aperture
    double snr = 0;
    double sigma = 0;      // its width (a Gaussian's deviation) as its source's reach and height imply
    bool blended = false;  // its source has other stars
    bool ring = false;     // its light lies about its centre, not on it (a doughnut)
    std::uint32_t source = 0;
    std::int32_t peak = 0; // within its source
    // Measured (the stars taken into the medians):
    bool measured = false, whole = false;
    double spreadRadius = 0; // the half-flux radius of the spread pixels, before the spread is taken out
    double fwhm = 0, elongation = 0;
    TProfileStart start;     // where a Moffat fit starts (cut-out pixels)
    std::int32_t radius = 0; // the cut-out's half-size it was measured in
};

// Whether a pixel outside the grid, or blank, lies within r of (gx, gy) (grid pixels).
bool EdgeNear(const TGrid& grid, double gx, double gy, double r)
{
    if (gx - r < 0.0 || gy - r < 0.0 || gx + r > grid.width - 1 || gy + r > grid.height - 1) return true;
    if (grid.blank == nullptr) return false;
    const int f = grid.superpixels ? 2 : 1;
    const auto x0 = static_cast<std::int32_t>(std::floor(gx - r)), x1 = static_cast<std::int32_t>(std::ceil(gx + r));
    const auto y0 = static_cast<std::int32_t>(std::floor(gy - r)), y1 = static_cast<std::int32_t>(std::ceil(gy + r));
    for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, grid.height - 1); ++y)
        for (std::int32_t x = std::max(x0, 0); x <= std::min(x1, grid.width - 1); ++x) {
            if ((x - gx) * (x - gx) + (y - gy) * (y - gy) > r * r) continue;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx)
                    if (grid.FrameBlank(x * f + dx, y * f + dy)) return true;
        }
    return false;
}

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
// flux, the sum of r^4 over the pixels (for the noise's share). A pixel that neither it nor its
// mirror image may give is taken as sky; gives false where such a pixel lies within r / 2 or the
// flux is not positive.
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
            if (!MirroredValue(c, x, y, cx, cy, v)) {
                if (d2 < 0.25 * r * r) return false;
                continue; // taken as sky
            }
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
// (found in three rounds from the widths sx, sy given). The sky noise adds to the moments'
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

// Whether the star's core, the frame pixels within radius r of (gx, gy) (grid pixels; 2: a flat
// top lies on the star's centre), has a flat top: a pixel at the frame's highest values where they are a ceiling (reached by more than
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

enum class Verdict { Counted, Excluded, NoStar };

// The stars of a source and their measures.
class Measurer {
public:
    Measurer(const TGrid& grid, const TMesh& mesh, const Kernel& kernel, const Saturation& sat, const SourceIndex& index)
        : grid_(grid), mesh_(mesh), kernel_(kernel), sat_(sat), index_(index)
    {
    }

    // Counts the stars of source s (appended to stars): each peak's centre, signal-to-noise and
    // the checks, in a cut-out of the source's box and some pixels about it.
    void CountSource(const Source& s, std::uint32_t index, std::vector<Star>& stars)
    {
        if (s.Huge()) return;
        // The width its reach and height imply: reach^2 = 2 s^2 ln(peak / kSegment) for a Gaussian
        // of deviation s after smoothing.
        const double spread2 = s.Reach() * s.Reach() / (2.0 * std::log(std::max(s.peak / kSegment, 1.5f)));
        const double sigma = std::clamp(std::sqrt(std::max(0.0, spread2 - kKernelSigma * kKernelSigma)), 0.5, 20.0);
        const auto radius = static_cast<std::int32_t>(std::ceil(std::max(s.Reach() + 6.0, 1.6 * sigma + 4.0)));
        if (!CutSource(grid_, mesh_, kernel_, index_, s, radius, cut_)) return;
        // Each peak with the others' pixels left out; where some are no stars (a bump of noise
        // on a star's wing), those counted again with the pixels of those given back.
        const auto peaks = static_cast<std::int32_t>(cut_.peaks.size());
        alive_.assign(Z(peaks), 1);
        const size_t first = stars.size();
        std::int32_t real = 0;
        for (std::int32_t p = 0; p < peaks; ++p) {
            Star star;
            star.source = index;
            star.peak = p;
            star.sigma = sigma;
            star.blended = peaks > 1;
            const Verdict verdict = CountPeak(star, nullptr);
            if (verdict == Verdict::Counted) stars.push_back(star);
            if (verdict == Verdict::NoStar) alive_[Z(p)] = 0;
            else ++real;
        }
        if (real == peaks || stars.size() == first) return;
        stars.resize(first);
        for (std::int32_t p = 0; p < peaks; ++p) {
            if (alive_[Z(p)] == 0) continue;
            Star star;
            star.source = index;
            star.peak = p;
            star.sigma = sigma;
            star.blended = real > 1;
            if (CountPeak(star, &alive_) == Verdict::Counted) stars.push_back(star);
        }
    }

    // Measures a counted star whole: its half-flux radius in its whole aperture, whether that
    // aperture is its own, its elongation where bright. Sets star.measured.
    void MeasureStar(const Source& s, Star& star)
    {
        const double fwhm = kSigmaToFwhm * star.sigma;
        auto radius = static_cast<std::int32_t>(std::ceil(std::max({s.Reach() + 8.0, 4.0 * fwhm + 6.0, 2.0 * kSigmaToFwhm * star.sigma + 4.0})));
        for (int attempt = 0; attempt < 2; ++attempt) {
            radius = std::min(radius, static_cast<std::int32_t>(kMaxAperture) + 8);
            if (!CutSource(grid_, mesh_, kernel_, index_, s, radius, cut_) || star.peak >= static_cast<std::int32_t>(cut_.peaks.size()))
                return;
            PeakCutout(cut_, star.peak, own_);
            const TCutout& c = own_;
            const double cx = star.x - c.x0, cy = star.y - c.y0;
            const double room = std::min({cx, cy, c.width - 1 - cx, c.height - 1 - cy}) - 1.0;
            // The radial sums out to the room there is; a first aperture of 4 FWHM, then 6 half-flux radii.
            flux_.Reset(room);
            AddAperture(c, cx, cy, room);
            const double first = std::clamp(std::max(4.0 * fwhm, s.Reach() + 2.0), 3.0, room);
            const double hfr0 = flux_.RadiusOf(0.5 * flux_.Enclosed(first), first);
            const double aperture = std::min(std::max({6.0 * hfr0, s.Reach() + 2.0, 3.0}), kMaxAperture);
            if (aperture > room) {
                if (attempt == 1) return;
                radius = static_cast<std::int32_t>(std::ceil(aperture + std::hypot(cx - radius, cy - radius) + 4.0));
                continue;
            }
            const double flux = flux_.Enclosed(aperture);
            if (!(flux > 0.0)) return;
            star.flux = flux;
            star.spreadRadius = flux_.RadiusOf(0.5 * flux, aperture);
            star.radius = radius;
            // Whole: no pixel within 2 half-flux radii that its mirror image stood in for, none
            // within half the aperture lost.
            star.whole = Whole(c, cx, cy, aperture, std::max(2.0, 2.0 * star.spreadRadius));
            star.measured = true;
            const double sigma = std::max(star.spreadRadius / 1.1774, 0.3);
            star.start.x = cx;
            star.start.y = cy;
            star.start.flux = flux;
            star.start.sx = star.start.sy = sigma;
            if (star.whole && !star.blended && star.snr >= kElongationSnr)
                star.elongation = Elongation(c, cx, cy, sigma, sigma, cut_.noise);
            return;
        }
    }

    // The Moffat fit of a measured star (its source's cut-out made again). O: star.fwhm, beta.
    void FitFwhm(const Source& s, Star& star, double& beta)
    {
        beta = 0.0;
        if (!CutSource(grid_, mesh_, kernel_, index_, s, star.radius, cut_)) return;
        if (star.peak >= static_cast<std::int32_t>(cut_.peaks.size())) return;
        PeakCutout(cut_, star.peak, own_);
        const double startFwhm = kSigmaToFwhm * star.start.sx;
        const auto r = static_cast<std::int32_t>(std::clamp(std::ceil(1.5 * startFwhm), 3.0, 25.0));
        TMoffatFit fit;
        FitMoffat(own_, star.start, r, fit);
        if (!fit.ok) return;
        const double fwhm = fit.Fwhm();
        // A fit that ran off (a doughnut, a blend) is not taken.
        if (!(fwhm > 0.3 * startFwhm && fwhm < 3.0 * startFwhm)) return;
        star.fwhm = fwhm;
        beta = fit.beta;
    }

private:
    // Whether peak star.peak of the cut source is a star to count (sets its centre, flux and
    // signal-to-noise).
    Verdict CountPeak(Star& star, const std::vector<std::uint8_t>* alive)
    {
        const SourceCut::Peak& peak = cut_.peaks[Z(star.peak)];
        if (peak.height < kDetect) return Verdict::NoStar;
        PeakCutout(cut_, star.peak, own_, alive);
        const TCutout& c = own_;

        // The brightest usable pixel next to the peak of the smoothed frame.
        std::int32_t bx = -1, by = -1;
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                const std::int32_t x = peak.x + dx, y = peak.y + dy;
                if (c.Usable(x, y) && (bx < 0 || c.value[c.Index(x, y)] > c.value[c.Index(bx, by)])) {
                    bx = x;
                    by = y;
                }
            }
        if (bx < 0 || !(c.value[c.Index(bx, by)] > 0.0f)) return Verdict::NoStar;
        {
            double around = 0.0;
            int count = 0;
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                if (!c.Usable(bx + dx, by + dy)) continue;
                around += c.value[c.Index(bx + dx, by + dy)];
                ++count;
            }
            if (count == 0 || around < kNeighbourShare * count * c.value[c.Index(bx, by)]) return Verdict::NoStar;
        }
        // A star of a blended source: its width from the area of its own pixels from half its
        // brightest's value to that, joined to it (FWHM^2 = 4 area / pi; the source's reach tells
        // the whole source's).
        if (star.blended) {
            const float half = 0.5f * c.value[c.Index(bx, by)];
            thread_local std::vector<std::int32_t> fill;
            thread_local std::vector<std::uint8_t> inside;
            inside.assign(Z(c.width) * Z(c.height), 0);
            fill.assign(1, static_cast<std::int32_t>(c.Index(bx, by)));
            inside[c.Index(bx, by)] = 1;
            for (size_t head = 0; head < fill.size() && fill.size() < 4096; ++head) {
                const std::int32_t i = fill[head] % c.width, j = fill[head] / c.width;
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const std::int32_t x = i + dx, y = j + dy;
                    if (!c.Usable(x, y) || inside[c.Index(x, y)] != 0 || cut_.Basin(x, y) != star.peak) continue;
                    const float v = c.value[c.Index(x, y)];
                    if (v < half || v > 2.0f * half) continue;
                    inside[c.Index(x, y)] = 1;
                    fill.push_back(static_cast<std::int32_t>(c.Index(x, y)));
                }
            }
            const auto area = static_cast<double>(fill.size());
            star.sigma = std::clamp(2.0 * std::sqrt(area / 3.14159265358979) / kSigmaToFwhm, 0.5, 20.0);
        }
        // The centroid of the peak's own pixels; away from the brightest pixel, a ring: that is
        // its centre. Else the centroid in a window of 1.5 sigma about it, three times over.
        double sum = 0.0, sumX = 0.0, sumY = 0.0, reach = 0.0;
        for (std::int32_t j = cut_.ry; j < cut_.ry + cut_.rh; ++j)
            for (std::int32_t i = cut_.rx; i < cut_.rx + cut_.rw; ++i) {
                const size_t k = c.Index(i, j);
                if (cut_.Basin(i, j) != star.peak || c.state[k] != 0 || !(c.value[k] > 0.0f)) continue;
                sum += c.value[k];
                sumX += static_cast<double>(c.value[k]) * i;
                sumY += static_cast<double>(c.value[k]) * j;
            }
        if (!(sum > 0.0)) return Verdict::NoStar;
        double cx = sumX / sum, cy = sumY / sum;
        star.ring = std::hypot(cx - bx, cy - by) > 2.0;
        if (star.ring) {
            for (std::int32_t j = cut_.ry; j < cut_.ry + cut_.rh; ++j)
                for (std::int32_t i = cut_.rx; i < cut_.rx + cut_.rw; ++i)
                    if (cut_.Basin(i, j) == star.peak) reach = std::max(reach, std::hypot(i - cx, j - cy));
        } else {
            cx = bx;
            cy = by;
            const double window = std::max(1.5, 1.5 * star.sigma);
            for (int round = 0; round < 3; ++round) {
                double w = 0.0, wx = 0.0, wy = 0.0;
                const auto x0 = static_cast<std::int32_t>(std::floor(cx - window)), x1 = static_cast<std::int32_t>(std::ceil(cx + window));
                const auto y0 = static_cast<std::int32_t>(std::floor(cy - window)), y1 = static_cast<std::int32_t>(std::ceil(cy + window));
                for (std::int32_t y = y0; y <= y1; ++y)
                    for (std::int32_t x = x0; x <= x1; ++x) {
                        const double dx = x - cx, dy = y - cy;
                        if (dx * dx + dy * dy > window * window || !c.Usable(x, y)) continue;
                        const double v = c.value[c.Index(x, y)];
                        if (!(v > 0.0)) continue;
                        w += v;
                        wx += v * dx;
                        wy += v * dy;
                    }
                if (!(w > 0.0)) return Verdict::NoStar;
                cx += wx / w;
                cy += wy / w;
                if (std::abs(cx - bx) > window || std::abs(cy - by) > window) return Verdict::NoStar;
            }
        }

        // Signal-to-noise in a circle of 1.6 sigma (a ring: its reach), the pixels spread along
        // the radius over their width, the sky noise only.
        const double r = star.ring ? std::max(reach, 1.2) : std::max(1.2, 1.6 * star.sigma);
        double flux = 0.0;
        const auto x0 = static_cast<std::int32_t>(std::floor(cx - r - 1)), x1 = static_cast<std::int32_t>(std::ceil(cx + r + 1));
        const auto y0 = static_cast<std::int32_t>(std::floor(cy - r - 1)), y1 = static_cast<std::int32_t>(std::ceil(cy + r + 1));
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x) {
                const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                const double part = std::clamp(r - d + 0.5, 0.0, 1.0);
                double v = 0.0;
                if (part > 0.0 && MirroredValue(c, x, y, cx, cy, v)) flux += part * v;
            }
        const auto ci = static_cast<std::int32_t>(std::lround(cx)), cj = static_cast<std::int32_t>(std::lround(cy));
        if (ci < 0 || cj < 0 || ci >= c.width || cj >= c.height) return Verdict::NoStar;
        const double noise = cut_.noise;
        star.snr = flux / (noise * std::sqrt(3.14159265358979 * r * r));
        star.flux = flux;
        star.x = c.x0 + cx;
        star.y = c.y0 + cy;
        if (star.snr < kCountSnr) return Verdict::NoStar;

        // Not counted: touching the edge or a blank pixel, saturated.
        const double fwhm = kSigmaToFwhm * star.sigma;
        if (peak.atEdge && EdgeNear(grid_, star.x, star.y, star.ring ? reach : std::clamp(2.0 * fwhm, 3.0, 12.0))) return Verdict::Excluded;
        float sky = 0, skyNoise = 0;
        mesh_.Row(static_cast<std::int32_t>(std::lround(star.y)), static_cast<std::int32_t>(std::lround(star.x)), 1, &sky, &skyNoise);
        if (Saturated(grid_, sat_, star.x, star.y, 2.0, sky)) return Verdict::Excluded;
        return Verdict::Counted;
    }

    // Adds the pixels within radius of (cx, cy) to the radial sums, a pixel not to be used
    // taking its mirror image's value (none, where neither may be used: the sky).
    void AddAperture(const TCutout& c, double cx, double cy, double radius)
    {
        const auto x0 = static_cast<std::int32_t>(std::floor(cx - radius - 1)), x1 = static_cast<std::int32_t>(std::ceil(cx + radius + 1));
        const auto y0 = static_cast<std::int32_t>(std::floor(cy - radius - 1)), y1 = static_cast<std::int32_t>(std::ceil(cy + radius + 1));
        const double limit = (radius + 0.5) * (radius + 0.5);
        for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, c.height - 1); ++y)
            for (std::int32_t x = std::max(x0, 0); x <= std::min(x1, c.width - 1); ++x) {
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 >= limit) continue;
                double v = 0.0;
                if (MirroredValue(c, x, y, cx, cy, v)) flux_.Add(std::sqrt(d2), v);
            }
    }

    // Whether the aperture's light is the star's own: no pixel within core that its mirror image
    // stood in for, none within half the aperture that neither could give.
    static bool Whole(const TCutout& c, double cx, double cy, double aperture, double core)
    {
        const double half = 0.5 * aperture;
        const double reach = std::max(half, core);
        const auto x0 = static_cast<std::int32_t>(std::floor(cx - reach)), x1 = static_cast<std::int32_t>(std::ceil(cx + reach));
        const auto y0 = static_cast<std::int32_t>(std::floor(cy - reach)), y1 = static_cast<std::int32_t>(std::ceil(cy + reach));
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x) {
                if (c.Usable(x, y)) continue;
                const double d = std::hypot(x - cx, y - cy);
                if (d < core) return false;
                double v = 0.0;
                if (d < half && !MirroredValue(c, x, y, cx, cy, v)) return false;
            }
        return true;
    }

    const TGrid& grid_;
    const TMesh& mesh_;
    const Kernel& kernel_;
    const Saturation& sat_;
    const SourceIndex& index_;
    SourceCut cut_;
    TCutout own_;
    RadialFlux flux_;
    std::vector<std::uint8_t> alive_;
};

// Chooses at most limit of the indices (I, sorted by signal-to-noise, highest first) spread evenly
// over them.
std::vector<size_t> Spread(const std::vector<size_t>& sorted, size_t limit)
{
    if (sorted.size() <= limit) return sorted;
    std::vector<size_t> spread;
    for (size_t k = 0; k < limit; ++k) spread.push_back(sorted[k * sorted.size() / limit]);
    return spread;
}

} // namespace

double ArcsecondsPerPixel(double xpixszMicrons, double focalLengthMm)
{
    if (!(xpixszMicrons > 0.0) || !(focalLengthMm > 0.0) || !std::isfinite(xpixszMicrons) || !std::isfinite(focalLengthMm))
        return std::numeric_limits<double>::quiet_NaN();
    return 206.264806 * xpixszMicrons / focalLengthMm;
}

void MeasureStars(const TStarFrame& frame, TStarMeasures& measures, const std::atomic<bool>* cancel, std::int32_t threads)
{
    threads = ThreadsToUse(threads);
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
    if (!BuildMesh(grid, 8, nullptr, nullptr, first, cancel, threads)) return;
    if (!first.valid) {
        measures.complete = !Cancelled(cancel);
        return;
    }
    // The sources.
    const Kernel kernel;
    std::vector<Source> sources;
    Saturation sat;
    std::uint64_t atTop = 0;
    if (!Detect(grid, first, kernel, threads, sources, sat.top, atTop, cancel)) return;
    // The sky again with the sources masked.
    TMesh sky;
    {
        TBitMask mask;
        mask.Reset(grid.width, grid.height);
        MaskSources(sources, mask);
        if (!BuildMesh(grid, 2, &mask, &first, sky, cancel, threads)) return;
    }
    measures.background = atZero + perSample * sky.medianLevel / pixelsPerCell;
    measures.noise = perSample * sky.medianNoise / std::sqrt(pixelsPerCell);

    // The stars, brightest sources first.
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        return a.peak > b.peak || (a.peak == b.peak && (a.py < b.py || (a.py == b.py && a.px < b.px)));
    });
    sat.flatFrom = sat.top - static_cast<std::uint32_t>(0.002 * std::max(0.0, sat.top - sky.medianLevel / pixelsPerCell));
    sat.ceiling = atTop > 1;
    const SourceIndex index(sources, grid.width, grid.height);
    // Each thread its own measurer (its scratch); the sources in chunks, their stars kept by chunk
    // so that they stand in the sources' order whatever the threads.
    std::vector<Measurer> measurers;
    for (std::int32_t t = 0; t < threads; ++t) measurers.emplace_back(grid, sky, kernel, sat, index);
    constexpr size_t kChunk = 64;
    std::vector<std::vector<Star>> found((sources.size() + kChunk - 1) / kChunk);
    ParallelFor(threads, found.size(), [&](std::int32_t worker, size_t chunk) {
        if (Cancelled(cancel)) return;
        for (size_t i = chunk * kChunk; i < std::min(sources.size(), (chunk + 1) * kChunk); ++i)
            if (sources[i].peak >= kDetect) measurers[Z(worker)].CountSource(sources[i], static_cast<std::uint32_t>(i), found[chunk]);
    });
    if (Cancelled(cancel)) return;
    std::vector<Star> stars;
    {
        size_t total = 0;
        for (const auto& f : found) total += f.size();
        stars.reserve(total);
        for (auto& f : found) {
            stars.insert(stars.end(), f.begin(), f.end());
            std::vector<Star>().swap(f);
        }
    }

    // The stars measured whole: alone in their source, bright enough (at most kMaxMeasured,
    // spread over their signal-to-noise).
    std::vector<size_t> candidates;
    for (const double least : {kMedianSnr, kCountSnr}) {
        candidates.clear();
        for (size_t i = 0; i < stars.size(); ++i)
            if (!stars[i].blended && stars[i].snr >= least) candidates.push_back(i);
        if (candidates.size() >= kMedianMinimum) break;
    }
    std::sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return stars[a].snr > stars[b].snr; });
    const std::vector<size_t> chosen = Spread(candidates, kMaxMeasured);
    ParallelFor(threads, chosen.size(), [&](std::int32_t worker, size_t i) {
        if ((i & 15) == 0 && Cancelled(cancel)) return;
        Star& star = stars[chosen[i]];
        measurers[Z(worker)].MeasureStar(sources[star.source], star);
    });
    if (Cancelled(cancel)) return;
    std::vector<size_t> used;
    for (const size_t k : chosen)
        if (stars[k].measured && stars[k].whole) used.push_back(k);
    // The FWHM on at most kMaxFits of them.
    const std::vector<size_t> fitted = Spread(used, kMaxFits);
    std::vector<double> fitBetas(fitted.size(), 0.0);
    ParallelFor(threads, fitted.size(), [&](std::int32_t worker, size_t i) {
        if ((i & 15) == 0 && Cancelled(cancel)) return;
        Star& star = stars[fitted[i]];
        measurers[Z(worker)].FitFwhm(sources[star.source], star, fitBetas[i]);
    });
    if (Cancelled(cancel)) return;
    std::vector<double> betas, fwhms;
    for (size_t i = 0; i < fitted.size(); ++i) {
        const Star& star = stars[fitted[i]];
        if (star.fwhm > 0.0) {
            betas.push_back(fitBetas[i]);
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
        if (s.measured) {
            const double r2 = s.spreadRadius * s.spreadRadius - spreadShare;
            m.hfr = scale * std::sqrt(std::max(r2, 0.0625));
        }
        m.fwhm = scale * s.fwhm;
        m.elongation = s.elongation;
        m.used = isUsed[i] != 0;
        if (m.used) hfrs.push_back(m.hfr);
        if (m.used && s.elongation > 0.0) elongations.push_back(s.elongation);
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
