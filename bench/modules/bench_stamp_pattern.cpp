// The stamp eraser and the background-pattern remover on A4 pages at 300 dpi, one thread,
// with their morphology and small-component erasure beside OpenCV and Leptonica.
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "CopyGuard.h"
#include "SealClean.h"
#include "filter_pages.h"
#include "filter_sketches.h"

namespace {

using namespace filterpages;
// Times the stamp eraser on a cream page with a red ring and the pattern remover on a grey page
// with lines, dots and text. The grey page also feeds the dilation and erosion benchmarks and,
// reduced to dark and light, those that erase small components. Both pages are drawn on first use
// and handed out as const, so a benchmark that needs to write works on its own copy or output
// buffer.
constexpr int W = 2480, H = 3508;

// Cream page, text blocks, a 20 mm red ring.
const ColourPage& stamp_page() {
    // Allocated once and never deleted, so the returned reference holds until the program ends.
    static ColourPage* page = [] {
        auto* p = new ColourPage(W, H);
        p->fill(0, 0, W - 1, H - 1, {250, 248, 240});
        for (int y = 300; y < H - 300; y += 90)
            for (int x = 200; x < W - 200; x += 40) p->fill(x, y, x + 24, y + 40, {0, 0, 0});
        // The ring comes last and so lies over any text it crosses. A radius of 118 pixels is 20
        // mm across at 300 dpi (236 / 300 * 25.4), and the band from 106 to 118 is about 1 mm
        // wide.
        for (int y = 1500 - 118; y <= 1500 + 118; ++y)
            for (int x = 1200 - 118; x <= 1200 + 118; ++x) {
                const double d = std::hypot(x - 1200, y - 1500);
                if (d <= 118 && d >= 106) p->set(x, y, {220, 30, 30});
            }
        return p;
    }();
    return *page;
}

// rec.data points into px, but copying the struct copies the pointer as it is. A copy therefore
// still refers to the first page's pixels until its rec.data is set again.
struct GreyPage {
    std::vector<unsigned char> px;
    ImageRecord rec{};
};

// Grey page: copy-guard lines and dots on the upper half, text blocks below.
const GreyPage& guard_page() {
    static GreyPage* page = [] {
        auto* p = new GreyPage;
        // The buffer gets its full size before rec takes its address; resizing it later could
        // leave rec pointing at freed memory.
        p->px.assign(size_t(W) * H, 200);
        p->rec = {p->px.data(), 8, 0, W, H, W, W * H, 300, 300, 0, 0, W - 1, H - 1};
        auto at = [&](int x, int y) -> unsigned char& { return p->px[size_t(y) * W + x]; };
        // Fills the top quarter: every 6 rows a line of 60 with a softer row of 150 on either
        // side.
        for (int y = 3; y + 2 < H / 4; y += 6)
            for (int x = 0; x < W; ++x) at(x, y) = 150, at(x, y + 1) = 60, at(x, y + 2) = 150;
        // Fills the second quarter with 2 x 2 dots 6 pixels apart. The last x is 2478, so x + 1 =
        // 2479 is still on the page.
        for (int y = H / 4; y < H / 2; y += 6)
            for (int x = 0; x < W; x += 6) at(x, y) = at(x + 1, y) = at(x, y + 1) = at(x + 1, y + 1) = 60;
        for (int y = H / 2 + 100; y < H - 100; y += 90)
            for (int x = 200; x < W - 200; x += 40)
                for (int yy = y; yy < y + 40; ++yy)
                    for (int xx = x; xx < x + 24; ++xx) at(xx, yy) = 0;
        return p;
    }();
    return *page;
}

void BM_SealClean_Page(benchmark::State& state) {
    const ColourPage& page = stamp_page();
    for (auto _ : state) {
        ImageRecord dst{};
        benchmark::DoNotOptimize(SealCleanRun(&page.rec, &dst, SealCleanSettings{}, nullptr));
        // The output belongs to the caller and is released with std::free in every run, inside the
        // timed part.
        std::free(dst.data);
    }
}

// The closest OpenCV work to the stamp eraser on the same page, in its paper colour.
void BM_SealClean_OpenCV(benchmark::State& state) {
    const ColourPage& page = stamp_page();
    cv::Mat rgb(H, W, CV_8UC3, const_cast<unsigned char*>(page.rec.data), size_t(page.rec.bytesPerLine));
    // Repeats the cream that stamp_page() fills in, so the two must be changed together. The
    // sketch is built before the loop and reused.
    filtersketch::Stamp sketch(cv::Scalar(250, 248, 240));
    for (auto _ : state) benchmark::DoNotOptimize(sketch(rgb).data);
}

void BM_TintClean_Page(benchmark::State& state) {
    const GreyPage& page = guard_page();
    for (auto _ : state) {
        ImageRecord dst{};
        benchmark::DoNotOptimize(TintCleanRun(&page.rec, &dst, "", nullptr));
        std::free(dst.data);
    }
}

template <bool Dilate>
void BM_Morph_Ours(benchmark::State& state) {
    const GreyPage& page = guard_page();
    GreyPage out;
    out.px.assign(page.px.size(), 0);
    out.rec = page.rec;
    // The record copied from the page still points at the shared pixels; without this line the
    // result would be written over the source.
    out.rec.data = out.px.data();
    // The argument reaches our functions as it is, while the OpenCV and Leptonica versions turn it
    // into a full side of 2a + 1: 1 gives 3 x 3 and 3 gives 7 x 7.
    const int a = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Dilate ? Dilate_08u(&page.rec, &out.rec, a) : Erode_08u(&page.rec, &out.rec, a));
}

