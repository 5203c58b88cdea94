// Tables and figures of a colour area: the component floor, the figure minimum, the
// classification of candidates by table mode and the table blocks of the bridge's tables.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "color_alloc.h"
#include "doc_tablefigure_color.h"
#include "memcorewrapper.h"
#include "tablecore_fake.h"
#include "globaldata.h"
#include "test_root.h"
#include "win32/module.h"

// The engine's table handle, as the spine keeps it.
namespace {
HMODULE table_module = nullptr;
}
// Looks the name up anew at each call instead of caching it, so swapping the module takes effect
// at once. Without a module or a name the answer is null, which callers must treat as a missing
// function.
FARPROC globaldata_table_entry(const char* name) {
    if (!table_module || !name) return nullptr;
    return GetProcAddress(table_module, name);
}
// Only exchanges the handle and never loads or frees a library. The caller gets the previous
// handle back so that it can restore it.
HMODULE globaldata_set_table_module(HMODULE module) {
    HMODULE previous = table_module;
    table_module = module;
    return previous;
}

namespace {

// The corners are inclusive: box(4, 1) runs from x 10 to 13 on row 20.
ocr_cc_rect box(int w, int h) { return ocr_cc_rect{1, 10, 20, uint16_t(10 + w - 1), uint16_t(20 + h - 1), 0, 0}; }

// The scripted bridge: answers a status and, on 0, one table with two lines, one cell area,
// the end marker and one cell record, all owned by the test.
struct scripted {
    // A nonzero status is returned by s_extract before it touches its outputs.
    int status = 0;
    int tables = 1;
    int extract_calls = 0, new_table_calls = 0, patch_calls = 0, free_calls = 0;
    int new_table_result = 1;
    int new_table_x = -1, new_table_y = -1;
    GRIDINFO* last_grid = nullptr;
    ocr_point start = 0, end = 0;
    int region_width = 0, rows = 0;
    ocr_doc_rule h{}, v{};
    ocr_doc_area cell{}, marker{};
    ocr_doc_cell record{};
    ocr_rect hint{};
    ocr_doc_rule* hl[1] = {&h};
    ocr_doc_rule* vl[1] = {&v};
    ocr_doc_area* cells[2] = {&cell, &marker};
    ocr_doc_cell* records[1] = {&record};
    // The arrays point at members of this very object. After S = scripted{} they still hold
    // addresses inside the temporary, so arm() must follow that assignment. It must also run
    // before each sweep pass, because the tested code moves the records in place and sets their
    // owners, and a second pass would otherwise start from shifted coordinates.
    void arm() {
        hl[0] = &h;
        vl[0] = &v;
        cells[0] = &cell;
        cells[1] = &marker;
        records[0] = &record;
        h = ocr_doc_rule{};
        h.x1 = 0, h.y1 = 0, h.x2 = 50, h.y2 = 1;
        v = ocr_doc_rule{};
        v.x1 = 0, v.y1 = 0, v.x2 = 1, v.y2 = 40;
        hint = ocr_rect{2, 3, 4, 5};
        cell = ocr_doc_area{};
        cell.rect = ocr_rect{1, 1, 20, 20};
        cell.hints = &hint;
        cell.hint_count = 1;
        marker = ocr_doc_area{};
        marker.attribute = OCR_CELL_END_MARKER;
        record = ocr_doc_cell{};
        record.x1 = 1, record.y1 = 1, record.x2 = 20, record.y2 = 20;
    }
};
scripted S;

int s_extract(const void*, const BYTE*, int, int rows, int region_width, int, const BYTE*, int, int, int,
              ocr_cell_table* out, tbl_image* image, ocr_point start, ocr_point end, int, int, GRIDINFO* grid) {
    ++S.extract_calls;
    // Keeps the arguments of the latest call only, for the tests to inspect afterwards.
    S.start = start, S.end = end, S.region_width = region_width, S.rows = rows, S.last_grid = grid;
    if (S.status) return S.status;
    if (!S.tables) return 0;
    // Allocated with the counted allocator, so a sweep can refuse it and a forgotten release shows
    // up.
    out->entries = static_cast<ocr_cell_table_entry*>(ocr_mem_calloc(1, sizeof(ocr_cell_table_entry), OCR_MEM_HERE));
    if (!out->entries) return 1;
    out->entry_count = 1;
    ocr_cell_table_entry& e = out->entries[0];
    // The table's box is (0, 0) to (50, 40). The entry lists records that are members of S, not
    // heap blocks, so whoever releases the table must not free them.
    e = ocr_cell_table_entry{0, 0, 50, 40, 0, S.cells, 2, S.hl, 1, S.vl, 1, S.records, 1, nullptr};
    image->pixels = static_cast<BYTE*>(ocr_mem_calloc(6, 1, OCR_MEM_HERE));
    if (!image->pixels) {
        // When the second allocation is refused, the first is undone and the table zeroed, so a
        // status of 1 leaves the caller nothing to release.
        ocr_mem_free(out->entries, OCR_MEM_HERE);
        *out = ocr_cell_table{};
        return 1;
    }
    // Six bytes, 1 to 6, in two rows of three. The last byte lets a test check that the whole
    // image reached the block's frame.
    for (int i = 0; i < 6; ++i) image->pixels[i] = BYTE(i + 1);
    image->row_bytes = 3;
    image->rows = 2;
    return 0;
}
// Receives the table by value and keeps nothing of it, so releasing the table stays with the
// caller whether this answers 1 or 0.
int s_new_table(ocr_doc_area*, GRIDINFO*, const BYTE*, int, int, int x, int y, ocr_cell_table) {
    ++S.new_table_calls;
    S.new_table_x = x, S.new_table_y = y;
    return S.new_table_result;
}
void s_free(ocr_cell_table* t) {
    ++S.free_calls;
    // Frees only the entry array, since the lines, areas and cells it lists live in S.
    ocr_mem_free(t->entries, OCR_MEM_HERE);
    *t = ocr_cell_table{};
}
int s_patch(tbl_patch_list*, const BYTE*, int, int, int, int) { return ++S.patch_calls, 1; }

const ocr_color_table_bridge kScripted{s_extract, s_new_table, s_free, s_patch, nullptr};

// Binds the scripted bridge and a table library (or none) for one test.
struct bound {
    HMODULE module = nullptr;
    HMODULE previous = nullptr;
    ocr_color_table_bridge before{};
    explicit bound(const char* library) {
        // A fresh script for each test, and arm() directly after it, because the copied arrays do
        // not yet point into S.
        S = scripted{};
        S.arm();
        before = ocr_set_color_table_bridge(&kScripted);
        if (library) module = LoadLibraryA(testsupport::from_program_folder(library).c_str());
        previous = globaldata_set_table_module(module);
    }
    ~bound() {
        // The old handle goes back before the library is unloaded, so no lookup can reach a module
        // that is gone.
        globaldata_set_table_module(previous);
        if (module) FreeLibrary(module);
        ocr_set_color_table_bridge(&before);
    }
};

// Frees the blocks, their pointer arrays and frames, but not the rules, areas and cells they list,
// which belong to S. The area is left empty, so a sweep can use it again for its next pass.
void free_blocks(ocr_doc_area& area) {
    for (uint32_t i = 0; i < area.block_count; ++i) {
        ocr_doc_block* b = area.blocks[i];
        ocr_mem_free(b->rules, OCR_MEM_HERE);
        ocr_mem_free(b->areas, OCR_MEM_HERE);
        ocr_mem_free(b->cells, OCR_MEM_HERE);
        if (b->frame) ocr_mem_free(b->frame->buffer1, OCR_MEM_HERE);
        ocr_mem_free(b->frame, OCR_MEM_HERE);
        ocr_mem_free(b, OCR_MEM_HERE);
    }
    ocr_mem_free(area.blocks, OCR_MEM_HERE);
    area.blocks = nullptr;
    area.block_count = 0;
}

struct page {
    // 64 bytes by 400 rows make a bit image of 512 x 400 pixels. The images member below points
    // into this vector, so it has to be declared after it, and a copied page would still point at
    // the original's bits.
    std::vector<BYTE> bits = std::vector<BYTE>(64 * 400, 0);
    ocr_color_table_images images{bits.data(), 64, 400, 300, nullptr, 0, 0, 0};
    // The area's origin on the page is (16, 24). Results found in the image are moved by it.
    ocr_color_table_context context{nullptr, 16, 24};
};

}  // namespace

