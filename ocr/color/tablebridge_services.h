// What the colour-table steps use of the cells-and-tables library: the table bridge that
// runs the table library on a region of a colour page and turns its result into document
// records, the newer engine's conversion, image patches and the release of a segmentation
// result. The bodies live in the cells library, which builds on this one; until they are
// bound the entries answer as for a missing table library (0x20010), the conversion and the
// patch fail, the releases free plainly, and tests bind a scripted bridge.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "O9iptablecore.h"
#include "cells_color.h"

struct ocr_color_table_bridge {
    // The colour table extraction of x1..x2 x y1..y2 (start and end packed x | y << 16) of
    // the region; a non-null grid asks the newer engine. 0, 3 or 8 nothing found, 0x20010 an
    // entry missing, 1 memory.
    int (*extract_table)(const void* context, const BYTE* bits, int page_width, int rows, int region_width,
                         int resolution, const BYTE* second, int second_width, int second_height,
                         int second_resolution, ocr_cell_table* out, tbl_image* out_image, ocr_point start,
                         ocr_point end, int x_offset, int y_offset, GRIDINFO* grid);
    // The newer engine's grid and cells into table blocks of the area; non-zero on success.
    int (*new_table)(ocr_doc_area* area, GRIDINFO* grid, const BYTE* bits, int row_bytes, int rows, int x, int y,
                     ocr_cell_table table);
    void (*free_cell_table)(ocr_cell_table* table);
    // Appends an image patch; 0 on memory failure.
    int (*add_patch)(tbl_patch_list* list, const BYTE* bits, int row_bytes, int rows, int x_byte, int y_row);
    void (*free_segment_result)(ocr_segment_result* result);
};

// Null restores the placeholders. Answers the set in force before.
ocr_color_table_bridge ocr_set_color_table_bridge(const ocr_color_table_bridge* bridge);
const ocr_color_table_bridge& ocr_color_table_bridge_get();

