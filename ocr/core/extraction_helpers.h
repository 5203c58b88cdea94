// What the extraction and logical-structure libraries share with card matching: the tree root
// of the word evaluation, the clique search, and the conversions and searches of word
// extraction that the keyword passes and the version-1 driver call.
#pragma once

#include <cstdint>

#include "O9ipocrcore.h"
#include "logical/word_extract.h"

// Gives the tree a common root over all its nodes (appended last) and links every character
// record of its candidates back to the nodes using it: 0, or 0x10001 with the root released
// (the tree itself is the caller's to release then).
ocr_status ewe_add_tree_root(ls_logical_tree* tree, ls_logical_node* root);

// The clique search of the extraction library: every maximal clique of the n x n matrix,
// rows of n + 1 entries ended by -1 (count in *count), at most cap; 0 or 0x3D03E9.
ocr_status ext_clique(int32_t n, const int32_t* matrix, int32_t* count, int32_t** rows, int32_t cap);

// Form definitions to keyword sets: one set per definition node (in node order; a node that
// is neither an item nor a data node gives an empty set) followed by one per class. 0, 0x10000
// for a null definition or output, 0x10001 when memory runs out; after a refusal what was
// built stays in *sets with the counts already stored, for the usual release. The mode word
// of the pipeline is not read.
ocr_status ext_set_zuvoocr_keyword_v1(const zuvoocr_keyword* definition, ext_keyword_set** sets, int32_t* node_count,
                                      int32_t* class_count);
ocr_status ext_set_zuvoocr_keyword_from_meta(const ls_meta_logical_structure* meta, ext_ex_keyword_set** sets,
                                             int32_t* node_count, int32_t* class_count, int32_t mode);

// The item entries searched over the image's region (hint rectangles left out). The
// document's character list and count are the same on return, failures included; in mode
// 0 the page is read once more for the items, the characters of that reading are released
// and no occurrence points at them. 0, 0x20002 without image or document, or the first
// failure (no entry then keeps an occurrence).
ocr_status extract_items_all(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                             ext_ex_item_entry* const* items, int32_t count, int32_t mode);
// The data entries searched in every search box in turn, the excluded boxes clipped to it
// as hint rectangles; in mode 0 the occurrences of an entry asking for it are verified. The
// occurrences of the boxes follow one another in box order.
ocr_status extract_data_for_item(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                                 const ocr_rect* boxes, int32_t box_count, const ocr_rect* excluded,
                                 int32_t excluded_count, ext_ex_data_entry* const* data, int32_t count, int32_t mode);

// The page reading, search and pruning of the version-1 keyword pass (the extract-word
// drivers' own entries). The page's characters are read into *result, behind those it holds;
// mode 1 merges near components.
ocr_status ext_makeresult(const void* image, const void* options, ocr_document_structure** result,
                          const uint16_t* codes, int32_t code_count, int32_t mode);
// Every set's items over the region's characters, then its data over those of them that
// belong to a layout block, the character count held at base_count during the data searches.
ocr_status extract_word(int32_t resolution, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t base_count);
// Keeps the characters from `first` on that an item occurrence lists; frees the others.
void ext_cut_chars(ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t first);
