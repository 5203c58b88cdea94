// Ruled-line erasure over the lines of a generated A4 form at 300 dpi (1 bit) beside
// Leptonica's morphology on the same rectangles (open along the line, subtract, close
// across), and the enlargement of a reduced 1-bit page by 2 and 3 beside pixExpandReplicate.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <string.h>

#include <vector>

#include "ep_common_tools.h"
#include "memcorewrapper.h"
#include "textpatternimage.h"

namespace {

// The stride is exact only because 2480 is a multiple of 8: 310 bytes, without padding to 32 bits.
constexpr int kWidth = 2480, kHeight = 3508, kStride = kWidth / 8;
constexpr int kThick = 3, kT = 3;
// With kT = 3 the values are 1, 5, 3, 3, 5, 1.
constexpr int32_t kWindows[6] = {1, 2 * kT - 1, kT, kT, 2 * kT - 1, 1};

// Orientation is 1 for a horizontal and 3 for a vertical rule; both corners are inclusive.
struct segment {
    int orientation, x1, y1, x2, y2;
};

// Copies a packed bitmap into a new PIX, which the caller must destroy. PIX rows are whole 32-bit
// words, so a 310-byte form row lands in 312 bytes. A stride longer than the PIX row would run
// into the next one.
PIX* to_pix(const std::vector<uint8_t>& bits, int width, int height, int stride) {
    PIX* pix = pixCreate(width, height, 1);
    const int wpl = pixGetWpl(pix);
    auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
    for (int y = 0; y < height; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * stride], size_t(stride));
    // Leptonica keeps the leftmost pixel in the highest bit of each word, so on a little-endian
    // machine the copied bytes must be swapped.
    pixEndianByteSwap(pix);
    return pix;
}

// Forty horizontal and twelve vertical rules, each crossed by character strokes.
struct form {
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kStride) * kHeight);
    std::vector<segment> lines;
    PIX* pix = nullptr;
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * kStride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }
    form() {
        for (int k = 0; k < 40; ++k) {
            const int y = 150 + k * 80;
            fill(100, y, 2380, y + kThick - 1);
            lines.push_back({1, 100, y, 2380, y + kThick - 1});
            // Strokes are 2 pixels wide and run from 20 above the rule's top to 12 below it.
            for (int x = 130; x < 2360; x += 37) fill(x, y - 20, x + 1, y + 12);  // strokes across
        }
        for (int k = 0; k < 12; ++k) {
            const int x = 120 + k * 200;
            fill(x, 100, x + kThick - 1, 3400);
            lines.push_back({3, x, 100, x + kThick - 1, 3400});
        }
        // The PIX is a copy, so it has to be made after the last rule is drawn.
        pix = to_pix(bits, kWidth, kHeight, kStride);
    }
    ~form() { pixDestroy(&pix); }
};

const form& the_form() {
    static form f;
    return f;
}

