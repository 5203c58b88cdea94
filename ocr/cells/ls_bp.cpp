// Belief propagation over the node tree of one cell matrix and the settling of its nodes.
#include "ls_bp.h"

#include "cell_matrix.h"
#include "set_records_v1.h"
#include "logical/bookingarea.h"
#include "logical/make_params.h"
#include "logical/node_info.h"
#include "logical/word_extract.h"

namespace {

// The smallest sum that normalise and leaf will divide by.
constexpr float kTiny = 1e-6f;
constexpr int kDeepest = 4096;  // a guard against a looped parent chain

// levels is how many generations evidence may cross, upwards in climb and downwards in gather. The
// 2, parent and grandparent, holds when the parameters have no block5.
struct bp {
    int32_t levels = 2;
};

// One set flag bit of whatever kind takes a set out of the calculation, so the marks made while
// settling also act on a later run.
template <class S>
bool usable(const S* s) {
    return s && s->flags == 0;
}
// A set without an extract rates 0, which cancels the products it enters.
template <class S>
float rate(const S* s) {
    return s->extract ? s->extract->rate : 0.0f;
}

// The entry flag word's bit 1 stops the climb to further ancestors.
bool stops_climb(const ls_node_info* n) { return n->def && (n->def->node_flag & 2); }

// Cost cell of node n at level k, null when the cell is not there.
const float* cell(const ls_node_info* n, int32_t k, int32_t row, int32_t column) {
    // Rows belong to the ancestor's item sets and columns to n's own sets, with a last row and a
    // last column for the empty choice. k is not checked here, so callers keep it to levels the
    // node has.
    if (!n->link_cost || !n->link_cost_rows || !n->link_cost_columns || !n->link_cost[k]) return nullptr;
    if (row < 0 || column < 0 || row >= n->link_cost_rows[k] || column >= n->link_cost_columns[k]) return nullptr;
    return &n->link_cost[k][row][column];
}
// Valid after has_level has confirmed the level; otherwise the row array may be missing.
int32_t last_row(const ls_node_info* n, int32_t k) { return n->link_cost_rows[k] - 1; }
int32_t last_column(const ls_node_info* n, int32_t k) { return n->link_cost_columns[k] - 1; }
bool has_level(const ls_node_info* n, int32_t k) {
    return n->link_cost && n->link_cost_rows && n->link_cost_columns && n->link_cost[k] && n->link_cost_rows[k] > 0 &&
           n->link_cost_columns[k] > 0;
}
// x / cost; 0 when the cell is missing.
float over(float x, const ls_node_info* n, int32_t k, int32_t row, int32_t column) {
    // Costs divide, so a dearer link passes on less: 0.5 over a cost of 2 gives 0.25.
    const float* c = cell(n, k, row, column);
    return c ? x / *c : 0.0f;
}
// Uses the corner cell of the parent's matrix, where both the parent and n make the empty choice.
float over_empty(float x, const ls_node_info* n) {
    return has_level(n, 0) ? over(x, n, 0, last_row(n, 0), last_column(n, 0)) : 0.0f;
}

// Clears the numbers of the whole subtree, because the passes add to them. Flags stay, so sets
// disabled and nodes settled earlier remain so.
void ls_bp_reset(ls_node_info* n, int depth = 0) {
    if (!n || depth > kDeepest) return;
    for (uint16_t k = 0; k < n->item_set_count; ++k)
        if (ls_item_set* s = n->item_sets[k]) s->bp_down = s->bp_up = s->certainty = 0;
    for (uint16_t k = 0; k < n->data_set_count; ++k)
        if (ls_data_set* s = n->data_sets[k]) s->bp_down = s->bp_up = s->certainty = 0;
    n->message = n->prior = n->empty_belief = 0;
    for (uint16_t c = 0; c < n->child_count; ++c) ls_bp_reset(n->children[c], depth + 1);
}

// Makes the certainties and the empty belief add up to 1: certainties 3 and 1 with empty belief 1
// become 0.6, 0.2 and 0.2. A sum below kTiny gives the whole belief to the empty choice instead of
// dividing by almost nothing.
void normalise(ls_node_info* n) {
    float sum = n->empty_belief;
    for (uint16_t k = 0; k < n->item_set_count; ++k)
        if (n->item_sets[k]) sum += n->item_sets[k]->certainty;
    for (uint16_t k = 0; k < n->item_set_count; ++k)
        if (ls_item_set* s = n->item_sets[k]) s->certainty = sum >= kTiny ? s->certainty / sum : 0.0f;
    n->empty_belief = sum >= kTiny ? n->empty_belief / sum : 1.0f;
}

// The climb from n to its ancestors, level k = 0 for the parent: it stops without a further
// ancestor, above the first level when n's definition says so or at the kept levels, and
// where n has no matrix for the level; with settled_end also after an ancestor with item sets
// and flags exactly 1. step(ancestor, k, weight) per level, the weight 0.4 times smaller each.
template <class F>
void climb(const bp& g, const ls_node_info* n, bool settled_end, F step) {
    float w = 1.0f;
    const ls_node_info* a = n->parent;
    for (int32_t k = 0; a; ++k, a = a->parent) {
        // The checks on n's flag and the level count start at k = 1, so the parent is visited
        // whatever they say, provided its matrix is there.
        if (k > 0 && (stops_climb(n) || k >= g.levels)) break;
        if (!has_level(n, k)) break;
        step(a, k, w);
        w *= 0.4f;
        // Tested after the step: the settled ancestor itself still contributes, just those above
        // it do not.
        if (settled_end && a->item_set_count > 0 && a->flags == 1) break;
    }
}

// Evidence from the ancestors into one set (column c of n).
template <class S>
void climb_down(const bp& g, const ls_node_info* n, S* set, int32_t c, bool settled_end) {
    climb(g, n, settled_end, [&](const ls_node_info* a, int32_t k, float w) {
        // Each usable ancestor set j adds rate * score * its bp_down / cost[j][c], scaled by the
        // level weight: 1 for the parent, 0.4 for the grandparent.
        for (uint16_t j = 0; j < a->item_set_count; ++j) {
            const ls_item_set* J = a->item_sets[j];
            if (usable(J)) set->bp_down += over(rate(set) * J->bp_down * set->score, n, k, j, c) * w;
        }
        // The ancestor's empty choice counts as one more source, read from the last row.
        set->bp_down += over(rate(set) * a->message * set->score, n, k, last_row(n, k), c) * w;
    });
}

// Every set's evidence from above afresh: usable sets climb, the others get none.
template <class S>
void climb_sets(const bp& g, const ls_node_info* n, S** sets, uint16_t count, bool settled_end) {
    // c is the slot number and also the matrix column, so empty slots are skipped without closing
    // the gap.
    for (uint16_t c = 0; c < count; ++c) {
        S* set = sets[c];
        if (!set) continue;
        set->bp_down = set->certainty = 0;
        if (usable(set)) climb_down(g, n, set, c, settled_end);
    }
}

// The weight of n's empty choice from the ancestors' item sets (no level weight).
void climb_message(const bp& g, ls_node_info* n, bool settled_end) {
    climb(g, n, settled_end, [&](const ls_node_info* a, int32_t k, float) {
        for (uint16_t j = 0; j < a->item_set_count; ++j) {
            const ls_item_set* J = a->item_sets[j];
            // The fixed 0.5 takes the place that rate times score has for a real set.
            if (usable(J)) n->message += over(J->bp_down * 0.5f, n, k, j, last_column(n, k));
        }
    });
}

// The two-level form: evidence from the parent's and grandparent's sets together. With one
// ancestor level kept the node has no grandparent matrix to read.
template <class S>
ocr_status two_level(const bp& g, ls_node_info* n, S** sets, uint16_t count) {
    const ls_node_info* p = n->parent;
    const ls_node_info* gp = p ? p->parent : nullptr;
    // Both matrices are required. A node without a grandparent ends here with an error, which
    // callers hand up and so stop the run.
    if (!gp || g.levels < 2 || !has_level(n, 0) || !has_level(n, 1)) return 0x10000u;
    for (uint16_t c = 0; c < count; ++c) {
        S* d = sets[c];
        if (!d) continue;
        d->bp_down = d->certainty = 0;
        for (uint16_t j = 0; j < p->item_set_count; ++j) {
            const ls_item_set* J = p->item_sets[j];
            if (!usable(J)) continue;
            for (uint16_t i = 0; i < gp->item_set_count; ++i) {
                const ls_item_set* K = gp->item_sets[i];
                const float* c1 = cell(n, 1, i, c);
                const float* c0 = cell(n, 0, j, c);
                // Multiplies each pair of parent and grandparent sets instead of adding the levels
                // up. With bp_down 0.8 and 0.5, rate 0.9, score 1 and costs 2 and 1 the pair adds
                // 0.36 / 2 = 0.18.
                if (usable(K) && c1 && c0) d->bp_down += J->bp_down * K->bp_down * rate(d) * d->score / (*c1 * *c0);
            }
        }
    }
    n->message = n->empty_belief = 0;
    // The empty choice gets weight from the pairs only while bp_flag is 1; otherwise its message
    // stays 0.
    if (n->bp_flag == 1)
        for (uint16_t j = 0; j < p->item_set_count; ++j) {
            const ls_item_set* J = p->item_sets[j];
            if (!usable(J)) continue;
            for (uint16_t i = 0; i < gp->item_set_count; ++i) {
                const ls_item_set* K = gp->item_sets[i];
                const float* c1 = cell(n, 1, i, last_column(n, 1));
                const float* c0 = cell(n, 0, j, last_column(n, 0));
                if (usable(K) && c1 && c0) n->message += J->bp_down * K->bp_down * 0.5f / (*c1 * *c0);
            }
        }
    return 0;
}

// Messages (flag false) or beliefs (true) of item set I (row i) of n from descendant c at level d.
template <class S>
void gather_sets(ls_node_info* n, ls_item_set* I, int32_t i, const ls_node_info* c, int32_t d, float x, S** sets,
                 uint16_t count, bool beliefs) {
    // The last column is the descendant's empty choice, the last row that of n. The caller has
    // checked that c has level d.
    const int32_t lc = last_column(c, d), lr = last_row(c, d);
    for (uint16_t j = 0; j < count; ++j) {
        const S* J = sets[j];
        if (!J) continue;
        if (beliefs) {
            if (usable(J)) {
                I->certainty += over(J->bp_up * I->bp_down, c, d, i, j);
                n->empty_belief += over(J->bp_up * n->message, c, d, lr, j);
            }
            I->certainty += over(c->prior * I->bp_down, c, d, i, lc) * x;
        } else {
            if (usable(J)) {
                I->bp_up += over(rate(I) * I->score * J->bp_up, c, d, i, j) * x;
                n->prior += over(J->bp_up * 0.5f, c, d, lr, j) * x;
            }
            I->bp_up += over(rate(I) * I->score * c->prior, c, d, i, lc) * x;
        }
    }
}

void gather(const bp& g, ls_node_info* n, ls_item_set* I, int32_t i, const ls_node_info* c, int32_t d, float x,
            bool beliefs) {
    if (!c || !I) return;
    // Visits deeper descendants while their level stays below g.levels. With 2 levels that is
    // children at full weight and grandchildren at 0.4, unless the child's definition stops the
    // climb.
    if (!stops_climb(c) && d + 1 < g.levels)
        for (uint16_t k = 0; k < c->child_count; ++k) gather(g, n, I, i, c->children[k], d + 1, 0.4f * x, beliefs);
    // A descendant without this matrix adds nothing itself, but its children have been gathered
    // above.
    if (!has_level(c, d)) return;
    gather_sets(n, I, i, c, d, x, c->item_sets, c->item_set_count, beliefs);
    gather_sets(n, I, i, c, d, x, c->data_sets, c->data_set_count, beliefs);
}
// Starts at level 0, where c is a direct child of n. It raises I->bp_up and n->prior, the values
// n's own ancestors read later.
void ls_bp_gather_messages(const bp& g, ls_node_info* n, ls_item_set* I, int32_t i, const ls_node_info* c) {
    gather(g, n, I, i, c, 0, 1.0f, false);
}
// The same walk for the certainties. It needs I->bp_down and n->message to be final, which callers
// see to before they go into the children.
void ls_bp_gather_beliefs(const bp& g, ls_node_info* n, ls_item_set* I, int32_t i, const ls_node_info* c) {
    gather(g, n, I, i, c, 0, 1.0f, true);
}

ocr_status ls_bp_node(const bp& g, ls_node_info* n, bool evidence, int depth);

// The children's messages and beliefs into n's item sets, then the normalisation.
ocr_status gather_children(const bp& g, ls_node_info* n, bool flag, int depth, bool interleaved) {
    for (uint16_t c = 0; c < n->child_count; ++c) {
        ls_node_info* ch = n->children[c];
        if (!ch) continue;
        // The child is run before it is read, since its bp_up and prior are the input of the
        // gathering. An error returns at once and leaves n without normalisation.
        if (ocr_status st = ls_bp_node(g, ch, flag, depth + 1)) return st;
        for (uint16_t i = 0; i < n->item_set_count; ++i) ls_bp_gather_messages(g, n, n->item_sets[i], i, ch);
        // The case in which parent and child are both empty is no item set's, so it is added here,
        // once per child.
        n->prior += over_empty(ch->prior * 0.5f, ch);
        if (!interleaved) continue;
        for (uint16_t i = 0; i < n->item_set_count; ++i) ls_bp_gather_beliefs(g, n, n->item_sets[i], i, ch);
        n->empty_belief += over_empty(ch->prior * n->message, ch);
    }
    // The non-interleaved form collects beliefs once all children have been run; the interleaved
    // one, used for the root, has done so child by child.
    for (uint16_t c = 0; !interleaved && c < n->child_count; ++c) {
        ls_node_info* ch = n->children[c];
        if (!ch) continue;
        for (uint16_t i = 0; i < n->item_set_count; ++i) ls_bp_gather_beliefs(g, n, n->item_sets[i], i, ch);
        n->empty_belief += over_empty(ch->prior * n->message, ch);
    }
    // Has to come last, as certainties still being summed would be scaled unevenly.
    normalise(n);
    return 0;
}

ocr_status leaf(const bp& g, ls_node_info* n, bool evidence) {
    // Nothing above supports this leaf: its sets get no belief and the empty choice gets all of
    // it. The message and prior stay just above zero.
    if (!evidence) {
        for (uint16_t k = 0; k < n->data_set_count; ++k)
            if (ls_data_set* d = n->data_sets[k]) d->bp_down = d->bp_up = d->certainty = 0;
        n->message = n->prior = 1e-7f;
        n->empty_belief = 1.0f;
        return 0;
    }
    // With clique_flag 1 each ancestor adds its evidence separately through climb; otherwise
    // parent and grandparent are taken in pairs, and both must exist.
    if (n->def && n->def->clique_flag == 1) {
        climb_sets(g, n, n->data_sets, n->data_set_count, true);
        n->message = 0;
        climb_message(g, n, true);
        if (n->bp_flag == 1 && n->parent) n->message += over_empty(n->parent->message * 0.5f, n);
    } else if (ocr_status st = two_level(g, n, n->data_sets, n->data_set_count)) {
        return st;
    }
    // The empty choice shares the sum with the sets: message 0.1 and bp_down 0.3 and 0.1 give an
    // empty belief of 0.2 and certainties 0.6 and 0.2.
    float sum = n->message;
    for (uint16_t k = 0; k < n->data_set_count; ++k)
        if (n->data_sets[k]) sum += n->data_sets[k]->bp_down;
    const float s = sum > kTiny ? sum : kTiny;
    n->empty_belief = n->data_set_count ? n->message / s : 1.0f;
    float up = 0;
    bool any = false;
    for (uint16_t k = 0; k < n->data_set_count; ++k) {
        ls_data_set* d = n->data_sets[k];
        if (!d) continue;
        d->certainty = d->bp_down / s;
        // What goes up rests on the set's own rate and score, not on the evidence from above,
        // which would otherwise be counted twice by the ancestors.
        if (usable(d)) any = true, d->bp_up = rate(d) * d->score, up += d->bp_up;
    }
    // Scales the upward values to a sum of 0.8, which the prior of 0.2 below completes to 1. Raw
    // values 0.9 and 0.3 become 0.6 and 0.2.
    for (uint16_t k = 0; any && up > 0 && k < n->data_set_count; ++k)
        if (ls_data_set* d = n->data_sets[k]) d->bp_up = d->bp_up / up * 0.8f;
    n->prior = 0.2f;
    return 0;
}

// Works down and then up: the node first fixes its sets' bp_down and its message, then
// gather_children runs the children, which read these, and collects their answers.
ocr_status ls_bp_node(const bp& g, ls_node_info* n, bool evidence, int depth) {
    if (depth > kDeepest) return 0x10000u;
    if (!n->child_count) return leaf(g, n, evidence);
    const int32_t matrix_flag = n->def ? n->def->matrix_flag : 0;
    const int32_t max_str = n->def ? n->def->max_str_no : 0;
    // A matrix_flag of 0 or 1 adds the ancestors up level by level; a higher one asks for the
    // paired form.
    if (evidence && matrix_flag <= 1) {
        climb_sets(g, n, n->item_sets, n->item_set_count, false);
        n->message = 0;
        if (n->bp_flag == 1) {
            climb_message(g, n, false);
            if (n->parent) n->message += over_empty(n->parent->message * 0.5f, n);
        }
    } else if (evidence) {
        if (ocr_status st = two_level(g, n, n->item_sets, n->item_set_count)) return st;
    } else {
        // Without evidence from above the sets start from their own rate times score, as at a
        // root. Either of the two low bits of upper_item suppresses this start.
        const bool low_bits = n->def && (n->def->upper_item & 3);
        for (uint16_t c = 0; c < n->item_set_count; ++c)
            if (ls_item_set* s = n->item_sets[c]) s->bp_down = usable(s) && !low_bits ? rate(s) * s->score : 0.0f;
        n->message = 0;
        // A max_str_no of 2 or more gives the empty choice full weight, 1 takes half the parent's
        // message, and 0 gives nothing.
        if (n->bp_flag == 1)
            n->message = max_str >= 2 ? 1.0f : max_str == 1 && n->parent ? n->parent->message * 0.5f : 0.0f;
    }
    // Once evidence is true it stays true for the whole subtree. Without it, the node's own sets
    // can start it, if their bp_down adds up to at least 0.0001.
    float total = 0;
    for (uint16_t c = 0; c < n->item_set_count; ++c)
        if (ls_item_set* s = n->item_sets[c]) s->bp_up = s->certainty = 0, total += s->bp_down;
    n->prior = n->empty_belief = 0;
    return gather_children(g, n, evidence || total >= 0.0001f, depth, false);
}

bp make_bp(const ls_params_v1* params) {
    bp g;
    if (params && params->block5) g.levels = params->block5->f25;
    return g;
}

// --- settling ---

bool listed(ls_node_def* const* list, uint16_t count, const ls_node_info* n) {
    // Compares node numbers, not pointers, so different definition objects with the same number
    // match. A node without a definition is in no list.
    if (!list || !n || !n->def) return false;
    for (uint16_t k = 0; k < count; ++k)
        if (list[k] && list[k]->node_no == n->def->node_no) return true;
    return false;
}
// Holds in one direction; parted asks both ways.
bool eliminates(const ls_node_info* a, const ls_node_info* b) {
    return a->def && listed(a->def->elimination_node, a->def->elimination_node_no, b);
}

// bp_flag is cleared so that a later run leaves out the terms for the empty choice that depend on
// it. Callers mark the losing sets themselves.
void settle(ls_node_info* n, float certainty, float down) {
    n->flags |= 1;
    n->chosen_score = certainty;
    n->chosen_score2 = down;
    n->bp_flag = 0;
}

// Holds the arguments of one settling call and owns none of them. run first picks the best set
// node by node and disables what collides with it, then, for a mode other than 0, settles simple
// chains and everything below settled nodes. It reads the bp_down, certainty and empty_belief that
// the propagation left.
struct settler {
    const ls_params_v1* params;
    ls_cell_matrix& m;
    const int32_t* roots;
    int32_t count;

