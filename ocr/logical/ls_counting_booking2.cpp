// Member costs of the second pipeline.
#include "ls_counting_booking2.h"

#include <algorithm>

#include "bookingarea.h"
#include "cell_step.h"
#include "cells/cell_matrix.h"
#include "cells/doc_view.h"
#include "convert_record.h"
#include "keyword_checks.h"
#include "logical_alloc.h"
#include "logical_services.h"

namespace {

// The document cell of a keyword's first area, as the area step located it in the matrices.
const ocr_doc_area* first_document_cell(const ls_keyword* k) {
    // Only slot 0 is looked at. An empty first slot yields null even if later areas were located,
    // so a keyword with areas can still have no document cell.
    return k->area_cells && k->area_count > 0 && k->area_cells[0] ? k->area_cells[0]->source_cell : nullptr;
}

// Lower costs are better here: the distance rules below take a minimum with the reciprocal of a
// pixel gap, so 0.1 ranks like a gap of 10.
constexpr float kAccepted = 0.1f;
constexpr float kRejected = 1000000.0f;
// Separates booked from rejected members at the end of ls_counting_booking2_params. Floats of this
// size step by 0.0625, so the limit is stored as 999999.875 and stays below kRejected; raising it
// by much more than a tenth would let rejected members count as booked.
constexpr float kBookedLimit = 999999.9f;
// The largest int16_t value, so std::min over several step counts drops it as soon as one real
// path exists, and it fails the upper limits on steps.
constexpr int16_t kNoPath = 0x7FFF;

// A nonzero flag on either the set or its keyword takes the set out of judging and of most scoring
// steps. The null tests come first, so callers may pass a pointer straight from a list.
bool usable(const ls_set* s) { return s && s->state.flags == 0 && s->keyword && s->keyword->flags == 0; }
// Type 0 of the meta node marks an item node. The cost pass treats other types as data, while the
// initial scores accept only types 0 and 1.
bool item_node(const ls_conv_node* n) { return n && n->meta_node && n->meta_node->type == 0; }
const ls_conv_node* node_of(const ls_set* s) { return s && s->level ? s->level->node : nullptr; }

// The bounds a member's test reads, at the page resolution.
struct bounds {
    // Zero is also what a keyword without a position attribute gets. With zero gaps neither
    // position test can accept: a right or lower edge would have to lie before the ancestor's left
    // or top, so the member's cost stays as it was.
    int32_t r1 = 0, r2 = 0, d1 = 0, d2 = 0;  // position gaps
    int32_t overlap_flags = 0, backward = 0, horizontal = 0, vertical = 0;  // step limits are not pixels
    int32_t b1 = 0, b2 = 0, b3 = 0, q1 = 0, q2 = 0, q3 = 0;  // distance bounds below and right
    float vertical_weight = 0.0f;
    int32_t wide_factor = 0;
};

// The caller chooses the side, the keyword does not. Asking for the item side of a keyword that
// has only a data group gives null, which run_context::of turns into zero bounds.
const ls_attribute* attributes_of(const ls_keyword* k, bool item) {
    if (item) return k->item_group && k->item_group->candidate.item ? &k->item_group->candidate.item->attributes : nullptr;
    return k->data_group && k->data_group->candidate.data ? &k->data_group->candidate.data->attributes : nullptr;
}

// Carries the two resolutions through the cost functions, so that pixel bounds are scaled in one
// place. The state is borrowed and may be null.
struct run_context {
    ls_state* state;
    int32_t page, form;

    // Pixel bounds are scaled to the page, but the step limits, the weight and the width factor
    // are taken as they stand, because they count cells or multiply other values. A missing
    // attribute part leaves its fields at zero.
    bounds of(const ls_keyword* k, bool item) const {
        bounds b;
        const ls_attribute* a = k ? attributes_of(k, item) : nullptr;
        if (!a) return b;
        if (const ls_attr_position* p = a->position) {
            b.r1 = ls_booking2_scaled(p->min_dx, page, form), b.r2 = ls_booking2_scaled(p->max_dx, page, form);
            b.d1 = ls_booking2_scaled(p->min_dy, page, form), b.d2 = ls_booking2_scaled(p->max_dy, page, form);
            // Just the two lowest bits survive. Later code asks only whether the result is
            // nonzero, so bits above them must not switch on the overlap or backward rules.
            b.overlap_flags = p->f16 & 3;
            b.backward = p->min_row_step;
            b.horizontal = p->max_column_step;
            b.vertical = p->max_row_step;
        }
        if (const ls_attr_string* s = a->string) {
            b.vertical_weight = s->f25;
            b.b2 = ls_booking2_scaled(s->f32, page, form), b.b3 = ls_booking2_scaled(s->f33, page, form);
            b.q2 = ls_booking2_scaled(s->f34, page, form), b.q3 = ls_booking2_scaled(s->f35, page, form);
            b.b1 = ls_booking2_scaled(s->f36, page, form), b.q1 = ls_booking2_scaled(s->f37, page, form);
        }
        if (a->cell) b.wide_factor = a->cell->f9;
        return b;
    }
    // The fraction is cut off. Without a state or a character height the result is 0, which makes
    // the widened row search in member_cost_data run with width 0.
    int32_t typical_height() const { return state && state->char_height ? int32_t(*state->char_height) : 0; }
};

// The four edge helpers return signed 32-bit values, so the differences taken below may go
// negative, as for a member that starts above or left of its ancestor.
int32_t l(const ocr_rect& r) { return r.left; }
int32_t t(const ocr_rect& r) { return r.top; }
int32_t rt(const ocr_rect& r) { return r.right; }
int32_t b(const ocr_rect& r) { return r.bottom; }

// Drops the share of the first rectangle and returns that of the second. The position tests use
// only whether it is 0, meaning the candidate does not overlap the ancestor.
uint16_t share_of_second(const ocr_rect& a, const ocr_rect& o) {
    uint16_t ra = 0, ro = 0;
    ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(o.left, o.top),
                             OCR_POINT(o.right, o.bottom), &ra, &ro);
    return ro;
}

// Areas are compared by address, not by rectangle. Empty slots are skipped, so two keywords that
// both have a null entry do not count as sharing.
bool share_an_area(const ls_keyword* x, const ls_keyword* y) {
    for (int32_t i = 0; x->areas && i < x->area_count; ++i)
        for (int32_t k = 0; y->areas && k < y->area_count; ++k)
            if (x->areas[i] && x->areas[i] == y->areas[k]) return true;
    return false;
}
const ls_cell_matrix* first_matrix(const ls_keyword* k) {
    return k->area_matrices && k->area_count > 0 ? k->area_matrices[0] : nullptr;
}
const ls_matrix_cell* first_cell(const ls_keyword* k) {
    return k->area_cells && k->area_count > 0 ? k->area_cells[0] : nullptr;
}
// A missing cell and a failed step search both become kNoPath. The error code is not passed on, so
// a failed search looks to the cost functions like cells that are not connected in this direction.
int16_t steps_x(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* c) {
    int16_t d = kNoPath;
    if (!a || !c || ls_cell_step_distance_x(m, a, c, &d) != 0) return kNoPath;
    return d;
}
int16_t steps_y(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* c) {
    int16_t d = kNoPath;
    if (!a || !c || ls_cell_step_distance_y(m, a, c, &d) != 0) return kNoPath;
    return d;
}
// As steps_x, with a width handed to the search. member_cost_data derives that width from the
// member's cell attribute and the typical character height.
int16_t steps_x_wide(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* c, int32_t width) {
    int16_t d = kNoPath;
    if (!a || !c || ls_cell_step_distance_x_wide(m, a, c, &d, width) != 0) return kNoPath;
    return d;
}

