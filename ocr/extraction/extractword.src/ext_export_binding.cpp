// The page recognition and word extraction of card matching reach the extract-word bodies
// through the engine's extraction entries, and data-area verification takes its text image
// from them; linked whole into the engine, so they are put in at load.
#include "extraction_seam.h"
#include "extractword.src/ext_drivers.h"
#include "verifydataarea.src/vda_verify.h"

namespace {

// Card matching recognises plainly, and its sets are searched over the whole result.
ocr_status card_makeresult(const ocr_document_input* input, const void* param, ocr_document_structure** doc) {
    return ext_makeresult(input, param, doc, nullptr, 0, 0);
}
ocr_status card_extract_word(int32_t resolution, ocr_point start, ocr_point end, const ocr_rect* rects,
                             int16_t rect_count, ocr_document_structure* doc, ext_keyword_set* sets,
                             uint32_t set_count) {
    return extract_word(resolution, start, end, rects, rect_count, doc, sets, int32_t(set_count),
                        doc ? int32_t(doc->char_count) : 0);
}

}  // namespace

bool ext_bind_export_bodies() {
    static extraction_services bound;
    bound = extraction_seam();
    bound.makeresult = card_makeresult;
    bound.extract_word = card_extract_word;
    extraction_seam_set(&bound);
    vda_set_makebinimage(ext_makebinimage);
    return true;
}

namespace {
const bool kBound = ext_bind_export_bodies();
}  // namespace
