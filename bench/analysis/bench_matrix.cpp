// Thinning and vectorization of a generated A4 text page at 300 dpi (2480 x 3508, 1 bit),
// single-threaded, beside OpenCV (ximgproc Zhang-Suen thinning; contours with polygon
// approximation) and Leptonica (8-connected thinning; border chains) in the same run.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <vector>

#include "ImpImage.h"
#include "ImpMatrix.h"

#include "text_page.h"

namespace {

// Times thinning of a text page and the tracing of its skeleton into line segments or border
// chains. Page prepares everything once: it draws the page, thins it, then converts both images
// for OpenCV and Leptonica. The vectorization benchmarks therefore all start from the same
// skeleton, whichever thinning is faster. Counters report what remains or what was found, but the
// units differ between the vectorizers.
const LONG kW = 2480, kH = 3508;

void draw_text_page(CImpImage& im) { benchpage::draw_text_page(im, kW, kH); }

// Expands each bit to a byte of 0 or 255, top bit first: x = 17 is bit 6 of byte 2. The result
// owns its pixels and no longer depends on im.
cv::Mat to_mat(const CImpImage& im) {
    cv::Mat m(kH, kW, CV_8UC1);
    for (LONG y = 0; y < kH; y++) {
        const BYTE* row = im.lp(y);
        uint8_t* d = m.ptr<uint8_t>(y);
        for (LONG x = 0; x < kW; x++) d[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
    }
    return m;
}

// Packs four row bytes into each 32-bit word, first byte highest, as Leptonica expects. The caller
// owns the returned image and must release it with pixDestroy.
PIX* to_pix(const CImpImage& im) {
    PIX* pix = pixCreate(kW, kH, 1);
    l_uint32* words = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (LONG y = 0; y < kH; y++) {
        const BYTE* row = im.lp(y);
        for (int w = 0; w < wpl; w++)
            words[y * wpl + w] = (l_uint32)row[4 * w] << 24 | (l_uint32)row[4 * w + 1] << 16 |
                                 (l_uint32)row[4 * w + 2] << 8 | row[4 * w + 3];
    }
    return pix;
}

struct Page {
    CImpImage img;
    CImpImage thin;  // our Zhang-Suen skeleton, the input of every vectorization
    cv::Mat mat, thinMat;
    PIX* pix;
    PIX* thinPix;
    Page() : img(kW, kH, 300, 300, 1) {
        // BENCHMARK_MAIN leaves no place for setup, so OpenCV's threading is switched off here,
        // with the first call of page().
        cv::setNumThreads(0);
        draw_text_page(img);
        // Must follow the drawing and precede the conversions of thin below, which would otherwise
        // copy an empty image.
        CImpMatrix::Thinning(thin, img, "zhang_and_suen");
        mat = to_mat(img);
        thinMat = to_mat(thin);
        pix = to_pix(img);
        thinPix = to_pix(thin);
    }
    ~Page() {
        pixDestroy(&pix);
        pixDestroy(&thinPix);
    }
};

Page& page() {
    static Page p;
    return p;
}

// The figure set beside cv::countNonZero and pixCountPixels in the thinning counters.
LONG black_pixels(const CImpImage& im) { return im.Count(); }

// ---- Thinning
void BM_Thinning_Ours(benchmark::State& st) {
    CImpImage dst;
    for (auto _ : st) {
        CImpMatrix::Thinning(dst, page().img, "zhang_and_suen");
        benchmark::DoNotOptimize(dst.img);
    }
    st.counters["black"] = (double)black_pixels(dst);
}
void BM_Thinning_OpenCV(benchmark::State& st) {
    cv::Mat dst;
    for (auto _ : st) {
        cv::ximgproc::thinning(page().mat, dst, cv::ximgproc::THINNING_ZHANGSUEN);
        benchmark::DoNotOptimize(dst.data);
    }
    st.counters["black"] = cv::countNonZero(dst);
}
void BM_Thinning_Lept(benchmark::State& st) {
    l_int32 black = 0;
    for (auto _ : st) {
        // Thins the foreground keeping 8-connectivity; a maximum of 0 iterations means go on until
        // nothing changes.
        PIX* out = pixThinConnected(page().pix, L_THIN_FG, 8, 0);
        benchmark::DoNotOptimize(out);
        // Counted before the image is destroyed, so the count is part of the timed loop.
        pixCountPixels(out, &black, nullptr);
        pixDestroy(&out);
    }
    st.counters["black"] = black;
}

// ---- Vectorization of the skeleton (each call consumes the skeleton: it is copied back
// into the same work image before each call, untimed)
void BM_Vectorization_Ours(benchmark::State& st) {
    int n = 0;
    CImpImage work = page().thin.Copy();
    for (auto _ : st) {
        st.PauseTiming();
        // Restores the pixels without a new allocation. This needs work and thin to have the same
        // stride and height, which Copy has to provide.
        std::memcpy(work.img, page().thin.img, (size_t)work.xbyte * (size_t)work.height);
        st.ResumeTiming();
        CImpMatrix::CIMP_VECTOR* v;
        CImpMatrix::Vectorization(&v, &n, work, 1.0);
        benchmark::DoNotOptimize(v);
        // The segment array is handed over by each call and released here, so its allocation and
        // release are both timed.
        CImpMatrix::Free(v);
    }
    st.counters["segments"] = n;
}
void BM_Vectorization_OpenCV(benchmark::State& st) {
    size_t n = 0;
    for (auto _ : st) {
        std::vector<std::vector<cv::Point>> contours;
        // Traces borders, not centre lines: a line one pixel wide is followed out and back, so its
        // points appear roughly twice. The segment count is thus not directly comparable with
        // BM_Vectorization_Ours.
        cv::findContours(page().thinMat, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
        n = 0;
        std::vector<cv::Point> poly;
        for (const auto& c : contours) {
            // Simplifies each contour as an open polyline with a tolerance of 1 pixel.
            cv::approxPolyDP(c, poly, 1.0, false);
            // An open polyline of 4 points has 3 segments. A single-pixel contour adds 0, and the
            // test also stops an empty one from wrapping the unsigned subtraction.
            n += poly.size() > 1 ? poly.size() - 1 : 0;
        }
        benchmark::DoNotOptimize(n);
    }
    st.counters["segments"] = (double)n;
}
void BM_Vectorization_Lept(benchmark::State& st) {
    l_int32 n = 0;
    for (auto _ : st) {
        // Borders are found first; the next two calls derive page coordinates and step chains from
        // them.
        CCBORDA* ccba = pixGetAllCCBorders(page().thinPix);
        ccbaGenerateGlobalLocs(ccba);
        ccbaGenerateStepChains(ccba);
        n = ccbaGetCount(ccba);
        benchmark::DoNotOptimize(n);
        ccbaDestroy(&ccba);
    }
    // Leptonica yields chains per component rather than straight segments, hence a different
    // counter name.
    st.counters["components"] = n;
}

BENCHMARK(BM_Thinning_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thinning_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thinning_Lept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vectorization_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vectorization_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vectorization_Lept)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
