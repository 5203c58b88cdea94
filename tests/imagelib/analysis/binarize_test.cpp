// Otsu family, slicing, extended Niblack, the component-tree method and classic Niblack.
#include "binarize_test.h"

using namespace CImpBinarize;
using namespace bintest;

namespace {

// Two levels, half of the pixels each.
CImpImage two_levels(int a, int b) {
    // The corners given to fill are inclusive, so columns 10 to 19 get b and each level covers 100
    // pixels. Tests can therefore sample a at x = 0 and b at x = 15.
    CImpImage im = flat(20, 10, 8, a);
    fill(im, 10, 0, 19, 9, b);
    return im;
}

// Otsu settles on the lower of two levels, and the default limits then apply: 20 is raised to 32,
// 230 is lowered to 204 and 60 stays. A pixel equal to the threshold is black, so 60/160 gives a
// black left half, while 230/250 comes out all white.
TEST(BinarizeOtsu, DefaultClampsAndThresholdOutput) {
    struct Case {
        int a, b;
        LONG expected;
    } cases[] = {{20, 40, 32}, {230, 250, 204}, {60, 160, 60}};
    for (const Case& c : cases) {
        CImpImage out;
        LONG t = -1;
        BinarizeOtsu(out, two_levels(c.a, c.b), nullptr, &t);
        EXPECT_EQ(t, c.expected) << c.a;
        EXPECT_EQ(out.bpp(), 1);
        EXPECT_EQ(bit(out, 0, 0), c.a <= c.expected);
        EXPECT_EQ(bit(out, 15, 0), c.b <= c.expected);
    }
}

// Levels below minLevel do not enter the histogram. The values 10 and 49 are both under 50, so
// nothing is left to split and the threshold falls back to 80, which makes all 128 pixels black.
TEST(BinarizeOtsu, EmptyHistogramSlicesAtClampedDefault) {
    BinarizeOtsuParam p = *BinarizeOtsuDefaultParam();
    p.minLevel = 50;
    CImpImage src = flat(16, 8, 8, 10);
    fill(src, 0, 0, 7, 7, 49);
    CImpImage out;
    LONG t = 0;
    BinarizeOtsu(out, src, &p, &t);
    EXPECT_EQ(t, 80);
    EXPECT_EQ(count_black(out), 16 * 8);
    p.minLevel = 1000;  // beyond the histogram: everything is left out
    BinarizeOtsu(out, src, &p, &t);
    EXPECT_EQ(t, 80);
}

TEST(BinarizeOtsu, ShiftMovesTowardTheClassMeans) {
    // Otsu gives 60; the upper class (60 and up) has mean 110, the lower one is empty (255).
    CImpImage out;
    LONG t = 0;
    BinarizeShiftOtsu(out, two_levels(60, 160), nullptr, 0.5, &t);
    // Half of the way from 60 to the upper mean: 60 + 0.5 * (110 - 60) = 85.
    EXPECT_EQ(t, 85);
    BinarizeShiftOtsu(out, two_levels(60, 160), nullptr, -0.5, &t);
    EXPECT_EQ(t, 157);
}

TEST(BinarizeOtsu, ColourThresholdsPerChannel) {
    CImpImage src = flat(20, 4, 24, 200);
    for (LONG y = 0; y < 4; y++)
        for (LONG x = 0; x < 10; x++) src.lp(y)[3 * x] = 20, src.lp(y)[3 * x + 1] = 100, src.lp(y)[3 * x + 2] = 150;
    CImpImage out;
    LONG t[3] = {0, 0, 0};
    BinarizeOtsu(out, src, nullptr, t);
    // The channels are thresholded independently. The lower levels are 20, 100 and 150 against 200
    // on the right, and only the 20 has to be raised to the limit of 32.
    EXPECT_EQ(t[0], 32);
    EXPECT_EQ(t[1], 100);
    EXPECT_EQ(t[2], 150);
    EXPECT_EQ(count_black(out), 40);  // mode 1: any channel at or below its threshold
}

TEST(BinarizeSlice, ModesAndDepths) {
    for (int bpp : {1, 8, 24}) {
        CImpImage src = flat(13, 5, bpp, 0);
        CImpImage out;
        // Mode 3 leaves the output white even though every sample is 0 and the threshold is 255.
        BinarizeSlice(out, src, 255, 3);
        EXPECT_EQ(out.bpp(), 1);
        EXPECT_EQ(count_black(out), 0) << bpp;
    }
    CImpImage grey = two_levels(10, 100);
    // On a grey source these modes agree: the 100 pixels of level 10 are at or below 50 and turn
    // black.
    for (LONG mode : {1, 2, 7}) {
        CImpImage out;
        BinarizeSlice(out, grey, 50, mode);
        EXPECT_EQ(count_black(out), 100) << mode;
    }
    CImpImage colour = flat(2, 1, 24, 0);
    // Each pixel has one channel above 50 and two below. Mode 1 needs one channel at or below its
    // threshold, so both are black; mode 2 needs all three, so both are white.
    const BYTE px[6] = {100, 0, 0, 0, 0, 200};
    std::memcpy(colour.lp(0), px, 6);
    const LONG th[3] = {50, 50, 50};
    struct Case {
        LONG mode;
        int first, second;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 0, 0}};
    for (const Case& c : cases) {
        CImpImage out;
        BinarizeSlice(out, colour, th, c.mode);
        EXPECT_EQ(bit(out, 0, 0), c.first) << c.mode;
        EXPECT_EQ(bit(out, 1, 0), c.second) << c.mode;
    }
    CImpImage out;
    // Mode 4 is refused for a colour source, although grey accepted 7 above.
    EXPECT_IMP_CODE(BinarizeSlice(out, colour, th, 4), IMP_ERR_INVALID_ARG);
    EXPECT_IMP_CODE(BinarizeSlice(out, CImpImage(), th, 1), IMP_ERR_INVALID_ARG);
}

