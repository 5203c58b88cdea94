/*
 * Compares the window thresholds of the text conversion with sums counted pixel by pixel. Random
 * planes from fixed seeds go through the library, while a naive count over the same window gives
 * the mean and variance from which the expected threshold is worked out. Binarisation is checked
 * through the bits it sets and the difference function through pixel minus threshold. Where a
 * window has no whole number of pixels as its side, the result is only bounded by the next smaller
 * and larger windows.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bitmaptotextimg_window.h"
#include "color_alloc.h"

namespace {

using image = std::vector<uint8_t>;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same plane
// everywhere.
image random_plane(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    image g(size_t(w) * h);
    for (auto& v : g) v = uint8_t(rng() & 0xFF);
    return g;
}

// Naive sums over the window of half side r around (x, y), clipped to [0, w) x [0, h).
struct naive {
    // Pixel count, sum and sum of squares, enough to derive mean and variance.
    double n = 0, s = 0, q = 0;
    naive(const image& g, int w, int h, int x, int y, int r, int cx0 = 0, int cy0 = 0, int cx1 = -1, int cy1 = -1) {
        // A negative limit stands for the page's last column or row, so callers that pass no
        // limits get clipping at the page alone.
        if (cx1 < 0) cx1 = w - 1;
        if (cy1 < 0) cy1 = h - 1;
        for (int b = std::max(y - r, cy0); b <= std::min(y + r, cy1); ++b)
            for (int a = std::max(x - r, cx0); a <= std::min(x + r, cx1); ++a) {
                double v = g[size_t(b) * w + a];
                n += 1, s += v, q += v * v;
            }
    }
};

// The leftmost pixel of a byte is its highest bit.
bool bit(const uint8_t* t, size_t row, int x, int y) { return t[y * row + x / 8] & (0x80 >> (x % 8)); }

}  // namespace

TEST(WindowThresholds, GeometryOfTheDifferenceWindow) {
    struct row {
        int m, n, H, I, v, f, A;
    };
    // For 2 and 13 the side is 13 / 2 = 6.5 and the area 42.25, or 43264 in 1024ths. That lies
    // between 5 x 5 and 7 x 7, and (42.25 - 25) / (49 - 25) x 1024 = 736 is the share of the outer
    // ring. For 3 and 9 the side is exactly 3, so the share is 0.
    const row rows[] = {{3, 9, 1, 3, 1, 0, 9216}, {2, 13, 2, 5, 3, 736, 43264}, {3, 7, 0, 1, 1, 568, 5575}};
    for (auto& r : rows) {
        int H, I, v, f, A;
        bitmaptotextimg_window_geometry(r.m, r.n, &H, &I, &v, &f, &A);
        EXPECT_EQ(I, r.I) << r.m << "/" << r.n;
        EXPECT_EQ(v, r.v) << r.m << "/" << r.n;
        EXPECT_EQ(f, r.f) << r.m << "/" << r.n;
        EXPECT_EQ(A, r.A) << r.m << "/" << r.n;
        EXPECT_EQ(H, r.H);
    }
}

TEST(WindowThresholds, LocalBinarisationAtMagnificationOneMatchesNaiveSums) {
    const int w = 45, h = 33;
    image g = random_plane(w, h, 21);
    const size_t row = size_t((w + 31) / 32) * 4;
    // a box touching the page's left and top edges, all cells candidates
    const int x1 = 0, y1 = 0, x2 = 30, y2 = 20, bw = x2 - x1 + 1, bh = y2 - y1 + 1;
    std::vector<uint8_t> B(size_t(bw) * bh, 0);
    // The last row and column stay unmarked: 30 x 20 cells serve the 31 x 21 pixels, all of which
    // are compared below.
    for (int i = 0; i + 1 < bh; ++i)
        for (int j = 0; j + 1 < bw; ++j) B[i * bw + j] = 1;
    for (double k : {-0.1, 0.0})
        for (int inverted : {0, 1}) {
            bitmaptotextimg_window_param p{1, 9, k};
            // All bits start set, so a clear bit inside the box must come from the call, and a set
            // one outside shows that nothing was touched there.
            image text(row * h, 0xFF);
            // Restarts the counting, so that the allocation check sees this call alone.
            colortest::reset();
            ASSERT_EQ(bitmaptotextimg_local_binarize(g.data(), w, h, &p, x1, y1, x2, y2, text.data(), B.data(), inverted), 0);
            // k = 0 builds only the table of values
            EXPECT_EQ(colortest::allocation_calls(), k == 0 ? 1 : 2);
            for (int y = y1; y <= y2; ++y)
                for (int x = x1; x <= x2; ++x) {
                    // Window 9 at magnification 1 has half side 4. No window leaves the box
                    // widened by 4, so clipping takes effect only at the page's left and top
                    // edges.
                    naive s(g, w, h, x, y, 4, std::max(x1 - 4, 0), std::max(y1 - 4, 0), std::min(x2 + 4, w - 1),
                            std::min(y2 + 4, h - 1));
                    const double mean = s.s / s.n, var = s.q / s.n - mean * mean;
                    int thr;
                    // The spread moves the threshold away from the mean, and an inverted area
                    // takes it with the opposite sign. Rounding can leave the variance of a flat
                    // window at or just below 0, so the root is taken only above it.
                    if (k == 0)
                        thr = int(s.s / s.n);
                    else
                        thr = int(var > 0 ? (inverted ? mean - k * sqrt(var) : mean + k * sqrt(var)) : mean);
                    const int v = g[y * w + x];
                    // A pixel equal to the threshold is ink in an inverted area and paper in a
                    // normal one.
                    const bool want = inverted ? v >= thr : v < thr;
                    ASSERT_EQ(bit(text.data(), row, x, y), want) << x << "," << y << " k=" << k;
                }
            EXPECT_TRUE(bit(text.data(), row, x2 + 1, 0));  // outside the box untouched
        }
    bitmaptotextimg_window_param bad{0, 9, -0.1};
    image text(row * h, 0);
    // Magnification 0 is refused with 14, and the check after it shows that no block stays
    // allocated.
    EXPECT_EQ(bitmaptotextimg_local_binarize(g.data(), w, h, &bad, 1, 1, 5, 5, text.data(), B.data(), 0), 14);
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(WindowThresholds, DifferencesUseExactWindowsInsideAndClippedOnesAtThePageEdge) {
    const int w = 30, h = 24;
    image g = random_plane(w, h, 8);
    // bright windows make Q x 1024 overflow 32 bits
    for (int i = 0; i < w * 4; ++i) g[i] = 250;
    const int x1 = 0, y1 = 0, x2 = 20, y2 = 15, bw = x2 - x1 + 1, bh = y2 - y1 + 1;
    std::vector<uint8_t> B(size_t(bw) * bh, 2);
    // One unmarked cell, whose difference must keep the 0 it started with; the comparison skips
    // it.
    B[0] = 0;
    for (double k : {-0.1, 0.0}) {
        bitmaptotextimg_window_param p{3, 9, k};  // exact 3 x 3 window
        std::vector<int16_t> D(size_t(bw) * bh, 0);
        ASSERT_EQ(bitmaptotextimg_window_differences(g.data(), w, h, &p, x1, y1, x2, y2, D.data(), B.data(), 1), 0);
        EXPECT_EQ(D[0], 0);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                if (x == 0 && y == 0) continue;
                // The limits are left out, so windows at the box's right and lower edges read on
                // into the page.
                naive s(g, w, h, x, y, 1);
                const double mean = s.s / s.n, var = s.q / s.n - mean * mean;
                double thr = (k != 0 && var > 0) ? mean + k * sqrt(var) : mean;
                // The threshold is cut to a whole number and held to 0 to 255. The difference may
                // be negative, hence the signed 16-bit output.
                int t = std::clamp(int(thr), 0, 255);
                ASSERT_EQ(D[(y - y1) * bw + (x - x1)], g[y * w + x] - t) << x << "," << y;
            }
    }
    // an inexact window lies between the I x I and (I + 2) x (I + 2) means
    bitmaptotextimg_window_param p{2, 13, 0.0};
    std::vector<int16_t> D(size_t(bw) * bh, 0);
    ASSERT_EQ(bitmaptotextimg_window_differences(g.data(), w, h, &p, x1, y1, x2, y2, D.data(), B.data(), 1), 0);
    // The side is 6.5, so half sides 2 and 3 give the windows of 5 and 7 around it. At (10, 10)
    // both lie wholly inside the page.
    naive in(g, w, h, 10, 10, 2), out(g, w, h, 10, 10, 3);
    // With the difference being pixel minus threshold, this recovers the threshold; the bounds
    // allow 1 either way for whole-number rounding.
    const int thr = g[10 * w + 10] - D[10 * bw + 10];
    EXPECT_GE(thr, int(std::min(in.s / in.n, out.s / out.n)) - 1);
    EXPECT_LE(thr, int(std::max(in.s / in.n, out.s / out.n)) + 1);
    EXPECT_EQ(colortest::live_blocks(), 0);
}
