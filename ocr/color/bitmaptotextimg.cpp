/*
 * Turns a bitmap into a text image by looking for likely character boxes and binarizing those.
 * Both entry points pack their differences into a route and call convert, which hands the whole
 * picture to the grey conversion when flag 0x02 is set. Otherwise it splits the picture into a
 * grey and two colour-difference planes, finds edge components on them, at reduced size if asked,
 * weeds these out, scales the surviving boxes back and binarizes them on the full-size planes. Its
 * buffers are freed at a single exit.
 */
#include "bitmaptotextimg.h"

#include <string.h>

#include <algorithm>

#include "bitmaptograyimg.h"
#include "bitmaptotextimg_binarize.h"
#include "core_services.h"
#include "graytotextimg.h"
#include "graytotextimg_select.h"
#include "strokeegde.h"
#include "win32/debug.h"

namespace {

constexpr ocr_status kConversion = OCR_STAGE_CONVERSION;
// Shared by the nesting selection and the final binarization.
constexpr double kBlend = 0.15;

// Packed rows here end on a byte, not on four as in the source bitmap: 10 pixels take 2 bytes.
inline size_t bit_row(int width) { return (size_t(width) + 7) / 8; }
// Halving keeps the result within 1 to 255 without clamping. Equal channels give 128; 200 against
// 50 gives 203.
inline uint8_t difference(int a, int b) { return uint8_t(128 + (a - b) / 2); }

// The leftmost pixel sits in the highest bits: at 1 bit, pixel 5 is read from byte 0 shifted right
// by 2.
template <int Bits>
void index_row(const uint8_t* in, int width, const uint8_t* table, uint8_t* grey) {
    constexpr int per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    for (int x = 0; x < width; ++x) {
        const int k = x % per_byte;
        grey[x] = table[(in[x / per_byte] >> (8 - Bits * (k + 1))) & mask];
    }
}

// Reads blue, green, red. The grey formula has to match bitmaptograyimg_grey, which serves the
// indexed depths.
void planes_row24(const uint8_t* __restrict in, size_t width, uint8_t* __restrict grey, uint8_t* __restrict red_blue,
                  uint8_t* __restrict green_blue) {
    for (size_t x = 0; x < width; ++x) {
        const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        grey[x] = uint8_t((117 * b + 601 * g + 306 * r + 512) >> 10);
        red_blue[x] = difference(r, b);
        green_blue[x] = difference(g, b);
    }
}

// What sets the two entry points apart. Reduction and workers count when document is false;
// edge_selector and frame_check when it is true.
struct route {
    bool document;
    int reduction, workers;
    int edge_selector, frame_check;
};

// Checks the request, takes the grey path or searches and binarizes boxes. A step's nonzero code
// is or-ed onto the conversion stage. Null pointers and sizes out of range are refused before text
// is touched.
ocr_status convert(const BITMAPINFOHEADER* h, const uint8_t* bits, uint32_t flags, ocr_text_image_param param,
                   uint8_t* text, const route& how) {
    if (!h || !bits || !text) return kConversion | OCR_DETAIL_NULL_POINTER;
    const int width = h->biWidth, m = param.magnification;
    const int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    // The last term keeps the output within 31 bits, computed in 64 so that it cannot wrap. Width
    // 101, height 50 and magnification 2 give 201 by 99 pixels, rows of 28 bytes, 2772 in all.
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF || m < 1 ||
        (int64_t(width - 1) * m + 32) / 32 * 4 * (int64_t(height - 1) * m + 1) > 0x7FFFFFFF)
        return kConversion | OCR_DETAIL_UNSUPPORTED;
    const size_t text_bytes = graytotextimg_text_row(width, m) * size_t(graytotextimg_text_height(height, m));
    // Rows counted from the bottom cannot be told from the top here.
    if (h->biHeight < 0) {
        memset(text, 0, text_bytes);
        return kConversion | OCR_DETAIL_UNSUPPORTED;
    }
    if (flags & 0x02) {
        if (!bitmaptograyimg_converts(h->biBitCount)) {
            memset(text, 0, text_bytes);
            return kConversion | OCR_DETAIL_UNSUPPORTED;
        }
        // Room for rows rounded up to 32 bytes, while the conversion writes rows rounded up to 4:
        // at width 33, 64 against 36.
        uint8_t* grey = COLOR_ALLOC(uint8_t, ((size_t(width) + 31) & ~size_t(31)) * size_t(height));
        if (!grey) return kConversion | OCR_DETAIL_MEMORY;
        bitmaptograyimg_convert(h, bits, grey);
        const ocr_status rc = graytotextimg_convert(grey, width, height, flags, param, text);
        COLOR_FREE(grey);
        return rc;
    }

