/*
 * Makes and changes the 1-bit images that recognition reads, in which a set bit is a black pixel.
 * One group of functions copies, scales and crops page images and their requests, returning 1 or a
 * pointer for success and 0 or null for failure. The rebinarizing group works the other way round:
 * 0 is success, 1 a failed allocation and 8 an input it cannot use. It walks the cell areas of
 * tables, makes a fresh 1-bit image of each box from the page and pastes it into the page image,
 * and into the sub-pixel image at its magnification. Pasting only adds black, so earlier pixels
 * stay.
 */
#include "recognizedocument_binarize.h"

#include <string.h>

#include "bitmaptotextimg.h"
#include "core_services.h"
#include "dibutil.h"
#include "graytotextimg.h"

namespace {

// Reads the low half as a signed number: 0x0190 gives 400, and 0x8000 and above come out negative.
int16_t low16(uint32_t word) { return int16_t(word & 0xffffu); }

}  // namespace

// Copies the box and the rectangles of a request, giving zeros and no list for a null request. The
// caller owns the copied list. Having no rectangles is a success; 0 is returned only when the copy
// cannot be allocated, and the list is then null.
int recognizedocument_copy_region(const ocr_image_args* request, ocr_point* start, ocr_point* end, ocr_rect** rects,
                                  int32_t* count) {
    *start = request ? request->start : 0;
    *end = request ? request->end : 0;
    *rects = nullptr;
    *count = 0;
    // The count is cut to 16 signed bits before use, so a low half of 0x8000 or more counts as no
    // rectangles.
    const int32_t n = request && request->rects ? int16_t(request->rect_count) : 0;
    if (n <= 0) return 1;
    ocr_rect* copy = COLOR_ALLOC(ocr_rect, n);
    if (!copy) return 0;
    memcpy(copy, request->rects, sizeof(ocr_rect) * size_t(n));
    *rects = copy;
    *count = n;
    return 1;
}

