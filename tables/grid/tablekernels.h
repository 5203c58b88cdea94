// Row kernels built twice, for AVX2 and for the baseline instruction set, the better one
// chosen when the library is loaded. Only integer kernels and exact float divisions go
// through it, so both builds give the same values. And the small scanning helpers the
// planes' run filters share.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TABLE_ROW_KERNEL __attribute__((target_clones("avx2", "default"), noinline))
#else
#define TABLE_ROW_KERNEL
#endif

// Grey (306 R + 601 G + 117 B + 512) >> 10 of n pixels of blue, green, red.
void table_grey_row(const uint8_t* bgr, int n, uint8_t* grey);

// The first non-zero byte of p[i .. len - 1] (len when none), eight bytes at a time: the
// planes the filters scan are mostly zero.
inline int table_next_nonzero(const uint8_t* p, int i, int len) {
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (w) return i + __builtin_ctzll(w) / 8;
    }
    while (i < len && !p[i]) ++i;
    return i;
}

// The first byte of p[i .. len - 1] holding one of `bits` (len when none).
inline int table_next_with_bits(const uint8_t* p, int i, int len, uint8_t bits) {
    const uint64_t spread = 0x0101010101010101ull * bits;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        w &= spread;
        if (w) return i + __builtin_ctzll(w) / 8;
    }
    while (i < len && !(p[i] & bits)) ++i;
    return i;
}

// The last non-zero byte of p[0 .. i] (-1 when none).
inline int table_previous_nonzero(const uint8_t* p, int i) {
    for (; i >= 7; i -= 8) {
        uint64_t w;
        memcpy(&w, p + i - 7, 8);
        if (w) return i - __builtin_clzll(w) / 8;
    }
    while (i >= 0 && !p[i]) --i;
    return i;
}

// An 8 x 8 block of bytes transposed in eight 64-bit words: byte c of row r goes to byte r
// of row c, by three rounds of swapping halves, quarters and single bytes between words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words hold their bytes in memory order");
inline void table_transpose_8x8(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride) {
    uint64_t a[8];
    for (int r = 0; r < 8; ++r) memcpy(&a[r], src + r * srcStride, 8);
    for (int i = 0; i < 4; ++i) {
        const uint64_t t = ((a[i] >> 32) ^ a[i + 4]) & 0x00000000FFFFFFFFull;
        a[i] ^= t << 32;
        a[i + 4] ^= t;
    }
    for (int i = 0; i < 8; i += (i & 1) ? 3 : 1) {  // 0, 1, 4, 5
        const uint64_t t = ((a[i] >> 16) ^ a[i + 2]) & 0x0000FFFF0000FFFFull;
        a[i] ^= t << 16;
        a[i + 2] ^= t;
    }
    for (int i = 0; i < 8; i += 2) {
        const uint64_t t = ((a[i] >> 8) ^ a[i + 1]) & 0x00FF00FF00FF00FFull;
        a[i] ^= t << 8;
        a[i + 1] ^= t;
    }
    for (int c = 0; c < 8; ++c) memcpy(dst + c * dstStride, &a[c], 8);
}

// dst[x * dstStride + y] = src[y * srcStride + x] for the columns x < width and rows
// y < height: the columns of a plane become rows, which the filters scan along.
inline void table_transpose_bytes(const uint8_t* src, ptrdiff_t srcStride, int width, int height, uint8_t* dst,
                                  ptrdiff_t dstStride) {
    const int w8 = width & ~7, h8 = height & ~7;
    // Blocks of eight rows, each row of blocks across the whole width.
    for (int y = 0; y < h8; y += 8)
        for (int x = 0; x < w8; x += 8) table_transpose_8x8(src + y * srcStride + x, srcStride, dst + x * dstStride + y, dstStride);
    // The last columns and rows that fill no block.
    for (int y = 0; y < height; ++y) {
        const int x0 = y < h8 ? w8 : 0;
        for (int x = x0; x < width; ++x) dst[x * dstStride + y] = src[y * srcStride + x];
    }
}
