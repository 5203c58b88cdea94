// Byte-plane helpers of the ruled-line stages: the transposition that turns a plane's
// columns into rows, and scans that skip the zero bytes of the mostly empty planes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tablekernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// dst[x * dstStride + y] = src[y * srcStride + x] for x < width, y < height, as
// table_transpose_bytes; blocks of 16 x 16 bytes with SSE2, and an all-zero block (most of
// these planes) is written as zeros without being shuffled.
inline void keisen_transpose_bytes(const uint8_t* src, ptrdiff_t srcStride, int width, int height, uint8_t* dst,
                                   ptrdiff_t dstStride) {
#if defined(__SSE2__)
    const int w16 = width & ~15, h16 = height & ~15;
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < h16; y += 16) {
        for (int x = 0; x < w16; x += 16) {
            const uint8_t* s = src + y * srcStride + x;
            uint8_t* d = dst + x * dstStride + y;
            __m128i a[16];
            __m128i any = zero;
            for (int i = 0; i < 16; ++i) {
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * srcStride));
                any = _mm_or_si128(any, a[i]);
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) {
                for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * dstStride), zero);
                continue;
            }
            // Pairs of rows interleaved byte by byte, then in pairs, fours and eights: each
            // round doubles the run of one column's bytes.
            __m128i b[16], c[16];
            for (int i = 0; i < 8; ++i) {
                b[2 * i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);      // columns 0-7, rows 2i, 2i+1
                b[2 * i + 1] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);  // columns 8-15
            }
            for (int g = 0; g < 4; ++g) {
                c[4 * g] = _mm_unpacklo_epi16(b[4 * g], b[4 * g + 2]);          // columns 0-3, rows 4g .. 4g+3
                c[4 * g + 1] = _mm_unpackhi_epi16(b[4 * g], b[4 * g + 2]);      // columns 4-7
                c[4 * g + 2] = _mm_unpacklo_epi16(b[4 * g + 1], b[4 * g + 3]);  // columns 8-11
                c[4 * g + 3] = _mm_unpackhi_epi16(b[4 * g + 1], b[4 * g + 3]);  // columns 12-15
            }
            for (int h = 0; h < 2; ++h)
                for (int k = 0; k < 4; ++k) {
                    // Columns 4k .. 4k+3 of rows 8h .. 8h+7, two columns to a register.
                    b[8 * h + 2 * k] = _mm_unpacklo_epi32(c[8 * h + k], c[8 * h + 4 + k]);
                    b[8 * h + 2 * k + 1] = _mm_unpackhi_epi32(c[8 * h + k], c[8 * h + 4 + k]);
                }
            for (int m = 0; m < 8; ++m) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (2 * m) * dstStride), _mm_unpacklo_epi64(b[m], b[8 + m]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (2 * m + 1) * dstStride),
                                 _mm_unpackhi_epi64(b[m], b[8 + m]));
            }
        }
    }
    // The columns right of the blocks (all rows), then the rows below them.
    if (w16 < width) table_transpose_bytes(src + w16, srcStride, width - w16, height, dst + w16 * dstStride, dstStride);
    if (h16 < height && w16 > 0)
        table_transpose_bytes(src + h16 * srcStride, srcStride, w16, height - h16, dst + h16, dstStride);
#else
    table_transpose_bytes(src, srcStride, width, height, dst, dstStride);
#endif
}

// Whether one of the 64 bytes at p holds one of the bits of `spread` (a byte repeated).
inline bool keisen_any64(const uint8_t* p, uint64_t spread) {
#if defined(__SSE2__)
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                     _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    const __m128i hit = _mm_and_si128(any, _mm_set1_epi64x(static_cast<long long>(spread)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(hit, _mm_setzero_si128())) != 0xFFFF;
#else
    uint64_t w[8];
    memcpy(w, p, 64);
    return ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & spread) != 0;
#endif
}

// The first non-zero byte of p[i .. len - 1] (len when none), as table_next_nonzero, 64
// bytes to a step across the long empty stretches.
inline int keisen_next_nonzero(const uint8_t* p, int i, int len) {
    for (; i + 64 <= len; i += 64)
        if (keisen_any64(p + i, ~0ull)) break;
    return table_next_nonzero(p, i, len);
}

// The first byte of p[i .. len - 1] holding one of `bits` (len when none), likewise.
inline int keisen_next_with_bits(const uint8_t* p, int i, int len, uint8_t bits) {
    const uint64_t spread = 0x0101010101010101ull * bits;
    for (; i + 64 <= len; i += 64)
        if (keisen_any64(p + i, spread)) break;
    return table_next_with_bits(p, i, len, bits);
}

// The end of the run of bytes equal to v from j (the first index past it, len at most),
// 32 bytes to a step along long runs, then eight.
inline int keisen_run_end(const uint8_t* p, int j, int len, uint8_t v) {
    const uint64_t pattern = 0x0101010101010101ull * v;
    for (; j + 32 <= len; j += 32) {
        uint64_t w[4];
        memcpy(w, p + j, 32);
        if ((w[0] ^ pattern) | (w[1] ^ pattern) | (w[2] ^ pattern) | (w[3] ^ pattern)) break;
    }
    for (; j + 8 <= len; j += 8) {
        uint64_t w;
        memcpy(&w, p + j, 8);
        w ^= pattern;
        if (w) return j + __builtin_ctzll(w) / 8;
    }
    while (j < len && p[j] == v) ++j;
    return j;
}
