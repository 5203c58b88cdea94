// Keyword connection costs of the first pipeline.
#include "ls_connecting_kwd.h"

#include <algorithm>
#include <cmath>

#include "bookingarea.h"
#include "cell_step.h"
#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "cells/ls_bp.h"
#include "make_params.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Fills the link cost matrices that nodes keep for their ancestors, then sharpens them; a lower
// cost is a stronger link. The inner walk takes the item sets cell by cell and tries sets of
// descendant nodes in the same cell, below, right, above and diagonally, while the outer walk
// pairs sets node by node without cells. Each rule judges one pair and writes its single matrix
// entry: some overwrite it, the cell-to-cell rules keep the smaller value, and a refused pair
// often leaves it as it was. The scans read what the walks wrote, so they belong after them.
constexpr float kLeast = 0.000001f;       // no cost is written below it: propagation divides by costs
constexpr float kNoLink = 1000000.0f;     // a link the scans refuse
constexpr float kFarOuter = 100000000.0f;  // the outer item-data rule's no-link cost
constexpr int32_t kCellLimit = 2000;      // distinct cells of one walk
constexpr int32_t kListLimit = 500;       // cells below, right of or above one cell
constexpr int32_t kNodeRepeats = 100;     // listings of one node number
constexpr int32_t kScanLimit = 2000;      // sets of one node in a scan
constexpr int kDeepest = 4096;            // a guard against a looped parent chain

// The values of the parameter record the rules read, with the record's own defaults.
struct knobs {
    // Ancestor levels with a cost matrix: 0 is the parent, 1 the grandparent.
    int32_t levels = 2;
    int32_t gap = 20;    // how far the other set may start before the item
    int32_t reach = 600;  // how far right of the item a datum may start
    int32_t above = 100;  // how far above the item a sub-item may end
    int32_t steps[3] = {50, 150, 250};
    int32_t contain = 500;  // per mille
    // Scales squared horizontal distances: with 48, a gap of 48 counts as 48 and a gap of 96 as
    // 192.
    float divisor = 48.0f;
    int32_t slack = 2;
    int32_t rule_gap = 50, rule_level = 10, rule_reach = 200;
};

// A missing block leaves its own defaults in place without affecting the others.
knobs knobs_of(const ls_params_v1* p) {
    knobs k;
    if (!p) return k;
    if (p->block5) {
        const ls_v1_block5& b = *p->block5;
        k.levels = b.f25, k.gap = b.f15, k.reach = b.f16, k.above = b.f26;
        k.steps[0] = b.f28, k.steps[1] = b.f29, k.steps[2] = b.f30;
        k.contain = b.f32;
    }
    // The divisor falls back to 48 unless it is positive, because the rules divide by it.
    if (p->characters) k.divisor = p->characters->f26 > 0.0f ? p->characters->f26 : 48.0f, k.slack = p->characters->f40;
    if (p->block4) k.rule_gap = p->block4->f3, k.rule_level = p->block4->f6, k.rule_reach = p->block4->f9;
    return k;
}

int32_t L(const ocr_rect& r) { return r.left; }
int32_t T(const ocr_rect& r) { return r.top; }
int32_t R(const ocr_rect& r) { return r.right; }
int32_t B(const ocr_rect& r) { return r.bottom; }
// Takes a real, so pixel distances are converted before they are multiplied and cannot overflow an
// integer.
float sq(float x) { return x * x; }

bool same_node(const ls_node_info* a, const ls_node_info* b) {
    if (a == b) return true;
    return a && b && a->def && b->def && a->def->node_no == b->def->node_no;
}
// The parent is tested for null first, because same_node would call two null pointers equal.
bool parent_is(const ls_node_info* n, const ls_node_info* p) { return n && n->parent && same_node(n->parent, p); }

template <class S>
const ocr_rect* area_of(const S* s) {
    return s && s->extract ? &s->extract->area : nullptr;
}

template <class S>
int32_t index_in(S* const* list, uint16_t count, const S* s) {
    // Compares pointers, not contents. A null list gives -1, the same as a set that is not listed.
    for (uint16_t i = 0; list && i < count; ++i)
        if (list[i] == s) return i;
    return -1;
}
// The overloads pick the list by the type of the set, which lets cost_cell serve items and data
// alike.
int32_t column_of(const ls_node_info* n, const ls_item_set* o) { return index_in(n->item_sets, n->item_set_count, o); }
int32_t column_of(const ls_node_info* n, const ls_data_set* o) { return index_in(n->data_sets, n->data_set_count, o); }

// The cost cell of O under S: O's node's matrix at S's node's level, row S, column O. Null
// when either set is not listed by its node, the level is not kept or has no matrix, or the
// cell would be an empty choice (a list that grew after the matrix was made).
template <class O>
float* cost_cell(const knobs& g, const ls_item_set* s, const O* o) {
    const ls_node_info* ns = s ? s->node_info : nullptr;
    ls_node_info* no = o ? o->node_info : nullptr;
    if (!ns || !no) return nullptr;
    // The level comes from the two nodes, so the same item set uses different matrices for its
    // children and its grandchildren.
    const int32_t k = ls_ancestor_level(ns, no);
    if (k < 0 || k >= g.levels) return nullptr;
    if (!no->link_cost || !no->link_cost_rows || !no->link_cost_columns || !no->link_cost[k]) return nullptr;
    const int32_t i = index_in(ns->item_sets, ns->item_set_count, s);
    const int32_t j = column_of(no, o);
    // The last row and the last column stand for the empty choice. With 5 rows, only rows 0 to 3
    // belong to item sets.
    if (i < 0 || j < 0 || i >= no->link_cost_rows[k] - 1 || j >= no->link_cost_columns[k] - 1) return nullptr;
    return &no->link_cost[k][i][j];
}
void set_cost(float* cell, float cost) {
    // Overwrites whatever an earlier rule left. A null cell is ignored, so callers need not test
    // the lookup.
    if (cell) *cell = cost > kLeast ? cost : kLeast;
}
// The rules that keep the smaller value turn a score into a cost.
void keep_smaller(float* cell, float e) {
    // Several cell routes can reach the same pair and the best one stays: a score of 2 over a
    // stored 0.8 gives 0.5. Scores of 0 or less are lifted first and end as a cost of about
    // 1000000.
    if (cell) *cell = std::min(*cell, 1.0f / std::max(e, kLeast));
}

