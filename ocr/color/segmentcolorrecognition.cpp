/*
 * Reads one block of a page with the binary recogniser and rebuilds the block's characters and
 * lines from the answer. An image is prepared first: a 1-bit page goes in whole with the block as
 * a region, while other depths are cropped and converted to a text image. The recogniser call
 * yields counts, the arrays are allocated from them, and a second call fills them. Boxes and sizes
 * are then brought back to page pixels with the offset and scale noted during preparation, and the
 * characters are split into lines. The size estimation entry runs this same path on a single block
 * covering the image's region.
 */
#include "segmentcolorrecognition.h"

#include <string.h>

#include <algorithm>

#include "bitmaptotextimg.h"
#include "core_services.h"
#include "graytotextimg.h"
#include "recognizedocument.h"

BYTE ocrapi_get_last_direction();

namespace {

constexpr ocr_status kNoMemory = OCR_STAGE_API | OCR_DETAIL_MEMORY;

// An all-zero rectangle stands for "no box" and must stay all zero through every mapping.
inline bool zero_rect(const ocr_rect& r) { return !r.left && !r.top && !r.right && !r.bottom; }

}  // namespace

// The options are read by byte offset from an untyped record: four bytes at 4, then single bytes
// at 8 and 9, so at least ten bytes must be readable. The memcpy avoids any demand on the record's
// alignment.
segmentcolorrecognition_options_view segmentcolorrecognition_read_options(const void* params) {
    segmentcolorrecognition_options_view v{};
    const BYTE* p = static_cast<const BYTE*>(params);
    memcpy(&v.categories, p + 4, 4);
    v.recogniser_option = p[8];
    v.reading_mode = p[9];
    return v;
}

BYTE* segmentcolorrecognition_binary_rows(const BITMAPINFOHEADER* dib) {
    const int width = dib->biWidth, height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    const size_t row = (size_t(width) + 7) / 8;
    const size_t bytes = row * size_t(height);
    // At least one byte is requested, so null can only mean that memory ran out, not that the
    // image is empty.
    BYTE* out = COLOR_ALLOC(BYTE, bytes ? bytes : 1);
    if (!out) return nullptr;
    const BYTE* palette = reinterpret_cast<const BYTE*>(dib) + 40;
    // The output wants 1 for black. If palette entry 0 is black, the source has 0 for black and
    // its bits must be flipped; only this first entry is examined.
    const bool invert = !palette[0] && !palette[1] && !palette[2];
    // Mask for the last byte of a row: width 13 leaves 5 used bits, 0xFF << 3 cut to a byte is
    // 0xF8. Without it, inverted padding would show up as black pixels at the right edge.
    const BYTE last = width % 8 ? BYTE(0xFF << (8 - width % 8)) : BYTE(0xFF);
    for (int y = 0; y < height; ++y) {
        const BYTE* in = bitmapinfoutil_row(dib, y);
        BYTE* o = out + size_t(y) * row;
        for (size_t i = 0; i < row; ++i) o[i] = invert ? BYTE(~in[i]) : in[i];
        if (row) o[row - 1] &= last;
    }
    return out;
}

void segmentcolorrecognition_text_image_settings(int resolution, int width, int height, ocr_text_image_param* param,
                                                 int32_t* text_height, int32_t* text_size, int* reduction) {
    int32_t W = 0;
    graytotextimg_extract_text_para(uint32_t(resolution), width, height, param, &W, text_height, text_size);
    param->niblack_k = param->magnification == 1 ? 0.0 : 0.1;
    *reduction = resolution < 330 ? 1 : 2;
}

