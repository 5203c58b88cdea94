// The page images of the layout-structure recognition: the page image, the sub-pixel page
// image filled block by block, the text image, and the magnified text image of the region.
#include <string.h>

#include "bitmaptotextimg.h"
#include "core_services.h"
#include "dibutil.h"
#include "engineparam.h"
#include "graytotextimg.h"
#include "ocr_pthread.h"
#include "recognizedocument_binarize.h"

namespace {

// The sign of biHeight tells the row order and not the size, so -2200 counts as 2200 rows.
int32_t rows_of(const BITMAPINFOHEADER* dib) { return dib->biHeight < 0 ? -dib->biHeight : dib->biHeight; }
// The packed word holds the resolution in its low 16 bits and the stride in the high 16; a missing
// request gives resolution 0.
int32_t resolution_of(const ocr_image_args* request) {
    return request ? int16_t(request->resolution_and_stride & 0xffffu) : 0;
}

// The memset leaves null pointers and zero counts behind, so the failure path of the page function
// can run this over records that were cleared but never filled.
void free_record(ocr_image_args* a) {
    if (!a) return;
    COLOR_FREE(a->bits);
    COLOR_FREE(a->rects);
    memset(a, 0, sizeof *a);
}

// The region of the request as an inclusive page rectangle, clipped to the page; false when
// nothing of it lies on the page.
bool region_of(const ocr_image_args* request, const BITMAPINFOHEADER* dib, ocr_rect* r) {
    const int32_t w = dib->biWidth, h = rows_of(dib);
    int32_t x1 = request ? OCR_POINT_X(request->start) : 0, y1 = request ? OCR_POINT_Y(request->start) : 0;
    int32_t x2 = request ? OCR_POINT_X(request->end) : 0, y2 = request ? OCR_POINT_Y(request->end) : 0;
    // The far corner alone is clipped; a start beyond the page then exceeds it and is refused. On
    // a page 100 wide, columns 90..150 become 90..99, while 120..150 gives 120 > 99 and false.
    // Without a request the box is the single pixel (0, 0).
    if (x2 >= w) x2 = w - 1;
    if (y2 >= h) y2 = h - 1;
    if (x1 > x2 || y1 > y2) return false;
    *r = ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    return true;
}

// A zeroed page-sized 1-bit record of the request's region and hints; 1 on success, 0 on
// memory failure (nothing kept).
int new_page_record(const ocr_image_args* request, int32_t resolution, int32_t stride, int32_t rows,
                    ocr_image_args* out) {
    // The fields are filled after both allocations have worked, so a failure leaves the record
    // zeroed.
    memset(out, 0, sizeof *out);
    BYTE* bits = COLOR_ALLOC(BYTE, size_t(stride) * size_t(rows));
    ocr_point start = 0, end = 0;
    ocr_rect* rects = nullptr;
    int32_t count = 0;
    if (!bits || !recognizedocument_copy_region(request, &start, &end, &rects, &count)) {
        COLOR_FREE(bits);
        return 0;
    }
    out->resolution_and_stride = OCR_IMAGE_WORD(resolution, stride);
    out->height = rows;
    out->bits = bits;
    out->start = start;
    out->end = end;
    out->rects = rects;
    out->rect_count = count;
    return 1;
}

// The page binarization of the region into a page-sized record.
int binarize_region(const ocr_image_args* request, const BITMAPINFOHEADER* dib, ocr_image_args* out) {
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    ocr_rect r{};
    // An entry of the binarization library that was not loaded, or a region off the page, counts
    // as a failed binarization.
    if (!e.noize_remove_fast || !e.free_bin_img || !region_of(request, dib, &r)) return 8;
    char* bin = nullptr;
    int pitch = 0;
    const int rc = e.noize_remove_fast(dib, dibutil_get_bits(dib), 5, -0.1f, 8.0f, 8.0f, 6, &bin, &pitch, r.left,
                                       r.top, r.right, r.bottom);
    // A failing call may still have handed over a buffer; it goes back through the library's own
    // free entry.
    if (rc != 0 || !bin || pitch <= 0) {
        if (bin) e.free_bin_img(bin);
        return 8;
    }
    // Rows are rounded up to whole bytes and not to four: 1001 pixels take 126 bytes. The
    // library's image keeps its own pitch, which the paste is given separately.
    const int32_t stride = (dib->biWidth + 7) / 8;
    if (!new_page_record(request, resolution_of(request), stride, rows_of(dib), out)) {
        e.free_bin_img(bin);
        return 1;
    }
    // The library's image covers just the region, so it is placed at the region's corner and the
    // rest of the page stays 0, which is white. The box is inclusive, hence the + 1.
    recognizedocument_paste_bits(out, r.left, r.top, reinterpret_cast<const BYTE*>(bin), size_t(pitch),
                                 r.right - r.left + 1, r.bottom - r.top + 1);
    e.free_bin_img(bin);
    return 0;
}

// The source record serves as the request too, so its region and hint rectangles are copied along
// with the bits. Both records have the same stride and rows, which makes one memcpy enough.
int copy_record(const ocr_image_args* from, ocr_image_args* to) {
    const int32_t stride = int16_t(from->resolution_and_stride >> 16), rows = from->height;
    if (!new_page_record(from, int16_t(from->resolution_and_stride & 0xffffu), stride, rows, to)) return 1;
    memcpy(const_cast<BYTE*>(to->bits), from->bits, size_t(stride) * size_t(rows));
    return 0;
}

// The magnified region's text image; the conversion's detail, 1 memory, 8 other failures.
int status_of(ocr_status rc) { return rc == 0 ? 0 : rc == 0x60001 ? 1 : int(rc); }

}  // namespace

