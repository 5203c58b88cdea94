// The road of one page: the drawn A4 form at 300 dpi, 24 bits, turned 1.7 degrees on the
// scanner's backing, through the suite's libraries loaded by name, one thread; beside the
// same jobs done with Leptonica (pixFindSkewAndDeskew, pixSauvolaBinarize,
// pixGetRegionsBinary), OpenCV (findContours + minAreaRect + warpAffine, adaptiveThreshold,
// morphological line extraction, sketches of the three clean-up filters) and Tesseract's
// AnalyseLayout on the same pixels. After the benchmarks a table gives each stage's time beside
// its reference and their ratio, in the thread's processor time (the machine is shared).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "filter_sketches.h"
#include "opencv_recipes.h"
#include "bench_road.h"
#include "page_road.h"
#include "test_page.h"
#include "win32/module.h"

namespace {

using namespace pageroad;

// Mean milliseconds per run of every measured job, by name.
std::map<std::string, double>& means() {
    static std::map<std::string, double> m;
    return m;
}

// The thread's processor time: one thread, on a machine other jobs share.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Fixture {
    TestPage page = MakeTestPage(PageSpec{});
    Image scanned;
    PageRoad road;
    RoadResult once;  // the road's stages' outputs, the references' inputs
    cv::Mat rgb, cutGrey, binary;  // binary: 255 black
    cv::Mat cutRgb, cleanedRgb;    // the filters' inputs: the cut, and the cleaned page
    PIX* pixRgb = nullptr;
    PIX* pixCutGrey = nullptr;
    PIX* pixBinary = nullptr;
    bool ready = false;

    Fixture() {
        scanned = Image::Make(page.truth.pageW, page.truth.pageH, 24, page.truth.dpi);
        scanned.px = page.rgb;
        if (!benchroad::LoadRoad(road, "bench_page")) return;
        cv::setNumThreads(0);
        UseThreadCpuClock(true);
        once = road.Run(scanned, {page.truth.sensorX, page.truth.sensorY});
        if (once.cut.empty() || once.binary.empty()) return;
        rgb = cv::Mat(scanned.height, scanned.width, CV_8UC3, scanned.px.data(), size_t(scanned.stride));
        auto mat = [](const Image& im) {
            return cv::Mat(im.height, im.width, CV_8UC3, const_cast<uint8_t*>(im.px.data()), size_t(im.stride)).clone();
        };
        cutRgb = mat(once.cut);
        cleanedRgb = mat(once.cleaned);
        const Image& cut = once.cleaned;
        cv::cvtColor(cleanedRgb, cutGrey, cv::COLOR_RGB2GRAY);
        const Image& b = once.reading;
        binary = cv::Mat(b.height, b.width, CV_8UC1, cv::Scalar(0));
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if ((b.row(y)[x / 8] >> (7 - x % 8)) & 1) binary.at<uint8_t>(y, x) = 255;
        pixRgb = pixCreate(scanned.width, scanned.height, 32);
        for (int y = 0; y < scanned.height; ++y) {
            const uint8_t* p = scanned.row(y);
            for (int x = 0; x < scanned.width; ++x) pixSetRGBPixel(pixRgb, x, y, p[3 * x], p[3 * x + 1], p[3 * x + 2]);
        }
        pixCutGrey = pixCreate(cut.width, cut.height, 8);
        for (int y = 0; y < cut.height; ++y)
            for (int x = 0; x < cut.width; ++x) pixSetPixel(pixCutGrey, x, y, cutGrey.at<uint8_t>(y, x));
        pixBinary = pixCreate(b.width, b.height, 1);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (binary.at<uint8_t>(y, x)) pixSetPixel(pixBinary, x, y, 1);
        ready = true;
    }
};

Fixture& fx() {
    static Fixture f;
    return f;
}

// Times the body once per iteration into the job's mean. A warm-up call first, untimed, when
// the body keeps its buffers from call to call: their first touch is not the job's.
template <class F>
void Measure(benchmark::State& st, const std::string& name, F body, bool warmUp = false) {
    if (!fx().ready) {
        st.SkipWithError("the road did not run");
        return;
    }
    if (warmUp) body();
    double total = 0;
    int64_t n = 0;
    for (auto _ : st) {
        const double t0 = Now();
        body();
        total += Now() - t0;
        ++n;
    }
    if (n) means()[name] = total / double(n);
}

