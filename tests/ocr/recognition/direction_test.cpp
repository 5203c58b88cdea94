#include <gtest/gtest.h>

#include "detect_o.h"
#include "layout_doubles.h"
#include "ocr_regions.h"
#include "tools.h"

using namespace ocrtest;

namespace {
// A grid of size x size glyphs, `columns` across at `pitch_x`, `rows` down at `pitch_y`.
std::vector<ocr_cc_rect> grid(int columns, int rows, int pitch_x, int pitch_y, int size = 30) {
    std::vector<box> b;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            b.push_back({c * pitch_x, r * pitch_y, c * pitch_x + size - 1, r * pitch_y + size - 1});
    return rects_from_boxes(b);
}

std::vector<ocr_cc_neighbour> neighbours(const std::vector<ocr_cc_rect>& c) {
    std::vector<ocr_cc_neighbour> t(c.size(), ocr_cc_neighbour{});
    tools_build_neighbour_table(c.data(), int(c.size()), t.data());
    tools_backup_neighbour_links(t.data(), int(c.size()));
    return t;
}

struct both {
    int gaps, overlaps;
};
both decide(const std::vector<ocr_cc_neighbour>& t, const std::vector<ocr_cc_rect>& c, int size = 30) {
    int s1 = -5, s2 = -5;
    both b{detect_o_detect_direction(t.data(), c.data(), int(c.size()), size, &s1),
           detect_o_detect_direction_by_neighbours(t.data(), c.data(), int(c.size()), size, &s2)};
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    return b;
}
}  // namespace

TEST(Direction, OneRowOrOneColumnDecidesBeforeTheFinalTests) {
    // Links that would point the other way if the final tests ran.
    auto row = grid(10, 1, 40, 0);
    auto t = neighbours(row);
    for (auto& n : t) n.left = n.right = n.left_backup = n.right_backup = OCR_NONE16;
    both b = decide(t, row);
    EXPECT_EQ(b.gaps, 1);
    EXPECT_EQ(b.overlaps, 1);

    auto column = grid(1, 10, 0, 40);
    t = neighbours(column);
    for (auto& n : t) n.above = n.below = n.above_backup = n.below_backup = OCR_NONE16;
    b = decide(t, column);
    EXPECT_EQ(b.gaps, 2);
    EXPECT_EQ(b.overlaps, 2);
}

TEST(Direction, GapsOfABlockOfLines) {
    // Three rows of four glyphs: lines 10 apart, glyphs 50 apart.
    const auto block = grid(4, 3, 80, 40);
    auto t = neighbours(block);
    EXPECT_EQ(decide(t, block).gaps, 2);
    // The usual setting: glyphs 10 apart, lines 50 apart.
    const auto text = grid(4, 3, 40, 80);
    EXPECT_EQ(decide(neighbours(text), text).gaps, 1);

    auto only = [&](bool keep_vertical) {
        auto u = t;
        for (auto& n : u) {
            if (keep_vertical) n.left = n.right = OCR_NONE16;
            else n.above = n.below = OCR_NONE16;
        }
        return u;
    };
    int status = -5;
    EXPECT_EQ(detect_o_detect_direction(only(false).data(), block.data(), int(block.size()), 30, &status), 1);
    EXPECT_EQ(detect_o_detect_direction(only(true).data(), block.data(), int(block.size()), 30, &status), 2);
    EXPECT_EQ(status, 0);

    // Equal gaps leave it to the overlaps: glyphs 30 wide and 20 high share more across rows.
    const auto flat = [] {
        std::vector<box> b;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) b.push_back({c * 40, r * 30, c * 40 + 29, r * 30 + 19});
        return rects_from_boxes(b);
    }();
    auto f = neighbours(flat);
    for (auto& n : f) {
        if (n.left != OCR_NONE16) n.left_gap = 10;
        if (n.right != OCR_NONE16) n.right_gap = 10;
    }
    uint32_t x = 0, y = 0;
    detect_o_vertical_overlaps(f.data(), flat.data(), int(flat.size()), &x, &y);
    EXPECT_GT(x, y);
    EXPECT_EQ(detect_o_detect_direction(f.data(), flat.data(), int(flat.size()), 30, &status), 2);
}

TEST(Direction, OverlapsOfTheBackupLinks) {
    // Components of at most 15 on one side leave the size histogram empty, so only the final
    // test decides. Pair a: x-overlap f across; pair b: y-overlap g along.
    struct Case {
        int f, g, expected;
    };
    for (const Case k : {Case{100, 130, -1}, Case{130, 100, -1}, Case{100, 150, 1}, Case{150, 100, 2},
                         Case{100, 139, -1}, Case{100, 140, 1}, Case{0, 150, -1}}) {
        const auto c = rects_from_boxes({{0, 0, std::max(k.f, 1) - 1, 9},
                                         {0, 20, std::max(k.f, 1) - 1, 29},
                                         {500, 0, 509, k.g - 1},
                                         {520, 0, 529, k.g - 1}});
        std::vector<ocr_cc_neighbour> t(4, ocr_cc_neighbour{});
        for (auto& n : t) n = {0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        if (k.f) t[0].below_backup = 1;
        t[2].right_backup = 3;
        int status = -5;
        EXPECT_EQ(detect_o_detect_direction_by_neighbours(t.data(), c.data(), 4, 20, &status), k.expected)
            << k.f << " " << k.g;
        EXPECT_EQ(status, 0);
    }
}

TEST(Direction, NarrowNeighbourReplacedByItsOwnAndOverlapsSummedUnsigned) {
    // 0 has a narrow neighbour 1 below it, whose own below neighbour 2 lies off to the right.
    const auto c = rects_from_boxes({{0, 0, 99, 9}, {0, 20, 3, 29}, {200, 40, 299, 49}, {0, 60, 99, 69}});
    std::vector<ocr_cc_neighbour> t(4);
    for (auto& n : t) n.above_backup = n.below_backup = n.left_backup = n.right_backup = OCR_NONE16;
    t[0].below_backup = 1;
    t[1].below_backup = 2;
    uint32_t f = 0, g = 0;
    detect_o_backup_overlaps(t.data(), c.data(), 4, 20, &f, &g);
    EXPECT_EQ(f, uint32_t(-100 - 196));  // min(b, d) - c + 1 below zero for 0 (via 1) and for 1, with 2
    EXPECT_EQ(g, 0u);
    t[1].below_backup = 3;
    detect_o_backup_overlaps(t.data(), c.data(), 4, 20, &f, &g);
    EXPECT_EQ(f, 100u + 4u);  // 0 with 3 through 1, and 1 with 3 (wide, kept)
    detect_o_backup_overlaps(t.data(), c.data(), 4, 8, &f, &g);
    EXPECT_EQ(f, 4u + 4u);  // 1 is 4 wide: not below 8 / 2, so kept
}

TEST(Direction, MemoryRunningOut) {
    const auto block = grid(4, 3, 80, 40);
    auto t = neighbours(block);
    const long before = layout_double::live_blocks();
    for (long allow = 0; allow < 4; ++allow) {
        layout_double::allow_allocations = allow;
        int s1 = 0, s2 = 0;
        const int gaps = detect_o_detect_direction(t.data(), block.data(), int(block.size()), 30, &s1);
        const int overlaps =
            detect_o_detect_direction_by_neighbours(t.data(), block.data(), int(block.size()), 30, &s2);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(s1, 1);
        EXPECT_EQ(gaps, 0);
        EXPECT_EQ(s2, 1);
        EXPECT_EQ(overlaps, -1);
        EXPECT_EQ(layout_double::live_blocks(), before);
    }
}
