// The document position alone (the cropper's V7kGetDocPos2, loaded by name as hosts do) on
// the benchmark's generated pages, beside OpenCV's position recipe (Otsu, the largest outer
// contour, its rotated rectangle) on the same pixels. Times are the thread's processor time.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "ImageRecord.h"
#include "V7kCrpprTQ.h"
#include "opencv_recipes.h"
#include "bench_page_name.h"
#include "page_gen.h"
#include "page_road.h"
#include "win32/module.h"

namespace {

using GetDocPos2Fn = int (*)(ImageRecord*, ScanInfo*, int32_t, int32_t, CropParam*);

// Looked up once and kept. Null means the library or its export was not found, which the benchmark
// tests before its loop.
GetDocPos2Fn Position() {
    static GetDocPos2Fn f = [] {
        HMODULE m = LoadLibraryA("V7kCrpprTQ.dll");
        return m ? plat::proc_cast<GetDocPos2Fn>(GetProcAddress(m, "V7kGetDocPos2")) : nullptr;
    }();
    return f;
}

// Milliseconds of processor time used by the calling thread alone: 2 s and 500000 ns give 2000.5.
// Work done on other threads would not be counted.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

using benchroad::PageName;

struct Sample {
    pagegen::Page page;
    pageroad::Image scanned;
};

// Makes each page on first use and keeps it, so both benchmarks of a page measure the same pixels.
// Map nodes do not move, so the returned reference stays valid as pages are added. A page that
// failed is kept too, and callers must test its error. Pages are told apart by name, or by kind
// when unnamed, so two options with the same key would share the first one's page.
const Sample& PageOf(const pagegen::PageOptions& o) {
    static std::map<std::string, Sample> pages;
    const std::string key = o.name.empty() ? pagegen::KindName(o.kind) : o.name;
    auto it = pages.find(key);
    if (it == pages.end()) {
        Sample s;
        s.page = pagegen::MakePage(o);
        s.scanned = s.page.Scanned();
        it = pages.emplace(key, std::move(s)).first;
    }
    return it->second;
}

// Each page's milliseconds a call, the mean and the least (the least shows the work where
// other jobs share the machine): the cropper's, then OpenCV's.
struct Times {
    double mean = 0, least = 0, cvMean = 0, cvLeast = 0;
};
// Shared between the benchmarks, which fill it under the page's name, and main, which prints it
// after they have run.
std::map<std::string, Times>& means() {
    static std::map<std::string, Times> m;
    return m;
}

// The record borrows the image's pixels instead of copying them, so the image must outlive it.
ImageRecord RecordOf(const pageroad::Image& im) {
    ImageRecord r{};
    r.data = const_cast<uint8_t*>(im.px.data());
    r.bpp = im.bpp;
    r.width = im.width;
    r.height = im.height;
    r.bytesPerLine = im.stride;
    r.imageSize = im.stride * im.height;
    r.xres = im.dpi;
    // A vertical resolution of zero or less means the same as the horizontal one.
    r.yres = im.ydpi > 0 ? im.ydpi : im.dpi;
    // Right and bottom are inclusive, hence one less than the width and height.
    r.right = im.width - 1;
    r.bottom = im.height - 1;
    return r;
}

void BM_Position(benchmark::State& st, pagegen::PageOptions o) {
    const GetDocPos2Fn position = Position();
    const Sample& s = PageOf(o);
    if (!position || !s.page.error.empty() || s.scanned.empty()) {
        st.SkipWithError("no cropper or no page");
        return;
    }
    // The start value is larger than any real time, so the first call replaces it. It never
    // reaches the table, because the results are written as 0 when no iteration ran.
    double ms = 0, least = 1e30;
    int n = 0;
    for (auto _ : st) {
        // Record, scan data and result are set up anew before the clock is read, so each call
        // starts from the same input and the setup stays out of the table's figures. The benchmark
        // library's own time does include it.
        ImageRecord src = RecordOf(s.scanned);
        ScanInfo scan{};
        scan.SensorPositionX = s.page.truth.sensorX;
        scan.SensorPositionY = s.page.truth.sensorY;
        CropParam out{};
        const double t0 = Now();
        const int code = position(&src, &scan, V7KCRPPR_MOD_NORMAL, 0, &out);
        const double t = Now() - t0;
        ms += t;
        least = std::min(least, t);
        ++n;
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(out);
    }
    // Creates the page's entry if needed and sets only the cropper's two fields; the OpenCV
    // benchmark sets the other two. When the library repeats a benchmark to settle its iteration
    // count, the last run's figures stand.
    Times& t = means()[PageName(o)];
    t.mean = n ? ms / n : 0;
    t.least = n ? least : 0;
}

void BM_OpenCvPosition(benchmark::State& st, pagegen::PageOptions o) {
    const Sample& s = PageOf(o);
    if (!s.page.error.empty() || s.scanned.empty()) {
        st.SkipWithError("no page");
        return;
    }
    // Keeps OpenCV's work on the calling thread, the only one whose time Now() counts.
    cv::setNumThreads(0);
    // Wraps the scanned pixels without a copy. Three channels are assumed, so the scan has to be
    // 24-bit.
    const cv::Mat rgb(s.scanned.height, s.scanned.width, CV_8UC3, const_cast<uint8_t*>(s.scanned.px.data()),
                      size_t(s.scanned.stride));
    double ms = 0, least = 1e30;
    int n = 0;
    for (auto _ : st) {
        const double t0 = Now();
        cv::RotatedRect r = pagebench::PageRect(rgb);
        const double t = Now() - t0;
        ms += t;
        least = std::min(least, t);
        ++n;
        benchmark::DoNotOptimize(r);
    }
    Times& t = means()[PageName(o)];
    t.cvMean = n ? ms / n : 0;
    t.cvLeast = n ? least : 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The heap as the page road keeps it: work blocks reused between pages, not mapped afresh.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Freed memory at the top of the heap goes back to the system only beyond 512 MiB (512 << 20
    // bytes), so the next call need not fault it in again.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    // Remembers the order of registration for the table, since the map of times is sorted by name.
    std::vector<std::string> order;
    for (const pagegen::PageOptions& o : pagegen::BenchPages()) {
        const std::string page = PageName(o);
        order.push_back(page);
        benchmark::RegisterBenchmark(("BM_Position/" + page).c_str(), BM_Position, o)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_OpenCvPosition/" + page).c_str(), BM_OpenCvPosition, o)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nThe document position, ms a call (thread processor time): mean and least\n%-28s %9s %9s %9s %9s\n",
                "page", "cropper", "least", "opencv", "least");
    Times sum;
    int n = 0;
    for (const std::string& name : order) {
        auto it = means().find(name);
        // Pages left out by a benchmark filter or skipped with an error have no entry and count
        // neither in the table nor in the mean.
        if (it == means().end()) continue;
        const Times& t = it->second;
        std::printf("%-28s %9.2f %9.2f %9.2f %9.2f\n", name.c_str(), t.mean, t.least, t.cvMean, t.cvLeast);
        sum.mean += t.mean, sum.least += t.least, sum.cvMean += t.cvMean, sum.cvLeast += t.cvLeast, ++n;
    }
    // Without a measured page the mean would divide by zero.
    if (n)
        std::printf("%-28s %9.2f %9.2f %9.2f %9.2f\n", "mean of the pages", sum.mean / n, sum.least / n, sum.cvMean / n,
                    sum.cvLeast / n);
    return 0;
}
