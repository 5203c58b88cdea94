// The keyword-extraction, data-area verification and word-evaluation bodies that the
// extraction wrappers and card matching forward to. The libraries holding them put
// them in when the engine loads; an entry that no body fills is null (the caller answers
// 0x10000, not available), and tests install doubles with extraction_seam_set.
#pragma once

#include <cstdint>

#include "O9ipocrcore.h"
#include "logical/word_extract.h"

struct extraction_services {
    // Recognises the page into *doc (created when *doc is null).
    ocr_status (*makeresult)(const ocr_document_input* input, const void* param, ocr_document_structure** doc);
    // Gives every item of every set its match list.
    ocr_status (*extract_word)(int32_t resolution, ocr_point start, ocr_point end, const ocr_rect* rects,
                               int16_t rect_count, ocr_document_structure* doc, ext_keyword_set* sets,
                               uint32_t set_count);
    // One data entry or one item over the region's characters of the document.
    ocr_status (*extract_data)(uint32_t resolution, ocr_point start, ocr_point end, const ocr_rect* rects,
                               int32_t rect_count, ocr_document_structure* doc, void* entry);
    ocr_status (*extract_item)(uint32_t resolution, ocr_point start, ocr_point end, const ocr_rect* rects,
                               int32_t rect_count, ocr_document_structure* doc, void* item);
    ocr_status (*recog_extract_data)(const ocr_document_input*, const void*, void* entry);
    ocr_status (*recog_extract_item)(const ocr_document_input*, const void*, void* item);
    // Data-area verification: seven words, the fourth the definition.
    ocr_status (*verify_v1)(uintptr_t, uintptr_t, uintptr_t, void*, uintptr_t, uintptr_t, uintptr_t);
    ocr_status (*verify_v2)(uintptr_t, uintptr_t, uintptr_t, void*, uintptr_t, uintptr_t, uintptr_t);
    // Word evaluation: builds the tree into trees[0].
    ocr_status (*evaluate_v1)(const ocr_document_input*, const void*, ocr_document_structure*, void* definition,
                              void* eval_param, ls_logical_tree** trees);
    ocr_status (*evaluate_v2)(const ocr_document_input*, const void*, ocr_document_structure*, void* definition,
                              void* eval_param, ls_logical_tree** trees);
};

// The entries in force; a null table restores the built-in one (every body absent).
const extraction_services& extraction_seam();
void extraction_seam_set(const extraction_services* services);

// Gives the tree a common root over all its nodes (appended last) and links every character
// record of its candidates back to the nodes using it: 0, or 0x10001 with the root released
// (the tree itself is the caller's to release then).
ocr_status ewe_add_tree_root(ls_logical_tree* tree, ls_logical_node* root);

// The clique search of the extraction library: every maximal clique of the n x n matrix,
// rows of n + 1 entries ended by -1 (count in *count), at most cap; 0 or 0x3D03E9.
ocr_status ext_clique(int32_t n, const int32_t* matrix, int32_t* count, int32_t** rows, int32_t cap);
