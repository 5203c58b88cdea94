// Least-squares fit of y = a x + b with iterative rejection of outlying points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "ImpTransform.h"

namespace ImpMlqLine {

// Both mlq_line overloads wrap their point array in a getter and hand it to fit_line, which sums
// all points once, solves for the line, then alternates between rejecting points and refitting
// until the variance is within the limit. Rejected points are subtracted from the same running
// sums, so these are not rebuilt. The result is 0 on success, and only then are a and b written.
const mlq_limit mlq_default_limit = {1.0, 2.5, 0.6};

namespace {

// Sums relative to the first point, wide enough that no set of 32-bit points overflows.
struct Sums {
    int64_t n = 0, sx = 0, sy = 0;
    __int128 sxx = 0, syy = 0, sxy = 0;
    // A sign of -1 takes out a point added earlier; integer arithmetic makes the removal exact, so
    // no rounding drift builds up over the rounds.
    void add(int64_t dx, int64_t dy, int sign) {
        n += sign;
        sx += sign * dx;
        sy += sign * dy;
        sxx += (__int128)sign * dx * dx;
        syy += (__int128)sign * dy * dy;
        sxy += (__int128)sign * dx * dy;
    }
};

struct Fit {
    double slope, intercept, variance;
};

bool fit(const Sums& s, double x0, double y0, Fit* out) {
    if (s.n == 0) return false;
    // Zero when all remaining points share one x, as with a vertical line or a single point; being
    // an integer, it can be tested exactly.
    const __int128 det = (__int128)s.n * s.sxx - (__int128)s.sx * s.sx;
    if (det == 0) return false;
    const double N = (double)s.n, D = (double)det;
    const double Sx = (double)s.sx, Sy = (double)s.sy, Sxx = (double)s.sxx, Syy = (double)s.syy, Sxy = (double)s.sxy;
    const double slope = ((double)((__int128)s.n * s.sxy - (__int128)s.sx * s.sy)) / D;
    const double b = (double)((long double)s.sy * (long double)s.sxx - (long double)s.sxy * (long double)s.sx) / D;
    out->slope = slope;
    // b belongs to coordinates relative to the first point; with x0 = 10, y0 = 5, b = 0 and slope
    // 2 the intercept becomes -15.
    out->intercept = y0 + b - x0 * slope;
    // Mean squared vertical residual, expanded into the sums so that no point is read again.
    out->variance = (N * b * b + Syy + slope * slope * Sxx - 2 * slope * Sxy - 2 * b * Sy + 2 * b * slope * Sx) / N;
    return true;
}

template <class Get>
long fit_line(int n, Get get, double* a, double* b, const mlq_limit* limit) {
    const mlq_limit& lim = limit ? *limit : mlq_default_limit;
    if (n <= 0 || !a || !b) return 1;
    std::unique_ptr<BYTE[]> rejected(new (std::nothrow) BYTE[(size_t)n]());
    if (!rejected) return (long)IMP_ERR_NO_MEMORY;
    int64_t x0, y0;
    get(0, &x0, &y0);
    Sums s;
    for (int i = 0; i < n; i++) {
        int64_t x, y;
        get(i, &x, &y);
        s.add(x - x0, y - y0, 1);
    }
    Fit f;
    if (!fit(s, (double)x0, (double)y0, &f)) return 1;
    const double keepD = (double)n * lim.min_keep_ratio;
    // At least five points must remain: a ratio of 0.5 keeps 10 of 20, while four points fail even
    // on a perfect line.
    const int64_t keep = std::max<int64_t>(5, keepD >= 9.2e18 ? INT64_MAX : keepD <= -9.2e18 ? 0 : (int64_t)keepD);
    while (f.variance > lim.max_variance) {
        const double t = std::sqrt(f.variance) * lim.reject_factor;
        // Truncation lowers the threshold: 2.5 becomes 2, so a residual of exactly 2 is rejected.
        // The range checks avoid an undefined conversion.
        const int64_t threshold = !(t == t) ? 0 : t >= 9.2e18 ? INT64_MAX : t <= -9.2e18 ? INT64_MIN : (int64_t)t;
        const int64_t before = s.n;
        int worst = -1;
        double worstR = -1;
        for (int i = 0; i < n; i++) {
            if (rejected[i]) continue;
            int64_t x, y;
            get(i, &x, &y);
            const double r = std::fabs((double)y - (f.slope * (double)x + f.intercept));
            if (r > worstR) {
                worstR = r;
                worst = i;
            }
            if (r >= (double)threshold) {
                rejected[i] = 1;
                s.add(x - x0, y - y0, -1);
            }
        }
        // When no residual reaches the threshold, the worst point still goes, so that the round
        // makes progress.
        if (worst >= 0 && !rejected[worst]) {
            int64_t x, y;
            get(worst, &x, &y);
            rejected[worst] = 1;
            s.add(x - x0, y - y0, -1);
        }
        if (s.n == before) break;
        if (s.n < keep) return 1;
        if (!fit(s, (double)x0, (double)y0, &f)) return 1;
    }
    if (s.n < keep) return 1;
    *a = f.slope;
    *b = f.intercept;
    return 0;
}

}  // namespace

long mlq_line(const int (*pts)[2], int n, double* a, double* b, const mlq_limit* limit) {
    if (!pts) return 1;
    return fit_line(
        n,
        [pts](int i, int64_t* x, int64_t* y) {
            *x = pts[i][0];
            *y = pts[i][1];
        },
        a, b, limit);
}

long mlq_line(const POINT* pts, int n, double* a, double* b, const mlq_limit* limit) {
    if (!pts) return 1;
    return fit_line(
        n,
        [pts](int i, int64_t* x, int64_t* y) {
            *x = pts[i].x;
            *y = pts[i].y;
        },
        a, b, limit);
}

}  // namespace ImpMlqLine
