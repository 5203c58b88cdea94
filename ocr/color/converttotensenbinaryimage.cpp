/*
 * Binarizes the region of a request into a page-sized 1-bit record. A two-colour page goes
 * straight to recognizedocument_dib_to_bin_image; a deeper one passes through the engine's
 * noize_remove_tensen_fast entry, whose region-sized result is then set bit by bit at its place on
 * the page. That entry's buffer goes back through free_bin_img on success and failure alike, while
 * the new rows and the copied rectangles are handed over in out.
 */
#include "converttotensenbinaryimage.h"

#include <string.h>

#include "core_services.h"
#include "dibutil.h"
#include "recognizedocument_binarize.h"

// Upper bounds are inclusive, so 300 still gives 7 and 5. Above 400 the divisions truncate: 401
// gives 11 and 8, as 400 does, and 600 gives 16 and 12.
void converttotensenbinaryimage_sizes(int resolution, int* p, int* q) {
    if (resolution <= 100)
        *p = 1, *q = 1;
    else if (resolution <= 200)
        *p = 1, *q = 2;
    else if (resolution <= 300)
        *p = 7, *q = 5;
    else if (resolution <= 400)
        *p = 11, *q = 8;
    else
        *p = resolution / 36, *q = resolution / 50;
}

int converttotensenbinaryimage_make(const ocr_image_args* request, const BITMAPINFOHEADER* color,
                                    ocr_image_args* out) {
    // Cleared before the first check, so a return of 8 leaves an empty record.
    memset(out, 0, sizeof *out);
    if (!request || !color) return 8;
    if (color->biBitCount == 1) return recognizedocument_dib_to_bin_image(request, color, out) ? 0 : 1;
    const int resolution = int16_t(request->resolution_and_stride & 0xffffu);
    int p = 0, q = 0;
    converttotensenbinaryimage_sizes(resolution, &p, &q);
    const int x1 = OCR_POINT_X(request->start), y1 = OCR_POINT_Y(request->start);
    const int x2 = OCR_POINT_X(request->end), y2 = OCR_POINT_Y(request->end);
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    if (!e.noize_remove_tensen_fast || !e.free_bin_img) return 8;
    char* result = nullptr;
    int pitch = 0;
    const int rc = e.noize_remove_tensen_fast(color, dibutil_get_bits(color), 5, -0.1f, 8.0f, 8.0f, p, q, &result,
                                              &pitch, x1, y1, x2, y2);
    if (rc != 0 || !result) {
        if (result) e.free_bin_img(result);
        return 8;
    }
    const int32_t rows = color->biHeight < 0 ? -color->biHeight : color->biHeight;
    // Rows end on a byte here, not on four bytes as in the colour page: a width of 1001 gives 126.
    const size_t stride = (size_t(color->biWidth) + 7) / 8;
    BYTE* bits = COLOR_ALLOC(BYTE, stride * size_t(rows));
    ocr_point start = 0, end = 0;
    ocr_rect* rects = nullptr;
    int32_t count = 0;
    if (!bits || !recognizedocument_copy_region(request, &start, &end, &rects, &count)) {
        COLOR_FREE(bits);
        e.free_bin_img(result);
        return 1;
    }
    // the region's rows land at its place; only what lies inside the page is copied
    const BYTE* src = reinterpret_cast<const BYTE*>(result);
    for (int y = y1; y <= y2 && y < rows; ++y)
        for (int x = x1; x <= x2 && x < color->biWidth; ++x) {
            // The result counts its columns from x1, so the bit position shifts between the two.
            // With x1 = 13, column 20 is read from byte 0, mask 0x01, and set in byte 2, mask
            // 0x08.
            const int sx = x - x1;
            if (src[size_t(y - y1) * size_t(pitch) + size_t(sx / 8)] & (0x80u >> (sx & 7)))
                bits[size_t(y) * stride + size_t(x / 8)] |= BYTE(0x80u >> (x & 7));
        }
    e.free_bin_img(result);
    out->resolution_and_stride = OCR_IMAGE_WORD(resolution, stride);
    out->height = rows;
    out->bits = bits;
    out->start = start;
    out->end = end;
    out->rects = rects;
    out->rect_count = count;
    return 0;
}
