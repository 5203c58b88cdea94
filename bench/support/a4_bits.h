// A 1-bit A4 page at 300 dpi for the layout benchmarks (rows padded to 32 bits, black 1,
// most significant bit leftmost), drawn from filled boxes and letter-like glyphs, and the
// same page as a Leptonica image for the reference runs.
#pragma once

#include <leptonica/allheaders.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace benchpage {

const int kA4W = 2480, kA4H = 3508, kA4Stride = (kA4W + 31) / 32 * 4;

struct a4_bits {
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kA4Stride) * kA4H, 0);
    void fill(int x1, int y1, int x2, int y2, bool on = true) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                uint8_t& b = bits[size_t(y) * kA4Stride + x / 8];
                b = on ? uint8_t(b | (0x80u >> (x % 8))) : uint8_t(b & ~(0x80u >> (x % 8)));
            }
    }
    // A letter-like glyph of 24 x 30: an outline with a bar, one component.
    void glyph(int x, int y, bool on = true) {
        fill(x, y, x + 23, y + 3, on);
        fill(x, y, x + 3, y + 29, on);
        fill(x + 20, y, x + 23, y + 29, on);
        fill(x, y + 13, x + 23, y + 16, on);
    }
    void paragraph(int x, int y, int lines, int per_line, bool on = true) {
        for (int l = 0; l < lines; ++l)
            for (int k = 0; k < per_line; ++k)
                if ((k * 7 + l * 3) % 9 != 0) glyph(x + k * 30, y + l * 46, on);  // word gaps
    }
    // A ruled table of rows x columns cells with a short word in each.
    void table(int x1, int y1, int x2, int y2, int rows, int columns) {
        for (int r = 0; r <= rows; ++r) fill(x1, y1 + (y2 - y1) * r / rows, x2, y1 + (y2 - y1) * r / rows + 2);
        for (int c = 0; c <= columns; ++c) fill(x1 + (x2 - x1) * c / columns, y1, x1 + (x2 - x1) * c / columns + 2, y2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                paragraph(x1 + (x2 - x1) * c / columns + 20, y1 + (y2 - y1) * r / rows + 20, 1, 4);
    }
    // The page as a Leptonica image (the caller destroys it).
    PIX* to_pix() const {
        PIX* p = pixCreate(kA4W, kA4H, 1);
        pixSetResolution(p, 300, 300);
        const int wpl = pixGetWpl(p);
        l_uint32* data = pixGetData(p);
        for (int y = 0; y < kA4H; ++y)
            for (int w = 0; w < wpl; ++w) {
                const uint8_t* b = &bits[size_t(y) * kA4Stride + size_t(w) * 4];
                data[y * wpl + w] = l_uint32(b[0]) << 24 | l_uint32(b[1]) << 16 | l_uint32(b[2]) << 8 | b[3];
            }
        return p;
    }
};

}  // namespace benchpage
