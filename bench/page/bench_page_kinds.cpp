// The road of one page on generated pages of every kind (invoice, application form, report,
// delivery note, security form, till receipt, business card, blank page, timetable; and
// pages at 200, 150 and 200 x 100 dpi), each against its exact ground truth, beside the
// libraries a user would pick instead on the same pixels: Leptonica's Sauvola and
// Otsu-adaptive thresholds and OpenCV's adaptive threshold on the road's cleaned cut,
// OpenCV's morphological table recipe on the road's binary page, Tesseract's layout analysis
// on the same binary page. One benchmark per page times the road (the thread's processor
// time, one thread); after the benchmarks two tables give each page's figures and the total.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "bench_page_name.h"
#include "page_gen.h"
#include "bench_road.h"
#include "page_road.h"
#include "page_score.h"
#include "win32/module.h"

namespace {

using namespace pageroad;

// One page's figures.
struct Row {
    std::string name;
    bool run = false, located = false;
    double corner = 0, skew = 0;
    int rules = 0, rulesFound = 0, cells = 0, cellsFound = 0;
    int cvRulesFound = 0, cvCellsFound = 0;
    int lines = 0, linesFound = 0, tessLinesFound = 0;
    int cellLines = 0, cellLinesFound = 0, tessCellLinesFound = 0;
    pagegen::InkScore road, stagesInk, sauvola, otsu, cv;  // road: the page handed out; stages: the one they read
    size_t inkPixels = 0;
    double ms = -1;  // the road's mean per page
    std::vector<std::pair<std::string, double>> stages;  // each stage's mean
};

std::vector<Row>& rows() {
    static std::vector<Row> r;
    return r;
}

PageRoad* Road() {
    static std::unique_ptr<PageRoad> road = [] {
        std::unique_ptr<PageRoad> r = benchroad::MakeRoad("bench_page_kinds");
        if (!r) return r;
        cv::setNumThreads(0);
        UseThreadCpuClock(true);
        return r;
    }();
    return road.get();
}

int Odd(int v) { return std::max(3, v | 1); }

PIX* PixGrey(const cv::Mat& g) {
    PIX* p = pixCreate(g.cols, g.rows, 8);
    l_uint32* data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    for (int y = 0; y < g.rows; ++y) {
        l_uint32* line = data + size_t(y) * wpl;
        const uint8_t* in = g.ptr<uint8_t>(y);
        for (int x = 0; x < g.cols; ++x) SET_DATA_BYTE(line, x, in[x]);
    }
    return p;
}

PIX* PixBinary(const Image& b) {
    PIX* p = pixCreate(b.width, b.height, 1);
    l_uint32* data = pixGetData(p);
    const int wpl = pixGetWpl(p);
    for (int y = 0; y < b.height; ++y) {
        l_uint32* line = data + size_t(y) * wpl;
        const uint8_t* in = b.row(y);
        for (int x = 0; x < b.width; ++x)
            if ((in[x >> 3] >> (7 - (x & 7))) & 1) SET_DATA_BIT(line, x);
    }
    return p;
}

std::vector<uint8_t> Black(PIX* p) {
    std::vector<uint8_t> v;
    if (!p) return v;
    const int w = int(pixGetWidth(p)), h = int(pixGetHeight(p)), wpl = pixGetWpl(p);
    v.resize(size_t(w) * h);
    const l_uint32* data = pixGetData(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = uint8_t(GET_DATA_BIT(data + size_t(y) * wpl, x));
    return v;
}

// OpenCV's morphological recipe on a binary page (255 black): ruled lines as the components
// of an opening with a quarter-inch line in each direction, cells as the holes of their grid.
void OpenCvTable(const cv::Mat& binary, int dpi, int ydpi, RoadResult* out) {
    const cv::Mat h = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(8, dpi / 4), 1));
    const cv::Mat v = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, std::max(8, ydpi / 4)));
    cv::Mat ho, vo, grid;
    cv::morphologyEx(binary, ho, cv::MORPH_OPEN, h);
    cv::morphologyEx(binary, vo, cv::MORPH_OPEN, v);
    auto components = [](const cv::Mat& m, std::vector<pageroad::Box>* boxes) {
        cv::Mat labels, stats, centroids;
        const int n = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8);
        for (int i = 1; i < n; ++i) {
            const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
            boxes->push_back({x, y, x + stats.at<int>(i, cv::CC_STAT_WIDTH) - 1, y + stats.at<int>(i, cv::CC_STAT_HEIGHT) - 1});
        }
    };
    components(ho, &out->hrules);
    components(vo, &out->vrules);
    cv::bitwise_or(ho, vo, grid);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(grid, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    for (size_t i = 0; i < contours.size(); ++i) {
        if (hierarchy[i][3] < 0) continue;  // an outer contour: the grid itself
        const cv::Rect r = cv::boundingRect(contours[i]);
        // The hole's contour runs on its outermost white pixels.
        out->cells.push_back({{r.x, r.y, r.x + r.width - 1, r.y + r.height - 1}});
    }
}

