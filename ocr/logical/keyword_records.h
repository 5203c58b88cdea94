// The keyword records of the version-2 logical-structure pass: every occurrence on the page
// of a candidate string of the form definition is one ls_keyword, held by the group of its
// candidate and listed in the keyword set of its node or class. All records and arrays are
// engine-allocated; the keyword steps that fill them are built apart.
#pragma once

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_matrix_cell;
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
    const ocr_doc_block** areas;  // layout areas: the page's blocks (the page itself never)
    ls_matrix_cell** area_cells;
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

// Shift-JIS bytes to 16-bit codes: a lead byte (0x80-0x9F, 0xE0-0xFF) and its trail byte make
// one code, lead x 256 + trail; a lead byte that is the last byte is dropped. codes holds
// length entries. Always 0.
ocr_status ls_sjis_to_codes(const uint8_t* bytes, uint16_t* codes, uint16_t length, uint16_t* count);

// The layout areas of the document (the page's blocks; the page itself is never examined)
// that overlap the rectangle: more than half of the area inside it, or more than 900 per
// mille of the rectangle inside an area that lies less than half inside. When areas of the
// first kind lie with a corner within 20 pixels of the rectangle's same corner, the rectangle
// becomes their union. *areas is an engine-allocated list (null when empty); 0x10001 when
// memory runs out (nothing listed).
ocr_status ls_find_overlapping_areas(const ocr_document_structure* document, ocr_rect* area,
                                     const ocr_doc_block*** areas, int32_t* count);

// The number of page characters in the keyword's area: for an item keyword those covered by
// more than its candidate's character share (default 700 per mille) that overlap none of its
// own characters, then its own non-empty characters. 1 when more than 2000 are collected.
ocr_status ls_collect_area_chars(const ocr_document_structure* document, const ls_keyword* keyword, int32_t* count);

// The deep copy behind ls_copy_keyword (logical_services.h), which routes through the step
// table so that tests can stand in for it: the target gets its own characters, values, marks
// and (area_count > 0) area arrays; 0x10001 when memory runs out, with nothing kept.
ocr_status ls_keyword_deep_copy(const ls_keyword* source, ls_keyword* target);
