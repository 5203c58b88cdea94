// A cell's piece of the binary page, and the blanking of its side rules, against plain
// pixel-by-pixel versions: every byte of the piece must match, on pieces at every bit offset
// up to the page's last byte, pieces narrower and wider than the depth, depths beyond 64
// lines, rules of several widths with gaps, ragged edges and strokes touching them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "cell_rules.h"

namespace {

// Each side is handled by the same routine in its own coordinates: i counts lines inward from the
// side, k runs along it, and the two callbacks turn (i, k) into a pixel. Bits are stored leftmost
// first, so x = 10 is mask 0x20 of byte 1.
void ReferenceBlank(uint8_t* bits, int w, int h, int stride, int depth) {
    auto at = [&](int x, int y) -> uint8_t& { return bits[size_t(y) * size_t(stride) + size_t(x >> 3)]; };
    auto black = [&](int x, int y) { return (at(x, y) >> (7 - (x & 7))) & 1; };
    auto wipe = [&](int x, int y) { at(x, y) &= uint8_t(~(0x80u >> (x & 7))); };
    auto side = [&](int lines, int length, auto&& pixel, auto&& clear) {
        bool found = false;
        int end = -1;
        for (int i = 0; i < std::min(depth, lines); ++i) {
            int n = 0;
            for (int k = 0; k < length; ++k) n += pixel(i, k);
            // A line belongs to a rule when at least 80% of it is black, in whole numbers: of 10
            // pixels, 8 pass (40 >= 40) and 7 do not (35). White lines before the first such line
            // are skipped.
            if (n * 5 >= length * 4) {
                found = true;
                end = i;
                for (int k = 0; k < length; ++k) clear(i, k);
            } else if (found) {
                // Only the first band of adjoining rule lines is wiped; a second rule deeper in
                // stays.
                break;
            }
        }
        // With no rule, end is still -1 and the pass below would eat short runs at the piece's own
        // edge.
        if (!found) return;
        for (int k = 0; k < length; ++k) {
            // What sticks out behind the rule is judged at each k by itself: a run of up to 3
            // black pixels is ragged edge and goes, while a count of 4 means a stroke touching the
            // rule, which is left whole. The run may pass depth, but not the far side.
            int run = 0;
            while (end + 1 + run < lines && run <= 3 && pixel(end + 1 + run, k)) ++run;
            if (run > 3) continue;
            for (int i = 0; i < run; ++i) clear(end + 1 + i, k);
        }
    };
    // The order counts, since each side sees what the earlier ones wiped: a row with 8 of 10
    // pixels black is no longer a rule once the left side has taken two of them.
    side(w, h, [&](int i, int k) { return black(i, k); }, [&](int i, int k) { wipe(i, k); });
    side(w, h, [&](int i, int k) { return black(w - 1 - i, k); }, [&](int i, int k) { wipe(w - 1 - i, k); });
    side(h, w, [&](int i, int k) { return black(k, i); }, [&](int i, int k) { wipe(k, i); });
    side(h, w, [&](int i, int k) { return black(k, h - 1 - i); }, [&](int i, int k) { wipe(k, h - 1 - i); });
}

TEST(CellRules, PiecesAreCopiedAsPixelByPixel) {
    std::mt19937 rng(5);
    // It lives across all pieces, so stale bytes or a size left from the piece before would show
    // in the comparison.
    std::vector<uint8_t> out(7, 0xA5);  // a buffer kept from an earlier piece
    for (int t = 0; t < 3000; ++t) {
        // Rows are padded to 4 bytes (33 pixels take 8), and the padding is random too, so bits
        // past the piece's width must not leak into the copy.
        const int pageW = 1 + int(rng() % 300), pageH = 1 + int(rng() % 20), inStride = (pageW + 31) / 32 * 4;
        std::vector<uint8_t> page(size_t(inStride) * size_t(pageH));
        for (uint8_t& b : page) b = uint8_t(rng());
        const int x0 = int(rng() % unsigned(pageW)), y0 = int(rng() % unsigned(pageH));
        const int w = 1 + int(rng() % unsigned(pageW - x0)), h = 1 + int(rng() % unsigned(pageH - y0));
        // Every third piece has 4 spare bytes per row, which must come out zero.
        const int stride = (w + 31) / 32 * 4 + (t % 3 == 0 ? 4 : 0);
        std::vector<uint8_t> expected(size_t(stride) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x0 + x;
                if ((page[size_t(y0 + y) * size_t(inStride) + size_t(sx >> 3)] >> (7 - (sx & 7))) & 1)
                    expected[size_t(y) * size_t(stride) + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
            }
        pageroad::CopyBits(page.data(), inStride, x0, y0, w, h, stride, out);
        ASSERT_EQ(out, expected) << "page " << pageW << " x " << pageH << ", piece at " << x0 << "," << y0 << " of "
                                 << w << " x " << h << ", stride " << stride;
    }
}

TEST(CellRules, SideRulesAreBlankedAsPixelByPixel) {
    std::mt19937 rng(11);
    int blanked = 0;
    for (int t = 0; t < 3000; ++t) {
        const int w = 1 + int(rng() % 160), h = 1 + int(rng() % 120), stride = (w + 31) / 32 * 4;
        const int depth = 1 + int(rng() % (t % 8 == 0 ? 100 : 40));
        std::vector<uint8_t> piece(size_t(stride) * size_t(h), 0);
        auto set = [&](int x, int y) { piece[size_t(y) * size_t(stride) + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7)); };
        const int density = int(rng() % 40);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (int(rng() % 100) < density) set(x, y);
        // Rules near the sides, a few pixels wide, with gaps.
        for (int r = int(rng() % 6); r > 0; --r) {
            const bool vertical = rng() % 2;
            const int across = vertical ? w : h, along = vertical ? h : w;
            // A rule may start up to 3 lines beyond depth, so some are missed or only partly
            // within reach.
            const int from = int(rng() % std::max(1, std::min(across, depth + 4))), width = 1 + int(rng() % 5);
            const bool far = rng() % 2;
            for (int q = from; q < std::min(from + width, across); ++q)
                for (int k = 0; k < along; ++k)
                    if (rng() % 100 < 95) {
                        const int line = far ? across - 1 - q : q;
                        set(vertical ? line : k, vertical ? k : line);
                    }
        }
        std::vector<uint8_t> expected = piece;
        ReferenceBlank(expected.data(), w, h, stride, depth);
        // Counts the pieces that the reference changed, so that agreement on untouched pieces
        // alone cannot pass the test.
        blanked += expected != piece;
        pageroad::BlankTableRules(piece.data(), w, h, stride, depth);
        ASSERT_EQ(piece, expected) << w << " x " << h << ", depth " << depth << ", piece " << t;
    }
    EXPECT_GT(blanked, 1000);  // most pieces had a rule to blank
}

}  // namespace
