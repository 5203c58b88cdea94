// Grey-plane steps of the colour-document text image on a generated A4 colour page at 300
// dpi (2480 x 3508, dark text on noisy paper), beside OpenCV doing the same work in the same
// run, one thread each:
//   Sobel variants            | cv::Sobel x and y (32-bit float) + cv::magnitude
//   cross median              | cv::medianBlur (3 x 3)
//   edge threshold (Otsu)     | cv::threshold THRESH_OTSU over the edge image
//   binarize_boxes (m 2, 3)   | per text box cv::resize INTER_LINEAR + ximgproc niBlackThreshold
//   local_binarize (m 1)      | cv::adaptiveThreshold ADAPTIVE_THRESH_MEAN_C over the page
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <vector>

#include "bitmaptotextimg_window.h"
#include "graytotextimg_binarize.h"
#include "graytotextimg_edges.h"
#include "memcorewrapper.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

// The two matrices are headers over the vectors in the same object. A copied page would have
// matrices still pointing into the source's buffers, so the page stays in one static object.
struct grey_page {
    std::vector<uint8_t> grey;  // rows of exactly kWidth bytes
    std::vector<ocr_cc_rect> boxes;  // one per glyph, with a margin of 2
    cv::Mat mat;
    std::vector<uint8_t> edges;
    cv::Mat edge_mat;

    grey_page() : grey(size_t(kWidth) * kHeight) {
        std::mt19937 gen(2026);
        // Paper is 218 to 230, so the background is never flat for the edge and threshold steps.
        for (uint8_t& g : grey) g = uint8_t(218 + gen() % 13);
        // 48 random patterns of 5 x 7 cells, each cell set with a chance of 48 in 100.
        std::vector<std::vector<int>> glyphs(48, std::vector<int>(35));
        for (auto& g : glyphs)
            for (int& c : g) c = (gen() % 100) < 48;
        for (int top = 150; top + 28 < kHeight - 150; top += 50)
            for (int x = 150; x + 25 < kWidth - 150; x += 25) {
                // About one place in six stays blank and gets no box, so the box count is below
                // the 64 x 87 = 5568 places and fits the 16-bit numbers used for it.
                if (gen() % 6 == 0) continue;  // spaces
                const auto& g = glyphs[gen() % glyphs.size()];
                // Ink is 40 to 79, well below the darkest paper value of 218.
                const uint8_t ink = uint8_t(40 + gen() % 40);
                // Each set cell becomes a 4 x 4 square, so a glyph is 20 pixels wide and 28 high.
                for (int cy = 0; cy < 7; cy++)
                    for (int cx = 0; cx < 5; cx++)
                        if (g[cy * 5 + cx])
                            for (int dy = 0; dy < 4; dy++)
                                for (int dx = 0; dx < 4; dx++)
                                    grey[size_t(top + cy * 4 + dy) * kWidth + x + cx * 4 + dx] = ink;
                // The first value is a running number from 1. Corners are inclusive: the glyph
                // covers x to x + 19, so the margin of 2 ends at x + 21. Neighbouring boxes do not
                // overlap, as the next one starts at x + 23.
                boxes.push_back({uint16_t(boxes.size() + 1), uint16_t(x - 2), uint16_t(top - 2), uint16_t(x + 21),
                                 uint16_t(top + 29), 0, 0});
            }
        mat = cv::Mat(kHeight, kWidth, CV_8UC1, grey.data());
        uint8_t* e = nullptr;
        // The edge image is made once, from the finished grey plane, and serves as input to both
        // threshold benchmarks. The library allocates the result, so it is copied into the vector
        // and handed back to ocr_mem_free.
        graytotextimg_sobel_magnitude(grey.data(), kWidth, kHeight, &e, nullptr);
        edges.assign(e, e + grey.size());
        ocr_mem_free(e, OCR_MEM_HERE);
        edge_mat = cv::Mat(kHeight, kWidth, CV_8UC1, edges.data());
    }
};

const grey_page& page() {
    static grey_page p;
    // Holds OpenCV to one thread. Each benchmark calls page() before its timed loop, so the
    // setting is in place by then.
    cv::setNumThreads(1);
    return p;
}

