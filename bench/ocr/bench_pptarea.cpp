// Slide areas of a generated handout page (A4 at 300 dpi, 2480 x 3508: three framed slides
// with titles and text down the left, note lines on the right) beside OpenCV doing the same
// work in the same run, one thread each. Ours is the whole work of zuvo_ocr_CalcPptArea; the
// reference is cv::Sobel x and y, the sum and anisotropy edge maps, each thresholded by
// cv::threshold THRESH_OTSU, and cv::connectedComponentsWithStats (8-connected) of both maps,
// of the complement of the first and of the pixels below both.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "calcpptarea.h"
#include "memcorewrapper.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;  // kWidth is a multiple of 4: rows unpadded

struct page {
    std::vector<uint8_t> grey;
    cv::Mat mat;
    void fill(int x, int y, int w, int h, uint8_t v) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) grey[size_t(r) * kWidth + c] = v;
    }
    page() {
        ocr_mem_init(OCR_MEM_HERE);
        cv::setNumThreads(0);
        grey.assign(size_t(kWidth) * kHeight, 0);
        std::mt19937 gen(7);
        for (auto& g : grey) g = uint8_t(232 + gen() % 16);
        for (int s = 0; s < 3; ++s) {
            const int x = 180, y = 260 + s * 1060, w = 1200, h = 900;
            fill(x, y, w, h, 30);                     // frame
            fill(x + 6, y + 6, w - 12, h - 12, 215);  // slide background
            fill(x + 6, y + 6, w - 12, 130, 120);     // title bar
            for (int ty = y + 200; ty + 30 < y + h - 40; ty += 70)
                for (int tx = x + 80; tx + 30 < x + w - 100; tx += 38)
                    if (gen() % 5) fill(tx, ty, 26, 30, uint8_t(20 + gen() % 40));
            for (int ly = y + 80; ly < y + h; ly += 90) fill(1500, ly, 800, 3, 60);  // note lines
        }
        mat = cv::Mat(kHeight, kWidth, CV_8UC1, grey.data());
    }
};

const page& the_page() {
    static const page p;
    return p;
}

void BM_CalcPptArea(benchmark::State& state) {
    const page& p = the_page();
    uint16_t found = 0;
    for (auto _ : state) {
        ocr_rect* areas = nullptr;
        float *left = nullptr, *right = nullptr, *top = nullptr;
        uint16_t count = 0;
        benchmark::DoNotOptimize(
            calcpptarea_find(p.grey.data(), kWidth, kHeight, 0, &areas, &left, &right, &top, &count));
        found = count;
        calcpptarea_end(areas, left, right, top, count);
    }
    state.counters["areas"] = found;
}

void BM_OpenCV_SobelOtsuComponents(benchmark::State& state) {
    const page& p = the_page();
    cv::Mat gx, gy, ax, ay, sum, aniso, b1, b2, not_b1, flat, labels, stats, centroids;
    int components = 0;
    for (auto _ : state) {
        cv::Sobel(p.mat, gx, CV_16S, 1, 0, 3);
        cv::Sobel(p.mat, gy, CV_16S, 0, 1, 3);
        cv::convertScaleAbs(gx, ax);
        cv::convertScaleAbs(gy, ay);
        cv::addWeighted(ax, 1.5, ay, 1.5, 0, sum);
        cv::absdiff(ax, ay, aniso);
        aniso.convertTo(aniso, CV_8U, 8);
        cv::threshold(sum, b1, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        cv::threshold(aniso, b2, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        cv::bitwise_not(b1, not_b1);
        cv::bitwise_or(b1, b2, flat);
        cv::bitwise_not(flat, flat);
        components = 0;
        for (const cv::Mat* m : {&b1, &b2, &not_b1, &flat})
            components += cv::connectedComponentsWithStats(*m, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(stats.data);
    }
    state.counters["components"] = components;
}

}  // namespace

BENCHMARK(BM_CalcPptArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_SobelOtsuComponents)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
