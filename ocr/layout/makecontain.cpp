// Character size, containers and bases of the layout analysis.
#include "makecontain.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "apitools.h"
#include "memcorewrapper.h"
#include "ocr_allocator.h"
#include "recognition/tools.h"

namespace {

// Works out how large a character is on the page, picks the components big enough to hold text,
// and sorts text objects into them. dividebase_set_estimate_char_size gives the size that
// makecontain_build_containers doubles as its threshold. The packed containers and the child lists
// then go together into dividebase_set_build_bases, which indexes both by the same position. The
// child lists and bases are allocated arrays that the caller owns and releases with the matching
// free function. makecontain_make_separator_lines stands apart and rewrites white rectangles in
// place.
constexpr int kDefaultCharSize = 55;
constexpr int kMergeTolerance = 5;

ocr_status staged(int detail) {
    ocr_status st = ocr_status(detail);
    return apitools_make_status(&st, OCR_STAGE_API);
}

bool overlaps(const ocr_cc_rect& a, const ocr_cc_rect& b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// Strictly below the tolerance: sides 4 pixels apart still match, 5 apart do not.
bool near(int a, int b) { return abs(a - b) < kMergeTolerance; }

// Containment of the object in the container's box scaled by the factor.
bool inside_scaled(const ocr_cc_rect& c, double f, const ocr_layout_object& o) {
    return o.x1 >= c.x1 * f && o.y1 >= c.y1 * f && o.x2 <= c.x2 * f && o.y2 <= c.y2 * f;
}

}  // namespace

ocr_status dividebase_set_estimate_char_size(const ocr_object_list* objects, int* char_size) {
    if (!char_size) return OCR_STATUS_NULL_POINTER;
    const int n = objects ? objects->count : 0;
    if (n == 0) {
        *char_size = kDefaultCharSize;
        return 0;
    }
    auto* boxes = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(n), sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!boxes) return OCR_STATUS_NO_MEMORY;
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (const ocr_layout_object* o = objects->items[i])
            boxes[k++] = {uint16_t(i + 1), o->x1, o->y1, o->x2, o->y2, 0, 0};
    uint16_t* histogram = nullptr;
    int top = 0, level = 0;
    int rc = tools_size_histogram_trimmed(boxes, k, 1, &histogram, &top, &level);
    ocr_mem_free(boxes, OCR_MEM_HERE);
    if (rc) return ocr_status(rc);
    int low = 0, high = 0, status = 0;
    // The histogram comes from the helper and is owned here, so it is freed before the peak status
    // is looked at. On failure *char_size keeps its old value.
    const int size = tools_find_histogram_peaks(histogram, top, level, &low, &high, &status);
    ocr_mem_free(histogram, OCR_MEM_HERE);
    if (status) return OCR_STATUS_NO_MEMORY;
    *char_size = size;
    return 0;
}

void makecontain_free_children(ocr_container_children* children, int count) {
    if (!children) return;
    for (int i = 0; i < count; ++i) ocr_mem_free(children[i].items, OCR_MEM_HERE);
    ocr_mem_free(children, OCR_MEM_HERE);
}

ocr_status makecontain_build_containers(ocr_cc_rect* components, uint16_t* count, int char_size,
                                        ocr_container_children** children, int* container_count) {
    if (!count || !children || !container_count) return OCR_STATUS_NULL_POINTER;
    *children = nullptr;
    *container_count = 0;
    // With a character size of 55 the limit is 110: a component spanning x 0 to 109 is 110 wide
    // and dropped, one reaching 110 is kept if its height passes too.
    const int limit = 2 * char_size;
    int n = 0;
    for (int i = 0; components && i < *count; ++i) {
        ocr_cc_rect c = components[i];
        if (c.x2 - c.x1 + 1 > limit && c.y2 - c.y1 + 1 > limit) {
            c.label = uint16_t(i);
            components[n++] = c;
        }
    }
    *count = uint16_t(n);
    if (n == 0) return 0;
    auto* lists = static_cast<ocr_container_children*>(
        ocr_mem_calloc(size_t(n), sizeof(ocr_container_children), OCR_MEM_HERE));
    if (!lists) return OCR_STATUS_NO_MEMORY;
    try {
        // Every container inside each one, then only those not inside another listed one.
        std::vector<std::vector<int32_t>, ocr_allocator<std::vector<int32_t>>> within(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const ocr_cc_rect& b = components[k];
                if (k != j && makecontain_box_inside(components[j], b.x1, b.y1, b.x2, b.y2)) within[j].push_back(k);
            }
        // One scratch row serves the passes over j. If 0 holds 1 and 2, and 1 holds 2, then
        // within[0] is {1, 2}; both get marked, the list of 1 clears 2, and container 0 keeps just
        // 1 as a child.
        std::vector<char, ocr_allocator<char>> direct(static_cast<size_t>(n), 0);
        for (int j = 0; j < n; ++j) {
            if (within[j].empty()) continue;
            for (int32_t k : within[j]) direct[size_t(k)] = 1;
            for (int32_t k : within[j])
                for (int32_t m : within[size_t(k)]) direct[size_t(m)] = 0;
            int kept = 0;
            for (int32_t k : within[j]) kept += direct[size_t(k)];
            if (kept) {
                lists[j].items = static_cast<int32_t*>(ocr_mem_malloc(sizeof(int32_t) * size_t(kept), OCR_MEM_HERE));
                if (!lists[j].items) {
                    makecontain_free_children(lists, n);
                    return OCR_STATUS_NO_MEMORY;
                }
                for (int32_t k : within[j])
                    if (direct[size_t(k)]) lists[j].items[lists[j].count++] = k;
            }
            for (int32_t k : within[j]) direct[size_t(k)] = 0;
        }
    } catch (const std::bad_alloc&) {
        // lists is a raw array that unwinding does not release, so it has to be freed by hand.
        makecontain_free_children(lists, n);
        return OCR_STATUS_NO_MEMORY;
    }
    *children = lists;
    *container_count = n;
    return 0;
}

