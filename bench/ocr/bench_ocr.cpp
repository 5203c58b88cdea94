// Components, box merge and projection sums on a generated A4 page at 300 dpi (2480 x 3508,
// 1 bit), lines of blobs 20 to 40 pixels high, beside Leptonica and OpenCV, single-threaded.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "clabel.h"
#include "memcorewrapper.h"
#include "nest2d.h"
#include "pad_ppspget.h"

namespace {

// Draws one page of random blobs in three forms, packed bits for our routines, a PIX for Leptonica
// and a byte matrix for OpenCV, and times matching work on them. The page is built on the first
// call of the_page(), before the measuring loop starts, and is shared from then on. Its
// constructor also labels the components once, so that both box-merge benchmarks start from the
// same list of boxes. The component and box counters let the results be compared as well as the
// times.
constexpr int kWidth = 2480, kHeight = 3508, kStride = (kWidth + 7) / 8;

struct page {
    std::vector<uint8_t> bits;  // our rows, most significant bit first
    PIX* pix = nullptr;
    cv::Mat gray;               // 0 / 255 per pixel for OpenCV
    std::vector<ocr_cc_rect> boxes;
    BOXA* boxa = nullptr;

    // Both corners are inclusive and clamped to the page, so a rectangle partly outside is cut off
    // and does not run into the next row. Pixel x = 10 sets bit 0x20 of byte 1.
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = std::max(0, y1); y <= std::min(kHeight - 1, y2); ++y)
            for (int x = std::max(0, x1); x <= std::min(kWidth - 1, x2); ++x)
                bits[size_t(y) * kStride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }

    page() : bits(size_t(kStride) * kHeight, 0) {
        // The seed is fixed and pick() reduces the raw numbers itself, both bounds inclusive, so
        // each run draws the same page.
        std::mt19937 rng(1);
        auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
        // Text lines: characters of one to three strokes, some touching, dots above a few.
        for (int top = 150; top + 40 < kHeight - 150; top += 60) {
            const int h = pick(20, 40);
            for (int x = 200; x < kWidth - 240;) {
                const int w = pick(12, 34);
                const int strokes = pick(1, 3);
                for (int s = 0; s < strokes; ++s) {
                    // A stroke can end at x + w + 3 while the next character can start at x + w +
                    // 4, which is how neighbours come to touch.
                    const int sx = x + pick(0, w / 2), sw = pick(3, w / 2 + 3);
                    // The height is limited by what remains below sy, so no stroke passes row top
                    // + 40; the dots of the next line begin at top + 52 at the earliest, and lines
                    // stay apart.
                    const int sy = top + pick(0, h / 3), sh = pick(h / 3, h - (sy - top));
                    fill(sx, sy, sx + sw, sy + sh);
                    fill(x, top + h - 4, x + w, top + h - 1);  // a base stroke joins most of them
                }
                // The dot ends at row top - 5 and strokes start at top or lower, so it is a
                // component of its own.
                if (rng() % 8 == 0) fill(x + w / 2, top - 8, x + w / 2 + 3, top - 5);
                x += w + pick(4, 14);
                if (rng() % 7 == 0) x += pick(15, 40);
            }
        }
        pix = pixCreate(kWidth, kHeight, 1);
        const int wpl = pixGetWpl(pix);
        auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
        // Leptonica pads rows to whole 32-bit words: 78 words or 312 bytes here, against our 310.
        // Hence the row-by-row copy with two different strides.
        for (int y = 0; y < kHeight; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * kStride], kStride);
        // Leptonica keeps the leftmost pixel in the top bit of each 32-bit word, so bytes copied
        // in reading order must be swapped on little-endian machines.
        pixEndianByteSwap(pix);
        gray = cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (bits[size_t(y) * kStride + x / 8] & (0x80u >> (x % 8))) gray.at<uint8_t>(y, x) = 255;
        ocr_cc_rect* c = nullptr;
        int n = 0;
        clabel_label_components(&c, &n, bits.data(), kWidth, kHeight, kStride, nullptr, nullptr, nullptr);
        boxes.assign(c, c + n);
        ocr_mem_free(c, OCR_MEM_HERE);
        // Box corners are inclusive, hence the + 1 on each side: x1 = 5 and x2 = 7 make a width of
        // 3. L_INSERT hands each new box over to the BOXA, which then owns it.
        boxa = boxaCreate(n);
        for (const ocr_cc_rect& b : boxes)
            boxaAddBox(boxa, boxCreate(b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1), L_INSERT);
    }
};

page& the_page() {
    static page p;
    return p;
}

