// Character classification and line building beside OpenCV, Tesseract and Leptonica:
// - full matching of one feature over 4000 generated templates (SSE2 sums and the packed
//   templates) beside cv::batchDistance (CV_8U, NORM_L1) and cv::sortIdx;
// - reading one glyph of the generated set beside Tesseract's single-character mode (time
//   only: the made-up shapes are no real characters);
// - the line chain of an A4 page at 300 dpi of those glyphs (components, neighbours, lines)
//   beside Tesseract's layout analysis and Leptonica's word boxes in text lines.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <string.h>
#include <tesseract/baseapi.h>

#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "clabel.h"
#include "dict_maker.h"
#include "feat2.h"
#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_cc.h"
#include "ocr_dictionaries.h"
#include "recogexecute.h"
#include "search_line.h"
#include "tools.h"

// The core services the classifier reads.
ocr_engine_globals ocr_globals;
int get_engine_param_CompressSameCand() { return 1; }
// The classifier's code filter calls the post-correction, which reads the thread record.
ocr_thread_data* globaldata_get() {
    // One zeroed record per thread, which lives as long as the thread. It is separate from the
    // thread records that the sets below pass in through their work area.
    static thread_local ocr_thread_data record{};
    return &record;
}

namespace {

constexpr int kTemplates = 4000;

// A dictionary set held in memory: 4000 random templates, one range over all of them.
struct template_set {
    ocr_dictionary_set set{};
    ocr_dictionary_tables tables{};
    ocr_thread_data thread{};
    ocr_work_area work{};
    std::vector<int32_t> a, b;
    std::vector<uint8_t> w4, w8, hist;
    std::vector<int32_t> sized{0};
    std::vector<uint16_t> codes;
    cv::Mat matrix;  // kTemplates x 288, CV_8U
    uint8_t query[288];

