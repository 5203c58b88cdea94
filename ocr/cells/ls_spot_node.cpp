// Spot nodes: counters of intermediate item nodes per subtree and what the table procedures
// read from them.
#include "ls_spot_node.h"

#include <algorithm>

#include "cell_matrix.h"
#include "ls_group_table.h"
#include "set_records_v1.h"
#include "logical/logical_alloc.h"
#include "logical/node_info.h"
#include "logical/word_extract.h"

namespace {

// The node's index in the matrix; -1 when it is not listed there.
int32_t index_of(const ls_cell_matrix& m, const ls_node_info* n) {
    if (!n || !m.node_infos) return -1;
    // The definition number is only a shortcut: it is accepted when that slot holds this very
    // node, otherwise the list is searched.
    if (n->def && n->def->node_no < m.node_count && m.node_infos[n->def->node_no] == n) return n->def->node_no;
    for (uint16_t k = 0; k < m.node_count; ++k)
        if (m.node_infos[k] == n) return k;
    return -1;
}

// Has both a parent and children, is not at index 0, and does not have bit 4 in upper_item; a node
// without a definition passes that last test. The caller must have checked that node_infos is not
// null.
bool intermediate(const ls_cell_matrix& m, uint16_t k) {
    const ls_node_info* n = m.node_infos[k];
    return k > 0 && n && n->parent && n->child_count > 0 && !(n->def && (n->def->upper_item & 4));
}

int16_t upper_item(const ls_node_info* n) { return n && n->def ? n->def->upper_item : 0; }

// Whether node d lies in the subtree of node a (a itself included).
bool in_subtree(const ls_node_info* d, const ls_node_info* a) {
    // Walks from d up to the root; the step limit ends the walk if the parent chain loops.
    for (int depth = 0; d && depth < 65536; d = d->parent, ++depth)
        if (d == a) return true;
    return false;
}

// The first member stands for the whole group: its node count sizes the counters and its tree is
// the one picks are made from.
const ls_cell_matrix* first_member(const ls_cell_matrix* matrices, const ls_table_group* group) {
    if (!matrices || !group || !group->members || group->member_count <= 0) return nullptr;
    return &matrices[group->members[0]];
}

// Counting over the group: found accumulates, total is that of the last matrix. With
// believed set, flagged nodes count (found and total) only with a set above their empty belief.
void count_group(const ls_cell_matrix* matrices, const ls_table_group* group, uint16_t node_count,
                 uint16_t* found, uint16_t* total, bool believed) {
    for (int32_t g = 0; g < group->member_count; ++g) {
        const ls_cell_matrix& m = matrices[group->members[g]];
        // Clearing comes before the test for nodes, so a last matrix without nodes leaves every
        // total at zero. As found is not cleared, it can exceed total: three matrices with 5
        // filled nodes each give found 15 and total 5.
        std::fill(total, total + node_count, uint16_t(0));
        if (!m.node_infos) continue;
        for (uint16_t k = 0; k < std::min(m.node_count, node_count); ++k) {
            if (!intermediate(m, k)) continue;
            const ls_node_info* n = m.node_infos[k];
            uint16_t inc = n->item_set_count > 0 ? 1 : 0;
            if (believed) {
                inc = 0;
                // Unflagged nodes still raise the totals, with increment 0, while flagged nodes
                // without a believed set are left out of both counters. One believed flagged node,
                // one unbelieved flagged node and two unflagged ones give found 1 and total 3.
                if (n->flags & 0x19) {
                    for (uint16_t s = 0; s < n->item_set_count && !inc; ++s)
                        if (n->item_sets[s] && n->item_sets[s]->certainty > n->empty_belief) inc = 1;
                    if (!inc) continue;
                }
            }
            ls_spot_node_count_up(&m, n, found, total, inc);
        }
    }
}

// Owns the two arrays and frees them on every return path, so it must not be copied. The counting
// adds to found without clearing it, which relies on LS_ALLOC handing out zeroed memory.
struct counters {
    uint16_t* found = nullptr;
    uint16_t* total = nullptr;
    explicit counters(uint16_t n) {
        found = LS_ALLOC(uint16_t, size_t(n) + 1);
        total = LS_ALLOC(uint16_t, size_t(n) + 1);
    }
    ~counters() {
        LS_FREE(found);
        LS_FREE(total);
    }
    // Check this before using either array; if only one allocation succeeded, the destructor still
    // frees it.
    bool ok() const { return found && total; }
};

// Edges are inclusive, so spans 0 to 10 and 10 to 20 overlap.
bool overlap_x(const ocr_rect& a, const ocr_rect& b) { return a.left <= b.right && b.left <= a.right; }
bool overlap_y(const ocr_rect& a, const ocr_rect& b) { return a.top <= b.bottom && b.top <= a.bottom; }

}  // namespace

