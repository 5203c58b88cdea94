// Member costs of the second pipeline on conversion records made by the shared builders.
#include <gtest/gtest.h>

#include <vector>

#include "cells/cell_matrix.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "logical_builders.h"
#include "ls_group_table2.h"
#include "ls_counting_booking2.h"
#include "memcorewrapper.h"

namespace {

using namespace formtest;

// Hands out zeroed elements from the engine's own allocator, one by default. Arrays that become
// part of a keyword or a conversion come from here, because the code that releases those records
// gives them back to the same allocator.
template <class T>
T* engine(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// One column of two cells: the item's above the data's.
struct column {
    ls_matrix_cell cells[2] = {};
    ocr_doc_area sources[2] = {};
    ocr_doc_block areas[2] = {};  // the layout area of each cell
    ls_subcell subcells[2] = {};
    ls_subcell* row_cells[2] = {};
    ls_subcell** rows[2] = {};
    // Both edge lists are in pixels and have one entry more than there are columns or rows: row 0
    // runs from 0 to 40, row 1 from 40 to 80.
    uint16_t x_edges[2] = {0, 100}, y_edges[3] = {0, 40, 80};
    ls_cell_matrix m{};
    // The pointers set here lead into the object's own arrays, so a copied column would still
    // refer to the arrays of the one it was copied from. The tests keep it as a local and pass
    // addresses.
    column() {
        for (int r = 0; r < 2; ++r) {
            cells[r].placed = 1;
            // Grid positions are half open: cell r covers the rows from r up to but not including
            // r + 1, and column 0 alone.
            cells[r].start_y = uint16_t(r), cells[r].end_y = uint16_t(r + 1), cells[r].end_x = 1;
            sources[r].rect = ocr_rect{0, y_edges[r], 100, y_edges[r + 1]};
            cells[r].source_cell = &sources[r];
            areas[r].rect = sources[r].rect;
            subcells[r].cell = &cells[r];
            // The grid is reached through two pointer steps, a row and then a column. With one
            // column, each row is a list of a single pointer.
            row_cells[r] = &subcells[r];
            rows[r] = &row_cells[r];
        }
        m.subcell_grid = rows;
        m.subcells = subcells;
        m.subcell_count = 2;
        m.x_edges = x_edges, m.y_edges = y_edges;
        m.x_edge_count = 2, m.y_edge_count = 3;
        m.end_x = 1, m.end_y = 2;
    }
};

// The keyword lies in one cell of a matrix (engine-allocated area arrays, the list's).
void in_cell(ls_keyword* k, ls_cell_matrix* m, ls_matrix_cell* cell, const ocr_doc_block* area) {
    // The four arrays run in parallel, and entry 0 of each describes the same area. The group
    // entry keeps the 0 it was allocated with. All of them must be in place before the count says
    // there is one.
    k->area_matrices = engine<ls_cell_matrix*>(), k->area_matrices[0] = m;
    k->table_groups = engine<int32_t>();
    k->areas = engine<const ocr_doc_block*>(), k->areas[0] = area;
    k->area_cells = engine<ls_matrix_cell*>(), k->area_cells[0] = cell;
    k->area_count = 1;
}

// Creates the position record on first use and returns the same one afterwards, so a test can set
// further fields without losing earlier ones.
ls_attr_position* position_of(ls_attribute& a) {
    if (!a.position) a.position = engine<ls_attr_position>();
    return a.position;
}

// Compares the number of live engine blocks before and after each test. The records a test builds
// are locals, destroyed when its body ends and so before the second count.
class MemberCosts : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come before the count, or the baseline would belong to the state the
        // previous test left.
        colortest::reset();
        live_ = colortest::live_blocks();
    }
    void TearDown() override {
        EXPECT_EQ(colortest::live_blocks(), live_);
    }
    long live_ = 0;
};

