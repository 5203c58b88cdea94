// Text recognition on a generated A4 page at 300 dpi (2480 x 3508, 1 bit) with twelve glyph
// lines, read back with the engine's own line reading and the generated dictionary set,
// beside Tesseract 5 reading the same page as one block; and the steps from labelling to line
// records alone (the cancel callback stops the call before reading) beside Tesseract's layout
// analysis and Leptonica's word boxes in text lines.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <string>

#include "O9ipocrcore_recog.h"
#include "text_pages.h"

namespace {

using texttest::page;

constexpr int kW = 2480, kH = 3508;
// The generated set's categories: kanji, hiragana, both widths of digits, capitals, symbols.
constexpr uint32_t kCategories = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;

const page& a4() {
    static const page p = [] {
        page q(kW, kH);
        const std::string pattern = "ABCD12AB CDDA21 BACD";
        std::vector<std::string> lines;
        for (int l = 0; l < 12; ++l) {
            std::string s;
            while (s.size() < 72) s += pattern.substr(size_t(l) % pattern.size()) + " ";
            lines.push_back(s.substr(0, 72));
        }
        q.text(lines, 100, 100, 4, 14);
        return q;
    }();
    return p;
}

PIX* a4_pix() {
    static PIX* pix = [] {
        const page& p = a4();
        PIX* x = pixCreate(kW, kH, 1);
        l_uint32* data = pixGetData(x);
        const int wpl = pixGetWpl(x);
        for (int y = 0; y < kH; ++y)
            for (int i = 0; i < p.stride / 4; ++i) {
                const uint8_t* b = &p.bits[size_t(y) * p.stride + size_t(i) * 4];
                data[y * wpl + i] = (l_uint32(b[0]) << 24) | (l_uint32(b[1]) << 16) | (l_uint32(b[2]) << 8) | b[3];
            }
        pixSetResolution(x, 300, 300);
        return x;
    }();
    return pix;
}

// The cancel callback that stops the call at its third question, the one after the line
// records and before any reading.
int g_questions = 0;
int WINAPI stop_after_line_records(int32_t, int32_t) { return ++g_questions < 3; }

void setup() {
    static const bool loaded = texttest::install_dictionaries() == 0;
    (void)loaded;
}

void BM_ZuvoOcrText_A4(benchmark::State& st) {
    setup();
    const page& p = a4();
    int chars = 0;
    for (auto _ : st) {
        ocr_text_info info{};
        if (zuvo_ocr_text(p.whole(), {0, kCategories, 0, nullptr}, &info) != 0) st.SkipWithError("text failed");
        chars = info.char_count;
        ocr_result none{};
        zuvo_ocr_result(&none);
    }
    st.counters["chars"] = chars;
}

void BM_ZuvoOcrText_LabellingToLineRecords_A4(benchmark::State& st) {
    setup();
    const page& p = a4();
    for (auto _ : st) {
        ocr_text_info info{};
        g_questions = 0;
        if (zuvo_ocr_text(p.whole(), {0, kCategories, 0, stop_after_line_records}, &info) != 0 || g_questions != 3)
            st.SkipWithError("unexpected");
    }
}

void BM_Tesseract_SingleBlock_A4(benchmark::State& st) {
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng") != 0) {
        st.SkipWithError("no eng data");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    size_t length = 0;
    for (auto _ : st) {
        api.SetImage(a4_pix());
        api.SetSourceResolution(300);
        char* text = api.GetUTF8Text();
        length = text ? strlen(text) : 0;
        delete[] text;
    }
    st.counters["bytes"] = double(length);
}

void BM_Tesseract_AnalyseLayout_A4(benchmark::State& st) {
    tesseract::TessBaseAPI api;
    api.InitForAnalysePage();
    api.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    int lines = 0;
    for (auto _ : st) {
        api.SetImage(a4_pix());
        api.SetSourceResolution(300);
        tesseract::PageIterator* it = api.AnalyseLayout();
        lines = 0;
        if (it) do ++lines;
            while (it->Next(tesseract::RIL_TEXTLINE));
        delete it;
    }
    st.counters["lines"] = lines;
}

void BM_Leptonica_WordBoxesInTextlines_A4(benchmark::State& st) {
    int words = 0;
    for (auto _ : st) {
        BOXA* boxa = nullptr;
        NUMA* na = nullptr;
        pixGetWordBoxesInTextlines(a4_pix(), 2, 2, 500, 100, &boxa, &na);
        words = boxa ? boxaGetCount(boxa) : 0;
        boxaDestroy(&boxa);
        numaDestroy(&na);
    }
    st.counters["words"] = words;
}

}  // namespace

BENCHMARK(BM_ZuvoOcrText_A4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_SingleBlock_A4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZuvoOcrText_LabellingToLineRecords_A4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_AnalyseLayout_A4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_WordBoxesInTextlines_A4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
