#include "bitmap2myimg.h"

#include <string.h>

#include <algorithm>

#include "bitmapinfoutil.h"
#include "memcorewrapper.h"

namespace {

constexpr ocr_status kUnsupported = OCR_STAGE_SEGMENTATION | OCR_DETAIL_UNSUPPORTED;  // 0x40008
constexpr ocr_status kNoMemoryConverting = OCR_STAGE_API | OCR_DETAIL_MEMORY;       // 0x20001
constexpr ocr_status kNoMemoryCopying = OCR_STAGE_SEGMENTATION | OCR_DETAIL_MEMORY;  // 0x40001

// The reduction factor for a resolution: 1-bit pages above 500 dpi, others above 250;
// 0 for a resolution the working page cannot be made from.
int reduction_factor(int32_t resolution, int bits) {
    const bool mono = bits == 1;
    if (resolution <= 0) return 0;
    if (resolution <= (mono ? 500 : 250)) return 1;
    if (resolution <= (mono ? 900 : 500)) return 2;
    if (resolution <= (mono ? 1320 : 660)) return 3;
    return 0;
}

// The top-down copy: header, a zero colour table and the rows of the current image with
// the top row first, 1-bit black as 1. The block holds header, table and the rows' real
// size, never less, whatever biSizeImage says.
BITMAPINFOHEADER* top_down_copy(const BITMAPINFOHEADER* current) {
    const LONG stride = bitmapinfoutil_stride(current);
    const LONG image = bitmapinfoutil_image_size(current);
    const LONG total = bitmapinfoutil_total_size(current);
    const LONG palette = bitmapinfoutil_palette_count(current);
    const size_t head = size_t(current->biSize) + 4 * size_t(palette);
    size_t bytes = head + size_t(image);
    if (size_t(total) > bytes) bytes = size_t(total);
    const LONG height = current->biHeight < 0 ? -current->biHeight : current->biHeight;
    // The rows are all written below: only the rest of the header, the table and whatever
    // lies after the rows are cleared (everything when the row size is unknown).
    const bool rows_known = stride >= 0 && height >= 0;
    auto* out = static_cast<BITMAPINFOHEADER*>(rows_known ? ocr_mem_malloc(bytes, OCR_MEM_HERE)
                                                          : ocr_mem_calloc(1, bytes, OCR_MEM_HERE));
    if (!out) return nullptr;
    if (rows_known) {
        BYTE* all = reinterpret_cast<BYTE*>(out);
        const size_t rows_end = std::min(bytes, head + size_t(height) * size_t(stride));
        if (head > sizeof(BITMAPINFOHEADER)) memset(all + sizeof(BITMAPINFOHEADER), 0, head - sizeof(BITMAPINFOHEADER));
        if (rows_end < bytes) memset(all + rows_end, 0, bytes - rows_end);
    }
    memcpy(out, current, sizeof(BITMAPINFOHEADER));
    BYTE* to = reinterpret_cast<BYTE*>(out) + head;
    // Entry 0 white means bit 1 is black already; otherwise every bit flips.
    const bool invert =
        current->biBitCount == 1 && reinterpret_cast<const BYTE*>(current)[current->biSize] != 255;
    for (LONG y = 0; y < height; ++y) {
        const BYTE* src = bitmapinfoutil_row(current, y);
        BYTE* dst = to + size_t(y) * stride;
        if (invert) {
            for (LONG b = 0; b < stride; ++b) dst[b] = BYTE(~src[b]);
        } else {
            memcpy(dst, src, size_t(stride));
        }
    }
    return out;
}

}  // namespace

ocr_status bitmap2myimg_convert(const ocr_bitmap_image* image, BITMAPINFOHEADER** working, double* resolution,
                                uint32_t flags) {
    if (!image || !image->bitmap || !working || !resolution) return OCR_STATUS_NULL_POINTER;
    *working = nullptr;
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(image->bitmap);
    if (dib->biSize < sizeof(BITMAPINFOHEADER) || bitmapinfoutil_total_size(dib) < 0 ||
        bitmapinfoutil_palette_count(dib) > 0x10000)
        return kUnsupported;
    const int bits = dib->biBitCount;
    double r = image->resolution;
    const BITMAPINFOHEADER* current = dib;
    BITMAPINFOHEADER* reduced = nullptr;
    BITMAPINFOHEADER* converted = nullptr;

    if (flags & BITMAP2MYIMG_REDUCE) {
        const int factor = reduction_factor(image->resolution, bits);
        if (factor == 0) return kUnsupported;
        if (factor > 1) {
            reduced = bitmapinfoutil_reduce(dib, factor, 0);
            if (!reduced) return kNoMemoryConverting;
            current = reduced;
            r = factor == 2 ? r * 0.5 : r / 3;
        }
    }
    if ((flags & BITMAP2MYIMG_TO_24BIT) && ((bits != 1 && bits != 24) || (bits == 24 && dib->biClrUsed != 0))) {
        converted = bitmapinfoutil_to_24bit(current);
        ocr_mem_free(reduced, OCR_MEM_HERE);
        reduced = nullptr;
        if (!converted) return kNoMemoryConverting;
        current = converted;
    }
    if (flags & BITMAP2MYIMG_TOP_DOWN_COPY) {
        BITMAPINFOHEADER* copy = top_down_copy(current);
        ocr_mem_free(reduced, OCR_MEM_HERE);
        ocr_mem_free(converted, OCR_MEM_HERE);
        if (!copy) return kNoMemoryCopying;
        current = copy;
    }
    *working = const_cast<BITMAPINFOHEADER*>(current);
    *resolution = r;
    return 0;
}

int bitmap2myimg_free(const ocr_bitmap_image* image, BITMAPINFOHEADER* working) {
    if (working && (!image || reinterpret_cast<const BYTE*>(working) != image->bitmap))
        ocr_mem_free(working, OCR_MEM_HERE);
    return 0;
}
