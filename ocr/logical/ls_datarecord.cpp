// Data records of the second pipeline.
#include "ls_datarecord.h"

#include <algorithm>

#include "cells/cell_matrix.h"
#include "bookingarea.h"
#include "convert_record.h"
#include "logical_alloc.h"

namespace {

// Capacity of the fixed stack arrays in pair_node and ls_datarecord_find_records, and the most
// sets one parent may contribute there. The 200th entry still fits; a 201st ends the work with
// status 1 instead of writing past the array.
constexpr int32_t kListLimit = 200;
// Starting value for the smallest squared centre distance. Comparisons against it are strict, so
// centres 10000 pixels or more apart (10000 x 10000 = 100000000) are never matched.
constexpr int64_t kFar = 100000000;

// Any flag bit, on the set or on its keyword, takes the set out of play. The marks written further
// down rely on this to keep sets out of later steps.
bool usable(const ls_set* s) { return s && s->state.flags == 0 && s->keyword && s->keyword->flags == 0; }
bool record_node(const ls_meta_node* m) { return m && m->kind == 1; }
bool is_item(const ls_conv_node* n) { return n && n->meta_node && n->meta_node->type == 0; }
bool is_data(const ls_conv_node* n) { return n && n->meta_node && n->meta_node->type == 1; }

// Null stands for a node without a first level. set_count turns that into 0, so loops bounded by
// set_count never reach set_at with nothing to index.
const ls_set_level* level0(const ls_conv_node* n) {
    return n && n->levels && n->level_count > 0 ? n->levels[0] : nullptr;
}
int32_t set_count(const ls_conv_node* n) {
    const ls_set_level* l = level0(n);
    return l && l->sets ? l->set_count : 0;
}
// Unchecked access: i must be below set_count(n). The entry itself may still be null.
ls_set* set_at(const ls_conv_node* n, int32_t i) { return level0(n)->sets[i]; }

// The item group takes precedence over the data group. The result serves only as an identity to
// compare, so two keywords that belong to neither group compare equal.
const void* candidate_of(const ls_keyword* k) {
    if (k->item_group) return k->item_group->candidate.item;
    return k->data_group ? k->data_group->candidate.data : nullptr;
}
int32_t cx(const ocr_rect& r) { return (int32_t(r.left) + r.right) / 2; }
int32_t cy(const ocr_rect& r) { return (int32_t(r.top) + r.bottom) / 2; }
int64_t square(int64_t v) { return v * v; }

// Takes the rivals of a set out of play, in both booking lists. Rivals that already carry a flag
// keep it, because the plain assignment would otherwise erase their bits.
void flag_bookings(ls_set* s) {
    for (ls_set** list : {s->state.item_bookings, s->state.data_bookings}) {
        const uint16_t n = list == s->state.item_bookings ? s->state.item_booking_count : s->state.data_booking_count;
        for (uint16_t k = 0; list && k < n; ++k)
            if (usable(list[k])) list[k]->state.flags = 1;
    }
}

// Pairs the repeated places of one node; false when memory runs out (*status set).
ocr_status pair_node(ls_conv_node* n) {
    // Finds sets of one candidate stacked in a column, then gives each a set of the node's single
    // DATA child, using the offset of one anchor pair as the pattern. Status 0 also covers having
    // nothing to pair; 1 means more than 200 repeats, 0x10001 no memory.
    const int32_t count = set_count(n);
    if (count < 2) return 0;
    // The counters are incremented without being set first, so this depends on LS_ALLOC returning
    // zeroed memory; data_paired below and the row counts in ls_datarecord_find_records do too.
    int32_t* repeats = LS_ALLOC(int32_t, count);
    if (!repeats) return 0x10001u;
    // Sets carrying bit 2 still count, because the end of this function puts that bit on every set
    // of both nodes, and the DATA child may itself be visited later. Flags 2 and 3 pass, flags 1
    // does not.
    const auto takes_part = [](const ls_set* s) {
        return s && s->keyword && s->keyword->flags == 0 && (s->state.flags == 0 || (s->state.flags & 2));
    };
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = i + 1; k < count; ++k) {
            const ls_set* s = set_at(n, i);
            const ls_set* t = set_at(n, k);
            if (!takes_part(s) || !takes_part(t) || candidate_of(s->keyword) != candidate_of(t->keyword)) continue;
            const ocr_rect& a = s->keyword->e_area;
            const ocr_rect& b = t->keyword->e_area;
            // A repeat must share columns and lie wholly above or below. Areas spanning x 100-200,
            // y 10-30 and x 150-260, y 30-50 qualify: they overlap from 150 to 200, and touching
            // at y 30 counts as separate.
            if (!(a.left < b.right && b.left < a.right)) continue;
            if (!(a.bottom <= b.top || b.bottom <= a.top)) continue;
            ++repeats[i];
            ++repeats[k];
        }
    ls_set* listed[kListLimit];
    int32_t listed_count = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!repeats[i]) continue;
        if (listed_count == kListLimit) {
            LS_FREE(repeats);
            return 1;
        }
        listed[listed_count++] = set_at(n, i);
    }
    LS_FREE(repeats);
    // Pairing needs exactly one child, a DATA node. Otherwise the node is left as it was, with no
    // flag or decision written.
    if (n->child_count != 1 || !n->children || !is_data(n->children[0])) return 0;
    ls_conv_node* d = n->children[0];
    const int32_t data_count = set_count(d);
    ls_set* first_data = nullptr;
    // The anchor on the DATA side is the set with the highest path score. It must exceed 0, the
    // earliest wins a tie, and flags are not looked at.
    for (int32_t j = 0; j < data_count; ++j) {
        ls_set* s = set_at(d, j);
        if (s && s->keyword && s->state.path_score > (first_data ? first_data->state.path_score : 0.0f)) first_data = s;
    }
    if (!first_data) return 0;
    const ocr_rect& ds = first_data->keyword->area;
    int32_t first_item = -1;
    int64_t nearest = kFar;
    for (int32_t k = 0; k < listed_count; ++k) {
        const ocr_rect& a = listed[k]->keyword->area;
        // An item place that starts at or below the lower edge of the anchor data cannot be its
        // partner.
        if (a.top >= ds.bottom) continue;
        const int64_t dist = square(cx(a) - cx(ds)) + square(cy(a) - cy(ds));
        if (dist < nearest) nearest = dist, first_item = k;
    }
    if (first_item < 0) return 0;
    // Offset from the anchor data's centre to the anchor item's centre, the pattern for the
    // remaining pairs. With the item at (100, 200) and the data at (300, 200) it is (-200, 0).
    const int32_t dx0 = cx(listed[first_item]->keyword->area) - cx(ds);
    const int32_t dy0 = cy(listed[first_item]->keyword->area) - cy(ds);
    bool* data_paired = LS_ALLOC(bool, data_count);
    if (!data_paired) return 0x10001u;
    bool item_paired[kListLimit] = {};
    ls_set* partner[kListLimit] = {};
    item_paired[first_item] = true;
    partner[first_item] = first_data;
    for (int32_t j = 0; j < data_count; ++j)
        if (set_at(d, j) == first_data) data_paired[j] = true;
    // A non-zero decision keeps the node from nominating its parent in ls_datarecord_find_records.
    n->state.decided = d->state.decided = 8;
    n->state.chosen_set = listed[first_item];
    d->state.chosen_set = first_data;
    // Greedy and in list order: a data set taken by an earlier item is gone for later ones, even
    // if it would suit them better.
    for (int32_t k = 0; k < listed_count; ++k) {
        if (item_paired[k]) continue;
        const ocr_rect& x = listed[k]->keyword->area;
        int32_t best = -1;
        int64_t least = kFar;
        for (int32_t j = 0; j < data_count; ++j) {
            const ls_set* y = set_at(d, j);
            if (data_paired[j] || !y || !y->keyword) continue;
            // Squared deviation from the anchor offset. With offset (-200, 0), an item at (100,
            // 240) and data at (300, 240) give 300 - 100 - 200 = 0 and 240 - 240 + 0 = 0, a
            // perfect match.
            const int64_t v = square(cx(y->keyword->area) - cx(x) + dx0) + square(cy(y->keyword->area) - cy(x) + dy0);
            if (v < least) least = v, best = j;
        }
        if (best < 0) continue;
        item_paired[k] = data_paired[best] = true;
        partner[k] = set_at(d, best);
    }
    // Rivals are flagged before bit 2 is spread over both nodes, since flag_bookings passes over
    // sets that already have a flag.
    for (int32_t k = 0; k < listed_count; ++k)
        if (item_paired[k]) flag_bookings(listed[k]), flag_bookings(partner[k]);
    for (const ls_conv_node* x : {static_cast<const ls_conv_node*>(n), static_cast<const ls_conv_node*>(d)})
        for (int32_t j = 0; j < set_count(x); ++j)
            if (set_at(x, j)) set_at(x, j)->state.flags |= 2;
    LS_FREE(data_paired);
    return 0;
}

