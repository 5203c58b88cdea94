// Generated pages for the clean-up filters' tests and benchmark: colour pages (24 bits),
// their 1-bit renderings, and the shapes the filters look for.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageRecord.h"

namespace filterpages {

struct Colour {
    unsigned char r, g, b;
};

// A 24-bit page over a vector the caller owns, white.
struct ColourPage {
    std::vector<unsigned char> px;
    ImageRecord rec{};
    ColourPage(int w, int h, int dpi = 300) {
        const int line = (3 * w + 3) / 4 * 4;
        px.assign(size_t(line) * h, 255);
        rec = {px.data(), 24, 0, w, h, line, line * h, dpi, dpi, 0, 0, w - 1, h - 1};
    }
    unsigned char* at(int x, int y) { return px.data() + size_t(y) * rec.bytesPerLine + 3 * size_t(x); }
    void set(int x, int y, Colour c) {
        unsigned char* p = at(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    void fill(int x0, int y0, int x1, int y1, Colour c) {  // inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
    // The outline of the inclusive box, `t` pixels thick inside it.
    void frame(int x0, int y0, int x1, int y1, int t, Colour c) {
        fill(x0, y0, x1, y0 + t - 1, c);
        fill(x0, y1 - t + 1, x1, y1, c);
        fill(x0, y0, x0 + t - 1, y1, c);
        fill(x1 - t + 1, y0, x1, y1, c);
    }
};

// A 1-bit page (1 = black), rows of (w + 7) / 8 bytes unless given.
struct BitPage {
    std::vector<unsigned char> px;
    ImageRecord rec{};
    BitPage(int w, int h, int dpi = 300, int line = 0) {
        if (!line) line = (w + 7) / 8;
        px.assign(size_t(line) * h, 0);
        rec = {px.data(), 1, 0, w, h, line, line * h, dpi, dpi, 0, 0, w - 1, h - 1};
    }
    bool black(int x, int y) const { return px[size_t(y) * rec.bytesPerLine + x / 8] >> (7 - x % 8) & 1; }
    void set(int x, int y, bool on) {
        unsigned char& b = px[size_t(y) * rec.bytesPerLine + x / 8];
        const unsigned char m = static_cast<unsigned char>(0x80 >> (x % 8));
        b = on ? (b | m) : (b & ~m);
    }
};

// 1-bit rendering: black where the darkest channel is below 128.
inline BitPage render(const ColourPage& page) {
    BitPage bits(page.rec.width, page.rec.height, page.rec.xres);
    for (int y = 0; y < page.rec.height; ++y)
        for (int x = 0; x < page.rec.width; ++x) {
            const unsigned char* p = page.px.data() + size_t(y) * page.rec.bytesPerLine + 3 * size_t(x);
            const int lo = p[0] < p[1] ? (p[0] < p[2] ? p[0] : p[2]) : (p[1] < p[2] ? p[1] : p[2]);
            if (lo < 128) bits.set(x, y, true);
        }
    return bits;
}

// A 45-degree lattice of dots at `pitch` (4 or 8) over the inclusive box, dot centres on the
// lattice spanned by (pitch, pitch) and (pitch, -pitch); pitch 4 draws single pixels, pitch 8
// bars of 5 x 2. Dots are left out within `keepOff` pixels of any box in `strokes`.
struct Box {
    int left, top, right, bottom;
};
inline bool near_box(int x, int y, const std::vector<Box>& boxes, int d) {
    for (const Box& b : boxes)
        if (x >= b.left - d && x <= b.right + d && y >= b.top - d && y <= b.bottom + d) return true;
    return false;
}
inline void lattice(ColourPage& page, Box area, int pitch, Colour dot, const std::vector<Box>& strokes, int keepOff,
                    std::vector<Box>* dots) {
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            if (x % pitch || y % pitch || ((x / pitch + y / pitch) & 1)) continue;
            const Box d = pitch == 4 ? Box{x, y, x, y} : Box{x - 2, y, x + 2, y + 1};
            if (near_box(x, y, strokes, keepOff) || d.right > area.right || d.bottom > area.bottom) continue;
            page.fill(d.left, d.top, d.right, d.bottom, dot);
            if (dots) dots->push_back(d);
        }
}

}  // namespace filterpages