TEST(BinarizeOtsu, OneBitSourcesAreCopied) {
    // A width of 37 ends five bits into a byte, so the copy is also tested on a partly used last
    // byte.
    CImpImage src(37, 9, 200, 300, 1);
    imgtest::randomize(src, 3);
    CImpImage out;
    BinarizeOtsu(out, src);
    EXPECT_TRUE(same_pixels(out, src));
    // The result must own its pixels; sharing the source buffer would let a change to one image
    // alter the other.
    EXPECT_NE(out.img, src.img);
    BinarizeExtNiblack(out, src);
    EXPECT_TRUE(same_pixels(out, src));
    BinarizeMvrk(out, src);
    EXPECT_TRUE(same_pixels(out, src));
}

TEST(CheckOtsuContrast, Cases) {
    EXPECT_EQ(CheckOtsuContrast(CImpImage(4, 4, 300, 300, 1)), 1);
    BinarizeOtsuContrastParam p = *BinarizeOtsuContrastDefaultParam();
    // With no contrast demanded, even an image of a single level passes.
    p.minContrast = 0;
    EXPECT_EQ(CheckOtsuContrast(flat(4, 4, 8, 9), &p), 1);
    // The levels are 80 apart and Otsu's 40 lies inside the limits, so both conditions hold.
    EXPECT_EQ(CheckOtsuContrast(two_levels(40, 120)), 1);
    EXPECT_EQ(CheckOtsuContrast(two_levels(40, 60)), 0);   // 20 apart
    EXPECT_EQ(CheckOtsuContrast(two_levels(10, 200)), 0);  // Otsu 10, below the clamp
    EXPECT_IMP_CODE(CheckOtsuContrast(flat(4, 4, 24, 9)), IMP_ERR_INVALID_ARG);
}

// ---- Extended Niblack against a pixel-by-pixel reference.

