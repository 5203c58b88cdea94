// Nested and outer tables of the first pipeline.
#include "ls_innertable.h"

#include <initializer_list>

#include "cell_matrix.h"
#include "ls_bp.h"
#include "ls_group_table.h"
#include "ls_spot_node.h"
#include "set_records_v1.h"
#include "logical/logical_alloc.h"
#include "logical/ls_check_items.h"
#include "logical/ls_check_table.h"
#include "logical/ls_connecting_kwd.h"
#include "logical/ls_counting_booking.h"
#include "logical/ls_make_set.h"
#include "logical/ls_table.h"
#include "logical/node_info.h"
#include "logical/word_extract.h"

namespace {

// A link cost must be strictly below this to count as a link.
constexpr float kLinked = 100.0f;

// Index of the strongest set that has no flags and lies strictly above the floor, or -1. The first
// set wins a tie.
template <class S>
int32_t best_usable(S* const* sets, uint16_t count, float floor) {
    int32_t best = -1;
    for (uint16_t i = 0; sets && i < count; ++i) {
        const S* s = sets[i];
        if (!s || s->flags != 0 || !(s->certainty > floor)) continue;
        if (best < 0 || s->certainty > sets[best]->certainty) best = i;
    }
    return best;
}

// Data set j of child c linked from row a of its level-0 matrix below the bar.
bool linked_from(const ls_node_info* c, int32_t a, int32_t j) {
    // A child without a complete level-0 cost table counts as not linked.
    if (!c->link_cost || !c->link_cost[0] || !c->link_cost_rows || !c->link_cost_columns) return false;
    if (a < 0 || a >= c->link_cost_rows[0] || j >= c->link_cost_columns[0]) return false;
    return c->link_cost[0][a][j] < kLinked;
}

// Withdraws a data node. With every certainty at 0 and the belief in "empty" at 1, best_usable
// finds nothing for it until the sets are rated again.
void reset_data_node(ls_node_info* n) {
    for (uint16_t i = 0; n->data_sets && i < n->data_set_count; ++i)
        if (ls_data_set* d = n->data_sets[i]) {
            d->certainty = 0.0f;
            d->word2 = 0;
        }
    n->empty_belief = 1.0f;
    n->message = 1.0f;
    n->flags = 0;
}

// The parent condition of nodes with independent_flag 1 or 2: the parent is settled with
// chosen items and none of its children has chosen items.
bool parent_admits(const ls_node_info* n) {
    const ls_node_info* p = n->parent;
    // The flags must be exactly 1; a parent carrying further bits does not qualify.
    if (!p || p->flags != 1 || p->item_count == 0) return false;
    for (uint16_t i = 0; p->children && i < p->child_count; ++i)
        if (p->children[i] && p->children[i]->item_count > 0) return false;
    return true;
}

// The best set is appended unless the node chose it already (the search's collection gave
// the nodes it settled their sets): a set is never listed twice.
template <class S>
bool chosen(S* const* list, uint16_t count, const S* s) {
    for (uint16_t i = 0; list && i < count; ++i)
        if (list[i] == s) return true;
    return false;
}
// b must be a valid index from best_usable, as the set is read without a check.
ocr_status choose_item(ls_node_info* n, int32_t b) {
    return chosen(n->items, n->item_count, n->item_sets[b]) ? 0 : ls_nodeinfo_add_item(n, b);
}
ocr_status choose_data(ls_node_info* n, int32_t b) {
    return chosen(n->data, n->data_count, n->data_sets[b]) ? 0 : ls_nodeinfo_add_data(n, b);
}

// Having no usable set is not an error: the node then keeps its origin. If the best set was
// already chosen, the origin is still updated.
ocr_status add_best_item(ls_node_info* n, uint16_t origin) {
    const int32_t b = best_usable(n->item_sets, n->item_set_count, n->empty_belief);
    if (b < 0) return 0;
    if (ocr_status st = choose_item(n, b)) return st;
    n->origin = origin;
    return 0;
}
ocr_status add_best_data(ls_node_info* n, uint16_t origin) {
    const int32_t b = best_usable(n->data_sets, n->data_set_count, n->empty_belief);
    if (b < 0) return 0;
    if (ocr_status st = choose_data(n, b)) return st;
    n->origin = origin;
    return 0;
}

// Nodes with both kinds of sets, or with neither, match none of these tests and are passed over by
// the linking and scoring below.
bool item_only(const ls_node_info* n) { return n->item_set_count > 0 && n->data_set_count == 0; }
bool data_only(const ls_node_info* n) { return n->data_set_count > 0 && n->item_set_count == 0; }
int32_t independence(const ls_node_info* n) { return n->def ? n->def->independent_flag : 0; }

// Item nodes are finished before data nodes, because parent_admits reads the flags and chosen
// items that the first loop may change.
ocr_status link_nodes(ls_cell_matrix* m) {
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || !item_only(n)) continue;
        // A node is taken up if it is neither settled nor marked 0x10, or if its origin carries
        // one of the bits in 0x12, whatever its flags.
        const bool open = (n->flags != 1 && !(n->flags & 0x10)) || (n->origin & 0x12);
        if (!open) continue;
        // Nodes with these bits are settled as they stand, without choosing a set.
        if (n->flags & 0x18) {
            n->origin = 1;
            n->flags |= 1;
            continue;
        }
        const int32_t b = best_usable(n->item_sets, n->item_set_count, n->empty_belief);
        if (b < 0) continue;
        if (ocr_status st = choose_item(n, b)) return st;
        n->origin = 1;
        n->flags |= 1;
    }
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || !data_only(n)) continue;
        const int32_t f = independence(n);
        // Data nodes are kept only for flag values 0 to 2, and for 1 and 2 only if the parent
        // admits them. The origin bits that reopen an item node above lead to a reset here.
        if (f < 0 || f > 2 || ((f == 1 || f == 2) && !parent_admits(n)) || (n->origin & 0x12)) {
            reset_data_node(n);
            continue;
        }
        if (n->flags == 1 || (n->flags & 0x10)) {
            const int32_t b = best_usable(n->data_sets, n->data_set_count, n->empty_belief);
            // Without a usable set the node is left as it is, origin included.
            if (b < 0) continue;
            if (ocr_status st = choose_data(n, b)) return st;
            n->origin = 1;
            n->flags |= 1;
        } else if (n->flags & 0x08) {
            n->origin = 1;
            n->flags |= 1;
        }
    }
    return 0;
}