template <bool Dilate>
void BM_Morph_OpenCV(benchmark::State& state) {
    const GreyPage& page = guard_page();
    // Mat has no constructor for const pixels, hence the cast; src is only read. Its default step
    // fits because rows are W bytes apart.
    cv::Mat src(H, W, CV_8UC1, const_cast<unsigned char*>(page.px.data())), dst;
    const int k = 2 * int(state.range(0)) + 1;
    const cv::Mat kernel = cv::Mat::ones(k, k, CV_8U);
    for (auto _ : state) {
        // The anchor (-1, -1) means the kernel's centre. Replicating the border lets the edge
        // pixels stand in for those beyond the page.
        if (Dilate)
            cv::dilate(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        else
            cv::erode(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
}

// Shared by the Leptonica runs and kept for the whole program, so callers must not destroy it.
PIX* guard_pix() {
    static PIX* p = [] {
        const GreyPage& g = guard_page();
        PIX* pix = pixCreate(W, H, 8);
        l_uint32* data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) SET_DATA_BYTE(data + y * wpl, x, g.px[size_t(y) * W + x]);
        return pix;
    }();
    return p;
}

template <bool Dilate>
void BM_Morph_Leptonica(benchmark::State& state) {
    PIX* src = guard_pix();
    // Odd for every argument, as Leptonica's grey morphology requires.
    const int k = 2 * int(state.range(0)) + 1;
    for (auto _ : state) {
        PIX* d = Dilate ? pixDilateGray(src, k, k) : pixErodeGray(src, k, k);
        benchmark::DoNotOptimize(d);
        pixDestroy(&d);
    }
}

// Small-component erasure on the dark image of the guard page.
GreyPage dark_page() {
    GreyPage d;
    const GreyPage& g = guard_page();
    d.px.resize(g.px.size());
    // The cut at 95 keeps line centres and dots (60) and text (0) as 16 and turns the soft line
    // edges (150) and the paper (200) into 255. Lines thus become one row high and dots stay 2 x
    // 2.
    for (size_t i = 0; i < g.px.size(); ++i) d.px[i] = g.px[i] < 95 ? 16 : 255;
    d.rec = g.rec;
    // Needed because g.rec still points at the guard page. The pointer survives the return, as
    // moving a vector keeps its buffer.
    d.rec.data = d.px.data();
    return d;
}

void BM_EraseDots_Ours(benchmark::State& state) {
    const GreyPage dark = dark_page();
    GreyPage work = dark;
    // Without this the eraser would work on dark itself, and from the second run on there would be
    // nothing left to restore from.
    work.rec.data = work.px.data();
    for (auto _ : state) {
        state.PauseTiming();
        // Puts back the erased dots with the clock stopped, so every run has the same work. The
        // sizes are equal, so the vector reuses its storage and rec.data stays valid.
        work.px = dark.px;
        state.ResumeTiming();
        benchmark::DoNotOptimize(EraseCopyDot_08u(&work.rec, 5));
    }
}

void BM_EraseDots_OpenCV(benchmark::State& state) {
    const GreyPage dark = dark_page();
    cv::Mat src(H, W, CV_8UC1, const_cast<unsigned char*>(dark.px.data()));
    for (auto _ : state) {
        // The fresh copy is made inside the timed loop here, unlike the restore in the run above,
        // so its cost is included.
        cv::Mat img = src.clone(), labels, stats, centroids;
        const cv::Mat fg = img != 255;
        const int n = cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8, CV_32S);
        // Label 0 is the background and keeps its 0, so paper is never treated as a small
        // component.
        std::vector<unsigned char> small(size_t(n), 0);
        // Both sides must be at most 5. A 2 x 2 dot goes, while a 24 x 40 text block stays, and so
        // does a line: it is 1 high but 2480 wide.
        for (int i = 1; i < n; ++i)
            small[size_t(i)] = stats.at<int>(i, cv::CC_STAT_WIDTH) <= 5 && stats.at<int>(i, cv::CC_STAT_HEIGHT) <= 5;
        for (int y = 0; y < H; ++y) {
            const int* l = labels.ptr<int>(y);
            unsigned char* o = img.ptr<unsigned char>(y);
            for (int x = 0; x < W; ++x)
                if (small[size_t(l[x])]) o[x] = 255;
        }
        benchmark::DoNotOptimize(img.data);
    }
}

// OpenCV on one thread, as the module calls run.
struct SingleThreaded {
    // A static object, because BENCHMARK_MAIN leaves no main() here in which to make the call.
    SingleThreaded() { cv::setNumThreads(0); }
} singleThreaded;

}  // namespace

BENCHMARK(BM_SealClean_Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealClean_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TintClean_Page)->Unit(benchmark::kMillisecond);
// Each Arg adds a separate run whose value reaches the function as state.range(0); true selects
// dilation and false erosion.
BENCHMARK_TEMPLATE(BM_Morph_Ours, true)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph_OpenCV, true)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph_Leptonica, true)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph_Ours, false)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph_OpenCV, false)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Morph_Leptonica, false)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraseDots_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraseDots_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