void dividebase_set_free_bases(ocr_object_list* bases, int count) {
    if (!bases) return;
    segline_free_object_lists(bases, count);
    ocr_mem_free(bases, OCR_MEM_HERE);
}

ocr_status dividebase_set_build_bases(const ocr_object_list* objects, const ocr_container_children* children,
                                      ocr_cc_rect* containers, int container_count, double factor, int* base_count,
                                      ocr_object_list** bases) {
    if (!base_count || !bases) return OCR_STATUS_NULL_POINTER;
    *bases = nullptr;
    *base_count = 0;
    if (container_count <= 0) return 0;
    // Containers with nearly equal sides are one base; a grown box takes part in the rest.
    for (int i = 0; i < container_count; ++i)
        for (int j = i + 1; j < container_count; ++j) {
            ocr_cc_rect& a = containers[i];
            ocr_cc_rect& b = containers[j];
            // Two boxes merge when they overlap and agree on both left and right or on both top
            // and bottom. Sides 100 to 500 and 103 to 498 differ by 3 and 2, so the first stays at
            // 100 to 500, grows in y if needed, and meets later boxes at that size.
            if (!overlaps(a, b)) continue;
            if (!((near(a.x1, b.x1) && near(a.x2, b.x2)) || (near(a.y1, b.y1) && near(a.y2, b.y2)))) continue;
            a.x1 = std::min(a.x1, b.x1);
            a.y1 = std::min(a.y1, b.y1);
            a.x2 = std::max(a.x2, b.x2);
            a.y2 = std::max(a.y2, b.y2);
            // The absorbed container keeps its slot, so the indices stored in the child lists
            // still point at the right boxes; its own list stays empty.
            b.work = -1;
        }
    auto* lists = static_cast<ocr_object_list*>(ocr_mem_calloc(size_t(container_count), sizeof(ocr_object_list),
                                                               OCR_MEM_HERE));
    if (!lists) return OCR_STATUS_NO_MEMORY;
    const int n = objects ? objects->count : 0;
    for (int i = 0; i < container_count; ++i) {
        if (containers[i].work == -1) continue;
        for (int k = 0; k < n; ++k) {
            const ocr_layout_object* o = objects->items[k];
            if (!o || !inside_scaled(containers[i], factor, *o)) continue;
            bool in_child = false;
            // Child indices are positions in containers, so both arrays must come from the same
            // build. Merged boxes are tested at their grown size.
            for (int c = 0; children && !in_child && c < children[i].count; ++c)
                in_child = inside_scaled(containers[children[i].items[c]], factor, *o);
            if (in_child) continue;
            // Bases own clones, which lets them be freed without touching the caller's objects. A
            // clone whose append failed belongs to no list yet and is freed separately.
            ocr_layout_object* copy = segline_clone_object(o);
            if (!copy) {
                dividebase_set_free_bases(lists, container_count);
                return OCR_STATUS_NO_MEMORY;
            }
            if (int rc = segline_list_append(&lists[i], copy)) {
                segline_free_object(copy);
                dividebase_set_free_bases(lists, container_count);
                return staged(rc);
            }
        }
    }
    *bases = lists;
    *base_count = container_count;
    return 0;
}

void makecontain_make_separator_lines(ocr_white_rect* rects, int* count) {
    if (!rects || !count) return;
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        ocr_white_rect r = rects[i];
        const int w1 = r.x2 - r.x1, h1 = r.y2 - r.y1;
        if (h1 < w1) continue;
        const int m = (r.x1 + r.x2) / 2;
        r.x1 = uint16_t(std::max(m - 1, 0));
        r.x2 = uint16_t(m + 1);
        // A rectangle at x 100 to 110, y 0 to 100 becomes x 104 to 106, y 25 to 75. The shortest
        // one trimmed has a height of 51 and keeps 1, so the ends never cross.
        if (h1 > 50) {
            r.y1 = uint16_t(r.y1 + 25);
            r.y2 = uint16_t(r.y2 - 25);
        }
        rects[kept++] = r;
    }
    *count = kept;
}
