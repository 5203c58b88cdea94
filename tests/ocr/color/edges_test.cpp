/*
 * Checks the path from a grey page to edge images, thresholds and packed text bits. Results are
 * compared with small reference calculations written here, with hand-worked values, or between a
 * whole-image routine and its row-share form. The routines allocate their output and the test
 * releases it with ocr_mem_free; several tests then expect colortest::live_blocks to be 0, so a
 * forgotten release in one test can fail a later one. Packed images hold the leftmost pixel in the
 * top bit, and a set bit means ink or edge.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "color_alloc.h"
#include "memcorewrapper.h"
#include "graytotextimg_binarize.h"
#include "graytotextimg_edges.h"
#include "subpixel_niblack.h"

namespace {

using image = std::vector<uint8_t>;
using edge_fn = int (*)(const uint8_t*, int, int, uint8_t**, void*);
using rows_fn = int (*)(const uint8_t*, int, int, uint8_t*, int, int);

// Copies the w x h result into a vector and releases the routine's buffer at once, so callers can
// compare images without owning memory.
image run(edge_fn f, const image& g, int w, int h) {
    uint8_t* out = nullptr;
    EXPECT_EQ(f(g.data(), w, h, &out, nullptr), 0);
    image r(out, out + size_t(w) * h);
    ocr_mem_free(out, OCR_MEM_HERE);
    return r;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same page on each run
// and a failure can be repeated.
image random_page(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    image g(size_t(w) * h);
    for (auto& v : g) v = uint8_t(rng() & 0xFF);
    return g;
}

// The row argument is the bytes per line, which differs between callers: page images are padded to
// four bytes, box images to one. For x 10 the test is byte 1 with mask 0x20.
bool bit(const uint8_t* bits, size_t row, int x, int y) { return bits[y * row + x / 8] & (0x80 >> (x % 8)); }

const edge_fn kWhole[] = {graytotextimg_sobel_magnitude, graytotextimg_sobel_balanced, graytotextimg_sobel_sum,
                          graytotextimg_sobel_suppressed, graytotextimg_sobel_anisotropy};

}  // namespace

TEST(EdgeImages, ThinImagesGiveZeroAndRowSharesMatchTheWholeImage) {
    for (auto f : kWhole)
        for (auto [w, h] : {std::pair{2, 9}, std::pair{9, 2}}) {
            // With two columns or two rows no pixel has neighbours on both sides, so even a bright
            // page must give an image of zeros.
            image e = run(f, image(size_t(w) * h, 200), w, h);
            for (uint8_t v : e) ASSERT_EQ(v, 0);
        }
    const int w = 37, h = 23;
    image g = random_page(w, h, 5);
    const std::pair<edge_fn, rows_fn> pairs[] = {
        {graytotextimg_sobel_magnitude, graytotextimg_sobel_magnitude_rows},
        {graytotextimg_sobel_balanced, graytotextimg_sobel_balanced_rows},
        {graytotextimg_sobel_sum, graytotextimg_sobel_sum_rows},
        {graytotextimg_sobel_suppressed, graytotextimg_sobel_suppressed_rows}};
    for (auto [whole, rows] : pairs) {
        image want = run(whole, g, w, h), got(size_t(w) * h, 0);
        // The three shares write into one buffer that starts at zero, so a row that no share
        // handles, or a wrong result where two shares meet, shows up as a difference from the
        // whole image.
        for (int share = 0; share < 3; ++share) rows(g.data(), w, h, got.data(), share, 3);
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(EdgeImages, VerticalStepAndSquareRootTable) {
    const int w = 8, h = 5;
    image g(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g[y * w + x] = x < 4 ? 0 : 255;
    // gx = 1020 on both sides of the step (columns 3 and 4)
    for (auto f : {graytotextimg_sobel_sum, graytotextimg_sobel_magnitude, graytotextimg_sobel_anisotropy}) {
        // The value 1020 is (1 + 2 + 1) x 255, far past a byte, so the result has to saturate at
        // 255 instead of wrapping. Column 1 sees columns 0 to 2, which are all 0, and stays 0.
        image e = run(f, g, w, h);
        for (int y = 1; y < h - 1; ++y) {
            EXPECT_EQ(e[y * w + 3], 255);
            EXPECT_EQ(e[y * w + 4], 255);
            EXPECT_EQ(e[y * w + 1], 0);
        }
        EXPECT_EQ(e[3], 0);  // border row stays 0
    }
    const uint8_t* t = graytotextimg_sqrt_table();
    // The table approximates 16 times the square root, but neither rounding nor truncation
    // reproduces it: 5 works out at 35.78 and holds 35, while 101 works out at 160.80 and holds
    // 161. These entries are therefore pinned one by one, and the loop below allows the others a
    // deviation of 1.
    const int anchors[][2] = {{4, 32},   {5, 35},   {6, 39},   {7, 42},   {8, 45},   {9, 48},   {10, 50},
                              {11, 53},  {100, 160}, {101, 161}, {102, 161}, {103, 162}, {241, 248}, {242, 248},
                              {243, 249}, {244, 249}, {245, 250}, {252, 254}, {253, 254}, {254, 255}};
    for (auto& a : anchors) EXPECT_EQ(t[a[0]], a[1]) << a[0];
    for (int i = 0; i < 255; ++i) EXPECT_LE(fabs(t[i] - 16.0 * sqrt(double(i))), 1.0) << i;
}

TEST(EdgeImages, CrossMedianTakesTheFiveValueMedianAndCopiesTheBorder) {
    const int w = 9, h = 7;
    image g = random_page(w, h, 11);
    uint8_t* out = nullptr;
    ASSERT_EQ(graytotextimg_median_cross(g.data(), w, h, &out), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Border pixels lack one of the four neighbours, so the expected value there stays the
            // source pixel.
            int want = g[y * w + x];
            if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
                int v[5] = {g[y * w + x], g[(y - 1) * w + x], g[(y + 1) * w + x], g[y * w + x - 1], g[y * w + x + 1]};
                std::sort(v, v + 5);
                want = v[2];
            }
            ASSERT_EQ(out[y * w + x], want) << x << "," << y;
        }
    ocr_mem_free(out, OCR_MEM_HERE);
}

TEST(EdgeThreshold, SamplesLargePagesAndThresholdsInclusively) {
    // A uniform page has nothing to split, and the threshold is then 0.
    EXPECT_EQ(graytotextimg_edge_threshold(image(400 * 250, 77).data(), 400, 250, nullptr, nullptr), 0);
    // Dark pixels only where a sampled page would never see them: every pixel counts at
    // 400 x 250, every 250th at 400 x 300.
    for (auto [w, h, want_split] : {std::tuple{400, 250, true}, std::tuple{400, 300, false}}) {
        image g(size_t(w) * h, 200);
        // Dark pixels avoid the multiples of 250. The 100000 pixels of the smaller page are all
        // read and give a split; the 120000 of the larger are sampled at those multiples, look
        // uniformly 200 and give 0.
        for (size_t i = 0; i < g.size(); ++i)
            if (i % 250 != 0 && i % 7 == 0) g[i] = 10;
        int t = graytotextimg_edge_threshold(g.data(), w, h, nullptr, nullptr);
        EXPECT_EQ(t > 0, want_split) << w << "x" << h << " t=" << t;
    }
    float a = -1, b = -1;
    graytotextimg_edge_threshold(image(100, 3).data(), 10, 10, &a, &b);
    EXPECT_GE(a, 0.0f);
    EXPECT_GE(b, 0.0f);

    const int w = 11, h = 2;
    image e(size_t(w) * h, 99);
    // The background is one below the threshold, one pixel equals it and one is above, so this
    // separates an inclusive comparison from a strict one. The second pixel is in the last column,
    // next to the 5 padding bits of its two-byte row.
    e[3] = 100, e[w + 10] = 101;
    uint8_t* bits = nullptr;
    ASSERT_EQ(graytotextimg_threshold_image(e.data(), w, h, 100, &bits), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(bit(bits, 2, x, y), (y == 0 && x == 3) || (y == 1 && x == 10));
    EXPECT_EQ(bits[1] & 0x1F, 0);  // padding bits past the last column stay clear
    ocr_mem_free(bits, OCR_MEM_HERE);
}

// ---- sub-pixel Niblack kernels ----

namespace {
// The definition: bilinear magnification, then the n x n window of samples (exact sums).
int32_t oracle(const image& g, int w, int m, int n, double k, int x, int y) {
    // The window is centred on the magnified position (x * m, y * m). Coordinates must stay
    // non-negative and one pixel inside the right and bottom edges, because the sampling reads p +
    // 1 and q + 1 and does no clamping.
    const int r = (n - 1) / 2;
    int64_t s1 = 0, s2 = 0;
    for (int Y = y * m - r; Y <= y * m + r; ++Y)
        for (int X = x * m - r; X <= x * m + r; ++X) {
            int p = X / m, q = Y / m, i = X % m, j = Y % m;
            auto at = [&](int a, int b) { return int64_t(g[size_t(b) * w + a]); };
            // The four weights add up to m * m, so v is the interpolated grey times m * m and
            // stays an exact integer. For m 3, i 1, j 0 the weights are 6 and 3. Sums need 64
            // bits: at m 8, n 17 a sample reaches 16320, and 289 squares of that come to about
            // 7.7e10.
            int64_t v = (m - i) * (m - j) * at(p, q) + i * (m - j) * at(p + 1, q) + (m - i) * j * at(p, q + 1) +
                        i * j * at(p + 1, q + 1);
            s1 += v, s2 += v * v;
        }
    const double m2 = double(m) * m, n2 = double(n) * n;
    // The scale is taken out here: m^2 for the plain sum and m^4 for the squares, with n^2 for the
    // number of samples.
    const double mean = s1 / (m2 * n2), var = s2 / (m2 * m2 * n2) - mean * mean;
    // Rounding can push the variance of a flat window slightly below 0, where a square root would
    // give NaN; the mean is used then. The conversion truncates towards zero.
    return int32_t(var >= 0 ? mean + k * sqrt(var) : mean);
}
}  // namespace

TEST(SubpixelNiblack, PrepareRefusesBadWindows) {
    // An even window, a window of 1 and a magnification of 0 are refused, and so is 3/5, although
    // 2/5 is accepted below: the smallest window grows with the magnification.
    subpixel_niblack_param p;
    for (auto [m, n] : {std::pair{3, 6}, std::pair{3, 1}, std::pair{0, 7}, std::pair{3, 5}})
        EXPECT_EQ(subpixel_niblack_prepare(&p, m, n, -0.1), 14) << m << "/" << n;
    EXPECT_EQ(subpixel_niblack_prepare(&p, 3, 7, -0.1), 0);
    int32_t t = -1;
    subpixel_niblack_prepare(&p, 2, 5, -0.1);
    // The parameters are valid but belong to neither fixed kernel. Both must refuse before reading
    // the image, which is null here, and must leave t alone.
    EXPECT_EQ(subpixel_niblack_threshold_3x(nullptr, 0, 0, p, 0, 0, &t), 14);
    EXPECT_EQ(subpixel_niblack_threshold_6x13(nullptr, 0, 0, p, 0, 0, &t), 14);
    EXPECT_EQ(t, -1);
}

TEST(SubpixelNiblack, KernelsAgreeWithTheMagnifiedWindow) {
    const int w = 40, h = 40;
    struct pair_ {
        int m, n;
        double k;
    };
    const pair_ pairs[] = {{3, 7, -0.1}, {3, 9, -0.1}, {3, 11, -0.1}, {3, 13, -0.1}, {6, 13, -0.1},
                           {2, 5, -0.1}, {8, 17, -0.03}, {6, 13, -0.01}, {1, 9, -0.1}, {2, 13, 0.2}};
    // uniform v gives v for every kernel (also at the clamped top-left border)
    image flat(size_t(w) * h, 137);
    for (auto& c : pairs) {
        subpixel_niblack_param p;
        ASSERT_EQ(subpixel_niblack_prepare(&p, c.m, c.n, c.k), 0);
        for (auto [x, y] : {std::pair{20, 20}, std::pair{0, 0}}) {
            int32_t t = 0;
            subpixel_niblack_threshold(flat.data(), w, h, p, x, y, &t);
            EXPECT_EQ(t, 137);
            // A fixed kernel returns non-zero for a pair it does not serve, so its value is
            // checked just when it returns 0.
            if (subpixel_niblack_threshold_3x(flat.data(), w, h, p, x, y, &t) == 0) EXPECT_EQ(t, 137);
            if (subpixel_niblack_threshold_6x13(flat.data(), w, h, p, x, y, &t) == 0) EXPECT_EQ(t, 137);
        }
    }
    // random boxes away from the border
    image g = random_page(w, h, 3);
    std::mt19937 rng(9);
    for (auto& c : pairs) {
        subpixel_niblack_param p;
        subpixel_niblack_prepare(&p, c.m, c.n, c.k);
        for (int trial = 0; trial < 60; ++trial) {
            // Centres from 6 to 33 keep the widest reach of these windows, 4 pixels plus the
            // interpolation neighbour, inside the 40 x 40 page, as the unclamped oracle needs.
            int x = 6 + int(rng() % 28), y = 6 + int(rng() % 28);
            int32_t want = oracle(g, w, c.m, c.n, c.k, x, y), t = 0;
            subpixel_niblack_threshold(g.data(), w, h, p, x, y, &t);
            // The general kernel must match exactly; the fixed ones and the dispatcher are allowed
            // a difference of 2.
            ASSERT_EQ(t, want) << c.m << "/" << c.n << " at " << x << "," << y;
            if (subpixel_niblack_threshold_3x(g.data(), w, h, p, x, y, &t) == 0) EXPECT_NEAR(t, want, 2);
            if (subpixel_niblack_threshold_6x13(g.data(), w, h, p, x, y, &t) == 0) EXPECT_NEAR(t, want, 2);
            subpixel_niblack_dispatch(g.data(), w, h, p, x, y, &t);
            EXPECT_NEAR(t, want, 2);
        }
    }
    // m 3, n 7: a centre 0 among eight 255s has the integer mean 208
    image dot(25, 255);
    // With m 3 the dark pixel has weights 1, 2, 3, 2, 1 over 3 along each axis, 3 samples' worth,
    // so 9 of the 49 samples in area. The mean is 255 x 40 / 49 = 208.16, and k 0 removes the
    // deviation term.
    dot[12] = 0;
    subpixel_niblack_param p;
    subpixel_niblack_prepare(&p, 3, 7, 0.0);
    int32_t t = 0;
    ASSERT_EQ(subpixel_niblack_threshold_3x(dot.data(), 5, 5, p, 2, 2, &t), 0);
    EXPECT_EQ(t, 208);
}

// ---- magnified per-box binarisation ----

TEST(BoxBinarisation, StrokeWidthWindowAndPath) {
    uint8_t map[30] = {};
    for (int x = 0; x < 10; ++x) map[10 + x] = 1;  // row 1 of a 10 x 3 map
    // Starting at -1 shows that both flags are written. An empty map sets the first, a refused
    // allocation the second.
    int none = -1, err = -1;
    EXPECT_FLOAT_EQ(graytotextimg_stroke_width(map, 10, 3, &none, &err), 1.0f);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(err, 0);
    uint8_t empty[6] = {};
    EXPECT_EQ(graytotextimg_stroke_width(empty, 3, 2, &none, &err), 0.0f);
    EXPECT_EQ(none, 1);
    colortest::fail_at(0);
    graytotextimg_stroke_width(map, 10, 3, &none, &err);
    EXPECT_EQ(err, 1);
    colortest::reset();

    // The sizes come out odd, as the window preparation demands, and a stroke of one pixel still
    // gets a window of 7.
    EXPECT_EQ(graytotextimg_window_size(3, 4.0f, 1.0), 13);
    EXPECT_EQ(graytotextimg_window_size(3, 6.0f, 1.0), 21);
    EXPECT_EQ(graytotextimg_window_size(1, 1.0f, 1.0), 7);
    // The path needs both a large window and a large magnified box: 40 x 3 = 120 qualifies, while
    // 40 x 2 = 80 does not even with window 31.
    EXPECT_TRUE(graytotextimg_takes_global_path(31, 3, 40, 40));
    EXPECT_FALSE(graytotextimg_takes_global_path(29, 3, 40, 40));
    EXPECT_FALSE(graytotextimg_takes_global_path(31, 2, 40, 40));
}

namespace {
// Corners are inclusive. The casts are needed because brace initialisation rejects narrowing from
// int, so coordinates must fit 16 bits.
ocr_cc_rect box(int x1, int y1, int x2, int y2) { return ocr_cc_rect{1, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0}; }
}  // namespace

TEST(BoxBinarisation, GlobalPathAtMagnificationOneFollowsTheBoxThreshold) {
    const int w = 130, h = 130;
    image g(size_t(w) * h, 230);
    std::mt19937 rng(4);
    for (int y = 10; y < 120; ++y)
        for (int x = 10; x < 120; ++x)
            if ((x / 6 + y / 6) % 3 == 0) g[y * w + x] = uint8_t(20 + rng() % 60);
    const ocr_cc_rect b = box(5, 5, 124, 124);
    int bright = 0, dark = 0;
    // Takes the threshold for the same box and the same 0.15 that the call below uses, so the
    // expected bits can be derived pixel by pixel; a pixel equal to T is ink.
    const int T = graytotextimg_box_thresholds(g.data(), w, 5, 5, 124, 124, 0.15, &bright, &dark);
    const size_t row = size_t((w + 31) / 32) * 4;
    image text(row * h, 0);
    int W = 0, H = 0;
    // a large window scale forces n >= 30; the box side is above 100
    ASSERT_EQ(graytotextimg_binarize_boxes(g.data(), w, h, 0.15, 1, &b, 1, 50.0, -0.1, text.data(), &W, &H), 0);
    EXPECT_EQ(W, w);
    EXPECT_EQ(H, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The text image starts clear, so bits outside the box must still be 0 even where the
            // page is dark.
            bool inside = x >= 5 && x <= 124 && y >= 5 && y <= 124;
            ASSERT_EQ(bit(text.data(), row, x, y), inside && g[y * w + x] <= T) << x << "," << y;
        }
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(BoxBinarisation, PolarityThinBoxesAndTheBoxImage) {
    const int w = 40, h = 30;
    // Dark strokes on a bright ground, left half of the frame dark: half-dark border is inverted.
    image g(size_t(w) * h, 220);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) g[y * w + x] = 30;
    const ocr_cc_rect b = box(2, 2, 37, 27);
    uint8_t* img = nullptr;
    int W = 0, H = 0;
    ASSERT_EQ(graytotextimg_binarize_box(g.data(), w, h, 0.15, 2, b, 1.0, -0.1, &img, &W, &H), 0);
    // The last pixel is not magnified past its own position: (37 - 2) x 2 + 1 = 71 and (27 - 2) x
    // 2 + 1 = 51.
    EXPECT_EQ(W, 71);
    EXPECT_EQ(H, 51);
    const size_t row = (W + 7) / 8;
    // inverted: the bright right half is the "ink"
    EXPECT_TRUE(bit(img, row, 60, 25));
    EXPECT_FALSE(bit(img, row, 10, 25));
    ocr_mem_free(img, OCR_MEM_HERE);

    // Normal text: a dark bar inside a bright box reads as ink at every magnification.
    image t(size_t(w) * h, 220);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 14; ++x) t[y * w + x] = 20;
    for (int m = 1; m <= 3; ++m) {
        ASSERT_EQ(graytotextimg_binarize_box(t.data(), w, h, 0.15, m, box(5, 5, 30, 25), 1.0, -0.1, &img, &W, &H), 0);
        const size_t r = (W + 7) / 8;
        // Page coordinates become box-image coordinates by subtracting the corner and multiplying
        // by m; x 11 lies in the dark bar and x 25 on the ground.
        EXPECT_TRUE(bit(img, r, (11 - 5) * m, (15 - 5) * m)) << m;
        EXPECT_FALSE(bit(img, r, (25 - 5) * m, (15 - 5) * m)) << m;
        ocr_mem_free(img, OCR_MEM_HERE);
    }

    // x1 = x2 writes nothing on either path
    for (double scale : {1.0, 50.0}) {
        const size_t row2 = size_t((w + 31) / 32) * 4;
        image text(row2 * h, 0);
        const ocr_cc_rect thin = box(12, 5, 12, 25);
        // The size outputs are optional, so null is passed for both.
        ASSERT_EQ(graytotextimg_binarize_boxes(t.data(), w, h, 0.15, 1, &thin, 1, scale, -0.1, text.data(), nullptr,
                                               nullptr),
                  0);
        for (uint8_t v : text) ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(colortest::live_blocks(), 0);
}

TEST(BoxBinarisation, MemoryFailuresLeaveNothingBehind) {
    const int w = 40, h = 30;
    image t(size_t(w) * h, 220);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 14; ++x) t[y * w + x] = 20;
    uint8_t* img = nullptr;
    // The sweep repeats the call with allocations refused. A failing call has to leave img null,
    // and the last function releases and clears it after a success so that the next round starts
    // from null. More than two refusals show that several allocation points were reached.
    long refused = colortest::memory_sweep(
        [] {},
        [&] {
            int W, H;
            if (graytotextimg_binarize_box(t.data(), w, h, 0.15, 3, box(5, 5, 30, 25), 1.0, -0.1, &img, &W, &H) != 0)
                EXPECT_EQ(img, nullptr);
        },
        [&] {
            if (img) ocr_mem_free(img, OCR_MEM_HERE);
            img = nullptr;
        });
    EXPECT_GT(refused, 2);
}
