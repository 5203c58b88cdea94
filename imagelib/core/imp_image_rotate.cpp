// Upside-down flips in place and turns by quarter turns into a new buffer: 32 x 32 bit
// transposes for 1-bit pages, 8 x 8 byte transposes for grey pages.
#include <initializer_list>

#include "imp_internal.h"

namespace {

// ---------------------------------------------------------------------------------------
// Transposes

// Word i holds row i, column k at bit 31 - k; afterwards word k holds column k, row i at
// bit 31 - i.
inline void transpose32(uint32_t* a) {
    uint32_t m = 0x0000FFFFu;
    for (unsigned j = 16; j != 0; j >>= 1, m ^= m << j) {
        for (unsigned k = 0; k < 32; k = (k + j + 1) & ~j) {
            const uint32_t t = (a[k] ^ (a[k + j] >> j)) & m;
            a[k] ^= t;
            a[k + j] ^= t << j;
        }
    }
}

// Eight rows of eight bytes (byte c of row r at bits 8c of a[r]) become eight columns.
inline void transpose8x8(uint64_t* a) {
    for (int r = 0; r < 8; r += 2) {
        const uint64_t t = ((a[r] >> 8) ^ a[r + 1]) & 0x00FF00FF00FF00FFull;
        a[r + 1] ^= t;
        a[r] ^= t << 8;
    }
    for (int r : {0, 1, 4, 5}) {
        const uint64_t t = ((a[r] >> 16) ^ a[r + 2]) & 0x0000FFFF0000FFFFull;
        a[r + 2] ^= t;
        a[r] ^= t << 16;
    }
    for (int r = 0; r < 4; r++) {
        const uint64_t t = ((a[r] >> 32) ^ a[r + 4]) & 0x00000000FFFFFFFFull;
        a[r + 4] ^= t;
        a[r] ^= t << 32;
    }
}

inline uint64_t load_le64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
inline void store_le64(BYTE* p, uint64_t v) {
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

// Each byte with its bits in reverse order.
struct ReverseTable {
    BYTE v[256];
    ReverseTable() {
        for (unsigned b = 0; b < 256; b++) {
            unsigned r = 0;
            for (unsigned i = 0; i < 8; i++)
                if (b & (1u << i)) r |= 0x80u >> i;
            v[b] = (BYTE)r;
        }
    }
};
const ReverseTable kReverse;

inline uint32_t reverse32(uint32_t v) {
    return (uint32_t)kReverse.v[v & 0xFF] << 24 | (uint32_t)kReverse.v[(v >> 8) & 0xFF] << 16 |
           (uint32_t)kReverse.v[(v >> 16) & 0xFF] << 8 | kReverse.v[v >> 24];
}

// ---------------------------------------------------------------------------------------
// Turns by depth. dst has its final size; W x H is the source.

void quarter_bits(const CImpImage& src, CImpImage& dst, int r) {
    const LONG W = src.width, H = src.height;
    const LONG blocks = (H + 31) / 32, words = (W + 31) / 32;
    uint32_t a[32];
    for (LONG b = 0; b < blocks; b++) {
        for (LONG w = 0; w < words; w++) {
            // r = 1 takes the rows from the bottom, so that the bottom row lands in the first
            // bit of the destination word; r = 3 takes them from the top.
            uint32_t any = 0;
            for (LONG i = 0; i < 32; i++) {
                const LONG y = r == 1 ? H - 1 - 32 * b - i : 32 * b + i;
                a[i] = y >= 0 && y < H ? imp::load_be32(src.lp(y) + 4 * w) : 0u;
                any |= a[i];
            }
            if (!any) continue;
            transpose32(a);
            for (LONG k = 0; k < 32; k++) {
                const LONG x = 32 * w + k;
                if (x >= W) break;
                if (!a[k]) continue;
                const LONG row = r == 1 ? x : W - 1 - x;
                imp::store_be32(dst.lp(row) + 4 * b, a[k]);
            }
        }
    }
}

void half_bits(const CImpImage& src, CImpImage& dst) {
    const LONG W = src.width, H = src.height;
    const LONG words = (W + 31) / 32;
    const unsigned sh = (32u - (unsigned)(W & 31)) & 31u;
    for (LONG y = 0; y < H; y++) {
        const BYTE* s = src.lp(y);
        BYTE* d = dst.lp(H - 1 - y);
        // Word k of the reversed row is the reversed source word words-1-k; the shift
        // brings the row's last pixel to bit 0.
        uint32_t cur = reverse32(imp::load_be32(s + 4 * (words - 1)));
        for (LONG k = 0; k < words; k++) {
            const uint32_t next = k + 1 < words ? reverse32(imp::load_be32(s + 4 * (words - 2 - k))) : 0u;
            const uint32_t v = sh ? (cur << sh) | (next >> (32 - sh)) : cur;
            imp::store_be32(d + 4 * k, v);
            cur = next;
        }
    }
}

void quarter_grey(const CImpImage& src, CImpImage& dst, int r) {
    const LONG W = src.width, H = src.height;
    const LONG W8 = W & ~7, H8 = H & ~7;
    uint64_t a[8];
    for (LONG y0 = 0; y0 < H8; y0 += 8) {
        for (LONG x0 = 0; x0 < W8; x0 += 8) {
            // r = 1 reads the block's rows bottom-up so that each transposed row is in
            // destination order.
            for (int i = 0; i < 8; i++) a[i] = load_le64(src.lp(r == 1 ? y0 + 7 - i : y0 + i) + x0);
            transpose8x8(a);
            for (int c = 0; c < 8; c++) {
                const LONG x = x0 + c;
                if (r == 1)
                    store_le64(dst.lp(x) + (H - 8 - y0), a[c]);
                else
                    store_le64(dst.lp(W - 1 - x) + y0, a[c]);
            }
        }
    }
    // The right and bottom strips that do not fill a block.
    auto one = [&](LONG x, LONG y) {
        if (r == 1)
            dst.lp(x)[H - 1 - y] = src.lp(y)[x];
        else
            dst.lp(W - 1 - x)[y] = src.lp(y)[x];
    };
    for (LONG y = 0; y < H8; y++)
        for (LONG x = W8; x < W; x++) one(x, y);
    for (LONG y = H8; y < H; y++)
        for (LONG x = 0; x < W; x++) one(x, y);
}

void quarter_colour(const CImpImage& src, CImpImage& dst, int r) {
    const LONG W = src.width, H = src.height;
    const LONG T = 8;
    // Pixels move as 4-byte words whose fourth byte the next pixel of the destination row
    // overwrites: destination rows are filled left to right, and the last pixel of a
    // source or destination row moves as 3 bytes.
    const bool wideSrc = src.xbyte >= 3 * W + 1;
    auto move = [&](BYTE* d, const BYTE* s, bool lastSrc, bool lastDst) {
        if (lastDst || (lastSrc && !wideSrc)) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        } else {
            std::memcpy(d, s, 4);
        }
    };
    const LONG tiles = (H + T - 1) / T;
    for (LONG t = 0; t < tiles; t++) {
        // r = 1 fills destination columns H-1-y: rows of tiles from the bottom, rows of a
        // tile from its last.
        const LONG y0 = r == 1 ? (tiles - 1 - t) * T : t * T;
        const LONG y1 = y0 + T < H ? y0 + T : H;
        for (LONG x0 = 0; x0 < W; x0 += T) {
            const LONG x1 = x0 + T < W ? x0 + T : W;
            for (LONG x = x0; x < x1; x++) {
                const bool lastSrc = x == W - 1;
                if (r == 1) {
                    BYTE* d = dst.lp(x);
                    for (LONG y = y1 - 1; y >= y0; y--)
                        move(d + (size_t)(H - 1 - y) * 3, src.lp(y) + (size_t)x * 3, lastSrc, y == 0);
                } else {
                    BYTE* d = dst.lp(W - 1 - x);
                    for (LONG y = y0; y < y1; y++) move(d + (size_t)y * 3, src.lp(y) + (size_t)x * 3, lastSrc, y == H - 1);
                }
            }
        }
    }
}

void half_grey(const CImpImage& src, CImpImage& dst) {
    const LONG W = src.width, H = src.height;
    const size_t px = (size_t)src.bpp() / 8;
    for (LONG y = 0; y < H; y++) {
        const BYTE* s = src.lp(y);
        BYTE* d = dst.lp(H - 1 - y);
        if (px == 1) {
            LONG x = 0;
            for (; x + 8 <= W; x += 8) store_le64(d + (W - 8 - x), __builtin_bswap64(load_le64(s + x)));
            for (; x < W; x++) d[W - 1 - x] = s[x];
        } else {
            for (LONG x = 0; x < W; x++) std::memcpy(d + (size_t)(W - 1 - x) * px, s + (size_t)x * px, px);
        }
    }
}

}  // namespace

