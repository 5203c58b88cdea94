#include "recognizedocument_binarize.h"

#include <string.h>

#include "core_services.h"
#include "dibutil.h"

namespace {

int16_t low16(uint32_t word) { return int16_t(word & 0xffffu); }

}  // namespace

int recognizedocument_copy_region(const ocr_image_args* request, ocr_point* start, ocr_point* end, ocr_rect** rects,
                                  int32_t* count) {
    *start = request ? request->start : 0;
    *end = request ? request->end : 0;
    *rects = nullptr;
    *count = 0;
    const int32_t n = request && request->rects ? int16_t(request->rect_count) : 0;
    if (n <= 0) return 1;
    ocr_rect* copy = COLOR_ALLOC(ocr_rect, n);
    if (!copy) return 0;
    memcpy(copy, request->rects, sizeof(ocr_rect) * size_t(n));
    *rects = copy;
    *count = n;
    return 1;
}

int recognizedocument_dib_to_bin_image(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                       ocr_image_args* out) {
    if (!out) return 1;
    memset(out, 0, sizeof *out);
    if (!dib || dib->biBitCount != 1) return 0;
    BITMAPINFOHEADER* copy = dibutil_duplicate(dib);
    if (!copy) return 0;
    const BYTE* palette = reinterpret_cast<const BYTE*>(copy) + copy->biSize;
    if (palette[0] == 0 && palette[1] == 0 && palette[2] == 0) dibutil_invert_mono(copy);
    const size_t stride = dibutil_row_stride(copy);
    const int32_t rows = copy->biHeight < 0 ? -copy->biHeight : copy->biHeight;
    BYTE* bits = COLOR_ALLOC(BYTE, stride * size_t(rows));
    ocr_point start = 0, end = 0;
    ocr_rect* rects = nullptr;
    int32_t count = 0;
    if (!bits || !recognizedocument_copy_region(request, &start, &end, &rects, &count)) {
        COLOR_FREE(bits);
        dibutil_free_dib(copy);
        return 0;
    }
    memcpy(bits, dibutil_get_bits(copy), stride * size_t(rows));
    dibutil_free_dib(copy);
    out->resolution_and_stride = OCR_IMAGE_WORD(request ? low16(request->resolution_and_stride) : 0, stride);
    out->height = rows;
    out->bits = bits;
    out->start = start;
    out->end = end;
    out->rects = rects;
    out->rect_count = count;
    return 1;
}

int recognizedocument_scale_bin_image(const BYTE* bits, const ocr_rect* rect, int32_t bytes_per_line,
                                      int32_t resolution, BYTE* target, int32_t target_width, int32_t target_height,
                                      int32_t target_bytes_per_line, int32_t start_x, int32_t start_y,
                                      int32_t working_resolution) {
    const int64_t s = resolution, t = working_resolution;
    if (!bits || !rect || !target || s <= 0 || t <= 0 || target_width <= 0 || target_height <= 0) return 1;
    const int64_t rows = int64_t(rect->bottom) - rect->top + 1, columns = int64_t(rect->right) - rect->left + 1;
    if (rows <= 0 || columns <= 0) return 1;
    const int64_t f = s * 1024 / t;
    int64_t y_end = start_y + (s / 2 + rows * t) / s;
    int64_t x_end = start_x + (s / 2 + columns * t) / s;
    if (y_end > target_height - 1) y_end = target_height - 1;
    if (x_end > target_width - 1) x_end = target_width - 1;
    for (int64_t y = start_y < 0 ? 0 : start_y; y <= y_end; ++y) {
        // the caller's rows and columns are read only inside the rectangle it gave
        const int64_t sy = (y * f) / 1024;
        if (sy >= rows) break;
        const BYTE* src = bits + size_t(sy) * size_t(bytes_per_line);
        BYTE* dst = target + size_t(y) * size_t(target_bytes_per_line);
        for (int64_t x = start_x < 0 ? 0 : start_x; x <= x_end; ++x) {
            const int64_t sx = (x * f) / 1024;
            if (sx >= columns || sx / 8 >= bytes_per_line) break;
            if (src[sx >> 3] & (0x80u >> (sx & 7))) dst[x >> 3] = BYTE(dst[x >> 3] | (0x80u >> (x & 7)));
        }
    }
    return 1;
}

int recognizedocument_make_stamp_request(ocr_stamp_request* request, const BITMAPINFOHEADER* page, ocr_point start,
                                         ocr_point end, int32_t value) {
    memset(request, 0, sizeof *request);
    BITMAPINFOHEADER* copy = dibutil_duplicate(page);
    if (!copy) return 0;
    request->page = copy;
    request->value = value;
    request->x1 = OCR_POINT_X(start);
    request->y1 = OCR_POINT_Y(start);
    request->x2 = OCR_POINT_X(end);
    request->y2 = OCR_POINT_Y(end);
    request->kind = 2;
    return 1;
}
