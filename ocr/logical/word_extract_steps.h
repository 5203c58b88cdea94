// The word-extraction calls of the keyword pass and the set steps. Word extraction is built
// apart: until it is linked every call answers 0x10000 (the cut does nothing); tests set
// doubles.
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
    // One keyword set per meta node, then one per class.
    ocr_status (*ext_set_zuvoocr_keyword_from_meta)(const ls_meta_logical_structure* meta, ext_ex_keyword_set** sets,
                                                    int32_t* node_count, int32_t* class_count, int32_t mode);
    // Fills the extended extracts of the item entries over the whole page.
    ocr_status (*extract_items_all)(const ocr_document_input* input, const void* layout_params,
                                    ocr_document_structure* document, void* context, ext_ex_item_entry** items,
                                    int32_t count, int32_t mode);
    // Fills the extended extracts of the data entries with what lies in the search boxes
    // (the pass gives one), leaving out the excluded rectangles.
    ocr_status (*extract_data_for_item)(const ocr_document_input* input, const void* layout_params,
                                        ocr_document_structure* document, void* context, ext_ex_item_entry* item,
                                        const ocr_rect* search_areas, int32_t search_count, const ocr_rect* excluded,
                                        int32_t excluded_count, ext_ex_data_entry** data_entries, int32_t count,
                                        int32_t mode);
    // One keyword set per node of the version-1 definition (*node_count), then one per class.
    ocr_status (*ext_set_zuvoocr_keyword_v1)(const zuvoocr_keyword* definition, ext_keyword_set** sets,
                                             int32_t* node_count, int32_t* class_count);
};

// The version-2 pass's extraction context: two fixed words, the search area and words that
// the extraction keeps for itself.
struct ls_extract_context {
    int32_t first = 500;
    int32_t second = 1000;
    ocr_rect search_area{};
    int32_t words[16] = {};
};

// The calls in use; null restores the placeholders.
void ls_set_word_extract_steps(const ls_word_extract_steps* steps);
const ls_word_extract_steps& ls_word_extract();
