// Crowded dots (halftone grain, noise) and abnormal text areas full of tiny components.
#include <vector>

#include "area_judge.h"
#include "memcorewrapper.h"
#include "recognition/nest2d.h"

namespace {

// Members of every box; false when the nesting step fails (nothing left allocated).
bool overlap_counts(const ocr_cc_rect* components, int count, const ocr_cc_rect* boxes, int box_count,
                    std::vector<int>& out) {
    // Zeroing every entry first means the early return for no boxes or no components still gives
    // the caller one valid zero per box.
    out.assign(size_t(box_count), 0);
    if (box_count <= 0 || count <= 0) return true;
    std::vector<nest2d_box_members> members(static_cast<size_t>(box_count));
    if (nest2d_nest_components_in_boxes(components, uint16_t(count), boxes, uint16_t(box_count), members.data()))
        return false;
    for (int b = 0; b < box_count; ++b) {
        out[size_t(b)] = members[size_t(b)].count;
        // The nesting step hands back a separately allocated member list for each box; only its
        // count is wanted here, so each list is released as soon as the count is copied.
        ocr_mem_free(members[size_t(b)].members, OCR_MEM_HERE);
    }
    return true;
}

}  // namespace

// Splits the components by area into dots and the rest, counts the dots around each dot, and
// compacts the survivors into the caller's array. Returns 0 on success, 8 for bad input and 1 when
// memory or the nesting step fails; the list is rewritten only on success.
int pad_delabnomalyarea_remove_crowded_dots(ocr_cc_rect** components, uint16_t* count, int resolution,
                                            int char_size) {
    if (!count || char_size <= 0) return 8;
    if (!components || !*components || *count == 0) return 0;
    ocr_cc_rect* a = *components;
    const int n = *count;
    const int c = ryoiki_s_expected_char_size(char_size, resolution & 0xFFFF);
    // With c = 30 the limit is 90 pixels of box area, so a 9 x 9 box (81) is a dot and a 10 x 10
    // box (100) is kept outright; s below is then 18.
    const float dotArea = 0.1f * float(c) * float(c);
    const int s = int(0.6 * c);
    try {
        std::vector<ocr_cc_rect> kept, dots, squares;
        kept.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const ocr_cc_rect& r = a[i];
            // One inverted box rejects the whole call, before anything has been written back.
            if (r.x2 < r.x1 || r.y2 < r.y1) return 8;
            if (float((r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1)) < dotArea)
                dots.push_back(r);
            else
                kept.push_back(r);
        }
        if (dots.empty()) return 0;
        for (const ocr_cc_rect& r : dots) {
            const int cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
            ocr_cc_rect q{};
            // The square reaches s pixels from the dot's centre on each side and is clamped to 0
            // .. 0xFFFF, since the 16-bit corners would otherwise wrap round.
            q.x1 = uint16_t(cx > s ? cx - s : 0);
            q.y1 = uint16_t(cy > s ? cy - s : 0);
            q.x2 = uint16_t(cx + s > 0xFFFF ? 0xFFFF : cx + s);
            q.y2 = uint16_t(cy + s > 0xFFFF ? 0xFFFF : cy + s);
            squares.push_back(q);
        }
        std::vector<int> crowd;
        if (!overlap_counts(dots.data(), int(dots.size()), squares.data(), int(squares.size()), crowd)) return 1;
        // Surviving dots go behind the larger components, so the order of the list changes once
        // there is any dot.
        for (size_t k = 0; k < dots.size(); ++k)
            if (crowd[k] < 10) kept.push_back(dots[k]);
        // The survivors are never more than the original n, so they fit in place; entries beyond
        // the new count keep their old contents.
        for (size_t k = 0; k < kept.size(); ++k) {
            a[k].label = kept[k].label;
            a[k].x1 = kept[k].x1;
            a[k].y1 = kept[k].y1;
            a[k].x2 = kept[k].x2;
            a[k].y2 = kept[k].y2;
        }
        *count = uint16_t(kept.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// Writes the indices of the abnormal areas to out in ascending order; out needs room for
// area_count entries, as every area may qualify.
int pad_delabnomalyarea_find_abnormal_areas(const ocr_cc_rect* tiny, int tiny_count, const ocr_cc_rect* chars,
                                            int char_count, const ocr_cc_rect* areas, int area_count, int char_size,
                                            uint32_t* out, int* out_count) {
    if (out_count) *out_count = 0;
    if (!areas || area_count <= 0 || !out || !out_count || char_size <= 0) return 0;
    try {
        std::vector<int> nT, nC;
        if (!overlap_counts(tiny, tiny ? tiny_count : 0, areas, area_count, nT)) return 1;
        if (!overlap_counts(chars, chars ? char_count : 0, areas, area_count, nC)) return 1;
        const long c2 = long(char_size) * char_size;
        int n = 0;
        for (int j = 0; j < area_count; ++j) {
            const ocr_cc_rect& r = areas[j];
            const long wh = long(r.x2 - r.x1 + 1) * long(r.y2 - r.y1 + 1);
            // The division truncates: with char_size 20 an area of 100 x 50 gives 5000 / 400 = 12,
            // so it takes at least 37 tiny components, and more of them than characters. An area
            // smaller than one character square gives 0, where a single tiny component is enough
            // if it outnumbers the characters.
            if (nT[size_t(j)] > 3 * (wh / c2) && nT[size_t(j)] > nC[size_t(j)]) out[n++] = uint32_t(j);
        }
        *out_count = n;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}
