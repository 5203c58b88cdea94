// Helpers shared by the image object's source units: raising, byte-order access to 1-bit
// rows, and the row kernels. Kernels run over fixed blocks of bytes with non-aliasing
// pointers so that the compiler turns each block into vector instructions at -O2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "ImpImage.h"

#define IMP_RAISE(code) throw CImpException((LONG)(code), __FILE__, __LINE__)

namespace imp {

// Bytes a kernel block covers; a multiple of every vector width in use.
constexpr size_t kBlock = 32;

// Saturating double-to-int conversion, truncating toward zero; NaN gives 0.
inline int trunc_to_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return (int)-2147483647 - 1;
    return (int)v;
}

// 1-bit rows are bit streams in memory byte order: big-endian words keep pixel order.
inline uint32_t load_be32(const BYTE* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}
inline void store_be32(BYTE* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}
inline uint64_t load_be64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
inline void store_be64(BYTE* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

inline bool ranges_overlap(const void* a, size_t an, const void* b, size_t bn) {
    uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    return pa < pb + bn && pb < pa + an;
}

// Bytes a row spans from its first to its last pixel: (width * bpp + 7) / 8.
inline size_t row_bytes(LONG width, int bpp) { return (size_t)(((int64_t)width * bpp + 7) / 8); }

// Writes `width` pixels of the 1-bit row `src`, starting at pixel `left`, to dst from bit
// 0: exactly (width + 7) / 8 bytes, the bits after the last pixel cleared. Only the source
// bytes that hold pixels left .. left + width - 1 are read.
void extract_bits(BYTE* dst, const BYTE* src, LONG left, LONG width);

// Black pixels among n whole bytes.
uint64_t popcount_bytes(const BYTE* p, size_t n);

// d[i] = op(d[i], s[i]) for n bytes; d and s do not overlap.
template <class Op>
inline void op_block(BYTE* __restrict d, const BYTE* __restrict s, Op op) {
    for (size_t i = 0; i < kBlock; i++) d[i] = op(d[i], s[i]);
}
template <class Op>
inline void op_span(BYTE* d, const BYTE* s, size_t n, Op op) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) op_block(d + i, s + i, op);
    for (; i < n; i++) d[i] = op(d[i], s[i]);
}

// d[i] = op(a[i], b[i]) for n bytes; d overlaps neither a nor b.
template <class Op>
inline void op3_block(BYTE* __restrict d, const BYTE* __restrict a, const BYTE* __restrict b, Op op) {
    for (size_t i = 0; i < kBlock; i++) d[i] = op(a[i], b[i]);
}
template <class Op>
inline void op3_span(BYTE* d, const BYTE* a, const BYTE* b, size_t n, Op op) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) op3_block(d + i, a + i, b + i, op);
    for (; i < n; i++) d[i] = op(a[i], b[i]);
}

// d[i] = op(d[i]) for n bytes.
template <class Op>
inline void op1_block(BYTE* __restrict d, Op op) {
    for (size_t i = 0; i < kBlock; i++) d[i] = op(d[i]);
}
template <class Op>
inline void op1_span(BYTE* d, size_t n, Op op) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) op1_block(d + i, op);
    for (; i < n; i++) d[i] = op(d[i]);
}

// malloc that reports exhaustion as the library's code.
inline void* work_alloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) IMP_RAISE(IMP_ERR_NO_MEMORY);
    return p;
}

}  // namespace imp
