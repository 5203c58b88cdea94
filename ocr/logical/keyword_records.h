// The keyword records of the version-2 logical-structure pass: every occurrence on the page
// of a candidate string of the form definition is one ls_keyword, held by the group of its
// candidate and listed in the keyword set of its node or class. All records and arrays are
// engine-allocated; the keyword steps that fill them are built apart.
#pragma once

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_cell_entry;
struct ls_keyword_group;

// One character of a keyword: a member-wise copy of the document's character record.
typedef ocr_doc_char ls_keyword_char;

// One occurrence of a candidate on the page.
struct ls_keyword {
    ls_keyword_group* data_group;  // the group holding it as a data keyword, else null
    ls_keyword_group* item_group;  // the group holding it as an item keyword, else null
    ocr_rect area;
    ocr_rect e_area;               // the bounding box of its characters
    ls_keyword_char** chars;       // num entries; null: no character at that position
    int32_t* char_values;          // num entries: 0xFFFF missing, 0 without source record
    int32_t num;
    int32_t w_num;
    int32_t* part_marks;
    int32_t part_mark_count;
    int32_t* char_marks;
    int32_t char_mark_count;
    float rate;
    int32_t lineage;
    int32_t cell_no;
    int32_t tate;
    uint32_t flags;                // 0 usable
    // Per layout area holding the keyword (area_count entries each).
    ls_cell_matrix** area_matrices;
    int32_t* table_groups;
    ocr_doc_area** areas;
    ls_cell_entry** area_cells;
    int32_t area_count;
    int32_t no_area;
    int32_t origin;  // 0 word extraction, 2 made from a caller area
};

// The candidate entry of the definition whose occurrences a group holds: an item entry for
// the item groups, a data entry (or a class entry) for the data groups.
union ls_keyword_candidate {
    ls_meta_logical_item* item;
    ls_meta_logical_data* data;
};

struct ls_keyword_group {
    ls_keyword_candidate candidate;
    ls_keyword** keywords;
    int32_t keyword_count;
};

// The keywords found for one definition node or one class.
struct ls_node_keywords {
    ls_keyword_group** data_groups;
    int32_t data_group_count;
    ls_keyword_group** item_groups;
    int32_t item_group_count;
    ls_keyword** keywords;  // every keyword of both kinds, in creation order (the groups' records)
    int32_t keyword_count;
};

// Releases what a keyword owns (its characters and arrays), not the record: the freed
// pointers are cleared, num and the two mark counts become 0.
void ls_free_keyword_contents(ls_keyword* keyword);
