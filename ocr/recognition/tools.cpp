#include "tools.h"

#include <string.h>

#include <algorithm>

#include "line_records.h"
#include "memcorewrapper.h"

namespace {

int component_size(const ocr_cc_rect& c, int mode) { return mode == 1 ? c.y2 - c.y1 + 1 : c.x2 - c.x1 + 1; }

// Counts the sizes that pass `take` into a fresh histogram.
template <class Take>
int histogram_of(const ocr_cc_rect* components, int count, int mode, Take take, uint16_t** histogram, int* top_index,
                 int* level_count) {
    *histogram = nullptr;
    *top_index = 0;
    *level_count = 0;
    int top = 0;
    for (int i = 0; i < count; ++i) {
        const int s = component_size(components[i], mode);
        if (take(s)) top = std::max(top, s);
    }
    auto* h = static_cast<uint16_t*>(ocr_mem_calloc(size_t(top) + 1, sizeof(uint16_t), OCR_MEM_HERE));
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

const double kConfidence[41] = {
    0.461198, 0.515675, 0.561521, 0.595993, 0.655382, 0.717038, 0.739933, 0.773904, 0.805376, 0.828414, 0.869536,
    0.88849,  0.90733,  0.937602, 0.953763, 0.96028,  0.97208,  0.975074, 0.98281,  0.983542, 0.988363, 0.995116,
    0.992485, 0.995238, 0.996917, 0.996753, 0.997423, 0.998157, 0.998761, 0.998066, 0.998844, 0.999627, 0.99854,
    0.999275, 0.998725, 0.99947,  0.999642, 0.999644, 0.999819, 0.99929,  0.999624};

void reset_table(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table) {
    for (int i = 0; i < count; ++i) {
        ocr_cc_neighbour& t = table[i];
        t.index = uint16_t(i);
        t.label = components[i].label;
        t.above_of = t.below_of = t.left_of = t.right_of = OCR_NONE16;
        t.above = t.above_gap = t.below = t.below_gap = OCR_NONE16;
        t.left = t.left_gap = t.right = t.right_gap = OCR_NONE16;
    }
}

bool cols_meet(const ocr_cc_rect& a, const ocr_cc_rect& b) { return a.x1 <= b.x2 && b.x1 <= a.x2; }
bool rows_meet(const ocr_cc_rect& a, const ocr_cc_rect& b) { return a.y1 <= b.y2 && b.y1 <= a.y2; }

// The best candidate of one direction so far; ties keep the first met.
struct best_t {
    int index = -1;
    int gap = 0;
    void offer(int j, int g) {
        if (index < 0 || g < gap) {
            index = j;
            gap = g;
        }
    }
};

struct searcher {
    const ocr_cc_rect* c;
    ocr_cc_neighbour* t;
    int n;
    best_t below, above, left, right;
    void test_below(int j) {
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
            t[below.index].above_of = uint16_t(n);
        }
        if (above.index >= 0) {
            t[n].above = uint16_t(above.index);
            t[n].above_gap = uint16_t(above.gap);
            t[above.index].below_of = uint16_t(n);
        }
    }
    void store_horizontal() {
        if (c[n].work > 0) return;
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
    const ocr_line_record* l = lines;
    for (int i = 0; l && i < skip; ++i) l = l->next;
    for (int i = 0; l && i < take; ++i, l = l->next) {
        const ocr_char_node* n = l->nodes;
        for (int k = 0; k < l->count && n; ++k, n = n->next) f(*n);
    }
}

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
        if (s > 0) level = std::max<int>(level, ++h[s]);
    });
    *level_count = level;
    return 0;
}