// The order with every matrix once: the table order repeats matrix 0 for matrices without
// cells, so repeats are dropped and the matrices it never names follow in index order.
// Null when memory runs out.
int32_t* unique_order(const int32_t* order, uint16_t count) {
    // Every entry must lie in 0..count-1, as it indexes seen; callers check this first. For order
    // 0, 2, 0 the result is 0, 2, 1. The caller frees the array.
    int32_t* out = static_cast<int32_t*>(ocr_mem_calloc(count, sizeof(int32_t), OCR_MEM_HERE));
    bool* seen = static_cast<bool*>(ocr_mem_calloc(count, sizeof(bool), OCR_MEM_HERE));
    if (!out || !seen) {
        ocr_mem_free(out, OCR_MEM_HERE);
        ocr_mem_free(seen, OCR_MEM_HERE);
        return nullptr;
    }
    uint16_t n = 0;
    for (uint16_t k = 0; k < count; ++k)
        if (!seen[order[k]]) seen[order[k]] = true, out[n++] = order[k];
    for (uint16_t k = 0; k < count; ++k)
        if (!seen[k]) out[n++] = k;
    ocr_mem_free(seen, OCR_MEM_HERE);
    return out;
}

}  // namespace

// Reopens settled nodes whose best item set leads to no data. Only nodes with exactly one child
// are considered, and node 0 is left out. A link between item set a and a data set of the child is
// enough to keep the node.
ocr_status ls_outertable_release_nodes(ls_cell_matrix* m) {
    for (uint16_t i = 1; m && m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || n->flags != 1 || n->item_set_count == 0 || !n->item_sets) continue;
        int32_t a = -1;
        for (uint16_t k = 0; k < n->item_set_count; ++k) {
            const ls_item_set* s = n->item_sets[k];
            // Unlike best_usable, this looks at certainty alone and ignores the set's flags.
            if (s && s->certainty > n->empty_belief && (a < 0 || s->certainty > n->item_sets[a]->certainty)) a = k;
        }
        if (a < 0 || n->child_count != 1 || !n->children || !n->children[0]) continue;
        const ls_node_info* c = n->children[0];
        if (c->data_set_count == 0 || !c->data_sets) continue;
        bool release;
        if (c->flags == 1) {
            ls_data_set* best = nullptr;
            ls_nodeinfo_best_data_set(c, &best);
            // The settled child has a best data set, so the parent stays as it is.
            if (best) continue;
            release = true;
            for (uint16_t j = 0; j < c->data_set_count && release; ++j)
                if (c->data_sets[j] && c->data_sets[j]->flags == 0 && linked_from(c, a, j)) release = false;
        } else if (c->flags == 0) {
            release = true;
            for (uint16_t j = 0; j < c->data_set_count && release; ++j)
                if (c->data_sets[j] && linked_from(c, a, j)) release = false;
        } else {
            continue;
        }
        if (!release) continue;
        n->flags = 0;
        n->bp_flag = 1;
        // Takes this set out of the lead, so that another one can be chosen when the node is
        // searched again.
        n->item_sets[a]->certainty = 0.0f;
    }
    return 0;
}

ocr_status ls_innertable_link_nodes(ls_cell_matrix* matrices, uint16_t count, const int32_t* order) {
    if (count == 0) return 0;
    if (!matrices || !order) return 0x10000u;
    // Checked in full before unique_order uses the entries as indexes.
    for (uint16_t k = 0; k < count; ++k)
        if (order[k] < 0 || order[k] >= count) return 0x10000u;
    int32_t* once = unique_order(order, count);
    if (!once) return 0x10001u;
    ocr_status st = 0;
    for (uint16_t k = 0; k < count && !st; ++k) st = link_nodes(&matrices[once[k]]);
    ocr_mem_free(once, OCR_MEM_HERE);
    return st;
}

