// The block steps of the text-pattern image: the size filter of components, enlargement of
// a 1-bit image by an integer factor, and the paste of a block over another image.
#include <string.h>

#include "memcorewrapper.h"
#include "nest2d.h"
#include "textpatternimage.h"

namespace {

// Filters and merges component boxes, and enlarges and pastes 1-bit blocks, for the text-pattern
// image. Boxes are compacted in place by size and then merged into a new list that the caller
// owns. A block image is enlarged into a new buffer and then written bit by bit over a destination
// that keeps its size. Pixels are packed eight to a byte with the leftmost in the top bit, and a
// set bit is black. The functions share no state, so their order follows the data: filter before
// merge, enlarge before paste.
const char kSource[] = "keyword.src/textpatternimage";

#define TP_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), kSource, __LINE__))
#define TP_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// The low half of the word is the resolution and the high half the stride. Both are read as signed
// 16-bit numbers, so 0x8000 and above come out negative.
int resolution_of(const ocr_image_args* a) { return int16_t(a->resolution_and_stride & 0xFFFFu); }
int stride_of(const ocr_image_args* a) { return int16_t(a->resolution_and_stride >> 16); }

}  // namespace

ocr_status merge_sized_components(ocr_cc_rect* components, int count, int resolution, ocr_cc_rect** merged,
                                  uint16_t* merged_count) {
    // The limits scale with the resolution by integer division: 200 gives 1000 / 400 = 2 and 60000
    // / 400 = 150.
    count = filter_component_sizes(components, count, 5 * resolution / 400, 300 * resolution / 400);
    // One element is requested even for an empty list, so null here means that memory ran out.
    ocr_cc_rect* out = TP_ALLOC(ocr_cc_rect, count > 0 ? count : 1);
    if (!out) {
        ocr_mem_free(components, kSource, __LINE__);
        return 0x10001u;
    }
    uint16_t n = 0;
    const int merge = count > 0 ? nest2d_merge_overlapping_boxes(components, uint16_t(count), &out, &n) : 0;
    // The input list is released on success and on failure alike, so the caller must not use it
    // after this call.
    ocr_mem_free(components, kSource, __LINE__);
    if (merge) {
        TP_FREE(out);
        return merge == 1 ? 0x10001u : ocr_status(merge);  // the merge's detail 1 is memory
    }
    *merged = out;
    *merged_count = n;
    return 0;
}

int filter_component_sizes(ocr_cc_rect* boxes, int count, int least, int greatest) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& b = boxes[i];
        // Corners are inclusive: x1 = x2 = 10 is a box one pixel wide.
        const int width = b.x2 - b.x1 + 1, height = b.y2 - b.y1 + 1;
        // A box is too small when both sides are at or below least, but too large when one side
        // reaches greatest. With limits 5 and 300, a 4 by 20 box stays, while 5 by 5 and 300 by 10
        // are dropped.
        if (width >= greatest || height >= greatest || (width <= least && height <= least)) continue;
        // kept never passes i, so a write lands on an entry already read and the survivors keep
        // their order.
        ocr_cc_rect& k = boxes[kept];
        const ocr_cc_rect copy = b;
        k.x1 = copy.x1, k.y1 = copy.y1, k.x2 = copy.x2, k.y2 = copy.y2;
        k.work = copy.work;
        k.label = uint16_t(++kept);
    }
    return kept;
}

