// Table check of items and data: data placed against the pattern of the table's other
// item-data pairs, the column and row pairs that make that pattern, repeated items, header
// rows and vertically written items.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "cells/cell_matrix.h"
#include "color_alloc.h"
#include "ls_check_table.h"
#include "make_params.h"
#include "sets_v1_fixture.h"
#include "table_tree.h"

namespace {

using setstest::box;

// Item nodes under one root, each settled with its one settled data node.
struct pairs_table {
    table_tree t;
    ls_params_v1 params{};
    ls_node_info* root;
    std::vector<int32_t> items;
    std::vector<ls_data_set*> values;

    pairs_table() {
        ls_make_params_v1(&params);
        root = t.add(nullptr);
    }
    ~pairs_table() { ls_free_params_v1(&params); }
    // An item whose characters take the given box of its area, and its datum.
    void pair(ocr_rect item, ocr_rect chars, ocr_rect value) {
        ls_node_info* i = t.add(root);
        i->flags = 1;
        t.at(t.item(i, 0.9f), item, &chars);
        ls_node_info* d = t.add(i);
        d->flags = 1;
        t.def(d).node_type = 1;
        ls_data_set* v = t.at(t.datum(d, 0.9f), value);
        v->score = 1.0f;
        items.push_back(i->def->node_no);
        values.push_back(v);
    }
    ocr_status check(int32_t mode, int32_t* changed) {
        return ls_check_table_items(nullptr, &params, nullptr, &t.m, items.data(), int32_t(items.size()), mode,
                                    changed);
    }
};

enum class fate { kept, lowered, ruled_out };

void expect_fate(const ls_data_set* v, fate f) {
    EXPECT_FLOAT_EQ(v->score, f == fate::kept ? 1.0f : 0.2f);
    EXPECT_EQ(v->flags, f == fate::ruled_out ? 0x1000 : 0);
    EXPECT_FLOAT_EQ(v->certainty, f == fate::ruled_out ? 0.0f : 0.9f);
    EXPECT_EQ(v->node_info->flags, f == fate::kept ? 1 : 0);
    if (f != fate::kept) {
        EXPECT_EQ(v->node_info->bp_flag, 1);
    }
}

// Items stacked in a column, their data below them starting right of the item's characters;
// the pair at `odd` has its datum beside the item. Items are 20 high, `gap` apart.
void column_of_pairs(pairs_table& p, int odd, int gap) {
    for (int k = 0; k < 5; ++k) {
        const int y = 100 + k * (20 + gap);
        const ocr_rect value = k == odd ? box(320, y, 400, y + 20) : box(200, y + 30, 280, y + 50);
        p.pair(box(100, y, 300, y + 20), box(100, y, 150, y + 20), value);
    }
}

TEST(CheckTable, TheDatumBesideItsItemInAColumnOfDataBelowIsRuledOut) {
    pairs_table p;
    column_of_pairs(p, 4, 60);
    int32_t changed = 0;
    ASSERT_EQ(p.check(1, &changed), 0u);
    EXPECT_EQ(changed, 1);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        expect_fate(p.values[size_t(k)], fate::kept);
    }
    expect_fate(p.values[4], fate::ruled_out);
}

// Pairs whose item and datum share a cell: where more than two other pairs do so, a datum in
// another cell than its item's is lowered.
TEST(CheckTable, ADatumOutsideItsItemsCellWhereThePairsShareCells) {
    pairs_table p;
    std::deque<ls_matrix_cell> cells;
    std::deque<ls_matrix_cell*> firsts;
    auto in_cell = [&](auto* s, uint16_t column, uint16_t row) {
        cells.emplace_back();
        ls_matrix_cell& c = cells.back();
        c.start_x = column, c.end_x = uint16_t(column + 1), c.start_y = row, c.end_y = uint16_t(row + 1);
        firsts.push_back(&c);
        s->cells = &firsts.back(), s->cell_count = 1;
    };
    for (int k = 0; k < 5; ++k) {
        const int y = 100 + 60 * k;
        p.pair(box(100, y, 200, y + 20), box(100, y, 200, y + 20), k < 4 ? box(220, y, 280, y + 20) : box(420, y, 480, y + 20));
        ls_node_info* item = p.t.m.node_infos[p.items.back()];
        in_cell(item->item_sets[0], 0, uint16_t(k));
        ls_data_set* v = p.values.back();
        if (k < 4)
            v->cells = item->item_sets[0]->cells, v->cell_count = 1;
        else
            in_cell(v, 1, uint16_t(k));
    }
    int32_t changed = 0;
    ASSERT_EQ(p.check(1, &changed), 0u);
    for (int k = 0; k < 4; ++k) expect_fate(p.values[size_t(k)], fate::kept);
    expect_fate(p.values[4], fate::lowered);
}

