// Table services of the first pipeline: characters around an extract, overlapped cells, the
// booking of sets into cells and the processing of one table.
#include "ls_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bookingarea.h"
#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "logical_alloc.h"
#include "ls_check_items.h"
#include "ls_counting_booking.h"
#include "ls_make_set.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Further item sets are left unpaired without an error.
constexpr int32_t kPairLimit = 100;     // item sets taken up by the pairing
constexpr int32_t kOwnerLimit = 100;    // distinct layout areas of the owned trim
constexpr int32_t kCellLimit = 2000;    // distinct cells per matrix
// Widest gap, in page coordinates, that the owned trim lets stand next to the extract's own
// characters.
constexpr int32_t kOwnedGapLimit = 100;
constexpr int32_t kDefaultGapLimit = 100;
constexpr uint16_t kListedShare = 850;  // a character on a listed entry
// Link costs from this value up mean that there is no link.
constexpr float kNoLink = 1000000.0f;

// Gives just the first rectangle's share in per mille, so the order of the arguments matters.
uint16_t share_in(const ocr_rect& a, const ocr_rect& b) {
    uint16_t ra = 0, rb = 0;
    ls_rect_shares(a, b, &ra, &rb);
    return ra;
}
// Touching edges count as overlap, here and in columns_overlap: a bottom of 50 meets a top of 50.
bool rows_overlap(const ocr_rect& a, const ocr_rect& b) { return a.top <= b.bottom && b.top <= a.bottom; }
bool columns_overlap(const ocr_rect& a, const ocr_rect& b) { return a.left <= b.right && b.left <= a.right; }
ocr_rect unite(const ocr_rect& a, const ocr_rect& b) {
    return ocr_rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
}
// A zero on one edge is enough to treat the rectangle as unset, so a box starting at coordinate 0
// does not pass either.
bool all_set(const ocr_rect& r) { return r.left && r.top && r.right && r.bottom; }

// The four settings below fall back to 700, 10, 400 and 40 when the parameters or the block
// holding them are absent. A zero that is present is used as it is; choose gives a zero distance
// limit a meaning of its own.
int32_t inside_limit(const ls_params_v1* p) { return p && p->block5 ? p->block5->f18 : 700; }
int32_t cell_tolerance(const ls_params_v1* p) { return p && p->block4 ? p->block4->f6 : 10; }
int32_t right_limit(const ls_params_v1* p) { return p && p->characters ? p->characters->f36 : 400; }
int32_t down_limit(const ls_params_v1* p) { return p && p->characters ? p->characters->f34 : 40; }

// ---- Cells of a matrix.

ocr_rect cell_rect(const ls_cell_matrix& m, const ls_matrix_cell& c) {
    // The document cell's own box takes precedence over the grid edges. The end indices address
    // the edge arrays directly, so they must lie below the edge counts; otherwise the result is an
    // empty rectangle at the origin.
    if (c.source_cell) return c.source_cell->rect;
    if (m.x_edges && m.y_edges && c.end_x < m.x_edge_count && c.end_y < m.y_edge_count)
        return ocr_rect{m.x_edges[c.start_x], m.y_edges[c.start_y], m.x_edges[c.end_x], m.y_edges[c.end_y]};
    return ocr_rect{};
}
// Every cell of the matrix that owns a sub-cell, table cells first.
template <class F>
void for_each_placed_cell(ls_cell_matrix& m, F f) {
    for (uint16_t t = 0; m.table_cells && m.table_cell_counts && t < m.table_count; ++t)
        for (int16_t i = 0; m.table_cells[t] && i < m.table_cell_counts[t]; ++i)
            if (m.table_cells[t][i].placed) f(m.table_cells[t][i]);
    for (uint16_t i = 0; m.added_cells && i < m.added_cell_count; ++i)
        if (m.added_cells[i] && m.added_cells[i]->placed) f(*m.added_cells[i]);
}

// ---- Character lists.

