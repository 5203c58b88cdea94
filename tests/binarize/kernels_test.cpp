// The engine's kernels, called directly: integer square root, edge strength, Otsu, the grey
// working image and both Niblack delta-G methods (checked against a plain transcription of
// their rules on generated pages).
#include <gtest/gtest.h>

#include <math.h>

#include "bin_images.h"
#include "bincore.h"
#include "memcorewrapper.h"
#include "niblackutil.h"
#include "otsu.h"
#include "sobel.h"

namespace {

using bintest::Bits;
using bintest::Dib;
using bintest::show;

// ---------------------------------------------------------------- integer square root

TEST(NiblackIsqrt, ExactBelow1024TableUpTo65024Then255) {
    // From 1024 on the root is read from a table whose entry i is about 16 * sqrt(i), the root of
    // 256 * i. For 9920 the quotient is 38.75 and the index 39, so the division does not simply
    // cut off.
    EXPECT_EQ(31, niblack_isqrt(1023));
    EXPECT_EQ(32, niblack_isqrt(1024));   // index 4
    EXPECT_EQ(100, niblack_isqrt(9920));  // index 39
    EXPECT_EQ(255, niblack_isqrt(65024)); // index 254
    EXPECT_EQ(255, niblack_isqrt(65025));
    // Far above the table the result stays at 255 instead of the true root, 32768.
    EXPECT_EQ(255, niblack_isqrt(1 << 30));
    EXPECT_EQ(0, niblack_isqrt(0));
    for (int v = 0; v < 1024; ++v) ASSERT_EQ(static_cast<int>(floor(sqrt(static_cast<double>(v)))), niblack_isqrt(v)) << v;
}

TEST(NiblackIsqrt, TableHoldsTheEntriesTableExtractionReadsToo) {
    const int low[] = {0, 16, 22, 27, 32, 35, 39, 42};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(low[i], niblack_isqrt_table[i]) << i;
    const int high[] = {253, 253, 254, 254, 255, 255};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(high[i], niblack_isqrt_table[250 + i]) << 250 + i;
    for (int i = 1; i < 256; ++i) {
        ASSERT_GE(niblack_isqrt_table[i], niblack_isqrt_table[i - 1]) << i;
        // The tolerance is needed because the entries follow no single rounding: entry 2 is 22 for
        // 22.63, while entry 39 is 100 for 99.92.
        ASSERT_LE(fabs(niblack_isqrt_table[i] - 16.0 * sqrt(i)), 1.0) << i;
    }
}

// ---------------------------------------------------------------- edge strength

TEST(SobelEdge, VerticalStepIs163OnBothSidesAndZeroOnTheBorder) {
    const Dib d = Dib::grey(9, 5, [](int x, int) { return x < 4 ? 0 : 255; });
    BYTE* map = nullptr;
    ASSERT_EQ(BINCORE_OK, sobel_edge_map(d.pixels.data(), 9, 5, d.stride, &map));
    // Columns 3 and 4 lie on either side of the step. The kernel weights 1, 2, 1 add up to 4, so
    // the gradient is 4 * 255 = 1020, and 0.16 times that, cut off, is 163. The map uses the
    // stride of the input image.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            const int expected = (y == 0 || y == 4 || x == 0 || x == 8) ? 0 : (x == 3 || x == 4) ? 163 : 0;
            EXPECT_EQ(expected, map[y * d.stride + x]) << x << "," << y;
        }
    // The map is allocated by sobel_edge_map and released by its caller.
    ocr_mem_free(map, OCR_MEM_HERE);
    BYTE v = 0;
    sobel_edge_at(d.pixels.data(), 3, 2, d.stride, &v);
    EXPECT_EQ(163, v);
    // The arguments are the columns to the left, in the middle and to the right, then the row.
    // This is the raw gradient before scaling.
    EXPECT_EQ(1020, sobel_magnitude(d.pixels.data(), 2, 3, 4, 2, d.stride));
}

TEST(SobelEdge, HalfPixelGradientMeasuresTheStepToTheRightAndBelow) {
    // Rows 0..2 black, rows 3.. white: the half-pixel step sits between rows 2 and 3 only.
    const Dib d = Dib::grey(6, 7, [](int, int y) { return y < 3 ? 0 : 255; });
    BYTE half = 0, full = 0;
    sobel_edge_half_at(d.pixels.data(), 2, 2, d.stride, &half);
    EXPECT_EQ(163, half);
    // Row 3 is compared with row 4, both white, so the half-pixel form gives 0. The full form
    // below compares rows 2 and 4 across the step and gives 163 for the same pixel.
    sobel_edge_half_at(d.pixels.data(), 2, 3, d.stride, &half);
    EXPECT_EQ(0, half);
    sobel_edge_at(d.pixels.data(), 2, 3, d.stride, &full);
    EXPECT_EQ(163, full);
    EXPECT_EQ(1020, sobel_half_magnitude(d.pixels.data(), 1, 2, 3, 2, d.stride));
    // The edge column standing in for a missing neighbour.
    const Dib v = Dib::grey(4, 3, [](int x, int) { return x == 0 ? 0 : 200; });
    // At column 0 there is no left neighbour, so 0 is passed twice. The step from 0 to 200 then
    // gives 4 * 200 = 800.
    EXPECT_EQ(800, sobel_magnitude(v.pixels.data(), 0, 0, 1, 1, v.stride));
}

