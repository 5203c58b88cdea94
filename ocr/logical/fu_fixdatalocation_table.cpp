// Data location within the list tables of both pipelines: one procedure over the band steps,
// reading each pipeline's records through a source and taking the first pipeline's
// differences as switches.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "bookingarea.h"
#include "cells/cell_matrix.h"
#include "cells/set_records_v1.h"
#include "convert_record.h"
#include "fu_fixdatalocation.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "make_tree.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Returned as soon as an allocation fails; run() hands it straight back, so records attached
// before that point stay in the tree.
constexpr ocr_status kNoMemory = 0x10001u;
// Returned by attach_record of both sources when the DATA node does not end up with exactly one
// record.
constexpr ocr_status kMissing = 0x10000u;

// Counts compared with K - margin, which is unsigned: below zero nothing reaches it.
struct threshold {
    // K - margin as a signed number. With K 1 and margin 2 it is -1 and both tests fail even for a
    // count of 0; with K 2 it is 0, so reached_by accepts a count of 0 while exceeded_by needs 1.
    int64_t value;
    bool reached_by(int64_t count) const { return value >= 0 && count >= value; }
    bool exceeded_by(int64_t count) const { return value >= 0 && count > value; }
};

// Squares run from 0 to end - 1, one fewer each way than the edges. A position outside the grid, a
// missing grid row and a square without a subcell all give null, so callers can probe neighbours
// without range checks of their own.
const ls_matrix_cell* square_cell(const ls_cell_matrix* m, int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= m->end_y || c >= m->end_x || !m->subcell_grid || !m->subcell_grid[r]) return nullptr;
    const ls_subcell* s = m->subcell_grid[r][c];
    return s ? s->cell : nullptr;
}
bool placed(const ls_cell_matrix* m, int32_t r, int32_t c) {
    const ls_matrix_cell* cell = square_cell(m, r, c);
    return cell && cell->placed;
}
// Corners are indexed by edges, so end_y and end_x themselves are valid here, unlike in
// square_cell. Outside positions have no links.
uint16_t links_at(const ls_cell_matrix* m, int32_t r, int32_t c) {
    if (!m->corners || r < 0 || c < 0 || r > m->end_y || c > m->end_x || !m->corners[r]) return 0;
    return m->corners[r][c].links;
}

}  // namespace

// On failure the arrays made so far stay in *e, so the caller has to pass it to
// fu_list_free_edge_counts whatever the status. band() does this once after all its steps.
ocr_status fu_list_edge_counts(const ls_cell_matrix* m, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                               fu_edge_counts* e) {
    *e = fu_edge_counts{};
    // One counter per edge, which is one more than the number of rows or columns. The counting
    // below only increments, so it needs the arrays to start at zero.
    const size_t rows = size_t(m->end_y) + 1, cols = size_t(m->end_x) + 1;
    uint16_t** row_lists[] = {&e->through_x, &e->cross_row, &e->start_down, &e->end_up};
    uint16_t** col_lists[] = {&e->through_y, &e->cross_col, &e->start_right, &e->end_left};
    for (uint16_t** l : row_lists)
        if (!(*l = LS_ALLOC(uint16_t, rows))) return kNoMemory;
    for (uint16_t** l : col_lists)
        if (!(*l = LS_ALLOC(uint16_t, cols))) return kNoMemory;
    for (int32_t r = r0 < 0 ? 0 : r0; r <= r1 && r <= m->end_y; ++r)
        for (int32_t c = c0 < 0 ? 0 : c0; c <= c1 && c <= m->end_x; ++c) {
            // 15 means all four links are set. On a border of the matrix the link that would leave
            // the table cannot exist, so the tests there accept the value with that one bit
            // missing: 11 on the left, 7 on the right, 14 at the top, 13 at the bottom.
            const uint16_t L = links_at(m, r, c);
            const bool left = c == m->start_x, right = c == m->end_x, top = r == m->start_y, bottom = r == m->end_y;
            // Counts straight passage whatever else meets at the corner, so a full crossing adds
            // to both through_x and through_y as well as to the cross counts.
            if ((L & LS_LINK_LEFT) && (L & LS_LINK_RIGHT)) ++e->through_x[r];
            if ((L & LS_LINK_UP) && (L & LS_LINK_DOWN)) ++e->through_y[c];
            // A crossing counts once for its row edge and once for its column edge. Border corners
            // are included so that a rule running the whole width of the table is not counted
            // short at its two ends.
            if (L == 15 || (left && L == 11) || (right && L == 7) || (top && L == 14) || (bottom && L == 13)) {
                ++e->cross_row[r];
                ++e->cross_col[c];
            }
            // The next four tests take the T-shaped corners, and the plain corners where the T
            // would lose an arm at the border. They are independent of the crossing test: 14 on
            // the top border adds to cross_row and to start_down.
            if (L == 14 || (left && L == 10) || (right && L == 6)) ++e->start_down[r];
            if (L == 13 || (left && L == 9) || (right && L == 5)) ++e->end_up[r];
            if (L == 11 || (top && L == 10) || (bottom && L == 9)) ++e->start_right[c];
            if (L == 7 || (top && L == 6) || (bottom && L == 5)) ++e->end_left[c];
        }
    return 0;
}

// The struct is cleared after freeing, so it can be filled again or passed here a second time;
// band() does both.
void fu_list_free_edge_counts(fu_edge_counts* e) {
    for (uint16_t* l : {e->through_x, e->cross_row, e->start_down, e->end_up, e->through_y, e->cross_col,
                        e->start_right, e->end_left})
        LS_FREE(l);
    *e = fu_edge_counts{};
}

// Finds the strongest rise and the strongest fall between neighbouring rows. With counts 0, 5, 5,
// 0, 0 and step 3 the rise gives start 1, the fall gives end 3 and the average is 10 / 2 = 5. The
// end row is exclusive and is where the data band begins.
bool fu_list_header_band(const ls_cell_matrix* m, const uint16_t* h, int32_t step, int32_t* start, int32_t* end,
                         int32_t* average) {
    const int32_t s0 = m->start_y;
    if (s0 >= m->end_y) return false;
    // The first row stands for a rise of its own count, so a later rise must be larger to move the
    // start. If the first row is empty there is no start until a rise is found. The 10000 lets the
    // first sufficient fall win whatever its size.
    int32_t best_rise = h[s0], best_fall = 10000, s = h[s0] ? s0 : -1, e = -1;
    for (int32_t r = s0; r + 1 < m->end_y; ++r) {
        const int32_t d = int32_t(h[r + 1]) - int32_t(h[r]);
        // Strict comparison keeps the uppermost of equally strong rises, and the next line does
        // the same for falls.
        if (d >= step && d > best_rise) best_rise = d, s = r + 1;
        if (d <= -step && d < best_fall) best_fall = d, e = r + 1;
    }
    // Items that reach down to the last row produce no fall, and a fall above the chosen rise
    // gives an empty span. Both count as no header.
    if (s < 0 || e < 0 || e - s < 1) return false;
    int64_t sum = 0;
    for (int32_t r = s; r < e; ++r) sum += h[r];
    *start = s, *end = e, *average = int32_t(sum / (e - s));
    return true;
}

// Walks down the row edges while *last shrinks, which also ends the loop, because its condition
// reads *last again. The band keeps at least one row since the walk starts at first + 1.
void fu_list_data_band_end(const ls_cell_matrix* m, const fu_edge_counts& e, int32_t first, int32_t average,
                           int32_t* last) {
    for (int32_t u = first + 1; u <= *last; ++u) {
        // Where nearly as many column rules begin or end as the header has items, the ruling
        // changes and the list is over. With an average of 5, four such corners are enough; with
        // an average of 1 the first edge already satisfies the test.
        if (int32_t(e.start_down[u]) + int32_t(e.end_up[u]) >= average - 1) *last = u;
        // An unplaced square directly under a placed one also ends the band. Once the line above
        // has set *last to u this scan is skipped, and the band's last row is not tested.
        if (u < *last - 1)
            for (int32_t c = m->start_x; c < m->end_x; ++c)
                if (square_cell(m, u, c) && !placed(m, u, c) && placed(m, u - 1, c)) *last = u;
    }
}

