#include "grey_rows.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pageroad {

// In 16-bit steps: with A = 76 R + 150 G + 29 B and C = 2 R + G + B + 512 the sum is
// 4 A + C, so the level is (A + (C >> 2)) >> 8, and A + (C >> 2) stays below 65536.
namespace {

inline uint8_t Level(unsigned blue, unsigned green, unsigned red) {
    const uint16_t a = uint16_t(76 * red + 150 * green + 29 * blue);
    const uint16_t c = uint16_t(2 * red + green + blue + 512);
    return uint8_t(uint16_t(a + (c >> 2)) >> 8);
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
// Within each 16-byte half of a vector, byte i of channel c's shuffle of the half's k-th
// sixteen bytes takes byte 3 i + c of the half's 48 (its 16 pixels) where that byte is among
// those sixteen, and nothing (0x80) elsewhere: three shuffles and two ors gather a channel.
struct ChannelShuffles {
    char at[3][3][16];
    constexpr ChannelShuffles() : at() {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 16; ++i) at[c][k][i] = (3 * i + c) / 16 == k ? char((3 * i + c) % 16) : char(0x80);
    }
};
constexpr ChannelShuffles kChannelShuffles;

__attribute__((target("avx2"))) inline __m256i ShuffleOf(int c, int k) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kChannelShuffles.at[c][k])));
}
__attribute__((target("avx2"))) inline __m256i ChannelOf(int c, __m256i v0, __m256i v1, __m256i v2) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, ShuffleOf(c, 0)), _mm256_shuffle_epi8(v1, ShuffleOf(c, 1))),
                           _mm256_shuffle_epi8(v2, ShuffleOf(c, 2)));
}
// Bytes 16 first .. and 16 second .. of p as the two halves of a vector.
__attribute__((target("avx2"))) inline __m256i HalvesAt(const uint8_t* p, int first, int second) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + second), reinterpret_cast<const __m128i*>(p + first));
}
// The grey levels of blue-green byte pairs and red-one pairs in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i GreyOfPairs(__m256i blueGreen, __m256i redOne) {
    const __m256i p = _mm256_add_epi16(_mm256_maddubs_epi16(blueGreen, _mm256_set1_epi16(14 | (75 << 8))),
                                       _mm256_maddubs_epi16(redOne, _mm256_set1_epi16(38)));
    const __m256i q = _mm256_add_epi16(_mm256_maddubs_epi16(blueGreen, _mm256_set1_epi16(5 | (1 << 8))),
                                       _mm256_add_epi16(redOne, redOne));
    return _mm256_srli_epi16(_mm256_add_epi16(p, _mm256_srli_epi16(q, 3)), 7);
}

// One row, 32 pixels at a time (pixels 0..15 in the vectors' first halves, 16..31 in their
// second). Pairs of bytes times byte weights summed in 16-bit lanes give the sums: v = 8 P + Q
// for P = 38 R + 75 G + 14 B and Q = 2 R + G + 5 B + 512 (red paired with a byte 1, whose lane
// R + 256 doubled is Q's 2 R + 512), so v >> 10 = (P + (Q >> 3)) >> 7. `ahead` is a row to
// fetch into the cache meanwhile: a page's colour rows come from memory.
__attribute__((target("avx2"))) void GreyRowOf(const uint8_t* __restrict bgr, uint8_t* __restrict out, int width,
                                               const uint8_t* ahead) {
    const __m256i ones = _mm256_set1_epi8(1);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = bgr + 3 * size_t(x);
        __builtin_prefetch(ahead + 3 * size_t(x));
        __builtin_prefetch(ahead + 3 * size_t(x) + 64);
        const __m256i v0 = HalvesAt(p, 0, 48), v1 = HalvesAt(p, 16, 64), v2 = HalvesAt(p, 32, 80);
        const __m256i blue = ChannelOf(0, v0, v1, v2), green = ChannelOf(1, v0, v1, v2), red = ChannelOf(2, v0, v1, v2);
        const __m256i low = GreyOfPairs(_mm256_unpacklo_epi8(blue, green), _mm256_unpacklo_epi8(red, ones));
        const __m256i high = GreyOfPairs(_mm256_unpackhi_epi8(blue, green), _mm256_unpackhi_epi8(red, ones));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(low, high));
    }
    for (; x < width; ++x) out[x] = Level(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
}
__attribute__((target("default"))) void GreyRowOf(const uint8_t* __restrict bgr, uint8_t* __restrict out, int width,
                                                  const uint8_t*) {
    for (int x = 0; x < width; ++x) out[x] = Level(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
}
#else
void GreyRowOf(const uint8_t* __restrict bgr, uint8_t* __restrict out, int width, const uint8_t*) {
    for (int x = 0; x < width; ++x) out[x] = Level(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
}
#endif

}  // namespace

uint8_t GreyOf(unsigned blue, unsigned green, unsigned red) { return Level(blue, green, red); }

void GreyRow(const uint8_t* bgr, uint8_t* out, int width, const uint8_t* ahead) { GreyRowOf(bgr, out, width, ahead); }

}  // namespace pageroad
