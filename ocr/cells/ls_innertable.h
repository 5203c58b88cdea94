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

struct ocr_document_input;
struct zuvoocr_keyword;
struct ls_node_defs;
struct ext_keyword_set;

// What the table procedures get from the driver.
struct ls_table_run {
    const ocr_document_input* input;
    ocr_document_structure* document;
    const zuvoocr_keyword* definition;
    ls_params_v1* params;
    ls_state* state;
    ls_cell_matrix* matrices;  // the table matrices
    uint16_t count;
    ls_node_defs* defs;
    int32_t entry_count;
    ext_keyword_set* sets;
    int32_t* counts;
};

// The steps the procedures run, as the test hook names them.
enum ls_table_search_step : int32_t {
    LS_SEARCH_SETS_INNER,      // node records (nested tables only), sets, links and star data
    LS_SEARCH_SETS_OUTER,
    LS_SEARCH_CONNECT_INNER,   // the keyword connection
    LS_SEARCH_CONNECT_OUTER,
    LS_SEARCH_RATINGS_INNER,   // collisions, checks, ratings and boosts after the connection
    LS_SEARCH_RATINGS_OUTER,
    LS_SEARCH_SCAN_INNER,      // the link sharpening
    LS_SEARCH_SCAN_OUTER,
    LS_SEARCH_CHECK_INNER,     // the table check of the listed top nodes (mode 1)
    LS_SEARCH_CHECK_OUTER,     // the same after the release (mode 4)
    LS_SEARCH_COLLECT_CHARS,   // the chosen sets of the nodes settled below the listed ones
    LS_SEARCH_PROCESS_TABLE,   // the driver's processing of one table with its settled flag
};

// Asked before every step with the matrix it works on: a non-zero answer ends the procedure
// with that status in place of the step's. Tests fail steps on purpose through it, which a
// recognised page never makes them do, and see what each step is handed. Null (the default):
// every step runs.
typedef ocr_status (*ls_table_search_hook)(ls_table_search_step step, ls_cell_matrix* matrix);
void ls_set_table_search_hook(ls_table_search_hook hook);

// Settles the nodes of every cell matrix, table group by table group in the given order
// (count entries of matrix indexes). The first non-zero status of any step ends it.
ocr_status ls_innertable(const ls_table_run& run, const int32_t* order);
// Settles the nodes of the whole-page matrix outer (its node_count set by the driver)
// against the table matrices' results.
ocr_status ls_outertable(const ls_table_run& run, ls_cell_matrix* outer);
// The release of the listed nodes' settled parents followed by the table check in mode 4.
ocr_status ls_outertable_release(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                                 ls_cell_matrix* matrix, const int32_t* nodes, int32_t count, int32_t* changed);
