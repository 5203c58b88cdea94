// The table and text colour method of colour documents: ruled lines cut into pieces at
// their crossings, pieces of one colour joined again, cells and areas pointed at the joined
// lines, text lines split where their colour changes, cells merged by colour and by the
// colour frames; and, when the result is built, which ruled lines are drawn.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "collections.h"
#include "colorcorner.h"
#include "colorpalette.h"

struct color_group;

struct color_line_entry {
    ocr_doc_rule* rule;
    ocr_collection pieces;  // color_piece pointers, in order along the line
    int32_t bordering;      // some cell of the line's list has it as a border
    int32_t resolved;
    int32_t horizontal;
    uint32_t drawn_kind;  // the kind before the method hid the cell borders
};

struct color_piece {
    color_line_entry* entry;
    ocr_doc_rule* line;         // owned, with its own cell and area arrays
    ocr_doc_rule* bounds[2];    // the crossing lines, null at a line end
    ocr_doc_area* after_area;   // framed as its right or bottom frame
    ocr_doc_area* before_area;  // framed as its left or top frame
    color_group* group;
    int32_t is_short;
};

struct color_group {
    ocr_collection pieces;  // color_piece pointers
    ocr_doc_rule* joined;
    int32_t listed;  // the joined line is in a table's list
};

struct ocr_color_work_lists {
    ocr_collection lines;   // color_line_entry pointers
    ocr_collection pieces;  // color_piece pointers
    ocr_collection groups;  // color_group pointers
    ocr_collection frame_lists;  // the ocr_doc_frame_pieces records made for the areas
};

// One table block's share of the colour frames.
struct color_corner_group {
    ocr_doc_block* table;
    colorcorner_cell** cells;  // the colour-frame records of the table's areas
    uint32_t cell_count;
    colorcorner_group* values;  // copies of the colour groups
    uint32_t value_count;
};

// Creates the empty lists and binds the ruled-line visibility of the result building.
void recognizedocument_init_work_lists(ocr_color_work_lists* lists);

// Every operation answers 1, or 0 on memory failure.
int recognizedocument_collect_frame_lines(ocr_color_work_lists* lists, ocr_doc_area* area, uint32_t* line_id);
int recognizedocument_split_frame_lines(ocr_color_work_lists* lists, ocr_doc_area* page, int32_t resolution);
int recognizedocument_flatten_rule_lists(ocr_doc_area* page, ocr_color_work_lists* lists);
// corner_groups: a collection of color_corner_group pointers.
int recognizedocument_collect_corner_groups(ocr_collection* corner_groups, ocr_doc_area* area,
                                            colorcorner_cell* cells, uint32_t cell_count,
                                            const colorcorner_group* values, uint32_t value_count);
int recognizedocument_group_pieces(ocr_color_work_lists* lists, ocr_palette* palette, ocr_collection* corner_groups);
int recognizedocument_settle_frames(ocr_doc_area* page, ocr_color_work_lists* lists, ocr_palette* palette,
                                    ocr_collection* corner_groups);
int recognizedocument_split_lines_by_colour(ocr_doc_area* page, ocr_palette* palette);
int recognizedocument_merge_cells_by_colour(ocr_doc_area* page, ocr_palette* palette);
int recognizedocument_merge_cells_by_corners(ocr_doc_area* page, ocr_palette* palette, ocr_color_work_lists* lists,
                                             ocr_collection* corner_groups);
void recognizedocument_free_corner_groups(ocr_collection* corner_groups);
// built: 1 after the result was built from the tree, 0 on the failure paths (the tree's
// frame references, ruled-line counts and cell borders are cleared then).
void recognizedocument_free_work_lists(ocr_color_work_lists* lists, ocr_palette* palette, int built,
                                       ocr_doc_area* page);

// The ruled-line visibility of the result, decided when the structure is built from the lists.
int recognizedocument_decide_hidden_lines(ocr_document_structure* structure, ocr_color_work_lists* lists);
int recognizedocument_is_split_border(ocr_color_work_lists* lists, const ocr_doc_rule* border);

// The colour determination between the first three operations and the rest.
using recognizedocument_determine_fn = int (*)(void* context, colorcorner_output* corners);

// The method: collect, split, flatten, the determination, corner groups, grouping,
// settling, text lines, both cell merges. 0; 0x60001 when one of the first three failed;
// 0x60000 | d for a failed determination; 0x10001 for the others. The caller frees the
// work lists (built 0) on failure.
int recognizedocument_color_method(ocr_color_work_lists* lists, ocr_doc_area* page, int32_t resolution,
                                   ocr_palette* palette, recognizedocument_determine_fn determine, void* context,
                                   colorcorner_output* corners);
