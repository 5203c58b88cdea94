// Nested and outer tables of the first pipeline: the searches that settle nodes around spot
// nodes inside every cell matrix and then on the whole page, the release of settled nodes
// whose data lost their links, and the completion steps that give settled one-sided nodes
// their best set.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_params_v1;
struct ls_state;

// Every node i >= 1 settled (flags exactly 1) with item sets whose only child has data sets
// none of which is linked below 100 from the node's best item set is opened again: flags 0,
// bp_flag 1, the best set's certainty 0. Always 0.
ocr_status ls_outertable_release_nodes(ls_cell_matrix* matrix);

// Completion of the cell matrices in the given order (count entries of matrix indexes):
// settled item-only nodes get their best item set, data-only nodes their best data set or a
// reset, by independent_flag.
ocr_status ls_innertable_link_nodes(ls_cell_matrix* matrices, uint16_t count, const int32_t* order);
// The same on the whole-page matrix: only nodes with flags bit 0 are completed (origin 4).
ocr_status ls_innertable_score_nodes(ls_cell_matrix* outer);
