// Area matchers: which characters of a page rectangle form the datum (or item keyword) a
// pattern describes. The rectangle is given as two packed points in page pixels and taken
// into the text image by f; the given characters are in text-image coordinates. The
// result is a correspondence table, released by the caller with vda_freecorrespondtable
// (also when the count is 0 and the table null).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ext_core_services.h"
#include "logical/word_extract.h"
#include "vda_answers.h"

// Chain matcher over the similarity matrix.
ocr_status matching_area_regular_expression(ocr_image_args* image, const void* options, ocr_point start,
                                            ocr_point end, ocr_doc_char* const* chars, int32_t char_count,
                                            const ext_data_label* labels, int32_t label_count, vda_scale f,
                                            vda_correspond** table, int32_t* count);
// Lattice matcher.
ocr_status ltc_matching_area_regular_expression(ocr_image_args* image, const void* options, ocr_point start,
                                                ocr_point end, ocr_doc_char* const* chars, int32_t char_count,
                                                const ext_data_label* labels, int32_t label_count, vda_scale f,
                                                vda_correspond** table, int32_t* count);
// Chain matcher of a plain item text; the area is read restricted to its codes only when
// restricted is not 0.
ocr_status matching_area_item(ocr_image_args* image, const void* options, ocr_point start, ocr_point end,
                              ocr_doc_char* const* chars, int32_t char_count, const char* item, vda_scale f,
                              vda_correspond** table, int32_t* count, int32_t restricted);

// True when any label text holds a character other than '*'.
bool vda_labels_literal(const ext_data_label* labels, int32_t label_count);
// The search rectangle in the text image: from the first text-image pixel of start to the last
// one of end, the end clipped to the image's region.
ocr_rect vda_search_rect(const ocr_image_args* image, ocr_point start, ocr_point end, vda_scale f);
