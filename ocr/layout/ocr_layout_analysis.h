// Layout analysis of one page given as a bitmap: areas of the area segmentation, text
// blocks built inside every white base of the page, text rescued from figure areas and
// (1-bit pages) white-on-black text, as the blocks of a document structure in page pixels.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "makecontain.h"
#include "ocr_cc.h"
#include "segline.h"

// The whole analysis. Only the version byte (tenth byte, must be 4) of the parameter record
// is read. On success *out holds a new structure (released with
// zuvo_ocr_free_document_structure); on failure *out is null, except for a version other
// than 4 (0x6000E), which leaves it untouched.
ocr_status ocr_layout_analysis_run(const ocr_document_input* input, const void* param, ocr_document_structure** out);

// ---- Steps of the pipeline (exposed for tests).

// White-on-black text of the inverted 400-dpi page: the labelled components go to the caller
// (*components, *count; engine allocator), the text-area objects of the page without its
// background to *text_areas, figure areas that look like text (as kind 4) to `reverse`.
// A page without components yields nothing and 0.
int ocr_layout_analysis_reverse_areas(const uint8_t* inverted, int width, int height, int bytes_per_line,
                                      int resolution, int mode, ocr_object_list** text_areas,
                                      ocr_object_list* reverse, ocr_cc_rect** components, uint16_t* count);
// The page's white background among the inverted page's components: the largest box
// area (right - left) x (bottom - top), the first on ties; -1 for none.
int ocr_layout_analysis_background_component(const ocr_cc_rect* components, int count);
// Clears, in the rows of the inverted page, every pixel inside the box of component
// `background` that no box of a later component covers (the pixels a label map painted box
// by box in component order would give the background's label); 0, or 1 without memory.
int ocr_layout_analysis_clear_background(uint8_t* rows, int width, int height, int bytes_per_line,
                                         const ocr_cc_rect* components, int count, int background);
// Copies of every object to each base holding it and none of the base's children; 0 or 1.
int ocr_layout_analysis_distribute_objects(const ocr_object_list* objects, int base_count,
                                           const ocr_cc_rect* containers, const ocr_container_children* children,
                                           ocr_object_list* bases);
// Text blocks of every base (its white gutters and the page's areas as separators),
// appended to text_blocks.
int ocr_layout_analysis_extract_blocks(const ocr_object_list* areas, ocr_object_list* bases, int base_count,
                                       const ocr_cc_rect* containers, const ocr_container_children* children,
                                       ocr_object_list* text_blocks);

// One block per object (kind, box, direction); 0 or 1.
int ocr_layout_analysis_append_blocks(uint16_t count, ocr_layout_object* const* objects, int divisor,
                                      ocr_doc_block*** blocks, uint32_t* block_count);
// Text and background colour of the kind-0 blocks from the black share of the ring around
// each box; 0.
int ocr_layout_analysis_block_colors(const uint8_t* image, int width, int height, int bytes_per_line,
                                     ocr_doc_block** blocks, uint32_t count);
int ocr_layout_analysis_compare_blocks(const void* a, const void* b);
