// Keyword-driven extraction: where a keyword's label stands, which number, date or company
// name belongs to it, the keyword and value blocks, and the driver. Directions are 0 left,
// 1 right, 2 above, 3 below: where the value lies from the label. The document's character
// list is the widened list of the keyword loop; area numbers hold one entry per character.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "keyword.src/keyword.h"

// ---- Word matching and area results.
ocr_status keyword_estimate_label_matches(const ocr_document_structure* doc, int32_t resolution, keyword_def* k,
                                          const int32_t* area_numbers);
ocr_status numbersegmentation(int32_t resolution, const ocr_document_structure* doc, keyword_def* k,
                              const keyword_value_def* v, number_table* numbers, const int32_t* area_numbers);
ocr_status keyword_link_numbers(int32_t resolution, keyword_def* k, const number_table* numbers);
ocr_status keyword_check_number_gap(const ocr_document_structure* doc, keyword_def* k, const number_table* numbers);
ocr_status keyword_keep_nearest_direction(keyword_def* k, const number_table* numbers);
ocr_status keyword_keep_best_ratio(keyword_def* k, const number_table* numbers);
ocr_status setwordmatchingresult(const keyword_def* k, int32_t divisor, ocr_document_structure* doc, int32_t* count);
ocr_status setarearesult(const keyword_def* k, const number_table* numbers, int32_t divisor,
                         ocr_document_structure* doc, int32_t* count);
ocr_status setdummyresult(ocr_document_structure* doc, int32_t kind, int32_t n);

// ---- Date and company value blocks.
ocr_status keyword_extract_dates(int32_t resolution, const ocr_document_structure* doc, keyword_def* k,
                                 keyword_value_def* v, const int32_t* area_numbers);
ocr_status keyword_estimate_value_label_matches(const ocr_document_structure* doc, int32_t resolution, keyword_def* k,
                                                const int32_t* area_numbers);
ocr_status keyword_link_value_patterns(int32_t resolution, keyword_def* k, const keyword_value_def* v);
ocr_status keyword_check_value_gap(const ocr_document_structure* doc, keyword_def* k, const keyword_value_def* v);
ocr_status keyword_keep_nearest_value_direction(keyword_def* k, const keyword_value_def* v);
ocr_status keyword_keep_topmost_value(const keyword_def* k, keyword_value_def* v);
ocr_status keyword_extract_companies(int32_t resolution, const ocr_document_structure* doc, keyword_def* k,
                                     keyword_value_def* v, const int32_t* area_numbers);
ocr_status keyword_keep_rightmost_value(keyword_value_def* v);
ocr_status setdatesegmentationresult(const keyword_value_def* v, int32_t divisor, ocr_document_structure* doc,
                                     int32_t* count);

// ---- The driver.
// The export's body: image is the address of an ocr_bitmap_image pointer, options the
// document options, result the address of the caller's document result (may hold null).
ocr_status ocr_extract_keyword(void* image, void* options, void* result);
// Detail of the first fault (0 valid); the copies are full size (28 and 40 bytes).
int32_t ocr_extract_keyword_check_args(const ocr_bitmap_image* const* image, const void* options,
                                       ocr_bitmap_image* image_copy, uint32_t* options_copy);
// The reduction factor of the page (1 to 200 dpi, 2 to 400, 3 above) into *factor, and the
// resolution the keyword steps scale their distances by: the reduced resolution times it.
int32_t ocr_extract_keyword_reduction(int32_t resolution, int32_t* factor);
void ocr_extract_keyword_scale_rect(ocr_rect* rect, int32_t factor, int32_t width, int32_t height);
ocr_status drivenextracttextblock(ocr_document_structure** result, ocr_document_structure** fresh,
                                  int32_t resolution);
ocr_status addnewcharsdomain(ocr_document_structure* result, int32_t first_block);
ocr_status setresultrootdomain(int32_t count, ocr_document_structure* result);

// The keyword file the driver reads from the current folder.
#define KEYWORD_FILE_NAME "mitsumori_keyword.txt"