void remove_range(ocr_doc_char** chars, uint16_t* flags, int32_t* count, int32_t from, int32_t to) {
    const int32_t n = to - from;
    if (n <= 0) return;
    std::memmove(chars + from, chars + to, sizeof(*chars) * size_t(*count - to));
    std::memmove(flags + from, flags + to, sizeof(*flags) * size_t(*count - to));
    *count -= n;
    std::memset(chars + *count, 0, sizeof(*chars) * size_t(n));
    std::memset(flags + *count, 0, sizeof(*flags) * size_t(n));
}
// Both arrays must have room for kLsCharLimit entries, and k may lie between 0 and the count,
// where the count itself appends. A full list is left unchanged and answers false.
bool insert_at(ocr_doc_char** chars, uint16_t* flags, int32_t* count, int32_t k, ocr_doc_char* c, uint16_t flag) {
    if (*count >= kLsCharLimit) return false;
    std::memmove(chars + k + 1, chars + k, sizeof(*chars) * size_t(*count - k));
    std::memmove(flags + k + 1, flags + k, sizeof(*flags) * size_t(*count - k));
    chars[k] = c;
    flags[k] = flag;
    ++*count;
    return true;
}
// Needs k of at least 1. The edges are widened to signed values first, so overlapping neighbours
// give a negative gap instead of wrapping around.
int32_t gap_before(ocr_doc_char* const* chars, int32_t k) {
    return int32_t(chars[k]->rect.left) - int32_t(chars[k - 1]->rect.right);
}

// The merge distance of the string definition behind the set. A break at some step on the way
// there, or a distance of zero or less, gives the default of 100.
template <class S>
int32_t gap_limit_of(const S* set) {
    const ls_string_def* d = set->string_def;
    const ls_node_def* def = set->node_info ? set->node_info->def : nullptr;
    const zuvoocr_keyword_entry* e = def ? def->entry : nullptr;
    if (!d || !e || !e->strings || d->string_index >= e->string_count || !e->strings[d->string_index]) {
        return kDefaultGapLimit;
    }
    const int32_t m = e->strings[d->string_index]->merge_distance;
    return m > 0 ? m : kDefaultGapLimit;
}

// Lists the extract's own characters with flag 1 and then fits in, with flag 0, page characters on
// the same rows at their place from left to right. The trims rely on the flags to tell where the
// extract begins and ends. Answers 1 when the list is full, with the entries gathered so far left
// in place.
ocr_status merge(const ocr_document_structure* document, const ls_params_v1* params, const ext_word_extract* x,
                 ocr_doc_char** chars, uint16_t* flags, int32_t* count) {
    *count = 0;
    if (!x) return 0;
    for (int32_t i = 0; x->chars && i < x->num; ++i) {
        if (!x->chars[i]) continue;
        if (!insert_at(chars, flags, count, *count, x->chars[i], 1)) return 1;
    }
    const int32_t tol = cell_tolerance(params);
    for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
        ocr_doc_char* c = document->chars[i];
        // A zero right or bottom edge marks a character without a usable box.
        if (!c || !c->rect.right || !c->rect.bottom || !rows_overlap(c->rect, x->area)) continue;
        bool listed = false;
        // The extract's characters are on the page too, so without this test they would enter a
        // second time. Either share above 850 per mille counts as the same character, which also
        // holds for a small one inside a larger one.
        for (int32_t k = 0; k < *count && !listed; ++k) {
            uint16_t ra = 0, rb = 0;
            ls_rect_shares(c->rect, chars[k]->rect, &ra, &rb);
            listed = ra > kListedShare || rb > kListedShare;
        }
        if (listed) continue;
        // The tolerance lets neighbours overlap slightly. With 10, a character at 95..135 goes
        // behind an entry ending at 100, since 100 < 105, and before an entry starting at 130,
        // since 135 < 140. With a right edge of 140 it would be left out.
        const int32_t left = int32_t(c->rect.left) + tol, right = int32_t(c->rect.right);
        int32_t after = -1;
        // Runs over page characters added earlier as well, so each new one is placed against the
        // list as it has grown.
        for (int32_t k = 0; k < *count; ++k)
            if (int32_t(chars[k]->rect.right) < left) after = k;
        int32_t at;
        if (after < 0) {
            if (*count && right >= int32_t(chars[0]->rect.left) + tol) continue;
            at = 0;
        } else {
            if (after + 1 < *count && right >= int32_t(chars[after + 1]->rect.left) + tol) continue;
            at = after + 1;
        }
        if (!insert_at(chars, flags, count, at, c, 0)) return 1;
    }
    return 0;
}

// The first and last entry with flag 1; false when there is none.
bool marked_span(const uint16_t* flags, int32_t count, int32_t* n, int32_t* a) {
    *n = *a = -1;
    for (int32_t k = 0; k < count; ++k)
        if (flags[k] == 1) {
            if (*n < 0) *n = k;
            *a = k;
        }
    return *n >= 0;
}

