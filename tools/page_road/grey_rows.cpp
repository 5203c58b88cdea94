#include "grey_rows.h"

namespace pageroad {

// In 16-bit lanes: the level is (A + (C >> 2)) >> 8 for A = 76 R + 150 G + 29 B and
// C = 2 R + G + B + 512, and A + (C >> 2) stays below 65536. An AVX2 copy where the processor
// has it, as the interleaved channels need byte shuffles (not under ThreadSanitizer, whose run
// time starts after the copy is chosen).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void GreyRow(const uint8_t* __restrict rgb, uint8_t* __restrict out, int width) {
    for (int x = 0; x < width; ++x) {
        const uint16_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
        const uint16_t a = uint16_t(76 * r + 150 * g + 29 * b), c = uint16_t(2 * r + g + b + 512);
        out[x] = uint8_t(uint16_t(a + (c >> 2)) >> 8);
    }
}

}  // namespace pageroad
