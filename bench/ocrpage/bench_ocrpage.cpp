// Page steps on a generated A4 page at 300 dpi (2480 x 3508, 1 bit; rows padded to 32 bits):
// two columns of text blocks with lines of blobs, beside Leptonica and OpenCV, single-threaded.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "bitmap2myimg.h"
#include "bitmapinfoutil.h"
#include "discriminate_textblock.h"
#include "memcorewrapper.h"
#include "ocr_layout_analysis_resample.h"
#include "segline.h"

// The list-set release is not reached here; the layout objects are not linked.
void segline_free_object_list(ocr_object_list*) {}

namespace {

// Rows take 78 words, or 312 bytes, which is room for 2496 pixels: the last 16 bits of each row
// are padding.
constexpr int kWidth = 2480, kHeight = 3508, kStride = (kWidth + 31) / 32 * 4;

struct page {
    // Stored as 32-bit words so that the header at its start is aligned for the cast in header().
    std::vector<uint32_t> dib;  // bottom-up 1-bit packed bitmap (entry 0 white)
    std::vector<uint8_t> bits;  // the same rows top-down
    cv::Mat gray;               // 0 / 255 per pixel
    PIX* pix = nullptr;
    std::vector<BOX*> blocks;   // the text blocks
    std::vector<int> block_rects;

    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }
    // Corners are included and nothing is clipped, so callers must stay inside the page.
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * kStride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }

    page() : bits(size_t(kStride) * kHeight, 0) {
        std::mt19937 rng(7);
        // Both ends can be drawn: pick(3, 6) returns 3 to 6.
        auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
        // Two columns of three paragraphs each: lines of characters of one to three strokes.
        for (int column = 0; column < 2; ++column) {
            const int left = 200 + column * 1080, right = left + 1000;
            // The limit of 900 leaves room for the tallest block, 16 lines * 56 = 896 rows, so
            // fill never runs off the page. The number of blocks follows from the heights drawn:
            // three in a column if each has 16 lines, five if each has 8.
            for (int top = 200; top + 900 < kHeight;) {
                const int lines = pick(8, 16);
                const int y0 = top;
                int x_max = left;
                for (int l = 0; l < lines; ++l, top += 56) {
                    for (int x = left; x + 34 < right;) {
                        const int w = pick(14, 30), h = pick(24, 34);
                        for (int s = pick(1, 3); s > 0; --s) {
                            // A stroke ends at most at x + w / 2 + 6, which is within x + w for
                            // each width from 14 up. That is why x_max can be taken from w alone.
                            const int sx = x + pick(0, w / 2), sw = pick(3, 6);
                            fill(sx, top + 34 - h, sx + sw, top + 33);
                        }
                        // A foot of four rows across the full width joins the strokes of a
                        // character into one blob.
                        fill(x, top + 30, x + w, top + 33);
                        x_max = std::max(x_max, x + w);
                        // Characters stand 3 to 9 blank columns apart, because x + w is itself
                        // inked; about one gap in six is 22 wider, like a word space.
                        x += w + pick(4, 10) + (rng() % 6 == 0 ? 22 : 0);
                    }
                }
                // The same block is kept twice in the same order: as position and size for
                // Leptonica, and as four inclusive corners for the engine. A block of 8 lines from
                // row 200 has height 448 and ends at row 647, including the blank rows under its
                // last line.
                blocks.push_back(boxCreate(left, y0, x_max - left + 1, top - y0));
                block_rects.insert(block_rects.end(), {left, y0, x_max, top - 1});
                top += 90;
            }
        }
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = kWidth;
        h.biHeight = kHeight;
        h.biPlanes = 1;
        h.biBitCount = 1;
        // The 8 bytes are the two palette entries of a 1-bit bitmap.
        const size_t bytes = sizeof h + 8 + bits.size();
        dib.assign((bytes + 3) / 4, 0);
        memcpy(dib.data(), &h, sizeof h);
        BYTE* table = reinterpret_cast<BYTE*>(dib.data()) + sizeof h;
        // Only blue, green and red of entry 0 become 255; entry 1 keeps its zeros and is black, so
        // a set bit means ink.
        memset(table, 255, 3);
        // The header must already be in place, since the row address is looked up through it. The
        // lookup lets y count from the top here although the bitmap is stored bottom-up.
        for (int y = 0; y < kHeight; ++y)
            memcpy(bitmapinfoutil_row(header(), y), &bits[size_t(y) * kStride], kStride);
        pix = pixCreate(kWidth, kHeight, 1);
        const int wpl = pixGetWpl(pix);
        auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
        for (int y = 0; y < kHeight; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * kStride], kStride);
        // Leptonica expects the leftmost pixel in the top bit of each 32-bit word, so the copied
        // bytes are swapped on little-endian machines.
        pixEndianByteSwap(pix);
        pixSetResolution(pix, 300, 300);
        gray = cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (bits[size_t(y) * kStride + x / 8] & (0x80u >> (x % 8))) gray.at<uint8_t>(y, x) = 255;
    }
};

page& the_page() {
    static page p;
    return p;
}

