// Cutting a box out of a 1-bit image (rows of (width + 7) / 8 bytes, most significant bit
// leftmost, 1 black).
#pragma once

#include <stdint.h>

// Rows y1 to y2 and bytes x1 / 8 to x2 / 8 of each row into a fresh buffer (engine allocator,
// released by the caller), the bits left of x1 and right of x2 cleared; the crop is
// (x2 / 8 - x1 / 8 + 1) x 8 pixels wide. 0; 8 when the box is not inside the image; 1 memory.
int x_crop_box(const uint8_t* image, int image_width, int image_height, int x1, int y1, int x2, int y2,
               uint8_t** crop, int* crop_width, int* crop_height);
