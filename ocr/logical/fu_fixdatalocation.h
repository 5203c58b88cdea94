// Data location: in which table cells the data of every item cell lies (its own cell, the one
// to its right or below, and how far it reaches), written into the tree as cell-based records
// of the items' DATA children; and the data bands of list tables. The steps of the second
// pipeline are built on cores that take the form through a small view and the differences of
// the first pipeline as switches.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_subcell_map;
struct ls_cell_matrix;
struct ls_conversion;
struct ls_state;

// The form's nodes as data location reads them, found by their Meta_Node_ID.
struct fu_form_view {
    const void* form;
    const void* (*find)(const void* form, int32_t meta_node_id);  // null when none
    int32_t (*max_str_no)(const void* node);
    int32_t (*data_position)(const void* node);
    const void* (*parent)(const void* node);
    int32_t (*child_count)(const void* node);
    const void* (*child)(const void* node, int32_t index);
    int32_t (*type)(const void* node);  // 0 ITEM, 1 DATA
};

// Where the first pipeline's data location differs from the second's.
struct fu_location_switches {
    bool undefined_data;   // records with Area_flag 2 close the cell, data_position is read
    bool any_data_flag;    // 0x10 whenever a data record counts (else: two, or one character-based)
    bool item_hint;        // a lone item without overlap gets hint 1
    bool merge_data;       // a data cell joins the cell one of its records covers
    bool own_cell;         // the decision list of the second pipeline (flags 0x100/0x200, own cell)
    bool two_growths;      // growth of undecided items first, then of linked ones
    // Attachment of the first pipeline: records a DATA child has already are overwritten (the
    // item inside its cell, both corners on table cells); an owner list that cannot be made
    // is left out.
    bool fill_existing;
    bool record_boxes;     // record cells name document cells (else: the record's own area)
};
extern const fu_location_switches kFuLocationV2;
extern const fu_location_switches kFuLocationV1;

struct fu_location_params {
    int32_t item_share_permille;  // 900
    float data_margin_factor;     // 0
    int32_t typical_height;
};

// Sees every link the decisions and the growth leave, in list order, before the attachment
// (grid rectangles: first row, first column, last row, last column).
struct fu_link_watch {
    void* context;
    void (*link)(void* context, const int32_t item_area[4], const int32_t data_area[4], int32_t map_cell_no);
};

// One map: preparation, classification, merging, item decisions, growth, attachment.
// 0x10001 when memory runs out, 0x10000 for a record whose owner is neither ITEM nor DATA,
// else the status of the tree step.
ocr_status fu_fixdatalocation_map_with(ls_subcell_map* map, const fu_location_params& params,
                                       const fu_form_view& form, const fu_location_switches& switches,
                                       ls_logical_tree* tree, const fu_link_watch* watch = nullptr);

// The form views of the two definitions.
fu_form_view fu_form_view_v2(const ls_meta_logical_structure* definition);
fu_form_view fu_form_view_v1(const zuvoocr_keyword* definition);

struct ls_params_v1;
// The first pipeline: every map in order, stopping at the first failure. Parameters from
// the version-1 record (item share of block 4, data margin of block 5).
ocr_status fu_fixdatalocation_map(ls_subcell_map* map, const ls_params_v1* params, ls_state* state,
                                  ls_logical_tree* tree, const zuvoocr_keyword* definition);
ocr_status fu_fixdatalocation_all(ls_subcell_map* maps, uint16_t count, const ls_params_v1* params, ls_state* state,
                                  ls_logical_tree* tree, const zuvoocr_keyword* definition);
// The list table of one matrix (first pipeline): the band from the node information, its
// parameters from the version-1 record.
ocr_status fu_fixdatalocation_table(ls_cell_matrix* matrix, ocr_document_structure* document, ls_logical_tree* tree,
                                    const zuvoocr_keyword* definition, const ls_params_v1* params, ls_state* state);

// The second pipeline: every map in order, stopping at the first failure.
ocr_status fu_fixdatalocation2_map(ls_subcell_map* map, const ls_attribute* defaults, ls_state* state,
                                   ls_logical_tree* tree, const ls_meta_logical_structure* definition);
ocr_status fu_fixdatalocation2_all(ls_subcell_map* maps, uint16_t count, const ls_attribute* defaults,
                                   ls_state* state, ls_logical_tree* tree,
                                   const ls_meta_logical_structure* definition);

// The list table of one matrix (second pipeline).
ocr_status fu_fixdatalocation2_table(ls_cell_matrix* matrix, ocr_document_structure* document, ls_logical_tree* tree,
                                     ls_conversion* conversion);

// ---- The list-table steps both pipelines share (grid rows and columns of the matrix;
// edges are indexes into x_edges / y_edges).
struct fu_list_params {
    int32_t band_step;          // 3
    int32_t column_margin;      // 2
    int32_t column_rows_min;    // 15
    float column_ratio;         // 0.7
    float line_height_factor;   // 0.5
    float gap_factor;           // 5.0
    int32_t typical_height;
};
// Edge counts over a grid rectangle, per row edge and per column edge (indexes from 0 to the
// matrix's end; counts outside the rectangle are 0).
struct fu_edge_counts {
    uint16_t* through_x;
    uint16_t* cross_row;
    uint16_t* start_down;
    uint16_t* end_up;
    uint16_t* through_y;
    uint16_t* cross_col;
    uint16_t* start_right;
    uint16_t* end_left;
};
// Allocates the eight arrays (0x10001 when memory runs out) and fills them over columns
// c0..c1 and rows r0..r1 (edges, inclusive).
ocr_status fu_list_edge_counts(const ls_cell_matrix* matrix, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                               fu_edge_counts* counts);
void fu_list_free_edge_counts(fu_edge_counts* counts);
// The header band from the item histogram (one word per row): start and end rows and the
// average item count per row; false when the histogram never rises or falls by the step.
bool fu_list_header_band(const ls_cell_matrix* matrix, const uint16_t* histogram, int32_t band_step,
                         int32_t* start, int32_t* end, int32_t* average);
// The data band's last row from the row edges and the placed cells below the header.
void fu_list_data_band_end(const ls_cell_matrix* matrix, const fu_edge_counts& counts, int32_t first,
                           int32_t average, int32_t* last);
// Cuts the band's last row at the widest gap between tall text lines; the first pipeline
// takes the nearest tall line below without the overlap test. 0x10001 when memory runs out
// (the band is left).
ocr_status fu_list_gap_cut(const ls_cell_matrix* matrix, const ocr_document_structure* document,
                     const fu_list_params& params, bool overlap_test, int32_t first, int32_t* last);
// One item of a band as the column ranges read it: its cell's columns and its pixel area;
// left_end and right_end come back.
struct fu_list_item {
    int32_t left_column, right_column;
    ocr_rect area;
    int32_t left_end, right_end;
};
// Column ranges of the items (in x order) over the band's edge counts. False when two or
// more items start with a right end at column 0 (nothing is attached for the table then).
bool fu_list_column_ranges(const ls_cell_matrix* matrix, const fu_edge_counts& counts, const fu_list_params& params,
                           int32_t first, int32_t last, fu_list_item* items, int32_t count);
// Widens the record over the ruled cells of rows r0..r1 from column s towards column e; the
// record becomes cell-based when the cells' boundaries run through (else it is left).
void fu_list_widen_over_cells(const ls_cell_matrix* matrix, int32_t r0, int32_t r1, int32_t s, int32_t e,
                              ls_char_info* record);