// For each tall text line, measures the distance to the nearest tall line beginning below it, then
// cuts above the line that follows the widest distance. *last changes only in the final step, so
// each early return leaves the band as it was.
ocr_status fu_list_gap_cut(const ls_cell_matrix* m, const ocr_document_structure* doc, const fu_list_params& p,
                           bool overlap_test, int32_t first, int32_t* last) {
    if (!doc || !doc->lines || !doc->line_count) return 0;
    const int32_t px0 = m->x_edges[m->start_x], px1 = m->x_edges[m->end_x];
    const int32_t py0 = m->y_edges[first], py1 = m->y_edges[*last];
    // Holds borrowed pointers; the lines stay with the document and only the array is freed.
    const ocr_doc_line** lines = LS_ALLOC(const ocr_doc_line*, doc->line_count);
    if (!lines) return kNoMemory;
    uint32_t n = 0;
    for (uint32_t i = 0; i < doc->line_count; ++i) {
        // The comparisons are strict, so a line that touches or crosses the outline of the band
        // takes no part, either as a gap's border or as an overlap partner.
        const ocr_doc_line* l = doc->lines[i];
        if (l && l->block && l->x1 > px0 && l->x2 < px1 && l->y1 > py0 && l->y2 < py1) lines[n++] = l;
    }
    // Largest bottom first.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t k = i; k > 0 && lines[k - 1]->y2 < lines[k]->y2; --k) {
            const ocr_doc_line* t = lines[k];
            lines[k] = lines[k - 1];
            lines[k - 1] = t;
        }
    // Low lines, such as specks or rules read as text, cannot bound a gap. With factor 0.5 and
    // typical height 20 a line must be more than 10 high; with typical height 0 any positive
    // height is enough.
    const double tall = double(p.line_height_factor) * p.typical_height;
    const auto is_tall = [&](const ocr_doc_line* l) { return double(l->y2) - l->y1 > tall; };
    int32_t best_gap = -1;
    const ocr_doc_line* best_next = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (!is_tall(lines[i])) continue;
        int32_t g = lines[i]->y2;
        for (bool moved = true; moved;) {
            moved = false;
            for (uint32_t k = i + 1; k < n; ++k)
                if (is_tall(lines[k]) && lines[k]->y1 < g && lines[k]->y2 > g) {
                    g = lines[k]->y2;
                    moved = true;
                }
        }
        const ocr_doc_line* next = nullptr;
        for (uint32_t k = 0; k < n; ++k) {
            const ocr_doc_line* l = lines[k];
            // Only a line that begins strictly below g can close the gap.
            if (!is_tall(l) || l->y1 <= g) continue;
            bool overlaps = !overlap_test;
            // With the overlap test on, the closing line must share pixel rows with some other
            // line of the band, whatever that one's height. A line standing alone in its row is
            // then passed over, and the gap runs on to the next candidate.
            for (uint32_t j = 0; !overlaps && j < n; ++j)
                overlaps = j != k && lines[j]->y1 < l->y2 && l->y1 < lines[j]->y2;
            if (overlaps && (!next || l->y1 - g < next->y1 - g)) next = l;
        }
        // Below the last tall line the gap is measured to the bottom of the band and has no
        // following line. If that trailing gap is the widest, best_next is null and nothing is
        // cut, however wide a gap higher up may be.
        const int32_t gap = next ? next->y1 - g : py1 - g;
        if (gap > best_gap) best_gap = gap, best_next = next;
    }
    // With factor 5 and typical height 20 a gap must exceed 100. The band then ends at the lowest
    // row edge above the following line. If no edge below the first lies above that line, the band
    // keeps its length.
    if (best_next && best_gap > double(p.gap_factor) * p.typical_height)
        for (int32_t u = *last; u > first; --u)
            if (m->y_edges[u] < best_next->y1) {
                *last = u;
                break;
            }
    LS_FREE(lines);
    return 0;
}

