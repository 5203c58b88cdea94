// Form recognition on an A4 form at 300 dpi: the darkest-pixel reduction, the edge maps,
// the block-map labelling and the whole ruled-line extraction, each beside OpenCV or
// Leptonica doing the comparable work.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "form_render.h"
#include "fpcore.h"

namespace {

// The canvas must stay declared before dib, because members are initialised in that order and dib
// is packed from it.
struct Page {
    formtest::FormCanvas canvas = formtest::a4_form(300);
    std::vector<uint8_t> dib = canvas.packed_dib24(300);
    const BITMAPINFOHEADER* header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()); }
    cv::Mat bgr() const {
        int stride = 0;
        static std::vector<uint8_t> rows = canvas.bgr24(&stride);
        return cv::Mat(canvas.height(), canvas.width(), CV_8UC3, rows.data(), stride);
    }
    cv::Mat grey() const {
        int stride = 0;
        static std::vector<uint8_t> rows = canvas.grey8(&stride);
        return cv::Mat(canvas.height(), canvas.width(), CV_8UC1, rows.data(), stride);
    }
};

const Page& page() {
    static const Page p;
    return p;
}

// SET_DATA_BYTE places each byte correctly inside Leptonica's 32-bit words, which a plain memcpy
// of the row would not do on a little-endian machine. The source must have one byte per pixel, and
// the caller destroys the PIX.
PIX* lept_grey(const cv::Mat& m) {
    PIX* pix = pixCreate(m.cols, m.rows, 8);
    for (int y = 0; y < m.rows; ++y) {
        l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
        for (int x = 0; x < m.cols; ++x) SET_DATA_BYTE(line, x, m.at<uint8_t>(y, x));
    }
    return pix;
}

void BM_ReduceByDarkest(benchmark::State& state) {
    for (auto _ : state) {
        BITMAPINFOHEADER* r = ReduceByDarkest(page().header(), 3, 6);
        benchmark::DoNotOptimize(r);
        // The reduced bitmap is allocated anew in each pass and belongs to the caller, so its
        // release is part of the time.
        free(r);
    }
}
BENCHMARK(BM_ReduceByDarkest)->Unit(benchmark::kMillisecond);

void BM_Leptonica_ScaleGrayMinMax(benchmark::State& state) {
    PIX* grey = lept_grey(page().grey());
    for (auto _ : state) {
        // Each 3 x 3 block becomes its smallest grey value, that is its darkest pixel. The
        // conversion to a PIX is done before the loop and not timed.
        PIX* r = pixScaleGrayMinMax(grey, 3, 3, L_CHOOSE_MIN);
        benchmark::DoNotOptimize(r);
        pixDestroy(&r);
    }
    pixDestroy(&grey);
}
BENCHMARK(BM_Leptonica_ScaleGrayMinMax)->Unit(benchmark::kMillisecond);

// The reduced page is made once, with the same arguments as the timed reduction, and kept until
// the program ends. Callers share it and must neither free nor change it.
BITMAPINFOHEADER* reduced_page() {
    static BITMAPINFOHEADER* r = ReduceByDarkest(page().header(), 3, 6);
    return r;
}

void BM_EdgeMaps(benchmark::State& state) {
    const BITMAPINFOHEADER* r = reduced_page();
    // The maps hold one double per pixel. The cast comes before the product so that it is computed
    // in size_t.
    const size_t n = static_cast<size_t>(r->biWidth) * r->biHeight;
    std::vector<double> p(n), d(n), p2(n), d2(n);
    for (auto _ : state) {
        double ext[4];
        fp_edge_maps(r, p.data(), d.data(), ext, nullptr, nullptr);
        // This step reads the p and d that the call above has just filled, so the two cannot
        // change places.
        fp_copy_strong_edges(p.data(), d.data(), r->biWidth, r->biHeight, p2.data(), d2.data());
        benchmark::DoNotOptimize(p2.data());
    }
}
BENCHMARK(BM_EdgeMaps)->Unit(benchmark::kMillisecond);

cv::Mat reduced_bgr() {
    const BITMAPINFOHEADER* r = reduced_page();
    cv::Mat m(r->biHeight, r->biWidth, CV_8UC3);
    // Only the 3 * biWidth pixel bytes are copied, leaving out any padding at the end of a row.
    // The Mat owns its copy.
    for (int y = 0; y < r->biHeight; ++y) memcpy(m.ptr(y), DibRow(r, y), 3 * r->biWidth);
    return m;
}

void BM_OpenCV_SpatialGradientCartToPolar(benchmark::State& state) {
    cv::Mat grey;
    cv::cvtColor(reduced_bgr(), grey, cv::COLOR_BGR2GRAY);
    cv::Mat dx, dy, fx, fy, mag, ang;
    for (auto _ : state) {
        cv::spatialGradient(grey, dx, dy);
        // spatialGradient yields 16-bit integers while cartToPolar accepts only floating-point
        // input, hence the two conversions inside the timed work.
        dx.convertTo(fx, CV_64F);
        dy.convertTo(fy, CV_64F);
        cv::cartToPolar(fx, fy, mag, ang);
        benchmark::DoNotOptimize(mag.data);
    }
}
BENCHMARK(BM_OpenCV_SpatialGradientCartToPolar)->Unit(benchmark::kMillisecond);

