// Two late steps of the first pipeline: item interpolation widens an item whose string was
// found only in part over the room its missing characters take and the table cells it then
// covers; area-data extension lets a data record whose string starts or ends with the
// wildcard take in the neighbouring characters of the page.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_matrix_cell;
struct ls_item_set;
struct ls_node_defs;
struct ls_params_v1;
struct ls_state;

// The most characters and cells one interpolation collects; past them a step answers 1.
constexpr int32_t kLsPolateLimit = 1000;

// Every settled item-only node (flags 1, origin 1) of every matrix whose first chosen item
// set misses its first or last string part. 0x10001 when memory runs out, 0x10000 when a
// widening to the left finds no head cell, 1 past the limits.
ocr_status ls_polate_items(ocr_document_structure* document, ls_cell_matrix* matrices, uint16_t count,
                           const ls_node_defs* defs);
// The set's extract area widened on one side (0 right, 1 left) by the room of its missing
// characters. 1 past the character limit.
ocr_status ls_polate_target(const ocr_document_structure* document, const ls_item_set* set, ocr_rect* target,
                            int32_t side);
// The cells the widened item grows into on that side, into cells (room for kLsPolateLimit);
// the target may be cut back to the last clean block. 1 past the cell limit.
ocr_status ls_polate_cells(const ls_cell_matrix* matrix, ocr_rect* target, const ls_item_set* set,
                           ls_matrix_cell** cells, int32_t* count, int32_t side);

// Data records of every tree whose string begins or ends with "*" and whose string allows
// it (flag 0x20) take neighbouring characters while the gaps stay small. 0x10001 when memory
// runs out, 0x10000 for a data record whose node has no definition entry.
ocr_status ls_extend_areadata(ls_logical_tree** trees, uint32_t count, const zuvoocr_keyword* definition,
                              const ocr_document_structure* document, const ls_params_v1* params, ls_state* state);
