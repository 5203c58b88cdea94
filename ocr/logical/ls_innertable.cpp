// Nested and outer tables of the first pipeline.
#include "ls_innertable.h"

#include "cell_matrix.h"
#include "node_info.h"
#include "set_records_v1.h"

namespace {

// Completes nodes after a search has run. Each step works on the same few node fields: flags tell
// whether a node is settled, empty_belief is the bar a set must beat, and origin records which
// step completed the node. The completion steps walk the nodes of a matrix twice, item-only nodes
// first, because a data-only node may depend on whether its parent has chosen items by then. The
// release step works the other way and opens settled nodes again when their only child has no data
// linked to them.
constexpr float kLinked = 100.0f;

// Gives the index of the set with flags 0 and the highest certainty strictly above floor, or -1
// when there is none. Certainties 0.4, 0.7, 0.7 with floor 0.5 give 1, since a tie keeps the
// earlier set.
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
    // A missing matrix or an index past its bounds counts as not linked, so for
    // ls_outertable_release_nodes it speaks for opening the node.
    if (!c->link_cost || !c->link_cost[0] || !c->link_cost_rows || !c->link_cost_columns) return false;
    if (a < 0 || a >= c->link_cost_rows[0] || j >= c->link_cost_columns[0]) return false;
    return c->link_cost[0][a][j] < kLinked;
}

// With every certainty at 0 and empty_belief at 1, best_usable finds nothing in this node
// afterwards. The origin is left as it was.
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
    // The flags must be exactly 1. A parent that link_nodes settled on top of bit 0x08 holds 9 and
    // does not admit its children.
    const ls_node_info* p = n->parent;
    if (!p || p->flags != 1 || p->item_count == 0) return false;
    for (uint16_t i = 0; p->children && i < p->child_count; ++i)
        if (p->children[i] && p->children[i]->item_count > 0) return false;
    return true;
}

// The bar is the node's own empty_belief. When no set beats it the result is 0 and the node, its
// origin included, stays unchanged, so callers cannot tell this from a success.
ocr_status add_best_item(ls_node_info* n, uint16_t origin) {
    const int32_t b = best_usable(n->item_sets, n->item_set_count, n->empty_belief);
    if (b < 0) return 0;
    if (ocr_status st = ls_nodeinfo_add_item(n, b)) return st;
    n->origin = origin;
    return 0;
}
ocr_status add_best_data(ls_node_info* n, uint16_t origin) {
    const int32_t b = best_usable(n->data_sets, n->data_set_count, n->empty_belief);
    if (b < 0) return 0;
    if (ocr_status st = ls_nodeinfo_add_data(n, b)) return st;
    n->origin = origin;
    return 0;
}

bool item_only(const ls_node_info* n) { return n->item_set_count > 0 && n->data_set_count == 0; }
bool data_only(const ls_node_info* n) { return n->data_set_count > 0 && n->item_set_count == 0; }
int32_t independence(const ls_node_info* n) { return n->def ? n->def->independent_flag : 0; }

ocr_status link_nodes(ls_cell_matrix* m) {
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || !item_only(n)) continue;
        // A node settled with flags exactly 1 is left alone unless its origin has bit 0x02 or
        // 0x10: flags 1 with origin 0 is skipped, flags 1 with origin 2 is completed again.
        const bool open = (n->flags != 1 && !(n->flags & 0x10)) || (n->origin & 0x12);
        if (!open) continue;
        // Nodes with 0x08 or 0x10 are only marked as settled; no item set is added to them.
        if (n->flags & 0x18) {
            n->origin = 1;
            n->flags |= 1;
            continue;
        }
        const int32_t b = best_usable(n->item_sets, n->item_set_count, n->empty_belief);
        if (b < 0) continue;
        if (ocr_status st = ls_nodeinfo_add_item(n, b)) return st;
        n->origin = 1;
        n->flags |= 1;
    }
    // This needs the first loop finished for the whole matrix, because parent_admits reads the
    // flags and item_count that it sets.
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || !data_only(n)) continue;
        const int32_t f = independence(n);
        if (f < 0 || f > 2 || ((f == 1 || f == 2) && !parent_admits(n)) || (n->origin & 0x12)) {
            reset_data_node(n);
            continue;
        }
        // Only a data node that is already settled, or has bit 0x10, gets a set here. One with
        // flags 0 passes through unchanged.
        if (n->flags == 1 || (n->flags & 0x10)) {
            const int32_t b = best_usable(n->data_sets, n->data_set_count, n->empty_belief);
            if (b < 0) continue;
            if (ocr_status st = ls_nodeinfo_add_data(n, b)) return st;
            n->origin = 1;
            n->flags |= 1;
        } else if (n->flags & 0x08) {
            n->origin = 1;
            n->flags |= 1;
        }
    }
    return 0;
}

}  // namespace

ocr_status ls_outertable_release_nodes(ls_cell_matrix* m) {
    for (uint16_t i = 1; m && m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        if (!n || n->flags != 1 || n->item_set_count == 0 || !n->item_sets) continue;
        // The best set is picked without looking at its flags, unlike in best_usable. Its index a
        // is also the row of the child's link matrix.
        int32_t a = -1;
        for (uint16_t k = 0; k < n->item_set_count; ++k) {
            const ls_item_set* s = n->item_sets[k];
            if (s && s->certainty > n->empty_belief && (a < 0 || s->certainty > n->item_sets[a]->certainty)) a = k;
        }
        if (a < 0 || n->child_count != 1 || !n->children || !n->children[0]) continue;
        const ls_node_info* c = n->children[0];
        if (c->data_set_count == 0 || !c->data_sets) continue;
        bool release;
        // A settled child counts only its sets with flags 0, and only when it has no best set; an
        // open child counts all its sets. A single link below the bar keeps the node settled.
        if (c->flags == 1) {
            ls_data_set* best = nullptr;
            ls_nodeinfo_best_data_set(c, &best);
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
        // Without this the same set could win again in the next search; at 0 it cannot pass an
        // empty_belief of 0 or above.
        n->item_sets[a]->certainty = 0.0f;
    }
    return 0;
}

ocr_status ls_innertable_link_nodes(ls_cell_matrix* matrices, uint16_t count, const int32_t* order) {
    if (count == 0) return 0;
    if (!matrices || !order) return 0x10000u;
    for (uint16_t k = 0; k < count; ++k) {
        // Entries are checked as they are reached, so the matrices before a bad one are already
        // completed when 0x10000 is returned.
        if (order[k] < 0 || order[k] >= count) return 0x10000u;
        if (ocr_status st = link_nodes(&matrices[order[k]])) return st;
    }
    return 0;
}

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
        // Bit 0 alone decides here, whatever other bits are set, and the origin is not tested as
        // it is in link_nodes.
        if (n->flags & 1)
            if (ocr_status st = add_best_data(n, 4)) return st;
    }
    return 0;
}
