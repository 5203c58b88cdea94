// The cell matrix of one table area: the ruled lines of all its tables (nested ones
// included) become sorted x and y edges, the squares between adjacent edges are sub-cells,
// every table cell owns the rectangle of sub-cells its four lines enclose, and every crossing
// of edges is a corner recording where cell boundaries leave it. Both logical-structure
// pipelines address cells through it. Positions are page pixels; everything else counts in
// sub-cell columns and rows with exclusive ends. All blocks come from the engine allocator
// and belong to the matrix (released by ls_free_cell_matrix); the document records it points
// to do not.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// The document's table records under the names of the table steps (as in cells_color.h).
typedef ocr_doc_rule ocr_ruled_line;
typedef ocr_doc_area ocr_cell;
typedef ocr_doc_cell ocr_table;
typedef ocr_doc_block ocr_table_area;

struct ls_state;
struct ls_params_v1;
struct ls_keyword_group;
struct ls_item_set;
struct ls_data_set;
struct ls_class_group;
struct ls_node_info;

// Directions in which a cell boundary leaves a corner.
enum : uint16_t {
    LS_LINK_UP = 1,
    LS_LINK_DOWN = 2,
    LS_LINK_LEFT = 4,
    LS_LINK_RIGHT = 8,
};

struct ls_matrix_cell {
    int16_t table_no;          // its table in the matrix's order; -1 for an added cell
    int16_t cell_no_in_table;  // -1 for an added cell
    int16_t placed;            // 1 when it owns at least one sub-cell
    int16_t cell_no;           // running number over the whole matrix
    uint16_t start_x, start_y, end_x, end_y;  // the sub-cells it owns
    // The sub-cells inside its box that other cells own (a nested table); 0xFFFF, 0xFFFF, 0, 0
    // when there are none.
    uint16_t inner_start_x, inner_start_y, inner_end_x, inner_end_y;
    const ocr_cell* source_cell;    // null for an added cell
    ls_matrix_cell* merge_anchor;   // head cell of an interpolated item's group
    int16_t item_set_count;
    ls_item_set** item_sets;
    ls_keyword_group** item_entries;
    int16_t data_set_count;
    ls_data_set** data_sets;
    ls_keyword_group** data_entries;
    int16_t* item_marks;  // mark_count words, one per definition node
    int16_t* data_marks;
    int16_t mark_count;
};

struct ls_subcell {
    ls_matrix_cell* cell;  // owner; null until the cell fill when no table cell covers it
    int16_t subcell_no;    // row x columns + column, numbered before merging
    int16_t* item_marks;
    int16_t* data_marks;
    int16_t mark_count;
};

struct ls_corner {
    uint16_t links;  // LS_LINK_* bits
    const ocr_ruled_line* x_line;  // the vertical line of its x edge
    const ocr_ruled_line* y_line;  // the horizontal line of its y edge
    int16_t x_line_bottom, x_line_top;   // the vertical line's larger and smaller y end
    int16_t y_line_right, y_line_left;   // the horizontal line's larger and smaller x end
};

struct ls_cell_matrix {
    uint16_t start_x, start_y, end_x, end_y;
    int16_t x_edge_count, y_edge_count;
    uint16_t* x_edges;  // keeps its length from before merging; x_edge_count entries count
    uint16_t* y_edges;
    ls_corner** corners;  // [y edge][x edge]: the row table, followed in its allocation by the block
    uint16_t table_count;
    int16_t* table_cell_counts;
    int16_t cell_count;  // table cells, then every added cell
    ls_matrix_cell** table_cells;  // per taken table its cells in table order (null: none)
    uint16_t added_cell_count;
    ls_matrix_cell** added_cells;  // each allocated alone
    uint16_t subcell_count;
    ls_subcell* subcells;      // row-major, numbered before merging
    ls_subcell*** subcell_grid;  // [row][column] after merging; row table and block as for corners
    uint16_t item_set_count;
    ls_item_set** item_sets;
    uint16_t data_set_count;
    ls_data_set** data_sets;
    uint16_t class_count;
    ls_class_group** class_lists;  // version 1, per class its candidates
    uint16_t node_count;
    ls_node_info** node_infos;
    uint16_t keyword_count;
};

// Zeroes everything but class_count, class_lists and node_count; 0x10000 for null.
ocr_status ls_init_cell_matrix(ls_cell_matrix* matrix);

// Builds the matrix of the first table_count tables of an area. Version 2 merges edges at the
// form's two distances (x: table word 5, y: table word 9), version 1 at its one table distance
// in both directions. An area whose tables give no x edge or no y edge (or more edges, cells
// or sub-cells than the counts hold) gets no matrix: *not_built = 1 and status 0. The
// parameter set is not read. 0x10001 when memory runs out (what was put into the matrix
// stays there for ls_free_cell_matrix); 0x10000 for missing records.
ocr_status ls_cornertomatrix_v2(const ls_attribute* table_params, ls_state* state, ocr_table* const* tables,
                                uint16_t table_count, ls_cell_matrix* matrix, uint16_t node_count,
                                int32_t* not_built);
ocr_status ls_cornertomatrix_v1(const ls_params_v1* table_params, ls_state* state, ocr_table* const* tables,
                                uint16_t table_count, ls_cell_matrix* matrix, uint16_t node_count,
                                int32_t* not_built);
// The shared builder with explicit merge distances.
ocr_status ls_cornertomatrix(ocr_table* const* tables, uint16_t table_count, ls_cell_matrix* matrix,
                             uint16_t node_count, int32_t x_merge, int32_t y_merge, int32_t* not_built);

// *count becomes 1 + the index of the last table whose exclusion word is 0 (1 when none).
void ls_last_used_table(ocr_table* const* tables, uint16_t* count);

// The collecting walks of the builder: the first count tables not excluded, each followed by
// the tables of the kind-1 child areas of its cells, depth first. ls_collect_tables fills
// at most capacity entries and answers how many it would list.
size_t ls_count_tables(ocr_table* const* tables, uint16_t count);
size_t ls_collect_tables(ocr_table* const* tables, uint16_t count, const ocr_table** out, size_t capacity);
// Per line of the table's line list: 2 when it is a left or right line of one of its cells,
// 1 when a top or bottom line, 3 when both, 0 when neither. marks holds line_count words.
void ls_mark_line_kinds(const ocr_table* table, uint8_t* marks);

// Releases the set records and class lists; then everything else the matrix holds. Pointers
// and counts are cleared; null allowed; the record itself stays.
ocr_status ls_free_matrix_sets(ls_cell_matrix* matrix);
ocr_status ls_free_cell_matrix(ls_cell_matrix* matrix);

// The matrices of the document's table areas that hold characters (an area nested in
// another such area is covered by that one's matrix). The array is engine-allocated, one
// block, the caller's; *count is set on every return, also after a failure, so the caller
// releases every matrix built.
ocr_status ls_make_subcell_v2(const ocr_document_structure* document, const ls_attribute* table_params,
                              ls_state* state, ls_cell_matrix** matrices, uint16_t* count, uint16_t node_count);
ocr_status ls_make_subcell_v1(const ocr_document_structure* document, const ls_params_v1* table_params,
                              ls_state* state, ls_cell_matrix** matrices, uint16_t* count, uint16_t node_count);

// Gives every square that no table cell owns a cell of its own and removes the boundary
// marks between two such cells.
ocr_status ls_cell_fill(ls_cell_matrix* matrix);
