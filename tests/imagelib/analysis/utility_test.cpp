// Colour planes, mean and min/max filters, dithering, equality, bounding rectangles and the
// Gaussian filters.
#include "Thread.h"
#include "binarize_test.h"

using namespace CImpImageUtility;
using namespace bintest;

namespace {

// Makes a repeatable grey image from the seed. Each pixel first draws a percentage and becomes 0
// when it is below zeroShare. Otherwise a second draw supplies the value, which can still be 0 by
// chance. With the default share of 0 the first test never succeeds.
CImpImage random_grey(LONG w, LONG h, unsigned seed, int zeroShare = 0) {
    CImpImage im(w, h, 300, 300, 8);
    std::mt19937 gen(seed);
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < w; x++) im.lp(y)[x] = (int)(gen() % 100) < zeroShare ? 0 : (BYTE)gen();
    return im;
}

TEST(Planes, SplitMergeRoundTripAndErrors) {
    CImpImage colour(31, 7, 200, 300, 24);
    imgtest::randomize(colour, 9);
    CImpImage planes[3], back;
    splitRGB(planes, colour);
    EXPECT_EQ(planes[1].bpp(), 8);
    // Plane k holds byte k of each pixel, so column 5 of plane 2 is byte 3 * 5 + 2 = 17 of the
    // colour row.
    EXPECT_EQ(planes[2].lp(3)[5], colour.lp(3)[17]);
    mergeRGB(&back, planes);
    EXPECT_TRUE(same_pixels(back, colour));
    EXPECT_EQ(back.xres, 200);
    EXPECT_NE(text_of([&] { splitRGB(planes, flat(4, 4, 8, 0)); }).find("splitRGB: paramter error"), std::string::npos);
    planes[1] = flat(30, 7, 8, 0);
    EXPECT_NE(text_of([&] { mergeRGB(&back, planes); }).find("mergeRGB: input rgb plane mismatched"), std::string::npos);
    // The size matches again here, so only the depth of 24 can cause the refusal.
    planes[1] = flat(31, 7, 24, 0);
    EXPECT_NE(text_of([&] { mergeRGB(&back, planes); }).find("mergeRGB: input bpp != 8"), std::string::npos);
}

TEST(FilterMean, MatchesReferenceForBothFlags) {
    const CImpImage src = random_grey(37, 23, 5, 40);
    // Flag 1 averages every pixel of the window, flag 0 only the non-zero ones. Radius 50 exceeds
    // both dimensions, so each window is clipped to the whole 37 x 23 image.
    for (int flag : {0, 1})
        for (int radius : {1, 3, 50}) {
            CImpImage out;
            filterMean(&out, src, radius, flag);
            for (LONG y = 0; y < src.height; y++)
                for (LONG x = 0; x < src.width; x++) {
                    uint32_t s = 0, n = 0;
                    for (LONG yy = std::max<LONG>(0, y - radius); yy <= std::min<LONG>(src.height - 1, y + radius); yy++)
                        for (LONG xx = std::max<LONG>(0, x - radius); xx <= std::min<LONG>(src.width - 1, x + radius); xx++)
                            s += src.lp(yy)[xx], n += flag ? 1 : src.lp(yy)[xx] != 0;
                    // The division truncates. With flag 0 a window holding nothing but zeros has n
                    // = 0, and the expected result is then 0.
                    ASSERT_EQ(out.lp(y)[x], n ? std::min<uint32_t>(255, s / n) : 0) << flag << " " << radius;
                }
        }
    CImpImage zeros = flat(9, 9, 8, 0), out;
    // The window of (2, 2) with radius 2 ends exactly at (4, 4), so one non-zero pixel counts and
    // 90 / 1 stays 90; dividing by all 25 pixels would give 3. The window of (0, 0) ends at (2, 2)
    // and finds no non-zero pixel.
    zeros.lp(4)[4] = 90;
    filterMean(&out, zeros, 2, 0);
    EXPECT_EQ(out.lp(2)[2], 90);
    EXPECT_EQ(out.lp(0)[0], 0);
    EXPECT_NE(text_of([&] { filterMean(&out, zeros, 0, 1); }).find("filterMean: radius <= 0"), std::string::npos);
}

