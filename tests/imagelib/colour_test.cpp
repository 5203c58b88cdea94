// Hue, saturation and intensity, and colour drop-out.
#include <algorithm>
#include <cmath>

#include "Thread.h"
#include "transform_test_util.h"

namespace {

using xftest::same_pixels;
using imgtest::bit;

const double kPi = 3.14159265358979323846;

// Hue is in radians and intensity is the largest component. For 200,100,0 the hue is pi/3 *
// 100/200, saturation (200 - 0) / 200 = 1 and intensity 200. Black must give saturation 0,
// although the division would be 0 by 0.
TEST(Rgb2Hsi, HueSaturationAndIntensityOfKnownColours) {
    struct Case {
        int r, g, b;
        double h, s, i;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {255, 0, 0, 0, 1, 255},
        {0, 0, 255, 4 * kPi / 3, 1, 255},
        {255, 0, 255, 5 * kPi / 3, 1, 255},
        {0, 255, 0, 2 * kPi / 3, 1, 255},
        {128, 128, 128, 0, 0, 128},  // a grey has hue 0
        {200, 100, 0, kPi / 3 * 0.5, 1, 200},
    };
    for (const Case& c : cases) {
        // Starting at -1, outside each output's range, makes a value that the call leaves
        // unwritten fail the checks below.
        double h = -1, s = -1, i = -1;
        CImpImage::rgb2hsi(&h, &s, &i, c.r, c.g, c.b);
        EXPECT_NEAR(h, c.h, 1e-12) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(i, c.i, 1e-12);
        // The range is half open. Magenta computed from the red sector comes out as -pi/3 and has
        // to be wrapped to 5 * pi/3.
        EXPECT_GE(h, 0.0);
        EXPECT_LT(h, 2 * kPi);
    }
    double h = -1;
    // The overload with one packed colour takes red from bits 16 to 23 and blue from the low byte,
    // so 0x0000FF is blue. Null outputs are skipped.
    CImpImage::rgb2hsi(&h, nullptr, nullptr, (LONG)0x00FF00);
    EXPECT_NEAR(h, 2 * kPi / 3, 1e-12);
    CImpImage::rgb2hsi(&h, nullptr, nullptr, (LONG)0x0000FF);
    EXPECT_NEAR(h, 4 * kPi / 3, 1e-12);
    // With no output wanted there is nothing to compare; the call only has to return.
    CImpImage::rgb2hsi(nullptr, nullptr, nullptr, 1, 2, 3);
}

CImpImage one_pixel(int r, int g, int b) {
    CImpImage im(1, 1, 300, 300, 24);
    im.lp(0)[0] = (BYTE)r;
    im.lp(0)[1] = (BYTE)g;
    im.lp(0)[2] = (BYTE)b;
    return im;
}

// Dropout replaces the image in place with an 8-bit one, so the result for the single pixel is
// byte 0 of row 0.
int dropout_of(int rule, int r, int g, int b) {
    CImpImage im = one_pixel(r, g, b);
    im.Dropout(rule, nullptr);
    EXPECT_EQ(im.bpp(), 8);
    return im.lp(0)[0];
}

TEST(Dropout, EveryRuleOnKnownPixels) {
    // Rule 0 weights the components, 0.299 * 255 = 76 for pure red, and -1 gives the same. Rules 1
    // to 3 pick one component. Rules 4 to 6 average a pair and round down, (10 + 21) / 2 = 15.
    // Rules 7 and 8 take the smallest and the largest, and 11 their difference, 200 - 10 = 190.
    struct Case {
        int rule, r, g, b, expected;
    } cases[] = {
        {0, 255, 0, 0, 76},     {-1, 255, 0, 0, 76},    {0, 255, 255, 255, 255}, {1, 10, 20, 30, 10},
        {2, 10, 20, 30, 20},    {3, 10, 20, 30, 30},    {4, 10, 21, 30, 15},     {5, 10, 20, 31, 20},
        {6, 10, 20, 31, 25},    {7, 40, 20, 30, 20},    {8, 40, 20, 30, 40},     {9, 0, 255, 0, 0},
        {9, 255, 0, 0, 255},    {10, 0, 0, 255, 255},   {10, 0, 255, 0, 0},      {11, 10, 200, 30, 190},
    };
    for (const Case& c : cases) EXPECT_EQ(dropout_of(c.rule, c.r, c.g, c.b), c.expected) << "rule " << c.rule;
}

TEST(Dropout, RectangleBecomesTheNewImage) {
    CImpImage im = xftest::random_image(40, 30, 24, 3);
    const CImpImage src = im.Copy();
    // The copy constructor shares the pixel buffer, while Copy() above makes separate pixels to
    // compare with.
    const CImpImage shared(im);
    // Right and bottom are inclusive: 16 - 7 + 1 = 10 columns and 8 - 4 + 1 = 5 rows.
    const RECT r = {7, 4, 16, 8};
    im.Dropout(8, &r);
    ASSERT_EQ(im.width, 10);
    ASSERT_EQ(im.height, 5);
    EXPECT_EQ(im.bpp(), 8);
    EXPECT_EQ(im.xres, src.xres);
    EXPECT_EQ(im.yres, src.yres);
    for (LONG y = 0; y < 5; y++)
        for (LONG x = 0; x < 10; x++) {
            const BYTE* p = src.lp(4 + y) + 3 * (7 + x);
            EXPECT_EQ(im.lp(y)[x], std::max({p[0], p[1], p[2]}));
        }
    // Padding bytes between the last pixel and the end of the row are filled with white.
    for (LONG y = 0; y < 5; y++)
        for (LONG x = 10; x < im.xbyte; x++) EXPECT_EQ(im.lp(y)[x], 0xFF);
    // An image that shared the old buffer keeps it.
    EXPECT_TRUE(same_pixels(shared, src));
}

TEST(Dropout, BadRulesRaiseAndOtherDepthsAreReturnedUnchanged) {
    CImpImage colour = xftest::random_image(8, 8, 24, 5);
    const CImpImage before = colour.Copy();
    EXPECT_IMP_CODE(colour.Dropout(12), 0xE0002401);
    EXPECT_IMP_CODE(colour.Dropout(-2), 0xE0002401);
    // The last valid column is 7, so an inclusive right edge of 8 lies one column outside.
    const RECT bad = {0, 0, 8, 3};
    EXPECT_IMP_CODE(colour.Dropout(0, &bad), 0xE0002401);
    EXPECT_TRUE(same_pixels(colour, before));

    CImpImage grey = xftest::random_image(8, 8, 8, 5), bits = xftest::random_image(8, 8, 1, 5);
    const CImpImage g0 = grey.Copy(), b0 = bits.Copy();
    // Depth is looked at before rule and rectangle: an image that is not 24-bit ignores arguments
    // that would raise on a colour one.
    grey.Dropout(99, &bad);
    bits.Dropout(-7);
    EXPECT_TRUE(same_pixels(grey, g0));
    EXPECT_TRUE(same_pixels(bits, b0));
}

TEST(Dropout, WorkersTakeInterleavedRowsWithTheSameResult) {
    for (int rule = -1; rule <= 11; rule++) {
        const CImpImage src = xftest::random_image(301, 97, 24, 40 + rule);
        EXPECT_TRUE(xftest::same_with_1_and_4_workers([&] {
            CImpImage im = src.Copy();
            // The rectangle has 94 rows, which four workers cannot share evenly.
            const RECT r = {3, 2, 299, 95};
            im.Dropout(rule, &r);
            return im;
        })) << rule;
    }
}

TEST(Dropout, AWorkerThatCannotStartRaisesAndKeepsTheImage) {
    ImpMultiSupport::SetMaxThread(4);
    imp_util::set_min_work_per_worker(1);  // reset after the test
    CImpImage im = xftest::random_image(64, 200, 24, 8);
    const CImpImage before = im.Copy();
    // Thread creation starts to fail after two successes, so some workers are already running when
    // the error occurs.
    ThreadKitTest::FailCreateAfter(2);
    EXPECT_IMP_CODE(im.Dropout(0), 0xE0002402);
    ThreadKitTest::FailCreateAfter(-1);
    EXPECT_TRUE(same_pixels(im, before));
    EXPECT_EQ(im.bpp(), 24);

    // Three rows get one worker, on the calling thread: no thread is started.
    ThreadKitTest::FailCreateAfter(0);
    // Thread creation now fails at once, so success here shows that none was attempted.
    const RECT three = {0, 0, 63, 2};
    im.Dropout(0, &three);
    ThreadKitTest::FailCreateAfter(-1);
    EXPECT_EQ(im.height, 3);
}

}  // namespace