// The packed horizontal block map of the page, as segment extraction labels it.
struct BlockBits {
    // Here w counts block cells and h pixel rows of the reduced page. The same map is kept twice:
    // packed in bits for LabelComponents, and as bytes of 0 or 255 in mat for OpenCV. A width of
    // 83 cells takes (83 + 7) / 8 = 11 bytes.
    int w = 0, h = 0, rowBytes = 0;
    std::vector<uint8_t> bits;
    cv::Mat mat;
    BlockBits() {
        const BITMAPINFOHEADER* r = reduced_page();
        const int W = r->biWidth, H = r->biHeight;
        std::vector<double> p(W * H), d(W * H), p2(W * H), d2(W * H);
        double ext[4];
        fp_edge_maps(r, p.data(), d.data(), ext, nullptr, nullptr);
        fp_copy_strong_edges(p.data(), d.data(), W, H, p2.data(), d2.data());
        EdgeBlockMaps maps;
        // The arguments 9446 and 10 are the ones BM_RuledLineExtraction passes, so change them
        // together.
        BuildEdgeBlockMaps(p2.data(), d2.data(), W, H, 9446, 10, nullptr, nullptr, &maps);
        w = maps.hCells, h = H, rowBytes = (w + 7) / 8;
        bits.assign(static_cast<size_t>(rowBytes) * h, 0);
        mat = cv::Mat(h, w, CV_8UC1);
        // The map is stored row after row, w cells each. Cell x = 10 goes to byte 1 with mask 0x80
        // >> 2 = 0x20.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool on = maps.hmap[y * w + x] != 0;
                mat.at<uint8_t>(y, x) = on ? 255 : 0;
                if (on) bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        // The maps may be released only now, after the last read of hmap.
        maps.release();
    }
};

const BlockBits& block_bits() {
    static const BlockBits b;
    return b;
}

void BM_LabelBlockMap(benchmark::State& state) {
    const BlockBits& b = block_bits();
    for (auto _ : state) {
        ComponentBox* boxes = nullptr;
        uint16_t n = 0;
        // Every pass receives a new box array, which is freed below.
        LabelComponents(&boxes, &n, b.bits.data(), b.w, b.h, b.rowBytes, 0);
        benchmark::DoNotOptimize(boxes);
        free(boxes);
    }
}
BENCHMARK(BM_LabelBlockMap)->Unit(benchmark::kMicrosecond);

void BM_OpenCV_ConnectedComponentsBlockMap(benchmark::State& state) {
    const BlockBits& b = block_bits();
    cv::Mat labels, stats, centroids;
    for (auto _ : state) {
        // The 8 joins cells that touch at a corner. The count includes the background as label 0.
        const int n = cv::connectedComponentsWithStats(b.mat, labels, stats, centroids, 8);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_OpenCV_ConnectedComponentsBlockMap)->Unit(benchmark::kMicrosecond);

void BM_Leptonica_ConnCompBBBlockMap(benchmark::State& state) {
    const BlockBits& b = block_bits();
    PIX* pix = pixCreate(b.w, b.h, 1);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            if (b.mat.at<uint8_t>(y, x)) pixSetPixel(pix, x, y, 1);
    for (auto _ : state) {
        BOXA* boxa = pixConnCompBB(pix, 8);
        benchmark::DoNotOptimize(boxa);
        boxaDestroy(&boxa);
    }
    pixDestroy(&pix);
}
BENCHMARK(BM_Leptonica_ConnCompBBBlockMap)->Unit(benchmark::kMicrosecond);

void BM_RuledLineExtraction(benchmark::State& state) {
    const LogContext ctx{0, 0, 0};
    for (auto _ : state) {
        RuledLine *dh, *dv, *lh, *lv;
        int ndh, ndv, nlh, nlv;
        // The extraction starts from the full-size page, not from reduced_page(). It has to set
        // all four pointers, since they are uninitialised here and each is freed below.
        RuledLineExtract_Projected_hv(page().header(), &dh, &ndh, &dv, &ndv, &lh, &nlh, &lv, &nlv, &ctx, 9446, 10);
        free(dh), free(dv), free(lh), free(lv);
    }
}
BENCHMARK(BM_RuledLineExtraction)->Unit(benchmark::kMillisecond);

void BM_OpenCV_ThresholdOpenComponents(benchmark::State& state) {
    const cv::Mat grey = page().grey();
    const cv::Mat hk = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(40, 1));
    const cv::Mat vk = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 40));
    cv::Mat bin, h, v, labels, stats, centroids;
    for (auto _ : state) {
        // A pixel becomes ink (255) when it is at least 10 darker than the mean of its 15 x 15
        // surroundings: with a mean of 240, values up to 230 count.
        cv::adaptiveThreshold(grey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
        // Opening with a 40 x 1 bar keeps only horizontal runs of at least 40 pixels; a run of 39
        // disappears. The 1 x 40 bar does the same for vertical runs.
        cv::morphologyEx(bin, h, cv::MORPH_OPEN, hk);
        cv::morphologyEx(bin, v, cv::MORPH_OPEN, vk);
        int n = cv::connectedComponentsWithStats(h, labels, stats, centroids, 8);
        // Each of the two counts includes its own background label, so n is the number of pieces
        // found plus 2.
        n += cv::connectedComponentsWithStats(v, labels, stats, centroids, 8);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_OpenCV_ThresholdOpenComponents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);  // every contender on one thread
    page();                // the form is drawn once, outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