void BM_Road_WholePage(benchmark::State& st) {
    if (!fx().ready) {
        st.SkipWithError("the road did not run");
        return;
    }
    // The first page after the fixture's grows the heap by a page's worth of blocks (the
    // fixture keeps that page's images), which the later pages reuse: it is timed apart.
    {
        const RoadResult first = fx().road.Run(fx().scanned, {fx().page.truth.sensorX, fx().page.truth.sensorY});
        means()["road first page"] = first.total_ms();
    }
    std::map<std::string, double> stages;
    double total = 0;
    int64_t n = 0;
    for (auto _ : st) {
        const RoadResult r = fx().road.Run(fx().scanned, {fx().page.truth.sensorX, fx().page.truth.sensorY});
        for (const Stage& s : r.stages) stages[s.name] += s.ms;
        total += r.total_ms();
        ++n;
        benchmark::DoNotOptimize(r.cells.size());
    }
    if (!n) return;
    for (const auto& s : stages) means()["road " + s.first] = s.second / double(n);
    means()["road"] = total / double(n);
}
BENCHMARK(BM_Road_WholePage)->Unit(benchmark::kMillisecond)->Iterations(10);


void BM_Crop_OpenCV_findContours_minAreaRect_warpAffine(benchmark::State& st) {
    Measure(st, "opencv crop", [] { benchmark::DoNotOptimize(pagebench::CutUpright(fx().rgb).data); });
}
BENCHMARK(BM_Crop_OpenCV_findContours_minAreaRect_warpAffine)->Unit(benchmark::kMillisecond);

void BM_Deskew_Leptonica_pixFindSkewAndDeskew(benchmark::State& st) {
    Measure(st, "leptonica deskew", [] {
        PIX* d = pixFindSkewAndDeskew(fx().pixRgb, 2, nullptr, nullptr);
        pixDestroy(&d);
    });
}
BENCHMARK(BM_Deskew_Leptonica_pixFindSkewAndDeskew)->Unit(benchmark::kMillisecond);

// The clean-up filters' closest OpenCV work on the road's own pages: the highlight and the
// stamp on the cut (in the road's paper colour), the hatching on the cleaned page.
void BM_Highlight_OpenCV_hsv_inRange_close(benchmark::State& st) {
    filtersketch::Highlight sketch;
    Measure(st, "opencv highlight", [&] { benchmark::DoNotOptimize(sketch(fx().cutRgb).data); }, true);
}
BENCHMARK(BM_Highlight_OpenCV_hsv_inRange_close)->Unit(benchmark::kMillisecond);

void BM_Stamp_OpenCV_hsv_inRange_dilate(benchmark::State& st) {
    filtersketch::Stamp sketch(cv::Scalar(246, 244, 238));
    Measure(st, "opencv stamp", [&] { benchmark::DoNotOptimize(sketch(fx().cutRgb).data); }, true);
}
BENCHMARK(BM_Stamp_OpenCV_hsv_inRange_dilate)->Unit(benchmark::kMillisecond);

void BM_Hatching_OpenCV_median_open(benchmark::State& st) {
    filtersketch::Hatching sketch;
    Measure(st, "opencv hatching", [&] { benchmark::DoNotOptimize(sketch(fx().cleanedRgb).data); }, true);
}
BENCHMARK(BM_Hatching_OpenCV_median_open)->Unit(benchmark::kMillisecond);

// Binarization of the cleaned cut.
void BM_Binarize_Leptonica_pixSauvolaBinarize(benchmark::State& st) {
    Measure(st, "leptonica binarize", [] {
        PIX* bin = nullptr;
        pixSauvolaBinarize(fx().pixCutGrey, 7, 0.34f, 1, nullptr, nullptr, nullptr, &bin);
        pixDestroy(&bin);
    });
}
BENCHMARK(BM_Binarize_Leptonica_pixSauvolaBinarize)->Unit(benchmark::kMillisecond);

void BM_Binarize_OpenCV_adaptiveThreshold(benchmark::State& st) {
    Measure(st, "opencv binarize", [] {
        cv::Mat bin;
        cv::adaptiveThreshold(fx().cutGrey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
        benchmark::DoNotOptimize(bin.data);
    });
}
BENCHMARK(BM_Binarize_OpenCV_adaptiveThreshold)->Unit(benchmark::kMillisecond);

// Ruled lines and cells of the binary page: an opening with a line element per direction
// (a quarter inch), and the cells as the holes of the grid.
void BM_Table_OpenCV_morphological_lines(benchmark::State& st) {
    const cv::Mat h = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(75, 1));
    const cv::Mat v = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 75));
    Measure(st, "opencv table", [&] {
        cv::Mat ho, vo, grid;
        cv::morphologyEx(fx().binary, ho, cv::MORPH_OPEN, h);
        cv::morphologyEx(fx().binary, vo, cv::MORPH_OPEN, v);
        cv::bitwise_or(ho, vo, grid);
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(grid, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(hierarchy.size());
    });
}
BENCHMARK(BM_Table_OpenCV_morphological_lines)->Unit(benchmark::kMillisecond);