int segmentcolorrecognition_make_text_image(ocr_image_args* args, const BITMAPINFOHEADER* dib, ocr_point start,
                                            ocr_point end, int resolution) {
    // Block corners are inclusive and the crop's end is exclusive, hence the + 1: left 10 and
    // right 19 give 10 columns.
    BITMAPINFOHEADER* crop = bitmapinfoutil_crop(dib, OCR_POINT_X(start), OCR_POINT_Y(start), OCR_POINT_X(end) + 1,
                                                 OCR_POINT_Y(end) + 1);
    if (!crop) return -1;
    const int width = crop->biWidth, height = crop->biHeight < 0 ? -crop->biHeight : crop->biHeight;
    ocr_text_image_param param{};
    int32_t H = 0, size = 0;
    int reduction = 1;
    segmentcolorrecognition_text_image_settings(resolution, width, height, &param, &H, &size, &reduction);
    const int m = param.magnification;
    // The rows go over top row first, so the header copy says so by a positive height.
    const size_t header_bytes = size_t(bitmapinfoutil_bits(crop) - reinterpret_cast<const BYTE*>(crop));
    // Source rows keep their stride in the copy, so header, palette and padded rows together stay
    // a valid packed DIB.
    const size_t row = size_t(bitmapinfoutil_stride(crop));
    BYTE* text = COLOR_ALLOC(BYTE, size_t(size) ? size_t(size) : 1);
    BYTE* rows = COLOR_ALLOC(BYTE, header_bytes + row * size_t(height));
    int rc = -1;
    if (text && rows) {
        memcpy(rows, crop, header_bytes);
        BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(rows);
        h->biHeight = height;
        BYTE* bits = rows + header_bytes;
        for (int y = 0; y < height; ++y) memcpy(bits + size_t(y) * row, bitmapinfoutil_row(crop, y), row);
        if (bitmaptotextimg_convert(h, bits, 12, param, text, reduction, 1) == 0) {
            // The image now has m times the pixels per inch, so 200 dpi at magnification 2 is
            // passed on as 400. Bytes per row follow from the total size: 6000 bytes over 100 rows
            // give 60.
            args->resolution_and_stride = OCR_IMAGE_WORD(resolution * m, size / H);
            args->height = H;
            args->bits = text;
            // The buffer now belongs to args; clearing the local pointer keeps the shared release
            // below from freeing it.
            text = nullptr;
            rc = m;
        }
    }
    COLOR_FREE(text), COLOR_FREE(rows), COLOR_FREE(crop);
    return rc;
}

// The outputs are reset first, so a failure leaves an empty image and made false. Offset and scale
// must be handed on to the mapping of the results, since they say how the prepared image lies on
// the page.
int segmentcolorrecognition_prepare_block_image(ocr_image_args* args, ocr_recog_options* options,
                                                ocr_text_info* info, const BYTE* binary_page,
                                                const ocr_document_input* input, const void* params,
                                                const ocr_doc_block* block, ocr_point* offset, int* scale,
                                                bool* made) {
    *args = ocr_image_args{};
    *options = ocr_recog_options{};
    *info = ocr_text_info{};
    *offset = OCR_POINT(0, 0), *scale = 1, *made = false;
    const ocr_bitmap_image* image = input->image;
    const BITMAPINFOHEADER* dib = reinterpret_cast<const BITMAPINFOHEADER*>(image->bitmap);
    const ocr_rect& r = block->rect;
    // A 1-bit page is passed whole and the block is only marked by start and end. Results are then
    // already in page coordinates, so offset (0, 0) and scale 1 stay.
    if (dib->biBitCount == 1) {
        const int height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
        args->resolution_and_stride = OCR_IMAGE_WORD(image->resolution, (dib->biWidth + 7) / 8);
        args->height = height;
        // Rows supplied by the caller are borrowed and made stays false. They must have the packed
        // layout that segmentcolorrecognition_binary_rows produces, because the stride above is
        // computed for it.
        if (binary_page) {
            args->bits = binary_page;
        } else {
            if (!(args->bits = segmentcolorrecognition_binary_rows(dib))) return 0;
            *made = true;
        }
        args->start = OCR_POINT(r.left, r.top);
        args->end = OCR_POINT(r.right, r.bottom);
    } else {
        const int m = segmentcolorrecognition_make_text_image(args, dib, OCR_POINT(r.left, r.top),
                                                              OCR_POINT(r.right, r.bottom), image->resolution);
        if (m < 1) return 0;
        *made = true;
        *offset = OCR_POINT(r.left, r.top), *scale = m;
        const int bpl = int(args->resolution_and_stride >> 16);
        // The end corner is inclusive and must stay inside the converted image. A block from 10 to
        // 109 at magnification 2 gives 198; with 25 bytes per row the limit is 199, so 198 stands.
        const int ex = std::min((r.right - r.left) * m, bpl * 8 - 1);
        const int ey = std::min((r.bottom - r.top) * m, int(args->height) - 1);
        args->start = OCR_POINT(0, 0);
        args->end = OCR_POINT(ex, ey);
    }
    const segmentcolorrecognition_options_view v = segmentcolorrecognition_read_options(params);
    // Reading modes 2 and 4 force mode 2; otherwise the block's present direction is used, which
    // an earlier reading may have set.
    options->mode = v.reading_mode == 2 || v.reading_mode == 4 ? 2u : block->direction;
    options->categories = v.categories;
    options->language = v.recogniser_option;
    return 1;
}