// An item node with one keyword and its DATA child with one; the data string's bounds.
struct item_and_data {
    // Members are initialised in the order they are declared, and each needs the ones above it:
    // the nodes need the form, the strings their nodes, the lists the finished form and the
    // keywords their lists. Keep that order when adding a member.
    form_v2 form;
    ls_meta_node* item = form.node(nullptr, 0, 1, "item");
    ls_meta_node* data = form.node(item, 1, 2, "data");
    ls_meta_string* is = form.string(item, {"A"});
    ls_meta_string* ds = form.string(data, {}, {{"*"}});
    keyword_lists lists{form.get()};
    // The list index is the node's number in the form, 1 for the item and 2 for the data. The
    // item's keyword ends at y 30 and the data's begins at y 50, so by default the data lies 20
    // below it.
    ls_keyword* item_keyword = add_keyword(lists[1], add_item_group(lists[1], &is->items[0]),
                                           make_keyword(ocr_rect{10, 10, 60, 30}));
    ls_keyword* data_keyword = add_keyword(lists[2], add_data_group(lists[2], &ds->data[0]),
                                           make_keyword(ocr_rect{10, 50, 60, 70}, 2));
    ls_conversion* conversion = nullptr;
    ls_attr_position* bounds = position_of(ds->data[0].attributes);

    item_and_data() {
        // The distance bounds of 200 are wide enough for the default places of both keywords; a
        // test that wants a refusal narrows them.
        bounds->max_row_step = 1;
        bounds->max_dx = 200, bounds->max_dy = 200;
    }
    // The destructor body runs before the members are destroyed, so the conversion goes while the
    // form and the lists it was made from still exist.
    ~item_and_data() { free_conversion(conversion); }
    ls_conv_node* node(int i) const { return conversion->nodes[i]; }
    // Level 1 of the data node holds the tie to its parent item. With one keyword on each side the
    // first member of the first pair is the one to judge.
    ls_set_member* member() const { return node(2)->levels[1]->pairs[0]->members[0]; }
    // The conversion is built on the first call only, so a test can still change keywords and
    // attributes up to that point, or build the conversion itself and change its sets.
    ocr_status run(int32_t page = 400) {
        if (!conversion) conversion = make_conversion(form, lists, nullptr);
        // Each member from level 1 up starts at 1000000, the cost that counts as no link. A member
        // the pass does not judge therefore still shows exactly that value afterwards.
        for (int l = 1; l < node(2)->level_count; ++l)
            for (int p = 0; p < node(2)->levels[l]->pair_count; ++p)
                for (int i = 0; i < node(2)->levels[l]->pairs[p]->member_count; ++i)
                    node(2)->levels[l]->pairs[p]->members[i]->cost = 1000000.0f;
        return ls_counting_booking2_params(nullptr, page, 400, form.get(), conversion, nullptr, nullptr, 0);
    }
};

TEST_F(MemberCosts, DataBelowItsItemInTheSameColumn) {
    // The two tables have the same geometry, so the cases differ in nothing but the matrix the
    // data keyword names.
    column table, other;
    struct Case {
        const char* what;
        ls_cell_matrix* data_matrix;
        float cost;
        int32_t booked;
    };
    for (const Case& k : {Case{"same matrix", &table.m, 0.1f, 1}, Case{"another matrix", &other.m, 1000000.0f, 0}}) {
        item_and_data f;
        in_cell(f.item_keyword, &table.m, &table.cells[0], &table.areas[0]);
        // The cell and the area stay those of the first table even in the second case. Only the
        // matrix pointer changes, and that alone must keep the cost at 1000000 and the member
        // unbooked.
        in_cell(f.data_keyword, k.data_matrix, &table.cells[1], &table.areas[1]);
        ASSERT_EQ(f.run(), 0u) << k.what;
        EXPECT_FLOAT_EQ(f.member()->cost, k.cost) << k.what;
        EXPECT_EQ(f.member()->booked, k.booked) << k.what;
    }
}

TEST_F(MemberCosts, TheBookedMarkFollowsTheCostAlone) {
    item_and_data f;
    f.data_keyword->flags = 1;  // its member is not judged
    ASSERT_EQ(f.run(), 0u);
    // Near a million a float moves in steps of 0.0625, so 999999.9 is stored as 999999.875. That
    // is still below the limit and must book, while the limit itself must not.
    for (float cost : {999999.9f, 1000000.0f}) {
        f.member()->cost = cost;
        // Calls the pass directly, because run() would put the cost back to 1000000 and wipe out
        // the value just set.
        ASSERT_EQ(ls_counting_booking2_params(nullptr, 400, 400, f.form.get(), f.conversion, nullptr, nullptr, 0), 0u);
        EXPECT_EQ(f.member()->booked, cost < 1000000.0f ? 1 : 0) << cost;
    }
}