// The text lines of Tesseract's layout analysis of a binary page.
std::vector<pageroad::Box> TesseractLines(tesseract::TessBaseAPI& api, PIX* binary, int dpi) {
    std::vector<pageroad::Box> lines;
    api.SetImage(binary);
    api.SetSourceResolution(dpi);
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it) return lines;
    do {
        int l, t, r, b;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) lines.push_back({l, t, r - 1, b - 1});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// Every figure of one page: the road once, then the peers on its cut and binary page.
Row Evaluate(const pagegen::Page& p, const RoadResult& r, tesseract::TessBaseAPI& api) {
    Row row;
    row.name = p.name;
    row.run = true;
    const PageTruth& t = p.truth;
    const int dpi = t.dpi, ydpi = t.ydpi ? t.ydpi : t.dpi;
    const Comparison c = Compare(t, r);
    row.located = r.located;
    row.corner = c.cornerError, row.skew = c.angleError;
    row.rules = c.rules, row.rulesFound = c.rulesFound, row.cells = c.cells, row.cellsFound = c.cellsFound;
    row.lines = c.lines, row.linesFound = c.linesFound;
    const pagegen::CellLines cl = pagegen::CountCellLines(t, r);
    row.cellLines = cl.lines, row.cellLinesFound = cl.found;
    for (uint8_t v : p.ink) row.inkPixels += v;
    if (r.cleaned.empty() || r.binary.empty()) return row;

    const pagegen::CutOffset offset = pagegen::OffsetOf(t, r);
    const pagegen::Alignment where = pagegen::Align(p, r.cut, offset);
    const int w = r.binary.width, h = r.binary.height;
    row.road = pagegen::ScoreInk(p, pagegen::Unpack(r.binary), w, h, where);
    row.stagesInk = pagegen::ScoreInk(p, pagegen::Unpack(r.reading), w, h, where);
    // The peers' binarizations of the same cleaned cut, their windows at the page's resolution
    // (the existing page benchmark's at 300 dpi).
    cv::Mat grey;
    {
        const Image& im = r.cleaned;
        const cv::Mat m(im.height, im.width, im.bpp == 24 ? CV_8UC3 : CV_8UC1, const_cast<uint8_t*>(im.px.data()),
                        size_t(im.stride));
        if (im.bpp == 24)
            cv::cvtColor(m, grey, cv::COLOR_RGB2GRAY);
        else
            grey = m.clone();
    }
    PIX* pixGrey = PixGrey(grey);
    {
        PIX* bin = nullptr;
        pixSauvolaBinarize(pixGrey, std::max(2, 7 * dpi / 300), 0.34f, 1, nullptr, nullptr, nullptr, &bin);
        row.sauvola = pagegen::ScoreInk(p, Black(bin), w, h, where);
        pixDestroy(&bin);
    }
    {
        PIX* bin = nullptr;
        // Tiles of an inch, the threshold map smoothed over two tiles each way.
        const int tile = std::max(16, dpi);
        pixOtsuAdaptiveThreshold(pixGrey, tile, tile, 2, 2, 0.1f, nullptr, &bin);
        row.otsu = pagegen::ScoreInk(p, Black(bin), w, h, where);
        pixDestroy(&bin);
    }
    pixDestroy(&pixGrey);
    {
        cv::Mat bin;
        cv::adaptiveThreshold(grey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, Odd(15 * dpi / 300), 10);
        std::vector<uint8_t> black(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) black[size_t(y) * w + x] = bin.at<uint8_t>(y, x) != 0;
        row.cv = pagegen::ScoreInk(p, black, w, h, where);
    }
    // The table recipe and the layout analysis on the binary page the road's own table and
    // layout stages read.
    cv::Mat binary(h, w, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((r.reading.row(y)[x >> 3] >> (7 - (x & 7))) & 1) binary.at<uint8_t>(y, x) = 255;
    RoadResult peer;
    peer.located = r.located;
    std::copy(std::begin(r.corners), std::end(r.corners), std::begin(peer.corners));
    peer.skew = r.skew;
    OpenCvTable(binary, dpi, ydpi, &peer);
    PIX* pixBin = PixBinary(r.reading);
    const std::vector<pageroad::Box> tess = TesseractLines(api, pixBin, dpi);
    pixDestroy(&pixBin);
    for (const pageroad::Box& b : tess) peer.lines.push_back({b, -1, ""});
    const Comparison pc = Compare(t, peer);
    row.cvRulesFound = pc.rulesFound, row.cvCellsFound = pc.cellsFound, row.tessLinesFound = pc.linesFound;
    row.tessCellLinesFound = pagegen::CountCellLines(t, tess, offset).found;
    return row;
}

void BM_Road_GeneratedPage(benchmark::State& st, pagegen::PageOptions options) {
    PageRoad* road = Road();
    if (!road) {
        st.SkipWithError("the road did not load");
        return;
    }
    const pagegen::Page page = pagegen::MakePage(options);
    if (!page.error.empty()) {
        st.SkipWithError(page.error.c_str());
        return;
    }
    const Image scanned = page.Scanned();
    const ScanPlace place{page.truth.sensorX, page.truth.sensorY};
    // The page's figures from a first run, which also warms the road's buffers.
    Row row;
    {
        const RoadResult first = road->Run(scanned, place);
        static tesseract::TessBaseAPI* api = [] {
            auto* a = new tesseract::TessBaseAPI;
            a->InitForAnalysePage();
            a->SetPageSegMode(tesseract::PSM_AUTO_ONLY);
            return a;
        }();
        row = Evaluate(page, first, *api);
    }
    double total = 0;
    int64_t n = 0;
    for (auto _ : st) {
        const RoadResult r = road->Run(scanned, place);
        total += r.total_ms();
        if (row.stages.empty())
            for (const Stage& s : r.stages) row.stages.push_back({s.name, 0});
        for (size_t i = 0; i < r.stages.size() && i < row.stages.size(); ++i) row.stages[i].second += r.stages[i].ms;
        ++n;
        benchmark::DoNotOptimize(r.cells.size());
    }
    if (n) row.ms = total / double(n);
    for (auto& s : row.stages) s.second /= double(std::max<int64_t>(n, 1));
    st.counters["road_ms"] = row.ms;
    rows().push_back(row);
}

std::string Of(int found, int truth) {
    if (truth == 0) return "-";
    return std::to_string(found) + "/" + std::to_string(truth);
}

std::string F(const pagegen::InkScore& s, size_t ink) {
    char b[32];
    if (ink == 0)
        std::snprintf(b, sizeof b, "%zu blk", s.fp);  // no ink on the page: its black pixels
    else
        std::snprintf(b, sizeof b, "%.3f", s.F());
    return b;
}

void PrintTables() {
    const std::vector<Row>& all = rows();
    if (all.empty()) return;
    Row sum;
    sum.name = "total";
    double ms = 0;
    int timed = 0;
    for (const Row& r : all) {
        sum.corner = std::max(sum.corner, r.corner), sum.skew = std::max(sum.skew, r.skew);
        sum.rules += r.rules, sum.rulesFound += r.rulesFound, sum.cells += r.cells, sum.cellsFound += r.cellsFound;
        sum.cvRulesFound += r.cvRulesFound, sum.cvCellsFound += r.cvCellsFound;
        sum.lines += r.lines, sum.linesFound += r.linesFound, sum.tessLinesFound += r.tessLinesFound;
        sum.cellLines += r.cellLines, sum.cellLinesFound += r.cellLinesFound, sum.tessCellLinesFound += r.tessCellLinesFound;
        sum.road += r.road, sum.stagesInk += r.stagesInk, sum.sauvola += r.sauvola, sum.otsu += r.otsu, sum.cv += r.cv;
        sum.inkPixels += r.inkPixels;
        if (r.ms >= 0) ms += r.ms, ++timed;
    }
    sum.ms = timed ? ms / timed : -1;
    std::printf("\nStructure (road beside OpenCV's morphological recipe and Tesseract's layout analysis on the road's binary page)\n");
    std::printf("%-26s %7s %6s | %9s %9s | %9s %9s | %9s %9s | %9s %9s\n", "page", "corner", "skew", "rules", "cv rules",
                "cells", "cv cells", "lines", "tess", "cell text", "tess");
    std::printf("%-26s %7s %6s | %9s %9s | %9s %9s | %9s %9s | %9s %9s\n", "", "px", "deg", "road", "", "road", "",
                "outside", "lines", "lines", "in cells");
    auto structure = [&](const Row& r) {
        std::printf("%-26s %7.1f %6.2f | %9s %9s | %9s %9s | %9s %9s | %9s %9s\n", r.name.c_str(), r.corner, r.skew,
                    Of(r.rulesFound, r.rules).c_str(), Of(r.cvRulesFound, r.rules).c_str(), Of(r.cellsFound, r.cells).c_str(),
                    Of(r.cvCellsFound, r.cells).c_str(), Of(r.linesFound, r.lines).c_str(),
                    Of(r.tessLinesFound, r.lines).c_str(), Of(r.cellLinesFound, r.cellLines).c_str(),
                    Of(r.tessCellLinesFound, r.cellLines).c_str());
    };
    for (const Row& r : all) structure(r);
    structure(sum);
    std::printf("\nBinarization: ink F-measure on the cleaned cut against the drawn ink (blank page: black pixels), and the "
                "road's time per page (thread processor time; goal 125 ms)\n");
    std::printf("%-26s %9s %9s %9s %9s %9s | %9s\n", "page", "road", "stages'", "sauvola", "otsu-adpt", "cv adapt",
                "road ms");
    auto binarization = [&](const Row& r) {
        std::printf("%-26s %9s %9s %9s %9s %9s | %9.1f\n", r.name.c_str(), F(r.road, r.inkPixels).c_str(),
                    F(r.stagesInk, r.inkPixels).c_str(), F(r.sauvola, r.inkPixels).c_str(), F(r.otsu, r.inkPixels).c_str(),
                    F(r.cv, r.inkPixels).c_str(), r.ms);
    };
    for (const Row& r : all) binarization(r);
    binarization(sum);
    // The mean of the pages' F-measures, each page weighing the same.
    double means[5] = {0, 0, 0, 0, 0};
    int inked = 0;
    for (const Row& r : all)
        if (r.inkPixels) {
            means[0] += r.road.F(), means[1] += r.stagesInk.F(), means[2] += r.sauvola.F(), means[3] += r.otsu.F();
            means[4] += r.cv.F();
            ++inked;
        }
    if (inked)
        std::printf("%-26s %9.3f %9.3f %9.3f %9.3f %9.3f |\n", "mean of the pages", means[0] / inked, means[1] / inked,
                    means[2] / inked, means[3] / inked, means[4] / inked);
    std::printf("(road: the binary page the road hands out; stages': the fuller one its table, layout and text stages "
                "read; Leptonica pixSauvolaBinarize and pixOtsuAdaptiveThreshold, OpenCV adaptiveThreshold mean-C; the "
                "total's F over every page's pixels, its time the mean of the pages)\n");
    // Where the time goes: each stage's mean per page.
    if (!all.front().stages.empty()) {
        std::printf("\nThe road's stages, ms per page\n%-26s", "page");
        for (const auto& s : all.front().stages) std::printf(" %9s", s.first.c_str());
        std::printf("\n");
        for (const Row& r : all) {
            std::printf("%-26s", r.name.c_str());
            for (const auto& s : r.stages) std::printf(" %9.1f", s.second);
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Tesseract's Leptonica calls complain of empty regions on small pages: not ours to show.
    setMsgSeverity(L_SEVERITY_NONE);
    for (const pagegen::PageOptions& o : pagegen::BenchPages()) {
        const std::string name = "BM_Road_GeneratedPage/" + benchroad::PageName(o);
        benchmark::RegisterBenchmark(name.c_str(), BM_Road_GeneratedPage, o)->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTables();
    return 0;
}
