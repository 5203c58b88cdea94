/*
 * Compares pixels with a threshold taken from the window around them, using summed-area tables so
 * that the cost per pixel does not depend on the window size. bitmaptotextimg_local_binarize
 * serves magnification 1: it turns the cell marks in B into a mask inside the text image, then has
 * window_pass replace each masked bit with the decision. bitmaptotextimg_window_differences serves
 * larger magnifications and stores pixel minus threshold for the caller to interpolate. Both cut
 * out the box plus the reach of the window first, so windows are clipped only at the page edge.
 */
#include "bitmaptotextimg_window.h"

#include <math.h>

#include <algorithm>

#include "core_services.h"

namespace {

// Summed-area tables over an aw x ah area: (aw + 1) x (ah + 1) entries, first row and column 0.
// Squares are summed exactly in 64 bits.
struct tables {
    // 32 bits hold the sum of up to 16,843,009 pixels of value 255, which bounds the area a table
    // may cover.
    uint32_t* sum = nullptr;
    // Stays null unless build is asked for squares, and q may be called only after such a build.
    uint64_t* sq = nullptr;
    int w1 = 0;

    // Each entry is the one above plus the running sum of its own row. Row 0 and column 0 are
    // never written, so they depend on COLOR_ALLOC returning cleared memory. On false the
    // destructor releases whatever was obtained.
    bool build(const uint8_t* area, int aw, int ah, int stride, bool squares) {
        w1 = aw + 1;
        const size_t n = size_t(w1) * size_t(ah + 1);
        sum = COLOR_ALLOC(uint32_t, n);
        if (!sum) return false;
        if (squares && !(sq = COLOR_ALLOC(uint64_t, n))) return false;
        for (int y = 0; y < ah; ++y) {
            const uint8_t* r = area + size_t(y) * size_t(stride);
            const uint32_t* up = sum + size_t(y) * w1;
            uint32_t* s = sum + size_t(y + 1) * w1;
            uint32_t run = 0;
            for (int x = 0; x < aw; ++x) {
                run += r[x];
                s[x + 1] = up[x + 1] + run;
            }
            if (sq) {
                const uint64_t* qu = sq + size_t(y) * w1;
                uint64_t* q = sq + size_t(y + 1) * w1;
                uint64_t qr = 0;
                for (int x = 0; x < aw; ++x) {
                    qr += uint32_t(r[x]) * r[x];
                    q[x + 1] = qu[x + 1] + qr;
                }
            }
        }
        return true;
    }
    ~tables() {
        COLOR_FREE(sum);
        COLOR_FREE(sq);
    }
    // Inclusive rectangle sums.
    int64_t s(int x0, int y0, int x1, int y1) const {
        // The table is shifted by one, so the inclusive far corner reads at + 1 and the near one
        // without it. The first operand is widened so that the differences are taken as signed
        // values.
        return int64_t(sum[size_t(y1 + 1) * w1 + x1 + 1]) - sum[size_t(y0) * w1 + x1 + 1] -
               sum[size_t(y1 + 1) * w1 + x0] + sum[size_t(y0) * w1 + x0];
    }
    int64_t q(int x0, int y0, int x1, int y1) const {
        // Unsigned wrap-around in the intermediate steps cancels out, since the final sum fits.
        return int64_t(sq[size_t(y1 + 1) * w1 + x1 + 1] - sq[size_t(y0) * w1 + x1 + 1] - sq[size_t(y1 + 1) * w1 + x0] +
                       sq[size_t(y0) * w1 + x0]);
    }
};

inline bool get_bit(const uint8_t* t, size_t row, int x, int y) { return t[size_t(y) * row + (x >> 3)] & (0x80 >> (x & 7)); }
inline void put_bit(uint8_t* t, size_t row, int x, int y, bool on) {
    uint8_t& b = t[size_t(y) * row + (x >> 3)];
    const uint8_t mask = uint8_t(0x80u >> (x & 7));
    b = on ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

// The text bits serve as mask and result at once: a clear bit is skipped, a set one is
// overwritten. That works in place because each decision reads only its own bit. bx and by are
// positions within the area, tx and ty the matching start in the text image.
int window_pass(const uint8_t* area, int aw, int ah, int stride, const bitmaptotextimg_window_param* p, int bx1,
                int bx2, int by1, int by2, uint8_t* text, int tx, int ty, size_t row, int inverted, bool niblack) {
    tables t;
    if (!t.build(area, aw, ah, stride, niblack)) return 1;
    // The window spans 2h + 1 pixels, so an even size grows by one: 9 stays 9 and 10 becomes 11.
    const int h = p->window / 2;
    for (int y = by1; y <= by2; ++y) {
        const int y0 = std::max(y - h, 0), y1 = std::min(y + h, ah - 1);
        const uint8_t* r = area + size_t(y) * size_t(stride);
        for (int x = bx1; x <= bx2; ++x) {
            const int X = tx + (x - bx1), Y = ty + (y - by1);
            if (!get_bit(text, row, X, Y)) continue;
            const int x0 = std::max(x - h, 0), x1 = std::min(x + h, aw - 1);
            // N counts the pixels left after clipping, so windows at the page edge still give a
            // true mean.
            const double N = double(x1 - x0 + 1) * double(y1 - y0 + 1);
            const double S = double(t.s(x0, y0, x1, y1));
            int thr;
            if (niblack) {
                const double mean = S / N, var = double(t.q(x0, y0, x1, y1)) / N - mean * mean;
                double T = mean;
                // With mean 100, variance 400 and k = 0.2 the threshold is 104 for dark text and
                // 96 for inverted. A variance of 0, or one rounded below it, leaves the plain mean
                // and keeps sqrt off negative values.
                if (var > 0) T = inverted ? mean - p->k * sqrt(var) : mean + p->k * sqrt(var);
                thr = int(T);
            } else {
                thr = int(S / N);
            }
            put_bit(text, row, X, Y, inverted ? r[x] >= thr : r[x] < thr);
        }
    }
    return 0;
}

}  // namespace

// Expresses a window of n enlarged pixels in page pixels: a full square of side I = 2H + 1, plus a
// share f (in 1/1024) of the ring of 4(2H + 2) pixels around it. v is the reach and A the area
// times 1024. For m = 2, n = 16: H = 3, I = 7, v = 4, f = 480 and A = 65536, since 49 + 32 * 480 /
// 1024 = 64. With n = 14 the square fits exactly and no ring is used.
void bitmaptotextimg_window_geometry(int m, int n, int* H, int* I, int* v, int* f, int* A) {
    *H = (n / m - 1) / 2;
    *I = 2 * *H + 1;
    const bool exact = n == m * *I;
    *v = exact ? *H : *H + 1;
    *f = exact ? 0 : int((int64_t(n) * n - int64_t(m) * m * *I * *I) * 1024 / (4 * (2 * *H + 2) * int64_t(m) * m));
    *A = int(int64_t(n) * n * 1024 / (int64_t(m) * m));
}

int bitmaptotextimg_window_niblack(const uint8_t* area, int aw, int ah, int stride,
                                   const bitmaptotextimg_window_param* p, int bx1, int bx2, int by1, int by2,
                                   uint8_t* text, int tx, int ty, size_t row, int inverted, int) {
    return window_pass(area, aw, ah, stride, p, bx1, bx2, by1, by2, text, tx, ty, row, inverted, true);
}

int bitmaptotextimg_window_mean(const uint8_t* area, int aw, int ah, int stride, const bitmaptotextimg_window_param* p,
                                int bx1, int bx2, int by1, int by2, uint8_t* text, int tx, int ty, size_t row,
                                int inverted) {
    return window_pass(area, aw, ah, stride, p, bx1, bx2, by1, by2, text, tx, ty, row, inverted, false);
}

int bitmaptotextimg_local_binarize(const uint8_t* plane, int width, int height, const bitmaptotextimg_window_param* p,
                                   int x1, int y1, int x2, int y2, uint8_t* text, const uint8_t* B, int inverted) {
    if (p->magnification <= 0) return 14;
    if (x2 < x1 || y2 < y1) return 0;
    // The same half size as in window_pass; a smaller margin would clip windows inside the page.
    const int margin = p->window / 2;
    const int ax1 = std::max(x1 - margin, 0), ay1 = std::max(y1 - margin, 0);
    const int ax2 = std::min(x2 + margin, width - 1), ay2 = std::min(y2 + margin, height - 1);
    // The row length comes from the page width, so this function suits only a text image on the
    // page grid.
    const size_t row = size_t((width + 31) / 32) * 4;
    const int bw = x2 - x1 + 1;
    for (int i = 0; i <= y2 - y1; ++i)
        for (int j = 0; j < bw; ++j) {
            const uint8_t* b = B + size_t(i) * bw;
            const uint8_t* up = i > 0 ? b - bw : nullptr;
            // A pixel is a corner of up to four cells, whose origins are itself and its left,
            // upper and upper left neighbours. One marked origin is enough, and other bits of the
            // box are cleared.
            bool on = b[j] == 1 || (j > 0 && b[j - 1] == 1) || (up && up[j] == 1) || (up && j > 0 && up[j - 1] == 1);
            put_bit(text, row, x1 + j, y1 + i, on);
        }
    const uint8_t* area = plane + size_t(ay1) * size_t(width) + ax1;
    const int aw = ax2 - ax1 + 1, ah = ay2 - ay1 + 1;
    // With k = 0 the deviation has no effect, so the mean variant saves the table of squares.
    if (p->k != 0)
        return bitmaptotextimg_window_niblack(area, aw, ah, width, p, x1 - ax1, x2 - ax1, y1 - ay1, y2 - ay1, text, x1,
                                              y1, row, inverted, 1);
    return bitmaptotextimg_window_mean(area, aw, ah, width, p, x1 - ax1, x2 - ax1, y1 - ay1, y2 - ay1, text, x1, y1,
                                       row, inverted);
}

int bitmaptotextimg_window_differences(const uint8_t* plane, int width, int height,
                                       const bitmaptotextimg_window_param* p, int x1, int y1, int x2, int y2,
                                       int16_t* D, const uint8_t* B, int deviation) {
    if (x2 < x1 || y2 < y1) return 0;
    const int m = p->magnification, n = p->window;
    int H, I, v, f, A;
    bitmaptotextimg_window_geometry(m, n, &H, &I, &v, &f, &A);
    const bool exact = f == 0 && n == m * I;
    const bool dev = p->k != 0 && deviation;
    const int ax1 = std::max(x1 - v, 0), ay1 = std::max(y1 - v, 0);
    const int ax2 = std::min(x2 + v, width - 1), ay2 = std::min(y2 + v, height - 1);
    const int aw = ax2 - ax1 + 1, ah = ay2 - ay1 + 1;
    tables t;
    if (!t.build(plane + size_t(ay1) * size_t(width) + ax1, aw, ah, width, dev)) return 1;
    const int bw = x2 - x1 + 1;
    for (int y = y1; y <= y2; ++y) {
        const uint8_t* r = plane + size_t(y) * size_t(width);
        const int ly = y - ay1;
        for (int x = x1; x <= x2; ++x) {
            const size_t at = size_t(y - y1) * bw + (x - x1);
            // Pixels that belong to no candidate cell keep their old value in D, so callers must
            // read only marked positions.
            if (B[at] != 1 && B[at] != 2) continue;
            const int lx = x - ax1;
            double mean, var = 0;
            // The full window, ring included, lies within the area. Closer to the page edge the
            // ring is dropped and the clipped inner square is averaged over its real pixel count.
            if (lx >= v && ly >= v && lx + v <= aw - 1 && ly + v <= ah - 1) {
                int64_t S = t.s(lx - H, ly - H, lx + H, ly + H);
                int64_t Q = dev ? t.q(lx - H, ly - H, lx + H, ly + H) : 0;
                if (!exact) {
                    const int G = H + 1;
                    const int64_t S2 = t.s(lx - G, ly - G, lx + G, ly + G);
                    // Adds the ring share: in a flat area of 100 with f = 480, S is 4900 + (3200 *
                    // 480 >> 10) = 6400, and 6400 * 1024 / 65536 returns the mean of 100.
                    S += ((S2 - S) * f) >> 10;
                    if (dev) Q += ((t.q(lx - G, ly - G, lx + G, ly + G) - Q) * f) >> 10;
                }
                mean = double(S * 1024) / A;
                if (dev) var = double(Q * 1024) / A - mean * mean;
            } else {
                const int x0 = std::max(lx - H, 0), xe = std::min(lx + H, aw - 1);
                const int y0 = std::max(ly - H, 0), ye = std::min(ly + H, ah - 1);
                const double N = double(xe - x0 + 1) * double(ye - y0 + 1);
                mean = double(t.s(x0, y0, xe, ye)) / N;
                if (dev) var = double(t.q(x0, y0, xe, ye)) / N - mean * mean;
            }
            double thr = mean;
            if (dev && var > 0) thr = mean + p->k * sqrt(var);
            // Clamping to the pixel range keeps the difference within -255 to 255, which fits the
            // 16-bit entry.
            int ti = std::clamp(int(thr), 0, 255);
            D[at] = int16_t(r[x] - ti);
        }
    }
    return 0;
}