    const size_t w = size_t(width), n = w * size_t(height);
    const int g = how.document || how.reduction < 2 ? 1 : how.reduction;
    // Rounded up so that the right and bottom edges are sampled too: width 101 reduced by 2 gives
    // 51 columns, the last read from column 100.
    const int rw = (width + g - 1) / g, rh = (height + g - 1) / g;
    ocr_status rc = 0;
    int step = 0;
    // Everything the exit frees is declared and nulled ahead of the first goto, because C++
    // forbids a jump past an initialised variable.
    uint8_t* planes[3] = {};
    uint8_t* reduced[3] = {};
    uint8_t *edge_bits = nullptr, *nest_bits = nullptr, *runs = nullptr, *bits100 = nullptr, *bits200 = nullptr;
    ocr_cc_rect *edge_boxes = nullptr, *selected = nullptr, *labels = nullptr, *boxes100 = nullptr,
                *boxes200 = nullptr;
    uint16_t n_edge = 0, n_selected = 0, n_labels = 0, n_100 = 0, n_200 = 0;
    // Borrows selected or boxes200, which stay the owners, so it must not be freed itself.
    ocr_cc_rect* kept = nullptr;
    uint16_t n_kept = 0;
    // The planes the search runs on; the binarization goes back to the full-size ones.
    const uint8_t* const* search = planes;

    for (auto& p : planes)
        if (!(p = COLOR_ALLOC(uint8_t, n))) {
            rc = kConversion | OCR_DETAIL_MEMORY;
            goto done;
        }
    // Cleared before the search, so a refused depth or a failed search leaves zeros and not the
    // caller's old bytes.
    memset(text, 0, text_bytes);
    if (!bitmaptotextimg_fill_planes(h, bits, planes[0], planes[1], planes[2])) {
        rc = kConversion | OCR_DETAIL_UNSUPPORTED;
        goto done;
    }
    if (g >= 2) {
        for (int p = 0; p < 3; ++p) {
            if (!(reduced[p] = COLOR_ALLOC(uint8_t, size_t(rw) * size_t(rh)))) {
                rc = kConversion | OCR_DETAIL_MEMORY;
                goto done;
            }
            bitmaptotextimg_subsample(planes[p], width, height, reduced[p], rw, rh, g);
        }
        search = reduced;
    }

    // Edges are sought on the grey and red-blue planes; the third plane comes in with the
    // component tests.
    step = how.document ? strokeegde_pair(search[0], search[1], rw, rh, &edge_bits, &edge_boxes, &n_edge, flags,
                                          how.frame_check)
                        : strokeegde_pair_mt(search[0], search[1], rw, rh, &edge_bits, &edge_boxes, &n_edge, flags,
                                             how.workers);
    if (step) goto failed;

    // Both branches turn edge components into kept boxes: this one by nesting, the other by
    // removing long runs and filtering twice.
    if (flags & 0x01) {
        step = graytotextimg_select_by_nesting(search[0], search[1], search[2], edge_bits, rw, rh, edge_boxes, n_edge,
                                               m, kBlend, param.window_scale, param.niblack_k, &nest_bits, &selected,
                                               &n_selected);
        if (step) goto failed;
        // Released early, as nothing below reads them; the nulls keep the exit from freeing them
        // again.
        COLOR_FREE(nest_bits), COLOR_FREE(edge_bits), COLOR_FREE(edge_boxes);
        nest_bits = edge_bits = nullptr, edge_boxes = nullptr;
        step = graytotextimg_merge_in_place(selected, &n_selected);
        // A negative answer means memory and is handled apart: or-ed onto the stage, -1 would set
        // every bit.
        if (step < 0) {
            rc = kConversion | OCR_DETAIL_MEMORY;
            goto done;
        }
        if (step) goto failed;
        kept = selected, n_kept = n_selected;
    } else {
        if ((step = graytotextimg_remove_long_runs(edge_bits, rw, rh, edge_boxes, n_edge, 4.0, 4.0, &runs)) != 0)
            goto failed;
        // Removing runs changes the components, so they are labelled afresh and edge_boxes is not
        // used further.
        if ((step = graytotextimg_label(runs, rw, rh, &labels, &n_labels)) != 0) goto failed;
        if ((step = bitmaptotextimg_filter_components(search[0], search[1], search[2], runs, rw, rh, labels, n_labels,
                                                      100, 70, &bits100, &boxes100, &n_100, 0)) != 0)
            goto failed;
        step = graytotextimg_merge_in_place(boxes100, &n_100);
        if (step < 0) {
            // The document route keeps the stage in its memory status, the other gives the bare
            // code.
            rc = how.document ? kConversion | OCR_DETAIL_MEMORY : OCR_STATUS_NO_MEMORY;
            goto done;
        }
        if (step) goto failed;
        // A second pass on the merged boxes, with a higher size limit and a tighter contrast
        // limit. A box of extent 150 with 180 set pixels passes the first pass by size, but is
        // dropped here if no plane spreads over more than 50.
        if ((step = bitmaptotextimg_filter_components(search[0], search[1], search[2], bits100, rw, rh, boxes100,
                                                      n_100, 200, 50, &bits200, &boxes200, &n_200, 0)) != 0)
            goto failed;
        kept = boxes200, n_kept = n_200;
    }

