// Collisions and ratings of the first pipeline: collision lists, the enclosure ratings of the
// three procedures, the boosts and the page-position rating.
#include <gtest/gtest.h>

#include "cell_matrix.h"
#include "grid_doc.h"
#include "ls_counting_booking.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "sets_v1_fixture.h"

namespace {

using setstest::box;

// Node records over test-owned sets; the collision and cell lists the steps grow are freed here.
class Booking : public ::testing::Test {
protected:
    // The height can be written only once ls_make_params_init has built the state, because
    // char_height is reached through a pointer in it. The position test depends on this 20 when it
    // adds a glyph only 5 high.
    void SetUp() override {
        ASSERT_EQ(ls_make_params_v1(&params_), 0u);
        ASSERT_EQ(ls_make_params_init(&state_), 0u);
        *state_->char_height = 20;
    }
    // The collision lists go back to the OCR allocator here, so a test that points item_collisions
    // at a local array must reset it to null before it ends; otherwise this would free stack
    // memory.
    void TearDown() override {
        for (ls_item_set& s : items_) free_lists(s);
        for (ls_data_set& s : data_) free_lists(s);
        ls_free_params_state(state_);
        ls_free_params_v1(&params_);
    }
    // One body serves item sets and data sets, since both carry item_collisions and
    // data_collisions under the same names.
    template <typename S>
    static void free_lists(S& s) {
        ocr_mem_free(s.item_collisions, OCR_MEM_HERE);
        ocr_mem_free(s.data_collisions, OCR_MEM_HERE);
    }
    // The score starts at 1, so after a rating or boost it equals the product of the factors
    // applied. The rate is stored in the extract, where the enclosure cases vary it.
    ls_item_set* item(ocr_rect area, std::vector<ocr_doc_char*> chars = {}, float rate = 1.0f) {
        items_.emplace_back();
        items_.back().extract = extracts_.make(chars, &area, rate);
        items_.back().score = 1.0f;
        return &items_.back();
    }
    ls_data_set* datum(ocr_rect area, std::vector<ocr_doc_char*> chars = {}) {
        data_.emplace_back();
        data_.back().extract = extracts_.make(chars, &area);
        data_.back().score = 1.0f;
        return &data_.back();
    }
    // Reloads m_ from nodes_ on every call, so nodes added since the last call take part and a
    // cleared nodes_.list leaves the earlier ones out.
    ls_cell_matrix* matrix() {
        nodes_.into(&m_);
        return &m_;
    }
    ls_params_v1 params_{};
    ls_state* state_ = nullptr;
    setstest::page page_;
    setstest::extracts extracts_;
    setstest::nodes nodes_;
    // Deques, because nodes and collision lists keep pointers to the sets, and growing a deque at
    // its end does not move the elements already in it.
    std::deque<ls_item_set> items_;
    std::deque<ls_data_set> data_;
    ls_cell_matrix m_{};
};

TEST_F(Booking, CollisionsNeedASharedCharacterBox) {
    ocr_doc_char* a = page_.glyph(100, 0);
    ocr_doc_char* b = page_.glyph(105, 0);
    ocr_doc_char* c = page_.glyph(300, 0);
    ls_node_info* n = nodes_.add();
    ls_node_info* k = nodes_.add();
    ls_item_set* i1 = item(box(100, 0, 200, 20), {a});
    ls_item_set* i2 = item(box(100, 0, 200, 20), {c});  // overlaps in area, no shared box
    ls_item_set* i3 = item(box(100, 0, 140, 20), {b});
    ls_data_set* d1 = datum(box(100, 0, 120, 20), {a});
    nodes_.items(n, {i1});
    nodes_.items(k, {i2, i3});
    nodes_.data(n, {d1});
    ASSERT_EQ(ls_counting_booking_collisions(matrix()), 0u);
    // Glyph a starts at 100 and b at 105, so their boxes overlap although they are different
    // characters. The pair is entered on both sides: i1 lists i3 and i3 lists i1.
    EXPECT_EQ(i1->item_collision_count, 1);
    EXPECT_EQ(i1->item_collisions[0], i3);
    EXPECT_EQ(i3->item_collisions[0], i1);
    EXPECT_EQ(i2->item_collision_count, 0);
    // An item set against a data set of its own node too.
    EXPECT_EQ(i1->data_collision_count, 1);
    EXPECT_EQ(d1->item_collision_count, 2);  // i1 and i3
    // Run again: nothing listed twice.
    ASSERT_EQ(ls_counting_booking_collisions(matrix()), 0u);
    EXPECT_EQ(i1->item_collision_count, 1);

    // Outside cells: item sets booked in a cell are not compared.
    ls_matrix_cell cell{};
    ls_matrix_cell* cells[] = {&cell};
    // j1 and j2 repeat the areas and glyphs of i1 and i3, which did collide above; what sets this
    // pair apart is the cell given to j2.
    ls_item_set* j1 = item(box(100, 0, 200, 20), {a});
    ls_item_set* j2 = item(box(100, 0, 140, 20), {b});
    j2->cells = cells, j2->cell_count = 1;
    nodes_.items(n, {j1});
    nodes_.items(k, {j2});
    // d1 is still attached to n from the first part, so the data list is emptied to leave just the
    // two item sets in this run.
    nodes_.data(n, {});
    ASSERT_EQ(ls_counting_booking_collisions_outside_cells(matrix()), 0u);
    EXPECT_EQ(j1->item_collision_count, 0);
    // The cell array is local to the test, so the set must not keep pointing at it.
    j2->cells = nullptr, j2->cell_count = 0;
}

TEST_F(Booking, EnclosureRatingsOfTheThreeProcedures) {
    // The rated set covers 100 x 10 = 1000. A shift of 10 leaves an overlap of 900, 0.9 of either
    // box, and the item rating expects 0.9 x 0.9 = 0.81. A shift of 15 leaves 0.85: the item
    // rating expects the square, 0.7225, the set ratings the plain 0.85.
    struct enclosure_case {
        ocr_rect other;  // against the set at 0..100 x 0..10
        // Tells the procedures apart: at 900 per mille, raising the other's rate from 1 to 2 drops
        // the set ratings from 1 to 0, while the item rating stays at 0.81.
        float other_rate;
        float rate_items_score, rate_sets_score;
        bool items_outranked, sets_outranked;
    } cases[] = {
        // 900 per mille of each other.
        {box(10, 0, 110, 10), 1.0f, 0.81f, 1.0f, false, false},  // 3, 4: both enclosed, equal rates: kept
        {box(10, 0, 110, 10), 2.0f, 0.81f, 0.0f, false, true},
        // Exactly 850: never outranked.
        {box(15, 0, 115, 10), 2.0f, 0.7225f, 0.85f, false, false},
        // Enclosed: 1000 of it, 500 of the other.
        {box(0, 0, 200, 10), 1.0f, 0.0f, 0.0f, true, true},
    };
    ls_matrix_cell cell{};
    ls_matrix_cell* cells[] = {&cell};
    for (const enclosure_case& c : cases) {
        for (int procedure = 0; procedure < 3; ++procedure) {
            ls_node_info* n = nodes_.add();
            ls_item_set* s = item(box(0, 0, 100, 10));
            ls_item_set* o = item(c.other, {}, c.other_rate);
            s->cells = o->cells = cells;
            s->cell_count = o->cell_count = 1;
            // The collision is one-sided on purpose of the check: s lists o, but o is attached to
            // no node, so s is the set being rated.
            ls_item_set* list[] = {o};
            s->item_collisions = list;
            s->item_collision_count = 1;
            nodes_.items(n, {s});
            ocr_status st = 0;
            if (procedure == 0) st = ls_counting_booking_rate_items(matrix());
            if (procedure == 1) st = ls_counting_booking_rate_sets(page_.document(), &params_, state_, matrix());
            if (procedure == 2) st = ls_counting_booking_rate_sets_inner(page_.document(), &params_, state_, matrix());
            ASSERT_EQ(st, 0u);
            // Procedures 1 and 2 share one column of expectations, so the inner variant must agree
            // with the plain set rating in these cases.
            const bool outranked = procedure == 0 ? c.items_outranked : c.sets_outranked;
            EXPECT_NEAR(s->score, procedure == 0 ? c.rate_items_score : c.rate_sets_score, 1e-5f)
                << procedure << " " << c.other.left;
            // Compared for equality, so a stray extra bit fails as well. In the table, 0x40 goes
            // together with a score of 0.
            EXPECT_EQ(s->flags, outranked ? 0x40 : 0) << procedure << " " << c.other.left;
            // nodes_.list is not cleared in this loop, so s stays in the matrix for later rounds.
            // Without the reset those rounds would follow a list that has gone out of scope, and
            // TearDown would free it.
            s->item_collisions = nullptr, s->item_collision_count = 0;
            s->cells = o->cells = nullptr;
            s->cell_count = o->cell_count = 0;
        }
    }
}

TEST_F(Booking, SeparatorDataAfterAnItem) {
    ocr_doc_block block{};
    ocr_doc_char* a = page_.glyph(100, 0);
    ocr_doc_char* colon = page_.glyph(112, 0, {':'});
    a->block = colon->block = &block;
    // Boxes and collisions are the same in both rounds; only the first candidate's code changes,
    // so the 0x20 flag must come from the character itself.
    for (uint16_t code : {uint16_t(':'), uint16_t('X')}) {
        colon->candidates[0].code = code;
        ls_node_info* n = nodes_.add();
        ls_node_info* k = nodes_.add();
        ls_item_set* it = item(box(100, 0, 115, 19), {a});
        ls_data_set* d = datum(box(110, 0, 121, 19), {colon});
        ls_item_set* list[] = {it};
        d->item_collisions = list;
        d->item_collision_count = 1;
        nodes_.items(n, {it});
        nodes_.data(k, {d});
        ASSERT_EQ(ls_counting_booking_rate_sets(page_.document(), &params_, state_, matrix()), 0u);
        EXPECT_EQ(d->flags, code == ':' ? 0x20 : 0);
        // The list is a local array, and d remains in the matrix during the second round.
        d->item_collisions = nullptr, d->item_collision_count = 0;
    }
}

TEST_F(Booking, BacksideBoostNeedsASpanBelow500) {
    // The span runs from a's left edge at 0 to b's right edge, so 499 is the last value that earns
    // the boost and 500 the first that does not.
    for (int right : {499, 500}) {
        ls_node_info* n = nodes_.add();
        ls_node_info* k = nodes_.add();
        // The relation is entered on n alone, naming k; the definition is const through the node
        // record, hence the casts.
        nodes_.def_list(&const_cast<ls_node_def*>(n->def)->backside_cllique_no,
                        &const_cast<ls_node_def*>(n->def)->backside_cllique, {k});
        ls_item_set* a = item(box(0, 0, 100, 20));
        ls_item_set* b = item(box(200, 5, right, 25));
        ls_item_set* c = item(box(150, 5, 190, 25));  // also right of a: boosted once only
        nodes_.items(n, {a, a});
        nodes_.items(k, {b, c});
        ASSERT_EQ(ls_counting_booking_boost_backside(&params_, state_, matrix()), 0u);
        EXPECT_FLOAT_EQ(b->score, right < 500 ? 1.4f : 1.0f) << right;
        // a is listed twice in n and has c as a partner in both rounds, yet the factor is applied
        // once: 1.4, not 1.4 x 1.4 = 1.96.
        EXPECT_FLOAT_EQ(a->score, 1.4f);
        EXPECT_FLOAT_EQ(c->score, 1.4f);
        nodes_.list.clear();
    }
}

TEST_F(Booking, CellDistanceBoostUnderTheParentsChildCount) {
    colortest::grid_doc doc = colortest::make_grid_doc();
    colortest::grid_table g =
        colortest::add_grid_area(doc.page, {{0, 100, 200, 300}, {0, 100}, "ABC"});
    ls_cell_matrix& m = m_;
    int32_t not_built = 0;
    ASSERT_EQ(ls_cornertomatrix(doc.page->blocks[0]->cells, uint16_t(doc.page->blocks[0]->cell_count), &m, 3, 1, 1,
                                &not_built),
              0u);
    ASSERT_EQ(ls_cell_fill(&m), 0u);
    // The position of a letter in the names serves as its column, which holds because the table
    // has a single row.
    auto cell = [&](char name) { return &m.table_cells[0][g.names.find(name)]; };
    struct distance_case {
        char a, b;
        float factor;
    } cases[] = {{'A', 'A', 1.7f}, {'A', 'B', 1.5f}, {'A', 'C', 1.0f}};  // 2 is not below 2 children
    for (const distance_case& c : cases) {
        // The parent has two children, so the limit is 2: A to A is distance 0 and A to B is 1,
        // both boosted, while A to C is 2 and keeps its score.
        ls_node_info* p = nodes_.add();
        ls_node_info* j = nodes_.add(p);
        ls_node_info* l = nodes_.add(p);
        ls_node_info* kids[] = {j, l};
        p->children = kids;
        p->child_count = 2;
        ls_matrix_cell* ca[] = {cell(c.a)};
        ls_matrix_cell* cb[] = {cell(c.b)};
        ls_item_set* a = item(box(0, 0, 10, 10));
        ls_item_set* b = item(box(0, 0, 10, 10));
        a->cells = ca, a->cell_count = 1;
        b->cells = cb, b->cell_count = 1;
        nodes_.items(j, {a});
        nodes_.items(l, {b});
        // nodes_.into replaces the matrix's node list, so pointer and count are saved here and put
        // back after the checks.
        ls_node_info** saved = m.node_infos;
        const uint16_t saved_count = m.node_count;
        nodes_.into(&m);
        ASSERT_EQ(ls_counting_booking_boost_cell_distance(&params_, state_, &m), 0u);
        EXPECT_FLOAT_EQ(a->score, c.factor) << c.a << c.b;
        EXPECT_FLOAT_EQ(b->score, c.factor) << c.a << c.b;
        a->cells = b->cells = nullptr;
        p->children = nullptr;
        nodes_.list.clear();
        m.node_infos = saved, m.node_count = saved_count;
    }
    // The node pointer is dropped before the free, so the matrix goes without a node list
    // attached.
    m.node_infos = nullptr;
    ls_free_cell_matrix(&m);
    recognizedocument_free_area_tree(doc.page, nullptr);
}

TEST_F(Booking, PositionZonesMultiplyOrDivideBy20) {
    // Text box 0..300 x 0..300: thirds at 100 and 200.
    page_.glyph(0, 0, {'A'}, 10, 20);
    page_.glyph(290, 280, {'A'}, 11, 21);
    page_.glyph(150, 150, {'A'}, 10, 5);  // not taller than half the typical height: left out
    // Starting from 1, a hit gives 20 and a miss 1/20 = 0.05. Adding 0x100 to 0x1 moves the
    // favoured zone down, so y 250 scores 20. Flags multiply: 0x2 and 0x4 together give 20 x 20 =
    // 400.
    struct position_case {
        int32_t flag;
        int x, y;
        float score;
    } cases[] = {
        {0x1, 50, 50, 20.0f},
        {0x1, 50, 150, 0.05f},   // below the upper third
        {0x1 | 0x100, 50, 250, 20.0f},
        {0x2, 50, 50, 20.0f},
        {0x2, 130, 50, 1.0f},    // near: W/2 = 150
        {0x2, 200, 50, 0.05f},
        {0x2 | 0x4, 100, 50, 400.0f},  // on the border of both main zones
    };
    for (const position_case& c : cases) {
        ls_node_info* n = nodes_.add();
        const_cast<ls_node_def*>(n->def)->position_flag = c.flag;
        ls_item_set* s = item(box(c.x, c.y, c.x + 20, c.y + 20));
        nodes_.items(n, {s});
        ASSERT_EQ(ls_counting_booking_position(page_.document(), &params_, state_, matrix()), 0u);
        EXPECT_FLOAT_EQ(s->score, c.score) << c.flag << " " << c.x << "," << c.y;
        // Each round must rate its own node alone, so the list is emptied before the next flag is
        // tried.
        nodes_.list.clear();
    }
}

TEST_F(Booking, SubtreeToolsMarkTheNodeAndItsDescendants) {
    ls_node_info* root = nodes_.add();
    ls_node_info* child = nodes_.add(root);
    ls_node_info* other = nodes_.add();
    // The walk goes down through children, which is wired by hand here. The root has no sets of
    // its own, so the flags below show that the walk reaches the child.
    ls_node_info* kids[] = {child};
    root->children = kids;
    root->child_count = 1;
    ls_item_set* a = item(box(0, 0, 1, 1));
    ls_data_set* d = datum(box(0, 0, 1, 1));
    ls_item_set* b = item(box(0, 0, 1, 1));
    nodes_.items(child, {a});
    nodes_.data(child, {d});
    nodes_.items(other, {b});
    EXPECT_EQ(ls_counting_booking_mark_subtree_sets(root), 0u);
    EXPECT_EQ(a->flags, 0x800);
    EXPECT_EQ(d->flags, 0x800);
    EXPECT_EQ(b->flags, 0);
    // One entry per node in the order they were added: root, child, other. The unrelated third
    // node must stay 0.
    uint16_t marks[3] = {};
    EXPECT_EQ(ls_counting_booking_mark_subtree_nodes(root, marks), 0u);
    EXPECT_EQ(std::vector<uint16_t>(marks, marks + 3), (std::vector<uint16_t>{1, 1, 0}));
}

}  // namespace
