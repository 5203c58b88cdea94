// The document exports when memory runs out: operator new and the engine allocator fail at
// each of their calls in one run in turn. Every run answers an out-of-memory status or succeeds with the clean
// result; no exception leaves the export, no block of operator new or of the engine
// allocator is left, and a later run without failures gives the clean result again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <string.h>

#include <set>
#include <string>

#include "colordoc_doubles.h"
#include "dib_builder.h"
#include "doc_trees.h"
#include "engineparam.h"
#include "failing_new.h"
#include "globaldata.h"
#include "memcore_blocks.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "textcolor.h"
#include "win32/debug.h"

using colortest::box;

namespace {

constexpr int kShards = 4;

// The allocator binding is a static object of the program, gone before the engine's detach
// step runs from the finalisers; the frees of blocks the engine keeps for the process would
// then reach the heap with the fake library's blocks. The program ends once the tests have run.
class EndBeforeDetach : public ::testing::Environment {
    void TearDown() override {
        fflush(stdout);
        _exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0);
    }
};
::testing::Environment* const kEnd = ::testing::AddGlobalTestEnvironment(new EndBeforeDetach);

// A double standing in for an outside library allocates outside the sweep.
struct double_hold {
    failing_new::hold held;
    double_hold() { fake_memcore_hold(1); }
    ~double_hold() { fake_memcore_hold(0); }
};

// 0x10001; 0x20001 from the table text collection; 0x40001 from the layout analysis's copy
// of the page; 0x60001 from the binarization and colour conversions (stage 6, memory),
// 0x70001 from a recognition check below them.
bool is_memory_status(ocr_status st) {
    return st == OCR_STATUS_NO_MEMORY || st == (OCR_STAGE_API | 1u) || st == (OCR_STAGE_SEGMENTATION | 1u) ||
           st == 0x60001u || st == 0x70001u;
}

ocr_document_params options(uint32_t steps) {
    ocr_document_params p{};
    p.size = OCR_DOCUMENT_PARAMS_SIZE;
    p.categories = 0x10001u;
    p.max_colors = 16;
    p.steps = steps;
    return p;
}

struct page {
    testdib::dib dib;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    page(int width, int height, int bits, int dpi) : dib(make(width, height, bits)) {
        image = {28, reinterpret_cast<const BYTE*>(dib.header()), dpi, 0, 0, uint16_t(width - 1),
                 uint16_t(height - 1), nullptr, 0};
        input = {&image, 0, 0};
    }
    static testdib::dib make(int width, int height, int bits) {
        testdib::dib_options o;
        o.width = width;
        o.height = height;
        o.bits = bits;
        testdib::dib d(o);
        if (bits == 24) memset(d.pixels(), 0xFF, size_t(d.stride()) * height);
        return d;
    }
};

// One export call armed to fail at operator new's n-th call (0: counting only).
template <class Call>
ocr_status armed_call(long n, Call call, bool* escaped, long* counted = nullptr) {
    ocr_status st = 0xFFFFFFFFu;
    *escaped = false;
    failing_new::arm(n);
    try {
        st = call();
    } catch (...) {
        *escaped = true;
    }
    const long c = failing_new::disarm();
    if (counted) *counted = c;
    return st;
}

// What a clean run gives, to compare a run that got round a failure with.
struct Shape {
    uint32_t blocks = 0, chars = 0, lines = 0;
    bool operator==(const Shape& o) const { return blocks == o.blocks && chars == o.chars && lines == o.lines; }
};
Shape shape(const ocr_document_structure* s) {
    return s ? Shape{s->block_count, s->char_count, s->line_count} : Shape{};
}

// Where the engine allocation that answered null since record `from` was asked for.
std::string failed_site(int from) {
    for (int i = fake_memcore_count() - 1; i >= from; --i) {
        const FakeMemcoreCall& c = *fake_memcore_call(i);
        if (!memtest::is_entry(c, "free__") && !c.result && (c.size > 0 || memtest::is_entry(c, "calloc__")))
            return std::string(c.source) + ":" + std::to_string(c.line);
    }
    return "operator new";
}

