// The drivers of the two logical-tree pipelines, the cell-area step of the first, and the
// list-form entry. The steps they order are reached through logical_services.h.
#pragma once

#include "O9ipocrcore.h"

struct ls_cell_matrix;

// ---- Version 2 (form definition in ext->definition_v2).
// 0x10000 for a null document. A null *trees gets a new array of one empty tree and *count
// 1 (0x10001 when memory runs out); a caller's array whose first slot is null gets a new
// tree in that slot, the count untouched. The driver then runs on the first tree.
ocr_status ls_main2_recognize(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                              const ocr_extended_param* ext, ls_logical_tree*** trees, uint32_t* count,
                              void* keyword_result, uint32_t flag, int32_t mode);
// 0x10000 for a null document; a null tree gives 0 without work.
ocr_status ls_partial_recognize_logical_tree(const ocr_document_input* input, const void* params,
                                             ocr_document_structure* document, const ocr_extended_param* ext,
                                             ls_logical_tree* tree, void* keyword_result, uint32_t flag,
                                             int32_t mode);
// The driver: full path when the tree has no node array yet, else the partial path.
ocr_status ls_recognize_logical_tree_v2(const ocr_document_input* input, const void* params,
                                        ocr_document_structure* document, const ocr_extended_param* ext,
                                        ls_logical_tree* tree, void* keyword_result, uint32_t flag, int32_t mode);

// ---- Version 1. Sets *count to 0 first; the tree array grows by one slot during the run.
ocr_status ls_recognize_logical_tree_v1(const ocr_document_input* input, const void* params,
                                        ocr_document_structure* document, const zuvoocr_keyword* definition,
                                        ls_logical_tree*** trees, uint32_t* count);
// Cell-based areas of the tree's character records from the node-info records of the table
// matrices (array of count records); 0x10001 when memory runs out.
ocr_status ls_main_set_cell_areas(ls_cell_matrix* matrices, uint16_t count, int32_t entry_count,
                                  ls_logical_tree* tree);
