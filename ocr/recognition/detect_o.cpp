/*
 * Tells horizontal from vertical writing by the layout of component boxes. Both detectors first
 * derive a size from the histogram of box sides and project the larger boxes onto the two axes; a
 * single band of plausible thickness settles the matter. Otherwise one detector compares the gaps
 * to linked neighbours, with overlaps for close results, while the other relies on overlaps along
 * the backup links and may stay undecided. The neighbour table runs parallel to the components,
 * and its links are indexes into both.
 */
#include "detect_o.h"

#include <algorithm>

#include "memcorewrapper.h"
#include "tools.h"

namespace {
// Box corners are inclusive, so x1 == x2 is one pixel wide.
int width_of(const ocr_cc_rect& c) { return c.x2 - c.x1 + 1; }
int height_of(const ocr_cc_rect& c) { return c.y2 - c.y1 + 1; }

// Overlap of [a, b] with a neighbour's [c, d], as the direction tests define it; a
// substituted neighbour may give 0 or less, which the unsigned sums take as they are.
int overlap(int a, int b, int c, int d) {
    // The three cases are a neighbour starting inside or after [a, b], one covering it whole, and
    // one starting before it and ending earlier than b. [10, 20] against [15, 30] gives 20 - 15 +
    // 1 = 6.
    if (c >= a) return std::min(d, b) - c + 1;
    if (d >= b) return b - a + 1;
    return d - a + 1;
}
// A negative overlap wraps: -4 becomes 4294967292, and adding that modulo 2^32 takes 4 off a total
// of at least 4.
uint32_t x_overlap(const ocr_cc_rect& i, const ocr_cc_rect& n) { return uint32_t(overlap(i.x1, i.x2, n.x1, n.x2)); }
uint32_t y_overlap(const ocr_cc_rect& i, const ocr_cc_rect& n) { return uint32_t(overlap(i.y1, i.y2, n.y1, n.y2)); }

// Runs of a coverage profile above a tenth of its peak.
struct profile_runs {
    int count = 0, first = 0, last = 0;
};
profile_runs runs_of(const uint16_t* profile, int size) {
    int peak = 0;
    for (int i = 0; i < size; ++i) peak = std::max<int>(peak, profile[i]);
    // The product is truncated: a peak of 25 gives 2, so 3 boxes are needed, while a peak below 10
    // gives 0 and any covered position counts.
    const int threshold = int(peak * 0.1);
    profile_runs r;
    bool inside = false;
    for (int i = 0; i < size; ++i) {
        const bool on = profile[i] > threshold;
        if (on && !inside) {
            ++r.count;
            // first is overwritten by each new run, so first and last describe the final run and
            // span the whole ink only when count is 1.
            r.first = i;
        }
        if (on) r.last = i;
        inside = on;
    }
    return r;
}

// The shared first stage: 1 or 2 when the components form one line, 0 when undecided,
// -1 on memory failure. *half gets h.
int first_stage(const ocr_cc_rect* components, int count, int* half) {
    uint16_t* histogram = nullptr;
    int top = 0, levels = 0, low = 0, high = 0, status = 0;
    *half = 0;
    if (detect_o_size_histogram(components, count, &histogram, &top, &levels)) return -1;
    const int D = tools_find_histogram_peaks(histogram, top, levels, &low, &high, &status);
    ocr_mem_free(histogram, OCR_MEM_HERE);
    if (status) return -1;
    const int h = D / 2;
    *half = h;
    // The profiles are indexed by absolute coordinates from 0, so boxes must not have negative
    // ones.
    int columns = 0, rows = 0;
    for (int i = 0; i < count; ++i) {
        columns = std::max(columns, components[i].x2 + 1);
        rows = std::max(rows, components[i].y2 + 1);
    }
    auto* column_profile = static_cast<uint16_t*>(ocr_mem_calloc(size_t(columns) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    auto* row_profile = static_cast<uint16_t*>(ocr_mem_calloc(size_t(rows) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!column_profile || !row_profile) {
        ocr_mem_free(column_profile, OCR_MEM_HERE);
        ocr_mem_free(row_profile, OCR_MEM_HERE);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        // Boxes below half the size on either side are left out, so that small marks do not bridge
        // the gap between two bands.
        if (width_of(c) < h || height_of(c) < h) continue;
        for (int x = c.x1; x <= c.x2; ++x) ++column_profile[x];
        for (int y = c.y1; y <= c.y2; ++y) ++row_profile[y];
    }
    const profile_runs cr = runs_of(column_profile, columns), rr = runs_of(row_profile, rows);
    ocr_mem_free(column_profile, OCR_MEM_HERE);
    ocr_mem_free(row_profile, OCR_MEM_HERE);
    // Rows are tested first, so a set forming one band on both axes is taken as horizontal if the
    // thickness fits. With D = 30 a band of 16 to 59 pixels is accepted; a single row band outside
    // that range leaves the decision open without trying the columns.
    if (rr.count == 1) {
        const int L = rr.last - rr.first + 1;
        return h < L && L < 2 * D ? 1 : 0;
    }
    if (cr.count == 1) {
        const int L = cr.last - cr.first + 1;
        if (h < L && L < 2 * D) return 2;
    }
    return 0;
}

// Both tests are needed: count may be larger than the marker value, and a link beyond count would
// index outside the arrays.
bool present(uint16_t link, int count) { return link != OCR_NONE16 && link < count; }
}  // namespace

// Two passes with the same size filter: the first finds the largest side to dimension the bins,
// the second counts. Boxes of 20 x 30 and 20 x 20 give bins[20] = 3 and bins[30] = 1, hence level
// 3. Without a qualifying box the result is one zero bin and still a success.
int detect_o_size_histogram(const ocr_cc_rect* components, int count, uint16_t** histogram, int* top_index,
                            int* level_count) {
    *histogram = nullptr;
    *top_index = 0;
    *level_count = 0;
    int top = 0;
    for (int i = 0; i < count; ++i) {
        const int w = width_of(components[i]), h = height_of(components[i]);
        if (w > 15 && h > 15) top = std::max({top, w, h});
    }
    auto* bins = static_cast<uint16_t*>(ocr_mem_calloc(size_t(top) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!bins) return 1;
    int level = 0;
    for (int i = 0; i < count; ++i) {
        const int w = width_of(components[i]), h = height_of(components[i]);
        if (w <= 15 || h <= 15) continue;
        level = std::max<int>(level, ++bins[h]);
        level = std::max<int>(level, ++bins[w]);
    }
    *histogram = bins;
    *top_index = top;
    *level_count = level;
    return 0;
}

void detect_o_vertical_overlaps(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                                uint32_t* x_overlaps, uint32_t* y_overlaps) {
    uint32_t x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_neighbour& t = table[i];
        const ocr_cc_rect& c = components[i];
        if (present(t.above, count)) x += x_overlap(c, components[t.above]);
        if (present(t.below, count)) x += x_overlap(c, components[t.below]);
        if (present(t.left, count)) y += y_overlap(c, components[t.left]);
        if (present(t.right, count)) y += y_overlap(c, components[t.right]);
    }
    *x_overlaps = x;
    *y_overlaps = y;
}

void detect_o_backup_overlaps(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int size,
                              uint32_t* f, uint32_t* g) {
    const int half = size / 2;
    uint32_t F = 0, G = 0;
    // One step along the same direction when the neighbour is too small across the line.
    auto step = [&](uint16_t link, uint16_t ocr_cc_neighbour::*backup, bool by_width) -> int {
        if (!present(link, count)) return -1;
        const ocr_cc_rect& n = components[link];
        if ((by_width ? width_of(n) : height_of(n)) < half) {
            // Only one hop is made; when the small neighbour has no further link, it is used
            // itself.
            const uint16_t further = table[link].*backup;
            if (present(further, count)) return further;
        }
        return link;
    };
    for (int i = 0; i < count; ++i) {
        const ocr_cc_neighbour& t = table[i];
        const ocr_cc_rect& c = components[i];
        const int above = step(t.above_backup, &ocr_cc_neighbour::above_backup, true);
        const int below = step(t.below_backup, &ocr_cc_neighbour::below_backup, true);
        const int left = step(t.left_backup, &ocr_cc_neighbour::left_backup, false);
        const int right = step(t.right_backup, &ocr_cc_neighbour::right_backup, false);
        if (above >= 0) F += x_overlap(c, components[above]);
        if (below >= 0) F += x_overlap(c, components[below]);
        if (left >= 0) G += y_overlap(c, components[left]);
        if (right >= 0) G += y_overlap(c, components[right]);
    }
    *f = F;
    *g = G;
}

int detect_o_detect_direction(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int,
                              int* status) {
    *status = 0;
    int h = 0;
    const int decided = first_stage(components, count, &h);
    if (decided < 0) {
        *status = 1;
        return 0;
    }
    if (decided) return decided;
    uint32_t V = 0, H = 0, nv = 0, nh = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        // Only the component's own size is tested here, not that of its neighbours.
        if (width_of(c) < h || height_of(c) < h) continue;
        const ocr_cc_neighbour& t = table[i];
        if (present(t.above, count)) V += t.above_gap, ++nv;
        if (present(t.below, count)) V += t.below_gap, ++nv;
        if (present(t.left, count)) H += t.left_gap, ++nh;
        if (present(t.right, count)) H += t.right_gap, ++nh;
    }
    // These two exits also keep the averages below from dividing by zero; without any neighbour
    // the answer is horizontal.
    if (nv == 0) return 1;
    if (nh == 0) return 2;
    // V may be 0 when neighbours touch. The quotient is then infinite or NaN, fails the range test
    // and leaves the decision to the averages.
    const float r = float(H) / float(V);
    if (r >= 0.8 && r <= 1.25) {
        uint32_t X = 0, Y = 0;
        detect_o_vertical_overlaps(table, components, count, &X, &Y);
        // Stacked boxes share their x range and boxes side by side their y range, so the larger
        // overlap shows the line's direction; equality means horizontal.
        return Y < X ? 2 : 1;
    }
    // Characters stand closer within a line than across lines. V = 200 over 10 links and H = 60
    // over 12 give averages of 20 and 5, hence horizontal.
    return double(V) / nv >= double(H) / nh ? 1 : 2;
}

int detect_o_detect_direction_by_neighbours(const ocr_cc_neighbour* table, const ocr_cc_rect* components,
                                            int count, int char_size, int* status) {
    *status = 0;
    int h = 0;
    const int decided = first_stage(components, count, &h);
    if (decided < 0) {
        *status = 1;
        return -1;
    }
    if (decided) return decided;
    uint32_t F = 0, G = 0;
    detect_o_backup_overlaps(table, components, count, char_size, &F, &G);
    const uint32_t small = std::min(F, G), large = std::max(F, G);
    // One sum must be at least 1.4 times the other: 100 against 150 decides, 100 against 130 does
    // not. A zero sum is left undecided, which also avoids the division.
    if (small == 0 || double(large) / double(small) < 1.4) return -1;
    return G >= F ? 1 : 2;
}