// Adds the best set to nodes that are already settled and records origin 4. Items come first for
// the same reason as in link_nodes. Data nodes that fail the independence test are reset, but the
// origin bits are not consulted here.
ocr_status ls_innertable_score_nodes(ls_cell_matrix* m) {
    if (!m) return 0x10000u;
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (n && item_only(n) && (n->flags & 1))
            if (ocr_status st = add_best_item(n, 4)) return st;
    }
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || !data_only(n)) continue;
        const int32_t f = independence(n);
        if (f < 0 || f > 2 || ((f == 1 || f == 2) && !parent_admits(n))) {
            reset_data_node(n);
            continue;
        }
        if (n->flags & 1)
            if (ocr_status st = add_best_data(n, 4)) return st;
    }
    return 0;
}

// ---- The searches of the nested and outer procedures.

namespace {

// Returns from the enclosing function on the first nonzero status. Anything allocated there must
// therefore be held by an object whose destructor frees it.
#define LS_STEP(call)                       \
    do {                                    \
        if (ocr_status st_ = (call)) return st_; \
    } while (0)

// Makes class groups, item sets and data sets, then links the nodes. The booked variants serve the
// nested tables, the plain ones the outer table. The steps work on the same matrix in turn, and
// the first failure ends the sequence.
ocr_status sets_common(const ls_table_run& r, ls_cell_matrix* m, bool booked) {
    const ls_node_defs* d = r.defs;
    if (!d) return 0x10000u;
    LS_STEP(ls_make_set_class_groups(r.definition, r.params, r.state, m, r.sets, d->strings, d->node_strings));
    LS_STEP(booked ? ls_make_set_item_sets_booked(r.document, r.params, r.state, m, r.sets, d->strings, d->conv_no,
                                                  d->node_count, d->node_strings)
                   : ls_make_set_item_sets(r.document, r.params, r.state, m, r.sets, d->strings, d->conv_no,
                                           d->node_count, d->node_strings));
    LS_STEP(ls_make_set_absorb_separator(m, r.document, r.params, r.state));
    LS_STEP(booked ? ls_make_set_data_sets_booked(m, r.params, r.state, r.sets, d->strings, d->conv_no, d->node_count,
                                                  d->node_strings)
                   : ls_make_set_data_sets(m, r.params, r.state, r.sets, d->strings, d->conv_no, d->node_count,
                                           d->node_strings));
    LS_STEP(ls_link_nodeinfo(r.params, r.state, m, d->node_count, d->link_count, d->parents, d->children));
    return ls_make_set_trim_star_data(m, r.document, r.params, r.state);
}
ocr_status sets_inner(const ls_table_run& r, ls_cell_matrix* m) {
    if (!r.defs) return 0x10000u;
    // Made here for nested tables only. ls_outertable makes the node array itself, because it
    // copies table results into the nodes before the sets are built.
    LS_STEP(ls_make_nodeinfo_array(r.params, r.state, m, r.defs->defs, r.defs->node_count));
    return sets_common(r, m, true);
}
ocr_status sets_outer(const ls_table_run& r, ls_cell_matrix* m) { return sets_common(r, m, false); }

// Runs the rating steps in a fixed order over the same sets. The outer variant below shares most
// of them but rates with different functions and has no single-cell boost.
ocr_status ratings_inner(const ls_table_run& r, ls_cell_matrix* m) {
    LS_STEP(ls_counting_booking_collisions(m));
    LS_STEP(ls_check_items_all(r.document, r.params, r.state, m));
    LS_STEP(ls_counting_booking_rate_sets_inner(r.document, r.params, r.state, m));
    LS_STEP(ls_check_items_neighbour_cells(m));
    LS_STEP(ls_counting_booking_boost_backside(r.params, r.state, m));
    LS_STEP(ls_counting_booking_boost_elimination(m));
    LS_STEP(ls_counting_booking_boost_cell_distance(r.params, r.state, m));
    LS_STEP(ls_counting_booking_boost_shared_cell(r.params, r.state, m));
    LS_STEP(ls_counting_booking_boost_single_cell(r.params, r.state, m));
    return ls_counting_booking_position(r.document, r.params, r.state, m);
}
ocr_status ratings_outer(const ls_table_run& r, ls_cell_matrix* m) {
    LS_STEP(ls_counting_booking_collisions(m));
    LS_STEP(ls_check_items_all(r.document, r.params, r.state, m));
    LS_STEP(ls_counting_booking_rate_sets(r.document, r.params, r.state, m));
    LS_STEP(ls_check_items_neighbour_distance(r.params, r.state, m));
    LS_STEP(ls_counting_booking_boost_backside(r.params, r.state, m));
    LS_STEP(ls_counting_booking_boost_elimination(m));
    LS_STEP(ls_counting_booking_boost_cell_distance(r.params, r.state, m));
    LS_STEP(ls_counting_booking_boost_shared_cell(r.params, r.state, m));
    return ls_counting_booking_position(r.document, r.params, r.state, m);
}
ocr_status process_table(const ls_table_run& r, ls_cell_matrix* m, int32_t flag) {
    return ls_main_process_table(r.document, r.params, r.state, m, r.sets, r.defs, flag);
}

// The table's outline is the region walked and the area linked within; every node is listed
// once.
ocr_status connect_inner(const ls_table_run& r, ls_cell_matrix* m) {
    if (!r.defs) return 0x10000u;
    const uint32_t first = ls_subcell_at(m->start_x, m->start_y), end = ls_subcell_at(m->end_x, m->end_y);
    return ls_connect_keywords_inner(r.params, r.state, m, first, end, first, end, r.defs->conv_no,
                                     r.defs->node_count);
}
ocr_status connect_outer(const ls_table_run& r, ls_cell_matrix* m) {
    if (!r.defs) return 0x10000u;
    return ls_connect_keywords_outer(r.document, r.params, r.state, m, r.defs->conv_no, r.defs->node_count);
}
ocr_status scan_inner(const ls_table_run& r, ls_cell_matrix* m) {
    return ls_connect_keywords_scan_inner(r.params, r.state, m);
}
ocr_status scan_outer(const ls_table_run& r, ls_cell_matrix* m) {
    return ls_connect_keywords_scan_outer(r.params, r.defs ? r.defs->node_strings : nullptr, m);
}

// One hook for the whole process, shared by all searches; null lets each step run.
ls_table_search_hook g_hook = nullptr;

// What the hook answers before the step; 0 lets it run.
ocr_status held(ls_table_search_step step, ls_cell_matrix* m) { return g_hook ? g_hook(step, m) : 0; }
// A nonzero answer from the hook becomes the status of the enclosing function, and the call is
// then not evaluated at all.
#define LS_RUN(step, m, call)                       \
    do {                                            \
        LS_STEP(held(step, m));                     \
        LS_STEP(call);                              \
    } while (0)

// One factor per round, falling from 0.8 to 0.5 and handed to the settling step.
constexpr float kFactors[6] = {0.8f, 0.7f, 0.6f, 0.5f, 0.5f, 0.5f};
// Counts the passes of all six rounds together, not those of one round.
constexpr int32_t kRepeatLimit = 20;
constexpr int32_t kConvergenceLimit = 100;

// A list of node indexes with room for every node of a matrix twice over (a list and what
// is appended behind it).
struct node_list {
    int32_t* at = nullptr;
    int32_t count = 0;
};

// What one group's search works with; released on every path.
struct group_work {
    // The matrices and the group are borrowed and must outlive this object, since the destructor
    // reads both to find each member's node count.
    ls_cell_matrix* matrices = nullptr;
    const ls_table_group* group = nullptr;
    ls_flag_snapshot** snapshots = nullptr;  // per member
    node_list spots, removal, second, more;

