// What the extraction and logical-structure libraries share with card matching: the tree root
// of the word evaluation and the clique search.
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
