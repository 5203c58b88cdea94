// Reverse text, distribution of objects to bases and text blocks by base.
#include <string.h>

#include <algorithm>

#include "apitools.h"
#include "recognition/clabel.h"
#include "discriminate_textblock.h"
#include "memcorewrapper.h"
#include "recognition/nest2d.h"
#include "ocr_layout_analysis.h"
#include "segline_text.h"
#include "segment_areas.h"

namespace {

constexpr int kGutterShort = 75;
constexpr int kGutterLong = 2000;

// The status maker takes a pointer, hence the local copy. In this file only a labelling failure
// goes through here; allocation failures are returned as a plain 1 or OCR_STATUS_NO_MEMORY.
ocr_status staged(int detail) {
    ocr_status st = ocr_status(detail);
    return apitools_make_status(&st, OCR_STAGE_API);
}

// Child items are indices into the same containers array as j. With a null children table only the
// box of base j itself is tested.
bool in_base(const ocr_layout_object& o, int j, const ocr_cc_rect* containers, const ocr_container_children* children) {
    if (!makecontain_box_inside(containers[j], o.x1, o.y1, o.x2, o.y2)) return false;
    for (int c = 0; children && c < children[j].count; ++c)
        if (makecontain_box_inside(containers[children[j].items[c]], o.x1, o.y1, o.x2, o.y2)) return false;
    return true;
}

struct box {
    int x1, y1, x2, y2;
};

// Obstacles of one base: its objects, the working areas inside (or cut to) their union,
// and its child containers inside that union.
int base_obstacles(const ocr_object_list& objects, const ocr_object_list& areas, const ocr_cc_rect* containers,
                   const ocr_container_children* children, int base, box* u, ocr_cc_rect** out, int* out_count) {
    *out = nullptr;
    *out_count = 0;
    // Stays true when the list holds nothing but null slots. The function then returns 0 with *out
    // null, *out_count 0 and *u untouched, so a caller must look at the count before using the
    // union.
    bool first = true;
    for (int i = 0; i < objects.count; ++i)
        if (const ocr_layout_object* o = objects.items[i]) {
            if (first) *u = {o->x1, o->y1, o->x2, o->y2};
            u->x1 = std::min<int>(u->x1, o->x1);
            u->y1 = std::min<int>(u->y1, o->y1);
            u->x2 = std::max<int>(u->x2, o->x2);
            u->y2 = std::max<int>(u->y2, o->y2);
            first = false;
        }
    if (first) return 0;
    // Upper bound for the three loops below, which add at most one box per object, area and child;
    // that is why add() does no bounds check. At least one object exists here, so the size is
    // never zero.
    const int capacity = objects.count + areas.count + (children ? children[base].count : 0);
    auto* r = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(capacity), sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!r) return 1;
    int n = 0;
    // Labels are 1-based and follow the order of insertion: objects first, then areas, then child
    // containers.
    auto add = [&](int x1, int y1, int x2, int y2) {
        r[n] = {uint16_t(n + 1), uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0, 0};
        ++n;
    };
    for (int i = 0; i < objects.count; ++i)
        if (const ocr_layout_object* o = objects.items[i]) add(o->x1, o->y1, o->x2, o->y2);
    for (int i = 0; i < areas.count; ++i) {
        const ocr_layout_object* a = areas.items[i];
        // Corners are inclusive, so an area that shares just one column or row with the union
        // still counts. With a union of x 100..500, an area at 450..800 is cut to 450..500 and one
        // at 501..800 is dropped.
        if (!a || a->x1 > u->x2 || u->x1 > a->x2 || a->y1 > u->y2 || u->y1 > a->y2) continue;
        add(std::max<int>(a->x1, u->x1), std::max<int>(a->y1, u->y1), std::min<int>(a->x2, u->x2),
            std::min<int>(a->y2, u->y2));
    }
    for (int c = 0; children && c < children[base].count; ++c) {
        const ocr_cc_rect& k = containers[children[base].items[c]];
        // Unlike the areas, a child container is not cut: one that reaches past the union on any
        // side adds no obstacle.
        if (k.x1 >= u->x1 && k.y1 >= u->y1 && k.x2 <= u->x2 && k.y2 <= u->y2) add(k.x1, k.y1, k.x2, k.y2);
    }
    *out = r;
    *out_count = n;
    return 0;
}

