// Images the binarization tests build in code: grey and colour device-independent bitmaps
// (any width, bottom-up or top-down) and 1-bit images written as ASCII art.
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace bintest {

// An 8-bit or 24-bit bitmap: its header and pixel rows, each padded to 4 bytes.
struct Dib {
    BITMAPINFOHEADER header{};
    std::vector<BYTE> pixels;
    int stride = 0;

    int width() const { return header.biWidth; }
    int height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    BYTE* row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
    const BYTE* row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }

    // Grey levels from f(x, y), y counting memory rows; topDown stores a negative height.
    static Dib grey(int w, int h, const std::function<int(int, int)>& f, bool topDown = false) {
        Dib d = blank(w, h, 8, topDown);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) d.row(y)[x] = static_cast<BYTE>(f(x, y));
        return d;
    }
    static Dib uniform(int w, int h, int level) {
        return grey(w, h, [level](int, int) { return level; });
    }
    // Colour pixels from f(x, y) as 0xRRGGBB, stored blue, green, red.
    static Dib rgb(int w, int h, const std::function<uint32_t(int, int)>& f, bool topDown = false) {
        Dib d = blank(w, h, 24, topDown);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = f(x, y);
                d.row(y)[3 * x] = static_cast<BYTE>(c);
                d.row(y)[3 * x + 1] = static_cast<BYTE>(c >> 8);
                d.row(y)[3 * x + 2] = static_cast<BYTE>(c >> 16);
            }
        return d;
    }
    static Dib blank(int w, int h, int bits, bool topDown = false) {
        Dib d;
        d.header.biSize = sizeof(BITMAPINFOHEADER);
        d.header.biWidth = w;
        d.header.biHeight = topDown ? -h : h;
        d.header.biPlanes = 1;
        d.header.biBitCount = static_cast<WORD>(bits);
        d.stride = (w * bits / 8 + 3) / 4 * 4;
        // Pad bytes hold a pattern, so that a kernel reading them would show.
        d.pixels.assign(static_cast<size_t>(d.stride) * h, 0xA5);
        return d;
    }
};

// A 1-bit image, rows of `pitch` bytes, most significant bit first, 1 = black.
struct Bits {
    int width = 0;
    int height = 0;
    int pitch = 0;
    std::vector<BYTE> data;

    Bits() = default;
    Bits(int w, int h, int rowBytes) : width(w), height(h), pitch(rowBytes), data(static_cast<size_t>(rowBytes) * h, 0) {}
    // '#' black, anything else white; rows of ((w + 31) / 32) * 4 bytes unless given.
    static Bits art(const std::vector<std::string>& rows, int rowBytes = 0) {
        const int w = rows.empty() ? 0 : static_cast<int>(rows[0].size());
        Bits b(w, static_cast<int>(rows.size()), rowBytes ? rowBytes : (w + 31) / 32 * 4);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < w; ++x)
                if (rows[y][x] == '#') b.set(x, y);
        return b;
    }
    // A copy of an image handed over by the engine.
    static Bits of(const char* image, int w, int h, int rowBytes) {
        Bits b(w, h, rowBytes);
        memcpy(b.data.data(), image, b.data.size());
        return b;
    }
    bool at(int x, int y) const { return (data[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) { data[static_cast<size_t>(y) * pitch + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8)); }
    BYTE* row(int y) { return data.data() + static_cast<size_t>(y) * pitch; }
    int black() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y);
        return n;
    }
    std::vector<std::string> art() const {
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y)) rows[y][x] = '#';
        return rows;
    }
    // Bits after the last pixel of each row that are set.
    int pad_bits_set() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = width; x < pitch * 8; ++x) n += at(x, y);
        return n;
    }
    bool operator==(const Bits& o) const { return art() == o.art(); }
};

inline std::string show(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += "\n" + r;
    return s;
}

// A small deterministic generator for test pages.
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Text-like dark strokes on a noisy, uneven background.
inline Dib text_page(int w, int h, uint32_t seed, bool topDown = false) {
    Lcg rng(seed);
    std::vector<int> level(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) level[static_cast<size_t>(y) * w + x] = 150 + 60 * x / (w + 1) + 20 * y / (h + 1) + rng.below(15);
    for (int s = 0; s < w * h / 60; ++s) {
        const int x0 = rng.below(w), y0 = rng.below(h);
        const bool across = rng.below(2);
        const int len = 2 + rng.below(9), thick = 1 + rng.below(2);
        const int ink = rng.below(90);
        for (int i = 0; i < len; ++i)
            for (int t = 0; t < thick; ++t) {
                const int x = across ? x0 + i : x0 + t, y = across ? y0 + t : y0 + i;
                if (x < w && y < h) level[static_cast<size_t>(y) * w + x] = ink + rng.below(20);
            }
    }
    return Dib::grey(w, h, [&](int x, int y) { return level[static_cast<size_t>(y) * w + x]; }, topDown);
}

}  // namespace bintest
