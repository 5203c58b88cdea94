// Underline removal: long stretches of nearly black rows at the bottom of a horizontal text
// line are erased from the image, and the line's character nodes are rebuilt from the
// components that remain, so characters joined by the underline come apart.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_line_record;

#define UNDERLINE_MAX_RUNS 5120
#define UNDERLINE_MAX_CHAINS 384
#define UNDERLINE_MAX_RULE_BOXES 100
#define UNDERLINE_MAX_LINE_HEIGHT 6615

// Dense rows inside one segment of a line box. Class 0 thin, 9 thick, 1 chain start,
// 2 joined to a chain.
struct underline_run {
    int32_t x_from, x_to;
    int32_t y_first, y_last;
    int32_t kind;
};
// A candidate underline.
struct underline_chain {
    int32_t x_from, x_to;
    int32_t y_top, y_bottom;
};

// Over the lines in array order, with the image (width a multiple of 8) changed in place:
// every line's work word gets y2; a line with an underline gets flag 1 and new nodes. The
// runs of every line with an accepted underline go to the rule boxes (at most 100).
// 0; 1 memory; 8 a line taller than 6615 rows (lines before it keep their changes).
// `scale` is 1 at every call and not used.
int underline_remove_underlines(ocr_line_record** lines, int count, uint8_t* image, int width, int height,
                                uint16_t char_size, int scale, ocr_rect* rule_boxes, uint16_t* rule_count);
// The same without recording rule boxes.
int underline_remove_underlines2(ocr_line_record** lines, int count, uint8_t* image, int width, int height,
                                 uint16_t char_size, int scale);
// Runs of rows whose black count in a segment exceeds trunc(0.8 x length x (2r + 1)),
// segment by segment (length, step length / 2) and top to bottom; -9 past 5120 runs.
int underline_find_dense_runs(const uint8_t* image, int x1, int y1, int width, int height, int image_width,
                              int segment_length, int half_height, underline_run* runs);
// Chains the runs (classes updated) into candidate underlines; -10 past 384 candidates.
int underline_chain_runs(int run_count, underline_run* runs, int y1, int y2, underline_chain* chains);
// Clears the rectangle (inclusive); nothing when y_to < y_from.
void underline_erase_box(uint8_t** image, int image_width, int x_from, int y_from, int x_to, int y_to);
