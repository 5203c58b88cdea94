// Layout objects from the area lists, rules and thin components of segmentation, from nest
// boxes, and from drawn characters.
#include <stdint.h>

#include <initializer_list>

#include "segline_text.h"

namespace {

using obj = ocr_layout_object;

// One object into the all-objects list and an equal one into the typed list.
int make_twice(uint16_t kind, int x1, int y1, int x2, int y2, ocr_object_list* all, ocr_object_list* typed) {
    // Each list gets an object of its own, so changing or removing one leaves its twin alone. A
    // null list is skipped.
    for (ocr_object_list* list : {all, typed}) {
        if (!list) continue;
        obj* o = segline_new_object_with_box(kind, OCR_STATE_ATTACHED, OCR_DIR_NONE, uint16_t(x1), uint16_t(y1),
                                             uint16_t(x2), uint16_t(y2));
        if (!o) return 1;
        if (segline_list_append(list, o)) {
            // The list did not take the object, so it is still ours to free. If the typed list
            // fails, the twin already in the all-objects list stays there.
            segline_free_object(o);
            return 1;
        }
    }
    return 0;
}

void whole_page(obj* o, int w, int h) {
    // Box corners are inclusive, so the last column and row are w - 1 and h - 1. With limit and
    // space both the full page, the object starts out unrestricted until separators clip it.
    ocr_layout_box page{0, 0, uint16_t(w - 1), uint16_t(h - 1)};
    o->limit = page;
    o->space = page;
}

}  // namespace

int segline_make_objects_from_areas(const segline_area_lists* areas, const segline_rule_list* rules,
                                    const segline_cc_rect* thin, int thin_count, ocr_object_list* all,
                                    ocr_object_list* figures, ocr_object_list* tables, ocr_object_list* rule_objects,
                                    ocr_object_list* framed, ocr_object_list* thin_lines, int w, int h) {
    if (areas) {
        struct {
            int pair;
            ocr_object_list* typed;
        } sources[] = {{0, tables}, {2, figures}, {3, framed}};
        // Pair 1 is not read. The order of the sources also fixes the order in the all-objects
        // list: tables, figures, framed areas, then rules and thin lines.
        for (const auto& s : sources) {
            const segline_area_pair& p = areas->pairs[s.pair];
            if (!p.boxes) continue;
            for (int i = 0; i < p.count; ++i) {
                const segline_area_box& b = p.boxes[i];
                // Framed areas carry their sides in the low four bits of the kind: sides of 0x35
                // add 0x05. Code that tests for framed objects has to allow for these bits.
                uint16_t kind = s.pair == 0 ? uint16_t(OCR_KIND_TABLE)
                                : s.pair == 2 ? uint16_t(OCR_KIND_FIGURE)
                                              : uint16_t(OCR_KIND_FRAMED | (b.sides & 0x0F));
                if (make_twice(kind, b.x1, b.y1, b.x2, b.y2, all, s.typed)) return 1;
            }
        }
    }
    if (rules && rules->rules) {
        for (int i = 0; i < rules->count; ++i) {
            const segline_rule_segment& r = rules->rules[i];
            // Orientation 4 marks a horizontal rule; any other value is treated as vertical.
            if (r.orientation == 4) {
                // Rules near the top or bottom edge are left out. With h = 1000, y1 must be at
                // least 41 and y2 at most 959. Vertical rules get the same test against the left
                // and right edges.
                if (r.y1 > 40 && r.y2 < h - 40 && make_twice(OCR_KIND_HRULE, r.x1, r.y1, r.x2, r.y2, all, rule_objects))
                    return 1;
            } else if (r.x1 > 40 && r.x2 < w - 40 &&
                       make_twice(OCR_KIND_VRULE, r.x1, r.y1, r.x2, r.y2, all, rule_objects)) {
                return 1;
            }
        }
    }
    for (int i = 0; thin && i < thin_count; ++i) {
        const segline_cc_rect& c = thin[i];
        // Thin components are tested against the top and bottom margin alone, as horizontal rules
        // are.
        if (c.y1 > 40 && c.y2 < h - 40 && make_twice(OCR_KIND_THIN_LINE, c.x1, c.y1, c.x2, c.y2, all, thin_lines))
            return 1;
    }
    return 0;
}

