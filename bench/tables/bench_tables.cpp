// Table extraction on the renderer's A4 form at 200 dpi (1654 x 2338, noise of +-4), each
// step beside the reference libraries doing comparable work in the same run:
//   image information (hrimageinfo_build, 0 and 4 threads) | OpenCV: half-size INTER_AREA of
//     colour and grey, Sobel at both sizes, 5 x 5 box and square-box filters, Otsu threshold |
//     Leptonica: pixScaleAreaMap2 of colour and grey, pixSobelEdgeFilter at both sizes,
//     pixSauvolaBinarize (half-width 2)
//   LabelImage (both colours, 4-connected) | cv::connectedComponentsWithStats of the page and
//     its inverse | pixConnCompBB (4) of the page and its inverse
//   clean_isolated_dots | pixSelectBySize dropping components within 2 x 2
// OpenCV runs single-threaded (cv::setNumThreads(0)); Leptonica is single-threaded.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string.h>

#include <string>
#include <vector>

#include "cleandots.h"
#include "eklabeling.h"
#include "form_render.h"
#include "hrimageinfo.h"
#include "bench_threads.h"
#include "ocr_pthread.h"
#include "O9iptablecore.h"
#include "win32/paths.h"

namespace {

// Compares three steps of table extraction with library counterparts on one noisy page: building
// image information, labelling components and removing small dots. Page renders the form once and
// converts it to every layout the benchmarks need, and page() hands out that single instance,
// whose pixels they treat as input only. Its Mats for colour and grey borrow the memory of the
// vectors beside them, so the vectors must not be resized and the struct must not be copied. Each
// engine result is released within its iteration, so allocation and release are part of the time.
struct Page {
    int w, h, s8, s24, bpr;
    std::vector<uint8_t> rgb, grey, bits;
    cv::Mat matRgb, matGrey, matBin, matInv;
    PIX* pixRgb = nullptr;
    PIX* pixGrey = nullptr;
    PIX* pixBin = nullptr;
    PIX* pixInv = nullptr;

    Page() {
        formtest::FormCanvas page = formtest::a4_form(200);
        page.noise(4, 37);
        w = page.width();
        h = page.height();
        rgb = page.bgr24(&s24);
        grey = page.grey8(&s8);
        bpr = (w + 7) / 8;
        bits = page.bits1();
        matRgb = cv::Mat(h, w, CV_8UC3, rgb.data(), s24);
        matGrey = cv::Mat(h, w, CV_8UC1, grey.data(), s8);
        // Ink becomes nonzero, as OpenCV's labelling expects: grey 127 gives 255, grey 128 gives
        // 0.
        cv::threshold(matGrey, matBin, 127, 255, cv::THRESH_BINARY_INV);
        cv::bitwise_not(matBin, matInv);
        pixRgb = pixCreate(w, h, 32);
        pixGrey = pixCreate(w, h, 8);
        pixBin = pixCreate(w, h, 1);
        for (int y = 0; y < h; ++y) {
            l_uint32* c = pixGetData(pixRgb) + y * pixGetWpl(pixRgb);
            l_uint32* g = pixGetData(pixGrey) + y * pixGetWpl(pixGrey);
            l_uint32* b = pixGetData(pixBin) + y * pixGetWpl(pixBin);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[static_cast<size_t>(y) * s24 + 3 * x];
                // The source bytes are in blue, green, red order while composeRGBPixel takes red
                // first, hence the reversed indices.
                composeRGBPixel(p[2], p[1], p[0], c + x);
                SET_DATA_BYTE(g, x, grey[static_cast<size_t>(y) * s8 + x]);
                if ((bits[static_cast<size_t>(y) * bpr + x / 8] >> (7 - x % 8)) & 1) SET_DATA_BIT(b, x);
            }
        }
        // Has to follow the loop, since it inverts the finished pixBin.
        pixInv = pixInvert(nullptr, pixBin);
        cv::setNumThreads(0);
    }
};

Page& page() {
    static Page p;
    return p;
}