// Fills order, which needs count entries, with matrix indices by falling cell count. The strict
// comparison keeps equal ones in their original order: counts 4, 9, 9 give 1, 2, 0.
ocr_status ls_spot_node(ls_cell_matrix* matrices, uint16_t count, int32_t* order) {
    if (!count) return 0;
    if (!matrices || !order) return 0x10000u;
    // The marks are read before any is set, so this too needs zeroed memory.
    bool* chosen = LS_ALLOC(bool, count);
    if (!chosen) return 0x10001u;
    for (uint16_t p = 0; p < count; ++p) {
        int32_t best = -1;
        for (uint16_t k = 0; k < count; ++k)
            if (!chosen[k] && matrices[k].cell_count > 0 && (best < 0 || matrices[k].cell_count > matrices[best].cell_count))
                best = k;
        // Matrices without cells are never picked by the scan; once only those remain, the slots
        // left over get index 0.
        if (best < 0) best = 0;
        chosen[best] = true;
        order[p] = best;
    }
    LS_FREE(chosen);
    return 0;
}

// Counts one node for itself and for every ancestor up to the root, so a node's total covers its
// whole subtree. The total rises even when increment is 0. An ancestor not listed in the matrix
// ends the walk.
void ls_spot_node_count_up(const ls_cell_matrix* matrix, const ls_node_info* node, uint16_t* found,
                           uint16_t* total, uint16_t increment) {
    for (int depth = 0; node && depth < 65536; node = node->parent, ++depth) {
        const int32_t k = index_of(*matrix, node);
        if (k < 0) return;
        found[k] = uint16_t(found[k] + increment);
        total[k] = uint16_t(total[k] + 1);
    }
}

ocr_status ls_spot_node_select(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrices,
                               const ls_table_group* group, int32_t* nodes, int32_t* count, int32_t mode) {
    const ls_cell_matrix* first = first_member(matrices, group);
    if (!first || !nodes || !count) return 0x10000u;
    *count = 0;
    counters c(first->node_count);
    if (!c.ok()) return 0x10001u;
    // Belief is not considered here: a node counts as found as soon as it has an item set.
    count_group(matrices, group, first->node_count, c.found, c.total, false);
    return ls_spot_node_pick(params, state, first, c.found, c.total, nodes, count, mode);
}

