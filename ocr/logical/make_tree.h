// Building logical trees: nodes from the node information of the cell matrices (version 1),
// candidates with new character records, and the fillers of a character record from a set
// or a keyword. The tree owns its nodes and every character record it lists.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_node_info;
struct ls_item_set;
struct ls_data_set;
struct ls_keyword;

// One more slot in the caller's tree array (null) and the count raised.
ocr_status ls_make_tree_grow_trees(ls_logical_tree*** trees, uint32_t* count);
// An empty tree into the slot, built from the matrix's first node-information record.
ocr_status ls_make_tree_new_tree(ls_logical_tree** slot, ls_cell_matrix* matrix);
// The character records of one more matrix, paired with the tree's nodes from its first one.
ocr_status ls_make_tree_add_table(ls_logical_tree* tree, ls_cell_matrix* matrix);
ocr_status ls_make_tree_new_node(ls_logical_tree* tree, ls_logical_node** node);
ocr_status ls_make_tree_make_node(ls_logical_tree* tree, ls_logical_node* parent, ls_logical_node** slot,
                                  const ls_node_info* record);
ocr_status ls_make_tree_add_char_infos(ls_logical_tree* tree, ls_logical_node* node, const ls_node_info* record);
// A new first candidate of count new records (appended to the tree); the records come back
// through records/record_count (callers pass the node's current ones).
ocr_status ls_make_tree_add_candidate(ls_logical_tree* tree, ls_candidate*** candidates, int32_t* candidate_count,
                                      ls_char_info*** records, uint32_t* record_count, int32_t count);
// One new record as the node's new first candidate and character list (no owner yet).
ocr_status ls_make_tree_new_record(ls_logical_tree* tree, ls_logical_node* node, ls_char_info** record);
// The record's owner list becomes the node alone; 0x10001 when memory runs out (the old list
// stays).
ocr_status ls_make_tree_own_record(ls_char_info* record, ls_logical_node* node);
ocr_status ls_make_tree_set_char_info(ls_char_info* record, const ls_data_set* set);
ocr_status ls_make_tree_set_item_char_info(ls_char_info* record, const ls_item_set* set);
ocr_status ls_make_tree_set_char_info2(ls_char_info* record, const ls_keyword* keyword);
// The recognised text of the characters (null entries skipped), null when empty.
ocr_status ls_make_tree_copy_string(char** text, ocr_doc_char* const* chars, int32_t count);
// Own copies of the characters (null entries stay null); null for no character.
ocr_status ls_make_tree_copy_codes(ocr_doc_char*** codes, ocr_doc_char* const* chars, int32_t count);
// Characters of a Shift-JIS text: a lead byte (0x80-0xA0, 0xE0-0xFF) starts a two-byte one,
// but never steps over the terminating NUL.
int32_t ls_make_tree_text_length(const char* text);
