// Judgements over the large areas of area segmentation: photographs, crowded dots, abnormal
// text areas, character cover, the colour variant of the area split, frames, the text-line
// groups of simple segmentation and the area result.
#pragma once

#include <stdint.h>

#include "segment_areas.h"

// The area-tree work box: a line box, the next line of its chain (-1 none), its group
// (0x7FFF while unassigned).
struct newryouiki_box {
    int16_t x1, y1, x2, y2;
    int16_t link;
    int16_t group;
};
static_assert(sizeof(newryouiki_box) == 12, "a work box is six words");

// ---- Photographs (pair 4), appended to the figures (pair 2).
// The run and black-pixel offsets of the photograph test.
void pad_judgephotograph_offsets(int resolution, int mode, int* run_offset, int* black_offset);
int pad_judgephotograph_judge_mode(const uint8_t* image, int width, int height, const ocr_cc_rect* components,
                                   int count, ocr_cc_rect* areas, int area_count, int char_size,
                                   ocr_area_class_lists* lists, int resolution, int mode);
int pad_judgephotograph_judge(const uint8_t* image, int width, int height, const ocr_cc_rect* components, int count,
                              ocr_cc_rect* areas, int area_count, int char_size, ocr_area_class_lists* lists,
                              int resolution);
int pad_judgephotograph_append_to_figures(ocr_area_class_lists* lists);

// ---- Dots and abnormal areas.
int pad_delabnomalyarea_remove_crowded_dots(ocr_cc_rect** components, uint16_t* count, int resolution,
                                            int char_size);
int pad_delabnomalyarea_find_abnormal_areas(const ocr_cc_rect* tiny, int tiny_count, const ocr_cc_rect* chars,
                                            int char_count, const ocr_cc_rect* areas, int area_count, int char_size,
                                            uint32_t* out, int* out_count);
// Percent of the area's box covered by the boxes of the overlapping components; -2 when the
// nesting step fails.
int pad_getcharratio_char_cover_percent(const ocr_cc_rect* components, int count, const ocr_cc_rect& area);

// ---- The colour variant of the area split: big areas (tag = component index) and rule
// candidates (tag 4 horizontal, 5 vertical).
int area_discretion_color(ocr_cc_rect* components, int largest_mean, int count, int char_size, int percent,
                          ocr_area_item** big, ocr_area_pair* rules);

// ---- Frames.
int ry_frame_judge_frames(const ocr_cc_rect* components, int count, ocr_area_class_lists* lists, ocr_cc_rect* out,
                          uint16_t* out_count, int direction_option, int resolution, int width, int height,
                          int nesting_limit);
int ry_frame_frame_threshold(int resolution);
// Whether a component lies inside a candidate box with the given edge flags.
bool ry_frame_inside(const ocr_cc_rect& c, const ocr_area_item& box, int flags);
// Two to five thick lines in reading order: 1 frame, 0 figure.
int ry_frame_few_lines_test(const ocr_line_record* lines, int count, int direction, int* answer);
int ry_frame_single_line_test(const ocr_line_record& line, int direction);
int ryoiki_s_compare_char_x(const void* a, const void* b);
int ryoiki_s_compare_char_y(const void* a, const void* b);

// ---- Area tree of simple segmentation.
void newryouiki_fit_line_boxes(ocr_line_record* lines, int count, int direction);
// Work boxes linked to the line that follows each in its block (-1 none).
void newryouiki_link_boxes(newryouiki_box* boxes, int count);
int newryouiki_build_text_groups(ocr_line_record** lines, int* count, int direction, uint16_t* sizes,
                                 int* group_count);
int newryouiki_split_groups(newryouiki_box* boxes, int box_count, uint16_t* sizes, int* group_count);
int newryouiki_pool_small_groups(newryouiki_box* boxes, int box_count, uint16_t* sizes, int* group_count);

// ---- Area result.
int ryouiki_res_make_area_list(ocr_area_list* list, ocr_object_list* text, ocr_object_list* figures,
                               ocr_object_list* tables, ocr_object_list* rules, ocr_object_list* frames,
                               ocr_object_list* thin, int line_boxes);
int ryouiki_res_make_area_list_simple(ocr_area_list* list, ocr_line_record* lines,
                                      const ocr_block_split* groups, const ocr_area_class_lists* lists,
                                      int direction, const ocr_rule_list* rules, const ocr_cc_rect* rule_components,
                                      int rule_count);
// Later records with the box of an earlier one are removed, as are all-zero boxes.
void ryouiki_res_remove_duplicates(ocr_area_list* list);
// Overlapping text records from `from` on are united into the earlier one.
void ryouiki_res_merge_overlapping_text_areas(ocr_area_list* list, int from);
void ryouiki_res_order_text_areas(ocr_area_list* list, int vertical);