int tools_node_size_histogram_smoothed(const ocr_line_record* lines, int skip, int take, int mode, int size,
                                       uint16_t** histogram, int* top_index, int* level_count) {
    const int low = 2 * size / 3, high = 4 * size / 3;
    auto counted = [&](int s) { return s > low && s < high && s > 0; };
    int top = 0;
    for_nodes(lines, skip, take, [&](const ocr_char_node& n) {
        const int s = node_size(n, mode);
        if (counted(s)) top = std::max(top, mode == 1 ? s + 1 : s);
    });
    if (fresh_histogram(top, histogram, top_index, level_count)) return 1;
    uint16_t* h = *histogram;
    int level = 0;
    for_nodes(lines, skip, take, [&](const ocr_char_node& n) {
        const int s = node_size(n, mode);
        if (!counted(s)) return;
        if (mode == 1) {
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

int tools_histogram_mode(const uint16_t* histogram, int top_index) {
    int best = 0;
    for (int i = 1; i <= top_index; ++i)
        if (histogram[i] > histogram[best]) best = i;
    return best == 0 ? top_index - 1 : best;
}

int tools_find_histogram_peaks(const uint16_t* h, int top, int levels, int* low_bound, int* high_bound,
                               int* status) {
    *status = 0;
    int B = top;
    if (top >= 10) {
        int at = -1;
        for (int s = 10; s <= top; ++s)
            if (h[s] > 0 && (at < 0 || h[s] > h[at])) at = s;
        if (at >= 0) B = at;
    }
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
    r[0] = top;
    int k = 1;
    for (int s = top; s >= 1 && k < levels; --s)
        while (k < levels && k <= h[s]) r[k++] = s;
    int cur = 0, cur_start = -1, best = 0, best_start = -1;
    for (k = 1; k < levels; ++k) {
        if (r[k - 1] < 10) break;
        if (r[k - 1] - r[k] <= 1) {
            if (cur_start < 0) cur_start = r[k - 1];
            ++cur;
        } else {
            if (cur > best) {
                best = cur;
                best_start = cur_start;
            }
            cur = 1;
            cur_start = -1;
        }
    }
    if (cur > best) {
        best = cur;
        best_start = cur_start;
    }
    ocr_mem_free(r, OCR_MEM_HERE);
    const int high = best <= 1 || best_start < 0 ? B : best_start;
    int low = high;
    while (low - 1 >= 10 && h[low - 1] >= h[low]) --low;
    int result = low;
    for (int s = low; s <= high; ++s)
        if (h[s] > h[result]) result = s;
    *low_bound = low;
    *high_bound = high;
    return result;
}

float tools_candidate_confidence(const uint16_t* candidates) {
    const double d1 = candidates[1], d2 = candidates[3];
    const double x = (1.0 / (d1 + 1.0)) / (1.0 / (d2 + 1.0) + 1.0 / (d1 + 1.0));
    const int i = int((x - 0.5) * 200.0);
    if (i < 0) return float(kConfidence[0]);
    if (i > 39) return float(kConfidence[40]);
    const double t = (x - (0.5 + 0.005 * i)) * 200.0;
    return float((1.0 - t) * kConfidence[i] + t * kConfidence[i + 1]);
}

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

int tools_build_neighbour_table_grid(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table, int,
                                     int region_width, int region_height) {
    reset_table(components, count, table);
    if (count <= 0) return 0;
    const int cols = std::max(1, (region_width + 255) / 256), rows = std::max(1, (region_height + 255) / 256);
    auto cell_x = [cols](int x) { return std::min(x / 256, cols - 1); };
    auto cell_y = [rows](int y) { return std::min(y / 256, rows - 1); };
    const size_t cells = size_t(cols) * rows;
    auto* start = static_cast<uint32_t*>(ocr_mem_calloc(cells + 1, sizeof(uint32_t), OCR_MEM_HERE));
    if (!start) return 1;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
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

void tools_build_neighbour_table_grouped(const ocr_cc_rect* components, int count, ocr_cc_neighbour* table,
                                         int band_count, const int32_t* band_table, int) {
    reset_table(components, count, table);
    if (!band_table) return;
    for (int b = 0; b < band_count; ++b) {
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
