// The bridge as the engine's seam tables reach it: the region tables of area segmentation and
// of the table-and-figure step as table frames, and the table list of the table export.
#pragma once

#include "O9ipocrcore.h"

struct ocr_table_frame;
struct ocr_table_list;

// As kkcall_extract_table (filter flag, region offset, patch list, keep-all flag and mode
// word in that order); each region table becomes a frame: its cells the sub-region records
// (row and column as the mark pair, items as the rectangles), its lines the line records and
// its frames the cell records (box and the four sides).
int cells_segment_extract_table(const uint8_t* image, int width, int height, int resolution, ocr_point start,
                                ocr_point end, int* frame_count, ocr_table_frame** frames, int filter, int x_offset,
                                int y_offset, void* patches, int keep_all, int mode);
void cells_segment_free_frames(int count, ocr_table_frame* frames);

// kkcall_extract_table_cells on the region of a table request: cells with row and column,
// horizontal lines in the first rule list, vertical ones in the second.
int cells_extract_table_cells(const ocr_image_args* request, const BYTE* first, int image_width, int region_width,
                              int region_height, ocr_table_list* out);
void cells_free_table_list(ocr_table_list list);
