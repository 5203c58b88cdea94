/*
 * Finds slide-shaped boxes on a grey page and measures how far their borders lean.
 * calcpptarea_find labels the components of two edge bitmaps, then complements the bitmaps in
 * place and labels the flat regions, so the edge components have to come first. The four component
 * lists go through calcpptarea_select_slides, and the slopes are measured on the complemented
 * maps: scans give one distance per border pixel and calcpptarea_fit_slope votes on them.
 * search_state owns the buffers until the results pass to the caller.
 */
#include "calcpptarea.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "recognition/clabel.h"
#include "core_services.h"
#include "graytotextimg_edges.h"
#include "nest2d.h"

namespace {

constexpr int kSlopes = 200;  // -0.100 .. 0.099 in steps of 0.001
constexpr int kNoComponent = 8;

// How far a border may lean: 5 degrees either way.
double lean_limit() {
    // About 0.0875, so a border 480 pixels long may drift by 41 whole pixels.
    // calcpptarea_fit_slope repeats this value as a literal; the two have to change together.
    static const double t = tan(5.0 * M_PI / 180.0);
    return t;
}

inline int bit_at(const uint8_t* bits, size_t stride, int x, int y) {
    return (bits[size_t(y) * stride + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// Everything one search holds, released on every way out.
struct search_state {
    uint8_t* packed = nullptr;  // the page copied to packed rows
    uint8_t* edges = nullptr;
    // Edge bitmaps, later overwritten by flat maps; free_work leaves them because the slopes are
    // measured on them.
    uint8_t* b1 = nullptr;
    uint8_t* b2 = nullptr;
    ocr_cc_rect* labelled = nullptr;
    ocr_cc_rect* kept = nullptr;
    ocr_cc_rect* group[4] = {};  // in the order found: edges, merged anisotropy, flat, flat of both
    uint16_t group_count[4] = {};
    ocr_rect* areas = nullptr;
    float* slopes[3] = {};

    // Clearing the pointers lets the destructor run this again after calcpptarea_find has called
    // it.
    void free_work() {
        COLOR_FREE(packed);
        COLOR_FREE(edges);
        COLOR_FREE(labelled);
        COLOR_FREE(kept);
        packed = edges = nullptr;
        labelled = kept = nullptr;
    }
    ~search_state() {
        free_work();
        COLOR_FREE(b1);
        COLOR_FREE(b2);
        for (ocr_cc_rect* g : group) COLOR_FREE(g);
        COLOR_FREE(areas);
        for (float* s : slopes) COLOR_FREE(s);
    }
};

// The edge image of the page thresholded at its Otsu level, shifted and raised to at least 100.
int edge_bitmap(const uint8_t* grey, int width, int height, int (*filter)(const uint8_t*, int, int, uint8_t**, void*),
                int shift, search_state& st, uint8_t** out) {
    if (int rc = filter(grey, width, height, &st.edges, nullptr)) return rc;
    // The floor applies after the shift: a level of 110 with shift -25 gives 85 and is raised to
    // 100, which keeps faint gradients out.
    const int t = std::max(graytotextimg_edge_threshold(st.edges, width, height, nullptr, nullptr) + shift, 100);
    const int rc = graytotextimg_threshold_image(st.edges, width, height, t, out);
    COLOR_FREE(st.edges);
    st.edges = nullptr;
    return rc;
}

// Components of a bitmap; the labeller's "nothing found" is an empty list.
int label(const uint8_t* bits, int width, int height, search_state& st, int* n) {
    // The previous list is released here, so records still needed have to be copied out before the
    // next call.
    COLOR_FREE(st.labelled);
    st.labelled = nullptr;
    *n = 0;
    const int rc = clabel_label_components(&st.labelled, n, bits, uint16_t(width), uint16_t(height),
                                           uint16_t((width + 7) / 8), nullptr, nullptr, nullptr);
    if (rc == kNoComponent && *n == 0) return 0;
    return rc;
}

}  // namespace

int calcpptarea_select_slides(int page_width, int page_height, const ocr_cc_rect* components, int count,
                              ocr_cc_rect** slides, uint16_t* slide_count) {
    *slides = nullptr;
    *slide_count = 0;
    const int max_w = int(0.9 * page_width), max_h = int(0.9 * page_height);
    // Corners are inclusive, hence the + 1. A 640 x 480 box has ratio 0.75 and passes, 640 x 360
    // has 0.5625 and fails; at the least width, 320, the height must be at least 224.
    auto is_slide = [&](const ocr_cc_rect& c) {
        const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        if (w < 320 || w > max_w || h > max_h) return false;
        const float ratio = float(h) / float(w);
        return ratio >= 0.7f && ratio <= 0.8f;
    };
    int n = 0;
    for (int i = 0; i < count; ++i) n += is_slide(components[i]);
    if (n == 0) return 0;
    // The count is returned in 16 bits, and the copy loop stops at the same cap.
    n = std::min(n, 0xFFFF);
    ocr_cc_rect* out = COLOR_ALLOC(ocr_cc_rect, n);
    if (!out) return 1;
    int k = 0;
    for (int i = 0; i < count && k < n; ++i)
        if (is_slide(components[i])) out[k++] = components[i];
    *slides = out;
    *slide_count = uint16_t(n);
    return 0;
}

namespace {

// Steps from (x, y) by (dx, dy) until a pixel of `value` follows one of the other value.
int scan_line(const uint8_t* bits, int width, int height, int value, int max_distance, int dx, int dy, int x, int y,
              int32_t* distance) {
    *distance = -1;
    if (x < 0 || x >= width || y < 0 || y >= height) return 9;
    const size_t stride = (size_t(width) + 7) / 8;
    const int v = value != 0;
    // With value 1, the pixels 1 1 0 0 1 give distance 4 and 0 0 1 gives 2. A hit needs an earlier
    // pixel of the other value, so the result is -1 or at least 1.
    bool other_seen = false;
    for (int d = 0; d <= max_distance; ++d) {
        const int xx = x + dx * d, yy = y + dy * d;
        if (xx < 0 || xx >= width || yy < 0 || yy >= height) break;
        const int p = bit_at(bits, stride, xx, yy);
        if (p != v) {
            other_seen = true;
        } else if (other_seen) {
            *distance = d;
            break;
        }
    }
    return 0;
}

}  // namespace

int calcpptarea_scan_row(const uint8_t* bits, int width, int height, int value, int max_distance, int direction,
                         int x, int y, int32_t* distance) {
    return scan_line(bits, width, height, value, max_distance, direction, 0, x, y, distance);
}

int calcpptarea_scan_column(const uint8_t* bits, int width, int height, int value, int max_distance, int direction,
                            int x, int y, int32_t* distance) {
    return scan_line(bits, width, height, value, max_distance, 0, direction, x, y, distance);
}

int calcpptarea_fit_slope(int n, const int32_t* d, float* slope) {
    *slope = 0.0f;
    // The vote seeks an offset c and slope s with d[i] = c + i * s / 1000, for offsets above lo
    // and up to hi. For n = 100 these are -8 and 17, which makes 25 offsets in 26 bins; truncation
    // keeps hi - lo within bins, so the index hi - c stays inside the array.
    const double x = n * 0.0874886635;
    const int bins = int(3 * x), lo = int(-x), hi = int(2 * x);
    if (n < 2 || bins < 1) return 0;  // no sample votes
    // One slope's bins at a time: only each slope's best count is kept.
    int32_t* votes = COLOR_ALLOC(int32_t, bins);
    if (!votes) return 1;
    int best_slope = 0, best = -1;
    for (int k = 0; k < kSlopes; ++k) {
        memset(votes, 0, size_t(bins) * sizeof(int32_t));
        const int s = k - 100;
        for (int i = 1; i < n; ++i) {
            if (d[i] <= 0) continue;
            // With s = 50, a distance of 12 at sample 100 votes for offset 12 - 5 = 7. Sample 0
            // would vote alike at every slope, so it tells nothing.
            const int c = d[i] - (i * s) / 1000;
            if (c > lo && c <= hi) ++votes[hi - c];
        }
        const int top = *std::max_element(votes, votes + bins);
        if (top > best) best = top, best_slope = k;
    }
    COLOR_FREE(votes);
    // For n = 100, at least 51 samples have to agree on one offset. Ties keep the lowest slope,
    // because the comparison above is strict.
    if (best > int(n * 0.5)) *slope = float(best_slope - 100) / 1000.0f;
    return 0;
}

int calcpptarea_border_slopes(const uint8_t* bits, int width, int height, int value, int x1, int y1, int x2, int y2,
                              float* left_slope, float* right_slope, float* top_slope) {
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || x2 >= width || y2 >= height) return 9;
    const int bw = x2 - x1 + 1, bh = y2 - y1 + 1;
    const double t = lean_limit();
    // A scan goes no deeper than a border at the lean limit could retreat over its whole length.
    const int reach_rows = int(bh * t), reach_columns = int(bw * t);
    int32_t* d = COLOR_ALLOC(int32_t, std::max(bw, bh));
    if (!d) return 1;
    float left = 0, right = 0, top = 0;
    int rc = 0;
    for (int i = 0; i < bh && !rc; ++i)
        rc = calcpptarea_scan_row(bits, width, height, value, reach_rows, +1, x1, y1 + i, &d[i]);
    if (!rc) rc = calcpptarea_fit_slope(bh, d, &left);
    // Distances run inwards from x2, so a positive right slope moves left going down, while a
    // positive left slope moves right.
    for (int i = 0; i < bh && !rc; ++i)
        rc = calcpptarea_scan_row(bits, width, height, value, reach_rows, -1, x2, y1 + i, &d[i]);
    if (!rc) rc = calcpptarea_fit_slope(bh, d, &right);
    for (int k = 0; k < bw && !rc; ++k)
        rc = calcpptarea_scan_column(bits, width, height, value, reach_columns, +1, x1 + k, y1, &d[k]);
    if (!rc) rc = calcpptarea_fit_slope(bw, d, &top);
    COLOR_FREE(d);
    if (rc) return rc;
    *left_slope = left;
    *right_slope = right;
    *top_slope = top;
    return 0;
}

ocr_status calcpptarea_find(const uint8_t* grey, int32_t width, int32_t height, int32_t padded, ocr_rect** areas,
                            float** left_slopes, float** right_slopes, float** top_slopes, uint16_t* count) {
    // The outputs are cleared before the other checks, so later error returns leave null arrays
    // and a count of 0.
    if (!areas || !left_slopes || !right_slopes || !top_slopes || !count) return 2;
    *areas = nullptr;
    *left_slopes = *right_slopes = *top_slopes = nullptr;
    *count = 0;
    if (!grey) return 2;
    // The labeller and the result rectangles hold 16-bit coordinates.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return 14;

    search_state st;
    const size_t w = size_t(width), h = size_t(height);
    // A padded page 1001 wide has rows of 1004 bytes and is repacked; at width 1000 there is no
    // padding and the page is used in place.
    const size_t stride = padded == 1 ? (w + 3) & ~size_t(3) : w;
    const uint8_t* page = grey;
    if (stride != w) {
        st.packed = static_cast<uint8_t*>(ocr_mem_malloc(w * h, OCR_MEM_HERE));
        if (!st.packed) return 1;
        for (size_t y = 0; y < h; ++y) memcpy(st.packed + y * w, grey + y * stride, w);
        page = st.packed;
    }
    if (int rc = edge_bitmap(page, width, height, graytotextimg_sobel_sum, 0, st, &st.b1)) return ocr_status(rc);
    if (int rc = edge_bitmap(page, width, height, graytotextimg_sobel_anisotropy, -25, st, &st.b2))
        return ocr_status(rc);
    COLOR_FREE(st.packed);
    st.packed = nullptr;

    // Frames of edges.
    int n = 0;
    if (int rc = label(st.b1, width, height, st, &n)) return ocr_status(rc);
    if (calcpptarea_select_slides(width, height, st.labelled, n, &st.group[0], &st.group_count[0])) return 1;

    // Pieces of straight edges, boxes merged where they overlap.
    if (int rc = label(st.b2, width, height, st, &n)) return ocr_status(rc);
    if (n > 0) {
        st.kept = COLOR_ALLOC(ocr_cc_rect, n);
        if (!st.kept) return 1;
        const int max_w = int(0.9 * width), max_h = int(0.9 * height);
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            const ocr_cc_rect& c = st.labelled[i];
            const int cw = c.x2 - c.x1 + 1, ch = c.y2 - c.y1 + 1;
            // Drops specks of at most 10 x 10 and boxes reaching 90% of the page in both
            // directions; a long line that spans only one direction stays.
            if ((cw > 10 || ch > 10) && (cw < max_w || ch < max_h)) st.kept[kept++] = c;
        }
        if (kept > 0) {
            ocr_cc_rect* merged = COLOR_ALLOC(ocr_cc_rect, kept);
            if (!merged) return 1;
            COLOR_FREE(st.labelled);
            // st takes the new array before the merge runs, so an error return releases it.
            st.labelled = merged;
            uint16_t merged_count = 0;
            if (int rc = nest2d_merge_overlapping_boxes(st.kept, uint16_t(kept), &merged, &merged_count))
                return ocr_status(rc);
            if (calcpptarea_select_slides(width, height, merged, merged_count, &st.group[1], &st.group_count[1]))
                return 1;
        }
    }

    // Flat areas: below the first threshold, and below both.
    const size_t bytes = (w + 7) / 8 * h;
    // b1 has to be complemented first, as b2 is built from the result. From b1 = 0xF0 and b2 =
    // 0x3C come b1 = 0x0F and b2 = 0x0F & 0xC3 = 0x03, the pixels set in neither.
    for (size_t i = 0; i < bytes; ++i) {
        st.b1[i] = uint8_t(~st.b1[i]);
        st.b2[i] = uint8_t(st.b1[i] & ~st.b2[i]);
    }
    if (int rc = label(st.b1, width, height, st, &n)) return ocr_status(rc);
    if (calcpptarea_select_slides(width, height, st.labelled, n, &st.group[2], &st.group_count[2])) return 1;
    if (int rc = label(st.b2, width, height, st, &n)) return ocr_status(rc);
    if (calcpptarea_select_slides(width, height, st.labelled, n, &st.group[3], &st.group_count[3])) return 1;
    st.free_work();

    int total = 0;
    for (uint16_t c : st.group_count) total += c;
    if (total == 0) return 0;
    // Four lists can exceed a 16-bit count together; the fill loop stops here, so the last groups
    // in `order` lose entries first.
    total = std::min(total, 0xFFFF);
    st.areas = COLOR_ALLOC(ocr_rect, total);
    for (float*& s : st.slopes) s = COLOR_ALLOC(float, total);
    if (!st.areas || !st.slopes[0] || !st.slopes[1] || !st.slopes[2]) return 1;

    // Edge frames first, then the flat areas inside them, then the merged and combined ones;
    // each measured on the map its flat areas come from.
    static const int order[4] = {0, 2, 1, 3};
    int k = 0;
    for (int g : order) {
        // Both maps now hold flat pixels as 1, so the scans below measure from the box side to
        // flat pixels beyond an edge.
        const uint8_t* map = g == 0 || g == 2 ? st.b1 : st.b2;
        for (int i = 0; i < st.group_count[g] && k < total; ++i, ++k) {
            const ocr_cc_rect& c = st.group[g][i];
            st.areas[k] = {c.x1, c.y1, c.x2, c.y2};
            calcpptarea_border_slopes(map, width, height, 1, c.x1, c.y1, c.x2, c.y2, &st.slopes[0][k],
                                      &st.slopes[1][k], &st.slopes[2][k]);
        }
    }
    *areas = st.areas;
    *left_slopes = st.slopes[0];
    *right_slopes = st.slopes[1];
    *top_slopes = st.slopes[2];
    *count = uint16_t(total);
    // The caller owns the arrays now; without this the destructor would free them.
    st.areas = nullptr;
    st.slopes[0] = st.slopes[1] = st.slopes[2] = nullptr;
    return 0;
}

ocr_status calcpptarea_end(ocr_rect* areas, float* left_slopes, float* right_slopes, float* top_slopes,
                           uint16_t count) {
    if (count == 0) return 0;
    COLOR_FREE(areas);
    COLOR_FREE(left_slopes);
    COLOR_FREE(right_slopes);
    COLOR_FREE(top_slopes);
    return 0;
}