int recognizedocument_scale_rects(const ocr_image_args* request, const ocr_text_image_param* param,
                                  ocr_point* start, ocr_point* end, ocr_rect** rects, int32_t* count) {
    if (!recognizedocument_copy_region(request, start, end, rects, count)) return 0;
    const int m = param ? param->magnification : 1;
    // The product is cut to 16 bits, so a page coordinate times the magnification has to stay
    // below 65536.
    auto times = [m](uint16_t v) { return uint16_t(v * m); };
    *start = OCR_POINT(times(OCR_POINT_X(*start)), times(OCR_POINT_Y(*start)));
    *end = OCR_POINT(times(OCR_POINT_X(*end)), times(OCR_POINT_Y(*end)));
    for (int32_t i = 0; i < *count; ++i) {
        ocr_rect& r = (*rects)[i];
        r = ocr_rect{times(r.left), times(r.top), times(r.right), times(r.bottom)};
    }
    return 1;
}

int recognizedocument_binarize_page(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                    ocr_image_args* page_image, ocr_image_args* subpixel_page_image,
                                    ocr_text_image_param* param, int* subpixel_made, ocr_image_args* text_image,
                                    int text_image_flag, int full) {
    // Every output is cleared before the first return, so a caller may release the records after
    // any result and the failure path below never meets an undefined pointer.
    if (page_image) memset(page_image, 0, sizeof *page_image);
    if (subpixel_page_image) memset(subpixel_page_image, 0, sizeof *subpixel_page_image);
    if (text_image) memset(text_image, 0, sizeof *text_image);
    if (param) memset(param, 0, sizeof *param);
    if (subpixel_made) *subpixel_made = 0;
    if (!dib) return 8;
    auto fail = [&](int rc) {
        free_record(page_image);
        free_record(subpixel_page_image);
        free_record(text_image);
        if (subpixel_made) *subpixel_made = 0;
        return rc;
    };
    if (dib->biBitCount == 1) {
        // A two-colour page is its own binary image; no block is binarised again later.
        if (!recognizedocument_dib_to_bin_image(request, dib, page_image) ||
            !recognizedocument_dib_to_bin_image(request, dib, subpixel_page_image) ||
            !recognizedocument_dib_to_bin_image(request, dib, text_image))
            return fail(1);
        // Magnification 1 matches the sub-pixel record made here at page scale; *subpixel_made
        // stays 0, as no empty buffer waits for text blocks.
        if (param) param->magnification = 1;
        return 0;
    }
    const int32_t resolution = resolution_of(request), rows = rows_of(dib);
    if (page_image)
        if (int rc = binarize_region(request, dib, page_image)) return fail(rc);
    if (text_image_flag && text_image) {
        // With the engine's flag, or without a page image to copy, the text image gets a
        // conversion of its own. Otherwise it is a copy of the page image, which is why that one
        // is made first.
        if (get_engine_param_UseContrastFreeWithNewTB() || !page_image) {
            ocr_rect r{};
            if (!region_of(request, dib, &r)) return fail(8);
            // The conversion pastes into an existing record, so the zeroed page-sized one has to
            // be there before it; magnification 1 keeps the page's coordinates.
            if (!new_page_record(request, resolution, (dib->biWidth + 7) / 8, rows, text_image)) return fail(1);
            if (int rc = recognizedocument_text_image_into(resolution, dib, text_image, &r, 1, full, 1))
                return fail(rc);
        } else if (int rc = copy_record(page_image, text_image)) {
            return fail(rc);
        }
    }
    ocr_text_image_param para{};
    int32_t tw = 0, th = 0, size = 0;
    const ocr_status prc = graytotextimg_extract_text_para(uint32_t(resolution), dib->biWidth, rows, &para, &tw, &th,
                                                           &size);
    if (prc != 0) return fail(status_of(prc));
    if (param) *param = para;
    if (subpixel_page_image) {
        if (th <= 0 || size <= 0) return fail(8);
        BYTE* bits = COLOR_ALLOC(BYTE, size_t(size));
        ocr_point start = 0, end = 0;
        ocr_rect* rects = nullptr;
        int32_t count = 0;
        if (!bits || !recognizedocument_scale_rects(request, &para, &start, &end, &rects, &count)) {
            COLOR_FREE(bits);
            return fail(1);
        }
        // The stride follows from the total size: 200000 bytes over 1000 rows give 200 bytes a
        // row. The resolution grows with the magnification, so 300 at magnification 2 is stored as
        // 600.
        subpixel_page_image->resolution_and_stride = OCR_IMAGE_WORD(para.magnification * resolution, size / th);
        subpixel_page_image->height = th;
        subpixel_page_image->bits = bits;
        subpixel_page_image->start = start;
        subpixel_page_image->end = end;
        subpixel_page_image->rects = rects;
        subpixel_page_image->rect_count = count;
        if (subpixel_made) *subpixel_made = 1;
    }
    return 0;
}

