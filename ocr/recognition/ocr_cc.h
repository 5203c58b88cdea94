// Records shared by every step that works on the black connected components of a region:
// the component box and the four-neighbour table.
#pragma once

#include <stdint.h>

// One 8-connected black component: inclusive box relative to the region's first bit and row.
struct ocr_cc_rect {
    uint16_t label;     // 1-based, raster order of the first pixel; 0xFFFF marks a removed one
    uint16_t x1, y1, x2, y2;
    int16_t attribute;  // flag word of later steps; 0 from the labeller
    int32_t work;       // > 0: no left/right neighbours; != 0: never taken as one
};
static_assert(sizeof(ocr_cc_rect) == 16, "ocr_cc_rect is 16 bytes");

#define OCR_NONE16 0xFFFFu

// The nearest neighbours of one component (all 0xFFFF when none).
struct ocr_cc_neighbour {
    uint16_t index;
    uint16_t label;
    uint16_t above_of, below_of, left_of, right_of;  // back links: who chose this one
    uint16_t above, above_gap, above_backup;
    uint16_t below, below_gap, below_backup;
    uint16_t left, left_gap, left_backup;
    uint16_t right, right_gap, right_backup;
};
static_assert(sizeof(ocr_cc_neighbour) == 36, "ocr_cc_neighbour is 36 bytes");
