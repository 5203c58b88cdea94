/*
 * Finds reddish regions of a page, has a registered extractor lift the stamps out of them, and
 * puts the stamps back into the 1-bit image later. The candidate search turns component boxes into
 * a list ended by an all-zero box; the extraction walks that list, rewrites its boxes in place and
 * collects stamp images with their page positions. The object removal takes boxes of the same type
 * and drops table and figure blocks that match them, and the paste writes the collected images at
 * their stored positions. The extractor must be registered before the extraction for anything to
 * be found.
 */
#include "removestampimage.h"

#include <algorithm>
#include <string.h>

#include "colorchange.h"
#include "core_services.h"
#include "dibutil.h"
#include "getcolor.h"
#include "nest2d.h"
#include "recognizedocument.h"
#include "recognizedocument_binarize.h"

namespace {

// Compared with the area of the bounding box, not with the number of set pixels; it also caps the
// boxes that come out of the merging.
const int64_t kLargeComponent = 300000;  // pixels; larger components take no part
// An area limit, so shape does not matter: a box of 24 x 96 has 2304 pixels and just passes.
const int64_t kSmallestStamp = 48 * 48;

// While this is null, the extraction treats each candidate as one without a stamp and still
// succeeds.
ocr_extract_stamp_fn g_extract = nullptr;

// Both corners belong to the box, hence the + 1. The 64-bit arguments keep the product of two
// large page sides from overflowing.
int64_t box_area(int64_t x1, int64_t y1, int64_t x2, int64_t y2) { return (x2 - x1 + 1) * (y2 - y1 + 1); }

bool red_hue(uint32_t rgb) {
    float hue = 0, chroma = 0, luma = 0;
    colorchange_rgb_to_yhs(float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
                           float(rgb & 0xff) / 255.0f, &hue, &chroma, &luma);
    return hue > 134.0f && hue < 180.0f;
}

// Channel values over 255 and their luma shares, as the conversion computes them.
struct channel_tables {
    float unit[256], red[256], green[256], blue[256];
    // Set bits per byte value, so foreground is counted eight pixels at a time.
    uint8_t bits[256];
    channel_tables() {
        for (int v = 0; v < 256; ++v) {
            unit[v] = float(v) / 255.0f;
            red[v] = 0.299f * unit[v];
            green[v] = 0.587f * unit[v];
            blue[v] = 0.114f * unit[v];
            bits[v] = uint8_t(__builtin_popcount(unsigned(v)));
        }
    }
};
const channel_tables& tables() {
    // Built on the first call and only read afterwards.
    static const channel_tables t;
    return t;
}

// Whether a 24-bit pixel's hue lies strictly between 134 and 180 degrees. The hue is 180 plus
// the angle of (red - luma, blue - luma), so the test is an angle in (-46, 0) degrees: only
// pixels near either bound go through the full conversion, the rest are decided by signs and
// two slopes on the values the conversion starts from.
inline int red_hue_fast(const channel_tables& t, const BYTE* p) {
    // Bytes are in blue, green, red order, so p[2] is red.
    const float y = t.red[p[2]] + t.green[p[1]] + t.blue[p[0]];
    const float dr = t.unit[p[2]] - y, db = -(t.unit[p[0]] - y);
    // Red must lie above the luma and blue below it. Black and white have no hue and are turned
    // away here.
    if (!(dr > 0.0f) || !(db > 0.0f) || y == 0.0f || y == 1.0f) return 0;
    const float kSure = 1.0294f, kNever = 1.0417f;  // tan 45.83 and tan 46.17 degrees
    // Pure red has luma 0.299, dr 0.701 and db 0.299, a ratio of about 0.43, so it is accepted
    // here. Yellow has dr 0.114 and db 0.886, a ratio near 7.8, and fails on the next line. The
    // 0.001 bound sends hues very close to 180 to the full conversion.
    if (db < kSure * dr && db > 0.001f * dr) return 1;
    if (db > kNever * dr) return 0;
    return red_hue(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) ? 1 : 0;
}

// k > 0.33 e over the box (page coordinates); pixels outside the page count as white.
bool reddish(const BITMAPINFOHEADER* color, const ocr_image_args* binary, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2) {
    // e counts foreground pixels of the binary image and k red pixels of the colour page, each
    // over the same box but not matched pixel by pixel. The share is cut to a whole number: with e
    // = 10 it is 3, so at least 4 red pixels are needed.
    int64_t e = 0, k = 0;
    const channel_tables& t = tables();
    const int32_t stride = int16_t(binary->resolution_and_stride >> 16), rows = int16_t(binary->height);
    // foreground: whole bytes of each row, the edge bytes masked
    const int32_t bx1 = std::max(x1, 0), by1 = std::max(y1, 0);
    const int32_t bx2 = std::min(x2, stride * 8 - 1), by2 = std::min(y2, rows - 1);
    if (binary->bits && bx1 <= bx2)
        for (int32_t y = by1; y <= by2; ++y) {
            const BYTE* row = binary->bits + size_t(y) * size_t(stride);
            const int32_t first = bx1 / 8, last = bx2 / 8;
            // For bx1 = 3 the head mask is 0x1F and keeps pixels 3 to 7; for bx2 = 10 the tail
            // mask is 0xE0 and keeps pixels 8 to 10.
            const BYTE head = BYTE(0xFFu >> (bx1 & 7)), tail = BYTE(0xFFu << (7 - (bx2 & 7)));
            // A box inside one byte column needs both masks on the same byte; the general path
            // would count that byte twice.
            if (first == last) {
                e += t.bits[row[first] & head & tail];
                continue;
            }
            e += t.bits[row[first] & head] + t.bits[row[last] & tail];
            for (int32_t i = first + 1; i < last; ++i) e += t.bits[row[i]];
        }
    if (color && color->biBitCount == 24) {
        const int32_t cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
        const int32_t cx2 = std::min(x2, color->biWidth - 1), cy2 = std::min(y2, getcolor_image_height(color) - 1);
        const size_t cstride = dibutil_row_stride(color);
        for (int32_t y = cy1; y <= cy2; ++y) {
            const BYTE* p = dibutil_get_bits(color) + size_t(y) * cstride + size_t(cx1) * 3;
            for (int32_t x = cx1; x <= cx2; ++x, p += 3) k += red_hue_fast(t, p);
        }
    } else {
        for (int32_t y = y1; y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x)
                if (red_hue(getcolor_read_pixel(color, x, y))) ++k;
    }
    return k > int64_t(0.33 * double(e));
}

}  // namespace

