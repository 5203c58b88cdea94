// Text or not for an area filed as a figure: its density, and whether its column or row
// projection rises above its own moving average in runs of regular length. Also the
// nearest-pixel scaler of 1-bit pages to the working resolution.
#pragma once

#include <stdint.h>

// Rows of ceil(width / 8) bytes, 1 black; the rectangle inclusive. *verdict is 1 for text,
// 0 otherwise (and on every early exit, a rectangle outside the image among them).
// 0, or 1 without memory.
int discriminate_textblock_judge(const uint8_t* rows, int width, int height, int left, int top, int right,
                                 int bottom, int* verdict);
// Share of the runs above the curve whose length lies within 2 of the most frequent one
// (the longest such); 0 below 20 entries. 0, or 1 without memory.
int discriminate_textblock_regularity(const uint16_t* projection, int n, double* regularity);
// Half the 20-wide moving average; the first and last ten entries repeat their neighbour.
void discriminate_textblock_smooth(const uint16_t* projection, uint16_t* curve, int n);

// The fixed-point step (1024 = one source pixel per target pixel) for a factor.
int discriminate_textblock_scale_step(double factor);
// 1-bit rows padded to 32 bits. Target pixel (j, i) takes source pixel
// (min(j * s >> 10, w - 1), min(i * s >> 10, h - 1)). 14 when the depths differ (target
// untouched); other depths are left as they are.
int discriminate_textblock_scale_image(const uint8_t* source, int source_width, int source_height, int source_depth,
                                       double factor, uint8_t* target, int target_width, int target_height,
                                       int target_depth);
