// Shared helpers of the binarization and filter tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "ImpBinarize.h"
#include "ImpUtil.h"
#include "core/util_processors.h"
#include "../image_test_util.h"

namespace bintest {

using imgtest::bit;

// The memset spans the full row stride, so padding bytes take v too and a 24-bit image gets v in
// each channel; at 1 bpp v is a pattern of eight pixels.
inline CImpImage flat(LONG w, LONG h, int bpp, int v) {
    CImpImage im(w, h, 300, 300, bpp);
    for (LONG y = 0; y < h; y++) std::memset(im.lp(y), v, (size_t)im.xbyte);
    return im;
}

// Both corners are included and x counts bytes, so columns match pixels on 8-bit images. Nothing
// is clipped: the caller keeps the rectangle inside the image.
inline void fill(CImpImage& im, LONG l, LONG t, LONG r, LONG b, int v) {
    for (LONG y = t; y <= b; y++)
        for (LONG x = l; x <= r; x++) im.lp(y)[x] = (BYTE)v;
}

// Text-like strokes on a noisy paper grey.
inline CImpImage page(LONG w, LONG h, int bpp, unsigned seed) {
    std::mt19937 gen(seed);
    CImpImage im(w, h, 300, 300, bpp);
    const int ch = bpp / 8;
    for (LONG y = 0; y < h; y++)
        for (LONG x = 0; x < w; x++) {
            // Vertical strokes are 3 pixels wide every 21 columns, in alternate 11-row bands;
            // horizontal ones are 2 rows high every 18 rows, in columns 13 to 25, 52 to 64 and so
            // on.
            const bool ink = ((x / 3) % 7 == 0 && (y / 11) % 2 == 0) || ((y / 2) % 9 == 0 && (x / 13) % 3 == 1);
            for (int c = 0; c < ch; c++) {
                // Noise adds -20 to 20 and the ramp 0 to 39, so ink in channel 2 peaks at 60 + 20
                // + 14 + 39 = 133 while paper starts at 180. Paper can reach 273, hence the clamp.
                int v = (ink ? 60 : 200) + (int)(gen() % 41) - 20 + c * 7 + (int)(x * 40 / (w + 1));
                im.lp(y)[(size_t)x * ch + c] = (BYTE)std::min(255, std::max(0, v));
            }
        }
    return im;
}

inline bool same_pixels(const CImpImage& a, const CImpImage& b) { return CImpImageUtility::isEqualImage(a, b) == 1; }

inline int count_black(const CImpImage& im) {
    int n = 0;
    for (LONG y = 0; y < im.height; y++)
        for (LONG x = 0; x < im.width; x++) n += bit(im, x, y);
    return n;
}

inline std::string text_of(const std::function<void()>& fn, LONG* code = nullptr) {
    try {
        fn();
    } catch (const CImpException& e) {
        if (code) *code = e.code;
        return e.text;
    }
    ADD_FAILURE() << "no exception";
    return std::string();
}

// Runs fn once with one worker and once with four (the small test images split as a page
// would be); both results must agree.
template <class Fn>
void with_1_and_4_workers(Fn fn) {
    ImpMultiSupport::SetMaxThread(1);
    CImpImage one = fn();
    ImpMultiSupport::SetMaxThread(4);
    ImpMultiSupport::SetMinLineLength(1);
    // The setter returns the old threshold, which is put back after the second run.
    const int64_t minWork = imp_util::set_min_work_per_worker(1);
    CImpImage four = fn();
    imp_util::set_min_work_per_worker(minWork);
    ImpMultiSupport::SetMaxThread(0);
    EXPECT_TRUE(same_pixels(one, four));
}

}  // namespace bintest
