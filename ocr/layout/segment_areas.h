// Area segmentation of a 1-bit page region: the area records, area discrimination, the
// document segmentation drivers (full and simple), photograph painting and the label-count
// estimate, and text blocks built from already known characters.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "line_records.h"
#include "recognition/ocr_cc.h"
#include "segline.h"

// ---- Records.
// A large area: box, index of the box it came from, side flags (1 left, 2 right, 4 top, 8 bottom).
struct ocr_area_box {
    uint16_t x1, y1, x2, y2;
    uint16_t index;
    uint16_t sides;
};
static_assert(sizeof(ocr_area_box) == 12, "an area box is six words");
using ocr_area_item = ocr_area_box;

struct ocr_area_pair {
    int16_t kind;
    uint16_t count;
    ocr_area_box* boxes;
};
// Pairs: 0 tables, 1 other large areas, 2 figures, 3 framed areas, 4 photographs.
struct ocr_area_lists {
    ocr_area_pair pairs[5];
};
using ocr_area_class_lists = ocr_area_lists;

struct ocr_rule_segment {
    uint16_t x1, y1, x2, y2;
    uint16_t orientation;  // 4 horizontal, 5 vertical
};
static_assert(sizeof(ocr_rule_segment) == 10, "a rule segment is five words");
struct ocr_rule_list {
    uint16_t count;
    ocr_rule_segment* rules;
};

struct ocr_area_line_box {
    uint16_t x1, y1, x2, y2;
    uint8_t vertical;
};
// Kinds: 0 text, 1 table, 2 figure, 3 framed, 4 horizontal rule or thin line, 5 vertical rule, 6 excluded.
struct ocr_area_record {
    int16_t kind;
    uint16_t x1, y1, x2, y2;
    uint8_t attribute_a;
    uint8_t attribute_b;
    int32_t line_box_count;
    ocr_area_line_box* line_boxes;
};
struct ocr_area_result {
    ocr_area_record* records;
    int16_t capacity;
    int16_t count;
};
using ocr_area_list = ocr_area_result;

// Blocks of simple segmentation: the split marks of newryouiki_make_blocks.
struct ocr_block_split {
    uint16_t block_count;
    uint16_t mark_count;
    uint16_t* marks;
    uint16_t last;
};

// One table found by the table bridge.
struct ocr_table_frame {
    int16_t kind;  // 1 a table
    uint16_t x1, y1, x2, y2;
    ocr_segment_group* groups;
    int32_t group_count;
    ocr_segment_rule* rules;
    int32_t rule_count;
    ocr_segment_cell* cells;
    int32_t cell_count;
};

// A long text area of the abnormal-area test: its position in the area result and its box.
struct ocr_long_area {
    uint16_t position;
    uint16_t x1, y1, x2, y2;
};

struct segline_extract_args;

// ---- Steps of other parts of the engine that area segmentation calls directly.
// Rule-like components (wider than 3 x size, flat) move from the array to a new array.
int segment_split_thin_components(ocr_cc_rect** components, uint16_t* count, int char_size, ocr_cc_rect** rules,
                                  uint16_t* rule_count);
int segment_find_abnormal_areas(const ocr_cc_rect* tiny, int tiny_count, const ocr_cc_rect* chars, int char_count,
                                const ocr_long_area* areas, int area_count, int char_size, uint32_t* out,
                                int* out_count);
int segment_prepare_lines(ocr_line_record** lines, int* count, int direction);
int segment_make_blocks(ocr_line_record** lines, int* count, int direction, int one, uint16_t* block_count,
                        uint16_t* line_count, uint16_t* marks, uint16_t* mark_count);
// Text blocks by the block tree (lists as for the hinted line extraction, the caller's
// image words, the tuning values, the image, the direction mode, the English-only engine
// parameter, the caller's options and last argument: the second image and its scale).
int segment_tree_extract(segline_extract_args* lists, const ocr_image_args* hints, const double reals[12],
                         const int32_t integers[12], const uint8_t* image, int direction_mode, int only_english,
                         void* options, int last);
// A node's box widened along the line to the minimum size (x1, y1, x2, y2).
void segment_make_candidate_box(const ocr_line_record* line, int node, int minimum, int16_t box[4]);

// ---- Area discrimination.
int ryoiki_s_mean_size(const ocr_cc_rect& box);
int ryoiki_s_mean_size_histogram(const ocr_cc_rect* boxes, int count, uint16_t** histogram, int* largest_size,
                                 int* peak_count);
int area_discretion(ocr_cc_rect* boxes, int largest_mean, int count, int char_size, int percent,
                    ocr_area_box** large, ocr_rule_list* rules, int32_t resolution);
int ryoiki_s_rect_side_flags(const uint8_t* image, int width, int x1, int y1, int x2, int y2, int* error);
int ryoiki_s_expected_char_size(int char_size, int resolution);
// Side flags of each area (10-pixel windows) into its flag word; 0 or 1 (memory).
int ryoiki_s_area_side_flags(ocr_area_box* areas, int count, const uint8_t* image, int width);
// The mean-size histogram without size bounds.
int ryoiki_s_mean_size_histogram_all(const ocr_cc_rect* boxes, int count, uint16_t** histogram, int* largest_size,
                                     int* peak_count);
