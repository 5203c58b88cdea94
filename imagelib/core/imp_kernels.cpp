// Row kernels on 1-bit data shared by the counting, copy and import units.
#include "imp_internal.h"

namespace imp {

// Copies pixel runs out of 1-bit rows and counts set bits. extract_bits shifts the source left so
// that the first wanted pixel lands on bit 0, a word at a time and then bytewise, and clears the
// spare bits at the end. popcount_bytes picks the hardware or the arithmetic loop by a processor
// test made once; both take the last few bytes from the same bit table.
void extract_bits(BYTE* dst, const BYTE* src, LONG left, LONG width) {
    const BYTE* s = src + (left >> 3);
    const unsigned sh = (unsigned)left & 7;
    const size_t nbytes = ((size_t)width + 7) / 8;
    // Source bytes that hold pixels: reading one more would run past the row (and past
    // the buffer on the last row).
    const size_t avail = (size_t)((left + (int64_t)width - 1) >> 3) - (size_t)(left >> 3) + 1;
    if (sh == 0) {
        std::memcpy(dst, s, nbytes);
    } else {
        size_t k = 0;
        // A shifted word needs the top bits of a ninth byte. With left = 3 and width = 80, avail
        // is 11, so one step runs and result bytes 8 and 9 fall to the loop below.
        for (; k + 9 <= avail; k += 8) {
            uint64_t v = (load_be64(s + k) << sh) | (uint64_t)(s[k + 8] >> (8 - sh));
            store_be64(dst + k, v);
        }
        for (; k < nbytes; k++) {
            BYTE lo = k + 1 < avail ? (BYTE)(s[k + 1] >> (8 - sh)) : (BYTE)0;
            dst[k] = (BYTE)((s[k] << sh) | lo);
        }
    }
    if (width & 7) dst[nbytes - 1] &= (BYTE)(0xFF << (8 - (width & 7)));
}

namespace {

// Sums bits in pairs, nibbles, then bytes; the multiplication gathers the eight byte sums in the
// top byte, where the maximum of 64 fits.
inline uint64_t swar_popcount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (v * 0x0101010101010101ull) >> 56;
}

inline uint64_t load64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

__attribute__((target("popcnt"))) uint64_t popcount_hw(const BYTE* p, size_t n) {
    uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        c0 += (uint64_t)__builtin_popcountll(load64(p + i));
        c1 += (uint64_t)__builtin_popcountll(load64(p + i + 8));
        c2 += (uint64_t)__builtin_popcountll(load64(p + i + 16));
        c3 += (uint64_t)__builtin_popcountll(load64(p + i + 24));
    }
    for (; i + 8 <= n; i += 8) c0 += (uint64_t)__builtin_popcountll(load64(p + i));
    for (; i < n; i++) c1 += CImpImage::BIT_NUMBER[p[i]];
    return c0 + c1 + c2 + c3;
}

uint64_t popcount_sw(const BYTE* p, size_t n) {
    uint64_t c = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) c += swar_popcount(load64(p + i));
    for (; i < n; i++) c += CImpImage::BIT_NUMBER[p[i]];
    return c;
}

bool cpu_has_popcnt() {
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}

}  // namespace

uint64_t popcount_bytes(const BYTE* p, size_t n) { return cpu_has_popcnt() ? popcount_hw(p, n) : popcount_sw(p, n); }

}  // namespace imp