// Works in passes that build on each other: a shared boundary for each pair of neighbours, outward
// growth of the two outer ends, then an inward correction of left ends and finally of right ends.
// The items must come in x order, and the counts must cover just the rows first to last.
bool fu_list_column_ranges(const ls_cell_matrix* m, const fu_edge_counts& e, const fu_list_params& p, int32_t first,
                           int32_t last, fu_list_item* it, int32_t n) {
    if (n <= 0) return true;
    int32_t max_cross = 0;
    // The busiest row edge shows how many column rules the band has; it is the yardstick for the
    // next step.
    for (int32_t r = first; r <= last; ++r) max_cross = e.cross_row[r] > max_cross ? e.cross_row[r] : max_cross;
    int32_t K = 0;
    // K counts the row edges that run through almost all columns, with two corners of tolerance.
    // If the busiest edge has 8 crossings, an edge needs 6 through corners to count.
    for (int32_t r = first; r <= last - 1; ++r)
        if (int32_t(e.through_x[r]) >= max_cross - 2) ++K;
    // A column edge is taken as a real separator when about as many rows cross it as there are
    // ruled rows. With K 10 and margin 2 that is 8 crossings.
    const threshold t{int64_t(K) - p.column_margin};
    for (int32_t i = 0; i < n; ++i) it[i].left_end = it[i].left_column, it[i].right_end = it[i].right_column;
    for (int32_t i = 0; i + 1 < n; ++i) {
        fu_list_item& a = it[i];
        fu_list_item& b = it[i + 1];
        int32_t boundary = -1;
        // Three cases for two neighbours. Cells that touch share that edge, so no counting is
        // needed.
        if (a.right_column == b.left_column) {
            boundary = a.right_column;
        } else if (a.left_column == b.left_column && a.right_column == b.right_column) {
            // Both items stand in cells with the same columns, so cells cannot separate them and
            // their pixel areas must. Among the well-crossed edges lying strictly between the two
            // areas, the rightmost is kept.
            for (int32_t c = m->start_x; c <= m->end_x; ++c)
                if (m->x_edges[c] > a.area.right && m->x_edges[c] < b.area.left && t.reached_by(e.cross_col[c]))
                    boundary = c;
        } else {
            // With other columns between the two cells, the most crossed edge from one cell to the
            // other wins, the leftmost on a tie. If the cells overlap in columns the loop does not
            // run and no boundary is found.
            for (int32_t c = a.right_column; c <= b.left_column; ++c)
                if (boundary < 0 || e.cross_col[c] > e.cross_col[boundary]) boundary = c;
        }
        if (boundary >= 0) {
            a.right_end = boundary;
            b.left_end = boundary;
        } else {
            // Without a boundary the first item keeps its own right edge and the second starts at
            // the first one's left column, so both ranges cover the same start.
            a.right_end = a.right_column;
            b.left_end = a.left_column;
        }
    }
    if (n >= 2 && it[0].right_end == 0) return false;
    {
        fu_list_item& f = it[0];
        // The outer left end starts at the item's column, or one column before its right end if
        // that is further left, so the range is at least one column wide. It then moves left until
        // a separator or the table's left border stops it. Rules that start at the edge stop it as
        // well as crossings.
        int32_t le = n == 1 ? f.left_column : (f.left_column < f.right_end - 1 ? f.left_column : f.right_end - 1);
        while (le > m->start_x && !t.reached_by(e.cross_col[le]) && !t.reached_by(e.start_right[le])) --le;
        f.left_end = le < 0 ? 0 : le;
        fu_list_item& l = it[n - 1];
        // The mirror image for the last item: at least one column wide, never beyond the table,
        // and moved right until a column edge is crossed often enough or enough row rules end
        // there.
        int32_t re = l.right_column > l.left_end + 1 ? l.right_column : l.left_end + 1;
        if (re > m->end_x) re = m->end_x;
        while (re < m->end_x && !t.reached_by(e.cross_col[re]) && !t.reached_by(e.end_left[re])) ++re;
        l.right_end = re;
    }
    for (int32_t i = 0; i < n; ++i) {
        fu_list_item& a = it[i];
        // An item whose cell touches the one before keeps the boundary set between them.
        if (i > 0 && a.left_column == it[i - 1].right_column) continue;
        const int32_t old = a.left_end;
        int32_t found = -1;
        // Moves a left end that lies too far out to the rightmost strong separator at or before
        // the item's own column. The test is stricter here than in the growth: with K 10 and
        // margin 2 it takes 9 crossings, not 8.
        for (int32_t c = old; c <= a.left_column; ++c)
            if (t.exceeded_by(e.cross_col[c])) found = c;
        if (found < 0) continue;
        a.left_end = found;
        // An item that shared the old left end moves along, and the extra step keeps the loop from
        // correcting it a second time.
        if (i + 1 < n && it[i + 1].left_end == old) {
            it[i + 1].left_end = found;
            ++i;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        fu_list_item& a = it[i];
        // Same exception as for the left ends: touching cells already have their boundary.
        if (i + 1 < n && a.right_column == it[i + 1].left_column) continue;
        const int32_t old = a.right_end;
        int32_t found = -1;
        // Searches from the item's own right column outwards and stops at the first separator. In
        // long tables a share of the rows is enough: with K 21, margin 2 and ratio 0.7, 15
        // crossings do, where the threshold alone would ask for 20. This tolerates rules broken in
        // several rows.
        for (int32_t c = a.right_column; c <= old && found < 0; ++c)
            if (t.exceeded_by(e.cross_col[c]) || (K >= p.column_rows_min && e.cross_col[c] > double(K) * p.column_ratio))
                found = c;
        if (found < 0) continue;
        a.right_end = found;
        // As with the left ends, a following item with the same old right end is moved too and
        // then skipped.
        if (i + 1 < n && it[i + 1].right_end == old) {
            it[i + 1].right_end = found;
            ++i;
        }
    }
    return true;
}

// Follows the upper and the lower boundary of the rows from column s to the right for as long as
// the squares are placed. The record is changed in one go at the end or not at all, so a caller
// must give it usable values beforehand.
void fu_list_widen_over_cells(const ls_cell_matrix* m, int32_t r0, int32_t r1, int32_t s, int32_t e,
                              ls_char_info* record) {
    if (!record || s >= e || r0 >= r1) return;
    // Goes along one edge and looks at the squares of the row beside it: row r0 under the top
    // edge, row r1 - 1 above the bottom edge. Returns how many segments are ruled and, in stop,
    // the first column that is not placed.
    const auto walk = [&](int32_t edge, int32_t row, int32_t* stop) {
        int32_t count = 0, c = s;
        for (; c < e; ++c) {
            if (!placed(m, row, c)) break;
            if (links_at(m, edge, c) & LS_LINK_RIGHT) ++count;
        }
        *stop = c;
        return count;
    };
    int32_t stop_top = s, stop_bottom = s;
    const int32_t top = walk(r0, r0, &stop_top), bottom = walk(r1, r1 - 1, &stop_bottom);
    // The shorter of the two walks limits the width, so that both boundaries exist over the whole
    // record.
    const int32_t stop = stop_top < stop_bottom ? stop_top : stop_bottom;
    const int32_t walked = stop - s;
    // Each boundary may lack one segment over its own walk. Over 6 columns 5 ruled segments
    // suffice and 4 do not.
    if (walked <= 0 || top + 1 < stop_top - s || bottom + 1 < stop_bottom - s) return;
    record->left = m->x_edges[s], record->right = m->x_edges[stop];
    record->top = m->y_edges[r0], record->bottom = m->y_edges[r1];
    // Flag 1 marks the record as cell-based; its corners now lie on table edges.
    record->Area_flag = 1;
}

namespace {

// Only the first record stands for a node throughout the table step; further candidates are not
// looked at.
const ls_char_info* first_record(const ls_logical_node* n) {
    return n && n->connected && n->connected_count ? n->connected[0] : nullptr;
}
ocr_rect rect_of(const ls_char_info* r) { return ocr_rect{r->left, r->top, r->right, r->bottom}; }
// A missing cell on either side gives false, so items and data without a cell are not matched by
// rows.
bool same_rows(const ls_matrix_cell* a, const ls_matrix_cell* b) {
    return a && b && a->start_y == b->start_y && a->end_y == b->end_y;
}

// Where the first pipeline's list table differs from the second's.
struct list_switches {
    bool gap_overlap_test;    // the tall line after a gap must overlap another line
    bool tall_row_by_box;     // lines over the attached box, runs of at most one line, records undefined
    bool below_pixel_bottom;  // an item below the band may also start below the attached box
};
// Both constants are positional, so a switch added to or moved within the struct has to be
// followed here.
constexpr list_switches kListV2{true, true, true};
constexpr list_switches kListV1{false, false, false};

// The band's pixel geometry that the source's tests of items below the band use.
struct band_geometry {
    int32_t x0, x1;      // the band's columns
    int32_t top;         // the band's first row
    // Taken after the tall-row step, so in the second pipeline it can lie above the band's last
    // row edge.
    int32_t box_bottom;  // bottom of what was attached
};

// An item below the band as its source gives it: the child tree node that gets the data and
// the item's cell.
struct below_item {
    // Index of the source's entry; place() and take_place() use it to find the child's candidates
    // again.
    int32_t index;
    ls_logical_node* child;
    // May be null in the second pipeline. Kind 4 then skips the item and kind 2 finds no matching
    // rows.
    const ls_matrix_cell* item_cell;
};
// One place a child's data may take: its area and cell.
struct data_place {
    ocr_rect area;
    const ls_matrix_cell* cell;
};

// What the list table reads of one pipeline's records.
struct list_source {
    virtual ~list_source() = default;
    virtual fu_list_params params() = 0;
    // Per row the item keywords of the table's record nodes; false when no tree node is one.
    virtual bool count_items(const ls_cell_matrix* m, uint16_t* histogram) = 0;
    // Entries are numbered from 0, and the indexes handed to data_node, tree_node and below are
    // these numbers.
    virtual int32_t entry_count() = 0;
    // The items whose cells lie in the header rows, in x order, with their columns and areas.
    virtual void collect(const ls_cell_matrix* m, int32_t start, int32_t end, int32_t* items, fu_list_item* ranges,
                         int32_t* count) = 0;
    // Whether tree node i, whose first record lies inside the band, cuts the band above it.
    virtual bool cuts_band(uint32_t i) = 0;
    // The DATA node that takes an item's column of the band; null when the item has not one
    // DATA child.
    virtual ls_logical_node* data_node(int32_t item) = 0;
    // The record of the attachment (exactly one on the node, else 0x10000).
    virtual ocr_status attach_record(ls_logical_node* node, ls_char_info** out) = 0;
    // Runs after attachment and the tall-row cut, so what it writes replaces both. It does nothing
    // in the first pipeline.
    virtual void match_strings(const int32_t* items, int32_t count) = 0;
    // The tree node of entry i, and whether it may take data on its right below the band.
    virtual ls_logical_node* tree_node(int32_t i) = 0;
    // Fills the item only when it returns true; the child in it can still be null, which the
    // caller checks.
    virtual bool below(int32_t i, const ls_char_info* R, const band_geometry& g, below_item* out) = 0;
    // The child's candidate places for kinds 1 and 2; false past the last.
    virtual bool place(const below_item& item, int32_t k, int kind, bool* usable, data_place* out) = 0;
    // Writes the chosen place k into the child's record.
    virtual ocr_status take_place(const ls_cell_matrix* m, const below_item& item, int32_t k, int kind) = 0;
};

// A new first candidate of one record owned by the node.
ocr_status new_record(ls_logical_tree* tree, ls_logical_node* node, ls_char_info** out) {
    // If the owner step fails, the record has already been added to the node and stays there.
    if (ocr_status s = ls_make_tree_new_record(tree, node, out)) return s;
    return ls_make_tree_own_record(*out, node);
}
// The node's first record, made when the node has no character list yet.
ocr_status first_or_new_record(ls_logical_tree* tree, ls_logical_node* node, ls_char_info** out) {
    // An existing record is returned as it is, owner list included; only a new one gets the node
    // as its owner.
    if (node->connected && node->connected_count && node->connected[0]) {
        *out = node->connected[0];
        return 0;
    }
    return new_record(tree, node, out);
}

// One run over one table. The steps share the band rows, the item list and the attached box, so
// their order in run() matters: band() sets the rows and items, attach() fills the box, tall_row()
// may cut it, and below() reads the result. The struct owns items and ranges; everything else is
// borrowed and must outlive it.
struct list_table {
    ls_cell_matrix* m;
    ocr_document_structure* doc;
    ls_logical_tree* tree;
    list_source& src;
    const list_switches& sw;
    fu_list_params p{};
    // Row edges, not rows: the band covers rows first to last - 1, and equal values mean there is
    // no band.
    int32_t first = 0, last = 0;  // the data band's rows
    // Starts inside out, so the first attached record sets left and right through the minimum and
    // maximum tests in attach().
    ocr_rect box{0xFFFF, 0xFFFF, 0, 0};  // what was attached
    // Runs parallel to ranges: items[i] is the source entry whose columns are in ranges[i].
    int32_t* items = nullptr;  // source entries, x order
    fu_list_item* ranges = nullptr;
    int32_t item_count = 0;

    // Frees both lists on every way out of run(), including when the second of the two allocations
    // failed.
    ~list_table() {
        LS_FREE(items);
        LS_FREE(ranges);
    }
    // Read anew at each call, because shrinking the band moves last.
    int32_t band_bottom() const { return m->y_edges[last]; }

    // Steps 1 to 7: the header band, the data band and the items' column ranges.
    ocr_status band(bool* found) {
        *found = false;
        uint16_t* hist = LS_ALLOC(uint16_t, size_t(m->end_y) + 1);
        if (!hist) return kNoMemory;
        // A table without a record node in the tree is not treated as a list, even if its rows
        // hold items.
        const bool any_record_node = src.count_items(m, hist);
        int32_t start = 0, end = 0, average = 0;
        const bool header = any_record_node && fu_list_header_band(m, hist, p.band_step, &start, &end, &average);
        LS_FREE(hist);
        if (!header) return 0;

        // Starts with everything below the header; the following steps only move the lower end up.
        first = end, last = m->end_y;
        fu_edge_counts e{};
        // The first count covers all rows below the header and serves to find the end of the list.
        ocr_status st = fu_list_edge_counts(m, m->start_x, first, m->end_x, last, &e);
        if (st == 0) {
            fu_list_data_band_end(m, e, first, average, &last);
            st = fu_list_gap_cut(m, doc, p, sw.gap_overlap_test, first, &last);
            fu_list_free_edge_counts(&e);
            // Counted again over the shortened band. Otherwise crossings from rows below the list
            // would count as column separators, since the threshold comes from the band's rows
            // alone.
            if (st == 0) st = fu_list_edge_counts(m, m->start_x, first, m->end_x, last, &e);
        }
        // Collected after the band is known but from the header rows, because the items name the
        // columns and the data lies below them.
        if (st == 0) st = collect(start, end);
        if (st == 0 && item_count && !fu_list_column_ranges(m, e, p, first, last, ranges, item_count)) {
            // Two items whose ranges start at the table's left edge: nothing is attached here.
            item_count = 0;
            first = last = 0;
        }
        // Freed before the status is looked at, so the failure paths release the arrays too.
        fu_list_free_edge_counts(&e);
        if (st) return st;
        // Comes after the column ranges, so rows taken away here still counted when the separators
        // were chosen.
        shrink_for_items_inside();
        *found = last > first;
        return 0;
    }

    // With no entries both lists stay null and item_count 0; the later steps then have nothing to
    // attach.
    ocr_status collect(int32_t start, int32_t end) {
        const int32_t n = src.entry_count();
        if (n <= 0) return 0;
        if (!(items = LS_ALLOC(int32_t, n)) || !(ranges = LS_ALLOC(fu_list_item, n))) return kNoMemory;
        src.collect(m, start, end, items, ranges, &item_count);
        return 0;
    }

    void shrink_for_items_inside() {
        const int32_t x0 = m->x_edges[m->start_x], x1 = m->x_edges[m->end_x];
        // Goes up edge by edge. With edges at 100, 200, 300 and 400 and an item from 210 to 280,
        // the edge at 200 becomes the new end. The search continues from there against the new
        // bottom, so an item higher up can cut again. An item in the first data row does not,
        // because u stays above first.
        for (int32_t u = last; u > first; --u)
            for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i) {
                const ls_char_info* r = first_record(tree->nodes[i]);
                if (!r || r->top < m->y_edges[u] || r->bottom > band_bottom() || r->left < x0 || r->right > x1)
                    continue;
                if (src.cuts_band(i)) {
                    last = u;
                    break;
                }
            }
    }

    // Gives each item's DATA node one record: the item's column range by the full height of the
    // band. Items without a single DATA child are passed over, while a failing record ends the
    // table.
    ocr_status attach() {
        for (int32_t i = 0; i < item_count; ++i) {
            ls_logical_node* node = src.data_node(items[i]);
            if (!node) continue;
            ls_char_info* r = nullptr;
            if (ocr_status s = src.attach_record(node, &r)) return s;
            r->Area_flag = 1;
            r->left = m->x_edges[ranges[i].left_end], r->right = m->x_edges[ranges[i].right_end];
            r->top = m->y_edges[first], r->bottom = m->y_edges[last];
            if (r->left < box.left) box.left = r->left;
            if (r->right > box.right) box.right = r->right;
            // All records have the same rows, so only left and right need a minimum and maximum.
            box.top = r->top, box.bottom = r->bottom;
        }
        return 0;
    }

    // A single data row many text lines high is cut at its longest stretch without text.
    ocr_status tall_row() {
        // With several rows the table's own ruling separates the data; only a single high row can
        // hide other content below the list.
        if (last - first != 1 || !item_count) return 0;
        const int32_t top = m->y_edges[first], bottom = m->y_edges[last];
        // With typical height 20 the row must be more than 160 high.
        if (double(bottom) - top <= 8.0 * p.typical_height) return 0;
        const int32_t height = bottom - top;
        // One counter for each pixel row from top to bottom inclusive, hence the extra element. It
        // counts the text lines that cross that pixel row.
        uint16_t* cover = LS_ALLOC(uint16_t, size_t(height) + 1);
        if (!cover) return kNoMemory;
        // The second pipeline looks only at lines over the attached columns, the first at lines
        // over the table's full width.
        const ocr_rect extent = sw.tall_row_by_box ? box
                                                   : ocr_rect{m->x_edges[m->start_x], uint16_t(top),
                                                              m->x_edges[m->end_x], uint16_t(bottom)};
        // With 1, a pixel row crossed by a single line still counts as empty, so one stray line
        // does not split a stretch.
        const uint16_t free_below = sw.tall_row_by_box ? 1 : 0;  // lines a free pixel row may cross
        for (uint32_t i = 0; doc && doc->lines && i < doc->line_count; ++i) {
            const ocr_doc_line* l = doc->lines[i];
            if (!l) continue;
            const ocr_rect lr{uint16_t(l->x1), uint16_t(l->y1), uint16_t(l->x2), uint16_t(l->y2)};
            if (!ls_rects_overlap(lr, extent)) continue;
            // Clipped to the band at both ends, since the line may begin above or end below it and
            // the index must stay within cover.
            for (int32_t y = l->y1 > top ? l->y1 : top; y <= l->y2 && y <= bottom; ++y) ++cover[y - top];
        }
        // A record of the longest stretch so far, kept as its length and the pixel row at its
        // lower end; the uppermost wins on a tie.
        int32_t best_len = 0, best_end = bottom;
        for (int32_t y = 0; y <= height;) {
            if (cover[y] > free_below) {
                ++y;
                continue;
            }
            int32_t z = y;
            while (z <= height && cover[z] <= free_below) ++z;
            // z is the first covered row after the stretch, or height + 1 when the stretch reaches
            // the bottom, which is brought back to height.
            if (z - y > best_len) best_len = z - y, best_end = top + (z <= height ? z : height);
            y = z;
        }
        LS_FREE(cover);
        if (best_len <= double(p.gap_factor) * p.typical_height) return 0;
        // The cut lies half a text height above the end of the stretch, just short of the text
        // that follows. For a stretch ending at 1250 and typical height 20 it is 1240.
        const uint16_t cut = uint16_t(best_end - p.typical_height / 2);
        for (int32_t i = 0; i < item_count; ++i) {
            ls_logical_node* node = src.data_node(items[i]);
            if (!node || !node->connected || !node->connected_count || !node->connected[0]) continue;
            // The second pipeline gives up the cell-based flag, as the new bottom is no longer on
            // a table edge.
            if (sw.tall_row_by_box) node->connected[0]->Area_flag = 2;
            node->connected[0]->bottom = cut;
        }
        // Lets below() accept items that stand between the cut and the band's last row edge.
        if (sw.tall_row_by_box) box.bottom = cut;
        return 0;
    }

    // Checks against the first record of each tree node, including those this run has just
    // written. Two items therefore cannot take overlapping places, and the item's own record
    // blocks a place that covers it.
    bool free_of_records(const ocr_rect& a) const {
        for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i) {
            const ls_char_info* r = first_record(tree->nodes[i]);
            if (r && ls_rects_overlap(a, rect_of(r))) return false;
        }
        return true;
    }

    // Items below the band take data on their right (kinds 1 and 2) or the ruled cells there
    // (kind 4).
    ocr_status below(int kind) {
        // Rebuilt for each kind, but the values are the same, as nothing changes the band or the
        // box any more.
        const band_geometry g{m->x_edges[m->start_x], m->x_edges[m->end_x], m->y_edges[first], box.bottom};
        const int32_t count = src.entry_count();
        for (int32_t i = 0; i < count; ++i) {
            ls_logical_node* tn = src.tree_node(i);
            const ls_char_info* R = first_record(tn);
            if (!R || !tn->parent || tn->parent->attribute != 2) continue;
            // Strictly inside the table at the sides, and below strictly above its bottom edge as
            // well; a record touching the outline is left alone.
            if (!(R->left > g.x0 && R->right < g.x1)) continue;
            const bool starts_below = R->top > band_bottom() || (sw.below_pixel_bottom && R->top > box.bottom);
            if (!starts_below || !(R->bottom < m->y_edges[m->end_y])) continue;
            below_item it{};
            if (!src.below(i, R, g, &it) || !it.child) continue;
            if (kind == 4) {
                // The last resort: only children that still have no record after kinds 1 and 2 get
                // the ruled cells.
                if (it.child->connected_count || !it.item_cell) continue;
                ls_char_info* r = nullptr;
                if (ocr_status s = new_record(tree, it.child, &r)) return s;
                // Starting values in case the widening changes nothing; the record then stays with
                // flag 0 and all corners at 0xFFFF.
                r->Area_flag = 0;
                r->left = r->top = r->right = r->bottom = 0xFFFF;
                // From the right edge of the item's cell towards the table's right border, over
                // the item's own rows.
                fu_list_widen_over_cells(m, it.item_cell->start_y, it.item_cell->end_y, it.item_cell->end_x, m->end_x,
                                         r);
                continue;
            }
            int32_t best = -1;
            ocr_rect best_area{};
            data_place place{};
            bool usable = false;
            for (int32_t k = 0; src.place(it, k, kind, &usable, &place); ++k) {
                if (!usable) continue;
                const ocr_rect& a = place.area;
                if (kind == 1) {
                    // Kind 1 goes by pixels: the place must share pixel rows with the item and
                    // begin at or after its right edge. Kind 2 goes by cells and asks for the same
                    // start and end row.
                    if (!(a.top < R->bottom && R->top < a.bottom) || a.left < R->right) continue;
                } else if (!same_rows(place.cell, it.item_cell)) {
                    continue;
                }
                if (!free_of_records(a)) continue;
                // Of the free places the leftmost wins, the first in the source's order on a tie.
                if (best < 0 || a.left < best_area.left) best = k, best_area = a;
            }
            if (best >= 0)
                if (ocr_status s = src.take_place(m, it, best, kind)) return s;
        }
        return 0;
    }

    ocr_status run() {
        // Later steps index the edges and divide the table into rows and columns without checking
        // again, so a matrix without extent stops here.
        if (!m->x_edges || !m->y_edges || m->end_x <= m->start_x || m->end_y <= m->start_y) return 0;
        p = src.params();
        bool found = false;
        if (ocr_status s = band(&found)) return s;
        // Without a data band the items further down are not treated either, as they are defined
        // by their position below it.
        if (!found) return 0;
        if (ocr_status s = attach()) return s;
        if (ocr_status s = tall_row()) return s;
        // After the cut, because a matching string has an exact area of its own that the cut must
        // not shorten.
        src.match_strings(items, item_count);
        if (m->end_x == 0 || last == 0) return 0;
        // The order matters: data beside the item in pixels first, then data in the item's rows,
        // then bare cells. Each pass sees the records of the earlier ones through free_of_records.
        for (int kind : {1, 2, 4})
            if (ocr_status s = below(kind)) return s;
        return 0;
    }
};