// ---------------------------------------------------------------- Otsu kernels

TEST(OtsuKernels, ThresholdOfASubRectangleAndItsDeviation) {
    // Left half 20 and 220 alternating, right half uniform 90.
    const Dib d = Dib::grey(8, 4, [](int x, int y) { return x < 4 ? ((x + y) % 2 ? 220 : 20) : 90; });
    // Of the levels 20 and 220 the lower is the threshold. Each level covers half the pixels, so
    // the mean is 120 and the deviation exactly 100.
    EXPECT_EQ(20, otsu_rect_threshold(d.pixels.data(), d.stride, 0, 0, 3, 3));
    int sd = -1;
    EXPECT_EQ(20, otsu_rect_stats(d.pixels.data(), d.stride, 0, 0, 3, 3, &sd));
    EXPECT_EQ(100, sd);
    // A flat rectangle has no split and gives threshold 0. sd still holds 100 from the call
    // before, so the next check also shows that it was written.
    EXPECT_EQ(0, otsu_rect_stats(d.pixels.data(), d.stride, 4, 0, 7, 3, &sd));
    EXPECT_EQ(0, sd);
}

TEST(OtsuKernels, FillSetsAndClearsOnlyInsideTheRectangle) {
    const Dib d = Dib::grey(19, 3, [](int x, int) { return x * 13; });
    Bits b(19, 3, 4);
    // Starting from all black shows both effects: inside the rectangle light pixels must be
    // cleared, and outside it nothing may change.
    std::fill(b.data.begin(), b.data.end(), 0xFF);
    otsu_fill_rect(d.pixels.data(), d.stride, 3, 1, 17, 1, 100, b.data.data(), b.pitch);
    for (int x = 0; x < 19; ++x) {
        EXPECT_TRUE(b.at(x, 0));
        EXPECT_TRUE(b.at(x, 2));
        // In row 1, columns 3 to 7 are black (7 * 13 = 91), columns 8 to 17 white (8 * 13 = 104),
        // and columns 0 to 2 and 18 keep their initial black. Both ends lie inside a byte.
        EXPECT_EQ(x < 3 || x > 17 || x * 13 < 100, b.at(x, 1)) << x;
    }
}

// ---------------------------------------------------------------- grey working image

TEST(GreyWorkingImage, ColourConversionRoundsAsEachFormulaSays) {
    // The last colour tells the two formulas apart: red 0x5C is 92, and 0.299 * 92 = 27.5 becomes
    // 28 in one and 27 in the other. The other four colours agree.
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x5C0000};
    const int common[] = {76, 150, 29, 255, 28};
    const int fast[] = {76, 150, 29, 255, 27};
    // Five pixels: a 24-bit row of 15 bytes padded to 16.
    const Dib d = Dib::rgb(5, 2, [&](int x, int) { return colours[x]; });
    for (BinGreyFormula formula : {BIN_GREY_COMMON, BIN_GREY_FAST}) {
        BinGrey g;
        ASSERT_EQ(BINCORE_OK, bincore_make_grey(&d.header, d.pixels.data(), 0, 0, 4, 1, formula, &g));
        ASSERT_NE(nullptr, g.owned);
        // The working rows are padded to four bytes, so five pixels take eight.
        EXPECT_EQ(8, g.stride);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(formula == BIN_GREY_FAST ? fast[x] : common[x], g.pixels[y * g.stride + x]) << x;
        bincore_release_grey(&g);
    }
}

// The colour rows are converted by a vectorised loop: every width (whole vectors and tails)
// and every channel value must give the per-pixel formula.
TEST(GreyWorkingImage, ColourRowsMatchThePixelFormulaAtEveryWidth) {
    for (int w : {1, 5, 31, 33, 100}) {
        const Dib d = Dib::rgb(w, 3, [](int x, int y) {
            // The multiplication is unsigned and wraps by definition, and the mask keeps the 24
            // colour bits. This spreads the values of all three channels over the row.
            return static_cast<uint32_t>(x * 2654435761u + y * 40503u) & 0xFFFFFFu;
        });
        for (BinGreyFormula formula : {BIN_GREY_COMMON, BIN_GREY_FAST}) {
            BinGrey g;
            ASSERT_EQ(BINCORE_OK, bincore_make_grey(&d.header, d.pixels.data(), 0, 0, w - 1, 2, formula, &g));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x) {
                    // Colour pixels are stored blue, green, red, three bytes each, and
                    // bincore_grey_of takes them in that order.
                    const BYTE* p = d.row(y) + 3 * static_cast<size_t>(x);
                    ASSERT_EQ(bincore_grey_of(p[0], p[1], p[2], formula), g.pixels[y * g.stride + x]) << w << ": " << x;
                }
            bincore_release_grey(&g);
        }
    }
}

