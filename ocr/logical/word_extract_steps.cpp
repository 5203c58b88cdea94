#include "word_extract_steps.h"

namespace {

ocr_status no_makeresult(const ocr_document_input*, const void*, ocr_document_structure**, void*, void*, int32_t) {
    return 0x10000u;
}
ocr_status no_extract_word(int32_t, const ocr_rect*, const ocr_image_args*, ocr_document_structure*,
                           ext_keyword_set*, int32_t, int32_t) {
    return 0x10000u;
}
void no_cut(ocr_document_structure*, ext_keyword_set*, int32_t, int32_t) {}
ocr_status no_sets(const ls_meta_logical_structure*, ext_ex_keyword_set** sets, int32_t* nodes, int32_t* classes,
                   int32_t) {
    if (sets) *sets = nullptr;
    if (nodes) *nodes = 0;
    if (classes) *classes = 0;
    return 0x10000u;
}
ocr_status no_items(const ocr_document_input*, const void*, ocr_document_structure*, void*, ext_ex_item_entry**,
                    int32_t, int32_t) {
    return 0x10000u;
}
ocr_status no_data(const ocr_document_input*, const void*, ocr_document_structure*, void*, ext_ex_item_entry*,
                   const ocr_rect*, int32_t, const ocr_rect*, int32_t, ext_ex_data_entry**, int32_t, int32_t) {
    return 0x10000u;
}

ocr_status no_v1_sets(const zuvoocr_keyword*, ext_keyword_set** sets, int32_t* nodes, int32_t* classes) {
    if (sets) *sets = nullptr;
    if (nodes) *nodes = 0;
    if (classes) *classes = 0;
    return 0x10000u;
}

constexpr ls_word_extract_steps kPlaceholders{no_makeresult, no_extract_word, no_cut,    no_sets,
                                              no_items,      no_data,         no_v1_sets};
ls_word_extract_steps g_steps = kPlaceholders;

}  // namespace

void ls_set_word_extract_steps(const ls_word_extract_steps* steps) { g_steps = steps ? *steps : kPlaceholders; }
const ls_word_extract_steps& ls_word_extract() { return g_steps; }
