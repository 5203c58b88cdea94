// The sub-pixel stages, block Otsu and the shared cleanups, called directly and checked
// against plain transcriptions of their rules: the TSub statistic summed over the up-sampled
// window sample by sample, the TSub walk over cells with its threshold cache, a local Otsu
// per cell from otsu_rect_stats, and the Otsu scan over all 256 levels.
#include <gtest/gtest.h>

#include <math.h>

#include <tuple>
#include <vector>

#include "bin_images.h"
#include "bincore.h"
#include "clabel.h"
#include "memcorewrapper.h"
#include "niblackutil.h"
#include "otsu.h"
#include "postprocess.h"
#include "subpixel.h"

namespace {

using bintest::Bits;
using bintest::Dib;
using bintest::Lcg;
using bintest::show;

// A coarse map with every pixel black, or a random sparse one.
Bits all_black(int w, int h) {
    Bits b(w, h, (w + 31) / 32 * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.set(x, y);
    return b;
}
Bits random_map(int w, int h, uint32_t seed, int percent) {
    Lcg rng(seed);
    Bits b(w, h, (w + 31) / 32 * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng.below(100) < percent) b.set(x, y);
    return b;
}
Dib random_grey(int w, int h, uint32_t seed) {
    Lcg rng(seed);
    return Dib::grey(w, h, [&](int, int) { return rng.below(256); });
}

struct UpSize {
    int W, H, pitch;
};
UpSize up_size(int w, int h, int s) {
    const int W = s * (w - 1) + 1, H = s * (h - 1) + 1;
    return {W, H, (W + 31) / 32 * 4};
}

bool touches(const Bits& coarse, int x, int y) {
    return coarse.at(x, y) || coarse.at(x + 1, y) || coarse.at(x, y + 1) || coarse.at(x + 1, y + 1);
}

// ---------------------------------------------------------------- the TSub statistic

// s^2 times the up-sampled sample at (X, Y), X and Y clamped to the image's sample range.
int64_t scaled_sample(const Dib& d, int s, int64_t X, int64_t Y) {
    const int w = d.width(), h = d.height();
    X = X < 0 ? 0 : X > int64_t(s) * (w - 1) ? int64_t(s) * (w - 1) : X;
    Y = Y < 0 ? 0 : Y > int64_t(s) * (h - 1) ? int64_t(s) * (h - 1) : Y;
    const int x = static_cast<int>(X / s), u = static_cast<int>(X % s);
    const int y = static_cast<int>(Y / s), v = static_cast<int>(Y % s);
    int64_t value = int64_t(s - u) * (s - v) * d.row(y)[x];
    if (u) value += int64_t(u) * (s - v) * d.row(y)[x + 1];
    if (v) value += int64_t(s - u) * v * d.row(y + 1)[x];
    if (u && v) value += int64_t(u) * v * d.row(y + 1)[x + 1];
    return value;
}

// The statistic as defined: every sample of the window, one by one.
int direct_threshold(const Dib& d, int s, int window, double k, int x, int y) {
    const int half = (window - 1) / 2;
    int64_t sum = 0, squares = 0;
    for (int j = -half; j <= half; ++j)
        for (int i = -half; i <= half; ++i) {
            const int64_t v = scaled_sample(d, s, int64_t(s) * x + i, int64_t(s) * y + j);
            sum += v;
            squares += v * v;
        }
    const double n = double(window) * window, s2 = double(s) * s;
    const double mu = double(sum) / (s2 * n);
    double var = double(squares) / (s2 * s2 * n) - mu * mu;
    if (var <= 0) var = 0;
    return static_cast<int>(var > 0 ? sqrt(var) * k + mu : mu);
}

TEST(TsubThreshold, MatchesTheSampleBySampleStatisticEverywhere) {
    const Dib d = random_grey(13, 11, 7);
    const Dib page = bintest::text_page(17, 9, 3);
    // (s, window) pairs; every pixel, so the border ones (windows clamped on one or two
    // sides, or wider than the image) are all included.
    const std::tuple<int, int> pairs[] = {{1, 3}, {1, 7}, {1, 31}, {2, 5}, {2, 15}, {3, 7}, {3, 13}, {4, 9}, {5, 11}, {3, 41}};
    for (const Dib* img : {&d, &page})
        for (auto [s, window] : pairs)
            for (double k : {-0.3, 0.0, 0.7}) {
                TSUBCOEFFS c;
                ASSERT_EQ(SUBPIXEL_OK, tsub_coefficients(s, window, k, &c)) << s << " " << window;
                for (int y = 0; y < img->height(); ++y)
                    for (int x = 0; x < img->width(); ++x) {
                        int T = -1;
                        tsub_threshold(img->pixels.data(), img->width(), img->height(), img->stride, s, window, k, c, x, y, &T);
                        ASSERT_EQ(direct_threshold(*img, s, window, k, x, y), T)
                            << "s " << s << " window " << window << " k " << k << " at " << x << "," << y;
                    }
            }
}

TEST(TsubThreshold, CoefficientsRejectWhatTheStageCannotUse) {
    TSUBCOEFFS c;
    EXPECT_EQ(SUBPIXEL_RANGE, tsub_coefficients(3, 5, -0.1, &c));   // below 2 s
    EXPECT_EQ(SUBPIXEL_OK, tsub_coefficients(3, 7, -0.1, &c));
    EXPECT_EQ(SUBPIXEL_RANGE, tsub_coefficients(2, 6, -0.1, &c));   // even
    EXPECT_EQ(SUBPIXEL_RANGE, tsub_coefficients(0, 7, -0.1, &c));
    EXPECT_EQ(SUBPIXEL_RANGE, tsub_coefficients(1, 7, NAN, &c));
    EXPECT_EQ(SUBPIXEL_OK, tsub_coefficients(1, 262143, -0.1, &c));  // s^2 window up to 2^18
    EXPECT_EQ(SUBPIXEL_RANGE, tsub_coefficients(2, 65537, -0.1, &c));
    EXPECT_EQ(SUBPIXEL_RANGE, tsub_coefficients(1 << 20, 2147483647, -0.1, &c));
}

// ---------------------------------------------------------------- the TSub stage

// The walk over cells as it stood: right corners reused within a row, lower corners carried
// to the next row, either as bytes (0 meaning not computed) or as ints with a flag.
Bits walked_tsub(const Dib& d, const Bits& coarse, int s, int window, double k, bool byteCarry) {
    const int w = d.width(), h = d.height();
    const UpSize z = up_size(w, h, s);
    Bits out(z.W, z.H, z.pitch);
    TSUBCOEFFS c;
    if (tsub_coefficients(s, window, k, &c) != SUBPIXEL_OK) return out;
    const auto T = [&](int x, int y) {
        int t = 0;
        tsub_threshold(d.pixels.data(), w, h, d.stride, s, window, k, c, x, y, &t);
        return t;
    };
    std::vector<int> upper(w, 0), lower(w, 0);
    std::vector<char> upperSet(w, 0), lowerSet(w, 0);
    const auto carry = [&](int t) { return byteCarry ? static_cast<int>(static_cast<BYTE>(t)) : t; };
    for (int y = 0; y + 1 < h; ++y) {
        std::vector<char> flag(w, 0);
        std::fill(lower.begin(), lower.end(), 0);
        std::fill(lowerSet.begin(), lowerSet.end(), 0);
        int prev01 = 0, prev11 = 0;
        for (int x = 0; x + 1 < w; ++x) {
            if (!touches(coarse, x, y)) continue;
            int t00, t10;
            const auto cached = [&](int col) { return byteCarry ? upper[col] != 0 : upperSet[col] != 0; };
            if (flag[x]) {
                t00 = prev01;
                t10 = prev11;
            } else {
                t00 = cached(x) ? upper[x] : T(x, y);
                t10 = T(x, y + 1);
                lower[x] = carry(t10);
                lowerSet[x] = 1;
            }
            const int t01 = cached(x + 1) ? upper[x + 1] : T(x + 1, y);
            const int t11 = T(x + 1, y + 1);
            lower[x + 1] = carry(t11);
            lowerSet[x + 1] = 1;
            flag[x + 1] = 1;
            prev01 = t01;
            prev11 = t11;
            const int p00 = d.row(y)[x], p01 = d.row(y)[x + 1], p10 = d.row(y + 1)[x], p11 = d.row(y + 1)[x + 1];
            for (int v = 0; v < s; ++v)
                for (int u = 0; u < s; ++u) {
                    const int64_t D = int64_t(s - u) * (s - v) * (p00 - int64_t(t00)) + int64_t(u) * (s - v) * (p01 - int64_t(t01)) +
                                      int64_t(s - u) * v * (p10 - int64_t(t10)) + int64_t(u) * v * (p11 - int64_t(t11));
                    if (D / (int64_t(s) * s) < 0) out.set(x * s + u + 1, y * s + v + 1);
                }
        }
        upper = lower;
        upperSet = lowerSet;
    }
    return out;
}

Bits run_tsub(const Dib& d, const Bits& coarse, int s, int window, double k, int* rc = nullptr) {
    const UpSize z = up_size(d.width(), d.height(), s);
    Bits out(z.W, z.H, z.pitch);
    int W = -1, H = -1, pitch = -1;
    const int r = subpixel_tsub_niblack(d.pixels.data(), d.stride, coarse.data.data(), d.width(), d.height(), coarse.pitch,
                                        window, k, s, out.data.data(), &W, &H, &pitch);
    if (rc) *rc = r;
    if (r == SUBPIXEL_OK) {
        EXPECT_EQ(z.W, W);
        EXPECT_EQ(z.H, H);
        EXPECT_EQ(z.pitch, pitch);
    }
    return out;
}

TEST(TsubStage, EqualsTheCellWalkOnPagesAndSparseMaps) {
    const Dib page = bintest::text_page(71, 53, 12);
    const Dib noise = random_grey(40, 37, 5);
    const std::tuple<int, int, double> cases[] = {{1, 3, -0.2}, {1, 7, -0.1}, {2, 5, -0.3}, {3, 7, -0.3},
                                                  {3, 13, -0.3}, {4, 9, 0.2}, {2, 21, -0.5}};
    for (const Dib* d : {&page, &noise})
        for (int percent : {2, 20, 100})
            for (auto [s, window, k] : cases) {
                const Bits coarse = percent == 100 ? all_black(d->width(), d->height())
                                                   : random_map(d->width(), d->height(), 90 + percent, percent);
                int rc = -1;
                const Bits got = run_tsub(*d, coarse, s, window, k, &rc);
                ASSERT_EQ(SUBPIXEL_OK, rc);
                const Bits want = walked_tsub(*d, coarse, s, window, k, false);
                ASSERT_EQ(want.art(), got.art()) << "s " << s << " window " << window << " " << percent << "%";
                EXPECT_EQ(0, got.pad_bits_set());
            }
}

TEST(TsubStage, WindowBelowTwiceTheScaleIsRefusedAndLeavesTheOutputWhite) {
    const Dib page = bintest::text_page(30, 20, 4);
    const Bits coarse = all_black(30, 20);
    int rc = -1;
    EXPECT_EQ(0, run_tsub(page, coarse, 3, 5, -0.3, &rc).black());
    EXPECT_EQ(SUBPIXEL_RANGE, rc);
    EXPECT_GT(run_tsub(page, coarse, 3, 7, -0.3, &rc).black(), 0);
    EXPECT_EQ(SUBPIXEL_OK, rc);
    // window <= 1 writes no size.
    Bits out(88, 58, 12);
    int W = -7;
    EXPECT_EQ(SUBPIXEL_RANGE, subpixel_tsub_niblack(page.pixels.data(), page.stride, coarse.data.data(), 30, 20,
                                                    coarse.pitch, 1, -0.3, 3, out.data.data(), &W, &W, &W));
    EXPECT_EQ(-7, W);
}

TEST(TsubStage, CornersAtTheirThresholdsStayWhiteAndMinusOneBlackensOnlyTheFirstSubStep) {
    // A uniform image: every corner equals its threshold (no spread), D = 0, all white.
    const Dib flat = Dib::uniform(9, 7, 120);
    EXPECT_EQ(0, run_tsub(flat, all_black(9, 7), 3, 7, -0.3).black());
    // With s = 3 and window 7, pixel (3, 2) lies in the window of corner (4, 3) alone among
    // the corners of cells (4..5, 3..4), with weight 6 x 6 of 9 x 49. At 133 it lifts that
    // corner's mean to 121.06, so with k = 0 its threshold is 121 and P - T = -1; the other
    // corners stay at 120 - 120 = 0. The coarse pixel (5, 4) makes exactly those cells touch.
    Dib d = Dib::uniform(9, 7, 120);
    d.row(2)[3] = 133;
    Bits coarse(9, 7, 4);
    coarse.set(5, 4);
    const Bits got = run_tsub(d, coarse, 3, 7, 0.0);
    Bits want(25, 19, 4);
    want.set(3 * 4 + 1, 3 * 3 + 1);
    EXPECT_EQ(want.art(), got.art()) << show(got.art());
}

TEST(TsubStage, NegativeThresholdsDecideAlikeComputedInTheRowOrCarried) {
    // A checkerboard of 0 and 255 with k = -3: thresholds far below 0.
    const Dib d = Dib::grey(12, 9, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    const Bits coarse = all_black(12, 9);
    TSUBCOEFFS c;
    ASSERT_EQ(SUBPIXEL_OK, tsub_coefficients(2, 5, -3.0, &c));
    int T = 0;
    tsub_threshold(d.pixels.data(), 12, 9, d.stride, 2, 5, -3.0, c, 5, 4, &T);
    ASSERT_LT(T, -50);
    // Every difference P - T is positive: white, whichever row computed the threshold.
    const Bits got = run_tsub(d, coarse, 2, 5, -3.0);
    EXPECT_EQ(0, got.black());
    EXPECT_EQ(walked_tsub(d, coarse, 2, 5, -3.0, false).art(), got.art());
    // Carried as bytes, -254 came back as 2 in the next row and blackened dark pixels there.
    EXPECT_GT(walked_tsub(d, coarse, 2, 5, -3.0, true).black(), 0);
    // The same at s = 1, where the lower corners are carried too.
    EXPECT_EQ(0, run_tsub(d, coarse, 1, 5, -3.0).black());
}

// ---------------------------------------------------------------- Otsu

// The Otsu threshold over all 256 levels, as the scan is defined.
int dense_otsu(const std::vector<int>& values) {
    double hist[256] = {};
    for (int v : values) hist[v] += 1;
    float p[256];
    const float n = static_cast<float>(values.size());
    for (int i = 0; i < 256; ++i) p[i] = static_cast<float>(hist[i]) / n;
    float muT = 0.0f;
    for (int i = 0; i < 256; ++i) muT += static_cast<float>(i) * p[i];
    float omega = 0.0f, mu = 0.0f, best = 0.0f;
    int t = 0;
    for (int i = 0; i < 256; ++i) {
        omega += p[i];
        mu += static_cast<float>(i) * p[i];
        const float d = static_cast<float>(static_cast<double>(omega) * (1.0 - static_cast<double>(omega)));
        const float between = omega * muT - mu;
        const float score = d < 0.00001 ? 0.0f : between * between / d;
        if (score > best) {
            best = score;
            t = i;
        }
    }
    return t;
}

TEST(OtsuScan, OccupiedLevelsGiveTheThresholdOfAllLevels) {
    Lcg rng(17);
    for (int trial = 0; trial < 3000; ++trial) {
        // Few or many levels, clustered or spread, small and large counts; ties included.
        const int n = 1 + rng.below(trial % 3 == 0 ? 9 : 400);
        const int spread = 1 + rng.below(256);
        const int base = rng.below(257 - spread);
        std::vector<int> values(n);
        for (int& v : values) v = base + rng.below(spread);
        if (trial % 5 == 0)
            for (int& v : values) v = v % 2 ? base : base + spread - 1;
        Dib d = Dib::grey(n, 1, [&](int x, int) { return values[x]; });
        ASSERT_EQ(dense_otsu(values), otsu_rect_threshold(d.pixels.data(), d.stride, 0, 0, n - 1, 0)) << trial;
    }
}

// The sub-pixel Otsu stage as defined, with otsu_rect_stats per cell.
Bits cellwise_otsu(const Dib& d, const Bits& coarse, int s, int window, double k) {
    const int w = d.width(), h = d.height(), g = window / 2;
    const UpSize z = up_size(w, h, s);
    Bits out(z.W, z.H, z.pitch);
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            if (!touches(coarse, x, y)) continue;
            int sigma = 0;
            const int t = otsu_rect_stats(d.pixels.data(), d.stride, std::max(0, x - g), std::max(0, y - g),
                                          std::min(w - 1, x + g), std::min(h - 1, y + g), &sigma);
            const double T = sigma * k + t;
            for (int v = 0; v < s; ++v)
                for (int u = 0; u < s; ++u) {
                    const int value = ((s - u) * (s - v) * d.row(y)[x] + u * (s - v) * d.row(y)[x + 1] +
                                       (s - u) * v * d.row(y + 1)[x] + u * v * d.row(y + 1)[x + 1]) /
                                      (s * s);
                    if (T > value) out.set(x * s + u + 1, y * s + v + 1);
                }
        }
    return out;
}

TEST(OtsuStage, EqualsOtsuPerCellOnPagesAndSparseMaps) {
    const Dib page = bintest::text_page(83, 47, 31);
    const Dib noise = random_grey(35, 29, 8);
    const std::tuple<int, int, double> cases[] = {{1, 3, -0.1}, {1, 7, 0.0}, {2, 5, -0.3}, {3, 7, 0.2}, {1, 30, -0.2}, {2, 200, 0.1}};
    for (const Dib* d : {&page, &noise})
        for (int percent : {3, 30, 100})
            for (auto [s, window, k] : cases) {
                const Bits coarse = percent == 100 ? all_black(d->width(), d->height())
                                                   : random_map(d->width(), d->height(), 7 + percent, percent);
                const UpSize z = up_size(d->width(), d->height(), s);
                Bits got(z.W, z.H, z.pitch);
                int W = 0, H = 0, pitch = 0;
                ASSERT_EQ(SUBPIXEL_OK, subpixel_otsu(d->pixels.data(), d->stride, coarse.data.data(), d->width(), d->height(),
                                                     coarse.pitch, window, k, s, got.data.data(), &W, &H, &pitch));
                ASSERT_EQ(z.W, W);
                ASSERT_EQ(z.pitch, pitch);
                ASSERT_EQ(cellwise_otsu(*d, coarse, s, window, k).art(), got.art())
                    << "s " << s << " window " << window << " " << percent << "%";
            }
}

TEST(OtsuStage, WhiteCoarseMapGivesWhiteAndWindowOneIsRefused) {
    const Dib page = bintest::text_page(30, 20, 4);
    Bits coarse(30, 20, 4);
    Bits out(59, 39, 8);
    int W = -7, H = -7, pitch = -7;
    EXPECT_EQ(SUBPIXEL_OK, subpixel_otsu(page.pixels.data(), page.stride, coarse.data.data(), 30, 20, coarse.pitch, 5,
                                         -0.1, 2, out.data.data(), &W, &H, &pitch));
    EXPECT_EQ(0, out.black());
    W = -7;
    EXPECT_EQ(SUBPIXEL_RANGE, subpixel_otsu(page.pixels.data(), page.stride, coarse.data.data(), 30, 20, coarse.pitch, 1,
                                            -0.1, 2, out.data.data(), &W, &H, &pitch));
    EXPECT_EQ(-7, W);
}

// ---------------------------------------------------------------- SPNibFast

TEST(NiblackFastStage, UpSampledSamplesThenTheGridMethod) {
    const Dib page = bintest::text_page(29, 23, 6);
    for (int s : {1, 2, 3, 4, 5, 9, 70}) {
        // The up-sampled image as defined: integer samples of every cell, shared edges alike.
        const UpSize z = up_size(29, 23, s);
        std::vector<BYTE> up(static_cast<size_t>(z.W) * z.H, 0);
        for (int y = 0; y + 1 < 23; ++y)
            for (int x = 0; x + 1 < 29; ++x)
                for (int v = 0; v <= s; ++v)
                    for (int u = 0; u <= s; ++u)
                        up[static_cast<size_t>(y * s + v) * z.W + x * s + u] = static_cast<BYTE>(
                            ((s - u) * (s - v) * page.row(y)[x] + u * (s - v) * page.row(y)[x + 1] +
                             (s - u) * v * page.row(y + 1)[x] + u * v * page.row(y + 1)[x + 1]) /
                            (s * s));
        Bits want(z.W, z.H, z.pitch);
        niblack_deltag_grid(up.data(), z.W, z.H, z.W, 13, -0.3f, 0, 10.0f, want.data.data(), want.pitch);
        Bits got(z.W, z.H, z.pitch);
        int W = 0, H = 0, pitch = 0;
        ASSERT_EQ(SUBPIXEL_OK, subpixel_niblack_fast(page.pixels.data(), page.stride, 29, 23, 13, -0.3f, 10.0f, 0, s,
                                                     got.data.data(), &W, &H, &pitch));
        EXPECT_EQ(z.W, W);
        EXPECT_EQ(z.H, H);
        EXPECT_GT(got.black(), 0) << s;
        ASSERT_EQ(want.art(), got.art()) << s;
    }
}

// ---------------------------------------------------------------- smoothing

TEST(SmoothDarkPixels, BlackPixelsTakeTheWeightedMeanOfTheirBlackNeighbours) {
    const Dib d = Dib::grey(6, 5, [](int x, int y) { return 10 * x + 40 * y; });
    const Bits coarse = Bits::art({"......",
                                   ".#....",
                                   "...##.",
                                   "...#..",
                                   "......"});
    BYTE* smoothed = nullptr;
    ASSERT_EQ(BINCORE_OK, smooth_dark_pixels(d.pixels.data(), coarse.data.data(), 6, 5, d.stride, coarse.pitch, &smoothed));
    Dib want = d;
    // (3, 2) with (4, 2) and (3, 3): (5 x 110 + 120 + 150) / 7; (4, 2): (5 x 120 + 110 + 150) / 7;
    // (3, 3): (5 x 150 + 110 + 120) / 7. The isolated (1, 1) keeps its grey (5 P / 5).
    want.row(2)[3] = (5 * 110 + 120 + 150) / 7;
    want.row(2)[4] = (5 * 120 + 110 + 150) / 7;
    want.row(3)[3] = (5 * 150 + 110 + 120) / 7;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(want.row(y)[x], smoothed[y * d.stride + x]) << x << "," << y;
    ocr_mem_free(smoothed, OCR_MEM_HERE);
}

// ---------------------------------------------------------------- block Otsu

TEST(BlockOtsu, OnlyWholeBlocksAreThresholded) {
    int across = 0, down = 0;
    blkotsu_block_counts(100, 70, 32, &across, &down);
    EXPECT_EQ(3, across);
    EXPECT_EQ(2, down);
    blkotsu_block_counts(100, 70, 0, &across, &down);
    EXPECT_EQ(0, across * down);
    // Dark dots everywhere, 20 and 25 (the threshold, itself white): black only within the
    // 96 x 64 of whole blocks.
    const Dib d = Dib::grey(100, 70, [](int x, int y) { return (x % 4 == 1 && y % 4 == 1) ? 20 + 5 * (x % 8 == 5) : 220; });
    Bits coarse(100, 70, 16);
    int t[6], sd[6];
    blkotsu_coarse_map(d.pixels.data(), 100, 70, d.stride, 32, 10, t, sd, coarse.data.data(), coarse.pitch);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(x < 96 && y < 64 && d.row(y)[x] == 20, coarse.at(x, y)) << x << "," << y;
    EXPECT_EQ(25, t[0]);
    EXPECT_GT(sd[0], 10);
}

TEST(BlockOtsu, UniformBlockIsThresholdedAtZeroWithAMinimumOfMinusOne) {
    const Dib d = Dib::uniform(32, 32, 90);
    int t = -1, sd = -1;
    // Start black, so that thresholding (which writes the whole block) shows.
    Bits coarse = all_black(32, 32);
    blkotsu_coarse_map(d.pixels.data(), 32, 32, d.stride, 32, 0, &t, &sd, coarse.data.data(), coarse.pitch);
    EXPECT_EQ(0, sd);
    EXPECT_EQ(32 * 32, coarse.black());  // sigma 0 is not above 0: left as it was
    blkotsu_coarse_map(d.pixels.data(), 32, 32, d.stride, 32, -1, &t, &sd, coarse.data.data(), coarse.pitch);
    EXPECT_EQ(0, t);
    EXPECT_EQ(0, coarse.black());  // thresholded at 0: nothing is below it
}

// ---------------------------------------------------------------- the up-scaled cleanup

TEST(UpscaledCleanup, SpecksGoWithEverythingInTheirBox) {
    Bits img = Bits::art({"...........................",
                          ".#.........#########.......",
                          "...........#.......#.......",
                          "..##.......#...#...#....###",
                          "..#........#..###..#....###",
                          "...........#.......#....###",
                          "...........#########.......",
                          "...........................",});
    BinOutput out;
    out.bits = img.data.data();
    out.pitch = img.pitch;
    out.width = img.width;
    out.height = img.height;
    ClabelWorkspace ws;
    EXPECT_EQ(CLABEL_OK, upscaled_cleanup_whole(ws, &out));
    // The dot, the corner, the T and the 3 x 3 square (spans 0, 2, 3, 4) go; the frame stays.
    const Bits want = Bits::art({"...........................",
                                 "...........#########.......",
                                 "...........#.......#.......",
                                 "...........#.......#.......",
                                 "...........#.......#.......",
                                 "...........#.......#.......",
                                 "...........#########.......",
                                 "...........................",});
    EXPECT_EQ(want.art(), img.art()) << show(img.art());
    // A speck in the hole of a larger component clears that one's pixels inside its box: here
    // the tip of an arm that reaches into the speck's box without touching it.
    Bits nested = Bits::art({"#########",
                             "#.......#",
                             "#.......#",
                             "#..###..#",
                             "#....#..#",
                             "####.#..#",
                             "#.......#",
                             "#.......#",
                             "#########"});
    out.bits = nested.data.data();
    out.pitch = nested.pitch;
    out.width = 9;
    out.height = 9;
    EXPECT_EQ(CLABEL_OK, upscaled_cleanup_whole(ws, &out));
    EXPECT_EQ(Bits::art({"#########",
                         "#.......#",
                         "#.......#",
                         "#.......#",
                         "#.......#",
                         "###.....#",
                         "#.......#",
                         "#.......#",
                         "#########"})
                  .art(),
              nested.art())
        << show(nested.art());
    Bits empty(20, 10, 4);
    out.bits = empty.data.data();
    out.pitch = 4;
    out.width = 20;
    out.height = 10;
    EXPECT_EQ(CLABEL_NONE, upscaled_cleanup_whole(ws, &out));
}

}  // namespace
