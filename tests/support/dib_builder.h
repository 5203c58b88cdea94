// Test pictures: packed bitmaps of 1, 4, 8, 24 or 32 bits built pixel by pixel, and 1-bit
// pages (rows padded to 32 bits, 1 black) drawn from rectangles.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "win32/types.h"

namespace testdib {

struct dib_options {
    int width = 8, height = 4;
    int bits = 1;
    bool top_down = false;
    bool entry0_white = true;  // 1-bit: entry 0 white (bit 1 black), else entry 0 black
    DWORD colours_used = 0;    // biClrUsed
    DWORD size_image = 0;      // biSizeImage
    int table_entries = -1;    // colour-table entries written; -1: biClrUsed, else 2^bits up to 8 bits
};

// One packed block (header, colour table, rows) kept 4-byte aligned.
class dib {
public:
    explicit dib(const dib_options& o = {}) : o_(o) {
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = o.width;
        h.biHeight = o.top_down ? -o.height : o.height;
        h.biPlanes = 1;
        h.biBitCount = WORD(o.bits);
        h.biClrUsed = o.colours_used;
        h.biSizeImage = o.size_image;
        stride_ = o.bits == 32 ? 4 * o.width : (o.width * o.bits + 31) / 32 * 4;
        palette_ = o.table_entries >= 0 ? o.table_entries
                   : o.colours_used   ? int(o.colours_used)
                   : o.bits <= 8      ? 1 << o.bits
                                      : 0;
        const size_t bytes = sizeof h + 4 * size_t(palette_) + size_t(stride_) * o.height;
        words_.assign((bytes + 3) / 4, 0);
        memcpy(words_.data(), &h, sizeof h);
        // A grey ramp; 1-bit tables are black and white in the asked order.
        for (int i = 0; i < palette_; ++i) {
            BYTE v = BYTE(palette_ > 1 ? i * 255 / (palette_ - 1) : 0);
            if (o.bits == 1) v = BYTE((i == 0) == o.entry0_white ? 255 : 0);
            BYTE* e = table() + 4 * i;
            e[0] = e[1] = e[2] = v;
        }
    }
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(words_.data()); }
    const BITMAPINFOHEADER* header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(words_.data()); }
    BYTE* table() { return reinterpret_cast<BYTE*>(words_.data()) + sizeof(BITMAPINFOHEADER); }
    BYTE* pixels() { return table() + 4 * palette_; }
    int stride() const { return stride_; }
    int width() const { return o_.width; }
    int height() const { return o_.height; }
    int bits() const { return o_.bits; }
    size_t size() const { return words_.size() * 4; }
    // The stored row of row y counted from the top.
    BYTE* row(int y) { return pixels() + size_t(o_.top_down ? y : o_.height - 1 - y) * stride_; }
    // Stores a raw value: a bit, a nibble, a byte, 0xRRGGBB for 24 and 32 bits.
    void set(int x, int y, uint32_t v) {
        BYTE* r = row(y);
        switch (o_.bits) {
        case 1: r[x / 8] = BYTE((r[x / 8] & ~(0x80 >> (x % 8))) | ((v & 1) << (7 - x % 8))); break;
        case 4: r[x / 2] = BYTE(x % 2 ? (r[x / 2] & 0xF0) | (v & 15) : (r[x / 2] & 0x0F) | (v & 15) << 4); break;
        case 8: r[x] = BYTE(v); break;
        case 24: r[3 * x] = BYTE(v); r[3 * x + 1] = BYTE(v >> 8); r[3 * x + 2] = BYTE(v >> 16); break;
        default: memcpy(r + 4 * x, &v, 4); break;
        }
    }

private:
    dib_options o_;
    int stride_ = 0, palette_ = 0;
    std::vector<uint32_t> words_;
};

// A 1-bit page, top row first, rows padded to 32 bits, 1 black.
struct mono_page {
    int width, height, stride;
    std::vector<uint8_t> bits;
    mono_page(int w, int h) : width(w), height(h), stride((w + 31) / 32 * 4), bits(size_t(stride) * h, 0) {}
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    bool at(int x, int y) const { return bits[size_t(y) * stride + x / 8] & (0x80 >> (x % 8)); }
};

}  // namespace testdib
