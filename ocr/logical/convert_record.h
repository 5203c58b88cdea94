// The conversion work record of the version-2 pipeline and the set records below it: per
// definition node a node entry with its levels (level 0 the node itself, level k the pairing
// with its k-th ancestor), per level one set per keyword record of the node and, above level
// 0, one pair per level-0 set of the ancestor joining it with every keyword of the node; one
// class set per class. Keyword copies belong to the set, member or class member holding them;
// every other pointer between these records is borrowed.
#pragma once

#include "O9ipocrcore.h"
#include "keyword_records.h"
#include "make_params.h"

struct ls_set;
struct ls_set_level;
struct ls_set_pair;

// The block that ends every set and every node entry; it owns its three arrays only.
struct ls_set_state {
    uint32_t flags;  // of a set: 0 while usable
    int16_t decided;
    float path_score;
    float support_score;
    float belief;
    uint16_t item_booking_count;
    ls_set** item_bookings;
    uint16_t data_booking_count;
    ls_set** data_bookings;
    ls_set* chosen_set;
    float score;
    void** child_slots;  // of a node entry: one per child
    int32_t support;
    uint32_t rank;
};

struct ls_conv_node {
    ls_conv_node* parent;
    ls_conv_node** children;
    int32_t child_count;
    ls_set_level** levels;
    int32_t level_count;
    ls_meta_node* meta_node;
    ls_node_keywords* keywords;
    ls_set_state state;
};

struct ls_set_level {
    ls_conv_node* node;
    ls_set_pair** pairs;
    int32_t pair_count;  // 0 on level 0; on level k the level-0 set count of the k-th ancestor
    ls_set** sets;
    int32_t set_count;
};

struct ls_set {
    ls_set_level* level;
    ls_keyword* keyword;  // private deep copy
    ls_keyword* source;   // the record of the node's keyword list
    ls_set_state state;
};

struct ls_set_member;
struct ls_set_pair {
    ls_set_level* level;
    ls_set_member** members;
    int32_t member_count;
    ls_set* ancestor_set;
};

struct ls_set_member {
    ls_set_pair* pair;
    ls_keyword* keyword;  // private copy of one keyword of the node
    ls_set* own_set;      // the node's level-0 set for that keyword
    uint32_t flags;
    float message;
    float cost;
    int32_t booked;
};

struct ls_class_member {
    int32_t word1;
    ls_keyword* keyword;  // private copy
    int32_t word3;
};

struct ls_class_set {
    ls_class_member** members;
    int32_t member_count;
    ls_meta_class* cls;
    ls_node_keywords* keywords;
};

struct ls_conversion {
    ls_conv_node* root_node;
    ls_conv_node** nodes;  // one per definition node, in its order
    int32_t node_count;
    ls_class_set** class_sets;
    int32_t class_set_count;
    ls_state* param_set;  // the driver's
};

// Builds the record for the version-2 definition of ext (keyword list i belongs to
// definition node i, list node_count + c to class c). 0x10000 for a missing definition or
// list, or node links that leave the definition's node list; 0x10001 when memory runs out;
// otherwise the code of a failed keyword copy. What was built is the caller's either way
// (ls_free_convert_all, then the record).
ocr_status ls_make_convert_record(const ocr_extended_param* ext, ls_state* state, ls_conversion** out,
                                  ls_logical_tree* tree, ls_node_keywords* sets);
ocr_status ls_make_convert_record_of(const ls_meta_logical_structure* definition, ls_state* state,
                                     ls_conversion** out, ls_node_keywords* sets);

// Appends to the level a set holding a copy of `keyword`, with the template's source, flags,
// working values, booking lists (own copies) and score.
ocr_status ls_make_params_append_item(ls_set_level* level, const ls_set* templ, const ls_keyword* keyword);
// Appends to the pair a member holding a copy of the member's keyword, owned by `set`, with
// the member's flags, message, cost and booked mark.
ocr_status ls_make_params_append_keyword(ls_set_pair* pair, ls_set* set, const ls_set_member* member);

// Releases everything below the record, not the record; freed pointers are cleared and
// counts zeroed, so a second call is harmless. Null accepted.
void ls_free_convert_all(ls_conversion* conversion);
void ls_free_set_level(ls_set_level* level);
void ls_free_set_state(ls_set_state* state);

// For every earlier class set and every later one, a member keyword of the earlier class
// whose area lies wholly inside a later class member's area, or holds it wholly, gets the
// flags word 0x10000. Always 0.
ocr_status ls_make_set2_check_sets(ls_conversion* conversion);
// Releases count keyword lists of the keyword pass (keywords with their contents, the
// groups and their arrays, the list) and nulls their slots; the array stays the caller's.
void ls_free_convert_sets(ls_node_keywords** lists, int32_t count);
// What ls_free_convert_sets releases of one list, the record itself kept (its lists null).
void ls_free_node_keywords_contents(ls_node_keywords* list);
// Moves *best to the object that best fits the area among `object` (the page area or a cell)
// and the cells of the tables nested in it, recursively: an object fits when the area's
// centre lies within 11 pixels of it or the area covers it up to a margin (half its side, at
// most 11); of fitting objects the one whose corners lie nearest the area's wins, the earlier
// on a tie. Always 0.
ocr_status ls_find_nearest_cell(const ocr_doc_area** best, ocr_rect area, const ocr_doc_area* object);
