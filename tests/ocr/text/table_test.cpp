// Text of table cells and of figure regions on drawn pages with the real table library, the
// texture pool, and the kept entries.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "O9ipocrcore_table.h"
#include "apitools_table.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "tablefigure_records.h"
#include "test_root.h"
#include "text_fixture.h"
#include "texture.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace texttest {
namespace {


// The real table library behind the cells bridge, as loaded at initialisation.
HMODULE real_tablecore() {
    static HMODULE m =
        LoadLibraryA(plat::unmap_path(testsupport::from_program_folder("libO9iptablecore.so")).c_str());
    return m;
}

template <class T>
T* zeroed(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

class Table : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        saved_ = ocr_globals.tablecore;
        ocr_globals.tablecore = real_tablecore();
        ASSERT_NE(ocr_globals.tablecore, nullptr);
    }
    void TearDown() override {
        plat::module_clear_failures();
        ocr_globals.tablecore = saved_;
        TextTest::TearDown();
    }
    HMODULE saved_ = nullptr;
};

bool nothing_pending() {
    ocr_result none{};
    return zuvo_ocr_result(&none) == 0x20003u;
}

int stop(int32_t, int32_t) { return 0; }

// A table of two cells side by side, ruled with 3-pixel lines: "AB" and "12" (or nothing).
page two_cells(bool text = true) {
    page p(400, 160);
    p.fill(10, 10, 372, 12);
    p.fill(10, 120, 372, 122);
    for (int x : {10, 190, 370}) p.fill(x, 10, x + 2, 122);
    if (text) {
        p.text({"AB"}, 18, 40);
        p.text({"12"}, 198, 40);
    }
    return p;
}

TEST_F(Table, CellsAreReadAsLinesWithTheirBoxesGroupedPerTable) {
    const page p = two_cells();
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_table(p.whole(), options(0, kAll), &info), 0u);
    EXPECT_EQ(info.line_count, 3);
    std::vector<ocr_result_char> chars(info.char_count);
    std::vector<ocr_result_line> lines(info.line_count);
    std::vector<ocr_result_box> boxes(info.box_count);
    ocr_result r{nullptr, 0, chars.data(), info.char_count, lines.data(), info.line_count, boxes.data(), info.box_count};
    ASSERT_EQ(zuvo_ocr_result(&r), 0u);
    chars.resize(r.char_count);
    EXPECT_EQ(codes(chars), (std::vector<uint16_t>{0x41, 0x42, 11, 0x31, 0x32, 0xfffe}));
    EXPECT_EQ(chars[0].box.left, 18);
    EXPECT_GE(chars[3].box.left, 198);  // page coordinates
    EXPECT_LT(chars[3].box.left, 206);
    ASSERT_EQ(r.line_count, 3u);
    EXPECT_EQ(lines[0].chars, &chars[0]);
    EXPECT_EQ(lines[1].chars, &chars[3]);
    EXPECT_GT(lines[1].box.left, 192);  // the second cell, inside its rule
    EXPECT_LE(lines[1].box.left, 198);
    EXPECT_EQ(lines[0].kind, 3);
    EXPECT_TRUE(lines[2].word1 == -1 && lines[2].word2 == -1 && lines[2].chars == nullptr);
    // The table's rules (the shared one between the cells apart), then the cell and table ends.
    std::vector<int> kinds;
    for (uint32_t i = 0; i < r.box_count; ++i) kinds.push_back(boxes[i].kind);
    EXPECT_EQ(kinds, (std::vector<int>{6, 6, 6, 0, 6, 11, 12, -2}));
    EXPECT_EQ(boxes[1].box.top, 120);
}

TEST_F(Table, EmptyCellsStopsAndBridgeFailuresLeaveNothingPending) {
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_table(two_cells(false).whole(), options(0, kAll), &info), 0x30008u);
    EXPECT_TRUE(nothing_pending());
    const page q = two_cells();
    EXPECT_EQ(zuvo_ocr_table(q.whole(), options(0, kAll, &stop), &info), 0u);
    EXPECT_TRUE(nothing_pending());
    // No table on the page; the library without its entry.
    const page blank(400, 160);
    EXPECT_EQ(zuvo_ocr_table(blank.whole(), options(0, kAll), &info), 0x50008u);
    EXPECT_TRUE(nothing_pending());
    plat::module_set_proc_failure("O9iptablecore", "TableMain", true);
    EXPECT_EQ(zuvo_ocr_table(q.whole(), options(0, kAll), &info), 0x20010u);
    EXPECT_TRUE(nothing_pending());
}

