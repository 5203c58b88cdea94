// Median filter, border frame, Otsu thresholds and the grey filters: results against
// plain per-pixel references, worker counts, failing workers and the listed cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "ImpImage.h"
#include "ImpUtil.h"
#include "Thread.h"
#include "image_test_util.h"
#include "core/util_processors.h"

namespace {

// Runs the image filters on seeded random or hand-made images and compares the pixels with slow
// references computed here one pixel at a time. The 3 x 3 kinds go through nb and ref3, the 5 x 5
// ones through ref_gauss5 and ref_gradient_at, and reference assembles them into a whole image
// with its border. The Workers fixture forces threading on small images, so that results can be
// compared between four workers and one. Process-wide settings such as the thread cap and forced
// start failures must be changed in the right order within a test.
CImpImage random_grey(LONG w, LONG h, unsigned seed, int bpp = 8) {
    CImpImage im(w, h, 200, 300, bpp);
    imgtest::randomize(im, seed);
    return im;
}

// Compares whole bytes of each row, with the width rounded up: 33 pixels of 24 bits are 99 bytes,
// 10 pixels of 1 bit are 2. Row padding beyond that is ignored, but unused bits in the last byte
// of a 1-bit row do count.
bool same_pixels(const CImpImage& a, const CImpImage& b) {
    if (a.width != b.width || a.height != b.height || a.bpp() != b.bpp()) return false;
    const size_t n = ((size_t)a.width * a.bpp() + 7) / 8;
    for (LONG y = 0; y < a.height; y++)
        if (std::memcmp(a.lp(y), b.lp(y), n) != 0) return false;
    return true;
}

// The first row sets the width, so rows must not be empty and none may be longer than the first,
// or the writes would run past the image width.
CImpImage grey_from(const std::vector<std::vector<int>>& rows) {
    CImpImage im((LONG)rows[0].size(), (LONG)rows.size(), 300, 300, 8);
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++) im.lp((LONG)y)[x] = (BYTE)rows[y][x];
    return im;
}

// Eight processors reported before the worker count is first fixed (every test runs in a
// process of its own), so that the threaded operations use four workers.
imp_util::ProcessorReport eight_processors() { return imp_util::ProcessorReport{8, 0xFF}; }

class Workers : public ::testing::Test {
protected:
    // The small test images are split as a page would be.
    void SetUp() override {
        imp_util::set_processor_source(eight_processors);
        minWork_ = imp_util::set_min_work_per_worker(1);
    }
    // Runs even after a failed ASSERT has left a test early, so a forced start failure or a
    // changed work minimum does not outlast the test.
    void TearDown() override {
        ThreadKitTest::FailCreateAfter(-1);
        imp_util::set_processor_source(nullptr);
        imp_util::set_min_work_per_worker(minWork_);
    }
    int64_t minWork_ = 0;
};

// ---- Median

BYTE median9(const CImpImage& im, LONG x, LONG y) {
    BYTE v[9];
    int k = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) v[k++] = im.lp(y + dy)[x + dx];
    // Puts the fifth smallest of the nine values at index 4 without sorting the rest. The caller
    // must stay one pixel inside the image, as the neighbours are read straight from the rows.
    std::nth_element(v, v + 4, v + 9);
    return v[4];
}

TEST_F(Workers, MedianIsTheMedianOfNineAndTheSameForOneAndFourWorkers) {
    const CImpImage src = random_grey(203, 131, 7);
    const CImpImage pristine = src.Copy();
    ASSERT_EQ(ImpMultiSupport::GetMaxThread(src.height, 4), 4);
    CImpImage four(src);  // shares the buffer, which must keep its pixels
    four.Median();
    // Lowered only after the four-worker run, because the cap then holds for every later filter in
    // this test.
    ImpMultiSupport::SetMaxThread(1);
    CImpImage one = src.Copy();
    one.Median();
    for (LONG y = 0; y < src.height; y++)
        for (LONG x = 0; x < src.width; x++) {
            const bool border = x == 0 || y == 0 || x == src.width - 1 || y == src.height - 1;
            ASSERT_EQ(one.lp(y)[x], border ? src.lp(y)[x] : median9(src, x, y)) << x << "," << y;
        }
    EXPECT_TRUE(same_pixels(one, four));
    EXPECT_EQ(four.xres, 200);
    EXPECT_EQ(four.yres, 300);
    EXPECT_TRUE(same_pixels(src, pristine));
}

