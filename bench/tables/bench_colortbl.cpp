// The colour line-segment extraction on an A4 300 dpi grey form (2480 x 3507, rules and
// text in dark grey on slightly noisy paper), beside the reference libraries doing the
// comparable work in the same run, one thread each:
//   colortbl_binarize | OpenCV ximgproc niBlackThreshold (window 5, k -0.3) |
//     Leptonica pixSauvolaBinarize (half-width 2)
//   senbunfbmain | the same binarizations followed by openings with a 75 x 1 and a 1 x 38
//     line (cv::morphologyEx, pixOpenBrick)
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <string.h>

#include <vector>

#include "form_render.h"
#include "srccolortbl/senbunfbmain.h"

namespace {

// The same grey values in three forms. The engine calls take a width and height but no stride,
// hence the unpadded rows in grey; mat and pix own separate copies.
struct GreyPage {
    int w = 0, h = 0;
    std::vector<uint8_t> grey;  // rows of exactly w bytes
    cv::Mat mat;
    PIX* pix = nullptr;
};

// Built once by the lambda on the first call, ahead of the timed loops, and then shared read-only
// by all the benchmarks in this program.
const GreyPage& page() {
    static GreyPage p = [] {
        formtest::FormCanvas form = formtest::a4_form(300);
        form.noise(6, 5);
        GreyPage q;
        q.w = form.width();
        q.h = form.height();
        int stride = 0;
        const std::vector<uint8_t> g = form.grey8(&stride);
        q.grey.resize(static_cast<size_t>(q.w) * q.h);
        // ink drawn at 0 becomes a dark grey of printed rules
        for (int y = 0; y < q.h; ++y)
            for (int x = 0; x < q.w; ++x) {
                const int v = g[static_cast<size_t>(y) * stride + x];
                // Maps 0..255 linearly onto 50..245 with integer division: 0 gives 50, 128 gives
                // 50 + 97 = 147 and 255 gives 245. The source index uses the renderer's stride and
                // the target index uses w, which removes row padding.
                q.grey[static_cast<size_t>(y) * q.w + x] = static_cast<uint8_t>(50 + v * 195 / 255);
            }
        // The Mat constructor only wraps the buffer; clone() gives mat its own pixels, so it does
        // not depend on the lifetime of q.grey.
        q.mat = cv::Mat(q.h, q.w, CV_8UC1, q.grey.data()).clone();
        q.pix = pixCreate(q.w, q.h, 8);
        for (int y = 0; y < q.h; ++y) {
            l_uint32* line = pixGetData(q.pix) + static_cast<size_t>(y) * pixGetWpl(q.pix);
            for (int x = 0; x < q.w; ++x) SET_DATA_BYTE(line, x, q.grey[static_cast<size_t>(y) * q.w + x]);
        }
        cv::setNumThreads(1);
        return q;
    }();
    return p;
}

// The output is a 1-bit page with rows rounded up to whole bytes, so a width of 2480 takes 310
// bytes a row.
void BM_ColourBinarize_Engine(benchmark::State& state) {
    const GreyPage& p = page();
    std::vector<uint8_t> out(static_cast<size_t>((p.w + 7) / 8) * p.h);
    for (auto _ : state) {
        // Each iteration starts from a cleared output page; the clearing is inside the timed loop
        // and counts towards the result.
        memset(out.data(), 0, out.size());
        benchmark::DoNotOptimize(colortbl_binarize(p.grey.data(), p.w, p.h, 5, -0.3f, out.data()));
    }
}
BENCHMARK(BM_ColourBinarize_Engine)->Unit(benchmark::kMillisecond);

void BM_ColourBinarize_OpenCV(benchmark::State& state) {
    const GreyPage& p = page();
    for (auto _ : state) {
        cv::Mat out;
        // The threshold is the local mean plus k times the local deviation. With mean 200 and
        // deviation 20 it is 200 - 0.3 * 20 = 194, and pixels at or below it become 255. Since out
        // is declared inside the loop, its allocation is measured too.
        cv::ximgproc::niBlackThreshold(p.mat, out, 255, cv::THRESH_BINARY_INV, 5, -0.3);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_ColourBinarize_OpenCV)->Unit(benchmark::kMillisecond);

void BM_ColourBinarize_Leptonica(benchmark::State& state) {
    const GreyPage& p = page();
    for (auto _ : state) {
        PIX* out = nullptr;
        // Sauvola's limit is mean * (1 - k * (1 - deviation / 128)), so k is positive here
        // although the Niblack k is negative. At mean 200 it is 140 on flat paper and 170 where
        // the deviation is 64.
        pixSauvolaBinarize(p.pix, 2, 0.3f, 1, nullptr, nullptr, nullptr, &out);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_ColourBinarize_Leptonica)->Unit(benchmark::kMillisecond);

// Runs binarization and segment extraction in one engine call, with a fresh zeroed result each
// time. The counter reports the value of the last iteration.
void BM_LineSegments_Engine(benchmark::State& state) {
    const GreyPage& p = page();
    int tables = 0;
    for (auto _ : state) {
        SEGHYOUALL all{};
        benchmark::DoNotOptimize(senbunfbmain(p.grey.data(), p.w, p.h, 5, 5, -0.3f, &all));
        // The count has to be read before free_seghyouall releases the result.
        tables = all.count;
        free_seghyouall(&all);
    }
    state.counters["tables"] = tables;
}
BENCHMARK(BM_LineSegments_Engine)->Unit(benchmark::kMillisecond);

// The openings keep horizontal runs of at least 75 pixels and vertical runs of at least 38, about
// 6.4 mm and 3.2 mm at 300 dpi. The elements are made once, outside the timed loop.
void BM_LineSegments_OpenCV(benchmark::State& state) {
    const GreyPage& p = page();
    const cv::Mat hline = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(75, 1));
    const cv::Mat vline = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 38));
    for (auto _ : state) {
        cv::Mat bin, h, v;
        cv::ximgproc::niBlackThreshold(p.mat, bin, 255, cv::THRESH_BINARY_INV, 5, -0.3);
        cv::morphologyEx(bin, h, cv::MORPH_OPEN, hline);
        cv::morphologyEx(bin, v, cv::MORPH_OPEN, vline);
        benchmark::DoNotOptimize(h.data);
        benchmark::DoNotOptimize(v.data);
    }
}
BENCHMARK(BM_LineSegments_OpenCV)->Unit(benchmark::kMillisecond);

// Both openings read bin and return new images, so three images are released per iteration. No
// components are counted here, which matches the work of the OpenCV variant.
void BM_LineSegments_Leptonica(benchmark::State& state) {
    const GreyPage& p = page();
    for (auto _ : state) {
        PIX* bin = nullptr;
        pixSauvolaBinarize(p.pix, 2, 0.3f, 1, nullptr, nullptr, nullptr, &bin);
        PIX* h = pixOpenBrick(nullptr, bin, 75, 1);
        PIX* v = pixOpenBrick(nullptr, bin, 1, 38);
        benchmark::DoNotOptimize(h);
        benchmark::DoNotOptimize(v);
        pixDestroy(&v);
        pixDestroy(&h);
        pixDestroy(&bin);
    }
}
BENCHMARK(BM_LineSegments_Leptonica)->Unit(benchmark::kMillisecond);

}  // namespace
// Defines main() for this program, so it cannot be linked with another file that defines one.
BENCHMARK_MAIN();
