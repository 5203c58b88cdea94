// Table check of items and data in the first pipeline.
#include "ls_check_table.h"

#include <cstdlib>
#include <cstring>

#include "bookingarea.h"
#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "logical_alloc.h"
#include "ls_counting_booking.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Judges the item-data pairs of one table together and edits set scores, set flags and node states
// in place. The subtrees of the listed nodes are gathered into one heap block and the best set of
// each settled record is chosen once; the rules then run in a fixed order over that block. Node
// flags are read afresh by each rule, so a record that an early rule settles or reopens drops out
// of the later pair tests. The pair statistics must be filled before the placement and offset
// rules use them. An error returns at once and leaves the earlier edits standing.
constexpr int32_t kRecords = 1000;  // gathered records
constexpr int32_t kListBound = 200;  // repeated items, parents of the row-block rule
constexpr float kMarkDown = 0.2f;
constexpr double kFar = 100000000.0;  // squared distances from here on pair nothing

int32_t L(const ocr_rect& r) { return r.left; }
int32_t T(const ocr_rect& r) { return r.top; }
int32_t R(const ocr_rect& r) { return r.right; }
int32_t B(const ocr_rect& r) { return r.bottom; }

// Nodes count as equal by node number even when the records differ. Two null pointers are equal as
// well, so callers test for null where that matters.
bool same_node(const ls_node_info* a, const ls_node_info* b) {
    if (a == b) return true;
    return a && b && a->def && b->def && a->def->node_no == b->def->node_no;
}
int32_t node_flag(const ls_node_info* n) { return n && n->def ? n->def->node_flag : 0; }

template <class S>
const ls_matrix_cell* first_cell(const S* s) {
    // Null stands for a set without cells as well as for no set, so two results may be compared
    // only after one of them is known to be non-null.
    return s && s->cells && s->cell_count ? s->cells[0] : nullptr;
}
template <class S>
bool placed(const S* s) {
    return s && s->extract;
}
// Needs a set that has an extract. The callers get there through placed(), item_record() or
// pair().
template <class S>
const ocr_rect& area(const S* s) {
    return s->extract->area;
}

// The last part of a name tells how the partner's item lies to this record's item, stacked in a
// column or level in a row. The first part tells where the partner's own datum was found.
// kCounters only sizes the array.
enum counter : int { kColumnPairs, kRowPairs, kBelowColumn, kBesideColumn, kSameColumn, kBelowRow, kBesideRow,
                     kSameRow, kCounters };

// The gathered records with their best sets and the pair statistics.
struct gathered {
    ls_node_info* rec[kRecords];
    // Null unless the record had flags 1 when best_sets ran. A record with item sets gets an entry
    // here and none in data.
    ls_item_set* item[kRecords];
    ls_data_set* data[kRecords];
    uint8_t marked[kRecords];
    int32_t child[kRecords];  // the single child's place in the list, -1 when none
    // pair_statistics adds to these counters without clearing them, so the block has to come
    // zeroed from LS_ALLOC.
    uint16_t n[kCounters][kRecords];
    int32_t count;

    // Searches only the first count entries. gather relies on this while it compacts the list,
    // when count is still growing.
    int32_t index_of(const ls_node_info* r) const {
        for (int32_t i = 0; r && i < count; ++i)
            if (rec[i] == r) return i;
        return -1;
    }
    // Runs after the list has its final order, since it stores positions. A child outside the
    // gathered records gives -1, just like a node with several children.
    void find_children() {
        for (int32_t i = 0; i < count; ++i) {
            const ls_node_info* r = rec[i];
            child[i] = r->child_count == 1 && r->children ? index_of(r->children[0]) : -1;
        }
    }
    // The single child's place in the list with flags 1 and data sets; -1 otherwise.
    int32_t settled_child(int32_t i) const {
        const int32_t j = child[i];
        return j >= 0 && rec[j]->flags == 1 && rec[j]->data_set_count > 0 ? j : -1;
    }
    // A settled record with a best item set and item sets (with its extract).
    bool item_record(int32_t i) const {
        return rec[i]->flags == 1 && placed(item[i]) && rec[i]->item_set_count > 0;
    }
    // Its single child and that child's best data set: the pair f, its child j.
    bool pair(int32_t f, int32_t* j) const {
        // On this early return *j is left untouched. On the later failures it may hold -1 or a
        // child without a usable datum.
        if (!item_record(f)) return false;
        *j = settled_child(f);
        // best_sets fills data only for a record without item sets, so a child that carries items
        // of its own forms no pair.
        return *j >= 0 && placed(data[*j]);
    }
};