CImpImage reference_ext_niblack(const CImpImage& g, const BinarizeExtNiblackParam& p) {
    // Otsu supplies the global threshold and the answer for pixels off the edges. Pixels on the
    // edge mask, built from Sobel gradients, are decided again from the mean and deviation of
    // their own window.
    CImpImage otsu;
    LONG T0 = 0;
    BinarizeOtsu(otsu, g, &p.otsu, &T0);
    const LONG W = g.width, H = g.height;
    auto at = [&](LONG x, LONG y) { return (int)g.lp(y)[x]; };
    CImpImage mask(W, H, g.xres, g.yres, 1);
    // The 3 x 3 gradient needs all eight neighbours, so border pixels are never marked here.
    for (LONG y = 1; y + 1 < H; y++)
        for (LONG x = 1; x + 1 < W; x++) {
            const int gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) -
                           at(x - 1, y + 1);
            const int gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) -
                           at(x + 1, y - 1);
            const int v = at(x, y);
            // Comparing squares avoids a square root, and 64 bits leave room for a large
            // edgeThreshold. Both level limits are exclusive.
            if (v > p.edgeMinLevel && v < p.edgeMaxLevel &&
                (int64_t)gx * gx + gy * gy > (int64_t)p.edgeThreshold * p.edgeThreshold)
                imgtest::set_bit(mask, x, y, 1);
        }
    // Growing the mask, then growing its complement, amounts to a closing: narrow gaps between
    // edge pixels are filled without widening the edges.
    mask.Expand(1).Not().Expand(1).Not();
    CImpImage out(W, H, g.xres, g.yres, 1);
    for (LONG y = 0; y < H; y++)
        for (LONG x = 0; x < W; x++) {
            if (!bit(mask, x, y)) {
                imgtest::set_bit(out, x, y, bit(otsu, x, y));
                continue;
            }
            // Masked pixels in the first and last row keep the white that out started with.
            if (y == 0 || y == H - 1) continue;
            const int v = at(x, y);
            int64_t T = T0;
            // Outside the Otsu limits the window is not consulted and the global threshold
            // decides.
            if (v > p.otsu.minThreshold && v < p.otsu.maxThreshold) {
                int64_t s = 0, q = 0, n = 0;
                // The window is cut off at the image borders, so n has to count the pixels really
                // visited.
                for (LONG yy = std::max<LONG>(0, y - p.halfWindow); yy <= std::min<LONG>(H - 1, y + p.halfWindow); yy++)
                    for (LONG xx = std::max<LONG>(0, x - p.halfWindow); xx <= std::min<LONG>(W - 1, x + p.halfWindow); xx++) {
                        // Centring on 128 keeps each square at or below 16384; the 128 is added
                        // back to the threshold below.
                        const int d = at(xx, yy) - 128;
                        s += d, q += (int64_t)d * d, n++;
                    }
                const double mean = (double)s / n, var = (double)q / n - mean * mean;
                // Rounding can leave a tiny negative variance in a uniform window, and its square
                // root would not be a number.
                const double sd = var > 0 ? std::sqrt(var) : 0;
                // The cast cuts toward zero before 128 is added. A mean of -28, a deviation of 20
                // and k = -0.5 give -37.5, then -37 and a threshold of 91.
                T = (int64_t)(sd * p.k + mean + 0.5) + 128;
            }
            imgtest::set_bit(out, x, y, v <= T);
        }
    return out;
}

TEST(BinarizeExtNiblack, MatchesReferenceWithOneAndFourWorkers) {
    const CImpImage g = page(203, 150, 8, 7);
    BinarizeExtNiblackParam p = *BinarizeExtNiblackDefaultParam();
    const CImpImage expected = reference_ext_niblack(g, p);
    with_1_and_4_workers([&] {
        CImpImage out;
        BinarizeExtNiblack(out, g, nullptr);
        EXPECT_TRUE(same_pixels(out, expected));
        return out;
    });
}