    ~group_work() {
        // Also runs after a failed prepare, when some snapshots are still null. The contents are
        // freed before the record that holds them.
        for (int32_t k = 0; snapshots && group && k < group->member_count; ++k)
            if (snapshots[k]) {
                ls_push_flag_free(snapshots[k], matrices[group->members[k]].node_count);
                LS_FREE(snapshots[k]);
            }
        LS_FREE(snapshots);
        LS_FREE(spots.at);
        LS_FREE(removal.at);
        LS_FREE(second.at);
        LS_FREE(more.at);
    }
    // k is a position in the group, not a matrix index.
    ls_cell_matrix* member(int32_t k) const { return &matrices[group->members[k]]; }
    ls_cell_matrix* first() const { return member(0); }
};

// How one search runs a pass over the list in every member.
struct search_kind {
    bool outer;
    ls_table_run run;
};

ocr_status pass(const search_kind& kind, group_work& w, const int32_t* list, int32_t count, float factor,
                int32_t mode, int32_t* changed) {
    *changed = 0;
    // All members are settled before any is checked, because the duplicate step in between
    // compares them with each other.
    for (int32_t k = 0; k < w.group->member_count; ++k) {
        ls_cell_matrix* m = w.member(k);
        LS_STEP(ls_bp_run_list(kind.run.params, kind.run.state, m, list, count));
        LS_STEP(kind.outer ? ls_bp_settle_outer(kind.run.params, kind.run.state, m, list, count, factor, mode)
                           : ls_bp_settle_inner(kind.run.params, kind.run.state, m, list, count, factor, mode));
    }
    // The outer search has a group of one, so it has no duplicates to clear.
    if (!kind.outer) LS_STEP(ls_group_table_unspot_duplicates(w.matrices, w.group));
    for (int32_t k = 0; k < w.group->member_count; ++k) {
        int32_t c = 0;
        if (kind.outer)
            LS_STEP(ls_outertable_release(kind.run.document, kind.run.params, kind.run.state, w.member(k), list, count,
                                          &c));
        else
            LS_RUN(LS_SEARCH_CHECK_INNER, w.member(k),
                   ls_check_table_items(kind.run.document, kind.run.params, kind.run.state, w.member(k), list, count, 1,
                                        &c));
        // One changed member is enough to have the pass repeated for the whole group.
        if (c) *changed = 1;
    }
    return 0;
}

// Six rounds; a round is repeated while the check reports a change and fewer than 20 passes
// are made (repeat false: one pass per round).
ocr_status search(const search_kind& kind, group_work& w, const int32_t* list, int32_t count, const int32_t* modes,
                  bool repeat) {
    // Shared by all rounds, while each round still makes at least one pass. If round 0 uses all
    // 20, the other five add one each, 25 in total.
    int32_t passes = 0;
    for (int round = 0; round < 6; ++round) {
        int32_t changed = 0;
        do {
            LS_STEP(pass(kind, w, list, count, kFactors[round], modes[round], &changed));
            ++passes;
        } while (repeat && changed && passes < kRepeatLimit);
    }
    return 0;
}

ocr_status collect(const ls_table_run& r, group_work& w, node_list& list, int32_t mode) {
    // Reset so that the selection replaces the list's former contents.
    list.count = 0;
    return ls_spot_node_select(r.params, r.state, w.matrices, w.group, list.at, &list.count, mode);
}
// Puts back the flags saved by prepare, for the listed nodes only, so that a new search does not
// start from the previous one's decisions.
ocr_status restore(group_work& w, const node_list& list) {
    for (int32_t k = 0; k < w.group->member_count; ++k)
        LS_STEP(ls_push_flag_restore(w.member(k), list.at, list.count, w.snapshots[k]));
    return 0;
}

ocr_status prepare(group_work& w) {
    const int32_t members = w.group->member_count;
    // Room for a list and a second one appended to it: 50 nodes give 200 entries. append_more uses
    // the same formula as its limit, so the two must stay equal.
    const int32_t room = 2 * int32_t(w.first()->node_count) + 100;
    w.snapshots = LS_ALLOC(ls_flag_snapshot*, members > 0 ? members : 1);
    if (!w.snapshots) return 0x10001u;
    for (node_list* l : {&w.spots, &w.removal, &w.second, &w.more})
        if (!(l->at = LS_ALLOC(int32_t, room))) return 0x10001u;
    for (int32_t k = 0; k < members; ++k) {
        ls_cell_matrix* m = w.member(k);
        // Stored before the flags are saved, so the destructor also frees a snapshot whose saving
        // failed.
        if (!(w.snapshots[k] = LS_ALLOC(ls_flag_snapshot, m->node_count ? m->node_count : 1))) return 0x10001u;
        // Must happen before the first search, as restore brings back exactly this state.
        LS_STEP(ls_push_flag_save(m, w.snapshots[k]));
    }
    return 0;
}

// The first search on the list's first node and the convergence rounds over the list.
ocr_status converge(const search_kind& kind, group_work& w, const int32_t* modes, bool repeat) {
    const ls_table_run& r = kind.run;
    // Uses the first entry without a test, so callers make sure the list is not empty.
    LS_STEP(search(kind, w, w.spots.at, 1, modes, repeat));
    LS_STEP(collect(r, w, w.second, 1));
    // No count equals -1, so the first comparison does not end the loop.
    int32_t previous = -1;
    // removal says that weak nodes were found; just_decided allows the one further turn that runs
    // without them.
    bool removal = false, just_decided = false;
    // The counts may alternate between passes: the loop is bounded so a page cannot hold it.
    for (int32_t turn = 0;
         turn < kConvergenceLimit && ((w.second.count > 0 && w.second.count != previous && !removal) || just_decided);
         ++turn) {
        // The loop ends when two successive counts agree: counts 5, 3, 3 give two turns.
        previous = w.second.count;
        LS_STEP(restore(w, w.spots));
        LS_STEP(collect(r, w, w.spots, 1));
        // The list was just collected anew, so the weak nodes found in the previous turn have to
        // be taken out again.
        if (removal) ls_spot_node_remove_listed(w.spots.at, &w.spots.count, w.removal.at, w.removal.count);
        LS_STEP(search(kind, w, w.spots.at, w.spots.count, modes, repeat));
        // The turn without the weak nodes is the last. Leaving here also keeps the removal list
        // from being rebuilt.
        if (just_decided) break;
        w.removal.count = 0;
        LS_STEP(ls_spot_node_weak(r.params, r.state, w.matrices, w.group, w.spots.at, w.spots.count, w.removal.at,
                                  &w.removal.count));
        if (w.removal.count > 0)
            removal = just_decided = true;
        else
            LS_STEP(collect(r, w, w.second, 1));
    }
    return 0;
}

// Mode-2 spot nodes behind the list; the count before the append is returned in *kept.
ocr_status append_more(const ls_table_run& r, group_work& w, int32_t* kept) {
    *kept = w.spots.count;
    LS_STEP(collect(r, w, w.more, 2));
    const int32_t room = 2 * int32_t(w.first()->node_count) + 100;
    // Entries beyond the room are dropped. Those before *kept are the mode-1 nodes, and callers
    // mark only these as settled afterwards.
    for (int32_t i = 0; i < w.more.count && w.spots.count < room; ++i) w.spots.at[w.spots.count++] = w.more.at[i];
    return 0;
}

// With or_in the other bits survive, so 2 becomes 3; without it the flags become exactly 1.
// Indexes outside the matrix are ignored.
void set_flags(ls_cell_matrix* m, const int32_t* list, int32_t count, bool or_in) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] >= 0 && list[i] < m->node_count && m->node_infos && m->node_infos[list[i]]) {
            ls_node_info* n = m->node_infos[list[i]];
            n->flags = or_in ? uint16_t(n->flags | 1) : uint16_t(1);
        }
}

