// Area segmentation of an A4 page at 300 dpi (two columns of text, a ruled table, a halftone
// patch, rules) through zuvo_ocr_segment mode 4, beside Leptonica's pixGetRegionsBinary and
// Tesseract's AnalyseLayout on the same pixels; and the half-size reduction of photograph
// painting beside Leptonica's pixReduceRankBinary2.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <string.h>

#include <vector>

#include "a4_bits.h"
#include "O9ipocrcore.h"
#include "memcorewrapper.h"
#include "segment_areas.h"
#include "segment_doubles.h"

namespace {

// Times five operations on one synthetic page: three layout analysers and two half-size
// reductions. a4() draws the page once and page_pix() converts it once, so every run starts from
// the same pixels. Both are first called ahead of the timed loops, which leaves drawing and
// conversion out of the results. Releasing each round's output is inside the loops and does count.
const int kW = benchpage::kA4W, kH = benchpage::kA4H, kStride = benchpage::kA4Stride;

using page = benchpage::a4_bits;

const page& a4() {
    static page p = [] {
        page q;
        // The first column ends at x = 150 + 34 * 30 + 23 = 1193, leaving a gutter before the
        // second at 1300. Its last line ends at y = 1563, clear of the rule at 1650.
        q.paragraph(150, 200, 30, 35);
        q.paragraph(1300, 200, 30, 35);
        q.fill(150, 1650, 2330, 1653);
        // A ruled table of 8 x 5 cells with a word in each.
        const int x1 = 150, y1 = 1750, x2 = 1150, y2 = 2550;
        for (int r = 0; r <= 8; ++r) q.fill(x1, y1 + (y2 - y1) * r / 8, x2, y1 + (y2 - y1) * r / 8 + 2);
        for (int c = 0; c <= 5; ++c) q.fill(x1 + (x2 - x1) * c / 5, y1, x1 + (x2 - x1) * c / 5 + 2, y2);
        // Cells are 200 x 100. paragraph skips the first glyph of its first line, so three are
        // drawn, from 50 to 133 pixels into the cell, and none touches a rule.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 5; ++c) q.paragraph(x1 + (x2 - x1) * c / 5 + 20, y1 + (y2 - y1) * r / 8 + 30, 1, 4);
        // Halftone patch: 2 x 2 dots on a 4-pixel grid.
        for (int y = 1750; y < 2550; y += 4)
            for (int x = 1300 + (y / 4 % 2) * 2; x < 2330; x += 4) q.fill(x, y, x + 1, y + 1);
        q.fill(150, 2700, 2330, 2702);
        // The block ends at (2303, 3335), inside the page; fill does no bounds checks, so new
        // shapes must fit too.
        q.paragraph(150, 2800, 12, 72);
        return q;
    }();
    return p;
}

// The image is shared and kept for the whole process, so a benchmark must not destroy it.
PIX* page_pix() {
    static PIX* pix = a4().to_pix();
    return pix;
}

void BM_Segment_Mode4(benchmark::State& st) {
    segdouble::bind_table_library();
    const page& p = a4();
    ocr_image_args a{OCR_IMAGE_WORD(300, kStride), kH, p.bits.data(), OCR_POINT(0, 0), OCR_POINT(kW - 1, kH - 1),
                     nullptr, 0};
    int areas = 0;
    for (auto _ : st) {
        ocr_text_info info{};
        if (zuvo_ocr_segment(a, 4, &info) != 0) st.SkipWithError("segmentation failed");
        areas = info.area_count;
        ocr_result none{};
        zuvo_ocr_result(&none);
    }
    st.counters["areas"] = areas;
}

void BM_Leptonica_GetRegionsBinary(benchmark::State& st) {
    PIX* pix = page_pix();
    for (auto _ : st) {
        PIX *hm = nullptr, *tm = nullptr, *tb = nullptr;
        pixGetRegionsBinary(pix, &hm, &tm, &tb, nullptr);
        pixDestroy(&hm);
        pixDestroy(&tm);
        pixDestroy(&tb);
    }
}

void BM_Tesseract_AnalyseLayout(benchmark::State& st) {
    PIX* pix = page_pix();
    tesseract::TessBaseAPI api;
    api.InitForAnalysePage();
    api.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    int blocks = 0;
    for (auto _ : st) {
        api.SetImage(pix);
        api.SetSourceResolution(300);
        tesseract::PageIterator* it = api.AnalyseLayout();
        blocks = 0;
        // Without a layout the count stays 0. The iterator starts on the first line, so that line
        // is counted before Next is called.
        if (it) {
            do ++blocks;
            while (it->Next(tesseract::RIL_TEXTLINE));
        }
        delete it;
    }
    st.counters["lines"] = blocks;
}

void BM_ReduceHalf(benchmark::State& st) {
    // The reduction reads rows of (width + 7) / 8 bytes: a page of that stride.
    static std::vector<uint8_t> packed = [] {
        // This gives 310 bytes a row against the page's 312, so each copied row loses its two
        // padding bytes.
        const int s = (kW + 7) / 8;
        std::vector<uint8_t> v(size_t(s) * kH);
        for (int y = 0; y < kH; ++y) memcpy(&v[size_t(y) * s], &a4().bits[size_t(y) * kStride], size_t(s));
        return v;
    }();
    for (auto _ : st) {
        uint8_t* half = pad_drawblack_reduce_half(packed.data(), kW, kH);
        benchmark::DoNotOptimize(half);
        ocr_mem_free(half, OCR_MEM_HERE);
    }
}

void BM_Leptonica_ReduceRankBinary2(benchmark::State& st) {
    PIX* pix = page_pix();
    for (auto _ : st) {
        // Rank 2 sets an output pixel when at least two of its four source pixels are set.
        PIX* half = pixReduceRankBinary2(pix, 2, nullptr);
        benchmark::DoNotOptimize(half);
        pixDestroy(&half);
    }
}

}  // namespace

BENCHMARK(BM_Segment_Mode4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_GetRegionsBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_AnalyseLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_ReduceRankBinary2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
