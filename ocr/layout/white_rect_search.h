// The search of the white rectangles of a region among obstacle boxes, which the text-block
// extraction by base uses to find column gutters. The search itself lives with the other
// half of the layout analysis; it is reached through this entry so that it can be bound
// once it is built (and doubled in tests). Unbound, the search finds no white rectangle.
#pragma once

#include <stdint.h>

// Obstacles, path entries and found rectangles share this record.
struct ocr_white_rect {
    uint32_t head;  // carried along (0 here)
    uint16_t x1, y1, x2, y2;  // inclusive
    uint32_t tail;  // carried along (0 here)
    int32_t kind;   // 0 for obstacles and the region; 1..4 the side of the splitting obstacle
};
static_assert(sizeof(ocr_white_rect) == 20, "five 32-bit words");

// region: the whole region (kind 0); current: the rectangle searched (the region at the
// first call); obstacles in it; the path from the region down to `current` (empty at the
// first call); the minimum short and long sides; the output array with its capacity and
// the running count. 0, 1 when memory fails or the output is full, 9 without obstacles.
typedef int (*ocr_white_rect_search_fn)(const ocr_white_rect* region, const ocr_white_rect* current,
                                        const ocr_white_rect* obstacles, int obstacle_count,
                                        const ocr_white_rect* path, int path_length, int min_short, int min_long,
                                        ocr_white_rect* output, int capacity, int* output_count);

// Null restores the unbound entry.
void ocr_layout_set_white_rect_search(ocr_white_rect_search_fn search);
ocr_white_rect_search_fn ocr_layout_white_rect_search();
