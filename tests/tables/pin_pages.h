// The drawn pages the pins of the second engine run on: the standard A4 form and seeded
// grids with dotted and dashed rules, text, a blob and specks, at several resolutions, from
// colour or from 1-bit rows; each cut with the 64-pixel white frame the OCR engine puts
// around a region.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"

namespace pinpages {

struct PinPage {
    const char* name;
    int dpi;
    int kind;  // 0 the standard A4 form, 1 a seeded grid with dotted and dashed rules
    uint32_t seed;
    int noise;
    bool colour;
};

inline formtest::FormCanvas draw(const PinPage& c) {
    if (c.kind == 0) {
        formtest::FormCanvas page = formtest::a4_form(c.dpi);
        if (c.noise) page.noise(c.noise, c.seed);
        return page;
    }
    const int w = c.dpi * 827 / 100, h = c.dpi * 1169 / 100;
    formtest::FormCanvas page(w, h);
    draw_layout(page, formtest::seeded_grid(c.seed, w, h, 3 + c.seed % 5, 5 + c.seed % 7, 1 + c.seed % 4));
    page.dashed_hrule(w / 10, w - w / 10, h / 2 + 7, 2, 2, 3);
    page.dashed_vrule(w / 3 + 5, h / 8, h - h / 8, 1 + c.seed % 2, 6, 4);
    for (int i = 0; i < 6; ++i) page.text(w / 8 + i * w / 9, h / 6 + i * h / 9, 10, c.dpi / 12, c.seed * 7 + i);
    page.blob(w / 2, h / 3, c.dpi / 10, c.dpi / 14);
    page.specks(0, 0, w - 1, h - 1, 300, c.seed);
    if (c.noise) page.noise(c.noise, c.seed + 1);
    return page;
}

// The whole page as the region: its 1-bit rows inside the frame, and the packed bitmap.
struct FramedPage {
    int pw = 0, ph = 0;  // page
    int W = 0, H = 0;    // framed 1-bit image
    std::vector<uint8_t> bits, dib;
    explicit FramedPage(const PinPage& c) {
        const formtest::FormCanvas page = draw(c);
        pw = page.width(), ph = page.height();
        bits = page.framed_bits1(&W, &H);
        dib = page.packed_dib24(c.dpi);
    }
    static int pack(int x, int y) { return static_cast<int>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }
    int corner1() const { return pack(0, 0); }
    int corner2() const { return pack(pw - 1, ph - 1); }
};

// FNV-1a over bytes and 64-bit words.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void word(int64_t v) { bytes(&v, sizeof v); }
};

// The tables of a result: counts, then per table its cells (with their items), lines and
// frames.
inline void add_tables(Hash& s, const HYOUALL& all) {
    s.word(all.tableCount);
    s.word(all.cellTotal);
    s.word(all.hlineTotal);
    s.word(all.vlineTotal);
    s.word(all.frameTotal);
    s.word(all.itemTotal);
    for (int t = 0; t < all.tableCount; ++t) {
        const HYOU& y = all.tables[t];
        s.word(y.cellCount);
        for (int i = 0; i < y.cellCount; ++i) {
            const HYOUCELL& c = y.cells[i];
            for (int64_t v : {int64_t{c.x1}, int64_t{c.y1}, int64_t{c.x2}, int64_t{c.y2}, int64_t{c.row},
                              int64_t{c.number}, int64_t{c.itemCount}, int64_t{c.kind}, int64_t{c.leftLine},
                              int64_t{c.topLine}, int64_t{c.rightLine}, int64_t{c.bottomLine}})
                s.word(v);
            if (c.items) s.bytes(c.items, sizeof(HYOUITEM) * static_cast<size_t>(c.itemCount));
        }
        s.word(y.hlineCount);
        if (y.hlines) s.bytes(y.hlines, sizeof(KEISEN) * static_cast<size_t>(y.hlineCount));
        s.word(y.vlineCount);
        if (y.vlines) s.bytes(y.vlines, sizeof(KEISEN) * static_cast<size_t>(y.vlineCount));
        s.word(y.frameCount);
        if (y.frames) s.bytes(y.frames, sizeof(HYOUFRAME) * static_cast<size_t>(y.frameCount));
    }
}

inline const PinPage kPages[] = {
    {"A4Form300Noise4Colour", 300, 0, 37, 4, true},
    {"A4Form300Bits", 300, 0, 0, 0, false},
    {"A4Form200Clean", 200, 0, 0, 0, true},
    {"A4Form200Noise14", 200, 0, 9, 14, true},
    {"Grid1At200", 200, 1, 1, 6, true},
    {"Grid2At200Bits", 200, 1, 2, 0, false},
    {"Grid3At300", 300, 1, 3, 10, true},
    {"Grid5At150", 150, 1, 5, 4, true},
    {"Grid6At300Bits", 300, 1, 6, 6, false},
    {"Grid7At200", 200, 1, 7, 0, true},
};
constexpr int kPageCount = sizeof kPages / sizeof kPages[0];

}  // namespace pinpages