int removestampimage_red_hue(const BYTE* bgr) { return red_hue_fast(tables(), bgr); }

void removestampimage_set_extractor(ocr_extract_stamp_fn extract) { g_extract = extract; }

// Reorders the caller's components and overwrites their work fields. *out stays null on failure;
// otherwise the caller gets a list, possibly with no candidates, closed by an all-zero box.
ocr_status removestampimage_find_candidates(const BITMAPINFOHEADER* color, const ocr_image_args* binary,
                                            ocr_cc_rect* components, int32_t count, ocr_stamp_box** out) {
    *out = nullptr;
    if (count < 0) count = 0;
    int32_t small = 0;
    for (int32_t i = 0; i < count; ++i) {
        ocr_cc_rect& c = components[i];
        const bool fits = box_area(c.x1, c.y1, c.x2, c.y2) <= kLargeComponent;
        c.work = fits ? kStampMarkSmall : kStampMarkLarge;
        small += fits;
    }
    // The small mark has to sort before the large one, because the merging below takes just the
    // first n entries. The stable sort keeps the order within each group.
    if (count > 0)
        std::stable_sort(components, components + count,
                         [](const ocr_cc_rect& a, const ocr_cc_rect& b) { return a.work < b.work; });
    // the merging counts in 16 bits
    const uint16_t n = uint16_t(std::min<int32_t>(small, 0xffff));
    ocr_cc_rect* merged = COLOR_ALLOC(ocr_cc_rect, n + 1);
    if (!merged) return 0x10001;
    uint16_t merged_count = 0;
    if (n > 0) {
        if (const int rc = nest2d_merge_overlapping_boxes(components, n, &merged, &merged_count); rc != 0) {
            COLOR_FREE(merged);
            // The merge code is kept in the low bits, so a code of 1 is returned as 0x50001 and
            // stays distinct from the memory failure.
            return ocr_status(0x50000 | rc);
        }
    }
    // The extra entry is the end mark, which relies on COLOR_ALLOC handing out zeroed memory.
    ocr_stamp_box* list = COLOR_ALLOC(ocr_stamp_box, size_t(merged_count) + 1);
    if (!list) {
        COLOR_FREE(merged);
        return 0x10001;
    }
    // Component boxes are relative to the start of the region; adding it gives page coordinates.
    const int32_t ox = binary ? OCR_POINT_X(binary->start) : 0, oy = binary ? OCR_POINT_Y(binary->start) : 0;
    const int32_t rx2 = binary ? OCR_POINT_X(binary->end) : 0, ry2 = binary ? OCR_POINT_Y(binary->end) : 0;
    int32_t made = 0;
    for (uint16_t i = 0; i < merged_count; ++i) {
        const ocr_cc_rect& m = merged[i];
        const int32_t x1 = m.x1 + ox, y1 = m.y1 + oy, x2 = m.x2 + ox, y2 = m.y2 + oy;
        const int64_t area = box_area(x1, y1, x2, y2);
        // The upper limit is tested again because small boxes can merge into one that exceeds it.
        if (area < kSmallestStamp || area > kLargeComponent) continue;
        if (!reddish(color, binary, x1, y1, x2, y2)) continue;
        ocr_stamp_box b{uint16_t(std::max(x1, ox)), uint16_t(std::max(y1, oy)), uint16_t(std::min(x2, rx2)),
                        uint16_t(std::min(y2, ry2))};
        if (b.x1 > b.x2 || b.y1 > b.y2) b = {};  // outside the region
        // An all-zero box in the middle would end the list early and hide the candidates behind
        // it.
        if (!b.x1 && !b.y1 && !b.x2 && !b.y2) continue;
        list[made++] = b;
    }
    COLOR_FREE(merged);
    *out = list;
    return 0;
}