TEST_F(MemberCosts, ASharedLayoutAreaIsJudgedByThePositionTestAlone) {
    column table, other;
    // Both rounds use the same places and change only the horizontal reach, so the differing
    // results can come from nothing else.
    for (int32_t reach : {200, 40}) {
        item_and_data f;
        f.bounds->max_dx = reach;
        // One layout area, the first matrices apart: only the position test speaks.
        in_cell(f.item_keyword, &table.m, &table.cells[0], &table.areas[0]);
        in_cell(f.data_keyword, &other.m, &other.cells[0], &table.areas[0]);
        // The item spans x 10 to 60 on the same rows, so the left edges are 60 apart: within a
        // reach of 200, beyond one of 40.
        f.data_keyword->area = ocr_rect{70, 10, 110, 30};
        ASSERT_EQ(f.run(), 0u);
        EXPECT_FLOAT_EQ(f.member()->cost, reach == 200 ? 0.1f : 1000000.0f) << reach;
    }
}

// A bound is multiplied by the page value and divided by the form value, so -40 with 200 over 400
// gives -20. When either value is 0 there is no ratio and the bound comes back unchanged.
TEST(MemberCostBounds, ScaledInSigned64BitArithmetic) {
    struct Case {
        int32_t bound, page, form, scaled;
    };
    // The last case is there for the width: 1000000000 x 300 is 300000000000, far past 32 bits,
    // although the result of 750000000 fits again. The negative cases would go wrong if the
    // product were taken as unsigned.
    for (const Case& k : {Case{-40, 200, 400, -20}, Case{40, 200, 400, 20}, Case{-40, 200, 0, -40},
                          Case{-40, 0, 400, -40}, Case{1000000000, 300, 400, 750000000}})
        EXPECT_EQ(ls_booking2_scaled(k.bound, k.page, k.form), k.scaled) << k.bound << " " << k.form;
}

TEST_F(MemberCosts, ATrimmedWildcardKeywordBecomesANewSetAndMember) {
    {
        item_and_data f;
        // The data keyword runs on from the item's keyword, its first character on it: the
        // wildcard trim takes that character off.
        ls_keyword* k = f.data_keyword;
        // The item's keyword ends at x 60. The first character spans 40 to 69 and so lies partly
        // on it; the second starts at 70 and is clear, so one of the two characters is left after
        // the trim.
        k->chars[0]->rect = ocr_rect{40, 10, 69, 30};
        k->chars[1]->rect = ocr_rect{70, 10, 100, 30};
        k->area = k->e_area = ocr_rect{40, 10, 100, 30};
        ASSERT_EQ(f.run(), 0u);
        ls_conv_node* data = f.node(2);
        // The trimmed keyword is appended, so the new set is the last one of level 0 and the
        // untrimmed set keeps its index.
        const ls_set* added = data->levels[0]->sets[data->levels[0]->set_count - 1];
        for (int l = 0; l < data->level_count; ++l) {
            EXPECT_EQ(data->levels[l]->set_count, 2) << "level " << l;
            for (int p = 0; p < data->levels[l]->pair_count; ++p) {
                ASSERT_EQ(data->levels[l]->pairs[p]->member_count, 2);
                // On each level the added member must point to the level 0 set, not to a copy, so
                // that later state written to the set is seen from every level.
                EXPECT_EQ(data->levels[l]->pairs[p]->members[1]->own_set, added);
                EXPECT_EQ(data->levels[l]->pairs[p]->members[1]->keyword->num, 1);
            }
        }
        EXPECT_EQ(added->keyword->num, 1);
        EXPECT_EQ(f.member()->keyword->num, 2) << "the member takes its own set's keyword again";
    }
}

// Does for any attribute record what position_of does for the position. The slot is taken by
// reference, so the new record is stored in the attribute itself.
template <class R>
R* record_of(R*& slot) {
    if (!slot) slot = engine<R>();
    return slot;
}