TEST(ColourTableFigure, ComponentFloorKeepsOnlyLargerComponents) {
    struct {
        std::vector<ocr_cc_rect> in;
        int status, kept;
    } cases[] = {
        {{box(3, 3)}, 8, 0},
        {{box(4, 1)}, 0, 1},
        {{box(1, 4), box(3, 3), box(2, 1)}, 0, 1},
        {{box(3, 3), box(4, 1), box(2, 2), box(1, 5)}, 0, 2},
    };
    const long live = colortest::live_blocks();
    for (auto& c : cases) {
        ocr_cc_rect* out = nullptr;
        int n = -1, floor = 0;
        // A component stays when its longer side exceeds the floor of 3: box(1, 4) is kept and
        // box(3, 3) is not. When none is left the status is 8, yet the floor is still reported.
        EXPECT_EQ(doc_tablefigure_color_select(c.in.data(), int(c.in.size()), &out, &n, &floor), c.status);
        EXPECT_EQ(floor, 3);
        EXPECT_EQ(n, c.kept);
        for (int i = 0; i < n; ++i) EXPECT_GT(std::max(out[i].x2 - out[i].x1, out[i].y2 - out[i].y1) + 1, 3);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    // Kept in order.
    std::vector<ocr_cc_rect> in{box(3, 3), box(4, 1), box(2, 2), box(1, 5)};
    ocr_cc_rect* out = nullptr;
    int n = 0;
    // The floor output is optional and may be null.
    ASSERT_EQ(doc_tablefigure_color_select(in.data(), 4, &out, &n, nullptr), 0);
    // 13 is the right edge of box(4, 1), 10 + 4 - 1, and 24 the bottom of box(1, 5), 20 + 5 - 1.
    // The two survivors keep their input order.
    EXPECT_EQ(out[0].x2, 13);
    EXPECT_EQ(out[1].y2, 24);
    ocr_mem_free(out, OCR_MEM_HERE);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(ColourTableFigure, ManyComponentsRaiseTheFloor) {
    struct {
        int count, size, floor, status;
    } cases[] = {{70000, 12, 10, 8}, {65535, 12, 3, 0}, {70000, 2, 3, 8}, {66000, 6, 6, 8}};
    // Up to 65535 survivors the floor stays at 3. Above that it rises, but not past 10: 70000
    // components of size 12 still pass a floor of 10, and the call fails with 8. For 66000 of size
    // 6 the floor stops at 6, where none is left, also 8. With size 2 nothing passes the first
    // floor, so it is never raised.
    const long live = colortest::live_blocks();
    for (auto& c : cases) {
        std::vector<ocr_cc_rect> in(size_t(c.count), box(c.size, 1));
        ocr_cc_rect* out = nullptr;
        int n = 0, floor = 0;
        EXPECT_EQ(doc_tablefigure_color_select(in.data(), c.count, &out, &n, &floor), c.status) << c.count;
        EXPECT_EQ(floor, c.floor) << c.count << " of " << c.size;
        EXPECT_EQ(out == nullptr, c.status != 0);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(ColourTableFigure, FigureMinimumFollowsTheResolution) {
    // Three tenths of the resolution, but at least 120: 600 gives 180, while 200 would give 60 and
    // is raised to 120.
    const int cases[][2] = {{200, 120}, {300, 120}, {400, 120}, {600, 180}, {800, 240}};
    for (auto& c : cases) EXPECT_EQ(doc_tablefigure_color_figure_minimum(c[0]), c[1]) << c[0];
}

TEST(ColourTableFigure, ModeTwoMakesNoTableAndKeepsLargeCandidatesAsFigures) {
    bound b(nullptr);
    page p;
    ocr_doc_area area{};
    // Both sides must reach 120 pixels. The first candidate is exactly 120 x 120 and the third 191
    // x 120. The second is 301 tall but just 119 wide, so it is dropped.
    const ocr_color_candidate cands[] = {{0, 0, 119, 119, 7}, {0, 0, 118, 300, 0}, {10, 10, 200, 129, 0}};
    ocr_color_class_lists lists{};
    int tables = -1;
    ASSERT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 3, OCR_COLOR_TABLES_NONE, &area, nullptr,
                                             nullptr, nullptr, &lists, &tables),
              0);
    EXPECT_EQ(S.extract_calls, 0);
    EXPECT_EQ(area.block_count, 0u);
    EXPECT_EQ(tables, 0);
    EXPECT_EQ(lists.count[0], 0);
    ASSERT_EQ(lists.count[2], 2);  // the 119-wide one is no figure
    // The candidate's word travels with it into the figure list.
    EXPECT_EQ(lists.items[2][0].word, 7u);
    EXPECT_EQ(lists.items[2][1].x1, 10);
    EXPECT_EQ(lists.kind[2], 2);
    doc_tablefigure_color_free_lists(&lists);
}

TEST(ColourTableFigure, FirstEngineTablesBecomeTableBlocksInPagePixels) {
    bound b(nullptr);
    page p;
    ocr_doc_area area{};
    const long live = colortest::live_blocks();
    const ocr_color_candidate cands[] = {{13, 5, 700, 500, 0}, {0, 0, 200, 200, 0}};
    S.tables = 1;
    ocr_color_class_lists lists{};
    int tables = 0;
    // The count is 1, so only the first candidate is offered.
    ASSERT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 1, OCR_COLOR_TABLES_FIRST, &area,
                                             nullptr, nullptr, nullptr, &lists, &tables),
              0);
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(lists.count[0], 1);
    EXPECT_EQ(S.last_grid, nullptr);
    // Clipped to the image, x in whole bytes.
    EXPECT_EQ(S.start, OCR_POINT(13, 5));
    // The candidate asks for (700, 500), and the image ends at column 511 and row 399.
    EXPECT_EQ(S.end, OCR_POINT(511, 399));
    // Column 13 lies in byte 13 / 8 = 1, which starts at column 8, so 512 - 8 = 504 columns
    // remain. Rows need no rounding: 400 - 5 = 395.
    EXPECT_EQ(S.region_width, 504);  // from byte 1 to the last column
    EXPECT_EQ(S.rows, 395);
    // The cell table is released once the block has taken over its records.
    EXPECT_EQ(S.free_calls, 1);
    // The bridge answers from the corner of the bits it got, byte 13 / 8 of row 5 of the
    // area's image: every record lands at the area's origin (16, 24) plus (8, 5).
    ASSERT_EQ(area.block_count, 1u);
    const ocr_doc_block* blk = area.blocks[0];
    EXPECT_EQ(blk->area, &area);
    EXPECT_EQ(blk->kind, 1);
    EXPECT_EQ(blk->direction, 2);
    // 16 + 8 = 24 across and 24 + 5 = 29 down. The far corner follows from the table's size: 24 +
    // 50 = 74 and 29 + 40 = 69.
    EXPECT_EQ(blk->rect.left, 24);
    EXPECT_EQ(blk->rect.top, 29);
    EXPECT_EQ(blk->rect.right, 74);
    EXPECT_EQ(blk->rect.bottom, 69);
    ASSERT_EQ(blk->rule_count, 2u);
    // The block's single rule list holds the horizontal lines first, then the vertical ones.
    EXPECT_EQ(blk->rules[0], &S.h);
    EXPECT_EQ(blk->rules[1], &S.v);
    EXPECT_EQ(S.h.block, blk);
    EXPECT_EQ(S.h.x1, 24);
    EXPECT_EQ(S.h.x2, 74);
    EXPECT_EQ(S.h.y1, 29);
    EXPECT_EQ(S.v.y2, 69);
    ASSERT_EQ(blk->area_count, 2u);
    EXPECT_EQ(S.cell.owner, blk);
    EXPECT_EQ(S.cell.rect.left, 25);
    EXPECT_EQ(S.cell.rect.top, 30);
    // An area's hints move with it: top 3 + 29 = 32.
    EXPECT_EQ(S.hint.top, 32);
    EXPECT_EQ(S.marker.owner, blk);
    EXPECT_EQ(S.marker.rect.left, 0);  // the end marker is not moved
    ASSERT_EQ(blk->cell_count, 1u);
    EXPECT_EQ(S.record.block, blk);
    EXPECT_EQ(S.record.x2, 44);
    EXPECT_EQ(S.record.y1, 30);
    ASSERT_NE(blk->frame, nullptr);
    // The image's row bytes and row count end up in word0 and word1, and its pixels in buffer1.
    EXPECT_EQ(blk->frame->word0, 3u);
    EXPECT_EQ(blk->frame->word1, 2u);
    EXPECT_EQ(static_cast<BYTE*>(blk->frame->buffer1)[5], 6);
    doc_tablefigure_color_free_lists(&lists);
    free_blocks(area);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(ColourTableFigure, EveryRefusedAllocationGivesOneAndLeavesNothing) {
    bound b(nullptr);
    page p;
    ocr_doc_area area{};
    int status = 0;
    long leak = -1;
    const long runs = colortest::memory_sweep(
        [&] { S.arm(); },
        [&] {
            int n = 0;
            status = gettableframe_color_extract(&p.context, &p.images, OCR_POINT(0, 0), OCR_POINT(99, 99), &n, &area,
                                                 nullptr, OCR_COLOR_TABLES_FIRST);
            // A failed call must not have claimed anything: no block in the area, and the records
            // without an owner.
            if (status) {
                EXPECT_EQ(status, 1);
                EXPECT_EQ(area.block_count, 0u);
                EXPECT_EQ(S.h.block, nullptr) << "records stay with the cell table";
            }
        },
        [&] { free_blocks(area); }, &leak);
    EXPECT_GT(runs, 3);
    EXPECT_EQ(leak, -1);
    // The sweep goes on until a run has no allocation refused, and that last run must succeed.
    EXPECT_EQ(status, 0);
}

TEST(ColourTableFigure, BridgeStatusesThreeAndEightAreAcceptedOthersEndTheRun) {
    const int cases[][2] = {{3, 0}, {8, 0}, {1, 1}, {2, 2}, {int(OCR_STATUS_MISSING_LIBRARY), 0x20010}};
    for (auto& c : cases) {
        // Bound inside the loop, so each case starts from a fresh script. The status has to be set
        // after this, since the constructor resets S.
        bound b(nullptr);
        page p;
        ocr_doc_area area{};
        S.status = c[0];
        const ocr_color_candidate cands[] = {{0, 0, 150, 150, 0}};
        ocr_color_class_lists lists{};
        int tables = -1;
        EXPECT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 1, OCR_COLOR_TABLES_FIRST, &area,
                                                 nullptr, nullptr, nullptr, &lists, &tables),
                  c[1]);
        EXPECT_EQ(area.block_count, 0u);
        if (!c[1]) {
            // Statuses 3 and 8 count as "no table here". The candidate is 151 x 151, over the
            // minimum of 120, and so becomes a figure.
            EXPECT_EQ(lists.count[2], 1) << "no table found: a figure";
        }
        doc_tablefigure_color_free_lists(&lists);
    }
}

