// Reduction by whole factors: block rules for 1-bit pages that keep thin strokes, count
// pixels or keep two-pixel gaps, and halving of grey and colour pages.
#include <memory>

#include "imp_clones.h"
#include "imp_internal.h"

namespace {

// Output pixel j is the OR of pixels 2j and 2j+1 of the 32-pixel word: 16 pixels.
inline uint32_t pairs_of(uint32_t v) {
    uint32_t x = (v | (v >> 1)) & 0x55555555u;
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0F0F0F0Fu;
    x = (x | (x >> 4)) & 0x00FF00FFu;
    return (x | (x >> 8)) & 0x0000FFFFu;
}

// Output pixel j is the OR of pixels 4j .. 4j+3 of the word: 8 pixels.
inline uint32_t quads_of(uint32_t v) {
    uint32_t x = (v | (v >> 1) | (v >> 2) | (v >> 3)) & 0x11111111u;
    x = (x | (x >> 3)) & 0x03030303u;
    x = (x | (x >> 6)) & 0x000F000Fu;
    return (x | (x >> 12)) & 0x000000FFu;
}

// Where pixels p .. p+4 (p odd, 1 to 27) read black, black, white, white, black, the white
// pair is moved one pixel left (black, white, white, black, black), so that it falls on
// one output pair. Two matching windows never change the same pixel, so all are applied
// at once from the original word.
inline uint32_t keep_gaps(uint32_t o) {
    const uint32_t m = o & (o << 1) & ~(o << 2) & ~(o << 3) & (o << 4) & 0x55555550u;
    return (o & ~(m >> 1)) | (m >> 3);
}

// Clears the pixels from `width` on in the last byte of a 1-bit row.
inline void clear_tail(BYTE* row, LONG width) {
    if (width & 7) row[width >> 3] &= (BYTE)(0xFF << (8 - (width & 7)));
}

// Two words at once: the rule keeps to each 32-pixel half.
inline uint64_t keep_gaps64(uint64_t o) {
    const uint64_t m = o & (o << 1) & ~(o << 2) & ~(o << 3) & (o << 4) & 0x5555555055555550ull;
    return (o & ~(m >> 1)) | (m >> 3);
}

inline uint32_t pairs_of64(uint64_t v) {
    uint64_t x = (v | (v >> 1)) & 0x5555555555555555ull;
    x = (x | (x >> 1)) & 0x3333333333333333ull;
    x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return (uint32_t)((x | (x >> 16)) & 0xFFFFFFFFull);
}

void reduce_bits_2(const CImpImage& src, CImpImage& out, LONG s) {
    const size_t words = ((size_t)out.width + 15) / 16;  // source words that hold pixels
    for (LONG i = 0; i < out.height; i++) {
        const BYTE* a = src.lp(2 * i);
        const BYTE* b = src.lp(2 * i + 1);
        BYTE* d = out.lp(i);
        size_t k = 0;
        for (; k + 2 <= words; k += 2) {
            uint64_t va = imp::load_be64(a + 4 * k), vb = imp::load_be64(b + 4 * k);
            if (s) {
                va = keep_gaps64(va);
                vb = keep_gaps64(vb);
            }
            imp::store_be32(d + 2 * k, pairs_of64(va | vb));
        }
        for (; k < words; k++) {
            uint32_t va = imp::load_be32(a + 4 * k), vb = imp::load_be32(b + 4 * k);
            if (s) {
                va = keep_gaps(va);
                vb = keep_gaps(vb);
            }
            const uint32_t p = pairs_of(va | vb);
            d[2 * k] = (BYTE)(p >> 8);
            d[2 * k + 1] = (BYTE)p;
        }
        // The last word may have held pixels of a partial block or padding.
        const size_t used = ((size_t)out.width + 7) / 8;
        std::memset(d + used, 0, 2 * words - used);
        clear_tail(d, out.width);
    }
}

void reduce_bits_4(const CImpImage& src, CImpImage& out) {
    const size_t words = ((size_t)out.width + 7) / 8;
    for (LONG i = 0; i < out.height; i++) {
        const BYTE* r0 = src.lp(4 * i);
        const BYTE* r1 = src.lp(4 * i + 1);
        const BYTE* r2 = src.lp(4 * i + 2);
        const BYTE* r3 = src.lp(4 * i + 3);
        BYTE* d = out.lp(i);
        for (size_t k = 0; k < words; k++) {
            const uint32_t v = imp::load_be32(r0 + 4 * k) | imp::load_be32(r1 + 4 * k) | imp::load_be32(r2 + 4 * k) |
                               imp::load_be32(r3 + 4 * k);
            d[k] = (BYTE)quads_of(v);
        }
        clear_tail(d, out.width);
    }
}

// Black pixels among pixels x0 .. x1 (at most 20, inside the row) of a 1-bit row.
inline unsigned count_span(const BYTE* row, LONG x0, LONG x1) {
    const LONG b0 = x0 >> 3, b1 = x1 >> 3;
    uint32_t v = 0;
    for (LONG b = b0; b <= b1; b++) v = (v << 8) | row[b];
    const unsigned bits = (unsigned)(b1 - b0 + 1) * 8;
    const unsigned lead = (unsigned)(x0 & 7), trail = 7 - (unsigned)(x1 & 7);
    v &= (bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1)) >> lead;
    v >>= trail;
    return (unsigned)__builtin_popcount(v);
}