    // Boxes found on reduced planes must be brought to full-size coordinates before the next step
    // reads the original planes.
    if (g >= 2)
        for (uint16_t i = 0; i < n_kept; ++i) bitmaptotextimg_enlarge_box(&kept[i], g, width, height);
    step = bitmaptotextimg_binarize_boxes(planes[0], planes[1], planes[2], width, height, kBlend, m, kept, n_kept,
                                          param.window_scale, param.niblack_k, text, nullptr, nullptr, nullptr,
                                          how.document ? how.edge_selector : 0, 0, 0, 1);
    if (step) goto failed;
    goto done;

// Reached by jumps alone; it adds the step's code and falls into the common exit.
failed:
    rc = kConversion | ocr_status(step);
done:
    for (int p = 0; p < 3; ++p) COLOR_FREE(planes[p]), COLOR_FREE(reduced[p]);
    COLOR_FREE(edge_bits), COLOR_FREE(nest_bits), COLOR_FREE(runs), COLOR_FREE(bits100), COLOR_FREE(bits200);
    COLOR_FREE(edge_boxes), COLOR_FREE(selected), COLOR_FREE(labels), COLOR_FREE(boxes100), COLOR_FREE(boxes200);
    return rc;
}

}  // namespace

// Writes rows of exactly width bytes, without padding. An indexed bitmap fills the grey plane and
// leaves the other two as the caller handed them over.
bool bitmaptotextimg_fill_planes(const BITMAPINFOHEADER* h, const uint8_t* bits, uint8_t* grey, uint8_t* red_blue,
                                 uint8_t* green_blue) {
    const int bpp = h->biBitCount, width = h->biWidth;
    const int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (!bitmaptograyimg_converts(bpp)) return false;
    const size_t in_row = ((size_t(width) * size_t(bpp) + 31) / 32) * 4, w = size_t(width);
    uint8_t table[256];
    if (bpp != 24) bitmaptograyimg_grey_table(h, table);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bits + size_t(y) * in_row;
        uint8_t* gy = grey + size_t(y) * w;
        switch (bpp) {
        case 1: index_row<1>(in, width, table, gy); break;
        case 4: index_row<4>(in, width, table, gy); break;
        case 8:
            for (int x = 0; x < width; ++x) gy[x] = table[in[x]];
            break;
        default: planes_row24(in, w, gy, red_blue + size_t(y) * w, green_blue + size_t(y) * w); break;
        }
    }
    return true;
}

void bitmaptotextimg_enlarge_box(ocr_cc_rect* b, int g, int width, int height) {
    b->x1 = uint16_t(b->x1 * g), b->y1 = uint16_t(b->y1 * g);
    // Takes the last pixel of the enlarged block, held inside the image. With g 2 and width 101,
    // x2 12 becomes 25, and 50 becomes 100 instead of 101.
    b->x2 = uint16_t(std::min((b->x2 + 1) * g - 1, width - 1));
    b->y2 = uint16_t(std::min((b->y2 + 1) * g - 1, height - 1));
}

// Takes the top left pixel of each g by g block, without averaging. The caller's rounded-up sizes
// keep the last sample inside the source.
void bitmaptotextimg_subsample(const uint8_t* source, int width, int, uint8_t* destination, int dw, int dh, int g) {
    for (int y = 0; y < dh; ++y) {
        const uint8_t* in = source + size_t(y) * size_t(g) * size_t(width);
        uint8_t* out = destination + size_t(y) * size_t(dw);
        for (int x = 0; x < dw; ++x) out[x] = in[size_t(x) * size_t(g)];
    }
}

