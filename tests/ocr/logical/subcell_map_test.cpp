// Sub-cell maps of cell matrices: grid squares, map cells and what each map cell holds.
#include <gtest/gtest.h>

#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "location_support.h"
#include "logical_builders.h"
#include "word_extract.h"

namespace {

using namespace loctest;

// A hand-made matrix of one table cell over all its squares (as a cell whose inside holds a
// stray line): columns at xs, one row 0..100.
struct one_cell_matrix {
    std::vector<uint16_t> xs, ys{0, 100};
    ls_matrix_cell cell{};
    std::vector<ls_subcell> squares;
    std::vector<ls_subcell*> row;
    ls_subcell** rows[1] = {};
    ls_cell_matrix m{};
    one_cell_matrix(std::vector<uint16_t> x, const ocr_doc_area* source) : xs(std::move(x)) {
        const uint16_t n = uint16_t(xs.size() - 1);
        cell.placed = 1;
        cell.end_x = n, cell.end_y = 1;
        cell.source_cell = source;
        squares.resize(n);
        for (auto& s : squares) s.cell = &cell, row.push_back(&s);
        rows[0] = row.data();
        m.end_x = n, m.end_y = 1;
        m.x_edges = xs.data(), m.y_edges = ys.data();
        m.subcell_grid = rows;
        m.node_count = 2;
    }
};

TEST(SubcellMap, OneSquareIsOneMapCellAndAUniformGridGroupsByNearestCell) {
    page p;
    ocr_doc_block* area = nullptr;
    colortest::grid_table outer = colortest::add_grid_area(p.d.page, {{0, 200}, {0, 100}, "A"}, &area);
    // Two cells of a nested table inside A.
    colortest::grid_table inner = colortest::add_grid_area(outer.cell('A'), {{0, 100, 200}, {0, 100}, "BC"});
    {
        one_cell_matrix one({0, 200}, outer.cell('A'));
        map m;
        ASSERT_EQ(ls_set_subcell_map2(&one.m, &m.m, nullptr, p.d.page, &p.d.doc), 0u);
        ASSERT_EQ(m.m.map_cell_count, 1);
        EXPECT_EQ(m.m.map_cells[0].cell, outer.cell('A'));
        EXPECT_EQ(m.m.map_cells[0].pixel_box.right, 200);
    }
    one_cell_matrix two({0, 100, 200}, outer.cell('A'));
    map m;
    ASSERT_EQ(ls_set_subcell_map2(&two.m, &m.m, nullptr, p.d.page, &p.d.doc), 0u);
    ASSERT_EQ(m.m.map_cell_count, 2);  // the squares' nearest cells are B and C
    EXPECT_EQ(m.m.cell_map[0], 0);
    EXPECT_EQ(m.m.cell_map[1], 1);
    EXPECT_EQ(m.m.map_cells[1].pixel_box.left, 100);
    EXPECT_EQ(m.m.map_cells[1].cell, outer.cell('A'));  // the document cell stays the matrix cell's
    (void)inner;
}

TEST(SubcellMap, MapCellsSpanTheirSquaresAndTakeTheFirstSquaresLists) {
    page p;
    ocr_doc_block* area = nullptr;
    colortest::grid_table g =
        colortest::add_grid_area(p.d.page, {{0, 100, 200, 300}, {0, 50, 100}, "AAB/.CB"}, &area);
    matrix mx(area, 2);
    // The item group of a chosen set, filed in A by the flags step.
    ls_keyword_group group{};
    ls_keyword k{};
    k.item_group = &group;
    ls_matrix_cell* cells[1] = {mx.cell(g, 'A')};
    k.area_cells = cells;
    k.area_count = 1;
    ls_meta_node meta{};
    ls_set set{};
    set.keyword = &k;
    ls_conv_node node{};
    node.meta_node = &meta;
    node.state.chosen_set = &set;
    ls_conv_node* nodes[1] = {&node};
    ls_conversion conv{};
    conv.nodes = nodes;
    conv.node_count = 1;
    ASSERT_EQ(ls_set_subcell_flags2(&mx.m, 1, &conv), 0u);
    ASSERT_EQ(mx.cell(g, 'A')->item_set_count, 1);
    EXPECT_EQ(mx.cell(g, 'A')->item_entries[0], &group);

    // Records of the tree lying in A (centre inside its box) and one in C.
    tree t;
    ls_logical_node* item = t.node(0);
    t.record(item, box(10, 10, 60, 40), {area});
    ls_logical_node* data = t.node(1, item);
    t.record(data, box(110, 60, 190, 90), {area});
    p.add_char(box(150, 70, 160, 80));

    map m;
    ASSERT_EQ(ls_set_subcell_map2(&mx.m, &m.m, &t.t, p.d.page, &p.d.doc), 0u);
    EXPECT_EQ(m.m.rows, 2);
    EXPECT_EQ(m.m.columns, 3);
    EXPECT_EQ(m.m.box.right, 300);
    ASSERT_EQ(m.m.map_cell_count, 4);
    const ls_map_cell& a = m.at(0, 0);
    EXPECT_EQ(&a, &m.at(0, 1));
    EXPECT_EQ(a.pixel_box.left, 0);
    EXPECT_EQ(a.pixel_box.right, 200);
    EXPECT_EQ(a.pixel_box.bottom, 50);
    EXPECT_EQ(a.item_entry_count, 1);  // the first square's list, not one per square
    ASSERT_EQ(a.char_info_count, 1);
    EXPECT_EQ(a.char_infos[0], item->connected[0]);
    EXPECT_EQ(a.cell, g.cell('A'));
    EXPECT_EQ(a.has_text, 0);
    const ls_map_cell& b = m.at(0, 2);
    EXPECT_EQ(&b, &m.at(1, 2));
    EXPECT_EQ(b.pixel_box.bottom, 100);
    EXPECT_EQ(b.char_info_count, 0);
    EXPECT_EQ(m.at(1, 1).char_info_count, 1);
    EXPECT_EQ(m.at(1, 1).has_text, 1);
    // The square no table cell covers: no document cell, no counts, no text.
    const ls_map_cell& empty = m.at(1, 0);
    EXPECT_EQ(empty.cell, nullptr);
    EXPECT_EQ(empty.has_text, 0);
    ASSERT_NE(empty.string_counts, nullptr);
    EXPECT_EQ(empty.string_counts[0] + empty.string_counts[1], 0);
    // The grid squares keep their own edges.
    EXPECT_EQ(m.m.subcells[1].box.left, 100);
    EXPECT_EQ(m.m.subcells[1].box.right, 200);
    ls_free_subcell_map2(&m.m);
    EXPECT_EQ(m.m.rows, 0);
    EXPECT_EQ(m.m.map_cells, nullptr);
}

TEST(SubcellMap, Version1CountsSetsMoreThanATenthInsideTheCell) {
    page p;
    ocr_doc_block* area = nullptr;
    colortest::grid_table g = colortest::add_grid_area(p.d.page, {{0, 100, 200}, {0, 100}, "AB"}, &area);
    matrix mx(area, 3);
    // Sets of node 1 half inside A, of node 2 a tenth inside A; a flagged set of node 1.
    struct placed {
        ocr_rect area;
        int16_t node, flags;
    };
    const placed sets[] = {{box(50, 10, 150, 20), 1, 0}, {box(90, 30, 190, 40), 2, 0}, {box(10, 50, 40, 60), 1, 1},
                           {box(10, 70, 40, 80), 1, 2}};
    mx.m.item_sets = static_cast<ls_item_set**>(ocr_mem_calloc(4, sizeof(void*), OCR_MEM_HERE));
    std::vector<ext_word_extract*> extracts;
    for (const placed& s : sets) {
        extracts.push_back(formtest::make_extract({}, 1.0f, &s.area));
        ls_item_set* set = formtest::make_item_set(extracts.back());
        set->node_index = s.node;
        set->flags = s.flags;
        mx.m.item_sets[mx.m.item_set_count++] = set;
    }
    // Booked in B: its entries become B's item list.
    ls_item_set* booked[1] = {mx.m.item_sets[1]};
    int marker = 0;
    mx.m.item_sets[1]->keyword_entry = &marker;
    mx.cell(g, 'B')->item_sets = booked;
    mx.cell(g, 'B')->item_set_count = 1;
    tree t;
    ls_logical_node* n = t.node(0);
    t.record(n, box(10, 10, 20, 20), {g.cell('B')});  // version 1 records name document cells
    map m;
    ASSERT_EQ(ls_set_subcell_map(&mx.m, &m.m, &t.t, p.d.page, &p.d.doc), 0u);
    const ls_map_cell& a = m.at(0, 0);
    EXPECT_EQ(a.string_counts[1], 2);  // half inside, and the one flagged 2
    EXPECT_EQ(a.string_counts[2], 0);
    EXPECT_EQ(a.char_info_count, 0);
    const ls_map_cell& b = m.at(0, 1);
    EXPECT_EQ(b.string_counts[2], 1);  // nine tenths inside B
    ASSERT_EQ(b.item_entry_count, 1);
    EXPECT_EQ(b.item_entries[0], &marker);
    EXPECT_EQ(b.char_info_count, 1);
    mx.cell(g, 'B')->item_sets = nullptr;
    mx.cell(g, 'B')->item_set_count = 0;
    ls_free_subcell_map(&m.m);
    for (ext_word_extract* e : extracts) formtest::free_extract(e);
}

TEST(SubcellMap, TooManyRecordsAndRefusedMemory) {
    page p;
    ocr_doc_block* area = nullptr;
    colortest::add_grid_area(p.d.page, {{0, 100, 200}, {0, 100, 200}, "AB/CD"}, &area);
    matrix mx(area, 2);
    tree t;
    ls_logical_node* n = t.node(0);
    t.record(n, box(10, 10, 20, 20), {area});
    {
        // One record naming its area 1001 times: more than a map cell holds.
        ls_char_info* r = n->connected[0];
        ocr_mem_free(r->cells, OCR_MEM_HERE);
        r->cells = static_cast<intptr_t*>(ocr_mem_calloc(1001, sizeof(intptr_t), OCR_MEM_HERE));
        for (int i = 0; i < 1001; ++i) r->cells[i] = reinterpret_cast<intptr_t>(area);
        r->cell_count = 1001;
        map m;
        EXPECT_EQ(ls_set_subcell_map2(&mx.m, &m.m, &t.t, p.d.page, &p.d.doc), 1u);
        r->cell_count = 1000;
        map fits;
        EXPECT_EQ(ls_set_subcell_map2(&mx.m, &fits.m, &t.t, p.d.page, &p.d.doc), 0u);
        EXPECT_EQ(fits.at(0, 0).char_info_count, 1000);
        r->cell_count = 1;
    }
    colortest::reset();
    map m;
    const long runs = colortest::memory_sweep(
        [] {},
        [&] {
            const ocr_status s = ls_set_subcell_map2(&mx.m, &m.m, &t.t, p.d.page, &p.d.doc);
            EXPECT_TRUE(s == 0 || s == 0x10001u) << s;
        },
        [&] {
            colortest::fail_at(-1);
            ls_free_subcell_map2(&m.m);
        });
    EXPECT_GT(runs, 5);
}

}  // namespace
