// Hand-made working trees of document-structure records, allocated through the engine
// allocator as the recognition steps make them, so that the structure's own release frees
// them.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <vector>

#include "O9ipocrcore.h"

namespace colortest {

ocr_rect box(int x1, int y1, int x2, int y2);
ocr_doc_area* make_area(ocr_rect rect, void* owner = nullptr);
ocr_doc_block* add_block(ocr_doc_area* area, int32_t kind, ocr_rect rect);
ocr_doc_char* add_char(ocr_doc_block* block, uint16_t code, ocr_rect rect, double size = 0);
// A line over characters of the block given by index (they point to it).
ocr_doc_line* add_line(ocr_doc_block* block, std::initializer_list<int> chars);
ocr_doc_rule* add_rule(ocr_doc_block* block, int x1, int y1, int x2, int y2, uint32_t kind, uint32_t orientation);
// A colour record; register it on a slot with the slot's colour pointer. The structure's
// colour table owns colours handed to it; others are the test's (free_colour).
ocr_palette_color* make_colour(uint8_t red, uint8_t green, uint8_t blue);
void free_colour(ocr_palette_color* colour);
// Adds a to the frame line's list of areas that use it.
void use_as_frame(ocr_doc_rule* rule, ocr_doc_area* area);

// A table of cols x rows cells: its block (kind 1) in the area, one ruled line per grid line
// (kind 1: horizontal lines first, top to bottom, then vertical ones left to right), one
// cell per grid cell with its four borders and one cell area each (owned by the table
// block, listed by the cell, framed by the cell's borders).
struct table_parts {
    ocr_doc_block* block = nullptr;
    std::vector<ocr_doc_rule*> horizontal, vertical;
    std::vector<ocr_doc_cell*> cells;       // row by row
    std::vector<ocr_doc_area*> cell_areas;  // same order
};
table_parts add_table(ocr_doc_area* area, int x, int y, int cols, int rows, int cell_width, int cell_height);

}  // namespace colortest
