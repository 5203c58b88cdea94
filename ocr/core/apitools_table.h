// Table result assembly: the table bridge's cells and rules as line and box records, text of
// every cell appended cell by cell, and the boxes regrouped per table.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "tablefigure_records.h"

// Line words before linking: -1 none, else the index of the first character or box.
inline intptr_t apitools_line_word(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The region end clamped into the image (stored back), the request's two trailing words
// cleared, and the layout values of the region.
void apitools_table_region(ocr_image_args* request, const BYTE** first, int32_t* image_width, int32_t* region_width,
                           int32_t* region_height);
// 0, 1 memory, or the bridge's code.
int apitools_table_recognize(ocr_result* result, ocr_text_info* info, const ocr_image_args* request,
                             const BYTE* first, int image_width, int region_width, int region_height, ocr_point start);
// 0, or 1 on memory failure (result and summary released).
int apitools_table_cell_results(const ocr_table_entry* tables, int table_count, int cell_total, int rule1_total,
                                int rule2_total, ocr_result* result, ocr_text_info* info, int dx, int dy);
// Reads one cell with the text export and appends its characters and boxes to the running
// result: 0, 1 memory, or the low half of a failing status. *first_box is -1 without boxes.
int apitools_run_cell_text(const ocr_image_args& cell, const ocr_recog_options& options, ocr_result* running,
                           int32_t* first_char, int32_t* first_box, uint32_t* char_total, BYTE* direction);
// Reads one cell of the page (box in page pixels, inclusive) from a copy of just its pixels
// whose rules along its four sides are blanked, so that neither the next rule in a shared
// byte nor the cell's own frame reaches the recogniser; appends as apitools_run_cell_text,
// characters and boxes in page pixels. 0, 1 memory, or the low half of a failing status.
int apitools_read_cell(const ocr_image_args& page, const ocr_rect& box, const ocr_recog_options& options,
                       ocr_result* running, int32_t* first_char, int32_t* first_box, uint32_t* char_total,
                       BYTE* direction);
// Blanks the rules along the four sides of a 1-bit image (rows of stride bytes, 1 black):
// from each side inwards, within limit pixels, the rows or columns that are at least 80 %
// black, with white ones before the first of them passed over.
void apitools_blank_cell_rules(BYTE* bits, int width, int height, int stride, int limit);
// 1, or 0 on memory failure (result unchanged).
int apitools_table_regroup_boxes(ocr_result* result);
// 0, 0x10001, or the language step's code.
ocr_status apitools_table_language_pass(ocr_result* result, ocr_text_info* info, const ocr_recog_options* options,
                                        int language_module);
