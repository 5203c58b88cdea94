// Text image and text-pattern image of the keyword and extract-word extraction.
#include "textpatternimage.h"

#include <string.h>

#include "apitools.h"
#include "bitmapinfoutil.h"
#include "dibutil.h"
#include "extengine.h"
#include "ext_recognition_services.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_binarize.h"

namespace {

// Makes a 1-bit text image from a reduced page and then improves a copy of it block by block. The
// text image and its magnification come from the conversion and feed the pattern step, which
// copies the image, labels its components, and filters and merges their boxes. Boxes that pass the
// window are mapped back to page pixels, binarized again by the library, enlarged by the
// magnification and pasted over the copy. Where the library gives no usable answer, the text
// image's pixels remain.
const char kSource[] = "keyword.src/textpatternimage";

#define TP_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), kSource, __LINE__))
#define TP_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

int resolution_of(const ocr_image_args* a) { return int16_t(a->resolution_and_stride & 0xFFFFu); }
int stride_of(const ocr_image_args* a) { return int16_t(a->resolution_and_stride >> 16); }

// Bits and rectangles must come from the ocr_mem allocator. The record is cleared afterwards, so
// it keeps no pointer to released memory.
void free_image(ocr_image_args* a) {
    if (!a) return;
    TP_FREE(a->bits);
    TP_FREE(a->rects);
    *a = ocr_image_args{};
}

}  // namespace

ocr_status converttotextbinaryimage(const ocr_bitmap_image* record, const BITMAPINFOHEADER* reduced,
                                    ocr_image_args* text, ocr_text_image_param* param) {
    // Both outputs are cleared before the first return, so a failing call does not leave old
    // pointers in them.
    if (text) *text = ocr_image_args{};
    if (param) *param = ocr_text_image_param{};
    if (!record || !reduced) return 1;
    ocr_image_args request{};
    request.resolution_and_stride = OCR_IMAGE_WORD(record->resolution, 0);
    request.start = OCR_POINT(record->start_x, record->start_y);
    request.end = OCR_POINT(record->end_x, record->end_y);
    request.rects = record->rects;
    request.rect_count = record->rect_count;
    // A two-colour page is already binary, so it is taken over at its own size with magnification
    // 1.
    if (dibutil_get_color_count(reduced) == 2) {
        if (text && !recognizedocument_dib_to_bin_image(&request, reduced, text)) return 1;
        if (param) param->magnification = 1;
        return 0;
    }
    // Without a text output a colour page needs no conversion, and param keeps the zeros set
    // above.
    if (!text) return 0;
    ocr_text_image_param local{};
    // The magnification is needed below even when the caller does not ask for the parameters, so a
    // local record takes their place.
    ocr_text_image_param* p = param ? param : &local;
    int32_t width = 0, height = 0, size = 0;
    // A negative biHeight marks a bitmap stored top row first; the size is asked for with the
    // absolute height.
    const ocr_status rc = zuvo_ocr_ExtractTextPara(uint32_t(record->resolution), reduced->biWidth,
                                                   reduced->biHeight < 0 ? -reduced->biHeight : reduced->biHeight, p,
                                                   &width, &height, &size);
    if (rc) return rc;
    // This also protects the division by height below.
    if (height <= 0 || size <= 0) return 1;
    const int z = p->magnification;
    text->height = height;
    // The stride follows from the total size: 80000 bytes over 400 rows are 200 bytes per row. The
    // resolution grows with the magnification.
    text->resolution_and_stride = OCR_IMAGE_WORD(z * record->resolution, size / height);
    BYTE* bits = TP_ALLOC(BYTE, size);
    if (!bits) {
        *text = ocr_image_args{};
        return 1;
    }
    // The buffer is attached before the conversion, so free_image can release it if a later step
    // fails.
    text->bits = bits;
    const ocr_status converted = zuvo_ocr_BitmapToTextImg(reduced, dibutil_get_bits(reduced), 0, *p, bits);
    if (converted) {
        free_image(text);
        return converted;
    }
    // The region and the hint rectangles in text-image pixels.
    text->start = OCR_POINT(record->start_x * z, record->start_y * z);
    text->end = OCR_POINT(record->end_x * z, record->end_y * z);
    if (record->rect_count > 0 && record->rects) {
        ocr_rect* rects = TP_ALLOC(ocr_rect, record->rect_count);
        if (!rects) {
            free_image(text);
            return 1;
        }
        for (int i = 0; i < record->rect_count; ++i) {
            const ocr_rect& r = record->rects[i];
            rects[i] = ocr_rect{uint16_t(r.left * z), uint16_t(r.top * z), uint16_t(r.right * z),
                                uint16_t(r.bottom * z)};
        }
        text->rects = rects;
        text->rect_count = record->rect_count;
    }
    return 0;
}

