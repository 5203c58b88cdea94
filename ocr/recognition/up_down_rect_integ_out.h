// Unites the character boxes of small lines that overlap along the reading direction into
// one box per run, keeping copies of every merged run's items.
#pragma once

#include <stdint.h>

struct up_down_rect_item {
    int32_t char_index;
    int32_t line_index;
    up_down_rect_item* next;
    up_down_rect_item* prev;
    int16_t x, y, width, height;
};

struct ocr_rect_merge_group {
    int32_t item_position;  // of the run's surviving item in the merged chain
    int16_t x, y, width, height;
    int32_t count;
    up_down_rect_item* saved;  // count items as they were before merging
};

// direction 2 vertical, anything else horizontal. On success the items are sorted and
// chained; the caller frees every group's saved items, then the group array.
int up_down_rect_integ_out_merge(up_down_rect_item* items, int count, int direction, int* group_count,
                                 ocr_rect_merge_group** groups);
