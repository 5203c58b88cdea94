#include <gtest/gtest.h>

#include <vector>

#include "div.h"
#include "lattice.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"

using namespace ocrtest;

namespace {

struct page {
    int w, h, stride;
    std::vector<uint8_t> bits;
    page(int width, int height) : w(width), h(height), stride((width + 7) / 8), bits(size_t(stride) * height, 0) {}
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
};

// Divides a one-line list of the boxes; the resulting node boxes.
std::vector<box> divide(const page& p, const std::vector<box>& nodes, int direction, int16_t size, int* rc = nullptr) {
    line_list l;
    lines_from_boxes(l, {nodes}, direction);
    std::vector<uint16_t> profile(size_t(std::max(p.h, p.stride * 8)));
    const int16_t heights[1] = {size};
    const int r = kdrec2_divide_long_chars(&l[0], direction == 2, heights, heights, 0, p.bits.data(), p.stride, p.h,
                                           profile.data());
    if (rc) *rc = r;
    std::vector<box> out = node_boxes(l[0]);
    EXPECT_EQ(int(out.size()), l[0].count);
    return out;
}

TEST(Division, VerticalNodesAreExaminedAboveOneAndAQuarterSizes) {
    // A column of ink with one blank row where the forward search looks (g + c - 2 .. + 4).
    const struct {
        int height, width, size, blank;
        size_t pieces;
    } cases[] = {
        {25, 10, 20, 20, 1},  // 1.25c: never cut
        {26, 10, 20, 20, 2},  // 1.25c + 1: cut at the blank row
        {26, 23, 20, 20, 1},  // height / width 1.13: not over 1.15
        {6, 4, 3, 3, 1},      // a size below 5 counts as 5: 6 is not above (5 x 5) >> 2
        {7, 4, 3, 3, 2},
        {7, 1, 3, 3, 1},      // width not above c / 3
    };
    for (const auto& c : cases) {
        page p(32, 40);
        const int blank = c.blank;
        const int x2 = 2 + c.width - 1;
        p.fill(2, 0, x2, c.height - 1);
        for (int x = 2; x <= x2; ++x) p.bits[size_t(blank) * p.stride + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
        const auto got = divide(p, {{2, 0, x2, c.height - 1}}, 2, int16_t(c.size));
        ASSERT_EQ(got.size(), c.pieces) << c.height;
        if (c.pieces == 2) {
            EXPECT_EQ(got[0].y1, 0);
            EXPECT_EQ(got[1].y2, c.height - 1);
            EXPECT_EQ(got[0].y2, blank);
            EXPECT_EQ(got[1].y1, blank + 1);
            EXPECT_EQ(got[1].x1, 2);  // pieces keep the node's extent across
            EXPECT_EQ(got[1].x2, x2);
        }
    }
}

TEST(Division, AWideHorizontalNodeBecomesTwoPiecesTrimmedToTheirInk) {
    // c = 20: a node 40 wide and 18 high, blank at column 20.
    page p(64, 30);
    p.fill(0, 4, 19, 15);
    p.fill(21, 9, 39, 21);
    const auto got = divide(p, {{0, 4, 39, 21}}, 1, 20);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == (box{0, 4, 20, 15})) << got[0].x2 << " " << got[0].y1 << " " << got[0].y2;
    EXPECT_TRUE(got[1] == (box{21, 9, 39, 21})) << got[1].x1 << " " << got[1].y1 << " " << got[1].y2;
}

TEST(Division, EqualInksTakeTheBackwardCut) {
    std::vector<uint16_t> P(50, 5);
    P[20] = 1;
    P[29] = 1;
    const int start[1] = {0}, end[1] = {49}, a1[1] = {0}, a2[1] = {9};
    ocr_div_cut cuts[OCR_DIV_MAX_CUTS];
    const int n = div_tate_find_cuts(P.data(), int(P.size()), cuts, 0, 20, {start, end, a1, a2});
    ASSERT_EQ(n, 2);
    EXPECT_EQ(cuts[0].position, 29);
    EXPECT_EQ(cuts[1].position, 20);
    // No forward cut (ink 1000) also leaves the backward one.
    const ocr_div_cut f = div_tate_cut_forward(P.data(), int(P.size()), 0, 30, 49, 0, 20);
    EXPECT_EQ(f.ink, 1000);
    EXPECT_EQ(div_yoko_cut_backward(P.data(), int(P.size()), 0, 0, 49, 20).position, 29);
}

TEST(Division, NoNodeGivesMoreThanFiftyOnePieces) {
    page p(1024, 8);
    p.fill(0, 2, 999, 5);
    const auto got = divide(p, {{0, 2, 999, 5}}, 1, 5);
    EXPECT_EQ(got.size(), 51u);
    int covered = 0;
    for (const box& b : got) covered += b.x2 - b.x1 + 1;
    EXPECT_EQ(covered, 1000);
    // Ink margins: blank rows above and below the node's columns; both 0 when all blank.
    ocr_char_node n{};
    n.x = 0;
    n.width = 10;
    int above = -1, below = -1;
    ASSERT_EQ(kdrec2_ink_margins(p.bits.data(), p.stride, 0, 8, &above, &below, &n), 0);
    EXPECT_EQ(above, 2);
    EXPECT_EQ(below, 2);
    n.x = 1010;
    ASSERT_EQ(kdrec2_ink_margins(p.bits.data(), p.stride, 0, 8, &above, &below, &n), 0);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(below, 0);
}

}  // namespace