TEST(FilterMinMax, MatchesReferenceAndKeepsBorder) {
    const CImpImage src = random_grey(29, 17, 8);
    for (int w : {3, 5, 7}) {
        CImpImage mn, mx;
        filterMinMax(&mn, &mx, src, w);
        const int h = w / 2;
        for (LONG y = 0; y < src.height; y++)
            for (LONG x = 0; x < src.width; x++) {
                // Pixels whose window would leave the image keep the source value in both outputs.
                // For w = 5 this is a frame two pixels wide.
                if (x < h || y < h || x >= src.width - h || y >= src.height - h) {
                    ASSERT_EQ(mn.lp(y)[x], src.lp(y)[x]);
                    ASSERT_EQ(mx.lp(y)[x], src.lp(y)[x]);
                    continue;
                }
                int lo = 255, hi = 0;
                for (int dy = -h; dy <= h; dy++)
                    for (int dx = -h; dx <= h; dx++) lo = std::min<int>(lo, src.lp(y + dy)[x + dx]), hi = std::max<int>(hi, src.lp(y + dy)[x + dx]);
                ASSERT_EQ(mn.lp(y)[x], lo) << w;
                ASSERT_EQ(mx.lp(y)[x], hi) << w;
            }
    }
    CImpImage mx;
    // Either output may be omitted. An image 4 wide cannot hold a window of 5, and the maximum is
    // then expected to be 255 throughout instead of a copy of the source as in the border rule
    // above.
    filterMinMax(nullptr, &mx, random_grey(4, 9, 1), 5);
    for (LONG y = 0; y < 9; y++)
        for (LONG x = 0; x < 4; x++) EXPECT_EQ(mx.lp(y)[x], 255);
    EXPECT_IMP_CODE(filterMinMax(nullptr, nullptr, src, 3), IMP_ERR_INVALID_ARG);
    EXPECT_IMP_CODE(filterMinMax(&mx, nullptr, src, 9), IMP_ERR_INVALID_ARG);
}

TEST(IsEqualImage, IgnoresPaddingAndChecksShape) {
    CImpImage a(10, 3, 300, 300, 1), b(10, 3, 300, 300, 1);
    for (LONG y = 0; y < 3; y++) a.lp(y)[1] = 0x3F, b.lp(y)[1] = 0x15;  // columns 10 to 15
    EXPECT_EQ(isEqualImage(a, b), 1);
    // Column 9 is the last real pixel of a 10-wide row, so this single difference must count.
    imgtest::set_bit(b, 9, 2, 1);
    EXPECT_EQ(isEqualImage(a, b), 0);
    EXPECT_EQ(isEqualImage(flat(4, 4, 8, 1), flat(4, 4, 8, 1)), 1);
    EXPECT_EQ(isEqualImage(flat(4, 4, 8, 1), flat(4, 5, 8, 1)), 0);
    EXPECT_EQ(isEqualImage(CImpImage(), CImpImage()), 0);
}

TEST(MakeDither, OrderedMatricesAndDiffusion) {
    CImpImage out;
    // The expected pattern for grey 100 is a checkerboard: indices 2 and 3 turn black, which puts
    // black wherever x + y is odd.
    makeDither(&out, flat(8, 8, 8, 100), 6, 0);
    for (LONG y = 0; y < 8; y++)
        for (LONG x = 0; x < 8; x++) {
            const int index = (int[]){0, 2, 3, 1}[(y % 2) * 2 + x % 2];
            EXPECT_EQ(bit(out, x, y), index >= 2) << x << "," << y;
        }
    makeDither(&out, flat(10, 10, 8, 255), 7, 0);
    EXPECT_EQ(count_black(out), 8);  // indices 25 and 24 (thresholds 268 and 257) of every 5 x 5 tile
    EXPECT_EQ(bit(out, 0, 1), 1);
    // Error diffusion keeps the mean grey: about half of a flat 128 - 1 grey is black.
    for (int type : {8, 9}) {
        // A 24-bit source is accepted here. The bounds allow 1639 to 2456 black pixels out of
        // 4096, so the test does not depend on the exact diffusion pattern.
        makeDither(&out, flat(64, 64, 24, 127), type, 0);
        const int black = count_black(out);
        EXPECT_GT(black, 64 * 64 * 40 / 100) << type;
        EXPECT_LT(black, 64 * 64 * 60 / 100) << type;
    }
    EXPECT_IMP_CODE(makeDither(&out, flat(4, 4, 24, 0), 2, 12), IMP_ERR_INVALID_ARG);
}

