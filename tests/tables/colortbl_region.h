// Grey regions drawn in code for the colour line-segment tests: paper, grey rules, fills,
// and a 1-bit image of the same size.
#pragma once

#include <stdint.h>

#include <vector>

#include "srccolortbl/senbunfbmain.h"

namespace colortbl {

struct Region {
    int32_t W, H;
    std::vector<uint8_t> grey;
    std::vector<uint8_t> bits;  // rows of (W + 7) / 8 bytes

    Region(int32_t w, int32_t h, uint8_t paper = 250)
        : W(w), H(h), grey(static_cast<size_t>(w) * h, paper), bits(static_cast<size_t>((w + 7) / 8) * h, 0) {}
    int32_t row_bytes() const { return (W + 7) / 8; }
    uint8_t& at(int32_t x, int32_t y) { return grey[static_cast<size_t>(y) * W + x]; }
    void fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v) {
        for (int32_t y = y1; y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x) at(x, y) = v;
    }
    void mark(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool on = true) {
        for (int32_t y = y1; y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x) {
                uint8_t& b = bits[static_cast<size_t>(y) * row_bytes() + x / 8];
                const uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
                b = on ? (b | m) : (b & ~m);
            }
    }
    // A rule of grey v, also black in the bit image.
    void rule(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v = 40) {
        fill(x1, y1, x2, y2, v);
        mark(x1, y1, x2, y2);
    }
    bool bit(int32_t x, int32_t y) const {
        return (bits[static_cast<size_t>(y) * row_bytes() + x / 8] >> (7 - x % 8)) & 1;
    }
};

}  // namespace colortbl