TEST(ColourTableFigure, PlaceholderBridgeAnswersAsForAMissingTableLibrary) {
    // Passing null puts the placeholder in place. The returned bridge is kept and set again at the
    // end, because the bridge is shared by all tests.
    const ocr_color_table_bridge before = ocr_set_color_table_bridge(nullptr);
    page p;
    ocr_doc_area area{};
    int n = -1;
    EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(0, 0), OCR_POINT(99, 99), &n, &area,
                                          nullptr, OCR_COLOR_TABLES_FIRST),
              0x20010);
    // The table count is set to 0 even though the call fails.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(area.block_count, 0u);
    ocr_segment_result r{};
    r.cells = static_cast<ocr_segment_cell*>(ocr_mem_calloc(2, sizeof(ocr_segment_cell), OCR_MEM_HERE));
    r.cell_count = 2;
    // Counted after the cells were allocated, so releasing them must lower the number by one.
    const long live = colortest::live_blocks();
    ocr_color_table_bridge_get().free_segment_result(&r);
    EXPECT_EQ(colortest::live_blocks(), live - 1);
    EXPECT_EQ(r.cells, nullptr);
    EXPECT_EQ(r.cell_count, 0);
    ocr_set_color_table_bridge(&before);
}

TEST(ColourTableFigure, NewerEngineLooksFreeGridUpAtEachCall) {
    page p;
    ocr_doc_area area{};
    int n = -1;
    // The first round has no library at all, the second one that lacks the grid's free function.
    // Both must be refused before the extraction starts, or a grid could be made that nobody can
    // give back.
    for (const char* library : {static_cast<const char*>(nullptr), FAKE_TABLECORE_NOGRID_FILE}) {
        bound b(library);
        if (library) {
            ASSERT_NE(b.module, nullptr);
        }
        EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(0, 0), OCR_POINT(99, 99), &n, &area,
                                              nullptr, OCR_COLOR_TABLES_NEWER),
                  0x20010);
        EXPECT_EQ(S.extract_calls, 0);
    }
    bound b(FAKE_TABLECORE_FILE);
    ASSERT_NE(b.module, nullptr);
    auto state = reinterpret_cast<fake_table_state_fn>(reinterpret_cast<void*>(GetProcAddress(b.module, "fake_table_state")));
    // The counters start from zero, so the 1 and 2 expected below are the grids of this test's two
    // calls.
    reinterpret_cast<fake_table_reset_fn>(reinterpret_cast<void*>(GetProcAddress(b.module, "fake_table_reset")))();
    tbl_patch_list patches{};
    EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(13, 5), OCR_POINT(99, 99), &n, &area,
                                          &patches, OCR_COLOR_TABLES_NEWER),
              0);
    EXPECT_NE(S.last_grid, nullptr);
    EXPECT_EQ(S.new_table_calls, 1);
    // The grid and the cells are placed at the area's origin plus the corner of the bits.
    EXPECT_EQ(S.new_table_x, 16 + 8);
    EXPECT_EQ(S.new_table_y, 24 + 5);
    EXPECT_EQ(state()->grid_free_calls, 1);
    // A patch list was passed in this call; the next one passes null.
    EXPECT_EQ(S.patch_calls, 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(area.block_count, 0u);  // the conversion builds the blocks
    // A failed conversion releases the result and gives 1; the grid is still given back.
    S.new_table_result = 0;
    EXPECT_EQ(gettableframe_color_extract(&p.context, &p.images, OCR_POINT(0, 0), OCR_POINT(99, 99), &n, &area,
                                          nullptr, OCR_COLOR_TABLES_NEWER),
              1);
    // The counts are totals of both calls: each gave back one grid and released its cell table
    // once, whether the conversion worked or not.
    EXPECT_EQ(state()->grid_free_calls, 2);
    EXPECT_EQ(S.free_calls, 2);
}