TEST_F(MemberCosts, BookingsNeedOverlappingCharacters) {
    for (bool chars_meet : {true, false}) {
        item_and_data f;
        // This area overlaps the item's, 10 to 60, in both rounds. Overlapping areas alone must
        // therefore not be enough for a booking.
        f.data_keyword->area = ocr_rect{40, 10, 100, 30};
        // The first character either lies inside the item's span, at 40 to 50, or beyond it, at 70
        // to 80. The second, from 85 on, never touches it.
        f.data_keyword->chars[0]->rect = chars_meet ? ocr_rect{40, 10, 50, 30} : ocr_rect{70, 10, 80, 30};
        f.data_keyword->chars[1]->rect = ocr_rect{85, 10, 100, 30};
        f.conversion = make_conversion(f.form, f.lists, nullptr);
        ASSERT_NE(f.conversion, nullptr);
        ASSERT_EQ(ls_counting_booking2_mark(f.conversion), 0u);
        const ls_set* item = f.node(1)->levels[0]->sets[0];
        const ls_set* data = f.node(2)->levels[0]->sets[0];
        EXPECT_EQ(item->state.data_booking_count, chars_meet ? 1 : 0);
        EXPECT_EQ(data->state.item_booking_count, chars_meet ? 1 : 0);
        if (chars_meet) {
            // A booking is entered on both sides, the data set with the item and the item set with
            // the data, and the two entries must name each other.
            EXPECT_EQ(item->state.data_bookings[0], data);
            EXPECT_EQ(data->state.item_bookings[0], item);
            // Marking again on the same conversion must find the existing entry instead of
            // appending a second one, so the count stays 1.
            ASSERT_EQ(ls_counting_booking2_mark(f.conversion), 0u);
            EXPECT_EQ(item->state.data_booking_count, 1) << "at most once";
        }
    }
}

TEST_F(MemberCosts, InitialScoresFromThePriorWeight) {
    for (int32_t prior : {0, 250}) {
        item_and_data f;
        // The prior is in thousandths: 250 gives a score of 0.25. A record holding 0 means no
        // prior and gives 1, the same as having no record. It is set before the conversion is
        // made.
        record_of(f.is->items[0].attributes.string)->prior = prior;
        f.conversion = make_conversion(f.form, f.lists, nullptr);
        ASSERT_EQ(ls_counting_booking2_initial_scores(f.conversion), 0u);
        EXPECT_FLOAT_EQ(f.node(1)->levels[0]->sets[0]->state.score, prior ? 0.25f : 1.0f);
        EXPECT_FLOAT_EQ(f.node(2)->levels[0]->sets[0]->state.score, 1.0f) << "no prior on the data entry";
    }
}

TEST_F(MemberCosts, PagePositionOfAnItemKeyword) {
    // Tall characters span the page box (0, 0)-(900, 1200); the keyword stands at its centre.
    ocr_doc_char tall[2] = {};
    // Two strokes at the far left and right, each as high as the page, are enough to stretch the
    // box to 900 by 1200.
    tall[0].rect = ocr_rect{0, 0, 10, 1200};
    tall[1].rect = ocr_rect{890, 0, 900, 1200};
    ocr_doc_char* listed[] = {&tall[0], &tall[1]};
    ocr_document_structure doc{};
    doc.chars = listed;
    doc.char_count = 2;
    uint32_t height = 10;
    ls_state state{nullptr, &height};
    for (uint32_t code : {0x40u, 0x1u, 0x10u | 0x40u, 0x2u}) {
        item_and_data f;
        // Its top left corner is exactly at half the width and half the height, which tests the
        // zones at their limit.
        f.item_keyword->area = ocr_rect{450, 600, 500, 620};
        record_of(f.is->items[0].attributes.position)->f17 = int32_t(code);
        record_of(f.form.get()->defaults.string)->f12 = 1.5f;
        f.conversion = make_conversion(f.form, f.lists, nullptr);
        ls_set* item = f.node(1)->levels[0]->sets[0];
        // Starting from 1 makes the score after the call equal to the factor applied. The code
        // with two bits set expects 400, which is 20 x 20.
        item->state.score = 1.0f;
        ocr_rect box{};
        // The box is checked before the scores, so a wrong page size shows up by itself and not
        // merely as an odd factor.
        ls_tall_chars_box(&doc, &box, &f.form.get()->defaults, &state);
        EXPECT_EQ(box.right, 900);
        EXPECT_EQ(box.bottom, 1200);
        ASSERT_EQ(ls_score_position(&doc, f.form.get(), f.conversion, &state), 0u);
        // 0x2: the strong zone misses, the weak zone (y <= H/2, x <= W/2) holds: no factor.
        const float expected = code == 0x40u ? 20.0f : code == 0x1u ? 0.25f : code == 0x2u ? 1.0f : 400.0f;
        EXPECT_FLOAT_EQ(item->state.score, expected) << code;
    }
}

