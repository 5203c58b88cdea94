// Initialisation and release of cell matrices.
#include "cell_matrix.h"
#include "cells_alloc.h"
#include "set_records_v1.h"

namespace {

// Clears pointer and count together, so a repeated release finds nothing and loops over the count
// do not run.
template <class P, class N>
void release(P*& block, N& count) {
    cells_free(block);
    block = nullptr;
    count = 0;
}
template <class P>
void release(P*& block) {
    cells_free(block);
    block = nullptr;
}

// Frees a set with the lists it owns; serves item sets and data sets alike. Null entries are
// allowed.
template <class S>
void free_set(S* set) {
    if (!set) return;
    release(set->cells, set->cell_count);
    release(set->item_collisions, set->item_collision_count);
    release(set->data_collisions, set->data_collision_count);
    cells_free(set);
}

// Frees only the cell's lists, not the sets they refer to, which are freed through the matrix's
// own set lists.
void free_cell_lists(ls_matrix_cell* c) {
    release(c->item_marks);
    release(c->data_marks);
    c->mark_count = 0;
    release(c->item_sets);
    release(c->item_entries);
    c->item_set_count = 0;
    release(c->data_sets);
    release(c->data_entries);
    c->data_set_count = 0;
}

}  // namespace

// Clears everything except the class lists, their count and the node count, which may be filled in
// beforehand. Nothing is released, so a matrix still holding arrays must go through
// ls_free_cell_matrix first.
ocr_status ls_init_cell_matrix(ls_cell_matrix* m) {
    if (!m) return 0x10000u;
    const uint16_t classes = m->class_count;
    ls_class_group** lists = m->class_lists;
    const uint16_t nodes = m->node_count;
    *m = ls_cell_matrix{};
    m->class_count = classes;
    m->class_lists = lists;
    m->node_count = nodes;
    return 0;
}

// Also drops the class groups and their candidate sets, which ls_init_cell_matrix preserves. A
// second call does nothing.
ocr_status ls_free_matrix_sets(ls_cell_matrix* m) {
    if (!m) return 0;
    for (uint16_t i = 0; m->item_sets && i < m->item_set_count; ++i) free_set(m->item_sets[i]);
    release(m->item_sets, m->item_set_count);
    for (uint16_t i = 0; m->data_sets && i < m->data_set_count; ++i) free_set(m->data_sets[i]);
    release(m->data_sets, m->data_set_count);
    for (uint16_t i = 0; m->class_lists && i < m->class_count; ++i) {
        ls_class_group* g = m->class_lists[i];
        if (!g) continue;
        for (uint16_t k = 0; g->candidates && k < g->candidate_count; ++k) free_set(g->candidates[k]);
        release(g->candidates, g->candidate_count);
        cells_free(g);
    }
    release(m->class_lists, m->class_count);
    return 0;
}

ocr_status ls_free_cell_matrix(ls_cell_matrix* m) {
    if (!m) return 0;
    ls_free_matrix_sets(m);
    release(m->x_edges);
    release(m->y_edges);
    m->x_edge_count = m->y_edge_count = 0;
    release(m->corners);  // row table and block are one allocation
    // The marks hang on the subcells, so they go before the array itself.
    for (uint16_t i = 0; m->subcells && i < m->subcell_count; ++i) {
        release(m->subcells[i].item_marks);
        release(m->subcells[i].data_marks);
        m->subcells[i].mark_count = 0;
    }
    release(m->subcells, m->subcell_count);
    release(m->subcell_grid);
    for (uint16_t t = 0; m->table_cells && t < m->table_count; ++t) {
        ls_matrix_cell* cells = m->table_cells[t];
        // The per-table counts are read here, so they are released only after this loop.
        const int16_t n = m->table_cell_counts ? m->table_cell_counts[t] : 0;
        for (int16_t i = 0; cells && i < n; ++i) free_cell_lists(&cells[i]);
        cells_free(cells);
    }
    release(m->table_cells, m->table_count);
    release(m->table_cell_counts);
    m->cell_count = 0;
    // Added cells are allocated one by one, unlike the per-table arrays above.
    for (uint16_t i = 0; m->added_cells && i < m->added_cell_count; ++i) {
        if (m->added_cells[i]) free_cell_lists(m->added_cells[i]);
        cells_free(m->added_cells[i]);
    }
    release(m->added_cells, m->added_cell_count);
    // Only the array of pointers is freed here, not the nodes.
    release(m->node_infos);
    m->start_x = m->start_y = m->end_x = m->end_y = 0;
    return 0;
}
