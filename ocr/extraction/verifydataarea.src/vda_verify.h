// Data-area verification: every character-based data area of the given nodes is grown over
// the page's neighbouring characters, read again and moved onto the characters that fit its
// data labels. Version 1 reads a keyword definition and matches through the lattice,
// version 2 a meta structure and matches by chains. Only the areas change.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "logical/word_extract.h"

// Builds the text image of the page and its parameter record (whose first word is the
// magnification of the text image over the reduced page) and gives the reduction factor:
// the word extraction's own (`ext_makebinimage`) unless a test puts a failing one in; null
// restores it.
using vda_makebinimage_fn = ocr_status (*)(const void* image, const void* options, ocr_image_args** text_image,
                                           ocr_text_image_param** param, int32_t* reduction);
void vda_set_makebinimage(vda_makebinimage_fn fn);

// image: the caller's page image (a pointer to its pointer), handed on only when the
// document structure has no text image yet.
ocr_status vda_verifydataarea_v1(void* image, const void* options, ocr_document_structure* doc,
                                 const zuvoocr_keyword* definition, const ls_logical_tree* tree,
                                 ls_logical_node* const* nodes, int32_t node_count);
ocr_status vda_verifydataarea_v2(void* image, const void* options, ocr_document_structure* doc,
                                 const ls_meta_logical_structure* definition, const ls_logical_tree* tree,
                                 ls_logical_node* const* nodes, int32_t node_count);