// Distance costs of the member's layout areas below or right of the ancestor's area. Only
// positive gaps give a cost (a zero or negative gap has no reciprocal).
void distance_cost_areas(const ocr_rect& a, const ls_keyword* member, const bounds& k, float* cost) {
    // Two independent rules, and the smallest cost wins. Below: an ancestor bottom of 120 and an
    // area top of 140 give a gap of 20 and a cost of 0.05, if the gap exceeds b2, the tops differ
    // by at most b3 and the lefts by less than b1. Right: the area must span the line q1 pixels
    // under the ancestor's top; a gap of 40 with weight 2 gives 1/40/2 = 0.0125. Cost is never
    // raised.
    for (int32_t i = 0; member->areas && i < member->area_count; ++i) {
        if (!member->areas[i]) continue;
        const ocr_rect& e = member->areas[i]->rect;
        const int32_t below = t(e) - b(a), right = l(e) - rt(a);
        if (l(e) - l(a) < k.b1 && k.b2 < below && t(e) - t(a) <= k.b3 && below > 0)
            *cost = std::min(*cost, 1.0f / float(below));
        // The weight is tested before it is used as a divisor. A member whose ancestor has no
        // string attribute has weight 0 and so gets no cost from the right-hand rule.
        if (t(e) - t(a) < k.q1 && k.q1 < b(e) - t(a) && k.q2 < right && l(e) - l(a) <= k.q3 && right > 0 &&
            k.vertical_weight > 0.0f)
            *cost = std::min(*cost, 1.0f / float(right) / k.vertical_weight);
    }
}

void distance_cost_enclosing(const ocr_rect& a, const ls_keyword* member, const bounds& k, float* cost) {
    ls_distance_cost_enclosing(a, member, k.b1, k.b2, k.b3, k.q1, k.q2, k.q3, k.vertical_weight, cost);
}

// Looks for one placed subcell that joins the two cells by an L-shaped path: down then across, or
// across then down. It can only lower the cost to accepted. When nothing fits, the value the
// caller stored before the call remains.
void table_path_test(const ls_keyword* ka, const ls_keyword* km, float* cost) {
    const ls_cell_matrix* m = first_matrix(km);
    // Both keywords must sit in the same matrix, since step counts between cells of different
    // matrices have no meaning. Only the first area of each is considered.
    if (!m || m != first_matrix(ka) || !m->subcells) return;
    const ls_matrix_cell* a = first_cell(ka);
    const ls_matrix_cell* tc = first_cell(km);
    for (uint16_t s = 0; s < m->subcell_count; ++s) {
        const ls_matrix_cell* c = m->subcells[s].cell;
        if (!c || !c->placed) continue;
        if ((steps_y(m, a, c) != kNoPath && steps_x(m, c, tc) != kNoPath) ||
            (steps_x(m, a, c) != kNoPath && steps_y(m, c, tc) != kNoPath)) {
            *cost = kAccepted;
            return;
        }
    }
}

// Chooses a test by where the two keywords lie. Outside cells pixels decide; in a shared area
// pixels decide too; in different areas of one matrix the step distances decide. Several branches
// leave the cost untouched, so the value the member came with matters: being neither accepted nor
// rejected here is a valid outcome.
void member_cost_item(const run_context& r, const ls_set* anc, ls_set_member* mem) {
    const ls_keyword* ka = anc->keyword;
    const ls_keyword* kt = mem->own_set->keyword;
    const ls_keyword* km = mem->keyword;
    const bounds k = r.of(kt, true);
    if (ka->no_area == 1) {
        if (kt->no_area == 1) {
            ls_free_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, k.overlap_flags, &mem->cost);
        } else if (km->no_area == 0) {
            // Unlike the tests around it, this branch takes its bounds from the ancestor's
            // keyword, because the distance rules describe where members may lie as seen from the
            // ancestor. Both calls keep the minimum, so their order is free.
            distance_cost_enclosing(ka->area, km, r.of(ka, true), &mem->cost);
            distance_cost_areas(ka->area, km, r.of(ka, true), &mem->cost);
        }
        return;
    }
    // An ancestor inside a cell with a member outside of cells is not judged, and the cost is left
    // alone.
    if (kt->no_area != 0) return;
    if (share_an_area(ka, kt)) return ls_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, &mem->cost);
    const ls_cell_matrix* m = first_matrix(ka);
    // This also catches the case where just one of the two has a matrix, as null then differs from
    // a real address.
    if (m != first_matrix(kt)) {
        mem->cost = kRejected;
        return;
    }
    const int16_t dy = steps_y(m, first_cell(ka), first_cell(kt)), dx = steps_x(m, first_cell(ka), first_cell(kt));
    // Upward path, from the member to the ancestor. It is consulted only when neither a downward
    // nor a sideways path exists.
    const int16_t back = steps_y(m, first_cell(kt), first_cell(ka));
    // A path in both directions does not tell how far the member lies, so the pixel bounds decide.
    // With only one direction the step count is held against its own limit, and a count over the
    // limit leaves the cost as it was.
    if (dy != kNoPath && dx != kNoPath) {
        ls_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, &mem->cost);
    } else if (dy != kNoPath) {
        if (dy <= k.vertical) mem->cost = kAccepted;
    } else if (dx != kNoPath) {
        if (dx <= k.horizontal) mem->cost = kAccepted;
    } else if (back == kNoPath || k.overlap_flags == 0) {
        mem->cost = kRejected;
    } else if (k.backward <= -back) {
        // The lower row bound is negative when members may lie above. With a bound of -2, a member
        // one row up passes (-2 <= -1), while one three rows up fails (-2 <= -3 is false) and
        // keeps its cost.
        mem->cost = kAccepted;
    }
}