    bool ls_bp_in_subtrees(const ls_node_info* n) const { return n && ls_nodeinfo_below_listed(&m, n, roots, count); }
    // True when the nodes compete as strangers: neither eliminates the other and n has no
    // matrix_flag. Just then may a choice in n disable a set of o.
    bool parted(const ls_node_info* n, const ls_node_info* o) const {
        return !eliminates(n, o) && !eliminates(o, n) && !(n->def && n->def->matrix_flag != 0);
    }
    void ls_bp_disable_item_collisions(ls_node_info* n, const ls_item_set* b) const {
        for (uint16_t k = 0; k < b->item_collision_count; ++k) {
            ls_item_set* c = b->item_collisions[k];
            // A missing set gives a null node, which ls_bp_in_subtrees rejects, so c is not
            // dereferenced below.
            ls_node_info* o = c ? c->node_info : nullptr;
            // Parent and child overlap by nature, so their sets are spared. The bit makes usable
            // false for every later node in this pass.
            if (ls_bp_in_subtrees(o) && parted(n, o) && o->parent != n && n->parent != o) c->flags |= 1;
        }
        for (uint16_t k = 0; k < b->data_collision_count; ++k) {
            ls_data_set* c = b->data_collisions[k];
            ls_node_info* o = c ? c->node_info : nullptr;
            // The data sets of a grandchild lie within the chosen item as well and are spared.
            const bool grandchild = o && o->parent && o->parent->parent == n;
            if (ls_bp_in_subtrees(o) && parted(n, o) && o->parent != n && !grandchild) c->flags |= 1;
        }
    }
    void ls_bp_disable_data_collisions(ls_node_info* n, const ls_data_set* b) const {
        for (uint16_t k = 0; k < b->item_collision_count; ++k) {
            ls_item_set* c = b->item_collisions[k];
            ls_node_info* o = c ? c->node_info : nullptr;
            // A data set spares the items of its own parent; unlike the item form it needs no
            // exception for children.
            if (ls_bp_in_subtrees(o) && parted(n, o) && n->parent != o) c->flags |= 1;
        }
        for (uint16_t k = 0; k < b->data_collision_count; ++k) {
            ls_data_set* c = b->data_collisions[k];
            ls_node_info* o = c ? c->node_info : nullptr;
            if (ls_bp_in_subtrees(o) && parted(n, o)) c->flags |= 1;
        }
    }
    // A stronger colliding item set outside the node's parent and grandparent.
    template <class S>
    static bool outvoted(const ls_node_info* n, const S* b) {
        const ls_node_info* p = n->parent;
        const ls_node_info* gp = p ? p->parent : nullptr;
        // Compares bp_down, the evidence from above, not certainty, and ignores the rival's flags.
        // An equal rival does not outvote.
        for (uint16_t k = 0; k < b->item_collision_count; ++k) {
            const ls_item_set* c = b->item_collisions[k];
            if (c && c->bp_down > b->bp_down && c->node_info != p && c->node_info != gp) return true;
        }
        return false;
    }
    void neighbours(ls_node_info* n) const {
        if (!n->def) return;
        for (uint16_t k = 0; k < m.node_count; ++k) {
            const ls_node_info* o = m.node_infos[k];
            // Just settled nodes named in n's foreside_cllique serve as a reference.
            if (!o || !(o->flags & 1) || !listed(n->def->foreside_cllique, n->def->foreside_cllique_no, o)) continue;
            const ls_item_set* best = nullptr;
            for (uint16_t s = 0; s < o->item_set_count; ++s) {
                const ls_item_set* x = o->item_sets[s];
                // Starting from 0.0 leaves out sets without belief, so a node may yield no
                // reference.
                if (x && x->extract && x->certainty > (best ? best->certainty : 0.0f)) best = x;
            }
            if (!best) continue;
            for (uint16_t s = 0; s < n->item_set_count; ++s) {
                ls_item_set* x = n->item_sets[s];
                if (!x || !x->extract) continue;
                const int64_t dl = int64_t(x->extract->area.left) - best->extract->area.left;
                const int64_t dt = int64_t(x->extract->area.top) - best->extract->area.top;
                const int64_t a = dl * dl, b = dt * dt;
                // Squares spare the signs: one offset must be below 30 and the other below 500.
                // Offsets 20 and 400 pass as 400 and 160000; 40 and 40 fail, as 1600 is not below
                // 900.
                if ((a < b ? a : b) < 900 && (a < b ? b : a) < 250000) {
                    // Lies above the range of 0 to 1 that normalise produces, so the set ranks
                    // before its rivals. Here the node is marked without settle, so chosen_score
                    // and bp_flag keep their values.
                    x->certainty = 1.2f;
                    n->flags |= 1;
                }
            }
        }
    }
    bool chain_blocked(const ls_item_set* it) const {
        // Both limits are in thousandths, hence the factors of 1000 below. The caller must pass a
        // set that has an extract.
        const int32_t p1 = params && params->block5 ? params->block5->f33 : 900;
        const int32_t p2 = params && params->block5 ? params->block5->f34 : 500;
        const ocr_rect& ia = it->extract->area;
        for (uint16_t k = 0; k < it->item_collision_count; ++k) {
            const ls_item_set* c = it->item_collisions[k];
            if (!usable(c) || !c->extract) continue;
            uint16_t a = 0, cov = 0;
            ls_rect_shares(ia, c->extract->area, &a, &cov);
            // With limit 900 and equal rates of 1, shares a = 500 and cov = 400 block, since
            // 360000 <= 500000; a = 400 and cov = 500 do not, since 450000 > 400000. A better rate
            // of the item raises the left side and makes blocking harder.
            if (float(cov) * float(p1) * rate(it) <= float(a) * 1000.0f * rate(c)) return true;
        }
        for (uint16_t k = 0; k < it->data_collision_count; ++k) {
            const ls_data_set* d = it->data_collisions[k];
            if (!usable(d) || !d->extract) continue;
            uint16_t a = 0, cov = 0;
            const ocr_rect& da = d->extract->area;
            ls_rect_shares(ia, da, &a, &cov);
            // Widened to 64 bits before subtracting, so that neither the differences nor the
            // products below overflow.
            const int64_t dw = int64_t(da.right) - da.left, dh = int64_t(da.bottom) - da.top;
            const int64_t iw = int64_t(ia.right) - ia.left, ih = int64_t(ia.bottom) - ia.top;
            // With limit 500, a must be at least twice cov and the data area at least twice as
            // wide or as high as the item: widths 200 and 100 meet it, as 100000 >= 100000.
            if (int64_t(a) * p2 >= int64_t(cov) * 1000 && (p2 * dw >= iw * 1000 || p2 * dh >= ih * 1000)) return true;
        }
        return false;
    }
    void ls_bp_settle_chain(ls_node_info* n, int depth) const {
        // A node whose flags are 0 or exactly 1 goes on; a higher bit ends the walk for its whole
        // branch.
        if (!n || depth > kDeepest || n->flags > 1) return;
        ls_item_set* it = nullptr;
        // No break, so the last usable set is taken when there are several.
        for (uint16_t k = 0; k < n->item_set_count; ++k)
            if (usable(n->item_sets[k])) it = n->item_sets[k];
        // The shortcut needs a node with a single leaf child that has no item sets, and an item
        // scoring above 0.7 that nothing blocks.
        const ls_node_info* only = n->child_count == 1 ? n->children[0] : nullptr;
        if (only && !only->child_count && !only->item_set_count && it && it->extract && it->score > 0.7f &&
            !chain_blocked(it)) {
            // Clears all sets, the chosen one included, before it alone gets full belief.
            for (uint16_t k = 0; k < n->item_set_count; ++k)
                if (ls_item_set* s = n->item_sets[k]) s->bp_down = s->bp_up = s->certainty = 0;
            it->bp_down = it->bp_up = it->certainty = 1.0f;
            n->flags |= 1;
            n->chosen_score = n->chosen_score2 = 1.0f;
            n->message = n->prior = n->empty_belief = 0;
            return;
        }
        // Only a node that was not settled here passes the search on to its children.
        for (uint16_t c = 0; c < n->child_count; ++c) ls_bp_settle_chain(n->children[c], depth + 1);
    }
    static void ls_bp_settle_subtree(ls_node_info* n, int depth) {
        for (uint16_t c = 0; n && depth < kDeepest && c < n->child_count; ++c) {
            ls_node_info* ch = n->children[c];
            if (!ch) continue;
            // Nodes with bit 0x08 or 0x10 keep their state, but the walk still goes on below them.
            if (!(ch->flags & 0x18)) ch->flags |= 1;
            ls_bp_settle_subtree(ch, depth + 1);
        }
    }

