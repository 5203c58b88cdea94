/*
 * Rules out candidate item and data sets by the strings their characters read, and weights item
 * sets by where they lie relative to the sets of neighbour nodes. The string tests walk a
 * character list while advancing a byte position through the wanted text, and leave their verdict
 * in the set's flags. A verdict is written only while flags is 0, so the first one stays. The
 * layout rules multiply scores instead. The distance rule passes over neighbour sets with non-zero
 * flags, so the string checks have to run before it for their verdicts to count there.
 */
#include "ls_check_items.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cell_matrix.h"
#include "keyword_checks.h"
#include "ls_check.h"
#include "ls_table.h"
#include "make_params.h"
#include "node_info.h"
#include "set_records_v1.h"
#include "word_extract.h"

namespace {

// This getter and the next three fall back to a fixed value when the parameters or their character
// block are null, so the checks also run without them.
int32_t essential_depth(const ls_params_v1* p) { return p && p->characters ? p->characters->f22 : 5; }
int32_t prohibit_ranks(const ls_params_v1* p) { return p && p->characters ? p->characters->f23 : 5; }
int32_t distance_limit(const ls_params_v1* p) { return p && p->characters ? p->characters->f20 : 1500; }
float vertical_weight(const ls_params_v1* p) { return p && p->characters ? p->characters->f26 : 48.0f; }

// Whether the extract's characters read the string; `item` steps back after a failed attempt.
bool essential_read(const ext_word_extract* x, const char* text, int32_t depth, bool item) {
    // The length is in bytes, as is the position p, because one character may consume more than
    // one byte of the text. An empty string counts as not read.
    const int32_t length = int32_t(std::strlen(text));
    if (length == 0 || !x->chars) return false;
    int32_t p = 0, start = 0;
    for (int32_t i = 0; i < x->num; ++i) {
        const ocr_doc_char* c = x->chars[i];
        // A null entry is passed over without breaking an attempt in progress.
        if (!c) continue;
        const int32_t n = ls_char_reads(c, text, length, p, depth, true);
        if (n) {
            if (p == 0) start = i;
            p += n;
            if (p >= length) return true;
        } else if (p) {
            p = 0;
            // Example with "AAB" over the characters A, A, A, B: the third A fails at p = 2, the
            // scan returns to the second A and then reads A, A, B. Each new attempt begins later
            // than the last, so the loop ends.
            if (item) i = start;  // the loop goes on with the character after it
        }
    }
    return false;
}

// Strings within one group are alternatives: the first one read settles the group. Separate groups
// add up, since each call can set the flag on its own, so a set has to satisfy every group to stay
// unflagged. Null strings are skipped, and a group holding nothing else still flags the set.
template <typename S>
ocr_status essential(const ls_params_v1* params, S* set, int32_t count, char* const* strings, bool item) {
    if (!set || !set->extract || count <= 0 || !strings) return 0;
    const int32_t depth = essential_depth(params);
    for (int32_t t = 0; t < count; ++t)
        if (strings[t] && essential_read(set->extract, strings[t], depth, item)) return 0;
    // Only an unflagged set is marked, which keeps an earlier reason intact.
    if (set->flags == 0) set->flags |= 8;
    return 0;
}

// Searches the characters gathered around the set's extract, not just the extract itself, so a
// string that begins or ends outside it can still be found.
template <typename S>
ocr_status prohibit(const ocr_document_structure* document, const ls_params_v1* params, ls_state* state, S* set,
                    const char* text) {
    if (!set || !set->extract || !text || !*text) return 0;
    // The collector is given no buffer size, so both arrays must have room for kLsCharLimit
    // entries.
    std::vector<ocr_doc_char*> chars(kLsCharLimit);
    std::vector<uint16_t> flags(kLsCharLimit);
    int32_t n = 0;
    const ocr_status st = ls_main_trim_cell_chars(document, params, state, set, chars.data(), flags.data(), &n);
    if (st) return st;
    const ext_word_extract* x = set->extract;
    const int32_t ranks = std::min(prohibit_ranks(params), 10);
    // Raising the limit to at least 1 before the cast keeps a negative parameter from turning into
    // a huge unsigned distance.
    const uint32_t limit = uint32_t(std::max(distance_limit(params), 1));
    const int32_t length = int32_t(std::strlen(text));
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i) {
        const ocr_doc_char* c = chars[size_t(i)];
        if (!c) continue;
        // A character of the extract is compared down to its own rank there.
        int32_t depth = ranks;
        // A stored value of 0 gives depth 1, so only the first candidate is compared; a value of 2
        // gives depth 3. Characters outside the extract keep the general depth.
        for (int32_t k = 0; x->chars && x->char_values && k < x->num; ++k)
            if (x->chars[k] == c) depth = std::min(depth, x->char_values[k] + 1);
        const int32_t m = depth > 0 ? ls_char_reads(c, text, length, p, depth, true, limit) : 0;
        // A mismatch drops the partial match, and the scan goes on with the next character.
        p = m ? p + m : 0;
        if (p >= length) {
            if (set->flags == 0) set->flags = 4;
            return 0;
        }
    }
    return 0;
}