// A data set lowered: the score falls, its node opens again.
void mark_down(ls_data_set* d) {
    // The factor compounds over repeated calls: a score of 100 becomes 20, then 4.
    d->score *= kMarkDown;
    if (ls_node_info* n = d->node_info) {
        // With flags 0 the node no longer passes settled_child, so its pair is left out of
        // whatever rule looks next.
        n->flags = 0;
        n->bp_flag = 1;
    }
}
void rule_out(ls_data_set* d) {
    // Assigned, not or-ed: whatever state the set had is replaced.
    d->flags = 0x1000;
    d->certainty = 0.0f;
}
// Only sets at exactly 2 go back to 0. A set ruled out with 0x1000 stays out.
void reopen_taken(ls_node_info* n) {
    for (uint16_t k = 0; n && n->data_sets && k < n->data_set_count; ++k)
        if (n->data_sets[k] && n->data_sets[k]->flags == 2) n->data_sets[k]->flags = 0;
}

template <class S>
void centre(const S* s, double* x, double* y) {
    *x = (L(area(s)) + R(area(s))) / 2.0;
    *y = (T(area(s)) + B(area(s))) / 2.0;
}

// Only rivals still at 0 become 1. Sets that already carry another state keep it.
template <class S>
void collisions_taken(S* s) {
    for (uint16_t k = 0; s->item_collisions && k < s->item_collision_count; ++k)
        if (ls_item_set* c = s->item_collisions[k]; c && c->flags == 0) c->flags = 1;
    for (uint16_t k = 0; s->data_collisions && k < s->data_collision_count; ++k)
        if (ls_data_set* c = s->data_collisions[k]; c && c->flags == 0) c->flags = 1;
}

// Work arrays of one repeated item, released on every path.
struct repeat_work {
    // Number of stacked partners of each item set. It is counted up from what LS_ALLOC delivers,
    // so that memory must be zeroed, as must taken.
    uint16_t* counts = nullptr;
    uint8_t* marks = nullptr;
    uint8_t* taken = nullptr;
    ~repeat_work() {
        LS_FREE(counts);
        LS_FREE(marks);
        LS_FREE(taken);
    }
};

