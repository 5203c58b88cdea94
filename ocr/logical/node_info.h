// Node information of the version-1 pipeline: the form's nodes and strings as flat,
// index-addressed definitions, and per cell matrix one working record per node with its
// booked and chosen sets, its links and, per ancestor level, a link-cost matrix.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct zuvoocr_keyword;
struct zuvoocr_keyword_entry;
struct zuvoocr_keyword_class_ref;
struct ls_cell_matrix;
struct ls_item_set;
struct ls_data_set;
struct ls_params_v1;
struct ls_state;
struct ls_cell_area_view;
struct ls_refine_record_view;
struct ls_refine_set_view;

struct ls_node_def {
    uint16_t meta_node_id;
    uint16_t node_no;
    int32_t node_flag;
    int32_t node_type;  // 0 ITEM, 1 DATA
    uint16_t backside_cllique_no;
    ls_node_def** backside_cllique;
    uint16_t foreside_cllique_no;
    ls_node_def** foreside_cllique;
    uint16_t elimination_node_no;
    ls_node_def** elimination_node;
    uint16_t neighbour_node_no;
    ls_node_def** neighbour_node;
    void* reserved;  // always null
    uint16_t max_str_no;
    uint16_t clique_flag;
    uint16_t matrix_flag;
    int16_t upper_item;
    int32_t position_flag;
    int32_t independent_flag;
    const zuvoocr_keyword_entry* entry;
    const zuvoocr_keyword_class_ref* class_record;  // or null
    char name[256];
};

struct ls_string_def {
    uint16_t node_index;
    uint16_t string_index;
    uint16_t max_char_no, min_char_no, fixed_char_no;  // 0 no limit
    uint32_t string_flags;  // bit 0: a cell booking needs more than 800 per mille coverage
    int32_t weight;         // per mille
    int32_t ratio;
};

struct ls_node_strings {
    uint16_t* item_strings;  // per item text alternative its string's index
    uint16_t item_string_count;
    uint16_t* data_strings;
    uint16_t data_string_count;
    struct ls_item_similarity* item_similarity;  // filled by the all-table step, one per item entry
};

// The all-table step's comparison of one item entry with the sets of one node.
struct ls_item_compare {
    int32_t value;
    uint16_t count;
    void* records;  // count comparison records
};
struct ls_item_similarity {
    ls_item_compare* nodes;  // one per node
    int32_t count;
};

// What ls_read_nodeinfo makes of a definition; every pointer is engine-allocated and nulled
// by ls_free_node_defs.
struct ls_node_defs {
    uint16_t* parents;   // link_count entries: the parent of node k + 1
    uint16_t* children;  // link_count entries: k + 1
    ls_node_def* defs;   // node_count
    ls_string_def* strings;  // string_count, nodes and their strings in order
    uint16_t* conv_no;   // node_count, each node's own index
    ls_node_strings* node_strings;  // node_count
    uint16_t node_count;
    int32_t string_count;
    uint16_t link_count;  // node_count - 1
};

struct ls_node_info {
    ls_node_info* parent;
    uint16_t child_count;
    ls_node_info** children;
    uint16_t item_set_count;
    ls_item_set** item_sets;
    uint16_t data_set_count;
    ls_data_set** data_sets;
    uint16_t flags;  // bit 0 settled, bit 1 no character records, bit 3 no best set
    float chosen_score, chosen_score2;
    uint16_t item_count;
    ls_item_set** items;
    uint16_t data_count;
    ls_data_set** data;
    uint16_t origin;
    const ls_node_def* def;
    float message, prior, empty_belief;
    int16_t bp_flag;
    // Per ancestor level (0 the parent): columns, rows and the matrix (row table followed by
    // its block in one allocation).
    int32_t* link_cost_columns;
    int32_t* link_cost_rows;
    float*** link_cost;
};

// Flat node definitions of a version-1 form. 0x10001 when memory runs out, 0x10000 for a
// missing or inconsistent definition (a parent or list element naming no entry, counts the
// 16-bit fields cannot hold); on failure everything made is released. Names of 256 bytes or
// more are cut to 255.
ocr_status ls_read_nodeinfo(const zuvoocr_keyword* definition, ls_node_defs* out);
// Releases what ls_read_nodeinfo made, nulling every pointer: safe twice and on a part.
void ls_free_node_defs(const zuvoocr_keyword* definition, ls_node_defs* out);