// Vertical gutters of the base as separator objects appended to the working areas.
int add_gutters(const ocr_object_list& objects, ocr_object_list* working, const ocr_cc_rect* containers,
                const ocr_container_children* children, int base) {
    box u{};
    ocr_cc_rect* obstacles = nullptr;
    int n = 0;
    // The obstacles are collected before any gutter is appended, so working still holds just the
    // page areas here and the new gutters do not block their own search.
    if (base_obstacles(objects, *working, containers, children, base, &u, &obstacles, &n)) return 1;
    if (n == 0) {
        ocr_mem_free(obstacles, OCR_MEM_HERE);
        return 0;
    }
    auto* merged = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(n), sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!merged) {
        ocr_mem_free(obstacles, OCR_MEM_HERE);
        return int(OCR_STATUS_NO_MEMORY);
    }
    uint16_t m = 0;
    int rc = nest2d_merge_overlapping_boxes(obstacles, uint16_t(n), &merged, &m);
    ocr_mem_free(obstacles, OCR_MEM_HERE);
    if (rc) {
        ocr_mem_free(merged, OCR_MEM_HERE);
        return int(OCR_STATUS_NO_MEMORY);
    }
    if (m == 0) {
        ocr_mem_free(merged, OCR_MEM_HERE);
        return 0;
    }
    auto* records = static_cast<ocr_white_rect*>(ocr_mem_calloc(m, sizeof(ocr_white_rect), OCR_MEM_HERE));
    // Room for the search result grows with the obstacles: 10 merged boxes give 140 slots.
    const int capacity = 4 * m + 100;
    auto* found = static_cast<ocr_white_rect*>(ocr_mem_calloc(size_t(capacity), sizeof(ocr_white_rect), OCR_MEM_HERE));
    if (!records || !found) {
        ocr_mem_free(records, OCR_MEM_HERE);
        ocr_mem_free(found, OCR_MEM_HERE);
        ocr_mem_free(merged, OCR_MEM_HERE);
        return 1;
    }
    for (int i = 0; i < m; ++i) records[i] = {0, merged[i].x1, merged[i].y1, merged[i].x2, merged[i].y2, 0, 0};
    ocr_mem_free(merged, OCR_MEM_HERE);
    // The region is the union of the base's objects, not its container. The obstacles were cut to
    // or chosen within this same box, so none of them sticks out of it.
    const ocr_white_rect region{0, uint16_t(u.x1), uint16_t(u.y1), uint16_t(u.x2), uint16_t(u.y2), 0, 0};
    int count = 0;
    rc = extract_cc0_search_white_rects(&region, region.kind, &region, region.kind, records, m, nullptr, 0, kGutterShort,
                                        kGutterLong, found, capacity, &count);
    ocr_mem_free(records, OCR_MEM_HERE);
    // The loop below indexes found by this count, so it is held within 0..capacity whatever the
    // search reports, even on failure.
    count = std::max(0, std::min(count, capacity));
    if (rc == 0) {
        // Rewrites both the array and its count, so the loop must read count after this call.
        makecontain_make_separator_lines(found, &count);
        for (int i = 0; i < count && rc == 0; ++i) {
            const ocr_white_rect& w = found[i];
            ocr_layout_object* s = segline_new_object(OCR_KIND_CHARACTER, OCR_STATE_FREE, OCR_DIR_NONE);
            if (!s) {
                rc = 1;
                break;
            }
            s->x1 = w.x1;
            s->y1 = w.y1;
            s->x2 = w.x2;
            s->y2 = w.y2;
            // The shape picks the kind, replacing the one given at creation: 300 wide by 40 high
            // becomes a horizontal rule, 20 by 600 a vertical one. Equal sides count as vertical.
            s->kind = w.x2 - w.x1 > w.y2 - w.y1 ? OCR_KIND_HRULE : OCR_KIND_VRULE;
            s->excluded = 0;
            // The list owns the object only once the append succeeds; otherwise it is freed here
            // and the nonzero rc ends the loop.
            if ((rc = segline_list_append(working, s))) segline_free_object(s);
        }
    }
    ocr_mem_free(found, OCR_MEM_HERE);
    return rc;
}

}  // namespace

