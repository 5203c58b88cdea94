// Keyword connection costs of the first pipeline: for every item set and every set of a node
// below the item's node, a cost saying how well the second can be the item's data or
// sub-item, written into the lower node's link-cost matrix of that ancestor level (small is
// well linked). Nested tables use their cells, outer tables and the whole page geometry
// only. Two scans then sharpen each node's links and raise its unambiguous sets.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_cell_matrix;
struct ls_matrix_cell;
struct ls_node_info;
struct ls_node_strings;
struct ls_item_set;
struct ls_data_set;

// A sub-cell position: column in the low 16 bits, row in the high 16 bits.
inline uint32_t ls_subcell_at(uint32_t column, uint32_t row) { return (column & 0xFFFFu) | (row << 16); }

// Costs for a nested table. The region's sub-cells (first and end sub-cell, end exclusive)
// are walked row by row; every placed cell met for the first time links its item sets to the
// sets in the same cell and in the cells below, right of and above it inside the table area
// (first and end sub-cell likewise). nodes lists node numbers (count entries); a node whose
// number it holds 100 times or more ends the step with 0x10000, as does a 2001st distinct
// cell (before it is processed). 1 when a list of cells below, right or above passes 500.
ocr_status ls_connect_keywords_inner(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                     uint32_t area_first, uint32_t area_end, uint32_t region_first,
                                     uint32_t region_end, const uint16_t* nodes, int32_t count);
// Costs for outer tables and the whole page, from the sets' places alone.
ocr_status ls_connect_keywords_outer(const ocr_document_structure* document, const ls_params_v1* params,
                                     ls_state* state, ls_cell_matrix* matrix, const uint16_t* nodes,
                                     int32_t count);
// Link sharpening: a set linked well to exactly one usable item set of its ancestors keeps
// that one link (all others become the no-link cost) and its score is raised. 1 when a node
// has more than 2000 sets.
ocr_status ls_connect_keywords_scan_inner(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix);
ocr_status ls_connect_keywords_scan_outer(const ls_params_v1* params, const ls_node_strings* node_strings,
                                          ls_cell_matrix* matrix);

// ---- The rules and tests the procedures are made of. S is the ancestor's item set, O the
// other set; each rule writes the cost of O under S (the cell rules set or keep the smaller
// value as their kind says). Failures of the step distances are passed on.

// Steps from node's parent up to ancestor (0 when the parent is it); -1 when it is none of
// node's ancestors. Nodes are compared by number.
int32_t ls_ancestor_level(const ls_node_info* ancestor, const ls_node_info* node);
// The adjacency of S and data set O at step n, and the nearness of two set areas.
bool ls_item_data_adjacent(const ls_params_v1* params, const ls_item_set* s, const ls_data_set* o, int32_t n);
bool ls_areas_near(const ocr_rect& s, const ocr_rect& o, int32_t n);
// S's characters take more than half the width or more than half the height of its first
// cell's document cell (false without one).
bool ls_large_item_test(const ls_item_set* s);

ocr_status ls_cost_same_cell_item_data(const ls_params_v1* params, ls_state* state, ls_item_set* s,
                                       ls_data_set* o);
ocr_status ls_cost_same_cell_item_item(const ls_params_v1* params, ls_state* state, ls_item_set* s,
                                       ls_item_set* o);
ocr_status ls_cost_right_item_data(const ls_params_v1* params, ls_state* state, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_data_set* o);
ocr_status ls_cost_right_item_item(const ls_params_v1* params, ls_state* state, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_item_set* o);
ocr_status ls_cost_below_item_data(const ls_params_v1* params, ls_state* state, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_data_set* o);
ocr_status ls_cost_below_item_item(const ls_params_v1* params, ls_state* state, const ls_cell_matrix* matrix,
                                   const ls_matrix_cell* a, const ls_matrix_cell* c, ls_item_set* s,
                                   ls_item_set* o);
// mode 1 or 2: the upper_item bit that let O's cell take part.
ocr_status ls_cost_above_item_item(const ls_params_v1* params, ls_state* state, const ls_matrix_cell* a,
                                   const ls_matrix_cell* c, ls_item_set* s, ls_item_set* o, int32_t mode);
ocr_status ls_cost_outer_item_data(const ocr_document_structure* document, const ls_params_v1* params,
                                   ls_state* state, ls_item_set* s, ls_data_set* o);
ocr_status ls_cost_outer_item_item(const ls_params_v1* params, ls_state* state, ls_item_set* s, ls_item_set* o);

// The ruled line (a layout block of kind 4) nearest below the area: overlapping it
// horizontally, its top from 0 to less than the rule reach below the area's bottom, no
// document character lying wholly in the band between them. Null when there is none.
ocr_status ls_find_rule_below(const ocr_rect& area, const ocr_document_structure* document,
                              const ocr_doc_block** rule, const ls_params_v1* params, ls_state* state);