// Drops components that are misplaced, a single pixel, or small, sparse and low in contrast, and
// returns the others renumbered with a copy of the bits. The caller frees both outputs; on
// failure, answered as 1, they stay null.
int bitmaptotextimg_filter_components(const uint8_t* grey, const uint8_t* red_blue, const uint8_t* green_blue,
                                      const uint8_t* bits, int width, int height, const ocr_cc_rect* boxes,
                                      uint16_t count, int c, int d, uint8_t** out_bits, ocr_cc_rect** out_boxes,
                                      uint16_t* out_count, int) {
    *out_bits = nullptr, *out_boxes = nullptr, *out_count = 0;
    const size_t row = bit_row(width), image = row * size_t(height);
    uint8_t* img = COLOR_ALLOC(uint8_t, image ? image : 1);
    if (!img) {
        OutputDebugStringA("binary data buffer allocation error.\n");
        return 1;
    }
    if (image) memcpy(img, bits, image);
    // Flags are set to true but not to false anywhere, so this relies on zeroed memory.
    bool* drop = COLOR_ALLOC(bool, count ? count : 1);
    if (!drop) {
        COLOR_FREE(img);
        return 1;
    }
    const uint8_t* planes[3] = {grey, red_blue, green_blue};
    uint16_t kept_count = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ocr_cc_rect& b = boxes[i];
        // Tested first, since the loops below index bits and planes by these coordinates.
        if (b.x1 > b.x2 || b.y1 > b.y2 || b.x2 >= width || b.y2 >= height) {
            drop[i] = true;
            continue;
        }
        // One less than the length in pixels, so 0 is a single pixel. Such a box is dropped, but
        // its bit stays in the copy.
        const int L = std::max(b.x2 - b.x1, b.y2 - b.y1);
        if (L < 1) {
            drop[i] = true;
            continue;
        }
        // Components of extent c or more are kept without looking at pixels.
        if (L < c) {
            // Counted in the input and not in the copy, so erasing one box does not change the
            // count of another that overlaps it.
            int set = 0;
            for (int y = b.y1; y <= b.y2; ++y)
                for (int x = b.x1; x <= b.x2; ++x) set += (bits[size_t(y) * row + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
            if (set <= c) {
                bool flat = true;
                for (int p = 0; p < 3 && flat; ++p) {
                    int lo = 255, hi = 0;
                    for (int y = b.y1; y <= b.y2; ++y) {
                        const uint8_t* r = planes[p] + size_t(y) * size_t(width);
                        for (int x = b.x1; x <= b.x2; ++x) lo = std::min(lo, int(r[x])), hi = std::max(hi, int(r[x]));
                    }
                    // Every plane must be flat for a drop: with d 70, values from 90 to 160 pass
                    // as flat, 90 to 161 do not.
                    flat = hi - lo <= d;
                }
                if (flat) {
                    drop[i] = true;
                    // Clears the whole rectangle, including set pixels of another component that
                    // reach into it.
                    for (int y = b.y1; y <= b.y2; ++y)
                        for (int x = b.x1; x <= b.x2; ++x)
                            img[size_t(y) * row + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
                    continue;
                }
            }
        }
        ++kept_count;
    }
    ocr_cc_rect* kept = COLOR_ALLOC(ocr_cc_rect, kept_count ? kept_count : 1);
    if (!kept) {
        COLOR_FREE(img), COLOR_FREE(drop);
        return 1;
    }
    uint16_t k = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (drop[i]) continue;
        ocr_cc_rect& r = kept[k++];
        // Read after the increment, so labels run from 1 without gaps, in input order.
        r.label = k;
        r.x1 = boxes[i].x1, r.y1 = boxes[i].y1, r.x2 = boxes[i].x2, r.y2 = boxes[i].y2;
    }
    COLOR_FREE(drop);
    *out_bits = img, *out_boxes = kept, *out_count = kept_count;
    return 0;
}

ocr_status bitmaptotextimg_convert(const BITMAPINFOHEADER* header, const uint8_t* bits, uint32_t flags,
                                   ocr_text_image_param param, uint8_t* text, int reduction, int workers) {
    return convert(header, bits, flags, param, text, route{false, reduction, workers < 1 ? 1 : workers, 0, 0});
}

// Runs at full size with one worker; the unnamed argument has no effect.
ocr_status bitmaptotextimg_convert_document(const BITMAPINFOHEADER* header, const uint8_t* bits, uint32_t flags,
                                            ocr_text_image_param param, uint8_t* text, int edge_selector, int,
                                            int frame_check) {
    return convert(header, bits, flags, param, text, route{true, 1, 1, edge_selector, frame_check});
}