// With first_only just the keyword's first area is tested; otherwise one area in the matrix is
// enough.
bool in_matrix(const ls_keyword* k, const ls_cell_matrix* m, bool first_only) {
    for (int32_t i = 0; k->area_matrices && i < (first_only ? std::min(k->area_count, 1) : k->area_count); ++i)
        if (k->area_matrices[i] == m) return true;
    return false;
}
const ls_matrix_cell* first_cell(const ls_keyword* k) {
    return k->area_cells && k->area_count > 0 ? k->area_cells[0] : nullptr;
}

}  // namespace

ocr_status ls_datarecord_pair_repeats(ocr_document_structure*, ls_conversion* conversion, ls_cell_matrix*) {
    for (int32_t i = 0; conversion && conversion->nodes && i < conversion->node_count; ++i) {
        ls_conv_node* n = conversion->nodes[i];
        if (!n || !n->meta_node) continue;
        // Direct children of a record node are handled as well as the record nodes themselves. The
        // first non-zero status stops the pass, and nodes paired before it keep their results.
        if (!record_node(n->meta_node) && !(n->parent && record_node(n->parent->meta_node))) continue;
        if (ocr_status st = pair_node(n)) return st;
    }
    return 0;
}

// Looks for a band of matrix rows that enough sets of one parent's children cover. Data sets
// inside the band are then retired, and each ITEM child of that parent gets a chosen set from
// within it.
ocr_status ls_datarecord_find_records(ocr_document_structure*, ls_conversion* conversion, ls_cell_matrix* matrix) {
    if (!conversion || !conversion->nodes || !matrix) return 0;
    ls_conv_node* parents[kListLimit];
    int32_t parent_count = 0;
    for (int32_t i = 0; i < conversion->node_count; ++i) {
        const ls_conv_node* n = conversion->nodes[i];
        if (!n || n->state.decided || !record_node(n->meta_node) || !is_item(n) || !n->parent) continue;
        // Several record items usually hang under one parent, so each parent is listed once.
        if (std::find(parents, parents + parent_count, n->parent) != parents + parent_count) continue;
        if (parent_count == kListLimit) return 1;
        parents[parent_count++] = n->parent;
    }
    if (!parent_count) return 0;
    const int32_t rows = int32_t(matrix->end_y) + 1, start = matrix->start_y, end = matrix->end_y;
    // One block holds a row counter array per parent: with 10 rows, the third parent's counters
    // start at index 20.
    int32_t* counts = LS_ALLOC(int32_t, size_t(rows) * size_t(parent_count));
    if (!counts) return 0x10001u;
    ls_conv_node* chosen_parent = nullptr;
    int32_t first_row = -1, last_row = -1;
    ocr_status st = 0;
    for (int32_t p = 0; p < parent_count && !st && !chosen_parent; ++p) {
        int32_t* count = counts + size_t(p) * size_t(rows);
        const ls_conv_node* parent = parents[p];
        int32_t listed = 0;
        for (int32_t c = 0; parent->children && c < parent->child_count && !st; ++c)
            for (int32_t j = 0; j < set_count(parent->children[c]); ++j) {
                const ls_set* s = set_at(parent->children[c], j);
                if (!usable(s) || s->keyword->area_count <= 0 || !in_matrix(s->keyword, matrix, false)) continue;
                if (++listed > kListLimit) {
                    st = 1;
                    break;
                }
                // Without a cell, top stays at its maximum and bottom at -1, so the counting loop
                // below does not run.
                int32_t top = INT32_MAX, bottom = -1;
                for (int32_t a = 0; s->keyword->area_cells && a < s->keyword->area_count; ++a) {
                    const ls_matrix_cell* cell = s->keyword->area_cells[a];
                    if (!cell) continue;
                    top = std::min<int32_t>(top, cell->start_y), bottom = std::max<int32_t>(bottom, cell->end_y);
                }
                // The end row is exclusive: cells spanning 2 to 4 add one to rows 2 and 3.
                for (int32_t r = std::max(top, 0); r < bottom && r < rows; ++r) ++count[r];
            }
        if (st) break;
        const ls_attribute& attributes = parent->meta_node->attributes;
        // A threshold of 0 never selects a parent: no count drops below it, so last stays -1.
        const int32_t threshold = attributes.node ? attributes.node->f2 : 0;
        // The band opens where the count reaches the threshold and closes at the first row below
        // it. Counts 0, 3, 3, 0 with threshold 2 give first 1 and last 3. Later edges overwrite
        // earlier ones, and last > first rejects a band still open at the end.
        int32_t first = start < rows && count[start] >= threshold ? start : -1, last = -1;
        for (int32_t r = start + 1; r <= end - 1 && r < rows; ++r) {
            if (count[r - 1] < threshold && threshold <= count[r]) first = r;
            if (count[r] < threshold && threshold <= count[r - 1]) last = r;
        }
        if (first >= 0 && last >= 0 && last > first) chosen_parent = parents[p], first_row = first, last_row = last;
    }
    LS_FREE(counts);
    if (st || !chosen_parent) return st;
    // Judged by the first cell alone, with last_row as an exclusive end: for a band 1 to 3, a cell
    // 1-3 is inside and a cell 2-4 is not.
    const auto within = [&](const ls_keyword* k) {
        const ls_matrix_cell* c = first_cell(k);
        return c && c->start_y >= first_row && c->end_y <= last_row;
    };
    // Covers the DATA nodes of the whole conversion, not just those under the chosen parent. The
    // flag makes usable() reject these sets from here on.
    for (int32_t i = 0; i < conversion->node_count; ++i) {
        const ls_conv_node* n = conversion->nodes[i];
        if (!is_data(n)) continue;
        for (int32_t j = 0; j < set_count(n); ++j) {
            ls_set* s = set_at(n, j);
            if (!usable(s) || s->keyword->area_count <= 0 || !in_matrix(s->keyword, matrix, true) || !within(s->keyword))
                continue;
            s->state.flags = 0x2000;
            s->state.score = 0.0f;
        }
    }
    for (int32_t c = 0; chosen_parent->children && c < chosen_parent->child_count; ++c) {
        ls_conv_node* child = chosen_parent->children[c];
        if (!is_item(child)) continue;
        // Qualification is judged on the sets as they stand; the last qualifying one is chosen.
        int32_t chosen = -1;
        for (int32_t j = 0; j < set_count(child); ++j) {
            ls_set* s = set_at(child, j);
            if (!usable(s) || s->keyword->area_count <= 0 || !in_matrix(s->keyword, matrix, true)) continue;
            bool outranked = false;
            // A booked rival blocks the set only if it is usable, belongs to a node whose form
            // parent is a record node, and ranks strictly higher; equal rank does not block.
            for (uint16_t b = 0; s->state.item_bookings && b < s->state.item_booking_count && !outranked; ++b) {
                const ls_set* t = s->state.item_bookings[b];
                const ls_conv_node* owner = t && t->level ? t->level->node : nullptr;
                const ls_meta_node* up = owner && owner->meta_node ? owner->meta_node->parent : nullptr;
                outranked = usable(t) && record_node(up) && t->state.rank > s->state.rank;
            }
            if (!outranked && within(s->keyword)) chosen = j;
        }
        if (chosen < 0) continue;
        ls_set* s = set_at(child, chosen);
        child->state.decided = 16;
        child->state.chosen_set = s;
        // These marks make rivals unusable for the children still to come, so the order of the
        // children affects what is chosen.
        for (uint16_t b = 0; s->state.item_bookings && b < s->state.item_booking_count; ++b)
            if (s->state.item_bookings[b]) s->state.item_bookings[b]->state.flags |= 1;
        for (int32_t o = 0; o < set_count(child); ++o)
            if (o != chosen && set_at(child, o)) set_at(child, o)->state.flags |= 2;
    }
    return 0;
}

