// Erosion of a figure region (2000 x 600, 1 bit) with the plus-shaped 3 x 3 element, as the
// texture steps of figure text do it, beside OpenCV and Leptonica, single-threaded.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "texture_steps.h"

namespace {

// A row is exactly 250 bytes with no spare bits, but 250 is not a multiple of four, so rows padded
// to 32 bits need 252.
constexpr int kWidth = 2000, kHeight = 600, kStride = kWidth / 8;

// One picture in three forms: packed bits, a Leptonica image and a byte mask. The member order
// matters, because out takes its size from bits, which must be initialised first.
struct region {
    std::vector<BYTE> bits, out;
    PIX* pix = nullptr;
    cv::Mat gray;
    region() : bits(size_t(kStride) * kHeight, 0), out(bits.size()) {
        // Strokes 2 to 9 pixels thick over a light dither.
        std::mt19937 rng(84);
        // Both corners are included, and the leftmost pixel is the highest bit: x = 10 sets 0x20
        // in byte 1. Only the right and bottom edges are clipped, so x1 and y1 must not be
        // negative.
        auto fill = [&](int x1, int y1, int x2, int y2) {
            for (int y = y1; y <= y2 && y < kHeight; ++y)
                for (int x = x1; x <= x2 && x < kWidth; ++x) bits[size_t(y) * kStride + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
        };
        // As fill includes both corners, t = 2 covers three rows or columns and t = 9 covers ten.
        for (int k = 0; k < 3000; ++k) {
            const int x = int(rng() % kWidth), y = int(rng() % kHeight), t = 2 + int(rng() % 8), len = 5 + int(rng() % 40);
            if (rng() % 2) fill(x, y, x + len, y + t); else fill(x, y, x + t, y + len);
        }
        // Single dots on every third row, four pixels apart; a dot standing alone vanishes under
        // the plus-shaped element.
        for (int y = 0; y < kHeight; y += 3)
            for (int x = y % 2; x < kWidth; x += 4) fill(x, y, x, y);
        pix = pixCreate(kWidth, kHeight, 1);
        const int wpl = pixGetWpl(pix);
        auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
        for (int y = 0; y < kHeight; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * kStride], kStride);
        // Leptonica keeps the leftmost pixel in the top bit of a 32-bit word, so bytes copied in
        // picture order must be swapped on little-endian machines, after the last row is in.
        pixEndianByteSwap(pix);
        gray = cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (bits[size_t(y) * kStride + size_t(x / 8)] & (0x80u >> (x % 8))) gray.at<uint8_t>(y, x) = 255;
    }
};

region& the_region() {
    static region r;
    return r;
}

void BM_Ours_ErodeRegion(benchmark::State& state) {
    region& r = the_region();
    for (auto _ : state) {
        texture_erode_region(r.bits.data(), 0, 0, kWidth - 1, kHeight - 1, 1, r.out.data());
        benchmark::DoNotOptimize(r.out.data());
    }
}
BENCHMARK(BM_Ours_ErodeRegion);

void BM_OpenCV_Erode(benchmark::State& state) {
    region& r = the_region();
    cv::setNumThreads(1);
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    cv::Mat out;
    for (auto _ : state) {
        cv::erode(r.gray, out, cross);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCV_Erode);

void BM_Leptonica_Erode(benchmark::State& state) {
    region& r = the_region();
    // Read as three rows, the string is a plus: x marks a hit, X a hit at the origin, and blanks
    // are ignored.
    SEL* plus = selCreateFromString(" x xXx x ", 3, 3, "plus");
    // The target is created once, so the loop times no allocation.
    PIX* out = pixCreateTemplate(r.pix);
    for (auto _ : state) {
        pixErode(out, r.pix, plus);
        benchmark::DoNotOptimize(pixGetData(out));
    }
    pixDestroy(&out);
    selDestroy(&plus);
}
BENCHMARK(BM_Leptonica_Erode);

}  // namespace

BENCHMARK_MAIN();
