// The conversions of form definitions and the evaluation searches are reached by the
// logical-structure steps through their word-extraction calls; linked whole into the engine,
// they are put in at load. The other entries keep what is in force.
#include "ewe_evaluate.h"
#include "ewe_extract.h"
#include "extractword.src/ext_set_zuvoocr_keyword.h"
#include "logical/word_extract_steps.h"

namespace {

// The pass record and the item entry the logical steps hand over are not read.
ocr_status items_all(const ocr_document_input* input, const void* options, ocr_document_structure* doc, void*,
                     ext_ex_item_entry** items, int32_t count, int32_t mode) {
    return extract_items_all(input, options, doc, items, count, mode);
}
ocr_status data_for_item(const ocr_document_input* input, const void* options, ocr_document_structure* doc, void*,
                         ext_ex_item_entry*, const ocr_rect* boxes, int32_t box_count, const ocr_rect* excluded,
                         int32_t excluded_count, ext_ex_data_entry** data, int32_t count, int32_t mode) {
    return extract_data_for_item(input, options, doc, boxes, box_count, excluded, excluded_count, data, count, mode);
}

}  // namespace

bool ewe_bind_steps() {
    ls_word_extract_steps steps = ls_word_extract();
    steps.ext_set_zuvoocr_keyword_v1 = ext_set_zuvoocr_keyword_v1;
    steps.ext_set_zuvoocr_keyword_from_meta = ext_set_zuvoocr_keyword_from_meta;
    steps.extract_items_all = items_all;
    steps.extract_data_for_item = data_for_item;
    ls_set_word_extract_steps(&steps);
    return true;
}

namespace {
const bool kBound = ewe_bind_steps();
}  // namespace