// Edges may coincide, so an area counts as inside itself.
bool inside(const ocr_rect& inner, const ocr_rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Differs from the item version in three ways: it compares the areas pairwise instead of only the
// first ones, it widens the sideways search, and it gives an unconnected pair a last chance
// through table_path_test. The member keyword may have been trimmed before, so positions and cells
// are read from the own set's keyword.
void member_cost_data(const run_context& r, const ls_set* anc, ls_set_member* mem) {
    const ls_keyword* ka = anc->keyword;
    const ls_keyword* kt = mem->own_set->keyword;
    const ls_keyword* km = mem->keyword;
    const bounds k = r.of(kt, false);
    if (ka->no_area == 1) {
        if (km->no_area == 1) {
            ls_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, &mem->cost);
        } else {
            distance_cost_enclosing(ka->area, km, r.of(ka, true), &mem->cost);
            distance_cost_areas(ka->area, km, r.of(ka, true), &mem->cost);
        }
        return;
    }
    if (km->no_area == 1) return;
    if (share_an_area(ka, kt)) return ls_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, &mem->cost);
    const ls_cell_matrix* m = first_matrix(ka);
    if (m != first_matrix(kt)) {
        mem->cost = kRejected;
        return;
    }
    // The factor comes from the member's own keyword, not from its set's. A factor of 3 and a
    // typical height of 20 give a width of 60.
    const int32_t width = r.of(km, false).wide_factor * r.typical_height();
    int16_t dy = kNoPath, dx = kNoPath, back = kNoPath;
    for (int32_t v = 0; ka->area_cells && v < ka->area_count; ++v) {
        // A keyword can have areas in several matrices. Only pairs in the ancestor's first matrix
        // are measured, as the step functions need both cells in the matrix they are given.
        if (!ka->area_matrices || ka->area_matrices[v] != m) continue;
        for (int32_t w = 0; kt->area_cells && w < kt->area_count; ++w) {
            if (!kt->area_matrices || kt->area_matrices[w] != m) continue;
            // Each minimum is kept separately, so the best downward and the best sideways path may
            // come from different pairs of areas.
            dy = std::min(dy, steps_y(m, ka->area_cells[v], kt->area_cells[w]));
            dx = std::min(dx, steps_x_wide(m, ka->area_cells[v], kt->area_cells[w], width));
            back = std::min(back, steps_y(m, kt->area_cells[w], ka->area_cells[v]));
            // One member area lying inside an ancestor area settles the choice of test: pixels
            // decide at once and the remaining pairs are not looked at.
            if (ka->areas && kt->areas && ka->areas[v] && kt->areas[w] && inside(kt->areas[w]->rect, ka->areas[v]->rect))
                return ls_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, &mem->cost);
        }
    }
    if (dy != kNoPath && dx != kNoPath) {
        ls_position_test(ka->area, kt->area, k.r1, k.r2, k.d1, k.d2, &mem->cost);
    } else if (dy != kNoPath) {
        if (dy <= k.vertical) mem->cost = kAccepted;
    } else if (dx != kNoPath) {
        if (dx <= k.horizontal) mem->cost = kAccepted;
    } else if (back == kNoPath) {
        // The rejection must be stored first. table_path_test writes only on success, so in the
        // other order a path that was found would be overwritten. If an upward path exists,
        // neither line runs and the cost stays as it was.
        mem->cost = kRejected;
        table_path_test(ka, km, &mem->cost);
    }
}

// A trimmed wildcard keyword becomes a set of its own on every level and a member of every
// pair; the member goes back to a copy of its own set's keyword.
ocr_status add_trimmed(ls_conv_node* node, ls_set_member* mem) {
    // The order matters: the appends need the trimmed keyword still in the member, so the reset to
    // the own set's keyword comes last. An error on the way returns at once and leaves the sets
    // and members appended so far in place.
    ocr_status st = 0;
    for (int32_t l = 0; l < node->level_count && !st; ++l)
        if (node->levels[l]) st = ls_make_params_append_item(node->levels[l], mem->own_set, mem->keyword);
    if (st) return st;
    const ls_set_level* level0 = node->levels[0];
    // The set just appended is read back as the last one of level 0, which makes the new members
    // in the pairs point to it. This works only while appending puts new sets at the end.
    ls_set* added = level0 && level0->set_count > 0 ? level0->sets[level0->set_count - 1] : nullptr;
    for (int32_t l = 0; l < node->level_count && !st; ++l) {
        ls_set_level* level = node->levels[l];
        for (int32_t p = 0; level && level->pairs && p < level->pair_count && !st; ++p)
            if (level->pairs[p]) st = ls_make_params_append_keyword(level->pairs[p], added, mem);
    }
    if (st) return st;
    ls_keyword fresh{};
    // The copy is made before the old contents are freed, so a failed copy leaves the member with
    // its previous keyword. The plain assignment afterwards hands the copy's contents to the
    // member, and fresh must therefore not be freed here.
    if ((st = ls_copy_keyword(mem->own_set->keyword, &fresh)) != 0) return st;
    ls_free_keyword_contents(mem->keyword);
    *mem->keyword = fresh;
    return 0;
}

}  // namespace

// The product is formed in 64 bits, because bound times resolution can pass the 32-bit range.
// Division cuts toward zero: 100 at 300 against 200 gives 150, and -25 gives -37. If either
// resolution is not positive, the bound is returned unscaled.
int32_t ls_booking2_scaled(int32_t bound, int32_t page, int32_t form) {
    if (page <= 0 || form <= 0) return bound;
    return int32_t(int64_t(bound) * page / form);
}

// Three cases by where the candidate's top left corner lies. Above: it must start right of the
// ancestor. Level or below, and not further left: it must not overlap. Below and further left: it
// must start under the ancestor's bottom. Limits are strict. With an ancestor at 100 to 200 across
// and a candidate at 220 to 300 in the same rows, the reach is 300 - 100 = 200, which passes for
// r2 = 250 but not for 200. A failing test leaves the cost unchanged.
void ls_position_test(const ocr_rect& a, const ocr_rect& o, int32_t r1, int32_t r2, int32_t d1, int32_t d2,
                      float* cost) {
    if (t(o) < t(a)) {
        if (t(o) - t(a) <= d1 || r2 <= rt(o) - l(a)) return;
        if (l(o) - rt(a) >= 0) *cost = kAccepted;
    } else if (l(a) <= l(o)) {
        if (r2 <= rt(o) - l(a) || d2 <= b(o) - t(a)) return;
        if (share_of_second(a, o) == 0) *cost = kAccepted;
    } else {
        if (l(o) - l(a) <= r1 || d2 <= b(o) - t(a)) return;
        if (t(o) - b(a) >= 0) *cost = kAccepted;
    }
}

// Measures to the document cell around each member block instead of the block itself. The upper
// limits b3 and r3 apply here to the gap from the ancestor's bottom or right edge, whereas
// distance_cost_areas holds them against the distance between the tops or lefts.
void ls_distance_cost_enclosing(const ocr_rect& a, const ls_keyword* member, int32_t b1, int32_t b2, int32_t b3,
                                int32_t r1, int32_t r2, int32_t r3, float vertical_weight, float* cost) {
    for (int32_t i = 0; member && member->areas && i < member->area_count; ++i) {
        const ocr_doc_block* e = member->areas[i];
        // The page area is no enclosing cell.
        const ocr_doc_area* f = e ? e->area : nullptr;
        if (!f || !f->owner) continue;
        const int32_t fl = f->rect.left, ft = f->rect.top;
        const int32_t below = ft - b(a), right = fl - rt(a);
        // Only positive gaps have a reciprocal.
        if (fl - l(a) < b1 && fl > rt(a) && b2 < below && below <= b3 && below > 0)
            *cost = std::min(*cost, 1.0f / float(below));
        if (ft - t(a) < r1 && ft > b(a) && r2 < right && right <= r3 && right > 0 && vertical_weight > 0.0f)
            *cost = std::min(*cost, 1.0f / float(right) / vertical_weight);
    }
}

