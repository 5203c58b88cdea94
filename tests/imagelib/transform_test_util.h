// Helpers for the tests of the geometric and colour operations: pixels of any depth by the
// book, seeded random images, pictures drawn from rows of characters, and a comparison of
// the pixels of two images (padding left out).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ImpImage.h"
#include "ImpUtil.h"
#include "core/util_processors.h"
#include "image_test_util.h"

namespace xftest {

using imgtest::bit;
using imgtest::set_bit;

// The pixel value: the bit, the grey byte or 0xRRGGBB.
inline LONG pixel(const CImpImage& im, LONG x, LONG y) {
    const BYTE* r = im.lp(y);
    switch (im.bpp()) {
    case 1:
        return bit(im, x, y);
    case 8:
        return r[x];
    default:
        return (LONG)r[3 * x] << 16 | (LONG)r[3 * x + 1] << 8 | r[3 * x + 2];
    }
}

inline void set_pixel(CImpImage& im, LONG x, LONG y, LONG v) {
    BYTE* r = im.lp(y);
    switch (im.bpp()) {
    case 1:
        set_bit(im, x, y, v != 0);
        break;
    case 8:
        r[x] = (BYTE)v;
        break;
    default:
        r[3 * x] = (BYTE)(v >> 16);
        r[3 * x + 1] = (BYTE)(v >> 8);
        r[3 * x + 2] = (BYTE)v;
        break;
    }
}

// Random pixels; 1-bit pages are black with probability `density`. The padding is random
// too, so that a reader of it is noticed.
inline CImpImage random_image(LONG w, LONG h, int bpp, unsigned seed, double density = 0.5) {
    CImpImage im(w, h, 300, 200, bpp);
    imgtest::randomize(im, seed);
    if (bpp == 1) {
        std::mt19937 gen(seed * 31 + 7);
        std::bernoulli_distribution black(density);
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++) set_bit(im, x, y, black(gen));
    }
    return im;
}

// '#' black, anything else white.
inline CImpImage from_rows(const std::vector<std::string>& rows) {
    LONG w = 0;
    for (const auto& r : rows) w = std::max<LONG>(w, (LONG)r.size());
    CImpImage im(w, (LONG)rows.size(), 300, 300, 1);
    for (LONG y = 0; y < (LONG)rows.size(); y++)
        for (LONG x = 0; x < (LONG)rows[y].size(); x++) set_bit(im, x, y, rows[y][x] == '#');
    return im;
}

// Pixels and geometry equal; the first difference is reported.
inline ::testing::AssertionResult same_pixels(const CImpImage& a, const CImpImage& b) {
    if (a.width != b.width || a.height != b.height || a.bpp() != b.bpp())
        return ::testing::AssertionFailure() << "geometry " << a.width << "x" << a.height << "x" << a.bpp() << " vs "
                                             << b.width << "x" << b.height << "x" << b.bpp();
    for (LONG y = 0; y < a.height; y++)
        for (LONG x = 0; x < a.width; x++)
            if (pixel(a, x, y) != pixel(b, x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << pixel(a, x, y) << " vs " << pixel(b, x, y);
    return ::testing::AssertionSuccess();
}

// Runs f with 1 worker and with 4 (the operations take at most 4), the small test images
// split as a page would be, and expects the same pixels from both.
template <class F>
::testing::AssertionResult same_with_1_and_4_workers(F f) {
    ImpMultiSupport::SetMaxThread(1);
    CImpImage one = f();
    ImpMultiSupport::SetMaxThread(4);
    const int64_t minWork = imp_util::set_min_work_per_worker(1);
    CImpImage four = f();
    imp_util::set_min_work_per_worker(minWork);
    return same_pixels(one, four);
}

}  // namespace xftest
