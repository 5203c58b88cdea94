/*
 * Sorts character boxes along the reading direction, merges each run of overlapping boxes into its
 * first item and links the surviving items into a list. The work is split in two passes: the first
 * finds the runs and makes every allocation, the second rewrites the boxes and links. A failed
 * allocation in the first pass therefore frees all groups and leaves the items sorted but
 * unmerged.
 */
#include "up_down_rect_integ_out.h"

#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"

namespace {
// A box seen along the reading direction (start, end) and across it, so that one sweep serves both
// directions. Ends are inclusive: x = 10 with width 5 gives 10 to 14.
struct extent {
    int start, end, across_start, across_end;
};
extent extent_of(const up_down_rect_item& it, bool vertical) {
    if (vertical) return {it.y, it.y + it.height - 1, it.x, it.x + it.width - 1};
    return {it.x, it.x + it.width - 1, it.y, it.y + it.height - 1};
}
}  // namespace

int up_down_rect_integ_out_merge(up_down_rect_item* items, int count, int direction, int* group_count,
                                 ocr_rect_merge_group** groups) {
    *group_count = 0;
    *groups = nullptr;
    const bool vertical = direction == 2;
    const size_t slots = count > 0 ? size_t(count) : 1;
    auto* g = static_cast<ocr_rect_merge_group*>(ocr_mem_calloc(slots, sizeof(ocr_rect_merge_group), OCR_MEM_HERE));
    auto* work = static_cast<up_down_rect_item*>(ocr_mem_malloc(slots * sizeof(up_down_rect_item), OCR_MEM_HERE));
    if (!g || !work) {
        ocr_mem_free(g, OCR_MEM_HERE);
        ocr_mem_free(work, OCR_MEM_HERE);
        return 1;
    }
    if (count > 0) memcpy(work, items, size_t(count) * sizeof(up_down_rect_item));
    // The stable sort keeps the caller's order among boxes that start at the same position.
    std::stable_sort(work, work + count, [vertical](const up_down_rect_item& a, const up_down_rect_item& b) {
        return vertical ? a.y < b.y : a.x < b.x;
    });
    memcpy(items, work, size_t(count > 0 ? count : 0) * sizeof(up_down_rect_item));
    ocr_mem_free(work, OCR_MEM_HERE);

    // First the runs and their saved copies, so that a failed allocation leaves every box as it was.
    int ngroups = 0, runs = 0;
    for (int i = 0; i < count;) {
        extent u = extent_of(items[i], vertical);
        int j = i + 1;
        for (; j < count; ++j) {
            const extent e = extent_of(items[j], vertical);
            // Thanks to the sort, comparing with the furthest end so far is enough. After a box 10
            // to 14, one starting at 14 joins and one starting at 15 begins a new run.
            if (e.start > u.end) break;
            u.end = std::max(u.end, e.end);
            u.across_start = std::min(u.across_start, e.across_start);
            u.across_end = std::max(u.across_end, e.across_end);
        }
        if (j - i > 1) {
            auto* saved = static_cast<up_down_rect_item*>(
                ocr_mem_malloc(size_t(j - i) * sizeof(up_down_rect_item), OCR_MEM_HERE));
            if (!saved) {
                for (int k = 0; k < ngroups; ++k) ocr_mem_free(g[k].saved, OCR_MEM_HERE);
                ocr_mem_free(g, OCR_MEM_HERE);
                return 1;
            }
            memcpy(saved, items + i, size_t(j - i) * sizeof(up_down_rect_item));
            ocr_rect_merge_group& r = g[ngroups++];
            // Each run leaves one survivor, so the run's index is also its position in the final
            // chain; the second pass counts the same way to find its groups.
            r.item_position = runs;
            if (vertical) {
                r.x = int16_t(u.across_start);
                r.y = int16_t(u.start);
                r.width = int16_t(u.across_end - u.across_start + 1);
                r.height = int16_t(u.end - u.start + 1);
            } else {
                r.x = int16_t(u.start);
                r.y = int16_t(u.across_start);
                r.width = int16_t(u.end - u.start + 1);
                r.height = int16_t(u.across_end - u.across_start + 1);
            }
            r.count = j - i;
            r.saved = saved;
        }
        ++runs;
        i = j;
    }
    // Then the union boxes and the chain of each run's first item.
    up_down_rect_item* last = nullptr;
    int gi = 0, position = 0;
    for (int i = 0; i < count; ++position) {
        up_down_rect_item& first = items[i];
        int j = i + 1;
        if (gi < ngroups && g[gi].item_position == position) {
            const ocr_rect_merge_group& r = g[gi++];
            first.x = r.x;
            first.y = r.y;
            first.width = r.width;
            first.height = r.height;
            j = i + r.count;
            // Absorbed items stay in the array but are unlinked; the first item keeps its own
            // char_index and line_index.
            for (int k = i + 1; k < j; ++k) items[k].next = items[k].prev = nullptr;
        }
        first.prev = last;
        first.next = nullptr;
        if (last) last->next = &first;
        last = &first;
        i = j;
    }
    *group_count = ngroups;
    *groups = g;
    return 0;
}
