// Niblack delta-G thresholding: the exact per-pixel method, the grid method and the
// integer square root they share with table extraction.
//
// Niblack: a pixel is dark below the mean plus k standard deviations of the window around
// it. Delta-G: within the window, the mean of the bright pixels minus the mean of the dark
// ones must reach a minimum, so that flat regions stay white.
#pragma once

#include "win32/types.h"

// Approximations of 16 * sqrt(index), index 0..255: niblack_isqrt reads indexes 4..254.
extern const BYTE niblack_isqrt_table[256];

// Integer square root for variances: exact below 1024, from the table up to 65024 (at index
// (v + 128) >> 8), 255 from 65025 up; 0 for a negative v.
int niblack_isqrt(int v);
// The same, inline for the grid statistics; below 1024 from a table of exact roots.
extern const BYTE* const niblack_small_roots;
inline int niblack_isqrt_inline(int v) {
    if (v < 1024) return v <= 0 ? 0 : niblack_small_roots[v];
    return v <= 65024 ? niblack_isqrt_table[(v + 128) >> 8] : 255;
}

// The exact method for every pixel of the inclusive rectangle x0..x1, y0..y1 of a grey
// image: sets the pixel's bit when black and clears it otherwise. Windows of half-width
// (window - 1) / 2 are clipped to the whole image, not to the rectangle. ratioMin 0 turns
// the ratio test off. BINCORE_OK, or BINCORE_NO_MEMORY when its row sums cannot be
// allocated (the rectangle is then left as it was).
int niblack_deltag_window(const BYTE* grey, int width, int height, int stride, int window, float k, float ratioMin,
                          float deltaMin, BYTE* bitmap, int pitch, int x0, int y0, int x1, int y1);

// The grid method over the whole image: statistics only at grid points `window` apart,
// threshold and contrast interpolated bilinearly in between. Clears height x pitch bytes of
// the bitmap (rows as it comes to them) and sets the black pixels. `reserved` is not read. 0, or 3 when its
// grids cannot be allocated (the bitmap is then white). A window below 1, or an image one
// pixel wide or high, leaves the bitmap white.
int niblack_deltag_grid(const BYTE* grey, int width, int height, int stride, int window, float k, int reserved,
                        float deltaMin, BYTE* bitmap, int pitch);
// The same over a grey working image whose rows are made on demand: the method makes each
// row as it first reads it; rows it never reads stay unmade.
struct BinGrey;
int niblack_deltag_grid(BinGrey* grey, int window, float k, int reserved, float deltaMin, BYTE* bitmap, int pitch);
// With `done`, which the method calls with -1 before its first row and then with each row
// y it asks for, once rows 0 .. y of the bitmap are final (the method writes none of them
// again, and has made grey rows 0 .. y): done returns the next such row to report. A
// consumer of the finished rows takes them while they are still in the cache. Rows the
// method leaves white without running are not reported.
typedef int (*NiblackRowsDone)(void* context, int row);
int niblack_deltag_grid(BinGrey* grey, int window, float k, int reserved, float deltaMin, BYTE* bitmap, int pitch,
                        NiblackRowsDone done, void* context);
#define NIBLACK_GRID_NO_MEMORY 3
