// Whole-page binary images of grey pages and bitmaps, and 24-bit pixels to grey.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "O9ipocrcore.h"
#include "color_alloc.h"
#include "dib_builder.h"
#include "graytobinimg.h"
#include "subpixel_niblack.h"

namespace {

// Rows are padded to a multiple of four bytes, so width 37 gives stride 40, and the padding starts
// with the same grey value as the page. stride must stay declared before pixels, whose initialiser
// reads it. at() checks no bounds and also reaches the padding when x runs up to stride - 1.
struct grey_page {
    int width, height, stride;
    std::vector<uint8_t> pixels;
    grey_page(int w, int h, uint8_t v) : width(w), height(h), stride((w + 3) & ~3), pixels(size_t(stride) * h, v) {}
    uint8_t& at(int x, int y) { return pixels[size_t(y) * stride + x]; }
};

// Neighbouring source pixels lie m output pixels apart, hence (width - 1) * m + 1 pixels a row,
// rounded up to whole 32-bit words. The default fill is all ones, so a byte the tested call fails
// to write shows up as black.
std::vector<uint8_t> bin_buffer(int width, int height, int m, uint8_t fill = 0xFF) {
    const size_t w = size_t(width - 1) * m + 1, h = size_t(height - 1) * m + 1;
    return std::vector<uint8_t>(((w + 31) >> 5) * 4 * h, fill);
}

bool all_clear(const std::vector<uint8_t>& v) {
    for (uint8_t b : v)
        if (b) return false;
    return true;
}

// The arguments come in another order than the aggregate's fields, which start with the global
// factor and end with the local one.
ocr_bin_image_param params(int m, int n, double k = -0.1, double k0 = -1.1) { return {k0, m, n, k}; }

// Textured page: light noise, dark strokes and a solid black block whose thresholds are 0.
grey_page text_page(int w, int h) {
    // The block below spans columns 4 to 13 and six rows from h / 2, unchecked, so a page needs a
    // width of at least 14 and a height of at least 11.
    grey_page g(w, h, 0);
    // The fixed seed makes every call with the same size return the same page.
    std::mt19937 gen(11);
    // The noise runs to the stride, not the width, because the global threshold counts the padding
    // too.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < g.stride; ++x) g.at(x, y) = uint8_t(200 + gen() % 40);
    // Strokes are two rows high and broken by three-pixel gaps. The bound h - 5 keeps y + 1 inside
    // the page.
    for (int y = 5; y < h - 5; y += 9)
        for (int x = 3; x < w - 3; ++x)
            if ((x / 3 + y) % 4 != 0) g.at(x, y) = g.at(x, y + 1) = uint8_t(40 + gen() % 60);
    for (int y = h / 2; y < h / 2 + 6; ++y)
        for (int x = 4; x < 14; ++x) g.at(x, y) = 0;
    return g;
}

// The cases sit on both sides of each limit (85/86, 95/96, 125/126, 175/176). The largest 32-bit
// value must land in the top class, which a signed comparison would miss by reading it as -1.
TEST(GrayToBinImgPara, ParametersFollowTheResolution) {
    const struct {
        uint32_t dpi;
        int m, n;
        double k0, k;
    } cases[] = {{85, 8, 17, -0.5, -0.03}, {86, 6, 13, -0.7, -0.01}, {95, 6, 13, -0.7, -0.01},
                 {96, 6, 13, -0.6, -0.1},  {125, 6, 13, -0.6, -0.1}, {126, 3, 7, -0.9, -0.1},
                 {175, 3, 7, -0.9, -0.1},  {176, 2, 5, -1.1, -0.1},  {0xFFFFFFFFu, 2, 5, -1.1, -0.1}};
    for (const auto& c : cases) {
        ocr_bin_image_param p{};
        int32_t w = 0, h = 0, size = 0;
        EXPECT_EQ(0u, zuvo_ocr_GrayToBinImgPara(c.dpi, 10, 10, &p, &w, &h, &size));
        EXPECT_EQ(c.m, p.magnification) << c.dpi;
        EXPECT_EQ(c.n, p.window) << c.dpi;
        EXPECT_DOUBLE_EQ(c.k0, p.global_k) << c.dpi;
        EXPECT_DOUBLE_EQ(c.k, p.niblack_k) << c.dpi;
    }
    int32_t w = 0, h = 0, size = 0;
    ocr_bin_image_param p{};
    // At magnification 2, 99 * 2 + 1 = 199 pixels need 7 words or 28 bytes a row, and 28 * 99 rows
    // = 2772 bytes.
    EXPECT_EQ(0u, zuvo_ocr_GrayToBinImgPara(200, 100, 50, &p, &w, &h, &size));
    EXPECT_EQ(199, w);
    EXPECT_EQ(99, h);
    EXPECT_EQ(2772, size);
    // Each output pointer may be null without turning the answer into a failure.
    EXPECT_EQ(0u, zuvo_ocr_GrayToBinImgPara(200, 100, 50, nullptr, nullptr, nullptr, nullptr));
}

TEST(GrayToBinImg, GlobalThresholdCountsThePaddingInSinglePrecision) {
    // Width 3: the padding byte of each row counts. Two 0 and six 255: mean 191.25,
    // deviation 110.418..., 110.418 x -0.5 + 191.25 truncates to 136 (without the padding: 85).
    grey_page g(3, 2, 255);
    g.at(0, 0) = g.at(0, 1) = 0;
    int t = -1;
    EXPECT_EQ(0, graytobinimg_global_threshold(g.pixels.data(), 3, 2, &t, -0.5));
    EXPECT_EQ(136, t);
    // A uniform page: no deviation, the threshold is the grey level itself.
    grey_page u(5, 3, 77);
    EXPECT_EQ(0, graytobinimg_global_threshold(u.pixels.data(), 5, 3, &t, -1.1));
    EXPECT_EQ(77, t);
}

TEST(GrayToBinImg, UniformWhitePageGivesAClearImage) {
    grey_page g(37, 21, 255);
    std::vector<uint8_t> out = bin_buffer(37, 21, 2);
    EXPECT_EQ(0u, zuvo_ocr_GrayToBinImg(g.pixels.data(), 37, 21, params(2, 5), out.data()));
    EXPECT_TRUE(all_clear(out));
}

// Each cell decided from the kernel's thresholds of its four corners, none kept: a magnified
// pixel is black exactly when its interpolated difference truncates below zero.
struct reference_result {
    std::vector<uint8_t> bits;
    long half_white = 0, whole_black = 0;  // cells' pixels at -m^2 < V < 0 and at V = -m^2
};

reference_result reference(grey_page& g, int m, int n, double k, int T) {
    subpixel_niblack_param p;
    EXPECT_EQ(0, subpixel_niblack_prepare(&p, m, n, k));
    // The kernel is given a width and no stride, so the row padding has to be dropped first.
    std::vector<uint8_t> packed;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) packed.push_back(g.at(x, y));
    auto diff = [&](int x, int y) {
        int32_t t = 0;
        subpixel_niblack_dispatch(packed.data(), g.width, g.height, p, x, y, &t);
        return int(g.at(x, y)) - int(t);
    };
    reference_result r;
    r.bits = bin_buffer(g.width, g.height, m, 0);
    const size_t row = ((size_t(g.width - 1) * m + 1 + 31) >> 5) * 4;
    // A cell has (x - 1, y) and (x, y + 1) as opposite corners, so x starts at 1 and the last row
    // only closes the cells above it.
    for (int y = 0; y + 1 < g.height; ++y)
        for (int x = 1; x < g.width; ++x) {
            int darkest = std::min(std::min(g.at(x - 1, y), g.at(x, y)), std::min(g.at(x - 1, y + 1), g.at(x, y + 1)));
            // A cell is passed over only when all four corners are lighter than T; a corner equal
            // to T keeps it.
            if (darkest > T) continue;
            const int da = diff(x - 1, y), db = diff(x, y), dc = diff(x - 1, y + 1), dd = diff(x, y + 1);
            // Both ends are included, so adjacent cells compute their common edge twice. The
            // values agree there, but one of the two cells may have been passed over, which is why
            // bits are only ever set and never cleared.
            for (int i = 0; i <= m; ++i)
                for (int j = 0; j <= m; ++j) {
                    // The weights add up to m * m, so V is the interpolated difference scaled by
                    // that factor and stays exact in integers.
                    const int V = (m - i) * (m - j) * da + (m - i) * j * db + i * (m - j) * dc + i * j * dd;
                    // Integer division truncates toward zero: with m = 2, V = -3 gives 0 and stays
                    // white, while V = -4 gives -1 and turns black. Testing V < 0 instead would
                    // blacken both.
                    if (V / (m * m) < 0) {
                        const int ox = m * (x - 1) + j;
                        // The leftmost pixel is the highest bit: ox = 10 sets 0x20 in byte 1.
                        r.bits[(size_t(m) * y + i) * row + ox / 8] |= uint8_t(0x80 >> (ox % 8));
                    }
                    r.half_white += V < 0 && V > -m * m;
                    r.whole_black += V == -m * m;
                }
        }
    return r;
}

