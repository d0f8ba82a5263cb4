/*
 * Turns a star's pixels into seven profile parameters by repeated damped linear solves. FitMoffat
 * gathers the usable pixels once, converts the Gaussian start into Moffat terms and hands
 * Levenberg a function that sums the normal equations over those pixels. Levenberg asks
 * SolveDamped for each step and keeps only steps that do not raise the squared residuals. The
 * parameter order (x, y, peak, 1 / beta, a, b, c) is shared by the start, the derivatives, the
 * clamp on beta and the final copy, so they must change together.
 */
#include "imaging/StarProfiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace nebulo::stars {

namespace {

using std::size_t;

// The Moffat profile's beta: from 1.5 (broad wings) to 100 (a Gaussian within a few thousandths).
constexpr double kLeastBeta = 1.5, kMostBeta = 100.0;

// Solves (a + lambda diag(a)) x = b for a symmetric n x n system by Gaussian elimination with
// partial pivoting. Gives false for a singular system.
template <size_t N>
bool SolveDamped(const std::array<std::array<double, N>, N>& a, const std::array<double, N>& b, double lambda,
                 std::array<double, N>& x)
{
    // Elimination runs on a copy with b as its last column, so the caller's matrix survives for
    // another try with a larger lambda.
    std::array<std::array<double, N + 1>, N> m{};
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = 0; j < N; ++j) m[i][j] = a[i][j];
        // Damping in proportion to the diagonal makes it independent of each parameter's unit; the
        // 1e-12 keeps a parameter without influence from giving a zero pivot.
        m[i][i] += lambda * (a[i][i] > 0.0 ? a[i][i] : 1e-12);
        m[i][N] = b[i];
    }
    for (size_t c = 0; c < N; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < N; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        // Written as a negation so that a NaN pivot fails too.
        if (!(std::abs(m[pivot][c]) > 0.0)) return false;
        std::swap(m[c], m[pivot]);
        for (size_t r = c + 1; r < N; ++r) {
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k <= N; ++k) m[r][k] -= f * m[c][k];
        }
    }
    for (size_t c = N; c-- > 0;) {
        double s = m[c][N];
        for (size_t k = c + 1; k < N; ++k) s -= m[c][k] * x[k];
        x[c] = s / m[c][c];
        if (!std::isfinite(x[c])) return false;
    }
    return true;
}

// Levenberg-Marquardt on parameters p: eval(p, jtj, jtr, chi2) gives the normal equations at p
// (J the model's derivatives, r the residuals data - model) and false where p is not allowed.
// Gives false where the start is not allowed.
template <size_t N, class Eval, class Project>
bool Levenberg(std::array<double, N>& p, Eval&& eval, Project&& project, int rounds)
{
    std::array<std::array<double, N>, N> jtj{}, trialJtj{};
    std::array<double, N> jtr{}, trialJtr{}, step{};
    double chi2 = 0.0, trialChi2 = 0.0;
    if (!eval(p, jtj, jtr, chi2)) return false;
    double lambda = 1e-3;
    for (int round = 0; round < rounds; ++round) {
        // True means that p holds the last accepted parameters, not that the fit converged; the
        // same goes for running out of rounds.
        if (!SolveDamped<N>(jtj, jtr, lambda, step)) return true;
        std::array<double, N> trial = p;
        for (size_t i = 0; i < N; ++i) trial[i] += step[i];
        // Projected before evaluation, otherwise a step past a bound would be rejected instead of
        // tried at the bound.
        project(trial);
        // A NaN sum compares false and so counts as a rejected step; p and its equations then stay
        // as they were.
        if (eval(trial, trialJtj, trialJtr, trialChi2) && trialChi2 <= chi2) {
            const double gain = chi2 - trialChi2;
            p = trial;
            jtj = trialJtj;
            jtr = trialJtr;
            chi2 = trialChi2;
            lambda = std::max(lambda * 0.1, 1e-9);
            if (gain <= 1e-6 * chi2) return true;
        } else {
            lambda *= 10.0;
            // From the starting 1e-3 this takes about a dozen rejections in a row; steps are by
            // then too small to matter.
            if (lambda > 1e8) return true;
        }
    }
    return true;
}

// Gauss-Legendre points and weights over [-0.5, 0.5], for 1, 2 and 3 points.
struct Rule {
    size_t n;
    std::array<double, 3> at, weight;
};
// Indexed by points per axis less one. The weights of each rule sum to 1, so a flat profile
// integrates to its own value over a pixel.
constexpr Rule kRules[] = {
    {1, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}},
    {2, {-0.28867513459481288225, 0.28867513459481288225, 0.0}, {0.5, 0.5, 0.0}},
    {3, {-0.38729833462074168852, 0.0, 0.38729833462074168852}, {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0}},
};

} // namespace

double TMoffatFit::Fwhm() const
{
    // Positive only for a closed ellipse. Example: a = c = 0.25, b = 0, beta = 1 gives 2 x 1 / 0.5
    // = 4.
    const double det = a * c - b * b;
    if (!(det > 0.0) || !(beta > 0.0)) return 0.0;
    return 2.0 * std::sqrt(std::exp2(1.0 / beta) - 1.0) / std::sqrt(std::sqrt(det));
}