// Returns 0 when a request, an allocation or a copy fails, and then the whole list is freed,
// including stamps from earlier candidates. Page pixels already replaced for those candidates stay
// replaced.
int removestampimage_extract(BITMAPINFOHEADER* page, int32_t resolution, ocr_stamp_list* list,
                             ocr_stamp_box* candidates) {
    if (!candidates || !page || !list) return 1;
    for (ocr_stamp_box* box = candidates; box->x1 || box->y1 || box->x2 || box->y2; ++box) {
        ocr_stamp_request request;
        // Each request is made from the current page, so a later candidate sees the changes left
        // by earlier ones.
        if (!recognizedocument_make_stamp_request(&request, page, OCR_POINT(box->x1, box->y1),
                                                  OCR_POINT(box->x2, box->y2), resolution)) {
            removestampimage_free_list(list);
            return 0;
        }
        ocr_stamp_params params{7, -0.1f, 230, 60, 130, 0, 1};
        // Corner order is top right, top left, bottom right, bottom left, as x and y pairs.
        ocr_stamp_quad quad{{box->x2, box->y1, box->x1, box->y1, box->x2, box->y2, box->x1, box->y2}};
        ocr_stamp_result* result = COLOR_ALLOC(ocr_stamp_result, 1);
        if (!result) {
            dibutil_free_dib(request.page);
            removestampimage_free_list(list);
            return 0;
        }
        // Points at a local of this pass, so the result must not outlive it.
        result->quad = &quad;
        ocr_stamp_result_list results{result, 1};
        // A nonzero code is not a failure: the candidate is skipped with its box unchanged.
        const int rc = g_extract ? g_extract(uintptr_t(&request), uintptr_t(&params), uintptr_t(&results), 0, 0) : 4;
        int ok = 1;
        if (rc == 0 && result->found && result->image) {
            // The list owns this duplicate; removestampimage_free_list releases it.
            BITMAPINFOHEADER* stamp = dibutil_duplicate(result->image);
            ocr_stamp_entry* grown =
                stamp ? static_cast<ocr_stamp_entry*>(ocr_mem_realloc(list->entries, sizeof(ocr_stamp_entry) *
                                                                                         size_t(list->count + 1),
                                                                      OCR_MEM_HERE))
                      : nullptr;
            // The old array is still held by list->entries when growing fails, so the cleanup
            // below can free it.
            if (!grown) {
                dibutil_free_dib(stamp);
                ok = 0;
            } else {
                // the page copy has the same size as the page: it replaces its pixels
                const int32_t rows = page->biHeight < 0 ? -page->biHeight : page->biHeight;
                memcpy(dibutil_get_bits(page), dibutil_get_bits(request.page),
                       dibutil_row_stride(page) * size_t(rows));
                list->entries = grown;
                // Stored before the box is rewritten, so the entry keeps the candidate's corners,
                // while the box narrows to the found rectangle.
                list->entries[list->count++] = {stamp, OCR_POINT(box->x1, box->y1), OCR_POINT(box->x2, box->y2)};
                // The origin is saved because x1 and y1 change first. A box from 100 to 300 with
                // left 10 and right 150 becomes 110 to 250; using the new x1 would give 260.
                const int32_t x0 = box->x1, y0 = box->y1;
                box->x1 = uint16_t(x0 + result->left);
                box->y1 = uint16_t(y0 + result->top);
                box->x2 = uint16_t(x0 + result->right);
                box->y2 = uint16_t(y0 + result->bottom);
            }
        }
        COLOR_FREE(result);
        dibutil_free_dib(request.page);
        if (!ok) {
            removestampimage_free_list(list);
            return 0;
        }
    }
    return 1;
}

