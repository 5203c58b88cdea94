// What the set steps of the first pipeline share: growing the engine-allocated pointer lists
// one entry at a time, new set records appended to the matrix, booking into cells, and the
// few parameter words they all read.
#pragma once

#include <cstring>

#include "cell_matrix.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "node_info.h"
#include "set_records_v1.h"

namespace ls_sets {

// Appends the pointer; the list stays as it was when memory runs out (0x10001).
template <typename T, typename N>
ocr_status append(T**& list, N& count, T* value) {
    const size_t n = list && count > 0 ? size_t(count) : 0;
    if (n + 1 > size_t(N(~N(0)) > 0 ? N(~N(0)) : INT16_MAX)) return 0x10001u;
    T** grown = LS_ALLOC(T*, n + 1);
    if (!grown) return 0x10001u;
    if (n) std::memcpy(grown, list, n * sizeof(T*));
    grown[n] = value;
    LS_FREE(list);
    list = grown;
    count = N(n + 1);
    return 0;
}

template <typename T>
bool holds(T* const* list, size_t count, const T* value) {
    for (size_t k = 0; list && k < count; ++k)
        if (list[k] == value) return true;
    return false;
}

// A zeroed record appended to the matrix's list; freed again when the list cannot grow.
template <typename S, typename N>
ocr_status new_set(S**& list, N& count, S** out) {
    S* s = LS_ALLOC(S, 1);
    if (!s) return 0x10001u;
    if (append(list, count, s) != 0) {
        LS_FREE(s);
        return 0x10001u;
    }
    *out = s;
    return 0;
}
inline ocr_status new_item_set(ls_cell_matrix& m, ls_item_set** out) { return new_set(m.item_sets, m.item_set_count, out); }
inline ocr_status new_data_set(ls_cell_matrix& m, ls_data_set** out) { return new_set(m.data_sets, m.data_set_count, out); }

// Every cell of every table of the matrix that owns sub-cells; the first non-zero answer of f
// ends the walk.
template <typename F>
ocr_status for_each_table_cell(ls_cell_matrix& m, F&& f) {
    for (uint16_t t = 0; m.table_cells && m.table_cell_counts && t < m.table_count; ++t)
        for (int16_t i = 0; m.table_cells[t] && i < m.table_cell_counts[t]; ++i)
            if (m.table_cells[t][i].placed)
                if (ocr_status st = f(m.table_cells[t][i])) return st;
    return 0;
}

// Books the set into the cell; the first booking attaches it to its node.
inline ocr_status book(ls_item_set* s, ls_matrix_cell& c, bool& attached) {
    ls_node_info* r = s->node_info;
    if (!attached && !holds(r->item_sets, r->item_set_count, s))
        if (ocr_status st = append(r->item_sets, r->item_set_count, s)) return st;
    attached = true;
    if (!holds(c.item_sets, size_t(c.item_set_count > 0 ? c.item_set_count : 0), s))
        if (ocr_status st = append(c.item_sets, c.item_set_count, s)) return st;
    if (!holds(s->cells, s->cell_count, &c)) return append(s->cells, s->cell_count, &c);
    return 0;
}
inline ocr_status book(ls_data_set* s, ls_matrix_cell& c, bool& attached) {
    ls_node_info* r = s->node_info;
    if (!attached && !holds(r->data_sets, r->data_set_count, s))
        if (ocr_status st = append(r->data_sets, r->data_set_count, s)) return st;
    attached = true;
    if (!holds(c.data_sets, size_t(c.data_set_count > 0 ? c.data_set_count : 0), s))
        if (ocr_status st = append(c.data_sets, c.data_set_count, s)) return st;
    if (!holds(s->cells, s->cell_count, &c)) return append(s->cells, s->cell_count, &c);
    return 0;
}

// The page's dominant character height (0 when not estimated).
inline int32_t typical_height(const ls_state* state) {
    return state && state->char_height ? int32_t(*state->char_height) : 0;
}
inline float height_factor(const ls_params_v1* p) { return p && p->characters ? p->characters->f15 : 0.5f; }

}  // namespace ls_sets
