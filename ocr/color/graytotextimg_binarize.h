// Magnified binarisation of the kept component boxes of a grey page: each box gets its own
// Otsu threshold, polarity, stroke width and window, then a global or a local (sub-pixel
// Niblack) decision per magnified sample.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Otsu threshold T of the box; *bright / *dark receive T blended toward each class mean.
int graytotextimg_box_thresholds(const uint8_t* grey, int stride, int x1, int y1, int x2, int y2, double blend,
                                 int* bright, int* dark);

// Mean run length of the 0/1 map over rows and columns, narrowed twice to the short runs.
float graytotextimg_stroke_width(const uint8_t* map, int bw, int bh, int* no_estimate, int* error);

// Local window side (odd, at least 7 and 2m + 1) from the stroke width.
int graytotextimg_window_size(int m, float stroke, double window_scale);
// True when the box is decided against its global threshold rather than local ones.
bool graytotextimg_takes_global_path(int n, int m, int bw, int bh);

// Every box into the caller's text image (rows of ((W + 31) / 32) x 4 bytes); bits are only
// set. W = m (width - 1) + 1, H = m (height - 1) + 1. 0, or 1 when memory runs out.
int graytotextimg_binarize_boxes(const uint8_t* grey, int width, int height, double blend, int m,
                                 const ocr_cc_rect* boxes, uint16_t count, double window_scale, double niblack_k,
                                 uint8_t* text_image, int* out_width, int* out_height);

// One box into a new image of (x2 - x1) m + 1 by (y2 - y1) m + 1 pixels, rows of
// (W' + 7) / 8 bytes. 0, or 1 when memory runs out (no image then).
int graytotextimg_binarize_box(const uint8_t* grey, int width, int height, double blend, int m,
                               const ocr_cc_rect& box, double window_scale, double niblack_k, uint8_t** image,
                               int* out_width, int* out_height);
