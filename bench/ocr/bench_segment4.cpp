// Table and figure extraction of one region (the step the second-generation segmentation
// runs for every region) on an A4 form page at 300 dpi, the table library answering at once,
// beside Leptonica's 8-connected component boxes with overlapping boxes combined, and its
// page regions, on the same pixels.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <string.h>

#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "globaldata.h"
#include "segment4.h"
#include "tablecore_fake.h"
#include "test_root.h"
#include "win32/module.h"

namespace {

const int kW = 2480, kH = 3508, kStride = (kW + 31) / 32 * 4;

struct page {
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kStride) * kH, 0);
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * kStride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }
    void glyph(int x, int y) {
        fill(x, y, x + 23, y + 3);
        fill(x, y, x + 3, y + 29);
        fill(x + 20, y, x + 23, y + 29);
        fill(x, y + 13, x + 23, y + 16);
    }
    void words(int x, int y, int lines, int per_line) {
        for (int l = 0; l < lines; ++l)
            for (int k = 0; k < per_line; ++k)
                if ((k * 7 + l * 3) % 9 != 0) glyph(x + k * 30, y + l * 46);
    }
    void table(int x1, int y1, int x2, int y2, int rows, int columns) {
        for (int r = 0; r <= rows; ++r) fill(x1, y1 + (y2 - y1) * r / rows, x2, y1 + (y2 - y1) * r / rows + 2);
        for (int c = 0; c <= columns; ++c) fill(x1 + (x2 - x1) * c / columns, y1, x1 + (x2 - x1) * c / columns + 2, y2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                words(x1 + (x2 - x1) * c / columns + 20, y1 + (y2 - y1) * r / rows + 20, 1, 4);
    }
};

// A form: a heading block, two ruled tables, a signature rule and a logo.
const page& form() {
    static page p = [] {
        page q;
        q.words(150, 150, 4, 60);
        q.table(150, 450, 2330, 1650, 12, 6);
        q.table(150, 1800, 2330, 2900, 10, 4);
        q.fill(1500, 3200, 2300, 3203);
        q.fill(150, 3050, 600, 3350);
        return q;
    }();
    return p;
}

PIX* form_pix() {
    static PIX* pix = [] {
        PIX* p = pixCreate(kW, kH, 1);
        pixSetResolution(p, 300, 300);
        const int wpl = pixGetWpl(p);
        l_uint32* data = pixGetData(p);
        const page& src = form();
        for (int y = 0; y < kH; ++y)
            for (int w = 0; w < wpl; ++w) {
                const uint8_t* b = &src.bits[size_t(y) * kStride + size_t(w) * 4];
                data[y * wpl + w] = l_uint32(b[0]) << 24 | l_uint32(b[1]) << 16 | l_uint32(b[2]) << 8 | b[3];
            }
        return p;
    }();
    return pix;
}

void segment4_tablefigure_region_a4(benchmark::State& state) {
    HMODULE fake = LoadLibraryA(testsupport::from_program_folder(FAKE_TABLECORE_FILE).c_str());
    if (!fake) {
        state.SkipWithError("no table library stand-in");
        return;
    }
    auto script = reinterpret_cast<fake_table_script_fn>(reinterpret_cast<void*>(GetProcAddress(fake, "fake_table_script")));
    script(nullptr, 8, -1);
    HMODULE previous = globaldata_set_table_module(fake);
    const page& p = form();
    const ocr_image_args a{OCR_IMAGE_WORD(300, kStride), kH, p.bits.data(), OCR_POINT(10, 10),
                           OCR_POINT(kW - 11, kH - 11), nullptr, 0};
    int areas = 0;
    for (auto _ : state) {
        ocr_segment_result out{};
        tbl_patch_list patches{};
        int cancelled = 0;
        benchmark::DoNotOptimize(segment4_tablefigure_region(&a, nullptr, 50, &cancelled, &out, &patches));
        areas = out.area_count;
        segment4_free_result(&out);
        kkcall_free_patches(&patches);
    }
    state.counters["areas"] = areas;
    globaldata_set_table_module(previous);
    FreeLibrary(fake);
}
BENCHMARK(segment4_tablefigure_region_a4)->Unit(benchmark::kMillisecond);

void leptonica_conncomp_combine_a4(benchmark::State& state) {
    PIX* pix = form_pix();
    int boxes = 0;
    for (auto _ : state) {
        BOXA* b = pixConnCompBB(pix, 8);
        BOXA* merged = boxaCombineOverlaps(b, nullptr);
        boxes = boxaGetCount(merged);
        boxaDestroy(&merged);
        boxaDestroy(&b);
    }
    state.counters["boxes"] = boxes;
}
BENCHMARK(leptonica_conncomp_combine_a4)->Unit(benchmark::kMillisecond);

void leptonica_regions_binary_a4(benchmark::State& state) {
    PIX* pix = form_pix();
    for (auto _ : state) {
        PIX *halftone = nullptr, *lines = nullptr, *blocks = nullptr;
        pixGetRegionsBinary(pix, &halftone, &lines, &blocks, nullptr);
        pixDestroy(&halftone);
        pixDestroy(&lines);
        pixDestroy(&blocks);
    }
}
BENCHMARK(leptonica_regions_binary_a4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
