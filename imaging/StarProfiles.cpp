#include "imaging/StarProfiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace nebulo::stars {

namespace {

using std::size_t;

constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrt2Pi = 0.39894228040143267794;

double Phi(double z) { return 0.5 * std::erfc(-z * kInvSqrt2); }
double Pdf(double z) { return kInvSqrt2Pi * std::exp(-0.5 * z * z); }

// Solves (a + lambda diag(a)) x = b for a symmetric n x n system by Gaussian elimination with
// partial pivoting. Gives false for a singular system.
template <size_t N>
bool SolveDamped(const std::array<std::array<double, N>, N>& a, const std::array<double, N>& b, double lambda,
                 std::array<double, N>& x)
{
    std::array<std::array<double, N + 1>, N> m{};
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = 0; j < N; ++j) m[i][j] = a[i][j];
        m[i][i] += lambda * (a[i][i] > 0.0 ? a[i][i] : 1e-12);
        m[i][N] = b[i];
    }
    for (size_t c = 0; c < N; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < N; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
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
        if (!SolveDamped<N>(jtj, jtr, lambda, step)) return true;
        std::array<double, N> trial = p;
        for (size_t i = 0; i < N; ++i) trial[i] += step[i];
        project(trial);
        if (eval(trial, trialJtj, trialJtr, trialChi2) && trialChi2 <= chi2) {
            const double gain = chi2 - trialChi2;
            p = trial;
            jtj = trialJtj;
            jtr = trialJtr;
            chi2 = trialChi2;
            lambda = std::max(lambda * 0.1, 1e-9);
            if (gain <= 1e-7 * chi2) return true;
        } else {
            lambda *= 10.0;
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
constexpr Rule kRules[] = {
    {1, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}},
    {2, {-0.28867513459481288225, 0.28867513459481288225, 0.0}, {0.5, 0.5, 0.0}},
    {3, {-0.38729833462074168852, 0.0, 0.38729833462074168852}, {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0}},
};

} // namespace

void FitGaussian(const TCutout& cutout, std::int32_t cx, std::int32_t cy, std::int32_t radius, double sigma,
                 TGaussianFit& fit)
{
    fit = TGaussianFit();
    const std::int32_t xa = std::max(cx - radius, 0), xb = std::min(cx + radius, cutout.width - 1);
    const std::int32_t ya = std::max(cy - radius, 0), yb = std::min(cy + radius, cutout.height - 1);
    if (xa > xb || ya > yb) return;
    const auto nx = static_cast<size_t>(xb - xa + 1), ny = static_cast<size_t>(yb - ya + 1);
    double total = 0.0;
    int pixels = 0;
    for (std::int32_t y = ya; y <= yb; ++y) {
        for (std::int32_t x = xa; x <= xb; ++x) {
            if (!cutout.Usable(x, y)) continue;
            total += cutout.value[cutout.Index(x, y)];
            ++pixels;
        }
    }
    if (pixels < 8) return;
    sigma = std::clamp(sigma, 0.3, 0.5 * radius + 0.5);
    const double peak = cutout.Usable(cx, cy) ? cutout.value[cutout.Index(cx, cy)] : 0.0;
    // Parameters: flux, x, y, sx, sy.
    std::array<double, 5> p{std::max({total, peak * 6.2831853 * sigma * sigma, 1e-6}), static_cast<double>(cx),
                            static_cast<double>(cy), sigma, sigma};
    std::vector<double> ex(nx), ey(ny), dex(nx), dey(ny), sex(nx), sey(ny);
    auto eval = [&](const std::array<double, 5>& q, std::array<std::array<double, 5>, 5>& jtj,
                    std::array<double, 5>& jtr, double& chi2) {
        const double flux = q[0], x0 = q[1], y0 = q[2], sx = q[3], sy = q[4];
        if (!(flux > 0.0) || !(sx > 0.05) || !(sy > 0.05) || sx > 4.0 * radius + 4.0 || sy > 4.0 * radius + 4.0 ||
            std::abs(x0 - cx) > radius || std::abs(y0 - cy) > radius)
            return false;
        auto axis = [](double centre, double s, std::int32_t first, std::vector<double>& e, std::vector<double>& de,
                       std::vector<double>& se) {
            for (size_t k = 0; k < e.size(); ++k) {
                const double i = first + static_cast<double>(k);
                const double a = (i - 0.5 - centre) / s, b = (i + 0.5 - centre) / s;
                const double pa = Pdf(a), pb = Pdf(b);
                e[k] = Phi(b) - Phi(a);
                de[k] = -(pb - pa) / s;
                se[k] = -(b * pb - a * pa) / s;
            }
        };
        axis(x0, sx, xa, ex, dex, sex);
        axis(y0, sy, ya, ey, dey, sey);
        for (auto& row : jtj) row.fill(0.0);
        jtr.fill(0.0);
        chi2 = 0.0;
        for (std::int32_t y = ya; y <= yb; ++y) {
            const auto j = static_cast<size_t>(y - ya);
            for (std::int32_t x = xa; x <= xb; ++x) {
                if (!cutout.Usable(x, y)) continue;
                const auto i = static_cast<size_t>(x - xa);
                const double model = flux * ex[i] * ey[j];
                const double r = cutout.value[cutout.Index(x, y)] - model;
                const std::array<double, 5> d{ex[i] * ey[j], flux * dex[i] * ey[j], flux * ex[i] * dey[j],
                                              flux * sex[i] * ey[j], flux * ex[i] * sey[j]};
                chi2 += r * r;
                for (size_t u = 0; u < 5; ++u) {
                    jtr[u] += d[u] * r;
                    for (size_t v = 0; v <= u; ++v) jtj[u][v] += d[u] * d[v];
                }
            }
        }
        for (size_t u = 0; u < 5; ++u)
            for (size_t v = u + 1; v < 5; ++v) jtj[u][v] = jtj[v][u];
        return true;
    };
    if (!Levenberg<5>(p, eval, [](std::array<double, 5>&) {}, 40)) return;
    fit.flux = p[0];
    fit.x = p[1];
    fit.y = p[2];
    fit.sx = p[3];
    fit.sy = p[4];
    fit.ok = true;
}

