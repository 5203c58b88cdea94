// Layout analysis of an A4 page at 300 dpi (two columns of text, a ruled table, a halftone
// patch, a framed paragraph, a white-on-black heading) through zuvo_ocr_layout_analysis,
// inline and with UseThread, and the same page in 24 bits through the colour path; beside
// Tesseract's AnalyseLayout (after InitForAnalysePage) and Leptonica's pixGetRegionsBinary on
// the same pixels.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "a4_bits.h"
#include "O9ipocrcore.h"
#include "engineparam.h"
#include "globaldata.h"
#include "ocr_pthread.h"
#include "segment_doubles.h"

namespace {

// Draws one bilevel test page and times three layout analysers on it. The page is built once and
// turned into a 1-bit DIB, a 24-bit DIB and a PIX, so all cases see the same black pixels. The two
// DIBs go through analyse, which binds the engine's callbacks, sets the thread parameter, runs the
// timed loop and clears the parameter again. The Tesseract and Leptonica cases read the shared PIX
// directly.
const int kW = benchpage::kA4W, kH = benchpage::kA4H, kStride = benchpage::kA4Stride;

using page = benchpage::a4_bits;

// The page is read-only after the lambda returns; the DIBs and the PIX are all derived from it.
const page& a4() {
    static page p = [] {
        page q;
        q.fill(150, 60, 2330, 160);  // heading: white glyphs on a black band
        q.paragraph(200, 95, 1, 60, false);
        q.paragraph(150, 200, 30, 35);
        q.paragraph(1300, 200, 30, 35);
        q.fill(150, 1650, 2330, 1653);
        const int x1 = 150, y1 = 1750, x2 = 1150, y2 = 2550;
        // Eight rows need nine rules and five columns need six, hence <= in both loops. Rules fall
        // at y = 1750 + 100 * r and x = 150 + 200 * c; multiplying before dividing keeps rounding
        // from adding up.
        for (int r = 0; r <= 8; ++r) q.fill(x1, y1 + (y2 - y1) * r / 8, x2, y1 + (y2 - y1) * r / 8 + 2);
        for (int c = 0; c <= 5; ++c) q.fill(x1 + (x2 - x1) * c / 5, y1, x1 + (x2 - x1) * c / 5 + 2, y2);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 5; ++c) q.paragraph(x1 + (x2 - x1) * c / 5 + 20, y1 + (y2 - y1) * r / 8 + 30, 1, 4);
        // Rows of dots alternate by two pixels: y = 1750 gives 437, which is odd, so the row
        // starts at x = 1302, and the next row starts at 1300.
        for (int y = 1750; y < 2550; y += 4)
            for (int x = 1300 + (y / 4 % 2) * 2; x < 2330; x += 4) q.fill(x, y, x + 1, y + 1);
        q.fill(150, 2700, 2330, 2703);  // a framed paragraph
        q.fill(150, 3300, 2330, 3303);
        q.fill(150, 2700, 153, 3303);
        q.fill(2327, 2700, 2330, 3303);
        q.paragraph(250, 2800, 10, 60);
        return q;
    }();
    return p;
}