// Passes each essential group of the definition's extras to the checker for the set's type, chosen
// at compile time. A null definition or entry means there is nothing to check.
template <typename S>
ocr_status essential_groups(const ls_params_v1* params, ls_state* state, const ls_node_def* def, S* set) {
    const zuvoocr_keyword_entry* e = def ? def->entry : nullptr;
    for (int32_t r = 0; e && e->extras && r < e->extra_count; ++r) {
        const zuvoocr_keyword_extra& x = e->extras[r];
        for (int32_t g = 0; x.essential && g < x.essential_count; ++g) {
            ocr_status st;
            if constexpr (std::is_same<S, ls_item_set>::value)
                st = ls_check_item_essential(params, state, def, set, x.essential[g].count, x.essential[g].texts);
            else
                st = ls_check_data_essential(params, state, def, set, x.essential[g].count, x.essential[g].texts);
            if (st) return st;
        }
    }
    return 0;
}

template <typename S>
ocr_status prohibit_strings(const ocr_document_structure* document, const ls_params_v1* params, ls_state* state,
                            const ls_node_def* def, S* set) {
    const zuvoocr_keyword_entry* e = def ? def->entry : nullptr;
    for (int32_t r = 0; e && e->extras && r < e->extra_count; ++r) {
        const zuvoocr_keyword_extra& x = e->extras[r];
        for (int32_t g = 0; x.prohibit && g < x.prohibit_count; ++g)
            for (int32_t t = 0; x.prohibit[g].texts && t < x.prohibit[g].count; ++t) {
                ocr_status st = prohibit(document, params, state, set, x.prohibit[g].texts[t]);
                if (st) return st;
            }
    }
    return 0;
}

// Null for a set without cells, which the cell rule then leaves out.
ls_matrix_cell* first_cell(const ls_item_set* s) { return s && s->cells && s->cell_count ? s->cells[0] : nullptr; }

// The strong case is tested first. Cells spanning x 0-4 and x 0-2 in the same row share a left and
// a row edge and give 10. Cells at x 0-2 and x 2-4 with equal top and bottom give 3, but only with
// a on the left; likewise a has to be the upper one in a stacked pair.
int32_t cell_factor(const ls_matrix_cell& a, const ls_matrix_cell& b) {
    const bool rows = a.start_y == b.start_y || a.end_y == b.end_y;
    if ((a.start_x == b.start_x && rows) || (a.end_x == b.end_x && rows)) return 10;
    if (a.end_x == b.start_x && a.start_y == b.start_y && a.end_y == b.end_y) return 3;
    if (a.end_y == b.start_y && a.start_x == b.start_x && a.end_x == b.end_x) return 3;
    return 0;
}

// Distance between two ranges, 0 when they touch or overlap: 10-20 and 35-50 give 15, in either
// order.
int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (a1 < b0) return b0 - a1;
    if (b1 < a0) return a0 - b1;
    return 0;
}

}  // namespace

// Matches by the definition's address, not its content, and returns the first hit.
ls_node_info* ls_nodeinfo_of_def(const ls_cell_matrix* matrix, const ls_node_def* def) {
    for (uint16_t k = 0; def && matrix && matrix->node_infos && k < matrix->node_count; ++k)
        if (matrix->node_infos[k] && matrix->node_infos[k]->def == def) return matrix->node_infos[k];
    return nullptr;
}

ocr_status ls_check_item_essential(const ls_params_v1* params, ls_state*, const ls_node_def*, ls_item_set* set,
                                   int32_t count, char* const* strings) {
    return essential(params, set, count, strings, true);
}
ocr_status ls_check_data_essential(const ls_params_v1* params, ls_state*, const ls_node_def*, ls_data_set* set,
                                   int32_t count, char* const* strings) {
    return essential(params, set, count, strings, false);
}
ocr_status ls_check_item_prohibit(const ocr_document_structure* document, const ls_params_v1* params,
                                  ls_state* state, const ls_node_def*, ls_item_set* set, const char* string) {
    return prohibit(document, params, state, set, string);
}
ocr_status ls_check_data_prohibit(const ocr_document_structure* document, const ls_params_v1* params,
                                  ls_state* state, const ls_node_def*, ls_data_set* set, const char* string) {
    return prohibit(document, params, state, set, string);
}

