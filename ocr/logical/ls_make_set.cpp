/*
 * Turns word extracts into item sets and data sets inside a cell matrix, then weeds them out. Each
 * extract passes admission tests against its string definition and becomes a set; the check
 * functions mark losing sets by setting bits in flags rather than deleting them, and a set with
 * non-zero flags is not attached. Surviving new sets go either to their node's own lists or, in
 * the booked variants, to the table cells they cover. The class groups must be built before the
 * data sets are made, because the data check looks for collisions in those groups. Functions
 * return 0 on success, and a non-zero status ends the pass at once, leaving the sets made so far
 * in the matrix.
 */
#include "ls_make_set.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "bookingarea.h"
#include "cell_matrix.h"
#include "ls_alltbl.h"
#include "ls_check_items.h"
#include "ls_make_set_common.h"
#include "ls_table.h"
#include "make_params.h"
#include "node_info.h"
#include "set_records_v1.h"
#include "word_extract.h"

using namespace ls_sets;

namespace {

// The last string definition of (node, string index); null when none.
const ls_string_def* string_def_of(const ls_string_def* defs, const uint16_t* conv_no, int32_t count, int32_t node,
                                   int32_t string_index) {
    const ls_string_def* found = nullptr;
    for (int32_t k = 0; defs && k < count; ++k) {
        const int32_t n = conv_no ? conv_no[defs[k].node_index] : defs[k].node_index;
        // No early exit here: a later definition with the same key replaces an earlier one. With
        // conv_no, a definition's node_index is first translated through that table, and the
        // result is what must equal node.
        if (n == node && defs[k].string_index == string_index) found = &defs[k];
    }
    return found;
}

// Counts how many entries directly before j carry the same string number. For strings 4, 4, 7, 4
// the results are 0, 1, 0, 0: the last 4 starts again because 7 breaks the run, so alternatives of
// one string have to stand next to each other.
int32_t alternative_no(const uint16_t* strings, int32_t j) {
    int32_t n = 0;
    while (j - n - 1 >= 0 && strings[j - n - 1] == strings[j]) ++n;
    return n;
}

// Arguments shared by the item and data passes. node_count bounds both sets and node_strings,
// while the number of string_defs comes from the matrix. document is read only on the item path,
// so the data entry points pass null.
struct maker_args {
    ocr_document_structure* document;
    const ls_params_v1* params;
    ls_state* state;
    ls_cell_matrix* matrix;
    ext_keyword_set* sets;
    const ls_string_def* string_defs;
    const uint16_t* conv_no;
    uint16_t node_count;
    ls_node_strings* node_strings;
};

// One set per admitted extract of every node's entries (items or data): `entries` gives a
// node's entry list, its usable count and its string numbers, `make` a new set, `finish` the
// kind's own fields.
template <class Set, class Entries, class Make, class Finish>
ocr_status admit_sets(const maker_args& a, Entries entries, Make make, Finish finish) {
    ls_cell_matrix& m = *a.matrix;
    const int32_t def_count = m.keyword_count;
    for (uint16_t n = 0; a.sets && a.node_strings && n < a.node_count; ++n) {
        ext_keyword_set& ks = a.sets[n];
        // Entry j and string number j belong together, which is why the callers pass the smaller
        // of the two counts as the bound.
        const auto [list, count, strings] = entries(ks, a.node_strings[n]);
        for (int32_t j = 0; list && j < count; ++j) {
            auto& e = list[j];
            for (int32_t x = 0; e.extract_infos && x < e.extract_info_count; ++x) {
                int32_t admitted = 0;
                // An entry that has extracts but no string definition makes this return an error,
                // which stops the whole pass; a mere rejection returns 0 with admitted left at 0.
                ocr_status st = ls_make_set_admit_extract(a.params, a.state, a.string_defs, a.conv_no, def_count,
                                                          &e.extract_infos[x], n, strings[j], &admitted);
                if (st) return st;
                if (!admitted) continue;
                Set* s = nullptr;
                if ((st = make(m, &s)) != 0) return st;
                // The set keeps pointers into the keyword set, its entry and its extract, not
                // copies, so those arrays must stay in place as long as the set is used.
                s->keyword_entry = &e;
                s->entry_index = int16_t(j);
                s->keyword_set = &ks;
                s->node_index = int16_t(n);
                s->extract = &e.extract_infos[x];
                s->extract_index = int16_t(x);
                s->alternative_no = int16_t(alternative_no(strings, j));
                s->node_info = m.node_infos && n < m.node_count ? m.node_infos[n] : nullptr;
                s->string_def =
                    const_cast<ls_string_def*>(string_def_of(a.string_defs, a.conv_no, def_count, n, strings[j]));
                s->weight = ls_set_weight_of(s->string_def);
                s->score = s->weight;
                // Runs last because the item variant reads s.extract, which is filled in above.
                if ((st = finish(*s)) != 0) return st;
            }
        }
    }
    return 0;
}

// Creates the item sets, checks them, then attaches the survivors. The check has to come before
// attaching, since attaching is decided by flags.
ocr_status make_item_sets(const maker_args& a, bool booked) {
    ls_cell_matrix& m = *a.matrix;
    // Remembers where this call's sets begin. The check below looks at every item set in the
    // matrix, but only the new ones are attached, so sets from an earlier call are not entered
    // twice.
    const uint16_t first = m.item_set_count;
    ocr_status st = admit_sets<ls_item_set>(
        a,
        [](ext_keyword_set& ks, const ls_node_strings& ns) {
            return std::make_tuple(ks.items, std::min<int32_t>(ks.item_count, ns.item_string_count), ns.item_strings);
        },
        new_item_set,
        [&](ls_item_set& s) -> ocr_status {
            int32_t foreign = 0;
            const ocr_status c = ls_main_collect_overlapping_chars(a.document, a.params, a.state, s.extract, &foreign);
            if (c) return c;
            s.foreign_char_count = int16_t(foreign);
            return 0;
        });
    if (st) return st;
    st = ls_make_set_check_item_sets(a.params, a.state, a.matrix, a.node_strings);
    if (st) return st;
    for (uint16_t i = first; i < m.item_set_count; ++i) {
        ls_item_set* s = m.item_sets[i];
        if (!s || s->flags || !s->node_info) continue;
        if (!booked) {
            if ((st = append(s->node_info->item_sets, s->node_info->item_set_count, s)) != 0) return st;
            continue;
        }
        // A set can be booked into several cells. It must cover more than 800 per mille in a cell
        // to be offered to it, so 800 exactly is not enough; if no cell takes it, it is flagged
        // 0x100.
        bool attached = false;
        st = for_each_table_cell(m, [&](ls_matrix_cell& c) -> ocr_status {
            uint16_t cover = 0;
            ls_make_set_cell_coverage(&c, s->extract->area, &cover);
            if (cover <= 800) return 0;
            return book(s, c, attached);
        });
        if (st) return st;
        if (!attached) s->flags |= 0x100;
    }
    return 0;
}

// Same sequence as for item sets, but without the foreign character count and with a looser rule
// for booking into cells.
ocr_status make_data_sets(const maker_args& a, bool booked) {
    ls_cell_matrix& m = *a.matrix;
    const uint16_t first = m.data_set_count;
    ocr_status st = admit_sets<ls_data_set>(
        a,
        [](ext_keyword_set& ks, const ls_node_strings& ns) {
            return std::make_tuple(ks.data, std::min<int32_t>(ks.data_count, ns.data_string_count), ns.data_strings);
        },
        new_data_set,
        [](ls_data_set& s) -> ocr_status {
            s.ratio = ls_set_ratio_of(s.string_def);
            return 0;
        });
    if (st) return st;
    st = ls_make_set_check_data_sets(a.params, a.state, a.matrix, a.node_strings);
    if (st) return st;
    for (uint16_t i = first; i < m.data_set_count; ++i) {
        ls_data_set* s = m.data_sets[i];
        if (!s || s->flags || !s->node_info) continue;
        if (!booked) {
            if ((st = append(s->node_info->data_sets, s->node_info->data_set_count, s)) != 0) return st;
            continue;
        }
        // Bit 0 of string_flags asks for the same coverage as item sets, above 800 per mille.
        // Without that bit, or without a definition, any non-zero coverage is enough.
        const bool strict = s->string_def && (s->string_def->string_flags & 1u);
        bool attached = false;
        st = for_each_table_cell(m, [&](ls_matrix_cell& c) -> ocr_status {
            uint16_t cover = 0;
            ls_make_set_cell_coverage(&c, s->extract->area, &cover);
            if (strict ? cover <= 800 : cover == 0) return 0;
            return book(s, c, attached);
        });
        if (st) return st;
        if (!attached) s->flags |= 0x100;
    }
    return 0;
}

// ---- Checks.

uint16_t share_of(const ocr_rect& a, const ocr_rect& b) {
    // Shares are per mille of each rectangle's own area, so 1000 means the rectangle lies wholly
    // inside the other. Only the share of a is wanted here.
    uint16_t sa = 0, sb = 0;
    ls_rect_shares(a, b, &sa, &sb);
    return sa;
}

// True when wanted appears in one of three lists of the other node: foreside, backside or
// elimination. Definitions are compared by address, and a null on either side gives false. The
// relation is one-way, so the argument order matters.
bool listed_in(const ls_node_def* of, const ls_node_def* wanted) {
    if (!of || !wanted) return false;
    for (uint16_t k = 0; of->foreside_cllique && k < of->foreside_cllique_no; ++k)
        if (of->foreside_cllique[k] == wanted) return true;
    for (uint16_t k = 0; of->backside_cllique && k < of->backside_cllique_no; ++k)
        if (of->backside_cllique[k] == wanted) return true;
    for (uint16_t k = 0; of->elimination_node && k < of->elimination_node_no; ++k)
        if (of->elimination_node[k] == wanted) return true;
    return false;
}

const ls_node_def* def_of(const ls_item_set* s) { return s->node_info ? s->node_info->def : nullptr; }

// A missing similarity record counts as 0 matches.
int32_t matches_of(const ls_cell_matrix& m, const ls_node_strings* ns, const ls_item_set* b, const ls_item_set* i) {
    const ls_string_sim* r = ls_alltbl_find(ns, m.node_count, b->node_index, b->entry_index, i->node_index,
                                            i->entry_index);
    return r ? r->matches : 0;
}

// Runs the essential check for each group of texts in the node definition's extras. The set type
// picks the item or the data checker at compile time; a set without node info, definition or entry
// passes with nothing checked.
template <typename S>
ocr_status essential_groups(const ls_params_v1* params, ls_state* state, S* s) {
    const ls_node_def* def = s->node_info ? s->node_info->def : nullptr;
    const zuvoocr_keyword_entry* e = def ? def->entry : nullptr;
    for (int32_t r = 0; e && e->extras && r < e->extra_count; ++r) {
        const zuvoocr_keyword_extra& x = e->extras[r];
        for (int32_t g = 0; x.essential && g < x.essential_count; ++g) {
            ocr_status st;
            if constexpr (std::is_same<S, ls_item_set>::value)
                st = ls_check_item_essential(params, state, def, s, x.essential[g].count, x.essential[g].texts);
            else
                st = ls_check_data_essential(params, state, def, s, x.essential[g].count, x.essential[g].texts);
            if (st) return st;
        }
    }
    return 0;
}

}  // namespace