// Every colour, a red level per image of all green and blue levels.
TEST(GreyWorkingImage, EveryColourGivesThePixelFormula) {
    // One image serves all red levels: blue runs along the columns and green along the rows, so
    // each of the 256 rounds covers 65536 colours under both formulas.
    Dib d = Dib::blank(256, 256, 24);
    for (int red = 0; red < 256; ++red) {
        for (int green = 0; green < 256; ++green)
            for (int blue = 0; blue < 256; ++blue) {
                BYTE* p = d.row(green) + 3 * blue;
                p[0] = static_cast<BYTE>(blue), p[1] = static_cast<BYTE>(green), p[2] = static_cast<BYTE>(red);
            }
        for (BinGreyFormula formula : {BIN_GREY_COMMON, BIN_GREY_FAST}) {
            BinGrey g;
            ASSERT_EQ(BINCORE_OK, bincore_make_grey(&d.header, d.pixels.data(), 0, 0, 255, 255, formula, &g));
            for (int green = 0; green < 256; ++green)
                for (int blue = 0; blue < 256; ++blue)
                    ASSERT_EQ(bincore_grey_of(static_cast<BYTE>(blue), static_cast<BYTE>(green), static_cast<BYTE>(red), formula),
                              g.pixels[green * g.stride + blue])
                        << red << "," << green << "," << blue;
            bincore_release_grey(&g);
        }
    }
}

TEST(GreyWorkingImage, WholeGreyImageIsReadInPlaceAnyOtherIsCopied) {
    const Dib d = Dib::grey(7, 3, [](int x, int y) { return 10 * y + x; });
    BinGrey g;
    ASSERT_EQ(BINCORE_OK, bincore_make_grey(&d.header, d.pixels.data(), 0, 0, 6, 2, BIN_GREY_COMMON, &g));
    EXPECT_EQ(d.pixels.data(), g.pixels);
    // With no owned buffer, g points into the caller's image, which must therefore live longer
    // than g.
    EXPECT_EQ(nullptr, g.owned);
    bincore_release_grey(&g);

    // Any smaller rectangle is copied to rows of its own: five columns by two rows with stride 8.
    // The first pixel is 10 * 1 + 2 = 12, and the three padding bytes must be 0.
    ASSERT_EQ(BINCORE_OK, bincore_make_grey(&d.header, d.pixels.data(), 2, 1, 6, 2, BIN_GREY_COMMON, &g));
    ASSERT_NE(nullptr, g.owned);
    EXPECT_EQ(8, g.stride);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(x < 5 ? 10 * (y + 1) + x + 2 : 0, g.pixels[y * 8 + x]) << x << "," << y;
    bincore_release_grey(&g);

    // A top-down image never matches its stored height: copied, rows in memory order.
    const Dib t = Dib::grey(7, 3, [](int x, int y) { return 10 * y + x; }, true);
    ASSERT_EQ(BINCORE_OK, bincore_make_grey(&t.header, t.pixels.data(), 0, 0, 6, 2, BIN_GREY_COMMON, &g));
    ASSERT_NE(nullptr, g.owned);
    EXPECT_EQ(0, g.pixels[0]);
    // The last pixel of memory row 2 is 10 * 2 + 6, so the rows were not turned over.
    EXPECT_EQ(26, g.pixels[2 * g.stride + 6]);
    bincore_release_grey(&g);
}

TEST(RowHelpers, ClearRunAndPackFlagsTouchOnlyTheirPixels) {
    // All 300 runs within three bytes, with both ends inclusive: runs inside one byte, across a
    // byte boundary and over whole bytes take different masks.
    for (int xs = 0; xs < 24; ++xs)
        for (int xe = xs; xe < 24; ++xe) {
            BYTE row[3] = {0xFF, 0xFF, 0xFF};
            bincore_clear_run(row, xs, xe);
            for (int x = 0; x < 24; ++x) ASSERT_EQ(x < xs || x > xe, bincore_bit(row, x)) << xs << ".." << xe << " " << x;
        }
    BYTE flags[40];
    for (int i = 0; i < 40; ++i) flags[i] = (i * 7) % 3 == 0;
    // Offsets 0 to 8 cover each bit position and the next aligned one. The 40 flags end at bit 47
    // at the latest, so the row has bits left behind them, and the mixed 0x5A filling shows a
    // neighbour wrongly set as well as one wrongly cleared.
    for (int at = 0; at < 9; ++at) {
        BYTE row[7] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        BYTE before[7];
        memcpy(before, row, 7);
        bincore_pack_flags(flags, 40, row, at);
        for (int x = 0; x < 56; ++x) {
            const bool expected = x >= at && x < at + 40 ? flags[x - at] : bincore_bit(before, x);
            ASSERT_EQ(expected, bincore_bit(row, x)) << at << " " << x;
        }
    }
}

