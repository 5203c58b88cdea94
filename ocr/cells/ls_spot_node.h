// Spot nodes of the first pipeline's table procedures: which nodes of the form a table
// stands for (many intermediate item nodes below them, found in a good share), which of
// them are weakly matched, the marks of large subtrees, and the order in which the nested
// procedure takes the cell matrices. Counters are kept per node of the matrix (its index in
// node_infos, which is its definition's node_no).
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_cell_matrix;
struct ls_node_info;
struct ls_table_group;

// The processing order: per position the first matrix not yet chosen with the most cells
// (counts above 0); matrix 0 (again) when none is left with cells.
ocr_status ls_spot_node(ls_cell_matrix* matrices, uint16_t count, int32_t* order);
// Adds increment to found and 1 to total of the node and every ancestor (matrix indexes).
void ls_spot_node_count_up(const ls_cell_matrix* matrix, const ls_node_info* node, uint16_t* found,
                           uint16_t* total, uint16_t increment);
// The spotted nodes of the group (mode 1: large nodes, total above 4; mode 2: small ones or
// upper_item 8). nodes must hold one entry per node of the group's first matrix; count is set.
ocr_status ls_spot_node_select(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrices,
                               const ls_table_group* group, int32_t* nodes, int32_t* count, int32_t mode);
// Picks from the counters (one per node of matrix), appending to nodes / count.
ocr_status ls_spot_node_pick(const ls_params_v1* params, ls_state* state, const ls_cell_matrix* matrix,
                             const uint16_t* found, const uint16_t* total, int32_t* nodes, int32_t* count,
                             int32_t mode);
// The given nodes whose items were found in less than 27 % of their subtree's intermediate
// nodes (and, with a node_flag, whose children are not aligned). out holds given_count entries.
ocr_status ls_spot_node_weak(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrices,
                             const ls_table_group* group, const int32_t* given, int32_t given_count, int32_t* out,
                             int32_t* out_count);
// 1 when the best item sets of the node's settled children share a column or a row with
// more than two others.
ocr_status ls_spot_node_aligned(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrices,
                                const ls_table_group* group, int32_t node, int32_t* aligned);
// Removes from list every entry that second holds.
void ls_spot_node_remove_listed(int32_t* list, int32_t* count, const int32_t* second, int32_t second_count);
// Mark 1 for every node of the subtree of a node with more than four intermediate nodes
// below it (itself counted) and a node_flag other than 2; marks 1 .. N-1 are written.
ocr_status ls_spot_node_mark_subtrees(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                      uint16_t* marks);
