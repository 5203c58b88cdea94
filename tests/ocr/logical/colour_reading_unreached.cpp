// The page reading of word extraction links the colour segmentation of the text-image
// exports, whose recognition and parameters this program has nothing of: the logical tests
// give the keyword pass pages of characters and never read a colour page, so each entry
// only reports that it was reached.
#include <gtest/gtest.h>

#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"
#include "apitools_results.h"
#include "engineparam.h"

namespace {
constexpr ocr_status kNotHere = 0x10000u;
ocr_status reached(const char* entry) {
    ADD_FAILURE() << entry << " is not part of the logical tests";
    return kNotHere;
}
}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text(const ocr_image_args, const ocr_recog_options, ocr_text_info*) {
    return reached("zuvo_ocr_text");
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_table(const ocr_image_args, const ocr_recog_options, ocr_text_info*) {
    return reached("zuvo_ocr_table");
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_figure(const ocr_image_args, const ocr_recog_options, ocr_text_info*,
                                                 int32_t) {
    return reached("zuvo_ocr_figure");
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_result(ocr_result*) { return reached("zuvo_ocr_result"); }
BYTE ocrapi_get_last_direction() {
    reached("ocrapi_get_last_direction");
    return 0;
}
double get_engine_param_SameCharSizeTh() {
    reached("get_engine_param_SameCharSizeTh");
    return 0.3;
}