    ocr_status run(float t, int32_t mode) {
        // Nodes are handled in matrix order, and the sets a choice disables are already gone for
        // the nodes after it, so the order affects the result. Index 0 is left out of this pass.
        for (uint16_t k = 1; k < m.node_count; ++k) {
            ls_node_info* n = m.node_infos[k];
            if (!n || (n->flags & 8) || !ls_bp_in_subtrees(n)) continue;
            // In mode 0 a set must beat the given threshold, otherwise its own node's empty
            // choice.
            const float threshold = mode == 0 ? t : n->empty_belief;
            if (!n->data_set_count && n->item_set_count) {
                ls_item_set* b = nullptr;
                for (uint16_t s = 0; s < n->item_set_count; ++s) {
                    ls_item_set* x = n->item_sets[s];
                    // The comparison is strict, so the first of equal sets wins.
                    if (usable(x) && x->certainty > threshold && (!b || x->certainty > b->certainty)) b = x;
                }
                if (b) {
                    // Leaves the node unsettled, with its sets unmarked, so a later call can
                    // decide it.
                    if (outvoted(n, b)) continue;
                    settle(n, b->certainty, b->bp_down);
                    // Bit 2 marks sets that lost within their own node, whereas bit 1 marks those
                    // lost to a collision; usable rejects both.
                    for (uint16_t s = 0; s < n->item_set_count; ++s)
                        if (n->item_sets[s] && n->item_sets[s] != b) n->item_sets[s]->flags |= 2;
                    ls_bp_disable_item_collisions(n, b);
                } else if (mode != 0) {
                    neighbours(n);
                }
            } else if (n->data_set_count) {
                ls_data_set* b = nullptr;
                for (uint16_t s = 0; s < n->data_set_count; ++s) {
                    ls_data_set* x = n->data_sets[s];
                    if (usable(x) && x->certainty > threshold && (!b || x->certainty > b->certainty)) b = x;
                }
                if (!b || outvoted(n, b)) continue;
                bool blocked = false;
                const ls_node_def* pd = n->parent ? n->parent->def : nullptr;
                // A colliding item that belongs to a node in the parent's foreside_cllique holds
                // the choice back, however weak it is.
                for (uint16_t c = 0; pd && c < b->item_collision_count && !blocked; ++c)
                    blocked = b->item_collisions[c] &&
                              listed(pd->foreside_cllique, pd->foreside_cllique_no, b->item_collisions[c]->node_info);
                // Unlike outvoted, this compares certainties, and against data sets; a tie does
                // not block.
                for (uint16_t c = 0; c < b->data_collision_count && !blocked; ++c)
                    blocked = b->data_collisions[c] && b->data_collisions[c]->certainty > b->certainty;
                if (blocked) continue;
                settle(n, b->certainty, b->bp_down);
                for (uint16_t s = 0; s < n->data_set_count; ++s)
                    if (n->data_sets[s] && n->data_sets[s] != b) n->data_sets[s]->flags |= 2;
                ls_bp_disable_data_collisions(n, b);
            }
        }
        // Mode 0 ends with the direct choices; the passes below also settle nodes without one.
        if (mode == 0) return 0;
        for (int32_t i = 0; i < count; ++i) {
            if (roots[i] < 0 || roots[i] >= m.node_count) continue;
            ls_node_info* n = m.node_infos[roots[i]];
            if (n && !(n->flags & 8)) ls_bp_settle_chain(n, 0);
        }
        // Comes after the chains, so that the children of nodes settled there are marked too. Node
        // 0 takes part here.
        for (uint16_t k = 0; k < m.node_count; ++k) {
            ls_node_info* n = m.node_infos[k];
            if (n && (n->flags & 1) && !(n->flags & 8)) ls_bp_settle_subtree(n, 0);
        }
        return 0;
    }
};

// One set covering more than 700 thousandths of the other area is enough; the shares of several
// are not added up.
template <class S>
bool covers_much(S* const* sets, uint16_t count, const ocr_rect& other) {
    for (uint16_t k = 0; sets && k < count; ++k) {
        if (!sets[k] || !sets[k]->extract) continue;
        uint16_t of_c = 0, of_other = 0;
        ls_rect_shares(sets[k]->extract->area, other, &of_c, &of_other);
        if (of_other > 700) return true;
    }
    return false;
}

}  // namespace

