// Shared keyword helpers: the deep copy, the layout areas over a rectangle, the characters in
// a keyword's area and Shift-JIS codes.
#include <string.h>

#include "bookingarea.h"
#include "keyword_records.h"
#include "logical_alloc.h"

namespace {

// Helpers that work on a keyword and its surroundings on the page; they keep no state and do not
// call one another. Copying builds a complete second keyword or leaves the target untouched. The
// two page searches compare rectangles through ls_rect_shares against fixed or candidate-given
// thresholds, and set their results to empty before they check their arguments.
constexpr int32_t kMaxCollected = 2000;
constexpr int32_t kDefaultCharShare = 700;

// Bytes from 0xA0 to 0xDF stand alone, the range where Shift-JIS has its half-width katakana.
bool lead_byte(uint8_t b) { return b >= 0x80 && (b < 0xA0 || b >= 0xE0); }


// Differences up to 19 count as near, 20 does not.
int near(int a, int b) { return (a > b ? a - b : b - a) < 20; }

// The bytes are copied as they are, so T must hold nothing that needs a copy of its own. An empty
// source is a success and leaves a null pointer.
template <class T>
bool copy_array(T*& to, const T* from, int32_t n) {
    to = nullptr;
    if (!from || n <= 0) return true;
    to = LS_ALLOC(T, n);
    if (!to) return false;
    memcpy(to, from, sizeof(T) * size_t(n));
    return true;
}

// The character share of an item keyword's candidate (relation block word 20).
int32_t char_share_min(const ls_keyword* k) {
    const ls_meta_logical_item* item = k->item_group ? k->item_group->candidate.item : nullptr;
    // A missing, zero or negative value gives the default share of 700.
    const int32_t v = item && item->attributes.position ? item->attributes.position->f21 : 0;
    return v > 0 ? v : kDefaultCharShare;
}

}  // namespace

// The bytes 0x82 0xA0 0x41 give the two codes 0x82A0 and 0x0041. The codes array needs room for
// length entries, the case where every byte stands alone.
ocr_status ls_sjis_to_codes(const uint8_t* bytes, uint16_t* codes, uint16_t length, uint16_t* count) {
    uint16_t n = 0;
    for (uint32_t i = 0; bytes && codes && i < length; ++i) {
        if (lead_byte(bytes[i])) {
            // A lead byte at the very end has no second byte and is dropped.
            if (i + 1 >= length) break;
            codes[n++] = uint16_t(bytes[i] << 8 | bytes[i + 1]);
            ++i;
        } else {
            codes[n++] = bytes[i];
        }
    }
    if (count) *count = n;
    return 0;
}

ocr_status ls_keyword_deep_copy(const ls_keyword* s, ls_keyword* t) {
    if (!s || !t) return 0x10000u;
    ls_keyword k = *s;
    // The owned pointers are cleared before anything is allocated, so that a release after a
    // failure reaches only the new copies and not the arrays of the source. Pointers not cleared
    // here, such as item_group and data_group, stay shared with the source.
    k.chars = nullptr;
    k.char_values = k.part_marks = k.char_marks = nullptr;
    k.area_matrices = nullptr;
    k.table_groups = nullptr;
    k.areas = nullptr;
    k.area_cells = nullptr;
    bool ok = true;
    if (s->chars && s->num > 0) {
        ok = (k.chars = LS_ALLOC(ls_keyword_char*, s->num)) != nullptr;
        // Null characters keep their place as null, so indexes into chars mean the same in both
        // keywords.
        for (int32_t i = 0; ok && i < s->num; ++i)
            if (s->chars[i]) {
                ok = (k.chars[i] = LS_ALLOC(ls_keyword_char, 1)) != nullptr;
                if (ok) *k.chars[i] = *s->chars[i];
            }
    }
    ok = ok && copy_array(k.char_values, s->char_values, s->num);
    ok = ok && copy_array(k.part_marks, s->part_marks, s->part_mark_count);
    ok = ok && copy_array(k.char_marks, s->char_marks, s->char_mark_count);
    if (s->area_count > 0) {
        ok = ok && copy_array(k.area_matrices, s->area_matrices, s->area_count);
        ok = ok && copy_array(k.table_groups, s->table_groups, s->area_count);
        ok = ok && copy_array(k.areas, s->areas, s->area_count);
        ok = ok && copy_array(k.area_cells, s->area_cells, s->area_count);
    }
    if (!ok) {
        // Nothing of a failed copy stays.
        if (k.chars) k.num = s->num;
        ls_free_keyword_contents(&k);
        return 0x10001u;
    }
    *t = k;
    return 0;
}

