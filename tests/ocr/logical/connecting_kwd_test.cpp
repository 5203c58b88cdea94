// Keyword connection costs of the first pipeline: the cell rules of nested tables, the
// geometric rules of the whole page, the walk's limits and the link sharpening.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "ls_connecting_kwd.h"
#include "ls_make_set_common.h"
#include "make_params.h"
#include "node_info.h"
#include "sets_v1_fixture.h"
#include "word_extract.h"

namespace {

using setstest::box;

constexpr float kNoLink = 1000000.0f;

// Nodes of a form over a grid of sub-cells: cells own rectangles of the grid, sets lie in
// cells (or nowhere on the whole page), node records and link-cost matrices are the steps'.
class link_table {
public:
    link_table() {
        ls_make_params_v1(&params);
        ls_make_params_init(&state);
        *state->char_height = 20;
    }
    ~link_table() {
        ls_free_nodeinfo_array(&params, state, &m);
        for (ls_item_set& s : items) ocr_mem_free(s.cells, OCR_MEM_HERE);
        for (ls_data_set& s : data) ocr_mem_free(s.cells, OCR_MEM_HERE);
        for (ls_matrix_cell& c : cell_store) {
            ocr_mem_free(c.item_sets, OCR_MEM_HERE);
            ocr_mem_free(c.data_sets, OCR_MEM_HERE);
        }
        ls_free_params_state(state);
        ls_free_params_v1(&params);
    }
    void grid(uint16_t columns, uint16_t rows) {
        subcells.assign(size_t(columns) * rows, ls_subcell{});
        row_cells.assign(subcells.size(), nullptr);
        grid_rows.assign(rows, nullptr);
        for (size_t i = 0; i < subcells.size(); ++i) row_cells[i] = &subcells[i];
        for (uint16_t r = 0; r < rows; ++r) grid_rows[r] = &row_cells[size_t(r) * columns];
        m.subcell_grid = grid_rows.data();
        m.end_x = columns, m.end_y = rows;
        columns_ = columns;
    }
    // A placed cell owning the sub-cells [x0, x1) x [y0, y1), its document cell the rectangle.
    ls_matrix_cell* cell(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, ocr_rect source) {
        sources.emplace_back();
        sources.back().rect = source;
        cell_store.emplace_back();
        ls_matrix_cell& c = cell_store.back();
        c.placed = 1;
        c.start_x = x0, c.start_y = y0, c.end_x = x1, c.end_y = y1;
        c.source_cell = &sources.back();
        for (uint16_t y = y0; y < y1; ++y)
            for (uint16_t x = x0; x < x1; ++x) subcells[size_t(y) * columns_ + x].cell = &c;
        return &c;
    }
    int node(int parent, int type = 0) {
        defs.emplace_back();
        defs.back().node_no = uint16_t(defs.size() - 1);
        defs.back().node_type = type;
        if (parent >= 0) parents.push_back(uint16_t(parent)), children.push_back(uint16_t(defs.size() - 1));
        return int(defs.size()) - 1;
    }
    void make() {
        def_array.assign(defs.begin(), defs.end());
        ASSERT_EQ(ls_make_nodeinfo_array(&params, state, &m, def_array.data(), uint16_t(def_array.size())), 0u);
        for (uint16_t i = 0; i < m.node_count; ++i) conv.push_back(i);
    }
    ls_node_def& def(int n) { return def_array[size_t(n)]; }
    ls_node_info* info(int n) { return m.node_infos[n]; }
    ls_item_set* item(int n, ls_matrix_cell* c, ocr_rect area, const ocr_rect* chars = nullptr) {
        items.emplace_back();
        ls_item_set* s = &items.back();
        place(s, n, area, chars);
        ls_sets::append(info(n)->item_sets, info(n)->item_set_count, s);
        matrix_items.push_back(s);
        m.item_sets = matrix_items.data();
        m.item_set_count = uint16_t(matrix_items.size());
        if (c) {
            ls_sets::append(c->item_sets, c->item_set_count, s);
            ls_sets::append(s->cells, s->cell_count, c);
        }
        return s;
    }
    ls_data_set* datum(int n, ls_matrix_cell* c, ocr_rect area) {
        data.emplace_back();
        ls_data_set* s = &data.back();
        place(s, n, area, nullptr);
        ls_sets::append(info(n)->data_sets, info(n)->data_set_count, s);
        if (c) {
            ls_sets::append(c->data_sets, c->data_set_count, s);
            ls_sets::append(s->cells, s->cell_count, c);
        }
        return s;
    }
    void link() {
        ASSERT_EQ(ls_link_nodeinfo(&params, state, &m, m.node_count, uint16_t(parents.size()), parents.data(),
                                   children.data()),
                  0u);
    }
    float cost(int n, int level, int row, int column) { return info(n)->link_cost[level][row][column]; }
    ocr_status inner() {
        const uint32_t end = ls_subcell_at(m.end_x, m.end_y);
        return ls_connect_keywords_inner(&params, state, &m, 0, end, 0, end, conv.data(), int32_t(conv.size()));
    }