TEST(ColourTableFigure, StopBeforeACandidateEndsWithSuccess) {
    bound b(nullptr);
    page p;
    ocr_doc_area area{};
    const ocr_color_candidate cands[] = {{0, 0, 150, 150, 0}};
    ocr_color_class_lists lists{};
    int tables = -1;
    // The stop callback answers 1 at once. The result is still 0, and the 151 x 151 candidate is
    // not even listed as a figure, so an empty list with status 0 does not prove that there was
    // nothing to find.
    EXPECT_EQ(doc_tablefigure_color_classify(&p.context, &p.images, cands, 1, OCR_COLOR_TABLES_FIRST, &area, nullptr,
                                             [](void*) { return 1; }, nullptr, &lists, &tables),
              0);
    EXPECT_EQ(S.extract_calls, 0);
    EXPECT_EQ(lists.count[2], 0);
}

TEST(ColourTableFigure, ByteImageCopiesOrIsEmpty) {
    const BYTE bytes[6] = {1, 2, 3, 4, 5, 6};
    ocr_doc_extra* f = gettableframe_color_new_byte_image(bytes, 3, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->word0, 3u);
    EXPECT_EQ(f->word1, 2u);
    // The bytes are copied, so the caller's buffer may go away afterwards.
    EXPECT_EQ(memcmp(f->buffer1, bytes, 6), 0);
    ocr_mem_free(f->buffer1, OCR_MEM_HERE);
    ocr_mem_free(f, OCR_MEM_HERE);
    f = gettableframe_color_new_byte_image(bytes, 0, 2);
    ASSERT_NE(f, nullptr);
    // An empty image is still a record, with both sizes 0 and no buffer; the two rows asked for
    // are not kept. A null return is therefore not how emptiness is reported.
    EXPECT_EQ(f->word0 | f->word1, 0u);
    EXPECT_EQ(f->buffer1, nullptr);
    ocr_mem_free(f, OCR_MEM_HERE);
}