// Occurrences of one string of the record stacked in a column are paired with the data of
// its one data-holding child, the nearest occurrence above the strongest datum first.
ocr_status repeated_item(ls_node_info* r, const ls_item_set* best) {
    const uint16_t n = r->item_set_count;
    repeat_work w;
    if (!(w.counts = LS_ALLOC(uint16_t, n)) || !(w.marks = LS_ALLOC(uint8_t, n))) return 0x10001u;
    // The best set is the seed. From it the mark spreads below to stacked occurrences, so other
    // strings and unrelated columns stay unmarked.
    for (uint16_t u = 0; u < n; ++u) w.marks[u] = r->item_sets[u] == best;
    auto open = [](const ls_item_set* s) { return s && s->extract && (s->flags == 0 || s->flags == 2); };
    for (uint16_t u = 0; u < n; ++u)
        for (uint16_t v = uint16_t(u + 1); v < n; ++v) {
            const ls_item_set* a = r->item_sets[u];
            const ls_item_set* b = r->item_sets[v];
            if (!open(a) || !open(b) || a->entry_index != b->entry_index) continue;
            const ocr_rect& ea = a->extract->e_area;
            const ocr_rect& eb = b->extract->e_area;
            // Stacked means sharing columns but no rows. Two readings of the same place overlap in
            // both directions and are not repeats.
            if (!ls_columns_overlap(ea, eb) || ls_rows_overlap(ea, eb)) continue;
            ++w.counts[u], ++w.counts[v];
            if (w.marks[u] || w.marks[v]) w.marks[u] = w.marks[v] = 1;
        }
    int32_t repeats[kListBound];
    int32_t repeat_count = 0;
    for (uint16_t u = 0; u < n; ++u)
        if (w.marks[u] && w.counts[u]) {
            // 200 repeats fit; one more ends the check with 1 before the array is passed.
            if (repeat_count == kListBound) return 1;
            repeats[repeat_count++] = u;
        }
    ls_node_info* child = nullptr;
    int32_t holders = 0;
    for (uint16_t c = 0; r->children && c < r->child_count; ++c)
        if (r->children[c] && r->children[c]->data_set_count > 0) ++holders, child = r->children[c];
    // The child pointer holds the last data holder seen, so it is meaningful only when there is
    // exactly one. With two or more it would be open which child the data belong to.
    if (holders != 1 || repeat_count == 0) return 0;
    int32_t anchor = -1;
    for (uint16_t k = 0; child->data_sets && k < child->data_set_count; ++k) {
        const ls_data_set* d = child->data_sets[k];
        // Testing anchor < 0 first keeps the index valid. Equal strengths keep the earlier datum,
        // and a strength of 0 or less cannot become the anchor.
        if (placed(d) && d->bp_down > 0.0f && (anchor < 0 || d->bp_down > child->data_sets[anchor]->bp_down))
            anchor = k;
    }
    if (anchor < 0) return 0;
    const ls_data_set* a = child->data_sets[anchor];
    double ax = 0, ay = 0;
    centre(a, &ax, &ay);
    int32_t first = -1;
    double nearest = kFar;
    for (int32_t k = 0; k < repeat_count; ++k) {
        const ls_item_set* s = r->item_sets[repeats[k]];
        double x = 0, y = 0;
        centre(s, &x, &y);
        const double d2 = (x - ax) * (x - ax) + (y - ay) * (y - ay);
        // The occurrence must begin above the anchor's lower edge. Distances are squared, so kFar
        // corresponds to 10000 units between centres.
        if (d2 < nearest && T(area(s)) < B(area(a))) nearest = d2, first = k;
    }
    if (first < 0) return 0;
    if (!(w.taken = LS_ALLOC(uint8_t, child->data_set_count))) return 0x10001u;
    double fx = 0, fy = 0;
    centre(r->item_sets[repeats[first]], &fx, &fy);
    // The step from the first item to its datum serves as the pattern for the rest. With the item
    // centred at (100,200) and the datum at (100,260) it is (0,60), so an item at (100,400) looks
    // for a datum near (100,460).
    const double dx = ax - fx, dy = ay - fy;
    // State 8 on both nodes takes them out of item_record and settled_child, and the row-block
    // count skips it too.
    r->flags = 8;
    r->origin = 1;
    child->flags = 8;
    // Item and datum are added one right after the other, so the two lists grow in step. A failure
    // here returns with the new node states already set.
    if (ocr_status st = ls_nodeinfo_add_item(r, repeats[first])) return st;
    if (ocr_status st = ls_nodeinfo_add_data(child, anchor)) return st;
    w.taken[anchor] = 1;
    for (int32_t k = 0; k < repeat_count; ++k) {
        if (k == first) continue;
        const ls_item_set* s = r->item_sets[repeats[k]];
        double x = 0, y = 0;
        centre(s, &x, &y);
        int32_t pick = -1;
        double best_diff = kFar;
        for (uint16_t j = 0; j < child->data_set_count; ++j) {
            const ls_data_set* d = child->data_sets[j];
            if (w.taken[j] || !placed(d)) continue;
            double jx = 0, jy = 0;
            centre(d, &jx, &jy);
            // The miss against the expected place. With (100,460) expected, a datum centred at
            // (105,458) gives 25 + 4 = 29.
            const double ex = jx - x - dx, ey = jy - y - dy;
            if (ex * ex + ey * ey < best_diff) best_diff = ex * ex + ey * ey, pick = j;
        }
        // An occurrence with no free datum in range is left out entirely, so neither list gets an
        // entry without its partner.
        if (pick < 0) continue;
        if (ocr_status st = ls_nodeinfo_add_item(r, repeats[k])) return st;
        if (ocr_status st = ls_nodeinfo_add_data(child, pick)) return st;
        w.taken[pick] = 1;
    }
    for (uint16_t k = 0; r->items && k < r->item_count; ++k)
        if (r->items[k]) collisions_taken(r->items[k]);
    for (uint16_t k = 0; child->data && k < child->data_count; ++k)
        if (child->data[k]) collisions_taken(child->data[k]);
    // Sets that were not chosen go to 2 as well, so no set of either node stays open.
    for (uint16_t k = 0; k < n; ++k)
        if (r->item_sets[k]) r->item_sets[k]->flags = 2;
    for (uint16_t k = 0; k < child->data_set_count; ++k)
        if (child->data_sets[k]) child->data_sets[k]->flags = 2;
    return 0;
}

