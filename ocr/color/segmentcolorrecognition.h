// Reading one block of a colour document with the binary recogniser (on the page's 1-bit
// rows, or on a text image of the block for grey and colour pages), the characters mapped
// back into page coordinates, and their sizes settled per text line.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"

// The fields of the document-call options that the block reading uses.
struct segmentcolorrecognition_options_view {
    uint32_t categories;
    BYTE recogniser_option;
    BYTE reading_mode;
};
segmentcolorrecognition_options_view segmentcolorrecognition_read_options(const void* params);

ocr_status segmentcolorrecognition_recognize_block(const BYTE* binary_page, const ocr_document_input* input,
                                                   const void* params, ocr_doc_block* block, int kind);
// 1 on success, 0 on failure (nothing left allocated). *made is set when the rows of the
// image arguments were made here and belong to the caller.
int segmentcolorrecognition_prepare_block_image(ocr_image_args* args, ocr_recog_options* options,
                                                ocr_text_info* info, const BYTE* binary_page,
                                                const ocr_document_input* input, const void* params,
                                                const ocr_doc_block* block, ocr_point* offset, int* scale,
                                                bool* made);
// The page's 1-bit rows (width + 7) / 8 bytes each, top row first, 1 black, the bits past
// the width 0; null when memory runs out.
BYTE* segmentcolorrecognition_binary_rows(const BITMAPINFOHEADER* dib);
// The conversion settings of a block's text image: the parameters (k 0 at magnification 1,
// else 0.1) and the reduction of the candidate search (2 from 330 dpi on).
void segmentcolorrecognition_text_image_settings(int resolution, int width, int height, ocr_text_image_param* param,
                                                 int32_t* text_height, int32_t* text_size, int* reduction);
// Magnification (at least 1), or -1; args receives the text image (the caller frees it).
int segmentcolorrecognition_make_text_image(ocr_image_args* args, const BITMAPINFOHEADER* dib, ocr_point start,
                                            ocr_point end, int resolution);
ocr_rect segmentcolorrecognition_map_rect(ocr_rect rect, ocr_point offset, int scale);
void segmentcolorrecognition_free_result_arrays(ocr_result* result);
int segmentcolorrecognition_is_plain_mode(const ocr_recog_options* options);

// The request of the character-cutting library.
struct segmentcolorrecognition_line_image {
    const BYTE* bits;
    uint16_t width, height, bytes_per_line, zero, resolution, resolution2;
};
struct segmentcolorrecognition_line_request {
    uint16_t corners[8];
    uint32_t reserved;
    segmentcolorrecognition_line_image* image;
    uint32_t constant;
    uint16_t one;
    uint16_t categories;
    uint16_t reserved2;
    uint16_t direction;
    const uint16_t* codes;
    uint32_t code_count;
    uint16_t category_high, category_low;
    uint16_t option;
    uint32_t last_word;
};
void segmentcolorrecognition_make_line_params(const ocr_image_args* args, const ocr_recog_options* options,
                                              segmentcolorrecognition_line_request* request, const uint16_t* codes,
                                              uint32_t code_count);

// ---- Character sizes.
// 1, or 0 when memory runs out (the block's lines as they were).
int segmentcolorrecognition_make_lines(ocr_doc_block* block, int vertical);
// Frees the block's lines (not their characters) and empties the list.
void segmentcolorrecognition_free_lines(ocr_doc_block* block);
ocr_doc_line* segmentcolorrecognition_make_line(ocr_doc_block* block, int vertical, ocr_doc_char** first,
                                                uint32_t count);
int segmentcolorrecognition_is_alnum_line(const ocr_doc_line* line);
void segmentcolorrecognition_group_line_sizes(uint32_t count, ocr_doc_line** lines, int vertical);
double segmentcolorrecognition_mean_line_size(ocr_doc_line* const* group, uint32_t count);
int segmentcolorrecognition_update_line_sizes(ocr_doc_block* block);

ocr_status segmentcolorrecognition_charsize_estimation(const ocr_document_input* input, const void* params,
                                                       ocr_document_structure** out);
