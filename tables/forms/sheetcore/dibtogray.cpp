// The grey reduction of a grey or colour page: a plain subsample, the pixel at the top left
// of each t x t block standing for the block.
#include <stdint.h>
#include <string.h>

#include "sheetcore/tablemain1.h"

namespace {

inline uint8_t luminance(uint32_t blue, uint32_t green, uint32_t red) {
    return static_cast<uint8_t>((306 * red + 601 * green + 117 * blue + 512) >> 10);
}

size_t row_size(int32_t width, int32_t bits) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
}

}  // namespace

int32_t tablemain1_grey_factor(int16_t dpi) {
    if (dpi <= 250) return 1;
    if (dpi <= 500) return 2;
    return 3;
}

int32_t dib_gray_table(const BITMAPINFOHEADER* header, uint8_t table[256]) {
    memset(table, 255, 256);
    const int32_t bits = header->biBitCount;
    // Only the palette depths have an implied palette; beyond them only a declared one is
    // read, so a bitmap without palette is never read past its header.
    uint32_t n = header->biClrUsed;
    if (n == 0 && (bits == 1 || bits == 4 || bits == 8)) n = 1u << bits;
    if (n > 256) n = 256;
    const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + 40);
    for (uint32_t i = 0; i < n; ++i) {
        RGBQUAD q;
        memcpy(&q, palette + i, sizeof q);
        table[i] = static_cast<uint8_t>((117 * q.rgbBlue + 601 * q.rgbGreen + 306 * q.rgbRed + 512) >> 10);
    }
    return static_cast<int32_t>(n);
}

void dib_to_gray(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint8_t* grey, int32_t t) {
    if (!header || !pixels || !grey || t < 1) return;
    const int32_t width = header->biWidth;
    // Rows as the header says: bottom row first for a positive height, top row first for a
    // negative one. Output row 0 is the page's top row either way.
    const bool bottomUp = header->biHeight > 0;
    if (header->biHeight == INT32_MIN) return;
    const int32_t height = bottomUp ? header->biHeight : -header->biHeight;
    const int32_t bits = header->biBitCount;
    if (width <= 0 || height <= 0) return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return;
    uint8_t table[256];
    if (bits != 24) dib_gray_table(header, table);
    const size_t stride = row_size(width, bits);
    const int32_t outWidth = (width - 1 + t) / t;
    uint8_t* out = grey;
    for (int32_t y = 0; y < height; y += t, out += outWidth) {
        const uint8_t* row = pixels + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
        switch (bits) {
            case 1:
                for (int32_t i = 0; i < outWidth; ++i) {
                    const int32_t x = i * t;
                    out[i] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
                }
                break;
            case 4:
                for (int32_t i = 0; i < outWidth; ++i) {
                    const int32_t x = i * t;
                    out[i] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                }
                break;
            case 8:
                for (int32_t i = 0; i < outWidth; ++i) out[i] = table[row[static_cast<size_t>(i) * t]];
                break;
            default:
                if (t == 1) {
                    for (int32_t i = 0; i < outWidth; ++i)
                        out[i] = luminance(row[3 * i], row[3 * i + 1], row[3 * i + 2]);
                } else if (t == 2) {
                    for (int32_t i = 0; i < outWidth; ++i)
                        out[i] = luminance(row[6 * i], row[6 * i + 1], row[6 * i + 2]);
                } else {
                    for (int32_t i = 0; i < outWidth; ++i) {
                        const uint8_t* p = row + static_cast<size_t>(i) * t * 3;
                        out[i] = luminance(p[0], p[1], p[2]);
                    }
                }
                break;
        }
    }
}

int32_t make_gray_image(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint8_t* grey, int32_t, int32_t,
                        int32_t t) {
    dib_to_gray(header, pixels, grey, t);
    return 0;
}
