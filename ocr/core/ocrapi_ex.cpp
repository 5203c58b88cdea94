// The extended exports: the grey recogniser's load and unload, one region re-ranked by it,
// and text recognition followed by the grey re-examination of uncertain kanji.
#include "ocrapi_ex.h"

#include <algorithm>

#include "apicheck.h"
#include "apitools.h"
#include "globaldata.h"
#include "imghelper.h"
#include "line_reading.h"
#include "ocr_gray_text.h"

namespace {

// Both bounds belong to the range; the re-examination compares the whole 16-bit code with them.
constexpr uint16_t kKanjiFirst = 0x889f, kKanjiLast = 0xeaa1;
// Returned by zuvo_ocr_char_ex when the grey recogniser is not ready. The re-examination after
// text recognition just does nothing in that case.
constexpr ocr_status kNotLoaded = 0x10003u;

// Yields null when the work area or its dictionaries are absent, so callers can pass the result on
// without testing each link.
const void* mqdf_of(const ocr_work_area* work) { return work && work->dictionaries ? work->dictionaries->mqdf : nullptr; }

}  // namespace

// Works in place: the candidates of each chosen character are handed to the grey recogniser
// together with the same spot in both images.
void ocrapi_ex_reexamine(const ocr_recog_options_ex* options, ocr_result* result, const BYTE* region, int32_t stride,
                         int32_t height, int originX, int originY, ocr_work_area* work) {
    if (!options->gray || !ocr_gray_text_ready() || !result->chars) return;
    ocr_gray_text_set_range(options->options.categories);
    // A reduction of 0 counts as 1, meaning that the grey image has the scale of the page.
    const int factor = options->reduction ? options->reduction : 1;
    for (uint32_t i = 0; i < result->char_count; ++i) {
        ocr_result_char& c = result->chars[i];
        const uint16_t code = c.candidates[0].code;
        // A certainty of 799 is examined, 800 is not. The unsigned cast makes a negative value
        // look large, so it is skipped too.
        if (static_cast<uint32_t>(c.certainty) >= 800u || code < kKanjiFirst || code > kKanjiLast) continue;
        // A copy of the box is scaled, because the result must keep its page coordinates.
        ocr_rect g = c.box;
        imghelper_scale_rect_down(&g, factor);
        const int32_t grayRect[4] = {g.left, g.top, g.right + 1, g.bottom + 1};
        // Page coordinates become region coordinates, and the inclusive right and bottom edges
        // become exclusive ones. With originX 96, a box from 120 to 139 gives 24 and 44, a width
        // of 20.
        const int32_t binaryRect[4] = {c.box.left - originX, c.box.top - originY, c.box.right - originX + 1,
                                       c.box.bottom - originY + 1};
        // Counts the candidates up to the first zero code, at most 10.
        int n = 0;
        while (n < 10 && c.candidates[n].code != 0) ++n;
        int32_t status = 0;
        ocr_gray_text_recognize_char(region, stride * 8, height, binaryRect, options->gray, factor, grayRect,
                                     c.candidates, n, &status, mqdf_of(work), work);
    }
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char_ex(const ocr_image_args* image, const ocr_recog_options_ex* options,
                                                  ocr_result_char* ch) try {
    if (!options || !ch) return OCR_STATUS_NULL_POINTER;
    if (int d = apicheck_check_segment_args(image, ch)) {
        ocr_status s = static_cast<ocr_status>(d);
        return apitools_make_status(&s, OCR_STAGE_API);
    }
    // Tested before the work area is created, so this return has nothing to release.
    if (!ocr_gray_text_ready()) return kNotLoaded;
    ocr_work_area* work = globaldata_create_work_area();
    if (!work) return OCR_STATUS_NO_MEMORY;
    ocr_gray_text_set_range(options->options.categories);
    // The upper half of the word is the row length in bytes: 100 bytes give 800 pixels.
    const int32_t binaryWidth = static_cast<uint16_t>(static_cast<int16_t>(image->resolution_and_stride >> 16) * 8);
    const int32_t binaryHeight = static_cast<int16_t>(image->height);
    // The whole page is passed here, so no origin is subtracted, unlike in the re-examination.
    const int32_t binaryRect[4] = {OCR_POINT_X(image->start), OCR_POINT_Y(image->start), OCR_POINT_X(image->end) + 1,
                                   OCR_POINT_Y(image->end) + 1};
    ocr_bitmap_image* gray = options->gray;
    // Stays 8 if there is no grey image, and is then what the call returns.
    int32_t status = 8;
    if (gray) {
        const int32_t grayRect[4] = {gray->start_x, gray->start_y, gray->end_x + 1, gray->end_y + 1};
        const int factor = options->reduction ? options->reduction : 1;
        ocr_gray_text_recognize_char(image->bits, binaryWidth, binaryHeight, binaryRect, gray, factor, grayRect,
                                     ch->candidates, 10, &status, mqdf_of(work), work);
        ch->box = ch->cut_box = {gray->start_x, gray->start_y, gray->end_x, gray->end_y};
    }
    // Set with or without a grey image. It lies above the limit of 800, so the re-examination
    // would pass over such a character.
    ch->certainty = 999;
    globaldata_free_work_area(work);
    return static_cast<ocr_status>(status);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text_ex(const ocr_image_args image, const ocr_recog_options_ex options,
                                                  ocr_text_info* info) try {
    const BYTE mode = static_cast<BYTE>(options.options.mode & 0xff);
    // Plain means that bits 26 and 27 of the categories are clear and the mode is 0 or 2. Only
    // then, and with auxcore present, is a cut request made.
    const bool plain = !(options.options.categories & (3u << 26)) && (mode == 0 || mode == 2);
    if (ocr_globals.auxcore_present && plain) {
        ocr_cut_request request = ocr_make_cut_request(image, options.options, nullptr, 0);
        ocr_cut_slot slot{};
        ocr_status s = ocrapi_ex_recognize_text(&image, &options, info, &request, &slot);
        // The slot is freed whether recognition succeeded or not; the status is kept aside first.
        ocr_free_cut_result(&slot);
        return s;
    }
    return ocrapi_ex_recognize_text(&image, &options, info, nullptr, nullptr);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