int ocr_layout_analysis_background_component(const ocr_cc_rect* components, int count) {
    int largest = -1;
    // Starting below zero lets a box one pixel wide or high, whose area by coordinate difference
    // is 0, still be chosen when nothing larger exists.
    int64_t area = -1;
    for (int i = 0; components && i < count; ++i) {
        const ocr_cc_rect& c = components[i];
        // Widened before multiplying, since 16-bit coordinates can give 65535 x 65535, which does
        // not fit a 32-bit int.
        const int64_t a = int64_t(c.x2 - c.x1) * (c.y2 - c.y1);
        if (a > area) {
            area = a;
            largest = i;
        }
    }
    return largest;
}

namespace {

// Sets the bits x1..x2 of a row, leftmost pixel in the high bit.
void set_bits(uint8_t* row, int x1, int x2) {
    const int b1 = x1 >> 3, b2 = x2 >> 3;
    // Both ends are inclusive and x1 must not exceed x2. For 3..12, m1 is 0x1F (pixels 3 to 7 of
    // byte 0) and m2 is 0xF8 (pixels 8 to 12 in byte 1).
    const uint8_t m1 = uint8_t(0xFFu >> (x1 & 7)), m2 = uint8_t(0xFFu << (7 - (x2 & 7)));
    // Within a single byte the two masks must be intersected, or pixels outside the run would be
    // set: 2..5 gives 0x3F & 0xFC = 0x3C.
    if (b1 == b2) {
        row[b1] |= uint8_t(m1 & m2);
        return;
    }
    row[b1] |= m1;
    if (b2 > b1 + 1) memset(row + b1 + 1, 0xFF, size_t(b2 - b1 - 1));
    row[b2] |= m2;
}

}  // namespace

int ocr_layout_analysis_clear_background(uint8_t* rows, int width, int height, int bytes_per_line,
                                         const ocr_cc_rect* components, int count, int background) {
    // An index of -1, the background search's answer for no components, ends here as a successful
    // no-op.
    if (!rows || !components || background < 0 || background >= count || width < 1 || height < 1) return 0;
    const ocr_cc_rect& g = components[background];
    const int x1 = g.x1, x2 = std::min<int>(g.x2, width - 1), y1 = g.y1, y2 = std::min<int>(g.y2, height - 1);
    if (x2 < x1 || y2 < y1) return 0;
    // The later components by first row, and a row sweep over those that span it: their boxes
    // painted into one bit row say which pixels of the background's box stay.
    const int later = count - background - 1;
    const int b1 = x1 >> 3, b2 = x2 >> 3, span = b2 - b1 + 1;
    // At least one element is requested, because malloc may return null for size zero and that
    // would be taken for a lack of memory.
    auto* order = static_cast<int32_t*>(ocr_mem_malloc(sizeof(int32_t) * size_t(std::max(later, 1)), OCR_MEM_HERE));
    auto* active = static_cast<int32_t*>(ocr_mem_malloc(sizeof(int32_t) * size_t(std::max(later, 1)), OCR_MEM_HERE));
    // Cover and mask are indexed by page byte column, like the row itself, so one index b serves
    // all three in the final loop.
    auto* cover = static_cast<uint8_t*>(ocr_mem_malloc(size_t(bytes_per_line) + 1, OCR_MEM_HERE));
    auto* mask = static_cast<uint8_t*>(ocr_mem_calloc(size_t(bytes_per_line) + 1, 1, OCR_MEM_HERE));
    if (!order || !active || !cover || !mask) {
        ocr_mem_free(order, OCR_MEM_HERE);
        ocr_mem_free(active, OCR_MEM_HERE);
        ocr_mem_free(cover, OCR_MEM_HERE);
        ocr_mem_free(mask, OCR_MEM_HERE);
        return 1;
    }
    // Components before the background are left out even if they lie inside its box, since a later
    // box paints over an earlier one. With background 2 of 6 components, the order starts as 3, 4,
    // 5.
    for (int k = 0; k < later; ++k) order[k] = background + 1 + k;
    std::sort(order, order + later, [&](int32_t a, int32_t b) { return components[a].y1 < components[b].y1; });
    set_bits(mask, x1, x2);
    int next = 0, live = 0;
    // Boxes starting above the background's first row are consumed here: those reaching y1 become
    // active, the others are dropped for good. The equality test in the row loop relies on this.
    while (next < later && components[order[next]].y1 < y1) {
        if (components[order[next]].y2 >= y1) active[live++] = order[next];
        ++next;
    }
    bool changed = true;
    for (int y = y1; y <= y2; ++y) {
        for (int k = 0; k < live;) {  // boxes that ended above this row leave
            if (components[active[k]].y2 < y) {
                // The last active box takes the freed place and k stays put, so the moved box is
                // tested too. The order of active does not matter because cover is a union.
                active[k] = active[--live];
                changed = true;
            } else {
                ++k;
            }
        }
        // Boxes are sorted by first row and earlier rows have taken theirs, so comparing for
        // equality misses none. Boxes starting below y2 never enter.
        for (; next < later && components[order[next]].y1 == y; ++next) {
            active[live++] = order[next];
            changed = true;
        }
        // Cover depends only on the set of active boxes, so it is rebuilt just when that set
        // changes. The flag starts true because cover comes from malloc and must be cleared before
        // its first use.
        if (changed) {
            memset(cover + b1, 0, size_t(span));
            for (int k = 0; k < live; ++k) {
                const ocr_cc_rect& c = components[active[k]];
                const int a = std::max<int>(c.x1, x1), b = std::min<int>(c.x2, x2);
                // Boxes lying wholly left or right of the background give a > b and are skipped,
                // as set_bits needs ordered ends.
                if (a <= b) set_bits(cover, a, b);
            }
            changed = false;
        }
        uint8_t* row = rows + size_t(y) * bytes_per_line;
        // A pixel survives if a later box covers it or it lies outside the background's box. With
        // mask 0x1F and cover 0x06, a row byte 0xFF becomes 0xE6: the three pixels left of the box
        // are kept, as are the two covered ones.
        for (int b = b1; b <= b2; ++b) row[b] = uint8_t(row[b] & (cover[b] | uint8_t(~mask[b])));
    }
    ocr_mem_free(order, OCR_MEM_HERE);
    ocr_mem_free(active, OCR_MEM_HERE);
    ocr_mem_free(cover, OCR_MEM_HERE);
    ocr_mem_free(mask, OCR_MEM_HERE);
    return 0;
}