// Runs the propagation for one root and its subtree. The root has no ancestors to draw on, so its
// sets start from their own rate times score and the children are gathered interleaved. An index
// out of range or an empty slot is an error.
ocr_status ls_bp_run(const ls_params_v1* params, ls_state*, ls_cell_matrix* matrix, int32_t root) {
    if (!matrix || !matrix->node_infos || root < 0 || root >= matrix->node_count || !matrix->node_infos[root])
        return 0x10000u;
    const bp g = make_bp(params);
    ls_node_info* r = matrix->node_infos[root];
    ls_bp_reset(r);
    bool evidence = false;
    for (uint16_t k = 0; k < r->item_set_count; ++k) {
        ls_item_set* s = r->item_sets[k];
        if (!s) continue;
        s->bp_down = usable(s) ? rate(s) * s->score : 0.0f;
        // One usable set is enough for the children to look for evidence above; with none they
        // start in the form without evidence.
        evidence = evidence || usable(s);
        s->bp_up = s->certainty = 0;
    }
    const int32_t max_str = r->def ? r->def->max_str_no : 0;
    // The root's empty choice gets weight 1 if max_str_no is 2 or more; else 0.2 while bp_flag is
    // 1, and 0 once settle has cleared it.
    r->message = max_str >= 2 ? 1.0f : r->bp_flag == 1 ? 0.2f : 0.0f;
    r->prior = r->empty_belief = 0;
    return gather_children(g, r, evidence, 0, true);
}