// Same three cases and strict limits as ls_position_test, with one addition: a candidate above the
// ancestor may also start before the ancestor's right edge, provided an overlap flag is set and it
// starts no further left than r1 allows.
void ls_free_position_test(const ocr_rect& a, const ocr_rect& o, int32_t r1, int32_t r2, int32_t d1, int32_t d2,
                           int32_t overlap_flags, float* cost) {
    if (t(o) < t(a)) {
        if (d1 < t(o) - t(a) && rt(o) - l(a) < r2 && (l(o) - rt(a) >= 0 || (overlap_flags && r1 <= l(o) - l(a))))
            *cost = kAccepted;
    } else if (l(o) < l(a)) {
        if (r1 < l(o) - l(a) && b(o) - t(a) < d2 && t(o) - b(a) >= 0) *cost = kAccepted;
    } else if (rt(o) - l(a) < r2 && b(o) - t(a) < d2 && share_of_second(a, o) == 0) {
        *cost = kAccepted;
    }
}

// Works in two passes: the first fills in the costs, the second turns them into booked marks. A
// missing conversion is not an error. A failure in trimming or appending ends the run before any
// mark is set.
ocr_status ls_counting_booking2_params(ocr_document_structure*, int32_t resolution, int32_t reference_resolution,
                                       const ls_meta_logical_structure*, ls_conversion* conversion, ls_state* state,
                                       ls_cell_matrix*, uint16_t) {
    if (!conversion || !conversion->nodes) return 0;
    const run_context r{state, resolution, reference_resolution};
    for (int32_t n = 0; n < conversion->node_count; ++n) {
        ls_conv_node* node = conversion->nodes[n];
        if (!node || !node->meta_node || !node->levels) continue;
        for (int32_t l = 0; l < node->level_count; ++l) {
            ls_set_level* level = node->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p) {
                ls_set_pair* pair = level->pairs[p];
                // Only members under a usable set of an item node are judged. Those under other
                // ancestors keep the cost they came with, and the second pass still marks them by
                // it.
                if (!pair || !usable(pair->ancestor_set) || !item_node(node_of(pair->ancestor_set))) continue;
                // Members appended on the way are judged too.
                for (int32_t i = 0; i < pair->member_count; ++i) {
                    ls_set_member* mem = pair->members[i];
                    if (!mem || !mem->own_set || !mem->own_set->keyword || !mem->keyword || mem->own_set->state.flags ||
                        mem->keyword->flags)
                        continue;
                    if (item_node(node)) {
                        member_cost_item(r, pair->ancestor_set, mem);
                        continue;
                    }
                    // Trimming has to come before the length comparison below, which recognises a
                    // trimmed keyword by a character count that differs from its own set's. After
                    // add_trimmed the member holds the full keyword again, and that is what gets
                    // its cost here.
                    if (ocr_status st = ls_make_set2_trim_member(pair->ancestor_set, mem)) return st;
                    if (mem->keyword->origin == 0 && mem->keyword->num != mem->own_set->keyword->num)
                        if (ocr_status st = add_trimmed(node, mem)) return st;
                    member_cost_data(r, pair->ancestor_set, mem);
                }
            }
        }
    }
    // Marks are set in a separate pass because trimming can still append members to pairs while
    // costs are computed. Members skipped above are included, so a mark depends on the stored cost
    // alone.
    for (int32_t n = 0; n < conversion->node_count; ++n) {
        ls_conv_node* node = conversion->nodes[n];
        for (int32_t l = 0; node && node->levels && l < node->level_count; ++l) {
            ls_set_level* level = node->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p)
                for (int32_t i = 0; level->pairs[p] && i < level->pairs[p]->member_count; ++i)
                    if (ls_set_member* mem = level->pairs[p]->members[i]) mem->booked = mem->cost <= kBookedLimit ? 1 : 0;
        }
    }
    return 0;
}

// ---- Booking counts.

namespace {

// Level 0 is the list the booking and scoring steps work on. Null covers a missing node, no levels
// and an empty first slot.
const ls_set_level* level0_of(const ls_conv_node* n) {
    return n && n->levels && n->level_count > 0 ? n->levels[0] : nullptr;
}
// The callback returns nothing and cannot stop the loop. A caller that can fail has to keep the
// error in a captured variable and test it at the start of the callback, as
// ls_counting_booking2_mark does.
template <class F>
void for_each_set0(const ls_conv_node* n, F f) {
    const ls_set_level* l = level0_of(n);
    for (int32_t i = 0; l && l->sets && i < l->set_count; ++i)
        if (l->sets[i] && l->sets[i]->keyword) f(l->sets[i]);
}

// A share is rounded to an integer, so both directions are asked: a small rectangle in a large one
// can have a full share while the large one reports next to nothing.
bool either_share(const ocr_rect& a, const ocr_rect& c) {
    uint16_t ra = 0, rc = 0;
    ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(c.left, c.top),
                             OCR_POINT(c.right, c.bottom), &ra, &rc);
    return ra || rc;
}
// Stops at the first pair of characters that overlap. The cost grows with the product of both
// lengths, so callers should rule out distant keywords by their areas first.
bool chars_meet(const ls_keyword* x, const ls_keyword* y) {
    for (int32_t i = 0; x->chars && i < x->num; ++i)
        for (int32_t k = 0; x->chars[i] && y->chars && k < y->num; ++k)
            if (y->chars[k] && either_share(x->chars[i]->rect, y->chars[k]->rect)) return true;
    return false;
}

ocr_status book(ls_set* into, ls_set* s, bool item) {
    // List and count are references into the set's state, so the assignments at the end update the
    // set itself.
    ls_set**& list = item ? into->state.item_bookings : into->state.data_bookings;
    uint16_t& count = item ? into->state.item_booking_count : into->state.data_booking_count;
    for (uint16_t i = 0; list && i < count; ++i)
        if (list[i] == s) return 0;
    // The counter is 16 bits wide. At 65535 entries further bookings are dropped without an error
    // instead of wrapping the count to 0.
    if (count == UINT16_MAX) return 0;
    // The list grows by one entry per booking. The old array is freed only after the copy, so a
    // failed allocation leaves list and count consistent.
    ls_set** grown = static_cast<ls_set**>(ocr_mem_calloc(size_t(count) + 1, sizeof(ls_set*), OCR_MEM_HERE));
    if (!grown) return 0x10001u;
    for (uint16_t i = 0; i < count; ++i) grown[i] = list[i];
    grown[count] = s;
    ocr_mem_free(list, OCR_MEM_HERE);
    list = grown;
    ++count;
    return 0;
}