// Cuts the list on both sides of the extract at the first gap wider than the limit, together with
// everything beyond it. With limit 100, an extract ending at 500 loses a neighbour starting at 601
// and whatever follows. Gaps between the first and last own character are not examined.
void trim_at_gaps(ocr_doc_char** chars, uint16_t* flags, int32_t* count, int32_t limit) {
    int32_t n, a;
    if (!marked_span(flags, *count, &n, &a)) return;
    // The right side goes first because cutting there leaves the index of the first own character
    // valid; cutting on the left shifts the entries.
    for (int32_t k = a + 1; k < *count; ++k)
        if (gap_before(chars, k) > limit) {
            remove_range(chars, flags, count, k, *count);
            break;
        }
    for (int32_t k = n; k >= 1; --k)
        if (gap_before(chars, k) > limit) {
            remove_range(chars, flags, count, 0, k);
            break;
        }
}

// Null stands for a character without a block. trim_owned compares it like another owner, so such
// characters are kept if one of them lies inside the extract's span.
const void* owner_of(const ocr_doc_char* c) { return c && c->block ? c->block->area : nullptr; }

// Trims at the fixed gap first, then cuts each side at the first character whose layout area does
// not occur between the first and last own character. Answers 1 when that span has more than 100
// distinct areas.
ocr_status trim_owned(ocr_doc_char** chars, uint16_t* flags, int32_t* count) {
    trim_at_gaps(chars, flags, count, kOwnedGapLimit);
    // The gap trim may have shifted the entries, so the span has to be looked up again.
    int32_t n, a;
    if (!marked_span(flags, *count, &n, &a)) return 0;
    const void* owners[kOwnerLimit];
    int32_t owner_count = 0;
    for (int32_t k = n; k <= a; ++k) {
        const void* o = owner_of(chars[k]);
        if (std::find(owners, owners + owner_count, o) != owners + owner_count) continue;
        if (owner_count == kOwnerLimit) return 1;
        owners[owner_count++] = o;
    }
    const auto foreign = [&](int32_t k) {
        return std::find(owners, owners + owner_count, owner_of(chars[k])) == owners + owner_count;
    };
    // Once more right before left, so that n stays valid for the second loop.
    for (int32_t k = a + 1; k < *count; ++k)
        if (foreign(k)) {
            remove_range(chars, flags, count, k, *count);
            break;
        }
    for (int32_t k = n - 1; k >= 0; --k)
        if (foreign(k)) {
            remove_range(chars, flags, count, 0, k + 1);
            break;
        }
    return 0;
}

// ---- Booking into cells.

template <class S>
bool lists(S* const* list, int32_t count, const S* s) {
    return list && std::find(list, list + count, s) != list + count;
}

// Appends the set to the cell's list (the entry list grows with it, by a null entry).
template <class S>
ocr_status add_to_cell(S**& sets, ls_keyword_group**& entries, int16_t& count, S* s) {
    if (count == INT16_MAX) return 0x10000u;
    S** grown = LS_ALLOC(S*, size_t(count) + 1);
    ls_keyword_group** grown_entries = LS_ALLOC(ls_keyword_group*, size_t(count) + 1);
    // Both arrays are allocated before the cell is touched, so a failure leaves its old lists and
    // count intact.
    if (!grown || !grown_entries) {
        LS_FREE(grown);
        LS_FREE(grown_entries);
        return 0x10001u;
    }
    if (count > 0) {
        std::memcpy(grown, sets, sizeof(S*) * size_t(count));
        if (entries) std::memcpy(grown_entries, entries, sizeof(*entries) * size_t(count));
    }
    grown[count] = s;
    LS_FREE(sets);
    LS_FREE(entries);
    sets = grown;
    entries = grown_entries;
    ++count;
    return 0;
}
// Grows a set's list of cells in the same manner; when it fails, the list is unchanged.
ocr_status add_cell(ls_matrix_cell**& cells, uint16_t& count, ls_matrix_cell* c) {
    if (count == UINT16_MAX) return 0x10000u;
    ls_matrix_cell** grown = LS_ALLOC(ls_matrix_cell*, size_t(count) + 1);
    if (!grown) return 0x10001u;
    if (count) std::memcpy(grown, cells, sizeof(*cells) * count);
    grown[count] = c;
    LS_FREE(cells);
    cells = grown;
    ++count;
    return 0;
}

