// Raster operations: counting and projections, Boolean and grey combinations, fill and
// clear, copy with promotion, raster import and copy on write. Results are compared with
// pixel-by-pixel references on seeded random images.
#include <gtest/gtest.h>

#include <vector>

#include "ImpImage.h"
#include "image_test_util.h"

namespace {

using imgtest::bit;

// Tests that combine two images pass different seeds, so that the operands differ.
CImpImage random_bits(LONG w, LONG h, unsigned seed) {
    CImpImage im(w, h, 300, 300, 1);
    imgtest::randomize(im, seed);
    return im;
}

// Right and bottom belong to the rectangle, so {5, 2, 5, 2} is one pixel and a width is right -
// left + 1.
LONG reference_count(const CImpImage& im, const RECT& r) {
    LONG n = 0;
    for (LONG y = r.top; y <= r.bottom; y++)
        for (LONG x = r.left; x <= r.right; x++) n += bit(im, x, y);
    return n;
}

// Rectangles for a 100 x 7 image, so columns must stay within 0 to 99 and rows within 0 to 6. They
// include the whole image, a single pixel, one aligned byte (8 to 15) and a run over three 32-bit
// words (31 to 64). Several tests share the table, so a new entry must fit the same size.
const RECT kRects[] = {
    {0, 0, 99, 6},  {3, 0, 10, 4}, {5, 2, 5, 2},  {1, 1, 30, 5}, {33, 0, 34, 6},
    {31, 3, 64, 3}, {8, 0, 15, 6}, {0, 6, 99, 6}, {63, 0, 99, 6}, {13, 1, 97, 5},
};

TEST(Count, MatchesPixelsInRectangles) {
    CImpImage im = random_bits(100, 7, 11);
    RECT whole = {0, 0, 99, 6};
    EXPECT_EQ(im.Count(nullptr), reference_count(im, whole));
    for (const RECT& r : kRects) EXPECT_EQ(im.Count(&r), reference_count(im, r)) << r.left << "," << r.right;
    // Column 100 is one past the last column, and the call raises instead of clipping the
    // rectangle.
    RECT outside = {0, 0, 100, 6};
    EXPECT_IMP_CODE(im.Count(&outside), 0xE0002401);
    CImpImage grey(10, 10, 300, 300, 8);
    EXPECT_IMP_CODE(grey.Count(nullptr), 0xE0002401);
    CImpImage empty;
    EXPECT_IMP_CODE(empty.Count(nullptr), 0xE0002401);
}

// Each output has one extra entry at either end, preset to -7. No count can be negative, so a
// changed guard shows a write outside the requested range.
TEST(Projection, FillsExactlyTheRequestedEntries) {
    const CImpImage im = random_bits(100, 7, 12);
    for (const RECT& r : kRects) {
        const LONG rows = r.bottom - r.top + 1, cols = r.right - r.left + 1;
        std::vector<short> y(rows + 2, -7), x(cols + 2, -7);
        im.yProj(y.data() + 1, &r);
        im.xProj(x.data() + 1, &r);
        EXPECT_EQ(y.front(), -7);
        EXPECT_EQ(y.back(), -7);
        EXPECT_EQ(x.front(), -7);
        EXPECT_EQ(x.back(), -7);
        for (LONG i = 0; i < rows; i++) {
            // Results are indexed from the rectangle's own top and left, not the image's. The
            // additional 1 in the index skips the front guard.
            RECT row = {r.left, r.top + i, r.right, r.top + i};
            ASSERT_EQ(y[i + 1], reference_count(im, row));
        }
        for (LONG j = 0; j < cols; j++) {
            RECT col = {r.left + j, r.top, r.left + j, r.bottom};
            ASSERT_EQ(x[j + 1], reference_count(im, col));
        }
    }
    // Horizontal range first: columns 3..10, rows 0..4.
    std::vector<short> y(7, -7), x(10, -7);
    // Five rows fill y[0] to y[4] and eight columns fill x[0] to x[7], so the -7 right behind them
    // must survive.
    im.yProj(y.data(), 3, 10, 0, 4);
    EXPECT_EQ(y[5], -7);
    EXPECT_NE(y[4], -7);
    im.xProj(x.data(), 3, 10, 0, 4);
    EXPECT_EQ(x[8], -7);
    EXPECT_NE(x[7], -7);
    // A left edge greater than the right raises instead of being swapped.
    EXPECT_IMP_CODE(im.yProj(y.data(), 10, 3, 0, 4), 0xE0002401);
}

TEST(Projection, CountsSaturateAt32767) {
    // 40000 black rows exceed the largest short, so each column must stop at 32767 instead of
    // wrapping to a negative number. Nine columns make the last one start a second byte.
    CImpImage tall(9, 40000, 300, 300, 1);
    tall.Fill(nullptr, 1);
    std::vector<short> x(9);
    tall.xProj(x.data(), nullptr);
    for (short v : x) EXPECT_EQ(v, 32767);
    // The same buffer still holds 32767, so 100 also shows that a projection overwrites its output
    // instead of adding to it.
    RECT few = {0, 0, 8, 99};
    tall.xProj(x.data(), &few);
    EXPECT_EQ(x[8], 100);

    CImpImage wide(40000, 2, 300, 300, 1);
    wide.Fill(nullptr, 1);
    short y[2];
    wide.yProj(y, nullptr);
    EXPECT_EQ(y[0], 32767);
    EXPECT_EQ(y[1], 32767);
}

TEST(BitOperations, MatchReferenceAndClearPadding) {
    // 33 leaves one pixel in its last 32-bit word and 100 leaves four, 256 ends exactly on a word,
    // and 7 does not fill a byte.
    const LONG widths[] = {33, 100, 256, 7};
    for (LONG w : widths) {
        SCOPED_TRACE(w);
        const LONG h = 5;
        CImpImage a = random_bits(w, h, 21), b = random_bits(w, h, 22);
        // The type of m selects the one-operand overload of Andnot. The masked flag marks the
        // operations whose padding is checked for zero; for the others just the pixels are
        // compared.
        struct Op { const char* name; int (*f)(int, int); CImpImage& (CImpImage::*m)(const IMP_IMAGE&); bool masked; };
        const Op ops[] = {
            {"And", [](int p, int q) { return p & q; }, &CImpImage::And, false},
            {"Or", [](int p, int q) { return p | q; }, &CImpImage::Or, true},
            {"Xor", [](int p, int q) { return p ^ q; }, &CImpImage::Xor, true},
            {"Andnot", [](int p, int q) { return p & !q; }, &CImpImage::Andnot, false},
        };
        for (const Op& op : ops) {
            SCOPED_TRACE(op.name);
            // The operation changes its target in place, so it runs on a copy and a stays
            // available as the reference operand.
            CImpImage t = a.Copy();
            (t.*op.m)(b);
            for (LONG y = 0; y < h; y++)
                for (LONG x = 0; x < w; x++) ASSERT_EQ(bit(t, x, y), op.f(bit(a, x, y), bit(b, x, y)));
            if (op.masked && w % 32) {
                // The word holding the last pixel carries no padding bits.
                for (LONG y = 0; y < h; y++)
                    for (LONG x = w; x < (w + 31) / 32 * 32; x++) ASSERT_EQ(bit(t, x, y), 0);
            }
        }
        CImpImage n = a.Copy();
        n.Not();
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++) ASSERT_EQ(bit(n, x, y), !bit(a, x, y));
        // The target starts with unrelated random pixels, none of which may show in the result of
        // the two-operand form.
        CImpImage d = random_bits(w, h, 23);
        d.Andnot(a, b);
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++) ASSERT_EQ(bit(d, x, y), bit(a, x, y) & !bit(b, x, y));
        // The target may be the second operand.
        CImpImage e = b.Copy();
        // Each part of e must be read before it is overwritten. The reference reads b, which e was
        // copied from and which stays unchanged.
        e.Andnot(a, e);
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++) ASSERT_EQ(bit(e, x, y), bit(a, x, y) & !bit(b, x, y));
    }
}