TEST(GrayToBinImg, EveryMagnifiedPixelFollowsTheTruncatedInterpolation) {
    const struct {
        int width, m, n;
        double k;
    } cases[] = {{61, 2, 5, -0.1}, {62, 3, 7, -0.1}, {64, 3, 9, -0.2}, {45, 6, 13, -0.1}};
    for (const auto& c : cases) {
        grey_page g = text_page(c.width, 40);
        int T = 0;
        // The factor -0.9 must match the one passed to the call below, or the reference would pass
        // over other cells.
        graytobinimg_global_threshold(g.pixels.data(), g.width, g.height, &T, -0.9);
        const reference_result want = reference(g, c.m, c.n, c.k, T);
        std::vector<uint8_t> out = bin_buffer(g.width, g.height, c.m);
        ASSERT_EQ(0u, zuvo_ocr_GrayToBinImg(g.pixels.data(), g.width, g.height, params(c.m, c.n, c.k, -0.9),
                                            out.data()));
        EXPECT_EQ(want.bits, out) << c.m << "x" << c.n;
        // Both sides of the rounding occur: -0.5 of a level stays white, -1 is black.
        EXPECT_GT(want.half_white, 0) << c.m;
        EXPECT_GT(want.whole_black, 0) << c.m;
        EXPECT_FALSE(all_clear(out));
    }
}