bool ancestor_settled(const ls_node_info* n) {
    // The bound ends the walk even if the parent links form a loop.
    int depth = 0;
    for (const ls_node_info* a = n->parent; a && depth < 4096; a = a->parent, ++depth)
        if (a->flags == 1) return true;
    return false;
}

// Searches one group in two stages: convergence over the mode-1 nodes, then a final search from
// the saved flags over these and the mode-2 nodes. in_search and anywhere are indexed by matrix,
// not by position in the group.
ocr_status inner_group(const ls_table_run& r, ls_cell_matrix* matrices, const ls_table_group& g, uint8_t* in_search,
                       uint8_t* anywhere) {
    if (g.member_count <= 0 || !g.members) return 0;
    group_work w;
    w.matrices = matrices;
    w.group = &g;
    LS_STEP(prepare(w));
    const search_kind kind{false, r};
    // The first four rounds settle in mode 0; only the last two use modes 1 and 2.
    static const int32_t modes[6] = {0, 0, 0, 0, 1, 2};
    LS_STEP(collect(r, w, w.spots, 1));
    for (int32_t k = 0; k < g.member_count; ++k) in_search[g.members[k]] = 0;
    if (w.spots.count > 0) {
        LS_STEP(converge(kind, w, modes, true));
        // Marks the first member only. The restore below resets the listed nodes, and all members
        // are marked after the final search.
        set_flags(w.first(), w.spots.at, w.spots.count, false);
        for (int32_t k = 0; k < g.member_count; ++k) in_search[g.members[k]] = 1;
    }
    for (int32_t k = 0; k < g.member_count; ++k) anywhere[g.members[k]] = 0;
    int32_t kept = 0;
    LS_STEP(append_more(r, w, &kept));
    // The final search starts from the saved flags, not from what the convergence left.
    LS_STEP(restore(w, w.spots));
    LS_STEP(search(kind, w, w.spots.at, w.spots.count, modes, true));
    for (int32_t k = 0; k < g.member_count; ++k)
        LS_RUN(LS_SEARCH_COLLECT_CHARS, w.member(k), ls_nodeinfo_collect_chars(w.member(k), w.spots.at, w.spots.count));
    // Only the first kept entries are forced to settled; the appended nodes keep what the search
    // gave them.
    for (int32_t k = 0; k < g.member_count; ++k) set_flags(w.member(k), w.spots.at, kept, false);
    for (int32_t k = 0; k < g.member_count; ++k) {
        ls_cell_matrix* m = w.member(k);
        for (uint16_t i = 1; m->node_infos && i < m->node_count; ++i) {
            // An open node below a settled ancestor becomes settled too. The whole chain of
            // parents is tested, so the order of the nodes does not matter.
            ls_node_info* n = m->node_infos[i];
            if (n && n->flags == 0 && ancestor_settled(n)) n->flags = 1;
        }
        // Evaluated after the inheritance step, so inherited settlements count as well.
        for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i)
            if (m->node_infos[i] && m->node_infos[i]->flags == 1) anywhere[g.members[k]] = 1;
    }
    // Runs after every member has its final flags, since it is given all matrices and not just
    // this group.
    for (int32_t k = 0; k < g.member_count; ++k) LS_STEP(ls_bp_reconcile_matrices(matrices, r.count, g.members[k]));
    return 0;
}

