/*
 * Checks the steps that join overlapping layout objects, and the box and grid helpers beside them.
 * In the line tests a find step collects overlapping lines into groups, and a merge step then
 * moves the children into surviving lines and drops the other lines from the list. Free characters
 * go through a similar pair, linking before attaching. Because merging frees objects, whatever may
 * be dropped is allocated singly, and pointers needed afterwards are taken before the merge. The
 * remaining tests call the sweep, intersection and bucket grid functions directly with small
 * hand-computed boxes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "layout_doubles.h"
#include "segline_grid.h"

namespace {

// Lines that the merge steps may free: owned by the fixture's list, not the pool.
struct Consolidation : ::testing::Test {
    object_pool pool;
    ocr_object_list lines{};
    void TearDown() override { segline_free_object_list(&lines); }
    ocr_layout_object* line(box4 b, uint16_t direction = OCR_DIR_HORIZONTAL) {
        ocr_layout_object* l = segline_new_object_with_box(OCR_KIND_LINE, 1, direction, uint16_t(b.x1),
                                                           uint16_t(b.y1), uint16_t(b.x2), uint16_t(b.y2));
        // The child comes from the pool, so freeing the line in TearDown releases its child array
        // but leaves the character to the pool.
        ocr_layout_object* c = pool.make(OCR_KIND_CHARACTER, b, direction, OCR_STATE_ATTACHED);
        c->parent = l;
        segline_list_append(&l->children, c);
        segline_list_append(&lines, l);
        return l;
    }
    // Counts the listed lines that hold the child. After a merge 1 is the right answer: 0 means
    // the child was lost, 2 that it was copied without being moved.
    int holders(const ocr_layout_object* child) {
        int n = 0;
        for (int i = 0; i < lines.count; ++i) n += segline_list_holds(&lines.items[i]->children, child);
        return n;
    }
};

TEST_F(Consolidation, TouchingLinesOfOneDirectionMerge) {
    // The boxes share only the corner point (100, 50), which pins down that edges belong to a box
    // and touching counts as overlapping.
    ocr_layout_object *a = line({0, 0, 100, 50}), *b = line({100, 50, 200, 100});
    // Taken before the merge because b leaves the list there and must not be read afterwards.
    ocr_layout_object* moved = b->children.items[0];
    // Starting from -1 shows that the find step writes the status itself, as success is 0.
    int status = -1;
    EXPECT_EQ(segline_find_overlapping_lines(&lines, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a->group.count, 2);
    ASSERT_EQ(segline_merge_overlap_classes(&lines), 0);
    ASSERT_EQ(lines.count, 1);
    EXPECT_EQ(lines.items[0], a);
    EXPECT_EQ(a->children.count, 2);
    EXPECT_EQ(moved->parent, a);
    EXPECT_EQ(a->group.count, 0);
}

TEST_F(Consolidation, LinesOfDifferentDirectionsStay) {
    ocr_layout_object* h = line({0, 0, 100, 50});
    // The boxes do overlap, x 50..80 and y 0..50, so direction alone keeps these two lines apart.
    line({50, 0, 80, 300}, OCR_DIR_VERTICAL);
    int status = -1;
    EXPECT_EQ(segline_find_overlapping_lines(&lines, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(h->group.count, 0);
    ASSERT_EQ(segline_merge_overlap_classes(&lines), 0);
    EXPECT_EQ(lines.count, 2);
    // The limit variant wants the earlier box inside the later one's limit.
    ocr_layout_object* inner = line({10, 10, 40, 40});
    // The earlier box is h, 0..100 by 0..50. It does not fit in a limit of 0..5, so no group forms
    // although the boxes overlap; the limit of 0..1000 holds it.
    inner->limit = {0, 0, 5, 5};
    EXPECT_EQ(segline_find_overlapping_lines_in_limit(&lines, &status), 0);
    inner->limit = {0, 0, 1000, 1000};
    EXPECT_EQ(segline_find_overlapping_lines_in_limit(&lines, &status), 1);
}

// The overlaps form a chain A-B-D-C, while the list order is A, B, C, D, so C is tied to the rest
// only through a line listed after it. One merge pass need not end with a single line. The test
// therefore fixes no final count and asks only that each character sits in exactly one listed line
// and that its parent pointer names a listed line.
TEST_F(Consolidation, MergeOnceLeavesEveryLineInOneSurvivor) {
    line({0, 0, 100, 20});     // A
    line({90, 0, 300, 20});    // B overlaps A and D
    line({400, 0, 500, 20});   // C overlaps D
    line({290, 0, 410, 20});   // D
    std::vector<ocr_layout_object*> chars;
    for (int i = 0; i < 4; ++i) chars.push_back(lines.items[i]->children.items[0]);
    int status = 0;
    ASSERT_EQ(segline_find_overlapping_lines(&lines, &status), 1);
    ASSERT_EQ(segline_merge_overlap_classes_once(&lines), 0);
    ASSERT_GE(lines.count, 1);
    for (ocr_layout_object* c : chars) {
        EXPECT_EQ(holders(c), 1);
        EXPECT_TRUE(segline_list_holds(&lines, c->parent));
    }
}

TEST_F(Consolidation, FreeCharactersJoinTheirOnlyLine) {
    ocr_layout_object *l1 = line({0, 0, 200, 50}), *l2 = line({0, 60, 200, 110});
    // Spans y 40..70 and so meets both l1 (0..50) and l2 (60..110). With two owners the choice is
    // ambiguous and the character must stay free.
    ocr_layout_object* across = pool.make(OCR_KIND_CHARACTER, {50, 40, 60, 70});
    ocr_layout_object* on_one = pool.make(OCR_KIND_CHARACTER, {100, 10, 110, 30});
    ocr_layout_object* attached = pool.make(OCR_KIND_CHARACTER, {150, 10, 160, 30}, 0, OCR_STATE_ATTACHED);
    ocr_object_list chars{};
    for (ocr_layout_object* c : {across, on_one, attached}) segline_list_append(&chars, c);
    ASSERT_EQ(segline_link_units_to_lines(&chars, &lines), 0);
    EXPECT_EQ(across->owners.count, 2);
    // Linking skips characters that are already attached, even when they lie inside a line as this
    // one does.
    EXPECT_EQ(attached->owners.count, 0);
    ASSERT_EQ(segline_attach_linked_units(&chars, &lines), 0);
    EXPECT_EQ(across->state, OCR_STATE_FREE);
    // Attaching also empties the owner lists of characters it could not place, so no stale links
    // remain for a later pass.
    EXPECT_EQ(across->owners.count, 0);
    EXPECT_EQ(on_one->state, OCR_STATE_ATTACHED);
    EXPECT_EQ(on_one->direction, OCR_DIR_HORIZONTAL);
    EXPECT_TRUE(segline_list_holds(&l1->children, on_one));
    EXPECT_FALSE(segline_list_holds(&l2->children, across));
    EXPECT_EQ(l1->group.count + l2->group.count, 0);
    segline_list_clear(&chars);
}

TEST_F(Consolidation, OverlappingCharactersMergeIntoTheFirst) {
    ocr_layout_object* l = segline_new_object_with_box(OCR_KIND_LINE, 1, OCR_DIR_HORIZONTAL, 0, 0, 50, 20);
    segline_list_append(&lines, l);
    ocr_object_list chars{};
    // The last box bridges the first two: 8..10 is shared with 0..10, and 17..18 with 17..30,
    // which do not meet each other. Their union is x 0..30, y 0..22. The box at 40..50 stays
    // alone, which leaves two characters.
    box4 boxes[] = {{17, 0, 30, 20}, {0, 0, 10, 20}, {40, 0, 50, 25}, {8, 2, 18, 22}};
    for (const box4& b : boxes) {
        ocr_layout_object* c = segline_new_object_with_box(OCR_KIND_CHARACTER, 2, 1, uint16_t(b.x1), uint16_t(b.y1),
                                                           uint16_t(b.x2), uint16_t(b.y2));
        ocr_layout_object* k = pool.make(OCR_KIND_COMPONENT, b);
        k->parent = c;
        segline_list_append(&c->children, k);
        segline_list_append(&chars, c);
        segline_list_append(&l->children, c);
    }
    // The expected survivor is the leftmost character of the group, not the one listed first.
    ocr_layout_object* first = chars.items[1];
    ASSERT_EQ(segline_merge_units_in_lines(&chars, &lines), 0);
    ASSERT_EQ(l->children.count, 2);
    EXPECT_EQ(l->children.items[0], first);
    ASSERT_EQ(chars.count, 2);
    EXPECT_EQ(first->children.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first->children.items[i]->parent, first);
    EXPECT_EQ(first->x1, 0);
    EXPECT_EQ(first->x2, 30);
    EXPECT_EQ(first->y2, 22);
    EXPECT_EQ(first->group.count, 0);
    segline_free_object_list(&chars);
    // The characters were just freed through chars, so the line's child list now points at freed
    // objects and is emptied before TearDown handles the line.
    segline_list_clear(&l->children);
}

TEST(SweepAndIntersection, CountsAndRecords) {
    object_pool pool;
    ocr_layout_object* ref = pool.make(2, {100, 100, 200, 200});
    ocr_layout_object* objects[] = {pool.make(2, {0, 150, 100, 160}),    // touches the left edge
                                    pool.make(2, {200, 0, 300, 100}),    // touches a corner
                                    pool.make(2, {150, 300, 160, 400}),  // below
                                    pool.make(2, {201, 100, 300, 200}),  // right of it
                                    pool.make(2, {120, 120, 130, 130})}; // inside
    // A mark left from earlier: the sweep has to reset it to 0 for a box that does not overlap,
    // not merely set marks on those that do.
    objects[2]->excluded = 1;
    int marked = -1;
    ASSERT_EQ(segline_count_overlaps_sweep(ref, objects, 5, &marked), 0);
    EXPECT_EQ(marked, 3);
    int expect[] = {1, 1, 0, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(objects[i]->excluded, expect[i]) << i;

    ocr_intersection r;
    segline_box_intersection(&r, ref, objects[0]);
    EXPECT_EQ(r.x1, 100);
    EXPECT_EQ(r.y1, 150);
    EXPECT_EQ(r.x2, 100);
    EXPECT_EQ(r.cy, 155);
    // A shared edge still gives coordinates, but its width is 100 - 100 = 0. Area is plain width
    // times height, so the inner box below gives 10 * 10 = 100.
    EXPECT_EQ(r.area, 0.0);
    segline_box_intersection(&r, ref, objects[4]);
    EXPECT_EQ(r.cx, 125);
    EXPECT_EQ(r.area, 100.0);
    segline_box_intersection(&r, ref, objects[3]);
    EXPECT_EQ(r.other, objects[3]);
    // The record is reused, and its x2 was 130 from the previous call. A pair that does not meet
    // must clear it while still recording the other object.
    EXPECT_EQ(r.x2, 0);
    // Against large, the last field (1.0 against 2.0) outweighs the second (5 against 0). Against
    // left, the first field (0 against -1) outweighs the second (5 against 9).
    ocr_intersection small{0, 5, 0, 0, 0, 0, nullptr, 1.0}, large{0, 0, 0, 0, 0, 0, nullptr, 2.0},
        left{-1, 9, 0, 0, 0, 0, nullptr, 1.0};
    EXPECT_LT(segline_compare_intersection(&small, &large), 0);
    EXPECT_GT(segline_compare_intersection(&small, &left), 0);
}

}  // namespace

namespace {

TEST(BucketGrid, ChainsObjectsInListOrderPerCell) {
    object_pool pool;
    ocr_object_list list{};
    ocr_layout_object* objects[] = {pool.make(2, {300, 10, 600, 20}), pool.make(2, {0, 0, 10, 10}),
                                    pool.make(2, {520, 700, 530, 710})};
    for (ocr_layout_object* o : objects) segline_list_append(&list, o);
    segline_grid grid;
    ASSERT_EQ(segline_grid_build(&list, &grid), 0);
    // The expected numbers fit cells 256 units wide: 600 / 256 = 2 and 710 / 256 = 2, so indices
    // run 0..2 both ways. Object 0 covers x 300..600, columns 1 and 2, and is therefore chained in
    // two cells.
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 3);
    std::vector<int> seen;
    segline_grid_visit(&grid, 0, 0, 2000, 100, [&](int i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 0}));  // cells (0,0), (1,0), (2,0)
    seen.clear();
    // A window reaching past the last cell is cut to the grid, whereas one lying wholly outside,
    // as at 800 below, yields 0.
    segline_grid_visit(&grid, 512, 512, 9000, 9000, [&](int i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int>{2}));
    segline_grid_range r;
    EXPECT_EQ(segline_grid_window(&grid, 800, 800, 900, 900, &r), 0);
    // Only the objects whose boxes meet the window, in the same order: object 0 touches the
    // window's cells (0..2, 0) but not the window (x 0..299), object 1 only at its corner.
    seen.clear();
    segline_grid_visit_meeting(&grid, 10, 10, 299, 30, [&](int i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int>{1}));
    seen.clear();
    segline_grid_visit_meeting(&grid, 11, 0, 600, 30, [&](int i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int>{0, 0}));  // once per scanned cell that holds it
    segline_grid_free(&grid);
    // Memory running out at each step leaves an empty grid and nothing taken.
    for (int allowed = 0; allowed < 2; ++allowed) {
        // The number is how many allocations may still succeed. Building takes two, so 0 fails the
        // first and 1 the second; -1 lifts the limit.
        layout_double::allow_allocations = allowed;
        EXPECT_EQ(segline_grid_build(&list, &grid), 1) << allowed;
        layout_double::allow_allocations = -1;
        EXPECT_EQ(grid.cells, nullptr) << allowed;
        EXPECT_EQ(grid.nodes, nullptr) << allowed;
    }
    segline_list_clear(&list);
}

}  // namespace
