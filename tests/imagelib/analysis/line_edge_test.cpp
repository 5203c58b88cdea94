// Robust line fit and Canny edges.
#include <cmath>
#include <vector>

#include "ImpTransform.h"
#include "binarize_test.h"
#include "cimp_edge_internal.h"

using ImpMlqLine::mlq_limit;
using ImpMlqLine::mlq_line;
using imgtest::bit;

namespace {

std::vector<POINT> on_line(int n, int slope, int intercept, int x0 = -3) {
    std::vector<POINT> p;
    for (int i = 0; i < n; i++) p.push_back(POINT{x0 + 2 * i, slope * (x0 + 2 * i) + intercept});
    return p;
}

long fit(const std::vector<POINT>& p, double* a, double* b, const mlq_limit* limit = nullptr) {
    std::vector<int> flat;
    for (const POINT& q : p) {
        flat.push_back(q.x);
        flat.push_back(q.y);
    }
    double a2 = *a, b2 = *b;
    const long r = mlq_line(reinterpret_cast<const int(*)[2]>(flat.data()), (int)p.size(), &a2, &b2, limit);
    const long r2 = mlq_line(p.data(), (int)p.size(), a, b, limit);
    EXPECT_EQ(r, r2);
    EXPECT_EQ(a2, *a);
    EXPECT_EQ(b2, *b);
    return r2;
}

}  // namespace

TEST(MlqLine, ExactLinesNeedFivePoints) {
    double a = 99, b = 99;
    EXPECT_EQ(fit(on_line(4, 2, 3), &a, &b), 1);
    EXPECT_EQ(a, 99);
    EXPECT_EQ(b, 99);
    EXPECT_EQ(fit(on_line(5, 2, 3), &a, &b), 0);
    EXPECT_DOUBLE_EQ(a, 2);
    EXPECT_DOUBLE_EQ(b, 3);
    EXPECT_EQ(fit(on_line(0, 2, 3), &a, &b), 1);
}

TEST(MlqLine, VerticalPointsCannotBeFitted) {
    std::vector<POINT> p;
    for (int i = 0; i < 8; i++) p.push_back(POINT{17, i * 3});
    double a = 99, b = 99;
    EXPECT_EQ(fit(p, &a, &b), 1);
    EXPECT_EQ(a, 99);
}

TEST(MlqLine, FarOutlierIsRejected) {
    auto p = on_line(10, -3, 1000, 50);
    p.insert(p.begin() + 4, POINT{60, 5000});
    double a = 0, b = 0;
    EXPECT_EQ(fit(p, &a, &b), 0);
    EXPECT_DOUBLE_EQ(a, -3);
    EXPECT_DOUBLE_EQ(b, 1000);
}

TEST(MlqLine, KeepRatioAndDefaults) {
    auto p = on_line(8, 1, 10);
    p.push_back(POINT{3, 400});
    p.push_back(POINT{5, -300});
    const mlq_limit strict{1.0, 2.5, 0.9};
    double a = 99, b = 99;
    EXPECT_EQ(fit(p, &a, &b, &strict), 1);
    EXPECT_EQ(a, 99);
    EXPECT_EQ(fit(p, &a, &b), 0);
    EXPECT_DOUBLE_EQ(a, 1);
    EXPECT_DOUBLE_EQ(b, 10);

    EXPECT_EQ(ImpMlqLine::mlq_default_limit.max_variance, 1.0);
    EXPECT_EQ(ImpMlqLine::mlq_default_limit.reject_factor, 2.5);
    EXPECT_EQ(ImpMlqLine::mlq_default_limit.min_keep_ratio, 0.6);
    // Noisy points: a null limit and the explicit defaults give the same answer.
    std::mt19937 gen(4);
    std::vector<POINT> noisy;
    for (int i = 0; i < 60; i++) noisy.push_back(POINT{i, i / 2 + (int)(gen() % 5) - 2 + (i % 17 == 0 ? 40 : 0)});
    const mlq_limit defaults{1.0, 2.5, 0.6};
    double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
    EXPECT_EQ(fit(noisy, &a1, &b1), fit(noisy, &a2, &b2, &defaults));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
}

