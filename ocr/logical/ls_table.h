// Table services of the first pipeline: the characters around a set's extract, the cells and
// characters an area overlaps, the booking of sets into the cells of a matrix, and the
// processing of one table after its search (sets made again around the table, booked and
// checked, and item sets left without data paired with the nearest data set of their node).
// Character lists hold at most kLsCharLimit entries (ls_check.h); a list that would pass it
// makes the service answer 1.
#pragma once

#include <stdint.h>

#include "ls_check.h"

struct ext_keyword_set;
struct ext_word_extract;
struct ls_cell_matrix;
struct ls_item_set;
struct ls_data_set;
struct ls_node_defs;
struct ls_node_info;

// The block characters more than 700 per mille inside the extract's area that overlap none of
// its characters, plus its characters whose four coordinates are all non-zero. 1 past the
// list limit.
ocr_status ls_main_collect_overlapping_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                             ls_state* state, const ext_word_extract* extract, int32_t* count);
// Per matrix: the area's share in each distinct placed cell with content, less its share in
// each content block of the cell; *flag 1 when that exceeds 500 in some matrix. 0x10000 when a
// matrix has 2000 such cells.
ocr_status ls_main_collect_overlapping_cells(const ls_cell_matrix* matrices, uint16_t count, ocr_point start,
                                             ocr_point end, int32_t* flag);

// The set's extract characters (flag 1) and, in left-edge order, the document characters on
// their rows (flag 0) that neither lie on a listed entry (more than 850 per mille) nor fail to
// fit between two entries within the cell tolerance.
ocr_status ls_main_merge_cell_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                    ls_state* state, const ls_item_set* set, ocr_doc_char** entries, uint16_t* flags,
                                    int32_t* count);
ocr_status ls_main_merge_cell_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                    ls_state* state, const ls_data_set* set, ocr_doc_char** entries, uint16_t* flags,
                                    int32_t* count);
// The merge, cut before the first and after the last extract character at the nearest gap
// wider than the set's gap limit (its string's merge distance, 100 when not given).
ocr_status ls_main_trim_cell_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                   ls_state* state, const ls_item_set* set, ocr_doc_char** entries, uint16_t* flags,
                                   int32_t* count);
ocr_status ls_main_trim_cell_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                   ls_state* state, const ls_data_set* set, ocr_doc_char** entries, uint16_t* flags,
                                   int32_t* count);
// The trim at a gap limit of 100, then on each side cut at the nearest character whose layout
// area holds none of the characters from the first to the last extract character (at most
// 100 such areas, else 1).
ocr_status ls_main_trim_cell_chars_owned(const ocr_document_structure* document, const ls_params_v1* params,
                                         ls_state* state, const ls_item_set* set, ocr_doc_char** entries,
                                         uint16_t* flags, int32_t* count);
ocr_status ls_main_trim_cell_chars_owned(const ocr_document_structure* document, const ls_params_v1* params,
                                         ls_state* state, const ls_data_set* set, ocr_doc_char** entries,
                                         uint16_t* flags, int32_t* count);

// Books the set of a node record into every placed cell of the matrix that its extract's area
// overlaps: the cell joins the set's cells and the set the cell's sets. 0x10001 when memory
// runs out (the lists keep what they had).
ocr_status ls_main_link_sets(ls_cell_matrix* matrix, ls_item_set* set);
ocr_status ls_main_link_sets(ls_cell_matrix* matrix, ls_data_set* set);

// One table after its search: its sets made again and booked into its cells, the bookings
// counted and the items checked; then every new item set without a data link or a cell is
// paired with the nearest data set its node had before, right of it or in cells below it.
// A single pair made so stays with kind 2 (flag 0) or is undone (flag 1).
ocr_status ls_main_process_table(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                                 ls_cell_matrix* matrix, ext_keyword_set* sets, const ls_node_defs* defs,
                                 int32_t flag);