// Left and top round down, right and bottom round up, so scaling back never cuts into a character.
// With offset (100, 50) and scale 2, the box (5, 7, 10, 13) becomes (102, 53, 105, 57). An
// all-zero box is returned as it is, since adding the offset would make it look like a real one.
ocr_rect segmentcolorrecognition_map_rect(ocr_rect r, ocr_point offset, int s) {
    const int ox = OCR_POINT_X(offset), oy = OCR_POINT_Y(offset);
    if (zero_rect(r) || (ox == 0 && oy == 0 && s == 1)) return r;
    return ocr_rect{uint16_t(ox + r.left / s), uint16_t(oy + r.top / s), uint16_t(ox + (r.right + s - 1) / s),
                    uint16_t(oy + (r.bottom + s - 1) / s)};
}

void segmentcolorrecognition_free_result_arrays(ocr_result* result) {
    COLOR_FREE(result->areas), COLOR_FREE(result->chars), COLOR_FREE(result->lines), COLOR_FREE(result->boxes);
    result->areas = nullptr, result->chars = nullptr, result->lines = nullptr, result->boxes = nullptr;
}

// Only the low byte of the mode counts, and either of the two high category bits rules plain mode
// out.
int segmentcolorrecognition_is_plain_mode(const ocr_recog_options* o) {
    const BYTE mode = BYTE(o->mode);
    return !(o->categories & 0x4000000u) && !(o->categories & 0x8000000u) && (mode == 0 || mode == 2);
}

