// Shared pieces of the post-correction sources: the thread record's words, box ratios, the
// stroke count of a bitmap box and the list operations of the correction steps.
#pragma once

#include <stdint.h>

#include "charpost.h"
#include "globaldata.h"
#include "line_records.h"

namespace charpost_detail {

inline ocr_thread_data* thread_of(const ocr_work_area* work) {
    return work && work->thread ? work->thread : globaldata_get();
}
inline uint32_t category_of(const ocr_work_area* work) {
    const ocr_thread_data* t = thread_of(work);
    return t ? t->category_mask : 0;
}
inline uint16_t option_of(const ocr_work_area* work) {
    const ocr_thread_data* t = thread_of(work);
    return t ? t->option_flags : 0;
}
inline uint16_t prev_code(const ocr_work_area* work) { return work ? work->charpost_prev_code : 0xFFFF; }
inline uint16_t gbk_prev_code(const ocr_work_area* work) { return work ? work->charpost_gbk_prev_code : 0xFFFF; }
inline bool gbk_mode() { return (ocr_encoding_mode & OCR_ENCODING_GBK) != 0; }

inline bool in(uint32_t c, uint32_t lo, uint32_t hi) { return c >= lo && c <= hi; }

// Black box and cell box, inclusive.
struct boxes {
    int32_t bx1, by1, bx2, by2;
    int32_t cx1, cy1, cx2, cy2;
};
inline boxes boxes_of(const int16_t* black, const int16_t* cell) {
    return {black[0], black[1], black[2], black[3], cell[0], cell[1], cell[2], cell[3]};
}
inline boxes boxes_of(const ocr_char_node* n) {
    return {n->x,        n->y,       n->x + n->width - 1, n->y + n->height - 1,
            n->ref_left, n->ref_top, n->ref_right,        n->ref_bottom};
}

struct ratios {
    float h, w, x, y, s, t;
};
// Extents and offsets as unsigned 32-bit values divided in float; 0 over a zero denominator.
inline float quotient(uint32_t a, uint32_t b) { return b ? float(a) / float(b) : 0.0f; }
inline ratios ratios_of(const boxes& b, int size) {
    const uint32_t cw = uint32_t(b.cx2 - b.cx1 + 1), ch = uint32_t(b.cy2 - b.cy1 + 1);
    ratios r;
    r.h = quotient(uint32_t(b.by2 - b.by1 + 1), ch);
    r.w = quotient(uint32_t(b.bx2 - b.bx1 + 1), cw);
    r.x = quotient(uint32_t(b.bx1 - b.cx1), cw);
    r.y = quotient(uint32_t(b.by1 - b.cy1), ch);
    r.s = quotient(cw, uint32_t(size));
    r.t = quotient(ch, uint32_t(size));
    return r;
}

// Mean number of black runs crossed by the black box's columns from its top to its bottom
// row; negative when no column of the box lies in the bitmap.
float stroke_average(const uint8_t* bitmap, int bitmapWidth, const boxes& b);

// Entries up to and including the last whose code is not 0.
int used_entries(const ocr_cand_entry* list, int n);
// Puts `code` at the head of the first `n` entries (growing the list by one when it is not
// full) with the score the correction gives a new head.
void insert_head(ocr_cand_entry* list, int n, uint16_t code);
// Removes entry i of n; the last becomes (0, 0xFFFF).
void remove_at(ocr_cand_entry* list, int n, int i);
// Index of the first entry whose code is neither 0 nor 0xFFFE; -1 when none.
int first_valid(const ocr_cand_entry* list, int n);

// The first candidate after the head whose code is one of the two; null when none.
inline const ocr_cand_entry* find_later(const ocr_cand_entry* list, int n, uint16_t a, uint16_t b) {
    for (int i = 1; i < n; ++i)
        if (list[i].code == a || list[i].code == b) return &list[i];
    return nullptr;
}
// The brace rule's test: the alternative scored below factor x the head's score.
inline bool scored_below(const ocr_cand_entry* alt, const ocr_cand_entry* head, float factor) {
    return alt && float(alt->distance) < factor * float(head->distance);
}

}  // namespace charpost_detail
