// The first engine's parameter block and switches: fixed values stored at the start of
// every TableMain1 run (set_table_params, set_table_switches) and read by its steps.
// State of the current run, each thread's own (runs on several threads share none of it).
#pragma once

#include <stdint.h>

#include "thread_state.h"

// Dotted-line candidates: dash sizes, gaps and tolerances in working pixels.
TABLE_THREAD_STATE int32_t yoko_dash_max_w;      // 20: x2 - x1 below it
TABLE_THREAD_STATE int32_t yoko_dash_min_w;      // 2: x2 - x1 + 1 at least
TABLE_THREAD_STATE int32_t yoko_dash_max_h;      // 6
TABLE_THREAD_STATE int32_t yoko_dash_min_h;      // 1
TABLE_THREAD_STATE int32_t yoko_gap_max;         // 20
TABLE_THREAD_STATE int32_t yoko_gap_min;         // 1
TABLE_THREAD_STATE int32_t yoko_y_tol;           // 3, also the band step
TABLE_THREAD_STATE int32_t yoko_min_dashes;      // 15
TABLE_THREAD_STATE int32_t prior_line_min_h;     // 20
TABLE_THREAD_STATE int32_t tate_dash_max_w;      // 6: x2 - x1 below it
TABLE_THREAD_STATE int32_t tate_dash_min_w;      // 1
TABLE_THREAD_STATE int32_t tate_dash_max_h;      // 14: y2 - y1 below it
TABLE_THREAD_STATE int32_t tate_dash_min_h;      // 2
TABLE_THREAD_STATE int32_t tate_gap_max;         // 33
TABLE_THREAD_STATE int32_t tate_gap_min;         // 1
TABLE_THREAD_STATE int32_t tate_x_tol;           // 2
TABLE_THREAD_STATE int32_t tate_min_dashes;      // 5
TABLE_THREAD_STATE int32_t prior_line_min_v;     // 20
TABLE_THREAD_STATE int32_t yoko_tensen_margin;   // 0
TABLE_THREAD_STATE int32_t tate_tensen_margin;   // 0
TABLE_THREAD_STATE int32_t gap_factor;           // 5
TABLE_THREAD_STATE int32_t ratio_tenths;         // 7
TABLE_THREAD_STATE float ratio_fraction;         // 0.7

// Switches and limits.
TABLE_THREAD_STATE int32_t keep_diagonal_lines;   // 1
TABLE_THREAD_STATE int32_t frame_lines_switch;    // 1
TABLE_THREAD_STATE int32_t use_page_reduction;    // 1: output scaled by page_reduction
TABLE_THREAD_STATE int32_t table_switch_a;        // 1
TABLE_THREAD_STATE int32_t dot_label_max_w;       // 1
TABLE_THREAD_STATE int32_t dot_label_max_h;       // 1
TABLE_THREAD_STATE int32_t extend_limit;          // 20

void set_table_params();
void set_table_switches();
