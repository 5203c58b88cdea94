// Judgement of a recognised character of the text-block tree extraction: its first
// candidate's distance against the built-in per-character distance statistics, or against
// limits per code range where a code has none.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One row of the distance table. Only mean, deviation, maximum and the third level (the
// acceptance threshold, -1 where there is none) are read.
struct tb_char_distance_row {
    uint16_t code;
    double mean;
    double deviation;
    int32_t minimum;
    int32_t maximum;
    int32_t levels[3];
};

// The built-in rows, sorted ascending by code, and their number.
extern const tb_char_distance_row tb_char_distance_rows[];
extern const size_t tb_char_distance_row_count;

// Orders two codes (u16) ascending: negative, 0 or positive.
int segline_tree_extract4_compare_code(const void* a, const void* b);
// The row of a code, or null.
const tb_char_distance_row* segline_tree_extract4_find_row(uint16_t code);
// 1 confident, -1 doubtful, 0 rejected.
int segline_tree_extract4_judge_by_code_range(uint16_t code, int32_t distance);
int segline_tree_extract4_judge_char(uint16_t code, int32_t distance);