TEST(BitOperations, NotOnWidth33LeavesPaddingZero) {
    CImpImage im(33, 4, 300, 300, 1);
    // 33 pixels need five bytes, and the row is rounded up to a multiple of four. That leaves 31
    // padding bits, which a plain inversion of whole words would turn black.
    ASSERT_EQ(im.xbyte, 8);
    imgtest::randomize(im, 5);
    im.Not();
    EXPECT_TRUE(imgtest::padding_clear(im));
    CImpImage blank(33, 4, 300, 300, 1);
    blank.Not();
    // A new image is white, so after inversion all 33 x 4 = 132 pixels are black.
    EXPECT_EQ(blank.Count(nullptr), 33 * 4);
    EXPECT_TRUE(imgtest::padding_clear(blank));
}

TEST(BitOperations, SharedAndInvalidOperands) {
    CImpImage a = random_bits(40, 4, 31);
    // An image cannot be its own operand here, and two-operand Andnot also refuses the same image
    // twice. A target that equals the second operand alone is allowed, as the test above relies
    // on.
    EXPECT_IMP_CODE(a.Or(a), 0xE0002401);
    CImpImage other = random_bits(40, 4, 32);
    EXPECT_IMP_CODE(other.Andnot(a, a), 0xE0002401);
    CImpImage grey(40, 4, 300, 300, 8);
    EXPECT_IMP_CODE(grey.And(a), 0xE0002401);

    CImpImage keep = a.Copy();
    CImpImage shared;
    // Assignment shares the pixel buffer. Not must therefore give shared a buffer of its own
    // before it writes, or a would be inverted as well.
    shared = a;
    shared.Not();
    EXPECT_FALSE(shared.Eq(a));
    // Rows of 40 pixels take 8 bytes, so this compares the padding too.
    for (LONG y = 0; y < 4; y++) EXPECT_EQ(std::memcmp(a.lp(y), keep.lp(y), 8), 0);
}

