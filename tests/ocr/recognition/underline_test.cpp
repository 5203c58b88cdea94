#include <gtest/gtest.h>

#include "clabel.h"
#include "layout_doubles.h"
#include "make_oneline.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "underline.h"
#include "x.h"

using namespace ocrtest;

namespace {
void fill(region& r, box b) {
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) r.set(x, y);
}
bool any_black(const region& r, box b) {
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x)
            if (r.black(x, y)) return true;
    return false;
}

// Four strokes over rows 8 .. 27 (the third ends at 25, the fourth reaches the last row 29)
// and a bar 3 x cs = 30 wide on the image's last two rows, from the line's left edge, under
// the first three; the first two touch it. Everything shifted right by 8.
struct underlined_line {
    static constexpr int kShift = 8;
    region image = blank_region(64, 30);
    line_list lines;
    underlined_line() {
        const int s = kShift;
        fill(image, {s + 4, 8, s + 6, 27});
        fill(image, {s + 14, 8, s + 16, 27});
        fill(image, {s + 24, 8, s + 26, 25});
        fill(image, {s + 40, 8, s + 42, 29});
        fill(image, {s + 3, 28, s + 32, 29});
        ocr_cc_rect* c = nullptr;
        int n = 0;
        const ocr_rect clip = {0, 0, 63, 29};
        EXPECT_EQ(clabel_label_components(&c, &n, image.data(), 64, 30, image.stride, nullptr, nullptr, &clip), 0);
        EXPECT_EQ(make_oneline_make_line(c, n, &lines.lines, 1), 0);
        lines.count = 1;
        ocr_mem_free(c, OCR_MEM_HERE);
    }
    uint8_t* pixels() { return image.bytes.data(); }
};
}  // namespace

TEST(Underline, BarUnderAWholeSegmentIsErasedAndTheGlyphsComeApart) {
    underlined_line u;
    const int s = underlined_line::kShift;
    ASSERT_EQ(u.lines[0].count, 3);  // the bar joins the first two strokes
    EXPECT_TRUE(line_box(u.lines[0]) == (box{s + 3, 8, s + 42, 29}));
    ocr_rect boxes[UNDERLINE_MAX_RULE_BOXES] = {};
    uint16_t box_count = 0;
    ASSERT_EQ(underline_remove_underlines(&u.lines.lines, 1, u.pixels(), 64, 30, 10, 1, boxes, &box_count), 0);
    ocr_line_record& l = u.lines[0];
    EXPECT_EQ(l.underline, 1);
    EXPECT_EQ(l.work, 29);
    // The bar and one row above it are gone (the row below is past the image).
    EXPECT_FALSE(any_black(u.image, {s + 3, 27, s + 32, 29}));
    EXPECT_TRUE(any_black(u.image, {s + 40, 27, s + 42, 29}));
    EXPECT_TRUE(u.image.black(s + 4, 26));
    ASSERT_EQ(box_count, 1);
    EXPECT_EQ(boxes[0].left, s + 3);
    EXPECT_EQ(boxes[0].top, 27);
    EXPECT_EQ(boxes[0].right, s + 32);
    EXPECT_EQ(boxes[0].bottom, 29);
    const auto n = node_boxes(l);
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.line_id, 4);
    EXPECT_TRUE(n[0] == (box{s + 4, 8, s + 6, 26}));
    EXPECT_TRUE(n[1] == (box{s + 14, 8, s + 16, 26}));
    EXPECT_TRUE(n[2] == (box{s + 24, 8, s + 26, 25}));
    EXPECT_TRUE(n[3] == (box{s + 40, 8, s + 42, 29}));
    EXPECT_EQ(l.nodes[3].next, nullptr);
    EXPECT_TRUE(line_box(l) == (box{s + 4, 8, s + 42, 29}));
}

TEST(Underline, RuleBoxesStopAtAHundredAndTheSecondEntryRecordsNone) {
    for (const uint16_t start : {uint16_t(99), uint16_t(100)}) {
        underlined_line u;
        ocr_rect boxes[UNDERLINE_MAX_RULE_BOXES] = {};
        uint16_t box_count = start;
        ASSERT_EQ(underline_remove_underlines(&u.lines.lines, 1, u.pixels(), 64, 30, 10, 1, boxes, &box_count), 0);
        EXPECT_EQ(box_count, 100);
        EXPECT_EQ(boxes[99].left, start == 99 ? underlined_line::kShift + 3 : 0);
        EXPECT_EQ(u.lines[0].count, 4);  // erasing goes on
    }
    underlined_line a, b;
    ocr_rect boxes[UNDERLINE_MAX_RULE_BOXES] = {};
    uint16_t box_count = 0;
    ASSERT_EQ(underline_remove_underlines(&a.lines.lines, 1, a.pixels(), 64, 30, 10, 1, boxes, &box_count), 0);
    ASSERT_EQ(underline_remove_underlines2(&b.lines.lines, 1, b.pixels(), 64, 30, 10, 1), 0);
    EXPECT_EQ(a.image.bytes, b.image.bytes);
    ASSERT_EQ(node_boxes(b.lines[0]).size(), 4u);
    EXPECT_EQ(b.lines[0].underline, 1);
}

