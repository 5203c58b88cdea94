// Window thresholds of the colour per-box binarisation: Niblack (or the plain mean when k is
// 0) over a square window at the plane's own resolution, from summed-area tables over the box
// and a margin of half a window.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct bitmaptotextimg_window_param {
    int32_t magnification;
    int32_t window;  // side in text-image pixels, odd
    double k;
};

// m = 1: pre-fills the box's text-image bits from the candidate cells of B (bw x bh bytes),
// then keeps the bits that pass the window threshold. Text image rows are
// ((width + 31) / 32) x 4 bytes. 0, 14 when m is not positive, 1 when memory runs out.
int bitmaptotextimg_local_binarize(const uint8_t* plane, int width, int height, const bitmaptotextimg_window_param* p,
                                   int x1, int y1, int x2, int y2, uint8_t* text_image, const uint8_t* B,
                                   int inverted);

// Over a work area (first pixel, size, row stride): the box's first/last column and row
// inside it, and the box's first text-image pixel (tx, ty) in a text image of `row` bytes.
int bitmaptotextimg_window_niblack(const uint8_t* area, int aw, int ah, int stride,
                                   const bitmaptotextimg_window_param* p, int bx1, int bx2, int by1, int by2,
                                   uint8_t* text_image, int tx, int ty, size_t row, int inverted, int tiled);
int bitmaptotextimg_window_mean(const uint8_t* area, int aw, int ah, int stride, const bitmaptotextimg_window_param* p,
                                int bx1, int bx2, int by1, int by2, uint8_t* text_image, int tx, int ty, size_t row,
                                int inverted);

// m > 1: D(x - x1, y - y1) = pixel - threshold for every box pixel whose B value is 1 or 2
// (D is bw x bh, zeroed by the caller). 0, or 1 when memory runs out.
int bitmaptotextimg_window_differences(const uint8_t* plane, int width, int height,
                                       const bitmaptotextimg_window_param* p, int x1, int y1, int x2, int y2,
                                       int16_t* D, const uint8_t* B, int deviation);

// Window of the differences in plane pixels: half side H, side I, margin v, ring fraction f
// (1/1024, 0 for an exact window) and area A (1/1024 plane pixels).
void bitmaptotextimg_window_geometry(int m, int n, int* H, int* I, int* v, int* f, int* A);
