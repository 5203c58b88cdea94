// Helpers shared by the binarization and filter sources: raising with the source's own
// name, the worker count, deep copies and 1-bit row packing.
#pragma once

#include <cstdint>

#include "ImpBinarize.h"
#include "ImpUtil.h"
#include "imp_internal.h"
#include "imp_workers.h"

#define BIN_RAISE(file, code) throw CImpException((LONG)(code), file, __LINE__)

namespace binimpl {

// The worker count of a row-parallel step over `rows` rows of `pixels` pixels, each
// costing about `weight` work units (imp::workers_for).
inline int workers_for(LONG rows, int64_t pixels, int weight) { return imp::workers_for(rows, pixels, weight); }

// A private copy of the whole image at its own depth.
inline CImpImage deep_copy(const CImpImage& src) { return src.Copy(nullptr, src.bpp()); }

// A blank image of the source's size and resolutions (1-bit white; 8/24-bit 255).
inline CImpImage blank_like(const CImpImage& src, int bpp) {
    CImpImage out;
    out.Create(src.width, src.height, src.xres, src.yres, bpp);
    return out;
}

// Packs n flags (0 or 1) into bits, most significant first: exactly (n + 7) / 8 bytes.
inline void pack_bits(const BYTE* __restrict flags, LONG n, BYTE* __restrict out) {
    const LONG whole = n / 8;
    for (LONG i = 0; i < whole; i++) {
        const BYTE* f = flags + (size_t)i * 8;
        out[i] = (BYTE)((f[0] << 7) | (f[1] << 6) | (f[2] << 5) | (f[3] << 4) | (f[4] << 3) | (f[5] << 2) |
                        (f[6] << 1) | f[7]);
    }
    if (n % 8) {
        BYTE b = 0;
        for (LONG k = 0; k < n % 8; k++) b |= (BYTE)(flags[(size_t)whole * 8 + k] << (7 - k));
        out[whole] = b;
    }
}

inline bool bit_at(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void set_bit(BYTE* row, LONG x) { row[x >> 3] |= (BYTE)(0x80 >> (x & 7)); }
inline void clear_bit(BYTE* row, LONG x) { row[x >> 3] &= (BYTE)~(0x80 >> (x & 7)); }

// Border of width b copied from src into dst (both 8-bit, one size).
void copy_edge_image(CImpImage* dst, const CImpImage& src, int b);

}  // namespace binimpl