const ls_node_def* def_of(const ls_node_info* n) { return n ? n->def : nullptr; }
// A node without a definition counts as 0, which the rules treat like an ordinary node.
uint16_t clique_of(const ls_node_info* n) { return def_of(n) ? def_of(n)->clique_flag : 0; }
int16_t upper_of(const ls_node_info* n) { return def_of(n) ? def_of(n)->upper_item : 0; }
bool has_foreside(const ls_node_info* n) { return def_of(n) && def_of(n)->foreside_cllique_no > 0; }

// Distance score of a step count over n: one step less when both nodes keep foreside lists.
float q(int32_t f, float n, const ls_node_info* ns, const ls_node_info* no) {
    // With n = 9, two steps score 0.6 and three steps 0.1. If both nodes have foreside lists, two
    // steps count as one and score 0.9. Larger counts turn negative, which keep_smaller catches.
    if (f > 0 && has_foreside(ns) && has_foreside(no)) --f;
    return (1.0f - sq(float(f)) / n) * 0.9f + 0.1f;
}

// An ancestor from the grandparent upwards that may hold several strings.
bool repeated_ancestor(const ls_node_info* n) {
    int depth = 0;
    // Starts at the grandparent; the direct parent is deliberately not asked.
    for (const ls_node_info* a = n && n->parent ? n->parent->parent : nullptr; a && depth < kDeepest;
         a = a->parent, ++depth)
        if (a->def && a->def->max_str_no >= 2) return true;
    return false;
}

// The first label of the data entry that has characters is a wildcard (so is an entry
// whose labels have none).
bool wildcard_first(const ls_data_set* o) {
    const ext_data_entry* e = static_cast<const ext_data_entry*>(o->keyword_entry);
    // A missing entry skips the loop and so counts as a wildcard too.
    for (int32_t l = 0; e && e->labels && l < e->label_count; ++l) {
        const ext_data_label& p = e->labels[l];
        if (!p.text || !p.text[0]) continue;
        for (int32_t c = 0; p.categories && c < p.category_count; ++c)
            if (p.categories[c] == 8) return true;
        // The first label with text decides alone; later labels are not looked at.
        return false;
    }
    return true;
}

float cell_width(const ls_item_set* s) {
    const ls_matrix_cell* c = s->cells && s->cell_count ? s->cells[0] : nullptr;
    // Without a source cell the width is 0, and its term simply vanishes from the cost.
    return c && c->source_cell ? float(R(c->source_cell->rect) - L(c->source_cell->rect)) : 0.0f;
}

// The e-areas of two item sets may overlap only when S lies mostly inside O's, level with it
// on one edge, and O's node is S's node's child; then *contained is set.
bool containment_passes(const knobs& g, const ls_item_set* s, const ls_item_set* o, bool* contained) {
    *contained = false;
    const ocr_rect& se = s->extract->e_area;
    const ocr_rect& oe = o->extract->e_area;
    // Overlap in just one direction is no conflict. The pair passes and *contained stays false.
    if (!ls_columns_overlap(se, oe) || !ls_rows_overlap(se, oe)) return true;
    uint16_t of_s = 0, of_o = 0;
    ls_rect_shares(se, oe, &of_s, &of_o);
    // An item of 100 by 20 inside one of 400 by 40 has shares 1000 and 125 per mille. It passes
    // when the left or top edges agree and O's node is the child. A share of exactly 500 fails on
    // either side.
    const bool ok = (L(se) == L(oe) || T(se) == T(oe)) && of_s > g.contain && of_o < g.contain &&
                    parent_is(o->node_info, s->node_info);
    *contained = ok;
    return ok;
}

bool ready(const ls_item_set* s) { return s && s->extract && s->node_info; }
template <class O>
bool ready(const ls_item_set* s, const O* o) {
    return ready(s) && o && o->extract && o->node_info;
}

}  // namespace

// Counts from 0 at the parent, so a node is not its own ancestor and gives -1. Nodes are compared
// by number.
int32_t ls_ancestor_level(const ls_node_info* ancestor, const ls_node_info* node) {
    if (!ancestor || !node) return -1;
    int32_t level = 0;
    for (const ls_node_info* a = node->parent; a && level < kDeepest; a = a->parent, ++level)
        if (same_node(a, ancestor)) return level;
    return -1;
}

bool ls_item_data_adjacent(const ls_params_v1* params, const ls_item_set* s, const ls_data_set* o, int32_t n) {
    if (!ready(s, o)) return false;
    const knobs g = knobs_of(params);
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& a = o->extract->area;
    const int32_t below = T(a) - B(e), right = L(a) - R(e);
    if (ls_columns_overlap(e, a) && below > 0 && below < n) return true;
    // Here n bounds the squared gap over the divisor, not the gap. With 48 and n = 50, a gap of 48
    // passes and 49 gives about 50.02 and fails; below the item, n is a plain distance.
    if (ls_rows_overlap(e, a) && right > 0 && sq(float(right)) / g.divisor < float(n)) return true;
    // A datum that begins within the item and runs on to its right is adjacent whatever n is, but
    // only for a child node. The slack lets both edges miss a little.
    return parent_is(o->node_info, s->node_info) && ls_rows_overlap(e, a) && L(a) <= R(e) && L(a) + g.slack >= L(e) &&
           R(a) + g.slack >= R(e);
}

