// Skew estimation and deskew.
#include <cmath>

#include "transform_test_util.h"

namespace {

using xftest::pixel;
using xftest::same_pixels;
using imgtest::bit;

// Lines of text-like blocks (some with a hole) whose rows go down by `slope` per pixel to
// the right, drawn sheared so that every stroke edge has the slope.
CImpImage text_page(LONG w, LONG h, double slope, LONG x0, LONG x1, unsigned seed) {
    CImpImage im(w, h, 300, 300, 1);
    // The fixed seed gives the same page on every run. The order of the gen() calls is part of
    // that: moving one changes all blocks after it.
    std::mt19937 gen(seed);
    // Lines lie 44 rows apart and blocks are 20 to 23 rows tall, so at least 21 blank rows part
    // two lines.
    for (LONG top = 60; top + 30 < h - 10; top += 44) {
        LONG x = x0;
        int inWord = 0;
        while (x < x1) {
            const LONG cw = 12 + (LONG)(gen() % 12), ch = 20 + (LONG)(gen() % 4);
            if (x + cw > x1) break;
            const bool hole = gen() % 3 == 0;
            for (LONG cx = x; cx < x + cw; cx++) {
                // The shift is worked out per column, not per block, which slants the block edges
                // too. With slope 0.01 column 250 moves down by 2 rows; with -0.01 floor gives -3,
                // so it moves up by 3.
                const LONG off = (LONG)std::floor(cx * slope);
                for (LONG v = top; v < top + ch; v++) {
                    // The hole leaves a frame 4 columns wide at the sides and 5 rows high at top
                    // and bottom.
                    if (hole && cx > x + 3 && cx < x + cw - 4 && v > top + 4 && v < top + ch - 5) continue;
                    // Sheared rows may leave the image, hence the clipping below.
                    const LONG y = v + off;
                    if (y >= 0 && y < h) imgtest::set_bit(im, cx, y, 1);
                }
            }
            x += cw + 4 + (LONG)(gen() % 4);
            // Every fifth block ends a word: the usual gap of 4 to 7 columns grows to 22 to 25.
            if (++inWord == 5) {
                x += 18;
                inWord = 0;
            }
        }
    }
    return im;
}

const double kPi = 3.14159265358979323846;

TEST(Skew, TextLinesGoingDownGiveTheirAngleAndGoingUpItsNegative) {
    const double expected = std::atan(0.01) * 180 / kPi;  // 0.573 degrees
    for (double sign : {1.0, -1.0}) {
        CImpImage page = text_page(1600, 900, 0.01 * sign, 40, 1560, 5);
        // 99 is far from any expected angle, so an output that was never written fails the check.
        double skew = 99;
        EXPECT_EQ(page.getSkew(&skew), 1);
        EXPECT_NEAR(skew, sign * expected, 0.2) << sign;
    }
}

TEST(Skew, LevelBarsGiveZeroAndABlankPageNoEstimate) {
    CImpImage bars(1200, 400, 300, 300, 1);
    for (LONG y = 60; y + 4 < 380; y += 16) {
        bars.Fill(100, y, 599, y + 3, 1);
        bars.Fill(650, y, 1149, y + 3, 1);
    }
    double skew = 99;
    EXPECT_EQ(bars.getSkew(&skew), 1);
    EXPECT_NEAR(skew, 0.0, 0.2);

    CImpImage blank(1200, 400, 300, 300, 1);
    skew = 99;
    // With nothing to measure the result is 0, and the output is set to 0.0 rather than left at
    // 99.
    EXPECT_EQ(blank.getSkew(&skew), 0);
    EXPECT_EQ(skew, 0.0);
}

TEST(Skew, WholeImageRequestDropsA32PixelMarginOnSidesOf256OrMore) {
    // 300 x 200: columns 32 to 267 (read as whole bytes, so to 271), every row.
    CImpImage page = text_page(300, 200, 0.01, 40, 260, 9);
    // Random dashes act as noise in the margins: the left ones stay within columns 0 to 31, and
    // the right ones start at 272, just after the last byte that is read. If the estimate used
    // them, whole and within would differ.
    std::mt19937 gen(3);
    for (int i = 0; i < 60; i++) {
        const LONG y = (LONG)(gen() % 200), len = 8 + (LONG)(gen() % 20);
        const LONG left = (LONG)(gen() % (32 - 8));
        page.Fill(left, y, std::min<LONG>(left + len, 31), y, 1);
        const LONG right = 272 + (LONG)(gen() % 20);
        page.Fill(right, y, std::min<LONG>(right + len, 299), y, 1);
    }
    // almostWhole stops one row short of the full image, so it counts as a rectangle asked for and
    // keeps its side margins.
    const RECT inner = {32, 0, 267, 199}, almostWhole = {0, 0, 299, 198};
    double whole = 0, within = 0, wider = 0;
    const int rw = page.getSkew(&whole), ri = page.getSkew(&within, &inner), rr = page.getSkew(&wider, &almostWhole);
    EXPECT_EQ(rw, 1);
    EXPECT_EQ(rw, ri);
    EXPECT_EQ(whole, within);
    // The strips outside the margin do count when they are inside the rectangle asked for.
    EXPECT_TRUE(rr != rw || wider != whole);

    // Rows are not cut below 256 rows: lines in the top 32 rows alone are found.
    CImpImage top(300, 200, 300, 300, 1);
    // The bars end at row 27, so a 32-row margin at the top would leave nothing to measure.
    for (LONG y = 2; y < 30; y += 6) top.Fill(40, y, 260, y + 1, 1);
    double s = 99;
    EXPECT_EQ(top.getSkew(&s), 1);
    EXPECT_NEAR(s, 0.0, 0.2);
}

TEST(Skew, BadImageOrRectangleRaises) {
    CImpImage empty;
    double skew = 5;
    EXPECT_IMP_CODE(empty.getSkew(&skew), 0xE0002401);
    CImpImage page(100, 100, 300, 300, 1);
    // Rectangles include their right and bottom edges, so 100 is one past the last column, 99.
    const RECT bad = {10, 10, 100, 20};
    EXPECT_IMP_CODE(page.getSkew(&skew, &bad), 0xE0002401);
}

TEST(Skew, DeskewByTheEstimateLevelsThePage) {
    CImpImage page = text_page(1600, 900, 0.012, 40, 1560, 11);
    double skew = 0;
    ASSERT_EQ(page.getSkew(&skew), 1);
    // The slope 0.012 is about 0.69 degrees. The lower bound makes sure there is a real tilt to
    // remove before the levelled page is judged.
    ASSERT_GT(skew, 0.4);
    // getSkew gives degrees and deskew takes radians. The sign is passed on unchanged: a positive
    // estimate is undone by a positive angle.
    page.deskew(skew * kPi / 180, 1.0, 0);
    double after = 99;
    ASSERT_EQ(page.getSkew(&after), 1);
    EXPECT_NEAR(after, 0.0, 0.2);

    // The same through an 8-bit copy, read back as bits.
    CImpImage grey = text_page(1600, 900, 0.012, 40, 1560, 11).Copy(nullptr, 8);
    grey.deskew(skew * kPi / 180);
    CImpImage bits(grey.width, grey.height, 300, 300, 1);
    // Set bits became dark in the 8-bit copy, so values below 128 turn back into 1.
    for (LONG y = 0; y < grey.height; y++)
        for (LONG x = 0; x < grey.width; x++) imgtest::set_bit(bits, x, y, grey.lp(y)[x] < 128);
    ASSERT_EQ(bits.getSkew(&after), 1);
    EXPECT_NEAR(after, 0.0, 0.2);
}

// ---------------------------------------------------------------------------------------
// deskew: the grey path against the inverse map pixel by pixel.

CImpImage reference_deskew_grey(const CImpImage& src, double angle) {
    const LONG w = src.width, h = src.height;
    const int px = src.bpp() / 8;
    // Pixels whose source position falls outside the image are skipped below and keep what Dup put
    // there.
    CImpImage out = src.Dup();
    const int64_t cx = w / 2, cy = h / 2;
    // Sine and cosine are held as whole 65536ths, and the casts cut towards zero. The expected
    // pixels depend on this exact rounding.
    const int64_t S = (int64_t)(std::sin(angle) * 65536), C = (int64_t)(std::cos(angle) * 65536);
    for (LONG y = 0; y < h; y++) {
        for (LONG x = 0; x < w; x++) {
            // Each output pixel looks up where it came from: its offset from the centre is rotated
            // and added to the centre, in 65536ths of a pixel. Going from output to source leaves
            // no gaps.
            const int64_t sx = 65536 * cx + C * (x - cx) - S * (y - cy);
            const int64_t sy = 65536 * cy + S * (x - cx) + C * (y - cy);
            // Division cuts towards zero, so positions less than one pixel outside the top or left
            // edge still count as index 0. For sx = -1, ix is 0 while the masked fraction is
            // 65535, which selects the right-hand neighbour.
            const int64_t ix = sx / 65536, iy = sy / 65536;
            if (ix < 0 || ix >= w || iy < 0 || iy >= h) continue;
            const int fx = (int)(sx & 0xFFFF), fy = (int)(sy & 0xFFFF);
            // The fraction is sorted into thirds: 0 to 21844, 21845 to 43690, and the rest. Half a
            // pixel, 32768, falls in the middle third.
            const int tx = fx <= 21844 ? 0 : fx <= 43690 ? 1 : 2, ty = fy <= 21844 ? 0 : fy <= 43690 ? 1 : 2;
            // At the last column or row the neighbour is the pixel itself, so nothing beyond the
            // image is read.
            const LONG rx = ix + 1 < w ? (LONG)ix + 1 : (LONG)ix, dy = iy + 1 < h ? (LONG)iy + 1 : (LONG)iy;
            for (int c = 0; c < px; c++) {
                const int P = src.lp((LONG)iy)[ix * px + c], R = src.lp((LONG)iy)[rx * px + c];
                const int D = src.lp(dy)[ix * px + c], Q = src.lp(dy)[rx * px + c];
                int v;
                // The outer thirds take the nearer pixel and the middle third a rounded mean of
                // two, or of four when both directions are in the middle. For P = 10 and R = 13
                // the mean is (10 + 13 + 1) >> 1 = 12.
                if (ty == 0) v = tx == 0 ? P : tx == 1 ? (P + R + 1) >> 1 : R;
                else if (ty == 1) v = tx == 0 ? (P + D + 1) >> 1 : tx == 1 ? (P + R + D + Q + 2) >> 2 : (R + Q + 1) >> 1;
                else v = tx == 0 ? D : tx == 1 ? (D + Q + 1) >> 1 : Q;
                out.lp(y)[x * px + c] = (BYTE)v;
            }
        }
    }
    return out;
}

TEST(Deskew, GreyAndColourFollowTheInverseMap) {
    for (int bpp : {8, 24}) {
        for (double angle : {0.3, -0.05, 0.026, -0.0131, 0.0004, 1.2, -1.5707963267948966}) {
            CImpImage im = xftest::random_image(261, 147, bpp, 17);
            // Must be computed first, as deskew changes im in place.
            CImpImage expected = reference_deskew_grey(im, angle);
            im.deskew(angle, 3.0, 1);  // k and black play no part
            EXPECT_TRUE(same_pixels(im, expected)) << bpp << " " << angle;
        }
    }
}

TEST(Deskew, GreyAngleZeroKeepsThePixelsAndBeyondAQuarterTurnRaises) {
    CImpImage im = xftest::random_image(50, 30, 8, 4);
    const CImpImage before = im.Copy();
    im.deskew(0.0);
    EXPECT_TRUE(same_pixels(im, before));
    EXPECT_IMP_CODE(im.deskew(2.0), 0xE0002401);
    CImpImage colour = xftest::random_image(9, 9, 24, 4);
    EXPECT_IMP_CODE(colour.deskew(-2.0), 0xE0002401);
    // NAN compares false with everything, so a plain test for "greater than the limit" would let
    // it through.
    EXPECT_IMP_CODE(colour.deskew(NAN), 0xE0002401);
    EXPECT_TRUE(same_pixels(im, before));
}

TEST(Deskew, GreyPositionsStayExactOnPagesWiderThan32767) {
    // 65536 x the centre column alone overflows 32 bits here.
    CImpImage im = xftest::random_image(40000, 3, 8, 8);
    const CImpImage before = im.Copy();
    im.deskew(0.0);
    EXPECT_TRUE(same_pixels(im, before));
    CImpImage turned = xftest::random_image(40000, 3, 8, 8);
    // Here the sine is cut to 0 and the cosine to 65535, so the position drifts by 1/65536 per
    // column from the centre. At column 0 the fraction is 20000, still in the first third, so the
    // pixel there stays the same.
    CImpImage expected = reference_deskew_grey(turned, 0.00001);
    turned.deskew(0.00001);
    EXPECT_TRUE(same_pixels(turned, expected));
}

// ---------------------------------------------------------------------------------------
// deskew: the 1-bit path against the two shears walked pixel by pixel.

CImpImage reference_deskew_bits(const CImpImage& src, double angle, double k, int black) {
    const LONG H = src.height;
    // Padding columns are sheared along with the pixels: 70 pixels in rows of 12 bytes count as 96
    // columns.
    const int64_t nbits = (int64_t)src.xbyte * 8;
    // Bit rows of the source's stride: the whole stride takes part.
    const size_t bytes = (size_t)src.xbyte * H;
    // ib holds the source, wb the result of the horizontal shear, and ob that of the vertical one.
    // Set bits are only ever added to wb and ob, so both must start clear.
    std::vector<BYTE> ib(bytes), wb(bytes, 0), ob(bytes, 0);
    for (LONG y = 0; y < H; y++) std::memcpy(&ib[(size_t)y * src.xbyte], src.lp(y), (size_t)src.xbyte);
    // The image works directly on the vector's memory, so the three vectors must outlive the
    // images bound to them and must not be resized.
    auto bind = [&](std::vector<BYTE>& b) {
        IMP_IMAGE d = {b.data(), src.width, H, src.xbyte, src.xres, src.yres};
        return CImpImage(d, 1);
    };
    CImpImage im = bind(ib), work = bind(wb), out = bind(ob);
    // The black fill makes the padding bits of the last word of pixels black.
    if (black && src.width % 32)
        for (LONG y = 0; y < H; y++)
            for (int64_t x = src.width; x < (src.width / 32 + 1) * 32; x++) imgtest::set_bit(im, (LONG)x, y, 1);
    const double sn = std::sin(angle), cs = std::cos(angle);
    const int64_t h = (int64_t)(16384 * cs);
    auto setb = [](CImpImage& i, int64_t x, int64_t y) { imgtest::set_bit(i, (LONG)x, (LONG)y, 1); };
    for (LONG y = 0; y < H; y++) {
        // The first shear moves row y sideways by y x sin / k, cut towards zero. With angle 0.1
        // and k = 1, row 50 moves by 4 columns (4.99 before the cut).
        const int64_t s = (int64_t)(y * sn / k);
        for (int64_t x = 0; x < nbits; x++) {
            if (!bit(im, (LONG)x, y)) continue;
            // Columns are also squeezed by the cosine, so several source bits can land on one
            // target and are merged. As t never falls while x grows, a target past the end stops
            // the row, but a negative one may still be followed by valid ones.
            const int64_t t = s + (int64_t)std::floor((double)x * h / 16384);
            if (t < 0) continue;
            if (t >= nbits) break;
            setb(work, t, y);
        }
        if (black) {
            // Blackens what the shifted row leaves free on both sides. With angle 0.5, h is 14378,
            // so 96 columns shrink to 84 and a row with s = 0 is black from column 84 on.
            for (int64_t x = 0; x < s && x < nbits; x++) setb(work, x, y);
            for (int64_t x = std::max<int64_t>(0, s + nbits * h / 16384); x < nbits; x++) setb(work, x, y);
        }
    }
    // The second shear works in 16384ths of a row: d is the climb per column, and step is the
    // distance between neighbouring source rows, stretched by 1 / cos.
    const int64_t d = (int64_t)(16384 * std::tan(angle) * k), step = (int64_t)(16384 / cs);
    const int64_t ad = d < 0 ? -d : d;
    const int sign = d > 0 ? 1 : d < 0 ? -1 : 0;
    // Draws one sheared row along a slanted line that starts at row j and climbs for positive d.
    // Starting at half a row rounds the steps: with d = 1643 the line first moves up at column 5.
    // It runs one way only, so once outside the image it cannot return.
    auto draw = [&](LONG sr, int64_t j) {
        if (j < 0 || j >= H) return;
        int64_t acc = 8192, row = j;
        for (int64_t x = 0; x < nbits; x++) {
            if (row < 0 || row >= H) break;
            if (bit(work, (LONG)x, sr)) setb(out, x, row);
            acc += ad;
            while (acc >= 16384) {
                acc -= 16384;
                row -= sign;
            }
        }
    };
    // Lines that fall to the right leave a wedge above the first one; each time the line drops a
    // row, the row it leaves is blackened from there to the right.
    if (black && d < 0) {
        int64_t acc = 8192, row = 0;
        for (int64_t x = 0; x < nbits; x++) {
            acc += ad;
            while (acc >= 16384) {
                acc -= 16384;
                if (row < H)
                    for (int64_t i = x; i < nbits; i++) setb(out, i, row);
                row++;
            }
        }
    }
    int64_t acc = 0, j = 0, last = 0;
    for (LONG sr = 0; sr < H; sr++) {
        draw(sr, j);
        last = j;
        if (sr == H - 1) break;
        acc += step;
        if (acc >= 16384 && j >= H - 1) break;
        // Places the next source row and repeats the current one wherever the stretch would leave
        // a gap. With step = 32768 each row but the last is drawn twice: row 0 at 0 and 1, row 1
        // from 2 on.
        while (acc >= 16384) {
            acc -= 16384;
            j++;
            if (acc >= 16384) {
                draw(sr, j);
                last = j;
            }
        }
    }
    // Follows the last line drawn and blackens the wedge below it: to the right of each step if
    // the line climbs, to the left if it falls.
    if (black) {
        int64_t b = 8192, row = last;
        for (int64_t x = 0; x < nbits && sign != 0; x++) {
            b += ad;
            while (b >= 16384) {
                b -= 16384;
                if (sign > 0) {
                    if (row >= 0 && row < H)
                        for (int64_t i = x; i < nbits; i++) setb(out, i, row);
                    row--;
                } else {
                    row++;
                    if (row >= 0 && row < H)
                        for (int64_t i = 0; i < x; i++) setb(out, i, row);
                }
            }
        }
        // A climbing line is lowest at its left end, a falling one at its right end; all rows
        // below that point are black in full.
        const int64_t lowest = sign < 0 ? row : last;
        for (int64_t r = lowest + 1; r < H; r++)
            for (int64_t i = 0; i < nbits; i++) setb(out, i, r);
    }
    // Copy gives the result memory of its own, since ob is gone when the function returns.
    return out.Copy();
}

TEST(Deskew, BitsFollowTheTwoShears) {
    struct Case {
        double angle, k;
        int black;
    } cases[] = {
        {0.1, 1.0, 0},  {0.1, 1.0, 1},  {-0.1, 1.0, 1}, {-0.03, 1.0, 0}, {0.03, 2.0, 1},
        {0.5, 0.5, 1},  {-0.7, 1.0, 1}, {1.2, 1.0, 1},  {-1.4, 1.0, 0},  {0.9, 3.0, 1},
    };
    for (const Case& c : cases) {
        // 70 has padding bits in its last word and 96 has none, so the black fill of the padding
        // is tested both ways.
        for (LONG w : {70, 96}) {
            for (bool shared : {false, true}) {
                CImpImage im = xftest::random_image(w, 53, 1, 21, 0.3);
                CImpImage expected = reference_deskew_bits(im, c.angle, c.k, c.black);
                // With shared set, a second image holds the same buffer, so deskew has to leave
                // that buffer alone and produce its result elsewhere.
                const CImpImage other = shared ? im : CImpImage();
                const CImpImage before = im.Copy();
                im.deskew(c.angle, c.k, c.black);
                EXPECT_TRUE(same_pixels(im, expected)) << c.angle << " " << c.k << " " << c.black << " " << w << shared;
                EXPECT_TRUE(imgtest::padding_clear(im));
                if (shared) {
                    EXPECT_TRUE(same_pixels(other, before));
                }
            }
        }
    }
}

TEST(Deskew, BitsOfACallersBufferAreRotatedInThatBuffer) {
    // 70 pixels in rows of 16 bytes: the whole stride takes part, as in the image itself.
    std::vector<uint32_t> raw(4 * 40);
    std::mt19937 gen(4);
    // Combining two random words with "and" sets about a quarter of the bits.
    for (auto& v : raw) v = gen() & gen();
    IMP_IMAGE desc = {reinterpret_cast<BYTE*>(raw.data()), 70, 40, 16, 300, 300};
    CImpImage held(desc, 1);
    // Taken before the call, because deskew overwrites raw itself.
    CImpImage expected = reference_deskew_bits(held, 0.2, 1.0, 1);
    held.deskew(0.2, 1.0, 1);
    EXPECT_EQ(held.img, reinterpret_cast<BYTE*>(raw.data()));
    EXPECT_TRUE(same_pixels(held, expected));

    // Shared, it is left alone and the result has the stride of a private copy.
    for (auto& v : raw) v = gen() & gen();
    CImpImage again(desc, 1);
    const CImpImage other(again);
    // The reference works on a copy because the stride decides how many columns take part: 96 in a
    // private 12-byte row, 128 in the caller's 16-byte row.
    CImpImage expected2 = reference_deskew_bits(again.Copy(), -0.3, 1.0, 1);
    std::vector<uint32_t> copy = raw;
    again.deskew(-0.3, 1.0, 1);
    EXPECT_EQ(again.xbyte, 12);
    EXPECT_TRUE(same_pixels(again, expected2));
    EXPECT_EQ(raw, copy);
}

TEST(Deskew, BitsWithBlackFillBlackenTheCornersNoSourceReaches) {
    for (double angle : {0.1, -0.1}) {
        // The page is blank, so every black pixel found afterwards comes from the fill.
        CImpImage page(400, 300, 300, 300, 1);
        page.deskew(angle, 1.0, 1);
        // Rotated about the top-left corner: a positive angle uncovers the bottom corners,
        // a negative one the right-hand corners.
        if (angle > 0) {
            EXPECT_EQ(pixel(page, 0, 299), 1);
            EXPECT_EQ(pixel(page, 399, 299), 1);
            EXPECT_EQ(pixel(page, 399, 0), 0);
        } else {
            EXPECT_EQ(pixel(page, 399, 0), 1);
            EXPECT_EQ(pixel(page, 399, 299), 1);
            EXPECT_EQ(pixel(page, 0, 299), 0);
        }
        EXPECT_EQ(pixel(page, 0, 0), 0);
        EXPECT_EQ(pixel(page, 200, 150), 0);

        CImpImage plain(400, 300, 300, 300, 1);
        plain.deskew(angle, 1.0, 0);
        EXPECT_EQ(plain.Count(), 0);
    }
}

TEST(Deskew, BitsLeaveSmallTurnsAloneAndCheckTheirArguments) {
    // 100 x 0.01 < 2 and 64 x 0.01 < 2: no pixel would move by 2.
    CImpImage im = xftest::random_image(64, 100, 1, 6);
    ASSERT_EQ(im.xbyte, 8);
    const CImpImage before = im.Copy();
    im.deskew(0.01, 1.0, 0);
    EXPECT_TRUE(same_pixels(im, before));

    // Written out instead of using the macro, because the message text is checked as well as the
    // code.
    try {
        im.deskew(0.2, 0.0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CImpException& e) {
        EXPECT_EQ((uint32_t)e.code, 0xE0002401u);
        EXPECT_STREQ(e.text, "deskew: kpara <= 0");
    }
    EXPECT_IMP_CODE(im.deskew(0.2, -1.0, 0), 0xE0002401);
    // Angles beyond a quarter turn, and shears that leave the accumulators' 31 bits.
    EXPECT_IMP_CODE(im.deskew(2.0, 1.0, 0), 0xE0002401);
    // The bit path refuses even the exact quarter turn, where 1 / cos grows out of range; the grey
    // path above accepts it.
    EXPECT_IMP_CODE(im.deskew(1.5707963267948966, 1.0, 0), 0xE0002401);
    // k divides the sideways shift and multiplies the slope, so a tiny k makes the first shear
    // overflow and a huge k the second.
    EXPECT_IMP_CODE(im.deskew(0.5, 1e-9, 0), 0xE0002401);
    EXPECT_IMP_CODE(im.deskew(0.5, 1e9, 0), 0xE0002401);
    EXPECT_IMP_CODE(im.deskew(NAN, 1.0, 0), 0xE0002401);
    // The refused calls must not have touched a single pixel.
    EXPECT_TRUE(same_pixels(im, before));
}

TEST(Deskew, ImagesSharingTheBufferKeepTheirPixels) {
    CImpImage im = xftest::random_image(80, 60, 1, 2, 0.2);
    const CImpImage shared(im);
    const CImpImage before = im.Copy();
    im.deskew(0.2, 1.0, 1);
    EXPECT_TRUE(same_pixels(shared, before));
    // Shows that the rotation really changed im; otherwise the check on the shared image would
    // prove nothing.
    EXPECT_FALSE(same_pixels(im, before));
    CImpImage grey = xftest::random_image(30, 20, 8, 2);
    const CImpImage sharedGrey(grey);
    const CImpImage greyBefore = grey.Copy();
    grey.deskew(0.2);
    EXPECT_TRUE(same_pixels(sharedGrey, greyBefore));
}

}  // namespace