int ocr_layout_analysis_reverse_areas(const uint8_t* inverted, int width, int height, int bytes_per_line,
                                      int resolution, int mode, ocr_object_list** text_areas,
                                      ocr_object_list* reverse, ocr_cc_rect** components, uint16_t* count) {
    *text_areas = nullptr;
    *components = nullptr;
    *count = 0;
    ocr_cc_rect* comps = nullptr;
    int n = 0, bands = 0;
    int32_t* band_table = nullptr;
    int rc = clabel_label_components_ex(&comps, &n, inverted, uint16_t(width), uint16_t(height),
                                        uint16_t(bytes_per_line), &bands, &band_table, nullptr, nullptr, 0);
    // Released before rc is looked at, so none of the returns below has to do it.
    ocr_mem_free(band_table, OCR_MEM_HERE);
    // A page without white parts has no reverse text.
    if (rc == 8) return 0;
    if (rc) return int(staged(rc));
    *components = comps;
    *count = uint16_t(n);
    // The caller already holds comps at this point, also when a later step fails, so nothing below
    // frees it.
    if (n < 2) return 0;  // the background alone
    const size_t bytes = size_t(bytes_per_line) * size_t(height);
    // The inverted page is read-only for this function, while clearing the background changes
    // pixels.
    auto* copy = static_cast<uint8_t*>(ocr_mem_malloc(bytes, OCR_MEM_HERE));
    if (!copy) return 1;
    memcpy(copy, inverted, bytes);
    const int largest = ocr_layout_analysis_background_component(comps, n);
    const uint16_t background = comps[largest].label;
    if (ocr_layout_analysis_clear_background(copy, width, height, bytes_per_line, comps, n, largest)) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        return 1;
    }
    // The background carries label 0 only during the segmentation call. Its label is put back
    // before the status is checked, so the caller's array is the same on success and on failure.
    comps[largest].label = 0;
    ocr_image_args args{OCR_IMAGE_WORD(resolution, bytes_per_line), height, copy, OCR_POINT(0, 0),
                        OCR_POINT(width - 1, height - 1), nullptr, 0};
    ocr_text_info info{};
    ocr_object_list areas{};
    ocr_status st = ocrapi_segment_for_layout(&args, uint32_t(mode), &info, 0, text_areas, &areas, 2, 0, comps, n);
    comps[largest].label = background;
    if (st) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        // Nothing segmented on the page without its background: no reverse text.
        return st == (OCR_STAGE_SEGMENTATION | OCR_DETAIL_UNSUPPORTED) || st == (OCR_STAGE_API | OCR_DETAIL_UNSUPPORTED)
                   ? 0
                   : int(st);
    }
    rc = 0;
    for (int i = 0; i < areas.count && rc == 0; ++i) {
        const ocr_layout_object* a = areas.items[i];
        if (!a || a->kind != OCR_KIND_FIGURE) continue;
        int verdict = 0;
        // Judged on the copy without background. The width passed is the full row in pixels,
        // padding included, so that it matches bytes_per_line.
        if ((rc = discriminate_textblock_judge(copy, bytes_per_line * 8, height, a->x1, a->y1, a->x2, a->y2, &verdict)))
            break;
        if (!verdict) continue;
        // A clone is needed because the areas list is freed with its objects below, while reverse
        // outlives this function.
        ocr_layout_object* text = segline_clone_object(a);
        if (!text) {
            rc = 1;
            break;
        }
        text->kind = OCR_KIND_TEXT_BLOCK;
        if ((rc = segline_list_append(reverse, text))) segline_free_object(text);
    }
    segline_free_object_list(&areas);
    ocr_mem_free(copy, OCR_MEM_HERE);
    return rc;
}

