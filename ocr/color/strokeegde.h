// Stroke-edge component images of two planes of a colour page: edge image, threshold,
// components and their filter per plane, the second plane's small components added to the
// first. The median and Sobel steps can be shared among worker threads, row by row.
// Bitmaps have rows of (width + 7) / 8 bytes, most significant bit leftmost. Every entry
// returns 0, 1 (memory), 14 (a thread or mutex failure) or the labeller's code.
#pragma once

#include <stdint.h>

#include "ocr_cc.h"

// Edge thresholds from the Otsu threshold t of the edge image: the calling-thread rule, and
// the threaded rule (flag 0x20 raises a low threshold a tenth of the way to 100).
int strokeegde_single_threshold(int t);
int strokeegde_threaded_threshold(int t, uint32_t flags);
// Shares of a threaded step: the requested count less the workers running engine-wide, at
// least 1. Read under the thread-count lock.
int strokeegde_share_count(int requested);

int strokeegde_edge_components(const uint8_t* plane, int width, int height, uint8_t** bits, ocr_cc_rect** boxes,
                               uint16_t* count, uint32_t flags, int frame_check);
int strokeegde_edge_components_mt(const uint8_t* plane, int width, int height, uint8_t** bits, ocr_cc_rect** boxes,
                                  uint16_t* count, uint32_t flags, int threads);
// ORs the second bitmap's small components (both sides below 100 pixels) into the first
// and labels the result.
int strokeegde_merge_small(int width, int height, uint8_t* first, const uint8_t* second, const ocr_cc_rect* boxes,
                           uint16_t count, ocr_cc_rect** out_boxes, uint16_t* out_count);
// Clears the rows among the five outermost at top and bottom, and likewise the columns,
// that are more than half black.
void strokeegde_remove_frame(uint8_t* bits, int width, int height);

int strokeegde_pair(const uint8_t* first, const uint8_t* second, int width, int height, uint8_t** bits,
                    ocr_cc_rect** boxes, uint16_t* count, uint32_t flags, int frame_check);
int strokeegde_pair_mt(const uint8_t* first, const uint8_t* second, int width, int height, uint8_t** bits,
                       ocr_cc_rect** boxes, uint16_t* count, uint32_t flags, int threads);
