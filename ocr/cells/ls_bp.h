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

// The node words of one node, kept around a search (ls_push_flag_save / _restore).
struct ls_flag_snapshot {
    uint16_t flags;
    float chosen_score, chosen_score2;
    uint16_t origin;
    uint16_t bp_flag;
    uint16_t item_count;
    uint16_t* item_flags;
    float* item_scores;
    int32_t* item_words;
    uint16_t data_count;
    uint16_t* data_flags;
    float* data_scores;
    int32_t* data_words;
};
// One snapshot per node of the matrix into snapshots (node_count entries, the caller's);
// 0x10001 and nothing kept when memory runs out.
ocr_status ls_push_flag_save(const ls_cell_matrix* matrix, ls_flag_snapshot* snapshots);
// Puts back the words of every listed node and its descendants; their propagation words are
// cleared and bp_flag set to 1.
ocr_status ls_push_flag_restore(ls_cell_matrix* matrix, const int32_t* nodes, int32_t count,
                                const ls_flag_snapshot* snapshots);
// Releases the arrays of count snapshots (safe twice).
void ls_push_flag_free(ls_flag_snapshot* snapshots, int32_t count);

// The flag copy of the nested procedure (matrix m against the others of the array) and of the
// whole page (page matrix against the table matrices). 0x10000 when a node that should be
// settled in some matrix is not.
ocr_status ls_bp_reconcile_matrices(ls_cell_matrix* matrices, int32_t count, int32_t m);
ocr_status ls_copy_flag(ls_cell_matrix* matrices, int32_t count, ls_cell_matrix* page);
