// Helpers for the image analysis tests: 1-bit images drawn as rows of '#' (black) and
// '.' (white), seeded random images, and references computed pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../image_test_util.h"
#include "ImpImage.h"
#include "ImpRunlen.h"

namespace antest {

using imgtest::bit;

inline CImpImage from_rows(const std::vector<std::string>& rows) {
    const LONG h = (LONG)rows.size();
    LONG w = 0;
    for (const auto& r : rows) w = std::max<LONG>(w, (LONG)r.size());
    CImpImage im(w, h, 300, 300, 1);
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < (LONG)rows[y].size(); x++) imgtest::set_bit(im, x, y, rows[y][x] == '#');
    return im;
}

// Pixels black with probability `density`; the padding after the last pixel is random
// too, so that a reader that strays past the area is caught.
inline CImpImage random_image(LONG w, LONG h, double density, unsigned seed) {
    CImpImage im(w, h, 300, 300, 1);
    imgtest::randomize(im, seed);
    std::mt19937 gen(seed * 7 + 1);
    std::bernoulli_distribution black(density);
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < w; x++) imgtest::set_bit(im, x, y, black(gen));
    return im;
}

struct RunRec {
    LONG xs, xe, y;
    bool operator==(const RunRec& o) const { return xs == o.xs && xe == o.xe && y == o.y; }
};

inline std::ostream& operator<<(std::ostream& os, const RunRec& r) {
    return os << "{" << r.xs << ".." << r.xe << " @" << r.y << "}";
}

// Runs of the area by the book, in (y, xs) order.
inline std::vector<RunRec> reference_runs(const IMP_IMAGE& im, const RECT& a) {
    std::vector<RunRec> out;
    for (LONG y = a.top; y <= a.bottom; y++) {
        for (LONG x = a.left; x <= a.right; x++) {
            if (!bit(im, x, y)) continue;
            LONG e = x;
            while (e + 1 <= a.right && bit(im, e + 1, y)) e++;
            out.push_back({x, e, y});
            x = e;
        }
    }
    return out;
}

template <class Tab>
std::vector<RunRec> runs_of(const Tab& t) {
    std::vector<RunRec> out;
    for (LONG i = 0; i < t.nrun; i++) out.push_back({t.run[i].xs, t.run[i].xe, t.run[i].y});
    return out;
}

// Component number of every pixel of the area (-1 white), 8-connected for black or
// 4-connected for white, numbered in the order first met row by row.
inline std::vector<int> flood(const IMP_IMAGE& im, const RECT& a, bool black, bool eight, int* count) {
    const LONG w = a.right - a.left + 1, h = a.bottom - a.top + 1;
    std::vector<int> lab((size_t)w * h, -1);
    int n = 0;
    std::vector<std::pair<LONG, LONG>> stack;
    for (LONG y = 0; y < h; y++) {
        for (LONG x = 0; x < w; x++) {
            if ((bit(im, a.left + x, a.top + y) != 0) != black || lab[(size_t)y * w + x] >= 0) continue;
            lab[(size_t)y * w + x] = n;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                for (LONG dy = -1; dy <= 1; dy++) {
                    for (LONG dx = -1; dx <= 1; dx++) {
                        if ((!dx && !dy) || (!eight && dx && dy)) continue;
                        const LONG nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        if ((bit(im, a.left + nx, a.top + ny) != 0) != black || lab[(size_t)ny * w + nx] >= 0) continue;
                        lab[(size_t)ny * w + nx] = n;
                        stack.push_back({nx, ny});
                    }
                }
            }
            n++;
        }
    }
    *count = n;
    return lab;
}

inline RECT whole(const IMP_IMAGE& im) { return RECT{0, 0, im.width - 1, im.height - 1}; }

}  // namespace antest
