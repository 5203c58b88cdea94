// Sets of the first pipeline: admission of extracts, item and data sets with their checks and
// cell bookings, class groups.
#include <gtest/gtest.h>

#include "color_alloc.h"
#include "ls_counting_booking.h"
#include "ls_make_set.h"
#include "set_form.h"

namespace {

using setstest::box;
using setstest::set_form;
using setstest::string_limits;

// In the limits, the first number acts as an inclusive maximum, the second as a minimum and the
// third as a fixed count with a window of two below to one above. With a fixed count of 5, counts
// 3 to 6 pass while 2 and 7 do not. A zero leaves its limit off, as the all-zero row of height 10
// shows.
TEST(MakeSetAdmit, CountLimitsHeightAndExcludedAreas) {
    struct admit_case {
        string_limits limits;
        int32_t num;
        int height;
        bool excluded;
        int32_t admitted;
    } cases[] = {
        {{0, 0, 5}, 3, 20, false, 1},  // fixed - 2
        {{0, 0, 5}, 6, 20, false, 1},  // fixed + 1
        {{0, 0, 5}, 2, 20, false, 0},  // fixed - 3
        {{0, 0, 5}, 7, 20, false, 0},
        {{4, 0, 0}, 4, 20, false, 1},
        {{4, 0, 0}, 5, 20, false, 0},
        {{0, 3, 0}, 2, 20, false, 0},
        {{0, 0, 0}, 1, 10, false, 1},  // exactly 0.5 x typical_height (20)
        {{0, 0, 0}, 1, 9, false, 0},
        {{0, 0, 0}, 1, 20, true, 0},
    };
    for (const admit_case& c : cases) {
        set_form f;
        const int n = f.node();
        f.item(n, "A", {box(100, 100, 150, 100 + c.height)}, c.limits);
        f.make(false);
        // The excluded area meets the extract just in the corner 140..150 by 100..105, so this row
        // shows that a partial overlap is enough to refuse it.
        if (c.excluded) ASSERT_EQ(ls_state_add_excluded(f.state, box(140, 90, 200, 105)), 0u);
        ext_word_extract& x = f.sets[0].items[0].extract_infos[0];
        // The count is written into the finished extract, so each row decides it independently of
        // the text "A" that every row shares.
        x.num = c.num;
        // The start value -1 is neither answer, so the comparison below also proves that the call
        // wrote its result. A refused extract still returns status 0; the refusal is reported
        // through admitted alone.
        int32_t admitted = -1;
        ASSERT_EQ(ls_make_set_admit_extract(&f.params, f.state, f.strings.data(), f.conv.data(),
                                            int32_t(f.strings.size()), &x, n, 0, &admitted),
                  0u);
        EXPECT_EQ(admitted, c.admitted) << c.num << " h " << c.height;
    }
    set_form f;
    f.node();
    f.item(0, "A", {box(0, 0, 10, 20)});
    f.make(false);
    int32_t admitted = -1;
    // The string list is passed with a count of 1 while the index before &admitted is 3. That is
    // answered as a bad argument with 0x10000, not as an ordinary refusal with status 0.
    EXPECT_EQ(ls_make_set_admit_extract(&f.params, f.state, f.strings.data(), f.conv.data(), 1,
                                        &f.sets[0].items[0].extract_infos[0], 0, 3, &admitted),
              0x10000u);
}

TEST(MakeSetItems, PlainMakerAttachesUsableSetsWithTheirRecords) {
    set_form f;
    const int n = f.node();
    // The fifth limit, 500, comes back as weight and score 0.5 on the first set, so it works as a
    // per mille value.
    f.item(n, "AB", {box(100, 100, 140, 120), box(300, 100, 340, 120)}, {0, 0, 0, 0, 500});
    f.item(n, "AB", {box(100, 300, 140, 320)});
    f.make();
    ASSERT_EQ(f.item_sets(), 0u);
    // Sets are stored entry by entry and, within an entry, extract by extract. The two places of
    // the first entry give sets 0 and 1, and the single place of the second gives set 2, which is
    // why that one has entry_index 1 and extract_index 0.
    ASSERT_EQ(f.m.item_set_count, 3);
    const ls_item_set* s = f.m.item_sets[2];
    EXPECT_EQ(s->entry_index, 1);
    EXPECT_EQ(s->extract_index, 0);
    EXPECT_EQ(s->alternative_no, 0);  // the two entries carry different strings here
    EXPECT_EQ(s->node_info, f.info(n));
    EXPECT_EQ(s->string_def, &f.strings[1]);
    EXPECT_FLOAT_EQ(f.m.item_sets[0]->weight, 0.5f);
    EXPECT_FLOAT_EQ(f.m.item_sets[0]->score, 0.5f);
    EXPECT_EQ(f.info(n)->item_set_count, 3);
}

TEST(MakeSetItems, OverlappingSetsOfOneNodeWithEqualProductsLoseByIndex) {
    set_form f;
    const int n = f.node();
    f.item(n, "AB", {box(100, 100, 140, 120)});
    f.item(n, "AB", {box(100, 100, 140, 120)});
    f.make();
    ASSERT_EQ(f.item_sets(), 0u);
    ASSERT_EQ(f.m.item_set_count, 2);
    EXPECT_EQ(f.m.item_sets[0]->flags, 0);
    // The loser stays in the matrix's list and is merely flagged 0x80, so positions in m.item_sets
    // do not shift. The node's own list leaves it out, hence a matrix count of 2 against a node
    // count of 1.
    EXPECT_EQ(f.m.item_sets[1]->flags, 0x80);
    EXPECT_EQ(f.info(n)->item_set_count, 1);
}

TEST(MakeSetItems, ATextContainedInAnOverlappingOneLosesUnlessListed) {
    for (bool listed : {false, true}) {
        set_form f;
        // The two texts belong to different nodes, so this contest is decided by "AB" being part
        // of "ABC" and not by the order within one node.
        const int a = f.node(), b = f.node();
        f.item(a, "AB", {box(100, 100, 140, 120)});
        f.item(b, "ABC", {box(100, 100, 160, 120)});
        f.make();
        // Expected characters: the set's num x rate.
        f.sets[size_t(a)].items[0].extract_infos[0].num = 2;
        f.sets[size_t(b)].items[0].extract_infos[0].num = 3;
        ls_node_def* list[] = {&f.defs[size_t(a)]};
        // The exemption is entered on the node with the longer text and names the node with the
        // shorter one. With it both sets survive the overlap; without it the shorter set gets
        // 0x80.
        if (listed) f.defs[size_t(b)].elimination_node = list, f.defs[size_t(b)].elimination_node_no = 1;
        ASSERT_EQ(f.item_sets(), 0u);
        EXPECT_EQ(f.m.item_sets[0]->flags, listed ? 0 : 0x80);
        EXPECT_EQ(f.m.item_sets[1]->flags, 0);
        // The definition borrowed a local array, so the pointer is taken back before f is
        // destroyed at the end of the round.
        f.defs[size_t(b)].elimination_node = nullptr, f.defs[size_t(b)].elimination_node_no = 0;
    }
}

TEST(MakeSetItems, ForeignCharactersInTheAreaFlagTheSet) {
    setstest::page page;
    // The block's own character list stays empty. The glyphs are tied to it through their block
    // pointer alone, and that is enough for the expected counts.
    ocr_doc_block block{};
    ocr_doc_char* own = page.glyph(100, 100);
    own->block = &block;
    for (int k = 0; k < 2; ++k) page.glyph(120 + k * 12, 100)->block = &block;
    set_form f;
    const int n = f.node();
    f.item(n, "A", {box(100, 100, 160, 120)}, {}, {{own}});
    f.make();
    ASSERT_EQ(f.item_sets(false, page.document()), 0u);
    // The two block characters and the extract's own boxed character (the collecting service
    // counts both): e = 1, 3 - 1 < 2e + 1.
    EXPECT_EQ(f.m.item_sets[0]->foreign_char_count, 3);
    EXPECT_EQ(f.m.item_sets[0]->flags, 0);
    // A fourth character at 144 still lies in the area 100..160 and brings the count to exactly
    // the limit: 4 - 1 = 3 and 2 x 1 + 1 = 3. Equality already flags the set. A second form is
    // built so that nothing from the first check carries over.
    page.glyph(144, 100)->block = &block;
    set_form g;
    g.node();
    g.item(0, "A", {box(100, 100, 160, 120)}, {}, {{own}});
    g.make();
    ASSERT_EQ(g.item_sets(false, page.document()), 0u);
    EXPECT_EQ(g.m.item_sets[0]->foreign_char_count, 4);  // 4 - 1 >= 2e + 1
    EXPECT_EQ(g.m.item_sets[0]->flags, 0x80);
}

TEST(MakeSetBooked, ItemsNeedMoreThan800DataAnyShareUnlessStrict) {
    struct booking_case {
        ocr_rect place;
        uint32_t flags;
        uint16_t item_cells, data_cells;
        int16_t item_flags, data_flags;
    } cases[] = {
        // Cell 0..100 x 0..100; the place 0..100 x 0..125 lies 800 per mille inside.
        {box(0, 0, 100, 125), 1, 0, 0, 0x100, 0x100},
        {box(0, 0, 100, 125), 0, 0, 1, 0x100, 0},
        {box(0, 0, 100, 120), 1, 1, 1, 0, 0},
        {box(300, 300, 340, 320), 0, 0, 0, 0x100, 0x100},
    };
    // The first two rows sit exactly on the limit: 100 x 100 shared pixels of 100 x 125 are 800
    // per mille, which is not more than 800. At a height of 120 the share is 833, so both kinds
    // are booked. The last place touches neither cell, so even the lenient data set stays
    // unbooked.
    for (const booking_case& c : cases) {
        set_form f;
        const int n = f.node();
        f.item(n, "A", {c.place});
        // The fourth limit carries the row's flag: 1 holds the data set to the same share as
        // items, 0 lets any overlap book it. That is why the first two rows differ in data_cells
        // with the same place.
        f.datum(n, "1", {c.place}, {0, 0, 0, c.flags});
        f.cell(box(0, 0, 100, 100));
        f.cell(box(200, 0, 300, 100));
        f.table();
        f.make();
        ASSERT_EQ(f.item_sets(true), 0u);
        ASSERT_EQ(f.data_sets(true), 0u);
        EXPECT_EQ(f.m.item_sets[0]->cell_count, c.item_cells) << c.place.bottom;
        EXPECT_EQ(f.m.data_sets[0]->cell_count, c.data_cells) << c.place.bottom;
        // A set that found no cell is flagged 0x100 and remains in the matrix's list.
        EXPECT_EQ(f.m.item_sets[0]->flags, c.item_flags);
        EXPECT_EQ(f.m.data_sets[0]->flags, c.data_flags);
        // Booking is recorded on both sides. A booked data set is counted at its node and at the
        // cell, and an unbooked one appears in neither.
        EXPECT_EQ(f.info(n)->data_set_count, c.data_cells ? 1 : 0);
        EXPECT_EQ(f.cell_vector[0].data_set_count, c.data_cells ? 1 : 0);
    }
}

TEST(MakeSetData, ContestOfOneNodeGoesByWeightRateAndShare) {
    set_form f;
    const int n = f.node();
    f.datum(n, "1", {box(100, 100, 140, 120)}, {0, 0, 0, 0, 400});
    f.datum(n, "1", {box(100, 100, 140, 120)}, {0, 0, 0, 0, 900});
    f.make();
    ASSERT_EQ(f.data_sets(), 0u);
    // Text and place are equal, so the weights decide: 900 beats 400. The earlier set loses here,
    // which shows that the index does not come before the weight.
    EXPECT_EQ(f.m.data_sets[0]->flags, 0x80);
    EXPECT_EQ(f.m.data_sets[1]->flags, 0);
    EXPECT_EQ(f.m.data_sets[1]->ratio, 100);
}

TEST(MakeSetClasses, GroupsDisableContainedCandidatesAndFlagForeignClasses) {
    set_form f;
    const int n = f.node();
    f.datum(n, "1", {box(100, 100, 140, 120)});
    f.class_data("X", {box(100, 100, 140, 120), box(400, 0, 420, 20)});
    f.class_data("Y", {box(100, 100, 140, 120)});
    // number is the index of the class the node belongs to, in the order of the class_data calls:
    // 0 is X and 1 is Y. The definition keeps a pointer to ref, so changing ref.number below moves
    // the node to the other class without rebuilding the form.
    zuvoocr_keyword_class_ref ref{0, nullptr};
    f.defs[0].class_record = &ref;
    f.make();
    ASSERT_EQ(f.class_groups(), 0u);
    ASSERT_EQ(f.m.class_count, 2);
    ASSERT_EQ(f.m.class_lists[0]->candidate_count, 2);
    // Identical areas: the later class's candidate is disabled.
    EXPECT_EQ(f.m.class_lists[0]->candidates[0]->flags, 0);
    EXPECT_EQ(f.m.class_lists[1]->candidates[0]->flags, 0x1000);
    EXPECT_FLOAT_EQ(f.m.class_lists[1]->candidates[0]->weight, 1.0f);
    EXPECT_EQ(f.m.class_lists[1]->candidates[0]->node_index, 1);
    // Own class overlaps: no 0x8000; with the other class's only, 0x8000.
    ASSERT_EQ(f.data_sets(), 0u);
    EXPECT_EQ(f.m.data_sets[0]->flags, 0);
    ref.number = 1;
    // The flags are swapped by hand so that Y's candidate is active and X's overlapping one is
    // disabled. With the node now in class Y, its own class covers the datum and no flag is
    // expected.
    f.m.class_lists[1]->candidates[0]->flags = 0;
    f.m.class_lists[0]->candidates[0]->flags = 0x1000;
    f.m.data_sets[0]->flags = 0;
    ASSERT_EQ(ls_make_set_check_data_sets(&f.params, f.state, &f.m, f.node_strings.data()), 0u);
    EXPECT_EQ(f.m.data_sets[0]->flags, 0);
    // Back in class X, the node's overlapping candidate is disabled and X's other one lies far
    // away at 400..420. Just the foreign class Y covers the datum, which gives 0x8000.
    ref.number = 0;
    ASSERT_EQ(ls_make_set_check_data_sets(&f.params, f.state, &f.m, f.node_strings.data()), 0u);
    // The cast keeps a signed 16-bit value with its top bit set from being compared as -32768.
    EXPECT_EQ(uint16_t(f.m.data_sets[0]->flags), 0x8000);
}

TEST(MakeSetClasses, WithoutClassesNoGroupsAndNoForeignFlag) {
    set_form f;
    const int n = f.node();
    f.datum(n, "1", {box(100, 100, 140, 120)});
    zuvoocr_keyword_class_ref ref{0, nullptr};
    f.defs[0].class_record = &ref;
    f.make();
    ASSERT_EQ(f.class_groups(), 0u);
    // Having no classes is a success with a null list, not an error. The datum's node still names
    // class 0, and that alone must not flag its set.
    EXPECT_EQ(f.m.class_lists, nullptr);
    ASSERT_EQ(f.data_sets(), 0u);
    EXPECT_EQ(f.m.data_sets[0]->flags, 0);
}

// The steps in the order of the nested-table procedure on one matrix: class groups, booked
// item and data sets, collisions, the nested rating and the single-cell boost.
TEST(MakeSetProcedure, StepsInOrderOnOneMatrix) {
    setstest::page page;
    ocr_doc_block text{};
    ocr_doc_char* a = page.glyph(100, 100);
    ocr_doc_char* b = page.glyph(112, 100);
    ocr_doc_char* c = page.glyph(124, 100);
    for (ocr_doc_char* g : {a, b, c}) g->block = &text;
    ocr_doc_char* in_block[] = {a, b, c};
    text.chars = in_block;
    text.char_count = 3;
    set_form f;
    const int item = f.node(), data = f.node(item);
    f.item(item, "AB", {box(100, 100, 121, 119)}, {}, {{a, b}});
    // The datum is 21 wide (112..133) and shares 9 of that (112..121) with the item, and both
    // extracts contain b. This gives the one collision counted below, and 9 / 21 cut to 428 per
    // mille gives the rating.
    f.datum(data, "*", {box(112, 100, 133, 119)}, {}, {{b, c}});
    ls_matrix_cell* cell = f.cell(box(0, 0, 300, 300));
    (void)cell;
    f.table();
    ocr_doc_block* blocks[] = {&text};
    // The cell needs the text block because the boost looks at the cell's characters, and c, the
    // one outside the item, is found through it. source_cell points to const, hence the casts.
    const_cast<ocr_cell*>(f.cell_vector[0].source_cell)->blocks = blocks;
    const_cast<ocr_cell*>(f.cell_vector[0].source_cell)->block_count = 1;
    f.make();
    ASSERT_EQ(f.class_groups(), 0u);
    ASSERT_EQ(f.item_sets(true, page.document()), 0u);
    ASSERT_EQ(f.data_sets(true), 0u);
    ls_item_set* is = f.m.item_sets[0];
    ls_data_set* ds = f.m.data_sets[0];
    ASSERT_EQ(is->cell_count, 1);
    ASSERT_EQ(ds->cell_count, 1);
    // Collisions are worked out between finished item and data sets, so both makers have to run
    // first. The rating and the boost that follow change scores, so their order decides the values
    // checked.
    ASSERT_EQ(ls_counting_booking_collisions(&f.m), 0u);
    ASSERT_EQ(is->data_collision_count, 1);
    ASSERT_EQ(ds->item_collision_count, 1);
    ASSERT_EQ(ls_counting_booking_rate_sets_inner(page.document(), &f.params, f.state, &f.m), 0u);
    // 428 per mille of the data lies on its parent's item: score 1 - 0.428.
    EXPECT_NEAR(ds->score, 0.572f, 1e-5f);
    // The overlap costs the datum part of its score, while the parent's item keeps its full 1.0
    // until the boost.
    EXPECT_FLOAT_EQ(is->score, 1.0f);
    ASSERT_EQ(ls_counting_booking_boost_single_cell(&f.params, f.state, &f.m), 0u);
    EXPECT_FLOAT_EQ(is->score, 5.0f);  // one character of the cell outside the item
    EXPECT_EQ(is->flags, 0);
    EXPECT_EQ(ds->flags, 0);
}

TEST(MakeSetMemory, EveryRefusedAllocationGivesMemoryExhausted) {
    // A pointer is used because the sweep builds a new form in its setup and deletes it in its
    // cleanup, while the page and its two glyphs serve all rounds.
    set_form* f = nullptr;
    setstest::page page;
    ocr_doc_char* x = page.glyph(20, 0);
    ocr_doc_char* y = page.glyph(20, 30);
    auto setup = [&] {
        f = new set_form;
        const int a = f->node(), b = f->node(a);
        // Overlapping places, two nodes, two classes and a cell are combined so that sets,
        // contests, bookings and collisions all have something to allocate.
        f->item(a, "AB", {box(0, 0, 90, 20), box(10, 0, 90, 20)}, {}, {{x}, {x}});
        f->item(b, "ABC", {box(0, 0, 95, 20)}, {}, {{x}});
        f->datum(b, "1", {box(0, 30, 90, 50), box(10, 30, 90, 50)}, {}, {{y}, {y}});
        f->datum(a, "2", {box(0, 30, 90, 50)}, {}, {{y}});
        f->class_data("X", {box(0, 30, 90, 50)});
        f->class_data("Y", {box(0, 30, 90, 50)});
        f->cell(box(0, 0, 100, 100));
        f->table();
        f->make();
    };
    // The steps stop at the first failure, as a caller would, so later steps do not run on
    // half-made sets. Any status other than success or 0x10001 fails the test.
    auto attempt = [&] {
        ocr_status st = f->class_groups();
        if (st == 0) st = f->item_sets(true);
        if (st == 0) st = f->data_sets(true);
        if (st == 0) st = ls_counting_booking_collisions(&f->m);
        if (st == 0) st = ls_counting_booking_boost_backside(&f->params, f->state, &f->m);
        if (st == 0) st = ls_counting_booking_boost_neighbours(&f->params, &f->m, nullptr);
        if (st != 0 && st != 0x10001u) ADD_FAILURE() << std::hex << st;
    };
    const long refused = colortest::memory_sweep(setup, attempt, [&] {
        delete f;
        f = nullptr;
    });
    // The lower bound guards against a sweep that refuses next to nothing and would pass without
    // testing the failure paths.
    EXPECT_GT(refused, 10);
}

}  // namespace