    // The tables, the set and the work area point at one another and into the vectors, so an
    // object of this type must stay where it was built. The fixed seed gives each instance the
    // same templates and query.
    explicit template_set(int sse2) : a(kTemplates), b(kTemplates), w4(kTemplates * 4), w8(kTemplates * 8), hist(16388) {
        std::mt19937 rng(7);
        tables.category_count = kTemplates;
        // 288 bytes per template, aligned to 16 bytes as aligned SSE2 loads require.
        tables.features = static_cast<uint8_t*>(ocr_mem_aligned_calloc(kTemplates, 288, 16, OCR_MEM_HERE));
        tables.reduced = static_cast<int8_t*>(ocr_mem_aligned_calloc(kTemplates, 16, 16, OCR_MEM_HERE));
        matrix = cv::Mat(kTemplates, 288, CV_8U);
        for (int c = 0; c < kTemplates; ++c) {
            codes.push_back(uint16_t(0x8140 + c));
            // Stores each value on both sides, so the classifier and OpenCV measure against
            // identical templates. Values run from 0 to 57.
            for (int d = 0; d < 288; ++d) matrix.at<uint8_t>(c, d) = tables.features[size_t(c) * 288 + d] = uint8_t(rng() % 58);
        }
        for (uint8_t& q : query) q = uint8_t(rng() % 58);
        // Taken after the loop, since push_back may have moved the codes while they were being
        // added.
        tables.codes = codes.data();
        tables.blocks[0].count = kTemplates;
        // The lower bound stays 0 from the zeroed tables, so this one range covers templates 0 to
        // 3999.
        tables.blocks[0].ranges[0][1] = kTemplates;  // YOKO_ALL
        // The packed form is built from the finished features and only for the run without SSE2;
        // otherwise fast stays zeroed.
        if (!sse2) fastdetailmatch_build(&tables.fast, tables.features, kTemplates);
        set.loader_tables = &tables;
        set.sse2 = sse2;
        thread.option_flags = 1;
        thread.category_mask = 0xffff;
        thread.no_classifier = 1;  // full matching
        work = {};
        work.dictionaries = &set;
        work.thread = &thread;
        work.class_scores_a = a.data();
        work.class_scores_b = b.data();
        work.class_words4 = w4.data();
        work.class_words8 = w8.data();
        work.buffer16388 = hist.data();
        work.sized_buffer = sized.data();
    }
    ~template_set() {
        ocr_mem_aligned_free(tables.features, OCR_MEM_HERE);
        ocr_mem_aligned_free(tables.reduced, OCR_MEM_HERE);
        fastdetailmatch_free(&tables.fast);
    }
};

void full_matching(benchmark::State& state, int sse2) {
    template_set t(sse2);
    // The cast to signed bytes keeps the values, as the query holds nothing above 57.
    ocr_feature_vector f{288, reinterpret_cast<int8_t*>(t.query)};
    ocr_candidate pairs[70];
    for (auto _ : state) {
        // The list is set up anew with a count of 0 for each pass, over the same candidate array.
        ocr_cand_list out{0, pairs};
        recogexecute_classify_char(&f, nullptr, &out, nullptr, 10, nullptr, &t.work);
        benchmark::DoNotOptimize(out.count);
    }
}
void BM_Ours_FullMatching_Sse2(benchmark::State& state) { full_matching(state, 1); }
void BM_Ours_FullMatching_Packed(benchmark::State& state) { full_matching(state, 0); }

void BM_OpenCV_BatchDistance_SortIdx(benchmark::State& state) {
    // Asks for the SSE2 set merely to skip building the packed templates; OpenCV reads only the
    // matrix and the query.
    template_set t(1);
    cv::Mat q(1, 288, CV_8U, t.query);
    cv::Mat dist, order;
    for (auto _ : state) {
        cv::batchDistance(q, t.matrix, dist, CV_32S, cv::noArray(), cv::NORM_L1);
        // The distances form one row of 4000, and sortIdx puts all 4000 template indices in order,
        // nearest first.
        cv::sortIdx(dist, order, cv::SORT_EVERY_ROW | cv::SORT_ASCENDING);
        benchmark::DoNotOptimize(order.data);
    }
}

// The generated dictionary set, written once into a temporary folder.
struct glyph_set {
    std::string folder;
    ocr_dictionary_set set{};
    ocr_thread_data thread{};
    ocr_work_area work{};
    std::vector<int32_t> a, b, sized;
    std::vector<uint8_t> w4, w8, hist;
    glyph_set() {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/benchdictXXXXXX";
        folder = mkdtemp(tmpl);
        dictmaker::write_set(folder);
        // The loader receives the paths by position, so this order matters: reduction, mask, then
        // a .dic and .mng pair for each of the three dictionaries.
        const std::string names[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                                      "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
        std::string paths[8];
        const char* p[8];
        // The pointers lead into paths, which keeps the strings alive until the load is over.
        for (int i = 0; i < 8; ++i) p[i] = (paths[i] = folder + "/" + names[i]).c_str();
        set.sse2 = 1;
        init_load_dictionaries(p, 7, &set);
        // The buffer sizes come from the loaded tables, so the load has to come first. With n
        // classes, w4 holds 4 bytes and w8 holds 8 bytes for each.
        const size_t n = ocr_tables(&set)->category_count + 1;
        a.resize(n), b.resize(n), w4.resize(n * 4), w8.resize(n * 8), hist.resize(16388);
        sized.resize(size_t(set.sizing_word));
        thread.option_flags = 7;
        thread.category_mask = 0xffff;
        // Switches both classifiers on, where template_set turns classification off to force full
        // matching.
        thread.classifier_a = thread.classifier_b = 1;
        work = {};
        work.dictionaries = &set;
        work.thread = &thread;
        work.class_scores_a = a.data();
        work.class_scores_b = b.data();
        work.class_words4 = w4.data();
        work.class_words8 = w8.data();
        work.buffer16388 = hist.data();
        work.sized_buffer = sized.data();
    }
    ~glyph_set() {
        // The dictionaries are released before their folder is removed.
        init_free_dictionaries(&set);
        std::system(("rm -rf " + folder).c_str());
    }
};

// Copies the glyph into a 1-bit image with a blank margin on each side. Glyph rows are packed with
// the leftmost pixel in the top bit: x = 10 is bit 5 of byte 1. The caller owns the image and must
// destroy it.
PIX* pix_of(const dictmaker::glyph& g, int margin) {
    PIX* pix = pixCreate(g.width + 2 * margin, g.height + 2 * margin, 1);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if ((g.bits[size_t(y) * g.bytes_per_line + x / 8] >> (7 - x % 8)) & 1) pixSetPixel(pix, x + margin, y + margin, 1);
    return pix;
}

void BM_Ours_ReadGlyph(benchmark::State& state) {
    // Static, because the library may run this function several times to settle the iteration
    // count; the dictionaries are written and loaded once, and the folder goes away at program
    // exit.
    static glyph_set s;
    const dictmaker::glyph g = dictmaker::draw_glyph(6);
    // The corners are inclusive, hence the - 1.
    const uint16_t box[4] = {0, 0, uint16_t(g.width - 1), uint16_t(g.height - 1)};
    ocr_candidate c[10];
    for (auto _ : state) {
        int status = 0;
        ocr_read_options o{0, 0, 10, nullptr};
        benchmark::DoNotOptimize(
            search_line_recognize_char(box, c, g.bits.data(), g.bytes_per_line, 10, 40, &status, nullptr, &o, &s.work));
    }
}

// Normalisation and the contour feature of the generated glyphs at their drawn size and at the
// small sizes (enlarged) that body text reaches at 200 dpi.
void BM_Ours_GlyphFeatures(benchmark::State& state) {
    // The glyphs are drawn ahead of the loop, so only normalisation and feature extraction are
    // timed.
    std::vector<dictmaker::glyph> glyphs;
    for (int i = 0; i < dictmaker::glyph_count(); ++i) glyphs.push_back(dictmaker::draw_glyph(i));
    for (auto _ : state) {
        for (const dictmaker::glyph& g : glyphs)
            for (int reference : {40, 20}) {
                ocr_char_grid grid;
                ocr_bit_image im{g.bits.data(), g.bytes_per_line};
                int sizeClass = 0;
                // The shift halves the far corner: a glyph 40 pixels wide passes 39 at side 0 and
                // 39 >> 1 = 19 at side 1.
                const int side = reference == 40 ? 0 : 1;  // the smaller: a part of the glyph's box
                feat2_normalize(&im, 0, 0, uint16_t((g.width - 1) >> side), uint16_t((g.height - 1) >> side), &grid,
                                reference, 0, &sizeClass);
                int8_t bytes[288];
                ocr_feature_vector f{288, bytes};
                benchmark::DoNotOptimize(feat2_extract(&grid, &f));
                benchmark::DoNotOptimize(bytes[0]);
            }
    }
    // Counts two items per glyph, one for each reference size, so the rate is per extracted
    // feature.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * int64_t(glyphs.size()));
}

void BM_Tesseract_SingleChar(benchmark::State& state) {
    tesseract::TessBaseAPI api;
    // A null data path makes Tesseract look in its default place. Without the English data the
    // benchmark is reported as skipped and the others still run.
    if (api.Init(nullptr, "eng") != 0) {
        state.SkipWithError("no English data for Tesseract");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_SINGLE_CHAR);
    // The same glyph as in BM_Ours_ReadGlyph, with 8 blank pixels around it.
    PIX* pix = pix_of(dictmaker::draw_glyph(6), 8);
    for (auto _ : state) {
        // Setting the image drops the earlier result. Without it GetUTF8Text would return the text
        // already recognised, and later passes would time almost nothing.
        api.SetImage(pix);
        char* text = api.GetUTF8Text();
        benchmark::DoNotOptimize(text);
        // GetUTF8Text hands over an array that the caller must release with delete[].
        delete[] text;
    }
    pixDestroy(&pix);
    api.End();
}

// An A4 page at 300 dpi of the generated glyphs, 34 pixels apart, lines 56 pixels apart.
struct a4_page {
    static constexpr int kW = 2480, kH = 3508, kStride = (kW + 7) / 8;
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kStride) * kH, 0);
    PIX* pix = nullptr;
    a4_page() {
        std::mt19937 rng(3);
        // The bounds give 57 lines of 63 places, 3591 in all, of which about one in six is left
        // blank.
        for (int top = 150; top + 40 < kH - 150; top += 56)
            for (int x = 150; x + 40 < kW - 150; x += 34) {
                if (rng() % 6 == 0) continue;  // word gaps
                const dictmaker::glyph g = dictmaker::draw_glyph(int(rng() % unsigned(dictmaker::glyph_count())));
                for (int y = 0; y < g.height; ++y)
                    for (int gx = 0; gx < g.width; ++gx)
                        if ((g.bits[size_t(y) * g.bytes_per_line + gx / 8] >> (7 - gx % 8)) & 1)
                            bits[size_t(top + y) * kStride + (x + gx) / 8] |= uint8_t(0x80 >> ((x + gx) % 8));
            }
        // Holds the same page for Tesseract and Leptonica. Their rows are padded to 32-bit words,
        // so the 310-byte rows are copied one at a time and then swapped into Leptonica's word
        // order.
        pix = pixCreate(kW, kH, 1);
        const int wpl = pixGetWpl(pix);
        auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
        for (int y = 0; y < kH; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * kStride], kStride);
        pixEndianByteSwap(pix);
    }
    ~a4_page() { pixDestroy(&pix); }
};
// Built at the first call and shared by the three page benchmarks, so all of them read the same
// glyphs.
a4_page& the_page() {
    static a4_page p;
    return p;
}