void reduce_bits_4_counted(const CImpImage& src, CImpImage& out, LONG s, LONG c) {
    for (LONG i = 0; i < out.height; i++) {
        const LONG y0 = 4 * i - c < 0 ? 0 : 4 * i - c;
        const LONG y1 = 4 * i + 3 + c > src.height - 1 ? src.height - 1 : 4 * i + 3 + c;
        BYTE* d = out.lp(i);
        for (LONG j = 0; j < out.width; j++) {
            const LONG x0 = 4 * j - c < 0 ? 0 : 4 * j - c;
            const LONG x1 = 4 * j + 3 + c > src.width - 1 ? src.width - 1 : 4 * j + 3 + c;
            int64_t count = 0;
            for (LONG y = y0; y <= y1 && count < s; y++) count += count_span(src.lp(y), x0, x1);
            if (count >= s) d[j >> 3] |= (BYTE)(0x80 >> (j & 7));
        }
    }
}

void reduce_bits_8(const CImpImage& src, CImpImage& out, LONG s) {
    for (LONG i = 0; i < out.height; i++) {
        const BYTE* r = src.lp(8 * i);
        BYTE* d = out.lp(i);
        for (LONG j = 0; j < out.width; j++) {
            int count = 0;
            for (int k = 0; k < 8; k++) count += CImpImage::BIT_NUMBER[r[(size_t)k * src.xbyte + j]];
            if (count >= s) d[j >> 3] |= (BYTE)(0x80 >> (j & 7));
        }
    }
}

IMP_ROW_KERNEL void mean_row_8(BYTE* __restrict d, const BYTE* __restrict a, const BYTE* __restrict b, size_t n) {
    for (size_t x = 0; x < n; x++) d[x] = (BYTE)((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2u) >> 2);
}

IMP_ROW_KERNEL void mean_row_24(BYTE* __restrict d, const BYTE* __restrict a, const BYTE* __restrict b, size_t n) {
    for (size_t x = 0; x < n; x++)
        for (size_t c = 0; c < 3; c++)
            d[3 * x + c] = (BYTE)((a[6 * x + c] + a[6 * x + 3 + c] + b[6 * x + c] + b[6 * x + 3 + c] + 2u) >> 2);
}

IMP_ROW_KERNEL void corner_row_8(BYTE* __restrict d, const BYTE* __restrict a, size_t n) {
    for (size_t x = 0; x < n; x++) d[x] = a[2 * x];
}

IMP_ROW_KERNEL void corner_row_24(BYTE* __restrict d, const BYTE* __restrict a, size_t n) {
    for (size_t x = 0; x < n; x++)
        for (size_t c = 0; c < 3; c++) d[3 * x + c] = a[6 * x + c];
}

}  // namespace

CImpImage& CImpImage::Reduce(int factor, LONG s, LONG c) {
    if (!img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (factor == 1) return *this;
    if (!valid_bitcnt(m_bitcnt)) IMP_RAISE(IMP_ERR_MISSING);
    const bool known = m_bitcnt == 1 ? factor == 2 || factor == 4 || factor == 8 : factor == 2;
    if (!known) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // Three bytes of a row hold the widest counted window.
    if (m_bitcnt == 1 && factor == 4 && s != 0 && (c < 0 || c > 8)) IMP_RAISE(IMP_ERR_INVALID_ARG);

    const LONG rx = (LONG)(((int64_t)xres + factor / 2) / factor), ry = (LONG)(((int64_t)yres + factor / 2) / factor);
    CImpImage out(width / factor, height / factor, rx, ry, m_bitcnt);
    if (m_bitcnt == 1) {
        if (factor == 2)
            reduce_bits_2(*this, out, s);
        else if (factor == 4 && s == 0)
            reduce_bits_4(*this, out);
        else if (factor == 4)
            reduce_bits_4_counted(*this, out, s, c);
        else
            reduce_bits_8(*this, out, s);
    } else {
        const size_t n = (size_t)out.width;
        for (LONG i = 0; i < out.height; i++) {
            const BYTE* a = lp(2 * i);
            const BYTE* b = lp(2 * i + 1);
            BYTE* d = out.lp(i);
            if (m_bitcnt == 8)
                s ? corner_row_8(d, a, n) : mean_row_8(d, a, b, n);
            else
                s ? corner_row_24(d, a, n) : mean_row_24(d, a, b, n);
        }
    }
    Set(out);
    return *this;
}
