// The set records of the version-1 pipeline: every place where word extraction found a text
// alternative of a form string is an item set or a data set (a class candidate is a data
// set too). Cell matrices own them (ls_free_cell_matrix releases them with their arrays);
// node information and cells only point to them.
#pragma once

#include <stdint.h>

struct ext_keyword_set;
struct ext_word_extract;
struct ls_node_info;
struct ls_string_def;
struct ls_matrix_cell;
struct ls_data_set;

struct ls_item_set {
    int16_t flags;  // 0 usable
    void* keyword_entry;  // the item entry of the node's keyword set
    int16_t entry_index;
    ext_keyword_set* keyword_set;
    int16_t node_index;
    ext_word_extract* extract;
    int16_t extract_index;
    int16_t alternative_no;
    ls_node_info* node_info;
    uint16_t cell_count;
    ls_matrix_cell** cells;  // the cells it is booked in
    int16_t foreign_char_count;
    int32_t widened;  // 1 when an item-less step widened its area over layout areas
    int32_t word2;
    int32_t word3;
    float certainty;
    uint16_t item_collision_count;
    ls_item_set** item_collisions;
    uint16_t data_collision_count;
    ls_data_set** data_collisions;
    float score;
    int32_t word4;
    ls_string_def* string_def;
    float weight;
    float bp_down, bp_up;  // belief propagation: evidence from above, value passed up
};

struct ls_data_set {
    int16_t flags;
    void* keyword_entry;  // the data entry
    int16_t entry_index;
    ext_keyword_set* keyword_set;
    int16_t node_index;  // a class candidate: the class index
    ext_word_extract* extract;
    int16_t extract_index;
    int16_t alternative_no;
    ls_node_info* node_info;
    uint16_t cell_count;
    ls_matrix_cell** cells;
    int32_t widened;
    int32_t word2;
    int32_t word3;
    float certainty;
    uint16_t item_collision_count;
    ls_item_set** item_collisions;
    uint16_t data_collision_count;
    ls_data_set** data_collisions;
    float score;
    int32_t word4;
    ls_string_def* string_def;
    float weight;
    int32_t ratio;
    float bp_down, bp_up;  // belief propagation: evidence from above, value passed up
};

// Per class of the definition: its candidates.
struct ls_class_group {
    void* form_class;  // the class record of the definition
    uint16_t candidate_count;
    ls_data_set** candidates;
};

// The weight and ratio a new set takes from its string definition: weight per mille over
// 1000 when above 0, else 1.0; ratio when at least 1, else 100 (class candidates have no
// definition: 1.0 and 100).
float ls_set_weight_of(const ls_string_def* string_def);
int32_t ls_set_ratio_of(const ls_string_def* string_def);