// A cell's rules are blanked from each side inwards (white columns before the first one
// passed over); strokes that do not run along most of a side stay.
TEST(CellRules, OnlyLinesAlongTheSidesAreBlanked) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> columns;  // filled column ranges, full height
        int stroke_x;                              // a short stroke (half the height), or -1
        std::vector<int> kept;                     // columns still black afterwards
    } cases[] = {
        {"rule on the edge", {{0, 2}}, -1, {}},
        {"rule after white", {{2, 4}}, -1, {}},
        {"rules on both sides", {{0, 1}, {38, 39}}, 20, {20}},
        {"rule past the limit stays", {{12, 13}}, -1, {12, 13}},
        {"short stroke at the edge stays", {}, 1, {1}},
    };
    for (const Case& c : cases) {
        page p(40, 30);
        for (const auto& r : c.columns) p.fill(r.first, 0, r.second, 29);
        if (c.stroke_x >= 0) p.fill(c.stroke_x, 5, c.stroke_x, 19);
        apitools_blank_cell_rules(p.bits.data(), 40, 30, p.stride, 6);
        std::vector<int> kept;
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 30; ++y)
                if (p.black(x, y)) {
                    kept.push_back(x);
                    break;
                }
        EXPECT_EQ(kept, c.kept) << c.name;
    }
    // Rows likewise: a top rule and a bottom rule go, a character between them stays.
    page p(40, 30);
    p.fill(0, 0, 39, 1);
    p.fill(0, 28, 39, 29);
    p.fill(10, 10, 20, 12);
    apitools_blank_cell_rules(p.bits.data(), 40, 30, p.stride, 6);
    EXPECT_FALSE(p.black(5, 0));
    EXPECT_FALSE(p.black(5, 29));
    EXPECT_TRUE(p.black(15, 11));
}

// A cell whose last byte is shared with the next cell's rule reads none of that rule, and
// its own frame is blanked: an empty framed cell has no text.
TEST_F(Table, ACellReadsNeitherItsFrameNorTheNextRuleInItsLastByte) {
    page p(320, 100);
    p.fill(0, 0, 2, 60);      // the cell's left rule
    p.fill(0, 0, 100, 2);     // its top rule
    p.fill(0, 58, 100, 60);   // its bottom rule
    p.fill(98, 0, 100, 60);   // its right rule
    p.fill(102, 0, 103, 60);  // the next cell's rule, in the cell's last byte (96 to 103)
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_table(p.whole(), options(0, kAll), &info), 0x30008u);
    p.text({"AB"}, 20, 20);
    ASSERT_EQ(zuvo_ocr_table(p.whole(), options(0, kAll), &info), 0u);
    std::vector<ocr_result_char> chars = fetch(info);
    EXPECT_EQ(codes(chars), (std::vector<uint16_t>{0x41, 0x42, 0xfffe}));
    for (const ocr_result_char& c : chars)
        if (c.candidates[0].code == 0x41) {
            EXPECT_GE(c.box.left, 20);  // page pixels
            EXPECT_LT(c.box.left, 30);
            EXPECT_GE(c.box.top, 20);
        }
}

TEST_F(Table, HintRectanglesBlankTheirCellsInACopy) {
    page p = two_cells();
    const std::vector<uint8_t> before = p.bits;
    ocr_image_args a = p.whole();
    ocr_rect hint{194, 14, 368, 118};  // inside the second cell's rules
    a.rects = &hint;
    a.rect_count = 1;
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_table(a, options(0, kAll), &info), 0u);
    EXPECT_EQ(codes(fetch(info)), (std::vector<uint16_t>{0x41, 0x42, 0xfffe}));
    EXPECT_EQ(p.bits, before);
}

