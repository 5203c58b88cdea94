// The document structure of the colour-document steps: building the flat result from the
// working area tree, releasing it, and the text blocks made from characters a caller gives.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// Work lists of the table and text colour method; the build decides the ruled-line
// visibility from them (recognizedocument_color.h).
struct ocr_color_work_lists;

// Hide turns drawn kinds 0, 1, 4 into 6, 7, 8; show turns them back; other kinds stay.
uint32_t recognizedocument_hide_kind(uint32_t kind);
uint32_t recognizedocument_show_kind(uint32_t kind);

// The result of a working tree: the flat arrays filled depth-first, every coordinate and
// size multiplied by the reduction factor. Null on memory failure (the tree is then the
// caller's again, the header and arrays freed). Without work lists the visibility steps of
// the colour method are skipped.
ocr_document_structure* recognizedocument_build_structure(ocr_doc_area* page, int factor,
                                                          ocr_color_work_lists* lists);
void recognizedocument_count_structure(ocr_document_structure* structure, const ocr_doc_area* area);
void recognizedocument_fill_structure(ocr_document_structure* structure, ocr_doc_area* area, int factor);
// Shows a hidden line unless its colour is the cell's (same three bytes).
void recognizedocument_settle_rule_kind(ocr_doc_rule* rule, const ocr_color_slot* cell_color);
// Releases a structure with everything it owns, and a logical structure of it; either may
// be null. Answers 0.
int recognizedocument_free_layout_structure(ocr_document_structure* structure, ocr_logical_structure* logical);
// Releases an area with everything it owns, clearing the structure's references to the
// freed areas, blocks, cell-tag records and characters (structure may be null).
void recognizedocument_free_structure_area(ocr_document_structure* structure, ocr_doc_area* area);
void recognizedocument_free_area_tree(ocr_doc_area* area, ocr_document_structure* structure);
// Takes the block out of its area's list and frees it with everything it owns.
void recognizedocument_remove_block(ocr_doc_block* block);
// Frees the bits and hint rectangles of each image record (null allowed) and zeroes it.
void recognizedocument_free_image_pair(ocr_image_args* first, ocr_image_args* second);
// Links every text block to the area frame lines within a pixel of its edges that list
// the area; recurses into cell areas. 1, or 0 on memory failure.
int recognizedocument_link_frame_lines(ocr_doc_area* area);

// ---- Text blocks from given characters (count at most 60000). The extraction records
// carry the index of their given character; an index past the given count takes no colour.
// One zeroed result record per given character: its best code, its index as the first
// distance, its certainty and rectangle; out_given (may be null) gets the given pointers in
// the same order. 0, or 1 on memory failure.
int recognizedocument_make_emf_components(ocr_doc_char* const* given, uint32_t count, ocr_result_char** out,
                                          ocr_doc_char*** out_given);
// Appends one text block per extraction record to the area; 0, or the first failure (1
// memory), the area's whole block list freed then.
int recognizedocument_add_emf_textblocks(const ocr_segment_area* blocks, int count, ocr_doc_char* const* given,
                                         uint32_t given_count, ocr_doc_area* area);
// Text blocks of the given characters no area used (use flag not 1), appended to the page
// area; 0, or a failure status (1 memory, the page's block list freed then).
int recognizedocument_add_leftover_characters(ocr_doc_char* const* given, uint32_t count, uint32_t* used,
                                              ocr_doc_area* page);
// One text block of an extraction record: its characters up to and including the code-12
// record, and a line per code-10 record; 0, or 1 on memory failure (nothing left).
int recognizedocument_make_block(const ocr_segment_area* record, ocr_doc_char* const* given, uint32_t given_count,
                                 ocr_doc_area* area, ocr_doc_block** out);
int recognizedocument_make_chars(const ocr_result_char* chars, ocr_doc_char* const* given, uint32_t given_count,
                                 ocr_doc_char*** out, uint32_t* count);
int recognizedocument_make_line(ocr_doc_char** chars, uint32_t count, ocr_doc_block* block, ocr_doc_line* line);
// Frees a text block's lines, characters and the block; 0.
int recognizedocument_free_color_document(ocr_doc_block* block);
// Frees every block of the area's list and the list; count 0.
void recognizedocument_free_block_list(ocr_doc_area* area);
// 1 for the codes that are no character: ends of line, block and text, spaces.
int recognizedocument_is_control_code(uint16_t code);
