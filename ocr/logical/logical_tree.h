// Copy and release of logical trees.
#pragma once

#include "O9ipocrcore.h"

// A deep copy, or null when memory runs out or a reference lies outside the tree's arrays.
// The copy's connected lists point at the copied candidate arrays that hold the same records.
ls_logical_tree* ls_copy_logical_tree(const ls_logical_tree* tree);
// Releases what the tree owns and clears its arrays; the record stays. Null allowed.
void ls_free_logical_tree_contents(ls_logical_tree* tree);