// A table of one column of five cells, each a document cell with one text block whose
// character lies apart from the keywords (so no keyword stands alone in its cell).
struct five_rows {
    ls_matrix_cell cells[5] = {};
    ocr_doc_area sources[5] = {};
    ocr_doc_block areas[5] = {};  // the layout area of each cell
    ocr_doc_block blocks[5] = {};
    ocr_doc_block* block_lists[5] = {};
    ocr_doc_char glyphs[5] = {};
    ocr_doc_char* glyph_lists[5] = {};
    ls_subcell subcells[5] = {};
    ls_subcell* row_cells[5] = {};
    ls_subcell** rows[5] = {};
    // The table list has one entry, the five cells, with their number in the parallel count array.
    // Unlike the two-cell column, this matrix has no edge lists; they stay null with a count of 0.
    ls_matrix_cell* table[1] = {cells};
    int16_t table_counts[1] = {5};
    ls_cell_matrix m{};
    five_rows() {
        for (int r = 0; r < 5; ++r) {
            cells[r].placed = 1;
            cells[r].start_y = uint16_t(r), cells[r].end_y = uint16_t(r + 1), cells[r].end_x = 1;
            sources[r].rect = ocr_rect{0, uint16_t(40 * r), 300, uint16_t(40 * r + 40)};
            // Row r runs from 40r to 40r + 40, and its character from 40r + 5 to 40r + 25 at x
            // 250. For row 4 that is 165 to 185, on the keyword's lines but 190 to the right of
            // its end.
            glyphs[r].rect = ocr_rect{250, uint16_t(40 * r + 5), 260, uint16_t(40 * r + 25)};
            glyph_lists[r] = &glyphs[r];
            blocks[r].chars = &glyph_lists[r];
            blocks[r].char_count = 1;
            block_lists[r] = &blocks[r];
            sources[r].blocks = &block_lists[r];
            sources[r].block_count = 1;
            cells[r].source_cell = &sources[r];
            areas[r].rect = sources[r].rect;
            // The document block and the layout area share one character list, so both views of a
            // cell agree on its content.
            areas[r].chars = &glyph_lists[r];  // a text area holding the cell's character
            areas[r].char_count = 1;
            subcells[r].cell = &cells[r];
            row_cells[r] = &subcells[r];
            rows[r] = &row_cells[r];
        }
        m.table_cells = table, m.table_cell_counts = table_counts, m.table_count = 1;
        m.subcell_grid = rows, m.subcells = subcells, m.subcell_count = 5;
        m.end_x = 1, m.end_y = 5;
    }
};

// The factor falls with the distance between the siblings: 1.7 in one cell and 1.5 one step apart.
// Four steps gain nothing under a parent with two children but still give 1.1 under one with five.
TEST_F(MemberCosts, SiblingKeywordsInOneCellOrAFewStepsApart) {
    five_rows table;
    struct Case {
        const char* what;
        int second_row;
        int children;
        float factor;
    };
    for (const Case& k : {Case{"one cell", 0, 2, 1.7f}, Case{"four steps, two children", 4, 2, 1.0f},
                          Case{"four steps, five children", 4, 5, 1.1f}, Case{"one step", 1, 2, 1.5f}}) {
        form_v2 form;
        ls_meta_node* parent = form.node(nullptr, 0, 1, "parent");
        std::vector<ls_meta_string*> strings;
        // The parent is node 1, so child c is node 2 + c, the index used for its list and its
        // conversion node below. Only the first two children get keywords; the others merely raise
        // the child count.
        for (int c = 0; c < k.children; ++c) strings.push_back(form.string(form.node(parent, 0, 2 + c), {"A"}));
        keyword_lists lists(form.get());
        for (int c = 0; c < 2; ++c) {
            ls_keyword* kw = make_keyword(ocr_rect{10, uint16_t(40 * (c ? k.second_row : 0) + 5), 60,
                                                   uint16_t(40 * (c ? k.second_row : 0) + 25)});
            add_keyword(lists[2 + c], add_item_group(lists[2 + c], &strings[size_t(c)]->items[0]), kw);
            const int row = c ? k.second_row : 0;
            in_cell(kw, &table.m, &table.cells[row], &table.areas[row]);
        }
        ls_conversion* conversion = make_conversion(form, lists, nullptr);
        ASSERT_NE(conversion, nullptr);
        // Runs the whole pass with a matrix list of one. The expected scores are the bare factors,
        // so no other step may change the score in this layout.
        ASSERT_EQ(ls_counting_booking2_run(nullptr, form.get(), conversion, nullptr, &table.m, 1), 0u) << k.what;
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ(conversion->nodes[2 + c]->levels[0]->sets[0]->state.score, k.factor) << k.what;
        // Freed inside the loop, while the lists and the form of this round are still alive; the
        // block count at the end of the test covers all four rounds.
        free_conversion(conversion);
    }
}

