// Import of a 1-bit raster described by a plain descriptor, optionally stored in
// byte-swapped 16-bit words.
#include "imp_internal.h"

namespace {

inline size_t need_w(LONG w) { return imp::row_bytes(w, 1); }

void swap_block(BYTE* __restrict d, const BYTE* __restrict s) {
    for (size_t i = 0; i < imp::kBlock; i += 2) {
        d[i] = s[i + 1];
        d[i + 1] = s[i];
    }
}

// d[2i] = s[2i + 1], d[2i + 1] = s[2i] for `pairs` pairs.
void swap_pairs(BYTE* d, const BYTE* s, size_t pairs) {
    const size_t n = pairs * 2;
    size_t i = 0;
    for (; i + imp::kBlock <= n; i += imp::kBlock) swap_block(d + i, s + i);
    for (; i < n; i += 2) {
        d[i] = s[i + 1];
        d[i + 1] = s[i];
    }
}

}  // namespace

CImpImage& CImpImage::Convert(const IMP_IMAGE* src, int swap, const RECT* rect) {
    if (!src || !src->img || src->width <= 0 || src->height <= 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // The source is read only inside its rows: rows shorter than the width are refused.
    const size_t need = imp::row_bytes(src->width, 1);
    if (src->xbyte <= 0 || (size_t)src->xbyte < need) IMP_RAISE(IMP_ERR_INVALID_ARG);
    RECT r;
    if (checkRect(src, rect, &r) != 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const LONG w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    const bool whole = w == src->width && h == src->height;
    const size_t srcRow = (size_t)src->xbyte;

    CImpImage out;
    // Every byte of each row is written below.
    out.create_buffer(w, h, src->xres, src->yres, 1, false);
    const size_t dstRow = (size_t)out.xbyte;
    if (whole && !swap) {
        for (LONG y = 0; y < h; y++) {
            BYTE* d = out.lp(y);
            std::memcpy(d, src->img + (size_t)y * srcRow, need);
            std::memset(d + need, 0, dstRow - need);
        }
    } else if (whole) {
        const size_t pairs = (need + 1) / 2;
        // Pairs whose both bytes lie inside the source row.
        const size_t inside = srcRow / 2 < pairs ? srcRow / 2 : pairs;
        for (LONG y = 0; y < h; y++) {
            const BYTE* s = src->img + (size_t)y * srcRow;
            BYTE* d = out.lp(y);
            swap_pairs(d, s, inside);
            for (size_t i = inside; i < pairs; i++) {
                d[2 * i] = 2 * i + 1 < srcRow ? s[2 * i + 1] : (BYTE)0;
                d[2 * i + 1] = s[2 * i];
            }
            std::memset(d + 2 * pairs, 0, dstRow - 2 * pairs);
        }
    } else if (!swap) {
        for (LONG y = 0; y < h; y++) {
            BYTE* d = out.lp(y);
            imp::extract_bits(d, src->img + (size_t)(r.top + y) * srcRow, r.left, w);
            std::memset(d + need_w(w), 0, dstRow - need_w(w));
        }
    } else {
        // The source bytes in pixel order (pairs exchanged) for the columns of the rectangle.
        const LONG b0 = r.left >> 3, b1 = r.right >> 3;
        const size_t span = (size_t)(b1 - b0 + 1);
        BYTE* logical = static_cast<BYTE*>(imp::work_alloc(span));
        ImpAutoRelease guard(std::free, logical);
        for (LONG y = 0; y < h; y++) {
            const BYTE* s = src->img + (size_t)(r.top + y) * srcRow;
            for (size_t k = 0; k < span; k++) {
                size_t j = ((size_t)b0 + k) ^ 1;
                logical[k] = j < srcRow ? s[j] : (BYTE)0;
            }
            BYTE* d = out.lp(y);
            imp::extract_bits(d, logical, r.left & 7, w);
            std::memset(d + need_w(w), 0, dstRow - need_w(w));
        }
    }
    Set(out);
    return *this;
}