bool ls_areas_near(const ocr_rect& s, const ocr_rect& o, int32_t n) {
    // Unlike the item-data test, both gaps are plain distances here. Areas that touch have a gap
    // of 0 and are not near.
    const int32_t below = T(o) - B(s), right = L(o) - R(s);
    return (ls_columns_overlap(s, o) && below > 0 && below < n) || (ls_rows_overlap(s, o) && right > 0 && right < n);
}

bool ls_large_item_test(const ls_item_set* s) {
    const ls_matrix_cell* c = s && s->extract && s->cells && s->cell_count ? s->cells[0] : nullptr;
    if (!c || !c->source_cell) return false;
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& cell = c->source_cell->rect;
    // More than half of the source cell in either direction is enough: 60 in a cell 100 wide is
    // large, 50 is not.
    return 2 * (R(e) - L(e)) > R(cell) - L(cell) || 2 * (B(e) - T(e)) > B(cell) - T(cell);
}

ocr_status ls_cost_same_cell_item_data(const ls_params_v1* params, ls_state*, ls_item_set* s, ls_data_set* o) {
    // A set without extract or node is passed over as a success, so one incomplete set does not
    // end a walk.
    if (!ready(s, o)) return 0;
    const knobs g = knobs_of(params);
    const ocr_rect& sa = s->extract->area;
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& a = o->extract->area;
    const int32_t l = L(a), t = T(a), r = R(a), b = B(a);
    if (T(sa) >= b) return 0;
    // An item that starts and ends right of the datum passes only when it lies wholly above it and
    // still begins within its width.
    if (L(e) > l + g.gap && R(e) > r && (B(e) > t || L(e) > r)) return 0;
    if (T(e) > t + g.gap) return 0;
    const uint16_t clique = clique_of(o->node_info);
    // Data of clique nodes are exempt from the limit to the right.
    if (clique <= 1 && l - R(e) > g.reach) return 0;
    const bool overlapped = ls_rects_overlap(e, a);
    bool w = false;
    if (overlapped) {
        // An overlapping datum is accepted only from a child node, and not when the item begins
        // both right of it and lower.
        if ((L(e) > l && T(e) > t) || !parent_is(o->node_info, s->node_info)) return 0;
        w = wildcard_first(o);
    }
    float* cell = cost_cell(g, s, o);
    // Clique nodes get one flat cost when the sets share rows or columns. Distance plays no part,
    // and a pair sharing neither is left untouched.
    if (clique > 1) {
        if (ls_columns_overlap(e, a) || ls_rows_overlap(e, a)) set_cost(cell, 0.5f);
        return 0;
    }
    // The nearest step that fits gives the cost: about 0.333, 0.357 or 0.385, and 0.5 beyond the
    // last. An overlapping wildcard counts like the nearest step.
    float cost = ls_item_data_adjacent(params, s, o, g.steps[0])   ? 1.0f / 3.0f
                 : ls_item_data_adjacent(params, s, o, g.steps[1]) ? 1.0f / 2.8f
                 : ls_item_data_adjacent(params, s, o, g.steps[2]) ? 1.0f / 2.6f
                 : overlapped && w                                 ? 1.0f / 3.0f
                                                                   : 0.5f;
    // An item that fills much of its cell binds more strongly: 0.333 becomes 0.111.
    if (ls_large_item_test(s)) cost /= 3.0f;
    // For a datum in the item's row, an item reaching past its left edge halves the cost;
    // otherwise distance raises it, and a gap of 480 with divisor 48 gives the factor 1.48.
    // Elsewhere vertical distance is not scaled down, so 100 units lower alone double the cost.
    if (ls_rows_overlap(sa, a) && L(e) < l + g.slack)
        cost *= R(e) > l ? 0.5f : sq(float(l - R(sa))) / g.divisor / 10000.0f + 1.0f;
    else
        cost *= (sq(float(l - L(sa))) / g.divisor + sq(cell_width(s) / g.divisor) + sq(float(t - T(sa)))) / 10000.0f +
                1.0f;
    set_cost(cell, cost);
    return 0;
}

ocr_status ls_cost_same_cell_item_item(const ls_params_v1* params, ls_state*, ls_item_set* s, ls_item_set* o) {
    if (!ready(s, o)) return 0;
    const knobs g = knobs_of(params);
    const ocr_rect& sa = s->extract->area;
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& oe = o->extract->e_area;
    float* cell = cost_cell(g, s, o);
    if (T(sa) < B(o->extract->area)) {
        // O may begin at most the allowed gap left of S or above it.
        if (L(oe) + g.gap < L(e) || T(oe) + g.gap < T(e)) return 0;
        bool contained = false;
        if (!containment_passes(g, s, o, &contained)) return 0;
        // Near or contained items cost a bit less than half of what distant ones do, 0.076 against
        // 0.167.
        float cost = ls_areas_near(sa, o->extract->area, g.steps[0]) || contained ? 0.0757576f : 1.0f / 6.0f;
        if (ls_large_item_test(s)) cost /= 3.0f;
        set_cost(cell, cost);
    } else if ((upper_of(o->node_info) & 3) && L(oe) + g.gap >= L(e) && B(oe) + g.gap >= T(e)) {
        // O ends above S, which is allowed only for nodes with an upper-item bit and within the
        // gap. The cost of about 0.045 is below that of a near item underneath.
        set_cost(cell, 1.0f / 22.0f);
    }
    return 0;
}