// The work lists of the nested procedure.
struct inner_work {
    // The two arrays hold one byte per matrix. The destructor frees them and the groups, whichever
    // of them exist.
    uint8_t* in_search = nullptr;
    uint8_t* anywhere = nullptr;
    ls_table_group* groups = nullptr;
    int32_t group_count = 0;
    ~inner_work() {
        LS_FREE(in_search);
        LS_FREE(anywhere);
        if (groups) ls_group_table_free_groups(groups, group_count);
    }
};

// Adds the bits to those already set.
template <class S>
void mark_sets(S** sets, uint16_t count, int16_t bits) {
    for (uint16_t i = 0; sets && i < count; ++i)
        if (sets[i]) sets[i]->flags = int16_t(sets[i]->flags | bits);
}
template <class S>
ocr_status mark_in_cells(const ls_table_run& r, S** sets, uint16_t count) {
    for (uint16_t i = 0; sets && i < count; ++i) {
        S* s = sets[i];
        // Sets that carry a flag already, or have no extract, are left alone.
        if (!s || s->flags != 0 || !s->extract) continue;
        const ocr_rect& a = s->extract->area;
        // Packs a point into 32 bits, x in the low half and y in the high half: left 16 and top 32
        // give 0x00200010.
        const ocr_point start = ocr_point(uint32_t(uint16_t(a.left)) | uint32_t(uint16_t(a.top)) << 16);
        const ocr_point end = ocr_point(uint32_t(uint16_t(a.right)) | uint32_t(uint16_t(a.bottom)) << 16);
        int32_t flag = 0;
        LS_STEP(ls_main_collect_overlapping_cells(r.matrices, r.count, start, end, &flag));
        if (flag) s->flags = int16_t(s->flags | 0x200);
    }
    return 0;
}