// The number of ancestor levels of the link-cost matrices (block 5 of the record).
int32_t ls_nodeinfo_levels(const ls_params_v1* params);

// node_count records for the matrix, each with its definition, bp_flag 1 and empty level
// arrays. 0x10001 when memory runs out (what was made stays for the release); 0x10000 for a
// missing matrix, definitions or parameter block.
ocr_status ls_make_nodeinfo_array(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix,
                                  const ls_node_def* defs, uint16_t node_count);
// Releases the records of the matrix's node-info array (matrix->node_count of them) and the
// array; never the sets. Null allowed.
void ls_free_nodeinfo_array(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix);
// Links record children[i] to parents[i] for every link and makes the link-cost matrices of
// every level. 0x10000 for a link naming no record; the first failure otherwise.
ocr_status ls_link_nodeinfo(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix, uint16_t node_count,
                            uint16_t link_count, const uint16_t* parents, const uint16_t* children);
// The (rows_1 + 1) x (columns_1 + 1) link-cost matrix of node at level: 1000000 inside, the
// last row (columns_1 + 1) x 2.5, the last column 2.5, the corner 2/3. On level 0 the node
// also becomes a child of the ancestor and the inner block is reset.
ocr_status ls_make_link_cost(ls_node_info* ancestor, ls_node_info* node, int32_t rows_1, int32_t columns_1,
                             int32_t level);
ocr_status ls_nodeinfo_add_item(ls_node_info* record, int32_t index);
ocr_status ls_nodeinfo_add_data(ls_node_info* record, int32_t index);
// Releases the record's chosen item and data lists (counts 0).
void ls_nodeinfo_drop_chosen(ls_node_info* record);
// Stores the record and its descendants from *counter on; 0x10000 once 1000 are stored.
ocr_status ls_collect_subtree(ls_node_info** array, ls_node_info* record, int32_t* counter);
// The first set of highest certainty above empty_belief; null when none or when bit 3 of
// flags is set. Always 0.
ocr_status ls_nodeinfo_best_item_set(const ls_node_info* record, ls_item_set** best);
ocr_status ls_nodeinfo_best_data_set(const ls_node_info* record, ls_data_set** best);
// The index of the best set among the usable ones (flags 0), -1 when none qualifies.
int32_t ls_nodeinfo_best_usable_item(const ls_node_info* record);
int32_t ls_nodeinfo_best_usable_data(const ls_node_info* record);
// True when the record or one of its ancestors is the matrix's node of one of the count
// indexes.
bool ls_nodeinfo_below_listed(const ls_cell_matrix* matrix, const ls_node_info* record, const int32_t* nodes,
                              int32_t count);
// After a search: every node of the matrix that lies below one of the listed nodes (the
// listed ones included) and is settled there (flags bit 0) takes its best usable set (flags
// 0, certainty above its empty belief; none under bit 3) as its chosen set on its side,
// unless it holds a chosen set on that side already. Nothing else of the node changes.
// 0x10000 for a missing matrix or list, 0x10001 when memory runs out (what was appended
// stays for the release).
ocr_status ls_nodeinfo_collect_chars(ls_cell_matrix* matrix, const int32_t* nodes, int32_t count);

// The parts of a data string's text alternative (the first one when the number is out of
// range); null when the entry has no such string or the alternative no part.
const ls_meta_string_set* ls_data_alternative(const zuvoocr_keyword_entry* entry, int32_t string_index,
                                              int32_t alternative);

// What the cell-area step and the data-area refinement read of record `index` of a matrix:
// its origin word as the kind, its definition's meta node number, its chosen sets (the item
// sets, then the data sets) and, of the cell-area step, the cells of its first chosen set and
// the matrix's table cells; the refinement's partner is the parent record and its linked
// records are the nodes in front of and behind it in the definition. 0x10000 when the matrix
// has no such record (or set, or link).
ocr_status ls_nodeinfo_cell_view(ls_cell_matrix* matrix, int32_t index, ls_cell_area_view* view);
ocr_status ls_nodeinfo_refine_view(ls_cell_matrix* matrix, int32_t index, ls_refine_record_view* view);
ocr_status ls_nodeinfo_refine_set(ls_cell_matrix* matrix, int32_t index, int32_t position, ls_refine_set_view* set);
ocr_status ls_nodeinfo_refine_linked(ls_cell_matrix* matrix, int32_t index, int32_t position, int32_t* linked);