namespace {

bool is_stamp_table(const ocr_doc_block* b, const ocr_stamp_box& box, int tables) {
    const int32_t w = b->rect.right - b->rect.left, h = b->rect.bottom - b->rect.top;
    if (w > 500 || h > 500) return false;
    // The block may stick out of the box by 20 pixels, but not beyond the area that holds it.
    int32_t gx1 = box.x1 - 20, gy1 = box.y1 - 20, gx2 = box.x2 + 20, gy2 = box.y2 + 20;
    if (const ocr_doc_area* holder = b->area) {
        gx1 = std::max<int32_t>(gx1, holder->rect.left);
        gy1 = std::max<int32_t>(gy1, holder->rect.top);
        gx2 = std::min<int32_t>(gx2, holder->rect.right);
        gy2 = std::min<int32_t>(gy2, holder->rect.bottom);
    }
    if (b->rect.left < gx1 || b->rect.top < gy1 || b->rect.right > gx2 || b->rect.bottom > gy2) return false;
    // Larger tables go only if neither side is over twice the other and the page has another
    // table. At 200 x 80 the sum is 280 and 200 exceeds 160, so the table stays; at 100 x 60 this
    // test does not apply.
    if (w + h > 250 && (w > 2 * h || h > 2 * w || tables <= 1)) return false;
    return true;
}

bool is_stamp_figure(const ocr_doc_block* b, const ocr_stamp_box& box) {
    // Decided by size alone: a figure of 10000 pixels matches a box of more than 3800.
    return double(box_area(b->rect.left, b->rect.top, b->rect.right, b->rect.bottom)) * 0.38 <
           double(box_area(box.x1, box.y1, box.x2, box.y2));
}

}  // namespace

