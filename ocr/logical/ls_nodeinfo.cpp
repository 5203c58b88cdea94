// The per-matrix node records of the version-1 pipeline.
#include <string.h>

#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "node_info.h"

namespace {

constexpr int32_t kSubtreeLimit = 1000;
constexpr float kNoLink = 1000000.0f;

template <class T, class N>
ocr_status append(T**& list, N& count, T* item) {
    T** grown = LS_ALLOC(T*, size_t(count) + 1);
    if (!grown) return 0x10001u;
    if (count) memcpy(grown, list, sizeof(T*) * size_t(count));
    LS_FREE(list);
    list = grown;
    list[count++] = item;
    return 0;
}

float** new_matrix(int32_t rows, int32_t cols) {
    const size_t head = size_t(rows) * sizeof(float*);
    float** table = static_cast<float**>(ocr_mem_calloc(1, head + size_t(rows) * size_t(cols) * sizeof(float),
                                                        OCR_MEM_HERE));
    if (!table) return nullptr;
    float* block = reinterpret_cast<float*>(reinterpret_cast<char*>(table) + head);
    for (int32_t r = 0; r < rows; ++r) table[r] = block + size_t(r) * size_t(cols);
    return table;
}

template <class S>
ocr_status best_of(const ls_node_info* n, S* const* sets, uint16_t count, S** best) {
    if (!best) return 0;
    *best = nullptr;
    if (!n || (n->flags & 8)) return 0;
    float top = n->empty_belief;
    for (uint16_t i = 0; sets && i < count; ++i)
        if (sets[i] && sets[i]->certainty > top) {
            top = sets[i]->certainty;
            *best = sets[i];
        }
    return 0;
}

}  // namespace

int32_t ls_nodeinfo_levels(const ls_params_v1* p) { return p && p->block5 ? p->block5->f25 : 0; }

ocr_status ls_make_nodeinfo_array(const ls_params_v1* params, ls_state*, ls_cell_matrix* m, const ls_node_def* defs,
                                  uint16_t n) {
    if (!m || (n && !defs) || !params || !params->block5) return 0x10000u;
    const int32_t levels = ls_nodeinfo_levels(params);
    if (!n) return 0;
    if (!(m->node_infos = LS_ALLOC(ls_node_info*, n))) return 0x10001u;
    m->node_count = n;
    for (uint16_t i = 0; i < n; ++i) {
        ls_node_info* r = LS_ALLOC(ls_node_info, 1);
        if (!r) return 0x10001u;
        m->node_infos[i] = r;
        r->def = &defs[i];
        r->bp_flag = 1;
        if (levels > 0 && (!(r->link_cost = LS_ALLOC(float**, levels)) ||
                           !(r->link_cost_rows = LS_ALLOC(int32_t, levels)) ||
                           !(r->link_cost_columns = LS_ALLOC(int32_t, levels))))
            return 0x10001u;
    }
    return 0;
}

void ls_free_nodeinfo_array(const ls_params_v1* params, ls_state*, ls_cell_matrix* m) {
    if (!m || !m->node_infos) return;
    const int32_t levels = ls_nodeinfo_levels(params);
    for (uint16_t i = 0; i < m->node_count; ++i) {
        ls_node_info* r = m->node_infos[i];
        if (!r) continue;
        for (int32_t k = 0; r->link_cost && k < levels; ++k) LS_FREE(r->link_cost[k]);
        LS_FREE(r->link_cost);
        LS_FREE(r->link_cost_rows);
        LS_FREE(r->link_cost_columns);
        LS_FREE(r->children);
        LS_FREE(r->data);
        LS_FREE(r->items);
        LS_FREE(r->data_sets);
        LS_FREE(r->item_sets);
        LS_FREE(r);
    }
    LS_FREE(m->node_infos);
    m->node_infos = nullptr;
}