TEST_F(Workers, MedianRaisesWhenAWorkerCannotStartAndKeepsThePixels) {
    CImpImage im = random_grey(64, 128, 9);
    const CImpImage before = im.Copy();
    ThreadKitTest::FailCreateAfter(2);
    EXPECT_IMP_CODE(im.Median(), 0xE0002402);
    EXPECT_TRUE(same_pixels(im, before));
    ThreadKitTest::FailCreateAfter(0);
    EXPECT_IMP_CODE(im.Laplacian(0), 0xE0002402);
    EXPECT_IMP_CODE(im.Gaussian(1), 0xE0002402);
    EXPECT_TRUE(same_pixels(im, before));
    ThreadKitTest::FailCreateAfter(-1);
    EXPECT_NO_THROW(im.Median());
}

// Work that one thread does in a few microseconds stays on the calling thread: no thread is
// started (every start would fail), and the pixels are those of four workers. A page still
// goes to the workers.
TEST_F(Workers, SmallWorkRunsOnTheCallingThreadAndAPageIsSplit) {
    imp_util::set_min_work_per_worker(minWork_);  // the library's own minimum
    struct Case {
        const char* name;
        int bpp;
        std::function<void(CImpImage&)> op;
    } cases[] = {
        {"median", 8, [](CImpImage& im) { im.Median(); }},
        {"gaussian 3x3", 8, [](CImpImage& im) { im.Gaussian(0); }},
        {"gaussian 5x5", 8, [](CImpImage& im) { im.Gaussian(1); }},
        {"sobel", 8, [](CImpImage& im) { im.Sobel(0); }},
        {"half size", 8, [](CImpImage& im) { im.Resize(im.width / 2, im.height / 2); }},
        {"colour to two thirds", 24, [](CImpImage& im) { im.Resize(im.width * 2 / 3, im.height * 2 / 3); }},
        {"drop-out", 24, [](CImpImage& im) { im.Dropout(0); }},
    };
    for (const Case& c : cases) {
        const CImpImage src = random_grey(64, 64, 3, c.bpp);
        // The 64 rows alone would allow four workers, so it is the minimum work per worker that
        // keeps these operations on one thread.
        ASSERT_EQ(ImpMultiSupport::GetMaxThread(src.height, 4), 4);
        CImpImage alone = src.Copy();
        ThreadKitTest::FailCreateAfter(0);
        EXPECT_NO_THROW(c.op(alone)) << c.name;
        ThreadKitTest::FailCreateAfter(-1);
        const int64_t minWork = imp_util::set_min_work_per_worker(1);
        CImpImage split = src.Copy();
        c.op(split);
        imp_util::set_min_work_per_worker(minWork);
        EXPECT_TRUE(same_pixels(alone, split)) << c.name;
    }
    CImpImage page = random_grey(1024, 1024, 5);
    // The page has 1048576 pixels against 4096 before, so work is handed out and the forced
    // failure shows up as an exception.
    ThreadKitTest::FailCreateAfter(0);
    EXPECT_IMP_CODE(page.Gaussian(0), 0xE0002402);
}

TEST(Median, LoneWhiteVanishesBorderStaysAndOtherDepthsRaise) {
    CImpImage im(9, 9, 300, 300, 8);
    im.Fill(nullptr, 0);
    im.lp(4)[4] = 255;
    im.lp(0)[3] = 255;  // white on the border: kept
    im.Median();
    EXPECT_EQ(im.lp(4)[4], 0);
    EXPECT_EQ(im.lp(0)[3], 255);
    CImpImage edge(9, 9, 300, 300, 8);
    edge.lp(8)[5] = 0;  // a black border pixel in white
    edge.Median();
    EXPECT_EQ(edge.lp(8)[5], 0);
    CImpImage thin = random_grey(2, 9, 3);
    const CImpImage thinBefore = thin.Copy();
    thin.Median();
    EXPECT_TRUE(same_pixels(thin, thinBefore));
    CImpImage colour(9, 9, 300, 300, 24), bits(9, 9, 300, 300, 1), empty;
    EXPECT_IMP_CODE(colour.Median(), 0xE0002401);
    EXPECT_IMP_CODE(bits.Median(), 0xE0002401);
    EXPECT_IMP_CODE(empty.Median(), 0xE0002401);
}

