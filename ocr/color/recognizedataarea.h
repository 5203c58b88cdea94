// Data-area recognition: every data area of the logical trees read again on its own, with
// the table's ruled lines erased and the recogniser restricted to the characters that the
// form definition allows for the data item.
#pragma once

#include "O9ipocrcore.h"
#include "collections.h"

// Both entries: 0, or 1 when a new text cannot be allocated (the later areas are not read).
// Version 1 reads the trees' character-record lists, version 2 every node's connected
// records with ext's version-2 definition.
ocr_status recognizedataarea_recognize_areas_v1(const ocr_document_input* input, const void* params,
                                                ocr_document_structure* structure, ls_logical_tree** trees,
                                                uint32_t count, const zuvoocr_keyword* definition);
ocr_status recognizedataarea_recognize_areas(const ocr_document_input* input, const void* params,
                                             ocr_document_structure* structure, ls_logical_tree** trees,
                                             uint32_t count, const ocr_extended_param* ext);

// The area collection (ocr_rect) gets the area's rectangle; the ruled-line collection
// (ocr_doc_rule*) the frame lines of the areas of the text blocks lying wholly inside it.
// A failed append empties the area collection.
void recognizedataarea_collect_area_rules(ocr_collection* areas, const ocr_document_structure* structure,
                                          const ls_char_info* area, ocr_collection* rules);
// The allowed-code set (uint16_t) of a data area; empty: the reading is not restricted.
void recognizedataarea_allowed_codes_v1(ocr_collection* codes, const ls_char_info* area,
                                        const zuvoocr_keyword* definition);
void recognizedataarea_allowed_codes_v2(ocr_collection* codes, const ls_char_info* area,
                                        const ls_meta_logical_structure* definition);
// The index-th character of a Shift-JIS string as a code (lead x 256 + trail); 0 past the
// end or for null.
uint16_t recognizedataarea_code_at(const char* text, int32_t index);

// Reads the area (x1, y1)-(x2, y2): a new text, or null when nothing was read. The area's
// character and line entries are replaced by the reading's.
char* recognizedataarea_read_area(const ocr_document_input* input, const void* params,
                                  const ocr_document_structure* structure, ocr_point start, ocr_point end,
                                  const ocr_collection* codes, const ocr_collection* rules, int handwriting,
                                  ocr_doc_char*** chars, uint32_t* char_count, ocr_doc_line*** lines,
                                  int32_t* line_count);
// A text image of the area cut from the page (rows owned by the caller); 1, or 0.
int recognizedataarea_make_text_image(const ocr_document_input* input, ocr_image_args* out, ocr_point start,
                                      ocr_point end, uint32_t flags, int* magnification);
// Erases the collected lines that meet the area from the image rows; 1, or 0 when an
// erasure fails.
int recognizedataarea_erase_rules(const ocr_image_args* image, ocr_point start, ocr_point end,
                                  const ocr_collection* rules, int offset_x, int offset_y, int scale);
// 1 when the page characters inside the area look hand-written, else 0.
int recognizedataarea_is_handwritten(const ocr_image_args* image, ocr_point start, ocr_point end,
                                     const ocr_document_structure* structure, int offset_x, int offset_y, int scale);
// One line per run ending with a line-end code or the last character: a new array, or null.
ocr_doc_line** recognizedataarea_make_lines(ocr_doc_char** chars, uint32_t count, int32_t* line_count);