// One bit of the position code: whether its strong and its weak zone hold (x, y).
struct zone_test {
    bool strong, weak;
};
// Strong zones are the thirds of the box. Borders belong to both sides: with T = 0 and H = 300, y
// = 100 is both top and middle. The whole-row bits 0x1, 0x10 and 0x100 have no weak zone, so
// missing the row means the bit does not count at all.
zone_test zones(uint32_t bit, int32_t x, int32_t y, int32_t L, int32_t T, int32_t W, int32_t H) {
    const bool top = y <= T + H / 3, middle = T + H / 3 <= y && y <= T + 2 * H / 3, bottom = y >= T + 2 * H / 3;
    const bool left = x <= L + W / 3, centre = L + W / 3 <= x && x <= L + 2 * W / 3, right = x >= L + 2 * W / 3;
    const bool upper = y <= H / 2, mid = H / 4 <= y && y <= 3 * H / 4, lower = y >= H / 2;
    const bool wleft = x <= W / 2, wcentre = W / 4 <= x && x <= 3 * W / 4, wright = x >= W / 2;
    switch (bit) {
        case 0x1: return {T <= y && top, false};
        case 0x2: return {top && left, upper && wleft};
        case 0x4: return {top && centre, upper && wcentre};
        case 0x8: return {top && right, upper && wright};
        case 0x10: return {middle, false};
        case 0x20: return {middle && left, mid && wleft};
        case 0x40: return {middle && centre, mid && wcentre};
        case 0x80: return {middle && right, mid && wright};
        case 0x100: return {bottom, false};
        case 0x200: return {bottom && left, lower && wleft};
        case 0x400: return {bottom && centre, lower && wcentre};
        case 0x800: return {bottom && right, lower && wright};
        default: return {false, false};
    }
}

}  // namespace

// Node pairs are visited once, with k above i, so sets of the same node are not booked against
// each other. The booking itself is entered on both sides.
ocr_status ls_counting_booking2_mark(ls_conversion* c) {
    for (int32_t i = 0; c && c->nodes && i < c->node_count; ++i)
        for (int32_t k = i + 1; k < c->node_count; ++k) {
            const ls_conv_node* ni = c->nodes[i];
            const ls_conv_node* nk = c->nodes[k];
            if (!ni || !nk) continue;
            ocr_status st = 0;
            for_each_set0(ni, [&](ls_set* s) {
                for_each_set0(nk, [&](ls_set* t) {
                    if (st || s->keyword->flags || t->keyword->flags) return;
                    // The cheap comparison of the whole areas comes first and spares the character
                    // loops for keywords that lie apart. Areas alone are not enough: two keywords
                    // can overlap as boxes without any characters meeting.
                    if (!either_share(s->keyword->area, t->keyword->area) || !chars_meet(s->keyword, t->keyword)) return;
                    // The list is chosen by the node of the set being entered, not by that of the
                    // set receiving it. If the second booking fails, the first stays in place and
                    // the error ends the marking.
                    if ((st = book(s, t, item_node(nk))) == 0) st = book(t, s, item_node(ni));
                });
            });
            if (st) return st;
        }
    return 0;
}

// Overwrites the scores, so it must run before the multiplying steps. A prior of 500 starts at
// 0.5. A missing, zero or negative prior starts at 1, since a score of 0 could not be raised by
// any later factor.
ocr_status ls_counting_booking2_initial_scores(ls_conversion* c) {
    for (int32_t i = 0; c && c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!n || !n->meta_node || (n->meta_node->type != 0 && n->meta_node->type != 1)) continue;
        const bool item = n->meta_node->type == 0;
        for_each_set0(n, [&](ls_set* s) {
            const ls_attribute* a = attributes_of(s->keyword, item);
            const float w = a && a->string ? float(a->string->prior) / 1000.0f : 0.0f;
            s->state.score = w < 0.00001f ? 1.0f : w;
        });
    }
    return 0;
}

// Bounding box of the characters strictly taller than a fraction of the typical height: with 20
// and a ratio of 0.5, a height of 11 counts and 10 does not. Without a string attribute the limit
// is 0 and characters of positive height count. If none qualifies, the box keeps its inverted
// start values, left and top 0xFFFF, right and bottom 0.
ocr_status ls_tall_chars_box(const ocr_document_structure* document, ocr_rect* box, const ls_attribute* attributes,
                             const ls_state* state) {
    if (!box) return 0;
    *box = ocr_rect{0xFFFF, 0xFFFF, 0, 0};
    const float ratio = attributes && attributes->string ? attributes->string->f12 : 0.0f;
    const float limit = float(state && state->char_height ? *state->char_height : 0) * ratio;
    for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
        const ocr_doc_char* ch = document->chars[i];
        if (!ch || !ch->rect.right || !ch->rect.bottom) continue;
        if (float(int32_t(ch->rect.bottom) - int32_t(ch->rect.top)) <= limit) continue;
        box->left = std::min(box->left, ch->rect.left), box->top = std::min(box->top, ch->rect.top);
        box->right = std::max(box->right, ch->rect.right), box->bottom = std::max(box->bottom, ch->rect.bottom);
    }
    return 0;
}

ocr_status ls_score_position(const ocr_document_structure* document, const ls_meta_logical_structure* definition,
                             ls_conversion* c, const ls_state* state) {
    ocr_rect box{};
    ls_tall_chars_box(document, &box, definition ? &definition->defaults : nullptr, state);
    const int32_t L = box.left, T = box.top, W = int32_t(box.right) - L, H = int32_t(box.bottom) - T;
    for (int32_t i = 0; c && c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!item_node(n)) continue;
        for_each_set0(n, [&](ls_set* s) {
            const ls_attribute* a = attributes_of(s->keyword, true);
            // Only the low 12 bits name zones. A code of 0 means no expected place, and the score
            // is left alone.
            const uint32_t code = a && a->position ? uint32_t(a->position->f17) & 0xFFFu : 0;
            if (!code) return;
            const int32_t x = s->keyword->area.left, y = s->keyword->area.top;
            bool counted = false;
            for (uint32_t bit = 1; bit <= 0x800; bit <<= 1) {
                if (!(code & bit)) continue;
                const zone_test z = zones(bit, x, y, L, T, W, H);
                // Factors add up over the bits: a corner on the border of two requested strong
                // zones gains 20 * 20 = 400. A weak hit gives no gain but prevents the reduction
                // below, which applies only when no requested bit was hit in any way.
                if (z.strong) s->state.score *= 20.0f;
                counted = counted || z.strong || z.weak;
            }
            if (!counted) s->state.score *= 0.25f;
        });
    }
    return 0;
}

// ---- The rest of the scoring run.

