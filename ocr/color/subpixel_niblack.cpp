/*
 * Computes a threshold at a source pixel from the mean and deviation of a magnified window,
 * without building the magnified image. Bilinear weights split into a horizontal and a vertical
 * factor, so axis_weights gathers them for one axis and sums applies them both ways. The general
 * kernel needs a record filled by subpixel_niblack_prepare and divides in floating point. The
 * closed forms derive their weights from fixed sizes and divide in integers, and the dispatcher
 * chooses between the two.
 */
#include "subpixel_niblack.h"

#include <math.h>
#include <string.h>

namespace {

// One-axis weights of the window for magnification m and half-width r: the sample at
// offset t (from the centre's magnified position) lies between source offsets
// floor(t / m) and the next one, with weights m - (t mod m) and t mod m.
void axis_weights(int m, int r, int reach, int64_t* lin, int64_t* sq, int64_t* cr) {
    const int len = 2 * reach + 1;
    for (int i = 0; i < len; ++i) lin[i] = sq[i] = cr[i] = 0;
    for (int t = -r; t <= r; ++t) {
        // Rounds down for negative t too. With m = 3 and t = -4, p is -2 and i is 2, so the sample
        // takes weight 1 from offset -2 and weight 2 from offset -1.
        int p = t >= 0 ? t / m : -((-t + m - 1) / m);
        int i = t - p * m;
        int w0 = m - i, w1 = i;
        int a = p + reach;
        lin[a] += w0;
        sq[a] += int64_t(w0) * w0;
        // Besides saving work, this keeps a + 1 inside the arrays: when r is a multiple of m, the
        // last sample falls exactly on the last offset and has no next one.
        if (w1) {
            lin[a + 1] += w1;
            sq[a + 1] += int64_t(w1) * w1;
            cr[a] += int64_t(w0) * w1;
        }
    }
}

struct window_sums {
    int64_t s1;  // sum of magnified samples x m^2
    int64_t s2;  // sum of squared samples x m^4
};

inline int clampi(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Exact sums of the window at (x, y); `reach` source pixels each way.
template <int R>
window_sums sums(const uint8_t* grey, int width, int height, const int64_t* lin, const int64_t* sq, const int64_t* cr,
                 int reach, int x, int y) {
    // A positive R fixes the loop length at compile time; 0 takes the reach from the argument.
    const int rr = R > 0 ? R : reach;
    const int len = 2 * rr + 1;
    int cols[2 * SUBPIXEL_NIBLACK_MAX_REACH + 2];
    int rows[2 * SUBPIXEL_NIBLACK_MAX_REACH + 2];
    bool col_past[2 * SUBPIXEL_NIBLACK_MAX_REACH + 2];
    bool row_past[2 * SUBPIXEL_NIBLACK_MAX_REACH + 2];
    for (int a = 0; a < len; ++a) {
        int cx = x - rr + a, cy = y - rr + a;
        // Recorded before clamping, which would hide that the position lay outside. Positions left
        // of or above the image are clamped without a mark.
        col_past[a] = cx > width - 1;
        row_past[a] = cy > height - 1;
        cols[a] = clampi(cx, width - 1);
        rows[a] = clampi(cy, height - 1);
    }
    int64_t s1 = 0, s2 = 0;
    for (int b = 0; b < len; ++b) {
        const uint8_t* row = grey + size_t(rows[b]) * size_t(width);
        const uint8_t* next = b + 1 < len ? grey + size_t(rows[b + 1]) * size_t(width) : row;
        const bool down_past = b + 1 < len && row_past[b + 1];
        int64_t l1 = 0, q1 = 0, qc = 0, qv = 0, qd = 0;
        for (int a = 0; a < len; ++a) {
            int64_t g = row[cols[a]];
            l1 += lin[a] * g;
            q1 += sq[a] * g * g;
            if (a + 1 < len) {
                int64_t gr = row[cols[a + 1]];
                // The substitute applies to products only; the linear and square terms use the
                // clamped pixel.
                qc += cr[a] * (col_past[a + 1] ? 65025 : g * gr);
            }
            if (b + 1 < len) {
                int64_t gd = next[cols[a]];
                qv += sq[a] * (down_past ? 65025 : g * gd);
                if (a + 1 < len) {
                    int64_t gdr = next[cols[a + 1]];
                    int64_t gru = row[cols[a + 1]];
                    bool past = down_past || col_past[a + 1];
                    // both diagonals of the cell
                    qd += cr[a] * (past ? 2 * 65025 : g * gdr + gru * gd);
                }
            }
        }
        s1 += lin[b] * l1;
        // Squaring a sample blended from four pixels gives four squares and six products, each
        // product twice. The first part holds terms within one row, the second those between this
        // row and the next.
        s2 += sq[b] * (q1 + 2 * qc) + (b + 1 < len ? cr[b] * (2 * qv + 2 * qd) : 0);
    }
    return {s1, s2};
}

int32_t niblack_of(double mean, double mean_sq, double k) {
    double var = mean_sq - mean * mean;
    // A negative variance, possible through the border substitutes or rounding, has no root, so
    // the mean alone is used. The cast cuts towards zero.
    double t = var >= 0 ? mean + k * sqrt(var) : mean;
    return int32_t(t);
}

// Only k is read from the record. Both averages are truncated before the variance is formed, so
// results can differ from the general kernel: a mean of 100.6 and mean square of 10200.9 give
// 10200 - 10000 = 200 here, against about 80.5 in floating point.
template <int M, int N>
int closed_form(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x, int y,
                int32_t* out) {
    constexpr int r = (N - 1) / 2;
    // For 3 and 7, r is 3 and the reach 1, so 3 x 3 source pixels suffice; 3 and 13 need 5 x 5.
    constexpr int reach = (r + M - 1) / M;
    int64_t lin[2 * reach + 1], sq[2 * reach + 1], cr[2 * reach + 1];
    axis_weights(M, r, reach, lin, sq, cr);
    window_sums s = sums<reach>(grey, width, height, lin, sq, cr, reach, x, y);
    const int64_t n2 = int64_t(N) * N;
    // The weights of one sample add up to M x M and there are N x N samples, so 3 and 7 divide by
    // 9 x 49 = 441.
    const int64_t mean = s.s1 / (int64_t(M) * M * n2);
    const int64_t mean_sq = s.s2 / (int64_t(M) * M * M * M * n2);
    const int64_t var = mean_sq - mean * mean;
    *out = var >= 0 ? int32_t(double(mean) + p.k * sqrt(double(var))) : int32_t(mean);
    return 0;
}

}  // namespace

int subpixel_niblack_prepare(subpixel_niblack_param* p, int m, int n, double k) {
    // For m = 3 the smallest accepted window is 7. A refusal leaves the record untouched.
    if (n <= 1 || m <= 0 || n % 2 == 0 || n < 2 * m) return 14;
    const int r = (n - 1) / 2;
    const int reach = (r + m - 1) / m;
    // Keeps the weights within the record's arrays and the local arrays in sums; for m = 3 the
    // largest window is 385.
    if (reach > SUBPIXEL_NIBLACK_MAX_REACH) return 14;
    memset(p, 0, sizeof(*p));
    p->magnification = m;
    p->window = n;
    p->k = k;
    p->reach = reach;
    axis_weights(m, r, reach, p->linear, p->square, p->cross);
    return 0;
}

int subpixel_niblack_threshold(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                               int y, int32_t* out) {
    window_sums s = sums<0>(grey, width, height, p.linear, p.square, p.cross, p.reach, x, y);
    const double m2 = double(p.magnification) * p.magnification;
    const double n2 = double(p.window) * p.window;
    *out = niblack_of(double(s.s1) / (m2 * n2), double(s.s2) / (m2 * m2 * n2), p.k);
    return 0;
}

int subpixel_niblack_threshold_3x(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                                  int y, int32_t* out) {
    if (p.magnification != 3) return 14;
    // The window size must be a compile-time constant for closed_form, hence one case for each
    // size.
    switch (p.window) {
        case 7: return closed_form<3, 7>(grey, width, height, p, x, y, out);
        case 9: return closed_form<3, 9>(grey, width, height, p, x, y, out);
        case 11: return closed_form<3, 11>(grey, width, height, p, x, y, out);
        case 13: return closed_form<3, 13>(grey, width, height, p, x, y, out);
        default: return 14;
    }
}

int subpixel_niblack_threshold_6x13(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p,
                                    int x, int y, int32_t* out) {
    if (p.magnification != 6 || p.window != 13) return 14;
    return closed_form<6, 13>(grey, width, height, p, x, y, out);
}

int subpixel_niblack_dispatch(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                              int y, int32_t* out) {
    // The comparison with -0.1 is exact, so a k that went through single precision takes the
    // general kernel. For magnification 3 only window 7 is sent to the closed form; 9, 11 and 13
    // also go to the general one.
    if (p.k == -0.1 && p.magnification == 6 && p.window == 13)
        return subpixel_niblack_threshold_6x13(grey, width, height, p, x, y, out);
    if (p.k == -0.1 && p.magnification == 3 && p.window == 7)
        return subpixel_niblack_threshold_3x(grey, width, height, p, x, y, out);
    return subpixel_niblack_threshold(grey, width, height, p, x, y, out);
}
