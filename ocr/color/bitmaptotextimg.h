// Colour pages to text images: the page split into a grey and two colour-difference planes,
// candidate boxes from the stroke edges of two planes, their selection, and each kept box
// binarised on the plane that separates it best.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"

// Fills the three packed planes (width x |height| bytes each, zeroed by the caller) from a
// 1, 4, 8 or 24-bit bitmap; rows keep their storage order. False for other depths.
bool bitmaptotextimg_fill_planes(const BITMAPINFOHEADER* header, const uint8_t* bits, uint8_t* grey,
                                 uint8_t* red_blue, uint8_t* green_blue);

// Destination pixel (x, y) = source pixel (x g, y g).
void bitmaptotextimg_subsample(const uint8_t* source, int width, int height, uint8_t* destination, int dw, int dh,
                               int g);

// A box of the reduced page (factor g) on the full page of width x height.
void bitmaptotextimg_enlarge_box(ocr_cc_rect* box, int g, int width, int height);

// Drops single-pixel boxes, and boxes below the size limit holding at most that many black
// pixels whose three planes all vary by at most the contrast limit (their rectangle cleared
// in a copy of the image). 0, or 1 when memory runs out (no outputs then).
int bitmaptotextimg_filter_components(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue,
                                      const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                      uint16_t count, int size_limit, int contrast_limit, uint8_t** out_bits,
                                      ocr_cc_rect** out_boxes, uint16_t* out_count, int unused);

// The export's body: reduction factor (1, or 2) for the candidate search and the worker
// count of the stroke-edge step.
ocr_status bitmaptotextimg_convert(const BITMAPINFOHEADER* header, const uint8_t* bits, uint32_t flags,
                                   ocr_text_image_param param, uint8_t* text_image, int reduction, int workers);
// The colour-document variant: no reduction, stroke edges on the calling thread with the
// frame check, edge-assisted box binarisation when the selector is non-zero.
ocr_status bitmaptotextimg_convert_document(const BITMAPINFOHEADER* header, const uint8_t* bits, uint32_t flags,
                                            ocr_text_image_param param, uint8_t* text_image, int edge_selector,
                                            int resolution, int frame_check);
