// Colours of the objects of a colour document: mean colours of rectangles of the colour
// image under binary masks, the page and cell-area backgrounds, and the colours of
// characters, ruled lines and figure blocks.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "colorpalette.h"

// Measurement types: background, foreground, background on every third pixel, foreground.
enum {
    kGetcolorBackground = 0,
    kGetcolorForeground = 1,
    kGetcolorBackgroundSparse = 2,
    kGetcolorForegroundToo = 3,
};

// Width in pixels (bytes per line x 8) and height of a 1-bit image record.
int32_t getcolor_mask_width(const ocr_image_args* mask);
int32_t getcolor_mask_height(const ocr_image_args* mask);
int32_t getcolor_image_height(const BITMAPINFOHEADER* image);
// The mask's scale over the image: (mask height - 1) / (image height - 1), at least 1.
int32_t getcolor_scale(const ocr_image_args* mask, const BITMAPINFOHEADER* image);

// The pixel as 0x00RRGGBB, rows counted from the top; outside the image or of another depth,
// white.
uint32_t getcolor_read_pixel(const BITMAPINFOHEADER* image, int32_t x, int32_t y);

// Mean colour of the rectangle (image pixels, corners in any order) under the mask. The
// rectangle is clipped to the image and the mask first. 0 when a colour was found; 8 when no
// pixel was used (colour 0, 0, 0 and *none set to 1).
int getcolor_measure(const ocr_image_args* mask, const BITMAPINFOHEADER* image, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, int* red, int* green, int* blue, int type, int* none);

// Measures one box into the slot: valid 1 with the colour found, else the default (white
// for type 0, black otherwise) with valid 0. 0, or 1 on memory failure.
int getcolor_measure_box(const ocr_image_args* mask, const BITMAPINFOHEADER* image, ocr_point start, ocr_point end,
                         ocr_color_slot* slot, int type, ocr_palette* palette);

int getcolor_page_background(const BITMAPINFOHEADER* image, const ocr_image_args* text, ocr_doc_area* page,
                             ocr_palette* palette);
int getcolor_page_background_mode4(const BITMAPINFOHEADER* image, const ocr_image_args* text,
                                   const ocr_image_args* binary, ocr_doc_area* page, ocr_palette* palette);
// mask: a zeroed record of the binary image's size whose bits the procedure writes.
int getcolor_cell_background(const BITMAPINFOHEADER* image, const ocr_image_args* binary, ocr_image_args* mask,
                             ocr_doc_area* area, ocr_palette* palette);
int getcolor_object_colors(const BITMAPINFOHEADER* image, const ocr_image_args* binary, const ocr_image_args* text,
                           ocr_doc_area* area, ocr_palette* palette, int colours_given);
// Adds the number of areas of all cells of all table blocks of the area, recursively.
void getcolor_count_cells(const ocr_doc_area* area, uint32_t* counter);

// A zeroed mask of the record's size (its bits from the engine allocator, released with
// getcolor_free_mask); 0, or 1 on memory failure.
int getcolor_make_mask(const ocr_image_args* like, ocr_image_args* mask);
void getcolor_free_mask(ocr_image_args* mask);
// Sets the mask bits of the inclusive rectangle (mask pixels), clipped to the mask.
void getcolor_set_rect(ocr_image_args* mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
