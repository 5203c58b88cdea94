// Colour determination of a generated A4 300 dpi colour page with its binary image and about
// 3000 character boxes: the mean colour of every box under the binary image beside
// cv::mean with the box's mask, the coverage smoothing beside cv::sepFilter2D with the same
// five taps, and the whole determination (the binarization engine not bound, so figures
// and lines keep their measured colours).
#include <benchmark/benchmark.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "colorpalettetools.h"
#include "colorreconstruction.h"
#include "getcolor.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct page {
    std::vector<uint8_t> block;  // packed 24-bit DIB, rows top first
    cv::Mat bgr;                 // the same pixels
    std::vector<BYTE> bits;      // binary image, rows of `stride` bytes
    cv::Mat ink;                 // the same as a 0/255 mask
    int stride = 0;
    ocr_image_args binary{};
    std::vector<ocr_rect> boxes;
    const BITMAPINFOHEADER* header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(block.data()); }
};

// Builds the page once and keeps it for the whole run. The DIB, the matrix, the binary image and
// the mask describe the same pixels, so a change to the drawing has to reach all four.
const page& colour_page() {
    static const page p = [] {
        ocr_mem_init(OCR_MEM_HERE);
        page g;
        g.bgr = cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(245, 245, 245));
        g.ink = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
        std::mt19937 rng(89);
        std::uniform_int_distribution<int> jitter(-25, 25);
        const cv::Scalar inks[] = {{30, 30, 30}, {40, 40, 190}, {170, 70, 30}};
        int k = 0;
        for (int y = 120; y + 40 < kHeight - 120; y += 62)
            for (int x = 120; x + 30 < kWidth - 120; x += 40, ++k) {
                // Leaves out one character in 54, and k still advances. With 56 places per line
                // the gap moves two places left on each line: column 53 on the first, 51 on the
                // second. Of 2968 places 2914 get a box.
                if (k % 54 >= 53) continue;
                // The jitter keeps every channel inside a byte: the lowest is 30 - 25 = 5, the
                // highest 190 + 25 = 215.
                const cv::Scalar c = inks[(k / 50) % 3] + cv::Scalar(jitter(rng), jitter(rng), jitter(rng));
                // Two stems and a bar.
                for (const cv::Rect r : {cv::Rect(x + 3, y + 2, 6, 36), cv::Rect(x + 21, y + 2, 6, 36),
                                         cv::Rect(x + 3, y + 17, 24, 6)}) {
                    // The same rectangle goes into the page and the mask, so the mask covers
                    // exactly the coloured pixels.
                    cv::rectangle(g.bgr, r, c, cv::FILLED);
                    cv::rectangle(g.ink, r, cv::Scalar(255), cv::FILLED);
                }
                // Right and bottom are inclusive: a 30 x 40 box ends at x + 29 and y + 39.
                g.boxes.push_back({uint16_t(x), uint16_t(y), uint16_t(x + 29), uint16_t(y + 39)});
            }
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = kWidth;
        h.biHeight = kHeight;
        h.biPlanes = 1;
        h.biBitCount = 24;
        // 300 dots per inch / 0.0254 metres = 11811 pixels per metre.
        h.biXPelsPerMeter = 11811;
        // DIB rows are rounded up to 4 bytes. At this width 2480 * 3 = 7440 already fits, but
        // another width may need the padding.
        const size_t stride = (size_t(kWidth) * 3 + 3) / 4 * 4;
        // A 24-bit DIB needs no colour table, so the pixels follow the 40-byte header directly.
        g.block.resize(40 + stride * kHeight);
        memcpy(g.block.data(), &h, 40);
        for (int y = 0; y < kHeight; ++y) memcpy(g.block.data() + 40 + stride * size_t(y), g.bgr.ptr(y), size_t(kWidth) * 3);
        // Rows of the binary image are whole 32-bit words: 2480 pixels need 310 bytes and get 312.
        g.stride = (kWidth + 31) / 32 * 4;
        g.bits.assign(size_t(g.stride) * kHeight, 0);
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (g.ink.at<uint8_t>(y, x)) g.bits[size_t(y) * size_t(g.stride) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
        g.binary.resolution_and_stride = OCR_IMAGE_WORD(300, g.stride);
        g.binary.height = kHeight;
        // This points into the heap buffer of g.bits. Returning g keeps that buffer, but a copied
        // page would still point at the bits of the page it was copied from.
        g.binary.bits = g.bits.data();
        return g;
    }();
    return p;
}

