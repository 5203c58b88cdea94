// The road's table call alone on each bench page: the page's binary and cleaned images come
// from one run of the road, then each iteration frames the binary page and runs the table
// library's mode-3 extraction on it, as the road's table stage does, beside OpenCV's
// morphological recipe (an opening with a quarter-inch line per direction and the holes of
// their grid) on the same binary page.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "bench_page_name.h"
#include "page_gen.h"
#include "bench_road.h"
#include "page_road.h"

using namespace pageroad;

namespace {

PageRoad* Road() {
    static std::unique_ptr<PageRoad> road = [] {
        std::unique_ptr<PageRoad> r = benchroad::MakeRoad("bench_page_table");
        // Both benchmarks get their page through BuildTablePage, which calls Road() first, so
        // OpenCV is already limited to the calling thread when either one is timed.
        cv::setNumThreads(0);
        return r;
    }();
    return road.get();
}

// A top-down 24-bit or 8-bit bitmap of an image, as the road hands the table library.
std::vector<uint8_t> Dib(const Image& im) {
    // An 8-bit bitmap needs its 256 palette entries, so its pixels start at 40 + 4 * 256 = 1064; a
    // 24-bit one has none and starts at 40.
    const int entries = im.bpp == 8 ? 256 : 0;
    // Rows are padded to whole 32-bit words: 101 pixels of 24 bits take 303 bytes and get a row of
    // (2424 + 31) / 32 * 4 = 304.
    const size_t row = (size_t(im.width) * im.bpp + 31) / 32 * 4, head = 40 + 4 * size_t(entries);
    std::vector<uint8_t> dib(head + row * im.height, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = im.width;
    h.biHeight = -im.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(im.bpp);
    h.biSizeImage = DWORD(row * im.height);
    h.biClrUsed = DWORD(entries);
    std::memcpy(dib.data(), &h, sizeof h);
    // A grey ramp, entry i having blue, green and red all i, so the 8-bit pixel values stand for
    // their own grey.
    for (int i = 0; i < entries; ++i) dib[40 + 4 * size_t(i)] = dib[41 + 4 * size_t(i)] = dib[42 + 4 * size_t(i)] = uint8_t(i);
    // For 24 bits only the pixels' own bytes are copied, so the padding keeps its zeros; otherwise
    // the source stride is the limit. Neither exceeds the bitmap's row.
    const size_t filled = std::min(row, size_t(im.bpp == 24 ? 3 * im.width : im.stride));
    for (int y = 0; y < im.height; ++y) std::memcpy(&dib[head + row * y], im.row(y), filled);
    return dib;
}

// What both table benchmarks need of a page. When error is set the other fields are not filled.
// The framed buffer is working space that the road's benchmark rewrites in each iteration.
struct TablePage {
    Image binary;
    std::vector<uint8_t> dib, framed;
    int W = 0, H = 0;
    std::string error;
};

TablePage BuildTablePage(const pagegen::PageOptions& options) {
    TablePage t;
    PageRoad* road = Road();
    if (!road) {
        t.error = "the road did not load";
        return t;
    }
    const pagegen::Page page = pagegen::MakePage(options);
    if (!page.error.empty()) {
        t.error = page.error;
        return t;
    }
    const RoadResult r = road->Run(page.Scanned(), ScanPlace{page.truth.sensorX, page.truth.sensorY});
    if (r.binary.empty() || r.cleaned.empty()) {
        t.error = "no binary page";
        return t;
    }
    t.binary = r.reading;
    t.dib = Dib(r.cleaned);
    const int w = r.binary.width, h = r.binary.height;
    // The width is rounded up to whole bytes, then 64 pixels are added on each side: 1654 becomes
    // 8 * (1653 / 8 + 1) = 1656, and with the frame 1784. The height needs no rounding.
    t.W = 8 * ((w - 1) / 8 + 1) + 128, t.H = h + 128;
    return t;
}

// Each page made once however often the benchmarks run.
TablePage& MakeTablePage(const pagegen::PageOptions& options) {
    // Failed pages are kept as well, so their error is reported again without another run of the
    // road. References into the map stay valid as further pages are added.
    static std::map<std::string, TablePage> pages;
    const std::string key = options.name.empty() ? std::string(pagegen::KindName(options.kind)) : options.name;
    auto it = pages.find(key);
    if (it == pages.end()) it = pages.emplace(key, BuildTablePage(options)).first;
    return it->second;
}

// Packs a point into one int, y in the upper 16 bits and x in the lower: (1653, 2338) gives 2338 *
// 65536 + 1653 = 153224821. An x above 65535 would spill into y.
int Corner(int x, int y) { return int((uint32_t(y) << 16) | uint32_t(x)); }

void BM_PageTable_Road(benchmark::State& st, pagegen::PageOptions options) {
    TablePage& t = MakeTablePage(options);
    if (!t.error.empty()) {
        st.SkipWithError(t.error.c_str());
        return;
    }
    // W is a multiple of 8, so rb is the exact number of bytes in a framed row.
    const int rb = t.W / 8, w = t.binary.width, h = t.binary.height;
    int cells = 0;
    for (auto _ : st) {
        // The road's framing: the binary rows in a 64-pixel white frame.
        t.framed.assign(size_t(rb) * t.H, 0);
        // The copy starts 8 bytes into the row, so at most rb - 8 bytes fit behind it. With W =
        // 1784, rb is 223 and the limit 215, while the page's own pixels take 207.
        const size_t copied = std::min(size_t(t.binary.stride), size_t(rb) - 8);
        // Shifted down by 64 rows and right by 8 bytes, which is 64 pixels at one bit each.
        for (int y = 0; y < h; ++y) std::memcpy(&t.framed[size_t(y + 64) * rb + 8], t.binary.row(y), copied);
        HYOUALL all{};
        GRIDINFO grid{};
        // The frame is passed with its own size W and H, but the two corners are those of the
        // unframed page, (0, 0) to (w - 1, h - 1). The cleaned page's bitmap serves as header, as
        // data and as bitmap info from one buffer.
        const int rc = TableMain2(t.framed.data(), t.framed.data(), t.W, t.H, t.W, t.binary.dpi, &all, 1,
                                  reinterpret_cast<BITMAPINFOHEADER*>(t.dib.data()), t.dib.data(), 0, 0, 0, 0, 3, &grid,
                                  reinterpret_cast<const BITMAPINFO*>(t.dib.data()), Corner(0, 0), Corner(w - 1, h - 1),
                                  0, 0);
        if (rc != 0) {
            st.SkipWithError("TableMain2 failed");
            break;
        }
        // Taken before the results are freed. Both frees belong to the iteration, so they are
        // timed and memory does not grow.
        cells = all.cellTotal;
        FreeHYOUALL(all);
        FreeGrid(&grid);
    }
    st.counters["cells"] = cells;
}

void BM_PageTable_OpenCV(benchmark::State& st, pagegen::PageOptions options) {
    TablePage& t = MakeTablePage(options);
    if (!t.error.empty()) {
        st.SkipWithError(t.error.c_str());
        return;
    }
    const Image& b = t.binary;
    cv::Mat binary(b.height, b.width, CV_8UC1);
    for (int y = 0; y < b.height; ++y) {
        uint8_t* out = binary.ptr<uint8_t>(y);
        const uint8_t* in = b.row(y);
        // Unpacks one bit per pixel, the leftmost in the highest bit: x = 10 reads byte 1 shifted
        // right by 5. This happens once, outside the timed loop.
        for (int x = 0; x < b.width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    const int ydpi = b.ydpi > 0 ? b.ydpi : b.dpi;
    // An opening keeps only runs at least as long as this line: 50 pixels at 200 dpi. The floor of
    // 8 keeps low resolutions from passing short strokes as rules.
    const cv::Mat hl = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(8, b.dpi / 4), 1));
    // The vertical line follows the vertical resolution, so on a page of 200 x 100 dpi it is 25
    // pixels long against 50 across.
    const cv::Mat vl = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, std::max(8, ydpi / 4)));
    size_t cells = 0;
    for (auto _ : st) {
        // Declared inside the loop, so allocating the results is part of each iteration's time.
        cv::Mat ho, vo, grid;
        cv::morphologyEx(binary, ho, cv::MORPH_OPEN, hl);
        cv::morphologyEx(binary, vo, cv::MORPH_OPEN, vl);
        cv::bitwise_or(ho, vo, grid);
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(grid, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        // Counts outer contours and holes together, so it is not a number of cells and is reported
        // as contours.
        cells = contours.size();
    }
    st.counters["contours"] = double(cells);
}

}  // namespace

int main(int argc, char** argv) {
    // Registering makes no page. Each is built when its first benchmark runs, ahead of the timed
    // loop, so a filtered run pays only for the pages it uses.
    for (const pagegen::PageOptions& o : pagegen::BenchPages()) {
        const std::string name = benchroad::PageName(o);
        benchmark::RegisterBenchmark(("BM_PageTable_Road/" + name).c_str(), BM_PageTable_Road, o)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PageTable_OpenCV/" + name).c_str(), BM_PageTable_OpenCV, o)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
