// The page reading of word extraction links the colour segmentation of the text-image
// exports and the keyword character reading, whose recognition and parameters the logical
// tests and fuzz targets have nothing of: they give the keyword pass pages of characters and
// never read a colour page, so each entry stops the program, naming itself, if it is ever
// reached.
#include <stdio.h>
#include <stdlib.h>

#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"
#include "apitools_results.h"
#include "engineparam.h"

namespace {
constexpr ocr_status kNotHere = 0x10000u;
ocr_status reached(const char* entry) {
    fprintf(stderr, "%s is not part of this program\n", entry);
    abort();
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
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text3(const ocr_image_args, const ocr_recog_options, ocr_text_info*,
                                                const uint16_t*, int32_t) {
    return reached("zuvo_ocr_text3");
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char4(const ocr_image_args, const ocr_recog_options, const ocr_rect*,
                                                ocr_char_result*, const uint16_t*, int32_t) {
    return reached("zuvo_ocr_char4");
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
