/*
 * Turns a grey page into a magnified 1-bit text image. The conversion packs the rows, optionally
 * smooths them, builds and thresholds an edge image, labels its components and filters them down
 * to boxes, which are then binarised from the packed grey pixels. One flag chooses how the boxes
 * are narrowed: selection by OCR, or run removal followed by a second labelling and two more
 * filter passes. The output buffer belongs to the caller, who can size it with the parameter call
 * first. Working buffers belong to the conversion and are released at one common exit.
 */
#include "graytotextimg.h"

#include <string.h>

#include "recognition/clabel.h"
#include "core_services.h"
#include "graytotextimg_binarize.h"
#include "graytotextimg_edges.h"
#include "graytotextimg_select.h"
#include "recognition/nest2d.h"

namespace {

constexpr ocr_status kConversion = OCR_STAGE_CONVERSION;
constexpr double kBlend = 0.15;

// Edge bit maps have byte-aligned rows, unlike the 4-byte rows of the text image: 10 pixels take 2
// bytes here.
inline size_t bit_row(int width) { return (size_t(width) + 7) / 8; }

// The 16-bit sizes the labeller and the box records take, and an int-sized text image.
bool sizes_supported(int32_t width, int32_t height, int32_t m) {
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || m < 1) return false;
    const int64_t W = int64_t(width - 1) * m + 1, H = int64_t(height - 1) * m + 1;
    // W and H are known to fit in 31 bits before the byte size is formed, so the 64-bit product
    // stays at or below 2^59 and cannot overflow.
    return W <= 0x7FFFFFFF && H <= 0x7FFFFFFF && ((W + 31) >> 5) * 4 * H <= 0x7FFFFFFF;
}

}  // namespace

// On success the list passes to the caller, who releases it with COLOR_FREE. On a labeller error
// it is released here and the outputs stay null and 0.
int graytotextimg_label(const uint8_t* bits, int width, int height, ocr_cc_rect** boxes, uint16_t* count) {
    *boxes = nullptr, *count = 0;
    ocr_cc_rect* comps = nullptr;
    int n = 0;
    const int rc = clabel_label_components(&comps, &n, bits, uint16_t(width), uint16_t(height),
                                           uint16_t(bit_row(width)), nullptr, nullptr, nullptr);
    // Code 8 with no components counts as an empty image rather than a failure, so a blank edge
    // map still leads to a successful conversion.
    if (rc == 8 && n == 0) {
        COLOR_FREE(comps);
        return 0;
    }
    if (rc) {
        COLOR_FREE(comps);
        return rc;
    }
    *boxes = comps, *count = uint16_t(n);
    return 0;
}

int graytotextimg_merge_in_place(ocr_cc_rect* boxes, uint16_t* count) {
    // An empty list still asks for one element, so a null result can be read as lack of memory.
    ocr_cc_rect* merged = COLOR_ALLOC(ocr_cc_rect, *count ? *count : 1);
    if (!merged) return -1;
    uint16_t n = 0;
    const int rc = nest2d_merge_overlapping_boxes(boxes, *count, &merged, &n);
    if (rc == 0) {
        // Only the corners are copied back: any other field of entry i still belongs to the box
        // that stood there before the merge.
        for (uint16_t i = 0; i < n; ++i) {
            boxes[i].x1 = merged[i].x1, boxes[i].y1 = merged[i].y1;
            boxes[i].x2 = merged[i].x2, boxes[i].y2 = merged[i].y2;
        }
        *count = n;
    }
    COLOR_FREE(merged);
    return rc;
}

ocr_status graytotextimg_extract_text_para(uint32_t resolution, int32_t width, int32_t height,
                                           ocr_text_image_param* param, int32_t* text_width, int32_t* text_height,
                                           int32_t* text_size) {
    // Coarser pages are enlarged more: up to 125 gives 3, 126 to 275 gives 2, anything above gives
    // 1.
    const int m = resolution <= 125 ? 3 : resolution <= 275 ? 2 : 1;
    if (param) {
        param->magnification = m;
        param->window_scale = 1.0;
        param->niblack_k = -0.1;
    }
    const int32_t W = graytotextimg_text_width(width, m), H = graytotextimg_text_height(height, m);
    if (text_width) *text_width = W;
    if (text_height) *text_height = H;
    // Rows are rounded up to 32-bit words. At m = 2 a 1000 x 500 page gives W = 1999 and H = 999,
    // so 63 words a row and 251748 bytes.
    if (text_size) *text_size = int32_t(((uint32_t(W) + 31) >> 5) * uint32_t(H) * 4);
    return 0;
}