// On the whole page items more than 500 pixels apart vertically make no column pair.
TEST(CheckTable, WholePageColumnPairsNeedItemsWithin500Pixels) {
    struct gap_case {
        int32_t mode;
        int gap;
        fate middle;
    } cases[] = {{1, 501, fate::ruled_out}, {4, 501, fate::kept}, {4, 500, fate::lowered}};
    for (const gap_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gap " << c.gap);
        pairs_table p;
        column_of_pairs(p, 2, c.gap);
        int32_t changed = 0;
        ASSERT_EQ(p.check(c.mode, &changed), 0u);
        expect_fate(p.values[2], c.middle);
        for (int k : {0, 1, 3, 4}) expect_fate(p.values[size_t(k)], fate::kept);
    }
}

// Items side by side in a row: four of one height with data below, a last one 10 high with
// its datum beside it. Heights pair while their difference is below 1.5 x the smaller.
TEST(CheckTable, RowPairsNeedHeightsWithinHalfAgainTheSmaller) {
    struct height_case {
        int height;
        fate last;
    } cases[] = {{24, fate::ruled_out}, {25, fate::kept}, {26, fate::kept}};
    for (const height_case& c : cases) {
        SCOPED_TRACE(c.height);
        pairs_table p;
        for (int k = 0; k < 4; ++k) {
            const int x = 50 + 200 * k;
            p.pair(box(x, 100, x + 100, 100 + c.height), box(x, 100, x + 100, 100 + c.height),
                   box(x + 10, 140, x + 90, 150));
        }
        p.pair(box(850, 100, 950, 110), box(850, 100, 950, 110), box(960, 100, 1040, 110));
        int32_t changed = 0;
        ASSERT_EQ(p.check(1, &changed), 0u);
        expect_fate(p.values[4], c.last);
        for (int k = 0; k < 4; ++k) expect_fate(p.values[size_t(k)], fate::kept);
    }
}

// A record node whose item is found three times down a column, its data node with two data
// (the first the strongest); an item set of another node collides with the second occurrence.
struct repeated_page {
    pairs_table p;
    ls_node_info* item;
    ls_node_info* value;
    ls_item_set* occ[3];
    ls_data_set* strongest;
    ls_data_set* other;
    ls_item_set* colliding;
    ls_item_set* collisions[1];
    repeated_page() {
        item = p.t.add(p.root);
        item->flags = 1;
        p.t.def(item).node_flag = 1;
        const int tops[3] = {100, 200, 280};
        const float certainty[3] = {0.9f, 0.5f, 0.5f};
        for (int k = 0; k < 3; ++k)
            occ[k] = p.t.at(p.t.item(item, certainty[k]), box(100, tops[k], 160, tops[k] + 20));
        value = p.t.add(item);
        value->flags = 1;
        strongest = p.t.at(p.t.datum(value, 0.9f), box(200, 250, 260, 270));
        strongest->bp_down = 0.5f;
        other = p.t.at(p.t.datum(value, 0.2f), box(200, 400, 260, 420));
        ls_node_info* elsewhere = p.t.add(p.root);
        colliding = p.t.at(p.t.item(elsewhere, 0.3f), box(100, 200, 160, 220));
        collisions[0] = colliding;
        occ[1]->item_collisions = collisions;
        occ[1]->item_collision_count = 1;
        p.items = {item->def->node_no};
    }
};

