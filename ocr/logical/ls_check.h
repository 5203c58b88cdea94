// Services of the first pipeline that relate recognised characters to the item and data
// areas: collecting the characters of an area in left-edge order, testing a character for a
// code, splitting a shared run of characters into label and value, and growing a data area.
// Character lists hold at most kLsCharLimit entries; a list that would pass it makes the
// service answer 1.
#pragma once

#include "O9ipocrcore.h"
#include "make_params.h"

constexpr int32_t kLsCharLimit = 2000;

// Sets *flag to 1 when one of the character's first candidates (4, distance below 1700) has
// the code of the one- or two-byte string; a null character leaves it.
ocr_status ls_check_char_code(const ls_params_v1* params, ls_state* state, const ocr_doc_char* character,
                              const char* code, int16_t* flag);

// The document characters of the item area (flag 1: the item's own keyword characters, or
// block characters overlapping none of them) and those of blocks in the data area (2 added),
// in left-edge order; of an overlapping pair where only one belongs to a block, that one is
// dropped. keyword: the item's keyword characters (null where unmatched).
ocr_status ls_main_match_chars_to_area(const ocr_document_structure* document, const ls_params_v1* params,
                                       ls_state* state, const ocr_rect& item, ocr_doc_char* const* keyword,
                                       int32_t keyword_count, const ocr_rect& data, ocr_doc_char** chars,
                                       uint16_t* flags, int32_t* count);
// Block characters inside the item area (1), else the data area (2), else the rectangle
// spanning both (0), in left-edge order.
ocr_status ls_collect_pair_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                 ls_state* state, const ocr_rect& item, const ocr_rect& data, ocr_doc_char** chars,
                                 uint16_t* flags, int32_t* count);
// Block characters more than 700 per mille inside the item area (1) and/or the data area (2).
ocr_status ls_main_collect_inside_chars(const ocr_document_structure* document, const ls_params_v1* params,
                                        ls_state* state, const ocr_rect& item, const ocr_rect& data,
                                        ocr_doc_char** chars, uint16_t* flags, int32_t* count);

// Gives flag bit 1 to as many characters after the already flagged start as the item's
// keyword has unmatched characters at its end; 0x10000 when no keyword character matched.
ocr_status ls_mark_item_tail(ocr_doc_char** chars, int32_t count, uint16_t* flags, ocr_doc_char* const* keyword,
                             int32_t keyword_count, int32_t* all_flagged);

// The cut between label and value: the gap with the largest product of position, colour
// (colour form), gap and separator weights, the first on ties; -1 when every product is 0 or
// there is no label end. products (count - 1 entries) receives the products when given.
int32_t ls_split_choose_cut(const ls_params_v1* params, ls_state* state, ocr_doc_char* const* chars, int32_t count,
                            const uint16_t* flags, int colour, double* products);
// Cuts the run: the item area becomes the box of the characters up to the cut, the data area
// that of the value's characters after it. Nothing changes when the areas do not overlap.
ocr_status ls_split_item_data(const ls_params_v1* params, ls_state* state, ocr_doc_char* const* chars,
                              int32_t count, const uint16_t* flags, ls_char_info* item, ls_char_info* data,
                              int colour);

// The nearest box (block of kind 4) below the area within 200 pixels with no character in
// it or between; false when there is none.
bool ls_find_box_below(const ocr_rect& area, const ocr_document_structure* document, ocr_rect* box);
// Adds to the record's area the characters that overlap the region down to the box
// (full-width: from the smaller left; else from the area's right), and then those within 19
// pixels right of it on its rows, unless an item of another node stands in between.
ocr_status ls_extend_area_to_box(ls_char_info* record, const ocr_document_structure* document, const ocr_rect& box,
                                 const ls_logical_tree* tree, const ls_logical_node* node, int full_width);
ocr_status ls_grow_area_adjacent(ls_char_info* record, const ocr_document_structure* document,
                                 const ls_logical_tree* tree, const ls_logical_node* node);

struct ls_cell_matrix;
// Corrects the areas of the items and data of one matrix whose records have the table kind
// (4 the outer matrix, 1 a table): a shared run is cut into label and value, a data area is
// grown sideways and down to a box below it. 1 when a character list passes the limit,
// 0x10000 for an item keyword without a matched character.
ocr_status ls_refine_data_areas(ls_params_v1* params, ls_state* state, ls_cell_matrix* matrix, int32_t entry_count,
                                ls_logical_tree* tree, const zuvoocr_keyword* definition,
                                ocr_document_structure* document, int32_t table_kind);
// The linked data records of the table kind: a wildcard at the start (or end) of the first's
// texts moves its area's left (or right) edge next to the second's.
ocr_status ls_adjust_linked_areas(ls_cell_matrix* matrix, int32_t entry_count, ls_logical_tree* tree,
                                  const ocr_document_structure* document, int32_t table_kind);
