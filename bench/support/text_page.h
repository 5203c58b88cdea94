// A generated 1-bit A4 text page at 300 dpi for the image benchmarks: glyphs of 5 x 7 cells
// scaled by 4 (20 x 28 pixels) with about half their cells black, 5 pixels apart, words of
// 2 to 9 letters, lines 50 pixels apart inside margins of 150 pixels. About 5000 glyphs,
// many with holes. With a slope the lines go down by that much per pixel to the right.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "ImpImage.h"

namespace benchpage {

inline void draw_text_page(CImpImage& im, LONG width, LONG height, double slope = 0, LONG bottomMargin = 150) {
    std::mt19937 gen(2024);
    std::vector<std::vector<int>> glyphs(48, std::vector<int>(35));
    for (auto& g : glyphs)
        for (int& c : g) c = (gen() % 100) < 48;
    auto set = [&](LONG x, LONG v) {
        const LONG y = v + (LONG)std::floor(x * slope);
        if (y >= 0 && y < height) im.lp(y)[x >> 3] |= (BYTE)(0x80 >> (x & 7));
    };
    for (LONG top = 150; top + 28 < height - bottomMargin; top += 50) {
        LONG x = 150;
        while (x + 25 < width - 150) {
            const int letters = 2 + (int)(gen() % 8);
            for (int l = 0; l < letters && x + 25 < width - 150; l++, x += 25) {
                const auto& g = glyphs[gen() % glyphs.size()];
                for (int cy = 0; cy < 7; cy++)
                    for (int cx = 0; cx < 5; cx++)
                        if (g[cy * 5 + cx])
                            for (int dy = 0; dy < 4; dy++)
                                for (int dx = 0; dx < 4; dx++) set(x + cx * 4 + dx, top + cy * 4 + dy);
            }
            x += 25;  // a space
        }
    }
}

}  // namespace benchpage