TEST(Underline, AcceptanceNeedsTheTopMoreThanFiveRowsBelowTheLineTop) {
    // A bar alone on rows 20..21; the line box starts 5 or 6 rows above it.
    for (const int above : {5, 6}) {
        region image = blank_region(64, 30);
        fill(image, {3, 20, 32, 21});
        fill(image, {50, 2, 55, 9});
        line_list l;
        lines_from_boxes(l, {{{3, 20, 32, 21}, {3, 20 - above, 3, 20 - above}}, {{50, 2, 55, 9}}});
        ocr_char_node* was = l[0].nodes;
        ocr_rect boxes[UNDERLINE_MAX_RULE_BOXES] = {};
        uint16_t box_count = 0;
        ASSERT_EQ(underline_remove_underlines(&l.lines, 2, image.bytes.data(), 64, 30, 10, 1, boxes, &box_count), 0);
        EXPECT_EQ(l[0].work, 21);
        EXPECT_EQ(l[1].work, 9);  // the next line is still examined
        EXPECT_EQ(l[1].count, 1);
        if (above == 5) {
            EXPECT_EQ(l[0].underline, 0);
            EXPECT_EQ(l[0].nodes, was);
            EXPECT_EQ(l[0].count, 2);
            EXPECT_EQ(box_count, 0);
            EXPECT_TRUE(any_black(image, {3, 20, 32, 21}));
        } else {
            // Nothing but the underline: the line is left empty and the operation goes on.
            EXPECT_EQ(l[0].underline, 1);
            EXPECT_EQ(l[0].count, 0);
            EXPECT_EQ(l[0].nodes, nullptr);
            // The bar is exactly one segment wide, so the moved last segment repeats it: two
            // runs, two accepted candidates, each recording both runs.
            EXPECT_EQ(box_count, 4);
            EXPECT_FALSE(any_black(image, {3, 19, 32, 22}));
        }
    }
}

TEST(Underline, TallLineEndsTheOperationAndMemoryFailureIsReported) {
    region image = blank_region(64, 30);
    line_list l;
    lines_from_boxes(l, {{{0, 0, 9, 6615}}});
    EXPECT_EQ(underline_remove_underlines2(&l.lines, 1, image.bytes.data(), 64, 30, 10, 1), 8);
    EXPECT_EQ(l[0].work, 6615);
    lines_from_boxes(l, {{{0, 0, 9, 6614}}});
    EXPECT_EQ(underline_remove_underlines2(&l.lines, 1, image.bytes.data(), 64, 30, 10, 1), 0);

    const long before = layout_double::live_blocks();
    for (long allow = 0; allow < 12; ++allow) {
        underlined_line u;
        const long with_line = layout_double::live_blocks();
        layout_double::allow_allocations = allow;
        const int r = underline_remove_underlines2(&u.lines.lines, 1, u.pixels(), 64, 30, 10, 1);
        layout_double::allow_allocations = -1;
        EXPECT_TRUE(r == 0 || r == 1) << allow;
        EXPECT_EQ(layout_double::live_blocks(), with_line) << allow;
        if (r == 0) {
            EXPECT_EQ(u.lines[0].count, 4);
        }
    }
    EXPECT_EQ(layout_double::live_blocks(), before);
}

TEST(Underline, DenseRowsExceedEightTenthsOfTheSegment) {
    // Segment 10 (T = 8): rows of 8, 9 and 10 black pixels; a second segment [2, 11].
    region image = blank_region(16, 3);
    fill(image, {0, 0, 7, 0});
    fill(image, {0, 1, 8, 1});
    fill(image, {0, 2, 9, 2});
    underline_run runs[4] = {};
    ASSERT_EQ(underline_find_dense_runs(image.data(), 0, 0, 12, 3, 16, 10, 0, runs), 1);
    EXPECT_EQ(runs[0].x_from, 0);
    EXPECT_EQ(runs[0].x_to, 9);
    EXPECT_EQ(runs[0].y_first, 1);
    EXPECT_EQ(runs[0].y_last, 2);
    EXPECT_EQ(underline_find_dense_runs(image.data(), 0, 0, 1, 3, 16, 10, 0, runs), 0);  // one pixel wide

    // Every other row black over 200 columns with segments of 3: far more than 5120 runs.
    region stripes = blank_region(200, 60);
    for (int y = 0; y < 60; y += 2) fill(stripes, {0, y, 199, y});
    std::vector<underline_run> many(UNDERLINE_MAX_RUNS);
    EXPECT_EQ(underline_find_dense_runs(stripes.data(), 0, 0, 200, 60, 200, 3, 0, many.data()), -9);
    EXPECT_EQ(underline_find_dense_runs(stripes.data(), 0, 0, 200, 20, 200, 3, 0, many.data()), 199 * 10);
}