ocr_status ls_make_set_admit_extract(const ls_params_v1* params, ls_state* state, const ls_string_def* string_defs,
                                     const uint16_t* conv_no, int32_t count, const ext_word_extract* x,
                                     int32_t node, int32_t string_index, int32_t* admitted) {
    // Cleared first, so that every rejection below can simply return 0.
    if (admitted) *admitted = 0;
    const ls_string_def* d = string_def_of(string_defs, conv_no, count, node, string_index);
    if (!d || !x || !admitted) return 0x10000u;
    const int32_t num = uint16_t(x->num);
    // A limit of 0 or less means no limit. The fixed length has some slack, two characters fewer
    // or one more: with fixed_char_no 8, extracts of 6 to 9 characters pass.
    if (d->max_char_no > 0 && num > d->max_char_no) return 0;
    if (d->min_char_no > 0 && num < d->min_char_no) return 0;
    if (d->fixed_char_no > 0 && (num < int32_t(d->fixed_char_no) - 2 || num > int32_t(d->fixed_char_no) + 1)) return 0;
    if (const ls_state_header* h = ls_state_head(state)) {
        for (int32_t k = 0; h->excluded_areas && k < h->excluded_area_count; ++k) {
            uint16_t a = 0, b = 0;
            ls_rect_shares(x->area, h->excluded_areas[k], &a, &b);
            // Any measurable overlap with an excluded area rejects the extract, whichever of the
            // two rectangles is the larger.
            if (a || b) return 0;
        }
    }
    // Rejects boxes lower than the typical height times the factor; a box of exactly that height
    // passes.
    if (height_factor(params) * float(typical_height(state)) > float(int32_t(x->area.bottom) - x->area.top)) return 0;
    *admitted = 1;
    return 0;
}