// ---- The second pipeline: the conversion record and its keywords.

const ls_keyword* chosen_keyword(const ls_conv_node* n) {
    // Null for a missing node or one without a chosen set. The helpers below accept that null, so
    // the calls can be nested without checks.
    return n && n->state.chosen_set ? n->state.chosen_set->keyword : nullptr;
}
const ls_cell_matrix* matrix_of(const ls_keyword* k) {
    // A keyword can have several areas; the first one decides its matrix, and likewise its cell
    // and its layout block below.
    return k && k->area_matrices && k->area_count > 0 ? k->area_matrices[0] : nullptr;
}
const ls_matrix_cell* cell_of(const ls_keyword* k) {
    return k && k->area_cells && k->area_count > 0 ? k->area_cells[0] : nullptr;
}
const ocr_doc_block* layout_of(const ls_keyword* k) {
    return k && k->areas && k->area_count > 0 ? k->areas[0] : nullptr;
}
// -1 for a missing node or meta node, which equals neither ITEM (0) nor DATA (1).
int32_t type_of(const ls_conv_node* n) { return n && n->meta_node ? n->meta_node->type : -1; }

// Reads the conversion record. Tree nodes and conversion nodes are paired by position: entry i
// belongs to tree node i, so both lists must keep the same order.
struct source_v2 final : list_source {
    ls_logical_tree* tree;
    ls_conversion* conv;
    source_v2(ls_logical_tree* t, ls_conversion* c) : tree(t), conv(c) {}

