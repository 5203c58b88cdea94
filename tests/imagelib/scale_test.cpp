// Reduction by whole factors, resizing and magnification.
#include <algorithm>
#include <cmath>

#include "Thread.h"
#include "transform_test_util.h"

namespace {

using xftest::pixel;
using xftest::same_pixels;
using imgtest::bit;
using xftest::set_pixel;

// ---------------------------------------------------------------------------------------
// Reduce: references pixel by pixel.

// The gap rule on one row, window by window from the right as described.
std::vector<int> gap_rule(const CImpImage& im, LONG y) {
    // The row is taken with its padding because the windows cover whole 32-bit words. The highest
    // window starts at 27 and ends at 31, so no window reaches into the next word.
    const LONG n = im.xbyte * 8;
    std::vector<int> orig(n), out(n);
    // Matches are looked up in orig and written to out, so one replacement cannot create or hide
    // another match.
    for (LONG x = 0; x < n; x++) orig[x] = out[x] = bit(im, x, y);
    // Black, black, white, white, black becomes black, white, white, black, black. The windows
    // start at odd positions, so the gap lies across two pairs and would vanish when each pair is
    // merged. Moving it left by one pixel puts it inside a single pair.
    const int pattern[5] = {1, 1, 0, 0, 1}, repl[5] = {1, 0, 0, 1, 1};
    for (LONG w = 0; w < n; w += 32)
        for (int p = 27; p >= 1; p -= 2) {
            bool match = true;
            for (int i = 0; i < 5; i++) match = match && orig[w + p + i] == pattern[i];
            if (match)
                for (int i = 0; i < 5; i++) out[w + p + i] = repl[i];
        }
    return out;
}

// Expected 1-bit result, with a rule for each factor. Factor 2 merges 2 x 2 blocks, after the gap
// rule if s is not zero. Factor 4 with s of zero makes a block black if any pixel is, and
// otherwise compares the black count of a block grown by c with s. Factor 8 compares the count of
// the plain block with s.
CImpImage reference_reduce_bits(const CImpImage& src, int f, LONG s, LONG c) {
    // Integer division drops incomplete blocks: 203 x 75 by 8 gives 25 x 9.
    CImpImage out(src.width / f, src.height / f, (src.xres + f / 2) / f, (src.yres + f / 2) / f, 1);
    for (LONG i = 0; i < out.height; i++) {
        std::vector<std::vector<int>> rows;
        if (f == 2)
            for (LONG k = 0; k < 2; k++) {
                std::vector<int> r(src.xbyte * 8);
                for (LONG x = 0; x < (LONG)r.size(); x++) r[x] = bit(src, x, 2 * i + k);
                rows.push_back(s ? gap_rule(src, 2 * i + k) : r);
            }
        for (LONG j = 0; j < out.width; j++) {
            bool black = false;
            if (f == 2) {
                black = rows[0][2 * j] | rows[0][2 * j + 1] | rows[1][2 * j] | rows[1][2 * j + 1];
            } else if (f == 4 && s == 0) {
                for (LONG y = 4 * i; y < 4 * i + 4; y++)
                    for (LONG x = 4 * j; x < 4 * j + 4; x++) black = black || bit(src, x, y);
            } else if (f == 4) {
                LONG count = 0;
                // The window grows by c on each side and is clipped at the image border, but the
                // threshold is not lowered to match. With c = 2 the first block counts columns 0
                // to 5 instead of -2 to 5.
                for (LONG y = std::max<LONG>(4 * i - c, 0); y <= std::min<LONG>(4 * i + 3 + c, src.height - 1); y++)
                    for (LONG x = std::max<LONG>(4 * j - c, 0); x <= std::min<LONG>(4 * j + 3 + c, src.width - 1); x++)
                        count += bit(src, x, y);
                // A threshold below zero is met by any count, so the case with s = -3 comes out
                // entirely black.
                black = count >= s;
            } else {
                LONG count = 0;
                for (LONG y = 8 * i; y < 8 * i + 8; y++)
                    for (LONG x = 8 * j; x < 8 * j + 8; x++) count += bit(src, x, y);
                black = count >= s;
            }
            set_pixel(out, j, i, black);
        }
    }
    return out;
}

TEST(Reduce, BitsFollowTheBlockRules) {
    struct Case {
        int f;
        LONG s, c;
    } cases[] = {{2, 0, 0}, {2, 1, 0}, {4, 0, 0}, {4, 1, 0}, {4, 5, 2}, {4, 30, 8},
                 {4, -3, 1}, {8, 0, 0}, {8, 20, 0}, {8, 64, 0}, {8, 65, 0}};
    for (const Case& k : cases) {
        for (double density : {0.05, 0.5}) {
            // Both 203 and 75 are odd, so each of the factors leaves a partial block at the right
            // and bottom.
            CImpImage im = xftest::random_image(203, 75, 1, 7, density);
            // The expected image must be built first because Reduce replaces im in place.
            CImpImage expected = reference_reduce_bits(im, k.f, k.s, k.c);
            im.Reduce(k.f, k.s, k.c);
            EXPECT_TRUE(same_pixels(im, expected)) << k.f << " " << k.s << " " << k.c << " " << density;
            EXPECT_TRUE(imgtest::padding_clear(im));
            EXPECT_EQ(im.xres, expected.xres);
        }
    }
}

TEST(Reduce, GapRuleKeepsATwoPixelGapThatStraddlesTwoPairs) {
    // Pixels 27 to 31 of the first word: black, black, white, white, black.
    CImpImage im = xftest::from_rows({"...........................##..#", "................................"});
    CImpImage plain = im.Copy(), gaps = im.Copy();
    plain.Reduce(2, 0, 0);
    gaps.Reduce(2, 1, 0);
    // Without the gap rule the pairs 26/27, 28/29 and 30/31 each hold a black pixel, so outputs 13
    // to 15 are all black and the gap is gone.
    for (LONG j = 0; j < 16; j++) EXPECT_EQ(pixel(plain, j, 0), j >= 13 ? 1 : 0) << j;
    EXPECT_EQ(pixel(gaps, 13, 0), 1);
    // The rule turns pixel 28 white and pixel 30 black. Pair 28/29 is then white, and its
    // neighbours stay black.
    EXPECT_EQ(pixel(gaps, 14, 0), 0);
    EXPECT_EQ(pixel(gaps, 15, 0), 1);
}

TEST(Reduce, CountedRulesAtTheirExtremes) {
    CImpImage im = xftest::random_image(64, 48, 1, 9, 0.01);
    CImpImage all = im.Copy(), none = im.Copy();
    // A threshold of 0 is met even by a blank block, while 65 is more than the 64 pixels a block
    // has.
    all.Reduce(8, 0, 0);
    none.Reduce(8, 65, 0);
    EXPECT_EQ(all.Count(), 8 * 6);
    EXPECT_EQ(none.Count(), 0);
    CImpImage a = im.Copy(), b = im.Copy();
    // At least one black pixel in a block that is not grown is the same condition as any black
    // pixel, so both settings must agree.
    a.Reduce(4, 1, 0);
    b.Reduce(4, 0, 0);
    EXPECT_TRUE(same_pixels(a, b));
}

TEST(Reduce, PartialBlocksAreDroppedAndResolutionsRounded) {
    CImpImage im(10, 10, 300, 301, 1);
    // Columns and rows 8 and 9 lie outside the two whole blocks in each direction, so the black
    // put there must not reach the result.
    im.Fill(8, 0, 9, 9, 1);
    im.Fill(0, 8, 9, 9, 1);
    im.Reduce(4, 0, 0);
    EXPECT_EQ(im.width, 2);
    EXPECT_EQ(im.height, 2);
    EXPECT_EQ(im.Count(), 0);
    EXPECT_EQ(im.xres, 75);
    // Resolutions are rounded to the nearest whole number: (301 + 2) / 4 = 75 here, and (301 + 1)
    // / 2 = 151 below.
    EXPECT_EQ(im.yres, 75);
    CImpImage g(4, 4, 301, 300, 8);
    g.Reduce(2, 0, 0);
    EXPECT_EQ(g.xres, 151);
    EXPECT_EQ(g.yres, 150);
}

TEST(Reduce, GreyAndColourHalveByMeanOrTopLeft) {
    CImpImage g(4, 2, 300, 300, 8);
    const BYTE v[2][4] = {{0, 0, 0, 1}, {0, 1, 0, 1}};
    for (LONG y = 0; y < 2; y++)
        for (LONG x = 0; x < 4; x++) g.lp(y)[x] = v[y][x];
    CImpImage mean = g.Copy(), corner = g.Copy();
    mean.Reduce(2, 0, 0);
    EXPECT_EQ(mean.lp(0)[0], 0);  // 0, 0, 0, 1: (1 + 2) / 4
    EXPECT_EQ(mean.lp(0)[1], 1);  // 0, 1, 0, 1: (2 + 2) / 4
    // On 8-bit and 24-bit images a nonzero second argument selects the top left pixel of each
    // block instead of the mean; its size does not matter, as the 7 further down shows.
    corner.Reduce(2, 1, 0);
    EXPECT_EQ(corner.lp(0)[0], 0);
    EXPECT_EQ(corner.lp(0)[1], 0);

    for (int bpp : {8, 24}) {
        CImpImage im = xftest::random_image(37, 23, bpp, 12);
        const CImpImage src = im.Copy();
        CImpImage tl = im.Copy();
        im.Reduce(2, 0, 0);
        tl.Reduce(2, 7, 0);
        ASSERT_EQ(im.width, 18);
        ASSERT_EQ(im.height, 11);
        const int px = bpp / 8;
        for (LONG y = 0; y < 11; y++)
            for (LONG x = 0; x < 18; x++)
                for (int c = 0; c < px; c++) {
                    // a and b point at one colour byte in the upper and lower source row. Adding
                    // px reaches the same colour of the right neighbour, not the next byte of the
                    // same pixel.
                    const BYTE* a = src.lp(2 * y) + 2 * x * px + c;
                    const BYTE* b = src.lp(2 * y + 1) + 2 * x * px + c;
                    ASSERT_EQ(im.lp(y)[x * px + c], (a[0] + a[px] + b[0] + b[px] + 2) / 4);
                    ASSERT_EQ(tl.lp(y)[x * px + c], a[0]);
                }
        // The bytes behind the last pixel of a row are white, as in a newly made image.
        for (LONG y = 0; y < 11; y++)
            for (LONG x = 18 * px; x < im.xbyte; x++) ASSERT_EQ(im.lp(y)[x], 0xFF);
    }
}

TEST(Reduce, UnknownFactorsAndWideWindowsRaiseAndKeepTheImage) {
    CImpImage g = xftest::random_image(16, 16, 8, 1);
    const CImpImage g0 = g.Copy();
    EXPECT_IMP_CODE(g.Reduce(4, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(g.Reduce(0, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(g.Reduce(-2, 0, 0), 0xE0002401);
    EXPECT_TRUE(same_pixels(g, g0));
    CImpImage b = xftest::random_image(64, 64, 1, 1);
    const CImpImage b0 = b.Copy();
    EXPECT_IMP_CODE(b.Reduce(3, 0, 0), 0xE0002401);
    // A growth of 8 is accepted in the block test above, so 9 is the first value too large.
    EXPECT_IMP_CODE(b.Reduce(4, 2, 9), 0xE0002401);
    EXPECT_IMP_CODE(b.Reduce(4, 2, -1), 0xE0002401);
    EXPECT_TRUE(same_pixels(b, b0));
    b.Reduce(4, 0, 9);  // the window growth only counts with a threshold
    EXPECT_EQ(b.width, 16);
    CImpImage empty;
    // Even factor 1, which leaves other images alone, raises on an empty one.
    EXPECT_IMP_CODE(empty.Reduce(1, 0, 0), 0xE0002401);
    // Factor 1 keeps the very buffer.
    const CImpImage shared(g);
    g.Reduce(1, 5, 5);
    // Eq compares buffers, so this proves that nothing was reallocated and that the other two
    // arguments were ignored.
    EXPECT_TRUE(g.Eq(shared));
}

// ---------------------------------------------------------------------------------------
// Resize: references pixel by pixel.

// Box n over the whole image, then sampled.
CImpImage reference_box_sample(const CImpImage& S, LONG dw, LONG dh, int n) {
    const LONG sw = S.width, sh = S.height;
    // How far the box reaches to the left of and above the sampled pixel. Boxes of 3 and 5 are
    // centred, with g = 1 and 2, while a box of 2 has g = 0 and reaches right and down.
    const int g = (n + 1) / 2 - 1;
    CImpImage D(dw, dh, S.xres, S.yres, S.bpp());
    const int px = S.bpp() == 24 ? 3 : 1;
    for (LONG y = 0; y < dh; y++)
        for (LONG x = 0; x < dw; x++) {
            // The products are formed in 64 bits so that large sizes do not overflow. The division
            // rounds down: from 80 to 40, column 3 samples column 6.
            const LONG sx = (LONG)((int64_t)x * sw / dw), sy = (LONG)((int64_t)y * sh / dh);
            const LONG x0 = std::max<LONG>(sx - g, 0), x1 = std::min<LONG>(sx - g + n - 1, sw - 1);
            const LONG y0 = std::max<LONG>(sy - g, 0), y1 = std::min<LONG>(sy - g + n - 1, sh - 1);
            // At the border this counts just the pixels inside the image, so the mean is not
            // pulled down by missing ones.
            const LONG cnt = (x1 - x0 + 1) * (y1 - y0 + 1);
            if (S.bpp() == 1) {
                LONG black = 0;
                for (LONG yy = y0; yy <= y1; yy++)
                    for (LONG xx = x0; xx <= x1; xx++) black += bit(S, xx, yy);
                // A black sampled pixel stays black whatever surrounds it. Otherwise half of the
                // box is enough, so 2 of 4 gives black.
                set_pixel(D, x, y, bit(S, sx, sy) || 2 * black >= cnt);
                continue;
            }
            for (int c = 0; c < px; c++) {
                LONG sum = 0;
                for (LONG yy = y0; yy <= y1; yy++)
                    for (LONG xx = x0; xx <= x1; xx++) sum += S.lp(yy)[xx * px + c];
                // The mean is cut off, not rounded, unlike the mean that Reduce forms.
                D.lp(y)[x * px + c] = (BYTE)(sum / cnt);
            }
        }
    return D;
}

// The bilinear blend in exact arithmetic: fx = a / dw, fy = b / dh, the value
// (BR fx + BL (1 - fx)) fy + (TR fx + TL (1 - fx)) (1 - fy) + 0.5 truncated.
CImpImage reference_bilinear(const CImpImage& S, LONG dw, LONG dh) {
    const LONG sw = S.width, sh = S.height;
    CImpImage D(dw, dh, S.xres, S.yres, S.bpp());
    const int px = S.bpp() == 24 ? 3 : 1;
    auto val = [&](LONG x, LONG y, int c) -> int64_t { return S.bpp() == 1 ? bit(S, x, y) : S.lp(y)[x * px + c]; };
    for (LONG y = 0; y < dh; y++)
        for (LONG x = 0; x < dw; x++) {
            const LONG j = (LONG)((int64_t)x * sw / dw), h = (LONG)((int64_t)y * sh / dh);
            // These remainders are the numerators of the blend weights. From width 2 to 4, x = 1
            // gives j = 0 and a = 2, a weight of 2/4 for the right neighbour.
            const int64_t a = (int64_t)x * sw % dw, b = (int64_t)y * sh % dh;
            for (int c = 0; c < (S.bpp() == 1 ? 1 : px); c++) {
                const int64_t TL = val(j, h, c);
                // Without a right neighbour the left value is used again, and without a row below
                // the upper value is. The last column and row are therefore repeated, not faded
                // out.
                const int64_t TR = j + 1 < sw ? val(j + 1, h, c) : TL;
                const int64_t BL = h + 1 < sh ? val(j, h + 1, c) : TL;
                const int64_t BR = h + 1 < sh ? (j + 1 < sw ? val(j + 1, h + 1, c) : BL) : TL;
                const int64_t num = (BR * a + BL * (dw - a)) * b + (TR * a + TL * (dw - a)) * (dh - b);
                const int64_t den = (int64_t)dw * dh;
                // Adds one half and truncates without fractions: a blend of exactly 127.5 becomes
                // 128.
                const int t = (int)std::min<int64_t>((2 * num + den) / (2 * den), 255);
                // A 1-bit pixel has the values 0 and 1, so t is nonzero once the blend reaches one
                // half.
                if (S.bpp() == 1)
                    set_pixel(D, x, y, t != 0);
                else
                    D.lp(y)[x * px + c] = (BYTE)t;
            }
        }
    return D;
}

TEST(Resize, ReductionsBoxAndSampleOthersResampleBilinearly) {
    struct Case {
        LONG sw, sh, dw, dh;
        // For these cases the box is the larger of sw / dw and sh / dh in whole numbers. 90 x 40
        // to 45 x 13 has factors 2 and 3 and uses 3. Where both are below 2, as in 60 x 45 to 40 x
        // 30, the bilinear blend applies.
        int box;  // 0: bilinear
    } cases[] = {
        {80, 60, 40, 30, 2}, {81, 61, 27, 20, 3}, {100, 50, 20, 50, 5}, {90, 40, 45, 13, 3},
        {40, 30, 70, 50, 0}, {60, 45, 40, 30, 0}, {30, 20, 31, 19, 0},  {7, 5, 16, 3, 0},
        // A scan to 200 dpi and others of no whole factor, rows long enough for word reads.
        {613, 407, 408, 271, 0}, {301, 211, 200, 141, 0}, {97, 33, 64, 23, 0}, {5, 4, 3, 3, 0},
        // Halves across and thirds down: blends that fall exactly on .5 along whole rows.
        {120, 30, 240, 45, 0},
    };
    for (int bpp : {1, 8, 24}) {
        for (const Case& c : cases) {
            CImpImage im = xftest::random_image(c.sw, c.sh, bpp, 3, 0.4);
            CImpImage expected = c.box ? reference_box_sample(im, c.dw, c.dh, c.box) : reference_bilinear(im, c.dw, c.dh);
            im.Resize(c.dw, c.dh);
            EXPECT_TRUE(same_pixels(im, expected)) << bpp << ": " << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
            // Unlike Reduce, Resize leaves the resolutions as they were.
            EXPECT_EQ(im.xres, 300);
            EXPECT_EQ(im.yres, 200);
        }
    }
}

TEST(Resize, DestinationsTooWideForThe32BitSumsBlendAlike) {
    CImpImage im = xftest::random_image(5, 2, 8, 6);
    const CImpImage src = im.Copy();
    // 255 x 9000001 is 2295000255, more than a signed 32-bit number can hold.
    const LONG dw = 9000001;  // 255 x dw leaves 31 bits
    im.Resize(dw, 3);
    // The large step checks about 2000 columns per row, which keeps the run short while still
    // reaching all five source columns.
    for (LONG y = 0; y < 3; y++)
        for (LONG x = 0; x < dw; x += 4493) {
            const int64_t j = (int64_t)x * 5 / dw, a = (int64_t)x * 5 % dw, b = (int64_t)y * 2 % 3;
            const int64_t h = (int64_t)y * 2 / 3;
            auto v = [&](int64_t c, int64_t r) -> int64_t { return src.lp((LONG)r)[c]; };
            // The last source column has no right neighbour and blends with itself.
            const int64_t jr = j + 1 < 5 ? j + 1 : j;
            const int64_t TL = v(j, h), TR = v(jr, h), BL = h + 1 < 2 ? v(j, h + 1) : TL, BR = h + 1 < 2 ? v(jr, h + 1) : TL;
            const int64_t num = (BR * a + BL * (dw - a)) * b + (TR * a + TL * (dw - a)) * (3 - b);
            const int64_t den = (int64_t)dw * 3;
            ASSERT_EQ(im.lp(y)[x], std::min<int64_t>((2 * num + den) / (2 * den), 255)) << x << "," << y;
        }
}

TEST(Resize, LargeReductionsGoThroughHalfTheFactor) {
    for (int bpp : {1, 8, 24}) {
        const CImpImage src = xftest::random_image(120, 30, bpp, 5, 0.5);
        // By 12 in width: an image of width 120 / 6, which itself comes from 120 / 3.
        CImpImage direct = src.Copy(), staged = src.Copy();
        // The factor 12 is halved to 6 and then to 3, so the stages are 40, 20 and 10. Each stage
        // loses precision, so equal pixels show that the same intermediate sizes were used.
        direct.Resize(10, 30);
        staged.Resize(40, 30);
        staged.Resize(20, 30);
        staged.Resize(10, 30);
        EXPECT_TRUE(same_pixels(direct, staged)) << bpp;
    }
}

TEST(Resize, DoublingPaths) {
    // 1-bit: every pixel a 2 x 2 block.
    CImpImage b = xftest::random_image(3, 2, 1, 4);
    const CImpImage b0 = b.Copy();
    b.Resize(6, 4);
    for (LONG y = 0; y < 4; y++)
        for (LONG x = 0; x < 6; x++) EXPECT_EQ(pixel(b, x, y), pixel(b0, x / 2, y / 2));
    // 33 pixels with a wide stride: only the bytes that hold pixels are doubled.
    std::vector<uint32_t> raw(64 * 3);
    std::mt19937 gen(2);
    for (auto& w : raw) w = gen();
    // Each row holds 256 bytes of random bits, of which just 33 belong to the image. The rest must
    // neither widen the result nor show up in its padding.
    IMP_IMAGE desc = {reinterpret_cast<BYTE*>(raw.data()), 33, 3, 256, 300, 300};
    CImpImage wide(desc, 1);
    wide.Magnify(2);
    EXPECT_EQ(wide.width, 66);
    // 66 pixels need nine bytes, rounded up to twelve.
    EXPECT_EQ(wide.xbyte, 12);
    for (LONG y = 0; y < 6; y++)
        for (LONG x = 0; x < 66; x++) EXPECT_EQ(pixel(wide, x, y), bit(desc, x / 2, y / 2));
    EXPECT_TRUE(imgtest::padding_clear(wide));

    // 8-bit: halves between pixels, the last column and row repeated.
    CImpImage g(2, 1, 300, 300, 8);
    g.lp(0)[0] = 0;
    g.lp(0)[1] = 100;
    // Column 1 is the mean of 0 and 100, and column 3 has no right neighbour and repeats 100.
    g.Resize(4, 2);
    for (LONG y = 0; y < 2; y++) {
        EXPECT_EQ(g.lp(y)[0], 0);
        EXPECT_EQ(g.lp(y)[1], 50);
        EXPECT_EQ(g.lp(y)[2], 100);
        EXPECT_EQ(g.lp(y)[3], 100);
    }
    CImpImage g3 = xftest::random_image(5, 3, 8, 6);
    const CImpImage s3 = g3.Copy();
    g3.Magnify(2);
    for (LONG x = 0; x < 5; x++) {
        // Doubling 8-bit images in both directions cuts the mean off, so 0 and 255 would give 127.
        // The general blend rounds and gives 128, as the next test shows.
        EXPECT_EQ(g3.lp(1)[2 * x], (s3.lp(0)[x] + s3.lp(1)[x]) / 2);
        // Row 5 has no source row below it, so it repeats the last one.
        EXPECT_EQ(g3.lp(5)[2 * x], s3.lp(2)[x]);
    }
    // 24-bit doubles by the general rule.
    CImpImage c = xftest::random_image(9, 7, 24, 6);
    CImpImage expected = reference_bilinear(c, 18, 14);
    c.Magnify(2);
    EXPECT_TRUE(same_pixels(c, expected));
}

TEST(Resize, EdgeCasesOfTheRules) {
    // Enlarging 0, 255 over two rows: 255 x 0.5 + 0.5 truncated.
    CImpImage g(2, 2, 300, 300, 8);
    for (LONG y = 0; y < 2; y++) {
        g.lp(y)[0] = 0;
        g.lp(y)[1] = 255;
    }
    // Only the width doubles here, so the general blend is used: at column 1 it gives 255 x 0.5 +
    // 0.5 = 128.
    g.Resize(4, 2);
    for (LONG y = 0; y < 2; y++) {
        EXPECT_EQ(g.lp(y)[0], 0);
        EXPECT_EQ(g.lp(y)[1], 128);
        EXPECT_EQ(g.lp(y)[2], 255);
        EXPECT_EQ(g.lp(y)[3], 255);
    }
    // Box of 3 at the sampled pixel (3, 3): five black neighbours make it black, four not.
    for (int black : {4, 5}) {
        CImpImage b(9, 9, 300, 300, 1);
        // The sampled pixel itself is left white, because a black one would decide the result
        // alone. Of the nine pixels five are enough, as 2 * 5 >= 9, and four are not, as 2 * 4 <
        // 9.
        const POINT around[8] = {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}};
        for (int i = 0; i < black; i++) imgtest::set_bit(b, around[i].x, around[i].y, 1);
        b.Resize(3, 3);
        EXPECT_EQ(pixel(b, 1, 1), black == 5 ? 1 : 0) << black;
    }
    // A line in a column the sampling skips is lost.
    CImpImage line(30, 30, 300, 300, 1);
    // Columns 0, 3, 6 and so on are sampled. The box around column 3 does contain column 4, but
    // the line fills just a third of it.
    line.Fill(4, 0, 4, 29, 1);
    line.Resize(10, 10);
    EXPECT_EQ(line.Count(), 0);
}

TEST(Resize, SameSizeArgumentsAndResolutions) {
    CImpImage im = xftest::random_image(20, 10, 8, 1);
    // This copy shares the buffer, so Eq can show whether a call that changes nothing left it in
    // place.
    const CImpImage shared(im);
    im.Resize(20, 10);
    EXPECT_TRUE(im.Eq(shared));
    im.Magnify(1);
    EXPECT_TRUE(im.Eq(shared));
    EXPECT_IMP_CODE(im.Resize(0, 10), 0xE0002401);
    EXPECT_IMP_CODE(im.Resize(10, -1), 0xE0002401);
    EXPECT_IMP_CODE(im.Magnify(0), 0xE0002401);
    // 20 x 2^30 does not fit in 32 bits, so the new width must be refused instead of wrapping.
    EXPECT_IMP_CODE(im.Magnify(1 << 30), 0xE0002401);
    CImpImage empty;
    EXPECT_IMP_CODE(empty.Resize(5, 5), 0xE0002401);
    im.Resize(7, 31);
    EXPECT_EQ(im.xres, 300);
    EXPECT_EQ(im.yres, 200);
    // The resized image has moved to a new buffer, and the earlier sharer keeps the old one with
    // its width of 20.
    EXPECT_FALSE(im.Eq(shared));
    EXPECT_EQ(shared.width, 20);
}

TEST(Resize, ResultsMatchWithOneAndFourWorkers) {
    struct Case {
        LONG dw, dh;
    } cases[] = {{150, 100}, {75, 50}, {50, 33}, {20, 100}, {400, 250}, {301, 199}};
    for (int bpp : {1, 8, 24}) {
        const CImpImage src = xftest::random_image(300, 200, bpp, 8, 0.3);
        for (const Case& c : cases)
            EXPECT_TRUE(xftest::same_with_1_and_4_workers([&] {
                // The lambda runs once for each worker count, so it must start from a fresh copy;
                // resizing a captured image would start the second run from the first result.
                CImpImage im = src.Copy();
                im.Resize(c.dw, c.dh);
                return im;
            })) << bpp << " " << c.dw << "x" << c.dh;
    }
}

TEST(Resize, AWorkerThatCannotStartRaisesAndKeepsTheImage) {
    ImpMultiSupport::SetMaxThread(4);
    // Lets even this small image be divided among workers, so that the creation of a worker is
    // actually reached.
    imp_util::set_min_work_per_worker(1);  // reset after the test
    CImpImage im = xftest::random_image(200, 200, 8, 8);
    const CImpImage before = im.Copy();
    ThreadKitTest::FailCreateAfter(1);
    // The code differs from the 0xE0002401 of refused arguments. EXPECT lets the test go on after
    // a mismatch, so the injected failure is still switched off on the next line.
    EXPECT_IMP_CODE(im.Resize(90, 90), 0xE0002402);
    ThreadKitTest::FailCreateAfter(-1);
    // The result must replace the image only once all the work has succeeded.
    EXPECT_TRUE(same_pixels(im, before));
}

}  // namespace
