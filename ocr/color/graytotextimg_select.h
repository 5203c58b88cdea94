// Text-component selection between the thresholded edge image and the magnified
// binarisation: size, count and contrast filters and the removal of long straight runs.
// 1-bit images have rows of (width + 7) / 8 bytes, most significant bit leftmost.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Drops boxes of size 1, and boxes of size <= size_limit holding <= size_limit black pixels
// with a grey range <= contrast_limit, clearing their rectangles in a copy of the image.
// With pre_clean, black pixels without a black 4-neighbour are not copied. The kept boxes
// form a new list numbered from 1. 0, or 1 when memory runs out (no outputs then).
int graytotextimg_filter_components(const uint8_t* grey, const uint8_t* bits, int width, int height,
                                    const ocr_cc_rect* boxes, uint16_t count, int size_limit, int contrast_limit,
                                    uint8_t** out_bits, ocr_cc_rect** out_boxes, uint16_t* out_count, int pre_clean);

// Clears the long horizontal and vertical runs (ruled lines) inside large boxes, in a copy
// of the image. 0, or 1 when memory runs out (no image then).
int graytotextimg_remove_long_runs(const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                   uint16_t count, double size_factor, double run_factor, uint8_t** out_bits);

// Character codes (Shift-JIS; single bytes as themselves) that are no proof of text: a
// recognised character counts only when its code is not in this table.
#define GRAYTOTEXTIMG_SHAPE_AMBIGUOUS_CODES 366
bool graytotextimg_is_shape_ambiguous(uint16_t code);
const uint16_t* graytotextimg_shape_ambiguous_codes();
