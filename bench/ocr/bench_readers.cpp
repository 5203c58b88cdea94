// Reading text lines of the generated glyphs on an A4 page at 300 dpi with the generated
// dictionaries (components, lines, the lattice reader) beside Tesseract reading the same
// page (PSM_AUTO, "eng"). Time per line only: the glyphs are made up, so Tesseract's
// reading is no measure of accuracy, and its models differ. Few lines keep Tesseract's
// run bounded; both report the time per line (counter "per_line").
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <string.h>
#include <tesseract/baseapi.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "clabel.h"
#include "dict_maker.h"
#include "globaldata.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_cc.h"
#include "ocr_dictionaries.h"
#include "search_line.h"
#include "tools.h"

namespace {

// Times two readers on the same drawn page of glyph lines: our chain from component labelling to
// line recognition, and Tesseract from image to text. Each benchmark holds its own static page,
// but the fixed seed makes the two identical. Loading dictionaries or language data happens before
// the measuring loop, and a failure there skips the benchmark with a message. Both turn the total
// time into a time per line, ours by the lines it found and Tesseract's by the lines drawn.
constexpr int kLines = 4;

struct a4_lines {
    static constexpr int kW = 2480, kH = 3508, kStride = (kW + 7) / 8;
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kStride) * kH, 0);
    PIX* pix = nullptr;
    a4_lines() {
        std::mt19937 rng(5);
        for (int l = 0; l < kLines; ++l) {
            const int top = 300 + 120 * l;
            // 63 cells of 34 pixels per line, the last starting at x = 2258. Glyph pixels are
            // written without clamping, so a glyph must fit in the 222 columns left there.
            for (int x = 150; x + 40 < kW - 150; x += 34) {
                // About one cell in six stays blank; x still advances, which leaves a gap like a
                // word space.
                if (rng() % 6 == 0) continue;
                const dictmaker::glyph g = dictmaker::draw_glyph(int(rng() % 14));
                for (int y = 0; y < g.height; ++y)
                    for (int gx = 0; gx < g.width; ++gx)
                        if ((g.bits[size_t(y) * g.bytes_per_line + gx / 8] >> (7 - gx % 8)) & 1)
                            bits[size_t(top + y) * kStride + (x + gx) / 8] |= uint8_t(0x80 >> ((x + gx) % 8));
            }
        }
        pix = pixCreate(kW, kH, 1);
        const int wpl = pixGetWpl(pix);
        auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
        // Rows go from 310 bytes to Leptonica's 312, so they are copied singly, then swapped into
        // its word order.
        for (int y = 0; y < kH; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * kStride], kStride);
        pixEndianByteSwap(pix);
    }
    // The page owns its PIX, so it must not be copied: both copies would destroy the same one.
    ~a4_lines() { pixDestroy(&pix); }
};