ocr_status book(ls_matrix_cell& c, ls_item_set* s) { return add_to_cell(c.item_sets, c.item_entries, c.item_set_count, s); }
ocr_status book(ls_matrix_cell& c, ls_data_set* s) { return add_to_cell(c.data_sets, c.data_entries, c.data_set_count, s); }
bool booked(const ls_matrix_cell& c, const ls_item_set* s) { return lists(c.item_sets, c.item_set_count, s); }
bool booked(const ls_matrix_cell& c, const ls_data_set* s) { return lists(c.data_sets, c.data_set_count, s); }

// Links the set with each placed cell its extract overlaps, in both directions: the cell enters
// the set's list and the set enters the cell's. A set without an extract or node record is passed
// over without an error.
template <class S>
ocr_status link_set(ls_cell_matrix* m, S* s) {
    if (!m || !s || !s->extract || !s->node_info) return 0;
    const ocr_rect area = s->extract->area;
    ocr_status st = 0;
    for_each_placed_cell(*m, [&](ls_matrix_cell& c) {
        if (st || !ls_rects_overlap(area, cell_rect(*m, c))) return;
        // Each direction is tested by itself, so a repeated call adds no duplicates and completes
        // a link of which just one half exists.
        if (!lists(s->cells, s->cell_count, &c)) st = add_cell(s->cells, s->cell_count, &c);
        if (!st && !booked(c, s)) st = book(c, s);
    });
    return st;
}

// ---- Pairing.

ocr_rect area_of(const ls_item_set* s) { return s->extract->area; }
ocr_rect area_of(const ls_data_set* s) { return s->extract->area; }

// The bounding box of the set's cells; false without cells.
bool cells_box(const ls_cell_matrix& m, const ls_data_set* s, ocr_rect* box) {
    bool any = false;
    for (uint16_t i = 0; s->cells && i < s->cell_count; ++i) {
        if (!s->cells[i]) continue;
        const ocr_rect r = cell_rect(m, *s->cells[i]);
        *box = any ? unite(*box, r) : r;
        any = true;
    }
    return any;
}

bool has_cell_list(const ls_node_info* r) {
    for (uint16_t i = 0; r && r->data_sets && i < r->data_set_count; ++i)
        if (r->data_sets[i] && r->data_sets[i]->cell_count) return true;
    return false;
}

// Item set `index` of the record has a level-0 link below the no-link cost to a set of a child.
bool has_data_link(const ls_node_info* r, int32_t index) {
    for (uint16_t i = 0; r->children && i < r->child_count; ++i) {
        const ls_node_info* c = r->children[i];
        if (!c || !c->link_cost || !c->link_cost[0] || !c->link_cost_rows || !c->link_cost_columns) continue;
        // The last row and the last column of the cost table are left out: with 4 rows, the
        // indices 0 to 2 are looked up.
        if (index >= c->link_cost_rows[0] - 1) continue;
        for (int32_t b = 0; b + 1 < c->link_cost_columns[0]; ++b)
            if (c->link_cost[0][index][b] < kNoLink) return true;
    }
    return false;
}

template <class S>
int32_t index_in(S* const* list, uint16_t count, const S* s) {
    for (uint16_t i = 0; list && i < count; ++i)
        if (list[i] == s) return i;
    return -1;
}

bool lists_cell(const ls_item_set* s, const ls_matrix_cell* c) { return lists(s->cells, s->cell_count, c); }
bool lists_cell(const ls_data_set* s, const ls_matrix_cell* c) { return lists(s->cells, s->cell_count, c); }

// Whether a settled set stands in the way of a candidate: the areas overlap, or the set lies in
// the candidate's first cell even without an overlap.
template <class S>
bool touches(const S* best, const ocr_rect& area, const ls_matrix_cell* first_cell) {
    if (!best || !best->extract) return false;
    return ls_rects_overlap(area_of(best), area) || (first_cell && lists_cell(best, first_cell));
}

// The working state of the pairing in ls_main_process_table. It joins item sets that lie in no
// cell to data sets that existed before the table step. It owns nothing: matrix, parameters and
// counts must outlive it.
struct pairing {
    ls_cell_matrix& m;
    const ls_params_v1* params;
    const uint16_t* old_data;  // per record its data-set count before the sets were made again
    ls_item_set* items[kPairLimit];
    int32_t item_count = 0;