TEST(GrayToBinImg, RefusedParametersAndPointers) {
    grey_page g = text_page(20, 12);
    std::vector<uint8_t> out = bin_buffer(20, 12, 2);
    // An even window: the output is cleared before the kernels refuse it.
    EXPECT_EQ(0x6000Eu, zuvo_ocr_GrayToBinImg(g.pixels.data(), 20, 12, params(2, 4), out.data()));
    EXPECT_TRUE(all_clear(out));
    const ocr_bin_image_param zero[] = {{0, 2, 5, -0.1}, {-1.1, 0, 5, -0.1}, {-1.1, 2, 0, -0.1}, {-1.1, 2, 5, 0},
                                        {-1.1, 2, 1, -0.1}, {-1.1, 3, 5, -0.1}};
    // Since a refused call may already have cleared its output, the buffer must fit even then: 20
    // x 12 takes 184 bytes at magnification 2 but 272 at 3.
    std::vector<uint8_t> big = bin_buffer(20, 12, 3);  // sized for the largest magnification tried
    for (const auto& p : zero) EXPECT_EQ(0x6000Eu, zuvo_ocr_GrayToBinImg(g.pixels.data(), 20, 12, p, big.data()));
    EXPECT_EQ(0x6000Eu, zuvo_ocr_GrayToBinImg(g.pixels.data(), 0, 12, params(2, 5), out.data()));
    EXPECT_EQ(0x60002u, zuvo_ocr_GrayToBinImg(nullptr, 20, 12, params(2, 5), out.data()));
    EXPECT_EQ(0x60002u, zuvo_ocr_GrayToBinImg(g.pixels.data(), 20, 12, params(2, 5), nullptr));
}