TEST(BookingDistance, NearSetsGainFarOrOverlappingOnesLose) {
    ls_keyword a{}, b{};
    ls_set s{}, t{};
    s.keyword = &a, t.keyword = &b;
    struct Case {
        ocr_rect area;
        float factor;
    };
    // No candidate: no vertical weight, so only horizontal gaps count.
    a.area = ocr_rect{0, 0, 10, 10};
    // The expected values fit 110 squared over the gap squared, held between 0.5 and 10. A gap of
    // 90 gives about 1.49, a gap of 10 would give 121 and is cut to 10, and a gap of 990 is raised
    // to 0.5. An overlap also gets 0.5.
    for (const Case& k : {Case{{20, 0, 30, 10}, 10.0f}, Case{{100, 0, 110, 10}, 12100.0f / 8100.0f}, Case{{5, 0, 15, 10}, 0.5f},
                          Case{{1000, 0, 1010, 10}, 0.5f}}) {
        b.area = k.area;
        // The score is multiplied in place, so it must go back to 1 before each case or the
        // factors would pile up.
        t.state.score = 1.0f;
        ls_score_distance(&s, &t);
        EXPECT_FLOAT_EQ(t.state.score, k.factor) << k.area.left;
    }
}

// Every member of every pair of the node booked at cost 0.1; every level-0 set scored.
void link_all(ls_conv_node* n, float score) {
    // Stands in for the booking pass, so that the decision loop can be tested on known costs and
    // scores alone.
    for (int l = 0; l < n->level_count; ++l) {
        ls_set_level* level = n->levels[l];
        for (int i = 0; l == 0 && i < level->set_count; ++i) level->sets[i]->state.score = score;
        for (int p = 0; p < level->pair_count; ++p)
            for (int m = 0; m < level->pairs[p]->member_count; ++m)
                level->pairs[p]->members[m]->booked = 1, level->pairs[p]->members[m]->cost = 0.1f;
    }
}
// Meant for sets without bookings: the arrays are replaced, not extended, and an earlier one would
// be lost. Both directions are filled, as the marking step does.
void book_each_other(ls_set* item, ls_set* data) {
    item->state.data_bookings = engine<ls_set*>(), item->state.data_bookings[0] = data;
    item->state.data_booking_count = 1;
    data->state.item_bookings = engine<ls_set*>(), data->state.item_bookings[0] = item;
    data->state.item_booking_count = 1;
}

TEST_F(MemberCosts, TheDecisionLoopTakesAnOfferedItemNodeBeforeAnyDataNode) {
    item_and_data f;
    // Puts the data beside the item, 10 to the right of it, so the areas do not overlap and the
    // conflict comes from the booking entered below.
    f.data_keyword->area = ocr_rect{70, 10, 120, 30};
    f.conversion = make_conversion(f.form, f.lists, nullptr);
    ASSERT_NE(f.conversion, nullptr);
    link_all(f.node(1), 1.0f);
    link_all(f.node(2), 100.0f);  // the data set scores far higher
    ls_set* item = f.node(1)->levels[0]->sets[0];
    ls_set* data = f.node(2)->levels[0]->sets[0];
    book_each_other(item, data);
    ASSERT_EQ(ls_group_table2_resolve(nullptr, f.conversion, nullptr, f.form.get(), nullptr, nullptr, 0), 0u);
    EXPECT_EQ(f.node(1)->state.decided, 1);
    EXPECT_EQ(f.node(1)->state.chosen_set, item);
    // Had the data node won, the item set would carry the overlap flag instead.
    EXPECT_EQ(f.node(2)->state.decided, 0);
    // Choosing the item flags the data set booked with it, which takes that set out although its
    // score is 100 against 1. The item's own set stays unflagged.
    EXPECT_EQ(data->state.flags, 0x20000001u);
    EXPECT_EQ(item->state.flags, 0u);
}