CImpImage& CImpImage::Reverse(int mode) {
    if (!img || mode != 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    StandAlone(this);
    const size_t n = (size_t)xbyte;
    for (LONG y = 0; y < height / 2; y++) {
        BYTE* __restrict a = lp(y);
        BYTE* __restrict b = lp(height - 1 - y);
        for (size_t i = 0; i < n; i++) {
            const BYTE t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
    return *this;
}

CImpImage& CImpImage::Rotate(int n) {
    if (n % 4 == 0) return *this;
    imp_image_rotate(*this, *this, n);
    return *this;
}

void CImpImage::imp_image_rotate(CImpImage& dst, const CImpImage& src, int n) {
    const int r = ((n % 4) + 4) % 4;
    if (r == 0) {
        dst.Set(src);
        return;
    }
    if (!src.img) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const int bpp = src.m_bitcnt;
    if (bpp != 1 && (bpp < 8 || bpp % 8 != 0)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    CImpImage out;
    if (r == 2) {
        // 1-bit rows are written whole; grey and colour rows get their padding here.
        out.create_buffer(src.width, src.height, src.xres, src.yres, bpp, bpp == 1);
    } else {
        out.create_buffer(src.height, src.width, src.yres, src.xres, bpp, true);
    }
    if (bpp == 1) {
        if (r == 2)
            half_bits(src, out);
        else
            quarter_bits(src, out, r);
    } else if (r == 2) {
        const size_t used = (size_t)out.width * (size_t)(bpp / 8);
        for (LONG y = 0; y < out.height; y++) std::memset(out.lp(y) + used, 0xFF, (size_t)out.xbyte - used);
        half_grey(src, out);
    } else if (bpp == 8) {
        quarter_grey(src, out, r);
    } else {
        quarter_colour(src, out, r);
    }
    dst.Set(out);
}