ocr_status ls_make_set_cell_coverage(const ls_matrix_cell* cell, const ocr_rect& area, uint16_t* per_mille) {
    if (per_mille) *per_mille = 0;
    if (!cell || !cell->source_cell || !per_mille) return 0;
    // Takes the share of the area lying in the cell and subtracts the shares lying in the cell's
    // hints. With 900 in the cell and 150 in a hint, 750 remains, which misses the 800 limit used
    // for booking. The hint shares may add up to more than the cell share, hence the clamp to 0
    // before the unsigned cast.
    int32_t cover = share_of(area, cell->source_cell->rect);
    for (int32_t k = 0; cell->source_cell->hints && k < cell->source_cell->hint_count; ++k)
        cover -= share_of(area, cell->source_cell->hints[k]);
    *per_mille = uint16_t(cover > 0 ? cover : 0);
    return 0;
}

ocr_status ls_make_set_item_sets(ocr_document_structure* document, const ls_params_v1* params, ls_state* state,
                                 ls_cell_matrix* matrix, ext_keyword_set* sets, const ls_string_def* string_defs,
                                 const uint16_t* conv_no, uint16_t node_count, ls_node_strings* node_strings) {
    if (!matrix) return 0x10000u;
    return make_item_sets({document, params, state, matrix, sets, string_defs, conv_no, node_count, node_strings},
                          false);
}
ocr_status ls_make_set_item_sets_booked(ocr_document_structure* document, const ls_params_v1* params,
                                        ls_state* state, ls_cell_matrix* matrix, ext_keyword_set* sets,
                                        const ls_string_def* string_defs, const uint16_t* conv_no,
                                        uint16_t node_count, ls_node_strings* node_strings) {
    if (!matrix) return 0x10000u;
    return make_item_sets({document, params, state, matrix, sets, string_defs, conv_no, node_count, node_strings},
                          true);
}
ocr_status ls_make_set_data_sets(ls_cell_matrix* matrix, const ls_params_v1* params, ls_state* state,
                                 ext_keyword_set* sets, const ls_string_def* string_defs, const uint16_t* conv_no,
                                 uint16_t node_count, ls_node_strings* node_strings) {
    if (!matrix) return 0x10000u;
    return make_data_sets({nullptr, params, state, matrix, sets, string_defs, conv_no, node_count, node_strings},
                          false);
}
ocr_status ls_make_set_data_sets_booked(ls_cell_matrix* matrix, const ls_params_v1* params, ls_state* state,
                                        ext_keyword_set* sets, const ls_string_def* string_defs,
                                        const uint16_t* conv_no, uint16_t node_count,
                                        ls_node_strings* node_strings) {
    if (!matrix) return 0x10000u;
    return make_data_sets({nullptr, params, state, matrix, sets, string_defs, conv_no, node_count, node_strings},
                          true);
}

