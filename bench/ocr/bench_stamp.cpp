// Stamp candidates of a generated A4 300 dpi colour page with 20 red seals among black text:
// the candidate search (marking, box merging, red and foreground counts of every large
// merged box) beside OpenCV converting each such box to HSV, keeping the red hues with
// cv::inRange and counting them and the box's foreground with cv::countNonZero, on one
// thread as the search runs.
#include <benchmark/benchmark.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "memcorewrapper.h"
#include "removestampimage.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct page {
    std::vector<uint8_t> block;  // packed 24-bit DIB, rows top first
    cv::Mat bgr;
    std::vector<BYTE> bits;  // binary image
    cv::Mat ink;             // the same as a 0/255 mask
    ocr_image_args binary{};
    std::vector<ocr_cc_rect> components;
    std::vector<cv::Rect> large;  // the boxes the search measures (48 x 48 and more)
    const BITMAPINFOHEADER* header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(block.data()); }
};

const page& seal_page() {
    static const page p = [] {
        ocr_mem_init(OCR_MEM_HERE);
        page g;
        g.bgr = cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(250, 250, 250));
        g.ink = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
        uint16_t label = 1;
        auto add = [&](const cv::Rect& r) {
            g.components.push_back(ocr_cc_rect{label++, uint16_t(r.x), uint16_t(r.y), uint16_t(r.x + r.width - 1),
                                               uint16_t(r.y + r.height - 1), 0, 0});
        };
        // Text: glyph-sized black blocks in lines, each a component of its own.
        for (int y = 150; y + 40 < kHeight - 150; y += 70)
            for (int x = 150; x + 30 < kWidth - 150; x += 42) {
                const cv::Rect r(x, y, 30, 40);
                cv::rectangle(g.bgr, cv::Rect(x + 4, y + 2, 6, 36), cv::Scalar(20, 20, 20), cv::FILLED);
                cv::rectangle(g.bgr, cv::Rect(x + 20, y + 2, 6, 36), cv::Scalar(20, 20, 20), cv::FILLED);
                cv::rectangle(g.bgr, cv::Rect(x + 4, y + 18, 22, 5), cv::Scalar(20, 20, 20), cv::FILLED);
                add(r);
            }
        // Twenty red seals of 180 pixels over the text; each ring is a component.
        for (int i = 0; i < 20; ++i) {
            const cv::Point c(300 + (i % 4) * 560, 400 + (i / 4) * 640);
            cv::circle(g.bgr, c, 85, cv::Scalar(40, 30, 215), 10);
            cv::circle(g.bgr, c, 50, cv::Scalar(40, 30, 215), 6);
            add(cv::Rect(c.x - 90, c.y - 90, 181, 181));
            g.large.push_back(cv::Rect(c.x - 90, c.y - 90, 181, 181));
        }
        cv::Mat grey;
        cv::cvtColor(g.bgr, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, g.ink, 200, 255, cv::THRESH_BINARY_INV);
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = kWidth;
        h.biHeight = -kHeight;
        h.biPlanes = 1;
        h.biBitCount = 24;
        const size_t stride = (size_t(kWidth) * 3 + 3) / 4 * 4;
        g.block.resize(40 + stride * kHeight);
        memcpy(g.block.data(), &h, 40);
        for (int y = 0; y < kHeight; ++y)
            memcpy(g.block.data() + 40 + stride * size_t(y), g.bgr.ptr(y), size_t(kWidth) * 3);
        const int bstride = (kWidth + 7) / 8;
        g.bits.assign(size_t(bstride) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (g.ink.at<uint8_t>(y, x)) g.bits[size_t(y) * size_t(bstride) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
        g.binary.resolution_and_stride = OCR_IMAGE_WORD(300, bstride);
        g.binary.height = kHeight;
        g.binary.bits = g.bits.data();
        g.binary.start = OCR_POINT(0, 0);
        g.binary.end = OCR_POINT(kWidth - 1, kHeight - 1);
        return g;
    }();
    return p;
}

void BM_StampCandidates(benchmark::State& state) {
    const page& p = seal_page();
    std::vector<ocr_cc_rect> work;
    int found = 0;
    for (auto _ : state) {
        work = p.components;  // the search marks and sorts them
        ocr_stamp_box* list = nullptr;
        if (removestampimage_find_candidates(p.header(), &p.binary, work.data(), int32_t(work.size()), &list) != 0)
            state.SkipWithError("search failed");
        found = 0;
        for (const ocr_stamp_box* b = list; b && (b->x1 || b->y1 || b->x2 || b->y2); ++b) ++found;
        ocr_mem_free(list, OCR_MEM_HERE);
    }
    state.counters["candidates"] = found;
    state.counters["components"] = double(p.components.size());
}
BENCHMARK(BM_StampCandidates)->Unit(benchmark::kMillisecond);

void BM_StampCandidates_OpenCV(benchmark::State& state) {
    const page& p = seal_page();
    cv::Mat hsv, low, high;
    int found = 0;
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);  // one thread, as the search runs
    for (auto _ : state) {
        found = 0;
        for (const cv::Rect& r : p.large) {
            cv::cvtColor(p.bgr(r), hsv, cv::COLOR_BGR2HSV);
            cv::inRange(hsv, cv::Scalar(0, 60, 40), cv::Scalar(10, 255, 255), low);
            cv::inRange(hsv, cv::Scalar(170, 60, 40), cv::Scalar(180, 255, 255), high);
            const int k = cv::countNonZero(low) + cv::countNonZero(high);
            const int e = cv::countNonZero(p.ink(r));
            found += k > int(0.33 * e);
        }
    }
    cv::setNumThreads(threads);
    state.counters["candidates"] = found;
}
BENCHMARK(BM_StampCandidates_OpenCV)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
