/*
 * Finds which way up a page of text stands and returns it as a code from 0 to 3. The page's
 * components give a typical character size, and segmentation gives text and table areas. From
 * these come a few sample windows: cells inside tables, and surroundings of small isolated
 * components. Each sample is cropped, turned four ways and recognised, and votes for the turn with
 * the lowest score; the turn with most votes gives the code. Bitmaps hold one bit per pixel, and
 * box corners are inclusive throughout.
 */
#include "docdirection.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "O9ipocrcore_table.h"
#include "apicheck.h"
#include "apitools.h"
#include "apitools_results.h"
#include "cells.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "recognition/clabel.h"
#include "recognition/clust.h"
#include "recognition/recogexecute.h"
#include "recognition/tools.h"

namespace {

constexpr int kSampleCapacity = 100000;
// The crop answers 1 both for bad bounds and for lack of memory, and the page function returns
// this status for either.
constexpr ocr_status kCropFailed = 0x30000u;

// The leftmost pixel is the top bit of its byte: x 10 is bit 5 of byte 1. Nothing is checked here,
// so x and y must lie inside the bitmap.
bool black(const BYTE* bits, int bpr, int x, int y) {
    return (bits[static_cast<size_t>(y) * bpr + (x >> 3)] >> (7 - (x & 7))) & 1;
}
// Can only turn pixels black, so the target bitmap has to start out zeroed.
void set_black(BYTE* bits, int bpr, int x, int y) {
    bits[static_cast<size_t>(y) * bpr + (x >> 3)] |= static_cast<BYTE>(0x80u >> (x & 7));
}

struct box {
    int x1, y1, x2, y2;
    int64_t area() const { return int64_t(x2 - x1 + 1) * (y2 - y1 + 1); }
};

// What one call holds; released on every path.
struct call_state {
    ocr_cc_rect* page = nullptr;
    int32_t* groups = nullptr;
    ocr_result areas{};
    ~call_state() {
        ocr_mem_free(page, OCR_MEM_HERE);
        ocr_mem_free(groups, OCR_MEM_HERE);
        memfree_free_result(&areas, nullptr);
    }
};

// The histogram is freed before the status of the peak search is looked at, so the caller has only
// the status to check.
int dominant_size(const ocr_cc_rect* cc, int n, int mode, int* status) {
    uint16_t* hist = nullptr;
    int top = 0, level = 0;
    if ((*status = tools_size_histogram(cc, n, mode, &hist, &top, &level))) return 0;
    int lo = 0, hi = 0;
    int size = tools_find_histogram_peaks(hist, top, level, &lo, &hi, status);
    ocr_mem_free(hist, OCR_MEM_HERE);
    return size;
}

// Segments a region in mode 4 and fetches its areas into *out (empty when nothing was found).
ocr_status fetch_areas(const ocr_image_args& region, ocr_result* out) {
    *out = {};
    ocr_text_info info{};
    ocr_status s = zuvo_ocr_segment(region, 4, &info);
    // A status whose low 16 bits are 8 counts as success with an empty result, so a region without
    // content does not end the whole call.
    if (s) return (s & 0xffff) == 8 ? 0 : s;
    // Two counts share each argument, the second from bit 16 up: 20 characters and 3 lines make
    // 0x00030014.
    if (!apitools_alloc_result(uint32_t(info.char_count) | (uint32_t(info.line_count) << 16),
                               uint32_t(info.box_count) | (uint32_t(info.area_count) << 16), out)) {
        ocr_result none{};
        zuvo_ocr_result(&none);
        return 1;
    }
    out->char_count = info.char_count;
    out->line_count = info.line_count;
    out->box_count = info.box_count;
    out->area_count = info.area_count;
    s = zuvo_ocr_result(out);
    if (s) {
        memfree_free_result(out, nullptr);
        return (s & 0xffff) == 3 ? 0 : s;
    }
    return 0;
}

// The component must lie wholly inside; touching the border from within is enough.
bool inside(const ocr_cc_rect& c, const ocr_rect& r) {
    return c.x1 >= r.left && c.y1 >= r.top && c.x2 <= r.right && c.y2 <= r.bottom;
}

// Tests every pixel of the box without clipping, so the box has to lie inside the bitmap.
int64_t black_pixels(const ocr_image_args& img, const ocr_rect& r) {
    const int bpr = static_cast<int16_t>(img.resolution_and_stride >> 16);
    int64_t n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) n += black(img.bits, bpr, x, y);
    return n;
}

