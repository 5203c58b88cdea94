// Table check of items and data in the first pipeline: between the passes of a table search
// the best item and data places of all nodes of one table are looked at together. Data sets
// that do not follow the pattern of the table's other item-data pairs are lowered or ruled
// out, item sets the pattern supports are raised, and repeated items are settled directly.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_params_v1;
struct ls_state;
struct ls_cell_matrix;

// Checks the subtrees of the listed nodes (count indexes into the matrix's node records);
// mode 4 for the whole page, 1 inside a table. *changed becomes 1 when a set was changed in a
// way that calls for another pass (bit 0 also by the data-over-item rule). 0, 0x10001 when
// memory runs out, 1 when a working list passes its bound (1000 records, 200 repeated items
// or parents); what was changed stays changed.
ocr_status ls_check_table_items(ocr_document_structure* document, ls_params_v1* params, ls_state* state,
                                ls_cell_matrix* matrix, const int32_t* nodes, int32_t count, int32_t mode,
                                int32_t* changed);