    ls_conv_node* entry(int32_t i) const {
        return conv && conv->nodes && i >= 0 && i < conv->node_count ? conv->nodes[i] : nullptr;
    }
    int32_t index_of(const ls_conv_node* n) const {
        for (int32_t i = 0; n && conv && i < conv->node_count; ++i)
            if (conv->nodes[i] == n) return i;
        return -1;
    }
    ls_logical_node* tree_node(int32_t i) override {
        return tree && tree->nodes && i >= 0 && uint32_t(i) < tree->node_count ? tree->nodes[i] : nullptr;
    }
    int32_t entry_count() override { return conv && conv->nodes ? conv->node_count : 0; }

    // From the meta node of the last record node.
    fu_list_params params() override {
        // Defaults for a table whose record node has no attributes. The meta node's values replace
        // them by group, and a group that is missing leaves its defaults.
        fu_list_params p{3, 2, 15, 0.7f, 0.5f, 5.0f, 0};
        // Each further record node overwrites the one before, so the last in tree order supplies
        // the values.
        const ls_meta_node* meta = nullptr;
        for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i)
            if (tree->nodes[i] && tree->nodes[i]->attribute == 1 && entry(int32_t(i)) && entry(int32_t(i))->meta_node)
                meta = entry(int32_t(i))->meta_node;
        if (meta && meta->attributes.node) {
            const ls_attr_node& n = *meta->attributes.node;
            p.band_step = n.f2, p.column_margin = n.f3, p.column_rows_min = n.f4, p.column_ratio = n.f5;
        }
        if (meta && meta->attributes.string) {
            p.line_height_factor = meta->attributes.string->f15;
            p.gap_factor = meta->attributes.string->f16;
        }
        // Without a character height this is 0. The height limits built on it then vanish: any
        // line of positive height is tall, and any positive gap is wide enough.
        p.typical_height =
            conv && conv->param_set && conv->param_set->char_height ? int32_t(*conv->param_set->char_height) : 0;
        return p;
    }

    bool count_items(const ls_cell_matrix* m, uint16_t* hist) override {
        bool any_record_node = false;
        for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i) {
            if (!tree->nodes[i] || tree->nodes[i]->attribute != 1) continue;
            any_record_node = true;
            const ls_conv_node* n = entry(int32_t(i));
            for (int32_t c = 0; n && n->children && c < n->child_count; ++c) {
                const ls_conv_node* child = n->children[c];
                const ls_keyword* k = chosen_keyword(child);
                // Bit 0x10 must be set and bit 8 clear; the item must be chosen, lie in this
                // matrix and be of type ITEM.
                if (!child || (child->state.decided & 0x18) != 0x10 || !k || matrix_of(k) != m || type_of(child) != 0)
                    continue;
                const ls_matrix_cell* cell = cell_of(k);
                // An item adds one to each row its cell covers, so a cell over two rows counts in
                // both.
                for (int32_t r = cell ? cell->start_y : 0; cell && r < cell->end_y && r < m->end_y; ++r) ++hist[r];
            }
        }
        return any_record_node;
    }

    void collect(const ls_cell_matrix* m, int32_t start, int32_t end, int32_t* items, fu_list_item* ranges,
                 int32_t* count) override {
        const int32_t n = conv ? conv->node_count : 0;
        int32_t item_count = 0;
        for (int32_t i = 0; i < n; ++i) {
            const ls_conv_node* c = entry(i);
            const ls_keyword* k = chosen_keyword(c);
            const ls_matrix_cell* cell = cell_of(k);
            // Wider than count_items: any item of this matrix qualifies, not just children of
            // record nodes, and bit 0x10 is not asked for.
            if (!k || matrix_of(k) != m || (c->state.decided & 8) || type_of(c) != 0 || !cell) continue;
            // The cell must lie in the header rows completely; one that reaches down into the data
            // is left out.
            if (cell->start_y < start || cell->end_y > end) continue;
            int32_t at = item_count++;
            // Insertion by left edge, items with equal edges staying in entry order. Entries
            // already in the list have a chosen keyword, so it can be read without a check.
            for (; at > 0 && chosen_keyword(entry(items[at - 1]))->area.left > k->area.left; --at)
                items[at] = items[at - 1];
            items[at] = i;
        }
        for (int32_t i = 0; i < item_count; ++i) {
            const ls_keyword* k = chosen_keyword(entry(items[i]));
            const ls_matrix_cell* cell = cell_of(k);
            ranges[i] = fu_list_item{cell->start_x, cell->end_x, k->area, cell->start_x, cell->end_x};
        }
        *count = item_count;
    }

    // An item ends the list unless its first child is DATA chosen from the same layout block. An
    // item carrying its data in its own block may therefore stand inside the band.
    bool cuts_band(uint32_t i) override {
        const ls_conv_node* c = entry(int32_t(i));
        if (type_of(c) != 0 || !layout_of(chosen_keyword(c))) return false;
        const ls_conv_node* child = c->children && c->child_count ? c->children[0] : nullptr;
        const ls_keyword* ck = chosen_keyword(child);
        return type_of(child) != 1 || !ck || layout_of(ck) != layout_of(chosen_keyword(c));
    }

    // The tree node of the child's Meta_Node_ID, the last in tree order.
    ls_logical_node* node_of(const ls_conv_node* child) const {
        ls_logical_node* found = nullptr;
        const int32_t id = child && child->meta_node ? child->meta_node->Meta_Node_ID : -1;
        for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i)
            if (tree->nodes[i] && tree->nodes[i]->Meta_Node_ID == id) found = tree->nodes[i];
        return found;
    }
    // The only child must be DATA; with several children it would be open which one the column
    // belongs to.
    const ls_conv_node* lone_data_child(int32_t i) const {
        const ls_conv_node* c = entry(i);
        if (!c || c->child_count != 1 || !c->children || type_of(c->children[0]) != 1) return nullptr;
        return c->children[0];
    }
    ls_logical_node* data_node(int32_t item) override { return node_of(lone_data_child(item)); }
    ocr_status attach_record(ls_logical_node* node, ls_char_info** out) override {
        // The new record is added first and the count tested afterwards, so a node that already
        // had records ends in 0x10000 with the new one still on it.
        if (ocr_status s = new_record(tree, node, out)) return s;
        return node->connected_count == 1 ? 0 : kMissing;
    }

    // Replaces an attached column area by the exact area of a found string when the two largely
    // coincide.
    void match_strings(const int32_t* items, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            const ls_conv_node* child = lone_data_child(items[i]);
            ls_logical_node* node = node_of(child);
            ls_char_info* r = node && node->connected_count ? node->connected[0] : nullptr;
            const ls_set_level* l0 = child && child->levels && child->level_count ? child->levels[0] : nullptr;
            if (!r || !l0 || !l0->sets) continue;
            const ls_keyword* best = nullptr;
            int32_t best_share = -1;
            for (int32_t s = 0; s < l0->set_count; ++s) {
                const ls_set* set = l0->sets[s];
                const ls_keyword* k = set ? set->keyword : nullptr;
                // Only keywords of origin 2 without flags, in sets without state flags, are
                // considered. place() excludes exactly this origin.
                if (!k || k->origin != 2 || k->flags || set->state.flags) continue;
                uint16_t of_k = 0, of_r = 0;
                ls_rect_shares(k->area, rect_of(r), &of_k, &of_r);
                // One of the two shares above 900 is enough, so a string well inside the column
                // qualifies, as does one that contains it.
                if (of_k <= 900 && of_r <= 900) continue;
                // Ranked by the smaller share, which favours similar size: shares of 920 and 800
                // beat 980 and 300. On a tie the earlier set stays.
                const int32_t smaller = of_k < of_r ? of_k : of_r;
                if (smaller > best_share) best_share = smaller, best = k;
            }
            if (!best) continue;
            r->left = best->area.left, r->top = best->area.top, r->right = best->area.right,
            r->bottom = best->area.bottom;
            // The area now comes from the string and not from table edges, so the cell-based flag
            // is replaced.
            r->Area_flag = 2;
        }
    }

    bool below(int32_t i, const ls_char_info*, const band_geometry& g, below_item* out) override {
        ls_conv_node* c = entry(i);
        const ls_keyword* ik = chosen_keyword(c);
        // The item must be decided and have a layout block, which the comparison with its data
        // below relies on.
        if (!c || !c->state.decided || !layout_of(ik)) return false;
        if (c->child_count != 1 || !c->children || !c->children[0]) return false;
        ls_conv_node* child = c->children[0];
        // The child's tree node is found through its position in the conversion list, not through
        // its Meta_Node_ID as in node_of.
        ls_logical_node* child_node = tree_node(index_of(child));
        if (!child_node) return false;
        const ls_char_info* cr = first_record(child_node);
        if (child->state.decided && cr && cr->KWD) {
            // Such an item is linked anew only to data in the band apart from its own.
            const ls_keyword* ck = chosen_keyword(child);
            // Data from the item's own layout block is kept as it is.
            if (!ck || layout_of(ck) == layout_of(ik)) return false;
            // The chosen data must lie strictly between the band's first row and the attached
            // bottom; only then does it belong to the list rather than to this item.
            if (!(ck->area.left > g.x0 && ck->area.right < g.x1 && ck->area.top > g.top &&
                  ck->area.bottom < g.box_bottom))
                return false;
        }
        *out = below_item{i, child_node, cell_of(ik)};
        return true;
    }
    // The entry and its child are read without checks, as only items accepted by below() come
    // here.
    ls_set* set_at(const below_item& it, int32_t k) {
        const ls_conv_node* child = entry(it.index)->children[0];
        const ls_set_level* l0 = child->levels && child->level_count ? child->levels[0] : nullptr;
        return l0 && l0->sets && k < l0->set_count ? l0->sets[k] : nullptr;
    }
    bool place(const below_item& it, int32_t k, int kind, bool* usable, data_place* out) override {
        const ls_conv_node* child = entry(it.index)->children[0];
        const ls_set_level* l0 = child->levels && child->level_count ? child->levels[0] : nullptr;
        if (!l0 || !l0->sets || k >= l0->set_count) return false;
        const ls_set* set = l0->sets[k];
        // A candidate is usable when its set has no state flags or has 0x800 among them, and its
        // keyword has no flags and an origin other than 2. Kind 2 compares cells and so also drops
        // keywords marked no_area.
        const ls_keyword* kw = set ? set->keyword : nullptr;
        *usable = kw && (set->state.flags == 0 || (set->state.flags & 0x800)) && kw->origin != 2 && !kw->flags &&
                  !(kind == 2 && kw->no_area);
        // The output is written only for usable candidates; the caller must test usable before
        // reading it.
        if (*usable) *out = data_place{kw->area, cell_of(kw)};
        return true;
    }
    ocr_status take_place(const ls_cell_matrix* m, const below_item& it, int32_t k, int kind) override {
        ls_set* best = set_at(it, k);
        ls_conv_node* child = entry(it.index)->children[0];
        ls_char_info* r = nullptr;
        if (ocr_status s = new_record(tree, it.child, &r)) return s;
        if (ocr_status s = ls_make_tree_set_char_info2(r, best->keyword)) return s;
        // Set after filling from the keyword; the widening for kind 2 may still raise it to 1.
        r->Area_flag = 0;
        if (kind == 1) {
            const ocr_rect& a = best->keyword->area;
            r->left = a.left, r->top = a.top, r->right = a.right, r->bottom = a.bottom;
            // Kind 1 also records the choice in the conversion, so later reads of the chosen
            // keyword see this data. An existing decision value is kept. Kind 2 changes only the
            // tree.
            child->state.chosen_set = best;
            if (!child->state.decided) child->state.decided = 1;
        } else if (it.item_cell) {
            // The record spans the ruled cells to the right of the item if their boundaries run
            // through; otherwise it keeps what the keyword gave.
            fu_list_widen_over_cells(m, it.item_cell->start_y, it.item_cell->end_y, it.item_cell->end_x, m->end_x, r);
        }
        return 0;
    }
};

