// Whole-page binary images of a generated A4 page at 300 dpi (2480 x 3508, dark text on
// noisy paper) beside OpenCV doing the same work in the same run, one thread each:
//   binary image m 2, n 5 / m 3, n 7 | cv::resize INTER_LINEAR + ximgproc niBlackThreshold
//                                    | (window n on the magnified page, same k)
//   24-bit pixels to grey            | cv::cvtColor COLOR_BGR2GRAY
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <vector>

#include "graytobinimg.h"
#include "memcorewrapper.h"

namespace {

// Draws one synthetic page, then times grey-to-binary and colour-to-grey conversion against OpenCV
// on the same pixels. the_page() builds the page at its first call and keeps it, so the drawing
// and ocr_mem_init happen once, ahead of the timed loops. The two binary benchmarks take the
// magnification m and the window n from their registered arguments.
constexpr int kWidth = 2480, kHeight = 3508;  // kWidth is a multiple of 4: rows unpadded

struct page {
    std::vector<uint8_t> grey, bgr;
    cv::Mat grey_mat, bgr_mat;
    page() {
        ocr_mem_init(OCR_MEM_HERE);
        grey.assign(size_t(kWidth) * kHeight, 0);
        std::mt19937 gen(5);
        // Paper runs from 215 to 244 and ink from 30 to 79, so the two ranges stay well apart.
        for (auto& g : grey) g = uint8_t(215 + gen() % 30);
        for (int top = 150; top + 32 < kHeight - 150; top += 50)
            for (int x = 150; x + 24 < kWidth - 150; x += 26) {
                if (gen() % 7 == 0) continue;
                // Each mark is an H, 20 pixels wide and 30 high, with uprights 4 wide and a
                // crossbar on rows 13 to 16. The step of 26 leaves 6 pixels between marks.
                for (int y = top; y < top + 30; ++y)
                    for (int dx = 0; dx < 20; ++dx)
                        if (dx < 4 || dx >= 16 || (y - top >= 13 && y - top < 17))
                            grey[size_t(y) * kWidth + x + dx] = uint8_t(30 + gen() % 50);
            }
        bgr.resize(grey.size() * 3);
        for (size_t i = 0; i < grey.size(); ++i) {
            // The darkest grey is 30, so the subtraction can't wrap below zero.
            bgr[3 * i] = uint8_t(grey[i] ^ 0x10), bgr[3 * i + 1] = grey[i], bgr[3 * i + 2] = uint8_t(grey[i] - 8);
        }
        // The matrices are views that neither copy nor own the pixels, so the vectors must not be
        // resized after this.
        grey_mat = cv::Mat(kHeight, kWidth, CV_8UC1, grey.data());
        bgr_mat = cv::Mat(kHeight, kWidth, CV_8UC3, bgr.data());
    }
};

const page& the_page() {
    static const page p;
    return p;
}

void BM_GrayToBinImg(benchmark::State& state) {
    const page& p = the_page();
    const int m = int(state.range(0)), n = int(state.range(1));
    ocr_bin_image_param param{m == 2 ? -1.1 : -0.9, m, n, -0.1};
    // Only the gaps between pixels are magnified: m = 2 gives a width of 2479 * 2 + 1 = 4959. Rows
    // are padded to whole 32-bit words, here 155 words or 620 bytes.
    const size_t w = size_t(kWidth - 1) * m + 1, h = size_t(kHeight - 1) * m + 1;
    std::vector<uint8_t> out(((w + 31) >> 5) * 4 * h);
    for (auto _ : state) {
        benchmark::DoNotOptimize(graytobinimg_convert(p.grey.data(), kWidth, kHeight, param, out.data()));
        benchmark::ClobberMemory();
    }
}

void BM_OpenCV_ResizeNiblack(benchmark::State& state) {
    const page& p = the_page();
    const int m = int(state.range(0)), n = int(state.range(1));
    cv::Mat big, out;
    for (auto _ : state) {
        cv::resize(p.grey_mat, big, cv::Size((kWidth - 1) * m + 1, (kHeight - 1) * m + 1), 0, 0, cv::INTER_LINEAR);
        cv::ximgproc::niBlackThreshold(big, out, 255, cv::THRESH_BINARY_INV, n, -0.1);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_ColorToGrayImg(benchmark::State& state) {
    const page& p = the_page();
    std::vector<uint8_t> out(p.grey.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(graytobinimg_color_to_gray(p.bgr.data(), kWidth, kHeight, out.data()));
        benchmark::ClobberMemory();
    }
}

void BM_OpenCV_CvtColor(benchmark::State& state) {
    const page& p = the_page();
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(p.bgr_mat, out, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

// Each pair is m, then n, as range(0) and range(1) read them.
BENCHMARK(BM_GrayToBinImg)->Args({2, 5})->Args({3, 7})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ResizeNiblack)->Args({2, 5})->Args({3, 7})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorToGrayImg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_CvtColor)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
