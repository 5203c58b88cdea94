// Table and figure extraction of one region (the step the second-generation segmentation
// runs for every region) on an A4 form page at 300 dpi, the table library answering at once,
// beside Leptonica's 8-connected component boxes with overlapping boxes combined, and its
// page regions, on the same pixels.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <string.h>

#include <string>
#include <vector>

#include "a4_bits.h"
#include "O9ipocrcore.h"
#include "globaldata.h"
#include "segment4.h"
#include "tablecore_fake.h"
#include "test_root.h"
#include "win32/module.h"

namespace {

const int kW = benchpage::kA4W, kH = benchpage::kA4H, kStride = benchpage::kA4Stride;

using page = benchpage::a4_bits;

// A form: a heading block, two ruled tables, a signature rule and a logo.
const page& form() {
    static page p = [] {
        page q;
        q.paragraph(150, 150, 4, 60);
        q.table(150, 450, 2330, 1650, 12, 6);
        q.table(150, 1800, 2330, 2900, 10, 4);
        q.fill(1500, 3200, 2300, 3203);
        q.fill(150, 3050, 600, 3350);
        return q;
    }();
    return p;
}

PIX* form_pix() {
    static PIX* pix = form().to_pix();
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
