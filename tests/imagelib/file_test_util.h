// Helpers for the image file tests: images with known pixels, files by bytes, and the
// exception a call raises.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ImpFile.h"
#include "test_root.h"

namespace filetest {

struct Raised {
    bool raised = false;
    LONG code = 0;
    std::string text;
};

inline Raised raised_by(const std::function<void()>& fn) {
    Raised r;
    try {
        fn();
    } catch (const CImpException& e) {
        r.raised = true;
        r.code = e.code;
        r.text = e.text;
    }
    return r;
}

// A 24-bit image whose pixels follow (x, y) -> colour.
inline CImpImage colour_image(LONG w, LONG h, const std::function<DWORD(LONG, LONG)>& colour, LONG dpi = 200) {
    CImpImage im(w, h, dpi, dpi, 24);
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < w; x++) {
            DWORD c = colour(x, y);
            BYTE* p = im.lp(y) + 3 * x;
            p[0] = (BYTE)(c >> 16);
            p[1] = (BYTE)(c >> 8);
            p[2] = (BYTE)c;
        }
    return im;
}

// An 8-bit or 1-bit image with a pattern in every pixel.
inline CImpImage pattern_image(LONG w, LONG h, int bpp, LONG dpi = 300) {
    CImpImage im(w, h, dpi, dpi, bpp);
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < w; x++) {
            if (bpp == 8) {
                im.lp(y)[x] = (BYTE)(x * 7 + y * 13);
            } else if (((x * 3 + y * 5) % 7) < 3) {
                im.lp(y)[x / 8] |= (BYTE)(0x80 >> (x % 8));
            }
        }
    return im;
}

// Pixels equal (only the bytes the pixels occupy are compared).
inline bool same_pixels(const CImpImage& a, const CImpImage& b) {
    if (a.width != b.width || a.height != b.height || a.bpp() != b.bpp()) return false;
    const size_t full = (size_t)a.width * a.bpp() / 8;
    const int rest = (int)((size_t)a.width * a.bpp() % 8);
    for (LONG y = 0; y < a.height; y++) {
        if (std::memcmp(a.lp(y), b.lp(y), full) != 0) return false;
        if (rest) {
            BYTE mask = (BYTE)(0xFF << (8 - rest));
            if ((a.lp(y)[full] & mask) != (b.lp(y)[full] & mask)) return false;
        }
    }
    return true;
}

inline void put16(std::string& s, size_t at, unsigned v) {
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)((v >> 8) & 0xFF);
}
inline void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)((v >> (8 * i)) & 0xFF);
}
inline uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | (BYTE)s[at + i];
    return v;
}
inline unsigned get16(const std::string& s, size_t at) { return (BYTE)s[at] | ((BYTE)s[at + 1] << 8); }

// A BMP file by fields: headers, `palette` (BGRA bytes), then the rows as given.
inline std::string bmp_bytes(LONG w, LONG h, int bits, const std::string& palette, const std::string& pixels,
                             DWORD clrUsed = 0, DWORD infoSize = 40) {
    std::string s(14 + infoSize, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 10, (uint32_t)(14 + infoSize + palette.size()));
    put32(s, 14, infoSize);
    put32(s, 18, (uint32_t)w);
    put32(s, 22, (uint32_t)h);
    put16(s, 26, 1);
    put16(s, 28, (unsigned)bits);
    put32(s, 38, 11811);
    put32(s, 42, 11811);
    put32(s, 46, clrUsed);
    s += palette;
    s += pixels;
    put32(s, 2, (uint32_t)s.size());
    return s;
}

inline int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

}  // namespace filetest
