// 1-bit edges, noise removal, the pattern filter and the dilations against bit-by-bit
// references (padding bits included where the operations take them as pixels), and the
// enlargement of grey images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ImpImage.h"
#include "image_test_util.h"

namespace {

using imgtest::bit;
using imgtest::set_bit;

// Sparse random bits over the whole stride.
CImpImage sparse(LONG w, LONG h, unsigned seed, int percent, bool clearPadding = false) {
    CImpImage im(w, h, 300, 300, 1);
    std::mt19937 gen(seed);
    // The random draw comes first in the condition, so clearing the padding does not shift the
    // sequence: the same seed gives the same real pixels either way.
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < im.xbyte * 8; x++)
            if ((LONG)(gen() % 100) < percent && (!clearPadding || x < w)) set_bit(im, x, y, 1);
    return im;
}

// Compares whole rows including the padding bits, so an operation that writes wrongly beyond the
// width is noticed. The strides must agree before the buffers can be compared as one block.
bool same_bytes(const CImpImage& a, const CImpImage& b) {
    if (a.width != b.width || a.height != b.height || a.xbyte != b.xbyte) return false;
    return std::memcmp(a.img, b.img, (size_t)a.xbyte * a.height) == 0;
}

// Counts over the stride, so black padding bits are included in the total.
int count_all(const CImpImage& im) {
    int n = 0;
    for (LONG y = 0; y < im.height; y++)
        for (LONG x = 0; x < im.xbyte * 8; x++) n += bit(im, x, y);
    return n;
}

// A reference built pixel by pixel over `bits` pixels of every row; bits beyond stay.
CImpImage by_pixel(const CImpImage& src, LONG bits, const std::function<int(LONG, LONG)>& f) {
    // Results go into a copy while the rules read the source, so every pixel is computed from the
    // old picture and the visiting order has no influence.
    CImpImage out = src.Copy();
    for (LONG y = 0; y < src.height; y++)
        for (LONG x = 0; x < bits; x++) set_bit(out, x, y, f(x, y));
    return out;
}

// Pixel of the stride, white outside rows and row range [0, bits).
int px(const CImpImage& im, LONG x, LONG y, LONG bits) {
    // The caller chooses how many columns count as pixels. The operations below differ in this, so
    // `bits` may be the whole stride, whole words or whole bytes, but must not exceed the stride.
    if (x < 0 || y < 0 || x >= bits || y >= im.height) return 0;
    return bit(im, x, y);
}

// ---- Edges

TEST(Edges, EveryKindMatchesItsRuleOverTheWholeStride) {
    // Width 64 fills its last word exactly, while 37 and 5 end inside one. The padding holds
    // random bits too, because the edge rules treat it as pixels.
    for (LONG w : {37, 64, 5}) {
        const CImpImage src = sparse(w, 23, (unsigned)w, 45);
        const LONG bits = src.xbyte * 8;
        auto P = [&](LONG x, LONG y) { return px(src, x, y, bits); };
        // Direction v looks up and down, h left and right, a at all four neighbours. For v and h,
        // kinds 0 to 2 keep black pixels that have a white neighbour, and kinds 3 to 5 mark white
        // pixels beside black ones. All inputs are 0 or 1, so the bitwise operators work as
        // logical ones.
        struct Case {
            char dir;
            int kind;
            std::function<int(int, int, int, int, int)> rule;  // P U D L R
        } cases[] = {
            {'v', 0, [](int p, int u, int, int, int) { return p & !u; }},
            {'v', 1, [](int p, int, int d, int, int) { return p & !d; }},
            {'v', 2, [](int p, int u, int d, int, int) { return p & !(u & d); }},
            {'v', 3, [](int p, int u, int, int, int) { return u & !p; }},
            {'v', 4, [](int p, int, int d, int, int) { return d & !p; }},
            {'v', 5, [](int p, int u, int d, int, int) { return (u | d) & !p; }},
            {'h', 0, [](int p, int, int, int l, int) { return p & !l; }},
            {'h', 1, [](int p, int, int, int, int r) { return p & !r; }},
            {'h', 2, [](int p, int, int, int l, int r) { return p & !(l & r); }},
            {'h', 3, [](int p, int, int, int l, int) { return l & !p; }},
            {'h', 4, [](int p, int, int, int, int r) { return r & !p; }},
            {'h', 5, [](int p, int, int, int l, int r) { return (l | r) & !p; }},
            {'a', 0, [](int p, int u, int d, int l, int r) { return p & !(l & r & u & d); }},
            {'a', 1, [](int p, int u, int d, int l, int r) { return (p ^ l) | (p ^ r) | (p ^ u) | (p ^ d); }},
        };
        for (const Case& c : cases) {
            CImpImage im(src);  // shares the buffer, which must keep its pixels
            const char dir[2] = {c.dir, 0};
            im.Edge(c.kind, dir);
            CImpImage want = by_pixel(src, bits, [&](LONG x, LONG y) {
                return c.rule(P(x, y), P(x, y - 1), P(x, y + 1), P(x - 1, y), P(x + 1, y));
            });
            ASSERT_TRUE(same_bytes(im, want)) << c.dir << c.kind << " width " << w;
            // The edge result already equals `want`, so a source that differs from it was not
            // overwritten through the shared buffer. It also shows that the case really changed
            // something.
            ASSERT_FALSE(same_bytes(src, want));
        }
    }
}

