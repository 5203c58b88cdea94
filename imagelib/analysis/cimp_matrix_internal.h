// Pieces shared by the sources of the CImpMatrix namespace.
#pragma once

#include <cstdint>

#include "ImpImage.h"
#include "ImpMatrix.h"
#include "imp_internal.h"

namespace cimp_matrix {

// The name the library's errors carry for these sources.
inline constexpr char kSrc[] = "cimp_matrix";

[[noreturn]] inline void fail(LONG code, int line) { throw CImpException(code, kSrc, line); }
// Allocation failures carry neither text nor line.
[[noreturn]] inline void out_of_memory() { throw CImpException(IMP_ERR_NO_MEMORY, nullptr, 0); }

inline bool is_bitmap(const CImpImage& im) { return im.img && im.bpp() == 1; }

// The last row word that holds a pixel, and the mask of its pixel bits.
inline LONG last_word(const IMP_IMAGE& im) { return (im.width - 1) >> 5; }
inline uint32_t last_word_mask(const IMP_IMAGE& im) {
    const unsigned used = (unsigned)(im.width - 1) % 32u + 1u;
    return used == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> used);
}

// Clears the bits after the last column in the word that holds it, in every row.
inline void clear_padding(IMP_IMAGE& im) {
    if (im.width <= 0) return;
    const LONG w = last_word(im);
    const uint32_t mask = last_word_mask(im);
    if (mask == 0xFFFFFFFFu) return;
    for (LONG y = 0; y < im.height; y++) {
        BYTE* p = im.img + (ptrdiff_t)y * im.xbyte + 4 * (ptrdiff_t)w;
        imp::store_be32(p, imp::load_be32(p) & mask);
    }
}

// A pixel position as one key.
inline uint64_t key(LONG x, LONG y) { return (uint64_t)(uint32_t)y << 32 | (uint32_t)x; }

// Copies n records into a new array from Alloc; null for none. Out of memory raises.
template <class T>
T* hand_over(const T* data, size_t n) {
    if (n == 0) return nullptr;
    if (n > 0x7FFFFFFFu / sizeof(T)) out_of_memory();
    T* out = static_cast<T*>(CImpMatrix::Alloc((unsigned)n, (unsigned)sizeof(T)));
    if (!out) out_of_memory();
    std::memcpy(out, data, n * sizeof(T));
    return out;
}

}  // namespace cimp_matrix