ocr_status ls_check_repeated_items(gathered& g) {
    for (int32_t i = 0; i < g.count; ++i) {
        ls_node_info* r = g.rec[i];
        // The test sees the current flags, so a record set to 8 by an earlier turn of the loop is
        // passed over.
        if (!g.item_record(i) || (node_flag(r) != 1 && node_flag(r->parent) != 1)) continue;
        if (ocr_status st = repeated_item(r, g.item[i])) return st;
    }
    return 0;
}

// Rows covered by the cells of a set: the smallest start row to the largest end row.
bool covered_rows(const ls_item_set* s, uint32_t* from, uint32_t* to) {
    if (!s || !s->cells || !s->cell_count) return false;
    *from = 0xFFFFu, *to = 0;
    // Starting from 0xFFFF and 0, a list of null cells leaves from above to and the result is
    // false. Cells over rows 2 to 4 and 5 to 6 give 2 to 6, with the gap between them included.
    for (uint16_t k = 0; k < s->cell_count; ++k)
        if (const ls_matrix_cell* c = s->cells[k]) {
            if (c->start_y < *from) *from = c->start_y;
            if (c->end_y > *to) *to = c->end_y;
        }
    return *from < *to;
}

struct row_table {
    // One count for each row and parent, stored row by row with parent_count entries to a row.
    uint16_t* h = nullptr;
    ~row_table() { LS_FREE(h); }
};

// A block of header rows: the rows over which many children of one parent have their items
// at once. Data there are headers, not data; the items there gain.
ocr_status ls_check_row_block(gathered& g, ls_cell_matrix* m) {
    const ls_node_info* parents[kListBound];
    int32_t parent_count = 0;
    for (int32_t i = 0; i < g.count; ++i) {
        const ls_node_info* p = g.rec[i]->parent;
        // Only top-level conditions of the parent matter here: node type 0 and node flag 1, with
        // at least one gathered child that has a best item set.
        if (!g.item[i] || !g.rec[i]->item_set_count || !p || !p->def || p->def->node_type != 0 || node_flag(p) != 1)
            continue;
        bool known = false;
        for (int32_t k = 0; k < parent_count && !known; ++k) known = parents[k] == p;
        if (known) continue;
        if (parent_count == kListBound) return 1;
        parents[parent_count++] = p;
    }
    const uint32_t rows = m->end_y;
    // The block search reads row 0 without a test, so an empty matrix has to leave here.
    if (parent_count == 0 || rows == 0) return 0;
    row_table t;
    if (!(t.h = LS_ALLOC(uint16_t, size_t(rows) * size_t(parent_count)))) return 0x10001u;
    auto H = [&](uint32_t row, int32_t p) -> uint16_t& { return t.h[size_t(row) * size_t(parent_count) + size_t(p)]; };
    for (int32_t i = 0; i < g.count; ++i) {
        uint32_t from = 0, to = 0;
        // Records settled as repeated items would pile up rows of their own and are not counted.
        if ((g.rec[i]->flags & 8) || !covered_rows(g.item[i], &from, &to)) continue;
        for (int32_t p = 0; p < parent_count; ++p)
            if (g.rec[i]->parent == parents[p])
                for (uint32_t row = from; row < to && row < rows; ++row) ++H(row, p);
    }
    int32_t block_of = -1, blocks = 0;
    uint32_t rise_at = 0, drop_at = 0;
    for (int32_t p = 0; p < parent_count; ++p) {
        uint32_t rise = 0, drop = 0;
        // The search starts with the count of row 0 as the rise to beat, so a block may begin in
        // the first row. Otherwise a rise or a drop needs a change of at least 3. Counts 0, 4, 4,
        // 0 give a rise at 1 and a drop at 3, so the block is rows 1 and 2.
        int32_t best_rise = H(0, p) > 2 ? H(0, p) : 2, best_drop = -2;
        bool dropped = false;
        for (uint32_t row = 0; row + 1 < rows; ++row) {
            const int32_t delta = int32_t(H(row + 1, p)) - int32_t(H(row, p));
            if (delta > best_rise) best_rise = delta, rise = row + 1;
            if (delta < best_drop) best_drop = delta, drop = row + 1, dropped = true;
        }
        // The drop must lie after the rise. Equal changes keep the first row found, since both
        // tests are strict.
        if (dropped && drop > rise) ++blocks, block_of = p, rise_at = rise, drop_at = drop;
    }
    // Blocks under two parents contradict each other, so nothing is changed then.
    if (blocks != 1) return 0;
    const ls_node_info* P = parents[block_of];
    auto within = [&](const ls_matrix_cell* c) { return c && c->start_y >= rise_at && c->end_y <= drop_at; };
    for (uint16_t k = 0; m->data_sets && k < m->data_set_count; ++k)
        if (ls_data_set* d = m->data_sets[k]; d && within(first_cell(d))) {
            d->flags = int16_t(d->flags | 0x2000);
            d->score = 0.0f;
        }
    // Once per set, whatever the height of the block.
    for (uint16_t k = 0; m->item_sets && k < m->item_set_count; ++k)
        if (ls_item_set* s = m->item_sets[k]; s && within(first_cell(s))) {
            const ls_node_info* n = s->node_info;
            // Sets of the block's parent or of its children gain tenfold. Others in these rows,
            // including sets without a node, only double.
            s->score *= n && (same_node(n, P) || same_node(n->parent, P)) ? 10.0f : 2.0f;
        }
    for (int32_t i = 0; i < g.count; ++i)
        if (g.rec[i]->parent == P && within(first_cell(g.item[i]))) g.rec[i]->flags = 0x10;
    return 0;
}