TEST(Underline, RunsChainThroughThinAndThickModes) {
    // Line rows 0..59: thick is above 18 rows.
    underline_run runs[] = {
        {0, 29, 50, 51, 0},   // thin start
        {15, 44, 51, 52, 0},  // joins: touches, overlaps in rows, height within 4
        {30, 59, 35, 55, 0},  // thick, bridged
        {45, 74, 52, 53, 0},  // joins after the bridge
        {60, 89, 30, 31, 0},  // thin, rows apart: not for the first chain, taken by the thick one
    };
    underline_chain chains[8] = {};
    ASSERT_EQ(underline_chain_runs(5, runs, 0, 59, chains), 2);
    EXPECT_EQ(chains[0].x_from, 0);
    EXPECT_EQ(chains[0].x_to, 74);
    EXPECT_EQ(chains[0].y_top, 50);
    EXPECT_EQ(chains[0].y_bottom, 53);
    EXPECT_EQ(runs[1].kind, 2);
    EXPECT_EQ(runs[2].kind, 9);
    EXPECT_EQ(runs[4].kind, 2);
    // The thick run starts a chain of its own, which takes the next thin run reaching further
    // right whatever its rows, and goes on in the thin mode from there.
    EXPECT_EQ(chains[1].x_from, 30);
    EXPECT_EQ(chains[1].x_to, 89);
    EXPECT_EQ(chains[1].y_top, 30);
    EXPECT_EQ(chains[1].y_bottom, 31);

    // Thin runs join only within 4 rows of height of the last joined one.
    underline_run heights[] = {{0, 29, 40, 41, 0}, {20, 49, 38, 43, 0}, {40, 69, 37, 47, 0}, {40, 69, 38, 47, 0}};
    ASSERT_EQ(underline_chain_runs(4, heights, 0, 59, chains), 2);
    EXPECT_EQ(chains[0].x_to, 69);
    EXPECT_EQ(chains[0].y_top, 38);
    EXPECT_EQ(chains[0].y_bottom, 47);
    EXPECT_EQ(heights[2].kind, 1);  // 11 rows against 6: starts a chain of its own

    std::vector<underline_run> apart(UNDERLINE_MAX_CHAINS + 1);
    for (size_t i = 0; i < apart.size(); ++i) apart[i] = {int(i) * 100, int(i) * 100 + 9, 5, 6, 0};
    std::vector<underline_chain> out(UNDERLINE_MAX_CHAINS);
    EXPECT_EQ(underline_chain_runs(UNDERLINE_MAX_CHAINS + 1, apart.data(), 0, 59, out.data()), -10);
    EXPECT_EQ(underline_chain_runs(UNDERLINE_MAX_CHAINS, apart.data(), 0, 59, out.data()), UNDERLINE_MAX_CHAINS);
}

TEST(Crop, BoxMustLieInsideTheImage) {
    region image = blank_region(24, 4);
    fill(image, {0, 0, 23, 3});
    struct Case {
        int x1, y1, x2, y2, result, width;
    };
    const Case cases[] = {
        {3, 1, 20, 2, 0, 24}, {9, 0, 10, 3, 0, 8}, {0, 0, 23, 3, 0, 24},
        {0, 0, 24, 3, 8, 0},  // x2 = width
        {0, 0, 23, 4, 8, 0},  // y2 = height
        {-1, 0, 5, 3, 8, 0},  {6, 0, 5, 3, 8, 0},
    };
    for (const Case& k : cases) {
        uint8_t* crop = nullptr;
        int w = -1, h = -1;
        EXPECT_EQ(x_crop_box(image.data(), 24, 4, k.x1, k.y1, k.x2, k.y2, &crop, &w, &h), k.result) << k.x1 << "," << k.x2;
        EXPECT_EQ(w, k.width);
        if (k.result) {
            EXPECT_EQ(crop, nullptr);
            continue;
        }
        EXPECT_EQ(h, k.y2 - k.y1 + 1);
        const int bytes = w / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int at = x + (k.x1 / 8) * 8;
                const bool black = crop[y * bytes + x / 8] & (0x80 >> (x % 8));
                EXPECT_EQ(black, at >= k.x1 && at <= k.x2) << x << "," << y;
            }
        ocr_mem_free(crop, OCR_MEM_HERE);
    }
    uint8_t* crop = nullptr;
    int w = 0, h = 0;
    layout_double::allow_allocations = 0;
    EXPECT_EQ(x_crop_box(image.data(), 24, 4, 0, 0, 7, 0, &crop, &w, &h), 1);
    layout_double::allow_allocations = -1;
}
