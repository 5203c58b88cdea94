// Filters, thresholds, edges, dilation and noise removal on a generated A4 page at 300 dpi
// (2480 x 3508, 8-bit and its 1-bit form), each beside OpenCV and Leptonica doing the same
// work in the same run; the median and the 3 x 3 Gaussian also on small images of 32 to 512
// pixels a side. The argument of the threaded cases is the number of workers
// (ImpMultiSupport::SetMaxThread, cv::setNumThreads); Leptonica runs on one thread.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "ImpImage.h"
#include "ImpUtil.h"

namespace {

const LONG kW = 2480, kH = 3508;

// A page of text-like strokes on a slightly noisy paper grey, with specks of dirt.
struct Page {
    CImpImage grey, bits;
    cv::Mat mat;
    PIX* pix8;
    PIX* pix1;

    Page() : grey(kW, kH, 300, 300, 8), bits(kW, kH, 300, 300, 1) {
        std::mt19937 gen(42);
        for (LONG y = 0; y < kH; y++)
            for (LONG x = 0; x < kW; x++) grey.lp(y)[x] = (BYTE)(225 + gen() % 25);
        // Lines of glyph-sized clusters of strokes.
        for (LONG line = 150; line + 40 < kH - 150; line += 55) {
            for (LONG x = 150; x + 30 < kW - 150;) {
                if (gen() % 7 == 0) {
                    x += 25;  // a word gap
                    continue;
                }
                const LONG gw = 14 + gen() % 12;
                for (int s = 0; s < 3; s++) {
                    const LONG sx = x + gen() % gw, sy = line + gen() % 25, len = 6 + gen() % 28;
                    const bool vertical = gen() % 2;
                    for (LONG i = 0; i < len; i++)
                        for (LONG t = 0; t < 3; t++) {
                            const LONG px = vertical ? sx + t : sx + i, py = vertical ? sy + i : sy + t;
                            if (px < kW && py < kH) grey.lp(py)[px] = (BYTE)(20 + gen() % 40);
                        }
                }
                x += gw + 4;
            }
        }
        for (int i = 0; i < 20000; i++) {
            const LONG x = gen() % (kW - 3), y = gen() % (kH - 3), s = 1 + gen() % 3;
            for (LONG dy = 0; dy < s; dy++)
                for (LONG dx = 0; dx < s; dx++) grey.lp(y + dy)[x + dx] = 40;
        }
        for (LONG y = 0; y < kH; y++)
            for (LONG x = 0; x < kW; x++)
                if (grey.lp(y)[x] < 128) bits.lp(y)[x >> 3] |= (BYTE)(0x80 >> (x & 7));

        mat = cv::Mat(kH, kW, CV_8UC1);
        pix8 = pixCreate(kW, kH, 8);
        pix1 = pixCreate(kW, kH, 1);
        for (LONG y = 0; y < kH; y++) {
            std::memcpy(mat.ptr(y), grey.lp(y), kW);
            l_uint32* l8 = pixGetData(pix8) + (size_t)y * pixGetWpl(pix8);
            for (LONG x = 0; x < kW; x++) SET_DATA_BYTE(l8, x, grey.lp(y)[x]);
            l_uint32* l1 = pixGetData(pix1) + (size_t)y * pixGetWpl(pix1);
            for (LONG w = 0; w < kW / 32 + 1; w++) {
                uint32_t v = 0;
                for (int b = 0; b < 4; b++) {
                    const LONG i = w * 4 + b;
                    v = (v << 8) | (i < bits.xbyte ? bits.lp(y)[i] : 0);
                }
                l1[w] = v;
            }
        }
        pixSetPadBits(pix1, 0);
    }
    ~Page() {
        pixDestroy(&pix8);
        pixDestroy(&pix1);
    }
};

Page& page() {
    static Page p;
    return p;
}

void workers(benchmark::State& st) {
    const int n = (int)st.range(0);
    ImpMultiSupport::SetMaxThread(n);
    cv::setNumThreads(n);
}

void grey_bytes(benchmark::State& st) { st.SetBytesProcessed((int64_t)st.iterations() * kW * kH); }

// Our filters build a new result and leave the page, which the working image shares.
template <class Op>
void ours_grey(benchmark::State& st, Op op) {
    workers(st);
    for (auto _ : st) {
        CImpImage im(page().grey);
        op(im);
        benchmark::DoNotOptimize(im.img);
    }
    grey_bytes(st);
}

template <class Op>
void cv_grey(benchmark::State& st, Op op) {
    workers(st);
    cv::Mat dst(kH, kW, CV_8UC1);
    for (auto _ : st) {
        op(page().mat, dst);
        benchmark::DoNotOptimize(dst.data);
    }
    grey_bytes(st);
}

template <class Op>
void lept(benchmark::State& st, PIX* src, Op op) {
    for (auto _ : st) {
        PIX* out = op(src);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    grey_bytes(st);
}

// In-place operations on 1-bit pages: the working image shares the page, so each pass
// starts with the copy that makes its buffer private, as a caller's would.
template <class Op>
void ours_bits(benchmark::State& st, Op op) {
    for (auto _ : st) {
        CImpImage im(page().bits);
        op(im);
        benchmark::DoNotOptimize(im.img);
    }
    grey_bytes(st);
}

// ---- Median 3 x 3
void BM_Median_Ours(benchmark::State& st) { ours_grey(st, [](CImpImage& im) { im.Median(); }); }
void BM_Median_CV(benchmark::State& st) { cv_grey(st, [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 3); }); }
void BM_Median_Lept(benchmark::State& st) { lept(st, page().pix8, [](PIX* p) { return pixMedianFilter(p, 3, 3); }); }

// ---- Gaussian 3 x 3 and the 5 x 5 kernel of weight 159
void BM_Gaussian3_Ours(benchmark::State& st) { ours_grey(st, [](CImpImage& im) { im.Gaussian(0); }); }
void BM_Gaussian3_CV(benchmark::State& st) {
    cv_grey(st, [](const cv::Mat& s, cv::Mat& d) { cv::GaussianBlur(s, d, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE); });
}
void BM_Gaussian5_Ours(benchmark::State& st) { ours_grey(st, [](CImpImage& im) { im.Gaussian(1); }); }
void BM_Gaussian5_CV(benchmark::State& st) {
    static const int k[25] = {2, 4, 5, 4, 2, 4, 9, 12, 9, 4, 5, 12, 15, 12, 5, 4, 9, 12, 9, 4, 2, 4, 5, 4, 2};
    cv::Mat kernel(5, 5, CV_32F);
    for (int i = 0; i < 25; i++) kernel.at<float>(i / 5, i % 5) = k[i] / 159.0f;
    cv_grey(st, [&](const cv::Mat& s, cv::Mat& d) { cv::filter2D(s, d, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
}

// Small grey images (the side is the first argument, the workers the second): noise, made
// once per side outside the timing.
struct SmallGrey {
    CImpImage im;
    cv::Mat mat;
    explicit SmallGrey(LONG side) : im(side, side, 300, 300, 8), mat(side, side, CV_8UC1) {
        std::mt19937 gen((unsigned)side);
        for (LONG y = 0; y < side; y++)
            for (LONG x = 0; x < side; x++) im.lp(y)[x] = mat.at<uint8_t>(y, x) = (BYTE)gen();
    }
};
const SmallGrey& small_grey(LONG side) {
    static std::map<LONG, SmallGrey> images;
    auto it = images.find(side);
    if (it == images.end()) it = images.emplace(side, SmallGrey(side)).first;
    return it->second;
}
void small_workers(benchmark::State& st) {
    const int n = (int)st.range(1);
    ImpMultiSupport::SetMaxThread(n);
    cv::setNumThreads(n);
}
template <class Op>
void ours_small(benchmark::State& st, Op op) {
    small_workers(st);
    const SmallGrey& g = small_grey((LONG)st.range(0));
    for (auto _ : st) {
        CImpImage im(g.im);
        op(im);
        benchmark::DoNotOptimize(im.img);
    }
}
template <class Op>
void cv_small(benchmark::State& st, Op op) {
    small_workers(st);
    const SmallGrey& g = small_grey((LONG)st.range(0));
    cv::Mat dst(g.mat.rows, g.mat.cols, CV_8UC1);
    for (auto _ : st) {
        op(g.mat, dst);
        benchmark::DoNotOptimize(dst.data);
    }
}
void BM_Gaussian3Small_Ours(benchmark::State& st) { ours_small(st, [](CImpImage& im) { im.Gaussian(0); }); }
void BM_Gaussian3Small_CV(benchmark::State& st) {
    cv_small(st, [](const cv::Mat& s, cv::Mat& d) { cv::GaussianBlur(s, d, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE); });
}
void BM_MedianSmall_Ours(benchmark::State& st) { ours_small(st, [](CImpImage& im) { im.Median(); }); }
void BM_MedianSmall_CV(benchmark::State& st) { cv_small(st, [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 3); }); }

// ---- Sobel and Laplacian
void BM_Sobel_Ours(benchmark::State& st) { ours_grey(st, [](CImpImage& im) { im.Sobel(0); }); }
void BM_Sobel6_Ours(benchmark::State& st) { ours_grey(st, [](CImpImage& im) { im.Sobel(6); }); }
// One derivative, saturated to 8 bits: less work than a magnitude of both.
void BM_Sobel_CV(benchmark::State& st) { cv_grey(st, [](const cv::Mat& s, cv::Mat& d) { cv::Sobel(s, d, CV_8U, 1, 0, 3); }); }
void BM_Sobel_Lept(benchmark::State& st) { lept(st, page().pix8, [](PIX* p) { return pixSobelEdgeFilter(p, L_ALL_EDGES); }); }
void BM_Laplacian_Ours(benchmark::State& st) { ours_grey(st, [](CImpImage& im) { im.Laplacian(0); }); }
void BM_Laplacian_CV(benchmark::State& st) {
    cv_grey(st, [](const cv::Mat& s, cv::Mat& d) { cv::Laplacian(s, d, CV_8U, 1); });
}

// ---- Otsu: ours computes the thresholds; OpenCV also writes the binary image.
void BM_Otsu_Ours(benchmark::State& st) {
    workers(st);
    int upper = 0, lower = 0;
    for (auto _ : st) benchmark::DoNotOptimize(page().grey.Otsu(nullptr, 0.5, &upper, &lower));
    grey_bytes(st);
}
void BM_Otsu_CV(benchmark::State& st) {
    cv_grey(st, [](const cv::Mat& s, cv::Mat& d) { cv::threshold(s, d, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU); });
}

// ---- 1-bit: boundary, dilations, small components
void BM_aEdge_Ours(benchmark::State& st) { ours_bits(st, [](CImpImage& im) { im.aEdge(0); }); }
void BM_aEdge_Lept(benchmark::State& st) { lept(st, page().pix1, [](PIX* p) { return pixExtractBoundary(p, 0); }); }
void BM_Expand_Ours(benchmark::State& st) { ours_bits(st, [](CImpImage& im) { im.Expand(1, nullptr); }); }
void BM_Expand_Lept(benchmark::State& st) { lept(st, page().pix1, [](PIX* p) { return pixDilateBrick(nullptr, p, 3, 3); }); }
void BM_hExpand_Ours(benchmark::State& st) { ours_bits(st, [](CImpImage& im) { im.hExpand(10); }); }
void BM_hExpand_Lept(benchmark::State& st) { lept(st, page().pix1, [](PIX* p) { return pixDilateBrick(nullptr, p, 21, 1); }); }
void BM_vExpand_Ours(benchmark::State& st) { ours_bits(st, [](CImpImage& im) { im.vExpand(10); }); }
void BM_vExpand_Lept(benchmark::State& st) { lept(st, page().pix1, [](PIX* p) { return pixDilateBrick(nullptr, p, 1, 21); }); }
void BM_Noisecut_Ours(benchmark::State& st) { ours_bits(st, [](CImpImage& im) { im.Noisecut(3, 3); }); }
// Keeps the components wider or taller than 3: removes those within 3 x 3.
void BM_Noisecut_Lept(benchmark::State& st) {
    lept(st, page().pix1, [](PIX* p) { return pixSelectBySize(p, 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr); });
}
// The copy every in-place 1-bit case starts with, for reference.
void BM_Copy1_Ours(benchmark::State& st) { ours_bits(st, [](CImpImage& im) { im.Not(); }); }

}  // namespace

#define THREADED(fn) BENCHMARK(fn)->ArgName("workers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)
#define SINGLE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)
#define SMALL(fn)                                                                          \
    BENCHMARK(fn)->ArgNames({"side", "workers"})->ArgsProduct({{32, 64, 128, 256, 512}, {1, 4}}) \
        ->UseRealTime()->Unit(benchmark::kMicrosecond)

THREADED(BM_Median_Ours);
THREADED(BM_Median_CV);
SINGLE(BM_Median_Lept);
SMALL(BM_MedianSmall_Ours);
SMALL(BM_MedianSmall_CV);
THREADED(BM_Gaussian3_Ours);
THREADED(BM_Gaussian3_CV);
SMALL(BM_Gaussian3Small_Ours);
SMALL(BM_Gaussian3Small_CV);
THREADED(BM_Gaussian5_Ours);
THREADED(BM_Gaussian5_CV);
THREADED(BM_Sobel_Ours);
THREADED(BM_Sobel6_Ours);
THREADED(BM_Sobel_CV);
SINGLE(BM_Sobel_Lept);
THREADED(BM_Laplacian_Ours);
THREADED(BM_Laplacian_CV);
THREADED(BM_Otsu_Ours);
THREADED(BM_Otsu_CV);
SINGLE(BM_aEdge_Ours);
SINGLE(BM_aEdge_Lept);
SINGLE(BM_Expand_Ours);
SINGLE(BM_Expand_Lept);
SINGLE(BM_hExpand_Ours);
SINGLE(BM_hExpand_Lept);
SINGLE(BM_vExpand_Ours);
SINGLE(BM_vExpand_Lept);
SINGLE(BM_Noisecut_Ours);
SINGLE(BM_Noisecut_Lept);
SINGLE(BM_Copy1_Ours);

int main(int argc, char** argv) {
    page();  // generated once, before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