int removestampimage_remove_objects(ocr_doc_area* page, const ocr_stamp_box* boxes, int32_t count) {
    if (!page || !boxes) return 1;
    // Removing a block changes the array being scanned, so the scan restarts after each removal.
    // The tables are recounted too, which can spare a larger table once it is the last one. The
    // loop ends only because a removed block leaves page->blocks.
    for (bool removed = true; removed;) {
        removed = false;
        int tables = 0;
        for (uint32_t i = 0; page->blocks && i < page->block_count; ++i) tables += page->blocks[i]->kind == 1;
        for (uint32_t i = 0; !removed && page->blocks && i < page->block_count; ++i) {
            ocr_doc_block* b = page->blocks[i];
            for (int32_t j = 0; j < count; ++j) {
                if ((b->kind == 1 && is_stamp_table(b, boxes[j], tables)) ||
                    (b->kind == 2 && is_stamp_figure(b, boxes[j]))) {
                    recognizedocument_remove_block(b);
                    removed = true;
                    break;
                }
            }
        }
    }
    return 1;
}

// An empty list counts as success. A stamp that cannot be pasted stops the work with 0, and the
// stamps before it remain written.
int removestampimage_paste(ocr_image_args* binary, const ocr_stamp_list* list) {
    if (!list || list->count <= 0 || !list->entries) return 1;
    if (!binary || !binary->bits) return 0;
    const int32_t stride = int16_t(binary->resolution_and_stride >> 16), rows = int16_t(binary->height);
    const int32_t width = stride * 8;
    BYTE* bits = const_cast<BYTE*>(binary->bits);
    for (int32_t i = 0; i < list->count; ++i) {
        const BITMAPINFOHEADER* stamp = list->entries[i].image;
        if (!stamp || stamp->biBitCount != 1) return 0;  // the paste takes the same depth only
        const int32_t x0 = OCR_POINT_X(list->entries[i].start), y0 = OCR_POINT_Y(list->entries[i].start);
        const int32_t sw = stamp->biWidth, sh = stamp->biHeight < 0 ? -stamp->biHeight : stamp->biHeight;
        // Stamps are neither clipped nor scaled; one that does not fit completely is refused
        // before any of its pixels is written.
        if (sw <= 0 || x0 + sw > width || y0 + sh > rows) return 0;
        const BYTE* palette = reinterpret_cast<const BYTE*>(stamp) + stamp->biSize;
        // index 1 is black unless the first entry is the black one
        const bool black_first = palette[0] == 0 && palette[1] == 0 && palette[2] == 0;
        const BYTE* src = dibutil_get_bits(stamp);
        const size_t sstride = dibutil_row_stride(stamp);
        for (int32_t y = 0; y < sh; ++y)
            for (int32_t x = 0; x < sw; ++x) {
                const bool one = (src[size_t(y) * sstride + size_t(x / 8)] & (0x80u >> (x & 7))) != 0;
                const int32_t tx = x0 + x;
                BYTE& d = bits[size_t(y0 + y) * size_t(stride) + size_t(tx / 8)];
                // Black sets the bit and white clears it, so the stamp replaces the whole
                // rectangle instead of being added to it. With a black first entry, a 0 bit in the
                // stamp sets the page bit.
                if (one != black_first)
                    d = BYTE(d | (0x80u >> (tx & 7)));
                else
                    d = BYTE(d & ~(0x80u >> (tx & 7)));
            }
    }
    return 1;
}

// Frees the images before the array that holds them, then resets the fields so the list can be
// filled again. The list structure itself stays with the caller.
void removestampimage_free_list(ocr_stamp_list* list) {
    if (!list) return;
    for (int32_t i = 0; list->entries && i < list->count; ++i) dibutil_free_dib(list->entries[i].image);
    COLOR_FREE(list->entries);
    list->entries = nullptr;
    list->count = 0;
}
