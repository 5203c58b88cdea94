/*
 * Cuts a selection out of a 24-bit or a 1-bit page into a new buffer with margins, and clamps
 * table coordinates to the part inside such margins. Both cutters set the output pointer to null,
 * check the sizes in 64 bits, allocate a white buffer and copy only the overlap of selection and
 * page. The pointer is set again only at the end, so a return of 1 leaves it null, and the caller
 * owns the pixels after a 0.
 */
#include "cutoutselection.h"

#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"

namespace {

// Rows are padded to four bytes: 5 pixels take 15 bytes and are stored in 16.
size_t stride24(int64_t width) { return size_t((width * 3 + 3) / 4 * 4); }

// The upper bound is applied last and wins if the two bounds cross.
void clamp(int16_t& v, int lo, int hi) {
    if (v < lo) v = int16_t(lo);
    if (v > hi) v = int16_t(hi);
}
// Takes a pointer to the first of four adjacent 16-bit values in the order x1, y1, x2, y2; callers
// pass the address of a record's x1, so those fields must stay together and in this order.
void clamp_box(int16_t* b, int x1, int y1, int x2, int y2) {
    clamp(b[0], x1, x2);
    clamp(b[1], y1, y2);
    clamp(b[2], x1, x2);
    clamp(b[3], y1, y2);
}

}  // namespace

int cutoutcolorimginselectionarea2_cut_out(const BITMAPINFOHEADER* source, const BYTE* source_pixels,
                                           cutout_header_block* out, BYTE** pixels, uint32_t x1, uint32_t y1,
                                           uint32_t x2, uint32_t y2, int v, int l, int r, int row_order) {
    *pixels = nullptr;
    // Reads one word beyond the bitmap header, so the source must be followed by at least four
    // readable bytes.
    memcpy(out, source, sizeof *out);
    const int64_t sw = source->biWidth, sh = source->biHeight < 0 ? -int64_t(source->biHeight) : source->biHeight;
    // In this case the margins are ignored and the size stays that of the source.
    const bool whole = !x1 && !y1 && !x2 && !y2;
    if (!whole && (x1 > x2 || y1 > y2)) return 1;
    // Both ends count: 10 to 19 with margins of 4 gives 18 columns. The sum is widened first so
    // that large unsigned coordinates cannot wrap.
    const int64_t w = whole ? sw : int64_t(l) + (int64_t(x2) - x1 + 1) + r;
    const int64_t h = whole ? sh : (int64_t(y2) - y1 + 1) + 2 * int64_t(v);
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 1;
    const size_t stride = stride24(w);
    if (size_t(h) > size_t(-1) / stride) return 1;
    BYTE* p = static_cast<BYTE*>(ocr_mem_malloc(stride * size_t(h), OCR_MEM_HERE));
    if (!p) return 1;
    memset(p, 0xFF, stride * size_t(h));
    // The height is stored positive even when the source's was negative, although the new rows run
    // from the top down.
    out->header.biWidth = LONG(w);
    out->header.biHeight = LONG(h);
    out->header.biSizeImage = DWORD(stride * size_t(h));
    const size_t source_stride = stride24(sw);
    // Maps a row counted from the top to its stored place: in a bottom-up source of 100 rows, row
    // 0 is stored row 99.
    auto source_row = [&](int64_t y) { return source_pixels + size_t(row_order ? y : sh - 1 - y) * source_stride; };
    if (whole) {
        for (int64_t y = 0; y < h; ++y) memcpy(p + size_t(y) * stride, source_row(y), size_t(sw) * 3);
    } else {
        // Only what lies inside the source is copied; the rest stays white.
        const int64_t cx2 = std::min<int64_t>(x2, sw - 1), cy2 = std::min<int64_t>(y2, sh - 1);
        // A selection that starts below the last row or right of the last column copies nothing
        // and leaves a white cut-out.
        for (int64_t y = y1; y <= cy2; ++y)
            if (x1 <= cx2)
                memcpy(p + size_t(v + y - y1) * stride + size_t(l) * 3, source_row(y) + size_t(x1) * 3,
                       size_t(cx2 - x1 + 1) * 3);
    }
    *pixels = p;
    return 0;
}

int cutoutbinimginselectionarea_cut_out(const BYTE* bits, int width, int height, BYTE** out, int* out_width,
                                        int* out_height, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, int v,
                                        int l, int r) {
    *out = nullptr;
    if (x1 > x2 || y1 > y2 || width <= 0 || height <= 0) return 1;
    // 10 to 19 with margins of 4 gives 18, rounded up to 24. The copy starts at the left and top
    // margins, so the extra columns and rows fall at the right and bottom.
    const int64_t w = (int64_t(x2) - x1 + 1 + l + r + 7) / 8 * 8;
    const int64_t h = (int64_t(y2) - y1 + 1 + 2 * int64_t(v) + 7) / 8 * 8;
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 1;
    const size_t stride = size_t(w / 8);
    if (size_t(h) > size_t(-1) / stride) return 1;
    BYTE* p = static_cast<BYTE*>(ocr_mem_calloc(size_t(h), stride, OCR_MEM_HERE));
    if (!p) return 1;
    const size_t source_stride = (size_t(width) + 7) / 8;
    const int64_t cx2 = std::min<int64_t>(x2, width - 1), cy2 = std::min<int64_t>(y2, height - 1);
    for (int64_t y = y1; y <= cy2; ++y) {
        const BYTE* s = bits + size_t(y) * source_stride;
        BYTE* d = p + size_t(v + y - y1) * stride;
        for (int64_t x = x1; x <= cx2; ++x)
            if ((s[x >> 3] >> (7 - (x & 7))) & 1) {
                // Source and target bits seldom line up, hence the copy by single bits: with x1 =
                // 10 and a margin of 4, column 12 lands on bit 6 of byte 0.
                const int64_t X = l + x - x1;
                d[X >> 3] |= BYTE(0x80 >> (X & 7));
            }
    }
    *out = p;
    *out_width = int(w);
    *out_height = int(h);
    return 0;
}

// With a margin of 8 and a padded width of 200, x values are held to 8 through 191. A list whose
// pointer is null is skipped whatever its count says.
int cutoutbinimginselectionarea_clip_cells(HYOU* tables, int count, int x1, int y1, int x2, int y2) {
    const int hx = x2 - x1 - 1, hy = y2 - y1 - 1;
    for (int t = 0; tables && t < count; ++t) {
        HYOU& h = tables[t];
        for (int c = 0; h.cells && c < h.cellCount; ++c) {
            clamp_box(&h.cells[c].x1, x1, y1, hx, hy);
            for (int i = 0; h.cells[c].items && i < h.cells[c].itemCount; ++i)
                clamp_box(&h.cells[c].items[i].x1, x1, y1, hx, hy);
        }
        for (int i = 0; h.hlines && i < h.hlineCount; ++i) clamp_box(&h.hlines[i].x1, x1, y1, hx, hy);
        for (int i = 0; h.vlines && i < h.vlineCount; ++i) clamp_box(&h.vlines[i].x1, x1, y1, hx, hy);
        for (int i = 0; h.frames && i < h.frameCount; ++i) {
            HYOUFRAME& f = h.frames[i];
            clamp_box(&f.x1, x1, y1, hx, hy);
            // The four side boxes are clamped on their own, not derived from the frame's box.
            clamp_box(f.top, x1, y1, hx, hy);
            clamp_box(f.right, x1, y1, hx, hy);
            clamp_box(f.bottom, x1, y1, hx, hy);
            clamp_box(f.left, x1, y1, hx, hy);
        }
    }
    return 0;
}
