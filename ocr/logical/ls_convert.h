// The decided and open sets of the second pipeline as the nodes of the page's logical tree:
// one node per definition node, each candidate holding one new character record made from a
// set's keyword. The tree owns the nodes and records; a node's connected list is its first
// candidate's array.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;
struct ls_set;

// A new tree (no node array yet): node i from conversion node i. 0x10000 for a null record,
// 0x10001 when memory runs out (what was made stays in the tree for its release).
ocr_status ls_convert_build_tree(ls_conversion* conversion, ls_logical_tree* tree);
// A tree given again: only the nodes marked for re-recognition lose their candidates and get
// new ones. 0x10000 for a null record, 0x10001 when memory runs out.
ocr_status ls_convert_refresh_tree(ls_conversion* conversion, ls_logical_tree* tree);
// The set as the node's new first candidate; the earlier ones move up and keep their records.
ocr_status ls_convert_prepend_candidate(ls_set* set, ls_logical_node* node, ls_logical_tree* tree);
// The chosen set as the node's only candidate (none for null).
ocr_status ls_convert_first_candidate(ls_set* chosen, ls_logical_node* node, ls_logical_tree* tree);
// The chosen set first (when given), then every other set whose keyword lacks flag 0x80.
ocr_status ls_convert_add_candidates(ls_set* chosen, ls_set* const* sets, int32_t count, ls_logical_node* node,
                                     ls_logical_tree* tree);
// n new records of the set's keyword into the candidate (its array replaced), each appended
// to the tree's records.
ocr_status ls_convert_fill_char_info(ls_set* set, int32_t n, ls_candidate* candidate, ls_logical_node* node,
                                     ls_logical_tree* tree);
// Releases a record the tree no longer lists, with everything it owns.
void ls_convert_free_record(ls_char_info* record);
