// Writing direction of a set of components from their layout: 1 horizontal, 2 vertical.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Heights and widths (two entries each) of the components whose both sides exceed 15;
// the histogram comes from the engine allocator. 0, or 1 when memory runs out.
int detect_o_size_histogram(const ocr_cc_rect* components, int count, uint16_t** histogram, int* top_index,
                            int* level_count);
// Over the primary links: x = x-overlaps with the above and below neighbours, y = y-overlaps
// with the left and right ones (unsigned sums).
void detect_o_vertical_overlaps(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                                uint32_t* x_overlaps, uint32_t* y_overlaps);
// Over the backup links, a neighbour thinner (above, below) or lower (left, right) than
// size / 2 replaced by its own backup link in that direction: f = x-overlaps above and below,
// g = y-overlaps left and right.
void detect_o_backup_overlaps(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int size,
                              uint32_t* f, uint32_t* g);
// Always decides (1 or 2); 0 with *status 1 when memory runs out.
int detect_o_detect_direction(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                              int char_size, int* status);
// 1, 2, or -1 when the overlaps do not decide; -1 with *status 1 when memory runs out.
int detect_o_detect_direction_by_neighbours(const ocr_cc_neighbour* table, const ocr_cc_rect* components,
                                            int count, int char_size, int* status);