namespace {

// Which edges of O's cell C agree with S's cell A along the rows (across: columns).
struct edges {
    // When first and end both hold, beyond is false, since C then covers exactly the span of A.
    bool first, end, beyond;
};
edges rows_of(const ls_matrix_cell* a, const ls_matrix_cell* c) {
    return {c->start_y == a->start_y, c->end_y == a->end_y, c->start_y < a->start_y || c->end_y > a->end_y};
}
edges columns_of(const ls_matrix_cell* a, const ls_matrix_cell* c) {
    return {c->start_x == a->start_x, c->end_x == a->end_x, c->start_x < a->start_x || c->end_x > a->end_x};
}

// The right (across false) and below (across true) item-data rules.
ocr_status cell_item_data(const ls_params_v1* params, const ls_cell_matrix* m, const ls_matrix_cell* a,
                          const ls_matrix_cell* c, ls_item_set* s, ls_data_set* o, bool below) {
    if (!ready(s, o) || !a || !c) return 0;
    const knobs g = knobs_of(params);
    int16_t f = 0;
    // The step count runs along the direction of the link, while the edges compared below run
    // across it.
    if (ocr_status st = below ? ls_cell_step_distance_y(m, a, c, &f) : ls_cell_step_distance_x(m, a, c, &f)) return st;
    const ocr_rect& sa = s->extract->area;
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& oa = o->extract->area;
    float e_score;
    if (clique_of(o->node_info) < 2) {
        const int32_t reach = below ? B(oa) - B(sa) : R(oa) - R(sa);
        // The first term only breaks ties: a reach of 400 adds 0.0096, while the step score moves
        // by tenths.
        e_score = float(10000 - reach) / 1000000.0f + q(f, 9.0f, s->node_info, o->node_info);
        const edges k = below ? columns_of(a, c) : rows_of(a, c);
        if (k.first)
            e_score *= k.end ? 1.4f : 1.2f;
        else if (k.end)
            e_score *= 1.2f;
        // The sets side by side (right) or one over the other (below).
        const bool level = below ? (L(e) < R(oa) && L(oa) < R(e)) : (T(e) < B(oa) && T(oa) < B(e));
        // A full example for a datum one step to the right, reach 400, same rows and level: 0.9096
        // times 1.4, 1.1, 1.2 and 1.1 is about 1.85, a cost of about 0.54.
        if (!below && (k.first || k.end) && level) e_score *= 1.1f;
        if (k.beyond) {
            e_score /= 2.3f;
            // Makes up for the division above: a level datum in a larger cell ends at about 1.09
            // times its score, one that is not level at 0.43 times.
            if (level) e_score *= 2.5f;
        } else {
            e_score *= 1.2f;
            if (!below && level) e_score *= 1.1f;
        }
        if (repeated_ancestor(o->node_info)) e_score *= 1.5f;
    } else {
        // With n = 1000 three steps still score about 0.99, so clique members are linked over long
        // distances. Edges are not looked at.
        e_score = q(f, 1000.0f, s->node_info, o->node_info);
    }
    keep_smaller(cost_cell(g, s, o), e_score);
    return 0;
}

ocr_status cell_item_item(const ls_params_v1* params, const ls_cell_matrix* m, const ls_matrix_cell* a,
                          const ls_matrix_cell* c, ls_item_set* s, ls_item_set* o, bool below) {
    if (!ready(s, o) || !a || !c) return 0;
    const knobs g = knobs_of(params);
    int16_t f = 0;
    if (ocr_status st = below ? ls_cell_step_distance_y(m, a, c, &f) : ls_cell_step_distance_x(m, a, c, &f)) return st;
    float e_score;
    if (clique_of(o->node_info) < 2) {
        // Items may lie farther off than data: three steps score about 0.83 here against 0.1
        // there, and 0.1 is reached only at seven.
        e_score = q(f, 49.0f, s->node_info, o->node_info);
        const edges k = below ? columns_of(a, c) : rows_of(a, c);
        // One shared edge earns nothing here. Both edges one step away give 0.98 times 4.2 and
        // 3.6, about 14.8, so the cost is near 0.067.
        if (k.first && k.end) e_score *= 4.2f;
        e_score = k.beyond ? e_score / 2.3f : e_score * 3.6f;
    } else {
        e_score = q(f, 1000.0f, s->node_info, o->node_info);
    }
    keep_smaller(cost_cell(g, s, o), e_score);
    return 0;
}

}  // namespace

// This entry and the three after it differ only in the shared body they use and its direction:
// right compares rows and horizontal steps, below compares columns and vertical steps.
ocr_status ls_cost_right_item_data(const ls_params_v1* params, ls_state*, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_data_set* o) {
    return cell_item_data(params, matrix, a, c, s, o, false);
}
ocr_status ls_cost_below_item_data(const ls_params_v1* params, ls_state*, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_data_set* o) {
    return cell_item_data(params, matrix, a, c, s, o, true);
}
ocr_status ls_cost_right_item_item(const ls_params_v1* params, ls_state*, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_item_set* o) {
    return cell_item_item(params, matrix, a, c, s, o, false);
}
ocr_status ls_cost_below_item_item(const ls_params_v1* params, ls_state*, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_item_set* o) {
    return cell_item_item(params, matrix, a, c, s, o, true);
}

ocr_status ls_cost_above_item_item(const ls_params_v1* params, ls_state*, const ls_matrix_cell* a,
                                   const ls_matrix_cell* c, ls_item_set* s, ls_item_set* o, int32_t) {
    if (!ready(s, o) || !a || !c) return 0;
    // Stays the score for clique nodes. No step count enters this rule, because the caller has
    // already limited how far up it looks.
    float e_score = 0.999424f;
    if (clique_of(o->node_info) < 2) {
        const edges k = columns_of(a, c);
        // Equal columns end at about 6.52, a cost of 0.153. Inside A's columns the cost is 0.84,
        // beyond them with one edge shared 0.92, and beyond them with none 2.33.
        const float g = k.first && k.end ? 5.435347f : 0.9882449f;
        if (k.beyond)
            e_score = !k.first && !k.end ? g / 2.3f : 1.1f * g;
        else
            e_score = 1.2f * g;
    }
    keep_smaller(cost_cell(knobs_of(params), s, o), e_score);
    return 0;
}

