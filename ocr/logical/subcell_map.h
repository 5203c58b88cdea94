// The sub-cell map of one cell matrix: every grid square gets its own entry, the squares are
// grouped into map cells (numbered in the order first met), and every map cell gets its pixel
// box, its document cell, the keyword entries booked in it, the tree's character records that
// lie in it, a count per node of the sets found in it and a mark for text inside. Data location
// reads it and writes its working words. Both pipelines build it; the map owns its arrays, the
// pointers in the lists are borrowed.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_conversion;

struct ls_map_cell {
    ocr_rect box;  // grid-square entries: the square's edges
    int32_t item_entry_count;
    void** item_entries;  // version 2: keyword groups; version 1: the sets' keyword entries
    int32_t data_entry_count;
    void** data_entries;
    int32_t char_info_count;
    ls_char_info** char_infos;  // at most 1000
    int32_t grid_area[4];  // written by data location: first row, first column, last row, last column
    int32_t cell_class;
    int32_t data_hint;
    ocr_rect pixel_box;  // map cells: the union of their squares
    const ocr_doc_area* cell;  // the document cell behind it, or null
    uint16_t* string_counts;   // one per definition node
    uint16_t has_text;
    uint16_t layout_flags;
};

struct ls_subcell_map {
    ocr_rect box;
    int32_t rows;     // the matrix's end row
    int32_t columns;  // its end column
    ls_map_cell* subcells;  // rows x columns, row-major
    int32_t* cell_map;      // rows x columns map-cell numbers; -1 for a square outside the matrix
    int32_t map_cell_count;
    ls_map_cell* map_cells;  // room for rows x columns
};

// The most character records a map cell holds; a cell named by more ends the build with 1.
constexpr int32_t kLsMapCellRecords = 1000;

// Builds the map of the matrix (version 1 reads the matrix's sets and the tree's whole record
// list, version 2 the keyword entries the chosen sets left in the cells and the nodes' current
// records). 0x10001 when memory runs out, 1 when a cell holds too many records; what was built
// stays for the release.
ocr_status ls_set_subcell_map(ls_cell_matrix* matrix, ls_subcell_map* map, ls_logical_tree* tree,
                              ocr_doc_area* root, ocr_document_structure* document);
ocr_status ls_set_subcell_map2(ls_cell_matrix* matrix, ls_subcell_map* map, ls_logical_tree* tree,
                               ocr_doc_area* root, ocr_document_structure* document);
// Releases what the map holds (null pointers skipped, so a partly built map may go); version
// 2 also clears rows and columns. Null accepted.
void ls_free_subcell_map(ls_subcell_map* map);
void ls_free_subcell_map2(ls_subcell_map* map);
// Files the keyword groups of every chosen set in the matrix cells its keyword lies in.
// 0x10001 when memory runs out.
ocr_status ls_set_subcell_flags2(ls_cell_matrix* matrices, uint16_t count, ls_conversion* conversion);

// Zeroed maps for the drivers, and element i.
ls_subcell_map* ls_subcell_maps_new(uint32_t count);
ls_subcell_map* ls_subcell_map_at(ls_subcell_map* maps, uint32_t index);
