// Run-length tables, labelling and outlines on a generated A4 text page at 300 dpi
// (2480 x 3508, 1 bit), single-threaded, each beside OpenCV and Leptonica doing the same
// work in the same run, and a memcpy of the page as the floor of the row scan.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ImpImage.h"
#include "ImpOutline.h"
#include "ImpRunlen.h"

#include "text_page.h"

namespace {

// Times three jobs on one shared page: the run-length scan, 8-connected labelling and outline
// tracing, each next to library code on the same pixels. The page is drawn once into the 1-bit
// image and then converted to the OpenCV and Leptonica forms, so the contenders start from equal
// input. Results go into counters beside the timings, which lets a reader check that the rivals
// found similar amounts of work.
const LONG kW = 2480, kH = 3508;

void draw_text_page(CImpImage& im) { benchpage::draw_text_page(im, kW, kH); }

struct Page {
    CImpImage img;
    cv::Mat mat;  // 0 / 255, one byte per pixel
    PIX* pix;
    Page() : img(kW, kH, 300, 300, 1), mat(kH, kW, CV_8UC1, cv::Scalar(0)), pix(pixCreate(kW, kH, 1)) {
        draw_text_page(img);
        l_uint32* words = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        for (LONG y = 0; y < kH; y++) {
            const BYTE* row = img.lp(y);
            uint8_t* m = mat.ptr<uint8_t>(y);
            // The leftmost pixel sits in the top bit of its byte: x = 10 reads byte 1 shifted
            // right by 7 - 2 = 5.
            for (LONG x = 0; x < kW; x++) m[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
            // Leptonica wants the leftmost pixel in the top bit of a 32-bit word, so the shifts
            // build the value regardless of the machine's byte order: bytes 80 00 00 01 become
            // 0x80000001. 2480 pixels need 78 words, so 312 bytes are read per row and the row
            // stride of img must cover them.
            for (int w = 0; w < wpl; w++)
                words[y * wpl + w] = (l_uint32)row[4 * w] << 24 | (l_uint32)row[4 * w + 1] << 16 |
                                     (l_uint32)row[4 * w + 2] << 8 | row[4 * w + 3];
        }
    }
    ~Page() { pixDestroy(&pix); }
    size_t bytes() const { return (size_t)img.xbyte * kH; }
};

Page& page() {
    static Page p;
    return p;
}

// Throughput counts the bytes of the 1-bit page for every contender, even for OpenCV, which reads
// a byte per pixel, so the rates compare directly.
void set_bytes(benchmark::State& st) { st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)page().bytes()); }

// ---- The row scan and its floor
void BM_Build_Ours(benchmark::State& st) {
    CRunlen32 t;
    for (auto _ : st) {
        t.Build(&page().img);
        benchmark::DoNotOptimize(t.nrun);
    }
    st.counters["runs"] = t.nrun;
    set_bytes(st);
}
void BM_Build_Memcpy(benchmark::State& st) {
    // The vector is zero-filled here, so its memory is already touched before the timed copies
    // start.
    std::vector<BYTE> dst(page().bytes());
    for (auto _ : st) {
        std::memcpy(dst.data(), page().img.img, dst.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as observed, so the memcpy can't be dropped.
        benchmark::ClobberMemory();
    }
    set_bytes(st);
}

// ---- 8-connected components with their boxes
void BM_Label_Ours(benchmark::State& st) {
    CRunlen32 t;
    for (auto _ : st) {
        // Labelling needs a fresh run table, so the time includes the row scan measured by
        // BM_Build_Ours.
        t.Build(&page().img).Labeling();
        benchmark::DoNotOptimize(t.nlabel);
    }
    st.counters["components"] = t.nlabel;
    set_bytes(st);
}
void BM_Label_OpenCV(benchmark::State& st) {
    cv::Mat labels, stats, centroids;
    int n = 0;
    for (auto _ : st) {
        n = cv::connectedComponentsWithStats(page().mat, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
    st.counters["components"] = n - 1;  // label 0 is the background
    set_bytes(st);
}
void BM_Label_Lept(benchmark::State& st) {
    int n = 0;
    for (auto _ : st) {
        // The null second argument asks for boxes only, without an image cut out for each
        // component.
        BOXA* boxa = pixConnComp(page().pix, nullptr, 8);
        n = boxaGetCount(boxa);
        boxaDestroy(&boxa);
        benchmark::DoNotOptimize(n);
    }
    st.counters["components"] = n;
    set_bytes(st);
}

// ---- Outlines of components and holes, every boundary pixel
void BM_Outline_Ours(benchmark::State& st) {
    COutline o;
    for (auto _ : st) {
        o.Build(page().img);
        benchmark::DoNotOptimize(o.noutline);
    }
    st.counters["outlines"] = o.noutline;
    set_bytes(st);
}
void BM_Outline_OpenCV(benchmark::State& st) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    for (auto _ : st) {
        // RETR_CCOMP returns outer borders and hole borders alike, and CHAIN_APPROX_NONE keeps
        // each border pixel instead of just the corners.
        cv::findContours(page().mat, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
        benchmark::DoNotOptimize(contours.data());
    }
    st.counters["outlines"] = (double)contours.size();
    set_bytes(st);
}

BENCHMARK(BM_Build_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label_Lept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Outline_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Outline_OpenCV)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(0);  // every library on the calling thread alone
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Builds the page before any benchmark starts, so that its drawing and conversion stay out of
    // the first timing.
    page();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
