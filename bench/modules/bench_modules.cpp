// A4 at 300 dpi (2480 x 3508), one thread: the filters' median and Gaussian, the labellers,
// the host's rotation and resize, each beside OpenCV and Leptonica doing the same work.
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "FilterImage.h"
#include "Labeling.h"
#include "O9ipShare.h"

namespace {

// Times basic image operations on one pseudo-random page, each beside its OpenCV and Leptonica
// counterparts. The page is drawn once in grey, and its colour and 1-bit forms are derived from
// that, so the competitors see the same content. The Leptonica copies are made from it on first
// use and then kept. main() registers the benchmarks by hand under group names before the library
// parses the command line and runs them.
constexpr int W = 2480, H = 3508;

// A page: light paper with noise, dark text-like strokes.
struct Page {
    // Rounds the row up to whole 32-bit words: (2480 + 31) / 32 * 4 = 312 bytes, where the pixels
    // alone need 310.
    int line1 = (W + 31) / 32 * 4;  // before the buffers: it sizes the 1-bit one
    std::vector<unsigned char> grey, rgb, bits;
    Page() : grey(size_t(W) * H), rgb(size_t(W) * H * 3), bits(size_t(line1) * H, 0) {
        // A fixed seed with plain modulo gives the same page on every platform; the standard
        // distributions may differ between libraries.
        std::mt19937 rng(11);
        // Paper lies between 220 and 249.
        for (auto& v : grey) v = static_cast<unsigned char>(220 + rng() % 30);
        for (int k = 0; k < 40000; ++k) {
            // The limits keep strokes on the page without clipping: x is at most 2439 and w at
            // most 31, so the end is at most 2470 of 2480; y + h is at most 3467 + 21 = 3488 of
            // 3508.
            const int x = int(rng() % (W - 40)), y = int(rng() % (H - 40)), w = 2 + int(rng() % 30), h = 2 + int(rng() % 20);
            // Steps of 1 to 3 pixels leave gaps, so the strokes are ragged and break into many
            // components, which gives the labellers real work. Ink lies between 0 and 59.
            for (int yy = y; yy < y + h; ++yy)
                for (int xx = x; xx < x + w; xx += 1 + int(rng() % 3)) grey[size_t(yy) * W + xx] = static_cast<unsigned char>(rng() % 60);
        }
        for (size_t i = 0; i < grey.size(); ++i) {
            // The three channels are made to differ, so the colour page is not plain grey. A value
            // of 220 gives 220, 204 and 145.
            rgb[3 * i] = grey[i];
            rgb[3 * i + 1] = static_cast<unsigned char>(grey[i] ^ 0x10);
            rgb[3 * i + 2] = static_cast<unsigned char>(255 - grey[i] / 2);
            // Ink is 1, leftmost pixel in the highest bit. For i = 2483, row 1 and x = 3, this
            // sets 0x10 in byte 312. The cut at 128 falls in the empty range between ink (up to
            // 59) and paper (from 220), and the other labelling inputs use the same cut.
            if (grey[i] < 128) bits[(i / W) * line1 + (i % W) / 8] |= static_cast<unsigned char>(0x80 >> (i % W % 8));
        }
    }
    // Points at the page's own pixels, so the page must outlive the record. Rows are W bytes apart
    // without padding, and the last two values are the inclusive right and bottom edges.
    ImageRecord grey_record() { return {grey.data(), 8, 0, W, H, W, W * H, 300, 300, 0, 0, W - 1, H - 1}; }
};

Page& page() {
    static Page p;
    return p;
}

// The image is built once, shared, and never destroyed, so callers must not pass it to pixDestroy.
PIX* lept_grey() {
    static PIX* pix = [] {
        PIX* p = pixCreate(W, H, 8);
        l_uint32* data = pixGetData(p);
        const int wpl = pixGetWpl(p);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) SET_DATA_BYTE(data + y * wpl, x, page().grey[size_t(y) * W + x]);
        return p;
    }();
    return pix;
}

PIX* lept_bits() {
    static PIX* pix = [] {
        PIX* p = pixCreate(W, H, 1);
        l_uint32* data = pixGetData(p);
        const int wpl = pixGetWpl(p);
        // Only ink is written; pixCreate has already cleared the other bits.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (page().grey[size_t(y) * W + x] < 128) SET_DATA_BIT(data + y * wpl, x);
        return p;
    }();
    return pix;
}