void BM_Ours_LineChain(benchmark::State& state) {
    a4_page& p = the_page();
    std::vector<uint16_t> ids(OCR_MAX_LINES + 1);
    for (auto _ : state) {
        // The labelling call allocates the component array and sets the count; the array is freed
        // at the end of each pass.
        ocr_cc_rect* c = nullptr;
        int n = 0;
        clabel_label_components(&c, &n, p.bits.data(), a4_page::kW, a4_page::kH, a4_page::kStride, nullptr, nullptr,
                                nullptr);
        // One entry per component, in step with c. The neighbour table is filled from the
        // components first, because the line building works on it and writes line ids and the line
        // count.
        std::vector<ocr_cc_neighbour> table(static_cast<size_t>(n));
        tools_build_neighbour_table(c, n, table.data());
        int lines = 0;
        search_line_build_lines(table.data(), n, 1, ids.data(), &lines);
        // Line records and reading order, as the text call goes on.
        auto* records = static_cast<ocr_line_record*>(
            ocr_mem_calloc(static_cast<size_t>(lines > 0 ? lines : 1), sizeof(ocr_line_record), OCR_MEM_HERE));
        // Zero means the records were made, and only then are they sorted. The sort takes the
        // address of the pointer, so records must be read again afterwards and not through an
        // older copy. With no lines both steps are skipped.
        if (lines > 0 && tools_make_line_records(table.data(), c, n, ids.data(), lines, records, 1) == 0)
            tools_sort_lines_reading_order(&records, lines, 1);
        benchmark::DoNotOptimize(records);
        // Each record owns its node array, so these go before the records that point at them. The
        // zeroed allocation leaves nodes null in a record that was never filled.
        for (int i = 0; i < lines; ++i) ocr_mem_free(records[i].nodes, OCR_MEM_HERE);
        ocr_mem_free(records, OCR_MEM_HERE);
        ocr_mem_free(c, OCR_MEM_HERE);
    }
}