TEST(OutsideRect, OnePixelAndBlank) {
    CImpImage im(40, 10, 300, 300, 1);
    RECT r{};
    EXPECT_EQ(OutsideRect(im, &r), 0);
    imgtest::set_bit(im, 5, 7, 1);
    for (LONG y = 0; y < 10; y++) im.lp(y)[5] |= 0xFF;  // padding past column 39
    EXPECT_EQ(OutsideRect(im, &r), 1);
    // The rectangle is inclusive, so a single pixel gives right equal to left and bottom equal to
    // top.
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 7);
    EXPECT_EQ(OutsideRect(CImpImage(33, 1, 300, 300, 1), &r), 0);  // one blank row
}

// ---- Gaussian filters

TEST(FilterGaussian, KernelOfWindowThreeSigmaOne) {
    CImpImage im = flat(7, 7, 8, 0), out;
    im.lp(3)[3] = 255;
    filterGaussian(&out, im, 1.0, 3);
    // Weights are exp(-k * k / 2) scaled by 1024 across and 512 down, then rounded: 0.6065 gives
    // 621 and 311. Their sums are 2266 and 1134, and N is the product. The centre becomes 255 *
    // 1024 * 512 / N = 52 after truncation.
    const int H[3] = {621, 1024, 621}, V[3] = {311, 512, 311};
    const int64_t N = 2266LL * 1134;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            EXPECT_EQ(out.lp(3 + dy)[3 + dx], (int)(255LL * H[dx + 1] * V[dy + 1] / N)) << dx << "," << dy;
    CImpImage flatIm = flat(20, 20, 8, 137), flatOut;
    filterGaussian(&flatOut, flatIm, 1.0, 3);
    EXPECT_TRUE(same_pixels(flatOut, flatIm));
    // The image is smaller than the window, and the expected output is 255 although the source is
    // 0.
    filterGaussian(&out, flat(2, 2, 8, 0), 1.0, 3);
    EXPECT_EQ(out.lp(1)[1], 255);
}

TEST(FilterGaussian, BandsMatchReferenceAndKeepBorder) {
    const CImpImage src = random_grey(83, 70, 4);
    for (int w : {3, 5, 7}) {
        const double sigma = 0.8 * w;
        const int h = w / 2;
        // Weights are indexed by distance from the centre, so four entries suffice for the widest
        // window, where h = 3.
        int64_t Hk[4], Vk[4], sh = 0, sv = 0;
        for (int k = 0; k <= h; k++) {
            const double g = std::exp(-(double)(k * k) / (2 * sigma * sigma));
            Hk[k] = (int64_t)(1024 * g + 0.5), Vk[k] = (int64_t)(512 * g + 0.5);
            // Every weight except the central one occurs on both sides and is counted twice.
            sh += (k ? 2 : 1) * Hk[k], sv += (k ? 2 : 1) * Vk[k];
        }
        with_1_and_4_workers([&] {
            CImpImage out;
            filterGaussian(&out, src, sigma, w);
            for (LONG y = 0; y < src.height; y++)
                for (LONG x = 0; x < src.width; x++) {
                    int expected = src.lp(y)[x];
                    if (x >= h && y >= h && x < src.width - h && y < src.height - h) {
                        int64_t S = 0;
                        for (int dy = -h; dy <= h; dy++)
                            for (int dx = -h; dx <= h; dx++) S += Vk[std::abs(dy)] * Hk[std::abs(dx)] * src.lp(y + dy)[x + dx];
                        // There is one truncating division after the full two-dimensional sum.
                        // Rounding between the horizontal and vertical steps would give other
                        // values.
                        expected = (int)(S / (sh * sv));
                    }
                    EXPECT_EQ(out.lp(y)[x], expected) << w << ": " << x << "," << y;
                }
            return out;
        });
    }
}