namespace {

// Nodes are matched by the address of their definition. Null means the definition has no node in
// this conversion; the scoring steps treat that as error 0x10000.
ls_conv_node* conv_node_of(ls_conversion* c, const ls_meta_node* m) {
    for (int32_t i = 0; m && c->nodes && i < c->node_count; ++i)
        if (c->nodes[i] && c->nodes[i]->meta_node == m) return c->nodes[i];
    return nullptr;
}
const ls_attr_position* relations_of(const ls_keyword* k, bool item) {
    const ls_attribute* a = attributes_of(k, item);
    return a ? a->position : nullptr;
}
const ls_attr_string* chars_of(const ls_keyword* k, bool item) {
    const ls_attribute* a = attributes_of(k, item);
    return a ? a->string : nullptr;
}
bool keyword_is_item(const ls_keyword* k) { return k->item_group != nullptr; }
// The string that owns the keyword's candidate.
const ls_meta_string* owner_string(const ls_keyword* k) {
    if (k->item_group && k->item_group->candidate.item) return k->item_group->candidate.item->owner;
    if (k->data_group && k->data_group->candidate.data) return k->data_group->candidate.data->owner;
    return nullptr;
}

// Distance between two intervals, 0 if they overlap or touch: 10 to 20 and 25 to 30 give 5, in
// either order.
int32_t gap(uint16_t a0, uint16_t a1, uint16_t b0, uint16_t b1) {
    if (a1 < b0) return int32_t(b0) - a1;
    if (b1 < a0) return int32_t(a0) - b1;
    return 0;
}

// 0 same cell, 1 a relation that ends the comparison with the factor, 2 none.
int relation(const ls_matrix_cell* f, const ls_matrix_cell* g, float* factor) {
    // The comma stores the factor and then returns the code after it. For code 2 the factor is not
    // written.
    if (f == g) return *factor = 100.0f, 0;
    const bool side = f->start_x == g->start_x || f->end_x == g->end_x;
    const bool level = f->start_y == g->start_y || f->end_y == g->end_y;
    if (side && level) return *factor = 100.0f, 1;
    // Only g directly right of or below f counts, with equal extent on the shared edge. The test
    // is not symmetric: swapping the cells turns a neighbour into no relation.
    const bool right = f->end_x == g->start_x && f->start_y == g->start_y && f->end_y == g->end_y;
    const bool below = f->end_y == g->start_y && f->start_x == g->start_x && f->end_x == g->end_x;
    if (right || below) return *factor = 9.0f, 1;
    return 2;
}

ocr_status score_cell_relations(ls_conversion* c) {
    for (int32_t i = 0; c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!item_node(n)) continue;
        const ls_set_level* l0 = level0_of(n);
        for (int32_t a = 0; l0 && l0->sets && a < l0->set_count; ++a) {
            ls_set* s = l0->sets[a];
            if (!usable(s)) continue;
            const ls_attr_position* rel = relations_of(s->keyword, true);
            // The relations come from the set's own candidate, so sets of one node can have
            // different partners.
            for (int32_t q = 0; rel && rel->fourth && q < rel->fourth_no; ++q) {
                const ls_conv_node* other = conv_node_of(c, rel->fourth[q]);
                if (!other) return 0x10000u;
                const ls_set_level* o0 = level0_of(other);
                for (int32_t b = 0; o0 && o0->sets && b < o0->set_count; ++b) {
                    ls_set* t = o0->sets[b];
                    if (!usable(t)) continue;
                    const ls_keyword* ks = s->keyword;
                    const ls_keyword* kt = t->keyword;
                    // Keywords that are both in cells are compared by cells and raise s. Keywords
                    // that are both outside are compared by distance and change t instead. Mixed
                    // pairs are ignored.
                    if (ks->no_area == 0 && kt->no_area == 0 && ks->area_count && kt->area_count) {
                        bool done = false;
                        for (int32_t x = 0; !done && ks->area_matrices && ks->area_cells && x < ks->area_count; ++x)
                            for (int32_t y = 0; !done && kt->area_matrices && kt->area_cells && y < kt->area_count; ++y) {
                                if (ks->area_matrices[x] != kt->area_matrices[y]) continue;
                                if (!ks->area_cells[x] || !kt->area_cells[y]) continue;
                                float factor = 1.0f;
                                const int r = relation(ks->area_cells[x], kt->area_cells[y], &factor);
                                if (r == 2) continue;
                                s->state.score *= factor;
                                // A shared cell does not end the comparison, so its factor of 100
                                // applies again for a further matching pair of areas. An edge or
                                // neighbour relation ends it for this pair of sets.
                                done = r == 1;
                            }
                    } else if (ks->no_area == 1 && kt->no_area == 1 && !ks->area_count && !kt->area_count) {
                        ls_score_distance(s, t);
                    }
                }
            }
        }
    }
    return 0;
}

// Every usable level-0 set pair of the node and each listed node meeting `related`: each
// side is multiplied once per listed node (1.4 when the node's set is an item keyword).
template <class R>
ocr_status score_listed_pairs(ls_conversion* c, bool coexistence, R related) {
    for (int32_t i = 0; c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!n || !n->meta_node) continue;
        // Here the lists come from the definition node itself, not from the candidate of a set as
        // in score_cell_relations.
        const ls_attr_position* rel = n->meta_node->attributes.position;
        const int32_t listed = rel ? (coexistence ? rel->eliminate_no : rel->backward_no) : 0;
        ls_meta_node* const* list = rel ? (coexistence ? rel->eliminate : rel->backward) : nullptr;
        for (int32_t q = 0; list && q < listed; ++q) {
            const ls_conv_node* other = conv_node_of(c, list[q]);
            if (!other) return 0x10000u;
            const ls_set_level* k0 = level0_of(n);
            const ls_set_level* l0 = level0_of(other);
            const int32_t lc = l0 && l0->sets ? l0->set_count : 0;
            // Remembers which sets of the listed node have had their factor. It is new for each
            // listed node, so a set can gain again through another entry. The loops stop on an
            // error without returning, so the array is released in one place.
            bool* l_done = lc ? static_cast<bool*>(ocr_mem_calloc(size_t(lc), sizeof(bool), OCR_MEM_HERE)) : nullptr;
            if (lc && !l_done) return 0x10001u;
            ocr_status st = 0;
            for (int32_t a = 0; !st && k0 && k0->sets && a < k0->set_count; ++a) {
                ls_set* k = k0->sets[a];
                if (!usable(k)) continue;
                bool k_done = false;
                // The node's set decides the factor for both sides. A set of the listed node is
                // therefore multiplied by the factor of the first set it matches.
                const float factor = keyword_is_item(k->keyword) ? 1.4f : 1.3f;
                for (int32_t b = 0; !st && b < lc; ++b) {
                    ls_set* l = l0->sets[b];
                    // The identity test matters when a node lists itself; a set must not be
                    // related to itself.
                    if (!usable(l) || l == k) continue;
                    bool yes = false;
                    if ((st = related(k, l, &yes)) != 0 || !yes) continue;
                    if (!k_done) k->state.score *= factor, k_done = true;
                    if (!l_done[b]) l->state.score *= factor, l_done[b] = true;
                }
            }
            ocr_mem_free(l_done, OCR_MEM_HERE);
            if (st) return st;
        }
    }
    return 0;
}