// Flags item sets in stages whose order matters: the contests skip sets already flagged, and the
// isolation counts are taken from what the first contest leaves. A flag set in one pair takes
// effect for the next pair at once, so the result also depends on the order of the sets.
ocr_status ls_make_set_check_item_sets(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                       ls_node_strings* ns) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    const uint16_t n = m.item_sets ? m.item_set_count : 0;
    ls_item_set** s = m.item_sets;
    // a. Foreign characters, then the essential groups.
    for (uint16_t k = 0; k < n; ++k) {
        if (!s[k]) continue;
        const int32_t e = ext_expected_chars(s[k]->extract);
        // Amounts to foreign_char_count >= 3e + 1. With 4 expected characters, 12 foreign ones are
        // tolerated and 13 set the flag.
        if (s[k]->foreign_char_count - e >= 2 * e + 1) s[k]->flags |= 0x80;
    }
    for (uint16_t k = 0; k < n; ++k)
        if (s[k])
            if (ocr_status st = essential_groups(params, state, s[k])) return st;
    // b. Contest of overlapping item sets.
    for (uint16_t b = 0; b < n; ++b)
        for (uint16_t i = 0; i < n; ++i) {
            if (b == i || !s[b] || !s[i] || s[b]->flags || s[i]->flags || !s[b]->extract || !s[i]->extract) continue;
            uint16_t cb = 0, ci = 0;
            ls_rect_shares(s[b]->extract->area, s[i]->extract->area, &cb, &ci);
            if (!cb || !ci) continue;
            const int32_t mt = matches_of(m, ns, s[b], s[i]);
            const int32_t eb = ext_expected_chars(s[b]->extract), ei = ext_expected_chars(s[i]->extract);
            // The matches cover all of i's expected characters but not all of b's, so i looks like
            // a part of b. With eb 6, ei 3 and 3 matches, i is flagged, unless b's node lists i's
            // node. The next branch is the mirror case.
            if (mt < eb && mt >= ei) {
                if (!listed_in(def_of(s[b]), def_of(s[i]))) s[i]->flags |= 0x80;
            } else if (mt >= eb && mt < ei) {
                // No text contains the other, so only sets of the same node compete. Each rate is
                // multiplied by the opponent's covered share: with equal rates of 0.8, cb 500 and
                // ci 1000, the sides are 800 and 400, and i, which is wholly covered, loses. Ties
                // go to the higher rate, then to the lower index.
                if (!listed_in(def_of(s[i]), def_of(s[b]))) s[b]->flags |= 0x80;
            } else if (s[b]->node_index == s[i]->node_index) {
                const double rb = s[b]->extract->rate, ri = s[i]->extract->rate;
                const double lhs = double(ci) * rb, rhs = double(cb) * ri;
                ls_item_set* loser;
                if (lhs != rhs)
                    loser = lhs > rhs ? s[i] : s[b];
                else if (rb != ri)
                    loser = rb > ri ? s[i] : s[b];
                else
                    loser = b > i ? s[b] : s[i];
                loser->flags |= 0x80;
            }
        }
    // c. Isolation.
    std::vector<int32_t> iso(n, 0);
    for (uint16_t x = 0; x < n; ++x) {
        if (!s[x] || s[x]->flags || !s[x]->extract) continue;
        for (uint16_t y = 0; y < n; ++y)
            if (y != x && s[y] && !s[y]->flags && s[y]->extract &&
                ls_rects_overlap(s[x]->extract->area, s[y]->extract->area))
                ++iso[x];
    }
    // d. Contained texts apart.
    for (uint16_t b = 0; b < n; ++b)
        for (uint16_t i = 0; i < n; ++i) {
            if (b == i || !s[b] || !s[i] || s[b]->flags || s[i]->flags || !s[b]->extract || !s[i]->extract) continue;
            if (s[b]->node_index != s[i]->node_index) continue;
            if (ls_rects_overlap(s[b]->extract->area, s[i]->extract->area)) continue;
            const int32_t mt = matches_of(m, ns, s[b], s[i]);
            const int32_t eb = ext_expected_chars(s[b]->extract), ei = ext_expected_chars(s[i]->extract);
            // For sets of one node that do not touch, the matches must lie strictly between the
            // two expected counts. With eb 3, ei 6 and 4 matches, b is flagged, but only if i
            // overlaps no other survivor; with 3 or 6 matches neither is touched.
            if (eb < mt && mt < ei) {
                if (iso[i] == 0) s[b]->flags |= 0x80;
            } else if (ei < mt && mt < eb) {
                if (iso[b] == 0) s[i]->flags |= 0x80;
            }
        }
    return 0;
}