// Sweeps both allocators over one export call: run() makes the call into *out. Operator
// new's calls are failed first, then the engine allocator's. Allocation sites of the bound
// binarization engine (`bincore_sites`) fail the page binarization, which answers any
// failure of the engine as 8.
template <class Run>
void sweep(int shard, Run run, const std::set<std::string>& bincore_sites = {}) {
    ocr_document_structure* out = nullptr;
    bool escaped = false;
    ASSERT_EQ(0u, run(&out));  // first use: lasting engine state is made here
    zuvo_ocr_free_document_structure(out, nullptr);
    out = nullptr;
    long newCalls = 0;
    int engineCalls = 0;
    memtest::live_blocks();
    const int from = fake_memcore_count();
    ASSERT_EQ(0u, armed_call(0, [&] { return run(&out); }, &escaped, &newCalls));
    ASSERT_NE(nullptr, out);
    const Shape clean = shape(out);
    zuvo_ocr_free_document_structure(out, nullptr);
    memtest::live_blocks(&engineCalls, from);
    const long total = newCalls + engineCalls;
    ASSERT_GT(engineCalls, 0);
    int failures = 0;
    for (long n = 1 + shard; n <= total; n += kShards) {
        // The debug texts that failures write are kept by design; they are let go around each
        // run so that they are not taken for the export's blocks.
        plat::debug_output_clear();
        const size_t engineBlocks = memtest::live_blocks();
        const long blocks = failing_new::live();
        out = nullptr;
        const int mark = fake_memcore_count();
        if (n > newCalls) fake_memcore_fail_nth(static_cast<int>(n - newCalls));
        const ocr_status st = armed_call(n <= newCalls ? n : 0, [&] { return run(&out); }, &escaped);
        fake_memcore_fail_nth(0);
        const Shape got = shape(out);
        const bool returned = out != nullptr;
        zuvo_ocr_free_document_structure(out, nullptr);
        plat::debug_output_clear();
        const size_t engineLeft = memtest::live_blocks();
        const long left = failing_new::live();
        const std::string site = failed_site(mark);
        EXPECT_FALSE(escaped) << "an exception left the export at allocation " << n << " (" << site << ")";
        if (st == 0) {
            EXPECT_TRUE(got == clean) << n;
        } else {
            ++failures;
            if (bincore_sites.count(site))
                EXPECT_EQ(st, 0x60008u) << "allocation " << n << " (" << site << ")";
            else
                EXPECT_TRUE(is_memory_status(st)) << "allocation " << n << " (" << site << "): 0x" << std::hex << st;
            EXPECT_FALSE(returned) << n;
        }
        EXPECT_EQ(engineBlocks, engineLeft) << n << " (" << site << ")";
        EXPECT_EQ(blocks, left) << n << " (" << site << ")";
    }
    EXPECT_GT(failures, 0);
    out = nullptr;
    ASSERT_EQ(0u, run(&out));
    EXPECT_TRUE(shape(out) == clean);
    zuvo_ocr_free_document_structure(out, nullptr);
}

// ---- Layout-structure recognition with its own steps on a drawn page, binarized by the
// delivered engine; the text recogniser is a double.

// The allocation sites of the bound binarization engine binarizing the page as the page
// binarization does; the engine allocates through the same memory-control library.
std::set<std::string> bincore_sites(const BITMAPINFOHEADER* dib, const BYTE* bits) {
    const ocr_bincore_entries& e = ocr_globals.bincore_entries;
    std::set<std::string> sites;
    if (!e.noize_remove_fast || !e.free_bin_img) return sites;
    const int from = fake_memcore_count();
    char* out = nullptr;
    int pitch = 0;
    const int rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    if (e.noize_remove_fast(dib, bits, 5, -0.1f, 8.0f, 8.0f, 6, &out, &pitch, 0, 0, dib->biWidth - 1, rows - 1) == 0)
        e.free_bin_img(out);
    for (int i = from; i < fake_memcore_count(); ++i) {
        const FakeMemcoreCall& c = *fake_memcore_call(i);
        if (memtest::is_entry(c, "malloc__") || memtest::is_entry(c, "calloc__") || memtest::is_entry(c, "realloc__"))
            sites.insert(std::string(c.source) + ":" + std::to_string(c.line));
    }
    return sites;
}

namespace builtin {

ocr_status recognize(const ocr_image_args* region, int, uint32_t, uint32_t, textcolor_recognition_hook,
                     ocr_result_char** records, int32_t* count, int* read_direction) {
    *read_direction = 0;
    *records = static_cast<ocr_result_char*>(ocr_mem_calloc(2, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!*records) return 0x10001;
    ocr_result_char& c = (*records)[0];
    c.candidates[0].code = 'A';
    c.certainty = 900;
    c.box = c.cut_box = box(OCR_POINT_X(region->start), OCR_POINT_Y(region->start), OCR_POINT_X(region->end),
                            OCR_POINT_Y(region->end));
    (*records)[1].candidates[0].code = 0xFFFE;
    *count = 2;
    return 0;
}
// The text recognition stands in for the dictionaries this program has not got; the
// segmentation is the engine's.
const textcolor_reading_hooks kReading = {recognize, nullptr};

}  // namespace builtin

class LayoutStructureFaults : public ::testing::TestWithParam<int> {};

TEST_P(LayoutStructureFaults, EachFailingAllocationAnswersNoMemoryOrTheCleanStructure) {
    recognizedocument_set_steps(nullptr);
    zuvo_ocr_set_engine_param("UseThread", "");
    docdouble::bind_binarizer(true);
    textcolor_set_reading_hooks(&builtin::kReading);

    // Three strokes of text and a ruled box on white, 200 dpi.
    page g(300, 200, 24, 200);
    auto paint = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y) memset(g.dib.row(y) + 3 * x1, 0, size_t(3 * (x2 - x1 + 1)));
    };
    paint(40, 40, 43, 60);
    paint(60, 40, 63, 60);
    paint(80, 48, 110, 51);
    paint(30, 100, 270, 101);
    paint(30, 179, 270, 180);
    paint(30, 100, 31, 180);
    paint(269, 100, 270, 180);
    ocr_document_params p = options(OCR_DOC_STEP_TEXT_BLOCKS | OCR_DOC_STEP_READ | OCR_DOC_STEP_MONOCHROME);
    const std::set<std::string> engine_sites = bincore_sites(g.dib.header(), g.dib.pixels());
    ASSERT_FALSE(engine_sites.empty());
    sweep(
        GetParam(),
        [&](ocr_document_structure** out) { return zuvo_ocr_recognize_layout_structure(&g.input, &p, out); },
        engine_sites);

    textcolor_set_reading_hooks(nullptr);
    docdouble::bind_binarizer(false);
}