TEST(BinarizeExtNiblack, WideWindowSumsDoNotOverflow) {
    // A window of 401 x 401 pixels 122 above centre: the squared sum passes 2^31.
    CImpImage g = flat(420, 420, 8, 250);
    for (LONG y = 40; y < 380; y += 20) fill(g, 30, y, 390, y + 3, 100);
    BinarizeExtNiblackParam p = *BinarizeExtNiblackDefaultParam();
    p.halfWindow = 200;
    p.k = -0.5f;
    CImpImage out;
    BinarizeExtNiblack(out, g, &p);
    EXPECT_TRUE(same_pixels(out, reference_ext_niblack(g, p)));
    // A negative half window describes no pixels and is refused.
    p.halfWindow = -1;
    EXPECT_IMP_CODE(BinarizeExtNiblack(out, g, &p), IMP_ERR_INVALID_ARG);
}

TEST(BinarizeExtNiblack, HighEdgeThresholdIsPlainOtsu) {
    BinarizeExtNiblackParam p = *BinarizeExtNiblackDefaultParam();
    // This exceeds the largest response of one gradient direction, 4 * 255 = 1020. With no edges
    // marked, the result has to equal plain Otsu for grey and colour alike.
    p.edgeThreshold = 1024;
    p.otsu.minThreshold = 10;
    for (int bpp : {8, 24}) {
        const CImpImage src = page(150, 90, bpp, 11);
        CImpImage a, b;
        BinarizeOtsu(a, src, &p.otsu);
        with_1_and_4_workers([&] {
            BinarizeExtNiblack(b, src, &p);
            EXPECT_TRUE(same_pixels(a, b)) << bpp;
            return b;
        });
    }
}

TEST(BinarizeExtNiblack, GivenEdgeImageAndColourGrey) {
    const CImpImage g = page(120, 80, 8, 5);
    CImpImage edge(120, 80, 300, 300, 1);
    // Marks rows 0 and 40 by hand, so it is known exactly which rows leave the Otsu path.
    for (LONG x = 0; x < 120; x++) imgtest::set_bit(edge, x, 0, 1), imgtest::set_bit(edge, x, 40, 1);
    CImpImage otsu, out;
    BinarizeOtsu(otsu, g, &BinarizeExtNiblackDefaultParam()->otsu);
    BinarizeExtNiblack(out, g, edge, nullptr);
    for (LONG y = 0; y < 80; y++)
        for (LONG x = 0; x < 120; x++) {
            // Row 0 is marked but must stay white as a border row. Row 40 depends on the local
            // windows and is left unchecked; all other rows must equal Otsu.
            if (y == 0) EXPECT_EQ(bit(out, x, y), 0);
            else if (y != 40) ASSERT_EQ(bit(out, x, y), bit(otsu, x, y)) << x << "," << y;
        }
    // A supplied edge image must match the source in size and, as the next call shows, have 1 bit
    // per pixel.
    EXPECT_IMP_CODE(BinarizeExtNiblack(out, g, CImpImage(119, 80, 300, 300, 1), nullptr), IMP_ERR_INVALID_ARG);
    EXPECT_IMP_CODE(BinarizeExtNiblack(out, g, g, nullptr), IMP_ERR_INVALID_ARG);

    // sliceMode 1: the minimum of the three bytes is the grey.
    CImpImage colour(120, 80, 300, 300, 24), minimum = g.Copy(nullptr, 8);
    for (LONG y = 0; y < 80; y++)
        for (LONG x = 0; x < 120; x++) {
            const BYTE v = g.lp(y)[x];
            // The additions saturate: 250 + 30 becomes 255, where wrapping would give 24 and make
            // this byte the minimum instead of v.
            colour.lp(y)[3 * x] = (BYTE)std::min(255, v + 30);
            colour.lp(y)[3 * x + 1] = v;
            colour.lp(y)[3 * x + 2] = (BYTE)std::min(255, v + 9);
        }
    CImpImage a, b;
    BinarizeExtNiblack(a, colour);
    BinarizeExtNiblack(b, minimum);
    EXPECT_TRUE(same_pixels(a, b));
}