// Flags data sets by essential texts, by class collisions and by a contest within each node. The
// collision stage is skipped when no class lists have been built.
ocr_status ls_make_set_check_data_sets(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                       ls_node_strings*) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    const uint16_t n = m.data_sets ? m.data_set_count : 0;
    ls_data_set** s = m.data_sets;
    for (uint16_t k = 0; k < n; ++k)
        if (s[k])
            if (ocr_status st = essential_groups(params, state, s[k])) return st;
    // b. Class collisions.
    if (m.class_lists && m.class_count) {
        for (uint16_t k = 0; k < n; ++k) {
            ls_data_set* d = s[k];
            const ls_node_def* def = d && d->node_info ? d->node_info->def : nullptr;
            if (!def || !def->class_record || !d->extract) continue;
            // The class number is compared with the index into class_lists, so both must use the
            // same numbering.
            const int32_t own_class = def->class_record->number;
            bool own = false, other = false;
            for (uint16_t c = 0; c < m.class_count; ++c) {
                const ls_class_group* g = m.class_lists[c];
                for (uint16_t j = 0; g && g->candidates && j < g->candidate_count; ++j) {
                    const ls_data_set* x = g->candidates[j];
                    // Flagged candidates do not count, which leaves out those marked 0x1000 for
                    // lying inside a candidate of another class.
                    if (!x || x->flags || !x->extract || !ls_rects_overlap(x->extract->area, d->extract->area))
                        continue;
                    (c == own_class ? own : other) = true;
                }
            }
            // A collision needs an overlap with a foreign class and none with the set's own class;
            // one overlapping candidate of its own class is enough to keep the set.
            if (other && !own) d->flags |= int16_t(0x8000);
        }
    }
    // c. Contest of overlapping data sets of one node.
    for (uint16_t b = 0; b < n; ++b)
        for (uint16_t i = 0; i < n; ++i) {
            if (b == i || !s[b] || !s[i] || s[b]->flags || s[i]->flags || !s[b]->extract || !s[i]->extract) continue;
            if (s[b]->node_index != s[i]->node_index) continue;
            uint16_t cb = 0, ci = 0;
            ls_rect_shares(s[b]->extract->area, s[i]->extract->area, &cb, &ci);
            if (!cb || !ci) continue;
            const double wb = s[b]->string_def ? s[b]->string_def->weight : 0;
            const double wi = s[i]->string_def ? s[i]->string_def->weight : 0;
            const double rb = s[b]->extract->rate, ri = s[i]->extract->rate;
            // As in the item contest, each side is scaled by the opponent's covered share, here
            // also by the definition's weight. With equal weights and rates, cb 1000 and ci 500, b
            // has half the strength of i and loses.
            const double strength_b = wb * rb * ci, strength_i = wi * ri * cb;
            ls_data_set* loser;
            if (strength_b != strength_i)
                loser = strength_b < strength_i ? s[b] : s[i];
            else if (double(cb) * ri != double(ci) * rb)
                loser = double(cb) * ri < double(ci) * rb ? s[i] : s[b];
            else
                loser = b > i ? s[b] : s[i];
            loser->flags |= 0x80;
        }
    return 0;
}

