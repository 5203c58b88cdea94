// The engine's contour feature against its first form (feature_reference.cpp), value for
// value, on noise, strokes and normalised glyphs of every size the grid holds.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "feat2.h"
#include "feature_reference.h"

namespace {

// The grid is part of the result because extraction writes its contour marks into the cells.
struct Outcome {
    int rc;
    ocr_feature_stats stats;
    int8_t values[288];
    ocr_char_grid grid;
};

// Works on a copy of the grid, so both forms start from the same unmarked cells. The 0x5A fill
// shows which values were written: on an early error return the reference leaves all 288 bytes
// alone, and the engine must do the same.
Outcome run(const ocr_char_grid& g, bool reference) {
    Outcome o{};
    memset(o.values, 0x5A, sizeof o.values);
    o.grid = g;
    ocr_feature_vector f{0, o.values};
    o.rc = reference ? featref::extract(&o.grid, &f, &o.stats) : feat2_extract(&o.grid, &f, &o.stats);
    return o;
}

// A failed ASSERT leaves only this function; the loops of the calling test go on to their next
// grid unless they check for it.
void expect_same(const ocr_char_grid& g, const char* what, int i) {
    const Outcome a = run(g, true), b = run(g, false);
    ASSERT_EQ(a.rc, b.rc) << what << " " << i;
    ASSERT_EQ(memcmp(&a.stats, &b.stats, sizeof a.stats), 0) << what << " " << i;
    ASSERT_EQ(memcmp(a.values, b.values, sizeof a.values), 0) << what << " " << i;
    ASSERT_EQ(memcmp(&a.grid, &b.grid, sizeof a.grid), 0) << what << " " << i;
}

TEST(FeaturePin, NoiseStrokesAndGlyphsGiveTheReferenceValues) {
    // The fixed seed repeats the same draws from run to run, so a failing index can be reproduced.
    // Adding or reordering a draw changes every grid after it.
    std::mt19937 gen(114);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    // Twelve sides each way and five densities make 720 noise grids, from a single cell to the
    // full 48 x 48.
    const int sides[] = {1, 2, 3, 5, 8, 13, 21, 30, 36, 41, 47, 48};
    int i = 0;
    // Noise of every density.
    for (int w : sides)
        for (int h : sides)
            for (int density : {5, 30, 50, 80, 100}) {
                ocr_char_grid g{};
                g.width = w, g.height = h;
                // Glyph cells start at index 2, which leaves a blank margin for contour marks
                // outside the ink. Density is a percentage, so 100 gives a solid grid.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) g.cells[y + 2][x + 2] = uniform(1, 100) <= density;
                expect_same(g, "noise", i++);
            }
    // Strokes: lines of 1 to 6 pixels across, in every direction, a few per grid.
    for (int n = 0; n < 1500; ++n) {
        ocr_char_grid g{};
        g.width = uniform(1, 48), g.height = uniform(1, 48);
        for (int s = uniform(1, 5); s > 0; --s) {
            const double x0 = uniform(0, g.width - 1), y0 = uniform(0, g.height - 1);
            const double x1 = uniform(0, g.width - 1), y1 = uniform(0, g.height - 1);
            const int thick = uniform(1, 6);
            // The 201 samples lie closer than one cell, as the longest span is 47 cells and 47 /
            // 200 is about 0.24, so a line has no gaps.
            for (int t = 0; t <= 200; ++t) {
                const int cx = int(x0 + (x1 - x0) * t / 200), cy = int(y0 + (y1 - y0) * t / 200);
                for (int dy = 0; dy < thick; ++dy)
                    for (int dx = 0; dx < thick; ++dx) {
                        // Centres the square brush on the sample: thickness 3 covers offsets -1 to
                        // 1, thickness 4 covers -2 to 1.
                        const int x = cx + dx - thick / 2, y = cy + dy - thick / 2;
                        if (x >= 0 && x < g.width && y >= 0 && y < g.height) g.cells[y + 2][x + 2] = 1;
                    }
            }
        }
        expect_same(g, "strokes", n);
    }
    // Solid discs and turned squares: thick strokes (a wide w) and diagonal outlines, also
    // against the grid's first rows and columns.
    for (int n = 0; n < 1500; ++n) {
        ocr_char_grid g{};
        g.width = uniform(4, 48), g.height = uniform(4, 48);
        // The centre may lie up to 10 cells outside the grid, so some shapes are clipped and some
        // grids stay blank, such as centre -10 with radius 2. Those compare the error return.
        const int cx = uniform(-10, g.width + 10), cy = uniform(-10, g.height + 10), r = uniform(2, 40);
        const bool disc = n % 2;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int dx = x - cx, dy = y - cy;
                // Squared distance gives the disc; the sum of absolute distances gives a square
                // standing on its corner, whose outline is diagonal.
                const bool in = disc ? dx * dx + dy * dy <= r * r : std::abs(dx) + std::abs(dy) <= r;
                g.cells[y + 2][x + 2] = in;
            }
        expect_same(g, "blob", n);
    }
    // Solid squares with white diagonal slits, often near a corner: the diagonal profiles'
    // entries below 1 and past their end.
    for (int n = 0; n < 1500; ++n) {
        ocr_char_grid g{};
        g.width = uniform(30, 48), g.height = uniform(30, 48);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) g.cells[y + 2][x + 2] = 1;
        for (int k = uniform(1, 4); k > 0; --k) {
            // Two slits in three start within seven cells of a side in both x and y, with the
            // sides drawn separately, so all four corners are reached.
            const bool nearCorner = uniform(0, 2) > 0;
            const int x0 = nearCorner ? (uniform(0, 1) ? uniform(0, 6) : g.width - 1 - uniform(0, 6)) : uniform(0, g.width - 1);
            const int y0 = nearCorner ? (uniform(0, 1) ? uniform(0, 6) : g.height - 1 - uniform(0, 6)) : uniform(0, g.height - 1);
            // y always grows, so a step of 1 cuts a falling diagonal and -1 a rising one.
            const int step = uniform(0, 1) ? 1 : -1, len = uniform(2, 10);
            for (int i = 0; i < len; ++i) {
                const int x = x0 + i * step, y = y0 + i;
                if (x >= 0 && x < g.width && y >= 0 && y < g.height) g.cells[y + 2][x + 2] = 0;
            }
        }
        expect_same(g, "slits", n);
    }
    // Glyph boxes of a page normalised by every method (enlarged, copied, scaled).
    const int pw = 400, ph = 200, bpl = pw / 8;
    std::vector<uint8_t> page(size_t(bpl) * ph, 0);
    for (int s = 0; s < 300; ++s) {
        const int x0 = uniform(0, pw - 1), y0 = uniform(0, ph - 1), len = uniform(3, 60), t = uniform(1, 4);
        const bool across = uniform(0, 1);
        for (int k = 0; k < len; ++k)
            for (int j = 0; j < t; ++j) {
                const int x = across ? x0 + k : x0 + j, y = across ? y0 + j : y0 + k;
                // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1 of the row.
                // Strokes running over the right or bottom edge are cut off.
                if (x < pw && y < ph) page[size_t(y) * bpl + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
    }
    const ocr_bit_image image{page.data(), bpl};
    for (int n = 0; n < 600; ++n) {
        const int w = uniform(1, 120), h = uniform(1, 120);
        // The corners passed below are inclusive, so x + w - 1 is at most the page's last column.
        const int x = uniform(0, pw - w), y = uniform(0, ph - h);
        ocr_char_grid g{};
        int cls = 0;
        // A box the normaliser returns an error for gives no grid to compare and is passed over.
        if (feat2_normalize(&image, uint16_t(x), uint16_t(y), uint16_t(x + w - 1), uint16_t(y + h - 1), &g,
                            uniform(8, 80), 0, &cls) != 0)
            continue;
        expect_same(g, "glyph", n);
    }
    // A grid whose recorded size lies beyond the 48 cells it holds.
    ocr_char_grid g{};
    // The reference clamps both sides to 48 and must leave the recorded 60 and 70 unchanged, as
    // the whole grid is compared. The ink fills just the 48 cells from index 2 to 49.
    g.width = 60, g.height = 70;
    for (int y = 2; y < 50; ++y)
        for (int x = 2; x < 50; ++x) g.cells[y][x] = (x * 7 + y * 3) % 5 < 2;
    expect_same(g, "oversize", 0);
}

// The enlargement of one box against the reference's, grid and both factors.
void expect_enlarged_as_reference(const ocr_bit_image& image, int x, int y, int w, int h, int a, bool perAxis) {
    // Both grids begin with the same filler, so the comparison also demands that cells outside the
    // enlarged glyph are left untouched by both forms.
    ocr_char_grid want, got;
    memset(&want, 0x33, sizeof want);
    memset(&got, 0x33, sizeof got);
    int wf = 0, ww = 0, gf = 0, gw = 0;
    const int wrc = featref::normalize_enlarge(&image, x, y, w, h, a, perAxis, &want, &wf, &ww);
    const int grc = feat2_normalize_enlarge(&image, x, y, w, h, a, perAxis, &got, &gf, &gw);
    ASSERT_EQ(wrc, grc);
    ASSERT_EQ(wf, gf);
    ASSERT_EQ(ww, gw);
    ASSERT_EQ(memcmp(&want, &got, sizeof want), 0) << w << "x" << h << " at " << x << "," << y << " a=" << a << " "
                                                   << perAxis;
}

TEST(FeaturePin, EnlargedBoxesGiveTheReferenceGrids) {
    std::mt19937 gen(1114);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int pw = 120, ph = 90, bpl = pw / 8;
    for (int page = 0; page < 20; ++page) {
        std::vector<uint8_t> bits(size_t(bpl) * ph);
        const int density = uniform(5, 95);
        // Eight one-bit draws are shifted in, pushing out the byte's old contents, so each pixel
        // is black with the page's density.
        for (uint8_t& b : bits)
            for (int k = 0; k < 8; ++k) b = uint8_t(b << 1 | (uniform(1, 100) <= density));
        const ocr_bit_image image{bits.data(), bpl};
        for (int n = 0; n < 150; ++n) {
            const int w = uniform(1, 47), h = uniform(1, 47), x = uniform(0, pw - w), y = uniform(0, ph - h);
            // Two boxes in three get a size no smaller than their longer side; the rest get 1 to
            // 36, which may be smaller than the box. Together they reach all the reference's
            // factors: 4 up to size 15, 3 up to 23, 2 up to 47 and 1 from 48.
            const int a = n % 3 ? std::max(w, h) + uniform(0, 10) : uniform(1, 36);
            expect_enlarged_as_reference(image, x, y, w, h, a, n % 4 == 0);
            // The ASSERTs return only from the helper, so the loop has to stop itself or every
            // later box could report as well.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Per-axis enlargement also takes boxes wider than the grid (a second reading of a normal-size
// character): a source row then may not fit the 64 pixels read at once, at every start within
// a byte.
TEST(FeaturePin, WidePerAxisEnlargementsGiveTheReferenceGrids) {
    std::mt19937 gen(2291);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int pw = 160, ph = 40, bpl = pw / 8;
    std::vector<uint8_t> bits(size_t(bpl) * ph);
    for (uint8_t& b : bits) b = uint8_t(uniform(0, 255));
    const ocr_bit_image image{bits.data(), bpl};
    // A row needs lead + w pixels counted from its byte boundary: 64 wide fits 64 pixels at lead 0
    // but not at lead 1. The furthest box ends at 71 + 72 = 143, inside the 160 columns.
    for (int w = 44; w <= 72; ++w)
        for (int lead = 0; lead < 8; ++lead) {
            const int h = uniform(1, 30), x = 8 * uniform(0, 8) + lead, y = uniform(0, ph - h);
            expect_enlarged_as_reference(image, x, y, w, h, w, true);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

TEST(FeaturePin, CellBytesGiveTheReferenceValues) {
    // A contour of 0 checks the guard against dividing by zero, and the largest ones check that
    // the divisor is formed in 64 bits.
    for (uint32_t contour : {0u, 1u, 2u, 3u, 7u, 90u, 641u, 2704u, 65536u, 0xFFFFFFFFu})
        for (bool diagonal : {false, true}) {
            // Every value up to 5000 is tried, then every 97th.
            for (uint32_t v = 0; v < 200000; v += v < 5000 ? 1 : 97)
                ASSERT_EQ(featref::cell_byte(v, contour, diagonal), feat2_cell_byte(v, contour, diagonal))
                    << v << "/" << contour << " " << diagonal;
            // The scale is 12v for diagonals and 8v otherwise. 12 x 357913941 and 8 x 536870911
            // both fall just below 2^32, so these values sit at the edge of a 32-bit product, and
            // the larger ones lie beyond it.
            for (uint32_t v : {0xFFFFFFFFu, 0x80000000u, 0x15555555u, 357913941u, 536870911u})
                ASSERT_EQ(featref::cell_byte(v, contour, diagonal), feat2_cell_byte(v, contour, diagonal))
                    << v << "/" << contour << " " << diagonal;
        }
}

}  // namespace
