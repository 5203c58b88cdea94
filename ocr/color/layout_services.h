// What the colour-document steps use of the layout analysis.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// Text blocks of the records whose flag is not 1 (spaces and full-width spaces get flag 1),
// one area per remaining character appended to the result; 0, 1 memory, 14 inconsistency.
int segline_make_textblocks_from_chars(const ocr_result_char* chars, int count, uint32_t* flags,
                                       ocr_segment_result* result);

// The engine-wide block-joining switch of the segmentation: 1 while reading mode 5, 0 in mode 4.
void segline_set_join_blocks_flag(int32_t value);
int32_t segline_join_blocks_flag();
inline int32_t doc_segment_mode5_flag() { return segline_join_blocks_flag(); }
inline void doc_segment_set_mode5_flag(int32_t value) { segline_set_join_blocks_flag(value); }

// The colour-document recognition pass counter (1 while the page area is recognised).
int32_t recognizedocument_colour_pass_count();
// The layout analysis of the colour segmentation.
ocr_status ocr_layout_analysis_run(const ocr_document_input* input, const void* param, ocr_document_structure** out);
