/*
 * Turns labelled component boxes into text lines by way of size histograms, neighbour links, box
 * merging and line records. The dominant size found in a node histogram sets how far two lines may
 * differ and still share a row in the reading-order sort. The three neighbour builders share one
 * searcher, which keeps the nearest box per direction and writes each link into both records. Line
 * records are gathered by the ids held in the neighbour table; the filters and the line sort then
 * replace the caller's array, so pointers to old records do not survive them. Nothing is kept
 * between calls: state lives in the caller's arrays.
 */
#include "tools.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "line_records.h"
#include "memcorewrapper.h"
#include "node_box.h"

namespace {

// Box corners are inclusive, hence the + 1: y1 = 10 and y2 = 19 make a height of 10.
int component_size(const ocr_cc_rect& c, int mode) { return mode == 1 ? c.y2 - c.y1 + 1 : c.x2 - c.x1 + 1; }

// Counts the sizes that pass `take` into a fresh histogram.
template <class Take>
int histogram_of(const ocr_cc_rect* components, int count, int mode, Take take, uint16_t** histogram, int* top_index,
                 int* level_count) {
    *histogram = nullptr;
    *top_index = 0;
    *level_count = 0;
    // The first pass finds the largest accepted size, so the second can index h[s] without a
    // bounds check. When nothing is accepted top stays 0 and the caller still gets an array of one
    // empty bin.
    int top = 0;
    for (int i = 0; i < count; ++i) {
        const int s = component_size(components[i], mode);
        if (take(s)) top = std::max(top, s);
    }
    auto* h = static_cast<uint16_t*>(ocr_mem_calloc(size_t(top) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    // The outputs were set to null and 0 before any work, so a failed call leaves nothing for the
    // caller to free.
    if (!h) return 1;
    int level = 0;
    for (int i = 0; i < count; ++i) {
        const int s = component_size(components[i], mode);
        if (take(s)) {
            ++h[s];
            level = std::max<int>(level, h[s]);
        }
    }
    *histogram = h;
    *top_index = top;
    *level_count = level;
    return 0;
}

// Sampled at x = 0.5 to 0.7 in steps of 0.005, which makes 40 intervals and 41 entries;
// tools_candidate_confidence interpolates between neighbours. The values do not rise at every
// step, so a search that assumes order would fail on them.
const double kConfidence[41] = {
    0.461198, 0.515675, 0.561521, 0.595993, 0.655382, 0.717038, 0.739933, 0.773904, 0.805376, 0.828414, 0.869536,
    0.88849,  0.90733,  0.937602, 0.953763, 0.96028,  0.97208,  0.975074, 0.98281,  0.983542, 0.988363, 0.995116,
    0.992485, 0.995238, 0.996917, 0.996753, 0.997423, 0.998157, 0.998761, 0.998066, 0.998844, 0.999627, 0.99854,
    0.999275, 0.998725, 0.99947,  0.999642, 0.999644, 0.999819, 0.99929,  0.999624};

void reset_table(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table) {
    for (int i = 0; i < count; ++i) {
        ocr_cc_neighbour& t = table[i];
        // The index starts as the component's own position. tools_make_line_records later reads
        // this same field as a line id.
        t.index = uint16_t(i);
        t.label = components[i].label;
        // The *_of fields are back links, written while some other component is being searched.
        // The whole table must therefore be reset before the first search, not record by record
        // along the way.
        t.above_of = t.below_of = t.left_of = t.right_of = OCR_NONE16;
        t.above = t.above_gap = t.below = t.below_gap = OCR_NONE16;
        t.left = t.left_gap = t.right = t.right_gap = OCR_NONE16;
    }
}

// Both ends count, so boxes that share a single pixel column meet: x2 = 10 meets x1 = 10 but not
// x1 = 11. The same holds for rows below.
bool cols_meet(const ocr_cc_rect& a, const ocr_cc_rect& b) { return a.x1 <= b.x2 && b.x1 <= a.x2; }
bool rows_meet(const ocr_cc_rect& a, const ocr_cc_rect& b) { return a.y1 <= b.y2 && b.y1 <= a.y2; }

// The best candidate of one direction so far; ties keep the first met.
struct best_t {
    int index = -1;
    int gap = 0;
    // The strict comparison makes a repeated offer of the same box harmless, which the grid search
    // relies on because a box can sit in several cells.
    void offer(int j, int g) {
        if (index < 0 || g < gap) {
            index = j;
            gap = g;
        }
    }
};

// Search state for one component n: the tests may be fed candidates in any number and order, and
// the store methods then write the winners. A new searcher is needed for each n, since the best
// candidates are not reset.
struct searcher {
    const ocr_cc_rect* c;
    ocr_cc_neighbour* t;
    int n;
    best_t below, above, left, right;
    void test_below(int j) {
        // A box counts as below only when it starts past n's last row and shares a column with n;
        // overlapping boxes are no neighbours. The gap is a difference of edges, so boxes on
        // directly adjacent rows have gap 1, not 0.
        if (j != n && c[j].y1 > c[n].y2 && cols_meet(c[n], c[j])) below.offer(j, c[j].y1 - c[n].y2);
    }
    void test_above(int j) {
        if (j != n && c[j].y2 < c[n].y1 && cols_meet(c[n], c[j])) above.offer(j, c[n].y1 - c[j].y2);
    }
    void test_left(int j) {
        if (j != n && c[j].x2 < c[n].x1 && rows_meet(c[n], c[j])) left.offer(j, c[n].x1 - c[j].x2);
    }
    void test_right(int j) {
        if (j != n && c[j].x1 > c[n].x2 && rows_meet(c[n], c[j])) right.offer(j, c[j].x1 - c[n].x2);
    }
    void store_vertical() {
        if (below.index >= 0) {
            t[n].below = uint16_t(below.index);
            t[n].below_gap = uint16_t(below.gap);
            // Several components may choose the same neighbour, and its back link then names the
            // last of them to be stored. Forward and back links are therefore not always mirror
            // images.
            t[below.index].above_of = uint16_t(n);
        }
        if (above.index >= 0) {
            t[n].above = uint16_t(above.index);
            t[n].above_gap = uint16_t(above.gap);
            t[above.index].below_of = uint16_t(n);
        }
    }
    void store_horizontal() {
        // Components with a positive work value get no left or right links of their own, though
        // their vertical links are stored as usual.
        if (c[n].work > 0) return;
        // The work value is checked only after the nearest box has been chosen. If the nearest one
        // has a non-zero work value the link stays empty; the next nearest is not tried.
        if (left.index >= 0 && c[left.index].work == 0) {
            t[n].left = uint16_t(left.index);
            t[n].left_gap = uint16_t(left.gap);
            t[left.index].right_of = uint16_t(n);
        }
        if (right.index >= 0 && c[right.index].work == 0) {
            t[n].right = uint16_t(right.index);
            t[n].right_gap = uint16_t(right.gap);
            t[right.index].left_of = uint16_t(n);
        }
    }
};

}  // namespace

int tools_size_histogram(const ocr_cc_rect* components, int count, int mode, uint16_t** histogram, int* top_index,
                         int* level_count) {
    return histogram_of(components, count, mode, [](int) { return true; }, histogram, top_index, level_count);
}

int tools_size_histogram_trimmed(const ocr_cc_rect* components, int count, int mode, uint16_t** histogram,
                                 int* top_index, int* level_count) {
    bool any = false;
    // Small sizes are dropped only if something would remain. Sizes 3, 5 and 12 count just the 12,
    // while 3, 5 and 7 are all counted.
    for (int i = 0; i < count && !any; ++i) any = component_size(components[i], mode) >= 8;
    if (!any) return tools_size_histogram(components, count, mode, histogram, top_index, level_count);
    return histogram_of(components, count, mode, [](int s) { return s >= 8; }, histogram, top_index, level_count);
}

int tools_size_histogram_large(const ocr_cc_rect* components, int count, int mode, uint16_t** histogram,
                               int* top_index, int* level_count) {
    return histogram_of(components, count, mode, [](int s) { return s > 15; }, histogram, top_index, level_count);
}

namespace {
int node_size(const ocr_char_node& n, int mode) { return mode == 1 ? n.height : n.width; }

// Calls f(node) for every node of lines [skip, skip + take) of the chain.
template <class F>
void for_nodes(const ocr_line_record* lines, int skip, int take, F f) {
    // The chain is followed through next, not by array index, and may end before skip or take is
    // used up. Within a line both the count and a null next stop the walk.
    const ocr_line_record* l = lines;
    for (int i = 0; l && i < skip; ++i) l = l->next;
    for (int i = 0; l && i < take; ++i, l = l->next) {
        const ocr_char_node* n = l->nodes;
        for (int k = 0; k < l->count && n; ++k, n = n->next) f(*n);
    }
}

// Allocates the zeroed bins and sets all three outputs, so callers only have to fill the bins and
// store the level. On failure the outputs are null and 0 and the result is 1.
int fresh_histogram(int top, uint16_t** histogram, int* top_index, int* level_count) {
    *histogram = static_cast<uint16_t*>(ocr_mem_calloc(size_t(top) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    *top_index = *histogram ? top : 0;
    *level_count = 0;
    return *histogram ? 0 : 1;
}
}  // namespace

int tools_size_histogram_of_nodes(const ocr_line_record* lines, int mode, uint16_t** histogram, int* top_index,
                                  int* level_count) {
    constexpr int kAll = 0x7fffffff;
    int top = 0;
    for_nodes(lines, 0, kAll, [&](const ocr_char_node& n) { top = std::max(top, node_size(n, mode)); });
    if (fresh_histogram(top, histogram, top_index, level_count)) return 1;
    uint16_t* h = *histogram;
    int level = 0;
    for_nodes(lines, 0, kAll, [&](const ocr_char_node& n) {
        const int s = node_size(n, mode);
        // The guard keeps zero and negative sizes out of the array; the first pass started top at
        // 0, so they did not affect its length either.
        if (s > 0) level = std::max<int>(level, ++h[s]);
    });
    *level_count = level;
    return 0;
}

int tools_node_size_histogram_smoothed(const ocr_line_record* lines, int skip, int take, int mode, int size,
                                       uint16_t** histogram, int* top_index, int* level_count) {
    // Integer division, and both limits are excluded: size 30 gives 20 and 40, so 21 to 39 are
    // counted; size 20 gives 13 and 26, so 14 to 25.
    const int low = 2 * size / 3, high = 4 * size / 3;
    auto counted = [&](int s) { return s > low && s < high && s > 0; };
    int top = 0;
    for_nodes(lines, skip, take, [&](const ocr_char_node& n) {
        const int s = node_size(n, mode);
        // Heights also write to bin s + 1, so the array needs one bin beyond the largest height.
        // Without it the tallest node would write past the end.
        if (counted(s)) top = std::max(top, mode == 1 ? s + 1 : s);
    });
    if (fresh_histogram(top, histogram, top_index, level_count)) return 1;
    uint16_t* h = *histogram;
    int level = 0;
    for_nodes(lines, skip, take, [&](const ocr_char_node& n) {
        const int s = node_size(n, mode);
        if (!counted(s)) return;
        if (mode == 1) {
            // Spreading each height over three bins lets heights one pixel apart support each
            // other. A single height of 25 gives 1, 2, 1 in bins 24 to 26 and a level of 2. Bin s
            // - 1 exists because counted() requires s > 0.
            level = std::max<int>(level, h[s - 1] += 1);
            level = std::max<int>(level, h[s] += 2);
            level = std::max<int>(level, h[s + 1] += 1);
        } else {
            level = std::max<int>(level, ++h[s]);
        }
    });
    *level_count = level;
    return 0;
}

// The strict comparison keeps the smallest of equally high sizes. Bin 0 winning means that no real
// size had an entry, or that bin 0 itself was the highest.
int tools_histogram_mode(const uint16_t* histogram, int top_index) {
    int best = 0;
    for (int i = 1; i <= top_index; ++i)
        if (histogram[i] > histogram[best]) best = i;
    return best == 0 ? top_index - 1 : best;
}

int tools_find_histogram_peaks(const uint16_t* h, int top, int levels, int* low_bound, int* high_bound,
                               int* status) {
    *status = 0;
    // Fallback size: the highest bin among sizes of 10 or more, the smallest one on ties, or top
    // if there is none. It is used when the profile below shows no usable run.
    int B = top;
    if (top >= 10) {
        int at = -1;
        for (int s = 10; s <= top; ++s)
            if (h[s] > 0 && (at < 0 || h[s] > h[at])) at = s;
        if (at >= 0) B = at;
    }
    // With no bin above one entry the counts carry no shape to analyse, so the largest size stands
    // for all three results.
    if (levels <= 1) {
        *low_bound = *high_bound = top;
        return top;
    }
    // Right-edge profile: r(k) = the largest size with at least k entries.
    auto* r = static_cast<int32_t*>(ocr_mem_calloc(size_t(levels), sizeof(int32_t), OCR_MEM_HERE));
    if (!r) {
        *status = 1;
        return 0;
    }
    // Slot 0 has no count to satisfy and simply holds the largest size, which gives the first
    // comparison a starting point.
    r[0] = top;
    int k = 1;
    // Walking down from the largest size, each bin fills the counts not yet reached by larger
    // sizes, so r never increases. With h[30] = 1, h[20] = 5 and 5 levels, r becomes 30, 30, 20,
    // 20, 20.
    for (int s = top; s >= 1 && k < levels; --s)
        while (k < levels && k <= h[s]) r[k++] = s;
    // Looks for the longest stretch where r falls by at most 1 per step, the steep right flank of
    // a tall peak. In the example the step from 30 to 20 ends a run of 1, and the rest gives a run
    // of 3 starting at 20, so 20 becomes the high bound.
    int cur = 0, cur_start = -1, best = 0, best_start = -1;
    for (k = 1; k < levels; ++k) {
        // r only falls, so once it is under 10 no later entry can matter.
        if (r[k - 1] < 10) break;
        if (r[k - 1] - r[k] <= 1) {
            if (cur_start < 0) cur_start = r[k - 1];
            ++cur;
        } else {
            if (cur > best) {
                best = cur;
                best_start = cur_start;
            }
            // The entry after a drop already counts as one, but it has no start size until a flat
            // step follows. A run that never gets one leaves -1, which the choice of high checks
            // for.
            cur = 1;
            cur_start = -1;
        }
    }
    // The last run ends with the loop rather than with a drop, so it has to be compared here as
    // well.
    if (cur > best) {
        best = cur;
        best_start = cur_start;
    }
    ocr_mem_free(r, OCR_MEM_HERE);
    const int high = best <= 1 || best_start < 0 ? B : best_start;
    // From the right edge the walk goes left as long as the bins do not get lower, and so climbs
    // to the top of the peak. It does not go below size 10.
    int low = high;
    while (low - 1 >= 10 && h[low - 1] >= h[low]) --low;
    int result = low;
    for (int s = low; s <= high; ++s)
        if (h[s] > h[result]) result = s;
    *low_bound = low;
    *high_bound = high;
    return result;
}

// Needs two full (code, distance) pairs, since it reads entries 1 and 3. The + 1 keeps a distance
// of 0 from dividing by zero.
float tools_candidate_confidence(const uint16_t* candidates) {
    const double d1 = candidates[1], d2 = candidates[3];
    // The first candidate's share of the two inverse distances, equal to (d2 + 1) / (d1 + d2 + 2):
    // 0.5 for equal distances and nearer 1 the farther off the second is.
    const double x = (1.0 / (d1 + 1.0)) / (1.0 / (d2 + 1.0) + 1.0 / (d1 + 1.0));
    const int i = int((x - 0.5) * 200.0);
    if (i < 0) return float(kConfidence[0]);
    if (i > 39) return float(kConfidence[40]);
    // t is the position inside interval i. Distances 9 and 10 give x = 11/21 = 0.5238, i = 4 and t
    // = 0.76, so the result lies between 0.655382 and 0.717038, at about 0.702. From x = 0.7 on,
    // the last entry is returned.
    const double t = (x - (0.5 + 0.005 * i)) * 200.0;
    return float((1.0 - t) * kConfidence[i] + t * kConfidence[i + 1]);
}

// Tests each component against all others, so the time grows with the square of count. The grid
// version does less work but looks less far.
void tools_build_neighbour_table(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table) {
    reset_table(components, count, table);
    for (int n = 0; n < count; ++n) {
        searcher s{components, table, n, {}, {}, {}, {}};
        for (int j = 0; j < count; ++j) {
            s.test_below(j);
            s.test_above(j);
            s.test_left(j);
            s.test_right(j);
        }
        s.store_vertical();
        s.store_horizontal();
    }
}

// Gives the links of tools_build_neighbour_table as long as the nearest box lies in the same or
// the adjacent cells. A component ending in row 100 searches cell rows 0 and 1 below it, so one
// that starts at row 600 is not found. Equal gaps are settled by cell order, not by component
// order alone.
int tools_build_neighbour_table_grid(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table, int,
                                     int region_width, int region_height) {
    reset_table(components, count, table);
    if (count <= 0) return 0;
    const int cols = std::max(1, (region_width + 255) / 256), rows = std::max(1, (region_height + 255) / 256);
    // Coordinates past the region's edge fall into the last cell, which keeps the cell index
    // inside the arrays.
    auto cell_x = [cols](int x) { return std::min(x / 256, cols - 1); };
    auto cell_y = [rows](int y) { return std::min(y / 256, rows - 1); };
    const size_t cells = size_t(cols) * rows;
    auto* start = static_cast<uint32_t*>(ocr_mem_calloc(cells + 1, sizeof(uint32_t), OCR_MEM_HERE));
    if (!start) return 1;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        // A component is entered in every cell its box touches. Counts go one slot too high, so
        // that the running sum turns start[cell] into the first list position of the cell and
        // start[cell + 1] into its end.
        for (int y = cell_y(c.y1); y <= cell_y(c.y2); ++y)
            for (int x = cell_x(c.x1); x <= cell_x(c.x2); ++x) ++start[size_t(y) * cols + x + 1];
    }
    for (size_t i = 0; i < cells; ++i) start[i + 1] += start[i];
    total = start[cells];
    auto* list = static_cast<uint16_t*>(ocr_mem_malloc((total ? total : 1) * sizeof(uint16_t), OCR_MEM_HERE));
    auto* fill = static_cast<uint32_t*>(ocr_mem_malloc(cells * sizeof(uint32_t), OCR_MEM_HERE));
    if (!list || !fill) {
        ocr_mem_free(list, OCR_MEM_HERE);
        ocr_mem_free(fill, OCR_MEM_HERE);
        ocr_mem_free(start, OCR_MEM_HERE);
        return 1;
    }
    // The fill cursors are a copy because start must keep the cell bounds for the searches.
    memcpy(fill, start, cells * sizeof(uint32_t));
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        for (int y = cell_y(c.y1); y <= cell_y(c.y2); ++y)
            for (int x = cell_x(c.x1); x <= cell_x(c.x2); ++x) list[fill[size_t(y) * cols + x]++] = uint16_t(i);
    }
    ocr_mem_free(fill, OCR_MEM_HERE);
    auto visit = [&](int cy, int cx, auto&& test) {
        const size_t cell = size_t(cy) * cols + cx;
        for (uint32_t k = start[cell]; k < start[cell + 1]; ++k) test(list[k]);
    };
    for (int n = 0; n < count; ++n) {
        const ocr_cc_rect& c = components[n];
        searcher s{components, table, n, {}, {}, {}, {}};
        const int x1 = cell_x(c.x1), x2 = cell_x(c.x2), y1 = cell_y(c.y1), y2 = cell_y(c.y2);
        // A box below must share a column with n, so only the cell columns n covers are searched,
        // in its bottom cell row and the next. The other three directions follow the same pattern.
        for (int cy = y2; cy <= y2 + 1 && cy < rows; ++cy)
            for (int cx = x1; cx <= x2; ++cx) visit(cy, cx, [&](int j) { s.test_below(j); });
        for (int cy = y1; cy >= y1 - 1 && cy >= 0; --cy)
            for (int cx = x1; cx <= x2; ++cx) visit(cy, cx, [&](int j) { s.test_above(j); });
        for (int cy = y1; cy <= y2; ++cy)
            for (int cx = x1; cx >= x1 - 1 && cx >= 0; --cx) visit(cy, cx, [&](int j) { s.test_left(j); });
        for (int cy = y1; cy <= y2; ++cy)
            for (int cx = x2; cx <= x2 + 1 && cx < cols; ++cx) visit(cy, cx, [&](int j) { s.test_right(j); });
        s.store_vertical();
        s.store_horizontal();
    }
    ocr_mem_free(list, OCR_MEM_HERE);
    ocr_mem_free(start, OCR_MEM_HERE);
    return 0;
}

// The band table needs band_count + 1 entries: band b holds the components from band_table[b] up
// to but not including band_table[b + 1], so components must be stored band by band. Without a
// table the records stay reset, with no links.
void tools_build_neighbour_table_grouped(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table,
                                         int band_count, const int32_t* band_table, int) {
    reset_table(components, count, table);
    if (!band_table) return;
    for (int b = 0; b < band_count; ++b) {
        // Clamping to count and to the band's own start turns a bad or reversed range into an
        // empty band.
        const int from = std::max(0, std::min<int>(band_table[b], count));
        const int to = std::max(from, std::min<int>(band_table[b + 1], count));
        for (int n = from; n < to; ++n) {
            searcher s{components, table, n, {}, {}, {}, {}};
            for (int j = from; j < to; ++j) {
                s.test_left(j);
                s.test_right(j);
            }
            s.store_horizontal();
        }
    }
}

// Saves the four forward links only; gaps and back links have no copy.
void tools_backup_neighbour_links(ocr_cc_neighbour* table, int count) {
    for (int i = 0; i < count; ++i) {
        ocr_cc_neighbour& t = table[i];
        t.above_backup = t.above;
        t.below_backup = t.below;
        t.left_backup = t.left;
        t.right_backup = t.right;
    }
}

namespace {
// Unites j into i: i's box grows, j is marked removed.
void tools_merge_boxes_into(ocr_cc_rect& i, ocr_cc_rect& j) {
    i.x1 = std::min(i.x1, j.x1);
    i.y1 = std::min(i.y1, j.y1);
    i.x2 = std::max(i.x2, j.x2);
    i.y2 = std::max(i.y2, j.y2);
    // This label marks a removed box, so an input component that already carries it is dropped by
    // the first compaction.
    j.label = OCR_NONE16;
}
int tools_compact_components(const ocr_cc_rect* work, int count, ocr_cc_rect* out) {
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (work[i].label != OCR_NONE16) out[n++] = work[i];
    return n;
}
}  // namespace

int tools_merge_overlapping_components(const ocr_cc_rect* components, int count, ocr_cc_rect* out, int* out_count) {
    *out_count = 0;
    if (count <= 0) return 0;
    auto* work = static_cast<ocr_cc_rect*>(ocr_mem_malloc(size_t(count) * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!work) return 1;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        work[i] = {c.label, c.x1, c.y1, c.x2, c.y2, 0, 0};
    }
    int n = count;
    // A box that grows may reach one it was already tested against, so passes repeat. With columns
    // A 0-10, B 20-30 and C 5-25 on the same rows, A misses B, takes in C and becomes 0-25; only
    // the next pass joins B. The loop ends after a pass that removes nothing, and out then holds
    // the result.
    for (;;) {
        for (int i = 0; i < n; ++i) {
            if (work[i].label == OCR_NONE16) continue;
            for (int j = i + 1; j < n; ++j)
                if (work[j].label != OCR_NONE16 && cols_meet(work[i], work[j]) && rows_meet(work[i], work[j]))
                    tools_merge_boxes_into(work[i], work[j]);
        }
        const int m = tools_compact_components(work, n, out);
        if (m == n) break;
        memcpy(work, out, size_t(m) * sizeof(ocr_cc_rect));
        n = m;
    }
    ocr_mem_free(work, OCR_MEM_HERE);
    *out_count = n;
    return 0;
}

void tools_release_component(ocr_cc_rect*) {}

// Clearing the pointers and the count lets the record be released again or refilled without
// touching freed arrays.
void tools_release_line_arrays(ocr_line_record* line) {
    ocr_mem_free(line->nodes, OCR_MEM_HERE);
    ocr_mem_free(line->candidates, OCR_MEM_HERE);
    ocr_mem_free(line->buffers[0], OCR_MEM_HERE);
    ocr_mem_free(line->buffers[1], OCR_MEM_HERE);
    line->nodes = nullptr;
    line->candidates = nullptr;
    line->buffers[0] = line->buffers[1] = nullptr;
    line->count = 0;
}

// ---- text-line records ----

namespace {
// Bit 15 of a line id entry is a separate flag; the lower 15 bits are the id that components are
// matched by.
constexpr int kLineIdMask = 0x7FFF;

ocr_char_node node_of(const ocr_cc_rect& c) {
    ocr_char_node n{};
    n.x = int16_t(c.x1);
    n.y = int16_t(c.y1);
    n.width = int16_t(c.x2 - c.x1 + 1);
    n.height = int16_t(c.y2 - c.y1 + 1);
    return n;
}

void link_nodes_forward(ocr_char_node* nodes, int count) {
    for (int k = 0; k < count; ++k) nodes[k].next = k + 1 < count ? &nodes[k + 1] : nullptr;
}

// Box of a line: the union of its members.
void unite_box(ocr_line_record& l, const ocr_cc_rect& c, bool first) {
    if (first) {
        l.x1 = int16_t(c.x1);
        l.y1 = int16_t(c.y1);
        l.x2 = int16_t(c.x2);
        l.y2 = int16_t(c.y2);
        return;
    }
    l.x1 = std::min<int16_t>(l.x1, int16_t(c.x1));
    l.y1 = std::min<int16_t>(l.y1, int16_t(c.y1));
    l.x2 = std::max<int16_t>(l.x2, int16_t(c.x2));
    l.y2 = std::max<int16_t>(l.y2, int16_t(c.y2));
}

void relink_lines(ocr_line_record* lines, int count) {
    for (int i = 0; i < count; ++i) lines[i].next = i + 1 < count ? &lines[i + 1] : nullptr;
}

// Keeps the lines that `keep` accepts in a new array; see tools_remove_tiny_lines.
template <class Keep>
int keep_lines(ocr_line_record** lines, int* count, Keep keep) {
    if (!lines || !count || *count <= 0 || !*lines) return 8;
    ocr_line_record* old = *lines;
    const int n = *count;
    int kept = 0;
    for (int i = 0; i < n; ++i) kept += keep(old[i]) ? 1 : 0;
    if (kept == 0) return 8;
    auto* fresh = static_cast<ocr_line_record*>(ocr_mem_calloc(size_t(kept), sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!fresh) return 1;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (keep(old[i])) {
            fresh[k++] = old[i];
        } else {
            ocr_mem_free(old[i].nodes, OCR_MEM_HERE);
            old[i].nodes = nullptr;
        }
    }
    // The copied next pointers still lead into the old array, which is about to be freed.
    relink_lines(fresh, kept);
    ocr_mem_free(old, OCR_MEM_HERE);
    *lines = fresh;
    *count = kept;
    return 0;
}

int line_width(const ocr_line_record& l) { return l.x2 - l.x1 + 1; }
int line_height(const ocr_line_record& l) { return l.y2 - l.y1 + 1; }
}  // namespace

// An entry 0x8005 at position 2 collects the components whose index is 5 and gets line id 0x8002.
// An id without components yields a line with count 0 and null nodes, whose box keeps the zeros of
// the caller's array.
int tools_make_line_records(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                            const uint16_t* line_ids, int line_count, ocr_line_record* lines, int direction) {
    if (line_count <= 0) return 0;
    // Members per id in one pass over the components rather than one pass per line. Only the
    // entries of ids the components and the lines carry are set and read.
    auto* members = static_cast<int32_t*>(ocr_mem_malloc((kLineIdMask + 1) * sizeof(int32_t), OCR_MEM_HERE));
    auto* owner = static_cast<int32_t*>(ocr_mem_malloc((kLineIdMask + 1) * sizeof(int32_t), OCR_MEM_HERE));
    auto fail = [&](int built) {
        for (int i = 0; i < built; ++i) {
            ocr_mem_free(lines[i].nodes, OCR_MEM_HERE);
            lines[i].nodes = nullptr;
        }
        ocr_mem_free(members, OCR_MEM_HERE);
        ocr_mem_free(owner, OCR_MEM_HERE);
        return 1;
    };
    if (!members || !owner) return fail(0);
    // The two arrays are not zeroed by the allocation, so every id that is read later must pass
    // through here first, whether it comes from a component or from a line.
    auto clear = [&](int id) {
        members[id] = 0;
        owner[id] = -1;
    };
    for (int k = 0; k < count; ++k)
        if (table[k].index <= kLineIdMask) clear(table[k].index);
    for (int i = 0; i < line_count; ++i) clear(line_ids[i] & kLineIdMask);
    for (int k = 0; k < count; ++k)
        if (table[k].index <= kLineIdMask) ++members[table[k].index];
    for (int i = 0; i < line_count; ++i) {
        const int id = line_ids[i] & kLineIdMask;
        ocr_line_record& l = lines[i];
        l.next = i + 1 < line_count ? &lines[i + 1] : nullptr;
        l.direction = int16_t(direction);
        l.line_id = int32_t(i | (line_ids[i] & 0x8000));
        l.count = int16_t(members[id]);
        l.nodes = nullptr;
        if (members[id] > 0) {
            l.nodes = static_cast<ocr_char_node*>(
                ocr_mem_calloc(size_t(members[id]), sizeof(ocr_char_node), OCR_MEM_HERE));
            // Line i has no nodes yet, so only the lines before it are released.
            if (!l.nodes) return fail(i);
        }
        // The owner is the first line with this id; it alone is filled directly from the
        // components.
        if (owner[id] < 0) owner[id] = i;
    }
    // Fill the first line of every id in component order; members[] becomes the fill cursor.
    for (int i = 0; i < line_count; ++i) members[line_ids[i] & kLineIdMask] = 0;
    for (int k = 0; k < count; ++k) {
        const int id = table[k].index;
        // Skips components with bit 15 set in their index and those whose id no line asked for.
        if (id > kLineIdMask || owner[id] < 0) continue;
        ocr_line_record& l = lines[owner[id]];
        const int at = members[id]++;
        l.nodes[at] = node_of(components[k]);
        unite_box(l, components[k], at == 0);
    }
    // A repeated id gives its later lines the same members.
    for (int i = 0; i < line_count; ++i) {
        ocr_line_record& l = lines[i];
        const ocr_line_record& first = lines[owner[line_ids[i] & kLineIdMask]];
        // Each repeated line has its own node array, so lines can be released one by one. The
        // copied next pointers lead into the first line's array until link_nodes_forward resets
        // them.
        if (&first != &l) {
            if (l.count) memcpy(l.nodes, first.nodes, size_t(l.count) * sizeof(ocr_char_node));
            l.x1 = first.x1;
            l.y1 = first.y1;
            l.x2 = first.x2;
            l.y2 = first.y2;
        }
        link_nodes_forward(l.nodes, l.count);
    }
    ocr_mem_free(members, OCR_MEM_HERE);
    ocr_mem_free(owner, OCR_MEM_HERE);
    return 0;
}

namespace {
// The gap that small-string merging bridges between a string this small and its neighbour.
constexpr int kDotReach = 10;

// Whether a tiny line lies over or under a letter of a horizontal line that is not tiny
// itself, within the reach of small-string merging: the dot of an i or j at small print.
bool over_a_letter(const ocr_line_record& dot, const ocr_line_record* lines, int count, int m) {
    for (int i = 0; i < count; ++i) {
        const ocr_line_record& l = lines[i];
        if (&l == &dot || (line_width(l) <= m && line_height(l) <= m)) continue;
        // A quick test on the line box, widened by the reach above and below, before its letters
        // are walked.
        if (dot.x2 < l.x1 || dot.x1 > l.x2 || dot.y2 < l.y1 - kDotReach || dot.y1 > l.y2 + kDotReach) continue;
        int k = 0;
        for (const ocr_char_node* n = l.nodes; n && k < l.count; n = n->next, ++k) {
            const int top = n->y, bottom = n->y + n->height - 1;
            if (dot.x2 < n->x || dot.x1 > n->x + n->width - 1) continue;
            // The dot must lie clear of the letter: a box that shares rows with it does not count.
            // With a letter top at 50, a dot ending at row 40 is within reach and one ending at 39
            // is not.
            if ((dot.y2 < top && top - dot.y2 <= kDotReach) || (dot.y1 > bottom && dot.y1 - bottom <= kDotReach))
                return true;
        }
    }
    return false;
}
}  // namespace

int tools_remove_tiny_lines(ocr_line_record** lines, int* count, int char_size, int direction) {
    // Up to size 49 the limit is 4; size 65 gives 6.
    const int m = std::max(4, int(char_size * 0.1));
    const ocr_line_record* all = lines ? *lines : nullptr;
    const int n = count ? *count : 0;
    // The lambda reads the old array, which stays valid because keep_lines frees it only after the
    // last call.
    return keep_lines(lines, count, [m, direction, all, n](const ocr_line_record& l) {
        if (line_width(l) > m || line_height(l) > m) return true;
        // Left for small-string merging to join to its stem; if that finds no reading, the
        // removal of small lines drops it.
        return direction == 1 && over_a_letter(l, all, n, m);
    });
}

int tools_remove_small_lines(ocr_line_record** lines, int* count, int char_size, int) {
    // Size 30 gives 7, so a line of 8 by 40 stays and one of 7 by 40 goes: either dimension alone
    // can drop a line.
    const int d = char_size >= 20 ? char_size / 4 : 4;
    return keep_lines(lines, count, [d](const ocr_line_record& l) { return line_width(l) > d && line_height(l) > d; });
}

// The array and its next chain must describe the same lines, since the histogram follows the chain
// while the sort copies count records.
int tools_sort_lines_reading_order(ocr_line_record** lines, int count, int direction) {
    if (!lines || !*lines || count <= 1) return 0;
    const bool horizontal = direction == 1;
    uint16_t* histogram = nullptr;
    int top = 0, levels = 0, low = 0, high = 0, status = 0;
    if (tools_size_histogram_of_nodes(*lines, horizontal ? 1 : 2, &histogram, &top, &levels)) return 1;
    const int dominant = tools_find_histogram_peaks(histogram, top, levels, &low, &high, &status);
    ocr_mem_free(histogram, OCR_MEM_HERE);
    if (status) return status;
    // Half the dominant size is the tolerance of same_row. A dominant size of 30 gives 15; a size
    // below 2 gives 0, and then no two lines share a row.
    const int h = dominant / 2;
    auto* sorted = static_cast<ocr_line_record*>(ocr_mem_malloc(size_t(count) * sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!sorted) return 1;
    memcpy(sorted, *lines, size_t(count) * sizeof(ocr_line_record));
    ocr_line_record* end = sorted + count;
    if (horizontal)
        std::stable_sort(sorted, end, [](const ocr_line_record& a, const ocr_line_record& b) { return a.y1 < b.y1; });
    else
        std::stable_sort(sorted, end, [](const ocr_line_record& a, const ocr_line_record& b) { return a.x2 > b.x2; });
    // Runs of neighbours on one row (column) of lines, then each run along the row.
    auto same_row = [&](const ocr_line_record& a, const ocr_line_record& b) {
        return horizontal ? std::abs(a.y1 - b.y1) < h && std::abs(a.y2 - b.y2) < h
                          : std::abs(a.x1 - b.x1) < h && std::abs(a.x2 - b.x2) < h;
    };
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count && same_row(sorted[j - 1], sorted[j])) ++j;
        if (j - i > 1) {
            if (horizontal)
                std::stable_sort(sorted + i, sorted + j,
                                 [](const ocr_line_record& a, const ocr_line_record& b) { return a.x2 < b.x2; });
            else
                std::stable_sort(sorted + i, sorted + j,
                                 [](const ocr_line_record& a, const ocr_line_record& b) { return a.y1 < b.y1; });
        }
        i = j;
    }
    relink_lines(sorted, count);
    ocr_mem_free(*lines, OCR_MEM_HERE);
    *lines = sorted;
    return 0;
}

// The work is done on a copy, so a failed allocation leaves the line as it was. Only direction 2
// is read as vertical here.
int tools_sort_line_chars(ocr_line_record* line) {
    if (!line || line->count <= 0 || !line->nodes) return 0;
    const int n = line->count;
    const bool vertical = line->direction == 2;
    auto* nodes = static_cast<ocr_char_node*>(ocr_mem_malloc(size_t(n) * sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!nodes) return 1;
    memcpy(nodes, line->nodes, size_t(n) * sizeof(ocr_char_node));
    auto start = [vertical](const ocr_char_node& a) { return vertical ? a.y : a.x; };
    std::stable_sort(nodes, nodes + n,
                     [&](const ocr_char_node& a, const ocr_char_node& b) { return start(a) < start(b); });
    // Groups along the line; each unites into its first node, kept in place at the front.
    int groups = 0;
    for (int k = 0; k < n;) {
        ocr_char_node head = nodes[k];
        int x1 = head.x, y1 = head.y, x2 = head.x + head.width - 1, y2 = head.y + head.height - 1;
        int j = k + 1;
        // The end compared with is that of the group so far, not of the last node. With a group
        // ending at column 19, a node starting at 19 joins and one starting at 20 opens a new
        // group.
        for (; j < n && start(nodes[j]) <= (vertical ? y2 : x2); ++j) {
            const ocr_char_node& m = nodes[j];
            node_box_include(m, x1, y1, x2, y2);
        }
        head.x = int16_t(x1);
        head.y = int16_t(y1);
        head.width = int16_t(x2 - x1 + 1);
        head.height = int16_t(y2 - y1 + 1);
        head.prev = nullptr;
        // groups never exceeds k, so writing at the front cannot overwrite a node that is still to
        // be read. Apart from the box and the links, a group keeps the fields of its first node.
        nodes[groups++] = head;
        k = j;
    }
    link_nodes_forward(nodes, groups);
    ocr_mem_free(line->nodes, OCR_MEM_HERE);
    line->nodes = nodes;
    line->count = int16_t(groups);
    return 0;
}
