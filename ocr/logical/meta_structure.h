// Internal services on form definitions of the version-2 pipeline.
#pragma once

#include "O9ipocrcore.h"

// The next item identifier: the greatest of the kind-0 item nodes (the root included),
// rounded down to tens, plus 10.
int32_t ls_meta_next_id(const ls_meta_logical_structure* meta);
// The last node in list order with that identifier, or null.
ls_meta_node* ls_meta_find_node(const ls_meta_logical_structure* meta, int32_t id);
// Appends an entry to a list grown one slot at a time; false when memory runs out (the
// list stays as it was).
bool ls_meta_append(void*** list, int32_t* count, void* entry);
// Releases a string with its entries and attribute blocks (not its list entries).
void ls_meta_free_string(ls_meta_string* string);
// Releases a node record with its name, lists and block (not its children or strings).
void ls_meta_free_node(ls_meta_node* node);
// Releases a whole structure: nodes, strings, classes, the default block and the record.
void ls_meta_free_structure(ls_meta_logical_structure* meta);