// ---- Border frame

TEST(Mizohori, FramesOfEveryDepth) {
    CImpImage bits(10, 8, 300, 300, 1);
    bits.Fill(nullptr, 1);
    bits.Mizohori(2, 0);
    for (LONG y = 0; y < 8; y++)
        for (LONG x = 0; x < 10; x++) {
            const bool frame = x < 2 || y < 2 || x >= 8 || y >= 6;
            ASSERT_EQ(bits.getPix(x, y), frame ? 0 : 1) << x << "," << y;
        }
    CImpImage grey(6, 5, 300, 300, 8);
    // A width of -1 gives a frame one pixel wide: (5,2) in the last column turns black and (1,1)
    // stays white.
    grey.Mizohori(-1);
    EXPECT_EQ(grey.getPix(0, 0), 0);
    EXPECT_EQ(grey.getPix(5, 2), 0);
    EXPECT_EQ(grey.getPix(1, 1), 255);
    EXPECT_IMP_CODE(grey.Mizohori(7, 0), 0xE0002401);
    EXPECT_IMP_CODE(grey.Mizohori(6, 0), 0xE0002401);  // higher than the image
    CImpImage empty;
    EXPECT_IMP_CODE(empty.Mizohori(1, 0), 0xE0002401);
}

// ---- Otsu

TEST(Otsu, HistogramThresholds) {
    int hist[256] = {};
    double p[257] = {};
    hist[10] = 500;
    hist[200] = 500;
    // Every threshold from 10 to 199 splits the two spikes alike, and the lowest of them is
    // expected. The share of counts up to it, 500 of 1000, lands in p[10].
    EXPECT_EQ(CImpImage::threshold_otsu(hist, 1000, p), 10);
    EXPECT_DOUBLE_EQ(p[10], 0.5);
    EXPECT_EQ(p[256], 0.0);  // not asked for: untouched
    // Putting 0.0 in slot 256 requests the variance ratio from the overload that takes a bin
    // count.
    p[256] = 0.0;
    EXPECT_EQ(CImpImage::threshold_otsu(hist, 256, -1000, p), 10);
    // Between the classes the variance is 0.5 * 0.5 * 190 * 190 = 9025, the same as the total of
    // 95 * 95, hence the ratio 1.
    EXPECT_NEAR(p[256], 1.0, 1e-12);  // two spikes: all variance lies between the classes
    p[256] = 7.0;
    CImpImage::threshold_otsu(hist, 256, -1000, p);
    EXPECT_EQ(p[256], 7.0);  // the slot was not 0.0: left alone
    int one[256] = {};
    one[77] = 40;
    EXPECT_EQ(CImpImage::threshold_otsu(one, 40, p), 0);
    EXPECT_IMP_CODE(CImpImage::threshold_otsu(hist, 0, p), 0xE0002401);
    EXPECT_IMP_CODE(CImpImage::threshold_otsu(hist, 0, 1000, p), 0xE0002401);
}

TEST(Otsu, RatioMovesTowardTheClassMeans) {
    CImpImage im(10, 10, 300, 300, 8);
    // The left half alternates 10 and 14 (mean 12), the right half 200 and 202 (mean 201), so the
    // threshold is 14, the top of the dark class.
    for (LONG y = 0; y < 10; y++)
        for (LONG x = 0; x < 10; x++) im.lp(y)[x] = (BYTE)(x < 5 ? 10 + (y % 2) * 4 : 200 + (y % 2) * 2);
    int upper = -5, lower = -5;
    const int k = im.Otsu(nullptr, 0.0, &upper, &lower);
    EXPECT_EQ(k, 14);
    EXPECT_EQ(upper, -5);
    EXPECT_EQ(lower, -5);
    EXPECT_EQ(im.Otsu(nullptr, 1.0, &upper, &lower), 14);
    EXPECT_EQ(upper, 201);
    EXPECT_EQ(lower, 12);
    EXPECT_EQ(im.Otsu(nullptr, 0.5, &upper, nullptr), 14);
    // Halfway between threshold and bright mean: 7 + 100.5 = 107.5, cut to 107. A null pointer
    // skips the other output.
    EXPECT_EQ(upper, (int)(14 * 0.5 + 201 * 0.5));
    // Rectangle edges are inclusive, so this covers columns 0 to 4 and sees only levels 10 and 14.
    // For the same reason right = 10 is out of range below.
    RECT left = {0, 0, 4, 9};
    EXPECT_EQ(im.Otsu(&left, 1.0, &upper, &lower), 10);
    EXPECT_EQ(lower, 10);
    EXPECT_EQ(upper, 14);
    RECT bad = {0, 0, 10, 9};
    EXPECT_IMP_CODE(im.Otsu(&bad), 0xE0002401);
    CImpImage bits(4, 4, 300, 300, 1);
    EXPECT_IMP_CODE(bits.Otsu(), 0xE0002401);
}

