// The common work record of one table candidate: corner-arc boxes, closed areas and the
// corner tolerances and running estimates the pipeline steps share.
#pragma once

#include <stdint.h>

// A closed area bounded by two horizontal and two vertical lines.
struct FREQAREA {
    int32_t top_line;     // HLINE indexes
    int32_t bottom_line;
    int32_t left_line;    // VLINE indexes
    int32_t right_line;
    int32_t left_x;       // outer edges of the bounding lines
    int32_t right_x;
    int32_t top_y;
    int32_t bottom_y;
    uint8_t corner_flags; // rounded: 0x80 top left, 0x40 top right, 0x20 bottom right, 0x10 bottom left
    int32_t origin;       // 0 from the cell building, 1 from halftone-dot cells
};
static_assert(sizeof(FREQAREA) == 40, "FREQAREA is ten words");

struct CMNBOX {
    int32_t x1, y1, x2, y2;
};

struct CMNINFO {
    CMNBOX* hboxes;   // corner arcs at vertical line ends
    CMNBOX* vboxes;   // corner arcs at horizontal line ends
    int32_t hbox_count;
    int32_t vbox_count;
    int32_t box_capacity;
    int32_t min_frame_size;
    int32_t corner_extent;
    int32_t search_offset;
    int32_t min_arc_length;
    int32_t cell_count_at_setup;
    FREQAREA* areas;
    int32_t area_count;
    int32_t extent_measured;
    int32_t extent_samples;
    int32_t extent_sum;
};

constexpr int32_t kCmnBoxes = 100;
constexpr int32_t kCmnAreas = 100;

// Fills the record for a candidate at the working dpi and takes its three arrays. Returns 0,
// or 10 when memory runs out (both box pointers then null, nothing left allocated).
int32_t setcmn(CMNINFO* cmn, int32_t dpi, int32_t cellCount);
// Releases the arrays and zeroes the record; a zero-filled record is accepted. Returns 0.
int32_t freecmn(CMNINFO* cmn);
