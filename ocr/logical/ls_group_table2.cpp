// Table groups of the second pipeline.
#include "ls_group_table2.h"

#include <cstdlib>

#include "cells/cell_matrix.h"
#include "convert_record.h"
#include "keyword_records.h"
#include "logical_alloc.h"

namespace {

struct table_box {
    int32_t left, top, right, bottom;
};

table_box box_of(const ls_cell_matrix& m) {
    const auto edge = [](const uint16_t* edges, int16_t n, uint16_t i) { return edges && i < n ? int32_t(edges[i]) : 0; };
    return table_box{edge(m.x_edges, m.x_edge_count, m.start_x), edge(m.y_edges, m.y_edge_count, m.start_y),
                     edge(m.x_edges, m.x_edge_count, m.end_x), edge(m.y_edges, m.y_edge_count, m.end_y)};
}

// Bounds are given at the form resolution. Signed 64-bit, so negative bounds stay negative.
int32_t scaled(int32_t bound, int32_t page, int32_t form) {
    if (form <= 0) return bound;
    return int32_t(int64_t(bound) * page / form);
}

bool side_by_side(const table_box& a, const table_box& b, int32_t htol, int32_t vtol) {
    if (std::abs(b.top - a.top) > vtol || std::abs(b.bottom - a.bottom) > vtol) return false;
    const int32_t gap1 = a.left - b.right, gap2 = b.left - a.right;
    return (gap1 >= 0 && gap1 <= htol) || (gap2 >= 0 && gap2 <= htol);
}

}  // namespace

ocr_status ls_group_table2_group_tables(const ls_meta_logical_structure* definition, const ls_attribute* defaults,
                                        ls_state*, ls_node_keywords* sets, ls_cell_matrix* matrices,
                                        uint16_t count, int32_t resolution) {
    if (!matrices || count == 0) return 0;
    int32_t* labels = LS_ALLOC(int32_t, count);
    int32_t* renumbered = LS_ALLOC(int32_t, count);
    if (!labels || !renumbered) {
        LS_FREE(labels);
        LS_FREE(renumbered);
        return 0x10001u;
    }
    for (int32_t i = 0; i < count; ++i) labels[i] = i;
    const ls_attr_cell* cell = defaults ? defaults->cell : nullptr;
    if (cell && cell->f1 == 1) {
        const int32_t form = defaults->general ? defaults->general->resolution : 0;
        const int32_t page = resolution > 0 ? resolution : form;
        const int32_t htol = scaled(cell->f2, page, form), vtol = scaled(cell->f3, page, form);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = i + 1; j < count; ++j) {
                if (!side_by_side(box_of(matrices[i]), box_of(matrices[j]), htol, vtol)) continue;
                if (labels[j] == j) {
                    labels[j] = labels[i];
                } else if (labels[j] != labels[i]) {
                    const int32_t from = labels[j];
                    for (int32_t k = 0; k < count; ++k)
                        if (labels[k] == from) labels[k] = labels[i];
                }
            }
    }
    // Dense numbers in ascending order of the old labels (each below count).
    int32_t next = 0;
    for (int32_t old = 0; old < count; ++old) {
        bool used = false;
        for (int32_t k = 0; k < count; ++k)
            if (labels[k] == old) renumbered[k] = next, used = true;
        if (used) ++next;
    }
    const int32_t lists = definition && definition->node_count > 0 ? definition->node_count : 0;
    for (int32_t n = 0; sets && n < lists; ++n) {
        const ls_node_keywords& list = sets[n];
        for (int32_t k = 0; list.keywords && k < list.keyword_count; ++k) {
            ls_keyword* kw = list.keywords[k];
            if (!kw || kw->area_count <= 0 || !kw->area_matrices || !kw->table_groups) continue;
            for (int32_t l = 0; l < kw->area_count; ++l) {
                const ls_cell_matrix* m = kw->area_matrices[l];
                if (m >= matrices && m < matrices + count) kw->table_groups[l] = renumbered[m - matrices];
            }
        }
    }
    LS_FREE(labels);
    LS_FREE(renumbered);
    return 0;
}

namespace {

bool usable(const ls_set* s) { return s && s->state.flags == 0 && s->keyword && s->keyword->flags == 0; }

}  // namespace

ocr_status ls_bp2(ocr_document_structure*, ls_conversion* conversion) {
    for (int32_t i = 0; conversion && conversion->nodes && i < conversion->node_count; ++i) {
        ls_conv_node* n = conversion->nodes[i];
        if (!n || !n->meta_node || n->meta_node->type != 0 || n->state.decided) continue;
        if (!n->levels || n->level_count <= 0 || !n->levels[0]) continue;
        const ls_set_level& level = *n->levels[0];
        ls_set* only = nullptr;
        int32_t free_sets = 0;
        for (int32_t k = 0; level.sets && k < level.set_count; ++k) {
            ls_set* s = level.sets[k];
            if (!usable(s)) continue;
            bool booked = false;
            for (uint16_t b = 0; s->state.item_bookings && b < s->state.item_booking_count && !booked; ++b)
                booked = usable(s->state.item_bookings[b]);
            if (booked) continue;
            only = s;
            ++free_sets;
        }
        if (free_sets == 1) {
            n->state.chosen_set = only;
            n->state.decided = 128;
        }
    }
    return 0;
}

void ls_group_table2_position_offsets(const ocr_rect& r, const ocr_rect& k, uint32_t code, uint16_t* vertical,
                                      uint16_t* horizontal) {
    const auto centre = [](uint16_t a, uint16_t b) { return int32_t((int32_t(a) + b) / 2); };
    const auto absolute = [](int32_t v) { return uint16_t(v < 0 ? -v : v); };
    const uint16_t from_top = uint16_t(k.top - r.top), to_bottom = uint16_t(r.bottom - k.bottom);
    const uint16_t middle_row = absolute(centre(r.top, r.bottom) - k.top);
    const uint16_t from_left = uint16_t(k.left - r.left), to_right = uint16_t(r.right - k.right);
    const uint16_t middle_column = absolute(centre(r.left, r.right) - k.left);
    uint16_t v = 0, h = 0;
    switch (code) {
        case 1: v = from_top; break;
        case 2: v = from_top, h = from_left; break;
        case 4: v = from_top, h = middle_column; break;
        case 8: v = from_top, h = to_right; break;
        case 16:
        case 64: v = middle_row, h = middle_column; break;
        case 32: v = middle_row, h = from_left; break;
        case 128: v = middle_row, h = to_right; break;
        case 256: v = to_bottom; break;
        case 512: v = to_bottom, h = from_left; break;
        case 1024: v = to_bottom, h = middle_column; break;
        case 2048: v = to_bottom, h = to_right; break;
        default: break;
    }
    if (vertical) *vertical = v;
    if (horizontal) *horizontal = h;
}