double TMoffatFit::Fwhm() const
{
    const double det = a * c - b * b;
    if (!(det > 0.0) || !(beta > 0.0)) return 0.0;
    return 2.0 * std::sqrt(std::exp2(1.0 / beta) - 1.0) / std::sqrt(std::sqrt(det));
}

void FitMoffat(const TCutout& cutout, const TGaussianFit& start, std::int32_t radius, TMoffatFit& fit)
{
    fit = TMoffatFit();
    if (!start.ok) return;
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
            std::uint8_t rule = 0;
            if (fwhm < 3.5) rule = r < 1.5 * fwhm + 1.0 ? 2 : 1;
            else if (fwhm < 6.0) rule = 1;
            else rule = r < fwhm ? 1 : 0;
            pixels.push_back({x, y, cutout.value[cutout.Index(x, y)], rule});
        }
    }
    if (pixels.size() < 12) return;

    // Start: beta 3.5 and the Gaussian's widths along its axes.
    const double beta0 = 3.5;
    const double toAlpha = 1.0 / (2.0 * std::sqrt(std::exp2(1.0 / beta0) - 1.0));
    const double ax = 2.3548 * start.sx * toAlpha, ay = 2.3548 * start.sy * toAlpha;
    std::array<double, 7> p{start.x, start.y, start.flux * (beta0 - 1.0) / (3.14159265358979 * ax * ay), beta0,
                            1.0 / (ax * ax), 0.0, 1.0 / (ay * ay)};
    auto eval = [&](const std::array<double, 7>& q, std::array<std::array<double, 7>, 7>& jtj,
                    std::array<double, 7>& jtr, double& chi2) {
        const double x0 = q[0], y0 = q[1], peak = q[2], beta = q[3], a = q[4], b = q[5], c = q[6];
        if (!(peak > 0.0) || !(beta >= 1.5) || !(beta <= 25.0) || !(a > 0.0) || !(c > 0.0) || !(a * c - b * b > 0.0) ||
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
                    d[3] += -g * lt;
                    d[4] += dq * dx * dx;
                    d[5] += dq * 2.0 * dx * dy;
                    d[6] += dq * dy * dy;
                }
            }
            const double r = px.value - model;
            chi2 += r * r;
            for (size_t u = 0; u < 7; ++u) {
                jtr[u] += d[u] * r;
                for (size_t v = 0; v <= u; ++v) jtj[u][v] += d[u] * d[v];
            }
        }
        for (size_t u = 0; u < 7; ++u)
            for (size_t v = u + 1; v < 7; ++v) jtj[u][v] = jtj[v][u];
        return true;
    };
    // A step that would take beta past its bounds stops at them.
    if (!Levenberg<7>(p, eval, [](std::array<double, 7>& q) { q[3] = std::clamp(q[3], 1.5, 25.0); }, 60)) return;
    fit.x = p[0];
    fit.y = p[1];
    fit.peak = p[2];
    fit.beta = std::clamp(p[3], 1.5, 25.0);
    fit.a = p[4];
    fit.b = p[5];
    fit.c = p[6];
    fit.ok = fit.Fwhm() > 0.0;
}

} // namespace nebulo::stars
