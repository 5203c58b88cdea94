// TableMain2 in mode 3 on the A4 form at 300 dpi (colour source, the whole page as the
// region), beside OpenCV and Leptonica pipelines that find the cells of a ruled form: a
// binarization, an opening with a line element per direction, and the cells as the
// components between the lines (contours of the grid; boxes of the inverted grid).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"

namespace {

struct Form300 {
    int pw, ph, W, H;
    std::vector<uint8_t> bits, dib, grey;
    int s8 = 0;
    cv::Mat matGrey;
    PIX* pixGrey = nullptr;

    Form300() {
        formtest::FormCanvas page = formtest::a4_form(300);
        page.noise(4, 37);
        pw = page.width(), ph = page.height();
        // The region is the whole page, cut with its 64-pixel frame as the OCR engine cuts it.
        bits = page.framed_bits1(&W, &H);
        dib = page.packed_dib24(300);
        grey = page.grey8(&s8);
        matGrey = cv::Mat(ph, pw, CV_8UC1, grey.data(), s8);
        pixGrey = pixCreate(pw, ph, 8);
        for (int y = 0; y < ph; ++y) {
            l_uint32* g = pixGetData(pixGrey) + y * pixGetWpl(pixGrey);
            for (int x = 0; x < pw; ++x) SET_DATA_BYTE(g, x, grey[static_cast<size_t>(y) * s8 + x]);
        }
        cv::setNumThreads(0);
    }
    int corner(int x, int y) const { return static_cast<int>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }
};

Form300& form300() {
    static Form300 f;
    return f;
}

void BM_TableMain2_A4_300(benchmark::State& state) {
    Form300& f = form300();
    SetTableEnableThread(static_cast<int>(state.range(0)));
    int cells = 0;
    for (auto _ : state) {
        HYOUALL all{};
        GRIDINFO grid{};
        const int rc = TableMain2(f.bits.data(), f.bits.data(), f.W, f.H, f.W, 300, &all, 1,
                                  reinterpret_cast<BITMAPINFOHEADER*>(f.dib.data()), f.dib.data(), 0, 0, 0, 0, 3, &grid,
                                  reinterpret_cast<const BITMAPINFO*>(f.dib.data()), f.corner(0, 0),
                                  f.corner(f.pw - 1, f.ph - 1), 0, 0);
        if (rc != 0) state.SkipWithError("TableMain2 failed");
        cells = all.cellTotal;
        benchmark::DoNotOptimize(cells);
        FreeHYOUALL(all);
        FreeGrid(&grid);
    }
    state.counters["cells"] = cells;
    SetTableEnableThread(0);
}
BENCHMARK(BM_TableMain2_A4_300)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Line element: a quarter inch, the shortest cell side the engine keeps by default.
constexpr int kLineLen = 75;

void BM_TableCells_OpenCV(benchmark::State& state) {
    Form300& f = form300();
    const cv::Mat hLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kLineLen, 1));
    const cv::Mat vLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, kLineLen));
    cv::Mat bin, hOpen, vOpen, gridMask;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    int cells = 0;
    for (auto _ : state) {
        cv::threshold(f.matGrey, bin, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        cv::morphologyEx(bin, hOpen, cv::MORPH_OPEN, hLine);
        cv::morphologyEx(bin, vOpen, cv::MORPH_OPEN, vLine);
        cv::bitwise_or(hOpen, vOpen, gridMask);
        cv::findContours(gridMask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        cells = 0;
        for (const cv::Vec4i& h : hierarchy) cells += h[3] >= 0;  // holes: the cells
        benchmark::DoNotOptimize(cells);
    }
    state.counters["cells"] = cells;
}
BENCHMARK(BM_TableCells_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableCells_Leptonica(benchmark::State& state) {
    Form300& f = form300();
    int cells = 0;
    for (auto _ : state) {
        PIX* bin = nullptr;
        pixSauvolaBinarize(f.pixGrey, 3, 0.34f, 1, nullptr, nullptr, nullptr, &bin);
        PIX* hOpen = pixOpenBrick(nullptr, bin, kLineLen, 1);
        PIX* vOpen = pixOpenBrick(nullptr, bin, 1, kLineLen);
        PIX* grid = pixOr(nullptr, hOpen, vOpen);
        PIX* inside = pixInvert(nullptr, grid);
        BOXA* boxes = pixConnCompBB(inside, 4);
        cells = boxaGetCount(boxes);
        benchmark::DoNotOptimize(cells);
        boxaDestroy(&boxes);
        pixDestroy(&inside);
        pixDestroy(&grid);
        pixDestroy(&vOpen);
        pixDestroy(&hOpen);
        pixDestroy(&bin);
    }
    state.counters["cells"] = cells;
}
BENCHMARK(BM_TableCells_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
