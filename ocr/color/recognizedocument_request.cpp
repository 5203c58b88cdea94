// The request checks and the reduction that the layout-structure driver and the colour
// addition share: the checked copies of the page and options, the scaled rectangles and the
// working page DIB.
#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "dibutil.h"
#include "recognizedocument_layout.h"

namespace {

// A DIB with a negative height stores its rows top first, so the sign is dropped to get the row
// count.
int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// Null means either an empty list or failed memory, so a caller has to look at the count to tell
// them apart.
ocr_rect* copy_rects(const ocr_rect* rects, int count) {
    if (count <= 0) return nullptr;
    ocr_rect* copy = COLOR_ALLOC(ocr_rect, count);
    if (copy) memcpy(copy, rects, sizeof(ocr_rect) * size_t(count));
    return copy;
}

}  // namespace

// The first failing test decides the answer, so the order matters: pointers, record versions, DIB
// header, region, hint rectangles, then options. Neither output is written until all of them pass.
// The one later failure is 1, with both records filled but the copy's rectangles null.
int recognizedocument_check_request(const ocr_document_input* input, const void* params, ocr_bitmap_image* image,
                                    ocr_document_params* options) {
    if (!input || !input->image || !params) return 2;
    const ocr_bitmap_image& im = *input->image;
    const auto* p = static_cast<const ocr_document_params*>(params);
    if (im.first_word < 1 || im.first_word > 28 || p->size < 1 || p->size > OCR_DOCUMENT_PARAMS_SIZE) return 14;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(im.bitmap);
    if (!h) return 2;
    if (h->biSize < 40 || h->biCompression != BI_RGB || h->biHeight == 0 || h->biWidth <= 0 || im.resolution <= 0)
        return 8;
    const int32_t w = h->biWidth, hh = abs_height(h);
    // Region ends are inclusive: on a page 100 pixels wide, end_x may be 99 at most.
    if (im.start_x > im.end_x || im.start_y > im.end_y || im.end_x > w - 1 || im.end_y > hh - 1) return 9;
    if (im.rect_count < 0 || (im.rect_count > 0 && !im.rects)) return 9;
    for (int i = 0; i < im.rect_count; ++i) {
        const ocr_rect& r = im.rects[i];
        if (r.left > r.right || r.top > r.bottom || r.left < im.start_x || r.right > im.end_x || r.top < im.start_y ||
            r.bottom > im.end_y)
            return 9;
    }
    if (p->reading_mode == 3 || p->reading_mode > 5) return 10;
    // One of bits 16 to 18 must be set, and the next test wants one of bits 0 to 15 or 19 as well.
    // A value of 0x1 gives 11, and 0x10000 alone gives 12.
    if (!(p->categories & 0x70000u)) return 11;
    if (!(p->categories & 0x8FFFFu)) return 12;
    if (p->max_colors < p->reserved_count || p->signed_option < 0 || !(p->steps & 7u)) return 14;
    *options = *p;
    options->size = OCR_DOCUMENT_PARAMS_SIZE;
    *image = im;
    // The record copy brought the caller's pointer along; it is cleared first so that a failed
    // allocation never leaves the copy sharing the caller's list.
    image->rects = nullptr;
    if (im.rect_count > 0) {
        image->rects = copy_rects(im.rects, im.rect_count);
        if (!image->rects) return 1;
    }
    return 0;
}

// Left and top round down while right and bottom round up, so the small rectangle still covers the
// original. With factor 2, left 11 becomes 5 and right 20 becomes 10. The limit is the last pixel
// of the rounded-up reduced page: at width 100, right 99 would give 50 and is held at 49.
void recognizedocument_scale_rect_down(ocr_rect* r, int f, int width, int height) {
    if (f < 2) return;
    const int mx = (width + f - 1) / f - 1, my = (height + f - 1) / f - 1;
    r->left = uint16_t(r->left / f);
    r->top = uint16_t(r->top / f);
    r->right = uint16_t(std::min((r->right + f - 1) / f, mx));
    r->bottom = uint16_t(std::min((r->bottom + f - 1) / f, my));
}

// Width and height are those of the page before reduction. The factor must be at least 1: the
// rectangle scaling ignores smaller values, but the resolution is divided by it. The image keeps
// its own unscaled region corners.
ocr_rect recognizedocument_reduce_request(ocr_bitmap_image* image, int f, int width, int height,
                                          ocr_image_args* request) {
    ocr_rect region{image->start_x, image->start_y, image->end_x, image->end_y};
    recognizedocument_scale_rect_down(&region, f, width, height);
    for (int i = 0; i < image->rect_count; ++i) recognizedocument_scale_rect_down(&image->rects[i], f, width, height);
    request->resolution_and_stride = OCR_IMAGE_WORD(image->resolution / f, 0);
    request->start = OCR_POINT(region.left, region.top);
    request->end = OCR_POINT(region.right, region.bottom);
    request->rects = image->rects;
    request->rect_count = image->rect_count;
    // The request now holds the list, so clearing this pointer leaves one owner to free it.
    image->rects = nullptr;
    return region;
}

// Both routes return a new DIB that the caller frees, with a positive height although its rows run
// top first. Code that reads it as an ordinary bottom-up DIB would see the page upside down.
BITMAPINFOHEADER* recognizedocument_copy_dib_depth(const BITMAPINFOHEADER* dib, int factor) {
    if (!dib) return nullptr;
    if (factor >= 2) {
        BITMAPINFOHEADER* out = bitmapinfoutil_reduce(dib, factor, 0);
        if (!out) return nullptr;
        if (out->biHeight < 0) {
            // A negative height means the rows already run top first, so the sign alone changes;
            // otherwise the rows themselves must be turned round.
            out->biHeight = -out->biHeight;
        } else if (!dibutil_flip_rows(out)) {
            ocr_mem_free(out, OCR_MEM_HERE);
            return nullptr;
        }
        return out;
    }
    // The copy has a 40-byte header and its rows top row first.
    const size_t stride = dibutil_row_stride(dib), colours = dibutil_get_color_count(dib);
    const LONG rows = abs_height(dib);
    if (!stride || rows <= 0) return nullptr;
    auto* out = static_cast<BITMAPINFOHEADER*>(
        ocr_mem_calloc(sizeof(BITMAPINFOHEADER) + 4 * colours + stride * size_t(rows), 1, OCR_MEM_HERE));
    if (!out) return nullptr;
    *out = *dib;
    // The source header may be longer than 40 bytes, but only the basic part was copied. The size
    // must say so, because a DIB's palette starts where its header ends.
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biHeight = rows;
    memcpy(out + 1, reinterpret_cast<const BYTE*>(dib) + dib->biSize, 4 * colours);
    BYTE* bits = dibutil_get_bits(out);
    for (LONG y = 0; y < rows; ++y) memcpy(bits + size_t(y) * stride, bitmapinfoutil_row(dib, y), stride);
    return out;
}