// ---- Grey filters: references by the book

int clip(int v, int lo = 0) { return v < lo ? lo : v > 255 ? 255 : v; }

struct Nb {
    int nw, n, ne, w, c, e, sw, s, se;
};
Nb nb(const CImpImage& im, LONG x, LONG y) {
    auto p = [&](LONG dx, LONG dy) { return (int)im.lp(y + dy)[x + dx]; };
    return Nb{p(-1, -1), p(0, -1), p(1, -1), p(-1, 0), p(0, 0), p(1, 0), p(-1, 1), p(0, 1), p(1, 1)};
}

// Gives the expected inner value for one kind of 3 x 3 filter; in kinds 0 and 2, params without a
// branch of their own fall to the last form. A kind outside the switch gives -1.
int ref3(int kind, int param, const Nb& q) {
    const int cross = q.n + q.s + q.w + q.e, diag = q.nw + q.ne + q.sw + q.se;
    switch (kind) {
    case 0:
        // The weights add up to 0 in every variant, so a uniform area gives 0: param 2, for
        // example, has 2 * 4 - 4 - 4.
        if (param == 0) return clip(cross - 4 * q.c);
        if (param == 2) return clip(2 * diag - cross - 4 * q.c);
        if (param == 3) return clip(2 * cross - diag - 4 * q.c);
        return clip(cross + diag - 8 * q.c);
    case 1: {
        const int L = q.nw + q.w + q.sw, M = q.n + q.c + q.s, R = q.ne + q.e + q.se;
        const int T = q.nw + q.n + q.ne, H = q.w + q.c + q.e, B = q.sw + q.s + q.se;
        // Only a column darker than both sides counts as a line. For black on white M is 0 and L
        // and R are 765, so 255 - 765 is clipped to 0. The smaller of the vertical and horizontal
        // results wins.
        const int a = M < L && M < R ? 255 + (2 * M - L - R) / 2 : 255;
        const int b = H < T && H < B ? 255 + (2 * H - T - B) / 2 : 255;
        return clip(std::min(a, b));
    }
    case 2: {
        const int gx = (q.ne + 2 * q.e + q.se) - (q.nw + 2 * q.w + q.sw);
        const int gy = (q.sw + 2 * q.s + q.se) - (q.nw + 2 * q.n + q.ne);
        const int a = std::abs(gx), b = std::abs(gy), hi = std::max(a, b), lo = std::min(a, b);
        const unsigned Q = (unsigned)(a * a + b * b);
        int v;
        // Here param 0 means the plain sum, while Sobel(0) called as a method uses mode 3; the
        // mapping lies in Sobel, not in gray_filter.
        if (param <= 2 || param == 5) v = a + b;
        else if (param == 4) v = hi;
        else if (param == 6) v = hi + ((5 * lo + 8) >> 4);
        else if (param == 7) v = (int)std::sqrt((double)Q);
        else if (a == 0 || b == 0) v = hi;
        else {
            // Two integer Newton steps toward the square root, starting at hi. The zero case above
            // must come first, since hi = 0 would divide by zero. With 100 and 40: Q = 11600, s1 =
            // (100 + 116) / 2 = 108, v = (108 + 107) / 2 = 107.
            const unsigned s1 = (hi + Q / (unsigned)hi) >> 1;
            v = (int)((s1 + Q / s1) >> 1);
        }
        return std::min(v, 255);
    }
    case 3: return std::min(255, std::abs(q.e - q.s) + std::abs(q.c - q.se));
    case 4: return (cross + diag + q.c) / 9;
    case 5: return (q.nw + 2 * q.n + q.ne + 2 * q.w + 4 * q.c + 2 * q.e + q.sw + 2 * q.s + q.se) >> 4;
    }
    return -1;
}