TEST(Edges, SinglePixelAndRefusals) {
    CImpImage dot(16, 9, 300, 300, 1);
    set_bit(dot, 7, 4, 1);
    CImpImage a1 = dot.Copy(), v5 = dot.Copy(), h3 = dot.Copy(), a0 = dot.Copy();
    a1.aEdge(1);
    v5.vEdge(5);
    h3.hEdge(3);
    a0.aEdge(0);
    // Kind 1 marks every pixel that differs from a neighbour: the dot itself and the four white
    // pixels around it. The diagonal ones stay white.
    EXPECT_EQ(count_all(a1), 5);
    EXPECT_TRUE(bit(a1, 7, 4) && bit(a1, 6, 4) && bit(a1, 8, 4) && bit(a1, 7, 3) && bit(a1, 7, 5));
    EXPECT_EQ(count_all(v5), 2);
    EXPECT_TRUE(bit(v5, 7, 3) && bit(v5, 7, 5));
    EXPECT_EQ(count_all(h3), 1);
    // Kind 3 marks a white pixel whose left neighbour is black, so the mark lands one column to
    // the right of the dot.
    EXPECT_TRUE(bit(h3, 8, 4));
    EXPECT_EQ(count_all(a0), 1);
    CImpImage im = dot.Copy();
    // The direction letter is case sensitive, and each refused call below must leave the pixels as
    // they were.
    EXPECT_IMP_CODE(im.Edge(0, "H"), 0xE0002401);
    EXPECT_IMP_CODE(im.Edge(0, nullptr), 0xE0002401);
    EXPECT_IMP_CODE(im.aEdge(2), 0xE0002401);
    EXPECT_IMP_CODE(im.vEdge(6), 0xE0002401);
    EXPECT_IMP_CODE(im.hEdge(-1), 0xE0002401);
    EXPECT_TRUE(same_bytes(im, dot));
    CImpImage empty;
    EXPECT_IMP_CODE(empty.aEdge(0), 0xE0002401);
    // A solid image with white padding: aEdge(0) leaves a frame along the border.
    CImpImage full(20, 6, 300, 300, 1);
    full.Fill(nullptr, 1);
    full.aEdge(0);
    // The top and bottom rows give 20 pixels each, and the four rows between them give two each:
    // 48 in all.
    EXPECT_EQ(count_all(full), 2 * 20 + 2 * 4);
}

// ---- Noise removal