// Builds one group of candidate data sets per class and marks candidates contained in those of
// another class. On an allocation failure it returns 0x10001 and leaves the groups built so far in
// the matrix.
ocr_status ls_make_set_class_groups(const zuvoocr_keyword* definition, const ls_params_v1*, ls_state*,
                                    ls_cell_matrix* matrix, ext_keyword_set* sets, const ls_string_def*,
                                    ls_node_strings*) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    if (m.class_count == 0 || !sets) {
        m.class_lists = nullptr;
        return 0;
    }
    m.class_lists = LS_ALLOC(ls_class_group*, m.class_count);
    if (!m.class_lists) return 0x10001u;
    for (uint16_t c = 0; c < m.class_count; ++c) {
        // The keyword sets of the classes follow those of the nodes in the same array, so sets
        // must hold node_count + class_count elements.
        ext_keyword_set& ks = sets[m.node_count + c];
        ls_class_group* g = m.class_lists[c] = LS_ALLOC(ls_class_group, 1);
        if (!g) return 0x10001u;
        g->form_class = definition && definition->classes && c < definition->class_count
                            ? static_cast<void*>(&definition->classes[c])
                            : nullptr;
        int32_t total = 0;
        for (int32_t j = 0; ks.data && j < ks.data_count; ++j)
            if (ks.data[j].extract_info_count > 0) total += ks.data[j].extract_info_count;
        // candidate_count has 16 bits. The clamp keeps count and array size equal, and the fill
        // loop stops at the same total, dropping further extracts.
        if (total > UINT16_MAX) total = UINT16_MAX;
        // An empty group stays in the list without candidates. The later loops test that pointer,
        // and the check reads candidate flags not set here, so both rely on LS_ALLOC returning
        // zeroed memory.
        if (total == 0) continue;
        g->candidates = LS_ALLOC(ls_data_set*, size_t(total));
        if (!g->candidates) return 0x10001u;
        g->candidate_count = uint16_t(total);
        int32_t at = 0;
        // Entries with a count but no extract array were included in total yet add nothing here,
        // so the tail of the array can stay null; readers therefore test each candidate.
        for (int32_t j = 0; ks.data && j < ks.data_count; ++j)
            for (int32_t x = 0; ks.data[j].extract_infos && x < ks.data[j].extract_info_count && at < total; ++x) {
                ls_data_set* d = g->candidates[at++] = LS_ALLOC(ls_data_set, 1);
                if (!d) return 0x10001u;
                d->keyword_set = &ks;
                // For these candidates node_index holds the class number, not a node.
                d->node_index = int16_t(c);
                d->keyword_entry = &ks.data[j];
                d->entry_index = int16_t(j);
                d->extract = &ks.data[j].extract_infos[x];
                d->extract_index = int16_t(x);
                // No string definition is attached to class candidates, so weight and ratio get
                // fixed values.
                d->weight = 1.0f;
                d->ratio = 100;
                d->score = d->weight;
            }
    }
    // Candidates lying wholly inside a candidate of another class.
    for (uint16_t a = 0; a < m.class_count; ++a)
        for (uint16_t b = uint16_t(a + 1); b < m.class_count; ++b) {
            ls_class_group* ga = m.class_lists[a];
            ls_class_group* gb = m.class_lists[b];
            for (uint16_t x = 0; ga->candidates && x < ga->candidate_count; ++x)
                for (uint16_t y = 0; gb->candidates && y < gb->candidate_count; ++y) {
                    ls_data_set* cx = ga->candidates[x];
                    ls_data_set* cy = gb->candidates[y];
                    if (!cx || !cy || !cx->extract || !cy->extract) continue;
                    uint16_t sx = 0, sy = 0;
                    ls_rect_shares(cx->extract->area, cy->extract->area, &sx, &sy);
                    // The contained candidate is flagged. If both cover each other completely, the
                    // one from the higher class number is flagged, so of equal boxes in classes 0,
                    // 1 and 2 only the one in class 0 stays unflagged.
                    if (sx == 1000)
                        (sy == 1000 ? cy : cx)->flags = 0x1000;
                    else if (sy == 1000)
                        cy->flags = 0x1000;
                }
        }
    return 0;
}