ocr_status ls_cost_outer_item_item(const ls_params_v1* params, ls_state* state, ls_item_set* s, ls_item_set* o) {
    if (!ready(s, o)) return 0;
    const knobs g = knobs_of(params);
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& oe = o->extract->e_area;
    float* cell = cost_cell(g, s, o);
    if (T(e) < B(oe)) {
        if (L(oe) + g.gap < L(e) || T(oe) + g.gap < T(e)) return 0;
        bool contained = false;
        if (!containment_passes(g, s, o, &contained)) return 0;
        // Near or contained gives about 0.227, and there is no further discount for a large item
        // as in the same-cell rule.
        set_cost(cell, ls_areas_near(s->extract->area, o->extract->area, g.steps[0]) || contained ? 1.0f / 4.4f
                                                                                                    : 0.5f);
    } else {
        // Without a known character height this is 0, and then only an O that begins left of S can
        // pass the width test below.
        const int32_t height = state && state->char_height ? int32_t(*state->char_height) : 0;
        // With characters 20 high, O may begin less than 200 right of S. It may end above S by at
        // most the separate above limit.
        if ((upper_of(o->node_info) & 3) && L(oe) + g.gap >= L(e) && L(oe) - L(e) < 10 * height &&
            B(oe) + g.above >= T(e))
            set_cost(cell, 1.0f / 22.0f);
    }
    return 0;
}

ocr_status ls_find_rule_below(const ocr_rect& area, const ocr_document_structure* document,
                              const ocr_doc_block** rule, const ls_params_v1* params, ls_state*) {
    // No line found is a success with a null result. Only a missing result pointer is refused.
    if (!rule) return 0x10000u;
    *rule = nullptr;
    if (!document || !document->blocks) return 0;
    const int32_t reach = knobs_of(params).rule_reach;
    for (uint32_t i = 0; i < document->block_count; ++i) {
        const ocr_doc_block* k = document->blocks[i];
        if (!k || k->kind != 4 || !ls_columns_overlap(area, k->rect)) continue;
        const int32_t gap = T(k->rect) - B(area);
        // Keeps the highest line whatever the order of the blocks. This runs before the character
        // scan, so lines that cannot win cost no scan.
        if (gap < 0 || gap >= reach || (*rule && T(k->rect) >= T((*rule)->rect))) continue;
        // A character between the area and the line separates them.
        const int32_t x0 = std::max(L(area), L(k->rect)), x1 = std::min(R(area), R(k->rect));
        bool parted = false;
        for (uint32_t c = 0; document->chars && c < document->char_count && !parted; ++c) {
            const ocr_doc_char* ch = document->chars[c];
            // Characters whose right or bottom is 0 have no usable place and do not separate.
            if (!ch || !ch->rect.right || !ch->rect.bottom) continue;
            // Only a character wholly inside the shared columns and wholly between area and line
            // separates them. One that sticks out sideways does not.
            parted = L(ch->rect) >= x0 && R(ch->rect) <= x1 && T(ch->rect) >= B(area) && B(ch->rect) <= T(k->rect);
        }
        if (!parted) *rule = k;
    }
    return 0;
}

ocr_status ls_cost_outer_item_data(const ocr_document_structure* document, const ls_params_v1* params,
                                   ls_state* state, ls_item_set* s, ls_data_set* o) {
    if (!ready(s, o)) return 0;
    const knobs g = knobs_of(params);
    float* cell = cost_cell(g, s, o);
    // Without an entry to write, the scans over blocks and characters below would be wasted.
    if (!cell) return 0;
    const ocr_rect& sa = s->extract->area;
    const ocr_rect& e = s->extract->e_area;
    const ocr_rect& oa = o->extract->area;
    const int32_t l = L(oa), t = T(oa), r = R(oa), b = B(oa);
    // Strong sets make cheap links, since most costs below are divided by d. Four factors of 0.1
    // give exactly 1.
    const float d = s->score * o->score * s->extract->rate * o->extract->rate * 10000.0f;
    // A set of score or rate 0 cannot be linked (the costs below would divide by it).
    if (!(d > 0.0f) || !std::isfinite(d)) {
        set_cost(cell, kFarOuter);
        return 0;
    }
    // The starting value is also the result for any arrangement not named below, so a pair with an
    // entry is written either way.
    float cost = kFarOuter;
    if (t < B(e) && T(e) < b) {
        if (R(e) < l) {
            int32_t match = 0;
            if (ocr_status st = ls_bp_match_edges(s, o, &match)) return st;
            const ocr_doc_block* under_s = nullptr;
            const ocr_doc_block* under_o = nullptr;
            // The line searches go over blocks and characters, so they run only when the edges do
            // not settle the matter.
            if (!match) {
                if (ocr_status st = ls_find_rule_below(sa, document, &under_s, params, state)) return st;
                if (ocr_status st = ls_find_rule_below(oa, document, &under_o, params, state)) return st;
            }
            // A gap of 48 gives 48 with the default divisor. Matching edges cap this at 1, so such
            // a pair stays cheap over any distance.
            const float run = sq(float(l - R(sa))) / g.divisor;
            if (match)
                cost = std::min(std::max(run, 0.01f), 1.0f) / d;
            else if (under_s && under_o &&
                     (under_s == under_o || (L(under_o->rect) > R(under_s->rect) + g.rule_gap &&
                                             std::abs(T(under_o->rect) - T(under_s->rect)) < g.rule_level)))
                cost = 0.001f;
            else
                cost = run / d;
        } else if (L(e) - g.slack <= l && R(e) < r) {
            // The datum begins within the item or touches its right edge and runs on beyond it.
            cost = 0.01f / d;
        }
    } else if (l < R(e) && L(e) < r) {
        // Below in the same columns the squared gap is not scaled: 10 lower costs 100 over d. A
        // datum above keeps the no-link cost.
        if (B(e) < t) cost = sq(float(t - B(e))) / d;
    } else if (R(e) < l && B(e) < t) {
        // Diagonally, horizontal distance counts more than in a row. With divisor 48 it is divided
        // by 5.33 before squaring, so 48 right and 10 lower give 81 + 100 = 181 over d.
        cost = (sq(float(l - L(e)) / (g.divisor / 9.0f)) + sq(float(t - B(e)))) / d;
    }
    set_cost(cell, cost);
    return 0;
}

