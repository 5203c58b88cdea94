// Text of table cells and of figure regions, and the exports that forward to form tagging,
// logical structure and keyword extraction or are kept for older callers.
#include <string.h>

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"
#include "apicheck.h"
#include "apitools.h"
#include "apitools_categories.h"
#include "apitools_results.h"
#include "apitools_table.h"
#include "globaldata.h"
#include "line_reading.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocrapi_common.h"
#include "texture.h"

namespace {

// A weight of 249 ends the figure export with the bare API stage code and no detail, which sets it
// apart from the empty-region result.
constexpr int kFigureWeightMinimum = 250;

using ocrapi_detail::stage;
using ocrapi_detail::stage_or_status;

using ocrapi_detail::drop_pending;

// Owns what a table call builds up, so returns on error or cancellation need no cleanup of their
// own. After success the result member must be cleared, or the destructor would free arrays that
// the thread data has taken over.
struct table_call {
    ocr_work_area* work = nullptr;
    BYTE* page_copy = nullptr;
    ocr_result result{};
    ocr_text_info info{};
    ~table_call() {
        ocr_mem_free(page_copy, OCR_MEM_HERE);
        memfree_free_result(&result, &info);
        if (work) globaldata_free_work_area(work);
    }
};

// Keeps an index in a pointer-typed field while the text is being collected, with -1 for none. An
// index remains correct if the array it refers to moves as it grows; such a value must not be
// dereferenced.
template <class T>
T* as_word(intptr_t w) {
    return reinterpret_cast<T*>(w);
}

}  // namespace