// The outer marks: sets of nodes whose table ancestor or whose table result rules them out
// get 0x4000, open sets over a table cell 0x200.
ocr_status outer_marks(const ls_table_run& r, ls_cell_matrix* outer) {
    for (uint16_t i = 0; outer->node_infos && i < outer->node_count; ++i) {
        ls_node_info* n = outer->node_infos[i];
        if (!n) continue;
        bool out = false;
        int depth = 0;
        // The walk begins at the node itself, and the nearest one whose definition has node_flag 1
        // decides. Flags 2 is what ls_outertable writes for a node the first table matrix has
        // decided.
        for (const ls_node_info* a = n; a && depth < 4096; a = a->parent, ++depth)
            if (a->def && a->def->node_flag == 1) {
                out = a->flags == 2;
                break;
            }
        // Otherwise a single table matrix is enough to rule the node out.
        for (uint16_t k = 0; !out && r.matrices && k < r.count; ++k) {
            const ls_cell_matrix& m = r.matrices[k];
            if (!m.node_infos || i >= m.node_count || !m.node_infos[i]) continue;
            const ls_node_info* t = m.node_infos[i];
            out = (t->flags & 0x18) || ((t->flags & 1) && (t->origin & 0x12));
        }
        if (out) {
            // Set before the cell test: a marked set no longer has flags 0, so mark_in_cells skips
            // it.
            mark_sets(n->item_sets, n->item_set_count, 0x4000);
            mark_sets(n->data_sets, n->data_set_count, 0x4000);
        }
        LS_STEP(mark_in_cells(r, n->item_sets, n->item_set_count));
        LS_STEP(mark_in_cells(r, n->data_sets, n->data_set_count));
    }
    return 0;
}

}  // namespace

// Stays in force for later searches until it is replaced; null removes it.
void ls_set_table_search_hook(ls_table_search_hook hook) { g_hook = hook; }

ocr_status ls_outertable_release(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                                 ls_cell_matrix* matrix, const int32_t* nodes, int32_t count, int32_t* changed) {
    // Set first, so a caller reads 0 when a later step fails.
    if (changed) *changed = 0;
    // Nodes are reopened before the check, so the check sees their new flags.
    LS_STEP(ls_outertable_release_nodes(matrix));
    int32_t c = 0;
    LS_RUN(LS_SEARCH_CHECK_OUTER, matrix, ls_check_table_items(document, params, state, matrix, nodes, count, 4, &c));
    if (changed) *changed = c;
    return 0;
}

namespace {

// Runs the nested procedure over matrices in the given order, which must name each one once.
ocr_status innertable(const ls_table_run& r, const int32_t* order) {
    // Every matrix gets its sets before any of them is connected or rated.
    for (uint16_t k = 0; k < r.count; ++k) {
        ls_cell_matrix* m = &r.matrices[order[k]];
        LS_RUN(LS_SEARCH_SETS_INNER, m, sets_inner(r, m));
    }
    for (uint16_t k = 0; k < r.count; ++k) {
        ls_cell_matrix* m = &r.matrices[order[k]];
        LS_RUN(LS_SEARCH_CONNECT_INNER, m, connect_inner(r, m));
        LS_RUN(LS_SEARCH_RATINGS_INNER, m, ratings_inner(r, m));
        LS_RUN(LS_SEARCH_SCAN_INNER, m, scan_inner(r, m));
    }
    inner_work w;
    if (!(w.in_search = LS_ALLOC(uint8_t, r.count)) || !(w.anywhere = LS_ALLOC(uint8_t, r.count))) return 0x10001u;
    // Each matrix appears once in order, so each is covered by a group and both byte arrays are
    // filled for all of them.
    LS_STEP(ls_group_table_groups(r.params, r.state, r.matrices, r.count, order, &w.groups, &w.group_count, 0));
    for (int32_t g = 0; g < w.group_count; ++g)
        LS_STEP(inner_group(r, r.matrices, w.groups[g], w.in_search, w.anywhere));
    // A separate loop, so that no table is processed before all groups have been searched.
    for (int32_t g = 0; g < w.group_count; ++g)
        for (int32_t k = 0; k < w.groups[g].member_count; ++k) {
            const int32_t m = w.groups[g].members[k];
            LS_RUN(LS_SEARCH_PROCESS_TABLE, &r.matrices[m],
                   process_table(r, &r.matrices[m], int32_t(w.anywhere[m] | w.in_search[m])));
            LS_STEP(ls_bp_reconcile_matrices(r.matrices, r.count, m));
        }
    return 0;
}

}  // namespace

