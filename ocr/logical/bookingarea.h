// The overlap measure of the logical-structure steps and the standard character height.
#pragma once

#include "O9ipocrcore.h"
#include "make_params.h"

// Overlap of two rectangles in per mille of each one's own area; always 0.
ocr_status ls_calculate_bookingarea(ocr_point start1, ocr_point end1, ocr_point start2, ocr_point end2,
                                    uint16_t* ratio1, uint16_t* ratio2);
// The same for two rectangles.
inline void ls_rect_shares(const ocr_rect& a, const ocr_rect& b, uint16_t* of_a, uint16_t* of_b) {
    ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(b.left, b.top),
                             OCR_POINT(b.right, b.bottom), of_a, of_b);
}
// Whether two rectangles overlap: each holds some of the other.
inline bool ls_rects_overlap(const ocr_rect& a, const ocr_rect& b) {
    uint16_t of_a = 0, of_b = 0;
    ls_rect_shares(a, b, &of_a, &of_b);
    return of_a && of_b;
}
// Whether two rectangles overlap horizontally (each one's left lies left of the other's
// right) and vertically (likewise with top and bottom).
inline bool ls_columns_overlap(const ocr_rect& a, const ocr_rect& b) { return a.left < b.right && b.left < a.right; }
inline bool ls_rows_overlap(const ocr_rect& a, const ocr_rect& b) { return a.top < b.bottom && b.top < a.bottom; }

// Most frequent height of the confidently recognised characters, at or above a minimum that
// scales with the page resolution, stored in the state's height word. 0x10000 when no
// character counts (the state keeps its height), 0x10001 when memory runs out.
ocr_status ls_estimate_char_height_v1(const ocr_document_input* input, const ocr_document_structure* document,
                                      const ls_params_v1* params, ls_state* state);
// The same from the definition's default attribute block (resolution of its general
// sub-block; minimum height, histogram size and certainty threshold of its string sub-block)
// with the driver's mode. 0x10000 as well when the block or one of those sub-blocks is missing.
ocr_status ls_estimate_char_height_v2(const ocr_document_input* input, const ocr_document_structure* document,
                                      const ls_attribute* defaults, ls_state* state, int32_t mode);

// The shared estimate: resolution R, minimum height h0 at R, histogram size n, certainty
// threshold t; `counts(certainty)` decides whether a character takes part.
ocr_status ls_estimate_char_height(const ocr_document_input* input, const ocr_document_structure* document,
                                   uint32_t r, uint32_t h0, uint32_t n, uint32_t t, int mode, ls_state* state);