// Recognises the table, reads its cells one after another into shared character and box arrays,
// then leaves the result pending with type 2. The earlier pending result is dropped before the
// arguments are checked, so a rejected call discards it too.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_table(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info) try {
    table_call call;
    call.work = globaldata_create_work_area();
    ocr_thread_data* t = globaldata_get();
    if (!call.work || !t) return OCR_STATUS_NO_MEMORY;
    drop_pending(t);
    ocr_recog_options opts = options;
    // Clears bits 4 to 7 before the check sees the mode: 0x1F3 becomes 0x103.
    opts.mode &= ~0xF0u;
    if (int d = apicheck_check_text_args(&image, opts.mode & 0xFF, opts.categories, info, nullptr, 0))
        return stage(d, OCR_STAGE_API);
    const uint32_t categories = opts.categories;
    // A set bit switches a classifier off: bit 29 for classifier_a, bit 28 for classifier_b.
    // Readiness is then tested just for those left on, and with both bits set no classifier is
    // required.
    t->classifier_a = !(categories & (1u << 29));
    t->classifier_b = !(categories & (1u << 28));
    t->no_classifier = !t->classifier_a && !t->classifier_b;
    if ((t->classifier_a && !ocr_classifier_ready(0, call.work->dictionaries)) ||
        (t->classifier_b && !ocr_classifier_ready(1, call.work->dictionaries)))
        return OCR_STAGE_API | OCR_DETAIL_FORMAT;
    ocr_image_args request = image;
    const int bytesPerLine = int16_t(image.resolution_and_stride >> 16);
    const int pageHeight = int16_t(image.height);
    // Erasing writes into the pixels, so it is done on a private copy and the caller's image stays
    // as it was. Without rectangles no copy is made.
    if (image.rects && int16_t(image.rect_count) > 0) {
        const size_t size = size_t(bytesPerLine) * size_t(pageHeight);
        call.page_copy = static_cast<BYTE*>(ocr_mem_malloc(size ? size : 1, OCR_MEM_HERE));
        if (!call.page_copy) return OCR_STATUS_NO_MEMORY;
        memcpy(call.page_copy, image.bits, size);
        apitools_erase_rects(OCR_POINT(0, 0), OCR_POINT(bytesPerLine * 8 - 1, pageHeight - 1), image.rects,
                             int16_t(image.rect_count), call.page_copy, bytesPerLine);
        request.bits = call.page_copy;
    }
    const BYTE* first = nullptr;
    int32_t imageWidth = 0, regionWidth = 0, regionHeight = 0;
    apitools_table_region(&request, &first, &imageWidth, &regionWidth, &regionHeight);
    if (int rc = apitools_table_recognize(&call.result, &call.info, &request, first, imageWidth, regionWidth,
                                          regionHeight, request.start))
        return stage_or_status(rc, 0x50000u);
    // Characters are appended cell by cell; the array starts empty.
    if (!apitools_alloc_chars(&call.result, &call.info, 0, 0, 0)) return OCR_STATUS_NO_MEMORY;
    call.result.char_count = 0;
    uint32_t total = 0;
    BYTE direction = 0;
    for (uint32_t i = 0; i < call.result.line_count; ++i) {
        ocr_result_line& l = call.result.lines[i];
        // Both fields are set before any of the skips below, so a line without text ends up marked
        // -1 instead of holding a stale value.
        l.chars = as_word<ocr_result_char>(-1);
        l.boxes = as_word<ocr_result_box>(-1);
        if (!(l.box.left < l.box.right && l.box.top < l.box.bottom)) continue;
        // Cancelling returns 0, the same as success, but leaves before the pending result and
        // *info are filled in.
        if (apitools_call_continue(opts.cancel) == 0) return 0;
        if (l.word1 == -1 && l.word2 == -1) continue;
        int32_t firstChar = -1, firstBox = -1;
        int rc = apitools_read_cell(request, l.box, opts, &call.result, &firstChar, &firstBox, &total, &direction);
        // A cell with nothing readable is normal in a table; its line keeps the -1 marks and the
        // loop goes on.
        if (rc == OCR_DETAIL_EMPTY || rc == OCR_DETAIL_UNSUPPORTED) continue;
        if (rc == 1) return OCR_STATUS_NO_MEMORY;
        if (rc) return stage(rc, OCR_STAGE_RECOGNITION);
        // An unset firstChar of -1 turns into 4294967295 here, so the test fails and the line
        // keeps its mark.
        if (total > uint32_t(firstChar)) {
            // Code 11 closes a cell. With cells of 3 and 2 characters, records 2 and 4 receive it,
            // and after the loop record 4 is changed to 0xFFFE as the end of the whole text.
            call.result.chars[total - 1].candidates[0].code = 11;
            l.chars = as_word<ocr_result_char>(firstChar);
        }
        if (firstBox >= 0) {
            call.result.boxes[call.result.box_count - 1].kind = 11;
            l.boxes = as_word<ocr_result_box>(firstBox);
        }
    }
    ocr_mem_free(call.page_copy, OCR_MEM_HERE);
    // Cleared because the destructor of call frees this pointer again.
    call.page_copy = nullptr;
    // The character count is reported in 16 bits, so a longer text is refused instead of being
    // cut. Box and line counts are capped at 65535 in info below.
    if (total == 0 || total > 65535) return OCR_STAGE_RECOGNITION | OCR_DETAIL_UNSUPPORTED;
    call.result.chars[total - 1].candidates[0].code = 0xFFFE;
    if (!apitools_table_regroup_boxes(&call.result)) return OCR_STATUS_NO_MEMORY;
    call.info.char_count = uint16_t(total);
    call.info.direction = direction;
    call.info.box_count = uint16_t(std::min<uint32_t>(call.result.box_count, 65535));
    call.info.line_count = uint16_t(std::min<uint32_t>(call.result.line_count, 65535));
    if (ocr_status st = apitools_table_language_pass(&call.result, &call.info, &opts,
                                                     ocr_globals.dictionaries.language_module))
        return st;
    // A plain struct copy hands the arrays to the thread data; clearing call.result afterwards
    // leaves a single owner.
    t->pending = call.result;
    t->pending_info = call.info;
    t->pending_type = 2;
    call.result = {};
    *info = t->pending_info;
    // Works on the pending characters in place. The work area is still alive here, as call
    // releases it when the function returns.
    apitools_filter_candidates(t->pending.chars, int(t->pending.char_count), categories, nullptr, 0, call.work);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Extracts the pattern of a figure region as a separate bitmap, reads that with zuvo_ocr_text and