// The components of the search area found by flood fill; those small enough that touch
// the widened rectangle are cleared.
CImpImage noise_reference(const CImpImage& src, int mw, int mh, const RECT* rect) {
    CImpImage out = src.Copy();
    RECT r = rect ? *rect : RECT{0, 0, src.width - 1, src.height - 1};
    // The left edge goes down to a multiple of 32 and the right edge up to the last column of its
    // block. Columns 40 to 50 become 32 to 63.
    RECT wide = {r.left & ~31, r.top, r.right | 31, r.bottom};
    // The horizontal margin is a multiple of 32 that exceeds mw: 32 for mw = 3, 64 for mw = 40. A
    // component cut off at the edge of the search area that still reaches the widened rectangle
    // therefore spans at least m columns or mh rows, so the cut piece never passes for a small
    // one.
    const LONG m = (mw / 32) * 32 + 32;
    const LONG aL = std::max<LONG>(0, wide.left - m), aR = std::min<LONG>(src.width - 1, wide.right + m);
    const LONG aT = std::max<LONG>(0, wide.top - mh), aB = std::min<LONG>(src.height - 1, wide.bottom + mh);
    std::vector<int> seen((size_t)src.width * src.height, 0);
    for (LONG y = aT; y <= aB; y++)
        for (LONG x = aL; x <= aR; x++) {
            if (!bit(src, x, y) || seen[(size_t)y * src.width + x]) continue;
            std::vector<std::pair<LONG, LONG>> comp, stack = {{x, y}};
            // Pixels are marked when pushed, not when popped, so none enters the stack twice.
            seen[(size_t)y * src.width + x] = 1;
            while (!stack.empty()) {
                auto p = stack.back();
                stack.pop_back();
                comp.push_back(p);
                // All eight directions connect, diagonals included. The step (0, 0) is harmless
                // because the pixel itself is already marked.
                for (LONG dy = -1; dy <= 1; dy++)
                    for (LONG dx = -1; dx <= 1; dx++) {
                        const LONG nx = p.first + dx, ny = p.second + dy;
                        if (nx < aL || nx > aR || ny < aT || ny > aB) continue;
                        if (!bit(src, nx, ny) || seen[(size_t)ny * src.width + nx]) continue;
                        seen[(size_t)ny * src.width + nx] = 1;
                        stack.push_back({nx, ny});
                    }
            }
            LONG l = 1 << 30, t = 1 << 30, rr = -1, b = -1;
            for (auto& p : comp) {
                l = std::min(l, p.first);
                rr = std::max(rr, p.first);
                t = std::min(t, p.second);
                b = std::max(b, p.second);
            }
            // The differences are one less than the box's width and height, so a component of
            // exactly mw by mh pixels still counts as small. For mw = 3, three columns give 2 < 3
            // and four give 3 < 3, which fails.
            const bool small = rr - l < mw && b - t < mh;
            // The bounding box decides here, so a component may qualify without having a black
            // pixel inside the rectangle.
            const bool touches = l <= wide.right && rr >= wide.left && t <= wide.bottom && b >= wide.top;
            if (small && touches)
                for (auto& p : comp) set_bit(out, p.first, p.second, 0);
        }
    return out;
}

TEST(Noisecut, MatchesConnectedComponentsOfTheSearchArea) {
    // The cases include a width limit of 40, which needs a margin of two words, a height limit of
    // 40 and a one-pixel rectangle. When `whole` is set, `rect` is ignored and a null pointer is
    // passed.
    struct Case {
        LONG w, h;
        int percent, mw, mh;
        RECT rect;
        bool whole;
    } cases[] = {
        {150, 90, 20, 3, 3, {}, true},       {150, 90, 35, 5, 2, {}, true},   {150, 90, 30, 2, 6, {40, 20, 90, 50}, false},
        {200, 120, 25, 40, 4, {70, 60, 75, 61}, false}, {97, 40, 45, 4, 4, {}, true}, {130, 70, 15, 1, 1, {33, 5, 33, 5}, false},
        {64, 300, 12, 2, 40, {}, true},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const CImpImage src = sparse(c.w, c.h, seed++, c.percent, true);
        CImpImage im = src.Copy();
        im.Noisecut(c.mw, c.mh, c.whole ? nullptr : &c.rect);
        ASSERT_TRUE(same_bytes(im, noise_reference(src, c.mw, c.mh, c.whole ? nullptr : &c.rect)))
            << c.w << "x" << c.h << " limits " << c.mw << "," << c.mh;
    }
}