ocr_status ls_check_items_all(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                              ls_cell_matrix* matrix) {
    // A missing matrix is an error here, whereas the two neighbour rules treat it as nothing to
    // do.
    if (!matrix) return 0x10000u;
    for (uint16_t k = 0; matrix->node_infos && k < matrix->node_count; ++k) {
        ls_node_info* r = matrix->node_infos[k];
        if (!r) continue;
        ocr_status st = 0;
        for (uint16_t i = 0; st == 0 && r->item_sets && i < r->item_set_count; ++i) {
            st = essential_groups(params, state, r->def, r->item_sets[i]);
            // Essential groups come before prohibited strings, so a set failing both keeps flag 8
            // rather than 4.
            if (st == 0) st = prohibit_strings(document, params, state, r->def, r->item_sets[i]);
        }
        for (uint16_t i = 0; st == 0 && r->data_sets && i < r->data_set_count; ++i)
            st = essential_groups(params, state, r->def, r->data_sets[i]);
        for (uint16_t i = 0; st == 0 && r->data_sets && i < r->data_set_count; ++i)
            st = prohibit_strings(document, params, state, r->def, r->data_sets[i]);
        if (st) return st;
    }
    return 0;
}

// Compares only the first cell of each set. Factors accumulate over matching pairs, and when two
// nodes list each other a pair worth 10 is met from both sides, multiplying both scores by 100.
ocr_status ls_check_items_neighbour_cells(ls_cell_matrix* matrix) {
    if (!matrix || matrix->table_count == 0) return 0;
    for (uint16_t k = 0; matrix->node_infos && k < matrix->node_count; ++k) {
        ls_node_info* n = matrix->node_infos[k];
        if (!n || !n->def || !n->item_sets) continue;
        for (uint16_t i = 0; i < n->item_set_count; ++i) {
            ls_item_set* a = n->item_sets[i];
            const ls_matrix_cell* ca = first_cell(a);
            if (!ca) continue;
            for (uint16_t l = 0; n->def->neighbour_node && l < n->def->neighbour_node_no; ++l) {
                ls_node_info* m = ls_nodeinfo_of_def(matrix, n->def->neighbour_node[l]);
                for (uint16_t j = 0; m && m->item_sets && j < m->item_set_count; ++j) {
                    ls_item_set* b = m->item_sets[j];
                    const ls_matrix_cell* cb = first_cell(b);
                    const int32_t f = cb ? cell_factor(*ca, *cb) : 0;
                    // Unrelated cells must be skipped, because multiplying by 0 would wipe out
                    // both scores.
                    if (f == 0) continue;
                    a->score *= float(f);
                    b->score *= float(f);
                }
            }
        }
    }
    return 0;
}

ocr_status ls_check_items_neighbour_distance(const ls_params_v1* params, ls_state*, ls_cell_matrix* matrix) {
    if (!matrix) return 0;
    const double weight = vertical_weight(params);
    for (uint16_t k = 0; matrix->node_infos && k < matrix->node_count; ++k) {
        ls_node_info* n = matrix->node_infos[k];
        if (!n || !n->def || !n->item_sets) continue;
        for (uint16_t i = 0; i < n->item_set_count; ++i) {
            ls_item_set* a = n->item_sets[i];
            if (!a || !a->extract) continue;
            const ocr_rect& ra = a->extract->area;
            for (uint16_t l = 0; n->def->neighbour_node && l < n->def->neighbour_node_no; ++l) {
                const ls_node_info* m = ls_nodeinfo_of_def(matrix, n->def->neighbour_node[l]);
                // A neighbour without a record or without item sets leaves the score as it is.
                if (!m || !m->item_sets || m->item_set_count == 0) continue;
                // This start value stands if no usable set is found below, and then yields the
                // lowest factor, 0.5.
                double nearest = 100000000.0;
                for (uint16_t j = 0; m->flags == 0 && j < m->item_set_count; ++j) {
                    const ls_item_set* b = m->item_sets[j];
                    if (!b || b->flags || !b->extract) continue;
                    const ocr_rect& rb = b->extract->area;
                    const double dx = gap(ra.left, ra.right, rb.left, rb.right);
                    const double dy = gap(ra.top, ra.bottom, rb.top, rb.bottom);
                    // Vertical distance weighs more: with weight 48, dy = 10 alone gives 4800,
                    // about the same as dx = 69.
                    const double h = weight * dy * dy + dx * dx;
                    // Sets that touch or overlap have h = 0 and are not candidates, which also
                    // keeps a set from being its own neighbour.
                    if (h > 0 && h < nearest) nearest = h;
                }
                // The factor is 1 at h = 12100, for instance dx = 110 on the same line, reaches 10
                // at 1210 and bottoms out at 0.5 from 24200 on. Only the score of a changes; b
                // gets its own turn if its node lists this one.
                const double f = nearest < 1210.0 ? 10.0 : std::max(0.5, std::min(10.0, 12100.0 / nearest));
                a->score = float(a->score * f);
            }
        }
    }
    return 0;
}
