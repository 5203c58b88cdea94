/*
 * Classifies the areas of table cells by where their text lies and links the others to heading
 * areas above and to the left. celltagging_color_tag_cells checks the whole list, then takes one
 * cell at a time: it gives the areas fresh tags, classifies them and walks between them along
 * shared frame lines. The walks read the kinds that classify set on neighbouring areas, so a cell
 * has to be classified completely before its links are made. Links and name or value records hang
 * from the area's tag.
 */
#include "celltagging_color.h"

#include <algorithm>

#include "core_services.h"

namespace {

constexpr int kItemArea = 3;
constexpr int kMaxHeaders = 5;
constexpr int32_t kNoLinks = 2;  // attribute bit: left out of the linking
constexpr int kSpanSlack = 10;
constexpr int kTallerBy = 20;
constexpr int kTextLength = 257;

// The values index ocr_doc_area::frames, so their order must match that array.
enum side { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

// Two missing rules count as the same line, so areas without rules on their facing sides can still
// be neighbours; a single missing rule matches nothing.
bool same_line(const ocr_doc_rule* a, const ocr_doc_rule* b) {
    if (!a || !b) return !a && !b;
    return a == b || a->id == b->id;
}
bool meets(const ocr_doc_area* a, side sa, const ocr_doc_area* b, side sb) {
    return same_line(a->frames[sa], b->frames[sb]);
}

bool is_item(const ocr_doc_area* a) { return a->extra && a->extra->kind == kItemArea; }

bool skipped_code(uint16_t c) { return c == 10 || c == 11 || c == 12 || c >= 0xFFFD; }

// One cell's areas with the walks along their frame lines.
struct cell_walks {
    ocr_doc_area* const* areas;
    int32_t n;

    // Returns the first match in array order, not the nearest. An area visited earlier can come up
    // again, so the walks limit themselves to n steps to be sure of ending.
    template <class Pred>
    ocr_doc_area* first(const ocr_doc_area* start, const ocr_doc_area* current, Pred pred) const {
        for (int32_t i = 0; i < n; ++i) {
            ocr_doc_area* a = areas[i];
            if (!a || a == start || a == current) continue;
            if (pred(a)) return a;
        }
        return nullptr;
    }
    template <class Pred>
    bool any(Pred pred) const {
        for (int32_t i = 0; i < n; ++i)
            if (areas[i] && pred(areas[i])) return true;
        return false;
    }

    // Stores headings nearest first; out needs room for kMaxHeaders entries. The first loop climbs
    // areas with the same left and right lines until a run of headings ends: heading, heading,
    // plain stores two and returns. If the column ends on a heading or had none, the second loop
    // continues from the topmost area with wider ones.
    void column_headers(ocr_doc_area* x, ocr_doc_area** out) const {
        int count = 0;
        bool recorded = false, ended_on_item = false;
        ocr_doc_area* cur = x;
        for (int32_t step = 0; step < n; ++step) {
            ocr_doc_area* next = first(x, cur, [&](const ocr_doc_area* a) {
                return meets(a, kBottom, cur, kTop) && meets(a, kLeft, cur, kLeft) && meets(a, kRight, cur, kRight);
            });
            if (!next) break;
            cur = next;
            if (is_item(next)) {
                if (count < kMaxHeaders) out[count++] = next;
                recorded = true;
                ended_on_item = true;
            } else {
                ended_on_item = false;
                if (recorded) break;
            }
        }
        if (recorded && !ended_on_item) return;
        // Headings spanning several columns above.
        for (int32_t pass = 0; pass < n; ++pass) {
            ocr_doc_area* c = first(x, cur, [&](const ocr_doc_area* a) {
                return meets(a, kBottom, cur, kTop) && int(a->rect.right) >= int(cur->rect.right) - kSpanSlack &&
                       int(a->rect.left) <= int(cur->rect.left) + kSpanSlack;
            });
            if (!c || !is_item(c)) break;
            // Areas directly below have to share the left and right lines of c; a box that merely
            // overlaps the column ends the search.
            const bool left = any([&](const ocr_doc_area* a) { return meets(a, kTop, c, kBottom) && meets(a, kLeft, c, kLeft); });
            const bool right =
                any([&](const ocr_doc_area* a) { return meets(a, kTop, c, kBottom) && meets(a, kRight, c, kRight); });
            if (!left || !right) break;
            cur = c;
            if (count < kMaxHeaders) out[count++] = c;
        }
    }

