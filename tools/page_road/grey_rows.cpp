#include "grey_rows.h"

#include <cstring>

namespace pageroad {

namespace {

inline uint8_t Grey(unsigned r, unsigned g, unsigned b) {
    const uint16_t a = uint16_t(76 * r + 150 * g + 29 * b), c = uint16_t(2 * r + g + b + 512);
    return uint8_t(uint16_t(a + (c >> 2)) >> 8);
}

}  // namespace

// In 16-bit lanes: the level is (A + (C >> 2)) >> 8 for A = 76 R + 150 G + 29 B and
// C = 2 R + G + B + 512, and A + (C >> 2) stays below 65536. Sixteen pixels at a time, their
// channels gathered by byte shuffles: an AVX2 copy where the processor has it (the baseline
// set has no byte shuffle; not under ThreadSanitizer, whose run time starts after the copy is
// chosen). Left to itself the compiler keeps the loop in 32-bit lanes, ten times slower.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void GreyRow(const uint8_t* __restrict rgb, uint8_t* __restrict out, int width) {
    int x = 0;
#if defined(__GNUC__) && !defined(__clang__)  // GCC vector extensions
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    typedef uint16_t Words16 __attribute__((vector_size(32)));
    for (; x + 16 <= width; x += 16) {
        Bytes16 p0, p1, p2;
        std::memcpy(&p0, rgb + 3 * x, 16);
        std::memcpy(&p1, rgb + 3 * x + 16, 16);
        std::memcpy(&p2, rgb + 3 * x + 32, 16);
        // Channel c of pixel i is byte 3 i + c of the 48: from the first two vectors, then
        // the rest (indexes from 16 on take the second operand) from the third.
        const Bytes16 r01 = __builtin_shuffle(p0, p1, Bytes16{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0});
        const Bytes16 g01 = __builtin_shuffle(p0, p1, Bytes16{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0});
        const Bytes16 b01 = __builtin_shuffle(p0, p1, Bytes16{2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0});
        const Bytes16 r = __builtin_shuffle(r01, p2, Bytes16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29});
        const Bytes16 g = __builtin_shuffle(g01, p2, Bytes16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30});
        const Bytes16 b = __builtin_shuffle(b01, p2, Bytes16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31});
        const Words16 R = __builtin_convertvector(r, Words16), G = __builtin_convertvector(g, Words16),
                      B = __builtin_convertvector(b, Words16);
        const Words16 a = R * 76 + G * 150 + B * 29, c = R * 2 + G + B + 512;
        const Bytes16 v = __builtin_convertvector((a + (c >> 2)) >> 8, Bytes16);
        std::memcpy(out + x, &v, 16);
    }
#endif
    for (; x < width; ++x) out[x] = Grey(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
}

}  // namespace pageroad