PIX* lept_rgb() {
    static PIX* pix = [] {
        PIX* p = pixCreate(W, H, 32);
        l_uint32* data = pixGetData(p);
        const int wpl = pixGetWpl(p);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Leptonica holds colour as one 32-bit word per pixel, so the three bytes are
                // packed instead of copied.
                const unsigned char* c = &page().rgb[(size_t(y) * W + x) * 3];
                composeRGBPixel(c[0], c[1], c[2], data + y * wpl + x);
            }
        return p;
    }();
    return pix;
}

void BM_Median5_Filter(benchmark::State& st) {
    ImageRecord src = page().grey_record();
    std::vector<unsigned char> out(size_t(W) * H);
    // Copying the source record gives the destination the same geometry; the data pointer must
    // then be changed, or the filter would write over the shared page.
    ImageRecord dst = src;
    dst.data = out.data();
    for (auto _ : st) benchmark::DoNotOptimize(Median_08u(&src, &dst, 2));
}
void BM_Median5_OpenCV(benchmark::State& st) {
    cv::Mat src(H, W, CV_8UC1, page().grey.data()), dst;
    for (auto _ : st) cv::medianBlur(src, dst, 5);
}
void BM_Median5_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        PIX* d = pixMedianFilter(lept_grey(), 2, 2);
        pixDestroy(&d);
    }
}
void BM_Gaussian3_Filter(benchmark::State& st) {
    ImageRecord src = page().grey_record();
    std::vector<unsigned char> out(size_t(W) * H);
    ImageRecord dst = src;
    dst.data = out.data();
    for (auto _ : st) benchmark::DoNotOptimize(Gaussian3x3(&src, &dst));
}
void BM_Gaussian3_OpenCV(benchmark::State& st) {
    cv::Mat src(H, W, CV_8UC1, page().grey.data()), dst;
    // With sigma 0 OpenCV picks it from the kernel size, which for 3 means weights of 1/4, 1/2,
    // 1/4. The border mode repeats the edge pixels.
    for (auto _ : st) cv::GaussianBlur(src, dst, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
}
void BM_Label1bit_LabelingImage(benchmark::State& st) {
    CABitmap src, map;
    // The size is that of the padded rows, 312 * 3508 = 1094496 bytes.
    src.Attach({page().bits.data(), page().line1 * H, 1, W, H, page().line1});
    // The right and bottom edges are inclusive, hence the - 1.
    RECT all{0, 0, W - 1, H - 1};
    for (auto _ : st) {
        // Zeroed before and freed after each run, so results do not pile up; the freeing is timed
        // as well. The label map outside the loop is used again.
        LabelInfo info{};
        LabelingImage_01u(&src, &map, &all, &info);
        FreeLabelInfo(&info);
    }
}
void BM_Label8bit_LabelingScan8(benchmark::State& st) {
    std::vector<unsigned char> px(size_t(W) * H);
    std::vector<int32_t> labels(size_t(W) * H), counts(size_t(W) * H);
    for (auto _ : st) {
        // The labeller gets a writable buffer, so the pixels are rebuilt for each run with the
        // clock stopped. Here ink is 0 and paper 255, while labels and counts go in as the
        // previous run left them.
        st.PauseTiming();
        for (size_t i = 0; i < px.size(); ++i) px[i] = page().grey[i] < 128 ? 0 : 255;
        st.ResumeTiming();
        benchmark::DoNotOptimize(LabelingScan8(W, H, px.data(), labels.data(), counts.data()));
    }
}
void BM_Label_OpenCV(benchmark::State& st) {
    cv::Mat grey(H, W, CV_8UC1, page().grey.data()), bin, labels, stats, centroids;
    // Inverted, because OpenCV labels non-zero pixels: values up to 127 become 255, the same ink
    // as the < 128 tests pick. This is done before the loop, so only labelling is timed.
    cv::threshold(grey, bin, 127, 255, cv::THRESH_BINARY_INV);
    for (auto _ : st) cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
}
void BM_Label_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        BOXA* boxa = pixConnComp(lept_bits(), nullptr, 8);
        boxaDestroy(&boxa);
    }
}
void BM_Rotate1deg_Share(benchmark::State& st) {
    std::vector<unsigned char> out(size_t(W) * H * 3);
    for (auto _ : st)
        ShareRotateCrop24(page().rgb.data(), W, H, W * 3, {0, 0, W, H}, out.data(), W * 3, {0, 0, W, H}, 1.0, 0, 0, 2);
}
void BM_Rotate1deg_OpenCV(benchmark::State& st) {
    cv::Mat src(H, W, CV_8UC3, page().rgb.data()), dst;
    const double a = 1.0 * CV_PI / 180;
    // warpAffine inverts this matrix, so destination (X, Y) reads the source at (cos X - sin Y,
    // sin X + cos Y), a turn about the top left corner. At X = 0, Y = 3507 that is x = -61, off
    // the page, and the border mode makes it black.
    cv::Mat m = (cv::Mat_<double>(2, 3) << std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0);
    for (auto _ : st) cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
}
void BM_Rotate1deg_Leptonica(benchmark::State& st) {
    for (auto _ : st) {
        // The angle is in radians here. Giving W and H lets pixRotate enlarge the result to keep
        // the corners, so it writes a somewhat larger image than the other two.
        PIX* d = pixRotate(lept_rgb(), float(1.0 * 3.14159265 / 180), L_ROTATE_AREA_MAP, L_BRING_IN_BLACK, W, H);
        pixDestroy(&d);
    }
}
void BM_Resize300to200_Share(benchmark::State& st) {
    // Integer division gives 1653 x 2338.
    const int dw = W * 2 / 3, dh = H * 2 / 3;
    std::vector<unsigned char> out(size_t(dw) * dh * 3);
    int32_t size = 0;
    // The order is fixed: setup reports the size of the working buffer, create makes it, every
    // resample uses it, and free comes after the last one. All but the resampling stays outside
    // the loop.
    ShareResampleSetup({0, 0, W, H}, {0, 0, dw, dh}, 3, 2, &size);
    void* work = ShareResampleCreate(size);
    const double f = 200.0 / 300.0;
    for (auto _ : st)
        ShareResample(page().rgb.data(), W, H, W * 3, {0, 0, W, H}, out.data(), dw * 3, {0, 0, dw, dh}, f, f, 0, 0, 2, work);
    ShareResampleFree(work);
}
void BM_Resize300to200_OpenCV(benchmark::State& st) {
    cv::Mat src(H, W, CV_8UC3, page().rgb.data()), dst;
    // The scale is derived from the sizes, 2480 / 1653 = 1.5003, whereas ShareResample is given
    // exactly 2/3.
    for (auto _ : st) cv::resize(src, dst, cv::Size(W * 2 / 3, H * 2 / 3), 0, 0, cv::INTER_LINEAR);
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    // Registering by hand allows names with slashes and colons, which the BENCHMARK macro cannot
    // take from a function name. The part before the slash groups rivals, so a filter on Median5
    // runs those three.
    benchmark::RegisterBenchmark("Median5/Median_08u", BM_Median5_Filter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Median5/cv::medianBlur", BM_Median5_OpenCV)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Median5/pixMedianFilter", BM_Median5_Leptonica)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Gaussian3/Gaussian3x3", BM_Gaussian3_Filter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Gaussian3/cv::GaussianBlur", BM_Gaussian3_OpenCV)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Label8conn/LabelingImage_01u", BM_Label1bit_LabelingImage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Label8conn/LabelingScan8", BM_Label8bit_LabelingScan8)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Label8conn/cv::connectedComponentsWithStats", BM_Label_OpenCV)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Label8conn/pixConnComp", BM_Label_Leptonica)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Rotate1deg/ShareRotateCrop24", BM_Rotate1deg_Share)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Rotate1deg/cv::warpAffine", BM_Rotate1deg_OpenCV)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Rotate1deg/pixRotate", BM_Rotate1deg_Leptonica)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Resize300to200/ShareResample", BM_Resize300to200_Share)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Resize300to200/cv::resize", BM_Resize300to200_OpenCV)->Unit(benchmark::kMillisecond);
    // Must precede the run, because it takes the library's own options, such as the filter, out of
    // argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