int segline_make_text_area_objects(const segline_cc_rect* nest, int count, int w, int h, const ocr_object_list* all,
                                   ocr_object_list* text_areas) {
    if (!text_areas) return 0;
    for (int i = 0; nest && i < count; ++i) {
        const segline_cc_rect& b = nest[i];
        // One side has to differ by more than 2: a box of 3 x 3 pixels is dropped, one of 1 x 4 is
        // kept.
        if (!(b.x2 - b.x1 > 2 || b.y2 - b.y1 > 2)) continue;
        obj* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, OCR_DIR_NONE, b.x1, b.y1, b.x2, b.y2);
        if (!o) return 1;
        whole_page(o, w, h);
        if (segline_list_append(text_areas, o)) {
            segline_free_object(o);
            return 1;
        }
    }
    // Each text area is clipped against every object of the full list, which narrows the page-wide
    // limits set above. It covers the areas already in the list before this call as well.
    for (int i = 0; all && i < text_areas->count; ++i)
        for (int k = 0; k < all->count; ++k)
            if (text_areas->items[i] && all->items[k]) segline_clip_at_separator(text_areas->items[i], all->items[k]);
    return 0;
}

int segline_make_char_objects(const ocr_result_char* chars, int count, int w, int h, const ocr_image_args* region,
                              const ocr_object_list* separators, ocr_object_list* out) {
    if (!out || !region) return 0;
    if (count < 0) count = 0;
    for (int i = 0; chars && i < count; ++i) {
        const ocr_result_char& rc = chars[i];
        uint16_t code = rc.candidates[0].code;
        // Records whose first candidate has one of these two codes yield no object, so object
        // positions and record indices drift apart; mark keeps the index.
        if (code == 0x0020 || code == 0x8140) continue;
        // Points are packed with x in the low and y in the high 16 bits, and the fitted rectangle
        // comes back in the same form.
        uint32_t in[2] = {uint32_t(rc.box.left) | uint32_t(rc.box.top) << 16,
                          uint32_t(rc.box.right) | uint32_t(rc.box.bottom) << 16};
        uint32_t fit[2] = {0, 0};
        segline_fit_rect_around_hints(region, in, fit);
        int x1 = fit[0] & 0xFFFF, y1 = fit[0] >> 16, x2 = fit[1] & 0xFFFF, y2 = fit[1] >> 16;
        // Drops a result of a single point, which also covers a fit left at its initial zeros.
        if (x1 == x2 && y1 == y2) continue;
        int sx = region->start & 0xFFFF, sy = region->start >> 16;
        x1 -= sx, x2 -= sx, y1 -= sy, y2 -= sy;
        // A rectangle before the region start would wrap: hold it at the region's edge.
        if (x1 < 0) x1 = 0;
        if (y1 < 0) y1 = 0;
        // With a region start of 100, x 90..130 becomes -10..30 and is held at 0..30, but x 40..80
        // becomes -60..-20: x1 is raised to 0, x2 stays negative, and the character is dropped
        // here.
        if (x2 < x1 || y2 < y1) continue;
        obj* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, OCR_DIR_NONE, uint16_t(x1),
                                             uint16_t(y1), uint16_t(x2), uint16_t(y2));
        if (!o) return 1;
        // Ties the object to its source record; the steps below take care to preserve it.
        o->mark = int16_t(i);
        whole_page(o, w, h);
        if (segline_list_append(out, o)) {
            segline_free_object(o);
            return 1;
        }
    }
    int rc = segline_resolve_overlaps(out);
    if (rc) return rc;
    for (int i = 0; i < out->count; ++i) {
        obj* o = out->items[i];
        o->spacing_a = uint16_t(o->mark);  // the record index, kept over the removal
        // mark now serves as the keep flag for the removal: 0 for a box that is flat in either
        // direction. This is stricter than the earlier test, which drops a box flat in both.
        o->mark = (o->x1 == o->x2 || o->y1 == o->y2) ? 0 : 1;
    }
    if (segline_list_remove_marked(out, 0)) return 1;
    // Puts the record index back into mark and clears the borrowed field, so that later passes see
    // no leftover spacing.
    for (int i = 0; i < out->count; ++i) {
        obj* o = out->items[i];
        o->mark = int16_t(o->spacing_a);
        o->spacing_a = 0;
    }
    // Clipping comes last, so it is spent on the surviving characters alone.
    for (int i = 0; separators && i < out->count; ++i)
        for (int k = 0; k < separators->count; ++k)
            if (separators->items[k]) segline_clip_at_separator(out->items[i], separators->items[k]);
    return 0;
}
