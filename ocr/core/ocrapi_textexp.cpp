// The text-recognition exports: the classic argument records, a packed bitmap with option
// blocks, and the one-run line form. All end in the text-recognition body.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "globaldata.h"
#include "line_reading.h"
#include "memcorewrapper.h"
#include "segmentcolorrecognition.h"
#include "win32/pointers.h"

namespace {

// Upper bound on biSize in zuvo_ocr_text2, where that field is also the offset from the header to
// the palette.
constexpr DWORD kLargestHeader = 124;

using body_fn = ocr_status (*)(const ocr_image_args*, const ocr_recog_options*, ocr_text_info*, int32_t, int32_t,
                               const uint16_t*, int32_t, const void*, void*, int);

// Runs the given body in one of two ways: with a cut request and a slot for its result, or with
// null for both. The width and height hints are 0 on either path.
ocr_status text3(body_fn body, const ocr_image_args& image, const ocr_recog_options& options, ocr_text_info* info,
                 const uint16_t* codes, int32_t codeCount) {
    const BYTE mode = static_cast<BYTE>(options.mode & 0xff);
    // Only the low byte of the mode counts, so 0x102 is treated as 2. Categories 0x1FFFF uses bits
    // 0 to 16, which leaves bits 26 and 27 clear and passes the test; setting either of those two
    // bits forces the path without a cut request.
    const bool plain = !(options.categories & (3u << 26)) && (mode == 0 || mode == 2);
    if (ocr_globals.auxcore_present && plain) {
        ocr_cut_request request = ocr_make_cut_request(image, options, codes, codeCount);
        ocr_cut_slot slot{};
        ocr_status s = body(&image, &options, info, 0, 0, codes, codeCount, &request, &slot, 1);
        // The status is already held in s, so the slot is released the same way whether the body
        // succeeded or returned an error.
        ocr_free_cut_result(&slot);
        return s;
    }
    return body(&image, &options, info, 0, 0, codes, codeCount, nullptr, nullptr, 1);
}

// qsort needs only the sign: left edges 10 and 25 give -15, so 10 comes first. Equal edges give 0,
// and qsort promises no order between them.
int compare_left(const void* a, const void* b) {
    return static_cast<const ocr_result_char*>(a)->box.left - static_cast<const ocr_result_char*>(b)->box.left;
}
int compare_top(const void* a, const void* b) {
    return static_cast<const ocr_result_char*>(a)->box.top - static_cast<const ocr_result_char*>(b)->box.top;
}

// Recognizes through text3, then sorts and compacts the calling thread's pending result in place.
// A failed recognition returns its status before any of that.
ocr_status line3(const ocr_image_args& image, const ocr_recog_options& options, ocr_text_info* info,
                 const uint16_t* codes, int32_t codeCount) {
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    if (ocr_status s = text3(ocrapi_recognize_text, image, options, info, codes, codeCount)) return s;
    ocr_result_char* chars = t->pending.chars;
    uint32_t n = t->pending.char_count;
    // Besides skipping an empty result, this keeps the unsigned n - 1 below from wrapping around.
    if (!chars || n == 0) return 0;
    // The last record is left out of the sort and stays at the end. Mode 1 orders the others from
    // top to bottom, other modes from left to right.
    qsort(chars, n - 1, sizeof(ocr_result_char), (options.mode & 0xff) == 1 ? compare_top : compare_left);
    uint32_t kept = 0;
    // Drops records whose right edge is 0. Since kept never passes i, a write cannot overwrite a
    // record not yet read. With n = 5 and one such record among the first four, kept is 3 after
    // the loop and the final count is 4.
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (chars[i].box.right != 0) chars[kept++] = chars[i];
    // The last record is kept whatever its box holds, so the count never falls below 1.
    chars[kept++] = chars[n - 1];
    t->pending.char_count = kept;
    // The count is held in two places for this thread, and both must follow the compaction.
    t->pending_info.char_count = static_cast<uint16_t>(kept);
    return 0;
}

// Complements a 1-bit buffer; the padding right of the width stays white.
void ocrapi_invert_image(BYTE* bits, int32_t width, int32_t height, int32_t stride) {
    // For width 35 and stride 8, full is 4 and rest is 3: bytes 0 to 3 are all pixels, byte 4
    // holds three pixels in its top bits, and bytes 5 to 7 are padding.
    const int32_t full = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        BYTE* row = bits + static_cast<size_t>(y) * stride;
        for (int32_t i = 0; i < stride; ++i) row[i] = static_cast<BYTE>(~row[i]);
        // The complement has just turned zero padding into ones. For rest 3 the mask is 0xe0,
        // which keeps the three pixels and clears the five bits after them.
        if (rest) row[full] &= static_cast<BYTE>(0xff00u >> rest);
        for (int32_t i = full + (rest ? 1 : 0); i < stride; ++i) row[i] = 0;
    }
}

