// Edge strength of grey images: the 3x3 Sobel magnitude and a half-pixel gradient that
// measures the step between a pixel and its right and lower neighbours. Scaled values are
// the magnitude times 0.16, truncated (at most 182 for 8-bit input).
#pragma once

#include "win32/types.h"

// A new zero-filled map of height x stride bytes (released by the caller through the engine
// allocator) holding the scaled Sobel strength of every pixel with all eight neighbours in
// the image; the one-pixel border stays 0. BINCORE_OK or BINCORE_NO_MEMORY.
int sobel_edge_map(const BYTE* grey, int width, int height, int stride, BYTE** map);
// One pixel's scaled strength; the pixel must have all eight neighbours in the image.
int sobel_edge_at(const BYTE* grey, int x, int y, int stride, BYTE* value);
int sobel_edge_half_at(const BYTE* grey, int x, int y, int stride, BYTE* value);

// The unscaled magnitudes, truncated. The columns left and right of x are given, so that a
// caller can stand the edge column in for a missing neighbour; rows y - 1 and y + 1 must
// exist.
int sobel_magnitude(const BYTE* grey, int xl, int x, int xr, int y, int stride);
int sobel_half_magnitude(const BYTE* grey, int xl, int x, int xr, int y, int stride);