// Checks the order and removes repeats before the work starts; otherwise a matrix named twice
// would have its sets built twice.
ocr_status ls_innertable(const ls_table_run& r, const int32_t* order) {
    if (r.count == 0) return 0;
    if (!r.matrices || !order) return 0x10000u;
    for (uint16_t k = 0; k < r.count; ++k)
        if (order[k] < 0 || order[k] >= r.count) return 0x10000u;
    int32_t* once = unique_order(order, r.count);
    if (!once) return 0x10001u;
    const ocr_status st = innertable(r, once);
    ocr_mem_free(once, OCR_MEM_HERE);
    return st;
}

// Searches the area outside the tables as a group of one matrix. The nodes start from the results
// of table matrix 0, so what was decided there is not open here. The search then follows the same
// two stages as inner_group.
ocr_status ls_outertable(const ls_table_run& r, ls_cell_matrix* outer) {
    if (!outer || !r.defs) return 0x10000u;
    LS_STEP(ls_make_nodeinfo_array(r.params, r.state, outer, r.defs->defs, r.defs->node_count));
    for (uint16_t i = 0; outer->node_infos && i < outer->node_count; ++i) {
        ls_node_info* n = outer->node_infos[i];
        if (!n) continue;
        const ls_cell_matrix* first = r.count && r.matrices ? &r.matrices[0] : nullptr;
        const ls_node_info* t =
            first && first->node_infos && i < first->node_count ? first->node_infos[i] : nullptr;
        // Without a table, or with the node open in table 0, the outer search may still decide it.
        if (!first || (t && t->flags == 0)) {
            n->flags = 0;
            n->chosen_score = n->chosen_score2 = 0.0f;
        } else if (t && (t->flags == 1 || t->flags == 2)) {
            // Decided in the table: 2 keeps it apart from nodes this search settles itself, and
            // the scores are carried over. Nodes with other flags in the table stay as they were
            // made.
            n->flags = 2;
            n->chosen_score = t->chosen_score;
            n->chosen_score2 = t->chosen_score2;
        }
    }
    LS_RUN(LS_SEARCH_SETS_OUTER, outer, sets_outer(r, outer));
    LS_RUN(LS_SEARCH_CONNECT_OUTER, outer, connect_outer(r, outer));
    LS_RUN(LS_SEARCH_RATINGS_OUTER, outer, ratings_outer(r, outer));
    // Placed before the scan and the search, so that both see the marked sets.
    LS_STEP(outer_marks(r, outer));
    LS_RUN(LS_SEARCH_SCAN_OUTER, outer, scan_outer(r, outer));

    ls_table_group* groups = nullptr;
    int32_t group_count = 0;
    LS_STEP(ls_group_table_single(&groups, &group_count));
    // Must be declared before the group_work below. Locals are destroyed in reverse order, and
    // group_work's destructor still reads the group's members.
    struct groups_guard {
        ls_table_group* g;
        int32_t n;
        ~groups_guard() {
            if (g) ls_group_table_free_groups(g, n);
        }
    } guard{groups, group_count};
    if (group_count < 1) return 0x10000u;
    group_work w;
    w.matrices = outer;
    w.group = &groups[0];
    LS_STEP(prepare(w));
    const search_kind kind{true, r};
    // The convergence uses mode 1 only in its last round; the final search uses modes 1 and 2 in
    // its last two, as for nested tables.
    static const int32_t first_modes[6] = {0, 0, 0, 0, 0, 1};
    static const int32_t final_modes[6] = {0, 0, 0, 0, 1, 2};
    LS_STEP(collect(r, w, w.spots, 1));
    if (w.spots.count > 0) {
        // One pass per round here; only the final search repeats a round while changes are
        // reported.
        LS_STEP(converge(kind, w, first_modes, false));
        // Bits are added rather than replaced, so a node decided in a table keeps its 2.
        set_flags(outer, w.spots.at, w.spots.count, true);
    }
    int32_t kept = 0;
    LS_STEP(append_more(r, w, &kept));
    // As in the nested search, the final run starts from the flags saved by prepare.
    LS_STEP(restore(w, w.spots));
    LS_STEP(search(kind, w, w.spots.at, w.spots.count, final_modes, true));
    set_flags(outer, w.spots.at, kept, true);
    // Comes last, when the flags of the outer matrix are final.
    return ls_copy_flag(r.matrices, r.count, outer);
}