TEST(Noisecut, ListedCases) {
    CImpImage im(64, 40, 300, 300, 1);
    im.Fill(5, 5, 7, 7, 1);       // isolated 3 x 3: removed
    im.Fill(20, 5, 23, 5, 1);     // 4 x 1: too wide, kept
    im.Fill(40, 10, 40, 13, 1);   // 4 high: kept
    im.Fill(50, 30, 50, 30, 1);   // two dots touching diagonally form one 2 x 2 component
    im.Fill(51, 31, 51, 31, 1);
    im.Noisecut(3, 3);
    // What remains is the 4 x 1 bar and the 4-high column, four pixels each.
    EXPECT_EQ(im.Count(nullptr), 8);
    EXPECT_FALSE(im.isPlot(6, 6));
    EXPECT_TRUE(im.isPlot(20, 5) && im.isPlot(40, 13));
    EXPECT_FALSE(im.isPlot(50, 30) || im.isPlot(51, 31));
    // Height exactly the limit: removed; one more and much taller than the ring: kept.
    CImpImage tall(40, 200, 300, 300, 1);
    tall.Fill(3, 10, 3, 12, 1);
    tall.Fill(9, 10, 9, 13, 1);
    tall.Fill(15, 5, 15, 190, 1);
    tall.Noisecut(1, 3);
    EXPECT_FALSE(tall.isPlot(3, 11));
    EXPECT_TRUE(tall.isPlot(9, 10));
    EXPECT_EQ(tall.Count(nullptr), 4 + 186);
    // The rectangle is widened to its 32-pixel column block.
    CImpImage block(128, 20, 300, 300, 1);
    block.Fill(33, 5, 33, 5, 1);
    block.Fill(10, 5, 10, 5, 1);
    // Widening gives columns 32 to 63, so the dot at 33 goes although it lies left of the
    // rectangle. The dot at 10 is in the search margin but does not touch the widened block, so it
    // stays.
    RECT r = {40, 0, 50, 19};
    block.Noisecut(2, 2, &r);
    EXPECT_FALSE(block.isPlot(33, 5));
    EXPECT_TRUE(block.isPlot(10, 5));
    // A limit of 0 changes nothing, even with a rectangle outside; bad input raises.
    RECT outside = {500, 500, 600, 600};
    EXPECT_NO_THROW(block.Noisecut(0, 5, &outside));
    // The same rectangle passed a moment ago with a limit of 0, so a zero limit has to return
    // before the rectangle is checked.
    EXPECT_IMP_CODE(block.Noisecut(2, 2, &outside), 0xE0002401);
    EXPECT_IMP_CODE(block.Noisecut(-1, 2), 0xE0002401);
    CImpImage empty;
    // An empty image is refused even with zero limits, so that check comes before the early
    // return.
    EXPECT_IMP_CODE(empty.Noisecut(0, 0), 0xE0002401);
    CImpImage a(40, 10, 300, 300, 1);
    a.Fill(3, 3, 3, 3, 1);
    CImpImage b(a);
    // `b` starts out sharing the pixels of `a`; cleaning it must not remove the dot from `a`.
    b.Noisecut(2);
    EXPECT_EQ(a.Count(nullptr), 1);
    EXPECT_EQ(b.Count(nullptr), 0);
}

// ---- Pattern filter

CImpImage filter_reference(const CImpImage& src, const RECT& r, const signed char* table) {
    return by_pixel(src, src.xbyte * 8, [&](LONG x, LONG y) {
        const int p = bit(src, x, y);
        // The rectangle is cut down to pixels that have all eight neighbours, so the outermost
        // rows and columns pass through unchanged.
        if (x < std::max<LONG>(r.left, 1) || x > std::min<LONG>(r.right, src.width - 2)) return p;
        if (y < std::max<LONG>(r.top, 1) || y > std::min<LONG>(r.bottom, src.height - 2)) return p;
        const int n[8] = {bit(src, x - 1, y - 1), bit(src, x, y - 1), bit(src, x + 1, y - 1), bit(src, x - 1, y),
                          bit(src, x + 1, y),     bit(src, x - 1, y + 1), bit(src, x, y + 1), bit(src, x + 1, y + 1)};
        // The neighbours are read row by row from the top left, the first becoming the highest
        // bit. Three black pixels below and nothing else give binary 00000111, index 7.
        int idx = 0, differs = 0;
        for (int k = 0; k < 8; k++) {
            idx = idx * 2 + n[k];
            differs |= n[k] != p;
        }
        // A pixel that equals all its neighbours is kept whatever the table says, so entry 0
        // matters only for a lone black pixel and entry 255 only for a white hole.
        if (!differs) return p;
        // Only the sign of an entry counts: negative makes the pixel black, positive white, and
        // zero keeps it.
        return table[idx] < 0 ? 1 : table[idx] > 0 ? 0 : p;
    });
}