// Turns a 1-bit DIB into an image record with its own bits and rectangles, which the caller has to
// free. The record is cleared first, so it stays empty on failure; other depths return 0.
int recognizedocument_dib_to_bin_image(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                       ocr_image_args* out) {
    if (!out) return 1;
    memset(out, 0, sizeof *out);
    if (!dib || dib->biBitCount != 1) return 0;
    BITMAPINFOHEADER* copy = dibutil_duplicate(dib);
    if (!copy) return 0;
    const BYTE* palette = reinterpret_cast<const BYTE*>(copy) + copy->biSize;
    // A black first palette entry means that 0 bits are black. The copy is then inverted so that 1
    // bits are the black ones, and the caller's DIB keeps its polarity.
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

// Draws a 1-bit rectangle into a target of another resolution by picking the nearest lower source
// pixel for each target pixel. It only sets bits, so the target must be prepared beforehand.
// Unusable arguments draw nothing and still return 1.
int recognizedocument_scale_bin_image(const BYTE* bits, const ocr_rect* rect, int32_t bytes_per_line,
                                      int32_t resolution, BYTE* target, int32_t target_width, int32_t target_height,
                                      int32_t target_bytes_per_line, int32_t start_x, int32_t start_y,
                                      int32_t working_resolution) {
    const int64_t s = resolution, t = working_resolution;
    if (!bits || !rect || !target || s <= 0 || t <= 0 || target_width <= 0 || target_height <= 0) return 1;
    const int64_t rows = int64_t(rect->bottom) - rect->top + 1, columns = int64_t(rect->right) - rect->left + 1;
    if (rows <= 0 || columns <= 0) return 1;
    // The source step per target pixel in 1/1024 units: from 200 to 400 it is 512, so target
    // column 5 reads source column 5 * 512 / 1024 = 2.
    const int64_t f = s * 1024 / t;
    // The size is rounded to the nearest target pixel and the end is inclusive. For 100 rows from
    // 200 to 400 with start 0 it gives 200; row 200 would read source row 100, where the row test
    // below ends the loop.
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

// The request gets its own copy of the page, to be freed with it, so the caller's page may go
// away. On failure the request is left all zero.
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

namespace {

// Whether the box, clipped at the right and bottom, leaves something of an 8- or 24-bit page.
bool crop_fits(const BITMAPINFOHEADER* dib, int32_t x1, int32_t y1, int32_t* x2, int32_t* y2) {
    if (!dib || (dib->biBitCount != 8 && dib->biBitCount != 24)) return false;
    const int32_t rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    if (*x2 >= dib->biWidth) *x2 = dib->biWidth - 1;
    if (*y2 >= rows) *y2 = rows - 1;
    // Tested after the clipping, so a box that starts beyond the page fails: on a width of 100, x
    // from 100 to 120 is cut to an end of 99, which lies before its start.
    return x1 >= 0 && y1 >= 0 && x1 <= *x2 && y1 <= *y2;
}

}  // namespace

// The inclusive box of a top-row-first 8- or 24-bit DIB as a DIB of its own; null for other
// depths, a box outside the page or on memory failure.
BITMAPINFOHEADER* recognizedocument_crop_dib(const BITMAPINFOHEADER* dib, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!crop_fits(dib, x1, y1, &x2, &y2)) return nullptr;
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1, bytes = dib->biBitCount / 8;
    const size_t palette = dibutil_get_color_count(dib) * 4;
    // DIB rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and get a
    // stride of 16. The zeroed allocation leaves the padding at 0.
    const size_t stride = (size_t(w) * size_t(bytes) + 3) & ~size_t(3);
    auto* out = static_cast<BITMAPINFOHEADER*>(ocr_mem_calloc(1, dib->biSize + palette + stride * size_t(h), OCR_MEM_HERE));
    if (!out) return nullptr;
    // The header and palette are taken over whole, and then the fields that depend on the size are
    // replaced; the height is stored positive whatever its sign in the source.
    memcpy(out, dib, dib->biSize + palette);
    out->biWidth = w;
    out->biHeight = h;
    out->biSizeImage = DWORD(stride * size_t(h));
    const size_t source_stride = dibutil_row_stride(dib);
    for (int32_t y = 0; y < h; ++y)
        memcpy(dibutil_get_bits(out) + size_t(y) * stride,
               dibutil_get_bits(dib) + size_t(y1 + y) * source_stride + size_t(x1) * size_t(bytes),
               size_t(w) * size_t(bytes));
    return out;
}

// Sets the black pixels of a w x h 1-bit image into the record's bits at (x0, y0), clipped to
// the record.
void recognizedocument_paste_bits(ocr_image_args* image, int32_t x0, int32_t y0, const BYTE* bits, size_t pitch, int32_t w, int32_t h) {
    // The stride sits in the high half of the word, above the resolution. Clipping covers the
    // right and bottom only, so x0 and y0 must not be negative.
    const int32_t stride = int16_t(image->resolution_and_stride >> 16), rows = int16_t(image->height);
    BYTE* target = const_cast<BYTE*>(image->bits);
    if (!target) return;
    for (int32_t y = 0; y < h && y0 + y < rows; ++y)
        for (int32_t x = 0; x < w && (x0 + x) / 8 < stride; ++x)
            if (bits[size_t(y) * pitch + size_t(x / 8)] & (0x80u >> (x & 7))) {
                // Source and target bits need not line up, so each pixel is moved by itself: x0 =
                // 3 and x = 7 give column 10, which is byte 1 with mask 0x20.
                const int32_t tx = x0 + x;
                target[size_t(y0 + y) * size_t(stride) + size_t(tx / 8)] |= BYTE(0x80u >> (tx & 7));
            }
}

// A text image of the box at magnification m (0: the one of the resolution) pasted at m times
// its place.
int recognizedocument_text_image_into(int32_t resolution, const BITMAPINFOHEADER* dib, ocr_image_args* image, const ocr_rect* rect,
                    int magnification, int full, int frame_check) {
    // These copies serve the test only, which tells a box that does not fit (8) from a failed
    // allocation in the crop (1). The crop clips the box again by itself.
    int32_t x2 = rect->right, y2 = rect->bottom;
    if (!crop_fits(dib, rect->left, rect->top, &x2, &y2)) return 8;
    BITMAPINFOHEADER* part = recognizedocument_crop_dib(dib, rect->left, rect->top, rect->right, rect->bottom);
    if (!part) return 1;
    const int32_t w = part->biWidth, h = part->biHeight;
    ocr_text_image_param para{};
    int32_t tw = 0, th = 0, size = 0;
    const int32_t rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    // The parameters come from the size of the whole page, not of the box, so boxes of one page
    // get the same magnification unless the caller sets one.
    if (graytotextimg_extract_text_para(uint32_t(resolution), dib->biWidth, rows, &para, &tw, &th, &size) != 0) {
        dibutil_free_dib(part);
        return 8;
    }
    if (magnification > 0) para.magnification = magnification;
    const int m = para.magnification < 1 ? 1 : para.magnification;
    const size_t pitch = graytotextimg_text_row(w, m);
    const int32_t out_h = graytotextimg_text_height(h, m);
    BYTE* text = COLOR_ALLOC(BYTE, pitch * size_t(out_h));
    if (!text) {
        dibutil_free_dib(part);
        return 1;
    }
    const ocr_status rc =
        bitmaptotextimg_convert_document(part, dibutil_get_bits(part), 0x10, para, text, full, resolution, frame_check);
    // The place grows with the image: at m = 2 a box at column 50 is pasted at column 100. After a
    // failed conversion nothing is pasted.
    if (rc == 0) recognizedocument_paste_bits(image, m * rect->left, m * rect->top, text, pitch, graytotextimg_text_width(w, m), out_h);
    COLOR_FREE(text);
    dibutil_free_dib(part);
    if (rc == 0x60001) return 1;
    return rc == 0 ? 0 : int(rc);
}

// Renews one box of the page image at its own size. With text_image set it goes through the
// text-image conversion at magnification 1, otherwise through the binarization entry of the engine
// table.
int recognizedocument_rebinarize_cell(int32_t resolution, const BITMAPINFOHEADER* dib, ocr_image_args* page_image,
                                      const ocr_rect* rect, int text_image, int full) {
    if (!dib || !page_image || !rect) return 8;
    if (text_image) return recognizedocument_text_image_into(resolution, dib, page_image, rect, 1, full, 1);
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    // Both entries are needed before the call, because the returned image has to be released by
    // the matching free entry, on failure too.
    if (!e.noize_remove_fast || !e.free_bin_img) return 8;
    char* out = nullptr;
    int pitch = 0;
    const int rc = e.noize_remove_fast(dib, dibutil_get_bits(dib), 5, -0.1f, 8.0f, 8.0f, 6, &out, &pitch, rect->left,
                                       rect->top, rect->right, rect->bottom);
    if (rc != 0 || !out) {
        if (out) e.free_bin_img(out);
        return rc == 4 ? 1 : 8;
    }
    // The box is inclusive, hence the + 1 on both sides: from 10 to 19 there are 10 columns.
    recognizedocument_paste_bits(page_image, rect->left, rect->top, reinterpret_cast<const BYTE*>(out), size_t(pitch),
               rect->right - rect->left + 1, rect->bottom - rect->top + 1);
    e.free_bin_img(out);
    return 0;
}

int recognizedocument_rebinarize_cell_subpixel(int32_t resolution, const BITMAPINFOHEADER* dib,
                                               ocr_image_args* subpixel_image, const ocr_rect* rect, int full) {
    if (!dib || !subpixel_image || !rect) return 8;
    // Magnification 0 keeps the one computed for the page, which the bits of the sub-pixel image
    // must share for the paste to land in place.
    return recognizedocument_text_image_into(resolution, dib, subpixel_image, rect, 0, full, 1);
}

// Goes depth first through the cell areas: the page image, then the sub-pixel image if there is
// one, then the tables inside that area. The first code other than 0 ends the whole walk, 8
// included, and boxes already pasted stay.
int recognizedocument_rebinarize_cells(const BITMAPINFOHEADER* dib, int32_t resolution, ocr_image_args* page_image,
                                       ocr_image_args* subpixel_image, const ocr_doc_area* area, int full,
                                       int text_image) {
    if (!area) return 0;
    for (uint32_t b = 0; area->blocks && b < area->block_count; ++b) {
        const ocr_doc_block* block = area->blocks[b];
        if (!block || block->kind != 1) continue;
        for (uint32_t c = 0; block->cells && c < block->cell_count; ++c) {
            const ocr_doc_cell* cell = block->cells[c];
            for (uint32_t a = 0; cell && cell->areas && a < cell->area_count; ++a) {
                const ocr_doc_area* inner = cell->areas[a];
                // An area without width or height is skipped together with everything nested in
                // it.
                if (!inner || inner->rect.left == inner->rect.right || inner->rect.top == inner->rect.bottom) continue;
                if (int rc = recognizedocument_rebinarize_cell(resolution, dib, page_image, &inner->rect, text_image,
                                                               full))
                    return rc;
                if (text_image && subpixel_image)
                    if (int rc = recognizedocument_rebinarize_cell_subpixel(resolution, dib, subpixel_image,
                                                                            &inner->rect, full))
                        return rc;
                if (int rc = recognizedocument_rebinarize_cells(dib, resolution, page_image, subpixel_image, inner,
                                                                full, text_image))
                    return rc;
            }
        }
    }
    return 0;
}
