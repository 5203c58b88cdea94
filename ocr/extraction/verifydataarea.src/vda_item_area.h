// Completion of an item's area after its verification: keyword positions the match left out
// at either end are looked for on the page, one pitch apart, among the characters of the
// area the nearest of the matched ones belongs to.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "logical/word_extract.h"

// The occurrence's area box becomes its keyword box, widened by at most one character
// before the first matched position and one after the last (keywords of three positions or
// more whose first position is unmatched). area_numbers: one per document character, equal
// numbers for characters of one layout area. Always 0.
ocr_status vda_complete_item_area(const ocr_document_structure* doc, const int32_t* area_numbers,
                                  ext_extract_info* occurrence);