TEST(Filter, RandomTablesMatchTheRule) {
    std::mt19937 gen(3);
    signed char table[256];
    // About a third of the entries are zero and the others spread over -128 to 127, so all three
    // outcomes occur.
    for (auto& t : table) t = (signed char)(int)(gen() % 3 == 0 ? 0 : (int)(gen() % 256) - 128);
    for (LONG w : {70, 33, 96}) {
        const CImpImage src = sparse(w, 25, (unsigned)w + 7, 50);
        // The last rectangle straddles the word boundary at column 32. For width 33 its right edge
        // falls back to 32, because column 33 does not exist.
        for (RECT r : {RECT{0, 0, w - 1, 24}, RECT{3, 2, w - 5, 20}, RECT{31, 0, 33 < w ? 33 : w - 1, 24}}) {
            CImpImage im = src.Copy();
            im.Filter(&r, table);
            ASSERT_TRUE(same_bytes(im, filter_reference(src, r, table))) << w << " " << r.left << "-" << r.right;
        }
    }
}

TEST(Filter, BuiltInTableSmoothsEdges) {
    CImpImage hole(12, 12, 300, 300, 1);
    hole.Fill(nullptr, 1);
    set_bit(hole, 5, 5, 0);
    hole.Filter();
    EXPECT_TRUE(hole.isPlot(5, 5));
    CImpImage bump(12, 12, 300, 300, 1);
    bump.Fill(0, 6, 11, 11, 1);
    set_bit(bump, 5, 5, 1);  // one pixel on top of a horizontal edge: pattern 7
    bump.Filter();
    EXPECT_FALSE(bump.isPlot(5, 5));
    // Rows 6 to 11 stay complete, so removing the bump must not disturb the edge beneath it.
    EXPECT_EQ(bump.Count(nullptr), 12 * 6);
    CImpImage lone(12, 12, 300, 300, 1);
    set_bit(lone, 5, 5, 1);
    lone.Filter();
    EXPECT_TRUE(lone.isPlot(5, 5));
    // Borders never change, whatever the table.
    signed char black[256];
    // The byte 0x80 read as a signed char is -128, so every candidate pixel turns black.
    std::memset(black, 0x80, sizeof black);
    CImpImage border(10, 10, 300, 300, 1);
    border.Filter(nullptr, black);
    EXPECT_EQ(border.Count(nullptr), 0);  // all neighbours equal: no candidate
    set_bit(border, 0, 4, 1);
    border.Filter(nullptr, black);
    // Only direct neighbours change because the filter reads the old pixels. Reading its own
    // output would let black spread on through the interior.
    EXPECT_EQ(border.Count(nullptr), 1 + 3);  // (1, 3), (1, 4), (1, 5) turn black; (0, 4) is border
    // Rectangles are inclusive, so right = 10 is one column beyond a 10-wide image.
    RECT bad = {0, 0, 10, 9};
    EXPECT_IMP_CODE(border.Filter(&bad), 0xE0002401);
    RECT reversed = {5, 0, 4, 9};
    EXPECT_IMP_CODE(border.Filter(&reversed), 0xE0002401);
}

// ---- Dilation

// One 3 x 3 pass over the words that hold pixels, as the square dilation is defined.
CImpImage square_once(const CImpImage& src) {
    // The square dilation may grow into the padding up to the end of the last word in use: for
    // width 37 that is column 63.
    const LONG bits = ((src.width + 31) / 32) * 32;
    return by_pixel(src, bits, [&](LONG x, LONG y) {
        int v = 0;
        for (LONG dy = -1; dy <= 1; dy++)
            for (LONG dx = -1; dx <= 1; dx++) v |= px(src, x + dx, y + dy, bits);
        return v;
    });
}