// ---- The first pipeline: the node information of the matrix and its sets.

const ls_matrix_cell* first_cell(const ls_item_set* s) { return s && s->cells && s->cell_count ? s->cells[0] : nullptr; }
const ls_matrix_cell* first_cell(const ls_data_set* s) { return s && s->cells && s->cell_count ? s->cells[0] : nullptr; }
// Null for a missing node information, so first_cell(first_item(n)) also tells whether n exists.
const ls_item_set* first_item(const ls_node_info* n) { return n && n->items && n->item_count ? n->items[0] : nullptr; }

// Reads the node information kept in the matrix itself, so there is no test for which matrix an
// item belongs to. Entries are addressed by number, and tree nodes are found by the same number in
// Node_ID.
struct source_v1 final : list_source {
    ls_cell_matrix* m;
    ls_logical_tree* tree;
    const ls_params_v1* record;
    const ls_state* state;
    source_v1(ls_cell_matrix* matrix, ls_logical_tree* t, const ls_params_v1* r, const ls_state* s)
        : m(matrix), tree(t), record(r), state(s) {}

    ls_node_info* info(int32_t i) const {
        return m->node_infos && i >= 0 && i < m->node_count ? m->node_infos[i] : nullptr;
    }
    // The tree node numbered no (the first pipeline numbers tree nodes as its definition).
    ls_logical_node* numbered(int32_t no) const {
        if (!tree || !tree->nodes || no < 0) return nullptr;
        // Usually the number is also the position; the search covers trees whose nodes stand in
        // another order.
        if (uint32_t(no) < tree->node_count && tree->nodes[no] && tree->nodes[no]->Node_ID == no) return tree->nodes[no];
        for (uint32_t i = 0; i < tree->node_count; ++i)
            if (tree->nodes[i] && tree->nodes[i]->Node_ID == no) return tree->nodes[i];
        return nullptr;
    }
    ls_node_info* info_of(const ls_logical_node* n) const { return n ? info(n->Node_ID) : nullptr; }

