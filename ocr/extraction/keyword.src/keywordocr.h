// Characters of the text-pattern image for the keyword and extract-word extraction: boxes
// from connected components, grouped and read one by one into a document result; the
// widened character list of new characters some keyword admits; area numbers.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"
#include "keyword.src/keyword.h"
#include "ocr_cc.h"

// Boxes are read with the engine's recognition exports (zuvo_ocr_text3 and zuvo_ocr_result,
// zuvo_ocr_char4 for near labels). The document options are read by their words: categories
// at +4, the option byte at +8, the reading-mode byte at +9.
ocr_status ocrcharacter(ocr_image_args* image, const void* options, const ocr_text_image_param* param,
                        ocr_document_structure* target, int32_t factor, const uint16_t* codes, int32_t code_count,
                        int near_labels);
int group_boxes_by_gap(ocr_cc_rect* boxes, int count, int horizontal_gap, int vertical_gap);
ocr_status mergenearlabel2(ocr_cc_rect** boxes, int* count, int tolerance);
ocr_status idet_ocr_char(ocr_image_args* image, const ocr_cc_rect* boxes, int count, const void* options,
                         ocr_document_structure* target, const uint16_t* codes, int32_t code_count);
ocr_status idet_ocr_char3(ocr_image_args* image, const ocr_cc_rect* boxes, int count, const void* options,
                          ocr_document_structure* target, const uint16_t* codes, int32_t code_count);
// out: the result's characters, then the admitted new ones (pointers, not owned records).
ocr_status addocrcharacter(int32_t resolution, const ocr_document_structure* result,
                           const ocr_document_structure* fresh, const keyword_list* keywords, ocr_doc_char*** out,
                           int32_t* out_count);
// Numbers the characters whose centre lies in each sub-area, depth first from *counter.
int keyword_number_areas(const ocr_document_structure* result, const ocr_doc_area* area, int32_t* numbers,
                         int32_t* counter);
