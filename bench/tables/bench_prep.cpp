// The first engine's noise deletion and horizontal segment extraction on A4 300 dpi pages,
// beside Leptonica and OpenCV doing the same work in the same run, one thread each.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "form_render.h"
#include "formsettings.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/segments.h"
#include "srctablemain/delnoise.h"
#include "tablesettings.h"

namespace {

// Times the engine's noise deletion and its scan for horizontal segments against library routines
// on two rendered pages. make_page stores the same ink as packed bits, a PIX and a Mat, and
// form_page and candidate_page each build one such page on first use and then share it read-only.
// The library noise runs drop components of at most 3 x 3 pixels and halve the page; the library
// segment runs count ink per row in the overlapping spans from strips(). The engine runs depend on
// parameters and page sizes that must be set before the call.
struct Page {
    int w = 0, h = 0, bpr = 0;
    std::vector<uint8_t> bits;
    PIX* pix = nullptr;
    cv::Mat mat;  // 0 / 1 per pixel
};

Page make_page(const formtest::FormCanvas& form) {
    Page q;
    q.w = form.width();
    q.h = form.height();
    q.bpr = (q.w + 7) / 8;
    q.bits = form.bits1();
    q.pix = pixCreate(q.w, q.h, 1);
    q.mat = cv::Mat::zeros(q.h, q.w, CV_8UC1);
    for (int y = 0; y < q.h; ++y) {
        l_uint32* line = pixGetData(q.pix) + static_cast<size_t>(y) * pixGetWpl(q.pix);
        for (int x = 0; x < q.w; ++x)
            if ((q.bits[static_cast<size_t>(y) * q.bpr + x / 8] >> (7 - x % 8)) & 1) {
                SET_DATA_BIT(line, x);
                // Ink is 1 rather than 255 so that a plain sum over a row is already its number of
                // black pixels.
                q.mat.at<uint8_t>(y, x) = 1;
            }
    }
    cv::setNumThreads(1);
    return q;
}

// The standard form with extra specks and short dashes.
const Page& form_page() {
    static Page p = [] {
        formtest::FormCanvas form = formtest::a4_form(300);
        // The specks go in before make_page, so all three representations contain them.
        form.specks(0, 0, form.width() - 1, form.height() - 1, 3000, 11);
        return make_page(form);
    }();
    return p;
}

// A candidate image: the line-like parts of a large ruled table.
const Page& candidate_page() {
    static Page p = [] {
        formtest::FormCanvas form(2480, 3508);
        // The parentheses matter: these are five entries of 430 and twenty-four of 120, where
        // braces would give two-element lists.
        form.grid(150, 200, std::vector<int>(5, 430), std::vector<int>(24, 120), 3);
        return make_page(form);
    }();
    return p;
}

// One uninitialised buffer is allocated on the first call and reused by later ones, so its
// contents carry over between iterations.
uint8_t* work_area() {
    static std::unique_ptr<uint8_t[]> area(new uint8_t[kLabelWorkBytes]);
    return area.get();
}

void BM_Delnoise_Engine(benchmark::State& state) {
    const Page& p = form_page();
    std::vector<uint8_t> page(p.bits.size());
    set_table_params();
    for (auto _ : state) {
        memcpy(page.data(), p.bits.data(), page.size());  // cleaned in place
        // The page values are set again before each call, so every iteration starts from the same
        // ones whatever the previous call left there.
        page_width = p.w;
        page_height = p.h;
        page_reduction = 2;
        // Starts as null and is filled in through its address; the buffer goes back through
        // ocr_mem_free in the same iteration.
        uint8_t* work = nullptr;
        benchmark::DoNotOptimize(delnoise(page.data(), 0, 0, nullptr, nullptr, &work, 150, work_area(), nullptr));
        ocr_mem_free(work, OCR_MEM_HERE);
    }
}
BENCHMARK(BM_Delnoise_Engine)->Unit(benchmark::kMillisecond);

void BM_Delnoise_Leptonica(benchmark::State& state) {
    const Page& p = form_page();
    for (auto _ : state) {
        // A component stays if its width or its height exceeds 3: a 3 x 3 speck goes, a 4 x 1 dash
        // stays.
        PIX* kept = pixSelectBySize(p.pix, 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
        // Only the first level is active: each 2 x 2 block becomes one pixel, black if at least
        // one of the four is black. The zeros end the cascade.
        PIX* reduced = pixReduceRankBinaryCascade(kept, 1, 0, 0, 0);
        benchmark::DoNotOptimize(reduced);
        pixDestroy(&reduced);
        pixDestroy(&kept);
    }
}
BENCHMARK(BM_Delnoise_Leptonica)->Unit(benchmark::kMillisecond);

void BM_Delnoise_OpenCV(benchmark::State& state) {
    const Page& p = form_page();
    const cv::Mat kernel = cv::Mat::ones(2, 2, CV_8U);
    for (auto _ : state) {
        cv::Mat labels, stats, centroids;
        const int n = cv::connectedComponentsWithStats(p.mat, labels, stats, centroids, 8, CV_32S);
        cv::Mat page = p.mat.clone();
        // Label 0 is the background, so the components start at 1.
        for (int i = 1; i < n; ++i)
            if (stats.at<int>(i, cv::CC_STAT_WIDTH) <= 3 && stats.at<int>(i, cv::CC_STAT_HEIGHT) <= 3)
                page(cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                              stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)))
                    .setTo(0);
        cv::Mat grown, reduced;
        // With the anchor at the top left, each pixel takes the maximum of itself and its right,
        // lower and diagonal neighbours. Sampling every second pixel then gives the OR of each 2 x
        // 2 block: output (5, 7) reads (10, 14), which covers columns 10-11 and rows 14-15.
        cv::dilate(page, grown, kernel, cv::Point(0, 0));
        cv::resize(grown, reduced, cv::Size(p.w / 2, p.h / 2), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(reduced.data);
    }
}
BENCHMARK(BM_Delnoise_OpenCV)->Unit(benchmark::kMillisecond);

// The strips extract_hsegments scans over the whole page: width w, overlapping by half.
std::vector<std::pair<int, int>> strips(int x1, int x2, int w) {
    std::vector<std::pair<int, int>> out;
    for (int s = 0;; ++s) {
        // The inclusive right end of strip s. For x1 = 0, x2 = 2479 and w = 90 the strips run
        // 0-89, 45-134 and so on up to 2385-2474 at s = 53; the next would end at 2519. The loop
        // ends only if w is positive.
        const int r = x1 - 1 + static_cast<int>((0.5 * s + 1.0) * w);
        if (r <= x2) {
            out.push_back({x1 + static_cast<int>(0.5 * s * w), r});
            continue;
        }
        // The last strip is set against the right edge: 2389-2479 in that example, 91 columns
        // since both ends count. A range narrower than w gives one strip from x1 to x2.
        out.push_back({x2 - w > x1 ? x2 - w : x1, x2});
        return out;
    }
}

constexpr int kStrip = 90;  // 30 % of 300 dpi

void BM_HSegments_Engine(benchmark::State& state) {
    const Page& p = candidate_page();
    set_table_params();
    work_width = p.w;
    work_height = p.h;
    std::vector<HSEGMENT> segs(kMaxSegments);
    std::vector<int32_t> counts(p.h);
    // The corners are inclusive and stored in 16 bits, so neither page side may exceed 65536.
    const XYLABEL cand = {1, 0, 0, static_cast<uint16_t>(p.w - 1), static_cast<uint16_t>(p.h - 1), 0};
    int32_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(extract_hsegments(kStrip, 1, &n, &cand, segs.data(), p.bits.data(), p.bpr,
                                                   counts.data(), static_cast<int32_t>(counts.size() * 4)));
    state.counters["segments"] = n;
}
BENCHMARK(BM_HSegments_Engine)->Unit(benchmark::kMillisecond);

void BM_HSegments_LeptonicaRowCounts(benchmark::State& state) {
    const Page& p = candidate_page();
    const auto spans = strips(0, p.w - 1, kStrip);
    // The lookup table is built once outside the timing and shared by all clips; Leptonica
    // allocates it, hence LEPT_FREE at the end.
    l_int32* tab = makePixelSumTab8();
    for (auto _ : state)
        for (const auto& s : spans) {
            BOX* box = boxCreate(s.first, 0, s.second - s.first + 1, p.h);
            PIX* clip = pixClipRectangle(p.pix, box, nullptr);
            NUMA* rows = pixCountPixelsByRow(clip, tab);
            benchmark::DoNotOptimize(rows);
            numaDestroy(&rows);
            pixDestroy(&clip);
            boxDestroy(&box);
        }
    LEPT_FREE(tab);
}
BENCHMARK(BM_HSegments_LeptonicaRowCounts)->Unit(benchmark::kMillisecond);

void BM_HSegments_OpenCVReduce(benchmark::State& state) {
    const Page& p = candidate_page();
    const auto spans = strips(0, p.w - 1, kStrip);
    cv::Mat sums;
    for (auto _ : state)
        for (const auto& s : spans) {
            // Dimension 1 collapses each row to one number. The strip is a view into the page, so
            // unlike the Leptonica run no pixels are copied first.
            cv::reduce(p.mat(cv::Rect(s.first, 0, s.second - s.first + 1, p.h)), sums, 1, cv::REDUCE_SUM, CV_32S);
            benchmark::DoNotOptimize(sums.data);
        }
}
BENCHMARK(BM_HSegments_OpenCVReduce)->Unit(benchmark::kMillisecond);

}  // namespace