namespace {

// Size of the buffer in count_foreign, and also the count assumed in ls_datarecord_widen_to_cells
// when no counting takes place.
constexpr int32_t kForeignLimit = 2000;

const ls_char_info* first_record(const ls_logical_node* n) {
    const ls_candidate* c = n && n->candidates && n->candidate_count > 0 ? n->candidates[0] : nullptr;
    return c && c->chars && c->char_count > 0 ? c->chars[0] : nullptr;
}
ocr_rect rect_of(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }
// Areas are compared as addresses stored in integers, so only the very same area matches. A null
// record holds none.
bool has_area(const ls_char_info* r, intptr_t area) {
    for (uint32_t k = 0; r && r->cells && k < r->cell_count; ++k)
        if (r->cells[k] == area) return true;
    return false;
}
// Per mille of x inside y.
uint16_t inside_share(const ocr_rect& x, const ocr_rect& y) {
    uint16_t of_x = 0, of_y = 0;
    ls_rect_shares(x, y, &of_x, &of_y);
    return of_x;
}

// Whether some layout area of c holds a record of another DATA node's first candidate.
bool shared(const ls_logical_tree* tree, const ls_logical_node* own, const ls_char_info* c) {
    for (uint32_t j = 0; tree->nodes && j < tree->node_count; ++j) {
        const ls_logical_node* o = tree->nodes[j];
        if (!o || o == own || o->Node_TYPE != 1 || !o->candidates || o->candidate_count <= 0 || !o->candidates[0])
            continue;
        const ls_candidate* oc = o->candidates[0];
        for (int32_t r = 0; oc->chars && r < oc->char_count; ++r)
            for (uint32_t k = 0; c->cells && k < c->cell_count; ++k)
                if (c->cells[k] && has_area(oc->chars[r], c->cells[k])) return true;
    }
    return false;
}

// The limit of the chosen set's DATA string, else of the node's own relations; -1 for none.
int32_t foreign_limit(const ls_conversion* conversion, const ls_logical_node* n) {
    const ls_conv_node* entry = nullptr;
    for (int32_t i = 0; conversion && conversion->nodes && i < conversion->node_count; ++i) {
        const ls_conv_node* e = conversion->nodes[i];
        if (e && e->meta_node && e->meta_node->Meta_Node_ID == n->Meta_Node_ID) entry = e;
        if (entry) break;
    }
    if (!entry) return -1;
    // A chosen set with a keyword settles the limit by itself: if its DATA string has no position
    // attributes the answer is -1, without falling back to the node's own.
    const ls_set* chosen = entry->state.chosen_set;
    if (chosen && chosen->keyword) {
        const ls_keyword* k = chosen->keyword;
        const ls_meta_logical_data* d = k->data_group ? k->data_group->candidate.data : nullptr;
        const ls_attr_position* p = d && d->owner ? d->owner->attributes.position : nullptr;
        return p ? p->f19 : -1;
    }
    const ls_attr_position* p = entry->meta_node->attributes.position;
    return p ? p->f19 : -1;
}

// Characters of c's text areas lying (almost) outside c, less those an enclosing ancestor
// holds. 1 at the 2000th.
ocr_status count_foreign(const ls_logical_node* n, const ls_char_info* c, int32_t* count) {
    const ocr_doc_char** found = LS_ALLOC(const ocr_doc_char*, kForeignLimit);
    if (!found) return 0x10001;
    const ocr_rect own = rect_of(c);
    int32_t got = 0;
    for (uint32_t k = 0; c->cells && k < c->cell_count; ++k) {
        const auto* block = reinterpret_cast<const ocr_doc_block*>(c->cells[k]);
        if (!block || block->kind != 0) continue;
        for (uint32_t i = 0; block->chars && i < block->char_count; ++i) {
            const ocr_doc_char* ch = block->chars[i];
            // A character counts as foreign when less than 150 per mille of it lies inside the
            // record; one with 100 per mille inside is counted, one with 150 is not. A right or
            // bottom of 0 excludes it.
            if (!ch || ch->rect.right == 0 || ch->rect.bottom == 0 || inside_share(ch->rect, own) >= 150) continue;
            found[got++] = ch;
            // *count is not written on this path; the caller passes the status on and ends its
            // whole pass.
            if (got == kForeignLimit) {
                LS_FREE(found);
                return 1;
            }
        }
    }
    *count = got;
    // The step cap ends the walk even if the parent links form a loop. The topmost node, having no
    // parent, is not examined.
    int32_t steps = 0;
    for (const ls_logical_node* a = n->parent; a && a->parent && steps < 1000; a = a->parent, ++steps) {
        const ls_char_info* r = first_record(a);
        // An ancestor without a placed first record ends the walk, while one whose first area is
        // not among c's areas is merely skipped.
        if (!r || !r->cells || r->cell_count == 0 || !r->cells[0]) break;
        if (!has_area(c, r->cells[0])) continue;
        const ocr_rect held = rect_of(r);
        for (int32_t i = 0; i < got; ++i)
            if (inside_share(found[i]->rect, held) > 850) --*count;
    }
    LS_FREE(found);
    return 0;
}

}  // namespace

