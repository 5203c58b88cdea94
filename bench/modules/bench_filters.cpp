// The hatching eraser and the highlight remover on A4 pages at 300 dpi, one thread: each
// whole call beside the closest OpenCV work, and their main stages beside OpenCV and
// Leptonica doing the same work.
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

#include "FilterImage.h"
#include "MarkerWipe.h"
#include "ShadeClean.h"
#include "filter_sketches.h"
#include "filter_pages.h"
#include "win32/memory.h"

namespace {

using namespace filterpages;
// Builds two synthetic pages, one hatched and one with highlighted bands, and times the filters on
// them, first as whole calls and then stage by stage beside OpenCV and Leptonica. The pages sit in
// function-local statics shared by the benchmarks, and the binary page and its 100-dpi copy are
// derived from the band page. Each benchmark calls pages() before its loop, so drawing and
// reduction stay out of the measured time. What a run changes in shared data it has to put back
// itself, as the shade benchmark does with its bits.
constexpr int W = 2480, H = 3508;

// Text strokes over a pitch-4 lattice covering a third of the page.
struct HatchPage {
    // The 1 x 1 bit page is only a placeholder; the constructor replaces it once the colour page
    // is drawn.
    ColourPage colour{W, H};
    BitPage bits{1, 1};
    // The strokes are listed first because lattice() takes the list, and painted black afterwards
    // so that they lie on top of the hatching. render() comes last, so the bit page shows the
    // finished drawing.
    HatchPage() {
        std::vector<filterpages::Box> strokes;
        // Gives 32 rows (y = 300 to 3090) of 35 strokes (x = 200 to 2240), so text lies both
        // inside and outside the lattice area, which runs from y = 1200 to 2400.
        for (int y = 300; y + 40 < H - 300; y += 90)
            for (int x = 200; x + 30 < W - 200; x += 60) strokes.push_back({x, y, x + 30, y + 40});
        lattice(colour, {200, 1200, W - 200, 2400}, 4, {60, 60, 60}, strokes, 6, nullptr);
        for (const filterpages::Box& s : strokes) colour.fill(s.left, s.top, s.right, s.bottom, {0, 0, 0});
        bits = render(colour);
    }
};

// White page with rows of words, one highlighted band every tenth row.
struct BandPage {
    ColourPage colour{W, H};
    // Of the 21 rows, 0 to 20, only rows 3 and 13 meet row % 10 == 3, which puts the two bands
    // around y = 650 and y = 2150.
    BandPage() {
        int row = 0;
        for (int y = 200; y + 90 < H - 200; y += 150, ++row) {
            if (row % 10 == 3) {
                colour.fill(200, y - 15, W - 400, y + 75, {220, 60, 120});
                // A light patch inside the band. The words are drawn after it, so those starting
                // at x = 785 and x = 830 cover its two ends and leave only the middle bare.
                colour.fill(800, y + 10, 835, y + 40, {250, 245, 235});
            }
            for (int x = 200; x + 30 < W - 200; x += 45) colour.fill(x, y, x + 24, y + 55, {0, 0, 0});
        }
    }
    // Hands out the page's own data pointer, so the page has to outlive the result; the static
    // behind band() does.
    WorkImage work() { return {colour.rec.data, 24, W, H, colour.rec.bytesPerLine, 300, 300}; }
};

// Built on the first call and the same object from then on, so changes made to it by one benchmark
// are seen by the next.
HatchPage& hatch() {
    static HatchPage p;
    return p;
}
BandPage& band() {
    static BandPage p;
    return p;
}

// The band page's binary page and its 100-dpi copy (827 x 1169).
struct Reduced {
    HeapImage binary, small;
    Reduced() {
        // The binary page must exist before the reduction reads it, and it is kept because the
        // resize benchmarks use it as their source.
        BinaryPage(band().work(), &binary);
        // Multiplying before dividing matters, as 100 / 300 alone is 0 in integers. The size comes
        // to 248000 / 300 = 826 by 350800 / 300 = 1169, while the scale passed is one third
        // exactly.
        ResizeNearest(binary.img, W * 100 / 300, H * 100 / 300, 100.0 / 300, 100.0 / 300, &small);
    }
};
Reduced& reduced() {
    static Reduced r;
    return r;
}

// The inner Mat only borrows the pixels and, given no step, takes the rows as packed; clone()
// makes a copy that the caller owns.
cv::Mat small_mat() { return cv::Mat(reduced().small.img.height, reduced().small.img.width, CV_8UC1, reduced().small.img.data).clone(); }

// Depth 8 copies the grey values; depth 1 sets a bit for each black pixel, since Leptonica treats
// 1 as foreground. pixCreate clears the image, so white pixels need no write. The caller destroys
// the result.
PIX* small_pix(int depth) {
    const WorkImage& s = reduced().small.img;
    PIX* p = pixCreate(s.width, s.height, depth);
    // Rows are counted in 32-bit words, and the SET_DATA macros take care of the byte order within
    // a word.
    l_uint32* data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const unsigned char v = s.data[size_t(y) * s.width + x];
            if (depth == 8) SET_DATA_BYTE(data + y * wpl, x, v);
            else if (v == 0) SET_DATA_BIT(data + y * wpl, x);
        }
    return p;
}