namespace {

// ---- The nested walk.

struct cell_list {
    const ls_matrix_cell* at[kListLimit];
    int32_t count = 0;
    bool holds(const ls_matrix_cell* c) const {
        for (int32_t i = 0; i < count; ++i)
            if (at[i] == c) return true;
        return false;
    }
    // false when the list would pass its limit.
    bool add(const ls_matrix_cell* c) {
        // A cell already held is a success even when the list is full, so only a new cell can
        // exceed the limit.
        if (holds(c)) return true;
        if (count == kListLimit) return false;
        at[count++] = c;
        return true;
    }
};

// Columns x0 up to x1 and rows y0 up to y1, with both ends left out.
struct box {
    uint32_t x0, y0, x1, y1;
};
box unpack(uint32_t first, uint32_t end, const ls_cell_matrix* m) {
    // The low half of each word is the column and the high half the row: 0x00030002 means column
    // 2, row 3. Only the ends are cut to the matrix; a start beyond them gives an empty loop.
    box b{first & 0xFFFFu, first >> 16, end & 0xFFFFu, end >> 16};
    b.x1 = std::min<uint32_t>(b.x1, m->end_x);
    b.y1 = std::min<uint32_t>(b.y1, m->end_y);
    return b;
}
const ls_matrix_cell* at(const ls_cell_matrix* m, uint32_t row, uint32_t column) {
    // Row and column must lie inside the matrix. Missing rows and empty subcells give null.
    const ls_subcell* s = m->subcell_grid[row] ? m->subcell_grid[row][column] : nullptr;
    return s ? s->cell : nullptr;
}
bool placed(const ls_matrix_cell* c) { return c && c->placed; }

// The cells around A: below in its columns, right in its rows, and above, each column walked
// up until its third change of cell (list 1 the first cells met, list 2 the first two).
struct around {
    // The two lists of cells above overlap: whatever the first holds is in the second too.
    cell_list below, right, above1, above2;
};
ocr_status collect_around(const ls_cell_matrix* m, const ls_matrix_cell* a, const box& area, around& w) {
    // Takes all placed cells down to the end of the area, not just the nearest. The step count of
    // the rules judges the distance later.
    for (uint32_t x = a->start_x; x < a->end_x && x < area.x1; ++x)
        for (uint32_t y = a->end_y; y < area.y1; ++y)
            if (const ls_matrix_cell* c = at(m, y, x); placed(c) && c != a && !w.below.add(c)) return 1;
    for (uint32_t y = a->start_y; y < a->end_y && y < area.y1; ++y)
        for (uint32_t x = a->end_x; x < area.x1; ++x)
            if (const ls_matrix_cell* c = at(m, y, x); placed(c) && c != a && !w.right.add(c)) return 1;
    for (uint32_t x = a->start_x; x < a->end_x && x < area.x1; ++x) {
        int32_t step = 0;
        const ls_matrix_cell* before = a;
        // The row is signed because a cell in row 0 starts this loop at -1, which an unsigned
        // counter would turn into a huge row.
        for (int32_t y = int32_t(a->start_y) - 1; y >= int32_t(area.y0); --y) {
            const ls_matrix_cell* c = at(m, uint32_t(y), x);
            // A gap without a cell is a change as well. Going up from A over X, X, Y and Z, X is
            // step 1 and enters both lists, Y is step 2 and enters the second, and Z ends the
            // column.
            if (c != before) ++step, before = c;
            if (step >= 3) break;
            if (!placed(c)) continue;
            if (step == 1 && !w.above1.add(c)) return 1;
            if (!w.above2.add(c)) return 1;
        }
    }
    return 0;
}

// True at any depth. Levels without a matrix are sorted out later, when cost_cell returns null.
bool below_node(const ls_node_info* ancestor, const ls_node_info* n) { return ls_ancestor_level(ancestor, n) >= 0; }

int32_t listings(const uint16_t* nodes, int32_t count, const ls_node_info* n) {
    if (!n->def || !nodes) return 0;
    int32_t k = 0;
    // Counts repeats of the number, which the walks use only to refuse a list with 100 or more of
    // them.
    for (int32_t i = 0; i < count; ++i) k += nodes[i] == n->def->node_no;
    return k;
}

struct walk {
    const ls_params_v1* params;
    ls_state* state;
    ls_cell_matrix* m;
    box area;
    const uint16_t* nodes;
    int32_t count;
};

template <class Rule>
ocr_status for_data(const ls_matrix_cell* c, const ls_node_info* ns, Rule rule) {
    // Stops at the first status that is not 0 and hands it on, so one failing rule ends the whole
    // walk.
    for (int16_t i = 0; c->data_sets && i < c->data_set_count; ++i)
        if (ls_data_set* o = c->data_sets[i]; o && below_node(ns, o->node_info))
            if (ocr_status st = rule(o)) return st;
    return 0;
}
template <class Rule>
ocr_status for_items(const ls_matrix_cell* c, const ls_node_info* ns, Rule rule) {
    for (int16_t i = 0; c->item_sets && i < c->item_set_count; ++i)
        if (ls_item_set* o = c->item_sets[i]; o && below_node(ns, o->node_info))
            if (ocr_status st = rule(o)) return st;
    return 0;
}

bool diagonal(const ocr_rect& se, const ocr_rect& oe) {
    // Just two corners count: O left of S and lower, or O right of S and higher. Lower right and
    // upper left do not.
    return (R(oe) < L(se) && B(se) < T(oe)) || (R(se) < L(oe) && B(oe) < T(se));
}

ocr_status ls_connect_cell(const walk& w, const ls_matrix_cell* a, around& near, bool& near_ready) {
    const ls_cell_matrix* m = w.m;
    const knobs g = knobs_of(w.params);
    for (int16_t k = 0; a->item_sets && k < a->item_set_count; ++k) {
        ls_item_set* s = a->item_sets[k];
        if (!ready(s)) continue;
        const ls_node_info* ns = s->node_info;
        if (listings(w.nodes, w.count, ns) >= kNodeRepeats) return 0x10000u;
        // The same-cell rules overwrite, so they come before the cell-to-cell rules, which keep
        // the smaller value. The other way round a better cost already found would be lost.
        if (ocr_status st = for_data(a, ns, [&](ls_data_set* o) {
                return ls_cost_same_cell_item_data(w.params, w.state, s, o);
            }))
            return st;
        if (ocr_status st = for_items(a, ns, [&](ls_item_set* o) {
                return ls_cost_same_cell_item_item(w.params, w.state, s, o);
            }))
            return st;
        // Collected once per cell, at its first usable item set, so cells without items cost no
        // search.
        if (!near_ready) {
            if (ocr_status st = collect_around(m, a, w.area, near)) return st;
            near_ready = true;
        }
        for (int32_t i = 0; i < near.below.count; ++i) {
            const ls_matrix_cell* c = near.below.at[i];
            if (ocr_status st = for_data(c, ns, [&](ls_data_set* o) {
                    return ls_cost_below_item_data(w.params, w.state, m, a, c, s, o);
                }))
                return st;
            if (ocr_status st = for_items(c, ns, [&](ls_item_set* o) {
                    return ls_cost_below_item_item(w.params, w.state, m, a, c, s, o);
                }))
                return st;
        }
        for (int32_t i = 0; i < near.right.count; ++i) {
            const ls_matrix_cell* c = near.right.at[i];
            if (ocr_status st = for_data(c, ns, [&](ls_data_set* o) {
                    return ls_cost_right_item_data(w.params, w.state, m, a, c, s, o);
                }))
                return st;
            if (ocr_status st = for_items(c, ns, [&](ls_item_set* o) {
                    return ls_cost_right_item_item(w.params, w.state, m, a, c, s, o);
                }))
                return st;
        }
        // The mode is also the bit tested in upper_item: bit 1 allows the first cell above, bit 2
        // the first two.
        for (int32_t mode = 1; mode <= 2; ++mode) {
            const cell_list& list = mode == 1 ? near.above1 : near.above2;
            for (int32_t i = 0; i < list.count; ++i) {
                const ls_matrix_cell* c = list.at[i];
                if (ocr_status st = for_items(c, ns, [&](ls_item_set* o) -> ocr_status {
                        if (!(upper_of(o->node_info) & mode)) return 0;
                        return ls_cost_above_item_item(w.params, w.state, a, c, s, o, mode);
                    }))
                    return st;
            }
        }
        // Matrix items of a child node lying diagonally to S.
        for (uint16_t i = 0; m->item_sets && i < m->item_set_count; ++i) {
            ls_item_set* o = m->item_sets[i];
            // The cells play no part here: any open item set of the matrix qualifies if its node
            // is a matrix node and a direct child.
            if (!ready(s, o) || o->flags != 0 || !def_of(o->node_info) || !def_of(o->node_info)->matrix_flag ||
                !parent_is(o->node_info, ns) || !diagonal(s->extract->e_area, o->extract->e_area))
                continue;
            float* cell = cost_cell(g, s, o);
            // Written outright after the cell rules, so it replaces even a smaller cost they left.
            if (cell) *cell = 0.8f;
        }
    }
    return 0;
}

}  // namespace

