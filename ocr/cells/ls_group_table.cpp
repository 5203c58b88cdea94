/*
 * Sorts key/pointer pairs, fits slopes to coordinate lists and manages groups of cell matrices.
 * The groups are lists of matrix indexes, made either as a single group or from an order list. A
 * caller owns the list it receives and returns it through the matching free function. Once a
 * group's members have been searched, the duplicate step compares them pair by pair and clears
 * later findings of the same node.
 */
#include "ls_group_table.h"

#include "cell_matrix.h"
#include "cells_alloc.h"
#include "logical/node_info.h"
#include "set_records_v1.h"

// Moves the element at i down until no child has a larger key; last is inclusive. Both subtrees
// below i must already be heaps. The held element is written once at the end instead of being
// swapped at each level.
void ls_group_table_sift_down(ls_sort_element* e, int i, int last) {
    const ls_sort_element held = e[i];
    while (2 * i + 1 <= last) {
        int child = 2 * i + 1;
        if (child + 1 <= last && e[child + 1].key > e[child].key) ++child;
        if (held.key >= e[child].key) break;
        e[i] = e[child];
        i = child;
    }
    e[i] = held;
}

void ls_group_table_heap_sort(int first, int last, ls_sort_element* elements) {
    if (!elements || first >= last) return;
    ls_sort_element* e = elements + first;
    // The index of the last element, not the number of elements.
    int n = last - first;
    for (int i = n; i >= 0; --i) ls_group_table_sift_down(e, i, n);
    // The largest remaining key goes to the end and the heap shrinks by one, which yields
    // ascending order.
    while (n > 0) {
        const ls_sort_element t = e[0];
        e[0] = e[n];
        e[n] = t;
        --n;
        ls_group_table_sift_down(e, 0, n);
    }
}

void ls_group_table_fit_slope(int n, const uint16_t* values, const uint16_t* keys, int32_t* slope, int32_t* second) {
    int32_t s = 0, m = 0;
    if (n > 0 && values && keys) {
        int64_t sv = 0, sk = 0;
        for (int i = 0; i < n; ++i) {
            sv += values[i];
            sk += keys[i];
        }
        // Integer means, so their fractions are lost before the deviations are taken.
        const int64_t mv = sv / n, mk = sk / n;
        int64_t sxx = 0, sxy = 0;
        for (int i = 0; i < n; ++i) {
            sxx += (values[i] - mv) * (values[i] - mv);
            sxy += (keys[i] - mk) * (values[i] - mv);
        }
        m = int32_t(mk);
        // Values 0, 10, 20 with keys 0, 5, 10 give sxx = 200 and sxy = 100, so the slope is 1000 *
        // 100 / 200 = 500.
        s = sxx == 0 ? 2147483647 : int32_t(1000 * sxy / sxx);
        // The mean is replaced as well, so both outputs show that no slope exists.
        if (sxx == 0) m = 2147483647;
    }
    if (slope) *slope = s;
    if (second) *second = m;
}

// Expects keys in ascending order, since both scans stop at the first key that fails.
void ls_group_table_end_slope(int n, const uint16_t* values, const uint16_t* keys, int margin, int low, int high,
                              int32_t* slope, int32_t* second) {
    if (n <= 0 || !values || !keys) {
        ls_group_table_fit_slope(0, values, keys, slope, second);
        return;
    }
    const uint16_t lo = uint16_t(low + margin), hi = uint16_t(high - margin);
    int j = 0;
    while (j < n && keys[j] < lo) ++j;
    // Stops at the leading run, so no pair is counted at both ends.
    int k = 0;
    while (n - 1 - k >= j && keys[n - 1 - k] > hi) ++k;
    // With low 100, high 200 and margin 20, keys 105, 110, 150, 190 give j = 2 and k = 1, so the
    // first two pairs are fitted. If neither end has a pair, the fit returns 0 for both outputs.
    if (j >= k)
        ls_group_table_fit_slope(j, values, keys, slope, second);
    else
        ls_group_table_fit_slope(k, values + (n - k), keys + (n - k), slope, second);
}

// ---- Table groups.

void ls_group_table_free_groups(ls_table_group* groups, int32_t count) {
    for (int32_t i = 0; groups && i < count; ++i) cells_free(groups[i].members);
    cells_free(groups);
}

