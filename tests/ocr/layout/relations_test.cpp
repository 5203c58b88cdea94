/*
 * Checks the geometric tests that decide which layout objects belong together: overlap and
 * containment, same line, continuation, free space between two objects, block size and nearest
 * neighbour. The fixture builds objects with hand-set boxes, sizes and gaps, so no measuring step
 * has to run first. The pool supplies the objects and the lists just refer to them, so a list is
 * cleared at the end of a test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "layout_doubles.h"

namespace {

struct Relations : ::testing::Test {
    object_pool pool;
    ocr_layout_object* make(box4 b, uint16_t direction = OCR_DIR_HORIZONTAL, int size = 0, int gap = 0) {
        ocr_layout_object* o = pool.make(OCR_KIND_LINE, b, direction);
        o->char_size = uint16_t(size);
        o->gap = uint16_t(gap);
        return o;
    }
    void give_children(ocr_layout_object* o, int n, int grandchildren = 0) {
        for (int i = 0; i < n; ++i) {
            ocr_layout_object* c = pool.make(OCR_KIND_CHARACTER, {0, 0, 1, 1});
            for (int k = 0; k < grandchildren; ++k) segline_list_append(&c->children, pool.make(1, {0, 0, 1, 1}));
            segline_list_append(&o->children, c);
        }
    }
};

TEST_F(Relations, BoxRelationsCountTouching) {
    // Coordinates are inclusive: touch shares the point (10, 10) with a, while apart starts one
    // column past it.
    ocr_layout_object *a = make({0, 0, 10, 10}), *touch = make({10, 10, 20, 20}), *apart = make({11, 0, 20, 10});
    EXPECT_EQ(segline_boxes_intersect(a, touch), 1);
    EXPECT_EQ(segline_boxes_intersect(a, apart), 0);
    EXPECT_EQ(segline_y_ranges_overlap(a, apart), 1);
    EXPECT_EQ(segline_x_ranges_overlap(a, apart), 0);
    EXPECT_EQ(segline_box_contains(a, make({0, 0, 10, 10})), 1);
    EXPECT_EQ(segline_box_contains(a, touch), 0);

    ocr_object_list list{};
    EXPECT_EQ(segline_no_object_between(a, apart, &list), 1);
    ocr_layout_object* between = make({5, 2, 15, 4});
    segline_list_append(&list, a);
    segline_list_append(&list, between);
    EXPECT_EQ(segline_no_object_between(a, apart, &list), 0);
    EXPECT_EQ(segline_no_large_object_between(a, apart, &list), 1);
    // Size here is the number of children: the childless object did not stand in the way, with
    // three it does.
    give_children(between, 3);
    EXPECT_EQ(segline_no_large_object_between(a, apart, &list), 0);
    segline_list_clear(&list);
}

TEST_F(Relations, SameLinePair) {
    ocr_layout_object *a = make({0, 0, 40, 40}, 1, 40, 10), *v = make({50, 0, 90, 40}, 2, 40, 10);
    EXPECT_EQ(segline_same_line_pair(a, v, 1), 0);
    ocr_layout_object* b = make({100, 0, 140, 70}, 1, 40, 10);
    // The last argument selects the edge test: 1 accepts the pair on its equal tops, 2 refuses it,
    // with the bottoms at 40 and 70.
    EXPECT_EQ(segline_same_line_pair(a, b, 1), 1);
    EXPECT_EQ(segline_same_line_pair(a, b, 2), 0);
    // Equal top edges, bottoms 30 apart (e = 8): a pair only as one-character lines.
    EXPECT_EQ(segline_same_line_pair(a, b, 0), 0);
    give_children(a, 1);
    give_children(b, 1);
    EXPECT_EQ(segline_same_line_pair(a, b, 0), 1);
    b->gap = 20;  // gaps no longer similar
    EXPECT_EQ(segline_same_line_pair(a, b, 0), 0);
}

TEST_F(Relations, ContinuationTests) {
    ocr_layout_object *a = make({0, 0, 100, 40}), *b = make({150, 2, 250, 42}), *v = make({150, 2, 250, 42}, 2);
    EXPECT_EQ(segline_continues_line(a, b), 1);
    EXPECT_EQ(segline_continues_line(a, v), 0);
    // Thicknesses 40 and 28, centres 4 apart: only the loose test accepts equal tops.
    ocr_layout_object* c = make({500, 0, 600, 28});
    EXPECT_EQ(segline_continues_line(a, c), 0);
    // c starts 400 columns after a ends, so the loose test does not refuse a pair for that
    // distance along the line.
    EXPECT_EQ(segline_continues_line_loose(a, c), 1);
}

TEST_F(Relations, NoObstacleBetween) {
    ocr_layout_object *a = make({0, 0, 40, 40}, 1, 40), *b = make({200, 0, 240, 40}, 1, 40);
    ocr_object_list list{};
    EXPECT_EQ(segline_no_obstacle_between(a, b, &list), 1);
    // At a height of 30 an object needs a width of 37.5 to count as an obstacle, and this one is
    // 30 wide.
    ocr_layout_object* square = make({100, 5, 130, 35});
    segline_list_append(&list, a);
    segline_list_append(&list, square);
    EXPECT_EQ(segline_no_obstacle_between(a, b, &list), 1);
    ocr_layout_object* flat = make({100, 10, 130, 30});  // width 30 >= 1.25 x 20
    list.items[1] = flat;
    EXPECT_EQ(segline_no_obstacle_between(a, b, &list), 0);
    segline_list_clear(&list);
}

TEST_F(Relations, CentreLineAndAlignment) {
    ocr_layout_object *a = make({0, 10, 40, 30}), *thick = make({50, 0, 90, 41}), *off = make({50, 40, 90, 50});
    EXPECT_EQ(segline_on_centre_line(a, thick), 1);
    EXPECT_EQ(segline_on_centre_line(a, off), 0);
    EXPECT_EQ(segline_aligned_across(a, thick, 1), 1);
    EXPECT_EQ(segline_aligned_across(a, off, 1), 0);
}

TEST_F(Relations, SmallBlockByLineLengths) {
    struct row {
        std::vector<int> lines;
        int small;
    } rows[] = {{{}, 1}, {{80}, 1}, {{50, 50}, 1}, {{51, 50}, 0}, {{1, 1, 1}, 0}};
    // An empty block and a single line of 80 characters are small; with two lines, 50 and 50 pass
    // but 51 and 50 do not, and three lines fail even at one character each.
    for (const row& r : rows) {
        ocr_layout_object* block = pool.make(OCR_KIND_TEXT_BLOCK, {0, 0, 1, 1});
        for (int n : r.lines) {
            ocr_layout_object* line = pool.make(OCR_KIND_LINE, {0, 0, 1, 1});
            give_children(line, n);
            segline_list_append(&block->children, line);
        }
        EXPECT_EQ(segline_is_small_block(block), r.small) << r.lines.size();
    }
}

TEST_F(Relations, NearestSkipsChainLines) {
    ocr_layout_object* ref = make({100, 100, 110, 110});
    ocr_object_list list{};
    EXPECT_EQ(segline_find_nearest(ref, &list), nullptr);
    ocr_layout_object *chain = make({111, 100, 120, 110}), *far = make({130, 100, 140, 110}),
                      *tie = make({100, 130, 110, 140});
    chain->state = OCR_STATE_CHAIN;
    for (ocr_layout_object* o : {chain, far, tie}) segline_list_append(&list, o);
    // far and tie are both 20 away, and the earlier in the list wins; chain is only 1 away but its
    // state rules it out.
    EXPECT_EQ(segline_find_nearest(ref, &list), far);
    segline_list_append(&list, ref);
    // ref is at distance 0 from itself, so a caller looking for a neighbour must keep it out of
    // the list.
    EXPECT_EQ(segline_find_nearest(ref, &list), ref);
    segline_list_clear(&list);
}

}  // namespace
