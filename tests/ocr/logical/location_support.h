// Pages of ruled tables, their cell matrices and hand-made logical trees for the tests of the
// sub-cell maps, data location and item-less placement.
#pragma once

#include <stdint.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "cells/cell_matrix.h"
#include "doc_trees.h"
#include "grid_doc.h"
#include "logical_tree.h"
#include "make_tree.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "subcell_map.h"

namespace loctest {

using colortest::box;

// A page released with its whole tree; chars is the document's flat character list.
struct page {
    colortest::grid_doc d = colortest::make_grid_doc();
    std::vector<ocr_doc_char*> chars;
    ~page() {
        d.doc.chars = nullptr;
        recognizedocument_free_area_tree(d.page, nullptr);
        for (ocr_doc_char* c : chars) delete c;
    }
    // A character of the flat list.
    void add_char(ocr_rect r) {
        chars.push_back(new ocr_doc_char{});
        chars.back()->rect = r;
        d.doc.chars = chars.data();
        d.doc.char_count = uint32_t(chars.size());
    }
};

// The matrix of one table area (merge distance 1), filled.
struct matrix {
    ls_cell_matrix m{};
    matrix() = default;
    explicit matrix(const ocr_doc_block* area, uint16_t nodes = 4) {
        int32_t not_built = 0;
        ls_cornertomatrix(area->cells, uint16_t(area->cell_count), &m, nodes, 1, 1, &not_built);
        ls_cell_fill(&m);
        m.node_count = nodes;
    }
    ~matrix() { ls_free_cell_matrix(&m); }
    // The matrix cell of the grid's n-th cell (table order).
    ls_matrix_cell* cell(const colortest::grid_table& g, char name) {
        return &m.table_cells[0][g.names.find(name)];
    }
};

struct map {
    ls_subcell_map m{};
    ~map() { ls_free_subcell_map2(&m); }
    const ls_map_cell& at(int row, int column) const { return m.map_cells[m.cell_map[row * m.columns + column]]; }
};

// A tree whose nodes and records the tests add; released with its contents.
struct tree {
    ls_logical_tree t{};
    ~tree() { ls_free_logical_tree_contents(&t); }
    ls_logical_node* node(uint32_t type, ls_logical_node* parent = nullptr, int32_t meta_id = 0) {
        ls_logical_node* n = nullptr;
        ls_make_tree_new_node(&t, &n);
        n->Node_TYPE = type;
        n->Meta_Node_ID = meta_id;
        n->parent = parent;
        if (!t.root) t.root = n;
        if (parent) {
            auto** g = static_cast<ls_logical_node**>(
                ocr_mem_calloc(size_t(parent->child_count) + 1, sizeof(void*), OCR_MEM_HERE));
            for (int32_t i = 0; i < parent->child_count; ++i) g[i] = parent->children[i];
            g[parent->child_count++] = n;
            ocr_mem_free(parent->children, OCR_MEM_HERE);
            parent->children = g;
        }
        return n;
    }
    // A new first candidate of one record owned by the node, naming the areas.
    ls_char_info* record(ls_logical_node* n, ocr_rect r, std::initializer_list<const void*> cells = {},
                         uint32_t area_flag = 0) {
        ls_char_info** list = nullptr;
        uint32_t count = 0;
        ls_make_tree_add_candidate(&t, &n->candidates, &n->candidate_count, &list, &count, 1);
        ls_char_info* c = list[0];
        c->Area_flag = area_flag;
        c->left = r.left, c->top = r.top, c->right = r.right, c->bottom = r.bottom;
        c->parents = static_cast<ls_logical_node**>(ocr_mem_calloc(1, sizeof(void*), OCR_MEM_HERE));
        c->parents[0] = n;
        c->parent_count = 1;
        if (cells.size()) {
            c->cells = static_cast<intptr_t*>(ocr_mem_calloc(cells.size(), sizeof(intptr_t), OCR_MEM_HERE));
            for (const void* p : cells) c->cells[c->cell_count++] = reinterpret_cast<intptr_t>(p);
        }
        n->connected = list;
        n->connected_count = count;
        return c;
    }
};

inline ocr_rect rect_of(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }

inline void expect_box(const ls_char_info* r, const ocr_rect& b) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->left, b.left);
    EXPECT_EQ(r->top, b.top);
    EXPECT_EQ(r->right, b.right);
    EXPECT_EQ(r->bottom, b.bottom);
}

// One ruled table on a page, its matrix, a tree the test fills and the map built after it.
struct ruled_table {
    page p;
    ocr_doc_block* area = nullptr;
    colortest::grid_table g;
    std::unique_ptr<matrix> mx;
    tree t;
    map m;
    explicit ruled_table(const colortest::grid_literal& grid) {
        g = colortest::add_grid_area(p.d.page, grid, &area);
        mx.reset(new matrix(area, 16));
    }
    ocr_rect cell_box(char name) const { return g.cell(name)->rect; }
    const ls_map_cell& at(int row, int column) const { return m.at(row, column); }
};

}  // namespace loctest