TEST(MlqLine, LargeCoordinatesDoNotOverflow) {
    std::vector<POINT> p;
    for (int i = 0; i < 6; i++) p.push_back(POINT{(LONG)(-2000000000LL + i * 800000000LL), 7});
    double a = 9, b = 9;
    EXPECT_EQ(fit(p, &a, &b), 0);
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 7);
}

// ---------------------------------------------------------------------------------------

namespace {

// A working image of zeros; set() writes a sector and a magnitude.
CImpImage work(LONG w, LONG h) {
    CImpImage im(w, h, 300, 300, 24);
    for (LONG y = 0; y < h; y++) std::memset(im.lp(y), 0, (size_t)im.xbyte);
    return im;
}

void set(CImpImage& im, LONG x, LONG y, int sector, int mag) {
    BYTE* p = im.lp(y) + 3 * x;
    p[0] = (BYTE)(sector << 6);
    p[1] = (BYTE)(mag >> 8);
    p[2] = (BYTE)mag;
}

int mag(const CImpImage& im, LONG x, LONG y) { return (im.lp(y)[3 * x + 1] << 8) | im.lp(y)[3 * x + 2]; }

bool border_white(const CImpImage& im) {
    for (LONG x = 0; x < im.width; x++)
        if (bit(im, x, 0) || bit(im, x, im.height - 1)) return false;
    for (LONG y = 0; y < im.height; y++)
        if (bit(im, 0, y) || bit(im, im.width - 1, y)) return false;
    return true;
}

}  // namespace

TEST(Canny, SuppressionComparesUnsuppressedValues) {
    CImpImage w = work(7, 6);
    // Equal neighbours along the gradient (sector 2: left and right) do not suppress.
    set(w, 1, 1, 2, 5);
    set(w, 2, 1, 2, 5);
    set(w, 3, 1, 2, 5);
    // (2,2) loses to (2,3) along sector 0 even though (2,3) is itself suppressed first.
    set(w, 2, 3, 2, 9);
    set(w, 3, 3, 2, 10);
    set(w, 2, 4, 0, 8);
    // Sector 1 looks at upper right and lower left, sector 3 at lower right and upper left.
    set(w, 5, 1, 1, 4);
    set(w, 4, 2, 1, 3);
    set(w, 4, 3, 3, 4);
    set(w, 5, 4, 3, 6);
    canny_impl::suppress(w);
    EXPECT_EQ(mag(w, 1, 1), 5);
    EXPECT_EQ(mag(w, 2, 1), 5);
    EXPECT_EQ(mag(w, 3, 1), 5);
    EXPECT_EQ(mag(w, 2, 3), 0);
    EXPECT_EQ(mag(w, 3, 3), 10);
    EXPECT_EQ(mag(w, 2, 4), 0);
    EXPECT_EQ(mag(w, 5, 1), 4);
    EXPECT_EQ(mag(w, 4, 2), 0);
    EXPECT_EQ(mag(w, 4, 3), 0);
    EXPECT_EQ(mag(w, 5, 4), 6);
    EXPECT_EQ(w.lp(4)[3 * 5], 3 << 6);  // survivors keep their sector, no flag left
}

TEST(Canny, ThresholdsAreStrict) {
    CImpImage w = work(11, 5);
    set(w, 2, 2, 2, 50);  // strong
    set(w, 2, 1, 0, 21);  // above: grown into
    set(w, 2, 3, 0, 20);  // below: equal to low, not grown into
    set(w, 6, 2, 0, 50);  // strong, its gradient vertical
    set(w, 6, 1, 2, 25);  // above it: along the gradient, never a growth step
    set(w, 9, 2, 2, 30);  // equal to high: not strong
    canny_impl::hysteresis(w, 30, 20);
    const CImpImage e = canny_impl::edge_bits(w);
    EXPECT_EQ(bit(e, 2, 2), 1);
    EXPECT_EQ(bit(e, 2, 1), 1);
    EXPECT_EQ(bit(e, 2, 3), 0);
    EXPECT_EQ(bit(e, 6, 2), 1);
    EXPECT_EQ(bit(e, 6, 1), 0);
    EXPECT_EQ(bit(e, 9, 2), 0);
    EXPECT_EQ(bintest::count_black(e), 3);
}