ocr_status ls_connect_keywords_inner(const ls_params_v1* params, ls_state* state, ls_cell_matrix* m,
                                     uint32_t area_first, uint32_t area_end, uint32_t region_first,
                                     uint32_t region_end, const uint16_t* nodes, int32_t count) {
    if (!m) return 0x10000u;
    if (!m->subcell_grid) return 0;
    // The region chooses the cells whose items are taken up, and the area limits how far their
    // neighbours are sought.
    const walk w{params, state, m, unpack(area_first, area_end, m), nodes, count};
    const box region = unpack(region_first, region_end, m);
    const ls_matrix_cell* seen[kCellLimit];
    int32_t seen_count = 0;
    for (uint32_t y = region.y0; y < region.y1; ++y)
        for (uint32_t x = region.x0; x < region.x1; ++x) {
            const ls_matrix_cell* a = at(m, y, x);
            // A cell spanning columns is caught cheaply by its left neighbour. One spanning rows
            // comes up again in the next row and is caught by the list.
            if (!placed(a) || (x > region.x0 && at(m, y, x - 1) == a)) continue;
            bool known = false;
            for (int32_t i = 0; i < seen_count && !known; ++i) known = seen[i] == a;
            if (known) continue;
            // The walk keeps 2000 cells; one more ends it before it is taken up.
            if (seen_count == kCellLimit) return 0x10000u;
            seen[seen_count++] = a;
            // Fresh lists for each cell; those of the cell before would bring in foreign
            // neighbours.
            around near;
            bool near_ready = false;
            if (ocr_status st = ls_connect_cell(w, a, near, near_ready)) return st;
        }
    return 0;
}

