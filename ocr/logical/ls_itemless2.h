// Item-less placement of the second pipeline: open nodes that nothing links to a decided item
// take the set whose keyword lies nearest to where the form expects the string on the page.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;
struct ls_keyword;
struct ls_state;

// First pass: open DATA nodes placed by position under an open parent (decided 32). Second
// pass: ITEM nodes without children (decided 64). Each decision becomes the tree node's new
// first candidate. 0x10001 when a work list cannot be made (decisions so far kept), else the
// status of the candidate step.
ocr_status ls_itemless2_first_pass(const ocr_document_input* input, ls_conversion* conversion, ls_logical_tree* tree,
                                   ls_state* state);
ocr_status ls_itemless2_second_pass(const ocr_document_input* input, ls_conversion* conversion,
                                    ls_logical_tree* tree, ls_state* state);
// Mean width, height and area of the keyword's characters that have a non-zero width and
// height (integer division); all 0 when there is none. Always 0.
ocr_status ls_itemless2_mean_char_size(const ls_keyword* keyword, int32_t* width, int32_t* height, int32_t* area);
