// White-rectangle search: the large rectangles of a page that hold no obstacle, found by
// splitting the page recursively around the obstacle nearest to each rectangle's centre.
#pragma once

#include <stdint.h>

struct ocr_white_rect {
    uint32_t head;  // carried along
    uint16_t x1, y1, x2, y2;
    uint32_t tail;  // carried along
    int32_t kind;   // 0 page and obstacles; 1 above, 2 left, 3 below, 4 right of the split
};
static_assert(sizeof(ocr_white_rect) == 20, "a white rectangle is 20 bytes");

// Searches `current` (the page at the top level, with path length 0) among `obstacles`.
// Found rectangles are appended to out (capacity entries, *count used). 0, 1 when memory
// runs out or the output is full (rectangles already written stay), 9 without obstacles.
int extract_cc0_search_white_rects(const ocr_white_rect* page, int page_kind, const ocr_white_rect* current,
                                   int current_kind, const ocr_white_rect* obstacles, int obstacle_count,
                                   const ocr_white_rect* path, int path_length, int min_short, int min_long,
                                   ocr_white_rect* out, int capacity, int* count);
// 0 when every side of the sub-rectangle but the one facing the split is on the page
// border, adjoins a path rectangle or is crossed by an obstacle; -1 otherwise.
int extract_cc0_check_sides(const ocr_white_rect* page, const ocr_white_rect* sub, int kind,
                            const ocr_white_rect* path, int path_length, const ocr_white_rect* obstacles,
                            int obstacle_count);