void sort_samples(std::vector<box>& s) {
    // Largest first. The stable sort keeps equal areas in the order they were found, so cutting
    // the list afterwards always keeps the same ones.
    std::stable_sort(s.begin(), s.end(), [](const box& a, const box& b) { return a.area() > b.area(); });
}

}  // namespace

// Copies a rectangle into a new bitmap that the caller frees. *out is null on failure.
int doc_direction_crop_region(const BYTE* bits, int bpr, int height, int x1, int y1, int x2, int y2, BYTE** out,
                              int* outBpr, int* outRows) {
    *out = nullptr;
    // This is the one bounds check for the copy, since the pixel helpers make none. It also
    // refuses inverted corners.
    if (!bits || x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || y2 >= height || x2 >= bpr * 8) return 1;
    // Rows are padded to a multiple of 32 pixels: a width of 100 gives 16 bytes, which is 128
    // pixels with white at the right.
    const int w = x2 - x1 + 1, h = y2 - y1 + 1, ob = (w + 31) / 32 * 4;
    BYTE* b = static_cast<BYTE*>(ocr_mem_calloc(static_cast<size_t>(ob) * h, 1, OCR_MEM_HERE));
    if (!b) return 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (black(bits, bpr, x1 + x, y1 + y)) set_black(b, ob, x, y);
    *out = b;
    *outBpr = ob;
    *outRows = h;
    return 0;
}

// Turns a bitmap by quarter turns, clockwise for 1 and counterclockwise for 3, into a new bitmap
// that the caller frees. White pixels are skipped because the new one starts out white.
int doc_direction_rotate(const BYTE* bits, int bpr, int h, int turn, BYTE** out, int* outBpr, int* outRows) {
    *out = nullptr;
    // For a sideways turn the height becomes the width, so it is rounded up to whole 32-pixel
    // units: 100 rows give T 128.
    const int s = bpr * 8, T = (h + 31) / 32 * 32;
    const int rows = (turn & 1) ? s : h, ob = (turn & 1) ? T / 8 : (s + 31) / 32 * 4;
    BYTE* b = static_cast<BYTE*>(ocr_mem_calloc(static_cast<size_t>(ob) * std::max(rows, 1), 1, OCR_MEM_HERE));
    if (!b) return 1;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < s; ++j) {
            if (!black(bits, bpr, j, i)) continue;
            switch (turn & 3) {
            case 0: set_black(b, ob, j, i); break;
            // Counted from the padded width, so the padding ends up at the left: with 100 rows,
            // row 0 goes to column 127 and row 99 to column 28, leaving columns 0 to 27 white.
            case 1: set_black(b, ob, T - 1 - i, j); break;
            case 2: set_black(b, ob, s - 1 - j, h - 1 - i); break;
            default: set_black(b, ob, i, s - 1 - j); break;
            }
        }
    *out = b;
    *outBpr = ob;
    *outRows = rows;
    return 0;
}

// Counts the starts of horizontal black runs per pixel of the window. A row 0110111 has two runs,
// so alone it gives 2/7, about 0.29. A run cut by the left edge of the window counts as starting
// there.
float doc_direction_run_density(const BYTE* bits, int bpr, int x1, int y1, int x2, int y2) {
    int64_t runs = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (black(bits, bpr, x, y) && (x == x1 || !black(bits, bpr, x - 1, y))) ++runs;
    const double area = double(x2 - x1 + 1) * (y2 - y1 + 1);
    return area > 0 ? static_cast<float>(runs / area) : 0.0f;
}

// Scales three pixel sizes to the resolution, taking 0 as 400. At 400 they are 58, 90 and 60; at
// 300 integer division gives 43, 67 and 44.
doc_direction_sizes doc_direction_sizes_for(int resolution) {
    const int r = resolution ? resolution : 400;
    const int u = r * 90 / 400;
    return {r * 58 / 400, u, u * 2 / 3};
}

// The lowest score wins, and a tie goes to the smaller turn: 50, 30, 30, 90 gives turn 1.
int doc_direction_best_turn(const int64_t scores[4]) {
    int best = 0;
    for (int t = 1; t < 4; ++t)
        if (scores[t] < scores[best]) best = t;
    return best;
}