// Items under another datum lying on a settled datum's area are not to be lost.
ocr_status ls_check_data_over_item(gathered& g, ls_cell_matrix* m, int32_t* changed) {
    for (int32_t i = 0; i < g.count; ++i) {
        const ls_node_info* r = g.rec[i];
        const ls_data_set* b = g.data[i];
        if (r->flags != 1 || !placed(b) || !r->data_set_count) continue;
        for (uint16_t k = 0; m->data_sets && k < m->data_set_count; ++k) {
            const ls_data_set* d = m->data_sets[k];
            if (!placed(d) || d->flags != 0) continue;
            uint16_t of_d = 0, of_b = 0;
            ls_rect_shares(area(d), area(b), &of_d, &of_b);
            // Shares are per mille: the open datum must cover more than 85 percent of the settled
            // one.
            if (!of_d || of_b <= 850) continue;
            for (uint16_t j = 0; m->item_sets && j < m->item_set_count; ++j) {
                ls_item_set* s = m->item_sets[j];
                // Only items with almost no score are helped. The test is repeated for each
                // covering datum, so 0.00001 may rise to 0.00005 and then to 0.00025, where it
                // stops.
                if (!placed(s) || s->flags != 0 || !(s->score < 0.0001f)) continue;
                if (!ls_rects_overlap(s->extract->e_area, area(d)) || ls_rects_overlap(s->extract->e_area, area(b)))
                    continue;
                s->score = s->score * 5.0f < 100.0f ? s->score * 5.0f : 100.0f;
                // The word after the score holds a real here.
                const float raised = 5.0f;
                // Copies the bit pattern of 5.0; a plain assignment would convert the value to the
                // type of the word.
                std::memcpy(&s->word4, &raised, sizeof raised);
                *changed |= 1;
            }
        }
    }
    return 0;
}

