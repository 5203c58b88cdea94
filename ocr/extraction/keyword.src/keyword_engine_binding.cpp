// Binds the keyword character recognition to the engine's recognition exports; linked whole
// into the engine, so it runs once at load.
#include "apitools_results.h"
#include "keywordocr.h"

namespace {

const keyword_recognition_calls kEngineCalls{zuvo_ocr_text3, zuvo_ocr_char4, zuvo_ocr_result,
                                                apitools_alloc_result};

bool bind_engine_recognition() {
    keyword_set_recognition_calls(&kEngineCalls);
    return true;
}
const bool kBound = bind_engine_recognition();

}  // namespace
