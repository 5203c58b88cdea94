/*
 * Converts a bitmap row by row to grey. Indexed depths look each pixel up in a table that is built
 * first from the colour table, while 24-bit pixels are weighed directly with the same weights and
 * rounding, so a colour gives the same grey either way.
 */
#include "bitmaptograyimg.h"

#include <string.h>

namespace {

// Source rows end on a 32-bit boundary: 11 pixels of 24 bits are 264 bits, hence 36 bytes.
inline size_t source_row(int width, int bits) { return ((size_t(width) * size_t(bits) + 31) / 32) * 4; }

// One row of 1, 2 or 4-bit indices (most significant first) through the table.
template <int Bits>
void packed_row(const uint8_t* in, int width, const uint8_t* table, uint8_t* out) {
    constexpr int per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    const int whole = width / per_byte;
    // Full bytes first; the loop below takes the pixels of a last, partly used byte. At 4 bits
    // 0xA7 gives index 10, then 7.
    for (int i = 0; i < whole; ++i) {
        const unsigned v = in[i];
        for (int k = 0; k < per_byte; ++k) out[i * per_byte + k] = table[(v >> (8 - Bits * (k + 1))) & mask];
    }
    for (int x = whole * per_byte; x < width; ++x) {
        const int k = x % per_byte;
        out[x] = table[(in[x / per_byte] >> (8 - Bits * (k + 1))) & mask];
    }
}

// Three-byte pixels, blue first.
void grey_row24(const uint8_t* __restrict in, size_t width, uint8_t* __restrict out) {
    for (size_t x = 0; x < width; ++x)
        out[x] = uint8_t((117u * in[3 * x] + 601u * in[3 * x + 1] + 306u * in[3 * x + 2] + 512u) >> 10);
}

}  // namespace

int bitmaptograyimg_palette_size(const BITMAPINFOHEADER* h) {
    if (h->biBitCount > 8) return 0;
    // The cap keeps a larger biClrUsed from running past the 256-entry table.
    uint32_t n = h->biClrUsed ? h->biClrUsed : (1u << h->biBitCount);
    return int(n > 256 ? 256 : n);
}

void bitmaptograyimg_grey_table(const BITMAPINFOHEADER* h, uint8_t table[256]) {
    memset(table, 255, 256);
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(h) + 40;
    const int n = bitmaptograyimg_palette_size(h);
    for (int i = 0; i < n; ++i) table[i] = bitmaptograyimg_grey(palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]);
}

void bitmaptograyimg_convert(const BITMAPINFOHEADER* h, const uint8_t* bits, uint8_t* grey) {
    const int bpp = h->biBitCount, width = h->biWidth, height = h->biHeight;
    if (!bitmaptograyimg_converts(bpp) || height <= 0 || width <= 0) return;
    uint8_t table[256];
    // Left unset for 24 bits, where no row reads it.
    if (bpp != 24) bitmaptograyimg_grey_table(h, table);
    const size_t in_row = source_row(width, bpp);
    const size_t out_row = (size_t(width) + 3) & ~size_t(3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bits + size_t(y) * in_row;
        uint8_t* out = grey + size_t(y) * out_row;
        switch (bpp) {
        case 1: packed_row<1>(in, width, table, out); break;
        case 4: packed_row<4>(in, width, table, out); break;
        case 8:
            for (int x = 0; x < width; ++x) out[x] = table[in[x]];
            break;
        default:
            grey_row24(in, size_t(width), out);
            break;
        }
        // Width 5 gives rows of 8 bytes, so 3 are cleared.
        memset(out + width, 0, out_row - size_t(width));
    }
}
