#include "bincore.h"

#include "memcorewrapper.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

int64_t input_stride64(const BITMAPINFOHEADER* header) {
    const int64_t bytes = header->biBitCount == 24 ? 3 * static_cast<int64_t>(header->biWidth)
                                                   : static_cast<int64_t>(header->biWidth);
    return (bytes + 3) / 4 * 4;
}

// Packs eight flag bytes (0 or 1, the first in the lowest address) into one byte, the
// first flag in the most significant bit.
inline BYTE pack8(const BYTE* flags) {
    uint64_t v;
    memcpy(&v, flags, 8);
    return static_cast<BYTE>((v * 0x8040201008040201ull) >> 56);
}

}  // namespace

int bincore_check_input(const BITMAPINFOHEADER* header, const void* pixels, char** out, const int* outPitch, int x0,
                        int y0, int x1, int y1, bool labelled) {
    if (!header || !pixels || !out || !outPitch) return BINCORE_UNSUPPORTED;
    if (header->biBitCount != 8 && header->biBitCount != 24) return BINCORE_UNSUPPORTED;
    const int64_t width = header->biWidth;
    const int64_t height = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
    if (x0 < 0 || x0 > x1 || x1 >= width || y0 < 0 || y0 > y1 || y1 >= height) return BINCORE_UNSUPPORTED;
    if (input_stride64(header) > INT32_MAX) return BINCORE_UNSUPPORTED;
    if (labelled && (x1 - x0 >= kBinLabelMaxSide || y1 - y0 >= kBinLabelMaxSide)) return BINCORE_UNSUPPORTED;
    return BINCORE_OK;
}

int bincore_input_stride(const BITMAPINFOHEADER* header) { return static_cast<int>(input_stride64(header)); }

namespace {

// One loop per formula. The interleaved channels vectorise only with byte shuffles, which
// the baseline instruction set lacks: an AVX2 copy is chosen where the processor has it
// (BINCORE_ROW_CLONES, or a version of its own for the shift form).

// The shift form in 16-bit lanes: with v = 306 R + 601 G + 117 B + 512 = 4 A + C for
// A = 76 R + 150 G + 29 B (at most 65025) and C = 2 R + G + B + 512, v >> 10 is
// (A + (C >> 2)) >> 8, and A + (C >> 2) stays below 65536.
struct GreyWeights {
    uint16_t red, green, blue;  // of A: 76, 150, 29
};
constexpr GreyWeights kFastWeights{76, 150, 29};

inline BYTE grey_fast(uint16_t blue, uint16_t green, uint16_t red, const GreyWeights& k) {
    const uint16_t a = static_cast<uint16_t>(k.red * red + k.green * green + k.blue * blue);
    const uint16_t c = static_cast<uint16_t>(2 * red + green + blue + 512);
    return static_cast<BYTE>(static_cast<uint16_t>(a + (c >> 2)) >> 8);
}

#if defined(__GNUC__) && !defined(__clang__)  // GCC vector extensions (__builtin_shuffle)
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef uint16_t Words16 __attribute__((vector_size(32)));

// 32 pixels (96 bytes) as two 16-byte halves of three vectors: vector i holds bytes
// 16 i .. 16 i + 15 of pixels 0..15 in its first half and of pixels 16..31 in its second,
// so that every channel gathers with shuffles within halves (one instruction each on AVX2).
#define BINCORE_HALVES(lo, hi)                                                                                     \
    __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, \
                            23, 24, 25, 26, 27, 28, 29, 30, 31)

// One channel (c: 0 blue, 1 green, 2 red) of the 16 pixels of each half: from the first two
// vectors, then the third. Lane i of the result is pixel i % 16 of half h = i / 16, whose
// byte lies at p = 3 (i % 16) + c of the half's 48: in vector p / 16 at 16 h + p % 16 (the
// indexes of a shuffle's second vector start at 32; a lane to be filled by the second
// shuffle takes any byte of its half in the first).
#define BINCORE_P(c, i) (3 * ((i) % 16) + (c))
#define BINCORE_FIRST(c, i) \
    (BINCORE_P(c, i) < 16 ? 16 * ((i) / 16) + BINCORE_P(c, i) : BINCORE_P(c, i) < 32 ? 16 * ((i) / 16) + BINCORE_P(c, i) + 16 : 16 * ((i) / 16))