TEST(MakeNiblackEdgeImage, DepthAndSmallImages) {
    CImpImage out;
    EXPECT_IMP_CODE(MakeNiblackEdgeImage(out, flat(8, 8, 24, 0), 120, 8, 248), IMP_ERR_INVALID_ARG);
    CImpImage tiny = flat(2, 9, 8, 0);
    tiny.lp(4)[1] = 255;
    // These limits admit every grey level and nearly any gradient, yet an image two pixels wide
    // has no interior pixel to mark.
    MakeNiblackEdgeImage(out, tiny, 1, -1, 256);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(count_black(out), 0);
    CImpImage step = flat(9, 9, 8, 20);
    fill(step, 5, 0, 8, 8, 200);
    // The step lies between columns 4 and 5. At both, the horizontal gradient is 4 * 180 = 720,
    // above 120, while columns 3 and 6 see equal levels on both sides. Rows 0 and 8 are borders.
    MakeNiblackEdgeImage(out, step, 120, 8, 248);
    for (LONG y = 0; y < 9; y++)
        for (LONG x = 0; x < 9; x++)
            EXPECT_EQ(bit(out, x, y), (y >= 1 && y <= 7 && (x == 4 || x == 5)) ? 1 : 0) << x << "," << y;
}

// ---- Component tree

TEST(BinarizeMvrk, LoneBlobStaysWhite) {
    // One dark square on an even background is not enough to be painted, and neither is an image
    // of a single level.
    CImpImage src = flat(40, 40, 8, 200);
    fill(src, 10, 10, 13, 13, 20);
    CImpImage out;
    BinarizeMvrk(out, src);
    EXPECT_EQ(count_black(out), 0);
    BinarizeMvrk(out, flat(40, 40, 8, 77));
    EXPECT_EQ(count_black(out), 0);
}

TEST(BinarizeMvrk, NestedSquaresPaintTheInnerTwo) {
    // The widths leave 0, 1 and 3 pixels in the last byte of a row.
    for (LONG w : {160, 161, 163}) {
        CImpImage src = flat(w, 160, 8, 220);
        fill(src, 40, 50, 69, 79, 100);
        fill(src, 45, 55, 64, 74, 50);
        fill(src, 50, 60, 59, 69, 20);
        CImpImage out;
        BinarizeMvrk(out, src);
        EXPECT_EQ(out.width, w);
        EXPECT_EQ(out.height, 160);
        for (LONG y = 0; y < 160; y++)
            for (LONG x = 0; x < w; x++)
                ASSERT_EQ(bit(out, x, y), x >= 45 && x <= 64 && y >= 55 && y <= 74) << w << ": " << x << "," << y;
    }
}

TEST(BinarizeMvrk, RefusesBadSources) {
    CImpImage out;
    LONG code = 0;
    EXPECT_NE(text_of([&] { BinarizeMvrk(out, CImpImage()); }, &code).find("BinarizeMvrk: src.img == NULL"),
              std::string::npos);
    EXPECT_EQ(code, IMP_ERR_INVALID_ARG);
    EXPECT_NE(text_of([&] { BinarizeMvrk(out, flat(4, 4, 24, 0)); }).find("BinarizeMvrk: src.bpp() != 8"),
              std::string::npos);
    // Coordinates beyond 16 bits are refused rather than wrapped.
    EXPECT_IMP_CODE(BinarizeMvrk(out, flat(65537, 1, 8, 0)), IMP_ERR_INVALID_ARG);
    // None of the refused calls may leave a partial image behind.
    EXPECT_EQ(out.img, nullptr);
}

// ---- Classic Niblack

CImpBinarizeOld::tag_NIBLACK no_noise_cut() {
    // Works on a copy so that the shared defaults stay as they are. With both noise settings at 0,
    // the output can be compared with reference_black, which has no noise step.
    CImpBinarizeOld::tag_NIBLACK p = *CImpBinarizeOld::getDefNiblackParam();
    p.blackNoise = p.whiteNoise = 0;
    return p;
}

TEST(Niblack, DefaultDecisions) {
    struct Case {
        int background, block;
        int black;
    } cases[] = {{100, 100, 1}, {180, 180, 0}, {200, 90, 1}, {100, 210, 0}};
    for (const Case& c : cases) {
        CImpImage im = flat(30, 30, 8, c.background);
        fill(im, 12, 12, 16, 16, c.block);
        CImpBinarizeOld::Niblack(im);
        ASSERT_EQ(im.bpp(), 1);
        EXPECT_EQ(bit(im, 14, 14), c.black) << c.background << "/" << c.block;
        // The image border stays white even where the same level is black inside, as with the even
        // image of 100.
        EXPECT_EQ(bit(im, 0, 14), 0);
    }
}