// ---------------------------------------------------------------- Niblack delta-G

// The rules of both methods written out plainly, pixel by pixel and cell by cell.
Bits reference_window(const Dib& d, int a, float k, float r, float g, int x0, int y0, int x1, int y1) {
    const int W = d.width(), H = d.height();
    Bits out(W, H, (W + 31) / 32 * 4);
    // The half width rounds down, so an even window covers one pixel less than its size: 4 gives 1
    // and a 3 x 3 window, the same as 3. Windows are clipped to the image, not to the rectangle;
    // the rectangle merely selects the pixels to decide.
    const int f = (a - 1) / 2;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int64_t n = 0, S = 0, Q = 0;
            for (int yy = std::max(0, y - f); yy <= std::min(H - 1, y + f); ++yy)
                for (int xx = std::max(0, x - f); xx <= std::min(W - 1, x + f); ++xx) {
                    const int v = d.row(yy)[xx];
                    ++n;
                    S += v;
                    Q += v * v;
                }
            const float m = static_cast<float>(S) / n;
            // In float arithmetic this can come out slightly below zero on an even area. Its root
            // is then not a number, and the pixel stays white.
            const float var = static_cast<float>(Q) / n - m * m;
            const float sd = static_cast<float>(sqrt(static_cast<double>(var)));
            const float T = sd * k + m;
            if (std::isnan(T)) continue;
            // Converted only after the NaN test, since that conversion is undefined for NaN. The
            // fraction is dropped: a threshold of 99.9 becomes 99, and a pixel of 99 is not dark.
            const int Ti = static_cast<int>(T);
            int64_t nd = 0, sdk = 0, nb = 0, sb = 0;
            // A second pass is needed because the dark and bright sums depend on the threshold
            // found by the first.
            for (int yy = std::max(0, y - f); yy <= std::min(H - 1, y + f); ++yy)
                for (int xx = std::max(0, x - f); xx <= std::min(W - 1, x + f); ++xx) {
                    const int v = d.row(yy)[xx];
                    if (v < Ti) {
                        ++nd;
                        sdk += v;
                    } else {
                        ++nb;
                        sb += v;
                    }
                }
            // The delta is the bright mean minus the dark mean, each cut to an integer, and 0 when
            // one side is empty. The + 1 in the ratio below keeps that case from dividing by zero.
            const int64_t D = nd && nb ? sb / nb - sdk / nd : 0;
            if (d.row(y)[x] < Ti && sd / static_cast<float>(D + 1) >= r && static_cast<float>(D) >= g) out.set(x, y);
        }
    return out;
}