void BM_Ours_ScaleTo400(benchmark::State& state) {
    page& p = the_page();
    // Multiplying before dividing matters, as 4 / 3 alone would be 1 in integers. The target is
    // 3306 x 4677 pixels, with rows of 416 bytes.
    const int tw = kWidth * 4 / 3, th = kHeight * 4 / 3;
    std::vector<uint8_t> out(size_t((tw + 31) / 32 * 4) * th);
    for (auto _ : state) {
        discriminate_textblock_scale_image(p.bits.data(), kWidth, kHeight, 1, 400.0 / 300.0, out.data(), tw, th, 1);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Leptonica_pixScaleBySampling_4_3(benchmark::State& state) {
    page& p = the_page();
    for (auto _ : state) {
        // A new image is made and destroyed on each pass, so allocation is part of this time,
        // whereas the benchmark above writes into one buffer.
        PIX* s = pixScaleBySampling(p.pix, 4.0f / 3, 4.0f / 3);
        benchmark::DoNotOptimize(s);
        pixDestroy(&s);
    }
}

void BM_Ours_ResampleHalf8(benchmark::State& state) {
    page& p = the_page();
    std::vector<uint8_t> out(size_t(kWidth / 2) * (kHeight / 2));
    for (auto _ : state) {
        // The grey matrix was allocated as a whole, so its rows follow each other without gaps and
        // its data can be passed as a packed image.
        ocr_layout_analysis_resample_image(p.gray.data, kWidth, kHeight, 8, out.data(), kWidth / 2, kHeight / 2, 8,
                                           0.5f);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_OpenCV_resize_INTER_AREA_Half(benchmark::State& state) {
    page& p = the_page();
    cv::setNumThreads(1);
    cv::Mat out;
    for (auto _ : state) {
        // At exactly half size, INTER_AREA averages each 2 x 2 block of pixels.
        cv::resize(p.gray, out, cv::Size(kWidth / 2, kHeight / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Ours_CopyInverted(benchmark::State& state) {
    page& p = the_page();
    for (auto _ : state) {
        BYTE* copy = nullptr;
        // The copy is a new block on each pass and must be freed in the loop; the shared page bits
        // stay as they are for the next pass.
        invertbits_copy_inverted(p.bits.data(), kStride, kHeight, &copy);
        benchmark::DoNotOptimize(copy);
        ocr_mem_free(copy, OCR_MEM_HERE);
    }
}

void BM_Leptonica_pixInvert(benchmark::State& state) {
    page& p = the_page();
    for (auto _ : state) {
        // A null target makes Leptonica return a new image, which leaves the shared page
        // unchanged.
        PIX* s = pixInvert(nullptr, p.pix);
        benchmark::DoNotOptimize(s);
        pixDestroy(&s);
    }
}

void BM_Ours_ReduceBy2(benchmark::State& state) {
    page& p = the_page();
    for (auto _ : state) {
        BITMAPINFOHEADER* r = bitmapinfoutil_reduce(p.header(), 2, 0);
        benchmark::DoNotOptimize(r);
        ocr_mem_free(r, OCR_MEM_HERE);
    }
}

void BM_Leptonica_pixScaleBySampling_Half(benchmark::State& state) {
    page& p = the_page();
    for (auto _ : state) {
        PIX* s = pixScaleBySampling(p.pix, 0.5f, 0.5f);
        benchmark::DoNotOptimize(s);
        pixDestroy(&s);
    }
}

void BM_Ours_JudgeTextBlocks(benchmark::State& state) {
    page& p = the_page();
    int texts = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one pass over the blocks and not a sum over
        // all iterations.
        texts = 0;
        for (size_t i = 0; i < p.block_rects.size(); i += 4) {
            int verdict = 0;
            // The width passed is the padded one, 312 * 8 = 2496, which matches the true row
            // length; 2480 / 8 would give only 310 bytes.
            discriminate_textblock_judge(p.bits.data(), kStride * 8, kHeight, p.block_rects[i], p.block_rects[i + 1],
                                         p.block_rects[i + 2], p.block_rects[i + 3], &verdict);
            texts += verdict;
        }
    }
    state.counters["blocks"] = double(p.blocks.size());
    state.counters["text"] = texts;
}

void BM_Leptonica_pixDecideIfText(benchmark::State& state) {
    page& p = the_page();
    int texts = 0;
    for (auto _ : state) {
        texts = 0;
        for (BOX* b : p.blocks) {
            l_int32 is_text = 0;
            pixDecideIfText(p.pix, b, &is_text, nullptr);
            // Leptonica answers -1 when it can't decide, so the result is compared with 1 and not
            // simply added.
            texts += is_text == 1;
        }
    }
    state.counters["blocks"] = double(p.blocks.size());
    state.counters["text"] = texts;
}

}  // namespace

BENCHMARK(BM_Ours_ScaleTo400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_pixScaleBySampling_4_3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ResampleHalf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_resize_INTER_AREA_Half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CopyInverted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_pixInvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ReduceBy2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_pixScaleBySampling_Half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_JudgeTextBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_pixDecideIfText)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