ocr_status ls_connect_keywords_outer(const ocr_document_structure* document, const ls_params_v1* params,
                                     ls_state* state, ls_cell_matrix* m, const uint16_t* nodes, int32_t count) {
    if (!m) return 0x10000u;
    const knobs g = knobs_of(params);
    for (uint16_t x = 0; m->node_infos && x < m->node_count; ++x) {
        const ls_node_info* X = m->node_infos[x];
        for (uint16_t k = 0; X && X->item_sets && k < X->item_set_count; ++k) {
            ls_item_set* s = X->item_sets[k];
            if (!ready(s)) continue;
            if (listings(nodes, count, s->node_info) >= kNodeRepeats) return 0x10000u;
            for (uint16_t y = 0; y < m->node_count; ++y) {
                const ls_node_info* Y = m->node_infos[y];
                const int32_t level = ls_ancestor_level(s->node_info, Y);
                // Levels without a matrix are skipped before their sets are walked. A null Y gives
                // level -1 and stops here too.
                if (!Y || level < 0 || level >= g.levels) continue;
                for (uint16_t j = 0; Y->data_sets && j < Y->data_set_count; ++j)
                    if (ocr_status st = ls_cost_outer_item_data(document, params, state, s, Y->data_sets[j]))
                        return st;
                for (uint16_t j = 0; Y->item_sets && j < Y->item_set_count; ++j)
                    if (ocr_status st = ls_cost_outer_item_item(params, state, s, Y->item_sets[j])) return st;
            }
        }
    }
    return 0;
}

namespace {

// ---- Link sharpening.

struct sharpening {
    float good;  // a link below it is good
    float kept;  // the one good link becomes this
    bool raise_single;
};

struct one_set {
    // Points into the set itself, so the scores can be raised after sorting without looking the
    // sets up again.
    float* score;
    int32_t top;
    int32_t index;
};

template <class S>
bool usable_at(S* const* sets, uint16_t count, int32_t i) {
    // Only sets at flags 0 take part, both as columns and as ancestor rows.
    return sets && i < count && sets[i] && sets[i]->flags == 0;
}

// Calls f(level matrix, row) for every level's usable item set rows of the ancestor.
template <class F>
void for_rows(const ls_node_info* n, int32_t levels, F f) {
    const ls_node_info* a = n->parent;
    // The level and the ancestor advance together, also when a level has no matrix and is skipped.
    // Otherwise later matrices would be read with the wrong ancestor's item sets.
    for (int32_t k = 0; a && k < levels; ++k, a = a->parent) {
        if (!n->link_cost || !n->link_cost_rows || !n->link_cost_columns || !n->link_cost[k]) continue;
        // The last row is the empty choice and is not handed out.
        for (uint16_t r = 0; r < a->item_set_count && r + 1 < n->link_cost_rows[k]; ++r)
            if (usable_at(a->item_sets, a->item_set_count, r)) f(k, n->link_cost[k][r]);
    }
}

ocr_status sharpen(const ls_params_v1* params, ls_cell_matrix* m, const sharpening& how) {
    if (!m) return 0x10000u;
    const int32_t levels = knobs_of(params).levels;
    one_set singles[kScanLimit];
    for (uint16_t i = 0; m->node_infos && i < m->node_count; ++i) {
        ls_node_info* n = m->node_infos[i];
        // A node without a parent has no links to sharpen.
        if (!n || !n->parent) continue;
        // A node with any item sets is judged by those alone; its data sets count only when it has
        // none.
        const bool items = n->item_set_count > 0;
        const int32_t columns = items ? n->item_set_count : n->data_set_count;
        if (columns > kScanLimit) return 1;
        int32_t found = 0;
        for (int32_t c = 0; c < columns; ++c) {
            const bool usable = items ? usable_at(n->item_sets, n->item_set_count, c)
                                      : usable_at(n->data_sets, n->data_set_count, c);
            if (!usable) continue;
            int32_t good = 0;
            // Counts over all levels together, so a good link to the parent and one to the
            // grandparent make two.
            for_rows(n, levels, [&](int32_t k, float* row) {
                if (c + 1 < n->link_cost_columns[k] && row[c] < how.good) ++good;
            });
            // With none or several good links the column stays as it is, because the choice is
            // still open.
            if (good != 1) continue;
            for_rows(n, levels, [&](int32_t k, float* row) {
                // With the inner limits, a column of 0.08, 0.3 and 0.5 becomes 0.1, 1000000 and
                // 1000000. The good link may rise slightly, yet it is the only one left.
                if (c + 1 < n->link_cost_columns[k]) row[c] = row[c] < how.good ? how.kept : kNoLink;
            });
            float* score = items ? &n->item_sets[c]->score : &n->data_sets[c]->score;
            // Without an extract the top counts as 0 and sorts near the front.
            const ext_word_extract* x = items ? n->item_sets[c]->extract : n->data_sets[c]->extract;
            singles[found++] = one_set{score, x ? int32_t(x->area.top) : 0, c};
        }
        if (found == 1 && how.raise_single) *singles[0].score *= 10.0f;
        if (found >= 2) {
            // By top; of equal tops the later-listed set goes first.
            std::sort(singles, singles + found, [](const one_set& a, const one_set& b) {
                // The index settles equal tops, so the order does not depend on how the sort
                // treats equal elements.
                return a.top != b.top ? a.top < b.top : a.index > b.index;
            });
            // The uppermost set gains the most: three sets get the factors 15.625, 6.25 and 2.5.
            for (int32_t p = 0; p < found; ++p) *singles[p].score *= std::pow(2.5f, float(found - p));
        }
    }
    return 0;
}

}  // namespace

ocr_status ls_connect_keywords_scan_inner(const ls_params_v1* params, ls_state*, ls_cell_matrix* matrix) {
    // Of the same-cell item costs, 0.076 for near items counts as good and 0.167 for distant ones
    // does not. A node with one such set has its score raised tenfold.
    return sharpen(params, matrix, sharpening{0.15f, 0.1f, true});
}

ocr_status ls_connect_keywords_scan_outer(const ls_params_v1* params, const ls_node_strings*,
                                          ls_cell_matrix* matrix) {
    // The limits are far lower because the outer costs are divided by the set scores. A single set
    // keeps its score here; only two or more are raised.
    return sharpen(params, matrix, sharpening{0.001f, 0.0001f, false});
}