// Everything that can fail before the swap leaves the block's old characters and lines in place.
// Status values from the recogniser are passed through unchanged.
ocr_status segmentcolorrecognition_recognize_block(const BYTE* binary_page, const ocr_document_input* input,
                                                   const void* params, ocr_doc_block* block, int kind) {
    ocr_image_args args;
    ocr_recog_options options;
    ocr_text_info info;
    ocr_point offset;
    int s = 1;
    bool made = false;
    if (!segmentcolorrecognition_prepare_block_image(&args, &options, &info, binary_page, input, params, block,
                                                     &offset, &s, &made))
        return kNoMemory;
    ocr_status rc = kind == 1   ? zuvo_ocr_table(args, options, &info)
                    : kind == 2 ? zuvo_ocr_figure(args, options, &info, 0)
                                : zuvo_ocr_text(args, options, &info);
    // The image is needed only for the recognising call, so rows made for this block go before the
    // result is fetched.
    if (made) COLOR_FREE(args.bits);
    // The low 16 bits decide: 0, 3 and 8 still lead to fetching a result, while something like
    // 0x10001 has low part 1 and is returned whole.
    const uint32_t low = rc & 0xFFFFu;
    if (low != 0 && low != 3 && low != 8) return rc;

    ocr_result result{};
    result.areas = COLOR_ALLOC(ocr_result_area, info.area_count ? info.area_count : 1);
    result.chars = COLOR_ALLOC(ocr_result_char, info.char_count ? info.char_count : 1);
    result.lines = COLOR_ALLOC(ocr_result_line, info.line_count ? info.line_count : 1);
    result.boxes = COLOR_ALLOC(ocr_result_box, info.box_count ? info.box_count : 1);
    // The counts tell the result call how much room each array has.
    result.area_count = info.area_count, result.char_count = info.char_count;
    result.line_count = info.line_count, result.box_count = info.box_count;
    if (!result.areas || !result.chars || !result.lines || !result.boxes) {
        segmentcolorrecognition_free_result_arrays(&result);
        return kNoMemory;
    }
    if ((rc = zuvo_ocr_result(&result)) != 0) {
        segmentcolorrecognition_free_result_arrays(&result);
        return rc;
    }
    const BYTE direction = ocrapi_get_last_direction();
    // The smaller count keeps the loop inside the allocated array even if the result call changes
    // char_count.
    const uint32_t n = std::min<uint32_t>(result.char_count, info.char_count);
    // With no characters read, only the direction is updated; the block keeps its former
    // characters and lines, and the call counts as a success.
    if (n == 0) {
        block->direction = direction;
        segmentcolorrecognition_free_result_arrays(&result);
        return 0;
    }

    // The new characters are made whole before the old ones go, so a memory failure keeps them.
    ocr_doc_char** chars = COLOR_ALLOC(ocr_doc_char*, n);
    bool complete = chars != nullptr;
    for (uint32_t i = 0; complete && i < n; ++i) {
        ocr_doc_char* c = chars[i] = COLOR_ALLOC(ocr_doc_char, 1);
        if (!c) {
            complete = false;
            break;
        }
        const ocr_result_char& rc_char = result.chars[i];
        c->block = block;
        memcpy(c->candidates, rc_char.candidates, sizeof c->candidates);
        c->certainty = uint32_t(rc_char.certainty);
        c->rect = segmentcolorrecognition_map_rect(rc_char.box, offset, s);
        c->rect2 = segmentcolorrecognition_map_rect(rc_char.cut_box, offset, s);
        const ocr_rect& b = rc_char.box;
        // The size is the extent across the line: width for vertical text, height for horizontal.
        // It is taken from the unmapped box so that rounding does not enter: top 4 to bottom 43 at
        // scale 2 is 40 / 2 = 20 page pixels. Size 0 marks a character without a box.
        c->size = zero_rect(b) ? 0.0
                  : direction ? double(b.right - b.left + 1) / s
                              : double(b.bottom - b.top + 1) / s;
    }
    segmentcolorrecognition_free_result_arrays(&result);
    if (!complete) {
        // The loop covers all n slots, including those not reached, so it relies on COLOR_ALLOC
        // returning zeroed memory.
        for (uint32_t i = 0; chars && i < n; ++i) COLOR_FREE(chars[i]);
        COLOR_FREE(chars);
        return kNoMemory;
    }
    // The old lines refer to the old characters: both go.
    segmentcolorrecognition_free_lines(block);
    for (uint32_t i = 0; block->chars && i < block->char_count; ++i) COLOR_FREE(block->chars[i]);
    COLOR_FREE(block->chars);
    block->chars = chars, block->char_count = n;
    // The old characters are gone by now, so a failure here leaves the block with its new
    // characters, no lines and its former direction.
    if (!segmentcolorrecognition_make_lines(block, direction)) return kNoMemory;
    block->direction = direction;
    return 0;
}

