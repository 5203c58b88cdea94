// Division of a text area of a 1-bit page into text blocks, each with a character size,
// from the projections of its connected components; and the joining of divided blocks
// that continue one another, lie close or contain one another.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// One text area of the caller's array (inclusive page pixels).
struct divide_textarea2_area {
    uint32_t word;      // not read
    uint8_t direction;  // 0 horizontal writing, 1 vertical, other values undecided
    uint16_t left, top, right, bottom;
};

// A block rectangle: start = left | top << 16, end = right | bottom << 16.
struct divide_textarea2_rect {
    ocr_point start;
    ocr_point end;
};

// A block to join: index -1 once joined into another one.
struct divide_textarea2_block {
    int32_t index;
    uint8_t direction;
    uint16_t left, top, right, bottom;
};

// Divides areas[index] of the page of `image` (its region start and end are replaced by
// the area's box). On success the caller owns *rects and *sizes (engine allocator), one
// entry per block. Labelling failures are stage-2 statuses; a bare 1 when memory runs out
// (nothing returned then).
ocr_status divide_textarea2_divide_text_areas(const ocr_image_args* image, const divide_textarea2_area* areas,
                                              int count, int index, int32_t* block_count,
                                              divide_textarea2_rect** rects, int32_t** sizes);

// Chains blocks that continue one another in their area's writing direction (the records
// are grown and marked in place; the caller numbers them 0 .. count - 1 first) and returns
// the live ones in new arrays. 0, or 1 when memory runs out.
int divide_textarea2_merge_near_areas(divide_textarea2_block* blocks, int count, const int32_t* sizes,
                                      divide_textarea2_block** out_blocks, int32_t* out_count, int32_t** out_sizes);
// Joins, pass after pass, blocks that are near with like sizes, and blocks lying inside
// another, into new arrays. 0, or 1 when memory runs out.
int divide_textarea2_make_area_list(const divide_textarea2_block* blocks, int count, const int32_t* sizes,
                                    divide_textarea2_block** out_blocks, int32_t* out_count, int32_t** out_sizes);

// The strips the division finds in a projection: runs above 5 % of its highest value,
// those narrower than 3 dropped, those less than 10 apart (end to start + 1) chained.
// Writes up to `capacity` inclusive (start, end) pairs and answers the strip count, or -1
// when memory runs out.
int divide_textarea2_find_strips(const uint32_t* projection, int n, int32_t* bounds, int capacity);