    ls_params_v1 params{};
    ls_state* state = nullptr;
    ls_cell_matrix m{};
    std::vector<uint16_t> conv;
    std::deque<ext_word_extract> extracts;

private:
    template <class S>
    void place(S* s, int n, ocr_rect area, const ocr_rect* chars) {
        extracts.emplace_back();
        extracts.back().area = area;
        extracts.back().e_area = chars ? *chars : area;
        extracts.back().rate = 1.0f;
        s->extract = &extracts.back();
        s->node_info = info(n);
        s->score = 1.0f;
    }
    std::deque<ls_node_def> defs;
    std::vector<ls_node_def> def_array;
    std::vector<uint16_t> parents, children;
    std::vector<ls_subcell> subcells;
    std::vector<ls_subcell*> row_cells;
    std::vector<ls_subcell**> grid_rows;
    std::deque<ls_matrix_cell> cell_store;
    std::deque<ocr_doc_area> sources;
    std::deque<ls_item_set> items;
    std::deque<ls_data_set> data;
    std::vector<ls_item_set*> matrix_items;
    uint16_t columns_ = 0;
};

TEST(ConnectKeywords, AncestorLevels) {
    setstest::nodes n;
    ls_node_info* root = n.add();
    ls_node_info* item = n.add(root);
    ls_node_info* leaf = n.add(item);
    ls_node_info* other = n.add(root);
    EXPECT_EQ(ls_ancestor_level(item, leaf), 0);
    EXPECT_EQ(ls_ancestor_level(root, leaf), 1);
    EXPECT_EQ(ls_ancestor_level(leaf, leaf), -1);
    EXPECT_EQ(ls_ancestor_level(other, leaf), -1);
    EXPECT_EQ(ls_ancestor_level(leaf, root), -1);
}

// A data set in the cell right of its item's cell, same first and end rows, the two places
// level: every row factor applies. A data node of another item in the same cell stays
// unlinked from this item.
TEST(ConnectKeywords, RightCellDataScoresItsStepAndRows) {
    link_table t;
    t.grid(2, 2);
    ls_matrix_cell* a = t.cell(0, 0, 1, 1, box(0, 0, 100, 40));
    ls_matrix_cell* c = t.cell(1, 0, 2, 1, box(100, 0, 300, 40));
    ls_matrix_cell* d = t.cell(0, 1, 1, 2, box(0, 40, 100, 80));
    t.cell(1, 1, 2, 2, box(100, 40, 300, 80));
    const int root = t.node(-1), item = t.node(root), value = t.node(item, 1);
    const int other = t.node(root), stranger = t.node(other, 1);
    t.make();
    t.item(item, a, box(10, 10, 60, 30));
    t.datum(value, c, box(110, 12, 170, 28));
    t.item(other, d, box(10, 50, 60, 70));
    t.datum(stranger, c, box(180, 12, 250, 28));
    t.link();
    ASSERT_EQ(t.inner(), 0u);
    const float e = ((10000.0f - (170 - 60)) / 1000000.0f + 0.9f) * 1.4f * 1.1f * 1.2f * 1.1f;
    EXPECT_NEAR(t.cost(value, 0, 0, 0), 1.0f / e, 1e-5f / e);
    EXPECT_FLOAT_EQ(t.cost(stranger, 0, 0, 0), kNoLink);
    // The root has no item sets: nothing on the levels above.
    EXPECT_EQ(t.info(value)->link_cost_rows[1], 1);
}

TEST(ConnectKeywords, NoPathBetweenTheCellsGivesTheNoLinkCost) {
    link_table t;
    t.grid(2, 1);
    ls_matrix_cell* a = t.cell(0, 0, 1, 1, box(0, 0, 100, 40));
    ls_matrix_cell* c = t.cell(1, 0, 2, 1, box(100, 0, 300, 40));
    const int root = t.node(-1), item = t.node(root), value = t.node(item, 1);
    t.make();
    ls_item_set* s = t.item(item, c, box(110, 10, 160, 30));
    ls_data_set* o = t.datum(value, a, box(10, 12, 70, 28));
    t.link();
    t.info(value)->link_cost[0][0][0] = 5000000.0f;
    // From the right cell rightwards the left one is never reached: step distance 0x7FFF.
    ASSERT_EQ(ls_cost_right_item_data(&t.params, t.state, &t.m, c, a, s, o), 0u);
    EXPECT_FLOAT_EQ(t.cost(value, 0, 0, 0), kNoLink);
}

// Same-cell data beside the item: adjacent at the first step, then the offset factor; a
// cell less than twice the item's width makes the item large (cost / 3).
TEST(ConnectKeywords, SameCellDataBesideTheItem) {
    for (int cell_width : {400, 90}) {
        SCOPED_TRACE(cell_width);
        link_table t;
        t.grid(1, 1);
        ls_matrix_cell* a = t.cell(0, 0, 1, 1, box(0, 0, cell_width, 40));
        const int root = t.node(-1), item = t.node(root), value = t.node(item, 1);
        t.make();
        t.item(item, a, box(10, 10, 60, 30));
        t.datum(value, a, box(62, 10, 120, 30));
        t.link();
        ASSERT_EQ(t.inner(), 0u);
        const float expected = (cell_width == 90 ? 1.0f / 9.0f : 1.0f / 3.0f) * (4.0f / 48.0f / 10000.0f + 1.0f);
        EXPECT_NEAR(t.cost(value, 0, 0, 0), expected, 1e-5f * expected);
    }
}

// The whole-page rule of an item and its datum: by the gap to the right, a ruled line under
// both, the gap below; a place in none of those, a set of score 0 and a datum starting where
// the item's area ends never give a cost that divides by zero.
TEST(ConnectKeywords, OuterItemDataCosts) {
    struct outer_case {
        const char* name;
        ocr_rect item, chars, value;
        float item_score;
        bool rule;
        float expected;
    } cases[] = {
        {"right", box(10, 10, 60, 30), box(10, 10, 60, 30), box(110, 12, 170, 28), 1.0f, false,
         50.0f * 50.0f / 48.0f / 10000.0f},
        {"right, one ruled line under both", box(10, 10, 60, 30), box(10, 10, 60, 30), box(110, 12, 170, 28), 1.0f,
         true, 0.001f},
        {"below", box(10, 10, 60, 30), box(10, 10, 60, 30), box(20, 60, 80, 80), 1.0f, false, 900.0f / 10000.0f},
        {"above, left", box(10, 10, 60, 30), box(10, 10, 60, 30), box(0, 0, 5, 5), 1.0f, false, 100000000.0f},
        {"item of score 0", box(10, 10, 60, 30), box(10, 10, 60, 30), box(110, 12, 170, 28), 0.0f, false,
         100000000.0f},
        {"datum where the item's area ends", box(10, 10, 110, 30), box(10, 10, 60, 30), box(110, 12, 170, 28), 1.0f,
         false, 0.000001f},
    };
    for (const outer_case& c : cases) {
        SCOPED_TRACE(c.name);
        link_table t;
        const int root = t.node(-1), item = t.node(root), value = t.node(item, 1);
        t.make();
        t.item(item, nullptr, c.item, &c.chars)->score = c.item_score;
        t.datum(value, nullptr, c.value);
        t.link();
        ocr_doc_block line{};
        line.kind = 4;
        line.rect = box(0, 40, 300, 42);
        ocr_doc_block* blocks[1] = {&line};
        ocr_document_structure doc{};
        if (c.rule) doc.blocks = blocks, doc.block_count = 1;
        ASSERT_EQ(ls_connect_keywords_outer(&doc, &t.params, t.state, &t.m, t.conv.data(), 3), 0u);
        EXPECT_NEAR(t.cost(value, 0, 0, 0), c.expected, 1e-5f * c.expected);
    }
}

// A row of cells each holding nothing but the last, which holds an item with its datum: the
// walk keeps 2000 cells, and one more ends it before that cell is taken up.
TEST(ConnectKeywords, TheWalkEndsBeforeThe2001stCell) {
    for (uint16_t cells : {2000, 2001}) {
        SCOPED_TRACE(cells);
        link_table t;
        t.grid(cells, 1);
        for (uint16_t x = 0; x < cells; ++x) t.cell(x, 0, uint16_t(x + 1), 1, box(10 * x, 0, 10 * x + 10, 40));
        ls_matrix_cell* last = t.m.subcell_grid[0][cells - 1]->cell;
        const int root = t.node(-1), item = t.node(root), value = t.node(item, 1);
        t.make();
        t.item(item, last, box(10, 10, 60, 30));
        t.datum(value, last, box(62, 10, 120, 30));
        t.link();
        EXPECT_EQ(t.inner(), cells == 2000 ? 0u : 0x10000u);
        if (cells == 2000)
            EXPECT_LT(t.cost(value, 0, 0, 0), 1.0f);
        else
            EXPECT_FLOAT_EQ(t.cost(value, 0, 0, 0), kNoLink);
    }
}

TEST(ConnectKeywords, ListLimitsOfTheWalk) {
    // 500 cells below the item's cell are taken, 501 are too many.
    for (uint16_t below : {500, 501}) {
        SCOPED_TRACE(below);
        link_table t;
        t.grid(1, uint16_t(below + 1));
        ls_matrix_cell* a = t.cell(0, 0, 1, 1, box(0, 0, 100, 40));
        for (uint16_t y = 1; y <= below; ++y) t.cell(0, y, 1, uint16_t(y + 1), box(0, 40 * y, 100, 40 * y + 40));
        const int root = t.node(-1), item = t.node(root);
        t.make();
        t.item(item, a, box(10, 10, 60, 30));
        t.link();
        EXPECT_EQ(t.inner(), below == 500 ? 0u : 1u);
    }
    // A node number listed 100 times ends the step.
    for (int times : {99, 100}) {
        SCOPED_TRACE(times);
        link_table t;
        t.grid(1, 1);
        ls_matrix_cell* a = t.cell(0, 0, 1, 1, box(0, 0, 100, 40));
        const int root = t.node(-1), item = t.node(root);
        t.make();
        t.item(item, a, box(10, 10, 60, 30));
        t.link();
        const std::vector<uint16_t> nodes(static_cast<size_t>(times), static_cast<uint16_t>(item));
        const uint32_t end = ls_subcell_at(1, 1);
        EXPECT_EQ(ls_connect_keywords_inner(&t.params, t.state, &t.m, 0, end, 0, end, nodes.data(), times),
                  times == 100 ? 0x10000u : 0u);
        EXPECT_EQ(ls_connect_keywords_outer(nullptr, &t.params, t.state, &t.m, nodes.data(), times),
                  times == 100 ? 0x10000u : 0u);
    }
}

// Two item sets above a data node with two data sets and hand-set level-0 costs.
TEST(ConnectKeywords, ScansKeepTheOneGoodLinkAndRaiseItsSet) {
    struct scan_case {
        const char* name;
        bool inner;
        float d0_costs[2], d1_costs[2];  // from item sets 0 and 1
        float d0_score, d1_score;        // after the scan (both 1.0 before)
        float d0_cost_after[2];
    } cases[] = {
        {"inner, one set linked once", true, {0.1f, 0.5f}, {0.5f, 0.6f}, 10.0f, 1.0f, {0.1f, kNoLink}},
        {"outer, one set linked once", false, {0.0005f, 0.5f}, {0.5f, 0.6f}, 1.0f, 1.0f, {0.0001f, kNoLink}},
        {"inner, the upper of two sets gains more", true, {0.1f, 0.5f}, {0.5f, 0.12f}, 2.5f, 6.25f,
         {0.1f, kNoLink}},
        {"inner, linked twice", true, {0.1f, 0.12f}, {0.5f, 0.6f}, 1.0f, 1.0f, {0.1f, 0.12f}},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.name);
        link_table t;
        const int root = t.node(-1), item = t.node(root), value = t.node(item, 1);
        t.make();
        t.item(item, nullptr, box(10, 10, 60, 30));
        t.item(item, nullptr, box(10, 210, 60, 230));
        ls_data_set* d0 = t.datum(value, nullptr, box(100, 100, 160, 120));
        ls_data_set* d1 = t.datum(value, nullptr, box(100, 50, 160, 70));
        t.link();
        float** cost = t.info(value)->link_cost[0];
        for (int r = 0; r < 2; ++r) cost[r][0] = c.d0_costs[r], cost[r][1] = c.d1_costs[r];
        ASSERT_EQ(c.inner ? ls_connect_keywords_scan_inner(&t.params, t.state, &t.m)
                          : ls_connect_keywords_scan_outer(&t.params, nullptr, &t.m),
                  0u);
        EXPECT_FLOAT_EQ(d0->score, c.d0_score);
        EXPECT_FLOAT_EQ(d1->score, c.d1_score);
        EXPECT_FLOAT_EQ(cost[0][0], c.d0_cost_after[0]);
        EXPECT_FLOAT_EQ(cost[1][0], c.d0_cost_after[1]);
    }
}

}  // namespace
