// Vertical flips, quarter turns and overlays.
#include "transform_test_util.h"

namespace {

using xftest::pixel;
using xftest::same_pixels;
using imgtest::bit;
using xftest::set_pixel;

// ---------------------------------------------------------------------------------------
// Reverse and rotation

CImpImage reference_turn(const CImpImage& s, int r) {
    const LONG W = s.width, H = s.height;
    // A quarter turn exchanges width with height and xres with yres, while a half turn keeps both.
    // A 45x37 image at 300 by 200 becomes 37x45 at 200 by 300.
    CImpImage d = r == 2 ? CImpImage(W, H, s.xres, s.yres, s.bpp()) : CImpImage(H, W, s.yres, s.xres, s.bpp());
    for (LONG y = 0; y < H; y++)
        for (LONG x = 0; x < W; x++) {
            const LONG v = pixel(s, x, y);
            // Clockwise: the top row becomes the right column. With H = 2, (0, 0) goes to (1, 0)
            // and (0, 1) goes to (0, 0).
            if (r == 1) set_pixel(d, H - 1 - y, x, v);
            if (r == 2) set_pixel(d, W - 1 - x, H - 1 - y, v);
            // Counter-clockwise: the top-left pixel goes to the bottom-left, (0, W - 1).
            if (r == 3) set_pixel(d, y, W - 1 - x, v);
        }
    return d;
}

// The sizes lie on and off multiples of 8 and 32 in both directions, because a quarter turn makes
// the old height the new row length. 33x2 and 1x1 leave hardly any whole bytes to work on.
TEST(Rotate, QuarterTurnsMapEveryPixel) {
    const LONG sizes[][2] = {{45, 37}, {64, 32}, {100, 70}, {33, 2}, {1, 1}, {8, 9}, {130, 67}};
    for (int bpp : {1, 8, 24}) {
        for (const auto& sz : sizes) {
            const CImpImage src = xftest::random_image(sz[0], sz[1], bpp, 13, 0.4);
            for (int r = 1; r <= 3; r++) {
                CImpImage im = src.Copy();
                im.Rotate(r);
                EXPECT_TRUE(same_pixels(im, reference_turn(src, r))) << bpp << " " << sz[0] << "x" << sz[1] << " by " << r;
                if (bpp == 1) {
                    EXPECT_TRUE(imgtest::padding_clear(im));
                } else {
                    // In the byte depths the rest of each row must be 0xFF. A 24-bit 45x37 image
                    // turned once is 37 wide, so the check starts at byte 37 * 24 / 8 = 111.
                    for (LONG y = 0; y < im.height; y++)
                        for (LONG i = im.width * bpp / 8; i < im.xbyte; i++) ASSERT_EQ(im.lp(y)[i], 0xFF);
                }
            }
        }
    }
}

// Negative counts need their own cases because % in C++ keeps the sign: -1 % 4 is -1, yet the turn
// has to be the same as 3.
TEST(Rotate, TurnCountsAreTakenModuloFour) {
    const CImpImage src = xftest::random_image(21, 13, 8, 2);
    for (int n : {0, 4, -4, 8}) {
        CImpImage im = src.Copy();
        // Made before the turn, so Eq compares im with what it held until then. Whole turns must
        // leave the two equal.
        const CImpImage shared(im);
        im.Rotate(n);
        EXPECT_TRUE(im.Eq(shared)) << n;
    }
    const std::pair<int, int> same[] = {{-1, 3}, {5, 1}, {-2, 2}, {-3, 1}, {7, 3}};
    for (const auto& p : same) {
        CImpImage a = src.Copy(), b = src.Copy();
        a.Rotate(p.first);
        b.Rotate(p.second);
        EXPECT_TRUE(same_pixels(a, b)) << p.first;
    }
}

// The positions here are worked out by hand and don't rest on reference_turn. The two resolutions
// differ so that a forgotten exchange shows.
TEST(Rotate, KnownCornersResolutionsAndRoundTrips) {
    CImpImage bits(33, 2, 300, 200, 1);
    imgtest::set_bit(bits, 0, 0, 1);
    bits.Rotate(1);
    ASSERT_EQ(bits.width, 2);
    ASSERT_EQ(bits.height, 33);
    EXPECT_EQ(pixel(bits, 1, 0), 1);  // the top-left pixel
    // One black pixel in all: the turn neither doubled it nor brought in others.
    EXPECT_EQ(bits.Count(), 1);
    EXPECT_EQ(bits.xres, 200);
    EXPECT_EQ(bits.yres, 300);
    CImpImage bl(33, 2, 300, 200, 1);
    imgtest::set_bit(bl, 0, 1, 1);
    bl.Rotate(1);
    EXPECT_EQ(pixel(bl, 0, 0), 1);  // the bottom-left pixel

    CImpImage colour(3, 2, 300, 200, 24);
    set_pixel(colour, 0, 0, 0x123456);
    colour.Rotate(2);
    // Half a turn of a 3x2 image takes (0, 0) to (3 - 1, 2 - 1).
    EXPECT_EQ(pixel(colour, 2, 1), 0x123456);
    EXPECT_EQ(colour.xres, 300);
    EXPECT_EQ(colour.yres, 200);

    for (int bpp : {1, 8, 24}) {
        const CImpImage src = xftest::random_image(77, 45, bpp, 9);
        CImpImage im = src.Copy();
        im.Rotate(1);
        // One turn and three more make a full circle, so the source must come back exactly,
        // whatever the depth.
        im.Rotate(3);
        EXPECT_TRUE(same_pixels(im, src)) << bpp;
    }
}

// The static form writes its result to dst and leaves the source alone; the member form turns the
// object itself.
TEST(Rotate, SharingAndFailures) {
    CImpImage src = xftest::random_image(20, 10, 8, 3);
    CImpImage dst;
    CImpImage::imp_image_rotate(dst, src, 0);
    EXPECT_TRUE(dst.Eq(src));
    CImpImage::imp_image_rotate(dst, src, -1);
    EXPECT_TRUE(same_pixels(dst, reference_turn(src, 3)));
    // A quarter turn of this 20x10 image is 10 wide, so a width of 20 shows that src was not
    // turned along with dst.
    EXPECT_EQ(src.width, 20);

    // The object turned in place; another that shared its buffer keeps the pixels.
    const CImpImage before = src.Copy();
    const CImpImage shared(src);
    src.Rotate(1);
    EXPECT_TRUE(same_pixels(shared, before));

    CImpImage empty;
    EXPECT_IMP_CODE(empty.Rotate(1), 0xE0002401);
    CImpImage keep = before.Copy();
    EXPECT_IMP_CODE(CImpImage::imp_image_rotate(keep, empty, 2), 0xE0002401);
    // A refused call must leave the destination as it was, not emptied or half written.
    EXPECT_TRUE(same_pixels(keep, before));
}

TEST(Reverse, FlipsRowsAndChecksItsMode) {
    for (int bpp : {1, 8, 24}) {
        // An odd height has a middle row that stays where it is, and with a height of 1 there is
        // nothing to exchange.
        for (LONG h : {1, 6, 7}) {
            const CImpImage src = xftest::random_image(19, h, bpp, 4);
            CImpImage im = src.Copy();
            im.Reverse(0);
            for (LONG y = 0; y < h; y++)
                for (LONG x = 0; x < 19; x++) ASSERT_EQ(pixel(im, x, y), pixel(src, x, h - 1 - y));
            // The call without an argument must flip as mode 0 does: the second flip undoes the
            // first.
            im.Reverse();
            EXPECT_TRUE(same_pixels(im, src));
        }
    }
    CImpImage im = xftest::random_image(8, 4, 8, 1);
    const CImpImage shared(im), before = im.Copy();
    EXPECT_IMP_CODE(im.Reverse(1), 0xE0002401);
    EXPECT_TRUE(same_pixels(im, before));
    // The flip works in place, so im needs a buffer of its own before rows move; otherwise shared
    // would be flipped too.
    im.Reverse(0);
    EXPECT_TRUE(same_pixels(shared, before));
    CImpImage empty;
    EXPECT_IMP_CODE(empty.Reverse(0), 0xE0002401);
}

// ---------------------------------------------------------------------------------------
// Overlay

CImpImage reference_overlay(const CImpImage& dst, const CImpImage& src, LONG x, LONG y, int mode) {
    CImpImage out = dst.Copy();
    // Only the right and bottom edges clip. At x = 74 on a page 75 wide one column of the source
    // is left.
    for (LONG j = 0; j < src.height && y + j < dst.height; j++)
        for (LONG i = 0; i < src.width && x + i < dst.width; i++) {
            LONG v = pixel(src, i, j);
            // Mode 0 keeps black pixels of the destination in 1-bit images only; in 8 and 24 bits
            // both modes replace. The old value comes from dst, which this function never changes.
            if (dst.bpp() == 1 && mode == 0) v |= pixel(dst, x + i, y + j);
            set_pixel(out, x + i, y + j, v);
        }
    return out;
}

TEST(Overlay, PlacesTheSourceClippedAtTheEdges) {
    for (int bpp : {1, 8, 24}) {
        const CImpImage dst = xftest::random_image(75, 40, bpp, 1, 0.3);
        const CImpImage src = xftest::random_image(37, 23, bpp, 2, 0.3);
        // 0, 8 and 40 start on a byte boundary of a 1-bit row, 3, 13 and 74 within a byte. From 40
        // on the source runs over the edge, as 40 + 37 is more than 75.
        for (LONG x : {0, 3, 8, 13, 40, 74})
            for (LONG y : {0, 5, 39})
                for (int mode : {0, 1}) {
                    CImpImage im = dst.Copy();
                    im.Overlay(src, x, y, mode);
                    EXPECT_TRUE(same_pixels(im, reference_overlay(dst, src, x, y, mode)))
                        << bpp << " at " << x << "," << y << " mode " << mode;
                    // Not even the padding bits after the area change.
                    for (LONG r = 0; r < im.height && bpp == 1; r++)
                        for (LONG b = im.width; b < im.xbyte * 8; b++) ASSERT_EQ(bit(im, b, r), bit(dst, b, r));
                }
    }
}

// The cross covers columns and rows 1 to 5 of the page. At (1, 1) the page is black and the cross
// white, so mode 0 leaves black and mode 1 gives white.
TEST(Overlay, CrossOrsOrReplaces) {
    CImpImage cross = xftest::from_rows({"..#..", "..#..", "#####", "..#..", "..#.."});
    CImpImage page = xftest::from_rows({"#......", ".#.....", "..#....", "...#...", "....#..", ".....#.", "......#"});
    const CImpImage before = page.Copy();
    CImpImage ored = page.Copy(), replaced = page.Copy();
    ored.Overlay(cross, 1, 1, 0);
    replaced.Overlay(cross, 1, 1, 1);
    for (LONG y = 0; y < 7; y++)
        for (LONG x = 0; x < 7; x++) {
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 5;
            // Outside the cross c is 0, which makes the OR below expect the page's own pixel.
            const int c = inside ? pixel(cross, x - 1, y - 1) : 0;
            EXPECT_EQ(pixel(ored, x, y), pixel(before, x, y) | c);
            EXPECT_EQ(pixel(replaced, x, y), inside ? c : pixel(before, x, y));
        }
}

TEST(Overlay, OriginsAndDepthsAreChecked) {
    CImpImage page(40, 20, 300, 300, 1);
    page.Fill(nullptr, 1);
    CImpImage white(10, 5, 300, 300, 1);
    const POINT at3 = {3, 2};
    page.Overlay(white, &at3, 1);
    // The three pixels left of the area are untouched, the area turned white.
    for (LONG x = 0; x < 3; x++) EXPECT_EQ(pixel(page, x, 2), 1);
    // Ten columns from x = 3 end at 12, so 13 is the first one past the area.
    for (LONG x = 3; x < 13; x++) EXPECT_EQ(pixel(page, x, 2), 0);
    EXPECT_EQ(pixel(page, 13, 2), 1);

    CImpImage one(5, 5, 300, 300, 1);
    one.Fill(nullptr, 1);
    const RECT last = {39, 0, 0, 0};  // only the corner counts
    page.Overlay(one, &last, 0);
    EXPECT_EQ(pixel(page, 39, 4), 1);
    const CImpImage before = page.Copy();
    // The origin must lie on the page, 0 to 39 by 0 to 19. A source reaching over the right or
    // bottom edge is clipped, but an origin outside is refused.
    EXPECT_IMP_CODE(page.Overlay(one, 40, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(page.Overlay(one, 0, 20, 0), 0xE0002401);
    EXPECT_IMP_CODE(page.Overlay(one, -1, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(page.Overlay(one, 0, 0, 2), 0xE0002401);
    // The cast picks the overload: a bare nullptr would fit the POINT and the RECT pointer equally
    // well.
    EXPECT_IMP_CODE(page.Overlay(one, static_cast<const POINT*>(nullptr), 0), 0xE0002401);
    CImpImage grey(5, 5, 300, 300, 8), colour(40, 20, 300, 300, 24);
    // Source and destination must have the same depth; nothing is converted.
    EXPECT_IMP_CODE(page.Overlay(grey, 0, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(colour.Overlay(grey, 0, 0, 0), 0xE0002401);
    CImpImage empty, none;
    page.Overlay(empty, 1, 1, 1);  // an empty 1-bit source changes nothing
    // Compares with the state before the refused calls, so it also shows that none of them drew
    // anything.
    EXPECT_TRUE(same_pixels(page, before));
    // An empty image is accepted as a source but not as a destination.
    EXPECT_IMP_CODE(none.Overlay(one, 0, 0, 0), 0xE0002401);
}

TEST(Overlay, OntoItselfAndIntoASharedBuffer) {
    const CImpImage src = xftest::random_image(50, 30, 8, 5);
    CImpImage im = src.Copy();
    // Source and destination are one image and the areas overlap, so reading a pixel already
    // overwritten would give a wrong result. The expected picture is built from the untouched src.
    im.Overlay(im, 10, 7, 0);
    EXPECT_TRUE(same_pixels(im, reference_overlay(src, src, 10, 7, 0)));

    CImpImage a = src.Copy();
    const CImpImage b(a);
    CImpImage stamp(4, 4, 300, 300, 8);
    a.Overlay(stamp, 0, 0, 0);
    // a and b started with the same pixels; drawing on a must not reach b.
    EXPECT_TRUE(same_pixels(b, src));
    EXPECT_EQ(a.lp(0)[0], 0xFF);
}

}  // namespace