// ---- the detection of an area, with a double of the layout analysis's steps

namespace {

// Stands in for the three layout steps: the first fields record what the detection passes in,
// while candidates, items and objects_status script what comes back.
struct layout_double {
    int histogram_calls = 0, discretion_calls = 0, object_calls = 0;
    int merged_count = 0, char_size = 0, option = 0, largest_mean = 0;
    int figures_in = 0, rules_in = 0, thin_in = 0, width = 0, height = 0;
    std::vector<ocr_color_candidate> candidates;
    std::vector<ocr_color_layout_item> items;
    int objects_status = 0;
};
layout_double L;

// Hands over a 31-entry histogram that the detection has to free. All boxes are put in the last
// entry, so the largest mean size is 30.
int d_histogram(const ocr_cc_rect*, int count, uint16_t** histogram, int* largest, int* peak) {
    ++L.histogram_calls;
    L.merged_count = count;
    *histogram = static_cast<uint16_t*>(ocr_mem_calloc(31, sizeof(uint16_t), OCR_MEM_HERE));
    if (!*histogram) return 1;
    (*histogram)[30] = uint16_t(count);  // every box of mean size 30: below 40
    *largest = 30;
    *peak = count;
    return 0;
}
int d_discretion(ocr_cc_rect*, int largest_mean, int, int char_size, int option, ocr_color_candidate** out,
                 ocr_color_rule_pair* rules) {
    ++L.discretion_calls;
    L.largest_mean = largest_mean, L.char_size = char_size, L.option = option;
    // At least one record is allocated even for an empty list, so a null pointer can only mean
    // that memory was refused.
    const int n = int(L.candidates.size());
    *out = static_cast<ocr_color_candidate*>(ocr_mem_calloc(size_t(n ? n : 1), sizeof(ocr_color_candidate), OCR_MEM_HERE));
    rules->boxes = static_cast<ocr_color_candidate*>(ocr_mem_calloc(1, sizeof(ocr_color_candidate), OCR_MEM_HERE));
    // The return value is a count, not a status, so 0 alone does not tell failure from an empty
    // result. Whichever of the two arrays was obtained is left for the detection to free.
    if (!*out || !rules->boxes) return 0;  // the layout step's own answer on memory failure
    for (int i = 0; i < n; ++i) (*out)[i] = L.candidates[size_t(i)];
    rules->boxes[0] = ocr_color_candidate{5, 300, 250, 302, 4};
    rules->count = 1;
    return n;
}
int d_objects(const ocr_color_class_lists* lists, const ocr_color_rule_pair* rules, const ocr_cc_rect*,
              int thin_count, int width, int height, ocr_color_layout_item** items, int* count) {
    ++L.object_calls;
    L.figures_in = lists->count[2], L.rules_in = rules->count, L.thin_in = thin_count;
    L.width = width, L.height = height;
    // Returned before anything is allocated, so the detection gets no item list to release.
    if (L.objects_status) return L.objects_status;
    const size_t n = L.items.size();
    *items = static_cast<ocr_color_layout_item*>(ocr_mem_calloc(n ? n : 1, sizeof(ocr_color_layout_item), OCR_MEM_HERE));
    if (!*items) return 1;
    for (size_t i = 0; i < n; ++i) (*items)[i] = L.items[i];
    *count = int(n);
    return 0;
}

const ocr_color_layout_steps kLayoutDouble{d_histogram, d_discretion, d_objects};

struct layout_bound {
    ocr_color_layout_steps before{};
    layout_bound() {
        L = layout_double{};
        // The first candidate is 200 x 200, the second 100 x 100: one on each side of the figure
        // minimum of 120.
        L.candidates = {{20, 20, 219, 219, 0}, {300, 20, 399, 119, 1}};
        // The first number is the list an item belongs to. Lists 2 and 4 are there to show that
        // they give no block, and the two items of list 3 differ in their second number, 64 and
        // 32, which decides between kinds 4 and 5.
        L.items = {{1, 2, 20, 20, 219, 219}, {2, 1, 1, 1, 9, 9},       {3, 64, 5, 300, 250, 302},
                   {3, 32, 400, 5, 402, 200}, {4, 3, 1, 1, 9, 9},       {5, 0, 0, 0, 0, 0}};
        before = doc_tablefigure_color_set_layout_steps(&kLayoutDouble);
    }
    ~layout_bound() { doc_tablefigure_color_set_layout_steps(&before); }
};

// Twenty character-sized components, a long thin rule and two large boxes.
std::vector<ocr_cc_rect> area_components() {
    std::vector<ocr_cc_rect> c;
    // Two rows of ten boxes, each 20 x 20 pixels, with gaps of 10 between them.
    for (int i = 0; i < 20; ++i) {
        const uint16_t x = uint16_t(20 + (i % 10) * 30), y = uint16_t(20 + (i / 10) * 30);
        c.push_back(ocr_cc_rect{uint16_t(i + 1), x, y, uint16_t(x + 19), uint16_t(y + 19), 0, 0});
    }
    // 396 pixels wide and 2 high.
    c.push_back(ocr_cc_rect{21, 5, 300, 400, 301, 0, 0});  // rule-like: wide and thin
    return c;
}

}  // namespace

