// Box helpers of the area setting: the box-size test of the memo-image matching and the
// selection of characters inside a rectangle.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ext_core_services.h"

// 1 when a box holding a characters, b of them flagged, is wide enough for them and enough of
// them are flagged; the two words between are not read.
int ltc_check_box_size(int32_t a, int32_t b, int32_t unused1, int32_t unused2, int32_t left, int32_t top,
                       int32_t right, int32_t bottom);

// Copies of the characters whose centre (character box horizontally, line box vertically) lies
// inside the rectangle, sorted by left edge. The line box is the record's second box.
ocr_status vda_makechars2(const ocr_rect* rect, ocr_doc_char* const* chars, int32_t count, ocr_doc_char*** out,
                          int32_t* out_count);
// Frees records made by the verification (each, then the array).
void vda_freechars(ocr_doc_char** chars, int32_t count);