// Copies at most sizeof(T) bytes of a caller's block (as many as its size word says).
template <class T>
bool copy_block(const T* from, T* to) {
    *to = T{};
    // The size word has to be readable before it can tell how much more to probe.
    if (IsBadReadPtr(from, sizeof(uint32_t))) return false;
    // A shorter block leaves the remaining fields zero from the reset above; a longer one is cut
    // off at sizeof(T).
    size_t n = std::min<size_t>(from->size, sizeof(T));
    if (IsBadReadPtr(from, n)) return false;
    memcpy(to, from, n);
    return true;
}

}  // namespace

ocr_cut_request ocr_make_cut_request(const ocr_image_args& image, const ocr_recog_options& options,
                                     const uint16_t* codes, int32_t codeCount) {
    // The line request of the cutter, from the image arguments, the options and the code list.
    segmentcolorrecognition_line_image templ{};
    segmentcolorrecognition_line_request line{};
    line.image = &templ;
    // A negative count becomes 0 here, since the cast would otherwise turn it into a huge unsigned
    // length. The request below still receives codeCount as given.
    segmentcolorrecognition_make_line_params(&image, &options, &line, codes,
                                             static_cast<uint32_t>(std::max(codeCount, 0)));
    ocr_cut_request request{image, options, codes, codeCount, {}, {}, {}};
    // The needed values are copied out of the local line and templ, as neither outlives this call.
    // The reserved word is split low half first: 0x00050003 gives 3, then 5.
    const uint16_t cut[6] = {static_cast<uint16_t>(line.reserved & 0xffff), static_cast<uint16_t>(line.reserved >> 16),
                             static_cast<uint16_t>(line.constant >> 16), line.one, line.categories, line.reserved2};
    memcpy(request.cut, cut, sizeof cut);
    memcpy(request.resolution, &templ.resolution, sizeof templ.resolution);
    memcpy(request.resolution + 2, &templ.resolution2, sizeof templ.resolution2);
    return request;
}