TEST(FilterGaussian, LargeSigmaSumsStayExact) {
    // 255 x 7168 x 3584 passes 32 bits.
    const CImpImage white = flat(30, 30, 8, 255);
    CImpImage out;
    // With so large a sigma every weight rounds to its full scale, giving sums of 7 * 1024 = 7168
    // and 7 * 512 = 3584. The exact quotient is 255, so any lost high bits would show in the
    // result.
    filterGaussian(&out, white, 1e6, 7);
    EXPECT_TRUE(same_pixels(out, white));
}

TEST(FilterGaussian, ErrorsAndThreadFailure) {
    CImpImage out;
    EXPECT_NE(text_of([&] { filterGaussian(&out, flat(9, 9, 8, 0), 0.0, 3); }).find("sigma <= 0"), std::string::npos);
    EXPECT_NE(text_of([&] { filterGaussian(&out, flat(9, 9, 8, 0), 1.0, 4); }).find("wsiz < 3 || wsiz > 7"),
              std::string::npos);
    EXPECT_NE(text_of([&] { filterGaussian(&out, flat(9, 9, 24, 0), 1.0, 3); }).find("Not a grayscale"),
              std::string::npos);
    ImpMultiSupport::SetMaxThread(4);
    ImpMultiSupport::SetMinLineLength(1);
    // The previous minimum is kept for restoring below. Together with the line length of 1 it lets
    // an image as small as 64 x 64 be shared between workers, so that thread creation is reached.
    const int64_t minWork = imp_util::set_min_work_per_worker(1);
    ThreadKitTest::FailCreateAfter(1);
    LONG code = 0;
    EXPECT_NE(text_of([&] { filterGaussian(&out, flat(64, 64, 8, 0), 1.0, 3); }, &code).find("Thread::create error"),
              std::string::npos);
    // The failure setting and the work minimum are put back before the remaining checks. The check
    // above is an EXPECT, so a mismatch there does not skip these lines.
    ThreadKitTest::FailCreateAfter(-1);
    imp_util::set_min_work_per_worker(minWork);
    EXPECT_EQ(code, IMP_ERR_MISSING);
    // A failed run must not leave a partly filtered image behind.
    EXPECT_EQ(out.img, nullptr);
}

TEST(SelectiveGaussianBlur, ThresholdsEdgesAndColour) {
    const CImpImage src = random_grey(40, 30, 6);
    CImpImage src2 = src.Copy();
    // Compresses the values to 100 to 142, since 255 / 6 = 42. No two pixels differ by more than
    // 42, so a threshold of 50 excludes no neighbour, and threshold 0 must give the same picture.
    for (LONG y = 0; y < 30; y++)
        for (LONG x = 0; x < 40; x++) src2.lp(y)[x] = (BYTE)(100 + src.lp(y)[x] / 6);
    CImpImage a, b;
    SelectiveGaussianBlur(&a, src2, 0);
    SelectiveGaussianBlur(&b, src2, 50);
    EXPECT_TRUE(same_pixels(a, b));
    EXPECT_FALSE(same_pixels(a, src2));
    EXPECT_IMP_CODE(SelectiveGaussianBlur(&a, src2, 255), IMP_ERR_INVALID_ARG);

    CImpImage edge = flat(20, 20, 8, 0), out;
    fill(edge, 10, 0, 19, 19, 255);
    // Threshold 0 does not mean unlimited: a step from 0 to 255 must stay sharp.
    SelectiveGaussianBlur(&out, edge, 0);
    EXPECT_TRUE(same_pixels(out, edge));

    CImpImage colour(12, 12, 300, 300, 24);
    // Each channel is constant over the image, so smoothing within a channel has to return it
    // unchanged.
    for (LONG y = 0; y < 12; y++)
        for (LONG x = 0; x < 12; x++) colour.lp(y)[3 * x] = 10, colour.lp(y)[3 * x + 1] = 120, colour.lp(y)[3 * x + 2] = 240;
    SelectiveGaussianBlur(&out, colour, 30);
    EXPECT_TRUE(same_pixels(out, colour));
    with_1_and_4_workers([&] {
        CImpImage r;
        // Threshold 20 is below the possible spread of 42, so neighbours can be left out here. The
        // lambda checks nothing itself and only hands its image to the helper.
        SelectiveGaussianBlur(&r, src2, 20);
        return r;
    });
}

}  // namespace