Bits reference_grid(const Dib& d, int a, float k, float g) {
    const int W = d.width(), H = d.height();
    Bits out(W, H, (W + 31) / 32 * 4);
    // Two rows and two columns are the least that make a cell, and a window below one would be
    // used as a divisor in the next line.
    if (a < 1 || W < 2 || H < 2) return out;
    // The number of grid columns is (W - 1) / a rounded up. Width 21 and window 5 give 24 / 5 = 4
    // columns at 0, 5, 10 and 15; image column 20 has no grid column of its own and is reached as
    // offset 5 of the last cell.
    const int GW = (W + a - 2) / a, GH = (H + a - 2) / a, f = (a - 1) / 2;
    std::vector<int64_t> T(static_cast<size_t>(GW) * GH), D(T.size());
    for (int gy = 0; gy < GH; ++gy)
        for (int gx = 0; gx < GW; ++gx) {
            const int cx = gx * a, cy = gy * a;
            int64_t n = 0, S = 0, Q = 0;
            for (int y = std::max(0, cy - f); y <= std::min(H - 1, cy + f); ++y)
                for (int x = std::max(0, cx - f); x <= std::min(W - 1, cx + f); ++x) {
                    ++n;
                    S += d.row(y)[x];
                    Q += d.row(y)[x] * d.row(y)[x];
                }
            // The variance is taken in integers. For byte levels it is at most 127.5 squared,
            // about 16256, so the conversion to int loses nothing.
            const int sd = niblack_isqrt(static_cast<int>((n * Q - S * S) / (n * n)));
            // n * k is cut to an integer before it is used. A full 5 x 5 window with k = -0.1
            // gives -2.5 and so -2; a corner window of nine pixels gives -0.9 and so 0, and its
            // threshold is the plain mean.
            const int64_t t = (S + sd * static_cast<int64_t>(static_cast<float>(n) * k)) / n;
            int64_t nd = 0, sdk = 0, nb = 0, sb = 0;
            for (int y = std::max(0, cy - f); y <= std::min(H - 1, cy + f); ++y)
                for (int x = std::max(0, cx - f); x <= std::min(W - 1, cx + f); ++x) {
                    const int v = d.row(y)[x];
                    if (v < t) {
                        ++nd;
                        sdk += v;
                    } else {
                        ++nb;
                        sb += v;
                    }
                }
            T[gy * GW + gx] = t;
            D[gy * GW + gx] = nd && nb ? sb / nb - sdk / nd : 0;
        }
    // The delta minimum is scaled by a * a, the sum of the four weights below, so nothing has to
    // be divided. Window 5 and a minimum of 8 give 200.
    const int64_t gmin = static_cast<int64_t>(static_cast<float>(a * a) * g);
    for (int gy = 0; gy < GH; ++gy)
        for (int gx = 0; gx < GW; ++gx) {
            // Past the last grid point its own values are used again, so the outermost cells are
            // flat in that direction.
            const int gx1 = std::min(gx + 1, GW - 1), gy1 = std::min(gy + 1, GH - 1);
            // The offsets run up to and including a, so a pixel on a grid line is tested by the
            // cells on both sides, and one passing test is enough to make it black.
            for (int dy = 0; dy <= a; ++dy)
                for (int dx = 0; dx <= a; ++dx) {
                    const int x = gx * a + dx, y = gy * a + dy;
                    if (x >= W || y >= H) continue;
                    // At offset a the weight goes back to 0, so the pixel is judged by the cell's
                    // left or upper point and not by the one it lies on.
                    const int t = dx == a ? 0 : dx, o = dy == a ? 0 : dy;
                    // The weights add up to a * a. For a = 5, t = 2, o = 1 they are 12, 8, 3 and
                    // 2, together 25.
                    const int64_t w00 = (a - t) * (a - o), w01 = t * (a - o), w10 = o * (a - t), w11 = o * t;
                    const int64_t sT = w00 * T[gy * GW + gx] + w01 * T[gy * GW + gx1] + w10 * T[gy1 * GW + gx] +
                                       w11 * T[gy1 * GW + gx1];
                    const int64_t sD = w00 * D[gy * GW + gx] + w01 * D[gy * GW + gx1] + w10 * D[gy1 * GW + gx] +
                                       w11 * D[gy1 * GW + gx1];
                    if (static_cast<int64_t>(a) * a * d.row(y)[x] < sT && sD >= gmin) out.set(x, y);
                }
        }
    return out;
}

Bits run_grid(const Dib& d, int a, float k, float g) {
    Bits out(d.width(), d.height(), (d.width() + 31) / 32 * 4);
    std::fill(out.data.begin(), out.data.end(), 0xFF);  // the kernel clears first
    // reference_grid has no counterpart for the argument 77, so equal results show that the value
    // does not affect the bits.
    EXPECT_EQ(0, niblack_deltag_grid(d.pixels.data(), d.width(), d.height(), d.stride, a, k, 77, g, out.data.data(),
                                     out.pitch));
    // The buffer began as all ones, so this also shows that the padding was cleared.
    EXPECT_EQ(0, out.pad_bits_set());
    return out;
}

struct GridCase {
    int w, h, window;
    float k, g;
};

TEST(NiblackGrid, MatchesTheCellByCellRulesOnTextPages) {
    // Window 1 is not a trivial case. Each grid window is a single pixel with its own level as
    // threshold, but at offset 1 a pixel is compared with its left, upper or upper left neighbour
    // and turns black when it is darker.
    const GridCase cases[] = {
        {21, 16, 5, -0.1f, 8.0f},   // last column and last row on the lines beyond the grid
        {37, 29, 7, -0.1f, 8.0f},   {64, 40, 7, -0.3f, 10.0f}, {70, 33, 13, -0.1f, 8.0f},
        {45, 45, 15, -0.1f, 8.0f},  {33, 20, 4, -0.1f, 8.0f},  // an even window
        {12, 9, 1, -0.1f, 0.0f},    {13, 10, 2, 0.2f, 0.0f},   {40, 31, 3, -0.5f, 20.0f},
        {130, 70, 5, -0.1f, 8.0f},  {30, 30, 40, -0.1f, 8.0f}, // a window larger than the page
    };
    for (const GridCase& c : cases) {
        for (uint32_t seed : {1u, 2u}) {
            const Dib d = bintest::text_page(c.w, c.h, seed + 17 * c.window);
            const Bits expected = reference_grid(d, c.window, c.k, c.g);
            const Bits got = run_grid(d, c.window, c.k, c.g);
            ASSERT_EQ(expected.art(), got.art()) << c.w << "x" << c.h << " a=" << c.window << show(got.art())
                                                 << "\nexpected" << show(expected.art());
        }
    }
}

