// Belief propagation and node settling of the first pipeline: evidence flows down from the
// ancestors' sets, messages flow up from the descendants' sets over the link-cost matrices,
// every set gets a certainty and every node an empty belief; nodes whose best set is certain
// enough and not contradicted by a stronger colliding set are settled.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_cell_matrix;
struct ls_item_set;
struct ls_data_set;

// Propagation below node root of the matrix. 0x10000 when a two-level form lacks its parent,
// grandparent or matrix, or the root is not there.
ocr_status ls_bp_run(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix, int32_t root);
ocr_status ls_bp_run_list(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix, const int32_t* roots,
                          int32_t count);
// Settles the nodes below the listed roots: mode 0 against threshold, modes 1 and 2 against
// each node's empty belief with the neighbour and chain steps.
ocr_status ls_bp_settle_inner(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                              const int32_t* roots, int32_t count, float threshold, int32_t mode);
ocr_status ls_bp_settle_outer(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                              const int32_t* roots, int32_t count, float threshold, int32_t mode);
// 1 when a set colliding with one of the two covers more than 700 per mille of the other (A
// not starting 100 or more right of B), 0 whenever B starts more than 200 right of A's end.
ocr_status ls_bp_match_edges(const ls_item_set* a, const ls_data_set* b, int32_t* flag);