void BM_MeasureBoxes(benchmark::State& state) {
    const page& p = colour_page();
    long sum = 0;
    for (auto _ : state) {
        for (const ocr_rect& b : p.boxes) {
            int r, g, bl, none;
            getcolor_measure(&p.binary, p.header(), b.left, b.top, b.right, b.bottom, &r, &g, &bl, kGetcolorForeground,
                             &none);
            // Adding up the results keeps the compiler from dropping the measurements.
            sum += r + g + bl;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["boxes"] = double(p.boxes.size());
}
BENCHMARK(BM_MeasureBoxes)->Unit(benchmark::kMillisecond);

void BM_MeasureBoxes_OpenCV(benchmark::State& state) {
    const page& p = colour_page();
    double sum = 0;
    for (auto _ : state) {
        for (const ocr_rect& b : p.boxes) {
            // The box corners are inclusive, so width and height each need the + 1.
            const cv::Rect r(b.left, b.top, b.right - b.left + 1, b.bottom - b.top + 1);
            // With the mask, only pixels where ink is non-zero enter the mean, so the paper in the
            // box does not count.
            const cv::Scalar m = cv::mean(p.bgr(r), p.ink(r));
            sum += m[0] + m[1] + m[2];
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MeasureBoxes_OpenCV)->Unit(benchmark::kMillisecond);

// A coverage map the size of a text block's cut-out.
constexpr int kMapW = 1200, kMapH = 300;

// Values are ninths from 0 to 1. The fixed seed gives both smoothing benchmarks the same map.
std::vector<float> coverage_map() {
    std::vector<float> m(size_t(kMapW) * kMapH);
    std::mt19937 rng(5);
    for (float& v : m) v = float(rng() % 10) / 9.0f;
    return m;
}

void BM_SmoothCoverage(benchmark::State& state) {
    const std::vector<float> base = coverage_map();
    std::vector<float> map(base.size()), work(base.size());
    for (auto _ : state) {
        // Each iteration starts again from the unsmoothed map; without this the smoothing would be
        // applied to its own result. The copy is part of the timed work.
        map = base;
        colorreconstruction_smooth(map.data(), work.data(), kMapW, kMapH);
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_SmoothCoverage)->Unit(benchmark::kMicrosecond);

void BM_SmoothCoverage_OpenCV(benchmark::State& state) {
    const std::vector<float> base = coverage_map();
    // Both matrices are headers over existing memory. The const_cast only satisfies the
    // constructor, as the data is just read.
    const cv::Mat src(kMapH, kMapW, CV_32F, const_cast<float*>(base.data()));
    const cv::Mat taps(1, 5, CV_32F, const_cast<float*>(colorreconstruction_taps));
    cv::Mat dst;
    for (auto _ : state) {
        cv::Mat copy = src.clone();  // the same copy our run makes
        // The five taps serve as row and as column kernel, and pixels outside the map count as
        // zero.
        cv::sepFilter2D(copy, dst, CV_32F, taps, taps, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_SmoothCoverage_OpenCV)->Unit(benchmark::kMicrosecond);

// The page's working tree: one text block per line of characters.
ocr_doc_area* make_tree(const page& p) {
    // Nodes come from the library's allocator because recognizedocument_free_area_tree releases
    // the tree later. Zeroed memory also starts every count at 0, which the appends below rely on.
    auto zeroed = [](size_t n, size_t s) { return ocr_mem_calloc(n, s, OCR_MEM_HERE); };
    ocr_doc_area* area = static_cast<ocr_doc_area*>(zeroed(1, sizeof(ocr_doc_area)));
    area->rect = {0, 0, kWidth - 1, kHeight - 1};
    std::vector<std::vector<ocr_rect>> rows;
    for (const ocr_rect& b : p.boxes) {
        // Boxes are in page order and those of a line share their top, so a new top starts a new
        // row.
        if (rows.empty() || rows.back().front().top != b.top) rows.push_back({});
        rows.back().push_back(b);
    }
    area->blocks = static_cast<ocr_doc_block**>(zeroed(rows.size(), sizeof(void*)));
    for (const std::vector<ocr_rect>& row : rows) {
        ocr_doc_block* b = static_cast<ocr_doc_block*>(zeroed(1, sizeof(ocr_doc_block)));
        area->blocks[area->block_count++] = b;
        b->area = area;
        // The first and last character bound the row, since all its boxes have the same height.
        b->rect = {row.front().left, row.front().top, row.back().right, row.back().bottom};
        b->chars = static_cast<ocr_doc_char**>(zeroed(row.size(), sizeof(void*)));
        ocr_doc_line* line = static_cast<ocr_doc_line*>(zeroed(1, sizeof(ocr_doc_line)));
        line->block = b;
        line->chars = static_cast<ocr_doc_char**>(zeroed(row.size(), sizeof(void*)));
        b->lines = static_cast<ocr_doc_line**>(zeroed(1, sizeof(void*)));
        b->lines[b->line_count++] = line;
        for (const ocr_rect& r : row) {
            ocr_doc_char* c = static_cast<ocr_doc_char*>(zeroed(1, sizeof(ocr_doc_char)));
            c->block = b;
            c->line = line;
            c->candidates[0].code = 'A';
            c->rect = c->rect2 = r;
            // Block and line hold pointers to the same character; there is one node per box, not
            // two.
            b->chars[b->char_count++] = c;
            line->chars[line->char_count++] = c;
        }
    }
    return area;
}

void BM_DetermineColours(benchmark::State& state) {
    const page& p = colour_page();
    for (auto _ : state) {
        // The determination gets a fresh tree and palette in each iteration, so no run sees the
        // results of the one before. Building them is kept out of the time.
        state.PauseTiming();
        ocr_doc_area* tree = make_tree(p);
        ocr_palette palette{};
        palette_init(&palette, 256, 0, nullptr);
        colorcorner_output out{};
        state.ResumeTiming();
        const int rc = colorpalettetools_determine_colors(p.header(), &p.binary, &p.binary, 0, nullptr, 0, nullptr, 0,
                                                          tree, &palette, &out);
        benchmark::DoNotOptimize(rc);
        state.PauseTiming();
        colorcorner_free_output(out.groups, out.cells, out.cell_count);
        recognizedocument_free_area_tree(tree, nullptr);
        palette_free(&palette);
        // The timer has to be running again when the loop body ends, because the library stops it
        // itself after the last iteration.
        state.ResumeTiming();
    }
}
// The count is fixed at two, so the untimed building of the tree is not repeated for a count the
// library chooses.
BENCHMARK(BM_DetermineColours)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