    // Unlike the upward walk, this one continues to the row's left end after the headings stop,
    // because the taller ones are sought from there; closed only ends the storing. Going left,
    // heading, plain, heading stores just the first.
    void row_headers(ocr_doc_area* x, ocr_doc_area** out) const {
        int count = 0;
        bool recorded = false, closed = false;
        ocr_doc_area* cur = x;
        for (int32_t step = 0; step < n; ++step) {
            ocr_doc_area* next = first(x, cur, [&](const ocr_doc_area* a) {
                return meets(a, kRight, cur, kLeft) && meets(a, kTop, cur, kTop) && meets(a, kBottom, cur, kBottom);
            });
            if (!next) break;
            cur = next;
            if (is_item(next)) {
                if (!closed && count < kMaxHeaders) out[count++] = next;
                recorded = true;
            } else if (recorded) {
                closed = true;
            }
        }
        // Taller headings to the left.
        for (int32_t pass = 0; pass < n; ++pass) {
            // Taken anew in each pass, so heights have to grow by 20 each time: 30, then at least
            // 50, then at least 70.
            const int height = int(cur->rect.bottom) - int(cur->rect.top);
            ocr_doc_area* c = first(x, cur, [&](const ocr_doc_area* a) {
                return meets(a, kRight, cur, kLeft) && int(a->rect.bottom) >= int(cur->rect.bottom) - kSpanSlack &&
                       int(a->rect.top) <= int(cur->rect.top) + kSpanSlack &&
                       int(a->rect.bottom) - int(a->rect.top) >= height + kTallerBy;
            });
            if (!c) break;
            cur = c;
            // Plain areas and headings beyond the limit are stepped over, not taken as the end.
            if (!is_item(c) || count >= kMaxHeaders) continue;
            const bool top = any([&](const ocr_doc_area* a) { return meets(a, kLeft, c, kRight) && meets(a, kTop, c, kTop); });
            const bool bottom =
                any([&](const ocr_doc_area* a) { return meets(a, kLeft, c, kRight) && meets(a, kBottom, c, kBottom); });
            if (top && bottom) out[count++] = c;
        }
    }
};

template <class T>
T** new_record(ocr_doc_area* area) {
    T** array = COLOR_ALLOC(T*, 1);
    T* record = COLOR_ALLOC(T, 1);
    char* text = COLOR_ALLOC(char, kTextLength);
    // Either all three allocations are kept or none, so callers test one pointer.
    if (!array || !record || !text) {
        COLOR_FREE(array);
        COLOR_FREE(record);
        COLOR_FREE(text);
        return nullptr;
    }
    record->cell = area;
    record->text = text;
    record->box = area->rect;
    array[0] = record;
    return array;
}

ocr_rect make_box(int left, int top, int right, int bottom) {
    return ocr_rect{uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom)};
}

// Kind, name and value of one area from the box of its text.
int classify(ocr_doc_area* area) {
    ocr_cell_tag* tag = area->extra;
    bool any = false;
    int g = 0xFFFF, f = 0xFFFF, e = 0, h = 0;
    for (uint32_t b = 0; area->blocks && b < area->block_count; ++b) {
        const ocr_doc_block* block = area->blocks[b];
        if (!block || block->kind != 0) continue;
        for (uint32_t i = 0; block->chars && i < block->char_count; ++i) {
            const ocr_doc_char* c = block->chars[i];
            if (!c) continue;
            any = true;
            if (skipped_code(c->candidates[0].code)) continue;
            const ocr_rect& r = c->rect;
            if (!(r.right - r.left + 1 > 3 || r.bottom - r.top + 1 > 3)) continue;
            g = std::min(g, int(r.left));
            f = std::min(f, int(r.top));
            e = std::max(e, int(r.right));
            h = std::max(h, int(r.bottom));
        }
    }
    if (!any) {
        tag->kind = 0;
        if (!(tag->names = celltagging_color_new_name(area))) return 1;
        tag->name_count = 1;
        return 0;
    }
    const int x1 = area->rect.left, y1 = area->rect.top, x2 = area->rect.right, y2 = area->rect.bottom;
    const int W = x2 - x1 + 1, H = y2 - y1 + 1;
    // For an area from 0 to 299, the text has to start at 199 or before and end at 100 or after;
    // rows follow the same rule.
    if (3 * (x2 - g) >= W && 3 * (e - x1) >= W && 3 * (y2 - f) >= H && 3 * (h - y1) >= H) {
        tag->kind = kItemArea;
        if (!(tag->values = celltagging_color_new_value(area))) return 1;
        tag->value_count = 1;
        tag->values[0]->kind = 2;
        return 0;
    }
    tag->kind = 1;
    if (!(tag->names = celltagging_color_new_name(area))) return 1;
    tag->name_count = 1;
    if (!(tag->values = celltagging_color_new_value(area))) return 1;
    tag->value_count = 1;
    ocr_item_name* name = tag->names[0];
    ocr_item_value* value = tag->values[0];
    const int L = std::max(g - x1 + 1, 0), R = std::max(x2 - e + 1, 0);
    const int T = std::max(f - y1 + 1, 0), B = std::max(y2 - h + 1, 0);
    // Compares the larger gaps relative to height and width, cross-multiplied in 64 bits because
    // the products can pass 32. In a 300 x 60 area at the origin, text at (210, 10)-(290, 50)
    // gives L = 211, R = 10, T = 11, B = 10; 3300 < 12660 cuts it left from right. The name gets
    // the blank columns 0 to 209, the value 210 to 299 with the text.
    if (int64_t(W) * std::max(T, B) < int64_t(H) * std::max(L, R)) {
        if (R < L) {
            name->box = make_box(x1, y1, g - 1, y2);
            value->box = make_box(g, y1, x2, y2);
            value->kind = 0;
        } else {
            name->box = make_box(e + 1, y1, x2, y2);
            value->box = make_box(x1, y1, e, y2);
            value->kind = 3;
        }
    } else {
        value->kind = 1;
        if (B >= T) {
            name->box = make_box(x1, h + 1, x2, y2);
            value->box = make_box(x1, y1, x2, h);
        } else {
            name->box = make_box(x1, y1, x2, f - 1);
            value->box = make_box(x1, f, x2, y2);
        }
    }
    return 0;
}

}  // namespace