int recognizedocument_make_subpixel_text_image(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                               ocr_image_args* out, int32_t* magnification, int full) {
    if (out) memset(out, 0, sizeof *out);
    if (magnification) *magnification = 0;
    if (!dib || !out) return 8;
    const int32_t resolution = resolution_of(request), rows = rows_of(dib);
    ocr_text_image_param para{};
    int32_t tw = 0, th = 0, size = 0;
    const ocr_status prc = graytotextimg_extract_text_para(uint32_t(resolution), dib->biWidth, rows, &para, &tw, &th,
                                                           &size);
    if (prc != 0) return status_of(prc);
    ocr_rect r{};
    if (!region_of(request, dib, &r) || tw <= 0 || th <= 0) return 8;
    const int m = para.magnification < 1 ? 1 : para.magnification;
    // Rows are rounded up to four bytes here, unlike the page image: 2001 pixels take 63 words,
    // 252 bytes.
    const int32_t stride = (tw + 31) / 32 * 4;
    ocr_point start = 0, end = 0;
    ocr_rect* rects = nullptr;
    int32_t count = 0;
    BYTE* bits = COLOR_ALLOC(BYTE, size_t(stride) * size_t(th));
    if (!bits || !recognizedocument_scale_rects(request, &para, &start, &end, &rects, &count)) {
        COLOR_FREE(bits);
        return 1;
    }
    out->resolution_and_stride = OCR_IMAGE_WORD(m * resolution, stride);
    out->height = th;
    out->bits = bits;
    out->start = start;
    out->end = end;
    out->rects = rects;
    out->rect_count = count;
    // The record is complete before this call because the conversion reads its stride and rows for
    // the paste; a failure therefore has to release bits and rectangles again.
    if (int rc = recognizedocument_text_image_into(resolution, dib, out, &r, m, full, 1)) {
        free_record(out);
        return rc;
    }
    if (magnification) *magnification = m;
    return 0;
}

