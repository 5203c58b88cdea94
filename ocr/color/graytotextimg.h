// Grey pages to text images: edge components, their selection and the magnified
// binarisation of the kept boxes; the parameters from the page resolution.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"

// Labels the 8-connected components of a 1-bit image (rows of (width + 7) / 8 bytes): 0 with
// the list (an empty image gives an empty list), or the labeller's code.
int graytotextimg_label(const uint8_t* bits, int width, int height, ocr_cc_rect** boxes, uint16_t* count);
// Merges overlapping boxes of the list in place (corners only; the count shrinks). 0, -1 when
// the merge array cannot be had, else the merge's own code.
int graytotextimg_merge_in_place(ocr_cc_rect* boxes, uint16_t* count);

// Text-image sizes of a width x height page at magnification m.
inline int32_t graytotextimg_text_width(int width, int m) { return (width - 1) * m + 1; }
inline int32_t graytotextimg_text_height(int height, int m) { return (height - 1) * m + 1; }
inline size_t graytotextimg_text_row(int width, int m) { return size_t((int64_t(width - 1) * m + 32) >> 5) * 4; }

ocr_status graytotextimg_extract_text_para(uint32_t resolution, int32_t width, int32_t height,
                                           ocr_text_image_param* param, int32_t* text_width, int32_t* text_height,
                                           int32_t* text_size);
// grey rows of (width + 3) & ~3 bytes.
ocr_status graytotextimg_convert(const uint8_t* grey, int32_t width, int32_t height, uint32_t flags,
                                 ocr_text_image_param param, uint8_t* text_image);