namespace {

// One block through the text-pattern library, pasted over the pattern image when it answers.
ocr_status read_block(const BITMAPINFOHEADER* page, int32_t resolution, const text_pattern_properties& properties,
                      int z, int L, int T, int R, int B, const ocr_rect& box, ocr_image_args* pattern) {
    text_pattern_input input{};
    // The library works on its own copy of the page, which is released straight after the call.
    input.page = dibutil_duplicate(page);
    if (!input.page) return 0;  // the block keeps the text image's pixels
    input.resolution = resolution;
    input.left = L, input.top = T, input.right = R, input.bottom = B;
    input.mode = 2;
    text_pattern_corners corners{{R, T, L, T, R, B, L, B}};
    text_pattern_region region{};
    region.corners = &corners;
    text_pattern_regions regions{1, &region};
    // The settings are passed as a writable copy, so the caller's record is the same for the next
    // block whatever the library does with it.
    text_pattern_properties given = properties;
    const int answer = extengine_ExtractTextPattern(reinterpret_cast<ocr_word>(&input), 0,
                                                    reinterpret_cast<ocr_word>(&given),
                                                    reinterpret_cast<ocr_word>(&regions));
    dibutil_free_dib(input.page);
    ocr_status rc = 0;
    const BITMAPINFOHEADER* image = region.image;
    // A refusal, or an image that is not 1-bit or is empty, is no error: rc stays 0 and the block
    // keeps its old pixels.
    if (answer == 0 && image && image->biBitCount == 1 && image->biWidth > 0 && image->biHeight != 0) {
        const LONG stride = bitmapinfoutil_stride(image);
        const LONG height = image->biHeight < 0 ? -image->biHeight : image->biHeight;
        // Stride and height must fit signed 16 bits, as the image word and the enlargement
        // require. A larger image leaves rows null and ends in 0x10001.
        BYTE* rows = stride > 0 && stride <= 0x7FFF && height <= 0x7FFF ? bitmapinfoutil_copy_rows_flipped(image, 1)
                                                                         : nullptr;
        if (rows) {
            ocr_image_args block{};
            block.resolution_and_stride = OCR_IMAGE_WORD(region.resolution, stride);
            block.height = height;
            block.bits = rows;
            block.start = OCR_POINT(0, 0);
            block.end = OCR_POINT(R - L, B - T);
            ocr_image_args enlarged{};
            // The library read the block in page pixels, while the pattern image is z times
            // larger. With z = 2, a box from 100 to 181 is page columns 50 to 90, and 41 columns
            // enlarge to the 82 the box spans.
            if (subpixelbinaryimage(&block, z, &enlarged) == 0) {
                paste_pattern_block(&enlarged, &box, pattern);
                free_image(&enlarged);
            } else {
                rc = 0x10001u;
            }
            // block only borrows rows, so they are released here and not through free_image.
            ocr_mem_free(rows, kSource, __LINE__);
        } else {
            rc = 0x10001u;
        }
    }
    // This must come after the last use of region.image, which belongs to the library. It also
    // runs when the answer was refused.
    extengine_FreeEstimatedOutput(reinterpret_cast<ocr_word>(&regions));
    return rc;
}

}  // namespace