TEST(Canny, GrowthFollowsLongEdgesAndTurns) {
    const LONG n = 200000;
    CImpImage w = work(n, 4);
    for (LONG x = 1; x < n - 1; x++) set(w, x, 1, 0, x == n / 2 ? 500 : 3);
    set(w, n - 2, 2, 2, 3);  // around the corner, below the last one
    set(w, 7, 2, 0, 2);       // not above low
    canny_impl::hysteresis(w, 100, 2);
    const CImpImage e = canny_impl::edge_bits(w);
    EXPECT_EQ(bintest::count_black(e), n - 1);
    EXPECT_EQ(bit(e, n - 2, 2), 1);
    EXPECT_EQ(bit(e, 7, 2), 0);
}

TEST(Canny, ShortImagesKeepOnlyStrongPixels) {
    CImpImage w = work(6, 2);
    set(w, 2, 0, 2, 50);
    set(w, 2, 1, 2, 10);
    set(w, 3, 0, 2, 10);
    canny_impl::hysteresis(w, 20, 1);
    const CImpImage e = canny_impl::edge_bits(w);
    EXPECT_EQ(bintest::count_black(e), 1);
    EXPECT_EQ(bit(e, 2, 0), 1);
    for (LONG h : {1, 2}) {
        CImpImage src = bintest::page(30, h, 8, 5);
        CImpImage dst;
        CImpEdge::canny_edge_detector(dst, src, 0, 0);
        EXPECT_EQ(dst.height, h);
        EXPECT_EQ(bintest::count_black(dst), 0);
    }
}

TEST(Canny, StepEdgeGivesTwoEqualColumns) {
    // 0 | 159: the smoothing is exact and symmetric, so the two columns at the step have
    // the same magnitude (4 x (104 - 17) = 348) and neither suppresses the other. (The
    // rows next to the copied border rings are stronger still.)
    CImpImage src = bintest::flat(20, 12, 8, 0);
    bintest::fill(src, 10, 0, 19, 11, 159);
    CImpImage dst;
    CImpEdge::canny_edge_detector(dst, src, 347, 100);
    EXPECT_EQ(dst.bpp(), 1);
    EXPECT_EQ(dst.width, 20);
    for (LONG y = 0; y < 12; y++)
        for (LONG x = 0; x < 20; x++)
            ASSERT_EQ(bit(dst, x, y), (x == 9 || x == 10) && y >= 1 && y <= 10) << x << "," << y;
    EXPECT_EQ(src.getPix(15, 5), 159);  // the source is left alone
}

TEST(Canny, UniformAndNoisyImages) {
    CImpImage uniform = bintest::flat(40, 30, 8, 123);
    CImpImage dst;
    CImpEdge::canny_edge_detector(dst, uniform, 0, 0);
    EXPECT_EQ(bintest::count_black(dst), 0);
    EXPECT_EQ(canny_impl::otsu_high(work(5, 5)), 0);

    CImpImage noisy = bintest::page(120, 80, 8, 9);
    const CImpImage keep = noisy.Copy();
    CImpEdge::canny_edge_detector(dst, noisy, 0, 0);
    EXPECT_TRUE(bintest::same_pixels(noisy, keep));
    EXPECT_GT(bintest::count_black(dst), 100);
    EXPECT_TRUE(border_white(dst));
    CImpImage strict;
    CImpEdge::canny_edge_detector(strict, noisy, 0, 60);
    EXPECT_LE(bintest::count_black(strict), bintest::count_black(dst));
    EXPECT_TRUE(border_white(strict));
}

TEST(Canny, RefusesOtherDepths) {
    CImpImage dst = bintest::flat(3, 3, 8, 1);
    for (int bpp : {1, 24}) {
        CImpImage src(10, 10, 300, 300, bpp);
        EXPECT_IMP_CODE(CImpEdge::canny_edge_detector(dst, src, 10, 5), 0xE0002401);
    }
    CImpImage empty;
    EXPECT_IMP_CODE(CImpEdge::canny_edge_detector(dst, empty, 10, 5), 0xE0002401);
    EXPECT_EQ(dst.width, 3);
}