void segmentcolorrecognition_make_line_params(const ocr_image_args* args, const ocr_recog_options* options,
                                              segmentcolorrecognition_line_request* q, const uint16_t* codes,
                                              uint32_t code_count) {
    // Entry b is the request's bit for category bit b. Categories 0x81 have bits 0 and 7 set and
    // become 0x8000 | 0x4 = 0x8004.
    static const uint16_t kCategoryBits[16] = {0x8000, 0x4000, 0x2000, 0x1000, 0x800, 0x400, 0x200, 0x4,
                                               0x8,    0x2,    0x10,   0x20,   0x1,   0x40,  0x80,  0x100};
    const uint16_t x1 = OCR_POINT_X(args->start), y1 = OCR_POINT_Y(args->start);
    const uint16_t x2 = OCR_POINT_X(args->end), y2 = OCR_POINT_Y(args->end);
    // The corner order is top left, top right, bottom left, bottom right.
    const uint16_t corners[8] = {x1, y1, x2, y1, x1, y2, x2, y2};
    memcpy(q->corners, corners, sizeof corners);
    q->reserved = 0;
    // The caller sets the image pointer, or null, before this call. Bits and codes are only
    // referenced, so both must outlive the request.
    if (segmentcolorrecognition_line_image* im = q->image) {
        im->bits = args->bits;
        // The width ends at the region's right edge, while the height is that of the whole image.
        im->width = uint16_t(x2 + 1);
        im->height = uint16_t(args->height);
        im->bytes_per_line = uint16_t(args->resolution_and_stride >> 16);
        im->zero = 0;
        im->resolution = im->resolution2 = uint16_t(args->resolution_and_stride & 0xFFFFu);
    }
    q->constant = 0x40000;
    q->one = 1;
    uint16_t categories = 0;
    for (int b = 0; b < 16; ++b)
        if (options->categories & (1u << b)) categories |= kCategoryBits[b];
    q->categories = categories;
    q->reserved2 = 0;
    const BYTE mode = BYTE(options->mode);
    q->direction = mode == 1 ? 3 : mode == 2 ? 1 : 2;
    q->codes = codes;
    q->code_count = code_count;
    // The unmapped categories travel too, split in halves: 0x04000001 gives 0x0400 and 0x0001.
    q->category_high = uint16_t(options->categories >> 16);
    q->category_low = uint16_t(options->categories & 0xFFFFu);
    q->option = (options->language & 3u) == 1 ? 1 : 0;
    q->last_word = uint32_t(reinterpret_cast<uintptr_t>(options->cancel));
}

ocr_status segmentcolorrecognition_charsize_estimation(const ocr_document_input* input, const void* params,
                                                       ocr_document_structure** out) {
    if (!out) return OCR_STATUS_NULL_POINTER;
    *out = nullptr;
    if (!input || !params || !input->image || !input->image->bitmap) return OCR_STATUS_NULL_POINTER;
    const ocr_bitmap_image* image = input->image;
    const ocr_rect region{image->start_x, image->start_y, image->end_x, image->end_y};
    ocr_document_structure* s = COLOR_ALLOC(ocr_document_structure, 1);
    ocr_doc_area* page = COLOR_ALLOC(ocr_doc_area, 1);
    ocr_doc_block** list = COLOR_ALLOC(ocr_doc_block*, 1);
    ocr_doc_block* block = COLOR_ALLOC(ocr_doc_block, 1);
    // The four parts are allocated together, so a shortage releases whatever was obtained and
    // leaves the caller's pointer null.
    if (!s || !page || !list || !block) {
        COLOR_FREE(s), COLOR_FREE(page), COLOR_FREE(list), COLOR_FREE(block);
        return 1;
    }
    page->rect = region;
    page->blocks = list, page->block_count = 1;
    list[0] = block;
    block->area = page;
    block->kind = 0;
    block->rect = region;
    s->root = page;
    s->reduction = 1;
    *out = s;
    // The structure is already handed out, so the caller owns it even when this reading fails. No
    // binary rows are passed, so a 1-bit page gets its own for the call.
    return segmentcolorrecognition_recognize_block(nullptr, input, params, block, 0);
}