    // Finds the record's position in the matrix, which is also its index into old_data; -1 when it
    // is not listed.
    int32_t record_index(const ls_node_info* r) const {
        for (uint16_t i = 0; m.node_infos && i < m.node_count; ++i)
            if (m.node_infos[i] == r) return i;
        return -1;
    }

    // The record whose data can belong to the item record: still open, with flags 0, and with a
    // data set that lies in cells. Grandchildren are preferred, and the last fitting one is taken;
    // without one, the first fitting child is.
    ls_node_info* partner_of(const ls_node_info* r) const {
        const auto fits = [](const ls_node_info* x) { return x && x->flags == 0 && has_cell_list(x); };
        ls_node_info* last = nullptr;
        for (uint16_t i = 0; r->children && i < r->child_count; ++i)
            for (uint16_t k = 0; r->children[i] && r->children[i]->children && k < r->children[i]->child_count; ++k)
                if (fits(r->children[i]->children[k])) last = r->children[i]->children[k];
        for (uint16_t i = 0; !last && r->children && i < r->child_count; ++i)
            if (fits(r->children[i])) last = r->children[i];
        return last;
    }

    // Another collected item lies below (or right of) the item and overlaps it across.
    bool crowded(const ls_item_set* it, bool below) const {
        const ocr_rect a = area_of(it);
        for (int32_t k = 0; k < item_count; ++k) {
            if (items[k] == it || !items[k]->extract) continue;
            const ocr_rect b = area_of(items[k]);
            if (below ? (b.top > a.bottom && columns_overlap(a, b)) : (b.left > a.right && rows_overlap(a, b)))
                return true;
        }
        return false;
    }

    // Rejects a candidate on one of three grounds: a settled record already holds its place,
    // another collected item lies on the same side, or the way from item to data crosses a settled
    // pair.
    bool refused(const ls_item_set* it, const ls_data_set* d, bool below) const {
        const ocr_rect cand = area_of(d);
        const ls_matrix_cell* first = d->cells && d->cell_count ? d->cells[0] : nullptr;
        for (uint16_t i = 0; m.node_infos && i < m.node_count; ++i) {
            const ls_node_info* r = m.node_infos[i];
            // Pairs made earlier in the same run have flags 1 too, so their records are examined
            // here.
            if (!r || r->flags != 1) continue;
            ls_item_set* bi = nullptr;
            ls_data_set* bd = nullptr;
            ls_nodeinfo_best_item_set(r, &bi);
            ls_nodeinfo_best_data_set(r, &bd);
            if (touches(bi, cand, first) || touches(bd, cand, first)) return true;
        }
        if (crowded(it, below)) return true;
        // The box around item and candidate also covers the room between them. It is held against
        // the best item set of each settled record with origin 1 and the best data set of its
        // first child. Pairs just made have origin 16 and do not take part in this test.
        const ocr_rect span = unite(area_of(it), cand);
        for (uint16_t i = 0; m.node_infos && i < m.node_count; ++i) {
            const ls_node_info* r = m.node_infos[i];
            if (!r || r->flags != 1 || r->origin != 1 || !r->children || !r->child_count) continue;
            const ls_node_info* p = r->children[0];
            if (!p || p->flags != 1) continue;
            ls_item_set* bi = nullptr;
            ls_data_set* bd = nullptr;
            ls_nodeinfo_best_item_set(r, &bi);
            ls_nodeinfo_best_data_set(p, &bd);
            if ((bi && bi->extract && ls_rects_overlap(span, area_of(bi))) || (bd && bd->extract && ls_rects_overlap(span, area_of(bd))))
                return true;
        }
        return false;
    }