using sobel_fn = int (*)(const uint8_t*, int, int, uint8_t**, void*);
// Shared loop for the functions that return a newly allocated plane. Allocation and release happen
// inside the loop and count in the time.
void run_sobel(benchmark::State& state, sobel_fn f) {
    const grey_page& p = page();
    for (auto _ : state) {
        uint8_t* out = nullptr;
        f(p.grey.data(), kWidth, kHeight, &out, nullptr);
        benchmark::DoNotOptimize(out);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
}
void BM_SobelMagnitude(benchmark::State& s) { run_sobel(s, graytotextimg_sobel_magnitude); }
void BM_SobelBalanced(benchmark::State& s) { run_sobel(s, graytotextimg_sobel_balanced); }
void BM_SobelSum(benchmark::State& s) { run_sobel(s, graytotextimg_sobel_sum); }
void BM_SobelSuppressed(benchmark::State& s) { run_sobel(s, graytotextimg_sobel_suppressed); }
void BM_SobelAnisotropy(benchmark::State& s) { run_sobel(s, graytotextimg_sobel_anisotropy); }
void BM_OpenCV_SobelMagnitude(benchmark::State& state) {
    const grey_page& p = page();
    cv::Mat gx, gy, mag;
    for (auto _ : state) {
        // Float output keeps negative slopes and values above 255; a 3 x 3 Sobel on bytes reaches
        // 4 * 255 = 1020 either way.
        cv::Sobel(p.mat, gx, CV_32F, 1, 0, 3);
        cv::Sobel(p.mat, gy, CV_32F, 0, 1, 3);
        cv::magnitude(gx, gy, mag);
        benchmark::DoNotOptimize(mag.data);
    }
}

// The median takes no fifth argument, so a lambda without captures adapts it to sobel_fn and drops
// the extra pointer.
void BM_MedianCross(benchmark::State& state) { run_sobel(state, [](const uint8_t* g, int w, int h, uint8_t** o, void*) {
    return graytotextimg_median_cross(g, w, h, o);
}); }
void BM_OpenCV_MedianBlur3(benchmark::State& state) {
    const grey_page& p = page();
    cv::Mat out;
    for (auto _ : state) {
        cv::medianBlur(p.mat, out, 3);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_EdgeThreshold(benchmark::State& state) {
    const grey_page& p = page();
    // The input is the prepared edge image, not the grey page, so the Sobel step is not timed
    // here.
    for (auto _ : state) benchmark::DoNotOptimize(graytotextimg_edge_threshold(p.edges.data(), kWidth, kHeight, nullptr, nullptr));
}
void BM_OpenCV_ThresholdOtsu(benchmark::State& state) {
    const grey_page& p = page();
    cv::Mat out;
    // With THRESH_OTSU the 0 passed as threshold is ignored; the computed one is used and
    // returned.
    for (auto _ : state) benchmark::DoNotOptimize(cv::threshold(p.edge_mat, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
}

void BM_BinarizeBoxes(benchmark::State& state) {
    const grey_page& p = page();
    const int m = int(state.range(0));
    // Enlarging puts m - 1 new pixels between neighbours and none after the last, hence m * (n -
    // 1) + 1: for m = 2 the page becomes 4959 x 7015.
    const int W = m * (kWidth - 1) + 1, H = m * (kHeight - 1) + 1;
    // One bit per pixel, with rows in whole 32-bit words: 4959 pixels take 620 bytes.
    std::vector<uint8_t> text(size_t((W + 31) / 32) * 4 * H);
    for (auto _ : state) {
        graytotextimg_binarize_boxes(p.grey.data(), kWidth, kHeight, 0.15, m, p.boxes.data(), uint16_t(p.boxes.size()),
                                     1.0, -0.1, text.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["boxes"] = double(p.boxes.size());
}
void BM_OpenCV_ResizeNiblack(benchmark::State& state) {
    const grey_page& p = page();
    const int m = int(state.range(0));
    // The window comes from our own size function, so both sides use the same rule for it.
    // niBlackThreshold accepts only an odd size above 1.
    const int n = graytotextimg_window_size(m, 4.0f, 1.0);
    cv::Mat big, out;
    for (auto _ : state)
        for (const ocr_cc_rect& b : p.boxes) {
            // A view into the page without copying; the + 1 turns inclusive corners into a size.
            const cv::Mat roi = p.mat(cv::Rect(b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1));
            // The same size rule as for the whole page: a 24 x 32 box becomes 47 x 63 for m = 2.
            cv::resize(roi, big, cv::Size((b.x2 - b.x1) * m + 1, (b.y2 - b.y1) * m + 1), 0, 0, cv::INTER_LINEAR);
            // The inverted type marks dark ink with 255 and paper with 0.
            cv::ximgproc::niBlackThreshold(big, out, 255, cv::THRESH_BINARY_INV, n, -0.1);
            benchmark::DoNotOptimize(out.data);
        }
}

void BM_LocalBinarize(benchmark::State& state) {
    const grey_page& p = page();
    // The 15 and the 0 return as block size and offset in the cv::adaptiveThreshold call below, so
    // change them together.
    const bitmaptotextimg_window_param param{1, 15, 0.0};
    std::vector<uint8_t> text(size_t((kWidth + 31) / 32) * 4 * kHeight);
    const std::vector<uint8_t> B(size_t(kWidth) * kHeight, 1);
    for (auto _ : state) {
        // The rectangle is inclusive, so the whole page ends at kWidth - 1 and kHeight - 1.
        bitmaptotextimg_local_binarize(p.grey.data(), kWidth, kHeight, &param, 0, 0, kWidth - 1, kHeight - 1,
                                       text.data(), B.data(), 0);
        benchmark::DoNotOptimize(text.data());
    }
}
void BM_OpenCV_AdaptiveMean(benchmark::State& state) {
    const grey_page& p = page();
    cv::Mat out;
    for (auto _ : state) {
        // With offset 0, a pixel no brighter than its 15 x 15 neighbourhood mean becomes 255.
        cv::adaptiveThreshold(p.mat, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 0);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_SobelMagnitude)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelBalanced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelSuppressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelAnisotropy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_SobelMagnitude)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianCross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_MedianBlur3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ThresholdOtsu)->Unit(benchmark::kMillisecond);
// The argument is the enlargement m; both box benchmarks need the same list to stay comparable.
BENCHMARK(BM_BinarizeBoxes)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_ResizeNiblack)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalBinarize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_AdaptiveMean)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
