// The whole ruled-line extraction on the A4 form at 200 dpi, beside OpenCV and Leptonica
// pipelines that find line segments: a local binarization, an opening with a line element
// per direction, then line fitting on each opening (probabilistic Hough segments; the
// boxes of the connected components).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "ekcellline.h"
#include "form_render.h"
#include "memcorewrapper.h"
#include "bench_threads.h"
#include "ocr_pthread.h"
#include "win32/paths.h"

namespace {

// Holds one form in the engine's and the libraries' layouts. ExtractKeisen needs only info; kp is
// kept for lenP5, the line length the two reference pipelines use. matGrey shares the memory of
// grey, so that vector must stay unchanged in size and the object must not be copied.
struct KeisenForm {
    int w, h, s8, s24;
    std::vector<uint8_t> rgb, grey, bits;
    HRIMAGEINFO info{};
    KEISENPARAM kp{};
    cv::Mat matGrey;
    PIX* pixGrey = nullptr;

    KeisenForm() {
        formtest::FormCanvas page = formtest::a4_form(200);
        page.noise(4, 37);
        w = page.width(), h = page.height();
        rgb = page.bgr24(&s24);
        grey = page.grey8(&s8);
        bits = page.bits1();
        HRIMAGEPARAM param;
        hrimageinfo_init_param(&param, 200, -0.1, 5, 10);
        // The buffers must be filled before this call takes their addresses, and InitKeisenParam
        // must come after it because it reads info.param.
        hrimageinfo_build(&info, w, h, 200, nullptr, rgb.data(), grey.data(), bits.data(), &param);
        InitKeisenParam(&kp, &info.param);
        matGrey = cv::Mat(h, w, CV_8UC1, grey.data(), s8);
        pixGrey = pixCreate(w, h, 8);
        for (int y = 0; y < h; ++y) {
            l_uint32* g = pixGetData(pixGrey) + y * pixGetWpl(pixGrey);
            for (int x = 0; x < w; ++x) SET_DATA_BYTE(g, x, grey[static_cast<size_t>(y) * s8 + x]);
        }
        cv::setNumThreads(0);
    }
};

// Built at the first call and kept until the program ends, so whichever benchmark runs first pays
// for the setup, outside its timed loop.
KeisenForm& keisen_form() {
    static KeisenForm f;
    return f;
}

// Times the whole extraction, from the prepared image info to two arrays of lines. The argument, 0
// or 4, is passed to SetTableEnableThread before the loop.
void BM_ExtractKeisen(benchmark::State& state) {
    KeisenForm& f = keisen_form();
    load_engine_threads();
    SetTableEnableThread(static_cast<int>(state.range(0)));
    int lines = 0;
    for (auto _ : state) {
        int hc = 0, vc = 0;
        WORKKEISEN *h = nullptr, *v = nullptr;
        if (ExtractKeisen(&f.info, &hc, &h, &vc, &v) != 0) state.SkipWithError("ExtractKeisen failed");
        lines = hc + vc;
        benchmark::DoNotOptimize(lines);
        // The two arrays come back through h and v and belong to the caller. Without these calls
        // each iteration would leave both behind.
        ocr_mem_free(h, OCR_MEM_HERE);
        ocr_mem_free(v, OCR_MEM_HERE);
    }
    state.counters["lines"] = lines;
    // Restores the process-wide setting, so the run with 4 does not affect later benchmarks.
    SetTableEnableThread(0);
}
BENCHMARK(BM_ExtractKeisen)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Keisen_OpenCV(benchmark::State& state) {
    KeisenForm& f = keisen_form();
    const int len = f.kp.lenP5;
    const cv::Mat hLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(len, 1));
    const cv::Mat vLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, len));
    cv::Mat bin, hOpen, vOpen;
    // Declared outside the loop because the counter reads their sizes after it; each Hough call
    // replaces the old contents.
    std::vector<cv::Vec4i> hSeg, vSeg;
    for (auto _ : state) {
        cv::adaptiveThreshold(f.matGrey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 5, 10);
        cv::morphologyEx(bin, hOpen, cv::MORPH_OPEN, hLine);
        cv::morphologyEx(bin, vOpen, cv::MORPH_OPEN, vLine);
        // Searches in steps of 1 pixel and 1 degree, asks for 50 votes and a length of at least
        // len, and bridges gaps of up to 3 pixels. A thick rule can yield several segments, so the
        // lines counter need not equal the number of rules.
        cv::HoughLinesP(hOpen, hSeg, 1, CV_PI / 180, 50, len, 3);
        cv::HoughLinesP(vOpen, vSeg, 1, CV_PI / 180, 50, len, 3);
        benchmark::DoNotOptimize(hSeg.size() + vSeg.size());
    }
    state.counters["lines"] = static_cast<double>(hSeg.size() + vSeg.size());
}
BENCHMARK(BM_Keisen_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Keisen_Leptonica(benchmark::State& state) {
    KeisenForm& f = keisen_form();
    const int len = f.kp.lenP5;
    int lines = 0;
    for (auto _ : state) {
        PIX* bin = nullptr;
        pixSauvolaBinarize(f.pixGrey, 2, 0.34f, 1, nullptr, nullptr, nullptr, &bin);
        PIX* hOpen = pixOpenBrick(nullptr, bin, len, 1);
        PIX* vOpen = pixOpenBrick(nullptr, bin, 1, len);
        BOXA* hb = pixConnCompBB(hOpen, 8);
        BOXA* vb = pixConnCompBB(vOpen, 8);
        // Each connected component counts as one line, so rules that touch within one opening
        // count once, while a rule broken into separate pieces counts once per piece.
        lines = boxaGetCount(hb) + boxaGetCount(vb);
        benchmark::DoNotOptimize(lines);
        boxaDestroy(&hb);
        boxaDestroy(&vb);
        // The openings are separate images from bin, so all three have to be destroyed, along with
        // the two box arrays.
        pixDestroy(&hOpen);
        pixDestroy(&vOpen);
        pixDestroy(&bin);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_Keisen_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