// Data below an item written vertically are not its data.
ocr_status ls_check_vertical_item(gathered& g) {
    for (int32_t i = 0; i < g.count; ++i) {
        ls_node_info* r = g.rec[i];
        const ls_item_set* b = g.item[i];
        // Vertical means higher than wide; a square item is not touched.
        if (!g.item_record(i) || B(area(b)) - T(area(b)) <= R(area(b)) - L(area(b))) continue;
        for (uint16_t c = 0; r->children && c < r->child_count; ++c) {
            ls_node_info* child = r->children[c];
            bool lowered = false;
            for (uint16_t k = 0; child && child->data_sets && k < child->data_set_count; ++k) {
                ls_data_set* d = child->data_sets[k];
                if (!placed(d) || !(B(area(b)) < T(area(d))) || !ls_columns_overlap(area(b), area(d))) continue;
                mark_down(d);
                lowered = true;
            }
            // Once one datum has fallen, the child's other sets held at 2 may compete again. This
            // waits until the whole list has been judged.
            if (lowered) reopen_taken(child);
        }
    }
    return 0;
}

// Where f's datum lies against its item, counted for the record `to`.
void count_place(gathered& g, int32_t f, int32_t j, int32_t to, bool column) {
    const ocr_rect& I = area(g.item[f]);
    const ocr_rect& D = area(g.data[j]);
    // The count goes to the partner, not to f, so a record's counters describe the other pairs and
    // not its own. A datum above or diagonal to its item adds to neither place counter.
    if (ls_columns_overlap(D, I) && B(I) < T(D))
        ++g.n[column ? kBelowColumn : kBelowRow][to];
    else if (ls_rows_overlap(D, I))
        ++g.n[column ? kBesideColumn : kBesideRow][to];
    // Sharing a cell is counted besides the place. The null test keeps two sets without cells from
    // looking alike.
    const ls_matrix_cell* c = first_cell(g.item[f]);
    if (c && first_cell(g.data[j]) == c) ++g.n[column ? kSameColumn : kSameRow][to];
}

void pair_statistics(gathered& g, int32_t mode) {
    for (int32_t f = 0; f < g.count; ++f) {
        int32_t jf = -1;
        if (!g.marked[f] || !g.pair(f, &jf)) continue;
        // Each two records meet once; the two count_place calls below record both directions.
        for (int32_t m = f + 1; m < g.count; ++m) {
            int32_t jm = -1;
            if (!g.marked[m] || !g.pair(m, &jm)) continue;
            const ocr_rect& If = area(g.item[f]);
            const ocr_rect& Im = area(g.item[m]);
            // On a whole page, items more than 500 apart vertically are not one column. Such a
            // pair falls through to the row test, which it fails because it shares no rows.
            const bool far = mode == 4 && (B(If) + 500 < T(Im) || B(Im) + 500 < T(If));
            if (!far && ls_columns_overlap(If, Im)) {
                const ls_matrix_cell* cf = first_cell(g.item[f]);
                const ls_matrix_cell* cm = first_cell(g.item[m]);
                const bool alike = (!g.item[f]->cell_count && !g.item[m]->cell_count) ||
                                   (cf && cm && cf->start_x == cm->start_x && cf->end_x == cm->end_x);
                // Stacked items over different cell columns are dropped here and not tried as a
                // row pair.
                if (!alike) continue;
                ++g.n[kColumnPairs][f], ++g.n[kColumnPairs][m];
                count_place(g, f, jf, m, true);
                count_place(g, m, jm, f, true);
                continue;
            }
            const int32_t hf = B(If) - T(If), hm = B(Im) - T(Im);
            const int32_t smaller = hf < hm ? hf : hm;
            // The taller item must stay under 2.5 times the height of the smaller. With 20 and 49,
            // 58 is below 60 and passes; with 20 and 50, 60 reaches the bound and is refused.
            if (!ls_rows_overlap(If, Im) || 2 * std::abs(hf - hm) >= 3 * smaller) continue;
            ++g.n[kRowPairs][f], ++g.n[kRowPairs][m];
            count_place(g, f, jf, m, false);
            count_place(g, m, jm, f, false);
        }
    }
}