// The function-level try turns any C++ exception into a status, so none crosses the exported
// boundary.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text3(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info, const uint16_t* codes, int32_t codeCount) try {
    return text3(ocrapi_recognize_text, image, options, info, codes, codeCount);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text3_auto_orientation(const ocr_image_args image,
                                                                 const ocr_recog_options options, ocr_text_info* info,
                                                                 const uint16_t* codes, int32_t codeCount) try {
    return text3(ocrapi_recognize_text_auto_orientation, image, options, info, codes, codeCount);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text(const ocr_image_args image, const ocr_recog_options options,
                                               ocr_text_info* info) try {
    return text3(ocrapi_recognize_text, image, options, info, nullptr, 0);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_line(const ocr_image_args image, const ocr_recog_options options,
                                               ocr_text_info* info) try {
    return line3(image, options, info, nullptr, 0);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_line3(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info, const uint16_t* codes, int32_t codeCount) try {
    return line3(image, options, info, codes, codeCount);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Checks a packed two-colour bitmap, brings it to top-down rows with the darker colour as 1 bits,
// and calls the recognition body directly rather than through text3, so no cut request is made.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text2(const ocr_text_image_block* imageBlock,
                                                const ocr_text_option_block* optionBlock, ocr_text_info* info) try {
    if (!imageBlock || !optionBlock || !info) return OCR_STATUS_NULL_POINTER;
    ocr_text_image_block ib;
    ocr_text_option_block ob;
    if (!copy_block(imageBlock, &ib) || !copy_block(optionBlock, &ob)) return OCR_STATUS_BAD_POINTER;
    if (!ib.image) return OCR_STATUS_NULL_POINTER;
    const ocr_status unsupported = OCR_STAGE_API | OCR_DETAIL_UNSUPPORTED;
    BITMAPINFOHEADER h;
    if (IsBadReadPtr(ib.image, sizeof h)) return OCR_STATUS_BAD_POINTER;
    memcpy(&h, ib.image, sizeof h);
    // Past the largest header kind a size field would place the palette anywhere.
    if (h.biSize < 40 || h.biSize > kLargestHeader || h.biCompression != BI_RGB) return unsupported;
    if (h.biClrUsed == 0 ? h.biBitCount != 1 : h.biClrUsed != 2) return unsupported;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 0x7fff * 8) return unsupported;
    const int32_t width = h.biWidth;
    // Rows are padded to four bytes: width 35 gives 66 / 32 = 2 words, a stride of 8.
    const int32_t stride = ((width + 31) / 32) * 4;
    // Negating in 64 bits matters for the lowest 32-bit height, which has no positive 32-bit
    // counterpart; it becomes 2147483648 and fails the row limit.
    const int64_t rows64 = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (stride > 0x7fff || rows64 > 0x7fff) return unsupported;
    const int32_t rows = static_cast<int32_t>(rows64);
    // The palette and the rows must be readable before anything is copied.
    const BYTE* palette = ib.image + h.biSize;
    if (IsBadReadPtr(palette, 2 * sizeof(RGBQUAD))) return OCR_STATUS_BAD_POINTER;
    const BYTE* pixels = palette + 2 * sizeof(RGBQUAD);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    if (IsBadReadPtr(pixels, bytes)) return OCR_STATUS_BAD_POINTER;
    RGBQUAD e[2];
    memcpy(e, palette, sizeof e);
    const int bright0 = e[0].rgbBlue + e[0].rgbGreen + e[0].rgbRed;
    const int bright1 = e[1].rgbBlue + e[1].rgbGreen + e[1].rgbRed;
    // With black as entry 0 and white as entry 1 the sums are 0 and 765, so the bits are inverted.
    // Equal brightness leaves them alone.
    const bool invert = bright0 < bright1;
    BYTE* buffer = nullptr;
    const BYTE* use = pixels;
    // A positive height means the rows are stored bottom-up. Top-down rows that need no inversion
    // are read straight from the caller's memory, without a copy.
    if (h.biHeight > 0 || invert) {
        buffer = static_cast<BYTE*>(ocr_mem_malloc(bytes ? bytes : 1, OCR_MEM_HERE));
        if (!buffer) return OCR_STATUS_NO_MEMORY;
        if (h.biHeight < 0)
            memcpy(buffer, pixels, bytes);
        else
            for (int32_t y = 0; y < rows; ++y)
                memcpy(buffer + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(rows - 1 - y) * stride,
                       static_cast<size_t>(stride));
        // Inversion works on the private copy, so the caller's pixels are never changed.
        if (invert) ocrapi_invert_image(buffer, width, rows, stride);
        use = buffer;
    }
    ocr_image_args image{};
    image.resolution_and_stride = OCR_IMAGE_WORD(ib.resolution, stride);
    image.height = rows;
    image.bits = use;
    image.start = ib.start;
    image.end = ib.end;
    image.rects = ib.rects;
    image.rect_count = static_cast<uint16_t>(ib.rect_count);
    ocr_recog_options options{};
    options.mode = ob.mode & 0xff;
    options.categories = ob.categories;
    options.language = ob.language & 0xff;
    options.cancel = ob.cancel;
    // Unlike the other exports here, this one passes on the caller's width and height hints, and
    // it has no code list.
    ocr_status s = ocrapi_recognize_text(&image, &options, info, ob.width_hint, ob.height_hint, nullptr, 0, nullptr,
                                         nullptr, 1);
    // image.bits may point into this buffer, so it has to last until recognition returns. It is
    // still null when the caller's rows were used directly.
    ocr_mem_free(buffer, OCR_MEM_HERE);
    return s;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
