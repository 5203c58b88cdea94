// The orientation decision's reading of a sample area (declared with the recognition steps
// that score it): the engine's own text exports, so it lives beside them.
#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "memcorewrapper.h"
#include "recognition/recogexecute.h"

int recogexecute_recognize_text_area(const ocr_image_args* image, ocr_result* result) {
    if (!result) return 0;
    *result = {};
    if (!image) return 0;
    const ocr_recog_options options{2, 0x1FFFFu, 0, nullptr};
    ocr_text_info info{};
    if (zuvo_ocr_text(*image, options, &info)) return 0;
    const size_t count = info.char_count;
    auto* chars = static_cast<ocr_result_char*>(ocr_mem_calloc(std::max<size_t>(count, 1), sizeof(ocr_result_char),
                                                                OCR_MEM_HERE));
    if (!chars) return 0;
    result->chars = chars;
    result->char_count = uint32_t(count);
    if (zuvo_ocr_result(result)) {
        ocr_mem_free(chars, OCR_MEM_HERE);
        *result = {};
        return 0;
    }
    return 1;
}