// Page regions of the binary page.
void BM_Layout_Leptonica_pixGetRegionsBinary(benchmark::State& st) {
    Measure(st, "leptonica layout", [] {
        PIX *hm = nullptr, *tm = nullptr, *tb = nullptr;
        pixGetRegionsBinary(fx().pixBinary, &hm, &tm, &tb, nullptr);
        pixDestroy(&hm);
        pixDestroy(&tm);
        pixDestroy(&tb);
    });
}
BENCHMARK(BM_Layout_Leptonica_pixGetRegionsBinary)->Unit(benchmark::kMillisecond);

void BM_Layout_Tesseract_AnalyseLayout(benchmark::State& st) {
    tesseract::TessBaseAPI api;
    api.InitForAnalysePage();
    api.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    int blocks = 0;
    Measure(st, "tesseract layout", [&] {
        api.SetImage(fx().pixBinary);
        api.SetSourceResolution(300);
        tesseract::PageIterator* it = api.AnalyseLayout();
        blocks = 0;
        if (it) {
            do ++blocks;
            while (it->Next(tesseract::RIL_TEXTLINE));
        }
        delete it;
    });
    st.counters["lines"] = blocks;
}
BENCHMARK(BM_Layout_Tesseract_AnalyseLayout)->Unit(benchmark::kMillisecond);

// The table of stages: ours beside the fastest reference doing the same job.
void PrintTable() {
    const auto& m = means();
    auto get = [&](const std::string& k) { return m.count(k) ? m.at(k) : -1.0; };
    struct Row {
        const char* stage;
        std::vector<std::string> ours, references;
        const char* referenceName;
    } rows[] = {
        {"position + cut", {"road position", "road cut"}, {"opencv crop", "leptonica deskew"},
         "OpenCV contours+minAreaRect+warpAffine / Leptonica pixFindSkewAndDeskew"},
        {"highlight", {"road highlight"}, {"opencv highlight"}, "OpenCV sketch: HSV inRange + close + copy"},
        {"stamp", {"road stamp"}, {"opencv stamp"}, "OpenCV sketch: HSV inRange + dilate + copy"},
        {"binarize", {"road binarize"}, {"opencv binarize", "leptonica binarize"},
         "OpenCV adaptiveThreshold / Leptonica pixSauvolaBinarize"},
        {"hatching", {"road hatching"}, {"opencv hatching"}, "OpenCV sketch: median edge test + opening"},
        {"table", {"road table"}, {"opencv table"}, "OpenCV morphological lines + contours"},
        {"layout + text lines", {"road layout", "road text"}, {"tesseract layout", "leptonica layout"},
         "Tesseract AnalyseLayout / Leptonica pixGetRegionsBinary"},
        {"whole road", {"road"}, {}, "goal 250 ms"},
        {"first page", {"road first page"}, {}, "the road's first page after the fixture's (heap growth)"},
    };
    std::printf("\n%-20s %10s %10s %7s  %s\n", "stage", "ours ms", "ref ms", "ratio", "reference (fastest first)");
    for (const Row& r : rows) {
        double ours = 0;
        bool have = true;
        for (const std::string& k : r.ours) {
            const double v = get(k);
            if (v < 0) have = false;
            ours += v;
        }
        double ref = -1;
        for (const std::string& k : r.references) {
            const double v = get(k);
            if (v >= 0 && (ref < 0 || v < ref)) ref = v;
        }
        if (std::string(r.stage) == "whole road" || std::string(r.stage) == "first page") ref = 250;
        char refText[32] = "-", ratio[32] = "-";
        if (ref > 0) {
            std::snprintf(refText, sizeof refText, "%.1f", ref);
            if (have) std::snprintf(ratio, sizeof ratio, "%.2f", ours / ref);
        }
        std::printf("%-20s %10.1f %10s %7s  %s\n", r.stage, have ? ours : -1.0, refText, ratio, r.referenceName);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