    fu_list_params params() override {
        fu_list_params p{3, 2, 15, 0.7f, 0.5f, 5.0f, 0};
        if (record && record->block6) {
            const ls_v1_block6& b = *record->block6;
            p.band_step = b.f3, p.column_margin = b.f4, p.column_rows_min = b.f5, p.column_ratio = b.f6;
        }
        if (record && record->characters) {
            p.line_height_factor = record->characters->f15;
            p.gap_factor = record->characters->f16;
        }
        // 0 without a character height, with the same effect on the height limits as in the second
        // pipeline.
        p.typical_height = state && state->char_height ? int32_t(*state->char_height) : 0;
        return p;
    }
    int32_t entry_count() override { return m->node_infos ? m->node_count : 0; }
    ls_logical_node* tree_node(int32_t i) override { return numbered(i); }

    bool count_items(const ls_cell_matrix*, uint16_t* hist) override {
        bool any_record_node = false;
        for (uint32_t i = 0; tree && tree->nodes && i < tree->node_count; ++i) {
            if (!tree->nodes[i] || tree->nodes[i]->attribute != 1) continue;
            any_record_node = true;
            const ls_node_info* n = info_of(tree->nodes[i]);
            for (uint16_t c = 0; n && n->children && c < n->child_count; ++c) {
                const ls_node_info* child = n->children[c];
                // The same bits as in the second pipeline, with at least one item set required in
                // place of a chosen keyword.
                if (!child || (child->flags & 0x18) != 0x10 || !child->item_set_count) continue;
                // Each item of the child counts, so a keyword found in three cells of one row adds
                // 3 to that row.
                for (uint16_t k = 0; child->items && k < child->item_count; ++k) {
                    const ls_matrix_cell* cell = first_cell(child->items[k]);
                    for (int32_t r = cell ? cell->start_y : 0; cell && r < cell->end_y && r < m->end_y; ++r) ++hist[r];
                }
            }
        }
        return any_record_node;
    }