// Grey rows made as the grid method first reads them: the same bits as over the grey image
// made beforehand, for colour and grey pages, rectangles and windows up to the page's size;
// the rows made then are the same rows.
TEST(NiblackGrid, GreyRowsMadeOnDemandGiveTheSameBits) {
    const GridCase cases[] = {
        {21, 16, 5, -0.1f, 8.0f},  {130, 70, 5, -0.1f, 8.0f}, {70, 33, 13, -0.1f, 8.0f},
        {33, 20, 4, -0.1f, 8.0f},  {40, 31, 3, -0.5f, 20.0f}, {30, 30, 40, -0.1f, 8.0f},
    };
    for (const GridCase& c : cases) {
        const Dib grey = bintest::text_page(c.w + 3, c.h + 2, 5u + c.window);
        const Dib colour = Dib::rgb(c.w + 3, c.h + 2, [&](int x, int y) {
            const uint32_t v = grey.row(y)[x];
            // The three channels differ from one another, so rows left unconverted or converted by
            // another formula would not match.
            return (v << 16) | (((v * 7) & 0xFF) << 8) | (255 - v);
        });
        for (const Dib* d : {&grey, &colour}) {
            // The rectangle leaves a column and a row out on each side where it can.
            const int x0 = 1, y0 = 1, x1 = c.w, y1 = c.h;
            BinGrey made, onDemand;
            ASSERT_EQ(BINCORE_OK, bincore_make_grey(&d->header, d->pixels.data(), x0, y0, x1, y1, BIN_GREY_FAST, &made));
            ASSERT_EQ(BINCORE_OK,
                      bincore_start_grey(&d->header, d->pixels.data(), x0, y0, x1, y1, BIN_GREY_FAST, &onDemand));
            // Starting allocates the image but converts no row yet; the grid method asks for rows
            // as it goes.
            EXPECT_EQ(0, onDemand.ready);
            Bits expected(made.width, made.height, (made.width + 31) / 32 * 4), got = expected;
            ASSERT_EQ(0, niblack_deltag_grid(made.pixels, made.width, made.height, made.stride, c.window, c.k, 0, c.g,
                                             expected.data.data(), expected.pitch));
            ASSERT_EQ(0, niblack_deltag_grid(&onDemand, c.window, c.k, 0, c.g, got.data.data(), got.pitch));
            ASSERT_EQ(expected.art(), got.art()) << c.w << "x" << c.h << " a=" << c.window << " " << d->header.biBitCount;
            // The kernel need not have read the last rows, so they are completed here before the
            // two images are compared. The comparison takes whole strides and so includes the
            // padding.
            bincore_grey_ready(&onDemand, onDemand.height - 1);
            EXPECT_EQ(0, memcmp(made.pixels, onDemand.pixels, static_cast<size_t>(made.stride) * made.height));
            bincore_release_grey(&made);
            bincore_release_grey(&onDemand);
        }
    }
}

// A page of flat paper (a little noise, or none) with a few strokes and dots, so that most
// cells have no contrast and a few have much: the skipping of contrast-free cells and their
// points must not change a pixel, next to strokes, grid lines or the page's edges.
Dib sparse_page(int w, int h, uint32_t seed, int noise, int strokes, int contrast = 0) {
    bintest::Lcg rng(seed);
    std::vector<int> level(static_cast<size_t>(w) * h);
    const int paper = 180 + rng.below(60);
    // Without noise no number is drawn at all, so the noise setting also shifts the draws that
    // place the strokes.
    for (int& v : level) v = paper + (noise ? rng.below(noise) : 0);
    for (int s = 0; s < strokes; ++s) {
        const int x0 = rng.below(w), y0 = rng.below(h), len = 1 + rng.below(12), thick = 1 + rng.below(3);
        const bool across = rng.below(2);
        // A given contrast makes all strokes the same distance from the paper; with 0 each stroke
        // gets a random level darker than the paper.
        const int ink = contrast ? paper - contrast : rng.below(paper);
        for (int i = 0; i < len; ++i)
            for (int t = 0; t < thick; ++t) {
                const int x = across ? x0 + i : x0 + t, y = across ? y0 + t : y0 + i;
                // Strokes may start near the right or lower edge and are cut off there.
                if (x < w && y < h) level[static_cast<size_t>(y) * w + x] = ink;
            }
    }
    return Dib::grey(w, h, [&](int x, int y) { return level[static_cast<size_t>(y) * w + x]; });
}

