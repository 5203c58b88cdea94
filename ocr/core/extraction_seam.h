// The page recognition and word extraction of card matching, put in by the extraction
// library when the engine loads; an entry that no body fills is null (the caller answers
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
