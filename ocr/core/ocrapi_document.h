// Entries of the engine that the colour-document code calls.
#pragma once

#include "O9ipocrcore.h"

// Text blocks of the given characters (fewer than 60001, else 14) on the page, appended to the
// block list; the converted records and the temporary result are freed in every case. The
// first failure is returned.
ocr_status ocrapi_textblock_emf_for_document(const ocr_image_args* image, ocr_doc_char* const* chars, uint32_t count,
                                             BYTE mode, uint32_t* flags, ocr_doc_area* list);
// Frees every block of the list, then its array; count 0, pointer null; 0.
int ocrapi_free_block_list(ocr_doc_area* list);
// Text areas (kind 0) divided into text blocks on the scaled page, followed by the other
// areas; the array is the engine allocator's. 0, 1 on memory failure, or a division failure.
ocr_status ocrapi_divide_color_areas(const ocr_image_args* page, const ocr_result_area* areas, int count,
                                     ocr_result_area** out, int* out_count);
