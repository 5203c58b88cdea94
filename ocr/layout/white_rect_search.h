// The search of the white rectangles of a region among obstacle boxes, which the text-block
// extraction by base uses to find column gutters. It is reached through this entry so that
// tests can stand in for it; the built-in entry is extract_cc0_search_white_rects.
#pragma once

#include <stdint.h>

// Obstacles, path entries and found rectangles share the search's own record.
#include "extract_cc0.h"

// region: the whole region (kind 0); current: the rectangle searched (the region at the
// first call); obstacles in it; the path from the region down to `current` (empty at the
// first call); the minimum short and long sides; the output array with its capacity and
// the running count. 0, 1 when memory fails or the output is full, 9 without obstacles.
typedef int (*ocr_white_rect_search_fn)(const ocr_white_rect* region, const ocr_white_rect* current,
                                        const ocr_white_rect* obstacles, int obstacle_count,
                                        const ocr_white_rect* path, int path_length, int min_short, int min_long,
                                        ocr_white_rect* output, int capacity, int* output_count);

// Null restores the built-in entry.
void ocr_layout_set_white_rect_search(ocr_white_rect_search_fn search);
ocr_white_rect_search_fn ocr_layout_white_rect_search();