TEST(ColourTableFigure, DetectionTurnsTheLayoutListsIntoBlocks) {
    bound b(nullptr);
    layout_bound l;
    page p;
    const std::vector<ocr_cc_rect> comps = area_components();
    ocr_doc_area area{};
    int stopped = -1;
    ASSERT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0x12345,
                                           nullptr, nullptr, &stopped, &area, nullptr, OCR_COLOR_TABLES_NONE),
              0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(S.extract_calls, 0);  // mode 2: no table extraction
    // Twenty of the 21 components reach the histogram step.
    EXPECT_EQ(L.merged_count, 20);  // the rule went to the thin list before the merge
    EXPECT_EQ(L.thin_in, 1);
    EXPECT_EQ(L.char_size, 40);     // a mean size of 40 or less is taken as 40
    EXPECT_EQ(L.largest_mean, 30);
    // 0x12345 needs 17 bits, and the top one is cut off.
    EXPECT_EQ(L.option, 0x2345);    // the 16-bit area option word
    EXPECT_EQ(L.figures_in, 1);     // 200 x 200 is a figure, 100 x 100 is not
    EXPECT_EQ(L.rules_in, 1);
    EXPECT_EQ(L.width, 512);
    EXPECT_EQ(L.height, 400);
    // lists 1, 3 and 5 become blocks of kinds 2, 4 / 5 and 4, moved by the origin (16, 24)
    ASSERT_EQ(area.block_count, 4u);
    const int kinds[] = {2, 4, 5, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(area.blocks[i]->kind, kinds[i]) << i;
        EXPECT_EQ(area.blocks[i]->direction, 0xFF) << i;
        EXPECT_EQ(area.blocks[i]->area, &area) << i;
    }
    // Item edges plus the origin: 20 + 16 = 36 here, 219 + 24 = 243 and 300 + 24 = 324 below.
    EXPECT_EQ(area.blocks[0]->rect.left, 36);
    EXPECT_EQ(area.blocks[0]->rect.bottom, 243);
    EXPECT_EQ(area.blocks[1]->rect.top, 324);
    EXPECT_EQ(area.blocks[3]->rect.right, 0);  // an empty box stays empty
    free_blocks(area);
}