// shifts the character boxes back to page coordinates.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_figure(const ocr_image_args image, const ocr_recog_options options,
                                                 ocr_text_info* info, int32_t flag) try {
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    drop_pending(t);
    if (int d = apicheck_check_text_args(&image, options.mode & 0x0F, options.categories, info, nullptr, 0))
        return stage(d, OCR_STAGE_API);
    const int sx = std::max<int>(1, OCR_POINT_X(image.start)), sy = std::max<int>(1, OCR_POINT_Y(image.start));
    const int ex = OCR_POINT_X(image.end), ey = OCR_POINT_Y(image.end);
    if (ex < sx || ey < sy) return OCR_STAGE_API | OCR_DETAIL_EMPTY;
    // These are differences of inclusive corners, one less than the pixel size, hence the + 1 in
    // the ratio and in region.height.
    const int w = ex - sx, h = ey - sy;
    // With flag 0 a region must be clearly elongated: 200 by 100 pixels gives 2.0 and is refused,
    // 300 by 100 gives 3.0 and goes on. A nonzero flag skips this test.
    if (flag == 0 && double(std::max(w, h) + 1) / double(std::min(w, h) + 1) < 2.2)
        return OCR_STAGE_API | OCR_DETAIL_EMPTY;
    const int resolution = int16_t(image.resolution_and_stride & 0xFFFF);
    const int width = int16_t(image.resolution_and_stride >> 16) * 8;
    const int height = int16_t(image.height);
    BYTE* out = nullptr;
    int32_t weight = 0;
    texture_memory_reset();
    int rc;
    // Exactly 200 dpi still takes the low-resolution path.
    if (resolution > 200) {
        rc = texture_detect_figures_high_res(image.bits, width, height, sx, sy, ex, ey, &out, resolution, &weight);
    } else {
        texture_low_res_args a{image.bits, width, height, sx, sy, ex, ey, &out, resolution, &weight};
        rc = texture_detect_figures_low_res(&a);
    }
    // The output bitmap is used after this call, so it does not belong to the texture memory
    // released here; each path below frees it with ocr_mem_free.
    texture_memory_free_all();
    if (rc) {
        ocr_mem_free(out, OCR_MEM_HERE);
        return OCR_STAGE_API | OCR_DETAIL_EMPTY;
    }
    if (weight < kFigureWeightMinimum) {
        ocr_mem_free(out, OCR_MEM_HERE);
        return OCR_STAGE_API;
    }
    ocr_image_args region{};
    region.resolution_and_stride = OCR_IMAGE_WORD(resolution, texture_output_stride(sx, ex));
    region.height = ey - sy + 1;
    region.bits = out;
    region.start = OCR_POINT(0, 0);
    region.end = OCR_POINT(ex - sx, ey - sy);
    ocr_recog_options opts = options;
    // The low byte of the mode is replaced by 1 for a region taller than wide and by 0 otherwise,
    // whatever the caller passed there. The higher bits are kept.
    opts.mode = (opts.mode & ~0xFFu) | (w < h ? 1u : 0u);
    ocr_status st = zuvo_ocr_text(region, opts, info);
    ocr_mem_free(out, OCR_MEM_HERE);
    if (st) return st;
    // The extracted bitmap starts on a byte boundary: for sx = 45 its column 0 is page column 40.
    // Rows have no such rounding, so dy is sy itself.
    const int dx = sx / 8 * 8, dy = sy;
    // The text call left its characters in the thread data, where both boxes of each one must move
    // together.
    for (uint32_t i = 0; t->pending.chars && i < t->pending.char_count; ++i) {
        apitools_offset_rect_nonempty(&t->pending.chars[i].box, dx, dy);
        apitools_offset_rect_nonempty(&t->pending.chars[i].cut_box, dx, dy);
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Ignores its arguments and reports success. The parameter list still matters: on 32-bit Windows a
// WINAPI function removes its own arguments from the stack, so a changed count would break
// callers.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_cc(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                     uint32_t, uint32_t, uint32_t) try {
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Does no work either; its thirteen parameters must stay for the same calling-convention reason.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_learn(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) try {
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
