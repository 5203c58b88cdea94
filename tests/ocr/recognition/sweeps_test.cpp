/*
 * Tests merging overlapping boxes, linking boxes that contain each other, assigning components to
 * boxes and joining items along the reading direction. Inputs are written as inclusive corner
 * boxes and converted with rects_from_boxes, or built with item() from a position and a size.
 * Results come back in caller arrays or in blocks the caller has to release. The memory tests
 * limit the allocations, then check that the outputs are untouched or null and that live_blocks is
 * back where it belongs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "nest2d.h"
#include "ocr_regions.h"
#include "up_down_rect_integ_out.h"

using namespace ocrtest;

namespace {
// The output has one spare entry, so p points at real storage even for an empty input. The merged
// boxes are copied out before that storage goes away; rc is optional.
std::vector<box> merge(const std::vector<box>& in, int* rc = nullptr) {
    const auto c = rects_from_boxes(in);
    std::vector<ocr_cc_rect> out(in.size() + 1);
    ocr_cc_rect* p = out.data();
    uint16_t n = 0;
    const int r = nest2d_merge_overlapping_boxes(c.data(), uint16_t(c.size()), &p, &n);
    if (rc) *rc = r;
    std::vector<box> b;
    for (int i = 0; i < n; ++i) b.push_back(box_of(out[i]));
    return b;
}
}  // namespace

TEST(Sweeps, MergeOfOverlappingBoxes) {
    struct merge_case {
        const char* name;
        std::vector<box> in, out;
    };
    // Both end coordinates belong to a box: a shared column 10 joins two boxes, while rows 0..10
    // and 11..20 stay apart. In the grown-box case the first two give {0, 0, 50, 25}, the box
    // starting on row 24 extends that to row 31, and only then is the one starting on row 30
    // reached.
    const std::vector<merge_case> cases = {
        {"sharing one column", {{0, 0, 10, 10}, {10, 5, 20, 15}}, {{0, 0, 20, 15}}},
        {"A-B and B-C with A, C apart", {{0, 0, 10, 10}, {8, 8, 30, 12}, {25, 11, 40, 20}}, {{0, 0, 40, 20}}},
        {"x overlap without row overlap", {{0, 0, 10, 10}, {5, 11, 15, 20}}, {{0, 0, 10, 10}, {5, 11, 15, 20}}},
        {"no overlaps keep input order",
         {{50, 0, 60, 10}, {0, 0, 10, 10}, {20, 30, 30, 40}},
         {{50, 0, 60, 10}, {0, 0, 10, 10}, {20, 30, 30, 40}}},
        // The union of the first two reaches the third only after it grew: a second pass joins them.
        {"joined through a grown box", {{0, 20, 5, 25}, {3, 0, 50, 21}, {10, 30, 12, 35}, {4, 24, 11, 31}},
         {{0, 0, 50, 35}}},
        {"empty", {}, {}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<box> got = merge(c.in);
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == c.out[i]) << i;
    }
}

TEST(Sweeps, MergeWritesOnlyTheBoxFieldsAndFailsCleanly) {
    const auto c = rects_from_boxes({{0, 0, 10, 10}, {5, 5, 20, 20}});
    // The entries are filled with marker values beforehand. A failed call must leave them and n
    // alone, and a successful one replaces just the four coordinates, so label, attribute and work
    // remain the caller's to set.
    std::vector<ocr_cc_rect> out(2, ocr_cc_rect{77, 1, 1, 1, 1, 5, 9});
    ocr_cc_rect* p = out.data();
    uint16_t n = 99;
    layout_double::allow_allocations = 1;
    EXPECT_EQ(nest2d_merge_overlapping_boxes(c.data(), 2, &p, &n), 1);
    layout_double::allow_allocations = -1;
    EXPECT_EQ(n, 99);
    EXPECT_EQ(out[0].x2, 1);
    ASSERT_EQ(nest2d_merge_overlapping_boxes(c.data(), 2, &p, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(out[0].label, 77);
    EXPECT_EQ(out[0].attribute, 5);
    EXPECT_EQ(out[0].work, 9);
    EXPECT_TRUE(box_of(out[0]) == (box{0, 0, 20, 20}));
}

TEST(Sweeps, GroupedMergeTurnsBandEntriesIntoRunningCounts) {
    // Band 0: two overlapping boxes; band 1: empty; band 2: two apart.
    const auto c = rects_from_boxes({{0, 0, 10, 10}, {5, 5, 15, 15}, {0, 30, 5, 35}, {10, 30, 15, 35}});
    // On entry, band i owns boxes bands[i] up to but not including bands[i + 1], so three bands
    // need four entries. On return the same array indexes the merged output: 1, 0 and 2 boxes give
    // 0, 1, 1, 3.
    int32_t bands[] = {0, 2, 2, 4};
    int band_count = 3;
    std::vector<ocr_cc_rect> out(4);
    ocr_cc_rect* p = out.data();
    uint16_t n = 0;
    ASSERT_EQ(nest2d_merge_overlapping_boxes_grouped(c.data(), 4, &p, &n, &band_count, bands), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(band_count, 3);
    EXPECT_EQ(std::vector<int32_t>(bands, bands + 4), (std::vector<int32_t>{0, 1, 1, 3}));
    EXPECT_TRUE(box_of(out[0]) == (box{0, 0, 15, 15}));
    EXPECT_TRUE(box_of(out[2]) == (box{10, 30, 15, 35}));
}

TEST(Sweeps, NestingRecordsEveryPairOnce) {
    // Two equal boxes, a box inside both, one starting at the same x that contains an earlier one.
    const auto c = rects_from_boxes({{0, 0, 20, 20}, {0, 0, 20, 20}, {5, 5, 8, 8}, {30, 2, 35, 4}, {30, 0, 40, 9}});
    // The node array starts zeroed and comes from the ocr_mem allocator, because
    // nest2d_free_overlap_links releases it together with the lists inside it.
    auto* nodes = static_cast<nest2d_nest_node*>(ocr_mem_calloc(5, sizeof(nest2d_nest_node), OCR_MEM_HERE));
    ASSERT_EQ(nest2d_link_overlapping_boxes(c.data(), 5, nodes), 0);
    // Equal boxes: one container entry and one contained entry between them.
    EXPECT_EQ(nodes[1].container_count, 1);
    EXPECT_EQ(nodes[1].containers[0], &nodes[0]);
    EXPECT_EQ(nodes[0].contained_count, 2);  // box 1 and box 2
    EXPECT_EQ(nodes[0].container_count, 0);
    // Box 2 lies in both equal boxes. Between the equal ones the lower index acts as the
    // container, which keeps the pair from being recorded in both directions.
    EXPECT_EQ(nodes[2].container_count, 2);
    EXPECT_EQ(nodes[3].container_count, 1);
    EXPECT_EQ(nodes[3].containers[0], &nodes[4]);
    EXPECT_EQ(nodes[4].contained_count, 1);
    nest2d_free_overlap_links(nodes, 5);

    // Memory failure: the lists made so far stay for the release.
    nodes = static_cast<nest2d_nest_node*>(ocr_mem_calloc(5, sizeof(nest2d_nest_node), OCR_MEM_HERE));
    const long before = layout_double::live_blocks();
    layout_double::allow_allocations = 3;
    EXPECT_EQ(nest2d_link_overlapping_boxes(c.data(), 5, nodes), 1);
    layout_double::allow_allocations = -1;
    nest2d_free_overlap_links(nodes, 5);
    // The node array was already allocated when before was taken, so releasing it along with the
    // partial lists ends one block lower.
    EXPECT_EQ(layout_double::live_blocks(), before - 1);
}

TEST(Sweeps, ComponentsInBoxesByTheirEdges) {
    const auto boxes = rects_from_boxes({{10, 0, 20, 10}});
    // 0: ends in the box's first column (not a member); 1: starts in its last column (member);
    // 2: starts with the box; 3: inside; 4: rows apart; 5: spans the box.
    const auto comps = rects_from_boxes(
        {{5, 2, 10, 4}, {20, 2, 25, 4}, {10, 2, 12, 4}, {14, 3, 15, 5}, {12, 20, 14, 22}, {0, 5, 30, 6}});
    nest2d_box_members m{};
    ASSERT_EQ(nest2d_nest_components_in_boxes(comps.data(), 6, boxes.data(), 1, &m), 0);
    std::vector<int> got(m.members, m.members + m.count);
    // Members are indexes into comps. They are sorted because the test makes no demand on the
    // order in which they are stored.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 5}));
    ocr_mem_free(m.members, OCR_MEM_HERE);
}

TEST(Sweeps, ManyBoxesOverManyComponentsEachHoldTheirOwn) {
    // A dot square over every dot: member arrays grow as needed instead of one slot per component each.
    std::vector<box> dots, squares;
    // Squares cover 7 of every 10 columns and rows, so none reaches a neighbour's dot. One slot
    // per component in each box would mean 10000 * 10000 = 100 million slots.
    for (int i = 0; i < 10000; ++i) {
        const int x = (i % 100) * 10, y = (i / 100) * 10;
        dots.push_back({x + 2, y + 2, x + 3, y + 3});
        squares.push_back({x, y, x + 6, y + 6});
    }
    const auto c = rects_from_boxes(dots), b = rects_from_boxes(squares);
    std::vector<nest2d_box_members> m(b.size());
    ASSERT_EQ(nest2d_nest_components_in_boxes(c.data(), uint16_t(c.size()), b.data(), uint16_t(b.size()), m.data()),
              0);
    for (size_t i = 0; i < m.size(); ++i) {
        ASSERT_EQ(m[i].count, 1) << i;
        EXPECT_EQ(m[i].members[0], i);
        ocr_mem_free(m[i].members, OCR_MEM_HERE);
    }
}

TEST(Sweeps, ComponentsInBoxesFailureReleasesEveryMemberArray) {
    const auto boxes = rects_from_boxes({{0, 0, 20, 20}, {30, 0, 50, 20}});
    const auto comps = rects_from_boxes({{1, 1, 2, 2}, {5, 5, 6, 6}, {31, 1, 32, 2}, {40, 4, 41, 5}});
    const long before = layout_double::live_blocks();
    for (long allow = 0; allow < 12; ++allow) {
        nest2d_box_members m[2];
        layout_double::allow_allocations = allow;
        const int rc = nest2d_nest_components_in_boxes(comps.data(), 4, boxes.data(), 2, m);
        layout_double::allow_allocations = -1;
        // On failure both member pointers are null and there is nothing to release, even if the
        // first box already had its list. On success each array belongs to the caller.
        if (rc == 1) {
            EXPECT_EQ(m[0].members, nullptr);
            EXPECT_EQ(m[1].members, nullptr);
            EXPECT_EQ(layout_double::live_blocks(), before);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(m[0].count, 2);
            EXPECT_EQ(m[1].count, 2);
            ocr_mem_free(m[0].members, OCR_MEM_HERE);
            ocr_mem_free(m[1].members, OCR_MEM_HERE);
        }
    }
}

namespace {
// The casts are needed because brace initialisation rejects narrowing an int to int16_t. Both
// links start as null; the merge sets them.
up_down_rect_item item(int index, int x, int y, int w, int h) {
    return {index, 0, nullptr, nullptr, int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
}
}  // namespace

TEST(Sweeps, RunsAlongTheReadingDirection) {
    // Horizontal: a box starting on the previous one's last column joins it; one further does not.
    std::vector<up_down_rect_item> items = {item(0, 20, 0, 5, 10), item(1, 0, 2, 10, 10), item(2, 9, 0, 5, 4)};
    int groups = -1;
    ocr_rect_merge_group* g = nullptr;
    // The items are reordered by x: 0, 9, 20. The second starts on column 0 + 10 - 1 = 9 and joins
    // the first; together they cover columns 0..13 and rows 0..11, hence 14 by 12. The absorbed
    // item stays in the array, but the links go from items[0] straight to items[2].
    ASSERT_EQ(up_down_rect_integ_out_merge(items.data(), 3, 1, &groups, &g), 0);
    ASSERT_EQ(groups, 1);
    EXPECT_EQ(g[0].item_position, 0);
    EXPECT_EQ(g[0].count, 2);
    EXPECT_EQ(g[0].x, 0);
    EXPECT_EQ(g[0].y, 0);
    EXPECT_EQ(g[0].width, 14);
    EXPECT_EQ(g[0].height, 12);
    EXPECT_EQ(g[0].saved[0].x, 0);
    EXPECT_EQ(g[0].saved[0].width, 10);
    EXPECT_EQ(items[0].width, 14);
    EXPECT_EQ(items[0].next, &items[2]);
    EXPECT_EQ(items[2].prev, &items[0]);
    EXPECT_EQ(items[2].next, nullptr);
    // Each group owns its saved array, so these go before the group array that holds the pointers.
    for (int i = 0; i < groups; ++i) ocr_mem_free(g[i].saved, OCR_MEM_HERE);
    ocr_mem_free(g, OCR_MEM_HERE);

    // Column 10 is one past the last column, 9, so nothing joins. The items are still linked, and
    // g is released even with zero groups.
    items = {item(0, 0, 0, 10, 10), item(1, 10, 0, 5, 4)};
    ASSERT_EQ(up_down_rect_integ_out_merge(items.data(), 2, 1, &groups, &g), 0);
    EXPECT_EQ(groups, 0);
    EXPECT_EQ(items[0].next, &items[1]);
    ocr_mem_free(g, OCR_MEM_HERE);

    // Vertical: three items in one run give one group of 3 saving the first item's old box.
    items = {item(0, 0, 0, 10, 10), item(1, 2, 8, 10, 10), item(2, 1, 17, 4, 4), item(3, 0, 40, 5, 5)};
    // Rows 0..9, 8..17 and 17..20 chain into 0..20, a height of 21, and columns 0..11 give the
    // width of 12. The item at row 40 stays apart and becomes the next link.
    ASSERT_EQ(up_down_rect_integ_out_merge(items.data(), 4, 2, &groups, &g), 0);
    ASSERT_EQ(groups, 1);
    EXPECT_EQ(g[0].count, 3);
    EXPECT_EQ(g[0].saved[0].height, 10);
    EXPECT_EQ(g[0].saved[0].width, 10);
    EXPECT_EQ(g[0].height, 21);
    EXPECT_EQ(g[0].width, 12);
    EXPECT_EQ(items[0].height, 21);
    EXPECT_EQ(items[0].next, &items[3]);
    ocr_mem_free(g[0].saved, OCR_MEM_HERE);
    ocr_mem_free(g, OCR_MEM_HERE);
}

TEST(Sweeps, RunsFailureLeavesEveryBoxAsItWas) {
    std::vector<up_down_rect_item> items = {item(0, 0, 0, 10, 10), item(1, 5, 0, 10, 10), item(2, 30, 0, 5, 5),
                                            item(3, 33, 0, 5, 5)};
    const long before = layout_double::live_blocks();
    // Two runs are due to merge, which would widen items[0] to 15 and items[2] to 8. With up to
    // three allocations the call fails, and the old widths 10 and 5 show that no box is changed
    // before success is certain.
    for (long allow = 0; allow < 4; ++allow) {
        int groups = -1;
        ocr_rect_merge_group* g = nullptr;
        layout_double::allow_allocations = allow;
        EXPECT_EQ(up_down_rect_integ_out_merge(items.data(), 4, 1, &groups, &g), 1);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(items[0].width, 10);
        EXPECT_EQ(items[2].width, 5);
        EXPECT_EQ(layout_double::live_blocks(), before);
    }
}