TEST(BitmapToBinImg, BinarisesTheBitmapsGreyImage) {
    testdib::dib d(testdib::dib_options{30, 18, 8, false});
    std::mt19937 gen(3);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 30; ++x) d.set(x, y, (x + y) % 7 == 0 ? 20 : 200 + gen() % 50);
    std::vector<uint8_t> grey(size_t(32) * 18);
    zuvo_ocr_BitmapToGrayImg(d.header(), d.pixels(), grey.data());
    // The different fills make the comparison below fail if either call leaves a byte unwritten,
    // unused bits at the row ends included.
    std::vector<uint8_t> direct = bin_buffer(30, 18, 3), via = bin_buffer(30, 18, 3, 0x5A);
    ASSERT_EQ(0u, zuvo_ocr_GrayToBinImg(grey.data(), 30, 18, params(3, 7), direct.data()));
    ASSERT_EQ(0u, zuvo_ocr_BitmapToBinImg(d.header(), d.pixels(), params(3, 7), via.data()));
    EXPECT_EQ(direct, via);
    EXPECT_FALSE(all_clear(via));
    EXPECT_EQ(0x60002u, zuvo_ocr_BitmapToBinImg(d.header(), d.pixels(), params(3, 7), nullptr));
    EXPECT_EQ(0x6000Eu, zuvo_ocr_BitmapToBinImg(d.header(), d.pixels(), params(3, 0), via.data()));
    EXPECT_EQ(0x60002u, zuvo_ocr_BitmapToBinImg(nullptr, d.pixels(), params(3, 7), via.data()));
    EXPECT_EQ(0x60002u, zuvo_ocr_BitmapToBinImg(d.header(), nullptr, params(3, 7), via.data()));
    // Depths the grey conversion does not read, and rows counted from the top.
    testdib::dib deep(testdib::dib_options{8, 4, 32, false});
    EXPECT_EQ(0x60008u, zuvo_ocr_BitmapToBinImg(deep.header(), deep.pixels(), params(3, 7), via.data()));
    testdib::dib top(testdib::dib_options{8, 4, 8, true});
    EXPECT_EQ(0x60008u, zuvo_ocr_BitmapToBinImg(top.header(), top.pixels(), params(3, 7), via.data()));
}

TEST(BitmapToBinImg, MemoryFailuresAreReportedAndLeakNothing) {
    testdib::dib d(testdib::dib_options{29, 15, 8, false});
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 29; ++x) d.set(x, y, (x * y) % 5 == 0 ? 30 : 220);
    std::vector<uint8_t> out = bin_buffer(29, 15, 2);
    // The status lives outside the lambdas because one sets it and another checks it.
    ocr_status rc = 0;
    const long runs = colortest::memory_sweep(
        [] {}, [&] { rc = zuvo_ocr_BitmapToBinImg(d.header(), d.pixels(), params(2, 5), out.data()); },
        [&] { EXPECT_TRUE(rc == 0 || rc == 1 || rc == 0x60001u) << std::hex << rc; });
    EXPECT_EQ(3, runs);
}

TEST(ColorToGrayImg, ConvertsWholeGroupsOfFourPixelsPerRow) {
    // Width 5: 8 pixels (24 bytes) a row, 8 grey bytes written.
    std::vector<uint8_t> bgr(2 * 24 + 6, 0xEE), grey(2 * 8 + 4, 0xEE);
    for (int i = 0; i < 48; ++i) bgr[i] = uint8_t(i * 37 + 5);
    ASSERT_EQ(0u, zuvo_ocr_ColorToGrayImg(bgr.data(), 5, 2, grey.data()));
    // The source order is blue, green, red, and the sum is truncated: the first pixel (5, 42, 79)
    // gives 48.845 and is stored as 48.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(int(0.114 * bgr[3 * i] + 0.587 * bgr[3 * i + 1] + 0.299 * bgr[3 * i + 2]), grey[i]) << i;
    // The four bytes past the last row must keep their fill, which shows that writing stops at the
    // rounded-up width.
    for (int i = 16; i < 20; ++i) EXPECT_EQ(0xEE, grey[i]);
    const uint8_t white[3] = {255, 255, 255};
    uint8_t one[4] = {0, 0, 0, 0};
    // Even a single pixel is converted as a group of four, so this call needs 12 source bytes and
    // 4 grey ones. The three-byte array above serves only the refused calls.
    std::vector<uint8_t> four(12, 255);
    ASSERT_EQ(0u, zuvo_ocr_ColorToGrayImg(four.data(), 1, 1, one));
    EXPECT_EQ(255, one[0]);
    EXPECT_EQ(0x6000Eu, zuvo_ocr_ColorToGrayImg(white, 0, 1, one));
    EXPECT_EQ(0x6000Eu, zuvo_ocr_ColorToGrayImg(white, 1, 0, one));
    EXPECT_EQ(0x60002u, zuvo_ocr_ColorToGrayImg(nullptr, 1, 1, one));
    EXPECT_EQ(0x60002u, zuvo_ocr_ColorToGrayImg(white, 1, 1, nullptr));
}

}  // namespace