TEST(GreyOperations, SaturateAndCombineOneToOne) {
    struct Case { BYTE a, b, add, sub, diff; };
    // 200 + 100 is held at 255 and 100 - 200 at 0, while Diff gives the distance, 100 whichever
    // operand is larger.
    const Case cases[] = {{200, 100, 255, 100, 100}, {100, 200, 255, 0, 100}, {0, 0, 0, 0, 0}, {10, 20, 30, 0, 10}};
    for (int bpp : {8, 24}) {
        for (const Case& c : cases) {
            CImpImage a(37, 3, 300, 300, bpp), b(37, 3, 300, 300, bpp);
            // Multiplying by 0x010101 repeats the value in the three colour bytes: 200 is 0xC8 and
            // becomes 0xC8C8C8.
            a.Fill(nullptr, bpp == 8 ? c.a : c.a * 0x010101);
            b.Fill(nullptr, bpp == 8 ? c.b : c.b * 0x010101);
            CImpImage s = a.Copy(), d = a.Copy(), f = a.Copy();
            s.Add(b);
            d.Sub(b);
            f.Diff(b);
            // Counts bytes that belong to pixels, 37 or 111, and leaves the row padding out of the
            // comparison.
            const LONG n = 37 * bpp / 8;
            for (LONG i = 0; i < n; i++) {
                ASSERT_EQ(s.lp(2)[i], c.add);
                ASSERT_EQ(d.lp(2)[i], c.sub);
                ASSERT_EQ(f.lp(2)[i], c.diff);
            }
        }
    }
    CImpImage g(8, 8, 300, 300, 8), h(8, 8, 300, 300, 24);
    // The sizes agree, so the difference in depth alone makes this raise.
    EXPECT_IMP_CODE(g.Add(h), 0xE0002401);

    // On 1-bit images: Add keeps black of either, Sub black of both, Diff black of one.
    CImpImage a = random_bits(50, 3, 41), b = random_bits(50, 3, 42);
    CImpImage s = a.Copy(), d = a.Copy(), f = a.Copy();
    s.Add(b);
    d.Sub(b);
    f.Diff(b);
    for (LONG y = 0; y < 3; y++)
        for (LONG x = 0; x < 50; x++) {
            ASSERT_EQ(bit(s, x, y), bit(a, x, y) | bit(b, x, y));
            ASSERT_EQ(bit(d, x, y), bit(a, x, y) & bit(b, x, y));
            ASSERT_EQ(bit(f, x, y), bit(a, x, y) ^ bit(b, x, y));
        }
}

