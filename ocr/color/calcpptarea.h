// Slide areas of a printed handout: rectangles of 4:3 proportions found among the
// components of two edge images of a grey page and of their complements, each with the
// lean of its left, right and top borders.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"

// The whole search. Rows of the grey page are (width + 3) & ~3 bytes when `padded` is 1,
// else width bytes. The four arrays come from the engine allocator (all null with a count
// of 0) and are released with calcpptarea_end. 0, 1 (memory), a labeller code, 2 for a null
// pointer or 14 for a width or height outside 1..65535.
ocr_status calcpptarea_find(const uint8_t* grey, int32_t width, int32_t height, int32_t padded, ocr_rect** areas,
                            float** left_slopes, float** right_slopes, float** top_slopes, uint16_t* count);
// Frees the four arrays when the count is not 0; always 0.
ocr_status calcpptarea_end(ocr_rect* areas, float* left_slopes, float* right_slopes, float* top_slopes,
                           uint16_t count);

// The records whose box has slide proportions, in their order, in a new list (null when
// none). 0 or 1 (memory).
int calcpptarea_select_slides(int page_width, int page_height, const ocr_cc_rect* components, int count,
                              ocr_cc_rect** slides, uint16_t* slide_count);

// Left, right and top slopes of the inclusive box (x1, y1)-(x2, y2) on a 1-bit image of
// `width` pixels a row (rows of (width + 7) / 8 bytes, most significant bit leftmost).
// 0, 1 (memory) or 9 (the box leaves the image); on failure the slopes are not written.
int calcpptarea_border_slopes(const uint8_t* bits, int width, int height, int value, int x1, int y1, int x2, int y2,
                              float* left_slope, float* right_slope, float* top_slope);

// The slope of n border distances by the vote of 200 slopes -0.100 .. 0.099 (0 without a
// majority); distances of 0 or below, and the first one, do not vote. 0 or 1 (memory).
int calcpptarea_fit_slope(int n, const int32_t* distances, float* slope);

// From (x, y) stepping by `direction` (+1 or -1) along the row or column: pixels of value v
// are passed until one of the other value has been seen; *distance receives the distance of
// the next pixel of value v, or -1 when there is none within max_distance or before the
// image ends. 0, or 9 when (x, y) is outside the image.
int calcpptarea_scan_row(const uint8_t* bits, int width, int height, int value, int max_distance, int direction,
                         int x, int y, int32_t* distance);
int calcpptarea_scan_column(const uint8_t* bits, int width, int height, int value, int max_distance, int direction,
                            int x, int y, int32_t* distance);
