// The word-extraction calls of the version-1 keyword pass. Word extraction is built apart:
// until it is linked every call answers 0x10000 (the cut does nothing); tests set doubles.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "word_extract.h"

struct ls_word_extract_steps {
    // Recognises the page and appends its characters to the document's character list.
    ocr_status (*ext_makeresult)(const ocr_document_input* input, const void* layout_params,
                                 ocr_document_structure** document, void* absent1, void* absent2, int32_t one);
    // Fills the extracts of the sets' entries from the characters from `first` on.
    ocr_status (*extract_word)(int32_t resolution, const ocr_rect* page_area, const ocr_image_args* image,
                               ocr_document_structure* document, ext_keyword_set* sets, int32_t set_count,
                               int32_t first);
    // Keeps the characters from `first` on that an item extract refers to, releases the others.
    void (*ext_cut_chars)(ocr_document_structure* document, ext_keyword_set* sets, int32_t set_count, int32_t first);
};

// The calls in use; null restores the placeholders.
void ls_set_word_extract_steps(const ls_word_extract_steps* steps);
const ls_word_extract_steps& ls_word_extract();