// The nearest occurrence whose top lies above the strongest datum takes it, the others are
// paired by the same offset.
TEST(CheckTable, ARepeatedItemPairsTheNearestOccurrenceAboveTheDatum) {
    repeated_page r;
    pairs_table& p = r.p;
    ls_node_info* item = r.item;
    ls_node_info* value = r.value;
    ls_item_set* const* occ = r.occ;
    ls_data_set* strongest = r.strongest;
    ls_data_set* other = r.other;
    ls_item_set* colliding = r.colliding;
    int32_t changed = 0;
    ASSERT_EQ(p.check(1, &changed), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(item->flags, 8);
    EXPECT_EQ(item->origin, 1);
    ASSERT_EQ(item->item_count, 2);
    EXPECT_EQ(item->items[0], occ[1]);  // occ[2] is nearer, but below the datum's bottom
    EXPECT_EQ(item->items[1], occ[0]);
    EXPECT_EQ(value->flags, 8);
    ASSERT_EQ(value->data_count, 2);
    EXPECT_EQ(value->data[0], strongest);
    EXPECT_EQ(value->data[1], other);
    for (const ls_item_set* s : r.occ) EXPECT_EQ(s->flags, 2);
    EXPECT_EQ(strongest->flags, 2);
    EXPECT_EQ(other->flags, 2);
    EXPECT_EQ(colliding->flags, 1);
}

// Children of a record node with their items in the same two rows of a table of four: the
// rows are a header block. Items there gain once, data there are no data.
TEST(CheckTable, AHeaderBlockOfRows) {
    pairs_table p;
    ls_node_info* header = p.root;
    header->flags = 1;
    p.t.def(header).node_flag = 1;
    ls_matrix_cell cells[5] = {};
    for (int k = 0; k < 3; ++k) cells[k].start_x = uint16_t(k), cells[k].end_x = uint16_t(k + 1);
    for (int k = 0; k < 4; ++k) cells[k].start_y = 1, cells[k].end_y = 3;
    cells[4].start_y = 3, cells[4].end_y = 4;
    ls_matrix_cell* first[5];
    for (int k = 0; k < 5; ++k) first[k] = &cells[k];
    p.t.m.end_y = 4;
    std::vector<ls_item_set*> heads;
    std::vector<ls_node_info*> children;
    for (int k = 0; k < 3; ++k) {
        ls_node_info* c = p.t.add(header);
        c->flags = 1;
        ls_item_set* s = p.t.at(p.t.item(c, 0.9f), box(100 + 100 * k, 40, 180 + 100 * k, 60));
        s->score = 1.0f;
        s->cells = &first[k], s->cell_count = 1;
        heads.push_back(s);
        children.push_back(c);
    }
    ls_node_info* stranger = p.t.add(nullptr);  // no child of the header node
    ls_item_set* strange = p.t.at(p.t.item(stranger, 0.9f), box(400, 40, 480, 60));
    strange->score = 1.0f;
    strange->cells = &first[3], strange->cell_count = 1;
    ls_node_info* values = p.t.add(stranger);
    ls_data_set* in_block = p.t.at(p.t.datum(values, 0.5f), box(100, 70, 180, 90));
    in_block->score = 1.0f;
    in_block->cells = &first[0], in_block->cell_count = 1;
    ls_data_set* below = p.t.at(p.t.datum(values, 0.5f), box(100, 130, 180, 150));
    below->score = 1.0f;
    below->cells = &first[4], below->cell_count = 1;
    p.items = {header->def->node_no};
    int32_t changed = 0;
    ASSERT_EQ(p.check(1, &changed), 0u);
    EXPECT_EQ(changed, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(heads[size_t(k)]->score, 10.0f);  // once, not per row of the block
        EXPECT_EQ(children[size_t(k)]->flags, 0x10);
    }
    EXPECT_FLOAT_EQ(strange->score, 2.0f);
    EXPECT_EQ(in_block->flags, 0x2000);
    EXPECT_FLOAT_EQ(in_block->score, 0.0f);
    EXPECT_EQ(below->flags, 0);
    EXPECT_FLOAT_EQ(below->score, 1.0f);
}

// A datum below an item written vertically is lowered; the status word stays as it was.
TEST(CheckTable, DataBelowAVerticalItemAreLowered) {
    pairs_table p;
    p.pair(box(100, 100, 120, 200), box(100, 100, 120, 200), box(100, 220, 180, 240));
    ls_data_set* taken = p.t.at(p.t.datum(p.values[0]->node_info, 0.3f, 2), box(300, 100, 380, 120));
    int32_t changed = 0;
    ASSERT_EQ(p.check(1, &changed), 0u);
    EXPECT_EQ(changed, 0);
    expect_fate(p.values[0], fate::lowered);
    EXPECT_EQ(taken->flags, 0);
}

// Every refused allocation gives 0x10001 (never a finished check) and leaves nothing behind.
TEST(CheckTable, EveryRefusedAllocationGivesMemoryExhausted) {
    for (bool repeated : {true, false}) {
        SCOPED_TRACE(repeated);
        std::unique_ptr<repeated_page> r;
        std::unique_ptr<pairs_table> pairs;
        long leak = -1;
        const long refused = colortest::memory_sweep(
            [&] {
                if (repeated)
                    r.reset(new repeated_page);
                else
                    pairs.reset(new pairs_table), column_of_pairs(*pairs, 4, 60);
            },
            [&] {
                int32_t changed = 0;
                const long refused_before = colortest::refused_calls();
                const ocr_status st = (repeated ? r->p : *pairs).check(1, &changed);
                EXPECT_EQ(st, colortest::refused_calls() > refused_before ? 0x10001u : 0u);
            },
            [&] { r.reset(), pairs.reset(); }, &leak);
        EXPECT_GT(refused, 0);
        EXPECT_EQ(leak, -1);
    }
}

TEST(CheckTable, BadListsAndFullLists) {
    pairs_table p;
    p.pair(box(100, 100, 300, 120), box(100, 100, 150, 120), box(200, 130, 280, 150));
    int32_t changed = 7;
    const int32_t missing[1] = {40};
    EXPECT_EQ(ls_check_table_items(nullptr, &p.params, nullptr, &p.t.m, missing, 1, 1, &changed), 0x10000u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ls_check_table_items(nullptr, &p.params, nullptr, nullptr, missing, 1, 1, &changed), 0x10000u);
    // A chain of 1000 records below the first node fills the list: a further node cannot be
    // listed, the last one may end it.
    table_tree chain;
    ls_node_info* at = chain.add(nullptr);
    for (int k = 0; k < 1000; ++k) at = chain.add(at);
    const int32_t both[2] = {0, 1000};
    EXPECT_EQ(ls_check_table_items(nullptr, &p.params, nullptr, &chain.m, both, 2, 1, &changed), 1u);
    EXPECT_EQ(ls_check_table_items(nullptr, &p.params, nullptr, &chain.m, both, 1, 1, &changed), 0u);
}

}  // namespace