TEST_F(Table, ATableWithoutCellsGivesItsEndLineAndClosingBox) {
    ocr_table_entry empty{};
    ocr_result r{};
    ocr_text_info info{};
    ASSERT_EQ(apitools_table_cell_results(&empty, 1, 0, 0, 0, &r, &info, 8, 4), 0);
    ASSERT_EQ(r.line_count, 1u);
    EXPECT_TRUE(r.lines[0].word1 == -1 && r.lines[0].word2 == -1 && r.lines[0].kind == 3);
    ASSERT_EQ(r.box_count, 1u);
    EXPECT_EQ(r.boxes[0].kind, 12);
    EXPECT_EQ(info.line_count, 1);
    EXPECT_EQ(info.box_count, 1);
    ocr_mem_free(r.lines, OCR_MEM_HERE);
    ocr_mem_free(r.boxes, OCR_MEM_HERE);
}

TEST_F(Table, ARegionEndBeyondTheImageIsPulledBack) {
    page p(64, 40);
    ocr_image_args a = p.args(9, 2, 500, 300);
    ocr_rect hint{};
    a.rects = &hint;
    a.rect_count = 1;
    const BYTE* first = nullptr;
    int32_t iw = 0, rw = 0, rh = 0;
    apitools_table_region(&a, &first, &iw, &rw, &rh);
    EXPECT_EQ(OCR_POINT_X(a.end), p.stride * 8 - 1);
    EXPECT_EQ(OCR_POINT_Y(a.end), 39);
    EXPECT_EQ(a.rects, nullptr);
    EXPECT_EQ(a.rect_count, 0);
    EXPECT_EQ(first, p.bits.data() + 2 * p.stride + 1);
    EXPECT_EQ(iw, p.stride * 8);
    EXPECT_EQ(rw, ((p.stride * 8 - 1 + 7) / 8 - 1) * 8);
    EXPECT_EQ(rh, 38);
}

TEST_F(Table, ACellWithoutBoxesAddsCharactersOnly) {
    page p(200, 60);
    p.text({"CD"}, 2, 10);
    ocr_result running{};
    ocr_result_box kept[2] = {{{1, 2, 3, 4}, 4}, {{0, 0, 0, 0}, 12}};
    running.boxes = zeroed<ocr_result_box>(2);
    memcpy(running.boxes, kept, sizeof kept);
    running.box_count = 2;
    ocr_result_box* boxesBefore = running.boxes;
    int32_t firstChar = -1, firstBox = 7;
    uint32_t total = 0;
    BYTE direction = 9;
    ASSERT_EQ(apitools_run_cell_text(p.whole(), options(0, kAll), &running, &firstChar, &firstBox, &total, &direction), 0);
    EXPECT_EQ(firstChar, 0);
    EXPECT_EQ(firstBox, -1);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(running.chars[1].candidates[0].code, 0x44);
    EXPECT_EQ(direction, 0);
    EXPECT_EQ(running.boxes, boxesBefore);
    EXPECT_EQ(running.box_count, 2u);
    ocr_mem_free(running.chars, OCR_MEM_HERE);
    ocr_mem_free(running.boxes, OCR_MEM_HERE);
}

TEST_F(Table, RegroupingListsEachCellsBoxesAfterItsTablesRules) {
    ocr_result r{};
    const ocr_result_box in[] = {{{1, 1, 9, 1}, 4}, {{0, 0, 0, 0}, 12}, {{5, 5, 6, 6}, 4}, {{0, 0, 0, 0}, 11},
                                 {{7, 7, 8, 8}, 5}, {{0, 0, 0, 0}, 11}};
    r.boxes = zeroed<ocr_result_box>(6);
    memcpy(r.boxes, in, sizeof in);
    r.box_count = 6;
    ocr_result_line lines[4] = {};
    lines[0].boxes = reinterpret_cast<ocr_result_box*>(intptr_t(2));
    lines[1].boxes = reinterpret_cast<ocr_result_box*>(intptr_t(-1));
    lines[2].boxes = reinterpret_cast<ocr_result_box*>(intptr_t(4));
    lines[3].word1 = lines[3].word2 = -1;
    r.lines = lines;
    r.line_count = 4;
    ASSERT_EQ(apitools_table_regroup_boxes(&r), 1);
    std::vector<int> kinds;
    for (uint32_t i = 0; i < r.box_count; ++i) kinds.push_back(r.boxes[i].kind);
    EXPECT_EQ(kinds, (std::vector<int>{4, 11, 4, 11, 5, 11, 12, -2}));
    EXPECT_EQ(apitools_line_word(lines[0].boxes), 2);
    EXPECT_EQ(apitools_line_word(lines[1].boxes), -1);
    EXPECT_EQ(apitools_line_word(lines[2].boxes), 4);
    EXPECT_EQ(r.boxes[4].box.left, 7);
    ocr_mem_free(r.boxes, OCR_MEM_HERE);
}

