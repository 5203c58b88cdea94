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

// Grows a data area sideways over the page's characters that plausibly belong to it (spread
// factor s scales the gap allowed per character), never over another data area, a character
// of the lines above or below, a cell border, a non-text block or an item area. out receives
// the grown area (the record's own when it meets another data area). 0, or 0x10001 with the
// area unchanged.
ocr_status vda_setarea(const ls_char_info* record, float s, const ocr_document_structure* doc,
                       const ls_logical_tree* tree, ocr_rect* out);

// Walks of a page's layout tree (areas listing blocks, table blocks listing their cell
// areas), depth first, pruned at areas that do not meet the target. find: the box of the last
// area visited. widen: the box of the last one visited that is not inside current. Both start
// at the root's box; visits counts the areas entered below the root.
int vda_find_block(const ocr_doc_area* root, const ocr_rect* target, ocr_rect* out, int32_t* visits);
int vda_widen_block(const ocr_doc_area* root, const ocr_rect* target, const ocr_rect* current, ocr_rect* out,
                    int32_t* visits);