ocr_status ls_datarecord_widen_to_cells(ls_logical_tree* tree, ls_conversion* conversion, ocr_document_structure*) {
    for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i) {
        ls_logical_node* n = tree->nodes[i];
        ls_char_info* first = const_cast<ls_char_info*>(first_record(n));
        // Only DATA nodes whose first record is also their first connected one go on, as that
        // record is altered in place.
        if (!first || n->Node_TYPE != 1 || !n->connected || n->connected_count == 0 || n->connected[0] != first)
            continue;
        const ls_candidate* cand = n->candidates[0];
        // The last character-based record with areas decides.
        bool alone = false;
        for (int32_t r = 0; r < cand->char_count; ++r) {
            const ls_char_info* c = cand->chars[r];
            if (c && c->Area_flag == 0 && c->cells && c->cell_count > 0) alone = !shared(tree, n, c);
        }
        if (!alone) continue;
        // A node with several records keeps this value, so it is widened only when its limit is at
        // least 2000. A single record is counted, and a count equal to the limit still passes.
        int32_t count = kForeignLimit;
        if (cand->char_count == 1 && first->Area_flag == 0)
            if (const ocr_status s = count_foreign(n, first, &count)) return s;
        const int32_t limit = foreign_limit(conversion, n);
        if (limit < 0 || count > limit || first->Area_flag != 0) continue;
        // Marks the record as area-based, so a repeated call will not widen it again.
        first->Area_flag = 1;
        for (uint32_t k = 0; first->cells && k < first->cell_count; ++k) {
            const auto* block = reinterpret_cast<const ocr_doc_block*>(first->cells[k]);
            if (!block) continue;
            // The box only grows: it becomes the union of its old bounds and those of every area
            // it lies in.
            first->left = std::min(first->left, block->rect.left), first->top = std::min(first->top, block->rect.top);
            first->right = std::max(first->right, block->rect.right);
            first->bottom = std::max(first->bottom, block->rect.bottom);
        }
    }
    return 0;
}