// A datum placed otherwise than the data of the table's other pairs is lowered.
void data_placement(gathered& g, int32_t* changed) {
    for (int32_t f = 0; f < g.count; ++f) {
        int32_t j = -1;
        if (!g.pair(f, &j)) continue;
        const ls_item_set* I = g.item[f];
        ls_data_set* D = g.data[j];
        const ls_matrix_cell* ci = first_cell(I);
        const ls_matrix_cell* cd = first_cell(D);
        // Once three or more partners keep item and datum in one cell, that pattern decides alone
        // and the below and beside votes are not asked.
        if (ci && cd && g.n[kSameRow][f] + g.n[kSameColumn][f] > 2) {
            if (cd != ci) mark_down(D);
            continue;
        }
        const int32_t below = g.n[kBelowColumn][f] + g.n[kBelowRow][f];
        const int32_t beside = g.n[kBesideRow][f] + g.n[kBesideColumn][f];
        bool lowered = false;
        if (ls_columns_overlap(area(D), area(I)) && T(area(D)) > B(area(I))) {
            // A lead of two lowers the datum and a lead of four rules it out. With 1 vote below, 3
            // beside lower it and 5 beside also rule it out.
            if (below + 1 < beside) {
                mark_down(D), lowered = true;
                if (below + 3 < beside) rule_out(D);
            }
        } else if (ls_rows_overlap(area(D), area(I)) && beside + 1 < below) {
            mark_down(D), lowered = true;
            if (beside + 3 < below) rule_out(D);
        }
        if (lowered) {
            reopen_taken(g.rec[j]);
            *changed = 1;
        }
    }
}

// A datum whose offset from its item disagrees with the offsets of the pairs in line with it.
void offset_consistency(gathered& g, int32_t* changed) {
    for (int32_t f = 0; f < g.count; ++f) {
        int32_t j = -1;
        if (!g.pair(f, &j) || g.n[kColumnPairs][f] + g.n[kRowPairs][f] == 0) continue;
        const ls_item_set* I = g.item[f];
        ls_data_set* D = g.data[j];
        const ocr_rect& Ie = I->extract->e_area;
        if (ls_rects_overlap(Ie, area(D))) continue;
        const int32_t cp = g.n[kColumnPairs][f], rp = g.n[kRowPairs][f];
        bool column;
        // The stronger alignment decides which offset is compared, and it needs two partners. A
        // tie gives no direction, so the datum is left alone.
        if (cp >= 2 && cp > rp)
            column = true;
        else if (rp >= 2 && rp > cp)
            column = false;
        else
            continue;
        // Items stacked in a column compare the horizontal gap to the datum; items in a row
        // compare the vertical gap.
        const int32_t off_f = column ? L(area(D)) - R(Ie) : T(area(D)) - B(Ie);
        int32_t n = 0;
        double sum = 0;
        bool conflict = false;
        for (int32_t k = 0; k < g.count; ++k) {
            int32_t jk = -1;
            // Here every pair in line counts, marked or not. Pairs whose datum was reopened before
            // this point fail the test and no longer vote.
            if (k == f || !g.pair(k, &jk)) continue;
            const ocr_rect& Ke = g.item[k]->extract->e_area;
            if (column ? !ls_columns_overlap(Ke, Ie) : !ls_rows_overlap(Ke, Ie)) continue;
            const ocr_rect& Dk = area(g.data[jk]);
            const int32_t off_k = column ? L(Dk) - R(Ke) : T(Dk) - B(Ke);
            ++n;
            if (off_f > 0 && off_k > 0)
                sum += double(off_f - off_k) * double(off_f - off_k);
            else if (off_f > 0 || off_k > 0)
                sum += 60000.0;
            else
                conflict = true;
        }
        // The bound is a mean squared difference of 200 units. Gaps of 250 and 30 give 48400 and
        // fail alone, but with a second neighbour that differs by 100 the mean is 29200 and
        // passes.
        if (n == 0 || (sum / n <= 40000.0 && !conflict)) continue;
        rule_out(D);
        g.rec[j]->flags = 0;
        g.rec[j]->bp_flag = 1;
        // Data that were held back for colliding with this one are open again.
        for (uint16_t k = 0; D->data_collisions && k < D->data_collision_count; ++k)
            if (ls_data_set* c = D->data_collisions[k]; c && c->flags == 1) c->flags = 0;
        *changed = 1;
    }
}

// The list holds indexes into node_infos, yet is compared with node_no by the callers, so both
// numberings must agree.
bool listed(const int32_t* nodes, int32_t count, uint16_t number) {
    for (int32_t k = 0; k < count; ++k)
        if (nodes[k] == number) return true;
    return false;
}

