// Binarization and smoothing filters on a generated A4 grey page at 300 dpi (2480 x 3508),
// with 1 and 4 workers, beside OpenCV and Leptonica doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <vector>

#include "ImpBinarize.h"
#include "ImpUtil.h"

namespace {

// Times thresholding and smoothing filters on one synthetic grey page held as a CImpImage, an
// OpenCV matrix and a Leptonica image with equal pixels. Benchmarks that take a worker count pass
// it to both thread pools through workers() first, then touch page() so that its construction
// falls before the timed loop. Output images mostly live outside the loop, while Leptonica's
// results are created and destroyed inside it.
const LONG kW = 2480, kH = 3508;

// Glyph-like blocks of dark strokes on a paper grey with noise and a slow shading.
struct Page {
    CImpImage img;
    cv::Mat mat;
    PIX* pix;
    Page() : img(kW, kH, 300, 300, 8), mat(kH, kW, CV_8UC1), pix(pixCreate(kW, kH, 8)) {
        // The fixed seed gives the same page in every run. All draws share this generator, so one
        // more or one fewer call changes everything drawn after it.
        std::mt19937 gen(7);
        std::vector<std::vector<int>> glyphs(48, std::vector<int>(35));
        for (auto& g : glyphs)
            for (int& c : g) c = (gen() % 100) < 45;
        // Paper lies between 185 + 0 - 10 = 175 and 185 + 29 + 10 = 224, while strokes are drawn
        // at 40 to 69, so the two never overlap and the sum fits a byte.
        for (LONG y = 0; y < kH; y++)
            for (LONG x = 0; x < kW; x++) img.lp(y)[x] = (BYTE)(185 + (int)(x * 30 / kW) + (int)(gen() % 21) - 10);
        // A glyph is 5 x 7 cells of 4 x 4 pixels, so 20 wide and 28 high. Steps of 25 and 50 leave
        // gaps of 5 columns and 22 rows, and the loop limits keep the writes inside the 150-pixel
        // margins.
        for (LONG top = 150; top + 28 < kH - 150; top += 50)
            for (LONG x = 150; x + 25 < kW - 150; x += 25) {
                // About one place in six stays empty, as a space between words.
                if (gen() % 6 == 0) continue;
                const auto& g = glyphs[gen() % glyphs.size()];
                for (int cy = 0; cy < 7; cy++)
                    for (int cx = 0; cx < 5; cx++)
                        if (g[cy * 5 + cx])
                            for (int dy = 0; dy < 4; dy++)
                                for (int dx = 0; dx < 4; dx++)
                                    img.lp(top + cy * 4 + dy)[x + cx * 4 + dx] = (BYTE)(40 + gen() % 30);
            }
        for (LONG y = 0; y < kH; y++) {
            // Copied row by row, because the two images may pad their rows differently.
            std::memcpy(mat.ptr<uint8_t>(y), img.lp(y), (size_t)kW);
            for (LONG x = 0; x < kW; x++) pixSetPixel(pix, x, y, img.lp(y)[x]);
        }
    }
    ~Page() { pixDestroy(&pix); }
};

Page& page() {
    static Page p;
    return p;
}

// Reads the count given by Arg(), so only benchmarks registered with one may call this. The
// settings are process-wide and stay in force for later benchmarks until set again.
void workers(benchmark::State& state) {
    const int n = (int)state.range(0);
    ImpMultiSupport::SetMinLineLength(16);
    ImpMultiSupport::SetMaxThread(n);
    cv::setNumThreads(n);
}

void BM_BinarizeOtsu(benchmark::State& state) {
    workers(state);
    CImpImage out;
    page();
    for (auto _ : state) CImpBinarize::BinarizeOtsu(out, page().img);
}
void BM_cv_threshold_otsu(benchmark::State& state) {
    workers(state);
    cv::Mat out;
    page();
    // With THRESH_OTSU the threshold argument 0 is ignored and computed from the histogram; the
    // inverted mode turns dark ink into 255.
    for (auto _ : state) cv::threshold(page().mat, out, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
}

void BM_BinarizeExtNiblack(benchmark::State& state) {
    workers(state);
    CImpImage out;
    page();
    for (auto _ : state) CImpBinarize::BinarizeExtNiblack(out, page().img);
}
void BM_Niblack(benchmark::State& state) {
    workers(state);
    page();
    for (auto _ : state) {
        // Niblack gets only one image, for input and output, so each pass starts from a new copy.
        // The loop is not paused, so the copy counts in the time.
        CImpImage im = page().img.Copy();
        CImpBinarizeOld::Niblack(im);
    }
}
// The same 11 x 11 window as the defaults of both of ours.
void BM_cv_niBlackThreshold(benchmark::State& state) {
    workers(state);
    cv::Mat out;
    page();
    // The threshold is the mean plus -0.1 times the deviation: mean 200 and deviation 20 give 198,
    // and pixels at or below it become 255.
    for (auto _ : state)
        cv::ximgproc::niBlackThreshold(page().mat, out, 255, cv::THRESH_BINARY_INV, 11, -0.1);
}
void BM_pixSauvolaBinarize(benchmark::State& state) {
    page();
    for (auto _ : state) {
        PIX* out = nullptr;
        // Half-width 5 means a window of 2 * 5 + 1 = 11. The 1 adds a border so that edge pixels
        // get full windows, and the three nulls skip the intermediate images.
        pixSauvolaBinarize(page().pix, 5, 0.34f, 1, nullptr, nullptr, nullptr, &out);
        pixDestroy(&out);
    }
}

void BM_BinarizeMvrk(benchmark::State& state) {
    CImpImage out;
    page();
    for (auto _ : state) CImpBinarize::BinarizeMvrk(out, page().img);
}
void BM_cv_MSER(benchmark::State& state) {
    cv::setNumThreads(1);
    // Arguments are the grey step 2, the region area from 5 to 20000 pixels and the largest
    // allowed variation 0.4.
    auto mser = cv::MSER::create(2, 5, 20000, 0.4);
    page();
    for (auto _ : state) {
        std::vector<std::vector<cv::Point>> regions;
        std::vector<cv::Rect> boxes;
        mser->detectRegions(page().mat, regions, boxes);
        benchmark::DoNotOptimize(regions.size());
    }
}

void BM_filterGaussian(benchmark::State& state) {
    workers(state);
    CImpImage out;
    page();
    for (auto _ : state) CImpImageUtility::filterGaussian(&out, page().img, 1.0, 5);
}
void BM_cv_GaussianBlur(benchmark::State& state) {
    workers(state);
    cv::Mat out;
    page();
    // Sigma 1.0 over five taps gives weights of about 0.05, 0.24, 0.40, 0.24, 0.05 in each
    // direction; edge pixels are repeated outside the page.
    for (auto _ : state) cv::GaussianBlur(page().mat, out, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REPLICATE);
}

void BM_filterMean(benchmark::State& state) {
    CImpImage out;
    page();
    for (auto _ : state) CImpImageUtility::filterMean(&out, page().img, 5, 1);
}
void BM_cv_blur(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat out;
    page();
    for (auto _ : state) cv::blur(page().mat, out, cv::Size(11, 11));
}
void BM_pixBlockconv(benchmark::State& state) {
    page();
    for (auto _ : state) {
        // The half-widths 5 and 5 give the same 11 x 11 window as cv::blur above.
        PIX* out = pixBlockconv(page().pix, 5, 5);
        pixDestroy(&out);
    }
}

}  // namespace

// Runs once with 1 worker and once with 4. Wall-clock time is used because the CPU time of the
// main thread would leave out work done by other threads.
BENCHMARK(BM_BinarizeOtsu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_threshold_otsu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinarizeExtNiblack)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Niblack)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_niBlackThreshold)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pixSauvolaBinarize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinarizeMvrk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_MSER)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_filterGaussian)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_GaussianBlur)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_filterMean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_blur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pixBlockconv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
