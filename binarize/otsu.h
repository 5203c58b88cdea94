// Otsu kernels over inclusive rectangles of 8-bit grey images.
#pragma once

#include "win32/types.h"

// The Otsu threshold 0..255 of the rectangle: callers make grey < threshold black, so 0
// leaves everything white.
int otsu_rect_threshold(const BYTE* grey, int stride, int x0, int y0, int x1, int y1);
// The same threshold, and the rectangle's grey standard deviation (truncated) in *stdOut.
int otsu_rect_stats(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, int* stdOut);
// Sets the bitmap's bits of the rectangle where grey < t and clears them elsewhere; the
// pixels outside the rectangle keep their value.
void otsu_fill_rect(const BYTE* grey, int stride, int x0, int y0, int x1, int y1, int t, BYTE* bitmap, int pitch);