    // The candidate of the partner's earlier data sets, and whether it lies below; null none.
    ls_data_set* choose(const ls_item_set* it, ls_node_info* partner, bool* below) const {
        const int32_t p = record_index(partner);
        // Data sets added by the table step come after the earlier ones and are left out. The
        // minimum keeps the index in range should the list have become shorter since.
        const uint16_t old = p >= 0 && old_data ? std::min(old_data[p], partner->data_set_count) : 0;
        const int32_t lr = right_limit(params), ld = down_limit(params);
        // This start value matters for a side whose limit is 0. With 400 to the right and 0 below
        // it is 401, so data below is accepted up to a distance of 400.
        int32_t best = std::max(lr, ld) + 1;
        ls_data_set* chosen = nullptr;
        const ocr_rect item = area_of(it);
        for (uint16_t j = 0; partner->data_sets && j < old; ++j) {
            ls_data_set* d = partner->data_sets[j];
            ocr_rect box{};
            if (!d || !d->extract || !cells_box(m, d, &box)) continue;
            const ocr_rect a = area_of(d);
            // The extract has to lie at least partly in the room of its own cells.
            if (!share_in(a, box)) continue;
            bool is_below;
            int32_t dist;
            // To the right, the data's text itself must share rows with the item. Below, the box
            // of its cells is compared instead, so text at 220..280 in a cell at 90..300 still
            // belongs under an item at 100..200.
            if (a.left > item.right && rows_overlap(a, item)) {
                is_below = false;
                dist = std::min(std::abs(int32_t(a.left) - int32_t(item.right)),
                                std::abs(int32_t(item.left) - int32_t(a.right)));
            } else if (columns_overlap(box, item) && box.top > item.bottom) {
                is_below = true;
                dist = std::min(std::abs(int32_t(a.top) - int32_t(item.bottom)),
                                std::abs(int32_t(item.top) - int32_t(a.bottom)));
            } else {
                continue;
            }
            dist = std::max(dist, 0);
            const int32_t limit = is_below ? ld : lr;
            // With a limit, each data set nearer than it replaces the one before, so the last in
            // list order is kept: 330 - 300 = 30 passes a limit of 40. Without a limit the
            // distance has to beat the smallest so far, and the nearest is kept.
            if (limit != 0 ? dist < limit : dist < best) {
                if (limit == 0) best = dist;
                chosen = d;
                *below = is_below;
            }
        }
        return chosen;
    }
};

// Drops the last slot of a chosen list; the list goes with its only slot, and then the
// record's flag and kind words are cleared when asked.
template <class S>
void drop_last(S**& list, uint16_t& count, ls_node_info* r, bool clear_words) {
    // With more than one slot, just the count goes down; the array and the record's words stay.
    if (count > 1) {
        --count;
        return;
    }
    LS_FREE(list);
    list = nullptr;
    count = 0;
    if (clear_words) r->flags = 0, r->origin = 0;
}

}  // namespace

// Counts the page characters that lie in the extract's area by more than the limit and overlap
// none of its own characters, then adds its own characters with a complete box. When the page
// characters alone exceed kLsCharLimit, the answer is 1 and the count stays 0.
ocr_status ls_main_collect_overlapping_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                             ls_state*, const ext_word_extract* x, int32_t* count) {
    if (count) *count = 0;
    if (!x || !count) return 0;
    const int32_t inside = inside_limit(params);
    int32_t listed = 0;
    for (uint32_t i = 0; document && document->chars && i < document->char_count; ++i) {
        const ocr_doc_char* c = document->chars[i];
        if (!c || !c->block || share_in(c->rect, x->area) <= inside) continue;
        bool own = false;
        for (int32_t k = 0; x->chars && k < x->num && !own; ++k) own = x->chars[k] && ls_rects_overlap(c->rect, x->chars[k]->rect);
        if (own) continue;
        if (++listed > kLsCharLimit) return 1;
    }
    for (int32_t k = 0; x->chars && k < x->num; ++k)
        if (x->chars[k] && all_set(x->chars[k]->rect)) ++listed;
    *count = listed;
    return 0;
}

// Sets the flag when the area covers mainly empty room in the cells of one matrix: its shares in
// the cells minus its shares in their blocks must exceed 500 per mille. With 800 in a cell and 200
// on its blocks the result is 600, and the flag is set.
ocr_status ls_main_collect_overlapping_cells(const ls_cell_matrix* matrices, uint16_t count, ocr_point start,
                                             ocr_point end, int32_t* flag) {
    if (flag) *flag = 0;
    if (!matrices || !flag) return 0;
    const ocr_rect area{OCR_POINT_X(start), OCR_POINT_Y(start), OCR_POINT_X(end), OCR_POINT_Y(end)};
    const ls_matrix_cell* cells[kCellLimit];
    for (uint16_t m = 0; m < count; ++m) {
        const ls_cell_matrix& x = matrices[m];
        int32_t n = 0;
        for (uint16_t s = 0; x.subcells && s < x.subcell_count; ++s) {
            const ls_matrix_cell* c = x.subcells[s].cell;
            if (!c || !c->placed || !c->source_cell || !c->source_cell->blocks || !c->source_cell->block_count) continue;
            // Several sub-cells can belong to one cell, which must enter the sum just once.
            if (std::find(cells, cells + n, c) != cells + n) continue;
            // At most 1999 distinct cells fit; the next one ends the call with an error.
            if (n == kCellLimit - 1) return 0x10000u;
            cells[n++] = c;
        }
        int64_t sum = 0;
        for (int32_t k = 0; k < n; ++k) {
            const ocr_doc_area& a = *cells[k]->source_cell;
            sum += share_in(area, a.rect);
            for (uint32_t b = 0; b < a.block_count; ++b)
                if (a.blocks[b]) sum -= share_in(area, a.blocks[b]->rect);
        }
        // The sum starts again for each matrix, and the first one above the bound ends the search.
        if (sum > 500) {
            *flag = 1;
            return 0;
        }
    }
    return 0;
}