INSTANTIATE_TEST_SUITE_P(Shards, LayoutStructureFaults, ::testing::Range(0, kShards));

// ---- Colour segmentation with recognition after the layout analysis, given its result: a
// table holding text, page text over it that the overlap removal drops, and a text block apart.

ocr_doc_block* table_with_text(ocr_rect table, ocr_rect text) {
    ocr_doc_block* t = docdouble::loose_block(1, table);
    ocr_doc_area* cell = colortest::make_area(table, t);
    colortest::add_block(cell, 0, text);
    t->areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(1, sizeof(ocr_doc_area*), OCR_MEM_HERE));
    t->areas[0] = cell;
    t->area_count = 1;
    return t;
}

class ColourSegmentationFaults : public ::testing::TestWithParam<int> {};

TEST_P(ColourSegmentationFaults, EachFailingAllocationAnswersNoMemoryOrTheCleanStructure) {
    docdouble::install();
    zuvo_ocr_set_engine_param("UseThread", "");
    zuvo_ocr_set_engine_param("BigCharTh", "");
    zuvo_ocr_set_engine_param("RemoveOverlapTBs", "");
    docdouble::s.read_adds_char = false;
    docdouble::s.reads.reserve(64);
    auto layout = [] {
        double_hold held;
        return docdouble::blocks_only({table_with_text(box(10, 10, 50, 30), box(12, 12, 30, 20)),
                                       docdouble::loose_block(0, box(25, 18, 60, 40)),
                                       docdouble::loose_block(0, box(2, 50, 40, 60))});
    };
    page g(64, 64, 1, 200);
    ocr_document_params p = options(15);
    sweep(GetParam(), [&](ocr_document_structure** out) {
        docdouble::s.reads.clear();
        return segmentcolorrecognition_recognize_analysed(&g.input, &p, layout(), out);
    });
    docdouble::uninstall();
}

INSTANTIATE_TEST_SUITE_P(Shards, ColourSegmentationFaults, ::testing::Range(0, kShards));

// The export on its whole road: the real layout analysis of a drawn 1-bit page (a word of
// strokes and a ruled box), then the steps after it.
class ColourSegmentationRoadFaults : public ::testing::TestWithParam<int> {};

TEST_P(ColourSegmentationRoadFaults, EachFailingAllocationAnswersNoMemoryOrTheCleanStructure) {
    docdouble::install();
    zuvo_ocr_set_engine_param("UseThread", "");
    zuvo_ocr_set_engine_param("BigCharTh", "");
    zuvo_ocr_set_engine_param("RemoveOverlapTBs", "");
    docdouble::s.read_adds_char = false;
    docdouble::s.reads.reserve(64);
    page g(160, 120, 1, 200);
    auto ink = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) g.dib.set(x, y, 1);
    };
    for (int i = 0; i < 3; ++i) {
        const int x = 12 + 14 * i;
        ink(x, 12, x + 1, 23);
        ink(x + 8, 12, x + 9, 23);
        ink(x, 17, x + 9, 18);
    }
    ink(20, 50, 140, 50);
    ink(20, 100, 140, 100);
    ink(20, 50, 20, 100);
    ink(140, 50, 140, 100);
    ocr_document_params p = options(15);
    p.reading_mode = 4;
    sweep(GetParam(), [&](ocr_document_structure** out) {
        docdouble::s.reads.clear();
        return zuvo_ocr_segment_color_recognition(&g.input, &p, out);
    });
    docdouble::uninstall();
}

INSTANTIATE_TEST_SUITE_P(Shards, ColourSegmentationRoadFaults, ::testing::Range(0, kShards));

}  // namespace
