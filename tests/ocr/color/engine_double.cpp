/*
 * Answers the engine's entry points from a script held in globals, so a test controls what
 * recognition returns. The test calls reset and fills next; a recognition call then logs its input
 * in calls and sets the last direction, and zuvo_ocr_result hands out the scripted characters.
 * While answering is set, the text3, char4 and result calls go to its functions instead. This
 * state has no locking of its own.
 */
#include "engine_double.h"

#include <mutex>

#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"
#include "engineparam.h"
#include "extengine.h"
#include "memcorewrapper.h"
#include "globaldata.h"

ocr_engine_globals ocr_globals;

namespace {
// Not recursive: a thread must unlock before it locks again.
std::mutex thread_lock;
BYTE last_direction = 0;

ocr_status record(int kind, const ocr_image_args& image, const ocr_recog_options& options, ocr_text_info* info) {
    enginedouble::call c{kind, image, options, {}, {}};
    // The high 16 bits hold the bytes per line, so 0x0010 there with 40 rows copies 640 bytes. The
    // copy is needed because args keeps just the caller's pointer, which may be gone when the test
    // looks at the call.
    const size_t bpl = image.resolution_and_stride >> 16;
    if (image.bits) c.bits.assign(image.bits, image.bits + bpl * size_t(image.height));
    enginedouble::calls.push_back(c);
    *info = ocr_text_info{};
    // The count is 16 bits wide, so a script of 65536 characters would report 0.
    info->char_count = uint16_t(enginedouble::next.chars.size());
    info->area_count = 1;
    // Set even when the scripted status is a failure.
    last_direction = enginedouble::next.direction;
    return enginedouble::next.status;
}
}  // namespace

namespace enginedouble {
script next;
std::vector<call> calls;
double same_char_size_th = 0.3;
int no_limit_category = 0;
int force_row_extract = 0, text_color_by_tb = 0;
int handwriting_calls = 0;
std::vector<ocr_result_char> handwriting;
int contrast_free_with_new_tb = 1;
int use_thread = 0;
const readers* answering = nullptr;

// Repeats the initial values of the globals above, so a changed default has to be changed in both
// places. The bincore entries and the last direction keep their values.
void reset() {
    answering = nullptr;
    contrast_free_with_new_tb = 1;
    use_thread = 0;
    next = script{};
    calls.clear();
    same_char_size_th = 0.3;
    no_limit_category = 0;
    force_row_extract = text_color_by_tb = 0;
    handwriting_calls = 0;
    handwriting.clear();
    ocr_globals.worker_thread_count = 0;
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
}

// The first candidate keeps distance 0 from the zeroed record, and the other nine get the largest
// 16-bit distance so that they rank behind it.
ocr_result_char result_char(uint16_t code, ocr_rect box) {
    ocr_result_char c{};
    c.candidates[0].code = code;
    for (int i = 1; i < 10; ++i) c.candidates[i].distance = 0xFFFF;
    c.box = c.cut_box = box;
    return c;
}
}  // namespace enginedouble

int globaldata_lock_thread() {
    thread_lock.lock();
    return 0;
}
int globaldata_unlock_thread() {
    thread_lock.unlock();
    return 0;
}
// The binarization engine counts as bound when a test set its two page entries.
const ocr_bincore_entries* globaldata_bincore() {
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    // Both entries must be set; with one missing the result is null, as if nothing were bound.
    return e.noize_remove_fast && e.free_bin_img ? &e : nullptr;
}
double get_engine_param_SameCharSizeTh() { return enginedouble::same_char_size_th; }
int get_engine_param_UseContrastFreeWithNewTB() { return enginedouble::contrast_free_with_new_tb; }
int get_engine_param_UseThread() { return enginedouble::use_thread; }
int32_t get_engine_param_KeisenHeightMax() { return 0; }
BYTE ocrapi_get_last_direction() { return last_direction; }

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text(const ocr_image_args image, const ocr_recog_options options,
                                               ocr_text_info* info) {
    return record(0, image, options, info);
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text3(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info, const uint16_t* codes, int32_t codeCount) {
    // A call answered here returns before record, so it does not appear in calls.
    if (enginedouble::answering) return enginedouble::answering->text3(image, options, info, codes, codeCount);
    const ocr_status st = record(3, image, options, info);
    // The codes belong to the caller, so they are copied into the entry that record has just
    // appended.
    if (codes && codeCount > 0) enginedouble::calls.back().codes.assign(codes, codes + codeCount);
    return st;
}
int get_engine_param_ForceRowExtractWhenTB() { return enginedouble::force_row_extract; }
int get_engine_param_TextColorByTB() { return enginedouble::text_color_by_tb; }
int get_engine_param_RecognizeDataAreaNoLimitCategory() { return enginedouble::no_limit_category; }
int handwriterecogwrapper_recognize(const ocr_field_image*, int32_t* count, ocr_result_char** records) {
    ++enginedouble::handwriting_calls;
    const auto& h = enginedouble::handwriting;
    // With no characters scripted, neither output is written. Otherwise the array comes from
    // ocr_mem_calloc and passes to the caller, which has to release it.
    if (h.empty()) return 0;
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(h.size(), sizeof(ocr_result_char), OCR_MEM_HERE));
    for (size_t i = 0; i < h.size(); ++i) (*records)[i] = h[i];
    *count = int32_t(h.size());
    return 1;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_table(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info) {
    return record(1, image, options, info);
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_figure(const ocr_image_args image, const ocr_recog_options options,
                                                 ocr_text_info* info, int32_t) {
    return record(2, image, options, info);
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char4(const ocr_image_args image, const ocr_recog_options options,
                                                const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                int32_t codeCount) {
    if (enginedouble::answering) return enginedouble::answering->char4(image, options, box, out, codes, codeCount);
    return 0x10000u;
}
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_result(ocr_result* result) {
    if (enginedouble::answering) return enginedouble::answering->result(result);
    // A scripted failure leaves the caller's result untouched.
    if (enginedouble::next.result_status) return enginedouble::next.result_status;
    const auto& chars = enginedouble::next.chars;
    uint32_t n = 0;
    // On entry char_count is the capacity of chars, on return the number stored: five scripted
    // characters and room for three give 3, still with status 0.
    for (; n < chars.size() && n < result->char_count; ++n) result->chars[n] = chars[n];
    result->char_count = n;
    result->line_count = result->box_count = 0;
    return 0;
}