// A null set yields an empty list and status 0, here and in the overload for data sets.
ocr_status ls_main_merge_cell_chars(const ocr_document_structure* document, const ls_params_v1* params, ls_state*,
                                    const ls_item_set* set, ocr_doc_char** entries, uint16_t* flags, int32_t* count) {
    return merge(document, params, set ? set->extract : nullptr, entries, flags, count);
}
ocr_status ls_main_merge_cell_chars(const ocr_document_structure* document, const ls_params_v1* params, ls_state*,
                                    const ls_data_set* set, ocr_doc_char** entries, uint16_t* flags, int32_t* count) {
    return merge(document, params, set ? set->extract : nullptr, entries, flags, count);
}

// Merges, then cuts at gaps wider than the merge distance of the set's own string. After a failed
// merge the list is left uncut.
ocr_status ls_main_trim_cell_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                   ls_state* state, const ls_item_set* set, ocr_doc_char** entries, uint16_t* flags,
                                   int32_t* count) {
    const ocr_status st = ls_main_merge_cell_chars(document, params, state, set, entries, flags, count);
    if (st == 0 && set) trim_at_gaps(entries, flags, count, gap_limit_of(set));
    return st;
}
ocr_status ls_main_trim_cell_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                   ls_state* state, const ls_data_set* set, ocr_doc_char** entries, uint16_t* flags,
                                   int32_t* count) {
    const ocr_status st = ls_main_merge_cell_chars(document, params, state, set, entries, flags, count);
    if (st == 0 && set) trim_at_gaps(entries, flags, count, gap_limit_of(set));
    return st;
}

// Differs from ls_main_trim_cell_chars in using a fixed gap limit, whatever the set's string
// allows, and in cutting at characters of foreign layout areas.
ocr_status ls_main_trim_cell_chars_owned(const ocr_document_structure* document, const ls_params_v1* params,
                                         ls_state* state, const ls_item_set* set, ocr_doc_char** entries,
                                         uint16_t* flags, int32_t* count) {
    const ocr_status st = ls_main_merge_cell_chars(document, params, state, set, entries, flags, count);
    return st ? st : trim_owned(entries, flags, count);
}
ocr_status ls_main_trim_cell_chars_owned(const ocr_document_structure* document, const ls_params_v1* params,
                                         ls_state* state, const ls_data_set* set, ocr_doc_char** entries,
                                         uint16_t* flags, int32_t* count) {
    const ocr_status st = ls_main_merge_cell_chars(document, params, state, set, entries, flags, count);
    return st ? st : trim_owned(entries, flags, count);
}

ocr_status ls_main_link_sets(ls_cell_matrix* matrix, ls_item_set* set) { return link_set(matrix, set); }
ocr_status ls_main_link_sets(ls_cell_matrix* matrix, ls_data_set* set) { return link_set(matrix, set); }