// Appends picks at nodes[*count], so the caller must set *count beforehand. Each turn takes the
// best remaining candidate, then picks lying below earlier picks are thinned out.
ocr_status ls_spot_node_pick(const ls_params_v1*, ls_state*, const ls_cell_matrix* matrix, const uint16_t* found,
                             const uint16_t* total, int32_t* nodes, int32_t* count, int32_t mode) {
    if (!matrix || !found || !total || !nodes || !count) return 0x10000u;
    const ls_cell_matrix& m = *matrix;
    const uint16_t n = m.node_infos ? m.node_count : 0;
    int32_t* share = LS_ALLOC(int32_t, size_t(n) + 1);
    bool* picked = LS_ALLOC(bool, size_t(n) + 1);
    if (!share || !picked) {
        LS_FREE(share);
        LS_FREE(picked);
        return 0x10001u;
    }
    for (uint16_t k = 0; k < n; ++k) {
        const ls_node_info* info = m.node_infos[k];
        // Only children of the root get a percentage; all other nodes stay at 0, under the bar of
        // 25. Found 3 of 4 gives 75, while 1 of 5 gives 20 and is not picked.
        const bool root_child = info && info->parent && !info->parent->parent;
        share[k] = total[k] && root_child ? int32_t(found[k]) * 100 / total[k] : 0;
    }
    const int32_t start = *count;
    for (int turn = 0; turn < 100; ++turn) {
        int32_t pick = -1, bar = 25;
        for (uint16_t k = 0; k < n; ++k) {
            if (picked[k] || !m.node_infos[k]) continue;
            const int16_t upper = upper_item(m.node_infos[k]);
            // Mode 1 considers nodes with a total of 5 or more; other modes consider those below
            // 5, plus any whose upper_item is 8.
            if (mode == 1 ? total[k] <= 4 : !(total[k] < 5 || upper == 8)) continue;
            // In mode 2 such a node wins without regard to its share. Raising the bar to 100 means
            // that later in the scan only another such node or a share of at least 100 replaces
            // it.
            if (mode == 2 && upper == 8) {
                pick = k, bar = 100;
            } else if (share[k] >= bar) {
                pick = k, bar = share[k];
            }
        }
        if (pick < 0) break;
        picked[pick] = true;
        // Index 0 is marked as picked so that the next turn moves on, but it is never listed.
        if (pick > 0) nodes[(*count)++] = pick;
    }
    // A pick inside the subtree of an earlier one is dropped.
    for (int32_t i = start; i < *count; ++i) {
        const ls_node_info* top = m.node_infos[nodes[i]];
        int32_t kept = i + 1;
        for (int32_t j = i + 1; j < *count; ++j) {
            const ls_node_info* later = m.node_infos[nodes[j]];
            // Only earlier picks remove later ones. If a parent was picked before its child, the
            // child goes; if the child came first, both stay.
            if (!in_subtree(later ? later->parent : nullptr, top)) nodes[kept++] = nodes[j];
        }
        *count = kept;
    }
    LS_FREE(share);
    LS_FREE(picked);
    return 0;
}

// Keeps the given nodes whose believed count is under 27 percent of the total. With a total of 10,
// found 2 is weak (200 < 270) and found 3 is not; a total of 0 is never weak.
ocr_status ls_spot_node_weak(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrices,
                             const ls_table_group* group, const int32_t* given, int32_t given_count, int32_t* out,
                             int32_t* out_count) {
    const ls_cell_matrix* first = first_member(matrices, group);
    if (!first || !out || !out_count || (given_count > 0 && !given)) return 0x10000u;
    *out_count = 0;
    counters c(first->node_count);
    if (!c.ok()) return 0x10001u;
    count_group(matrices, group, first->node_count, c.found, c.total, true);
    for (int32_t i = 0; i < given_count; ++i) {
        const int32_t k = given[i];
        if (k < 0 || k >= first->node_count || !first->node_infos || !first->node_infos[k]) continue;
        if (int32_t(c.found[k]) * 100 >= int32_t(c.total[k]) * 27) continue;
        const ls_node_info* n = first->node_infos[k];
        // A low count is excused for nodes with a nonzero node_flag when their children's sets
        // line up in a column or row.
        if (n->def && n->def->node_flag != 0) {
            int32_t aligned = 0;
            if (ocr_status st = ls_spot_node_aligned(params, state, matrices, group, k, &aligned)) return st;
            if (aligned) continue;
        }
        out[(*out_count)++] = k;
    }
    return 0;
}