// The generated dictionary set, written once to a temporary folder and loaded.
struct loaded {
    ocr_dictionary_set set{};
    ocr_thread_data thread{};
    // Holds pointers to set, thread and the vectors below, so the object must stay where it was
    // built and the vectors must not be resized afterwards.
    ocr_work_area work{};
    std::vector<int32_t> a, b, sized;
    std::vector<uint8_t> w4, w8, hist;
    // Set only as the constructor's last step; an early return after a failed write or load leaves
    // it false.
    bool ok = false;
    loaded() {
        const std::string folder = (std::filesystem::temp_directory_path() / "bench_readers_dic").string();
        std::filesystem::create_directories(folder);
        if (!dictmaker::write_set(folder)) return;
        const char* names[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                                "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
        std::string paths[8];
        const char* p[8];
        // The strings stay in paths because p keeps only their character pointers, which must
        // remain valid through the load. The load gets the files by position, so the order of
        // names matters.
        for (int i = 0; i < 8; ++i) p[i] = (paths[i] = folder + "/" + names[i]).c_str();
        set.sse2 = 1;
        if (init_load_dictionaries(p, 7, &set)) return;
        // The buffer sizes come from the loaded set (category count, sizing word), so they can be
        // allocated only after loading succeeds.
        const size_t n = ocr_tables(&set)->category_count + 1;
        a.assign(n, 0), b.assign(n, 0), w4.assign(n * 4, 0), w8.assign(n * 8, 0), hist.assign(16388, 0);
        sized.assign(size_t(set.sizing_word), 0);
        thread.option_flags = 7;
        thread.category_mask = 0xffff;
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
        ok = true;
    }
};

void BM_Ours_ReadLines(benchmark::State& state) {
    static a4_lines page;
    static loaded dic;
    if (!dic.ok) {
        state.SkipWithError("generated dictionaries did not load");
        return;
    }
    std::vector<uint16_t> ids(OCR_MAX_LINES + 1), profile(2 * a4_lines::kH);
    int lines = 0;
    for (auto _ : state) {
        ocr_cc_rect* c = nullptr;
        int n = 0;
        clabel_label_components(&c, &n, page.bits.data(), a4_lines::kW, a4_lines::kH, a4_lines::kStride, nullptr,
                                nullptr, nullptr);
        std::vector<ocr_cc_neighbour> table(static_cast<size_t>(n));
        tools_build_neighbour_table(c, n, table.data());
        search_line_build_lines(table.data(), n, 1, ids.data(), &lines);
        // At least one record is allocated even without lines. Zeroing leaves the nodes and
        // candidates pointers null until they are filled, which matters because the freeing loop
        // below visits every record even if a step failed.
        auto* records = static_cast<ocr_line_record*>(
            ocr_mem_calloc(static_cast<size_t>(lines > 0 ? lines : 1), sizeof(ocr_line_record), OCR_MEM_HERE));
        // Each step runs only if the one before succeeded; otherwise reading is skipped and
        // control goes straight to the cleanup.
        if (lines > 0 && tools_make_line_records(table.data(), c, n, ids.data(), lines, records, 1) == 0 &&
            tools_sort_lines_reading_order(&records, lines, 1) == 0) {
            kdrec2_read_call call{};
            // Taken after the sort, which receives the address of records and so could change the
            // pointer.
            call.lines = records;
            call.direction = 1;
            call.image = page.bits.data();
            call.width = a4_lines::kStride * 8;
            call.height = a4_lines::kH;
            call.ncand = 10;
            call.profile = profile.data();
            call.work = &dic.work;
            int status = 0;
            benchmark::DoNotOptimize(kdrec2_recognize_line(call, &status));
        }
        // The arrays inside the records go first, as their pointers are lost once the records are
        // freed.
        for (int i = 0; i < lines; ++i) {
            ocr_mem_free(records[i].nodes, OCR_MEM_HERE);
            ocr_mem_free(records[i].candidates, OCR_MEM_HERE);
        }
        ocr_mem_free(records, OCR_MEM_HERE);
        ocr_mem_free(c, OCR_MEM_HERE);
    }
    state.counters["lines"] = lines;
    // An inverted rate is time per line: 10 iterations of 4 lines in 2 s are 20 lines per second,
    // shown as 0.05 s. The minimum of 1 keeps the rate above zero when no line was found.
    state.counters["per_line"] =
        benchmark::Counter(double(state.iterations()) * std::max(1, lines), benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}

void BM_Tesseract_ReadPage(benchmark::State& state) {
    static a4_lines page;
    tesseract::TessBaseAPI api;
    // Init returns nonzero on failure, for instance when the language data is not installed.
    if (api.Init(nullptr, "eng")) {
        state.SkipWithError("no English data for Tesseract");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    for (auto _ : state) {
        // Setting the image again drops the previous result, so each iteration recognizes the page
        // anew.
        api.SetImage(page.pix);
        char* text = api.GetUTF8Text();
        benchmark::DoNotOptimize(text);
        // GetUTF8Text hands over an array that the caller must release with delete[].
        delete[] text;
    }
    api.End();
    state.counters["lines"] = kLines;
    state.counters["per_line"] = benchmark::Counter(double(state.iterations()) * kLines,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Ours_ReadLines)->Unit(benchmark::kMillisecond);
// The count is fixed at two passes, so the library does not pick its own number of iterations for
// this slow case.
BENCHMARK(BM_Tesseract_ReadPage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
