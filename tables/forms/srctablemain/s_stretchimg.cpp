/*
 * Shrinks a 1-bit page by a factor of 1, 2 or 8 chosen from its dpi. s_stretchimg validates the
 * page, asks s_stretch_band for the factor and s_stretch_size for the rounded-up result size, then
 * allocates a zeroed image and copies or folds the page into it. The two reducers first OR the
 * source rows of a block together and then fold the bits sideways, so they depend on the output
 * starting at zero and on those same sizes.
 */
#include "srctablemain/s_stretchimg.h"

#include <string.h>

#include "memcorewrapper.h"

namespace {

// Folds a pair of bytes (first byte high) into one: bit 7 - i is set when bit pair i,
// counted from the left, has any bit set.
inline uint8_t fold_pairs(uint32_t v) {
    // Each step halves the spacing of the surviving bits until all eight sit in the low byte:
    // 0x8001 becomes 0x4001, 0x2001, 0x0801 and finally 0x81.
    v = (v | (v >> 1)) & 0x5555u;
    v = (v | (v >> 1)) & 0x3333u;
    v = (v | (v >> 2)) & 0x0F0Fu;
    v = (v | (v >> 4)) & 0x00FFu;
    return static_cast<uint8_t>(v);
}

// Bit 7 - j set when byte j of the eight (in memory order) is non-zero.
inline uint8_t fold_bytes(uint64_t v) {
    // The shifts add up to 7, so bit 0 of each byte gathers only bits of its own byte; what spills
    // in from the byte above lands higher and is masked off.
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    v &= 0x0101010101010101ull;
    // On a little-endian load, byte j has its flag at bit 8j, and the factor's bit 9(7 - j) moves
    // it to bit 63 - j. No two partial products share a bit, so no carry disturbs the top byte.
    return static_cast<uint8_t>((v * 0x8040201008040201ull) >> 56);
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    // memcpy lets p have any alignment, which the row offsets need.
    memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

StretchBand s_stretch_band(int16_t dpi) {
    int32_t r = dpi;
    if (r <= 100) return {1, 0, r};
    if (r <= 400) return {2, 1, r >> 1};
    // Above 400 dpi the reported resolution stays at 200: a 500 dpi page is halved but reported as
    // 200.
    if (r <= 600) return {2, 1, 400 >> 1};
    return {8, 3, r >> 3};
}

// Both sizes round up so that a partial block still gets an output pixel: with factor 2, 7 rows
// give 4, and 3 bytes (24 pixels) give 12 pixels, hence 2 bytes.
void s_stretch_size(const StretchBand& band, int32_t height, int32_t bytes, int32_t* outHeight, int32_t* outBytes) {
    const int32_t e = band.factor;
    const int32_t d = band.shift;
    if (e == 1) {
        *outHeight = height;
        *outBytes = bytes;
        return;
    }
    *outHeight = (height - 1 + e) >> d;
    *outBytes = (((bytes * 8 - 1 + e) >> d) + 7) / 8;
}

void stretch_half(const STRETCHIMG* page, uint8_t* out, int32_t outBytes, int32_t outHeight) {
    const int32_t bytes = page->bytes;
    const int32_t height = page->height;
    const int32_t pairs = bytes / 2;
    for (int32_t y = 0; y < outHeight; ++y) {
        const uint8_t* a = page->pixels + static_cast<size_t>(2 * y) * bytes;
        // An odd last row stands alone: OR it with itself.
        const uint8_t* b = 2 * y + 1 < height ? a + bytes : a;
        uint8_t* o = out + static_cast<size_t>(y) * outBytes;
        for (int32_t i = 0; i < pairs; ++i) {
            const uint32_t hi = static_cast<uint32_t>(a[2 * i] | b[2 * i]);
            const uint32_t lo = static_cast<uint32_t>(a[2 * i + 1] | b[2 * i + 1]);
            o[i] |= fold_pairs((hi << 8) | lo);
        }
        // An odd last byte goes in as the high half, so the missing right half counts as white.
        if (bytes & 1) o[pairs] |= fold_pairs(static_cast<uint32_t>(a[bytes - 1] | b[bytes - 1]) << 8);
    }
}

void stretch_eighth(const STRETCHIMG* page, uint8_t* out, int32_t outBytes, int32_t outHeight) {
    const int32_t bytes = page->bytes;
    const int32_t height = page->height;
    const int32_t groups = bytes / 8;
    const int32_t rest = bytes % 8;
    for (int32_t y = 0; y < outHeight; ++y) {
        const int32_t first = 8 * y;
        const int32_t rows = height - first < 8 ? height - first : 8;
        const uint8_t* row0 = page->pixels + static_cast<size_t>(first) * bytes;
        uint8_t* o = out + static_cast<size_t>(y) * outBytes;
        for (int32_t g = 0; g < groups; ++g) {
            uint64_t acc = 0;
            for (int32_t r = 0; r < rows; ++r) acc |= load64(row0 + static_cast<size_t>(r) * bytes + 8 * g);
            o[g] |= fold_bytes(acc);
        }
        if (rest) {
            // Zero padding lets the last 1 to 7 bytes go through fold_bytes without reading past
            // the row.
            uint8_t tail[8] = {0};
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t j = 0; j < rest; ++j) tail[j] |= row0[static_cast<size_t>(r) * bytes + 8 * groups + j];
            o[groups] |= fold_bytes(load64(tail));
        }
    }
}

int32_t s_stretchimg(const STRETCHIMG* page, int32_t* outWidth, int32_t* outHeight, uint8_t** outImage,
                     int32_t* outDpi, int32_t* outFactor, int32_t) {
    if (!page || !outWidth || !outHeight || !outImage || !outDpi || !outFactor) return 8;
    if (page->height < 0 || page->bytes < 0) return 8;
    if (!page->pixels && page->height > 0 && page->bytes > 0) return 8;
    const StretchBand band = s_stretch_band(page->dpi);
    int32_t height = 0;
    int32_t bytes = 0;
    s_stretch_size(band, page->height, page->bytes, &height, &bytes);
    uint8_t* image = static_cast<uint8_t*>(
        ocr_mem_calloc(static_cast<size_t>(height) * static_cast<size_t>(bytes), 1, OCR_MEM_HERE));
    if (!image) return 10;
    // An empty page may have null pixels, so nothing is read from it.
    if (height > 0 && bytes > 0) {
        if (band.factor == 1)
            memcpy(image, page->pixels, static_cast<size_t>(height) * bytes);
        else if (band.factor == 2)
            stretch_half(page, image, bytes, height);
        else
            stretch_eighth(page, image, bytes, height);
    }
    *outWidth = bytes * 8;
    *outHeight = height;
    *outImage = image;
    *outDpi = band.dpi;
    *outFactor = band.factor;
    return 0;
}