ocr_status ls_bp_run_list(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix, const int32_t* roots,
                          int32_t count) {
    if (count > 0 && !roots) return 0x10000u;
    // Stops at the first failure; the roots before it keep their results. A count of 0 needs no
    // array.
    for (int32_t k = 0; k < count; ++k)
        if (ocr_status st = ls_bp_run(params, state, matrix, roots[k])) return st;
    return 0;
}

ocr_status ls_bp_settle_inner(const ls_params_v1* params, ls_state*, ls_cell_matrix* matrix, const int32_t* roots,
                              int32_t count, float threshold, int32_t mode) {
    if (!matrix || (count > 0 && !roots)) return 0x10000u;
    // A matrix without nodes has nothing to settle and counts as success.
    if (!matrix->node_infos) return 0;
    settler s{params, *matrix, roots, count};
    return s.run(threshold, mode);
}

ocr_status ls_bp_settle_outer(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                              const int32_t* roots, int32_t count, float threshold, int32_t mode) {
    return ls_bp_settle_inner(params, state, matrix, roots, count, threshold, mode);
}

ocr_status ls_bp_match_edges(const ls_item_set* a, const ls_data_set* b, int32_t* flag) {
    if (!flag) return 0x10000u;
    *flag = 0;
    // Without both areas there is nothing to compare; the answer is 0, not an error.
    if (!a || !b || !a->extract || !b->extract) return 0;
    const ocr_rect& ra = a->extract->area;
    const ocr_rect& rb = b->extract->area;
    // Set b may start up to 99 units left of a, and some set colliding with either must largely
    // cover the other's area.
    if (int32_t(ra.left) - 100 < int32_t(rb.left) &&
        (covers_much(a->item_collisions, a->item_collision_count, rb) ||
         covers_much(a->data_collisions, a->data_collision_count, rb) ||
         covers_much(b->item_collisions, b->item_collision_count, ra) ||
         covers_much(b->data_collisions, b->data_collision_count, ra)))
        *flag = 1;
    // Overrides the test above when the gap is too wide. If a spans x 300 to 500, b's left must
    // lie from 201 to 700 for the flag to stay 1.
    if (int32_t(rb.left) > int32_t(ra.right) + 200) *flag = 0;
    return 0;
}