TEST(NiblackGrid, MatchesTheCellByCellRulesOnSparseAndNoisyPages) {
    const int windows[] = {2, 3, 4, 5, 6, 7, 9};
    const struct {
        float k, g;
    } factors[] = {{-0.1f, 8.0f}, {-0.3f, 20.0f}, {0.2f, 3.0f}, {-0.1f, 0.0f}};
    const struct {
        int w, h, noise, strokes;
    } pages[] = {{97, 61, 0, 6}, {130, 70, 3, 12}, {64, 129, 0, 1}, {41, 23, 10, 4}, {150, 40, 2, 0}, {33, 95, 25, 30}};
    uint32_t seed = 5;
    for (const auto& p : pages)
        for (int a : windows)
            for (const auto& f : factors) {
                // The seed advances with each combination, so the 168 comparisons use 168
                // different pages.
                const Dib d = sparse_page(p.w, p.h, ++seed, p.noise, p.strokes);
                ASSERT_EQ(reference_grid(d, a, f.k, f.g).art(), run_grid(d, a, f.k, f.g).art())
                    << p.w << "x" << p.h << " noise " << p.noise << " a=" << a << " k=" << f.k << " g=" << f.g;
            }
    // Marks whose contrast is just the minimum (a delta equal to its window's range): the
    // cells around them must be evaluated.
    for (int a : windows)
        for (int contrast : {7, 8, 9})
            for (uint32_t s = 0; s < 4; ++s) {
                const Dib d = sparse_page(90, 60, 1000 + s, 0, 400, contrast);
                ASSERT_EQ(reference_grid(d, a, -0.1f, 8.0f).art(), run_grid(d, a, -0.1f, 8.0f).art())
                    << "a=" << a << " contrast " << contrast;
            }
}

TEST(NiblackGrid, AColumnOnAGridLineIsAlsoTestedWithTheCellToItsLeft) {
    // Window 5: grid columns 0 and 5. Columns 0..2 hold strong contrast (0 and 255), the rest
    // a flat 100. Column 5 takes grid column 0's threshold as offset 5 of the first cell, and
    // is black although its own grid column, flat, would leave it white.
    const Dib d = Dib::grey(11, 11, [](int x, int y) { return x < 3 ? ((x + y) % 2 ? 255 : 0) : 100; });
    const Bits got = run_grid(d, 5, -0.1f, 8.0f);
    for (int y = 0; y < 11; ++y) {
        EXPECT_TRUE(got.at(5, y)) << y << show(got.art());
        for (int x = 6; x < 11; ++x) EXPECT_FALSE(got.at(x, y)) << x << "," << y;
    }
    EXPECT_EQ(reference_grid(d, 5, -0.1f, 8.0f).art(), got.art());

    // A dark dot on column 5 of a flat page: grid column 0 sees no contrast, grid column 5
    // (its own window) does, and that test alone makes it black.
    const Dib dot = Dib::grey(11, 11, [](int x, int y) { return x == 5 && y == 5 ? 150 : 200; });
    const Bits dotted = run_grid(dot, 5, -0.1f, 8.0f);
    EXPECT_TRUE(dotted.at(5, 5)) << show(dotted.art());
    EXPECT_EQ(1, dotted.black());
}

TEST(NiblackGrid, FlatThinOrWindowlessImagesStayWhite) {
    EXPECT_EQ(0, run_grid(Dib::uniform(40, 30, 128), 5, -0.1f, 8.0f).black());
    EXPECT_EQ(0, run_grid(Dib::uniform(40, 30, 0), 7, -0.1f, 0.0f).black());
    const Dib page = bintest::text_page(40, 30, 5);
    // Shows that the same page does give ink with usable parameters, so the white results below
    // come from the changed argument.
    ASSERT_GT(run_grid(page, 5, -0.1f, 8.0f).black(), 0);
    EXPECT_EQ(0, run_grid(bintest::text_page(40, 1, 5), 5, -0.1f, 8.0f).black());  // one pixel high
    EXPECT_EQ(0, run_grid(bintest::text_page(1, 30, 5), 5, -0.1f, 8.0f).black());  // one pixel wide
    EXPECT_EQ(0, run_grid(page, 0, -0.1f, 8.0f).black());
    EXPECT_EQ(0, run_grid(page, -7, -0.1f, 8.0f).black());
    // A factor or minimum that is not a number gives a white image and still the return code 0,
    // which run_grid checks.
    EXPECT_EQ(0, run_grid(page, 5, NAN, 8.0f).black());
    EXPECT_EQ(0, run_grid(page, 5, -0.1f, NAN).black());
}

TEST(NiblackGrid, WindowsOfUpTo128RowsSumTheirDarkPixelsInNarrowerLanes) {
    // Windows on both sides of the largest whose columns' dark sums are taken in 16-bit lanes
    // (128 rows: at most 128 x 255): text, and paper with a few grey dots under a factor that
    // puts the thresholds above the paper (every pixel dark).
    const Dib text = bintest::text_page(300, 270, 4);
    const Dib white = Dib::grey(290, 265, [](int x, int y) { return (x + y) % 97 ? 255 : 200; });
    // In reference_grid both 127 and 128 have a half width of 63 and so cover 127 rows, with
    // column sums up to 32385. Window 129 covers 129 rows and reaches 32895, just above the
    // largest signed 16-bit value, 32767.
    for (int a : {127, 128, 129}) {
        EXPECT_EQ(reference_grid(text, a, -0.2f, 8.0f).art(), run_grid(text, a, -0.2f, 8.0f).art()) << a;
        EXPECT_EQ(reference_grid(white, a, 300.0f, 0.0f).art(), run_grid(white, a, 300.0f, 0.0f).art()) << a;
    }
}