#define BINCORE_SECOND(c, i) (BINCORE_P(c, i) < 32 ? (i) : 16 * ((i) / 16) + BINCORE_P(c, i))
#define BINCORE_LANES8(M, c, i) M(c, i), M(c, i + 1), M(c, i + 2), M(c, i + 3), M(c, i + 4), M(c, i + 5), M(c, i + 6), M(c, i + 7)
#define BINCORE_LANES(M, c) BINCORE_LANES8(M, c, 0), BINCORE_LANES8(M, c, 8), BINCORE_LANES8(M, c, 16), BINCORE_LANES8(M, c, 24)
#define BINCORE_CHANNEL(v0, v1, v2, c)                                                          \
    __builtin_shuffle(__builtin_shuffle(v0, v1, Bytes32{BINCORE_LANES(BINCORE_FIRST, c)}), v2, \
                      Bytes32{BINCORE_LANES(BINCORE_SECOND, c)})
// Bytes widened to 16-bit lanes within halves: pixels 0..7 of each half, then 8..15.
#define BINCORE_LOW_WORDS(v) \
    reinterpret_cast<Words16>(__builtin_shufflevector(v, Bytes32{}, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, \
                                                      7, 39, 16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, \
                                                      23, 55))
#define BINCORE_HIGH_WORDS(v) \
    reinterpret_cast<Words16>(__builtin_shufflevector(v, Bytes32{}, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, \
                                                      46, 15, 47, 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, \
                                                      62, 31, 63))

// A + (C >> 2), then >> 8, in 16-bit lanes.
#define BINCORE_GREY_WORDS(blue, green, red) \
    ((kr * (red) + kg * (green) + kb * (blue) + ((2 * (red) + (green) + (blue) + 512) >> 2)) >> 8)
#endif

// Rows are made a few at a time, as the grid method first reads them, with much work on
// them in between: while one row is made the one this many rows later is asked for, so that
// it comes from memory during that work rather than when it is made (a page's colour rows
// do not stay in the cache).
constexpr int kGreyPrefetchRows = 16;

#if defined(__GNUC__) && !defined(__clang__)
// The blue, green and red bytes of the 32 pixels (96 bytes) from p on, each as BINCORE_CHANNEL
// gives it (pixels 0..15 in the first half, 16..31 in the second).
#define BINCORE_LOAD_CHANNELS(p, blue, green, red)                                                    \
    Bytes16 p0, p1, p2, p3, p4, p5;                                                                   \
    memcpy(&p0, p, 16), memcpy(&p1, p + 16, 16), memcpy(&p2, p + 32, 16);                             \
    memcpy(&p3, p + 48, 16), memcpy(&p4, p + 64, 16), memcpy(&p5, p + 80, 16);                        \
    const Bytes32 v0 = BINCORE_HALVES(p0, p3), v1 = BINCORE_HALVES(p1, p4), v2 = BINCORE_HALVES(p2, p5); \
    const Bytes32 blue = BINCORE_CHANNEL(v0, v1, v2, 0);                                              \
    const Bytes32 green = BINCORE_CHANNEL(v0, v1, v2, 1);                                             \
    const Bytes32 red = BINCORE_CHANNEL(v0, v1, v2, 2)
#endif