// Whole calls.
// The pages are built once, before the first timed loop.
void pages() {
    hatch();
    band();
    // reduced() calls band() itself, so the order of these three calls is free.
    reduced();
}

void BM_ShadeClean_Page(benchmark::State& st) {
    pages();
    HatchPage& p = hatch();
    // The call gets the bit page as a writable record, so a clean copy is kept and written back
    // before each run. The memcpy is inside the loop and counts towards the time; it keeps the
    // buffer where it is, so pointers to it stay valid.
    std::vector<unsigned char> bits = p.bits.px;
    for (auto _ : st) {
        std::memcpy(p.bits.px.data(), bits.data(), bits.size());
        benchmark::DoNotOptimize(ShadeCleanRun(&p.colour.rec, &p.bits.rec, ShadeCleanContext{}));
    }
}
void BM_RemoveHighlight_Page(benchmark::State& st) {
    pages();
    for (auto _ : st) {
        // Each run starts from an empty record and releases the result it was given, or the loop
        // would pile up pages; the release is timed too.
        ImageRecord dst{};
        benchmark::DoNotOptimize(RemoveHighlightRun(&band().colour.rec, &dst, 1));
        GlobalFree(dst.data);
    }
}

// The closest OpenCV work to the two whole calls on the same pages, one thread.
void BM_ShadeClean_OpenCV(benchmark::State& st) {
    pages();
    HatchPage& p = hatch();
    // The record's own line length is passed as the step, so padded rows would still be read
    // correctly. No pixels are copied.
    cv::Mat rgb(H, W, CV_8UC3, p.colour.rec.data, size_t(p.colour.rec.bytesPerLine));
    filtersketch::Hatching sketch;
    for (auto _ : st) benchmark::DoNotOptimize(sketch(rgb).data);
}
void BM_RemoveHighlight_OpenCV(benchmark::State& st) {
    pages();
    cv::Mat rgb(H, W, CV_8UC3, band().colour.rec.data, size_t(band().colour.rec.bytesPerLine));
    filtersketch::Highlight sketch;
    for (auto _ : st) benchmark::DoNotOptimize(sketch(rgb).data);
}

void BM_FindMarkerBands_Page(benchmark::State& st) {
    pages();
    for (auto _ : st) {
        HeapImage binary;
        double sx, sy;
        std::vector<BandRect> bands;
        FindMarkerBands(band().work(), 1, &binary, &sx, &sy, &bands);
        // Shown as an extra column beside the time; two bands are drawn on the page, which gives a
        // figure to compare it with.
        st.counters["bands"] = double(bands.size());
    }
}

// Hatching: the edge image (5 x 5 median, then the difference test).
void BM_Edge_ShadeClean(benchmark::State& st) {
    pages();
    ImageRecord P{}, E{};
    CreateImage_08u(&hatch().colour.rec, &P);
    // E takes P as its model, so both have the same geometry. Allocation and the brightness
    // conversion happen before the loop, which leaves the edge step alone in the measurement.
    CreateImage_08u(&P, &E);
    GetBrightness(&hatch().colour.rec, &P);
    for (auto _ : st) benchmark::DoNotOptimize(V7kGetEdge(&P, &E));
    FreeImage(&P);
    FreeImage(&E);
}
void BM_Edge_OpenCV(benchmark::State& st) {
    pages();
    ImageRecord P{};
    CreateImage_08u(&hatch().colour.rec, &P);
    GetBrightness(&hatch().colour.rec, &P);
    cv::Mat p(H, W, CV_8UC1, P.data), m, e;
    for (auto _ : st) {
        cv::medianBlur(p, m, 5);
        // The subtraction saturates, so a pixel lighter than the median gives 0. With a median of
        // 200, a pixel of 186 differs by 14 and gives 255, while 185 differs by 15 and gives 0.
        cv::compare(m - p, 15, e, cv::CMP_LT);  // 255 unless 15 darker than the median
    }
    FreeImage(&P);
}