int ocr_layout_analysis_distribute_objects(const ocr_object_list* objects, int base_count,
                                           const ocr_cc_rect* containers, const ocr_container_children* children,
                                           ocr_object_list* bases) {
    for (int i = 0; objects && i < objects->count; ++i) {
        const ocr_layout_object* o = objects->items[i];
        if (!o) continue;
        // There is no break after a match: an object goes to as many bases as hold it, each with
        // its own clone, or to none. On failure the clones appended so far stay in bases for the
        // caller.
        for (int j = 0; j < base_count; ++j) {
            if (!in_base(*o, j, containers, children)) continue;
            ocr_layout_object* copy = segline_clone_object(o);
            if (!copy) return 1;
            if (int rc = segline_list_append(&bases[j], copy)) {
                segline_free_object(copy);
                return rc;
            }
        }
    }
    return 0;
}

int ocr_layout_analysis_extract_blocks(const ocr_object_list* areas, ocr_object_list* bases, int base_count,
                                       const ocr_cc_rect* containers, const ocr_container_children* children,
                                       ocr_object_list* text_blocks) {
    for (int i = 0; i < base_count; ++i) {
        ocr_object_list& base = bases[i];
        if (base.count == 0) continue;
        ocr_object_list working{};
        // Cloned anew for each base because add_gutters appends to it; a shared list would let one
        // base's gutters cut the text of the next.
        if (int rc = segline_list_clone_objects(areas, &working)) return rc;
        int rc = add_gutters(base, &working, containers, children, i);
        // Objects are clipped at the page areas and gutters before line extraction, so that no
        // line is built from an object still crossing a separator.
        for (int k = 0; rc == 0 && k < base.count; ++k)
            for (int s = 0; base.items[k] && s < working.count; ++s)
                if (working.items[s]) segline_clip_at_separator(base.items[k], working.items[s]);
        ocr_object_list characters{}, lines{}, blocks{};
        if (rc == 0) {
            segline_extract_args args{&base, &characters, &lines, &blocks, &working, 0, 0};
            rc = segline_extract_text_lines_layout(&args);
            if (rc == 0) {
                rc = segline_list_union(&blocks, text_blocks);
                if (rc == 0) {
                    // After the union the blocks belong to text_blocks. Emptying this list first
                    // keeps the free below from releasing them.
                    segline_list_clear(&blocks);
                } else {  // the blocks stay this list's: none may be left in the caller's
                    for (int k = 0; k < blocks.count; ++k) segline_list_remove(text_blocks, blocks.items[k]);
                }
            }
        }
        segline_free_object_list(&blocks);
        segline_free_object_list(&lines);
        segline_free_object_list(&characters);
        segline_free_object_list(&working);
        // Blocks of the bases finished before the failure remain in text_blocks.
        if (rc) return rc;
    }
    return 0;
}
