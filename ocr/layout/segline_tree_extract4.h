// The text-block tree: components (kind 1) grouped by recognition into characters (2), rows
// (3) and text blocks (4), with hand-written areas (5) and the caller's hint areas (32).
// Every object is a layout object; the tree edges are the child lists. Rows and blocks keep
// their writing direction in `direction`, their pitch in `gap`, their extent across the line
// in `char_size`; blocks keep the seed pitches of the column step in `spacing_a` (x) and
// `spacing_b` (y). Steps answer 0, 1 when memory ran out, or the low 16 bits of a failed
// recognition (8, nothing recognised, is tolerated).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "segline.h"

enum : uint16_t { TB_KIND_HAND_WRITTEN = 5, TB_KIND_HINT = 32 };

// Tuning of the extraction, passed by value: twelve reals, then twelve integers.
struct tb_extract_params {
    double growth_gap_x;         // 1.0: largest gap, in character widths, when growing a row along x
    double growth_gap_y;         // 1.0: the same in heights along y
    double window_widening;      // 0.1
    double reserved_real;        // 0.1
    double size_mode_tolerance;  // 0.3
    double pitch_mode_tolerance; // 0.25
    double profile_ratio;        // 0.4
    double segment_tolerance;    // 0.2
    double change_tolerance;     // 0.5
    double row_alignment;        // 0.2
    double pitch_similarity;     // 0.2
    double size_similarity;      // 0.15
    int32_t tiny_side;           // 3
    int32_t elongation_ratio;    // 10
    int32_t thin_side;           // 5
    int32_t frame_margin;        // 1
    int32_t reserved_a[3];
    int32_t seed_limit;          // 1000
    int32_t reserved_b[2];       // 1000, 1500
    int32_t hand_written_mode;   // 0; 2 also outputs hand-written areas
    int32_t box_segment_count;   // 5
};
static_assert(sizeof(tb_extract_params) == 12 * 8 + 12 * 4, "twelve reals and twelve integers");
tb_extract_params segline_tree_extract4_default_params();
tb_extract_params segline_tree_extract4_params(const double reals[12], const int32_t integers[12]);

// One row of the per-character distance table (ascending codes).
struct tb_char_distance_row {
    uint16_t code;
    double mean;
    double deviation;
    int32_t minimum;
    int32_t maximum;
    int32_t levels[3];  // the third is the acceptance threshold, -1 when none
};
const tb_char_distance_row* segline_tree_extract4_distance_table(int* count);

// The optional second image that every recognition runs on when a nonzero scale comes with
// it (its coordinates are the working ones times the scale).
struct tb_second_image {
    uint16_t resolution;
    uint16_t bytes_per_line;
    uint16_t height;
    const uint8_t* bits;
};

// The ten best candidates of one character reading.
struct tb_candidates {
    uint16_t capacity;
    ocr_candidate* pairs;
};

// The profiling labels of the seven steps (Shift-JIS bytes).
extern const char* const kTreeExtractLabels[7];

// ---- Driver.
int segline_tree_extract4_extract_blocks(ocr_object_list* components, ocr_object_list* characters,
                                         ocr_object_list* rows, ocr_object_list* blocks, ocr_object_list* areas,
                                         ocr_image_args image, tb_extract_params params, const uint8_t* pixels,
                                         int direction_mode, int only_horizontal, const tb_second_image* second,
                                         int scale);

// ---- Judgement and recognition.
int segline_tree_extract4_judge_char(uint16_t code, int distance);
int segline_tree_extract4_recognize_char(const ocr_image_args* work, const tb_second_image* second, int scale,
                                         const ocr_layout_object* object, tb_candidates* out);
// On success `result->chars` holds `result->char_count` engine-allocated records.
int segline_tree_extract4_recognize_text(const ocr_image_args* work, const tb_second_image* second, int scale,
                                         const ocr_layout_object* object, ocr_result* result);

// ---- Tree helpers.
void segline_tree_extract4_free_list(ocr_object_list* list, uint16_t keep_kind);
void segline_tree_extract4_free_object(ocr_layout_object* object, uint16_t keep_kind);
void segline_tree_extract4_union_box(ocr_layout_object* object);
void segline_tree_extract4_mark_all(ocr_object_list* list, int16_t value);
void segline_tree_extract4_set_parents(ocr_object_list* list, ocr_layout_object* parent);
int segline_tree_extract4_touches_frame(const ocr_layout_object* box, int ax, int ay, int bx, int by);
int segline_tree_extract4_is_noise(const ocr_layout_object* component, int ax, int ay, int bx, int by,
                                   const tb_extract_params& params);

// ---- Cutting and row statistics. Axis 1 cuts along y, 2 along x; sides 1 and 2 keep what
// starts at or after the coordinate, 0 and 3 what ends at or before it.
int segline_tree_extract4_cut_block(ocr_object_list* blocks, ocr_layout_object* block, int coordinate, int axis,
                                    int side);
int segline_tree_extract4_cut_children(ocr_object_list* list, ocr_layout_object* node, int coordinate, int axis,
                                       int side, int split, ocr_object_list* components);
int segline_tree_extract4_cut_block_at_box(ocr_object_list* blocks, ocr_layout_object* block,
                                           const ocr_layout_box& box);
int segline_tree_extract4_cut_children_at_box(ocr_object_list* list, ocr_layout_object* node,
                                              const ocr_layout_box& box);
void segline_tree_extract4_set_direction(ocr_layout_object* block, int direction);
int segline_tree_extract4_row_pitch(ocr_layout_object* row);
ocr_layout_object* segline_tree_extract4_median_char(const ocr_layout_object* block);

// ---- The steps.
int segline_tree_extract4_extract_columns(ocr_object_list* blocks, ocr_object_list* components,
                                          ocr_object_list* areas, const ocr_image_args* work,
                                          const tb_extract_params& params, const tb_second_image* second,
                                          int scale);
int segline_tree_extract4_extract_lines(ocr_object_list* blocks, ocr_object_list* components,
                                        ocr_object_list* areas, const ocr_image_args* work,
                                        const tb_extract_params& params, int direction_mode);
int segline_tree_extract4_join_distribute(ocr_object_list* blocks, ocr_object_list* components,
                                          ocr_object_list* areas, const ocr_image_args* work,
                                          const tb_extract_params& params, int direction_mode,
                                          const tb_second_image* second, int scale);
int segline_tree_extract4_check_hand_written(ocr_object_list* blocks, ocr_object_list* hand,
                                             ocr_object_list* components, const ocr_image_args* work,
                                             const tb_extract_params& params, const tb_second_image* second,
                                             int scale);
int segline_tree_extract4_cut_at_areas(ocr_object_list* blocks, ocr_layout_object* block, ocr_object_list* areas);
int segline_tree_extract4_group_blocks(ocr_object_list* blocks, ocr_object_list* areas,
                                       const tb_extract_params& params);
int segline_tree_extract4_can_join(ocr_layout_object* a, ocr_layout_object* b, const ocr_object_list* list,
                                   const tb_extract_params& params, int pitch_test);
