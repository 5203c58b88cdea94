// The text image of a reduced colour page and the text-pattern image made from it: blocks
// of character size inside the window of "form_demo.properties2" are binarized again by
// the optional text-pattern library and pasted over the text image, enlarged by the zoom.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"

// What the text-pattern library is given besides the page: zero unless the file sets it.
struct text_pattern_properties {
    int32_t niblack_area;
    float niblack_k;
    int32_t ext_char_likelyhood_th;
    int32_t rm_line_likelyhood_th;
    int32_t edge_th_for_line_extract;
    int32_t smoothing_filter;
    int32_t reserved;  // 0
};
static_assert(sizeof(text_pattern_properties) == 28, "seven words");

// Range of a block's centre (x1..x2, y1..y2) and of its width and height minus one
// (dx1..dx2, dy1..dy2), reduced-page pixels. A value the file leaves out makes its range
// empty, so no block is selected.
struct text_pattern_window {
    int32_t x1, x2, y1, y2, dx1, dx2, dy1, dy2;
};

// The library's input: an owned copy of the page, its resolution, the block and mode 2.
struct text_pattern_input {
    BITMAPINFOHEADER* page;
    int32_t resolution;
    int32_t left, top, right, bottom;
    int32_t zero1, zero2;
    int32_t mode;
};
// One region of the in/out record: its corners (top-right, top-left, bottom-right,
// bottom-left, x then y) and, after an answer of 0, the library's 1-bit image and its
// resolution (the library's own, released with its free entry).
struct text_pattern_corners {
    int32_t xy[8];
};
struct text_pattern_region {
    text_pattern_corners* corners;
    BITMAPINFOHEADER* image;
    int32_t resolution;
    int32_t reserved;
};
struct text_pattern_regions {
    int32_t count;  // 1
    text_pattern_region* regions;
};

#define TEXT_PATTERN_PROPERTIES_FILE "form_demo.properties2"

// Parses the properties file's bytes into the two records (both reset first).
void textpattern_parse_properties(const char* data, size_t size, text_pattern_properties* properties,
                                  text_pattern_window* window);
// Reads the file from the current folder: 1, or 0 when it cannot be opened.
int textpattern_read_properties(const char* path, text_pattern_properties* properties, text_pattern_window* window);

// The text image (and its parameter record) of the reduced page; record is the call's
// image record with the reduced resolution, region and hint rectangles. 0, 1 for memory or
// a failed conversion, or the text-image exports' code; the text image is released on
// failure. Either output may be null.
ocr_status converttotextbinaryimage(const ocr_bitmap_image* record, const BITMAPINFOHEADER* reduced,
                                    ocr_image_args* text, ocr_text_image_param* param);
// The text-pattern image from the text image: 0, 0x10001, the labelling status (0x20008 for
// a region without a black component) or the merge code. On failure *out may hold its
// copied bits and rectangles, released by the caller with the text image.
ocr_status extracttextpatternimage(const BITMAPINFOHEADER* page, int32_t page_resolution, const ocr_image_args* text,
                                   const ocr_text_image_param* param, ocr_image_args* out);

// Keeps, renumbered from 1, the boxes with width and height below greatest and width or
// height above least: the new count.
int filter_component_sizes(ocr_cc_rect* boxes, int count, int least, int greatest);
// Labels the components of the image's region, boxes relative to the region's first byte:
// the labeller's code (8 when there is none).
ocr_status textpattern_label_region(const ocr_image_args* image, ocr_cc_rect** components, int* count);
// The components (released here) kept by the size filter of the resolution (least 5 and
// greatest 300 pixels at 400 dpi) and merged where they overlap, in a new list: 0, 0x10001,
// or the merge's status.
ocr_status merge_sized_components(ocr_cc_rect* components, int count, int resolution, ocr_cc_rect** merged,
                                  uint16_t* merged_count);
// out = source enlarged n times (bits, resolution, stride, height, region, rectangles): 0,
// or 0x10001 with nothing left allocated.
ocr_status subpixelbinaryimage(const ocr_image_args* source, int n, ocr_image_args* out);
// Copies the source over the box of the destination, within both images.
void paste_pattern_block(const ocr_image_args* source, const ocr_rect* box, ocr_image_args* destination);