void BM_Tesseract_AnalyseLayout(benchmark::State& state) {
    tesseract::TessBaseAPI api;
    // Starts Tesseract for layout analysis alone, which needs no language data.
    api.InitForAnalysePage();
    // Segments the page automatically without recognising any text, to match the line chain, which
    // reads no characters either.
    api.SetPageSegMode(tesseract::PSM_AUTO_ONLY);
    a4_page& p = the_page();
    for (auto _ : state) {
        // Setting the image again clears the blocks found in the previous pass, so the layout is
        // really computed each time.
        api.SetImage(p.pix);
        tesseract::PageIterator* it = api.AnalyseLayout();
        benchmark::DoNotOptimize(it);
        // The iterator belongs to the caller; it may be null when nothing was found, which delete
        // accepts.
        delete it;
    }
    api.End();
}

void BM_Leptonica_WordBoxesInTextlines(benchmark::State& state) {
    a4_page& p = the_page();
    for (auto _ : state) {
        BOXA* boxa = nullptr;
        NUMA* lines = nullptr;
        // Keeps word boxes from 10 x 10 up to 500 x 100 pixels. The number array gives the text
        // line of each box, so the two outputs run in parallel.
        pixGetWordBoxesInTextlines(p.pix, 10, 10, 500, 100, &boxa, &lines);
        benchmark::DoNotOptimize(boxa);
        // Both arrays are new in each pass and have to be destroyed here.
        boxaDestroy(&boxa);
        numaDestroy(&lines);
    }
}

}  // namespace

BENCHMARK(BM_Ours_FullMatching_Sse2);
BENCHMARK(BM_Ours_FullMatching_Packed);
BENCHMARK(BM_OpenCV_BatchDistance_SortIdx);
BENCHMARK(BM_Ours_ReadGlyph);
BENCHMARK(BM_Ours_GlyphFeatures);
BENCHMARK(BM_Tesseract_SingleChar);
// The page benchmarks report milliseconds; those above keep the library's default of nanoseconds.
BENCHMARK(BM_Ours_LineChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_AnalyseLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_WordBoxesInTextlines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
