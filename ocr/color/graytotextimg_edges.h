// Edge images of the grey page and their Otsu threshold: the first stage of the text-image
// conversion. Images are 8-bit with packed rows (stride = width); edge images keep their
// border rows and columns at 0.
#pragma once

#include <stdint.h>

// Five-point cross median (centre, above, below, left, right); border pixels are copied.
int graytotextimg_median_cross(const uint8_t* grey, int width, int height, uint8_t** out);
// The median for the rows y (1 <= y < height - 1) with (y + share) % shares == 0, inner columns
// only, into an image the caller allocated; the border copy is done once apart.
int graytotextimg_median_cross_rows(const uint8_t* grey, int width, int height, uint8_t* out, int share, int shares);
void graytotextimg_median_cross_border(const uint8_t* grey, int width, int height, uint8_t* out);

// Whole-image edge filters: 0, or 1 when memory runs out. *out receives a new image.
int graytotextimg_sobel_magnitude(const uint8_t* grey, int width, int height, uint8_t** out, void* unused);
int graytotextimg_sobel_balanced(const uint8_t* grey, int width, int height, uint8_t** out, void* unused);
int graytotextimg_sobel_sum(const uint8_t* grey, int width, int height, uint8_t** out, void* unused);
int graytotextimg_sobel_suppressed(const uint8_t* grey, int width, int height, uint8_t** out, void* unused);
int graytotextimg_sobel_anisotropy(const uint8_t* grey, int width, int height, uint8_t** out, void* unused);

// The same values for the rows y (1 <= y < height - 1) with (share + y) % shares == 0, written
// into an image the caller allocated; workers sharing one image each write only their rows.
int graytotextimg_sobel_magnitude_rows(const uint8_t* grey, int width, int height, uint8_t* out, int share, int shares);
int graytotextimg_sobel_balanced_rows(const uint8_t* grey, int width, int height, uint8_t* out, int share, int shares);
int graytotextimg_sobel_sum_rows(const uint8_t* grey, int width, int height, uint8_t* out, int share, int shares);
int graytotextimg_sobel_suppressed_rows(const uint8_t* grey, int width, int height, uint8_t* out, int share, int shares);

// Otsu threshold of the image's histogram (every 250th pixel on images above 100000 pixels).
// When both timing pointers are given they receive the milliseconds spent.
int graytotextimg_edge_threshold(const uint8_t* image, int width, int height, float* ms_histogram, float* ms_threshold);

// 1-bit image, rows of (width + 7) / 8 bytes, MSB leftmost, bit set where value >= threshold.
int graytotextimg_threshold_image(const uint8_t* image, int width, int height, int threshold, uint8_t** out);

// The square-root table of the magnitude filter, indexed by (s + 128) / 256.
const uint8_t* graytotextimg_sqrt_table();

// Otsu over a normalised 256-bin histogram: the first k with the largest between-class
// variance (0 when every variance is 0); *best receives that variance.
int graytotextimg_otsu(const float* histogram, double* best);