void BM_Ours_LabelComponents(benchmark::State& state) {
    page& p = the_page();
    int n = 0;
    for (auto _ : state) {
        ocr_cc_rect* c = nullptr;
        int band_count = 0;
        int32_t* bands = nullptr;
        // The bands are requested too, so their cost is in the measured time, as is freeing both
        // arrays.
        clabel_label_components(&c, &n, p.bits.data(), kWidth, kHeight, kStride, &band_count, &bands, nullptr);
        benchmark::DoNotOptimize(c);
        ocr_mem_free(c, OCR_MEM_HERE);
        ocr_mem_free(bands, OCR_MEM_HERE);
    }
    state.counters["components"] = n;
}

void BM_Leptonica_pixConnCompBB(benchmark::State& state) {
    page& p = the_page();
    int n = 0;
    for (auto _ : state) {
        BOXA* b = pixConnCompBB(p.pix, 8);
        n = boxaGetCount(b);
        boxaDestroy(&b);
    }
    state.counters["components"] = n;
}

void BM_Ours_LabelComponentsWithMap(benchmark::State& state) {
    page& p = the_page();
    int n = 0;
    for (auto _ : state) {
        ocr_cc_rect* c = nullptr;
        uint16_t* map = nullptr;
        clabel_label_components_ex(&c, &n, p.bits.data(), kWidth, kHeight, kStride, nullptr, nullptr, nullptr, &map,
                                   1);
        benchmark::DoNotOptimize(map);
        ocr_mem_free(c, OCR_MEM_HERE);
        ocr_mem_free(map, OCR_MEM_HERE);
    }
    state.counters["components"] = n;
}

void BM_OpenCV_connectedComponentsWithStats(benchmark::State& state) {
    page& p = the_page();
    // This setting holds for the whole process, not just for this benchmark.
    cv::setNumThreads(1);
    // Declared outside the loop so that later iterations reuse the buffers of the first.
    cv::Mat labels, stats, centroids;
    int n = 0;
    for (auto _ : state) {
        // OpenCV counts the background as label 0; taking it off makes the counter comparable with
        // the other labellers.
        n = cv::connectedComponentsWithStats(p.gray, labels, stats, centroids, 8, CV_32S) - 1;
        benchmark::DoNotOptimize(labels.data);
    }
    state.counters["components"] = n;
}

void BM_Ours_MergeOverlappingBoxes(benchmark::State& state) {
    page& p = the_page();
    // One slot per input box is enough, since merging cannot add boxes. The uint16_t counts
    // suffice as well: 53 lines of at most 128 characters with at most 5 rectangles each give no
    // more than 33920 components.
    std::vector<ocr_cc_rect> out(p.boxes.size());
    uint16_t n = 0;
    for (auto _ : state) {
        // The call takes the address of the pointer, so it is set to the buffer again for each
        // run.
        ocr_cc_rect* o = out.data();
        nest2d_merge_overlapping_boxes(p.boxes.data(), uint16_t(p.boxes.size()), &o, &n);
        benchmark::DoNotOptimize(o);
    }
    state.counters["boxes"] = n;
}

void BM_Leptonica_boxaCombineOverlaps(benchmark::State& state) {
    page& p = the_page();
    int n = 0;
    for (auto _ : state) {
        BOXA* b = boxaCombineOverlaps(p.boxa, nullptr);
        n = boxaGetCount(b);
        boxaDestroy(&b);
    }
    state.counters["boxes"] = n;
}

void BM_Ours_SumRows(benchmark::State& state) {
    page& p = the_page();
    pad_region_bits r{p.bits.data(), kHeight, kStride * 8, kStride};
    std::vector<uint16_t> rp(kHeight), rr(kHeight), cp(kStride * 8), cr(kStride * 8);
    for (auto _ : state) {
        // Only the column arrays are cleared before each call, and the clearing is part of the
        // measured time.
        std::fill(cp.begin(), cp.end(), 0);
        std::fill(cr.begin(), cr.end(), 0);
        pad_region_sums s{rp.data(), rr.data(), cp.data(), cr.data()};
        pad_ppspgetarg_sum_rows(&r, &s);
        benchmark::DoNotOptimize(cp.data());
    }
}

void BM_Leptonica_CountPixelsByRowAndColumn(benchmark::State& state) {
    page& p = the_page();
    for (auto _ : state) {
        // Leptonica needs two calls, one for rows and one for columns, where ours fills both in
        // one. Each returns a new NUMA that has to be destroyed here.
        NUMA* rows = pixCountPixelsByRow(p.pix, nullptr);
        NUMA* cols = pixCountPixelsByColumn(p.pix);
        benchmark::DoNotOptimize(rows);
        numaDestroy(&rows);
        numaDestroy(&cols);
    }
}

}  // namespace

BENCHMARK(BM_Ours_LabelComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_pixConnCompBB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_LabelComponentsWithMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_connectedComponentsWithStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_MergeOverlappingBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_boxaCombineOverlaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_SumRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_CountPixelsByRowAndColumn)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
