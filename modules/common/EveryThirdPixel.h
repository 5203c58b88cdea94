// Every third pixel of a row of 24-bit pixels (or of 3-byte blocks), as the 100-dpi pages
// of the cropper and the stamp eraser take them from rows at 300 dpi: d[3 x .. 3 x + 2] =
// s[9 x .. 9 x + 2] for x = 0 .. w - 1. Header-only, so that every module compiles its own
// copy (the cropper links none of the filters' helpers).
#pragma once

#include <cstddef>
#include <cstring>

namespace every_third_pixel {

// Each pixel as one 4-byte copy whose fourth byte the next pixel's copy makes again; the
// last by its three bytes: pixels x .. w - 1.
__attribute__((always_inline)) inline void pick_from(const unsigned char* __restrict s, unsigned char* __restrict d,
                                                     int x, int w) {
    for (; x < w - 1; ++x) std::memcpy(d + 3 * x, s + 9 * static_cast<std::ptrdiff_t>(x), 4);
    if (x < w) std::memcpy(d + 3 * x, s + 9 * static_cast<std::ptrdiff_t>(x), 3);
}

// With AVX2's byte shuffle, four pixels at a time are picked out of one 32-byte read and
// stored as 16 bytes, whose last four the next step makes again. A step starts at least six
// pixels before the end: its read stays before the row's last picked pixel's end (9 (w - 1)
// + 3 bytes) and its store inside the reduced row (3 w bytes). Without it the copies are
// the faster.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"), noinline)) static void pick(const unsigned char* __restrict s,
                                                           unsigned char* __restrict d, int w) {
    typedef unsigned char Bytes32 __attribute__((vector_size(32)));
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    const Bytes32 order = {0, 1, 2, 9, 10, 11, 18, 19, 20, 27, 28, 29, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int x = 0;
    for (; x + 6 <= w; x += 4) {
        Bytes32 v;
        std::memcpy(&v, s + 9 * static_cast<std::ptrdiff_t>(x), 32);
        const Bytes32 p = __builtin_shuffle(v, order);
        Bytes16 lo;
        std::memcpy(&lo, &p, 16);
        std::memcpy(d + 3 * x, &lo, 16);
    }
    pick_from(s, d, x, w);
}
__attribute__((target("default"), noinline)) static void pick(const unsigned char* __restrict s,
                                                              unsigned char* __restrict d, int w) {
    pick_from(s, d, 0, w);
}
#else
inline void pick(const unsigned char* __restrict s, unsigned char* __restrict d, int w) { pick_from(s, d, 0, w); }
#endif

}  // namespace every_third_pixel
