/*
 * Keeps one shared table of word-extraction calls that callers read and can replace as a whole.
 */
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
constexpr ls_word_extract_steps kPlaceholders{no_makeresult, no_extract_word, no_cut};
ls_word_extract_steps g_steps = kPlaceholders;

}  // namespace

// The table is copied, so the caller's struct need not outlive the call, and references from
// ls_word_extract see the change.
void ls_set_word_extract_steps(const ls_word_extract_steps* steps) { g_steps = steps ? *steps : kPlaceholders; }
const ls_word_extract_steps& ls_word_extract() { return g_steps; }
