// The conversion work record of the version-2 pipeline: one entry per definition node with
// its slots (slot 0 the node itself, slot k the pairing with its k-th ancestor), keyword
// entries holding private copies of the node's keywords, pairing groups, and one entry per
// class. The counting and conversion steps fill the working fields.
#pragma once

#include "O9ipocrcore.h"
#include "keyword_records.h"
#include "make_params.h"

struct ls_convert_slot;
struct ls_convert_node;
struct ls_convert_group;

// A keyword entry (128 bytes in the 32-bit layout).
struct ls_convert_keyword {
    ls_convert_slot* slot;
    ls_keyword* copy;     // private deep copy
    ls_keyword* keyword;  // the keyword set's record
    int32_t work[29];     // working fields of the later steps
};

// An entry of a pairing group.
struct ls_convert_pair {
    ls_convert_group* group;
    ls_keyword* copy;             // private copy of one keyword of the node's set
    ls_convert_keyword* own;      // the node's slot-0 entry for that keyword
    int32_t values[4];            // flag and value fields of the counting step
};

struct ls_convert_group {
    ls_convert_slot* slot;
    ls_convert_pair** entries;    // one per keyword of the node's set
    int32_t entry_count;
    ls_convert_keyword* ancestor; // the ancestor's keyword entry the group stands for
};

struct ls_convert_slot {
    ls_convert_node* node;
    ls_convert_group** groups;
    int32_t group_count;
    ls_convert_keyword** keywords;
    int32_t keyword_count;
};

struct ls_convert_node {
    ls_convert_node* parent;      // field 1
    ls_convert_node** children;   // field 2
    int32_t child_count;          // field 3
    int32_t work4;                // field 4
    ls_convert_slot** slots;      // field 5
    int32_t slot_count;           // field 6
    ls_meta_node* node;           // field 7
    ls_node_keywords* keywords;   // field 8
    int32_t work[26];             // fields 9 to 34
    void** per_child;             // field 35: one zeroed pointer per child
    int32_t f36;
    int32_t f37;
};

// An entry of a class: 0, a private keyword copy and 0.
struct ls_convert_class_keyword {
    int32_t f1;
    ls_keyword* copy;
    int32_t f3;
};

struct ls_convert_class {
    ls_convert_class_keyword* entries;
    int32_t entry_count;
    ls_meta_class* cls;
    ls_node_keywords* keywords;
};

struct ls_convert_record {
    ls_convert_node* first;       // the entry of the first definition node
    ls_convert_node** nodes;      // one per definition node
    int32_t node_count;
    ls_convert_class** classes;   // one per class
    int32_t word5;
    ls_state* state;
};

// Builds the record for the version-2 definition of ext (keyword set i belongs to definition
// node i, set node_count + c to class c). 0x10000 for a missing definition or set, or node
// links that leave the definition's node list; 0x10001 when memory runs out; otherwise the
// code of a failed keyword copy. What was built is the caller's either way
// (ls_free_convert_all, then the record).
ocr_status ls_make_convert_record(const ocr_extended_param* ext, ls_state* state, ls_convert_record** out,
                                  ls_logical_tree* tree, ls_node_keywords* sets);
// The same from the definition itself.
ocr_status ls_make_convert_record_of(const ls_meta_logical_structure* definition, ls_state* state,
                                     ls_convert_record** out, ls_node_keywords* sets);
// Releases everything the record holds except the keyword sets; the record stays.
void ls_free_convert_all(ls_convert_record* record);
