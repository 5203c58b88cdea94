// Table groups of the second pipeline: tables that stand side by side at the same height
// share one group label, which every keyword lying in them carries.
#pragma once

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_node_keywords;
struct ls_state;

// Labels the matrices (dense from 0 in the order of their first matrix) and writes each
// keyword area's label into its table_groups entry; only the definition's node_count keyword
// lists are visited. The grouping runs only when word 0 of the cell record of `defaults` is
// 1, with its words 1 and 2 as horizontal and vertical tolerances at the form resolution
// (first word of the general record), scaled to the page resolution (the form resolution
// when 0 or below; unscaled when the form resolution is 0 or below). 0, or 0x10001 when
// memory runs out.
ocr_status ls_group_table2_group_tables(const ls_meta_logical_structure* definition, const ls_attribute* defaults,
                                        ls_state* state, ls_node_keywords* sets, ls_cell_matrix* matrices,
                                        uint16_t count, int32_t resolution);

struct ls_conversion;

// Decides (code 128) every open ITEM node with exactly one usable level-0 set that no usable
// set books as an item. Always 0.
ocr_status ls_bp2(ocr_document_structure* document, ls_conversion* conversion);

// The vertical and horizontal offsets of a keyword area against the reference rectangle for
// one position code, in unsigned 16-bit arithmetic (an area on the wrong side of an edge
// gives about 65536); codes without a rule give 0 and 0.
void ls_group_table2_position_offsets(const ocr_rect& reference, const ocr_rect& area, uint32_t code,
                                      uint16_t* vertical, uint16_t* horizontal);

// The decision loop: iteration by iteration the sets are scored over the node tree, the
// record steps run per matrix, and the best open node is decided (an ITEM node before a DATA
// node); conflicting sets are flagged and links the decision contradicts are cut. 0, or the
// first non-zero status of a record step.
ocr_status ls_group_table2_resolve(ocr_document_structure* document, ls_conversion* conversion,
                                   struct ls_conv_node* root, const ls_meta_logical_structure* definition,
                                   ls_state* state, ls_cell_matrix* matrices, uint16_t count);
