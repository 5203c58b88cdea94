// Rotation, affine and bilinear transforms, OR reduction and Canny edges on a generated
// A4 page at 300 dpi (2480 x 3508), with 1 and 4 workers, beside OpenCV and Leptonica
// doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ImpTransform.h"
#include "ImpUtil.h"

namespace {

// Times geometric transforms, reduction by OR and edge detection against OpenCV and Leptonica on
// one page kept in grey, colour and 1-bit form. The grey page is drawn first and the others are
// derived from it, so all formats show the same content. Most benchmarks create the destination
// inside the loop, which makes its allocation part of the time. Benchmarks with an Arg for the
// worker count set both thread pools through workers(), whereas the reduction benchmarks use their
// Arg as the factor.
const LONG kW = 2480, kH = 3508;
// 3 degrees in radians, about 0.0524; cv::getRotationMatrix2D takes degrees instead and gets its
// angle separately.
const double kAngle = 3.0 / 180 * 3.14159265358979323846;

// Text-like glyph blocks on a shaded, noisy paper grey; the colour page tints it and the
// 1-bit page is its pixels below 128.
struct Page {
    CImpImage grey, colour, bits;
    cv::Mat mGrey, mColour;
    PIX *pGrey, *pBits;
    Page()
        : grey(kW, kH, 300, 300, 8), colour(kW, kH, 300, 300, 24), bits(kW, kH, 300, 300, 1),
          mGrey(kH, kW, CV_8UC1), mColour(kH, kW, CV_8UC3), pGrey(pixCreate(kW, kH, 8)), pBits(nullptr) {
        // A fixed seed keeps the page identical from run to run, provided the order of the draws
        // stays as it is.
        std::mt19937 gen(7);
        std::vector<std::vector<int>> glyphs(48, std::vector<int>(35));
        for (auto& g : glyphs)
            for (int& c : g) c = (gen() % 100) < 45;
        for (LONG y = 0; y < kH; y++)
            for (LONG x = 0; x < kW; x++) grey.lp(y)[x] = (BYTE)(185 + (int)(x * 30 / kW) + (int)(gen() % 21) - 10);
        for (LONG top = 150; top + 28 < kH - 150; top += 50)
            for (LONG x = 150; x + 25 < kW - 150; x += 25) {
                if (gen() % 6 == 0) continue;
                const auto& g = glyphs[gen() % glyphs.size()];
                for (int cy = 0; cy < 7; cy++)
                    for (int cx = 0; cx < 5; cx++)
                        if (g[cy * 5 + cx])
                            for (int dy = 0; dy < 4; dy++)
                                for (int dx = 0; dx < 4; dx++)
                                    grey.lp(top + cy * 4 + dy)[x + cx * 4 + dx] = (BYTE)(40 + gen() % 30);
            }
        for (LONG y = 0; y < kH; y++) {
            const BYTE* g = grey.lp(y);
            BYTE* c = colour.lp(y);
            BYTE* b = bits.lp(y);
            for (LONG x = 0; x < kW; x++) {
                // The products are computed as int before narrowing, so nothing overflows: grey
                // 200 becomes 200, 175, 150.
                c[3 * x] = g[x];
                c[3 * x + 1] = (BYTE)(g[x] * 7 / 8);
                c[3 * x + 2] = (BYTE)(g[x] * 3 / 4);
                // Only sets bits, so it relies on bits starting out all zero. Pixel 10 goes to
                // byte 1 with mask 0x80 >> 2 = 0x20. Paper is at least 175 and strokes at most 69,
                // so 128 separates them exactly.
                if (g[x] < 128) b[x >> 3] |= (BYTE)(0x80 >> (x & 7));
            }
            std::memcpy(mGrey.ptr<uint8_t>(y), g, (size_t)kW);
            std::memcpy(mColour.ptr<uint8_t>(y), c, (size_t)kW * 3);
            for (LONG x = 0; x < kW; x++) pixSetPixel(pGrey, x, y, g[x]);
        }
        // Has to wait until pGrey is filled. Leptonica also sets the pixels below the threshold,
        // so pBits agrees with bits.
        pBits = pixThresholdToBinary(pGrey, 128);
    }
    ~Page() {
        pixDestroy(&pGrey);
        pixDestroy(&pBits);
    }
};

Page& page() {
    static Page p;
    return p;
}

// Both settings are global and outlast the benchmark, which is why those without a worker Arg that
// depend on them set the count to 1 themselves.
void workers(benchmark::State& state) {
    const int n = (int)state.range(0);
    ImpMultiSupport::SetMinLineLength(16);
    ImpMultiSupport::SetMaxThread(n);
    cv::setNumThreads(n);
}

// The canvas of the rotation and OpenCV's matrix onto it (about the centres).
cv::Size canvas() {
    const double c = std::fabs(std::cos(kAngle)), s = std::fabs(std::sin(kAngle));
    // The bounding box of the turned page: 2480 * 0.99863 + 3508 * 0.05234 + 1 gives 2661 columns,
    // and the same with the sides swapped gives 3633 rows.
    return cv::Size((int)(kW * c + kH * s + 1), (int)(kH * c + kW * s + 1));
}
cv::Mat rotation_matrix() {
    const cv::Size sz = canvas();
    // A positive angle turns counter-clockwise in OpenCV, so -3.0 turns the page clockwise.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kW / 2, kH / 2), -3.0, 1.0);
    // Moves the page centre to the centre of the larger canvas: 1330 - 1240 = 90 columns here and
    // 1816 - 1754 = 62 rows below, all in integer division.
    m.at<double>(0, 2) += sz.width / 2 - kW / 2;
    m.at<double>(1, 2) += sz.height / 2 - kH / 2;
    return m;
}

// The bpp argument comes from BENCHMARK_CAPTURE and selects the grey page for 8, the colour page
// otherwise.
void BM_Rotate(benchmark::State& state, int bpp) {
    Page& p = page();
    workers(state);
    const CImpImage& src = bpp == 8 ? p.grey : p.colour;
    for (auto _ : state) {
        CImpImage dst;
        CImpRotate::Rotate(dst, src, kAngle, 1, 0);
        benchmark::DoNotOptimize(dst.img);
    }
}
void BM_cv_warpAffine_rotate(benchmark::State& state, int bpp) {
    Page& p = page();
    workers(state);
    const cv::Mat m = rotation_matrix();
    for (auto _ : state) {
        cv::Mat dst;
        // The matrix maps source to destination, so warpAffine inverts it itself. The corners
        // outside the turned page are filled with white.
        cv::warpAffine(bpp == 8 ? p.mGrey : p.mColour, dst, m, canvas(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(255));
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_Rotate_1bit(benchmark::State& state) {
    Page& p = page();
    ImpMultiSupport::SetMaxThread(1);  // the mask steps on one worker
    for (auto _ : state) {
        CImpImage dst;
        CImpRotate::Rotate(dst, p.bits, kAngle, 0, 0);
        benchmark::DoNotOptimize(dst.img);
    }
}
void BM_pixRotate(benchmark::State& state, int type) {
    Page& p = page();
    for (auto _ : state) {
        // Passing the original width and height lets Leptonica enlarge the result, so that the
        // turned corners are not cut off. The angle is in radians, as for CImpRotate.
        PIX* d = pixRotate(p.pBits, (float)kAngle, type, L_BRING_IN_WHITE, kW, kH);
        benchmark::DoNotOptimize(d);
        pixDestroy(&d);
    }
}

// A small skew and scale onto a page of the same size.
const CImpMlqUty::AffineParam kAffine{0.998, 0.035, -0.035, 0.998, 20.5, -14.25};
// Close to kAffine, with two tiny weights added for the product x * y. At the far corner that
// product is about 8.7 million, so 2e-6 bends the mapping by some 17 pixels and -1.5e-6 by about
// 13 the other way.
const CImpMlqUty::PseudoAffineParam kBilinear{2e-6, 0.998, 0.035, -1.5e-6, -0.035, 0.998, 20.5, -14.25};

void BM_AffineTransform(benchmark::State& state) {
    Page& p = page();
    ImpMultiSupport::SetMaxThread(1);  // the mask steps on one worker
    for (auto _ : state) {
        // The transform draws onto a canvas of the given size, so dst is made at page size here,
        // unlike the empty one passed to Rotate.
        CImpImage dst(kW, kH, 300, 300, 8);
        CImpMlqUty::AffineTransform(dst, p.grey, kAffine, nullptr, 1, 0);
        benchmark::DoNotOptimize(dst.img);
    }
}
void BM_cv_warpAffine(benchmark::State& state) {
    Page& p = page();
    cv::setNumThreads(1);
    // The offsets e and f belong in the third column, so the fields are not listed in alphabetical
    // order.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << kAffine.a, kAffine.b, kAffine.e, kAffine.c, kAffine.d, kAffine.f);
    for (auto _ : state) {
        // BORDER_TRANSPARENT leaves pixels without a source untouched, so the white must be there
        // beforehand. Size and type must match too, or warpAffine would allocate a new matrix and
        // lose the fill.
        cv::Mat dst(kH, kW, CV_8UC1, cv::Scalar::all(255));
        // WARP_INVERSE_MAP makes m lead from destination to source: (100, 1000) reads from (155.3,
        // 980.25), while (0, 0) would read row -14.25 and stays white.
        cv::warpAffine(p.mGrey, dst, m, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_TRANSPARENT);
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_PseudoAffineTransform(benchmark::State& state) {
    Page& p = page();
    ImpMultiSupport::SetMaxThread(1);  // the mask steps on one worker
    for (auto _ : state) {
        CImpImage dst(kW, kH, 300, 300, 8);
        CImpMlqUty::PseudoAffineTransform(dst, p.grey, kBilinear, nullptr, 1, 0);
        benchmark::DoNotOptimize(dst.img);
    }
}
void BM_pixBilinear(benchmark::State& state) {
    Page& p = page();
    // Leptonica expects the weights of x, y, x * y and the constant for the source column, then
    // the same four for the row, so g and h take the third place of each group.
    float vc[8] = {(float)kBilinear.a, (float)kBilinear.b, (float)kBilinear.g, (float)kBilinear.e,
                   (float)kBilinear.c, (float)kBilinear.d, (float)kBilinear.h, (float)kBilinear.f};
    for (auto _ : state) {
        PIX* d = pixBilinear(p.pGrey, vc, L_BRING_IN_WHITE);
        benchmark::DoNotOptimize(d);
        pixDestroy(&d);
    }
}

void BM_ReduceOr(benchmark::State& state) {
    Page& p = page();
    for (auto _ : state) {
        CImpImage dst;
        // The Arg is the reduction factor, 2, 4 or 8.
        CImpReduce::ReduceOr(dst, p.bits, state.range(0));
        benchmark::DoNotOptimize(dst.img);
    }
}
void BM_pixReduceRankBinaryCascade(benchmark::State& state) {
    Page& p = page();
    const int f = (int)state.range(0);
    for (auto _ : state) {
        // Each level halves the image, and rank 1 sets a pixel when at least one of its four is
        // set, which is an OR. Zero ends the cascade: factor 4 passes 1, 1, 0, 0 and factor 8
        // passes 1, 1, 1, 0.
        PIX* d = pixReduceRankBinaryCascade(p.pBits, 1, f >= 4 ? 1 : 0, f >= 8 ? 1 : 0, 0);
        benchmark::DoNotOptimize(d);
        pixDestroy(&d);
    }
}

// Watch the order in the two calls below: canny_edge_detector takes the high threshold first,
// cv::Canny the low one.
const int kHigh = 200, kLow = 80;

void BM_canny_edge_detector(benchmark::State& state) {
    Page& p = page();
    workers(state);
    for (auto _ : state) {
        CImpImage dst;
        CImpEdge::canny_edge_detector(dst, p.grey, kHigh, kLow);
        benchmark::DoNotOptimize(dst.img);
    }
}
void BM_cv_filter2D_Canny(benchmark::State& state) {
    Page& p = page();
    workers(state);
    const float w[25] = {2, 4, 5, 4, 2, 4, 9, 12, 9, 4, 5, 12, 15, 12, 5, 4, 9, 12, 9, 4, 2, 4, 5, 4, 2};
    // The 25 weights add up to 159, so dividing by it keeps the mean brightness. The division
    // yields a new matrix, so k does not point into w.
    const cv::Mat k = cv::Mat(5, 5, CV_32F, (void*)w) / 159.0;
    for (auto _ : state) {
        cv::Mat smooth, edges;
        // cv::Canny does no smoothing of its own, so the blur is a separate step. Depth -1 keeps
        // the 8-bit type that Canny needs.
        cv::filter2D(p.mGrey, smooth, -1, k);
        // Uses a 3 x 3 Sobel; the final true selects the Euclidean gradient length instead of the
        // sum of absolute values.
        cv::Canny(smooth, edges, kLow, kHigh, 3, true);
        benchmark::DoNotOptimize(edges.data);
    }
}

}  // namespace

// The second argument becomes part of the reported name and the third is passed as bpp, so one
// function yields a grey and a colour entry, each with 1 and 4 workers.
BENCHMARK_CAPTURE(BM_Rotate, grey, 8)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cv_warpAffine_rotate, grey, 8)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Rotate, colour, 24)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_cv_warpAffine_rotate, colour, 24)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate_1bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_pixRotate, shear, L_ROTATE_SHEAR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_pixRotate, sampling, L_ROTATE_SAMPLING)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AffineTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_warpAffine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PseudoAffineTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pixBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceOr)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pixReduceRankBinaryCascade)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_canny_edge_detector)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cv_filter2D_Canny)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