// The weights come as an argument: with constants the compiler builds each product from
// shifts and adds, several instructions where one multiplication does. `ahead` is a row of
// the same length to fetch into the cache meanwhile.
inline void grey_row_words(const BYTE* __restrict bgr, BYTE* __restrict dst, int w, const GreyWeights& k,
                           const BYTE* ahead) {
    int x = 0;
#if defined(__GNUC__) && !defined(__clang__)
    const Words16 kr = Words16{} + k.red, kg = Words16{} + k.green, kb = Words16{} + k.blue;
    for (; x + 32 <= w; x += 32) {
        const BYTE* p = bgr + 3 * static_cast<ptrdiff_t>(x);
        __builtin_prefetch(ahead + 3 * static_cast<ptrdiff_t>(x));
        __builtin_prefetch(ahead + 3 * static_cast<ptrdiff_t>(x) + 64);
        BINCORE_LOAD_CHANNELS(p, blue, green, red);
        const Words16 low = BINCORE_GREY_WORDS(BINCORE_LOW_WORDS(blue), BINCORE_LOW_WORDS(green), BINCORE_LOW_WORDS(red));
        const Words16 high =
            BINCORE_GREY_WORDS(BINCORE_HIGH_WORDS(blue), BINCORE_HIGH_WORDS(green), BINCORE_HIGH_WORDS(red));
        // The low bytes of the lanes, back in pixel order.
        const Bytes32 out = __builtin_shufflevector(reinterpret_cast<Bytes32>(low), reinterpret_cast<Bytes32>(high), 0, 2,
                                                    4, 6, 8, 10, 12, 14, 32, 34, 36, 38, 40, 42, 44, 46, 16, 18, 20, 22,
                                                    24, 26, 28, 30, 48, 50, 52, 54, 56, 58, 60, 62);
        memcpy(dst + x, &out, 32);
    }
#else
    (void)ahead;
#endif
    for (; x < w; ++x) dst[x] = grey_fast(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2], k);
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// With AVX2, pairs of bytes times signed byte weights summed in 16-bit lanes (vpmaddubsw)
// take the place of the widening and most of the products and sums: v = 8 P + Q for
// P = 38 R + 75 G + 14 B (at most 32385) and Q = 2 R + G + 5 B + 512, so v >> 10 is
// (P + (Q >> 3)) >> 7, below 32768. The red bytes pair with a byte 1, which makes their lanes
// R + 256: twice that is Q's 2 R + 512, and weights (38, 0) give P's 38 R.
__attribute__((target("avx2"), noinline)) void grey_row_fast(const BYTE* __restrict bgr, BYTE* __restrict dst,
                                                              int w, const GreyWeights& k, const BYTE* ahead) {
    const __m256i blueGreenP = _mm256_set1_epi16(14 | (75 << 8));
    const __m256i redP = _mm256_set1_epi16(38);
    const __m256i blueGreenQ = _mm256_set1_epi16(5 | (1 << 8));
    const __m256i ones = _mm256_set1_epi8(1);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const BYTE* p = bgr + 3 * static_cast<ptrdiff_t>(x);
        __builtin_prefetch(ahead + 3 * static_cast<ptrdiff_t>(x));
        __builtin_prefetch(ahead + 3 * static_cast<ptrdiff_t>(x) + 64);
        BINCORE_LOAD_CHANNELS(p, blue, green, red);
        // Pixels 0..7 and 8..15 of each half, in 16-bit lanes.
        const __m256i bgLow = _mm256_unpacklo_epi8(__m256i(blue), __m256i(green));
        const __m256i bgHigh = _mm256_unpackhi_epi8(__m256i(blue), __m256i(green));
        const __m256i rLow = _mm256_unpacklo_epi8(__m256i(red), ones);
        const __m256i rHigh = _mm256_unpackhi_epi8(__m256i(red), ones);
#define BINCORE_GREY_PAIRS(bg, r)                                                                             \
    _mm256_srli_epi16(                                                                                        \
        _mm256_add_epi16(                                                                                     \
            _mm256_add_epi16(_mm256_maddubs_epi16(bg, blueGreenP), _mm256_maddubs_epi16(r, redP)),            \
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(bg, blueGreenQ), _mm256_add_epi16(r, r)), 3)), \
        7)
        // Packing the two halves' lanes keeps the pixel order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_packus_epi16(BINCORE_GREY_PAIRS(bgLow, rLow), BINCORE_GREY_PAIRS(bgHigh, rHigh)));
#undef BINCORE_GREY_PAIRS
    }
    for (; x < w; ++x) dst[x] = grey_fast(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2], k);
}
__attribute__((target("default"), noinline)) void grey_row_fast(const BYTE* __restrict bgr, BYTE* __restrict dst,
                                                                 int w, const GreyWeights& k, const BYTE* ahead) {
    grey_row_words(bgr, dst, w, k, ahead);
}
#else
void grey_row_fast(const BYTE* __restrict bgr, BYTE* __restrict dst, int w, const GreyWeights& k, const BYTE* ahead) {
    grey_row_words(bgr, dst, w, k, ahead);
}
#endif

BINCORE_ROW_CLONES void grey_row_common(const BYTE* __restrict bgr, BYTE* __restrict dst, int w) {
    for (int x = 0; x < w; ++x)
        dst[x] = static_cast<BYTE>(bincore_grey_of(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2], BIN_GREY_COMMON));
}

}  // namespace

int bincore_start_grey(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                       BinGreyFormula formula, BinGrey* grey) {
    const int w = x1 - x0 + 1;
    const int h = y1 - y0 + 1;
    const size_t inStride = static_cast<size_t>(bincore_input_stride(header));
    grey->width = w;
    grey->height = h;
    grey->stride = static_cast<int>((static_cast<int64_t>(w) + 3) / 4 * 4);
    grey->owned = nullptr;
    // biHeight is compared as stored: a top-down image (negative height) is always copied.
    if (header->biBitCount == 8 && w == header->biWidth && h == header->biHeight) {
        grey->pixels = pixels;
        grey->ready = h;
        return BINCORE_OK;
    }
    // Every byte is written as the rows are made (the row pads as zero): no zero fill first.
    BYTE* copy = static_cast<BYTE*>(ocr_mem_malloc(static_cast<size_t>(grey->stride) * static_cast<size_t>(h), OCR_MEM_HERE));
    if (!copy) return BINCORE_NO_MEMORY;
    grey->pixels = copy;
    grey->owned = copy;
    grey->ready = 0;
    grey->sourceBits = header->biBitCount;
    grey->source = pixels + static_cast<size_t>(y0) * inStride + static_cast<size_t>(x0) * (header->biBitCount / 8);
    grey->sourceStride = inStride;
    grey->formula = formula;
    return BINCORE_OK;
}