TEST(Fill, RgbByteOrderAndGrey) {
    CImpImage im(6, 4, 300, 300, 24);
    RECT r = {1, 1, 4, 2};
    // The high byte of the colour goes first in memory, so 0x123456 is stored as 12, 34, 56.
    // Pixels outside the rectangle keep the 0xFF of a new colour image.
    im.Fill(&r, 0x123456);
    for (LONG y = 0; y < 4; y++)
        for (LONG x = 0; x < 6; x++) {
            const BYTE* p = im.lp(y) + 3 * x;
            bool in = x >= 1 && x <= 4 && y >= 1 && y <= 2;
            EXPECT_EQ(p[0], in ? 0x12 : 0xFF);
            EXPECT_EQ(p[1], in ? 0x34 : 0xFF);
            EXPECT_EQ(p[2], in ? 0x56 : 0xFF);
        }
    im.Clear(nullptr);
    for (LONG i = 0; i < 18; i++) EXPECT_EQ(im.lp(1)[i], 0xFF);
    CImpImage g(5, 2, 300, 300, 8);
    // Arguments run left, top, right, bottom, value. An 8-bit image takes the low byte of the
    // value, so 0x1280 stores 0x80.
    g.Fill(0, 0, 2, 1, 0x1280);
    EXPECT_EQ(g.lp(1)[2], 0x80);
    EXPECT_EQ(g.lp(1)[3], 0xFF);
    RECT bad = {0, 0, 5, 1};
    EXPECT_IMP_CODE(g.Fill(&bad, 0), 0xE0002401);
    CImpImage empty;
    EXPECT_IMP_CODE(empty.Clear(nullptr), 0xE0002401);
}

TEST(Fill, OneBitWholeAndRectangles) {
    CImpImage im(10, 3, 300, 300, 1);
    im.Fill(nullptr, 1);
    for (LONG y = 0; y < 3; y++) {
        EXPECT_EQ(im.lp(y)[0], 0xFF);
        // The leftmost pixel is the highest bit of a byte. Pixels 8 and 9 give 0xC0, and the
        // remaining bits of the row are padding that the fill leaves at zero.
        EXPECT_EQ(im.lp(y)[1], 0xC0);
        EXPECT_EQ(im.lp(y)[2], 0x00);
    }
    imgtest::randomize(im, 3);
    im.Clear(nullptr);
    for (LONG i = 0; i < im.xbyte * 3; i++) ASSERT_EQ(im.img[i], 0); // padding too

    const CImpImage base = random_bits(100, 7, 51);
    for (const RECT& r : kRects)
        for (int v : {0, 1}) {
            CImpImage t = base.Copy();
            // Every pixel outside the rectangle is compared with base as well, so a fill that
            // spills into neighbouring bits of a shared byte is caught.
            t.Fill(&r, v);
            // Padding bits stay as they were, except that clearing the whole image clears them.
            const bool whole = r.left == 0 && r.top == 0 && r.right == 99 && r.bottom == 6;
            for (LONG y = 0; y < 7; y++)
                for (LONG x = 0; x < (whole ? 100 : t.xbyte * 8); x++) {
                    bool in = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                    ASSERT_EQ(bit(t, x, y), in ? v : bit(base, x, y)) << x << "," << y;
                }
        }
}

TEST(Copy, PromotesOneBitWithBlackAsZero) {
    CImpImage im = random_bits(21, 4, 61);
    CImpImage g = im.Copy(nullptr, 8);
    CImpImage c = im.Copy(nullptr, 24);
    ASSERT_EQ(g.bpp(), 8);
    ASSERT_EQ(c.bpp(), 24);
    EXPECT_EQ(g.width, 21);
    EXPECT_EQ(g.xbyte, 24);
    for (LONG y = 0; y < 4; y++) {
        for (LONG x = 0; x < 21; x++) {
            // A set bit means black and becomes 0, and a clear bit becomes 255.
            BYTE want = bit(im, x, y) ? 0 : 255;
            ASSERT_EQ(g.lp(y)[x], want);
            for (int k = 0; k < 3; k++) ASSERT_EQ(c.lp(y)[3 * x + k], want);
        }
        // The three padding bytes of each 24-byte row are white as well.
        for (LONG x = 21; x < g.xbyte; x++) ASSERT_EQ(g.lp(y)[x], 0xFF);
    }
    // 8 to 24: the grey value in all three bytes; a rectangle of a promoted copy.
    CImpImage grey(5, 3, 300, 300, 8);
    for (LONG y = 0; y < 3; y++)
        for (LONG x = 0; x < 5; x++) grey.lp(y)[x] = (BYTE)(10 * y + x);
    CImpImage rgb = grey.Copy(1, 1, 3, 2, 24);
    EXPECT_EQ(rgb.width, 3);
    EXPECT_EQ(rgb.height, 2);
    // Row 1, byte 6 is the third pixel of the second copied row, which is source column 3, row 2:
    // 10 * 2 + 3 = 23.
    EXPECT_EQ(rgb.lp(1)[6], 23);
    EXPECT_EQ(rgb.lp(1)[8], 23);
    // Column 13 lies inside a byte, so the promotion has to start at a bit offset of 5.
    RECT r = {13, 1, 20, 3};
    CImpImage part = im.Copy(&r, 8);
    for (LONG y = 0; y < 3; y++)
        for (LONG x = 0; x < 8; x++) ASSERT_EQ(part.lp(y)[x], bit(im, 13 + x, 1 + y) ? 0 : 255);

    // The depth can be raised but not lowered, and 16 bits is not an accepted target.
    EXPECT_IMP_CODE(grey.Copy(nullptr, 1), 0xE0002401);
    EXPECT_IMP_CODE(grey.Copy(nullptr, 16), 0xE0002401);
}