int recognizedocument_binarize_text_block(const BITMAPINFOHEADER* dib, ocr_image_args* subpixel_page_image,
                                          const ocr_text_image_param* param, ocr_point start, ocr_point end,
                                          int full, int32_t resolution) {
    return recognizedocument_binarize_text_block_locked(dib, subpixel_page_image, param, start, end, full,
                                                        resolution, nullptr);
}

// The block is cropped and converted into a private buffer, and the shared image is touched by the
// paste alone, so several threads can convert blocks at the same time.
int recognizedocument_binarize_text_block_locked(const BITMAPINFOHEADER* dib, ocr_image_args* subpixel_page_image,
                                                 const ocr_text_image_param* param, ocr_point start, ocr_point end,
                                                 int full, int32_t resolution, pthread_mutex_t* paste_lock) {
    if (!dib || !subpixel_page_image || !param) return 8;
    const int m = param->magnification < 1 ? 1 : param->magnification;
    const int32_t w = dib->biWidth, h = rows_of(dib);
    // Widened by m inside the page; right and bottom exclusive.
    int32_t left = int32_t(OCR_POINT_X(start)) - m, top = int32_t(OCR_POINT_Y(start)) - m;
    // With start 10, end 50 and m = 2 the exclusive bounds are 8 and 52, so columns 8..51 are
    // converted.
    int32_t right = int32_t(OCR_POINT_X(end)) + m, bottom = int32_t(OCR_POINT_Y(end)) + m;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > w) right = w;
    if (bottom > h) bottom = h;
    // A block that lies off the page has nothing to paste and counts as success.
    if (left >= right || top >= bottom) return 0;
    BITMAPINFOHEADER* part = recognizedocument_crop_dib(dib, left, top, right - 1, bottom - 1);
    // The box is inside the page at this point, so a null crop of an 8- or 24-bit page means
    // memory; any other depth cannot be cropped.
    if (!part) return dib->biBitCount == 8 || dib->biBitCount == 24 ? 1 : 8;
    const int32_t cw = part->biWidth, ch = part->biHeight;
    const size_t pitch = graytotextimg_text_row(cw, m);
    const int32_t out_h = graytotextimg_text_height(ch, m);
    BYTE* text = COLOR_ALLOC(BYTE, pitch * size_t(out_h));
    if (!text) {
        dibutil_free_dib(part);
        return 1;
    }
    ocr_text_image_param p = *param;
    // The copy carries the corrected magnification, so that the converter, the buffer size and the
    // paste position agree.
    p.magnification = m;
    ocr_status rc;
    if (full) {
        rc = bitmaptotextimg_convert_document(part, dibutil_get_bits(part), 0x20, p, text, full, resolution, 0);
    } else {
        globaldata_lock_thread();
        // The worker count is shared, so it is read under the global lock. The converter gets more
        // than 1, 1 as its last arguments only when threading is on and no worker is already
        // running.
        const bool alone = ocr_running_worker_threads == 0;
        globaldata_unlock_thread();
        if (get_engine_param_UseThread() && alone && ocr_pthread_available())
            rc = bitmaptotextimg_convert(part, dibutil_get_bits(part), 0x20, p, text, resolution < 330 ? 1 : 2, 2);
        else
            rc = bitmaptotextimg_convert(part, dibutil_get_bits(part), 0x20, p, text, 1, 1);
    }
    // Widened neighbours may share bytes of the shared image: only the paste is locked.
    int lock_error = 0;
    // A failed lock skips the paste, but the buffer and the crop are still released below.
    if (rc == 0 && paste_lock) lock_error = ocr_pthread_mutex_lock(paste_lock);
    if (rc == 0 && !lock_error) {
        recognizedocument_paste_bits(subpixel_page_image, m * left, m * top, text, pitch,
                                     graytotextimg_text_width(cw, m), out_h);
        if (paste_lock) lock_error = ocr_pthread_mutex_unlock(paste_lock);
    }
    COLOR_FREE(text);
    dibutil_free_dib(part);
    // The lock is tried after a successful conversion only, so its error never hides one of the
    // converter.
    if (lock_error) return lock_error == 12 ? 1 : 14;
    return status_of(rc);
}