ocr_status graytotextimg_convert(const uint8_t* grey, int32_t width, int32_t height, uint32_t flags,
                                 ocr_text_image_param param, uint8_t* text) {
    if (!grey || !text) return kConversion | OCR_DETAIL_NULL_POINTER;
    const int m = param.magnification;
    if (!sizes_supported(width, height, m)) return kConversion | OCR_DETAIL_UNSUPPORTED;
    // The binariser only sets bits, so whatever the caller left in the buffer has to be cleared
    // first.
    memset(text, 0, graytotextimg_text_row(width, m) * size_t(graytotextimg_text_height(height, m)));

    const size_t w = size_t(width), h = size_t(height), stride = (w + 3) & ~size_t(3);
    ocr_status rc = 0;
    uint8_t *packed = nullptr, *smooth = nullptr, *edges = nullptr, *edge_bits = nullptr;
    uint8_t *filtered = nullptr, *runs = nullptr, *bits100 = nullptr, *bits200 = nullptr;
    ocr_cc_rect *labels = nullptr, *kept = nullptr, *selected = nullptr, *labels2 = nullptr;
    ocr_cc_rect *boxes100 = nullptr, *boxes200 = nullptr;
    uint16_t n_labels = 0, n_kept = 0, n_selected = 0, n_labels2 = 0, n_100 = 0, n_200 = 0;
    const ocr_cc_rect* final_boxes = nullptr;
    uint16_t n_final = 0;
    int step = 0;

    packed = COLOR_ALLOC(uint8_t, w * h);
    if (!packed) {
        rc = kConversion | OCR_DETAIL_MEMORY;
        goto done;
    }
    // Drops the row padding, because the filters and the binariser below step through the image by
    // width, not by stride.
    for (size_t y = 0; y < h; ++y) memcpy(packed + y * w, grey + y * stride, w);

    {
        const uint8_t* source = packed;
        // The smoothed copy feeds the edge filter only; component filtering and binarisation keep
        // reading the unsmoothed packed pixels.
        if (flags & 0x10) {
            if (graytotextimg_median_cross(packed, width, height, &smooth)) {
                rc = kConversion | OCR_DETAIL_MEMORY;
                goto done;
            }
            source = smooth;
        }
        const bool f4 = flags & 0x04, f8 = flags & 0x08;
        const int e = f4 && f8 ? graytotextimg_sobel_magnitude(source, width, height, &edges, nullptr)
                      : f4     ? graytotextimg_sobel_balanced(source, width, height, &edges, nullptr)
                      : f8     ? graytotextimg_sobel_sum(source, width, height, &edges, nullptr)
                               : graytotextimg_sobel_suppressed(source, width, height, &edges, nullptr);
        // Each buffer released early is also set to null, so the common exit does not release it a
        // second time.
        COLOR_FREE(smooth);
        smooth = nullptr;
        if (e) {
            rc = kConversion | OCR_DETAIL_MEMORY;
            goto done;
        }
    }
    {
        // The floor of 100 keeps weak edges out on flat pages: an Otsu result of 40 becomes 100.
        // The braces around this step and the last keep their initialised locals out of the scope
        // that the gotos jump across.
        int t = graytotextimg_edge_threshold(edges, width, height, nullptr, nullptr);
        if (t < 100) t = 100;
        const int e = graytotextimg_threshold_image(edges, width, height, t, &edge_bits);
        COLOR_FREE(edges);
        edges = nullptr;
        if (e) {
            rc = kConversion | OCR_DETAIL_MEMORY;
            goto done;
        }
    }
    if ((step = graytotextimg_label(edge_bits, width, height, &labels, &n_labels)) != 0) goto failed;
    if ((step = graytotextimg_filter_components(packed, edge_bits, width, height, labels, n_labels, 20, 50, &filtered,
                                                &kept, &n_kept, 0)) != 0)
        goto failed;
    COLOR_FREE(edge_bits), COLOR_FREE(labels);
    edge_bits = nullptr, labels = nullptr;

    if (flags & 0x01) {
        if ((step = graytotextimg_select_by_ocr(packed, filtered, width, height, kept, n_kept, m, kBlend,
                                                param.window_scale, param.niblack_k, &selected, &n_selected)) != 0)
            goto failed;
        step = graytotextimg_merge_in_place(selected, &n_selected);
        // A negative step means the merge array could not be had. It gets its own status because
        // -1 combined with the stage code would set every bit.
        if (step < 0) {
            rc = OCR_STATUS_NO_MEMORY;
            goto done;
        }
        if (step) goto failed;
        final_boxes = selected, n_final = n_selected;
    } else {
        // Removing long runs changes the bit map, so its components must be labelled again before
        // they are filtered. The merge then has to precede the second filter, which works on the
        // merged boxes.
        if ((step = graytotextimg_remove_long_runs(filtered, width, height, kept, n_kept, 4.0, 4.0, &runs)) != 0)
            goto failed;
        if ((step = graytotextimg_label(runs, width, height, &labels2, &n_labels2)) != 0) goto failed;
        if ((step = graytotextimg_filter_components(packed, runs, width, height, labels2, n_labels2, 100, 70, &bits100,
                                                    &boxes100, &n_100, 0)) != 0)
            goto failed;
        step = graytotextimg_merge_in_place(boxes100, &n_100);
        if (step < 0) {
            rc = OCR_STATUS_NO_MEMORY;
            goto done;
        }
        if (step) goto failed;
        if ((step = graytotextimg_filter_components(packed, bits100, width, height, boxes100, n_100, 200, 50, &bits200,
                                                    &boxes200, &n_200, 0)) != 0)
            goto failed;
        // This only borrows the list; boxes200 stays the owner and is released at the exit.
        final_boxes = boxes200, n_final = n_200;
    }
    if ((step = graytotextimg_binarize_boxes(packed, width, height, kBlend, m, final_boxes, n_final,
                                             param.window_scale, param.niblack_k, text, nullptr, nullptr)) != 0)
        goto failed;
    goto done;

failed:
    // Positive step codes become the detail part of the status, combined with the conversion
    // stage.
    rc = kConversion | ocr_status(step);
done:
    COLOR_FREE(packed), COLOR_FREE(smooth), COLOR_FREE(edges), COLOR_FREE(edge_bits);
    COLOR_FREE(filtered), COLOR_FREE(runs), COLOR_FREE(bits100), COLOR_FREE(bits200);
    COLOR_FREE(labels), COLOR_FREE(kept), COLOR_FREE(selected), COLOR_FREE(labels2);
    COLOR_FREE(boxes100), COLOR_FREE(boxes200);
    return rc;
}