ocr_status textpattern_label_region(const ocr_image_args* image, ocr_cc_rect** components, int* count) {
    *components = nullptr;
    *count = 0;
    const BYTE* first = nullptr;
    int32_t width = 0, height = 0, line_width = 0, stride = 0;
    ocrapi_region_layout(image->resolution_and_stride, image->bits, image->start, image->end, &first, &width, &height,
                         &line_width, &stride);
    int bands = 0;
    int32_t* band_table = nullptr;
    const ocr_status detail = ocr_status(clabel_label_components(
        components, count, first, uint16_t(width), uint16_t(height), uint16_t(stride), &bands, &band_table, nullptr));
    // The band table is a by-product that is not needed here, so it is released whatever the
    // labeller returned.
    ocr_mem_free(band_table, kSource, __LINE__);
    return detail;
}

ocr_status extracttextpatternimage(const BITMAPINFOHEADER* page, int32_t page_resolution, const ocr_image_args* text,
                                   const ocr_text_image_param* param, ocr_image_args* out) {
    *out = ocr_image_args{};
    const int bpl = stride_of(text);
    // A negative height or stride counts as zero, so it cannot turn into a huge size.
    const size_t size = size_t(text->height > 0 ? text->height : 0) * size_t(bpl > 0 ? bpl : 0);
    BYTE* bits = TP_ALLOC(BYTE, size ? size : 1);
    if (!bits) return 0x10001u;
    if (size) memcpy(bits, text->bits, size);
    out->bits = bits;
    if (text->rect_count > 0 && text->rects) {
        ocr_rect* rects = TP_ALLOC(ocr_rect, text->rect_count);
        if (!rects) {
            free_image(out);
            return 0x10001u;
        }
        memcpy(rects, text->rects, sizeof(ocr_rect) * size_t(text->rect_count));
        out->rects = rects;
    }
    out->resolution_and_stride = text->resolution_and_stride;
    out->height = text->height;
    out->start = text->start;
    out->end = text->end;
    out->rect_count = text->rect_count;

    ocr_cc_rect* components = nullptr;
    int count = 0;
    // Labelling reads the text image and not the copy, so pasted blocks have no influence on the
    // boxes.
    ocr_status detail = textpattern_label_region(text, &components, &count);
    if (detail) return apitools_make_status(&detail, 0x20000u);

    ocr_cc_rect* merged = nullptr;
    uint16_t merged_count = 0;
    if (ocr_status st = merge_sized_components(components, count, resolution_of(text), &merged, &merged_count))
        return st;

    text_pattern_properties properties;
    text_pattern_window w;
    // Without the settings file the plain copy is a successful result. Labelling and merging have
    // already run by then, so their failures are reported even when the file is absent.
    if (!textpattern_read_properties(TEXT_PATTERN_PROPERTIES_FILE, &properties, &w)) {
        TP_FREE(merged);
        return 0;
    }
    // The zoom is a divisor below, so a missing or zero magnification counts as 1.
    const int z = param && param->magnification > 0 ? param->magnification : 1;
    // The labeller's boxes are relative to the region's first byte.
    const int ox = OCR_POINT_X(text->start) & ~7, oy = OCR_POINT_Y(text->start);
    ocr_status rc = 0;
    // The first block that fails ends the loop; blocks pasted before it stay in out.
    for (int i = 0; i < merged_count && rc == 0; ++i) {
        const ocr_rect box{uint16_t(merged[i].x1 + ox), uint16_t(merged[i].y1 + oy), uint16_t(merged[i].x2 + ox),
                           uint16_t(merged[i].y2 + oy)};
        // The window and the library use page pixels. With z = 3, a box from 100 to 161 becomes L
        // = 33 and R = 53, so its width minus one is 20 and its centre 43.
        const int L = box.left / z, T = box.top / z, R = box.right / z, B = box.bottom / z;
        const long long cx = L + (R - L) / 2, cy = T + (B - T) / 2;
        // The bounds are inclusive, and a block must meet all four ranges to be read again.
        if (R - L < w.dx1 || R - L > w.dx2 || B - T < w.dy1 || B - T > w.dy2 || cx < w.x1 || cx > w.x2 ||
            cy < w.y1 || cy > w.y2)
            continue;
        // The library gets page coordinates, while the paste uses the unscaled box, whose left and
        // top may have lost a remainder in the division.
        rc = read_block(page, page_resolution, properties, z, L, T, R, B, box, out);
    }
    TP_FREE(merged);
    return rc;
}