uint32_t ls_group_table_single(ls_table_group** groups, int32_t* count) {
    if (!groups || !count) return 0x10000u;
    *groups = nullptr;
    *count = 0;
    ls_table_group* g = cells_alloc<ls_table_group>(1);
    int32_t* m = g ? cells_alloc<int32_t>(1) : nullptr;
    if (!m) {
        cells_free(g);
        return 0x10001u;
    }
    // The member is not written: index 0 relies on cells_alloc returning zeroed memory.
    g->members = m;
    g->member_count = 1;
    *groups = g;
    *count = 1;
    return 0;
}

uint32_t ls_group_table_groups(const ls_params_v1*, ls_state*, ls_cell_matrix*, int32_t count, const int32_t* order,
                               ls_table_group** groups, int32_t* group_count, int32_t) {
    if (!groups || !group_count) return 0x10000u;
    *groups = nullptr;
    *group_count = 0;
    if (count <= 0 || !order) return 0;
    int32_t* label = cells_alloc<int32_t>(size_t(count));
    ls_table_group* list = cells_alloc<ls_table_group>(size_t(count));
    if (!label || !list) {
        cells_free(label);
        cells_free(list);
        return 0x10001u;
    }
    // Own labels, renumbered by value.
    for (int32_t m = 0; m < count; ++m) label[m] = m;
    int32_t next = 0;
    for (int32_t j = 0; j < count; ++j) {
        bool any = false;
        for (int32_t m = 0; m < count; ++m)
            if (label[m] == j) label[m] = next, any = true;
        if (any) ++next;
    }
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t m = order[i];
        // Skips indexes out of range and matrices already placed in a group, whose label is -1.
        if (m < 0 || m >= count || label[m] < 0) continue;
        const int32_t l = label[m];
        // An upper bound when order repeats an index. For order 2, 0, 2 the first group has room
        // for two but takes matrix 2 once, because its label is cleared as it is added.
        int32_t n = 0;
        for (int32_t k = i; k < count; ++k)
            if (order[k] >= 0 && order[k] < count && label[order[k]] == l) ++n;
        ls_table_group& g = list[made];
        if (!(g.members = cells_alloc<int32_t>(size_t(n)))) {
            // made counts only groups whose members exist, so the failed one is not visited.
            ls_group_table_free_groups(list, made);
            cells_free(label);
            return 0x10001u;
        }
        ++made;
        for (int32_t k = i; k < count; ++k)
            if (order[k] >= 0 && order[k] < count && label[order[k]] == l) {
                g.members[g.member_count++] = order[k];
                label[order[k]] = -1;
            }
    }
    cells_free(label);
    // Every entry was out of range; this is success with a null list.
    if (!made) {
        cells_free(list);
        return 0;
    }
    *groups = list;
    *group_count = made;
    return 0;
}

// Compares each pair of members, earlier against later. If three members have the same node
// flagged, the first clears the other two.
uint32_t ls_group_table_unspot_duplicates(ls_cell_matrix* matrices, const ls_table_group* g) {
    if (!matrices || !g || !g->members || g->member_count < 2) return 0;
    const uint16_t nodes = matrices[g->members[0]].node_count;
    for (int32_t e = 0; e < g->member_count; ++e)
        for (int32_t l = e + 1; l < g->member_count; ++l) {
            ls_cell_matrix& me = matrices[g->members[e]];
            ls_cell_matrix& ml = matrices[g->members[l]];
            for (uint16_t k = 0; k < nodes && k < me.node_count && k < ml.node_count; ++k) {
                ls_node_info* a = me.node_infos ? me.node_infos[k] : nullptr;
                ls_node_info* b = ml.node_infos ? ml.node_infos[k] : nullptr;
                // Any nonzero flag counts here, not only the settled value 1.
                if (!a || !b || !a->flags || !b->flags) continue;
                b->flags = 0;
                for (uint16_t i = 0; b->item_sets && i < b->item_set_count; ++i)
                    if (b->item_sets[i]) b->item_sets[i]->flags = 0;
                for (uint16_t i = 0; b->data_sets && i < b->data_set_count; ++i)
                    if (b->data_sets[i]) b->data_sets[i]->flags = 0;
            }
        }
    return 0;
}
