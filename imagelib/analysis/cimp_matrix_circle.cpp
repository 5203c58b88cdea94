// Circle fitting: the algebraic least-squares circle of a chain of points, accepted when
// it is large enough, close enough to the points and turns far enough.
#include <cmath>

#include "cimp_matrix_internal.h"

namespace CImpMatrix {

// Fits a circle to a chain of points and decides whether the chain is an arc of it.
// ApporoximateCircle solves a least-squares system for centre and radius, rounds them to integers,
// and judges the rounded circle by its radius, by the mean squared deviation and by the angle the
// chain turns about the centre. The limits come from the caller or, for a null param, from the
// defaults set here.
void ApporoximateCircleParamSet(CIMP_CIRCLE_PARAM* param) {
    if (!param) return;
    param->min_radius = 11.0;
    param->max_error = 0.6;
    param->min_sagitta = 3;
}

// Returns 1 only if every test passes. Outputs are optional and filled in as the stages are
// reached, so centre and radius can be set although the result is 0.
int ApporoximateCircle(POINT* centre, int* radius, double* error, double* angle, const POINT* points, int n,
                       const CIMP_CIRCLE_PARAM* param) {
    if (n < 3 || !points) return 0;
    CIMP_CIRCLE_PARAM defaults;
    ApporoximateCircleParamSet(&defaults);
    const CIMP_CIRCLE_PARAM& p = param ? *param : defaults;

    // The fit leaves out a last point that closes the chain.
    const int m = points[n - 1].x == points[0].x && points[n - 1].y == points[0].y ? n - 1 : n;
    if (m < 3) return 0;
    const double x0 = points[0].x, y0 = points[0].y;
    double su = 0, sv = 0, suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, suuv = 0;
    for (int i = 0; i < m; i++) {
        const double u = points[i].x - x0, v = points[i].y - y0;
        su += u;
        sv += v;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        suuv += u * u * v;
    }
    const double N = m;
    // With the constant term eliminated, a and b solve 2L*a + M*b = R and M*a + 2H*b = T. For
    // (0,0), (2,0), (2,2), (0,2): L = H = -4, M = 0, R = T = -8, so a = b = 1 and r2 = 2. Points
    // on one line make det vanish.
    const double L = su * su / N - suu;
    const double H = sv * sv / N - svv;
    const double M = 2 * (su * sv / N - suv);
    const double R = -(suuu + suvv - (suu + svv) * su / N);
    const double T = -(svvv + suuv - (suu + svv) * sv / N);
    const double det = 4 * L * H - M * M;
    if (!(std::fabs(det) > 2.220446049250313e-16)) return 0;
    const double a = (2 * H * R - M * T) / det;
    const double b = (2 * L * T - M * R) / det;
    const double r2 = (suu + svv - 2 * a * su - 2 * b * sv) / N + a * a + b * b;
    if (!(r2 > 0)) return 0;
    const POINT c = {imp::trunc_to_int(x0 + a + 0.5), imp::trunc_to_int(y0 + b + 0.5)};
    const int r = imp::trunc_to_int(std::sqrt(r2) + 0.5);
    if (centre) *centre = c;
    if (radius) *radius = r;
    if (p.min_radius > r) return 0;

    auto deviation = [&](double x, double y) {
        const double d = std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y)) - r;
        return d * d;
    };
    double sum = 0;
    int terms = 0;
    for (int i = 0; i < n; i++) {
        sum += deviation(points[i].x, points[i].y);
        terms++;
        if (i + 1 < n) {
            const double dx = (double)points[i + 1].x - points[i].x, dy = (double)points[i + 1].y - points[i].y;
            // The middle of a long step is tested too, since both its ends can lie on the circle
            // while the chord cuts well inside it.
            if (std::sqrt(dx * dx + dy * dy) >= 10.0) {
                sum += deviation((double)(((int64_t)points[i].x + points[i + 1].x) / 2),
                                 (double)(((int64_t)points[i].y + points[i + 1].y) / 2));
                terms++;
            }
        }
    }
    const double err = sum / terms;
    if (error) *error = err;
    if (p.max_error > 0 && err / r > p.max_error) return 0;

    const double kHalfPi = 1.5707963267948966;
    double turned = 0;
    for (int i = 0; i + 1 < n; i++) {
        const double px = (double)points[i].x - c.x, py = (double)points[i].y - c.y;
        const double qx = (double)points[i + 1].x - c.x, qy = (double)points[i + 1].y - c.y;
        const double lp = std::sqrt(px * px + py * py), lq = std::sqrt(qx * qx + qy * qy);
        if (lp == 0 || lq == 0) {
            if (angle) *angle = 0;
            return 0;
        }
        const double s = (px * qy - py * qx) / (lq * lp);
        // Rounding can push s just past 1, where asin would give NaN.
        turned += s <= -1 ? -kHalfPi : s >= 1 ? kHalfPi : std::asin(s);
    }
    turned = std::fabs(turned);
    if (angle) *angle = turned;
    if (turned < kHalfPi / 2) return 0;
    // Between 45 and 90 degrees the arc must also bulge: at 60 degrees r = 20 gives a sagitta of
    // 2.7, below the default 3, and r = 30 gives 4.0.
    if (turned < kHalfPi && p.min_sagitta > (1 - std::cos(turned / 2)) * r) return 0;
    return 1;
}

}  // namespace CImpMatrix