void BM_ImageInfo(benchmark::State& state) {
    Page& p = page();
    // Runs before threads are switched on and outside the timed loop. If the library cannot be
    // loaded, a message goes to stderr and the threaded run uses one thread.
    load_engine_threads();
    SetTableEnableThread(static_cast<int>(state.range(0)));
    HRIMAGEPARAM param;
    hrimageinfo_init_param(&param, 200, -0.1, 5, 10);
    HRIMAGEINFO info{};
    for (auto _ : state) {
        const int rc = hrimageinfo_build(&info, p.w, p.h, 200, nullptr, p.rgb.data(), p.grey.data(), p.bits.data(), &param);
        if (rc != 0) state.SkipWithError("hrimageinfo_build failed");
        benchmark::DoNotOptimize(info.region_bits);
        hrimageinfo_free(&info);
    }
    // Puts the setting back to 0 so that benchmarks run later in the process do not inherit the 4
    // of this one.
    SetTableEnableThread(0);
}
// Registers two runs, with 0 and with 4 threads. Wall time is needed because the main thread's CPU
// time would leave out work done on other threads.
BENCHMARK(BM_ImageInfo)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageInfo_OpenCV(benchmark::State& state) {
    Page& p = page();
    // Declared outside the loop so that OpenCV reuses the buffers once the first iteration has
    // allocated them.
    cv::Mat halfRgb, halfGrey, gx, gy, hgx, hgy, mean, sq, bin;
    for (auto _ : state) {
        // Halving rounds up, so an odd side keeps its last column or row: 1654 gives 827, and 1655
        // would give 828.
        cv::resize(p.matRgb, halfRgb, cv::Size((p.w + 1) / 2, (p.h + 1) / 2), 0, 0, cv::INTER_AREA);
        cv::resize(p.matGrey, halfGrey, cv::Size((p.w + 1) / 2, (p.h + 1) / 2), 0, 0, cv::INTER_AREA);
        cv::Sobel(p.matGrey, gx, CV_16S, 1, 0, 3);
        cv::Sobel(p.matGrey, gy, CV_16S, 0, 1, 3);
        cv::Sobel(halfGrey, hgx, CV_16S, 1, 0, 5);
        cv::Sobel(halfGrey, hgy, CV_16S, 0, 1, 5);
        // The final false leaves plain sums: at most 25 * 255 = 6375 per window here, and 25 *
        // 65025 = 1625625 for the squares below. Local mean and variance can be derived from the
        // two.
        cv::boxFilter(p.matGrey, mean, CV_32S, cv::Size(5, 5), cv::Point(-1, -1), false);
        cv::sqrBoxFilter(p.matGrey, sq, CV_64F, cv::Size(5, 5), cv::Point(-1, -1), false);
        // With the Otsu flag the threshold argument 0 is ignored and the level is computed from
        // the histogram.
        cv::threshold(p.matGrey, bin, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        benchmark::DoNotOptimize(bin.data);
    }
}
BENCHMARK(BM_ImageInfo_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageInfo_Leptonica(benchmark::State& state) {
    Page& p = page();
    for (auto _ : state) {
        PIX* halfRgb = pixScaleAreaMap2(p.pixRgb);
        PIX* halfGrey = pixScaleAreaMap2(p.pixGrey);
        PIX* edges = pixSobelEdgeFilter(p.pixGrey, L_ALL_EDGES);
        // Works on halfGrey, so the scaling has to come first.
        PIX* halfEdges = pixSobelEdgeFilter(halfGrey, L_ALL_EDGES);
        PIX* bin = nullptr;
        // A half-width of 2 means a 5 x 5 window. The null arguments skip the mean, deviation and
        // threshold images, leaving only the binary one.
        pixSauvolaBinarize(p.pixGrey, 2, 0.35f, 1, nullptr, nullptr, nullptr, &bin);
        benchmark::DoNotOptimize(bin);
        pixDestroy(&halfRgb);
        pixDestroy(&halfGrey);
        pixDestroy(&edges);
        pixDestroy(&halfEdges);
        pixDestroy(&bin);
    }
}
BENCHMARK(BM_ImageInfo_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LabelImage(benchmark::State& state) {
    Page& p = page();
    LABELMAP map{};
    for (auto _ : state) {
        // The region is given by inclusive corners, hence w - 1 and h - 1 for the whole page.
        const int rc = LabelImage(&map, p.w, p.h, p.bits.data(), p.bpr, 0, 0, p.w - 1, p.h - 1, nullptr, 0, 0, 1, 0);
        if (rc != 0) state.SkipWithError("LabelImage failed");
        benchmark::DoNotOptimize(map.count);
        LabelMapFree(&map);
    }
}
BENCHMARK(BM_LabelImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LabelImage_OpenCV(benchmark::State& state) {
    Page& p = page();
    cv::Mat labels, stats, centroids;
    for (auto _ : state) {
        // OpenCV labels only nonzero pixels, so covering both colours takes a second pass over the
        // inverse. Each count includes label 0: 100 ink components return 101.
        int n = cv::connectedComponentsWithStats(p.matBin, labels, stats, centroids, 4, CV_32S);
        n += cv::connectedComponentsWithStats(p.matInv, labels, stats, centroids, 4, CV_32S);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LabelImage_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LabelImage_Leptonica(benchmark::State& state) {
    Page& p = page();
    for (auto _ : state) {
        BOXA* ink = pixConnCompBB(p.pixBin, 4);
        BOXA* paper = pixConnCompBB(p.pixInv, 4);
        benchmark::DoNotOptimize(ink);
        boxaDestroy(&ink);
        boxaDestroy(&paper);
    }
}
BENCHMARK(BM_LabelImage_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CleanDots(benchmark::State& state) {
    Page& p = page();
    std::vector<uint8_t> work(p.bits.size());
    for (auto _ : state) {
        // Restores the dots before each run, inside the timing; otherwise later iterations would
        // find them already removed.
        memcpy(work.data(), p.bits.data(), work.size());
        clean_isolated_dots(work.data(), p.w, p.h, 0, p.w - 1, 0, p.h);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_CleanDots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CleanDots_Leptonica(benchmark::State& state) {
    Page& p = page();
    for (auto _ : state) {
        // Keeps a component wider or taller than 2 pixels: a 2 x 2 dot goes, a 3 x 1 dash stays.
        PIX* kept = pixSelectBySize(p.pixBin, 2, 2, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
        benchmark::DoNotOptimize(kept);
        pixDestroy(&kept);
    }
}
BENCHMARK(BM_CleanDots_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Defines main for the whole program, so no other file linked into it may do the same.
BENCHMARK_MAIN();
