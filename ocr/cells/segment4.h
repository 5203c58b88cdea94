// Second-generation segmentation: a region split into text areas, tables (with their cells,
// ruled lines and frames), figures and rules, and every table cell segmented again as a
// region of its own, level after level. The result is the shared segment record with its
// slots holding, in order, areas, tbl_cell4 cells, tbl_line lines and tbl_frame frames;
// each table's runs end with an end record, and cells address lines and other cells by
// 1-based positions in those arrays, end records counted.
#pragma once

#include <stdint.h>

#include "O9ipocrcore_table.h"
#include "cells.h"
#include "recognition/ocr_cc.h"

// The typed views of the result's slots.
inline tbl_cell4* segment4_cells(const ocr_segment_result& r) { return reinterpret_cast<tbl_cell4*>(r.groups); }
inline tbl_line* segment4_lines(const ocr_segment_result& r) { return reinterpret_cast<tbl_line*>(r.rules); }
inline tbl_frame* segment4_frames(const ocr_segment_result& r) { return reinterpret_cast<tbl_frame*>(r.cells); }
inline tbl_cell4* segment4_area_cells(const ocr_segment_area& a) { return reinterpret_cast<tbl_cell4*>(a.first_group); }
inline tbl_line* segment4_area_lines(const ocr_segment_area& a) { return reinterpret_cast<tbl_line*>(a.first_rule); }
inline tbl_frame* segment4_area_frames(const ocr_segment_area& a) { return reinterpret_cast<tbl_frame*>(a.first_cell); }

// The export bodies; margin is the border left out of a region wider and taller than 21.
ocr_status segment4(const ocr_image_args* image, uint32_t mode, int32_t levels, int32_t textFlag,
                    ocr_segment_result* out, int32_t margin);
ocr_status segment4_emf(const ocr_image_args* image, const ocr_result_char* chars, int32_t count, uint32_t mode,
                        int32_t levels, int32_t textFlag, ocr_segment_result* out);

// The first region: the request's region moved in by margin when wider and taller than 21
// pixels, and the rectangles that meet it clipped into it (engine memory). 0 on no memory.
int segment4_working_region(const ocr_image_args* image, int margin, ocr_rect* box, ocr_rect** rects, int* count);
// Joins text[i] then table[i] of count regions into out: 0, or 0x20001 with out zeroed
// when memory runs out or a joined count exceeds 32767. Area buffers move to out.
ocr_status segment4_merge_results(ocr_segment_result* out, ocr_segment_result* text, ocr_segment_result* table,
                                  int count);

// Release: 0 always; null and zeroed records are fine, and the record is zeroed after.
ocr_status segment4_free_result(void* result);
// The same, and first every area's buffer.
ocr_status segment4_free_emf_result(void* result);
void segment4_free_segment_result(ocr_segment_result* result);
void segment4_clear_result(ocr_segment_result* result);

// 1 when the centre of b lies in a, borders included.
int segment4_is_center_inside(const ocr_rect* a, const ocr_rect* b);
int segment4_is_center_outside(const ocr_rect* a, const ocr_rect* b);

// Tables, figures and rules of one region (page coordinates). A stop asked by the callback
// sets *cancelled and answers 0 with an empty result.
ocr_status segment4_tablefigure_region(const ocr_image_args* image, ocr_progress_callback progress, int percent,
                                       int* cancelled, ocr_segment_result* out, tbl_patch_list* patches);

// The region step after labelling: 0, 1 memory, 8 nothing found, or a step's status.
int tablefigure4_extract(const BYTE* bits, int line_width, int height, const ocr_cc_rect* components, int count,
                         uint32_t image_word, int x_offset, int y_offset, ocr_segment_result* out,
                         tbl_patch_list* patches, ocr_progress_callback progress, int percent, int* cancelled);
// Components whose longer side exceeds max(3, t), t the smallest class that leaves at most
// 65535 of them; 8 when none, or still too many, stay.
int tablefigure4_filter_components(const ocr_cc_rect* components, int count, ocr_cc_rect** kept, int* kept_count);
// A cell's line numbers and header links moved onto arrays that hold `lines` lines and
// `cells` cells before its table's own.
void tablefigure4_rebase_cell(tbl_cell4* cell, int lines, int cells);