ocr_status ls_spot_node_aligned(const ls_params_v1*, ls_state*, ls_cell_matrix* matrices, const ls_table_group* group,
                                int32_t node, int32_t* aligned) {
    const ls_cell_matrix* first = first_member(matrices, group);
    if (!first || !aligned) return 0x10000u;
    *aligned = 0;
    if (node < 0 || node >= first->node_count || !first->node_infos || !first->node_infos[node]) return 0;
    const uint16_t kids = first->node_infos[node]->child_count;
    // Leaving here also keeps the maximum searches at the end from reading an empty range.
    if (!kids) return 0;
    const ls_item_set** best = LS_ALLOC(const ls_item_set*, kids);
    int32_t* columns = LS_ALLOC(int32_t, kids);
    int32_t* rows = LS_ALLOC(int32_t, kids);
    if (!best || !columns || !rows) {
        LS_FREE(best), LS_FREE(columns), LS_FREE(rows);
        return 0x10001u;
    }
    for (int32_t g = 0; g < group->member_count; ++g) {
        const ls_cell_matrix& m = matrices[group->members[g]];
        if (!m.node_infos || node >= m.node_count || !m.node_infos[node]) continue;
        const ls_node_info* parent = m.node_infos[node];
        // Children are matched between matrices by position, so only positions present in both the
        // first matrix and this one are compared.
        for (uint16_t c = 0; c < std::min(kids, parent->child_count); ++c) {
            const ls_node_info* child = parent->children ? parent->children[c] : nullptr;
            if (!child || child->flags != 1) continue;
            const ls_item_set* top = nullptr;
            for (uint16_t s = 0; s < child->item_set_count; ++s) {
                const ls_item_set* set = child->item_sets[s];
                if (set && set->extract && set->certainty > child->empty_belief && (!top || set->certainty > top->certainty))
                    top = set;
            }
            // Certainties are compared within one matrix only; across the group, the last matrix
            // with a believed set for this child decides.
            if (top) best[c] = top;
        }
    }
    // Each pair is visited once and credited to both children, so an entry ends as the number of
    // siblings that child overlaps in x or in y.
    for (uint16_t a = 0; a < kids; ++a)
        for (uint16_t b = uint16_t(a + 1); b < kids; ++b) {
            if (!best[a] || !best[b]) continue;
            const ocr_rect& ra = best[a]->extract->area;
            const ocr_rect& rb = best[b]->extract->area;
            if (overlap_x(ra, rb)) ++columns[a], ++columns[b];
            if (overlap_y(ra, rb)) ++rows[a], ++rows[b];
        }
    // More than 2 means one child overlaps at least three siblings. Three children stacked in a
    // column reach only 2 each; a fourth brings them to 3.
    const int32_t most_columns = *std::max_element(columns, columns + kids);
    const int32_t most_rows = *std::max_element(rows, rows + kids);
    *aligned = most_columns > 2 || most_rows > 2 ? 1 : 0;
    LS_FREE(best), LS_FREE(columns), LS_FREE(rows);
    return 0;
}

// Compacts the list in place and keeps its order; entries are written at or before the position
// being read.
void ls_spot_node_remove_listed(int32_t* list, int32_t* count, const int32_t* second, int32_t second_count) {
    if (!list || !count || !second) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; ++i) {
        bool listed = false;
        for (int32_t j = 0; j < second_count && !listed; ++j) listed = list[i] == second[j];
        if (!listed) list[kept++] = list[i];
    }
    *count = kept;
}

// Marks every node in a subtree that holds at least five intermediate nodes, its top included. A
// node with node_flag 2 does not start such a subtree but can still be marked as part of a larger
// one.
ocr_status ls_spot_node_mark_subtrees(const ls_params_v1*, ls_state*, ls_cell_matrix* matrix, uint16_t* marks) {
    if (!matrix || !marks) return 0x10000u;
    const ls_cell_matrix& m = *matrix;
    const uint16_t n = m.node_infos ? m.node_count : 0;
    counters c(n);
    if (!c.ok()) return 0x10001u;
    // The increment is 0 because only the totals are used here.
    for (uint16_t k = 0; k < n; ++k)
        if (intermediate(m, k)) ls_spot_node_count_up(&m, m.node_infos[k], c.found, c.total, 0);
    // Entry 0 is neither cleared nor set, so it keeps the caller's value.
    for (uint16_t k = 1; k < n; ++k) marks[k] = 0;
    for (uint16_t k = uint16_t(n ? n - 1 : 0); k >= 1; --k) {
        const ls_node_info* top = m.node_infos[k];
        if (!top || c.total[k] <= 4 || (top->def && top->def->node_flag == 2)) continue;
        for (uint16_t j = 1; j < n; ++j)
            if (in_subtree(m.node_infos[j], top)) marks[j] = 1;
    }
    return 0;
}