    void collect(const ls_cell_matrix*, int32_t start, int32_t end, int32_t* items, fu_list_item* ranges,
                 int32_t* count) override {
        int32_t item_count = 0;
        // Dereferences without checks; it is called only for entries already in the list, which
        // passed the tests for cell and extract.
        const auto area_of = [&](int32_t i) { return first_item(info(i))->extract->area; };
        for (int32_t i = 0; i < entry_count(); ++i) {
            const ls_node_info* n = info(i);
            // Bit 1 must be set and bit 8 clear. Only the first item of the node is taken, even if
            // count_items counted several.
            if (!n || !(n->flags & 1) || (n->flags & 8) || !n->item_set_count) continue;
            const ls_item_set* s = first_item(n);
            const ls_matrix_cell* cell = first_cell(s);
            if (!cell || !s->extract || cell->start_y < start || cell->end_y > end) continue;
            int32_t at = item_count++;
            for (; at > 0 && area_of(items[at - 1]).left > s->extract->area.left; --at) items[at] = items[at - 1];
            items[at] = i;
        }
        for (int32_t i = 0; i < item_count; ++i) {
            const ls_item_set* s = first_item(info(items[i]));
            const ls_matrix_cell* cell = first_cell(s);
            ranges[i] = fu_list_item{cell->start_x, cell->end_x, s->extract->area, cell->start_x, cell->end_x};
        }
        *count = item_count;
    }

    bool cuts_band(uint32_t i) override {
        const ls_node_info* n = info_of(tree->nodes[i]);
        const ls_item_set* s = first_item(n);
        // Also covers a tree node without node information, so n can be read freely below.
        if (!first_cell(s)) return false;
        const ls_node_info* child = n->children && n->child_count ? n->children[0] : nullptr;
        const ls_data_set* d = child && child->data && child->data_count ? child->data[0] : nullptr;
        // Compares cells where the second pipeline compares layout blocks: an item with its data
        // in its own cell does not end the list.
        return !d || first_cell(d) != first_cell(s);
    }

    ls_logical_node* data_node(int32_t item) override {
        const ls_node_info* n = info(item);
        if (!n || n->child_count != 1 || !n->children || !n->children[0] || !n->children[0]->def ||
            n->children[0]->def->node_type != 1)
            return nullptr;
        // The definition's number leads to the tree node, as the tree keeps it in Node_ID.
        return numbered(n->children[0]->def->node_no);
    }
    ocr_status attach_record(ls_logical_node* node, ls_char_info** out) override {
        ls_char_info* r = nullptr;
        // Unlike the second pipeline, a record the node has already is reused and its area
        // overwritten by attach(). Only a node with several records fails.
        if (!node->connected || !node->connected_count)
            if (ocr_status s = ls_make_tree_new_record(tree, node, &r)) return s;
        if (node->connected_count != 1 || !node->connected[0]) return kMissing;
        // The record's owner list is made anew: the node alone.
        if (ocr_status s = ls_make_tree_own_record(node->connected[0], node)) return s;
        *out = node->connected[0];
        return 0;
    }
    void match_strings(const int32_t*, int32_t) override {}

    bool below(int32_t i, const ls_char_info* R, const band_geometry&, below_item* out) override {
        const ls_node_info* n = info(i);
        const ls_item_set* s = first_item(n);
        // A present cell implies that n exists, so origin can be read after the first test.
        if (!first_cell(s) || n->origin == 0x10 || n->origin == 2) return false;
        if (n->child_count != 1 || !n->children || !n->children[0]) return false;
        const ls_node_info* child = n->children[0];
        // An item already linked to data through a keyword record is left as it is.
        if (child->data_count && R->KWD) return false;
        ls_logical_node* tn = tree_node(i);
        // Taken from the tree's own children; it can be null when the tree has no child there, and
        // the caller then skips the item.
        ls_logical_node* child_node = tn && tn->children && tn->child_count ? tn->children[0] : nullptr;
        *out = below_item{i, child_node, first_cell(s)};
        return true;
    }
    const ls_data_set* set_at(const below_item& it, int32_t k) const {
        const ls_node_info* child = info(it.index)->children[0];
        return child->data_sets && k < child->data_set_count ? child->data_sets[k] : nullptr;
    }
    // The candidates are in data_sets, not in data, which cuts_band reads. The kind makes no
    // difference here, so kinds 1 and 2 go through the same places.
    bool place(const below_item& it, int32_t k, int, bool* usable, data_place* out) override {
        const ls_node_info* child = info(it.index)->children[0];
        if (!child->data_sets || k >= child->data_set_count) return false;
        const ls_data_set* d = child->data_sets[k];
        *usable = d && d->flags == 0 && d->extract;
        if (*usable) *out = data_place{d->extract->area, first_cell(d)};
        return true;
    }
    ocr_status take_place(const ls_cell_matrix* matrix, const below_item& it, int32_t k, int) override {
        // Not null here, because only a k that place() reported as usable is handed in.
        const ls_data_set* d = set_at(it, k);
        ls_char_info* r = nullptr;
        // Reuses the child's record if it has one, so a place taken for kind 2 overwrites the one
        // from kind 1.
        if (ocr_status s = first_or_new_record(tree, it.child, &r)) return s;
        if (ocr_status s = ls_make_tree_set_char_info(r, d)) return s;
        // The flag is reset before the widening, which sets it to 1 only when it succeeds.
        r->Area_flag = 0;
        // Widened over the ruled cells only where the data stands in the item's rows.
        if (same_rows(first_cell(d), it.item_cell))
            fu_list_widen_over_cells(matrix, it.item_cell->start_y, it.item_cell->end_y, it.item_cell->end_x,
                                     matrix->end_x, r);
        return 0;
    }
};

}  // namespace

ocr_status fu_fixdatalocation2_table(ls_cell_matrix* matrix, ocr_document_structure* document, ls_logical_tree* tree,
                                     ls_conversion* conversion) {
    // No matrix means no list table, which is not an error.
    if (!matrix) return 0;
    // Declared before the table object, which keeps a reference to it and must be destroyed first.
    source_v2 src{tree, conversion};
    list_table t{matrix, document, tree, src, kListV2};
    return t.run();
}

ocr_status fu_fixdatalocation_table(ls_cell_matrix* matrix, ocr_document_structure* document, ls_logical_tree* tree,
                                    const zuvoocr_keyword*, const ls_params_v1* params, ls_state* state) {
    if (!matrix) return 0;
    // The state is read only for the character height; the band settings come from the version-1
    // record.
    source_v1 src{matrix, tree, params, state};
    list_table t{matrix, document, tree, src, kListV1};
    return t.run();
}
