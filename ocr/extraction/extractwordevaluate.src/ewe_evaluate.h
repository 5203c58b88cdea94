// The extract-word evaluation: what keyword extraction finds on a recognised page for a form.
// Every item keyword of the definition is searched over the page, the data of every DATA
// node of an answer tree around that node's areas, and every occurrence becomes a node of a
// new logical tree. Version 1 reads a keyword definition and keeps the answer's item areas
// out of the data searches; version 2 reads a meta structure.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

// Allocates the result tree into *out (0x10001 when that fails) and fills its nodes. 0x20002
// without parameters, document or out. The document's character list and count are the
// same on return, failures included.
ocr_status ewe_extractwordevaluate_v1(const ocr_document_input* input, const ocr_evaluate_param* param,
                                      ocr_document_structure* doc, const zuvoocr_keyword* definition,
                                      const ls_logical_tree* answer, ls_logical_tree** out);
ocr_status ewe_extractwordevaluate_v2(const ocr_document_input* input, const ocr_evaluate_param* param,
                                      ocr_document_structure* doc, const ls_meta_logical_structure* definition,
                                      const ls_logical_tree* answer, ls_logical_tree** out);

// The items of the node sets searched over the page; their occurrences go to the sets.
ocr_status ewe_extract_item3(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                             ext_keyword_set* sets, int32_t node_count);
// One set per answer node; a DATA node's set gets one data entry per data group of each
// definition node of its identifier and each character-information record of its
// candidates, each searched around that record's area.
ocr_status ewe_extract_data_v1(const ocr_document_input* input, const void* options, const zuvoocr_keyword* definition,
                               ocr_document_structure* doc, const ls_logical_tree* answer, ext_keyword_set** sets,
                               int32_t* set_count);
ocr_status ewe_extract_data_v2(const ocr_document_input* input, const void* options,
                               const ls_meta_logical_structure* definition, ocr_document_structure* doc,
                               const ls_logical_tree* answer, ext_keyword_set** sets, int32_t* set_count);
// One node per occurrence (items of the node sets first, then data), each with one
// character-information record: the occurrence's box and its text. 0 or 0x10001.
ocr_status ewe_setlogicaltree(const ext_keyword_set* item_sets, int32_t node_count, const ext_keyword_set* data_sets,
                              int32_t data_count, ls_logical_tree* tree);
// Extended occurrences as plain ones holding character copies of their own (positions whose
// copy has no first candidate stay null); the extended array is released. On 0x10001 the
// extended records stay as they were and *out_count is 0.
ocr_status ewe_exextractinfo_to_extractinfo(ext_ex_extract_info** extended, int32_t* extended_count,
                                            ext_extract_info** out, int32_t* out_count);
// The areas of every character-information record of the answer's ITEM nodes.
ocr_status ewe_setoutareaitem(const ls_logical_tree* answer, ocr_rect** boxes, int32_t* count);