std::vector<BYTE> mono_dib() {
    const page& p = a4();
    // 40 bytes of header and two palette entries of 4 bytes put the pixels at offset 48. The zero
    // fill also leaves palette entry 1 black.
    std::vector<BYTE> dib(48 + p.bits.size(), 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kW;
    // A negative height marks the rows as running from top to bottom, the order in which the page
    // stores them; a positive one would turn the picture upside down.
    h.biHeight = -kH;
    h.biPlanes = 1;
    h.biBitCount = 1;
    memcpy(dib.data(), &h, sizeof h);
    memset(dib.data() + 40, 255, 3);  // entry 0 white: bit 1 black
    memcpy(dib.data() + 48, p.bits.data(), p.bits.size());
    return dib;
}

std::vector<BYTE> colour_dib() {
    const page& p = a4();
    // DIB rows are padded to a multiple of 4 bytes: a width of 10 would need 30 bytes and take 32.
    const size_t row = (size_t(kW) * 3 + 3) / 4 * 4;
    // Everything starts white, so the loop below writes black pixels only.
    std::vector<BYTE> dib(40 + row * kH, 255);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kW;
    h.biHeight = -kH;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(dib.data(), &h, sizeof h);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((p.bits[size_t(y) * kStride + x / 8] >> (7 - x % 8)) & 1) memset(&dib[40 + row * y + 3 * x], 0, 3);
    return dib;
}

void set_up() {
    // The static initialiser runs the binding once, however often analyse is called.
    static bool once = [] {
        segdouble::bind_table_library();
        ocr_globals.bincore_entries.noize_remove_fast = segdouble::binarize_green;
        ocr_globals.bincore_entries.free_bin_img = segdouble::free_bits;
        return true;
    }();
    (void)once;
}

void analyse(benchmark::State& st, const std::vector<BYTE>& dib, bool threads) {
    set_up();
    // Checked before the parameter is set, so this early return leaves nothing to undo.
    if (threads && !ocr_pthread_available()) {
        st.SkipWithError("no threads library beside the program");
        return;
    }
    zuvo_ocr_set_engine_param("UseThread", threads ? "TRUE" : "");
    // The right and bottom edges are the last pixel, not the size, hence the - 1. img points into
    // dib, which must outlive the loop.
    ocr_bitmap_image img{0, dib.data(), 300, 0, 0, uint16_t(kW - 1), uint16_t(kH - 1), nullptr, 0};
    const ocr_document_input input{&img, 0, 0};
    BYTE param[40] = {};
    param[9] = 4;
    uint32_t blocks = 0;
    for (auto _ : st) {
        ocr_document_structure* out = nullptr;
        if (zuvo_ocr_layout_analysis(&input, param, &out) != 0) {
            st.SkipWithError("layout analysis failed");
            break;
        }
        blocks = out->block_count;
        // The result is freed within the iteration, so its release is timed too; block_count has
        // to be read before this.
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    // Also reached after the break on failure, so the next case does not inherit the threaded
    // setting.
    zuvo_ocr_set_engine_param("UseThread", "");
    st.counters["blocks"] = blocks;
}

void BM_LayoutAnalysis_Bilevel(benchmark::State& st) {
    // Static because the library may call this function several times while it looks for a fitting
    // iteration count; the DIB is then built just once.
    static const std::vector<BYTE> dib = mono_dib();
    analyse(st, dib, false);
}

void BM_LayoutAnalysis_Bilevel_UseThread(benchmark::State& st) {
    static const std::vector<BYTE> dib = mono_dib();
    analyse(st, dib, true);
}

void BM_LayoutAnalysis_Colour(benchmark::State& st) {
    static const std::vector<BYTE> dib = colour_dib();
    analyse(st, dib, false);
}

PIX* page_pix() {
    static PIX* pix = a4().to_pix();
    return pix;
}

void BM_Tesseract_AnalyseLayout(benchmark::State& st) {
    PIX* pix = page_pix();
    tesseract::TessBaseAPI api;
    api.InitForAnalysePage();
    api.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    int blocks = 0;
    for (auto _ : st) {
        // Setting the image drops the results of the previous iteration, so the layout is worked
        // out anew. The resolution has to follow it, as it applies to the image set.
        api.SetImage(pix);
        api.SetSourceResolution(300);
        tesseract::PageIterator* it = api.AnalyseLayout();
        blocks = 0;
        // A null iterator means no layout was found and counts as 0 blocks. Otherwise it already
        // stands on the first block, so the count goes up before Next is called. The caller owns
        // the iterator and deletes it.
        if (it) {
            do ++blocks;
            while (it->Next(tesseract::RIL_BLOCK));
        }
        delete it;
    }
    st.counters["blocks"] = blocks;
}

void BM_Leptonica_GetRegionsBinary(benchmark::State& st) {
    PIX* pix = page_pix();
    for (auto _ : st) {
        PIX *hm = nullptr, *tm = nullptr, *tb = nullptr;
        // The outputs are the masks for halftones, text lines and text blocks; the last argument,
        // null, turns debug output off.
        pixGetRegionsBinary(pix, &hm, &tm, &tb, nullptr);
        pixDestroy(&hm);
        pixDestroy(&tm);
        pixDestroy(&tb);
    }
}

}  // namespace

BENCHMARK(BM_LayoutAnalysis_Bilevel)->Unit(benchmark::kMillisecond);
// Measured in real time, since CPU time of the main thread would leave out work done in other
// threads.
BENCHMARK(BM_LayoutAnalysis_Bilevel_UseThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayoutAnalysis_Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_AnalyseLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_GetRegionsBinary)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