TEST(Dilation, EveryElementMatchesItsReference) {
    for (LONG w : {37, 64, 70, 9}) {
        // The padding starts clear and few pixels are black, so the shapes do not merge into a
        // solid area at once.
        const CImpImage src = sparse(w, 31, (unsigned)w * 3, 4, true);
        for (int n : {1, 2, 3, 7, 8, 10, 17, 40}) {
            CImpImage sq = src.Copy(), want = src.Copy();
            sq.Expand(n, nullptr);
            // The square of size n is defined as n passes of the 3 x 3 step, which reaches n
            // pixels in every direction.
            for (int i = 0; i < n; i++) want = square_once(want);
            ASSERT_TRUE(same_bytes(sq, want)) << "square " << w << " n " << n;

            // The horizontal dilation and kExpand stop at the last byte that holds pixels, column
            // 39 for width 37, while the vertical one below covers the whole stride.
            const LONG hbits = ((w + 7) / 8) * 8;
            CImpImage h = src.Copy();
            h.hExpand(n);
            ASSERT_TRUE(same_bytes(h, by_pixel(src, hbits, [&](LONG x, LONG y) {
                int v = 0;
                for (LONG d = -n; d <= n; d++) v |= px(src, x + d, y, hbits);
                return v;
            }))) << "h " << w << " n " << n;

            CImpImage v = src.Copy();
            v.vExpand(n);
            ASSERT_TRUE(same_bytes(v, by_pixel(src, src.xbyte * 8, [&](LONG x, LONG y) {
                int r = 0;
                for (LONG d = -n; d <= n; d++) r |= px(src, x, y + d, src.xbyte * 8);
                return r;
            }))) << "v " << w << " n " << n;

            CImpImage k = src.Copy();
            k.kExpand(n);
            ASSERT_TRUE(same_bytes(k, by_pixel(src, hbits, [&](LONG x, LONG y) {
                int r = 0;
                // The reference looks right and down from each target pixel, so black grows to the
                // left and upward.
                for (LONG dy = 0; dy <= n; dy++)
                    for (LONG dx = 0; dx <= n; dx++) r |= px(src, x + dx, y + dy, hbits);
                return r;
            }))) << "k " << w << " n " << n;

            // The cross is compared only for sizes up to 8.
            if (n > 8) continue;
            CImpImage c = src.Copy(), cw = src.Copy();
            c.Expand4(n);
            for (int i = 0; i < n; i++) {
                // Every pass reads the finished result of the one before, so n passes cover all
                // pixels whose column and row distances add up to at most n: a diamond rather than
                // a square.
                const CImpImage before = cw.Copy();
                cw = by_pixel(before, before.xbyte * 8, [&](LONG x, LONG y) {
                    const LONG b = before.xbyte * 8;
                    return px(before, x, y, b) | px(before, x - 1, y, b) | px(before, x + 1, y, b) |
                           px(before, x, y - 1, b) | px(before, x, y + 1, b);
                });
            }
            ASSERT_TRUE(same_bytes(c, cw)) << "cross " << w << " n " << n;
        }
    }
}

TEST(Dilation, ListedCases) {
    CImpImage dot(40, 30, 300, 300, 1);
    set_bit(dot, 15, 15, 1);
    CImpImage sq = dot.Copy(), cross = dot.Copy(), diamond = dot.Copy(), h = dot.Copy(), v = dot.Copy();
    sq.Expand(1, nullptr);
    cross.Expand4(1);
    diamond.Expand4(2);
    h.hExpand(10);
    v.vExpand(10);
    EXPECT_EQ(sq.Count(nullptr), 9);
    EXPECT_EQ(cross.Count(nullptr), 5);
    // The diamond of size 2 has rows of 1, 3, 5, 3 and 1 pixels.
    EXPECT_EQ(diamond.Count(nullptr), 13);
    EXPECT_EQ(h.Count(nullptr), 21);
    EXPECT_TRUE(h.isPlot(5, 15) && h.isPlot(25, 15));
    EXPECT_EQ(v.Count(nullptr), 21);
    EXPECT_TRUE(v.isPlot(15, 5) && v.isPlot(15, 25));
    CImpImage k(16, 16, 300, 300, 1);
    set_bit(k, 5, 5, 1);
    k.kExpand(2);
    EXPECT_EQ(k.Count(nullptr), 9);
    // The dot at (5, 5) is the lower right corner of the grown square, so all nine pixels lie in
    // columns and rows 3 to 5.
    RECT sqr = {3, 3, 5, 5};
    EXPECT_EQ(k.Count(&sqr), 9);
    // Nothing grows in from beyond the first column or the last row.
    CImpImage corner(20, 10, 300, 300, 1);
    set_bit(corner, 0, 9, 1);
    corner.Expand(1, nullptr);
    // The dot sits in the lower left corner, which leaves only a 2 x 2 block inside the image.
    EXPECT_EQ(corner.Count(nullptr), 4);
    // Kinds by first character; the horizontal word is hExpand.
    CImpImage word = dot.Copy();
    word.Expand(1, "horizontal");
    EXPECT_EQ(word.Count(nullptr), 3);
    EXPECT_IMP_CODE(word.Expand(1, "x"), 0xE0002401);
    EXPECT_IMP_CODE(word.hExpand(-1), 0xE0002401);
    CImpImage grey(8, 8, 300, 300, 8), empty;
    EXPECT_IMP_CODE(grey.Expand(1), 0xE0002401);
    EXPECT_IMP_CODE(empty.Expand(1), 0xE0002401);
    EXPECT_IMP_CODE(empty.vExpand(1), 0xE0002401);
    // Caught by hand because the message text is checked along with the code.
    try {
        grey.Expand4(1);
        ADD_FAILURE() << "no exception";
    } catch (const CImpException& e) {
        EXPECT_EQ((uint32_t)e.code, 0xE0002401u);
        EXPECT_STREQ(e.text, "Expand4: bpp != 1");
    }
    CImpImage a = dot.Copy(), b(a);
    b.vExpand(3);
    EXPECT_EQ(a.Count(nullptr), 1);
}

