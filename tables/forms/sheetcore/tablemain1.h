// Internals of TableMain1: the grey reduction, the binarization, the assembly of the
// result and the stages it calls.
#pragma once

#include <stdint.h>

#include "O9iptablecore.h"
#include "formengine.h"
#include "formrecords.h"

// The labellers and the preparation, as TableMain1 calls them. Tests put doubles here;
// restore the defaults with tablemain1_reset_stages().
struct TableMain1Stages {
    int32_t (*labelFast)(uint8_t* image, void* unused, void* work, int32_t width, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, int32_t* count, XYLABEL** labels);
    int32_t (*labelWithMap)(uint8_t* image, int32_t* map, void* work, int32_t width, int32_t x1, int32_t y1,
                            int32_t x2, int32_t y2, int32_t* count, XYLABEL** labels);
    int32_t (*prepare)(uint8_t* imageA, uint8_t* imageB, uint8_t* work, int32_t width, int32_t height, int32_t dpi,
                       XYLABEL** labels, int32_t labelCount, SELHYOU** tables, int32_t* tableCount, int32_t zero,
                       uint8_t* grey, int32_t greyWidth, int32_t greyHeight, int32_t* labelMap, int32_t linesOnly,
                       int32_t threePass);
};
TableMain1Stages& tablemain1_stages();
void tablemain1_reset_stages();

// Sizes of the labelling work areas.
constexpr size_t kLabelScratchBytes = 0x40000;
constexpr size_t kLabelWorkBytes = 0x3000000;
constexpr size_t kLabelRecords = 0x80000;

// Grey reduction factor for a resolution: 1 up to 250 dpi, 2 up to 500, 3 above.
int32_t tablemain1_grey_factor(int16_t dpi);

// The grey table of a bitmap: entry i below the palette count (at most 256; for depths 1,
// 4 and 8 without a count, 2^depth) from palette entry i, the rest 255. Returns that count.
int32_t dib_gray_table(const BITMAPINFOHEADER* header, uint8_t table[256]);
// Samples the bitmap every t pixels in both directions into grey bytes, page rows top
// down (a positive height stores the bottom row first, a negative one the top row), one
// output row of (width - 1 + t) / t bytes per sampled row. Depths 1, 4, 8 go
// through the grey table, 24 through the luminance formula; any other depth writes
// nothing.
void dib_to_gray(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint8_t* grey, int32_t t);
// dib_to_gray into a buffer of width' x height'; returns 0.
int32_t make_gray_image(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint8_t* grey, int32_t width,
                        int32_t height, int32_t t);

// Builds the caller's result from the accepted tables and releases them: cells and lines x f
// (cells left out when of attribute 1 unless keepEmpty), then everything x t. Returns 0, or 1
// when memory runs out (the result then all zero, nothing left allocated).
int32_t tablemain1_assemble(SELHYOU* tables, int32_t count, int32_t f, int32_t keepEmpty, int32_t t,
                            HYOUALL* result);
// Multiplies the coordinates of a result (cells, items, frame boxes and border lines,
// lines) by t; returns t.
int32_t scale_hyouall(HYOUALL* result, int32_t t);