ocr_status score_sibling_steps(ls_conversion* c, ls_cell_matrix* matrices, uint16_t count) {
    // Indexed by the number of steps between the two cells, from 0 for the same cell to 4.
    static const float kFactors[] = {1.7f, 1.5f, 1.2f, 1.1f, 1.1f};
    for (int32_t i = 0; c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!n || !n->children) continue;
        for (int32_t e = 0; e < n->child_count; ++e)
            for (int32_t f = e + 1; f < n->child_count; ++f) {
                const ls_set_level* a0 = level0_of(n->children[e]);
                const ls_set_level* b0 = level0_of(n->children[f]);
                for (int32_t x = 0; a0 && a0->sets && x < a0->set_count; ++x)
                    for (int32_t y = 0; b0 && b0->sets && y < b0->set_count; ++y) {
                        ls_set* s = a0->sets[x];
                        ls_set* t = b0->sets[y];
                        if (!usable(s) || !usable(t) || !s->keyword->area_count || !t->keyword->area_count) continue;
                        if (!s->keyword->areas || !t->keyword->areas) continue;
                        ls_cell_matrix *ms = nullptr, *mt = nullptr;
                        ls_matrix_cell *cs = nullptr, *ct = nullptr;
                        ls_find_cell_matrix_of(matrices, count, first_document_cell(s->keyword), &ms, &cs);
                        ls_find_cell_matrix_of(matrices, count, first_document_cell(t->keyword), &mt, &ct);
                        if (!cs || !ct) continue;
                        int32_t o;
                        if (cs == ct) {
                            o = 0;
                        } else if (cs->start_x == ct->start_x && cs->end_x == ct->end_x) {
                            // Both directions are tried, since the order of the siblings says
                            // nothing about which cell lies above. The direction without a path
                            // gives kNoPath and loses the minimum.
                            o = std::min(steps_y(ms, cs, ct), steps_y(ms, ct, cs));
                        } else if (cs->start_y == ct->start_y && cs->end_y == ct->end_y) {
                            o = std::min(steps_x(ms, cs, ct), steps_x(ms, ct, cs));
                        } else {
                            continue;
                        }
                        // Keeps the index inside the table and drops kNoPath as well. The sibling
                        // count is a second limit: among three siblings two steps give 1.2, but
                        // three steps give nothing.
                        if (o >= n->child_count || o > 4) continue;
                        s->state.score *= kFactors[o];
                        t->state.score *= kFactors[o];
                    }
            }
    }
    return 0;
}

// Without a string attribute the limit is 0: the area pair test then needs fewer than 0 characters
// left over, the lone item test at most 0 outside.
int32_t lone_limit(const ls_keyword* k) {
    const ls_attr_string* s = chars_of(k, true);
    return s ? s->f38 : 0;
}
// The characters of a layout area: a text block holds them itself.
int32_t text_chars(const ocr_doc_block* a) { return a && a->kind == 0 ? int32_t(ocr_doc_view::char_count(a)) : 0; }
// A keyword spread over several areas gives null and is left out of the shared area and lone item
// steps.
const ocr_doc_block* single_area(const ls_keyword* k) {
    return k->area_count == 1 && k->areas ? k->areas[0] : nullptr;
}

// Raises sets that share their only area, first within one item node, then between the node and
// its item children. The first part asks how little other text the area holds, the second how the
// two keywords lie to each other.
ocr_status score_shared_area(ls_conversion* c) {
    for (int32_t i = 0; c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!item_node(n)) continue;
        const ls_set_level* l0 = level0_of(n);
        const int32_t sets = l0 && l0->sets ? l0->set_count : 0;
        for (int32_t a = 0; a < sets; ++a)
            for (int32_t b = 0; b < sets; ++b) {
                ls_set* s = l0->sets[a];
                ls_set* t = l0->sets[b];
                if (a == b || !usable(s) || !usable(t)) continue;
                const ocr_doc_block* area = single_area(s->keyword);
                if (!area || area != single_area(t->keyword)) continue;
                // An area of 20 characters with keywords of 8 and 9 leaves 3, which passes for a
                // limit of 5. Both orders of a pair are visited, each with the limit of its first
                // set, so a pair that passes both ways gains 1.5 * 1.5 = 2.25 per set.
                if (text_chars(area) - s->keyword->num - t->keyword->num < lone_limit(s->keyword))
                    s->state.score *= 1.5f, t->state.score *= 1.5f;
            }
        for (int32_t ch = 0; n->children && ch < n->child_count; ++ch) {
            if (!item_node(n->children[ch])) continue;
            const ls_set_level* c0 = level0_of(n->children[ch]);
            for (int32_t a = 0; a < sets; ++a)
                for (int32_t b = 0; c0 && c0->sets && b < c0->set_count; ++b) {
                    ls_set* s = l0->sets[a];
                    ls_set* t = c0->sets[b];
                    if (!usable(s) || !usable(t)) continue;
                    const ocr_doc_block* area = single_area(s->keyword);
                    if (!area || area != single_area(t->keyword)) continue;
                    const ls_attr_position* rs = relations_of(s->keyword, true);
                    const ls_attr_position* rt_ = relations_of(t->keyword, true);
                    const int32_t tol = rs ? rs->f32 : 0;
                    const ocr_rect& sa = s->keyword->area;
                    const ocr_rect& ta = t->keyword->area;
                    // The parent's set may start before the child's, but by less than the
                    // tolerance. With 10 and a child left of 100, a parent left of 95 passes and
                    // 90 does not.
                    if (!(int32_t(ta.left) - tol < sa.left && int32_t(ta.top) - tol < sa.top)) continue;
                    uint16_t share_s = 0, share_t = 0;
                    ls_calculate_bookingarea(OCR_POINT(sa.left, sa.top), OCR_POINT(sa.right, sa.bottom),
                                             OCR_POINT(ta.left, ta.top), OCR_POINT(ta.right, ta.bottom), &share_s,
                                             &share_t);
                    // Each share is held against the limit of its own set. Without a position
                    // attribute the limit is 0, and no unsigned share is below that, so the pair
                    // gains nothing.
                    if (share_s < uint32_t(rs ? rs->f35 : 0) && share_t < uint32_t(rt_ ? rt_->f35 : 0))
                        s->state.score *= 1.5f, t->state.score *= 1.5f;
                }
        }
    }
    return 0;
}