TEST(NiblackGrid, ExtremeFactorsAndWindowsTakeTheWideArithmetic) {
    const Dib page = bintest::text_page(50, 37, 9);
    for (float k : {-5000.0f, 4000.0f, -100000.0f})
        EXPECT_EQ(reference_grid(page, 7, k, 8.0f).art(), run_grid(page, 7, k, 8.0f).art()) << k;
    // The page has a single grid point here, and its window covers everything. The scaled
    // comparison reaches 3000 * 3000 * 255 = 2295000000, which no longer fits a signed 32-bit
    // integer.
    EXPECT_EQ(reference_grid(page, 3000, -0.1f, 8.0f).art(), run_grid(page, 3000, -0.1f, 8.0f).art());
    // Infinite factors and minimums decide as their bounds do, without overflow.
    EXPECT_EQ(0, run_grid(page, 5, INFINITY, INFINITY).black());
    // Checked by counts, because reference_grid would convert infinity to an integer, which is
    // undefined. Nine tenths and not all pixels, since under the rules a window with deviation 0
    // gets no lift from any factor.
    EXPECT_GT(run_grid(page, 5, INFINITY, -INFINITY).black(), page.width() * page.height() * 9 / 10);
}

Bits run_window(const Dib& d, int a, float k, float r, float g, int x0, int y0, int x1, int y1, BYTE fill = 0) {
    Bits out(d.width(), d.height(), (d.width() + 31) / 32 * 4);
    // A filling of 0xFF lets a test see which pixels the kernel clears and which it leaves alone.
    std::fill(out.data.begin(), out.data.end(), fill);
    EXPECT_EQ(BINCORE_OK, niblack_deltag_window(d.pixels.data(), d.width(), d.height(), d.stride, a, k, r, g,
                                                out.data.data(), out.pitch, x0, y0, x1, y1));
    return out;
}

TEST(NiblackWindow, MatchesThePixelByPixelRulesOnTextPages) {
    struct Case {
        int w, h, a;
        float k, r, g;
    } cases[] = {{37, 23, 7, -0.1f, 0.0f, 8.0f}, {30, 30, 5, -0.3f, 0.5f, 10.0f}, {41, 19, 4, -0.1f, 0.0f, 8.0f},
                 {25, 25, 15, -0.1f, 1.5f, 8.0f}, {17, 13, 3, 0.2f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        const Dib d = bintest::text_page(c.w, c.h, 3 + c.a);
        EXPECT_EQ(reference_window(d, c.a, c.k, c.r, c.g, 0, 0, c.w - 1, c.h - 1).art(),
                  run_window(d, c.a, c.k, c.r, c.g, 0, 0, c.w - 1, c.h - 1).art())
            << c.w << "x" << c.h << " a=" << c.a;
    }
}

TEST(NiblackWindow, ARectangleIsEvaluatedWithWindowsOverTheWholeImage) {
    const Dib d = bintest::text_page(50, 40, 11);
    const Bits expected = reference_window(d, 7, -0.1f, 0.0f, 8.0f, 9, 5, 30, 21);
    // With window 7 the pixel at (9,5) also reads from (6,2) on, outside the rectangle. Output
    // outside the rectangle must keep its initial ones, even within a shared byte.
    const Bits got = run_window(d, 7, -0.1f, 0.0f, 8.0f, 9, 5, 30, 21, 0xFF);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            const bool inside = x >= 9 && x <= 30 && y >= 5 && y <= 21;
            ASSERT_EQ(inside ? expected.at(x, y) : true, got.at(x, y)) << x << "," << y;
        }
}

TEST(NiblackWindow, FlatImagesAndSinglePixelWindowsStayWhite) {
    EXPECT_EQ(0, run_window(Dib::uniform(20, 10, 77), 7, -0.1f, 0.0f, 0.0f, 0, 0, 19, 9).black());
    const Dib page = bintest::text_page(40, 30, 5);
    ASSERT_GT(run_window(page, 5, -0.1f, 0.0f, 8.0f, 0, 0, 39, 29).black(), 0);
    // Windows 1, 2 and 0 have half width 0 in integer division, so the threshold is the pixel's
    // own level and no pixel is below itself. For -4 the half width is -2 and the window is empty.
    // In each case the initial ones must be cleared.
    for (int a : {1, 2, 0, -4}) EXPECT_EQ(0, run_window(page, a, -0.1f, 0.0f, 0.0f, 0, 0, 39, 29, 0xFF).black()) << a;
    // Without the ratio and delta tests a pixel is black exactly below its threshold.
    EXPECT_EQ(reference_window(page, 5, -0.1f, 0.0f, 0.0f, 0, 0, 39, 29).art(),
              run_window(page, 5, -0.1f, 0.0f, 0.0f, 0, 0, 39, 29).art());
}

}  // namespace
