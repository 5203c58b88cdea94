// The first engine's whole 1-bit run (TableMain: stretch, labelling, preparation and the
// form-table pipeline) on the test renderer's A4 form at 300 dpi, beside OpenCV 4.6 and
// Leptonica finding the same ruled lines and cell boxes: line openings, then the holes of
// the grid (cv::findContours with RETR_CCOMP; pixConnCompBB of the inverted grid).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string.h>

#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"

namespace {

// Measures three ways of finding ruled lines and cell boxes on one rendered page, and reports both
// totals as counters so that speed can be read beside the result. a4() draws the page once and
// keeps the same ink as packed bits, a Leptonica PIX and an OpenCV Mat, which the benchmarks only
// read. The engine works on private copies, while each reference opens the page into horizontal
// and vertical line masks, joins them and counts the background areas they enclose.
constexpr int kDpi = 300;
// Shortest run kept as a line by the references: 0.2 inch, the engine's vertical strip.
constexpr int kLineLength = kDpi * 20 / 100;

// Nothing here releases pix: the one instance is the static in a4(), which lives until the process
// ends. A copy of the struct would share that PIX.
struct A4 {
    int w, h;
    std::vector<uint8_t> bits;
    PIX* pix;
    cv::Mat mat;
};

const A4& a4() {
    // Built on the first call; the benchmarks call a4() before their timed loops, so rendering is
    // not measured.
    static A4 page = [] {
        const formtest::FormCanvas f = formtest::a4_form(kDpi);
        A4 p{f.width(), f.height(), f.bits1(), nullptr, cv::Mat::zeros(f.height(), f.width(), CV_8UC1)};
        p.pix = pixCreate(p.w, p.h, 1);
        const int bpr = (p.w + 7) / 8;
        for (int y = 0; y < p.h; ++y) {
            // A PIX row is counted in 32-bit words, not bytes, hence its own stride beside bpr.
            l_uint32* line = pixGetData(p.pix) + static_cast<size_t>(y) * pixGetWpl(p.pix);
            uint8_t* m = p.mat.ptr<uint8_t>(y);
            for (int x = 0; x < p.w; ++x)
                if ((p.bits[static_cast<size_t>(y) * bpr + x / 8] >> (7 - x % 8)) & 1) {
                    // The macro hides Leptonica's bit order within a word; copying the packed
                    // bytes straight in would scramble pixels on a little-endian machine.
                    SET_DATA_BIT(line, x);
                    m[x] = 255;
                }
        }
        cv::setNumThreads(0);
        return p;
    }();
    return page;
}

void BM_TableMain_A4(benchmark::State& state) {
    const A4& p = a4();
    std::vector<uint8_t> a = p.bits, b = p.bits;
    int cells = 0, lines = 0;
    for (auto _ : state) {
        // The copy is part of the measured time. Without it, every iteration after the first would
        // start from an already cleaned page.
        memcpy(b.data(), p.bits.data(), b.size());  // page image B is cleaned in place
        HYOUALL out{};
        if (TableMain(a.data(), b.data(), p.w, p.h, 0, kDpi, &out, 1, nullptr, nullptr, 0, 0, 0, 0, 0) != 0) {
            state.SkipWithError("TableMain failed");
            break;
        }
        // The totals must be read before FreeHYOUALL gives the result back.
        cells = out.cellTotal;
        lines = out.hlineTotal + out.vlineTotal;
        FreeHYOUALL(out);
    }
    state.counters["cells"] = cells;
    state.counters["lines"] = lines;
}
BENCHMARK(BM_TableMain_A4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableLines_OpenCV(benchmark::State& state) {
    const A4& p = a4();
    const cv::Mat hLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kLineLength, 1));
    const cv::Mat vLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, kLineLength));
    size_t cells = 0, lines = 0;
    for (auto _ : state) {
        cv::Mat h, v, grid;
        // Opening with a 60 x 1 element keeps horizontal runs of 60 pixels or more; a run of 59
        // vanishes.
        cv::morphologyEx(p.mat, h, cv::MORPH_OPEN, hLine);
        cv::morphologyEx(p.mat, v, cv::MORPH_OPEN, vLine);
        cv::bitwise_or(h, v, grid);
        std::vector<std::vector<cv::Point>> hc, vc, contours;
        std::vector<cv::Vec4i> hierarchy;
        // Lines are counted in each mask separately, because in the joined grid crossing lines
        // merge into one component.
        cv::findContours(h, hc, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        cv::findContours(v, vc, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        cv::findContours(grid, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        size_t holes = 0;
        for (size_t i = 0; i < contours.size(); ++i)
            if (hierarchy[i][3] >= 0) {
                const cv::Rect r = cv::boundingRect(contours[i]);
                holes += r.width > 8 && r.height > 8;
            }
        cells = holes;
        lines = hc.size() + vc.size();
        benchmark::DoNotOptimize(holes);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TableLines_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableLines_Leptonica(benchmark::State& state) {
    const A4& p = a4();
    size_t cells = 0, lines = 0;
    for (auto _ : state) {
        PIX* h = pixOpenBrick(nullptr, p.pix, kLineLength, 1);
        PIX* v = pixOpenBrick(nullptr, p.pix, 1, kLineLength);
        PIX* grid = pixOr(nullptr, h, v);
        PIX* inverted = pixInvert(nullptr, grid);
        BOXA* hb = pixConnCompBB(h, 8);
        BOXA* vb = pixConnCompBB(v, 8);
        // Background is joined through 4 neighbours while ink uses 8, so lines touching only
        // diagonally still separate two cells.
        BOXA* holes = pixConnCompBB(inverted, 4);
        size_t n = 0;
        for (l_int32 i = 0; i < boxaGetCount(holes); ++i) {
            l_int32 x, y, w, hh;
            boxaGetBoxGeometry(holes, i, &x, &y, &w, &hh);
            // A 9 x 9 area counts and an 8 x 40 one does not. The upper limits drop a component
            // spanning the page, such as the paper round the form.
            n += w > 8 && hh > 8 && w < p.w && hh < p.h;
        }
        cells = n;
        lines = static_cast<size_t>(boxaGetCount(hb) + boxaGetCount(vb));
        boxaDestroy(&holes);
        boxaDestroy(&vb);
        boxaDestroy(&hb);
        pixDestroy(&inverted);
        pixDestroy(&grid);
        pixDestroy(&v);
        pixDestroy(&h);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TableLines_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