TEST(Niblack, WindowSizeAndDepth) {
    CImpBinarizeOld::tag_NIBLACK p = *CImpBinarizeOld::getDefNiblackParam();
    // The window needs a centre pixel and neighbours, so even sizes and sizes below 3 are refused.
    for (int size : {4, 1, 0}) {
        p.windowSize = size;
        CImpImage im = flat(10, 10, 8, 100);
        EXPECT_IMP_CODE(CImpBinarizeOld::Niblack(im, &p), IMP_ERR_INVALID_ARG);
        // A refused call must leave the image in its original depth.
        EXPECT_EQ(im.bpp(), 8);
    }
    p.windowSize = 3;
    CImpImage im = flat(10, 10, 8, 100);
    CImpBinarizeOld::Niblack(im, &p);
    EXPECT_EQ(im.bpp(), 1);
    CImpImage bits(10, 10, 300, 300, 1);
    imgtest::randomize(bits, 1);
    CImpImage before = bits.Copy();
    CImpBinarizeOld::Niblack(bits);
    EXPECT_TRUE(same_pixels(bits, before));
    // Rectangles are inclusive, so the last valid column of a 10-pixel row is 9 and a right edge
    // of 10 lies outside.
    const RECT outside{0, 0, 10, 3};
    CImpImage grey = flat(10, 10, 8, 100);
    EXPECT_IMP_CODE(CImpBinarizeOld::Niblack(grey, nullptr, &outside), IMP_ERR_INVALID_ARG);
}

// Window decision of one pixel, both window variants.
bool reference_black(const CImpImage& g, LONG x, LONG y, const RECT& rc, const CImpBinarizeOld::tag_NIBLACK& p) {
    // The tests run in a fixed order: white level, smoothed white level, black level, and only
    // then the window statistics. The eight neighbours are read without a bounds check, so callers
    // must not pass a border pixel of the image.
    auto px = [&](LONG xx, LONG yy) { return (int)g.lp(yy)[xx]; };
    const int v = px(x, y);
    if (v >= p.whiteLevel) return false;
    int nb = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) nb += (dx || dy) ? px(x + dx, y + dy) : 0;
    // The pixel has weight 4 and its neighbours 8 together; adding 6 rounds the division by 12. A
    // pixel of 150 among neighbours of 210 gives (1680 + 600 + 6) / 12 = 190.
    if (p.smoothTest && (nb + 4 * v + 6) / 12 >= p.whiteLevel) return false;
    if (v <= p.blackLevel) return true;
    // Without a configured flatLevel, the rounded midpoint of the black and white levels is used.
    const int flatLevel = p.flatLevel > 0 ? p.flatLevel : (p.blackLevel + p.whiteLevel + 1) / 2;
    const LONG E = (p.windowSize - 1) / 2;
    struct S {
        int64_t n = 0, sum = 0;
        int mn = 999, mx = -1;
    };
    auto stats = [&](LONG l, LONG t, LONG r, LONG b) {
        S s;
        for (LONG yy = t; yy <= b; yy++)
            for (LONG xx = l; xx <= r; xx++) s.n++, s.sum += px(xx, yy), s.mn = std::min(s.mn, px(xx, yy)), s.mx = std::max(s.mx, px(xx, yy));
        return s;
    };
    S c;
    if (!(p.flags & 1)) {
        // This variant clips the window to the rectangle, so pixels outside it have no influence.
        c = stats(std::max(rc.left, x - E), std::max(rc.top, y - E), std::min(rc.right, x + E), std::min(rc.bottom, y + E));
    } else {
        // Here only the image limits the window, and a side that would leave it shrinks to the
        // pixel itself instead of to the border. With E = 3 and x = 2, the window runs from 2 to
        // 5.
        const LONG l = x - E >= 0 ? x - E : x, r = x + E < g.width ? x + E : x;
        const LONG t = y - E >= 0 ? y - E : y, b = y + E < g.height ? y + E : y;
        c = stats(l, t, r, b);
        if (c.mx - c.mn > p.contrastLevel) {
            // The four quarters all contain the pixel. The one with the smallest spread replaces
            // the full window if its contrast is low enough, and the first wins a tie. Quarters
            // holding just the pixel are skipped, as their spread of 0 would win every time.
            S q[4] = {stats(l, t, x, y), stats(x, t, r, y), stats(l, y, x, b), stats(x, y, r, b)};
            int best = -1;
            for (int i = 0; i < 4; i++)
                if (q[i].n > 1 && (best < 0 || q[i].mx - q[i].mn < q[best].mx - q[best].mn)) best = i;
            if (best >= 0 && q[best].mx - q[best].mn <= p.contrastLevel) c = q[best];
        }
    }
    const int M = (int)((c.sum + c.n / 2) / c.n);
    // In a contrasting window the pixel must be darker than the mean by more than meanOffset; in a
    // flat one the mean alone decides.
    return c.mx - c.mn > p.contrastLevel ? v < M - p.meanOffset : M < flatLevel;
}