int ref_gauss5(const CImpImage& im, LONG x, LONG y) {
    // The weights sum to 159, so dividing by it keeps a uniform area at its level.
    static const int k[5][5] = {{2, 4, 5, 4, 2}, {4, 9, 12, 9, 4}, {5, 12, 15, 12, 5}, {4, 9, 12, 9, 4}, {2, 4, 5, 4, 2}};
    int s = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) s += k[i][j] * im.lp(y + i - 2)[x + j - 2];
    return s / 159;
}

// Packs the direction into bits 22 and 23 and the magnitude below them. Directions are 45 degree
// sectors: t is the tangent of 22.5 degrees, so a mostly horizontal gradient is 2, a mostly
// vertical one 0, and the diagonals 3 or 1 by whether gx and gy share a sign.
uint32_t ref_gradient(int gx, int gy) {
    if (gx == 0 && gy == 0) return 0;
    const uint32_t mag = (uint32_t)std::sqrt((double)gx * gx + (double)gy * gy);
    const int ax = std::abs(gx), ay = std::abs(gy);
    const double t = 0.41421356237309515;
    uint32_t dir;
    if (ax >= ay && (double)ay / ax <= t) dir = 2;
    else if (ax < ay && (double)ax / ay <= t) dir = 0;
    else dir = (gx < 0) == (gy < 0) ? 3 : 1;
    return (dir << 22) + mag;
}

uint32_t ref_gradient_at(const CImpImage& im, LONG x, LONG y, bool big) {
    if (!big) {
        Nb q = nb(im, x, y);
        return ref_gradient((q.ne + 2 * q.e + q.se) - (q.nw + 2 * q.w + q.sw), (q.sw + 2 * q.s + q.se) - (q.nw + 2 * q.n + q.ne));
    }
    static const int sm[5] = {1, 4, 6, 4, 1}, de[5] = {-1, -2, 0, 2, 1};
    int gx = 0, gy = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            const int p = im.lp(y + i - 2)[x + j - 2];
            gx += sm[i] * de[j] * p;
            gy += de[i] * sm[j] * p;
        }
    return ref_gradient(gx, gy);
}

// The expected result of one kind on an 8-bit image, border included.
CImpImage reference(const CImpImage& src, int kind, int param) {
    const bool big = (kind == 5 && param == 1) || (kind == 6 && param >= 1);
    const LONG k = big ? 2 : 1, W = src.width, H = src.height;
    CImpImage out(W, H, src.xres, src.yres, kind == 6 ? 24 : 8);
    for (LONG y = 0; y < H; y++)
        for (LONG x = 0; x < W; x++) {
            const bool inside = x >= k && y >= k && x < W - k && y < H - k;
            if (kind == 6) {
                const uint32_t v = inside ? ref_gradient_at(src, x, y, big) : 0;
                BYTE* p = out.lp(y) + 3 * x;
                p[0] = (BYTE)(v >> 16);
                p[1] = (BYTE)(v >> 8);
                p[2] = (BYTE)v;
            } else if (inside) {
                out.lp(y)[x] = (BYTE)(big ? ref_gauss5(src, x, y) : ref3(kind, param, nb(src, x, y)));
            } else {
                // Averaging and Gaussian copy their border from the source, or write 255 when the
                // image is smaller than the ring; the other kinds write 0.
                const LONG ring = param == 1 ? 2 : 1;
                const bool copies = kind == 4 || kind == 5;
                out.lp(y)[x] = copies ? (W >= ring && H >= ring ? src.lp(y)[x] : 255) : 0;
            }
        }
    return out;
}

