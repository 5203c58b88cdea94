// The records between the table export and the cells bridge (the table list), and between
// the figure export and the texture steps of figure text.
#pragma once

#include <stdint.h>

#include "O9ipocrcore_table.h"

// Entries of the bridge's table list.
struct ocr_table_cell_entry {
    ocr_rect box;
    int16_t word1, word2;
    BYTE attribute;
};
struct ocr_table_rule_entry {
    ocr_rect box;
    int16_t kind;
};
struct ocr_table_entry {
    ocr_table_cell_entry* cells;
    int32_t cell_count;
    ocr_table_rule_entry* rules1;
    int32_t rule1_count;
    ocr_table_rule_entry* rules2;
    int32_t rule2_count;
};
struct ocr_table_list {
    ocr_table_entry* tables;
    int32_t count;
};

// What the texture steps get: the page, the region (inclusive, page pixels), the resolution
// and the output image (rows of out_stride bytes, zeroed) they draw the chosen components into.
struct ocr_texture_args {
    const BYTE* page;
    int32_t width;  // pixels, a multiple of 8
    int32_t height;
    int32_t x1, y1, x2, y2;
    int32_t resolution;
    BYTE* out;
    int32_t out_stride;
    int32_t out_height;
};