void BM_EraseLineSegments_Ours(benchmark::State& state) {
    const form& f = the_form();
    std::vector<uint8_t> work(f.bits.size());
    for (auto _ : state) {
        // The erasure changes the bitmap in place, so each iteration starts from a fresh copy. The
        // Leptonica run makes the same copy inside its loop.
        memcpy(work.data(), f.bits.data(), work.size());
        for (const segment& s : f.lines)
            extpat_erase_line_segment(s.orientation, work.data(), kStride * 8, kStride, kHeight, s.x1, s.y1, s.x2,
                                      s.y2, kWindows);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_EraseLineSegments_Ours)->Unit(benchmark::kMillisecond);

void BM_EraseLineSegments_Leptonica(benchmark::State& state) {
    const form& f = the_form();
    PIX* work = pixCreateTemplate(f.pix);
    for (auto _ : state) {
        pixCopy(work, f.pix);
        for (const segment& s : f.lines) {
            BOX* box = boxCreate(s.x1, s.y1, s.x2 - s.x1 + 1, s.y2 - s.y1 + 1);
            PIX* clip = pixClipRectangle(work, box, nullptr);
            const bool horizontal = s.orientation == 1;
            // The brick is 2 * 3 + 1 = 7 pixels long, so opening keeps only runs of at least 7
            // along the line. Subtracting them takes out the rule and leaves shorter runs.
            PIX* line = horizontal ? pixOpenBrick(nullptr, clip, 2 * kT + 1, 1) : pixOpenBrick(nullptr, clip, 1, 2 * kT + 1);
            pixSubtract(clip, clip, line);
            if (horizontal) pixCloseBrick(clip, clip, 1, 2 * kT + 1);
            else pixCloseBrick(clip, clip, 2 * kT + 1, 1);
            // The strip is written back before the next segment is clipped, so a vertical rule is
            // processed on a page where the horizontal ones are already erased.
            pixRasterop(work, s.x1, s.y1, s.x2 - s.x1 + 1, s.y2 - s.y1 + 1, PIX_SRC, clip, 0, 0);
            pixDestroy(&line);
            pixDestroy(&clip);
            boxDestroy(&box);
        }
        benchmark::DoNotOptimize(pixGetData(work));
    }
    pixDestroy(&work);
}
BENCHMARK(BM_EraseLineSegments_Leptonica)->Unit(benchmark::kMillisecond);

// An A4 page reduced to 300 / z dpi with glyph-like blocks.
struct reduced_page {
    // The order of these members matters: they are initialised as declared, and bits takes its
    // size from stride and height. For z = 3 the page is 826 x 1169 with a stride of 104.
    int width, height, stride;
    std::vector<uint8_t> bits;
    PIX* pix = nullptr;
    explicit reduced_page(int z)
        : width(kWidth / z), height(kHeight / z), stride((width + 31) / 32 * 4), bits(size_t(stride) * height) {
        // Blocks are 12 x 16, with two 3-pixel stems and a bar in row 7. Where x + top is a
        // multiple of 4 the whole block is solid, as at 40, 40.
        for (int top = 40; top + 20 < height - 40; top += 30)
            for (int x = 40; x + 16 < width - 40; x += 18)
                for (int y = top; y < top + 16; ++y)
                    for (int dx = 0; dx < 12; ++dx)
                        if (dx < 3 || dx >= 9 || y - top == 7 || ((x + top) & 3) == 0)
                            bits[size_t(y) * stride + (x + dx) / 8] |= uint8_t(0x80u >> ((x + dx) % 8));
        pix = to_pix(bits, width, height, stride);
    }
    ~reduced_page() { pixDestroy(&pix); }
};

const reduced_page& page_for(int z) {
    // Both pages are built on the first call, whichever is asked for; any z other than 2 returns
    // the page for 3.
    static reduced_page two(2), three(3);
    return z == 2 ? two : three;
}

void BM_SubpixelImage_Ours(benchmark::State& state) {
    const int z = int(state.range(0));
    const reduced_page& p = page_for(z);
    ocr_image_args source{};
    // The resolution is that of the reduced page: 150 dpi for z = 2 and 100 for z = 3.
    source.resolution_and_stride = OCR_IMAGE_WORD(300 / z, p.stride);
    source.height = p.height;
    source.bits = p.bits.data();
    source.end = OCR_POINT(p.width - 1, p.height - 1);
    for (auto _ : state) {
        // Each call fills a fresh result whose bits and rects are released here, so memory does
        // not grow with the iterations.
        ocr_image_args out{};
        subpixelbinaryimage(&source, z, &out);
        benchmark::DoNotOptimize(out.bits);
        ocr_mem_free((void*)out.bits, OCR_MEM_HERE);
        ocr_mem_free(out.rects, OCR_MEM_HERE);
    }
}
BENCHMARK(BM_SubpixelImage_Ours)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_SubpixelImage_Leptonica(benchmark::State& state) {
    const int z = int(state.range(0));
    const reduced_page& p = page_for(z);
    for (auto _ : state) {
        // Repeats each pixel z times across and down and returns a new PIX, destroyed in the same
        // iteration.
        PIX* out = pixExpandReplicate(p.pix, z);
        benchmark::DoNotOptimize(pixGetData(out));
        pixDestroy(&out);
    }
}
BENCHMARK(BM_SubpixelImage_Leptonica)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
