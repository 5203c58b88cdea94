// Item checks of the first pipeline: the Essential and Prohibit strings of a node tested on
// its sets, and the neighbour rules that favour item sets of neighbour nodes standing in line
// or close together. Flags written: 8 no essential string, 4 a prohibited string.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_node_def;
struct ls_item_set;
struct ls_data_set;
struct ls_cell_matrix;
struct ls_node_info;

// Every set of every node record of the matrix: item sets' essential groups and prohibited
// strings, then the data sets' groups, then theirs. The first non-zero status ends the run.
ocr_status ls_check_items_all(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                              ls_cell_matrix* matrix);
// One Essential group: when the set is usable and no string of a non-empty group is read in
// its extract, flags |= 8. The item form restarts a failed attempt at the character after
// the one it began at; the data form goes on with the next character.
ocr_status ls_check_item_essential(const ls_params_v1* params, ls_state* state, const ls_node_def* def,
                                   ls_item_set* set, int32_t count, char* const* strings);
ocr_status ls_check_data_essential(const ls_params_v1* params, ls_state* state, const ls_node_def* def,
                                   ls_data_set* set, int32_t count, char* const* strings);
// One Prohibit string over the text line around the extract: when read, a usable set gets
// flags 4. 1 when the line passes the character limit.
ocr_status ls_check_item_prohibit(const ocr_document_structure* document, const ls_params_v1* params,
                                  ls_state* state, const ls_node_def* def, ls_item_set* set, const char* string);
ocr_status ls_check_data_prohibit(const ocr_document_structure* document, const ls_params_v1* params,
                                  ls_state* state, const ls_node_def* def, ls_data_set* set, const char* string);
// Rule 1: item sets of neighbour nodes whose first cells share a column edge and a row edge
// (x10) or lie side by side (x3).
ocr_status ls_check_items_neighbour_cells(ls_cell_matrix* matrix);
// Rule 2: per neighbour record, the item set's score times 12100 / h (between 0.5 and 10) for
// the nearest usable item set of that record, h = vertical weight x dy^2 + dx^2.
ocr_status ls_check_items_neighbour_distance(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix);

// The node record of the matrix whose definition is def; null when none.
ls_node_info* ls_nodeinfo_of_def(const ls_cell_matrix* matrix, const ls_node_def* def);
