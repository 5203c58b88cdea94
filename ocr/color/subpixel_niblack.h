// Niblack thresholds (mean + k x deviation) over an n x n window of the bilinearly magnified
// image, computed from weights on the few source pixels under the window.
#pragma once

#include <stdint.h>

#define SUBPIXEL_NIBLACK_MAX_REACH 64  // source pixels from the centre a window may reach

struct subpixel_niblack_param {
    int32_t magnification;
    int32_t window;
    double k;
    // Weights along one axis for the source offsets -reach..reach (index + reach): of the
    // pixel itself, of its square and of its product with the next offset, summed over the
    // window's magnified samples.
    int32_t reach;
    int64_t linear[2 * SUBPIXEL_NIBLACK_MAX_REACH + 1];
    int64_t square[2 * SUBPIXEL_NIBLACK_MAX_REACH + 1];
    int64_t cross[2 * SUBPIXEL_NIBLACK_MAX_REACH + 1];
};

// 0, or 14 when n <= 1, m <= 0, n is even, n < 2m or the window reaches too far.
int subpixel_niblack_prepare(subpixel_niblack_param* p, int m, int n, double k);

// The kernels take the record by reference (it is large); each writes the threshold at
// source pixel (x, y). Near the border, coordinates are clamped, and a product with a
// right, lower or diagonal neighbour past the last column or row counts 255 x 255.
int subpixel_niblack_threshold(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                               int y, int32_t* out);
// Integer closed forms for m = 3 and n = 7, 9, 11, 13; 14 (nothing written) otherwise.
int subpixel_niblack_threshold_3x(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                                  int y, int32_t* out);
// Integer closed form for m = 6, n = 13; 14 otherwise.
int subpixel_niblack_threshold_6x13(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p,
                                    int x, int y, int32_t* out);
int subpixel_niblack_dispatch(const uint8_t* grey, int width, int height, const subpixel_niblack_param& p, int x,
                              int y, int32_t* out);
