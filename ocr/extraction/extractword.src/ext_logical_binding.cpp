// The logical-structure steps reach the page recognition, the keyword-based character
// pruning and the word extraction through their word-extraction calls; linked whole into
// the engine, so they are put in at load. The other calls keep what is in force.
#include "extractword.src/ext_chars.h"
#include "extractword.src/ext_drivers.h"
#include "logical/word_extract_steps.h"

namespace {

// The steps pass no code list (both words null).
ocr_status makeresult_for_steps(const ocr_document_input* input, const void* params, ocr_document_structure** doc,
                                void* codes, void* code_count, int32_t mode) {
    return ext_makeresult(input, params, doc, static_cast<const uint16_t*>(codes),
                          int32_t(reinterpret_cast<intptr_t>(code_count)), mode);
}

// The steps give the region as a rectangle (inclusive corners) and no hint rectangles.
ocr_status extract_word_in_area(int32_t resolution, const ocr_rect* area, const ocr_image_args*,
                                ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t first) {
    const ocr_point start = area ? OCR_POINT(area->left, area->top) : OCR_POINT(0, 0);
    const ocr_point end = area ? OCR_POINT(area->right, area->bottom) : OCR_POINT(0xFFFF, 0xFFFF);
    return extract_word(resolution, start, end, nullptr, 0, doc, sets, set_count, first);
}

}  // namespace

bool ext_bind_logical_steps() {
    ls_word_extract_steps steps = ls_word_extract();
    steps.ext_makeresult = makeresult_for_steps;
    steps.ext_cut_chars = ext_cut_chars;
    steps.extract_word = extract_word_in_area;
    ls_set_word_extract_steps(&steps);
    return true;
}

namespace {
const bool kBound = ext_bind_logical_steps();
}  // namespace
