// Text-line extraction on the component boxes of a generated A4 page at 300 dpi (two
// columns of 60 lines of words), the plain and the aligned driver; beside it Leptonica's
// word boxes in text lines and Tesseract's layout analysis on the same page drawn as pixels.
// With the engine's labeller in front (the page's pixels to component boxes, then the
// driver), ours does the same work as the references.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <random>
#include <vector>

#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "recognition/clabel.h"
#include "segline_text.h"

namespace {

const int kW = 2480, kH = 3508;

// Glyph boxes 24 x 30 at a pitch of 30, words of 2 to 9 letters, 60 lines 52 apart, two
// columns 100 pixels apart.
const std::vector<box4>& page_boxes() {
    static std::vector<box4> boxes = [] {
        std::vector<box4> b;
        std::mt19937 gen(69);
        for (int column = 0; column < 2; ++column) {
            int left = 120 + column * 1170, right = left + 1070;
            for (int line = 0; line < 60; ++line) {
                int y = 200 + line * 52;
                int x = left;
                while (x + 24 <= right) {
                    int letters = 2 + int(gen() % 8);
                    for (int l = 0; l < letters && x + 24 <= right; ++l, x += 30) {
                        int h = 22 + int(gen() % 9);  // some letters shorter
                        b.push_back({x, y + 30 - h, x + 23, y + 29});
                    }
                    x += 30;
                }
            }
        }
        return b;
    }();
    return boxes;
}

// Each glyph box drawn as a letter-like pattern of 4 x 4 cells (5 x 7 cells, about half
// black, a full top row and left column so that it stays one piece in its box).
PIX* page_pix() {
    static PIX* pix = [] {
        PIX* p = pixCreate(kW, kH, 1);
        std::mt19937 gen(2024);
        for (const box4& b : page_boxes()) {
            int rows = (b.y2 - b.y1 + 1) / 4, cols = (b.x2 - b.x1 + 1) / 4;
            for (int cy = 0; cy < rows; ++cy)
                for (int cx = 0; cx < cols; ++cx)
                    if (cy == 0 || cx == 0 || gen() % 100 < 45)
                        pixRasterop(p, b.x1 + cx * 4, b.y1 + cy * 4, 4, 4, PIX_SET, nullptr, 0, 0);
        }
        return p;
    }();
    return pix;
}

// The page as the labeller reads it: rows of bytes, most significant bit first.
const std::vector<uint8_t>& page_bytes() {
    static std::vector<uint8_t> bytes = [] {
        PIX* p = page_pix();
        const int stride = (kW + 7) / 8, wpl = pixGetWpl(p);
        std::vector<uint8_t> b(size_t(stride) * kH);
        const l_uint32* data = pixGetData(p);
        for (int y = 0; y < kH; ++y)
            for (int k = 0; k < stride; ++k)
                b[size_t(y) * stride + k] = uint8_t(data[y * wpl + k / 4] >> (24 - 8 * (k % 4)));
        return b;
    }();
    return bytes;
}

ocr_layout_object* component_object(int x1, int y1, int x2, int y2) {
    ocr_layout_object* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(x1),
                                                       uint16_t(y1), uint16_t(x2), uint16_t(y2));
    o->limit = o->space = {0, 0, kW - 1, kH - 1};
    return o;
}

void run_labelled(benchmark::State& st, int (*driver)(segline_extract_args*)) {
    const std::vector<uint8_t>& bits = page_bytes();
    size_t lines = 0, blocks = 0;
    int components = 0;
    for (auto _ : st) {
        ocr_cc_rect* cc = nullptr;
        int band_count = 0;
        int32_t* bands = nullptr;
        if (clabel_label_components(&cc, &components, bits.data(), kW, kH, (kW + 7) / 8, &band_count, &bands,
                                    nullptr) != 0) {
            st.SkipWithError("labelling failed");
            break;
        }
        ocr_object_list input{}, C{}, L{}, B{}, S{};
        for (int i = 0; i < components; ++i)
            segline_list_append(&input, component_object(cc[i].x1, cc[i].y1, cc[i].x2, cc[i].y2));
        ocr_mem_free(cc, OCR_MEM_HERE);
        ocr_mem_free(bands, OCR_MEM_HERE);
        segline_extract_args a{&input, &C, &L, &B, &S, 300, 2};
        if (driver(&a) != 0) st.SkipWithError("driver failed");
        lines = L.count;
        blocks = B.count;
        ocr_object_list* all[] = {&input, &C, &L, &B, &S};
        for (ocr_object_list* l : all) segline_free_object_list(l);
    }
    st.counters["lines"] = double(lines);
    st.counters["blocks"] = double(blocks);
    st.counters["components"] = components;
}

void run_driver(benchmark::State& st, int (*driver)(segline_extract_args*)) {
    const std::vector<box4>& boxes = page_boxes();
    size_t lines = 0, blocks = 0;
    for (auto _ : st) {
        ocr_object_list input{}, C{}, L{}, B{}, S{};
        for (const box4& b : boxes) segline_list_append(&input, component_object(b.x1, b.y1, b.x2, b.y2));
        segline_extract_args a{&input, &C, &L, &B, &S, 300, 2};
        if (driver(&a) != 0) st.SkipWithError("driver failed");
        lines = L.count;
        blocks = B.count;
        ocr_object_list* all[] = {&input, &C, &L, &B, &S};
        for (ocr_object_list* l : all) segline_free_object_list(l);
    }
    st.counters["lines"] = double(lines);
    st.counters["blocks"] = double(blocks);
    st.counters["boxes"] = double(boxes.size());
}

void BM_TextLines_Plain(benchmark::State& st) { run_driver(st, segline_extract_text_lines); }
void BM_TextLines_Aligned(benchmark::State& st) { run_driver(st, segline_extract_text_lines_strict); }
void BM_Labelled_TextLines_Plain(benchmark::State& st) { run_labelled(st, segline_extract_text_lines); }
void BM_Labelled_TextLines_Aligned(benchmark::State& st) { run_labelled(st, segline_extract_text_lines_strict); }

void BM_Leptonica_WordBoxesInTextlines(benchmark::State& st) {
    PIX* pix = page_pix();
    int words = 0;
    for (auto _ : st) {
        BOXA* boxa = nullptr;
        NUMA* na = nullptr;
        pixGetWordBoxesInTextlines(pix, 2, 2, 500, 100, &boxa, &na);
        words = boxa ? boxaGetCount(boxa) : 0;
        boxaDestroy(&boxa);
        numaDestroy(&na);
    }
    st.counters["words"] = words;
}

void BM_Tesseract_AnalyseLayout(benchmark::State& st) {
    PIX* pix = page_pix();
    tesseract::TessBaseAPI api;
    api.InitForAnalysePage();
    api.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    int lines = 0;
    for (auto _ : st) {
        api.SetImage(pix);
        api.SetSourceResolution(300);
        tesseract::PageIterator* it = api.AnalyseLayout();
        lines = 0;
        if (!it) st.SkipWithError("no layout");
        if (it) {
            do ++lines;
            while (it->Next(tesseract::RIL_TEXTLINE));
        }
        delete it;
    }
    st.counters["lines"] = lines;
}

}  // namespace

BENCHMARK(BM_TextLines_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLines_Aligned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labelled_TextLines_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labelled_TextLines_Aligned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_WordBoxesInTextlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_AnalyseLayout)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