// Makes the new sets of a table, links them to the cells, has them checked and rated, and then
// pairs new item sets outside the cells with earlier data sets. The order matters: linking fills
// the cell lists by which the pairing recognises items outside cells.
ocr_status ls_main_process_table(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                                 ls_cell_matrix* matrix, ext_keyword_set* sets, const ls_node_defs* defs,
                                 int32_t flag) {
    if (!matrix) return 0x10000u;
    ls_cell_matrix& m = *matrix;
    const uint16_t n = m.node_infos ? m.node_count : 0;
    // One element more than needed, so that a matrix without records does not ask for an empty
    // allocation.
    uint16_t* old_items = LS_ALLOC(uint16_t, size_t(n) + 1);
    uint16_t* old_data = LS_ALLOC(uint16_t, size_t(n) + 1);
    if (!old_items || !old_data) {
        LS_FREE(old_items);
        LS_FREE(old_data);
        return 0x10001u;
    }
    // Has to happen before the table step: a set counts as new when its index is not below the
    // count noted here.
    for (uint16_t i = 0; i < n; ++i)
        if (m.node_infos[i]) old_items[i] = m.node_infos[i]->item_set_count, old_data[i] = m.node_infos[i]->data_set_count;

    ocr_status st = ls_make_set_table_step(params, state, matrix, sets, defs);
    for (uint16_t i = 0; st == 0 && i < n; ++i) {
        ls_node_info* r = m.node_infos[i];
        for (uint16_t k = r ? old_items[i] : 0; st == 0 && r && r->item_sets && k < r->item_set_count; ++k)
            st = ls_main_link_sets(matrix, r->item_sets[k]);
        for (uint16_t k = r ? old_data[i] : 0; st == 0 && r && r->data_sets && k < r->data_set_count; ++k)
            st = ls_main_link_sets(matrix, r->data_sets[k]);
    }
    // The collisions of item sets outside cells, the string checks, the item rating and the
    // distance rule between neighbour items.
    if (st == 0) st = ls_counting_booking_collisions_outside_cells(matrix);
    if (st == 0) st = ls_check_items_all(document, params, state, matrix);
    if (st == 0) st = ls_counting_booking_rate_items(matrix);
    if (st == 0) st = ls_check_items_neighbour_distance(params, state, matrix);
    if (st != 0) {
        LS_FREE(old_items);
        LS_FREE(old_data);
        return st;
    }

    // The pairing keeps a pointer to old_data, so the array may be freed only after the loop
    // below.
    pairing p{m, params, old_data, {}, 0};
    for (uint16_t i = 0; i < n && p.item_count < kPairLimit; ++i) {
        ls_node_info* r = m.node_infos[i];
        for (uint16_t k = r ? old_items[i] : 0; r && r->item_sets && k < r->item_set_count; ++k) {
            ls_item_set* it = r->item_sets[k];
            // Candidates are new item sets that overlapped no cell when they were linked and have
            // no usable link to a child's set.
            if (!it || !it->extract || it->cell_count || has_data_link(r, k)) continue;
            if (p.item_count == kPairLimit) break;
            p.items[p.item_count++] = it;
        }
    }
    ls_node_info* last_item = nullptr;
    ls_node_info* last_partner = nullptr;
    int32_t pairs = 0;
    for (int32_t k = 0; k < p.item_count && st == 0; ++k) {
        ls_item_set* it = p.items[k];
        ls_node_info* r = it->node_info;
        ls_node_info* partner = r ? p.partner_of(r) : nullptr;
        if (!partner) continue;
        bool below = false;
        ls_data_set* d = p.choose(it, partner, &below);
        // Just the one data set picked by choose is tested; when it is refused, the item stays
        // unpaired and no other is tried.
        if (!d || p.refused(it, d, below)) continue;
        // The record functions take positions in the set lists, not pointers, so both sets are
        // looked up again.
        const int32_t ii = index_in(r->item_sets, r->item_set_count, it);
        const int32_t di = index_in(partner->data_sets, partner->data_set_count, d);
        if ((st = ls_nodeinfo_add_item(r, ii)) != 0) break;
        if ((st = ls_nodeinfo_add_data(partner, di)) != 0) {
            // Keep the two lists in step: the item's slot goes again.
            drop_last(r->items, r->item_count, r, false);
            break;
        }
        // With flags 1 the partner no longer fits in partner_of, so a later item cannot be paired
        // with the same record.
        r->flags = partner->flags = 1;
        r->origin = partner->origin = 16;
        it->flags = 0;
        d->flags = 0;
        it->score = d->score = 1.0f;
        last_item = r;
        last_partner = partner;
        ++pairs;
    }
    // A single pair is treated apart. With flag 0 it stays and its origin changes from 16 to 2;
    // otherwise both slots are taken back, and a record left without slots has its flags and
    // origin cleared. Two or more pairs keep origin 16.
    if (st == 0 && pairs == 1) {
        if (flag == 0) {
            last_item->origin = last_partner->origin = 2;
        } else {
            drop_last(last_item->items, last_item->item_count, last_item, true);
            drop_last(last_partner->data, last_partner->data_count, last_partner, true);
        }
    }
    LS_FREE(old_items);
    LS_FREE(old_data);
    return st;
}
