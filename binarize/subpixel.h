// Sub-pixel stages: a coarse 1-bit map at the input resolution is refined against the grey
// image at a resolution s times finer. Cells are the squares between four neighbouring
// pixels; the output is (s (w - 1) + 1) x (s (h - 1) + 1) pixels, rows of
// ((W + 31) / 32) * 4 bytes, allocated zero-filled by the caller. A cell's sub-step (u, v)
// lands on output pixel (x s + u + 1, y s + v + 1), so row 0 and column 0 stay white.
//
// Every stage returns SUBPIXEL_OK, SUBPIXEL_RANGE for a parameter out of range (the output
// is then left white) or SUBPIXEL_NO_MEMORY when its own buffers cannot be allocated.
#pragma once

#include <stdint.h>

#include "win32/types.h"

#define SUBPIXEL_OK 0
#define SUBPIXEL_RANGE 1
#define SUBPIXEL_NO_MEMORY 3

// The up-scaled size of a w x h image: false when s < 1 or a side does not fit in an int.
bool subpixel_size(int w, int h, int s, int64_t* W, int64_t* H);

// Cells touching a black coarse pixel only: a local Otsu threshold t and deviation sigma over
// the window / 2 neighbourhood of the cell's upper-left pixel (clipped to the image), and
// black where sigma k + t exceeds the bilinear sample. window <= 1: SUBPIXEL_RANGE, outputs
// not written.
int subpixel_otsu(const BYTE* grey, int stride, const BYTE* coarse, int w, int h, int coarsePitch, int window,
                  double k, int s, BYTE* out, int* W, int* H, int* pitch);

// Cells touching a black coarse pixel only: a Niblack threshold at each corner from the
// statistics of the up-sampled window around it (see tsub_threshold), and black where the
// bilinear interpolation of grey - threshold is at most -1. window <= 1 or a pair that
// tsub_coefficients rejects: SUBPIXEL_RANGE (W, H and pitch are written unless window <= 1).
int subpixel_tsub_niblack(const BYTE* grey, int stride, const BYTE* coarse, int w, int h, int coarsePitch,
                          int window, double k, int s, BYTE* out, int* W, int* H, int* pitch);

// The whole image up-sampled bilinearly (integer samples), then the grid Niblack delta-G on
// it with the stage's window (in up-sampled pixels), k, delta minimum and reserved value.
// The coarse map is not consulted. window <= 1: SUBPIXEL_RANGE; SUBPIXEL_NO_MEMORY also when
// the grid method cannot allocate its grids.
int subpixel_niblack_fast(const BYTE* grey, int stride, int w, int h, int window, float k, float deltaMin,
                          int reserved, int s, BYTE* out, int* W, int* H, int* pitch);

// A new grey image (h x stride bytes, released by the caller through the engine allocator)
// in which every black coarse pixel holds the weighted mean of the black pixels of its 3x3
// neighbourhood, itself with weight 5 and the others 1. BINCORE_OK or BINCORE_NO_MEMORY.
int smooth_dark_pixels(const BYTE* grey, const BYTE* coarse, int w, int h, int stride, int coarsePitch,
                       BYTE** result);

// What the TSub threshold of any pixel needs of (s, window, k). The statistic is evaluated in
// closed form from integer weight sums of the input pixels, never from the up-sampled window.
struct TSUBCOEFFS {
    int s = 0;
    int window = 0;
    int half = 0;       // (window - 1) / 2 samples on each side of the centre
    double k = 0.0;
    double sampleScale = 0.0;  // s^2 * window^2: the sum of s^2-scaled samples over this is the mean
    double squareScale = 0.0;  // s^4 * window^2, likewise for the mean of squares
};

// SUBPIXEL_OK, or SUBPIXEL_RANGE when s < 1, the window is even or below 2 s, k is NaN, or
// s^2 * window exceeds 2^18 (beyond that the exact integer sums would not fit a double's
// mantissa).
int tsub_coefficients(int s, int window, double k, TSUBCOEFFS* coeffs);

// The threshold at input pixel (x, y): the window x window samples of the up-sampled image
// centred on (s x, s y) (the bilinear interpolation of the input, real-valued; samples
// outside the image take the value of the nearest edge sample), their mean mu and variance
// v = mean of squares - mu^2 (0 when not positive), in double precision, and
// T = trunc(sqrt(v) k + mu), saturated to the int range. Returns 0.
int tsub_threshold(const BYTE* grey, int w, int h, int stride, int s, int window, double k, const TSUBCOEFFS& coeffs,
                   int x, int y, int* T);

// One axis of the closed form: the weights that the samples centre - half .. centre + half,
// clamped to 0 .. s (n - 1), give input line p: `a` = sum of the samples' interpolation
// weights (each s times the real weight), `aa` = sum of their squares, `pair` = sum of the
// products of the weights of lines p and p + 1.
struct TsubAxisWeights {
    int64_t a;
    int64_t aa;
    int64_t pair;
};
TsubAxisWeights tsub_axis_weights(int s, int half, int64_t centre, int n, int64_t p);
// The input lines that the samples reach: first .. last.
void tsub_axis_lines(int s, int half, int64_t centre, int n, int* first, int* last);
// The threshold from the closed-form sums (s^2-scaled samples, and their squares).
int tsub_threshold_of(int64_t sum, int64_t squares, const TSUBCOEFFS& coeffs);

// Block Otsu: the Otsu threshold and deviation of each whole blockSize x blockSize block
// (row-major into the two tables, w / blockSize x h / blockSize entries), and the blocks whose
// deviation exceeds stdMin thresholded into the coarse map (black where grey < threshold).
// Columns and rows beyond the last whole block stay as they are. A block size below 1 has no
// whole block.
void blkotsu_coarse_map(const BYTE* grey, int w, int h, int stride, int blockSize, int stdMin, int* thresholds,
                        int* deviations, BYTE* coarse, int coarsePitch);
// The number of whole blocks across and down (0 for a block size below 1).
void blkotsu_block_counts(int w, int h, int blockSize, int* across, int* down);