ocr_status subpixelbinaryimage(const ocr_image_args* source, int n, ocr_image_args* out) {
    *out = ocr_image_args{};
    const int bpl = stride_of(source), height = source->height;
    const long long out_bpl = 1LL * bpl * n, out_height = 1LL * height * n;
    // Stride, height and resolution must still fit signed 16 bits after scaling. The products are
    // formed in long long, so the test itself cannot overflow: stride 100 with n = 400 gives 40000
    // and is refused.
    if (n < 1 || bpl < 0 || height < 0 || out_bpl > 0x7FFF || out_height > 0x7FFF ||
        1LL * resolution_of(source) * n > 0x7FFF)
        return 0x10001u;
    const long long size = out_bpl * out_height;
    BYTE* bits = TP_ALLOC(BYTE, size > 0 ? size : 1);
    ocr_rect* rects = nullptr;
    if (bits && source->rect_count > 0 && source->rects) rects = TP_ALLOC(ocr_rect, source->rect_count);
    if (!bits || (source->rect_count > 0 && source->rects && !rects)) {
        TP_FREE(bits);
        TP_FREE(rects);
        return 0x10001u;
    }
    // Every source byte becomes n whole output bytes: its bits, each repeated n times.
    BYTE table[256][8];
    // For n = 2 the value 0x81 becomes 0xC0, 0x03. An entry has room for 8 bytes, so above n = 8
    // the table stays zero and is not used.
    for (int v = 0; v < 256; ++v) {
        memset(table[v], 0, sizeof table[v]);
        for (int bit = 0; bit < 8; ++bit)
            if (v & (0x80 >> bit))
                for (int r = 0; r < n && n <= 8; ++r) {
                    const int o = bit * n + r;
                    table[v][o >> 3] |= BYTE(0x80 >> (o & 7));
                }
    }
    for (int y = 0; y < height; ++y) {
        const BYTE* s = source->bits + size_t(y) * size_t(bpl);
        BYTE* first = bits + size_t(y) * size_t(n) * size_t(out_bpl);
        if (n == 2) {
            for (int i = 0; i < bpl; ++i) first[2 * i] = table[s[i]][0], first[2 * i + 1] = table[s[i]][1];
        } else if (n == 3) {
            for (int i = 0; i < bpl; ++i)
                first[3 * i] = table[s[i]][0], first[3 * i + 1] = table[s[i]][1], first[3 * i + 2] = table[s[i]][2];
        } else if (n <= 8) {
            for (int i = 0; i < bpl; ++i) memcpy(first + size_t(i) * size_t(n), table[s[i]], size_t(n));
        } else {
            // Larger factors do not fit a table entry, so each black pixel sets its own n bits.
            // White pixels are not written, which relies on the buffer starting at zero.
            for (int x = 0; x < bpl * 8; ++x)
                if ((s[x >> 3] >> (7 - (x & 7))) & 1)
                    for (int r = 0; r < n; ++r) {
                        const size_t o = size_t(x) * size_t(n) + size_t(r);
                        first[o >> 3] |= BYTE(0x80 >> (o & 7));
                    }
        }
        // The row just built is repeated n - 1 times, which gives the vertical enlargement.
        for (int r = 1; r < n; ++r) memcpy(first + size_t(r) * size_t(out_bpl), first, size_t(out_bpl));
    }
    for (int i = 0; rects && i < source->rect_count; ++i) {
        const ocr_rect& r = source->rects[i];
        rects[i] = ocr_rect{uint16_t(r.left * n), uint16_t(r.top * n), uint16_t(r.right * n), uint16_t(r.bottom * n)};
    }
    // The stride scales exactly, because a source byte becomes n whole bytes and no padding is
    // added.
    out->resolution_and_stride = OCR_IMAGE_WORD(resolution_of(source) * n, out_bpl);
    out->height = int32_t(out_height);
    out->bits = bits;
    out->start = OCR_POINT(OCR_POINT_X(source->start) * n, OCR_POINT_Y(source->start) * n);
    out->end = OCR_POINT(OCR_POINT_X(source->end) * n, OCR_POINT_Y(source->end) * n);
    out->rects = rects;
    out->rect_count = source->rect_count;
    return 0;
}

void paste_pattern_block(const ocr_image_args* source, const ocr_rect* box, ocr_image_args* destination) {
    const int sbpl = stride_of(source), dbpl = stride_of(destination);
    BYTE* dst = const_cast<BYTE*>(destination->bits);
    for (int y = box->top; y <= box->bottom; ++y) {
        const int sy = y - box->top;
        if (sy >= source->height || y >= destination->height) break;
        // The box is inclusive and its top left corner receives the source's first pixel.
        // Coordinates only grow, so leaving the loop at the first one outside either image is
        // enough.
        for (int x = box->left; x <= box->right; ++x) {
            const int sx = x - box->left;
            if (sx >= 8 * sbpl || x >= 8 * dbpl) break;
            const bool black = (source->bits[size_t(sy) * size_t(sbpl) + size_t(sx >> 3)] >> (7 - (sx & 7))) & 1;
            BYTE& d = dst[size_t(y) * size_t(dbpl) + size_t(x >> 3)];
            // The box may start inside a byte, so one bit is changed and its neighbours are kept:
            // x = 10 is byte 1, mask 0x20. White is written too, which clears the old pixels.
            const BYTE mask = BYTE(0x80 >> (x & 7));
            d = black ? BYTE(d | mask) : BYTE(d & ~mask);
        }
    }
}