TEST(ColourTableFigure, DetectionStopsOrFailsCleanly) {
    bound b(nullptr);
    page p;
    const std::vector<ocr_cc_rect> comps = area_components();
    {  // a stop at the first check: nothing asked of the layout steps, nothing added
        layout_bound l;
        ocr_doc_area area{};
        int stopped = 0;
        // Stopping is not an error: the status is 0 and only the stopped flag tells the caller
        // that the area was not analysed.
        EXPECT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0,
                                               [](void*) { return 1; }, nullptr, &stopped, &area, nullptr,
                                               OCR_COLOR_TABLES_FIRST),
                  0);
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(L.histogram_calls, 0);
        EXPECT_EQ(area.block_count, 0u);
    }
    {  // unbound layout steps
        const ocr_color_layout_steps before = doc_tablefigure_color_set_layout_steps(nullptr);
        ocr_doc_area area{};
        int stopped = 0;
        // Without layout steps the detection answers 14, and the steps saved above are put back
        // afterwards.
        EXPECT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0, nullptr,
                                               nullptr, &stopped, &area, nullptr, OCR_COLOR_TABLES_NONE),
                  14);
        doc_tablefigure_color_set_layout_steps(&before);
    }
    {  // no component above the floor; the object builder's failure ends the detection
        layout_bound l;
        const ocr_cc_rect small[] = {box(3, 3), box(2, 1)};
        ocr_doc_area area{};
        int stopped = 0;
        EXPECT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, small, 2, 0, nullptr, nullptr, &stopped, &area,
                                               nullptr, OCR_COLOR_TABLES_NONE),
                  8);
        // An unusual value, to show that the object builder's status is passed on unchanged.
        L.objects_status = 0x7001;
        EXPECT_EQ(doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0, nullptr,
                                               nullptr, &stopped, &area, nullptr, OCR_COLOR_TABLES_NONE),
                  0x7001);
        EXPECT_EQ(area.block_count, 0u);
    }
}

TEST(ColourTableFigure, DetectionGivesOneOnEveryRefusedAllocationAndKeepsNothingOwned) {
    bound b(nullptr);
    layout_bound l;
    page p;
    const std::vector<ocr_cc_rect> comps = area_components();
    ocr_doc_area area{};
    int status = 0;
    long leak = -1;
    const long runs = colortest::memory_sweep(
        [&] { S.arm(); },
        [&] {
            int stopped = 0;
            status = doc_tablefigure_color_detect(&p.context, &p.images, comps.data(), int(comps.size()), 0, nullptr,
                                                  nullptr, &stopped, &area, nullptr, OCR_COLOR_TABLES_FIRST);
            if (status) {
                EXPECT_EQ(status, 1);
            }
        },
        [&] { free_blocks(area); }, &leak);
    EXPECT_GT(runs, 8);
    EXPECT_EQ(leak, -1);
    EXPECT_EQ(status, 0);
}
