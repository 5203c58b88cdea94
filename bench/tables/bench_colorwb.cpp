// The first engine's whole colour run (TableMain on a 24-bit page: grey reduction,
// binarization, stretch, labelling, preparation and the colour form-table pipeline) on the
// test renderer's A4 form at 300 dpi, beside OpenCV 4.6 and Leptonica doing the same from
// the colour page: luminance, a local threshold, line openings and the holes of the grid.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string.h>

#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"

namespace {

constexpr int kDpi = 300;
// Evaluated left to right: 300 * 20 = 6000, then / 100 = 60 pixels, or 0.2 inch. Writing 20 / 100
// first would give 0 in integer arithmetic.
constexpr int kLineLength = kDpi * 20 / 100;

// One colour page in three layouts, so each pipeline starts from the same pixels. dib is a single
// block with the header directly before the rows; mat and pix own their copies. Member order
// matters because a4() fills the struct with positional initializers.
struct A4 {
    int w, h, stride;
    std::vector<uint8_t> dib;  // header, then BGR rows in page order
    PIX* pix;                  // 32 bpp RGB
    cv::Mat mat;               // CV_8UC3 BGR
};

const A4& a4() {
    static A4 page = [] {
        const formtest::FormCanvas f = formtest::a4_form(kDpi);
        A4 p{f.width(), f.height(), 0, {}, nullptr, cv::Mat()};
        // bgr24 writes the real row stride over the 0 set just above; the row copies below depend
        // on it.
        const std::vector<uint8_t> rows = f.bgr24(&p.stride);
        BITMAPINFOHEADER hd = f.header(24);
        p.dib.resize(sizeof hd + rows.size());
        memcpy(p.dib.data(), &hd, sizeof hd);
        memcpy(p.dib.data() + sizeof hd, rows.data(), rows.size());
        p.mat = cv::Mat(p.h, p.w, CV_8UC3);
        p.pix = pixCreate(p.w, p.h, 32);
        for (int y = 0; y < p.h; ++y) {
            const uint8_t* r = rows.data() + static_cast<size_t>(y) * p.stride;
            // Copies only the w * 3 pixel bytes, leaving out any padding at the end of the source
            // row, because mat has a row step of its own.
            memcpy(p.mat.ptr<uint8_t>(y), r, static_cast<size_t>(p.w) * 3);
            l_uint32* line = pixGetData(p.pix) + static_cast<size_t>(y) * pixGetWpl(p.pix);
            // The source bytes are in B, G, R order while composeRGBPixel takes red first, so
            // offset 2 is passed before 1 and 0.
            for (int x = 0; x < p.w; ++x) composeRGBPixel(r[3 * x + 2], r[3 * x + 1], r[3 * x], line + x);
        }
        cv::setNumThreads(0);
        return p;
    }();
    return page;
}

// Runs the whole colour pipeline from the DIB in one call. The casts remove const because
// TableMain takes writable pointers, and every iteration passes the same shared page.
void BM_TableMainColour_A4(benchmark::State& state) {
    const A4& p = a4();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(const_cast<uint8_t*>(p.dib.data()));
    BYTE* pixels = const_cast<uint8_t*>(p.dib.data()) + sizeof(BITMAPINFOHEADER);
    int cells = 0, lines = 0;
    for (auto _ : state) {
        HYOUALL out{};
        if (TableMain(nullptr, nullptr, 0, 0, 0, kDpi, &out, 1, header, pixels, 0, 0, 0, 0, 0) != 0) {
            // The break leaves before the totals are read or FreeHYOUALL is called, so after a
            // failure the counters keep their previous values.
            state.SkipWithError("TableMain failed");
            break;
        }
        // The totals are copied out first because FreeHYOUALL releases the result they belong to.
        cells = out.cellTotal;
        lines = out.hlineTotal + out.vlineTotal;
        FreeHYOUALL(out);
    }
    state.counters["cells"] = cells;
    state.counters["lines"] = lines;
}
BENCHMARK(BM_TableMainColour_A4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Finds lines as long runs in each direction, joins them into a grid and takes the holes of that
// grid as cells. The counters show the last iteration's numbers.
void BM_ColourTable_OpenCV(benchmark::State& state) {
    const A4& p = a4();
    const cv::Mat hLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kLineLength, 1));
    const cv::Mat vLine = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, kLineLength));
    size_t cells = 0, lines = 0;
    for (auto _ : state) {
        cv::Mat grey, bw, h, v, grid;
        cv::cvtColor(p.mat, grey, cv::COLOR_BGR2GRAY);
        cv::adaptiveThreshold(grey, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 31, 10);
        cv::morphologyEx(bw, h, cv::MORPH_OPEN, hLine);
        cv::morphologyEx(bw, v, cv::MORPH_OPEN, vLine);
        cv::bitwise_or(h, v, grid);
        std::vector<std::vector<cv::Point>> hc, vc, contours;
        std::vector<cv::Vec4i> hierarchy;
        // RETR_EXTERNAL returns only outer outlines, so each connected piece of line counts once.
        cv::findContours(h, hc, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        cv::findContours(v, vc, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        // RETR_CCOMP sorts the contours into two levels, outer boundaries and holes. Only a hole
        // has a parent, so hierarchy[i][3] is -1 for an outer boundary.
        cv::findContours(grid, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        size_t holes = 0;
        for (size_t i = 0; i < contours.size(); ++i)
            if (hierarchy[i][3] >= 0) {
                const cv::Rect r = cv::boundingRect(contours[i]);
                // The comparison adds 1 or 0. Both sides must exceed 8 pixels: a hole of 9 x 9
                // counts, while one of 40 x 8, such as a gap between close lines, does not.
                holes += r.width > 8 && r.height > 8;
            }
        cells = holes;
        lines = hc.size() + vc.size();
        benchmark::DoNotOptimize(holes);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ColourTable_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// Follows the same steps as the OpenCV variant, but finds cells as connected components of the
// inverted grid instead of as contour holes.
void BM_ColourTable_Leptonica(benchmark::State& state) {
    const A4& p = a4();
    size_t cells = 0, lines = 0;
    for (auto _ : state) {
        PIX* grey = pixConvertRGBToLuminance(p.pix);
        PIX* bw = nullptr;
        // A half-width of 7 gives a 15 x 15 window, for which the mean and deviation are computed
        // around each pixel.
        pixSauvolaBinarize(grey, 7, 0.34f, 1, nullptr, nullptr, nullptr, &bw);
        PIX* h = pixOpenBrick(nullptr, bw, kLineLength, 1);
        PIX* v = pixOpenBrick(nullptr, bw, 1, kLineLength);
        PIX* grid = pixOr(nullptr, h, v);
        PIX* inverted = pixInvert(nullptr, grid);
        BOXA* hb = pixConnCompBB(h, 8);
        BOXA* vb = pixConnCompBB(v, 8);
        // Holes are joined through 4 neighbours and lines through 8. With 8 for both, two cells
        // could join diagonally through a line whose pixels touch only at corners.
        BOXA* holes = pixConnCompBB(inverted, 4);
        size_t n = 0;
        for (l_int32 i = 0; i < boxaGetCount(holes); ++i) {
            l_int32 x, y, w, hh;
            boxaGetBoxGeometry(holes, i, &x, &y, &w, &hh);
            // Besides the 8-pixel minimum, a component as wide or as high as the page is left out.
            // This drops the paper around the grid, which is also a component of the inverted
            // image.
            n += w > 8 && hh > 8 && w < p.w && hh < p.h;
        }
        cells = n;
        lines = static_cast<size_t>(boxaGetCount(hb) + boxaGetCount(vb));
        boxaDestroy(&holes);
        boxaDestroy(&vb);
        boxaDestroy(&hb);
        pixDestroy(&inverted);
        pixDestroy(&grid);
        pixDestroy(&v);
        pixDestroy(&h);
        pixDestroy(&bw);
        pixDestroy(&grey);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ColourTable_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main(), which runs the three benchmarks registered above.
BENCHMARK_MAIN();