// An item is treated as alone when few characters of its area lie outside its e_area. The
// keyword's own characters need no special case as long as that rectangle covers them.
ocr_status score_lone_items(ls_conversion* c) {
    for (int32_t i = 0; c->nodes && i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        if (!item_node(n)) continue;
        for_each_set0(n, [&](ls_set* s) {
            const ocr_doc_block* area = usable(s) ? single_area(s->keyword) : nullptr;
            if (!area) return;
            const ls_attribute* at = attributes_of(s->keyword, true);
            const int32_t tolerance = at && at->cell ? at->cell->f7 : 0;
            int32_t outside = 0;
            // Blocks of another kind are not read for characters, so their outside count stays 0.
            for (uint32_t k = 0; area->kind == 0 && k < ocr_doc_view::char_count(area); ++k) {
                    const ocr_doc_char* ch = area->chars[k];
                    uint16_t in = 0, other = 0;
                    if (!ch) continue;
                    ls_calculate_bookingarea(OCR_POINT(ch->rect.left, ch->rect.top), OCR_POINT(ch->rect.right, ch->rect.bottom),
                                             OCR_POINT(s->keyword->e_area.left, s->keyword->e_area.top),
                                             OCR_POINT(s->keyword->e_area.right, s->keyword->e_area.bottom), &in, &other);
                    // The tolerance lowers the share a character needs to count as covered. With
                    // 200, a share of 750 is below 800 and the character is outside.
                    if (int32_t(in) < 1000 - tolerance) ++outside;
                }
            if (outside <= lone_limit(s->keyword)) s->state.score *= 5.0f;
        });
    }
    return 0;
}

}  // namespace

// Outputs are cleared first and stay null when nothing matches; the return value is 0 either way,
// so callers must test the pointers. The search runs to the end, so of several matches the last
// one wins. Either output may be null.
ocr_status ls_find_matrix_cell_of(ls_cell_matrix* matrices, uint16_t count, const ocr_doc_area* cell,
                                  ls_cell_matrix** matrix, ls_matrix_cell** matrix_cell) {
    if (matrix) *matrix = nullptr;
    if (matrix_cell) *matrix_cell = nullptr;
    for (uint16_t m = 0; cell && matrices && m < count; ++m) {
        ls_cell_matrix& x = matrices[m];
        for (uint16_t t = 0; x.table_cells && x.table_cell_counts && t < x.table_count; ++t)
            for (int16_t i = 0; x.table_cells[t] && i < x.table_cell_counts[t]; ++i)
                if (x.table_cells[t][i].source_cell == cell) {
                    if (matrix) *matrix = &x;
                    if (matrix_cell) *matrix_cell = &x.table_cells[t][i];
                }
    }
    return 0;
}

// Turns the squared gap into a factor for t between 0.5 and 10. A sideways gap of 30 gives 900,
// below 1210, and a factor of 10; 55 gives 3025 and 12100 / 3025 = 4; 200 gives 40000 and 0.3025,
// raised to 0.5. Touching or overlapping areas, and an s that is flagged or whose node is decided,
// keep the large start value and end at 0.5 too.
void ls_score_distance(const ls_set* s, ls_set* t) {
    double d2 = 100000000.0;
    bool near = false;
    const ls_conv_node* sn = node_of(s);
    if (s->keyword->flags == 0 && !(sn && sn->state.decided)) {
        const ocr_rect& a = s->keyword->area;
        const ocr_rect& b = t->keyword->area;
        const double dx = gap(a.left, a.right, b.left, b.right), dy = gap(a.top, a.bottom, b.top, b.bottom);
        // The vertical weight of T's own candidate (its data candidate in a DATA node).
        const ls_attr_string* w = chars_of(t->keyword, keyword_is_item(t->keyword));
        const double v = dy * dy * (w ? w->f25 : 0.0f) + dx * dx;
        if (v != 0 && v < 100000000.0) {
            d2 = v;
            near = v < 1210;
        }
    }
    double factor = 12100.0 / d2;
    if (near) factor = 10.0;
    else if (d2 < 12100.0) factor = std::min(factor, 10.0);
    else factor = std::max(factor, 0.5);
    t->state.score = float(t->state.score * factor);
}

ocr_status ls_sets_adjacent(const ls_set* k, const ls_set* l, bool* adjacent) {
    *adjacent = false;
    const ls_keyword* kk = k->keyword;
    const ls_keyword* lk = l->keyword;
    for (const ls_keyword* x : {kk, lk})
        if ((x->item_group != nullptr) == (x->data_group != nullptr)) return 0x10000u;
    const ls_meta_string* ks = owner_string(kk);
    const ls_meta_string* ls = owner_string(lk);
    const int32_t a = ks && ks->attributes.position ? ks->attributes.position->f33 : 0;
    const int32_t b = ls && ls->attributes.position ? ls->attributes.position->f33 : 0;
    // Being listed as neighbours requires a distance limit on at least one side. If only one is
    // given it is used, otherwise the smaller one.
    if (a == 0 && b == 0) return 0x10000u;
    const int32_t limit = a == 0 ? b : b == 0 ? a : std::min(a, b);
    const ocr_rect& p = kk->area;
    const ocr_rect& q = lk->area;
    // Touching edges count as overlap. The result depends on the order: k must lie right of l.
    // With l from 100 to 180 and k from 200 to 260 in common rows, the span is 160 and passes for
    // a limit of 200; swapped, the same two are not adjacent.
    const bool across = p.left <= q.right && q.left <= p.right;
    const bool rows = p.top <= q.bottom && q.top <= p.bottom;
    *adjacent = !across && rows && int32_t(p.left) - q.right > 0 && int32_t(p.right) - q.left < limit;
    return 0;
}

// The steps share the score in each set's state. The initial scores must be set before the
// multiplying steps, and the first error skips the rest; factors applied up to then are not
// undone.
ocr_status ls_counting_booking2_run(ocr_document_structure* document, const ls_meta_logical_structure* definition,
                                    ls_conversion* conversion, ls_state* state, ls_cell_matrix* matrices,
                                    uint16_t count) {
    if (!conversion || !conversion->nodes) return 0;
    ocr_status st = ls_counting_booking2_mark(conversion);
    if (!st) st = ls_counting_booking2_initial_scores(conversion);
    if (!st) st = score_cell_relations(conversion);
    if (!st) st = score_listed_pairs(conversion, false, ls_sets_adjacent);
    if (!st)
        st = score_listed_pairs(conversion, true, [](const ls_set* k, const ls_set* l, bool* yes) -> ocr_status {
            // Only the share of the listed node's set counts, so a small set lying almost wholly
            // in a large one qualifies, but not the reverse.
            uint16_t in_k = 0, in_l = 0;
            const ocr_rect& a = k->keyword->area;
            const ocr_rect& b = l->keyword->area;
            ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(b.left, b.top),
                                     OCR_POINT(b.right, b.bottom), &in_k, &in_l);
            *yes = in_l > 850;
            return 0;
        });
    if (!st) st = score_sibling_steps(conversion, matrices, count);
    if (!st) st = score_shared_area(conversion);
    if (!st) st = score_lone_items(conversion);
    if (!st) st = ls_score_position(document, definition, conversion, state);
    return st;
}