// ---- Enlargement

TEST(Extend, InterpolatesAndScalesResolution) {
    CImpImage im(2, 2, 150, 200, 8);
    im.lp(0)[0] = 0;
    im.lp(0)[1] = 100;
    im.lp(1)[0] = 200;
    im.lp(1)[1] = 50;
    // Each dimension becomes (size - 1) * factor + 1, because new pixels are inserted only between
    // existing ones: (2 - 1) * 2 + 1 = 3. The resolution is multiplied by the factors.
    im.Extend(2, 2);
    ASSERT_EQ(im.width, 3);
    ASSERT_EQ(im.height, 3);
    EXPECT_EQ(im.xres, 300);
    EXPECT_EQ(im.yres, 400);
    // The centre shows the order of the steps. Interpolating along the rows first gives 50 and
    // 125, then 50 + 75 / 2 = 87. Going down the columns first would give 100 and 75, then 100 -
    // 12 = 88.
    const int want[3][3] = {{0, 50, 100}, {100, 87, 75}, {200, 125, 50}};
    for (LONG y = 0; y < 3; y++)
        for (LONG x = 0; x < 3; x++) EXPECT_EQ(im.lp(y)[x], want[y][x]) << x << "," << y;
    // The step from the left pixel is truncated toward zero, so falling and rising pairs are not
    // mirror images. From 10 to 0 it gives 10 - 3 = 7 and 10 - 6 = 4; from 0 to 10 it gives 3 and
    // 6.
    for (auto c : {std::make_pair(std::vector<int>{10, 0}, std::vector<int>{10, 7, 4, 0}),
                   std::make_pair(std::vector<int>{0, 10}, std::vector<int>{0, 3, 6, 10})}) {
        CImpImage row(2, 1, 300, 300, 8);
        row.lp(0)[0] = (BYTE)c.first[0];
        row.lp(0)[1] = (BYTE)c.first[1];
        row.Extend(3, 1);
        ASSERT_EQ(row.width, 4);
        for (LONG x = 0; x < 4; x++) EXPECT_EQ(row.lp(0)[x], c.second[x]);
    }
    CImpImage g(5, 5, 300, 300, 8), bits(5, 5, 300, 300, 1);
    EXPECT_IMP_CODE(g.Extend(0, 1), 0xE0002401);
    EXPECT_IMP_CODE(g.Extend(1, -2), 0xE0002401);
    EXPECT_IMP_CODE(g.Extend(1 << 30, 1), 0xE0002401);  // (5 - 1) x 2^30 + 1 does not fit
    EXPECT_IMP_CODE(bits.Extend(2, 2), 0xE0002401);
    // The refused calls must leave the image at its old size.
    EXPECT_EQ(g.width, 5);
}

}  // namespace