ocr_item_name** celltagging_color_new_name(ocr_doc_area* area) { return new_record<ocr_item_name>(area); }
ocr_item_value** celltagging_color_new_value(ocr_doc_area* area) { return new_record<ocr_item_value>(area); }

// With records false, the tag and its two arrays go but the records they list stay allocated.
// Clearing extra makes a second call harmless.
void celltagging_color_free_tag(ocr_doc_area* area, bool records) {
    ocr_cell_tag* tag = area ? area->extra : nullptr;
    if (!tag) return;
    for (int32_t i = 0; records && tag->names && i < tag->name_count; ++i)
        if (ocr_item_name* r = tag->names[i]) {
            COLOR_FREE(r->buffer1);
            COLOR_FREE(r->buffer2);
            COLOR_FREE(r->text);
            COLOR_FREE(r);
        }
    for (int32_t i = 0; records && tag->values && i < tag->value_count; ++i)
        if (ocr_item_value* r = tag->values[i]) {
            COLOR_FREE(r->text);
            COLOR_FREE(r);
        }
    COLOR_FREE(tag->names);
    COLOR_FREE(tag->values);
    COLOR_FREE(tag);
    area->extra = nullptr;
}

int celltagging_color_tag_cells(int32_t count, ocr_doc_cell* const* cells, int32_t flag) {
    (void)flag;
    for (int32_t k = 0; cells && k < count; ++k) {
        // The whole list is checked before any tag changes. A cell without areas is accepted when
        // its flags are not 0.
        const ocr_doc_cell* c = cells[k];
        if (!c) continue;
        if (c->area_count > kCellTaggingAreaLimit || (c->flags == 0 && (!c->areas || c->area_count == 0))) return 14;
    }
    for (int32_t k = 0; cells && k < count; ++k) {
        ocr_doc_cell* c = cells[k];
        if (!c || !c->areas) continue;
        for (uint32_t i = 0; i < c->area_count; ++i) {
            ocr_doc_area* a = c->areas[i];
            if (!a) continue;
            // The old tag goes first, so a failed allocation leaves extra null.
            celltagging_color_free_tag(a, false);
            if (!(a->extra = COLOR_ALLOC(ocr_cell_tag, 1))) return 1;
        }
        for (uint32_t i = 0; i < c->area_count; ++i)
            if (c->areas[i] && classify(c->areas[i])) return 1;
        const cell_walks walks{c->areas, int32_t(c->area_count)};
        for (uint32_t i = 0; i < c->area_count; ++i) {
            ocr_doc_area* a = c->areas[i];
            // Headings get no links themselves. An area with the kNoLinks bit starts no walk but
            // can still be recorded as a heading for others, as the walks do not test the bit.
            if (!a || is_item(a) || (a->attribute & kNoLinks)) continue;
            walks.column_headers(a, a->extra->column_headers);
            walks.row_headers(a, a->extra->row_headers);
        }
    }
    return 0;
}
