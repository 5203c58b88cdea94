/*
 * Checks the geometry behind line segmentation on small hand-made boxes: measuring character size
 * and gap, clipping an object's limits at separators, finding free space between lines, building
 * characters, lines and blocks from components, and cutting boxes apart. Coordinates are inclusive
 * throughout, which explains the many results one pixel off a plain difference. Objects mostly
 * come from a pool that frees them when the test ends, so lists that merely borrow them are
 * cleared and not freed.
 */
#include <gtest/gtest.h>

#include <random>

#include "layout_doubles.h"

namespace {

struct Measures : ::testing::Test {
    object_pool pool;
};

TEST_F(Measures, CharacterSizeAndGap) {
    // With direction 1 the size follows the height: 50 rows give 50, while the 10-row box is
    // measured as 40. The gap is half the size in both cases.
    ocr_layout_object *small = pool.make(1, {0, 0, 9, 9}, 1), *tall = pool.make(1, {0, 0, 9, 49}, 1);
    ocr_layout_object *line = pool.make(OCR_KIND_LINE, {0, 0, 20, 10}, 1), *empty = pool.make(OCR_KIND_LINE, {0, 0, 1, 1}, 1);
    // The two children meet at column 10, so the gap between them is 10 - 10 - 1 = -1, which reads
    // as 65535 in 16 unsigned bits.
    ocr_layout_object *c1 = pool.make(2, {0, 0, 10, 60}, 1), *c2 = pool.make(2, {10, 0, 20, 40}, 1);
    ocr_layout_object* area = pool.make(OCR_KIND_TABLE, {0, 0, 9, 9});
    segline_list_append(&line->children, c1);
    segline_list_append(&line->children, c2);
    ocr_object_list list{};
    for (ocr_layout_object* o : {small, tall, c1, c2, line, empty, area}) segline_list_append(&list, o);
    segline_measure_objects(&list);
    EXPECT_EQ(small->char_size, 40);
    EXPECT_EQ(small->gap, 20);
    EXPECT_EQ(tall->char_size, 50);
    EXPECT_EQ(tall->gap, 25);
    EXPECT_EQ(line->char_size, (61 + 41) / 2);
    EXPECT_EQ(line->gap, 65535) << "children overlapping by one pixel wrap the gap";
    // A line without children gets size 1 and gap 0, so nothing is divided by a child count of
    // zero. The table keeps size 0.
    EXPECT_EQ(empty->char_size, 1);
    EXPECT_EQ(empty->gap, 0);
    EXPECT_EQ(area->char_size, 0);
    // Only empties the list; the pool still owns the objects and frees them later.
    segline_list_clear(&list);
}

TEST_F(Measures, ClipAtSeparators) {
    ocr_layout_object* o = pool.make(OCR_KIND_LINE, {100, 100, 200, 200});
    // The calls below keep narrowing these same two boxes, so their order matters to the expected
    // values.
    o->limit = o->space = {0, 0, 1000, 1000};
    // This rule runs through the object's own rows, 100 to 200, and therefore bounds it on neither
    // side.
    EXPECT_EQ(segline_clip_at_separator(o, pool.make(OCR_KIND_HRULE, {50, 140, 300, 160})), 100);
    EXPECT_EQ(o->limit.y2, 1000);
    EXPECT_EQ(o->space.y1, 0);
    // A rule below the object cuts just before its middle: (300 + 310) / 2 - 1 = 304. The vertical
    // rule works alike, with 405 - 1 = 404.
    EXPECT_EQ(segline_clip_at_separator(o, pool.make(OCR_KIND_HRULE, {50, 300, 300, 310})), 304);
    EXPECT_EQ(o->limit.y2, 304);
    EXPECT_EQ(o->space.y2, 304);
    EXPECT_EQ(segline_clip_at_separator(o, pool.make(OCR_KIND_VRULE, {400, 0, 410, 1000})), 404);
    EXPECT_EQ(o->limit.x2, 404);
    // A figure bounds at its edge instead of its middle: it ends at 50, so the free columns begin
    // at 51.
    EXPECT_EQ(segline_clip_at_separator(o, pool.make(OCR_KIND_FIGURE, {0, 0, 50, 1000})), 51);
    EXPECT_EQ(o->space.x1, 51);
}

TEST_F(Measures, FreeSpaceReachesNeighbours) {
    ocr_layout_object *l1 = pool.make(3, {0, 0, 100, 50}), *l2 = pool.make(3, {200, 0, 300, 50});
    ocr_layout_object *l3 = pool.make(3, {0, 500, 100, 550});
    ocr_object_list lines{};
    for (ocr_layout_object* l : {l1, l2, l3}) {
        ocr_layout_object* c = pool.make(2, {l->x1, l->y1, l->x2, l->y2});
        c->limit = {0, 0, 1000, 1000};
        segline_list_append(&l->children, c);
        segline_list_append(&lines, l);
    }
    // The two children of l3 get limits in columns 0 to 10 and 20 to 30, which have nothing in
    // common, so the line ends up without a valid limit or space.
    l3->children.items[0]->limit = {0, 0, 10, 10};
    ocr_layout_object* c = pool.make(2, {0, 0, 1, 1});
    c->limit = {20, 0, 30, 10};
    segline_list_append(&l3->children, c);
    segline_compute_space(&lines);
    EXPECT_EQ(l1->limit_ok, 1);
    EXPECT_EQ(l1->space_ok, 1);
    // Space runs up to the facing edge of the neighbour, here l2's left edge at 200. l3 still
    // bounds l1 at row 500 although its own limit is invalid.
    EXPECT_EQ(l1->space.x2, 200);
    EXPECT_EQ(l1->space.y2, 500);
    EXPECT_EQ(l2->space.x1, 100);
    EXPECT_EQ(l3->limit_ok, 0);
    EXPECT_EQ(l3->space_ok, 0);
    segline_list_clear(&lines);
}

TEST_F(Measures, AttachBuildsTheHierarchy) {
    ocr_object_list chars{}, lines{}, blocks{};
    // Made outside the pool because it joins the blocks list, which is freed with its objects at
    // the end. The pool would free it a second time.
    ocr_layout_object* block = segline_new_object_with_box(4, 1, 1, 500, 500, 600, 600);
    segline_list_append(&blocks, block);
    // First and last row are equal, so the box has no area.
    ocr_layout_object* flat = pool.make(1, {10, 10, 50, 10});
    ASSERT_EQ(segline_attach_to_hierarchy(flat, &chars, &lines, &blocks), 0);
    ASSERT_EQ(chars.count, 1);
    ASSERT_EQ(lines.count, 1);
    EXPECT_EQ(blocks.count, 1) << "a line without area joins the first block";
    EXPECT_EQ(block->children.items[0], lines.items[0]);
    // The first block grows to take in the new line: its left edge moves from 500 to 10 while its
    // bottom stays at 600.
    EXPECT_EQ(block->x1, 10);
    EXPECT_EQ(block->y2, 600);
    // Attaching the same component again must add nothing: one character, one line and one block
    // remain.
    ASSERT_EQ(segline_attach_to_hierarchy(flat, &chars, &lines, &blocks), 0);
    EXPECT_EQ(chars.count + lines.count + blocks.count, 3);

    ocr_layout_object* k = pool.make(1, {700, 700, 720, 730});
    ASSERT_EQ(segline_attach_to_hierarchy(k, &chars, &lines, &blocks), 0);
    ASSERT_EQ(blocks.count, 2);
    // The component came with direction 0; the block created for it is set to horizontal.
    EXPECT_EQ(blocks.items[1]->direction, OCR_DIR_HORIZONTAL);
    EXPECT_EQ(blocks.items[1]->x2, 720);
    EXPECT_EQ(chars.items[1]->kind, OCR_KIND_CHARACTER);
    EXPECT_EQ(segline_attach_to_hierarchy(nullptr, &chars, &lines, &blocks), 0);

    // Created before allocations are refused, so that the failure happens while attaching. The
    // limit is lifted again before anything else runs, as it is shared by all tests in the
    // program.
    ocr_layout_object* refused = pool.make(1, {0, 0, 1, 1});
    layout_double::allow_allocations = 0;
    EXPECT_EQ(segline_attach_to_hierarchy(refused, &chars, &lines, &blocks), 1);
    layout_double::allow_allocations = -1;
    // The character, line and block objects are separate from the pool's components, so freeing
    // them here does not touch flat or k.
    for (ocr_object_list* l : {&chars, &lines, &blocks}) segline_free_object_list(l);
}

TEST(FitRectAroundHints, OneCasePerRule) {
    // The rectangle is always (100,100) to (200,200), and the part kept is the largest full strip
    // beside the hint. In case 6 the hint takes rows 120 to 160, leaving 20 rows above and 40
    // below, so rows 161 to 200 win. In case 8 the left strip of 70 columns beats the lower one of
    // 50 rows.
    struct row {
        ocr_rect hint;
        box4 expect;
    } rows[] = {
        {{50, 50, 250, 250}, {100, 100, 100, 200}},   // 1 covers all: one column
        {{50, 50, 250, 150}, {100, 151, 200, 200}},   // 2
        {{150, 50, 250, 250}, {100, 100, 149, 200}},  // 3
        {{50, 150, 250, 250}, {100, 100, 200, 149}},  // 4
        {{50, 50, 150, 250}, {151, 100, 200, 200}},   // 5
        {{50, 120, 250, 160}, {100, 161, 200, 200}},  // 6
        {{120, 50, 160, 250}, {161, 100, 200, 200}},  // 7
        {{170, 50, 250, 150}, {100, 100, 169, 200}},  // 8
        {{170, 150, 250, 250}, {100, 100, 169, 200}}, // 9
        {{50, 150, 130, 250}, {131, 100, 200, 200}},  // 10
        {{50, 50, 130, 150}, {131, 100, 200, 200}},   // 11
        {{120, 50, 160, 150}, {100, 151, 200, 200}},  // 12
        {{150, 120, 250, 160}, {100, 100, 149, 200}}, // 13
        {{120, 150, 160, 250}, {100, 100, 200, 149}}, // 14
        {{50, 120, 130, 160}, {131, 100, 200, 200}},  // 15
        {{120, 120, 160, 160}, {100, 100, 200, 200}}, // 16 strictly inside
        {{300, 300, 400, 400}, {100, 100, 200, 200}}, // apart
    };
    for (const row& r : rows) {
        ocr_rect hint = r.hint;
        ocr_image_args region{};
        region.start = OCR_POINT(0, 0);
        region.end = OCR_POINT(1000, 1000);
        region.rects = &hint;
        region.rect_count = 1;
        uint32_t in[2] = {OCR_POINT(100, 100), OCR_POINT(200, 200)}, out[2];
        int changed = segline_fit_rect_around_hints(&region, in, out);
        EXPECT_EQ(out[0], OCR_POINT(r.expect.x1, r.expect.y1)) << hint.left << "," << hint.top;
        EXPECT_EQ(out[1], OCR_POINT(r.expect.x2, r.expect.y2)) << hint.left << "," << hint.top;
        // The return value is 1 exactly when a corner moved, so the last two rows must give 0.
        EXPECT_EQ(changed, out[0] != in[0] || out[1] != in[1]);
    }
    // Clipping into the region, and a negative count read as none.
    ocr_image_args region{};
    region.start = OCR_POINT(150, 0);
    region.end = OCR_POINT(1000, 180);
    // The region's rects pointer is still null here, so a negative count must not lead to a read
    // through it.
    region.rect_count = -3;
    uint32_t in[2] = {OCR_POINT(100, 100), OCR_POINT(200, 200)}, out[2];
    EXPECT_EQ(segline_fit_rect_around_hints(&region, in, out), 1);
    EXPECT_EQ(out[0], OCR_POINT(150, 100));
    EXPECT_EQ(out[1], OCR_POINT(200, 180));
}

TEST_F(Measures, SplitEqualBoxesIntoUpperAndLowerHalves) {
    ocr_layout_object *a = pool.make(2, {0, 0, 10, 10}), *b = pool.make(2, {0, 0, 10, 10});
    // Eleven shared rows are cut after row 5: the first box keeps 0 to 5 and the second 6 to 10,
    // with full width for both.
    segline_split_overlap(a, b);
    EXPECT_EQ(a->y1, 0);
    EXPECT_EQ(a->y2, 5);
    EXPECT_EQ(b->y1, 6);
    EXPECT_EQ(b->y2, 10);
    EXPECT_EQ(a->x2, 10);
    EXPECT_EQ(segline_boxes_intersect(a, b), 0);
    // A wide overlap keeps more area split left and right.
    ocr_layout_object *c = pool.make(2, {0, 0, 100, 10}), *d = pool.make(2, {90, 0, 200, 10});
    // Columns 90 to 100 are shared and cut at 95. That costs 5 x 11 + 6 x 11 = 121 pixels, whereas
    // halving the rows would cost 5 x 101 + 6 x 111 = 1171.
    segline_split_overlap(c, d);
    EXPECT_EQ(c->x2, 95);
    EXPECT_EQ(d->x1, 96);
}

TEST_F(Measures, ResolveLeavesNoOverlap) {
    // The fixed seed gives the same boxes on every run, so a failing round can be repeated.
    std::mt19937 random(68);
    for (int round = 0; round < 20; ++round) {
        ocr_object_list list{};
        for (int i = 0; i < 40; ++i) {
            int x = int(random() % 300), y = int(random() % 300);
            // Sides may be 0, which makes boxes a single column or row wide, down to one pixel.
            int w = int(random() % 60), h = int(random() % 60);
            segline_list_append(&list, pool.make(2, {x, y, x + w, y + h}));
        }
        ASSERT_EQ(segline_resolve_overlaps(&list), 0);
        for (int i = 0; i < list.count; ++i)
            for (int j = i + 1; j < list.count; ++j) {
                const ocr_layout_object *p = list.items[i], *q = list.items[j];
                // A box of one pixel has nothing left to give up, so pairs that contain one are
                // allowed to overlap.
                bool pixel = (p->x1 == p->x2 && p->y1 == p->y2) || (q->x1 == q->x2 && q->y1 == q->y2);
                if (!pixel) {
                    EXPECT_EQ(segline_boxes_intersect(p, q), 0) << round << " " << i << " " << j;
                }
            }
        segline_list_clear(&list);
    }
    // An inverted box is reported, not followed.
    ocr_object_list bad{};
    segline_list_append(&bad, pool.make(2, {0, 0, 100, 100}));
    // The left edge, 50, lies right of the right edge, 20. Such input ends the work with status
    // 14.
    segline_list_append(&bad, pool.make(2, {50, 0, 20, 10}));
    EXPECT_EQ(segline_resolve_overlaps(&bad), 14);
    segline_list_clear(&bad);
}

}  // namespace