void FitMoffat(const TCutout& cutout, const TProfileStart& start, std::int32_t radius, TMoffatFit& fit)
{
    // Reset first, so that every early return leaves ok false.
    fit = TMoffatFit();
    const auto cx = static_cast<std::int32_t>(std::lround(start.x)), cy = static_cast<std::int32_t>(std::lround(start.y));
    const std::int32_t xa = std::max(cx - radius, 0), xb = std::min(cx + radius, cutout.width - 1);
    const std::int32_t ya = std::max(cy - radius, 0), yb = std::min(cy + radius, cutout.height - 1);

    // The pixels taken, each with its Gauss-Legendre rule.
    struct Pixel {
        std::int32_t x, y;
        float value;
        std::uint8_t rule;
    };
    std::vector<Pixel> pixels;
    const double fwhm = 2.3548 * std::sqrt(start.sx * start.sy);
    for (std::int32_t y = ya; y <= yb; ++y) {
        for (std::int32_t x = xa; x <= xb; ++x) {
            if (!cutout.Usable(x, y)) continue;
            const double r = std::hypot(x - start.x, y - start.y);
            if (r > radius + 0.5) continue;
            // The rule follows the starting width and stays fixed during the fit, so that sums of
            // different steps compare alike. Example: at FWHM 3 a pixel gets 3 x 3 points within
            // 5.5 pixels of the centre, 2 x 2 beyond.
            std::uint8_t rule = 0;
            if (fwhm < 3.5) rule = r < 1.5 * fwhm + 1.0 ? 2 : 1;
            else if (fwhm < 6.0) rule = 1;
            else rule = r < fwhm ? 1 : 0;
            pixels.push_back({x, y, cutout.value[cutout.Index(x, y)], rule});
        }
    }
    if (pixels.size() < 12) return;

    // Start: beta 3.5 and the Gaussian's widths along its axes. beta is fitted as 1 / beta, so
    // that a Gaussian (beta without end) lies within reach, at 1 / 100.
    const double beta0 = 3.5;
    // Moffat radius per unit of FWHM, about 1.068 at beta 3.5: a deviation of 2 gives FWHM 4.71,
    // radius 5.03 and a = 0.0395.
    const double toAlpha = 1.0 / (2.0 * std::sqrt(std::exp2(1.0 / beta0) - 1.0));
    const double ax = 2.3548 * start.sx * toAlpha, ay = 2.3548 * start.sy * toAlpha;
    // The peak comes from the profile's total flux, pi x ax x ay x peak / (beta - 1), solved for
    // peak.
    std::array<double, 7> p{start.x, start.y, start.flux * (beta0 - 1.0) / (3.14159265358979 * ax * ay), 1.0 / beta0,
                            1.0 / (ax * ax), 0.0, 1.0 / (ay * ay)};
    auto eval = [&](const std::array<double, 7>& q, std::array<std::array<double, 7>, 7>& jtj,
                    std::array<double, 7>& jtr, double& chi2) {
        const double x0 = q[0], y0 = q[1], peak = q[2], a = q[4], b = q[5], c = q[6];
        const double beta = 1.0 / q[3];
        // The slack of a thousandth lets a beta clamped to its bound pass despite rounding.
        // Positive a, c and determinant keep t at 1 or more, so its logarithm is defined. The
        // centre may drift by half the radius plus 1: 4 pixels for radius 6.
        if (!(peak > 0.0) || !(beta >= kLeastBeta * 0.999) || !(beta <= kMostBeta * 1.001) || !(a > 0.0) || !(c > 0.0) ||
            !(a * c - b * b > 0.0) ||
            std::abs(x0 - start.x) > 0.5 * radius + 1.0 || std::abs(y0 - start.y) > 0.5 * radius + 1.0)
            return false;
        for (auto& row : jtj) row.fill(0.0);
        jtr.fill(0.0);
        chi2 = 0.0;
        for (const Pixel& px : pixels) {
            const Rule& rule = kRules[px.rule];
            double model = 0.0;
            std::array<double, 7> d{};
            for (size_t u = 0; u < rule.n; ++u) {
                const double dy = px.y + rule.at[u] - y0;
                for (size_t v = 0; v < rule.n; ++v) {
                    const double dx = px.x + rule.at[v] - x0;
                    const double w = rule.weight[u] * rule.weight[v];
                    const double t = 1.0 + a * dx * dx + 2.0 * b * dx * dy + c * dy * dy;
                    const double lt = std::log(t);
                    const double f = std::exp(-beta * lt);
                    const double g = w * peak * f;
                    const double dq = -beta * g / t; // d model / d Q
                    model += g;
                    d[0] += dq * -2.0 * (a * dx + b * dy);
                    d[1] += dq * -2.0 * (b * dx + c * dy);
                    d[2] += w * f;
                    d[3] += g * lt * beta * beta; // d/d(1/beta) = -beta^2 d/d beta
                    d[4] += dq * dx * dx;
                    d[5] += dq * 2.0 * dx * dy;
                    d[6] += dq * dy * dy;
                }
            }
            // Pixels weigh equally, whatever their brightness.
            const double r = px.value - model;
            chi2 += r * r;
            for (size_t u = 0; u < 7; ++u) {
                jtr[u] += d[u] * r;
                // Only the lower triangle is summed; the loop after the pixels mirrors it for the
                // solver.
                for (size_t v = 0; v <= u; ++v) jtj[u][v] += d[u] * d[v];
            }
        }
        for (size_t u = 0; u < 7; ++u)
            for (size_t v = u + 1; v < 7; ++v) jtj[u][v] = jtj[v][u];
        return true;
    };
    // A step that would take beta past its bounds stops at them.
    if (!Levenberg<7>(p, eval, [](std::array<double, 7>& q) { q[3] = std::clamp(q[3], 1.0 / kMostBeta, 1.0 / kLeastBeta); }, 30))
        return;
    fit.x = p[0];
    fit.y = p[1];
    fit.peak = p[2];
    fit.beta = std::clamp(1.0 / p[3], kLeastBeta, kMostBeta);
    fit.a = p[4];
    fit.b = p[5];
    fit.c = p[6];
    fit.ok = fit.Fwhm() > 0.0;
}

} // namespace nebulo::stars