// ---- Figures.
// Bold "AB" (strokes drawn four times over, so that they outlast the erosion above 200 dpi).
void bold_text(page& p, const char* text, int x, int y) {
    for (int d = 0; d <= 3; ++d) p.text({text}, x + d, y, 8);
}

std::string read_figure(const ocr_image_args& a, int flag, ocr_status* status) {
    ocr_text_info info{};
    *status = zuvo_ocr_figure(a, options(0, kAll), &info, flag);
    std::string read;
    if (*status == 0)
        for (uint16_t c : codes(fetch(info)))
            if (c < 128) read += char(c);
    return read;
}

// A square region is taken only when the flag says so; its text comes back in page pixels.
TEST_F(Table, FigureRegionsMustBeElongatedUnlessTheFlagSaysOtherwise) {
    page p(256, 200);
    bold_text(p, "AB", 20, 40);
    ocr_image_args a = p.args(10, 10, 109, 109);
    a.resolution_and_stride = OCR_IMAGE_WORD(200, p.stride);
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_figure(a, options(0, kAll), &info, 0), 0x20003u);
    ASSERT_EQ(zuvo_ocr_figure(a, options(0, kAll), &info, 1), 0u);
    std::vector<ocr_result_char> chars = fetch(info);
    ASSERT_EQ(codes(chars), (std::vector<uint16_t>{0x41, 0x42, 0xfffe}));
    for (const ocr_result_char& c : chars)
        if (c.candidates[0].code == 0x41) {
            EXPECT_EQ(c.box.left, 20);
            EXPECT_EQ(c.box.top, 40);
        }
}

// Up to 200 dpi the strokes are taken as drawn, above they are eroded first: bold text reads
// at 200 dpi and is too faint at 201, thin text too faint at 200. A failing step (the table
// library without its labeller) leaves nothing pending and the pool empty; a start of 0 is
// taken as 1.
TEST_F(Table, FigureWeightResolutionAndStepFailures) {
    page bold(512, 100), thin(512, 100);
    bold_text(bold, "AB", 40, 36);
    thin.text({"AB"}, 40, 36, 8);
    bold_text(bold, "12", 200, 36);
    const struct {
        const page* p;
        int dpi;
        bool labeller;
        ocr_status status;
        const char* read;
    } cases[] = {{&bold, 150, true, 0u, "AB12"},         {&bold, 200, true, 0u, "AB12"},
                 {&thin, 200, true, 0x20000u, ""},       {&bold, 201, false, 0x20003u, ""},
                 {&bold, 200, false, 0x20003u, ""}};
    for (const auto& c : cases) {
        plat::module_set_proc_failure("O9iptablecore", "newlb_xy2_api", !c.labeller);
        std::string read[2];
        for (int start : {0, 1}) {
            ocr_image_args a = c.p->args(start, start, 399, 79);
            a.resolution_and_stride = OCR_IMAGE_WORD(c.dpi, c.p->stride);
            ocr_status st = 0;
            read[start] = read_figure(a, 0, &st);
            EXPECT_EQ(st, c.status) << c.dpi << " from " << start;
            EXPECT_EQ(texture_memory_first_page(), nullptr);
            if (st) EXPECT_TRUE(nothing_pending());
        }
        EXPECT_EQ(read[0], c.read) << c.dpi;
        EXPECT_EQ(read[1], read[0]) << c.dpi;
    }
    plat::module_set_proc_failure("O9iptablecore", "newlb_xy2_api", false);
    ocr_image_args a = bold.args(0, 0, 399, 79);
    a.resolution_and_stride = OCR_IMAGE_WORD(201, bold.stride);
    ocr_status st = 0;
    EXPECT_EQ(read_figure(a, 0, &st), "");
    EXPECT_EQ(st, 0x20000u) << "eroded above 200 dpi";
}