void bincore_make_grey_rows(BinGrey* grey, int last) {
    const int w = grey->width;
    for (int y = grey->ready; y <= last; ++y) {
        const BYTE* src = grey->source + static_cast<size_t>(y) * grey->sourceStride;
        const int later = y + kGreyPrefetchRows < grey->height ? y + kGreyPrefetchRows : grey->height - 1;
        const BYTE* ahead = grey->source + static_cast<size_t>(later) * grey->sourceStride;
        BYTE* dst = grey->owned + static_cast<size_t>(y) * static_cast<size_t>(grey->stride);
        memset(dst + w, 0, static_cast<size_t>(grey->stride - w));
        if (grey->sourceBits == 8)
            memcpy(dst, src, static_cast<size_t>(w));
        else if (grey->formula == BIN_GREY_FAST)
            grey_row_fast(src, dst, w, kFastWeights, ahead);
        else
            grey_row_common(src, dst, w);
    }
    if (last >= grey->ready) grey->ready = last + 1;
}

int bincore_make_grey(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                      BinGreyFormula formula, BinGrey* grey) {
    const int rc = bincore_start_grey(header, pixels, x0, y0, x1, y1, formula, grey);
    if (rc == BINCORE_OK) bincore_grey_ready(grey, grey->height - 1);
    return rc;
}

void bincore_release_grey(BinGrey* grey) {
    if (grey->owned) ocr_mem_free(grey->owned, OCR_MEM_HERE);
    grey->owned = nullptr;
    grey->pixels = nullptr;
}

int bincore_alloc_output(int width, int height, BinOutput* out, bool white) {
    out->width = width;
    out->height = height;
    out->pitch = bincore_pitch(width);
    const size_t rows = static_cast<size_t>(height), pitch = static_cast<size_t>(out->pitch);
    out->bits = static_cast<BYTE*>(white ? ocr_mem_calloc(pitch, rows, OCR_MEM_HERE)
                                         : ocr_mem_malloc(pitch * rows, OCR_MEM_HERE));
    return out->bits ? BINCORE_OK : BINCORE_NO_MEMORY;
}

void bincore_release_output(BinOutput* out) {
    if (out->bits) ocr_mem_free(out->bits, OCR_MEM_HERE);
    out->bits = nullptr;
}

void bincore_clear_run(BYTE* row, int xs, int xe) {
    if (xs > xe) return;
    const int first = xs >> 3;
    const int last = xe >> 3;
    const BYTE head = static_cast<BYTE>(0xFF >> (xs & 7));          // xs and the pixels after it
    const BYTE tail = static_cast<BYTE>(0xFF << (7 - (xe & 7)));    // xe and the pixels before it
    if (first == last) {
        row[first] &= static_cast<BYTE>(~(head & tail));
        return;
    }
    row[first] &= static_cast<BYTE>(~head);
    if (last > first + 1) memset(row + first + 1, 0, static_cast<size_t>(last - first - 1));
    row[last] &= static_cast<BYTE>(~tail);
}

namespace {

// Writes n pixels (n < 8, within one byte) from flags at pixel x: set where nonzero, cleared
// where 0; the byte's other pixels keep their value.
inline void pack_partial(const BYTE* flags, int n, BYTE* row, int x) {
    const int off = x & 7;
    unsigned bits = 0;
    for (int k = 0; k < n; ++k) bits |= static_cast<unsigned>(flags[k] != 0) << (7 - off - k);
    const unsigned mask = (0xFFu >> off) & (0xFFu << (8 - off - n));
    row[x >> 3] = static_cast<BYTE>((row[x >> 3] & ~mask) | bits);
}

}  // namespace

void bincore_pack_flags(const BYTE* flags, int count, BYTE* row, int x) {
    int i = 0;
    // Leading pixels up to a byte boundary.
    if ((x & 7) != 0 && count > 0) {
        i = 8 - (x & 7) < count ? 8 - (x & 7) : count;
        pack_partial(flags, i, row, x);
    }
    BYTE* dst = row + ((x + i) >> 3);
    // Whole 64-pixel stretches as one 8-byte store, the first pixel's byte first.
    for (; i + 64 <= count; i += 64) {
        uint64_t word = 0;
        for (int b = 0; b < 8; ++b) word |= static_cast<uint64_t>(pack8(flags + i + 8 * b)) << (8 * b);
        memcpy(dst, &word, 8);
        dst += 8;
    }
    for (; i + 8 <= count; i += 8) *dst++ = pack8(flags + i);
    if (i < count) pack_partial(flags + i, count - i, row, x + i);
}

void BinBlock::reset(void* block) {
    if (block_) ocr_mem_free(block_, OCR_MEM_HERE);
    block_ = block;
}