// The subtrees of the listed nodes, each record once. 1 when the list is full before the
// last node's subtree.
ocr_status gather(gathered& g, ls_cell_matrix* m, const int32_t* nodes, int32_t count) {
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (nodes[k] < 0 || nodes[k] >= m->node_count || !m->node_infos[nodes[k]]) return 0x10000u;
        if (n == kRecords) return 1;
        const ocr_status st = ls_collect_subtree(g.rec, m->node_infos[nodes[k]], &n);
        // For the last listed node, what was gathered up to here is still used; an earlier one
        // would leave whole subtrees out.
        if (st == 0x10000u) {
            if (k + 1 < count) return 1;
            break;
        }
        if (st) return st;
    }
    // A node listed with one of its ancestors would be counted twice.
    g.count = 0;
    // Compacts in place. The write position cannot pass the read position, and count starts at 0
    // so that only kept records are searched.
    for (int32_t i = 0; i < n; ++i)
        if (g.rec[i] && g.index_of(g.rec[i]) < 0) g.rec[g.count++] = g.rec[i];
    g.find_children();
    return 0;
}

void best_sets(gathered& g, const int32_t* nodes, int32_t count) {
    for (int32_t i = 0; i < g.count; ++i) {
        const ls_node_info* r = g.rec[i];
        g.item[i] = nullptr, g.data[i] = nullptr, g.marked[i] = 0;
        // Records that are not settled keep null sets, which makes the rules pass over them.
        if (r->flags != 1) continue;
        if (r->item_set_count)
            ls_nodeinfo_best_item_set(r, &g.item[i]);
        else if (r->data_set_count)
            ls_nodeinfo_best_data_set(r, &g.data[i]);
        if (!g.item[i]) continue;
        if (r->def && listed(nodes, count, r->def->node_no)) {
            g.marked[i] = 1;
            continue;
        }
        int depth = 0;
        // The climb starts at the record itself and ends before a node without a parent, so the
        // root's own flag is not asked. The depth limit stops a looped parent chain.
        for (const ls_node_info* a = r; a && a->parent && depth < 4096; a = a->parent, ++depth) {
            if (node_flag(a) == 1) {
                g.marked[i] = 1;
                break;
            }
            // Tested after the flag, so a listed ancestor may still mark the record before it ends
            // the climb.
            if (a->def && listed(nodes, count, a->def->node_no)) break;
        }
    }
}

// Releases the block on each return path of the check.
struct gathered_block {
    gathered* g = nullptr;
    ~gathered_block() { LS_FREE(g); }
};

}  // namespace

ocr_status ls_check_table_items(ocr_document_structure*, ls_params_v1* params, ls_state*, ls_cell_matrix* m,
                                const int32_t* nodes, int32_t count, int32_t mode, int32_t* changed) {
    int32_t local = 0;
    // The rules write through this pointer without a test, so a caller that passes null gets a
    // local word instead.
    int32_t* word = changed ? changed : &local;
    *word = 0;
    if (!m || (count > 0 && !nodes)) return 0x10000u;
    // An empty list or a matrix without node records is a success with nothing changed.
    if (count <= 0 || !m->node_infos) return 0;
    gathered_block b;
    if (!(b.g = LS_ALLOC(gathered, 1))) return 0x10001u;
    gathered& g = *b.g;
    if (ocr_status st = gather(g, m, nodes, count)) return st;
    best_sets(g, nodes, count);
    if (ocr_status st = ls_check_repeated_items(g)) return st;
    if (ocr_status st = ls_check_row_block(g, m)) return st;
    int16_t boosted = 0;
    // The boost works on the whole matrix and reports in its own counter, which is turned into the
    // change word here.
    if (ocr_status st = ls_counting_booking_boost_neighbours(params, m, &boosted)) return st;
    if (boosted) *word = 1;
    if (ocr_status st = ls_check_data_over_item(g, m, word)) return st;
    if (ocr_status st = ls_check_vertical_item(g)) return st;
    // Placed after the rules that settle or reopen nodes, so the counts rest only on pairs still
    // standing.
    pair_statistics(g, mode);
    data_placement(g, word);
    offset_consistency(g, word);
    return 0;
}