ocr_status ls_make_link_cost(ls_node_info* ancestor, ls_node_info* node, int32_t a, int32_t b, int32_t level) {
    if (!ancestor || !node || !node->link_cost || level < 0 || a < 0 || b < 0) return 0x10000u;
    if (!node->link_cost[level]) {
        float** m = new_matrix(a + 1, b + 1);
        if (!m) return 0x10001u;
        for (int32_t r = 0; r <= a; ++r)
            for (int32_t c = 0; c <= b; ++c) m[r][c] = kNoLink;
        for (int32_t c = 0; c <= b; ++c) m[a][c] = float(b + 1) * 2.5f;
        for (int32_t r = 0; r <= a; ++r) m[r][b] = 2.5f;
        m[a][b] = 2.0f / 3.0f;
        node->link_cost[level] = m;
        node->link_cost_rows[level] = a + 1;
        node->link_cost_columns[level] = b + 1;
    }
    if (level == 0) {
        if (ocr_status s = append(ancestor->children, ancestor->child_count, node)) return s;
        // The stored size holds, should the set counts have changed since the matrix was made.
        float** m = node->link_cost[0];
        for (int32_t r = 0; r + 1 < node->link_cost_rows[0]; ++r)
            for (int32_t c = 0; c + 1 < node->link_cost_columns[0]; ++c) m[r][c] = kNoLink;
    }
    return 0;
}

ocr_status ls_link_nodeinfo(const ls_params_v1* params, ls_state*, ls_cell_matrix* m, uint16_t n, uint16_t links,
                            const uint16_t* parents, const uint16_t* children) {
    if (!m || !m->node_infos || (links && (!parents || !children))) return 0x10000u;
    const int32_t levels = ls_nodeinfo_levels(params);
    if (levels <= 0) return 0x10000u;
    n = n < m->node_count ? n : m->node_count;
    for (uint16_t i = 0; i < links; ++i) {
        if (parents[i] >= n || children[i] >= n) return 0x10000u;
        ls_node_info* p = m->node_infos[parents[i]];
        ls_node_info* c = m->node_infos[children[i]];
        if (!p || !c) return 0x10000u;
        c->parent = p;
        const ocr_status s = ls_make_link_cost(p, c, p->item_set_count + p->data_set_count,
                                               c->item_set_count + c->data_set_count, 0);
        if (s) return s;
    }
    for (uint16_t i = 0; levels > 1 && i < n; ++i) {
        ls_node_info* r = m->node_infos[i];
        if (!r || !r->parent) continue;
        const ls_node_info* up = r->parent;
        for (int32_t k = 1; k < levels; ++k) {
            up = up->parent;
            if (!up) break;
            const ocr_status s = ls_make_link_cost(const_cast<ls_node_info*>(up), r, up->item_set_count,
                                                   r->item_set_count + r->data_set_count, k);
            if (s) return s;
        }
    }
    return 0;
}

ocr_status ls_nodeinfo_add_item(ls_node_info* r, int32_t index) {
    if (!r || index < 0 || index >= r->item_set_count || !r->item_sets) return 0x10000u;
    return append(r->items, r->item_count, r->item_sets[index]);
}

ocr_status ls_nodeinfo_add_data(ls_node_info* r, int32_t index) {
    if (!r || index < 0 || index >= r->data_set_count || !r->data_sets) return 0x10000u;
    return append(r->data, r->data_count, r->data_sets[index]);
}

ocr_status ls_collect_subtree(ls_node_info** array, ls_node_info* r, int32_t* counter) {
    if (!array || !r || !counter || *counter < 0 || *counter >= kSubtreeLimit) return 0x10000u;
    array[(*counter)++] = r;
    if (*counter >= kSubtreeLimit) return 0x10000u;
    for (uint16_t i = 0; r->children && i < r->child_count; ++i)
        if (ocr_status s = ls_collect_subtree(array, r->children[i], counter)) return s;
    return 0;
}

ocr_status ls_nodeinfo_best_item_set(const ls_node_info* r, ls_item_set** best) {
    return best_of(r, r ? r->item_sets : nullptr, r ? r->item_set_count : 0, best);
}

ocr_status ls_nodeinfo_best_data_set(const ls_node_info* r, ls_data_set** best) {
    return best_of(r, r ? r->data_sets : nullptr, r ? r->data_set_count : 0, best);
}

float ls_set_weight_of(const ls_string_def* d) { return d && d->weight > 0 ? float(d->weight) / 1000.0f : 1.0f; }
int32_t ls_set_ratio_of(const ls_string_def* d) { return d && d->ratio >= 1 ? d->ratio : 100; }
