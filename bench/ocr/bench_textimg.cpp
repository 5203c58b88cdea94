// Text images of a generated A4 colour page at 300 dpi beside OpenCV doing the same steps:
// bitmap to grey (24 bits, 8-bit palette), the three planes, the stroke-edge components of
// two planes with one and two workers, and the whole colour conversion by stage.
#include <benchmark/benchmark.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "O9ipocrcore.h"
#include "bitmaptotextimg.h"
#include "bitmaptotextimg_binarize.h"
#include "graytotextimg.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "strokeegde.h"
#include "../tables/bench_threads.h"

namespace {

// 2480 bytes and 2480 * 3 = 7440 bytes are both multiples of four, so neither bitmap has row
// padding and the packed planes are as large as buffers with aligned rows. A width that is not a
// multiple of four would end that.
constexpr int kWidth = 2480, kHeight = 3508;

// A light page with coloured glyph-like blobs in lines and a tinted box.
struct colour_page {
    // Each vector holds one whole bitmap: 40 header bytes, for 8 bits a palette of 256 * 4 = 1024
    // bytes, then the rows. The pointers and two of the cv::Mat headers below look into these
    // vectors, so resizing them or copying the struct would leave those views on other memory.
    std::vector<uint8_t> dib24, dib8;
    const uint8_t* bits24 = nullptr;
    const uint8_t* bits8 = nullptr;
    cv::Mat bgr, indexed, lut;
    // Packed planes of kWidth bytes a row, filled once at the end of the constructor and then read
    // as input by the edge, box and threshold benchmarks.
    std::vector<uint8_t> grey, red_blue, green_blue;
    colour_page() {
        const size_t stride24 = (size_t(kWidth) * 3 + 3) & ~size_t(3), stride8 = (size_t(kWidth) + 3) & ~size_t(3);
        dib24.assign(40 + stride24 * kHeight, 0);
        dib8.assign(40 + 1024 + stride8 * kHeight, 0);
        header(dib24.data(), 24);
        header(dib8.data(), 8);
        for (int i = 0; i < 256; ++i) {
            uint8_t* e = dib8.data() + 40 + 4 * i;
            // Blue, green and red of index i; the red value wraps modulo 256, so index 40 becomes
            // (40, 215, 24). The entries are coloured, so the grey value has to be worked out from
            // all three channels.
            e[0] = uint8_t(i), e[1] = uint8_t(255 - i), e[2] = uint8_t(i * 7);
        }
        bits24 = dib24.data() + 40;
        bits8 = dib8.data() + 40 + 1024;
        uint8_t* p24 = dib24.data() + 40;
        uint8_t* p8 = dib8.data() + 40 + 1024;
        // The fixed seed gives the same glyphs on each run, which keeps timings comparable between
        // runs.
        std::mt19937 gen(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* px = p24 + size_t(y) * stride24 + 3 * size_t(x);
                px[0] = 235, px[1] = 240, px[2] = 245;
                // The limits are strict, so the tinted box covers columns 301 to 1199 and rows
                // 2001 to 2599.
                if (x > 300 && x < 1200 && y > 2000 && y < 2600) px[0] = 180, px[1] = 220, px[2] = 250;
                p8[size_t(y) * stride8 + x] = uint8_t(200 + (x & 15));
            }
        for (int top = 150; top + 32 < kHeight - 150; top += 50)
            for (int x = 150; x + 24 < kWidth - 150; x += 26) {
                // About one cell in seven stays blank, which breaks the lines into word-like
                // groups.
                if (gen() % 7 == 0) continue;
                const uint8_t ink = uint8_t(gen() % 3);
                for (int y = top; y < top + 30; ++y)
                    for (int dx = 0; dx < 20; ++dx) {
                        // The strokes form an H of 20 x 30 pixels: columns 0 to 3 and 16 to 19 at
                        // full height, joined by a bar in rows 13 to 16.
                        const bool stroke = dx < 4 || dx >= 16 || (y - top >= 13 && y - top < 17);
                        if (!stroke) continue;
                        uint8_t* px = p24 + size_t(y) * stride24 + 3 * size_t(x + dx);
                        // In blue, green, red order ink 0 is dark grey (30, 30, 30), 1 is red (40,
                        // 40, 190) and 2 is blue (160, 30, 40). The two coloured inks stand out in
                        // the colour difference planes, where the grey one stays neutral.
                        px[0] = ink == 0 ? 30 : ink == 1 ? 40 : 160;
                        px[1] = ink == 0 ? 30 : ink == 1 ? 40 : 30;
                        px[2] = ink == 0 ? 30 : ink == 1 ? 190 : 40;
                        p8[size_t(y) * stride8 + x + dx] = uint8_t(ink * 20);
                    }
            }
        // This wraps the bitmap's own bytes without copying, so both libraries read the same
        // memory.
        bgr = cv::Mat(kHeight, kWidth, CV_8UC3, p24, stride24);
        indexed = cv::Mat(kHeight, kWidth, CV_8UC1, p8, stride8);
        lut = cv::Mat(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i) {
            const uint8_t* e = dib8.data() + 40 + 4 * i;
            // Fixed-point grey: the weights add up to 1024, so the shift by 10 keeps the result
            // within 0 to 255, and 512 rounds to nearest. Index 0 is (0, 255, 0), giving (601 *
            // 255 + 512) >> 10 = 150.
            lut.at<uint8_t>(i) = uint8_t((117 * e[0] + 601 * e[1] + 306 * e[2] + 512) >> 10);
        }
        const size_t n = size_t(kWidth) * kHeight;
        grey.assign(n, 0), red_blue.assign(n, 0), green_blue.assign(n, 0);
        // This has to come after all drawing, since the planes are computed from the finished
        // 24-bit pixels.
        bitmaptotextimg_fill_planes(h24(), bits24, grey.data(), red_blue.data(), green_blue.data());
    }
    // A positive height marks the rows of a Windows bitmap as stored bottom first, while the
    // cv::Mat views count the same rows from the top. The amount of pixel work is the same either
    // way.
    static void header(uint8_t* block, int bits) {
        BITMAPINFOHEADER h{};
        h.biSize = 40, h.biWidth = kWidth, h.biHeight = kHeight, h.biPlanes = 1, h.biBitCount = WORD(bits);
        memcpy(block, &h, 40);
    }
    const BITMAPINFOHEADER* h24() const { return reinterpret_cast<const BITMAPINFOHEADER*>(dib24.data()); }
    const BITMAPINFOHEADER* h8() const { return reinterpret_cast<const BITMAPINFOHEADER*>(dib8.data()); }
};

// The page is built on the first call. Each benchmark calls this before its timed loop, so the
// drawing stays out of the measurement.
const colour_page& page() {
    static colour_page p;
    return p;
}

void BM_Ours_BitmapToGrayImg_24(benchmark::State& state) {
    const colour_page& p = page();
    std::vector<uint8_t> out(size_t((kWidth + 3) & ~3) * kHeight);
    for (auto _ : state) {
        zuvo_ocr_BitmapToGrayImg(p.h24(), p.bits24, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_OpenCV_cvtColor_BGR2GRAY(benchmark::State& state) {
    const colour_page& p = page();
    // The thread count is a global OpenCV setting that outlasts the benchmark. Each OpenCV case
    // sets its own, because the Canny case may leave it at 2.
    cv::setNumThreads(1);
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(p.bgr, out, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_Ours_BitmapToGrayImg_8Palette(benchmark::State& state) {
    const colour_page& p = page();
    std::vector<uint8_t> out(size_t((kWidth + 3) & ~3) * kHeight);
    for (auto _ : state) {
        zuvo_ocr_BitmapToGrayImg(p.h8(), p.bits8, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_OpenCV_LUT(benchmark::State& state) {
    const colour_page& p = page();
    cv::setNumThreads(1);
    cv::Mat out;
    for (auto _ : state) {
        // The palette was reduced to 256 grey values in the constructor, so only the lookup per
        // pixel is timed here.
        cv::LUT(p.indexed, p.lut, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Ours_ThreePlanes(benchmark::State& state) {
    const colour_page& p = page();
    const size_t n = size_t(kWidth) * kHeight;
    std::vector<uint8_t> g(n), rb(n), gb(n);
    for (auto _ : state) {
        bitmaptotextimg_fill_planes(p.h24(), p.bits24, g.data(), rb.data(), gb.data());
        benchmark::DoNotOptimize(rb.data());
    }
}
void BM_OpenCV_cvtColor_split_addWeighted(benchmark::State& state) {
    const colour_page& p = page();
    cv::setNumThreads(1);
    cv::Mat grey, rb, gb;
    std::vector<cv::Mat> ch;
    for (auto _ : state) {
        cv::cvtColor(p.bgr, grey, cv::COLOR_BGR2GRAY);
        cv::split(p.bgr, ch);
        // Channels are in blue, green, red order, so this is (red - blue) / 2 + 128. Red ink gives
        // (190 - 40) / 2 + 128 = 203, blue ink (40 - 160) / 2 + 128 = 68, and grey ink stays at
        // 128.
        cv::addWeighted(ch[2], 0.5, ch[0], -0.5, 128, rb);
        cv::addWeighted(ch[1], 0.5, ch[0], -0.5, 128, gb);
        benchmark::DoNotOptimize(rb.data);
    }
}

void BM_Ours_StrokeEdgePairMt(benchmark::State& state) {
    const colour_page& p = page();
    load_engine_threads();
    for (auto _ : state) {
        uint8_t* bits = nullptr;
        ocr_cc_rect* boxes = nullptr;
        uint16_t n = 0;
        // The last argument takes the registered value, 1 or 2. The bit image and the box list
        // come back as new blocks on each pass and must be freed inside the loop, so their release
        // is part of the time.
        strokeegde_pair_mt(p.grey.data(), p.red_blue.data(), kWidth, kHeight, &bits, &boxes, &n, 0, int(state.range(0)));
        benchmark::DoNotOptimize(n);
        ocr_mem_free(bits, OCR_MEM_HERE);
        ocr_mem_free(boxes, OCR_MEM_HERE);
    }
}
void BM_OpenCV_Canny_connectedComponentsWithStats(benchmark::State& state) {
    const colour_page& p = page();
    cv::setNumThreads(int(state.range(0)));
    // cv::Mat has no constructor for const data; the cast is sound because Canny only reads its
    // input and the results go to other matrices.
    cv::Mat grey(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(p.grey.data()));
    cv::Mat rb(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(p.red_blue.data()));
    cv::Mat e1, e2, labels, stats, centroids;
    for (auto _ : state) {
        cv::Canny(grey, e1, 100, 200);
        cv::Canny(rb, e2, 100, 200);
        // Merging both edge maps first means that a single labelling covers the two planes.
        cv::bitwise_or(e1, e2, e1);
        const int n = cv::connectedComponentsWithStats(e1, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
}

// The whole colour conversion, then its last stage alone (box binarisation of the kept boxes).
void BM_Ours_BitmapToTextImg(benchmark::State& state) {
    const colour_page& p = page();
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    std::vector<uint8_t> text(graytotextimg_text_row(kWidth, 1) * kHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuvo_ocr_BitmapToTextImg(p.h24(), p.bits24, 0, param, text.data()));
    }
}
void BM_Ours_BitmapToTextImg_Reduced2(benchmark::State& state) {
    const colour_page& p = page();
    const ocr_text_image_param param{1, 0, 1.0, -0.1};
    std::vector<uint8_t> text(graytotextimg_text_row(kWidth, 1) * kHeight);
    // Page, parameters and output size match the benchmark above; only the entry point and its two
    // trailing arguments of 2 differ.
    for (auto _ : state)
        benchmark::DoNotOptimize(bitmaptotextimg_convert(p.h24(), p.bits24, 0, param, text.data(), 2, 2));
}
void BM_Ours_Stage_BinarizeBoxes(benchmark::State& state) {
    const colour_page& p = page();
    uint8_t* bits = nullptr;
    ocr_cc_rect* boxes = nullptr;
    uint16_t n = 0;
    // The boxes are found once, outside the timing, and serve each pass as input; they can be
    // freed only after the loop.
    strokeegde_pair_mt(p.grey.data(), p.red_blue.data(), kWidth, kHeight, &bits, &boxes, &n, 0, 1);
    std::vector<uint8_t> text(graytotextimg_text_row(kWidth, 1) * kHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(bitmaptotextimg_binarize_boxes(p.grey.data(), p.red_blue.data(), p.green_blue.data(),
                                                                kWidth, kHeight, 0.15, 1, boxes, n, 1.0, -0.1,
                                                                text.data(), nullptr, nullptr, nullptr, 0, 0, 0, 1));
    state.counters["boxes"] = n;
    ocr_mem_free(bits, OCR_MEM_HERE);
    ocr_mem_free(boxes, OCR_MEM_HERE);
}
void BM_OpenCV_adaptiveThreshold(benchmark::State& state) {
    const colour_page& p = page();
    cv::setNumThreads(1);
    cv::Mat grey(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(p.grey.data())), out;
    for (auto _ : state) {
        // A pixel turns 255 when it is not above the mean of its 15 x 15 surroundings minus 10:
        // with a mean of 200, 185 becomes ink and 195 does not. This runs over the whole page, not
        // just over boxes.
        cv::adaptiveThreshold(grey, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
        benchmark::DoNotOptimize(out.data);
    }
}

}  // namespace

BENCHMARK(BM_Ours_BitmapToGrayImg_24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_cvtColor_BGR2GRAY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BitmapToGrayImg_8Palette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_LUT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ThreePlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_cvtColor_split_addWeighted)->Unit(benchmark::kMillisecond);
// Wall-clock time is used because the default processor time counts the main thread alone and
// would miss work done by a second thread.
BENCHMARK(BM_Ours_StrokeEdgePairMt)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCV_Canny_connectedComponentsWithStats)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_BitmapToTextImg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BitmapToTextImg_Reduced2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_Stage_BinarizeBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_adaptiveThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