TEST_F(Workers, EveryKindMatchesItsReferenceWithOneAndFourWorkers) {
    struct Case {
        int kind, param;
    } cases[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8},
                 {3, 0}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {6, 0}, {6, 1}, {6, 3}};
    // Random pixels, and a smooth ramp with noise so that the magnitude cases vary.
    CImpImage noise = random_grey(71, 69, 21);
    CImpImage ramp(70, 66, 300, 300, 8);
    std::mt19937 gen(4);
    for (LONG y = 0; y < ramp.height; y++)
        for (LONG x = 0; x < ramp.width; x++) ramp.lp(y)[x] = (BYTE)clip(x * 3 + y * 2 + (int)(gen() % 9));
    // Four must come before one, as nothing raises the cap again once it is lowered.
    for (int workers : {4, 1}) {
        if (workers == 1) ImpMultiSupport::SetMaxThread(1);
        ASSERT_EQ(ImpMultiSupport::GetMaxThread(noise.height, 4), workers);
        for (const CImpImage* src : {&noise, &ramp}) {
            for (const Case& c : cases) {
                CImpImage im = src->Copy();
                CImpImage::gray_filter(&im, c.kind, c.param);
                ASSERT_TRUE(same_pixels(im, reference(*src, c.kind, c.param)))
                    << "kind " << c.kind << " param " << c.param << " workers " << workers;
                EXPECT_EQ(im.xres, src->xres);
            }
        }
    }
}

TEST(GrayFilter, ListedCases) {
    // A lone black pixel under the Laplacian: 255 there, 0 at its four neighbours.
    CImpImage dot(7, 7, 300, 300, 8);
    dot.lp(3)[3] = 0;
    dot.Laplacian(0);
    // Relies on a new 8-bit image being white: the centre gets 4 * 255 = 1020, clipped to 255, and
    // a neighbour 3 * 255 - 4 * 255 = -255, clipped to 0.
    EXPECT_EQ(dot.lp(3)[3], 255);
    for (auto d : {std::make_pair(0, -1), std::make_pair(0, 1), std::make_pair(-1, 0), std::make_pair(1, 0)})
        EXPECT_EQ(dot.lp(3 + d.second)[3 + d.first], 0);
    // A one-pixel vertical line under line detection: 0 on it, 255 beside it.
    CImpImage line(9, 9, 300, 300, 8);
    for (LONG y = 0; y < 9; y++) line.lp(y)[4] = 0;
    line.Linedetect();
    EXPECT_EQ(line.lp(4)[4], 0);
    EXPECT_EQ(line.lp(4)[2], 255);
    EXPECT_EQ(line.lp(4)[6], 255);
    EXPECT_EQ(line.lp(0)[4], 0);  // the border ring
    // Sobel with a = 100, b = 40.
    const std::vector<std::vector<int>> ab = {{0, 0, 0}, {0, 90, 50}, {0, 20, 0}};
    CImpImage s6 = grey_from(ab), s3 = grey_from(ab), s0 = grey_from(ab);
    s6.Sobel(6);
    s3.Sobel(3);
    s0.Sobel(0);  // 0 or less is mode 3
    // gx = 2 * 50 = 100 and gy = 2 * 20 = 40; the centre 90 plays no part. Mode 6 adds (5 * 40 +
    // 8) >> 4 = 13 to 100.
    EXPECT_EQ(s6.lp(1)[1], 113);
    EXPECT_EQ(s3.lp(1)[1], 107);
    EXPECT_EQ(s0.lp(1)[1], 107);
    // Gradient of a vertical edge: magnitude 1020, direction 2.
    CImpImage edge = grey_from({{0, 9, 255}, {0, 9, 255}, {0, 9, 255}});
    edge.Gradient(0);
    ASSERT_EQ(edge.bpp(), 24);
    // Pixel 1 starts at byte 3. Its value is (2 << 22) + 4 * 255 = 0x8003FC, stored with the
    // highest byte first.
    EXPECT_EQ(edge.lp(1)[3], 0x80);
    EXPECT_EQ(edge.lp(1)[4], 0x03);
    EXPECT_EQ(edge.lp(1)[5], 0xFC);
    CImpImage flat = grey_from({{0, 0, 0}, {9, 9, 9}, {255, 255, 255}});
    flat.Gradient(0);
    EXPECT_EQ(flat.lp(1)[3] >> 6, 0);  // a horizontal edge: direction 0
    EXPECT_EQ(flat.getPix(1, 1) & 0x3FFFFF, 1020);
    // The 5 x 5 gradient leaves two rings 0.
    CImpImage g2 = random_grey(9, 8, 5);
    g2.Gradient(2);
    for (LONG y = 0; y < 8; y++)
        for (LONG x = 0; x < 9; x++)
            if (x < 2 || y < 2 || x > 6 || y > 5) {
                ASSERT_EQ(g2.getPix(x, y), 0) << x << "," << y;
            }
    EXPECT_NE(g2.getPix(3, 3), 0);
}

