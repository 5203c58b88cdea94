// Character erasure and the ruled-line candidate stage on the A4 form at 200 dpi, beside
// OpenCV and Leptonica doing comparable work: a local binarization, an opening with a line
// element per direction and the connected components of each result.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "ekcandidate.h"
#include "ekerasechar.h"
#include "form_render.h"
#include "bench_threads.h"
#include "ocr_pthread.h"
#include "win32/paths.h"

namespace {

// One rendered form is held in every layout the benchmarks need: BGR, 8-bit grey and 1-bit rows
// for the engine, a cv::Mat and a PIX for the two libraries. The constructor also runs EraseChar
// once, so chars and flags are ready as input for the candidate stage. matGrey points into grey
// without owning it, so grey must not be resized and a Form must not be copied.
struct Form {
    int w, h, s8, s24;
    std::vector<uint8_t> rgb, grey, bits, flags;
    HRIMAGEINFO info{};
    KEISENPARAM kp{};
    KEISENAREA area{};
    LABELMAP chars{}, pageMap{};
    cv::Mat matGrey;
    PIX* pixGrey = nullptr;

    // The order matters: the pixel vectors are filled before their addresses are passed on, kp is
    // set from info.param and area from info after hrimageinfo_build, and flags needs info.stride8
    // for its size.
    Form() {
        formtest::FormCanvas page = formtest::a4_form(200);
        page.noise(4, 37);
        w = page.width(), h = page.height();
        rgb = page.bgr24(&s24);
        grey = page.grey8(&s8);
        bits = page.bits1();
        HRIMAGEPARAM param;
        hrimageinfo_init_param(&param, 200, -0.1, 5, 10);
        hrimageinfo_build(&info, w, h, 200, nullptr, rgb.data(), grey.data(), bits.data(), &param);
        InitKeisenParam(&kp, &info.param);
        InitKeisenArea(&area, &info);
        flags.assign(static_cast<size_t>(info.stride8) * h, 0);
        // EraseChar gets a writable copy, so rgb stays as rendered and BM_EraseChar can start each
        // iteration from it.
        std::vector<uint8_t> colour = rgb;
        EraseChar(&info, colour.data(), &chars, &pageMap, flags.data(), &kp);
        matGrey = cv::Mat(h, w, CV_8UC1, grey.data(), s8);
        pixGrey = pixCreate(w, h, 8);
        for (int y = 0; y < h; ++y) {
            // A PIX row is an array of 32-bit words, so the row offset is counted in words.
            // SET_DATA_BYTE finds the byte for pixel x whatever the byte order of the machine,
            // which a plain memcpy of the row would not do.
            l_uint32* g = pixGetData(pixGrey) + y * pixGetWpl(pixGrey);
            for (int x = 0; x < w; ++x) SET_DATA_BYTE(g, x, grey[static_cast<size_t>(y) * s8 + x]);
        }
        // With 0, OpenCV runs its functions sequentially. The setting holds for the whole process,
        // not just for this object.
        cv::setNumThreads(0);
    }
};

// The page is built on the first call. The benchmarks call this before their timed loops, so
// rendering and setup are not measured.
Form& form() {
    static Form f;
    return f;
}

// The local flags vector keeps f.flags, which BM_KeisenCandidate reads, out of reach of these
// runs.
void BM_EraseChar(benchmark::State& state) {
    Form& f = form();
    std::vector<uint8_t> colour(f.rgb.size()), flags(f.flags.size());
    for (auto _ : state) {
        // This copy is part of the measured time. Both vectors have the same size, so the
        // assignment reuses the storage and does not allocate.
        colour = f.rgb;
        LABELMAP chars{}, pageMap{};
        if (EraseChar(&f.info, colour.data(), &chars, &pageMap, flags.data(), &f.kp) != 0)
            state.SkipWithError("EraseChar failed");
        benchmark::DoNotOptimize(chars.count);
        // Both maps are new in each iteration and have to be released here, or the memory would
        // grow with the iteration count. SkipWithError does not leave the loop body, so this also
        // runs after a failure.
        LabelMapFree(&chars);
        LabelMapFree(&pageMap);
    }
}
BENCHMARK(BM_EraseChar)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the candidate stage alone: the character map and flags come from the EraseChar call in the
// Form constructor. The benchmark argument goes to SetTableEnableThread.
void BM_KeisenCandidate(benchmark::State& state) {
    Form& f = form();
    load_engine_threads();
    SetTableEnableThread(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        LABELMAP hMap{}, vMap{};
        if (ExtractKeisenCandidate(&f.info, &f.chars, &hMap, &vMap, nullptr, 0, nullptr, 0, &f.kp, &f.area,
                                   f.flags.data()) != 0)
            state.SkipWithError("ExtractKeisenCandidate failed");
        benchmark::DoNotOptimize(hMap.count + vMap.count);
        LabelMapFree(&hMap);
        LabelMapFree(&vMap);
    }
    // The setting outlives this function, so it is put back to 0 for the benchmarks that run
    // afterwards.
    SetTableEnableThread(0);
}
// Registers two runs, with 0 and 4 as the thread argument. Wall-clock time is used because CPU
// time of the calling thread would miss work done on other threads.
BENCHMARK(BM_KeisenCandidate)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Candidates_OpenCV(benchmark::State& state) {
    Form& f = form();
    // The line length comes from the engine's own parameters, so the OpenCV and Leptonica openings
    // use the same one.
    const int len = f.kp.lenP5;
    const cv::Mat hLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(len, 1));
    const cv::Mat vLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, len));
    cv::Mat bin, hOpen, vOpen, labels, stats, centroids;
    for (auto _ : state) {
        // The inverted threshold makes ink 255, which the opening treats as foreground. With a 5 x
        // 5 mean of 200 the limit is 200 - 10 = 190: a pixel of 185 becomes 255 and one of 195
        // becomes 0.
        cv::adaptiveThreshold(f.matGrey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 5, 10);
        // An opening with a len x 1 element keeps only horizontal runs of at least len pixels,
        // which drops most letter strokes; the next line does the same for vertical runs.
        cv::morphologyEx(bin, hOpen, cv::MORPH_OPEN, hLine);
        cv::morphologyEx(bin, vOpen, cv::MORPH_OPEN, vLine);
        int n = cv::connectedComponentsWithStats(hOpen, labels, stats, centroids, 8, CV_32S);
        // The second call overwrites labels and stats, so only the sum of the counts survives.
        // Each count includes the background label, so n is two more than the number of
        // components.
        n += cv::connectedComponentsWithStats(vOpen, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Candidates_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Candidates_Leptonica(benchmark::State& state) {
    Form& f = form();
    const int len = f.kp.lenP5;
    for (auto _ : state) {
        PIX* bin = nullptr;
        // A half-width of 2 gives a window of 2 * 2 + 1 = 5 pixels. The null arguments decline the
        // mean, deviation and threshold images, so only the binary page comes back.
        pixSauvolaBinarize(f.pixGrey, 2, 0.34f, 1, nullptr, nullptr, nullptr, &bin);
        // A null destination makes Leptonica return a new image, so bin is unchanged and can be
        // opened again in the other direction.
        PIX* hOpen = pixOpenBrick(nullptr, bin, len, 1);
        PIX* vOpen = pixOpenBrick(nullptr, bin, 1, len);
        BOXA* hb = pixConnCompBB(hOpen, 8);
        BOXA* vb = pixConnCompBB(vOpen, 8);
        benchmark::DoNotOptimize(boxaGetCount(hb) + boxaGetCount(vb));
        boxaDestroy(&hb);
        boxaDestroy(&vb);
        pixDestroy(&hOpen);
        pixDestroy(&vOpen);
        pixDestroy(&bin);
    }
}
BENCHMARK(BM_Candidates_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