ocr_status ls_find_overlapping_areas(const ocr_document_structure* doc, ocr_rect* area, const ocr_doc_block*** out,
                                     int32_t* count) {
    if (out) *out = nullptr;
    if (count) *count = 0;
    if (!doc || !area || !out || !count) return 0x10000u;
    const ocr_doc_area* page = doc->root;
    const uint32_t n = page && page->blocks ? page->block_count : 0;
    if (!n) return 0;
    // One entry per block is enough, since each block is listed at most once. The list goes to the
    // caller when at least one block is found.
    const ocr_doc_block** listed = LS_ALLOC(const ocr_doc_block*, n);
    if (!listed) return 0x10001u;
    int32_t k = 0;
    // It starts inverted, so the first corner block sets all four edges.
    ocr_rect corner_union{0xFFFF, 0xFFFF, 0, 0};
    bool any_corner = false;
    const ocr_rect r = *area;
    for (uint32_t i = 0; i < n; ++i) {
        const ocr_doc_block* b = page->blocks[i];
        if (!b) continue;
        uint16_t a = 0, l = 0;
        ls_rect_shares(r, b->rect, &a, &l);
        const ocr_rect& q = b->rect;
        if (l > 500) {
            listed[k++] = b;
            // Two edges that meet in a corner must both be near. For an area at left 100 and top
            // 200, a block at 115 and 190 shares the corner, one at 120 and 190 does not.
            const bool corner = (near(q.left, r.left) && near(q.top, r.top)) ||
                                (near(q.right, r.right) && near(q.top, r.top)) ||
                                (near(q.left, r.left) && near(q.bottom, r.bottom)) ||
                                (near(q.right, r.right) && near(q.bottom, r.bottom));
            if (corner) {
                any_corner = true;
                if (q.left < corner_union.left) corner_union.left = q.left;
                if (q.top < corner_union.top) corner_union.top = q.top;
                if (q.right > corner_union.right) corner_union.right = q.right;
                if (q.bottom > corner_union.bottom) corner_union.bottom = q.bottom;
            }
        } else if (a > 900 && l < 500) {
            listed[k++] = b;
        }
    }
    // The caller's rectangle is replaced by the union of the corner blocks alone, so it can shrink
    // as well as grow.
    if (any_corner && corner_union.right && corner_union.bottom) *area = corner_union;
    // No match gives a null list with count 0 and status 0.
    if (!k) {
        LS_FREE(listed);
        listed = nullptr;
    }
    *out = listed;
    *count = k;
    return 0;
}

ocr_status ls_collect_area_chars(const ocr_document_structure* doc, const ls_keyword* k, int32_t* count) {
    if (count) *count = 0;
    if (!doc || !k || !count) return 0x10000u;
    int32_t n = 0;
    if (k->item_group) {
        const int32_t share = char_share_min(k);
        for (uint32_t i = 0; doc->chars && i < doc->char_count; ++i) {
            const ocr_doc_char* c = doc->chars[i];
            if (!c || !c->block) continue;
            uint16_t inside = 0;
            ls_rect_shares(c->rect, k->area, &inside, nullptr);
            if (inside <= share) continue;
            bool own = false;
            // Page characters that overlap one of the keyword's own are left out here, because the
            // last loop counts the own characters and they would otherwise count twice.
            for (int32_t j = 0; !own && k->chars && j < k->num; ++j) {
                if (!k->chars[j]) continue;
                uint16_t x = 0, y = 0;
                ls_rect_shares(c->rect, k->chars[j]->rect, &x, &y);
                own = x && y;
            }
            if (own) continue;
            // The 2001st page character ends the search with status 1, and *count is still 0 then
            // because it is written only at the end.
            if (++n > kMaxCollected) return 1;
        }
    }
    for (int32_t j = 0; k->chars && j < k->num; ++j) {
        const ls_keyword_char* c = k->chars[j];
        // An own character with any edge at 0 is not counted.
        if (c && c->rect.left && c->rect.top && c->rect.right && c->rect.bottom) ++n;
    }
    *count = n;
    return 0;
}