TEST(Copy, RectanglesOfEveryDepth) {
    const CImpImage bits = random_bits(100, 7, 71);
    for (const RECT& r : kRects) {
        CImpImage part = bits.Copy(&r);
        const LONG w = r.right - r.left + 1, h = r.bottom - r.top + 1;
        ASSERT_EQ(part.width, w);
        ASSERT_EQ(part.height, h);
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++) ASSERT_EQ(bit(part, x, y), bit(bits, r.left + x, r.top + y));
        if (w != 100 || h != 7) {
            EXPECT_TRUE(imgtest::padding_clear(part)); // a whole copy keeps the padding
        }
    }
    CImpImage rgb(9, 4, 300, 150, 24);
    imgtest::randomize(rgb, 72);
    CImpImage cut = rgb.Copy(2, 1, 6, 3);
    // The two resolutions differ, so a copy that exchanged them or used one for both would fail.
    EXPECT_EQ(cut.yres, 150);
    // Columns 2 to 6 are five pixels, 15 bytes, starting at byte 2 * 3 = 6 of the source row.
    for (LONG y = 0; y < 3; y++) EXPECT_EQ(std::memcmp(cut.lp(y), rgb.lp(y + 1) + 6, 15), 0);
    // A whole copy owns its buffer and keeps the padding bytes.
    CImpImage full = rgb.Copy();
    // Eq is false although the bytes match: it tells whether two images share a buffer, not
    // whether they look alike.
    EXPECT_FALSE(full.Eq(rgb));
    EXPECT_EQ(std::memcmp(full.img, rgb.img, (size_t)rgb.xbyte * 4), 0);
}

// Rectangles that end at the last pixel of the last row of a buffer that ends exactly
// there: reading one byte more faults.
TEST(Copy, ShiftedReadsStayInsideTheSource) {
    // 64 pixels fill the 8 bytes exactly, so there is no padding at the row end to absorb a read
    // that goes too far.
    const LONG w = 64, h = 3, stride = 8;
    imgtest::GuardedBuffer buf(stride * h);
    // The 24 bytes all differ, so a byte taken from the wrong place changes the pixels.
    for (LONG i = 0; i < stride * h; i++) buf.data()[i] = (BYTE)(i * 37 + 5);
    CImpImage src;
    src.Set(buf.data(), w, h, stride, 300, 300, 1);
    // Left edges around byte and word borders give many shift distances, and 63 leaves a single
    // pixel.
    const LONG lefts[] = {1, 3, 7, 9, 13, 31, 33, 63};
    for (LONG left : lefts) {
        RECT r = {left, 1, w - 1, h - 1};
        CImpImage part = src.Copy(&r);
        for (LONG y = 0; y < 2; y++)
            for (LONG x = 0; x < w - left; x++) ASSERT_EQ(bit(part, x, y), bit(src, left + x, 1 + y)) << left;
        CImpImage imported;
        imported.Convert(&src, 0, &r);
        for (LONG y = 0; y < 2; y++)
            for (LONG x = 0; x < w - left; x++) ASSERT_EQ(bit(imported, x, y), bit(src, left + x, 1 + y)) << left;
        CImpImage swapped;
        swapped.Convert(&src, 1, &r);
        // Apart from the width, this step tests that the swapped import reads nothing beyond the
        // guarded buffer.
        EXPECT_EQ(swapped.width, w - left);
    }
    CImpImage promoted = src.Copy(nullptr, 24);
    EXPECT_EQ(promoted.lp(2)[3 * 63], bit(src, 63, 2) ? 0 : 255);
}