// Highlight: grey page, Otsu threshold and binary page.
void BM_Binary_MarkerWipe(benchmark::State& st) {
    pages();
    for (auto _ : st) {
        // A new image for every run, so its allocation is measured. The Mats in the OpenCV twin
        // live outside the loop and keep their buffers after the first run.
        HeapImage b;
        benchmark::DoNotOptimize(BinaryPage(band().work(), &b));
    }
}
void BM_Binary_OpenCV(benchmark::State& st) {
    pages();
    cv::Mat rgb(H, W, CV_8UC3, band().colour.rec.data, size_t(band().colour.rec.bytesPerLine)), g, b;
    for (auto _ : st) {
        cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
        // With THRESH_OTSU the 0 is ignored and the threshold is taken from the histogram.
        cv::threshold(g, b, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    }
}

// Highlight: nearest-neighbour reduction to 100 dpi.
void BM_Resize_MarkerWipe(benchmark::State& st) {
    pages();
    for (auto _ : st) {
        HeapImage s;
        benchmark::DoNotOptimize(ResizeNearest(reduced().binary.img, W / 3, H / 3, 1.0 / 3, 1.0 / 3, &s));
    }
}
void BM_Resize_OpenCV(benchmark::State& st) {
    pages();
    cv::Mat b(H, W, CV_8UC1, reduced().binary.img.data), s;
    // With both factors 0 OpenCV derives the scale from the sizes, 2480 / 826 = 3.002, not exactly
    // 3, so a few sampled columns can differ from the other reduction.
    for (auto _ : st) cv::resize(b, s, cv::Size(W / 3, H / 3), 0, 0, cv::INTER_NEAREST);
}

// Highlight: 3 x 3 maximum and minimum of the 100-dpi page.
void BM_MaxMin3x3_MarkerWipe(benchmark::State& st) {
    pages();
    for (auto _ : st) {
        HeapImage a, b;
        // Maximum first, then minimum of that result: a closing, which whitens dark specks too
        // small to hold a 3 x 3 square.
        Max3x3(reduced().small.img, &a);
        benchmark::DoNotOptimize(Min3x3(a.img, &b));
    }
}
void BM_MaxMin3x3_OpenCV(benchmark::State& st) {
    pages();
    cv::Mat s = small_mat(), a, b;
    const cv::Mat k = cv::Mat::ones(3, 3, CV_8U);
    for (auto _ : st) {
        cv::dilate(s, a, k);
        cv::erode(a, b, k);
    }
}
void BM_MaxMin3x3_Leptonica(benchmark::State& st) {
    pages();
    PIX* s = small_pix(8);
    for (auto _ : st) {
        // Leptonica returns a new image from each call, so both are destroyed within the run and
        // their allocation is part of the time.
        PIX* a = pixDilateGray(s, 3, 3);
        PIX* b = pixErodeGray(a, 3, 3);
        pixDestroy(&a);
        pixDestroy(&b);
    }
    pixDestroy(&s);
}

// Highlight: labelling with counts and boxes on the 100-dpi page.
void BM_Label_MarkerWipe(benchmark::State& st) {
    pages();
    // The labeller gets a private copy, so the shared reduced page stays as the other benchmarks
    // expect it.
    std::vector<unsigned char> copy(reduced().small.img.data,
                                    reduced().small.img.data + size_t(reduced().small.img.width) * reduced().small.img.height);
    for (auto _ : st) {
        ComponentTable t;
        benchmark::DoNotOptimize(LabelComponents8(copy.data(), reduced().small.img.width, reduced().small.img.height, &t));
    }
}
void BM_Label_OpenCV(benchmark::State& st) {
    pages();
    // OpenCV labels non-zero pixels, so the comparison turns black ink into 255 and paper into 0.
    cv::Mat s = small_mat() == 0, labels, stats, centroids;
    for (auto _ : st) benchmark::DoNotOptimize(cv::connectedComponentsWithStats(s, labels, stats, centroids, 8, CV_32S));
}
void BM_Label_Leptonica(benchmark::State& st) {
    pages();
    PIX* s = small_pix(1);
    for (auto _ : st) {
        // With a null second argument only the boxes are returned, without an image for each
        // component.
        BOXA* boxes = pixConnComp(s, nullptr, 8);
        boxaDestroy(&boxes);
    }
    pixDestroy(&s);
}

// OpenCV on one thread, as the module calls run.
struct SingleThreaded {
    // Runs during static initialisation, before the main() that BENCHMARK_MAIN supplies, so no
    // benchmark starts with OpenCV's threads on.
    SingleThreaded() { cv::setNumThreads(0); }
} singleThreaded;

}  // namespace

BENCHMARK(BM_ShadeClean_Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadeClean_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveHighlight_Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveHighlight_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMarkerBands_Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Edge_ShadeClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Edge_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binary_MarkerWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binary_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize_MarkerWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxMin3x3_MarkerWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxMin3x3_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxMin3x3_Leptonica)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label_MarkerWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Label_Leptonica)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
