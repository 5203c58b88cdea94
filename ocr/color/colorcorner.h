// Colour frames of table cells: the colour groups of the ruled-line pieces, their overlay
// order, the junction graph of a table group and the closed frames of each colour that the
// cells lie against.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "colorpalette.h"

struct colorcorner_cell {
    uint32_t index;      // position in the array
    ocr_doc_area* area;  // the cell area
    uint32_t* entries;   // group-count entries: ids of the frames the cell lies against
};

struct colorcorner_group {
    ocr_color_slot* slot;  // of the first piece found with the colour
    uint32_t id;           // 1-based, in order of first appearance
    uint32_t peel_order;   // 0 not peeled
    int32_t done;          // -1 once peeled
};

// The output of the colour determination, owned until colorcorner_free_output.
struct colorcorner_output {
    colorcorner_cell* cells;
    uint32_t cell_count;
    colorcorner_group* groups;
    uint32_t group_count;
};

// The frame piece list of an area side (null when the side has none).
inline ocr_doc_frame_pieces* colorcorner_side(const ocr_doc_area* area, int side) {
    return reinterpret_cast<ocr_doc_frame_pieces*>(area->frames[side]);
}

// 0 built; 1 no cell or no colour in use (nothing returned); 2 out of memory.
int colorcorner_build(ocr_doc_area* page, colorcorner_cell** cells, uint32_t* cell_count,
                      colorcorner_group** groups, uint32_t* group_count, ocr_palette* palette);
// One table-group block of the area, its cells from cells[*cursor] on. 0 or 4 success (4:
// the cursor reached the total); 2 out of memory.
int colorcorner_table_group(ocr_doc_area* area, uint32_t block_index, colorcorner_cell* cells, uint32_t* cursor,
                            uint32_t total, colorcorner_group* groups, uint32_t group_count, ocr_palette* palette);
void colorcorner_free_output(colorcorner_group* groups, colorcorner_cell* cells, uint32_t cell_count);
// Peels the colours of corners given as four arm colours each (palette index + 1, 0 none):
// orders and sorts the groups. The number of groups peeled.
int colorcorner_peel(uint32_t (*arms)[4], size_t corner_count, colorcorner_group* groups, uint32_t group_count);
