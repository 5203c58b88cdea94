// Ink colours reconstructed from a sub-pixel coverage map, so that thin or anti-aliased
// strokes do not come out paler than they are; and the colour of one rectangle for the
// colour-addition entry.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "colorpalette.h"

enum { kCoverageNiblack = 0, kCoverageTextImage = 1 };

// The five taps whose outer product is the smoothing kernel (centre 0.46842141).
extern const float colorreconstruction_taps[5];

// Working resolution of the image (from biXPelsPerMeter) divided by 40.
int32_t colorreconstruction_margin(const BITMAPINFOHEADER* image);

// The coverage map (w x h floats from the engine allocator, released with COLOR_FREE) of the
// cut-out x1..x2, y1..y2 of the image (inclusive, inside it). 0; 8 when the map has no ink
// (nothing returned); 1 on memory failure; another value when the binarization failed.
int colorreconstruction_coverage(const BITMAPINFOHEADER* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 int method, float** map);
// Coverage of each pixel from a g-times magnified 1-bit image (out_w x out_h, rows of pitch
// bytes): set bits of its g x g block over g squared. True when some pixel has ink.
bool colorreconstruction_block_coverage(const BYTE* bits, int32_t out_w, int32_t out_h, int32_t pitch, int32_t g,
                                        float* map, int32_t w, int32_t h);
// The 5 x 5 smoothing of a w x h map in place; neighbours outside are left out. work holds
// w x h floats.
void colorreconstruction_smooth(float* map, float* work, int32_t w, int32_t h);

// Ink estimate over the rectangle (map coordinates, inclusive, inside the map) of the cut-out
// whose top-left image pixel is (ox, oy). rgb receives red, green, blue.
void colorreconstruction_estimate_known(const BITMAPINFOHEADER* image, int32_t ox, int32_t oy, const float* map,
                                        int32_t w, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        const int background[3], int rgb[3]);
void colorreconstruction_estimate_unknown(const BITMAPINFOHEADER* image, int32_t ox, int32_t oy, const float* map,
                                          int32_t w, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int rgb[3]);

// Reconstruction for every block of the page area; 0 or the first failure.
int colorreconstruction_document(const BITMAPINFOHEADER* image, ocr_doc_area* page, int mode4, ocr_palette* palette);

// The colour of one rectangle (blue, green, red into out) under masks A, B and C by mode.
// 0; 8 when nothing can be measured; 1 on memory failure.
int addcolorlimit_measure_area(const BITMAPINFOHEADER* image, const ocr_image_args* a, const ocr_image_args* b,
                               const ocr_image_args* c, ocr_point start, ocr_point end, int mode, BYTE out[3]);