// Histogram of the gaps between consecutive boxes along x (vertical 0) or y.
int ryoiki_s_gap_histogram(const ocr_cc_rect* boxes, int count, int vertical, uint16_t** histogram, int* largest_gap,
                           int* peak_count);
// Boxes of mean size above 58 x the dominant size (58 x 45 when it is the largest size).
int ryoiki_s_find_big_components(const ocr_cc_rect* boxes, int count, int dominant_size, int largest_size,
                                 ocr_cc_rect** big, int* big_count);
int ryoiki_s_count_bits(int value);
int ryoiki_s_classify_large_areas(const ocr_area_box* large, int count, const uint8_t* image, int width,
                                  ocr_area_lists* lists, int* error, ocr_cc_rect* boxes, int height,
                                  int32_t resolution);
int ryoiki_s_classify_large_areas_locked(const ocr_area_box* large, int count, const uint8_t* image, int width,
                                         ocr_area_lists* lists, int* error, ocr_cc_rect* boxes, int height,
                                         int32_t resolution, int layout_flag);
int ryoiki_s_discriminate(const ocr_cc_rect* components, int count, ocr_cc_rect* nest, int nest_count,
                          const uint8_t* image, int width, ocr_rule_list* rules, ocr_area_lists* lists, int height,
                          int32_t resolution, uint16_t* char_size);
int ryoiki_s_discriminate_for_layout(const ocr_cc_rect* components, int count, ocr_cc_rect* nest, int nest_count,
                                     const uint8_t* image, int width, ocr_rule_list* rules, ocr_area_lists* lists,
                                     int height, int32_t resolution, uint16_t* char_size, int layout_flag,
                                     int fallback_size);

// The line stage of simple segmentation over merged boxes (neighbours, link pruning,
// direction, line building, line records, underlines on the first pass, small-line removal,
// reading order, characters sorted): *lines is an engine-allocated array of *line_count
// chained records, each with its own node array; 8 when no line is built, 0 with no line
// when the small-line removal left none. The image
// (width a multiple of 8) loses its underlines on the first pass.
int doc_segmant_s_build_text_lines(const ocr_cc_rect* boxes, int count, int char_size, int direction_mode,
                                   int first_pass, uint8_t* image, int width, int height, ocr_line_record** lines,
                                   int* line_count, int* direction);

// ---- Line splitting of simple segmentation. Lines are arrays of chained records.
int ryoiki_s_split_lines(ocr_line_record** lines, int* count, int direction, const ocr_rule_list* rules,
                         const ocr_cc_rect* rule_components, int rule_count, ocr_block_split* split);
int ryoiki_s_split_horizontal_lines_at_gaps(ocr_line_record** lines, int* count);
int ryoiki_s_split_vertical_lines_at_gaps(ocr_line_record** lines, int* count, const ocr_cc_rect* rule_components,
                                          int rule_count);
int ryoiki_s_split_lines_at_vertical_rules(ocr_line_record** lines, int* count, int rule_count,
                                           const ocr_rule_segment* rules);
int ryoiki_s_split_lines_at_horizontal_rules(ocr_line_record** lines, int* count, int rule_count,
                                             const ocr_rule_segment* rules);
int ryoiki_s_line_length_histogram(const ocr_line_record* lines, int start, int end, int direction,
                                   uint16_t** histogram, int* largest, int* peak);
int ryoiki_s_char_size_histogram(const ocr_line_record* lines, int start, int end, int direction,
                                 uint16_t** histogram, int* largest, int* peak);
int ryoiki_s_sort_line_boxes(ocr_line_record** lines, int count, int direction, uint16_t* emptied);
// Frees an array of line records with their node and candidate arrays.
void ryoiki_s_free_lines(ocr_line_record* lines, int count);

// ---- Document segmentation.
void doc_segment_free_area_lists(ocr_area_lists* lists);
void doc_segment_free_area_result(ocr_area_result* result);
// Components more than 3 pixels wide or high, in an exact-size array (null when none).
int doc_segment_select_small_cut(const ocr_cc_rect* components, int count, ocr_cc_rect** selected, int* selected_count);
// Components whose width or height exceeds the cut found from the limit.
int doc_segment_select_components(const ocr_cc_rect* components, int count, int minimum_cut, int limit,
                                  ocr_cc_rect** selected, int* selected_count);
int doc_segment_segment_document(const uint8_t* image, int width, int height, int direction_mode,
                                 ocr_area_result* result, const ocr_cc_rect* components, int count,
                                 int32_t resolution, uint16_t* char_size);
int doc_segment_segment_for_layout(const uint8_t* image, int width, int height, int direction_mode,
                                   ocr_area_result* result, const ocr_cc_rect* components, int count,
                                   int32_t resolution, uint16_t* char_size, ocr_object_list** text_areas,
                                   ocr_object_list* objects, int layout_flag, int second_flag);