// ---- The texture pool.
TEST_F(Table, PoolPagesHold4096BlocksAndLeaveWhenEmptied) {
    std::vector<void*> blocks;
    for (int i = 0; i < 4097; ++i) blocks.push_back(texture_memory_alloc(1, 8));
    texture_pool_page* first = texture_memory_first_page();
    ASSERT_NE(first, nullptr);
    texture_pool_page* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(texture_memory_last_page(), second);
    EXPECT_EQ(first->count, 4096u);
    EXPECT_EQ(second->count, 1u);
    EXPECT_EQ(second->slots[0], blocks[4096]);
    // A block never registered is freed without touching the pool.
    texture_memory_free(ocr_mem_calloc(1, 8, OCR_MEM_HERE));
    EXPECT_EQ(first->count, 4096u);
    for (int i = 0; i < 4096; ++i) texture_memory_free(blocks[size_t(i)]);
    EXPECT_EQ(texture_memory_first_page(), second);
    EXPECT_EQ(second->previous, nullptr);
    EXPECT_EQ(texture_memory_last_page(), second);
    // A freed slot is reused before a new page is made.
    void* again = texture_memory_alloc(2, 2);
    EXPECT_EQ(second->count, 2u);
    EXPECT_EQ(second->next, nullptr);
    texture_memory_free_all();
    EXPECT_EQ(texture_memory_first_page(), nullptr);
    EXPECT_EQ(texture_memory_last_page(), nullptr);
    (void)again;
    void* fresh = texture_memory_alloc(1, 1);
    ASSERT_NE(texture_memory_first_page(), nullptr);
    EXPECT_EQ(texture_memory_first_page(), texture_memory_last_page());
    EXPECT_EQ(texture_memory_first_page()->slots[0], fresh);
    texture_memory_free(fresh);
    EXPECT_EQ(texture_memory_first_page(), nullptr);
    EXPECT_EQ(texture_memory_alloc(SIZE_MAX / 2, 4), nullptr);
}

TEST_F(Table, ComponentsSortByBoxThenWorkValue) {
    std::vector<texture_component> c = {{1, 5, 0, 9, 9, 0, 0}, {2, 1, 3, 4, 4, 0, 2}, {3, 1, 3, 4, 4, 0, 1},
                                        {4, 1, 2, 8, 8, 0, 0}, {5, 1, 3, 3, 9, 0, 0}};
    qsort(c.data(), c.size(), sizeof c[0], texture_compare_components);
    std::vector<int> labels;
    for (const auto& x : c) labels.push_back(x.label);
    EXPECT_EQ(labels, (std::vector<int>{4, 5, 3, 2, 1}));
}

TEST_F(Table, PbmFilesHoldTheHeaderAndTheRows) {
    char dir[] = "/tmp/pbmXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/out.pbm";
    const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55};
    ASSERT_EQ(texture_write_pbm(path.c_str(), rows, 12, 2), 0);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    const std::string want = std::string("P4\n12 2\n") + std::string(reinterpret_cast<const char*>(rows), 4);
    EXPECT_EQ(std::string(buf, n), want);
    EXPECT_EQ(texture_write_pbm((std::string(dir) + "/missing/x.pbm").c_str(), rows, 12, 2), -1);
    unlink(path.c_str());
    rmdir(dir);
}

// ---- Kept entries.
TEST_F(Table, KeptEntriesDoNothing) {
    EXPECT_EQ(zuvo_ocr_extract_cc(1, 2, 3, 4, 5, 6, 7, 8, 9), 0u);
    EXPECT_EQ(zuvo_ocr_extract_cc(~0u, 0, ~0u, 0, ~0u, 0, ~0u, 0, ~0u), 0u);
    EXPECT_EQ(zuvo_ocr_learn(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13), 0u);
    EXPECT_EQ(zuvo_ocr_learn(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ~0u), 0u);
}

}  // namespace
}  // namespace texttest
