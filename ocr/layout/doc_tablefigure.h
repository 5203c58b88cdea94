// Table and figure areas of a 1-bit region: the large areas that the table bridge finds to be
// tables (with their sub-region, line and cell records), figures and rules, as a segment result.
#pragma once

#include <stdint.h>

#include "O9ipocrcore_table.h"
#include "segment_areas.h"

// One large area's frames from the table bridge.
struct ocr_frame_list {
    ocr_table_frame* frames;
    int32_t count;
};

// The five typed lists: figures, tables, rules, framed areas, thin components.
struct ocr_tablefigure_lists {
    ocr_object_list figures, tables, rules, framed, thin, all;
};

// Components whose longer side exceeds the cut (at least 3) that leaves at most 65535 of them;
// 8 when none is kept.
int doc_tablefigure_select_components(const ocr_cc_rect* components, int count, ocr_cc_rect** selected,
                                      int* selected_count);
int doc_tablefigure_find_areas(const uint8_t* image, int width, int height, const ocr_cc_rect* components, int count,
                               int32_t resolution, int x_offset, int y_offset, ocr_segment_patch_list* patches,
                               ocr_progress_callback progress, int table_parameter, int* cancelled,
                               ocr_tablefigure_lists* lists, ocr_frame_list** frames, int* frame_list_count);
void doc_tablefigure_free_frame_lists(ocr_frame_list* frames, int count);
void doc_tablefigure_free_lists(ocr_tablefigure_lists* lists);
// Returns 0 (also when cancelled: *cancelled 1, empty result), 1 memory, 8 when nothing is
// found, or a step's code.
int doc_tablefigure_extract_tables_figures(const uint8_t* image, int width, int height,
                                           const ocr_cc_rect* components, int count, int32_t resolution,
                                           int x_offset, int y_offset, ocr_segment_result* out,
                                           ocr_segment_patch_list* patches, ocr_progress_callback progress,
                                           int table_parameter, int* cancelled);

// The table step of one region (status word): its result clamped into the region; a stop
// asked by the callback sets *cancelled and answers 0.
ocr_status ocrapi_tablefigure(const ocr_image_args* image, ocr_progress_callback progress, int table_parameter,
                              int* cancelled, ocr_segment_result* out, ocr_segment_patch_list* patches);
// The first region of the level loop: the request's region pulled in by 10 pixels on every
// side when it is wider and taller than 21, and the hint rectangles that meet it, clipped
// into it (engine memory, null when none). 0, or 1 when memory runs out.
int ocrapi_segment3_top_region(const ocr_image_args* image, ocr_rect* box, ocr_rect** rects, int* count);
// The text areas of a region by text-block extraction with the boxes in blank left out (at
// most 32767, clamped into the region): 0 with text's areas set (none when nothing is
// found), no_memory when memory runs out, or the extraction's status.
ocr_status ocrapi_region_text_areas(const ocr_image_args& region, uint32_t mode, ocr_rect* blank, int count,
                                    ocr_status no_memory, ocr_segment_result* text);