// The most votes win, ties go to the smaller turn, and no votes at all give code 0.
int doc_direction_code_of_votes(const int votes[4]) {
    int best = 0;
    for (int t = 1; t < 4; ++t)
        if (votes[t] > votes[best]) best = t;
    // The code counts the opposite way round from the turn: votes of 1, 3, 0, 1 choose turn 1 and
    // return 3.
    static const int kCode[4] = {0, 3, 2, 1};
    return kCode[best];
}

void doc_direction_free_result(ocr_result* result, void** buffer, int32_t* word) {
    if (result) memfree_free_result(result, nullptr);
    if (buffer) {
        ocr_mem_free(*buffer, OCR_MEM_HERE);
        *buffer = nullptr;
    }
    if (word) *word = 0;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_doc_direction(const ocr_image_args image, int32_t* code) try {
    if (int d = apicheck_check_segment_args(&image, code)) {
        ocr_status s = static_cast<ocr_status>(d);
        return apitools_make_status(&s, OCR_STAGE_API);
    }
    *code = 0;
    const int bpr = static_cast<int16_t>(image.resolution_and_stride >> 16);
    // W counts the padding at the end of each row as part of the page.
    const int W = bpr * 8, H = static_cast<int16_t>(image.height);
    const doc_direction_sizes z = doc_direction_sizes_for(static_cast<int16_t>(image.resolution_and_stride & 0xffff));
    call_state st;
    // Components of the whole page and their dominant sizes.
    int n = 0, bands = 0;
    if (int d = clabel_label_components(&st.page, &n, image.bits, static_cast<uint16_t>(W), static_cast<uint16_t>(H),
                                        static_cast<uint16_t>(bpr), &bands, &st.groups, nullptr))
        return static_cast<ocr_status>(d);
    ocr_mem_free(st.groups, OCR_MEM_HERE);
    // Cleared because the destructor of call_state frees the same pointer again.
    st.groups = nullptr;
    int status = 0;
    const int d = dominant_size(st.page, n, 1, &status);
    if (status) return static_cast<ocr_status>(status);
    int cw = dominant_size(st.page, n, 2, &status);
    if (status) return static_cast<ocr_status>(status);
    int ch = d;
    const int half = z.floor / 2;
    // A size below half the floor is replaced by the other size if that one is large enough, or
    // else by the floor. With floor 40, sizes 5 and 30 become 30 and 30, while 5 and 8 become 40
    // and 40. d keeps the measured value.
    if (cw < half) cw = ch >= half ? ch : z.floor;
    if (ch < half) ch = cw >= half ? cw : z.floor;
    // Areas of the caller's region.
    if (ocr_status s = fetch_areas(image, &st.areas)) return s;
    const ocr_result_area* areas = st.areas.areas;
    const uint32_t areaCount = areas ? st.areas.area_count : 0;
    std::vector<box> tableSamples;
    std::vector<char> pooled(static_cast<size_t>(n), 0);
    // Table cells of plain text density.
    for (uint32_t a = 0; a < areaCount && tableSamples.size() < kSampleCapacity - 1; ++a) {
        if (areas[a].kind != 1) continue;
        ocr_image_args t = image;
        t.start = OCR_POINT(areas[a].box.left, areas[a].box.top);
        t.end = OCR_POINT(areas[a].box.right, areas[a].box.bottom);
        // The copy drops the caller's rectangles, so the region is given by the table area's own
        // corners.
        t.rects = nullptr;
        t.rect_count = 0;
        ocr_segment_result tf{};
        if (ocr_status s = zuvo_ocr_tablefigure(t, &tf)) return s;
        std::vector<box> seen;
        ocr_status failed = 0;
        for (int g = 0; g < tf.group_count && !failed; ++g) {
            const ocr_segment_group& grp = tf.groups[g];
            if (grp.x1 == grp.x2 || grp.y1 == grp.y2) continue;
            const box gb{grp.x1, grp.y1, grp.x2, grp.y2};
            // Groups with the same box are read once; otherwise one cell could fill several of the
            // few sample places.
            if (std::any_of(seen.begin(), seen.end(), [&](const box& b) {
                    return b.x1 == gb.x1 && b.y1 == gb.y1 && b.x2 == gb.x2 && b.y2 == gb.y2;
                }))
                continue;
            seen.push_back(gb);
            ocr_image_args gi = t;
            gi.start = OCR_POINT(gb.x1, gb.y1);
            gi.end = OCR_POINT(gb.x2, gb.y2);
            ocr_result ga{};
            // Leaves the loop instead of returning, so that the segment result below is still
            // freed.
            if ((failed = fetch_areas(gi, &ga))) break;
            for (uint32_t k = 0; ga.areas && k < ga.area_count; ++k) {
                const ocr_rect& r = ga.areas[k].box;
                if (ga.areas[k].kind != 0 || r.right < r.left || r.bottom < r.top) continue;
                const box b{r.left, r.top, r.right, r.bottom};
                const double density = double(black_pixels(image, r)) / double(b.area());
                // Keeps boxes between 10 and 40 percent black: 1000 black pixels in a 100 by 50
                // box make 0.2 and pass.
                if (!(density > 0.1 && density < 0.4)) continue;
                const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
                // A sample must hold at least one character and stay under a quarter of the page
                // each way. A box of any other size gives its components to the pool instead.
                if (cw <= w && w < W / 4 && ch <= h && h < H / 4) {
                    if (tableSamples.size() < kSampleCapacity - 1) tableSamples.push_back(b);
                } else {
                    for (int c = 0; c < n; ++c)
                        if (inside(st.page[c], r)) pooled[c] = 1;
                }
            }
            memfree_free_result(&ga, nullptr);
        }
        zuvo_ocr_free_segment_result(&tf);
        if (failed) return failed;
    }
    sort_samples(tableSamples);
    if (tableSamples.size() > 3) tableSamples.resize(3);
    // Tests the areas, not the samples, so a page whose tables gave no usable cell still counts as
    // having tables.
    const bool hasTables = std::any_of(areas, areas + areaCount, [](const ocr_result_area& a) { return a.kind == 1; });
    // The pool: components inside text areas.
    for (uint32_t a = 0; a < areaCount; ++a)
        if (areas[a].kind == 0)
            for (int c = 0; c < n; ++c)
                if (inside(st.page[c], areas[a].box)) pooled[c] = 1;
    // Built from flags, so a component lying in several areas enters the pool once.
    std::vector<box> pool;
    for (int c = 0; c < n; ++c)
        if (pooled[c]) pool.push_back({st.page[c].x1, st.page[c].y1, st.page[c].x2, st.page[c].y2});
    // The areas pointer refers to this result and must not be read from here on.
    memfree_free_result(&st.areas, nullptr);
    const int P = static_cast<int>(pool.size());
    // Coverage lists by column and by row, then the neighbours found through them.
    std::vector<std::vector<int>> cols(static_cast<size_t>(W)), rows(static_cast<size_t>(std::max(H, 0)));
    // Enters each component under every column and row it covers, so neighbours can be found
    // without comparing all pairs.
    for (int i = 0; i < P; ++i) {
        for (int x = pool[i].x1; x <= pool[i].x2 && x < W; ++x) cols[x].push_back(i);
        for (int y = pool[i].y1; y <= pool[i].y2 && y < H; ++y) rows[y].push_back(i);
    }
    std::vector<std::vector<int>> neighbours(static_cast<size_t>(P));
    // The marks hold the number of the component being worked on, so they need no clearing between
    // rounds; -1 matches none.
    std::vector<int> markX(static_cast<size_t>(P), -1), markY(static_cast<size_t>(P), -1);
    for (int i = 0; i < P; ++i) {
        const box& b = pool[i];
        const int w = b.x2 - b.x1, h = b.y2 - b.y1;
        // Only components of about the dominant size get a list. With d 20, an extent x2 - x1 of 9
        // to 39 passes. The others keep an empty list, which the next step reads as having no
        // large neighbour.
        if (!(w < 2 * d && h < 2 * d && (w + 1) * 2 >= d && (h + 1) * 2 >= d)) continue;
        std::vector<int>& list = neighbours[i];
        for (int x = std::max(b.x1 - z.window, 0); x <= std::min(b.x2 + z.window, W - 1); ++x)
            for (int c : cols[x]) markX[c] = i;
        for (int y = std::max(b.y1 - z.window, 0); y <= std::min(b.y2 + z.window, H - 1); ++y)
            for (int c : rows[y])
                if (markX[c] == i && markY[c] != i) {
                    // A component is listed only if it was met in both the column and the row
                    // pass, and this mark keeps it from being listed once per shared row.
                    markY[c] = i;
                    list.push_back(c);
                }
        std::sort(list.begin(), list.end());
    }
    // Isolated small components.
    std::vector<char> isolated(static_cast<size_t>(P), 0);
    for (int i = 0; i < P; ++i) {
        const box& b = pool[i];
        if (!(b.x2 - b.x1 < z.small && b.y2 - b.y1 < z.small)) continue;
        const box wide{std::max(b.x1 - z.window, 0), std::max(b.y1 - z.window, 0), std::min(b.x2 + z.window, W - 1),
                       std::min(b.y2 + z.window, H - 1)};
        bool mark = true;
        // The list includes the component itself, which does no harm because it passed the small
        // test above and so is never large.
        for (int c : neighbours[i]) {
            const box& o = pool[c];
            const bool large = o.x2 - o.x1 >= z.small || o.y2 - o.y1 >= z.small;
            // A large component that reaches past the window on all four sides, such as a frame
            // around the text, does not spoil the isolation.
            const bool encloses = o.x1 < wide.x1 && o.y1 < wide.y1 && o.x2 > wide.x2 && o.y2 > wide.y2;
            if (large && !encloses) mark = false;
        }
        isolated[i] = mark;
    }
    // Candidate windows of character size, rejected when they hold a large component.
    struct candidate {
        int index;
        box window;
        // Zero marks a window that was rejected, and later steps skip it.
        float density;
    };
    std::vector<candidate> cands;
    // Adds three character sizes on each side, clipped to the page: with cw 20, a component from
    // 100 to 119 gives 40 to 179, seven characters wide.
    auto window_of = [&](const box& b) {
        return box{std::max(b.x1 - 3 * cw, 0), std::max(b.y1 - 3 * ch, 0), std::min(b.x2 + 3 * cw, W - 1),
                   std::min(b.y2 + 3 * ch, H - 1)};
    };
    auto size_fits = [&](const box& b) {
        return std::abs(b.x2 - b.x1 + 1 - cw) <= 5 && std::abs(b.y2 - b.y1 + 1 - ch) <= 5;
    };
    for (int i = 0; i < P; ++i) {
        if (!isolated[i] || !size_fits(pool[i])) continue;
        candidate c{i, window_of(pool[i]), 0};
        // Measured on the page itself; the crop below serves only to label the components within
        // the window.
        c.density = doc_direction_run_density(image.bits, bpr, c.window.x1, c.window.y1, c.window.x2, c.window.y2);
        BYTE* crop = nullptr;
        int cb = 0, cr = 0;
        if (doc_direction_crop_region(image.bits, bpr, H, c.window.x1, c.window.y1, c.window.x2, c.window.y2, &crop,
                                      &cb, &cr))
            return kCropFailed;
        ocr_cc_rect* wc = nullptr;
        int32_t* wg = nullptr;
        int wn = 0, wb = 0;
        int rc = clabel_label_components(&wc, &wn, crop, static_cast<uint16_t>(cb * 8), static_cast<uint16_t>(cr),
                                         static_cast<uint16_t>(cb), &wb, &wg, nullptr);
        ocr_mem_free(crop, OCR_MEM_HERE);
        ocr_mem_free(wg, OCR_MEM_HERE);
        if (rc) {
            // Freed here as well, as these arrays are outside the care of call_state.
            ocr_mem_free(wc, OCR_MEM_HERE);
            return static_cast<ocr_status>(rc);
        }
        // One component at least twice the character size in either direction rejects the whole
        // window.
        for (int k = 0; k < wn; ++k)
            if (wc[k].x2 - wc[k].x1 >= 2 * cw || wc[k].y2 - wc[k].y1 >= 2 * ch) c.density = 0;
        ocr_mem_free(wc, OCR_MEM_HERE);
        cands.push_back(c);
    }
    // The density band, widened until it holds a candidate.
    std::vector<int> selected;
    // Without this test the loop below would never end when all windows were rejected. One
    // non-zero density is enough, since every candidate has already passed size_fits.
    if (std::any_of(cands.begin(), cands.end(), [](const candidate& c) { return c.density != 0; })) {
        double low = 0.016, high = 0.017;
        for (;;) {
            for (const candidate& c : cands)
                if (c.density != 0 && c.density >= low && c.density <= high && size_fits(pool[c.index]))
                    selected.push_back(c.index);
            if (!selected.empty()) break;
            // Widens faster upwards than downwards. A density of 0.05 misses 0.016 to 0.017 and
            // 0.014 to 0.037, and is caught by 0.012 to 0.057.
            low = std::max(0.0, low - 0.002);
            high += 0.02;
        }
    }
    // Spread over the page: one representative per cluster of top-left corners.
    std::vector<box> compSamples;
    if (!selected.empty()) {
        // Never asks for more clusters than there are points.
        const int k = std::min<int>(5, static_cast<int>(selected.size()));
        std::vector<uint16_t> corners;
        for (int i : selected) {
            corners.push_back(static_cast<uint16_t>(pool[i].x1));
            corners.push_back(static_cast<uint16_t>(pool[i].y1));
        }
        ocr_clust_info* clusters = nullptr;
        if (clust2_hierarchical_cluster(static_cast<int>(selected.size()), corners.data(), kClustUint16, 2, k,
                                        &clusters))
            return 1;
        for (int c = 0; c < k; ++c) {
            const ocr_clust_info& ci = clusters[c];
            if (ci.id < 0 || ci.size <= 0 || !ci.members) continue;
            int best = -1;
            double bestDist = 0;
            for (int m = 0; m < ci.size; ++m) {
                const int item = ci.members[m];
                // City-block distance to the cluster's mean corner. Members are positions in
                // selected, where each has two values in corners, hence 2 * item.
                const double dist = std::abs(corners[2 * item] - ci.mean[0]) + std::abs(corners[2 * item + 1] - ci.mean[1]);
                if (best < 0 || dist < bestDist) {
                    best = item;
                    bestDist = dist;
                }
            }
            // Two steps lead back to the component: the member gives a place in selected, and that
            // gives the index in the pool.
            if (best >= 0) compSamples.push_back(window_of(pool[selected[best]]));
        }
        clust_free_table(clusters, static_cast<int>(selected.size()));
        sort_samples(compSamples);
        // With tables, at most three windows join at most three cells; without, up to five windows
        // are used alone.
        const size_t keep = hasTables ? 3 : static_cast<size_t>(k);
        if (compSamples.size() > keep) compSamples.resize(keep);
    }
    std::vector<box> samples = tableSamples;
    samples.insert(samples.end(), compSamples.begin(), compSamples.end());
    // Each sample read in the four turns votes for the one that reads best.
    int votes[4] = {};
    for (const box& s : samples) {
        BYTE* crop = nullptr;
        int cb = 0, cr = 0;
        if (doc_direction_crop_region(image.bits, bpr, H, s.x1, s.y1, s.x2, s.y2, &crop, &cb, &cr)) return kCropFailed;
        int64_t scores[4] = {};
        bool ok = true;
        for (int t = 0; t < 4 && ok; ++t) {
            BYTE* turned = nullptr;
            int tb = 0, tr = 0;
            if (doc_direction_rotate(crop, cb, cr, t, &turned, &tb, &tr)) {
                ok = false;
                break;
            }
            ocr_image_args ti{};
            // The recogniser is always told 400, whatever the page's own resolution is.
            ti.resolution_and_stride = OCR_IMAGE_WORD(400, tb);
            ti.height = tr;
            ti.bits = turned;
            ti.start = OCR_POINT(0, 0);
            ti.end = OCR_POINT(tb * 8 - 1, tr - 1);
            ocr_result r{};
            // Here a non-zero result means success, unlike most calls in this function.
            if (recogexecute_recognize_text_area(&ti, &r)) {
                scores[t] = recogexecute_sum_char_scores(&r);
                memfree_free_result(&r, nullptr);
            } else {
                ok = false;
            }
            ocr_mem_free(turned, OCR_MEM_HERE);
        }
        ocr_mem_free(crop, OCR_MEM_HERE);
        // A sample votes only if all four turns were read. An unread turn would keep its score of
        // 0 and could win, as the lowest score is taken for the best.
        if (ok) ++votes[doc_direction_best_turn(scores)];
    }
    *code = doc_direction_code_of_votes(votes);
    // A page that gave no samples gets here with no votes and so returns code 0.
    return 0;
} catch (...) {
    // Any exception is reported as lack of memory; the vectors and call_state have been released
    // by then.
    return OCR_STATUS_NO_MEMORY;
}

// The cell cut-out of table tagging is this crop.
[[maybe_unused]] static const bool kCutOutBound = (celltagging_set_cut_out(doc_direction_crop_region), true);