TEST(Convert, ImportsAndSwapsByteOrder) {
    alignas(4) BYTE row[4] = {0x01, 0x80, 0x00, 0x00};
    // The fields are the buffer, width, height, bytes per row and the two resolutions.
    IMP_IMAGE src = {row, 16, 1, 4, 300, 200};
    CImpImage im;
    im.Convert(&src, 1, nullptr);
    EXPECT_EQ(im.bpp(), 1);
    EXPECT_EQ(im.yres, 200);
    EXPECT_EQ(im.lp(0)[0], 0x80);
    EXPECT_EQ(im.lp(0)[1], 0x01);
    EXPECT_EQ(bit(im, 0, 0), 1);
    EXPECT_EQ(bit(im, 15, 0), 1);

    // Swapped rectangle: pixels counted in the exchanged order.
    RECT r = {4, 0, 15, 0};
    CImpImage part;
    // After the exchange the row reads 0x80, 0x01. Pixels 4 to 15 are then eleven white and one
    // black, which gives 0x00, 0x10. Cutting before swapping would give another result.
    part.Convert(&src, 1, &r);
    EXPECT_EQ(part.width, 12);
    EXPECT_EQ(part.lp(0)[0], 0x00);
    EXPECT_EQ(part.lp(0)[1], 0x10);

    // An odd byte count reads its pair partner only when the row holds it.
    imgtest::GuardedBuffer odd(3);
    odd.data()[0] = 0xAA;
    odd.data()[1] = 0x55;
    odd.data()[2] = 0xF0;
    IMP_IMAGE tight = {odd.data(), 24, 1, 3, 300, 300};
    CImpImage t;
    // The third byte has no partner, so zero stands in for it: AA 55 F0 becomes 55 AA 00 F0. The
    // F0 ends up behind the 24 pixels.
    t.Convert(&tight, 1, nullptr);
    EXPECT_EQ(t.lp(0)[0], 0x55);
    EXPECT_EQ(t.lp(0)[1], 0xAA);
    EXPECT_EQ(t.lp(0)[2], 0x00);
    EXPECT_EQ(t.lp(0)[3], 0xF0);

    CImpImage bits = random_bits(100, 7, 81);
    for (const RECT& rr : kRects) {
        CImpImage c;
        c.Convert(&bits, 0, &rr);
        for (LONG y = 0; y <= rr.bottom - rr.top; y++)
            for (LONG x = 0; x <= rr.right - rr.left; x++) ASSERT_EQ(bit(c, x, y), bit(bits, rr.left + x, rr.top + y));
    }

    EXPECT_IMP_CODE(im.Convert(nullptr, 0, nullptr), 0xE0002401);
    // 40 pixels need five bytes but the description gives four per row, so it is refused before
    // any row is read.
    IMP_IMAGE shortRows = {row, 40, 1, 4, 300, 300};
    EXPECT_IMP_CODE(im.Convert(&shortRows, 0, nullptr), 0xE0002401);
    RECT outside = {0, 0, 16, 0};
    EXPECT_IMP_CODE(im.Convert(&src, 0, &outside), 0xE0002401);
    EXPECT_EQ(im.width, 16); // unchanged by the refused calls
}

TEST(Dup, WhiteImageOfSameGeometry) {
    CImpImage im = random_bits(30, 5, 91);
    // The resolution is changed after creation to show that Dup takes the current value.
    im.xres = 400;
    CImpImage d = im.Dup(24);
    EXPECT_EQ(d.bpp(), 24);
    EXPECT_EQ(d.width, 30);
    EXPECT_EQ(d.height, 5);
    EXPECT_EQ(d.xres, 400);
    // Runs over full rows of 92 bytes, 90 for pixels and 2 of padding.
    for (LONG i = 0; i < d.xbyte * 5; i++) ASSERT_EQ(d.img[i], 0xFF);
    EXPECT_EQ(im.Dup().bpp(), 1);
    // White is a clear bit at depth 1 but 0xFF at the larger depths, so the fill value depends on
    // the depth.
    EXPECT_EQ(im.Dup().Count(nullptr), 0);
}

}  // namespace
