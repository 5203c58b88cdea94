// The first engine's labellers and label table on the A4 300 dpi 1-bit form (ruled tables,
// text, specks), beside OpenCV and Leptonica labelling the same page in the same run, one
// thread each.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "form_render.h"
#include "memcorewrapper.h"
#include "srccmn/labelling.h"
#include "srccmn/lbl.h"

namespace {

// The same ink pixels as packed rows, a PIX and a 0 / 255 Mat. The width is cut to a multiple of
// 8, so the packed rows have no unused bits at their end.
struct LabelPage {
    int w = 0, h = 0, bpr = 0;
    std::vector<uint8_t> bits;  // rows of w / 8 bytes (w a multiple of 8)
    PIX* pix = nullptr;
    cv::Mat mat;
};

const LabelPage& page() {
    static LabelPage p = [] {
        formtest::FormCanvas form = formtest::a4_form(300);
        form.noise(4, 37);
        LabelPage q;
        const std::vector<uint8_t> bits = form.bits1();
        // Integer division drops the last width % 8 columns: 2485 would become 2480. The PIX and
        // the Mat use the reduced width too, so all labellers see the same page.
        q.w = form.width() / 8 * 8;
        q.h = form.height();
        q.bpr = q.w / 8;
        const int srcBpr = (form.width() + 7) / 8;
        q.bits.resize(static_cast<size_t>(q.bpr) * q.h);
        q.pix = pixCreate(q.w, q.h, 1);
        q.mat = cv::Mat::zeros(q.h, q.w, CV_8UC1);
        for (int y = 0; y < q.h; ++y) {
            // Source rows may be one byte longer than the target rows, since srcBpr rounds up and
            // q.bpr does not, so each row is copied with its own stride.
            memcpy(&q.bits[static_cast<size_t>(y) * q.bpr], &bits[static_cast<size_t>(y) * srcBpr], q.bpr);
            l_uint32* line = pixGetData(q.pix) + static_cast<size_t>(y) * pixGetWpl(q.pix);
            for (int x = 0; x < q.w; ++x)
                if ((q.bits[static_cast<size_t>(y) * q.bpr + x / 8] >> (7 - x % 8)) & 1) {
                    SET_DATA_BIT(line, x);
                    q.mat.at<uint8_t>(y, x) = 255;
                }
        }
        cv::setNumThreads(1);
        return q;
    }();
    return p;
}

// One scratch block of 0x3000000 bytes (48 MiB), allocated on first use without being cleared and
// shared by the engine benchmarks. They must not run at the same time.
uint8_t* work_area() {
    static std::unique_ptr<uint8_t[]> area(new uint8_t[0x3000000]);
    return area.get();
}
// Shared output table of 0x80000 = 524288 records. Each engine benchmark overwrites what the one
// before it left there.
std::vector<XYLABEL>& records() {
    static std::vector<XYLABEL> r(0x80000);
    return r;
}

void BM_Label_Fast(benchmark::State& state) {
    const LabelPage& p = page();
    // The labeller takes a writable pointer, so it gets a copy and the shared page keeps its bits.
    std::vector<uint8_t> bits = p.bits;
    XYLABEL* rec = records().data();
    int32_t count = 0;
    // The region is given by inclusive corners, hence p.w - 1 and p.h - 1. The record table is
    // passed by the address of a local pointer.
    for (auto _ : state) benchmark::DoNotOptimize(lbefs_xy2(bits.data(), nullptr, work_area(), p.w, 0, 0, p.w - 1, p.h - 1, &count, &rec));
    state.counters["components"] = count;
}
BENCHMARK(BM_Label_Fast)->Unit(benchmark::kMillisecond);

void BM_Label_WithMap(benchmark::State& state) {
    const LabelPage& p = page();
    std::vector<uint8_t> bits = p.bits;
    // One 32-bit label per pixel: 2480 x 3507 pixels take about 33 MiB. This map is the extra
    // output compared with BM_Label_Fast, which passes null.
    std::vector<int32_t> map(static_cast<size_t>(p.w) * p.h);
    XYLABEL* rec = records().data();
    int32_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(newlb3_xy2(bits.data(), map.data(), work_area(), p.w, 0, 0, p.w - 1, p.h - 1, &count, &rec));
    state.counters["components"] = count;
}
BENCHMARK(BM_Label_WithMap)->Unit(benchmark::kMillisecond);

void BM_Label_OpenCV(benchmark::State& state) {
    const LabelPage& p = page();
    cv::Mat labels, stats, centroids;
    int n = 0;
    for (auto _ : state) n = cv::connectedComponentsWithStats(p.mat, labels, stats, centroids, 8, CV_32S);
    // OpenCV counts the background as label 0, so 1 is taken off to make the counter comparable
    // with the others.
    state.counters["components"] = n - 1;
}
BENCHMARK(BM_Label_OpenCV)->Unit(benchmark::kMillisecond);

void BM_Label_Leptonica(benchmark::State& state) {
    const LabelPage& p = page();
    int n = 0;
    for (auto _ : state) {
        BOXA* boxa = pixConnCompBB(p.pix, 8);
        n = boxaGetCount(boxa);
        boxaDestroy(&boxa);
    }
    state.counters["components"] = n;
}
BENCHMARK(BM_Label_Leptonica)->Unit(benchmark::kMillisecond);

// Times only the table built from finished labels. The labelling runs once before the loop and
// gives count, which sets the size of most arrays.
void BM_LabelTable(benchmark::State& state) {
    const LabelPage& p = page();
    std::vector<uint8_t> bits = p.bits;
    XYLABEL* rec = records().data();
    int32_t count = 0;
    lbefs_xy2(bits.data(), nullptr, work_area(), p.w, 0, 0, p.w - 1, p.h - 1, &count, &rec);
    // One extra element makes every index from 0 to count valid.
    const size_t n = static_cast<size_t>(count) + 1;
    std::vector<LBLINF> inf(n);
    std::vector<LBLNEAR> near(n);
    std::vector<LBLISO> iso(n);
    std::vector<LBLFRAME> frames(n);
    std::vector<LBLITEM> items(kLabelItems);
    std::vector<XYLABEL> inner(kInnerRecords);
    std::vector<int32_t> others(n), contained(n), order(n), area(n), map(kSearchMapEntries), lines(kSearchMapEntries);
    XYLABEL* in = inner.data();
    int32_t isoCount = 0, examined = 0;
    for (auto _ : state) {
        // lbl also works through these two globals, so they must be set before the call. They
        // point into local vectors and are valid only until this function returns.
        lbl_order = order.data();
        lbl_area = area.data();
        benchmark::DoNotOptimize(lbl(bits.data(), nullptr, map.data(), lines.data(), work_area(), p.w, p.h, count,
                                     &rec, &in, inf.data(), near.data(), iso.data(), frames.data(), items.data(),
                                     others.data(), contained.data(), &isoCount, &examined));
        // Releasing the lists is left out of the measured time.
        state.PauseTiming();
        // near is reused by the next iteration, so each pointer is cleared after its release to
        // prevent a second free. In frames only the first examined entries are released.
        for (LBLNEAR& e : near) ocr_mem_free(e.list, OCR_MEM_HERE), e.list = nullptr;
        for (int32_t i = 0; i < examined; ++i) ocr_mem_free(frames[i].items, OCR_MEM_HERE);
        state.ResumeTiming();
    }
    state.counters["labels"] = count;
    state.counters["examined"] = examined;
}
BENCHMARK(BM_LabelTable)->Unit(benchmark::kMillisecond);

}  // namespace