TEST(GrayFilter, UniformImagesBordersAndNarrowImages) {
    CImpImage flat(12, 10, 300, 300, 8);
    flat.Fill(nullptr, 77);
    CImpImage lap = flat.Copy(), ld = flat.Copy(), mean = flat.Copy(), gauss = flat.Copy();
    lap.Laplacian(0);
    ld.Linedetect();
    mean.Average();
    gauss.Gaussian(1);
    EXPECT_EQ(lap.getPix(5, 5), 0);
    EXPECT_EQ(lap.getPix(0, 5), 0);
    EXPECT_EQ(ld.getPix(5, 5), 255);
    EXPECT_EQ(ld.getPix(11, 9), 0);
    for (LONG y = 0; y < 10; y++)
        for (LONG x = 0; x < 12; x++) {
            ASSERT_EQ(mean.getPix(x, y), 77);
            ASSERT_EQ(gauss.getPix(x, y), 77);
        }
    // Four pixels wide: every column lies within two of the border, so all are copied.
    CImpImage narrow = random_grey(4, 9, 8);
    CImpImage copy = narrow.Copy();
    narrow.Gaussian(1);
    EXPECT_TRUE(same_pixels(narrow, copy));
    CImpImage one = random_grey(1, 5, 2);
    EXPECT_IMP_CODE(one.Gradient(1), 0xE0002401);
    EXPECT_NO_THROW(one.Gradient(0));
}

TEST(GrayFilter, ColourPlanesAndRefusals) {
    CImpImage rgb = random_grey(33, 21, 6, 24);
    CImpImage planes[3];
    // Each channel is filtered as a grey image of its own, taken out before rgb is changed, to
    // show that a colour filter treats the channels separately.
    for (int p = 0; p < 3; p++) {
        planes[p] = CImpImage(33, 21, 200, 300, 8);
        for (LONG y = 0; y < 21; y++)
            for (LONG x = 0; x < 33; x++) planes[p].lp(y)[x] = rgb.lp(y)[3 * x + p];
        planes[p].Sobel(0);
    }
    CImpImage shared(rgb);
    rgb.Sobel(0);
    ASSERT_EQ(rgb.bpp(), 24);
    for (LONG y = 0; y < 21; y++)
        for (LONG x = 0; x < 33; x++)
            for (int p = 0; p < 3; p++) ASSERT_EQ(rgb.lp(y)[3 * x + p], planes[p].lp(y)[x]);
    EXPECT_FALSE(same_pixels(rgb, shared));  // the image that shared the buffer is unfiltered
    EXPECT_IMP_CODE(rgb.Gradient(0), 0xE0002401);
    CImpImage bits(8, 8, 300, 300, 1), empty;
    EXPECT_IMP_CODE(bits.Laplacian(0), 0xE0002401);
    EXPECT_IMP_CODE(empty.Average(), 0xE0002401);
    CImpImage grey(8, 8, 300, 300, 8);
    // The kinds tested run from 0 to 6; 7 raises the same code as a failed worker start, not the
    // one for an unsuitable image.
    EXPECT_IMP_CODE(CImpImage::gray_filter(&grey, 7, 0), 0xE0002402);
    EXPECT_IMP_CODE(CImpImage::gray_filter(nullptr, 0, 0), 0xE0002401);
}

TEST(GrayFilter, Lap8IsTheLaplacianOfOnePixel) {
    const CImpImage src = random_grey(5, 5, 12);
    for (int v : {0, 1, 2, 3, 9}) {
        const Nb q = nb(src, 2, 2);
        // lap8 works from a pointer to the pixel and the row stride, so the pixel needs a
        // neighbour on each side; 9 checks that an unlisted variant uses all eight neighbours.
        EXPECT_EQ(CImpImage::lap8(src.lp(2) + 2, src.xbyte, v), ref3(0, v, q)) << v;
    }
}

}  // namespace