// As segment_document but without text-line extraction: the result holds the non-text areas,
// the text areas come back in *text_areas (the caller's).
int doc_segment_segment_document_lists(const uint8_t* image, int width, int height, int direction_mode,
                                       ocr_area_result* result, const ocr_cc_rect* components, int count,
                                       int32_t resolution, uint16_t* char_size, ocr_object_list** text_areas);
// The pass loop alone: the typed lists (text, figures, tables, rules, framed, thin) and the
// all-objects list are the caller's, cleared first; on failure the caller frees them.
int doc_segment_extract_objects(const uint8_t* image, int width, int height, int direction_mode,
                                const ocr_cc_rect* components, int count, int32_t resolution, uint16_t* char_size,
                                ocr_object_list* typed[6], ocr_object_list* all);
// 1 when the component is a thin line or the frame of one of the rectangles (component
// coordinates), else 0.
int doc_segment_is_hint_frame(const ocr_cc_rect& component, int32_t resolution, const ocr_rect* rects, int count);
int doc_segment_segment_from_components(const uint8_t* image, int width, int height, int direction_mode,
                                        ocr_area_result* result, const ocr_cc_rect* components, int count,
                                        int32_t resolution, const ocr_image_args* hints, int line_boxes,
                                        int tree = 0, void* tree_options = nullptr, int tree_last = 0);
int doc_segment_delete_abnormal_areas(ocr_area_result* result, const ocr_cc_rect* components, int count,
                                      int32_t resolution, ocr_point start, ocr_point end, int char_size);
int doc_segmant_s_segment_document(uint8_t* image, int width, int height, int direction_mode,
                                   ocr_area_result* result, const ocr_cc_rect* components, int count,
                                   int32_t resolution, uint16_t* char_size);

// ---- Photograph painting and the label-count estimate.
uint8_t* pad_drawblack_reduce_half(const uint8_t* image, int width, int height);
// Reduction by 2, 4 or 8 (other factors: none): black when more than 20 percent of the
// window (factor + 1 square, at most 8) is black.
uint8_t* pad_drawblack_reduce(const uint8_t* image, int width, int height, int factor);
struct pad_region_bits;
struct pad_region_sums;
// Allocates the four count arrays of a cut-out region and fills every fourth row; 8 when the
// region has no rows, no bytes, 8192 or more bytes per row, or no bits.
int pad_getneedlabelnum_row_counts(const pad_region_bits* region, pad_region_sums* sums);
int pad_getneedlabelnum_row_counts_step4(const pad_region_bits* region, pad_region_sums* sums);
void pad_drawblack_fill_rects(const ocr_rect* rects, int count, uint8_t* image, int bytes_per_row);
int pad_drawblack_paint_photo_areas(uint8_t* image, int width, int height, int32_t resolution);
int pad_getneedlabelnum_sample_counts(const uint8_t* image, int width, int x1, int y1, int x2, int y2,
                                      int32_t* pixels, int32_t* runs);
int pad_getneedlabelnum_count_labels(const uint8_t* image, int width, int height, int32_t* runs);
int pad_getneedlabelnum_label_components(ocr_cc_rect** components, int* count, const uint8_t* image, int width,
                                         int height, int bytes_per_row, int* band_count, int32_t** band_table,
                                         const ocr_rect* clip);

// ---- Text blocks from known characters.
int segline_textblock_emf(int width, int height, const ocr_result_char* chars, int count, ocr_segment_result* out,
                          const ocr_image_args* request);
int segline_add_lost_units(ocr_object_list* boxes, ocr_object_list* characters, ocr_object_list* lines,
                           ocr_object_list* blocks, int* lost);
int segline_order_top_left(ocr_object_list* list, int direction);
int segline_group_runs(ocr_object_list* ordered, ocr_object_list* out, int direction);
int segline_block_to_areas(ocr_layout_object* block, const ocr_result_char* chars, ocr_point start,
                           ocr_segment_area** areas, int16_t* count);
int segline_make_textblocks_from_chars(const ocr_result_char* chars, int count, uint32_t* flags,
                                       ocr_segment_result* result);
int segline_blocks_to_areas(ocr_object_list* blocks, const ocr_result_char* chars, int direction, ocr_point start,
                            ocr_segment_area** areas, int16_t* count);
void segment4_free_areas(ocr_segment_area* areas, int16_t count);

// ---- The bodies of the segmentation exports (status words).
ocr_status ocrapi_segment(const ocr_image_args* image, uint32_t mode, ocr_text_info* info, int textblock);
// Text areas come back in *text_areas (the caller's, freed with segline_free_object_list and
// ocr_mem_free), the other objects in `objects`.
ocr_status ocrapi_segment_for_layout(const ocr_image_args* image, uint32_t mode, ocr_text_info* info, int flag,
                                     ocr_object_list** text_areas, ocr_object_list* objects, int layout_flag,
                                     int second_flag, const ocr_cc_rect* components, int component_count);