TEST_F(MemberCosts, ASetWithoutEvidenceIsNeverChosen) {
    for (bool rate_zero : {true, false}) {
        item_and_data f;
        // A second item place; the first has rate 0 or score 0.
        add_keyword(f.lists[1], f.lists[1]->item_groups[0], make_keyword(ocr_rect{10, 200, 60, 220}));
        f.conversion = make_conversion(f.form, f.lists, nullptr);
        ASSERT_NE(f.conversion, nullptr);
        link_all(f.node(1), 1.0f);
        link_all(f.node(2), 1.0f);
        ls_set* without = f.node(1)->levels[0]->sets[0];
        ls_set* with = f.node(1)->levels[0]->sets[1];
        // Either factor at 0 leaves the set without evidence. The other set keeps both and must be
        // chosen, although it comes second.
        if (rate_zero) without->keyword->rate = 0.0f;
        else without->state.score = 0.0f;
        ASSERT_EQ(ls_group_table2_resolve(nullptr, f.conversion, nullptr, f.form.get(), nullptr, nullptr, 0), 0u);
        EXPECT_EQ(f.node(1)->state.decided, 1) << rate_zero;
        EXPECT_EQ(f.node(1)->state.chosen_set, with) << rate_zero;
    }
}

TEST(MemberCostEnclosing, TheCellHoldingTheAreaGivesTheDistance) {
    struct test_case {
        const char* name;
        int left, top;  // of the cell holding the member's area
        bool page;      // the area lies on the page, in no cell
        float weight, start, expected;
    };
    // The ancestor spans 0 to 100 across and 0 to 20 down. A cell at (120, 80) is 20 to the right
    // and 60 below, which costs 1/20 divided by the weight 2, or 0.025, against 1/60. The smaller
    // wins. At top 400 the drop of 380 exceeds the bound of 300, and only the 0.025 remains.
    const test_case cases[] = {
        {"below and right: the nearer cost", 120, 80, false, 2.0f, 1000000.0f, 1.0f / 60.0f},
        {"right only past the lower bound", 120, 400, false, 2.0f, 1000000.0f, 1.0f / 20.0f / 2.0f},
        {"no vertical weight: below only", 120, 80, false, 0.0f, 1000000.0f, 1.0f / 60.0f},
        {"not right of the ancestor", 50, 60, false, 2.0f, 1000000.0f, 1000000.0f},
        {"touching the ancestor: no gap", 100, 20, false, 2.0f, 1000000.0f, 1000000.0f},
        {"on the page", 120, 80, true, 2.0f, 1000000.0f, 1000000.0f},
        {"a lower cost stays", 120, 80, false, 2.0f, 0.001f, 0.001f},
    };
    for (const test_case& c : cases) {
        ocr_doc_area owner_area{};
        ocr_doc_area cell{};
        // A cell without an owner is the page itself, which gives no distance.
        cell.owner = c.page ? nullptr : &owner_area;
        cell.rect = ocr_rect{uint16_t(c.left), uint16_t(c.top), uint16_t(c.left + 50), uint16_t(c.top + 30)};
        ocr_doc_block area{};
        area.area = &cell;
        // The area is set 5 inside its cell. Measured from the area the drop would be 65, so the
        // expected 1/60 shows that the cell's edge is the one used.
        area.rect = ocr_rect{uint16_t(c.left + 5), uint16_t(c.top + 5), uint16_t(c.left + 40), uint16_t(c.top + 25)};
        // The null second entry must be skipped, although the count includes it.
        const ocr_doc_block* areas[] = {&area, nullptr};
        ls_keyword member{};
        member.areas = areas;
        member.area_count = 2;
        // The cost is both input and output: the call may only lower it, which is why a start of
        // 0.001 survives.
        float cost = c.start;
        ls_distance_cost_enclosing(ocr_rect{0, 0, 100, 20}, &member, 500, 0, 300, 500, 0, 300, c.weight, &cost);
        EXPECT_FLOAT_EQ(cost, c.expected) << c.name;
    }
}

}  // namespace
