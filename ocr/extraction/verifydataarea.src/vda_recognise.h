// Re-recognition of single boxes for the data-area matching, and the similarity matrix of the
// chain matcher built from it.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"
#include "ext_core_services.h"

// Recognises one box of the text image into out's candidates, certainty and boxes; the
// options record is read by its words (categories at +4, option byte at +8). A code list
// restricts the reading. The image's region is restored on every return.
ocr_status vda_ocr_char3(ocr_image_args* image, const ocr_rect* box, const void* options, ocr_doc_char* out,
                         const uint16_t* codes, int32_t code_count);

// Recognises a rectangle of text into new character records (real characters only). A
// rejected rectangle gives status 0, an empty array and count 0. The region is restored.
ocr_status vda_ocr_text3(ocr_image_args* image, const ocr_rect* rect, const void* options, ocr_doc_char*** chars,
                         int32_t* count, const uint16_t* codes, int32_t code_count);

// True for the first codes that are line ends and separators of a reading.
bool vda_is_separator(uint16_t code);
// The other-width form of a code: full width for a single byte, half width above.
uint16_t vda_other_width(uint16_t code);
// The box a character is read again in: its character box horizontally, its line box
// vertically, clipped into s.
ocr_rect vda_clipped_box(const ocr_doc_char* c, const ocr_rect& s);
// The code list a position is read restricted to: its codes, a single code together with its
// other width (once when they are equal). The list's length; list points into pair or codes.
int32_t vda_position_codes(const uint16_t* codes, int32_t count, uint16_t pair[2], const uint16_t** list);

// Similarities [position][restricted character]: 1.0 perfect, 0 impossible.
ocr_status vda_make_d1dc(ocr_image_args* image, const void* options, ocr_doc_char* const* d, int32_t n,
                         ocr_doc_char* const* c, int32_t c_count, uint16_t* const* codes, const int32_t* code_counts,
                         int32_t position_count, const ocr_rect* s, double*** matrix);
void vda_free_matrix(double** matrix, int32_t position_count);