TEST(Niblack, MatchesReferenceOnARectangle) {
    const CImpImage src = page(97, 71, 8, 21);
    for (int flags : {0, 1}) {
        CImpBinarizeOld::tag_NIBLACK p = no_noise_cut();
        p.flags = flags;
        p.windowSize = 7;
        const RECT rc{0, 5, 80, 70};  // touches the left and bottom borders
        with_1_and_4_workers([&] {
            CImpImage im = src.Copy();
            CImpBinarizeOld::Niblack(im, &p, &rc);
            // Both ends of the rectangle count: 80 - 0 + 1 = 81 columns and 70 - 5 + 1 = 66 rows.
            EXPECT_EQ(im.width, 81);
            EXPECT_EQ(im.height, 66);
            for (LONG y = 0; y < im.height; y++)
                for (LONG x = 0; x < im.width; x++) {
                    const LONG sx = rc.left + x, sy = rc.top + y;
                    // Only borders of the source are forced white. The rectangle's top row 5 and
                    // right column 80 lie inside the source and follow the normal decision.
                    const bool edge = sx == 0 || sy == 0 || sx == src.width - 1 || sy == src.height - 1;
                    const bool expected = !edge && reference_black(src, sx, sy, rc, p);
                    EXPECT_EQ(bit(im, x, y), expected) << flags << ": " << x << "," << y;
                }
            return im;
        });
    }
}

TEST(Niblack, CleanUpPassesOnlyRemoveWindowPixels) {
    const CImpImage src = page(90, 60, 8, 4);
    CImpBinarizeOld::tag_NIBLACK p = no_noise_cut();
    CImpImage plain = src.Copy();
    CImpBinarizeOld::Niblack(plain, &p);
    // The plain run has these flag bits clear, so any difference between the two images comes from
    // the clean-up passes.
    p.flags = 6;
    CImpImage cleaned = src.Copy();
    CImpBinarizeOld::Niblack(cleaned, &p);
    int removed = 0;
    for (LONG y = 0; y < 60; y++)
        for (LONG x = 0; x < 90; x++) {
            // Cleaning may turn black to white but never the reverse.
            EXPECT_LE(bit(cleaned, x, y), bit(plain, x, y));
            // Interior pixels black by level alone must survive; only those decided by the window
            // may be removed.
            if (src.lp(y)[x] <= p.blackLevel && x > 0 && y > 0 && x < 89 && y < 59 && bit(plain, x, y))
                EXPECT_EQ(bit(cleaned, x, y), 1);
            removed += bit(plain, x, y) - bit(cleaned, x, y);
        }
    // Without at least one removal, the checks above would also pass if the passes did nothing.
    EXPECT_GT(removed, 0);
}

}  // namespace
