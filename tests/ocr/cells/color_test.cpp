// Tables of colour documents: the cell table of a library result, the call on either engine
// against the scripted table library, and the table areas built from a hand-made grid.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cells_color.h"
#include "cells_support.h"
#include "color_alloc.h"
#include "color_doubles.h"
#include "doc_view.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "recognizedocument.h"
#include "test_root.h"
#include "win32/paths.h"

namespace {

using namespace cellstest;

// Names the frame's sides by index into the table's own lines, hlines for top and bottom and
// vlines for left and right; -1 stands for a side without a line.
HYOUFRAME frame_on(int x1, int y1, int x2, int y2, int top, int bottom, int left, int right) {
    HYOUFRAME f = lib_frame(x1, y1, x2, y2);
    f.topLine = top;
    f.bottomLine = bottom;
    f.leftLine = left;
    f.rightLine = right;
    return f;
}

// Two frames side by side sharing the middle vertical line and the top line; cell 0 names
// its sides crosswise (left right of right, top below bottom).
lib_result two_frames() {
    lib_result r;
    lib_table t;
    t.hlines = {lib_line(0, 0, 100, 0), lib_line(0, 50, 100, 50)};
    // The vertical lines are numbered 0, 1 and 2 from left to right, so 1 is the shared one. The
    // last has library kind 2, which the cell table is expected to give as 4.
    t.vlines = {lib_line(0, 0, 0, 50), lib_line(50, 0, 50, 50), lib_line(100, 0, 100, 50, 2)};
    // Cell 0 gives left 1 and right 0, top 1 and bottom 0. Cell 2 names no line at all, so only
    // its box, 60 to 70 across, can place it in the second frame, which spans 50 to 100.
    t.cells = {lib_cell(2, 2, 48, 48, 1, 1, 0, 0), lib_cell(52, 2, 98, 48, 1, 0, 2, 1), lib_cell(60, 10, 70, 20)};
    t.frames = {frame_on(0, 0, 50, 50, 0, 1, 0, 1), frame_on(50, 0, 100, 50, 0, 1, 1, 2)};
    // Both frames describe the shared line at x = 50 + 64 = 114 but with different ends, 65 to 113
    // and 67 to 111, so a test can tell which frame's segment was kept.
    const int16_t right0[4] = {114, 65, 114, 113}, left1[4] = {114, 67, 114, 111};
    memcpy(t.frames[0].right, right0, sizeof right0);
    memcpy(t.frames[1].left, left1, sizeof left1);
    t.frames[1].origin = 1;
    r.tables.push_back(t);
    return r;
}

TEST(ColourCellTable, MarkerCellSharedLinesAndSwappedSides) {
    lib_result r = two_frames();
    ocr_cell_table t{};
    ASSERT_EQ(kkcall_color_make_cell_table(&t, *r.build()), 0);
    ASSERT_EQ(t.entry_count, 1);
    const ocr_cell_table_entry& e = t.entries[0];
    // The three library cells and the end marker behind them. A loop up to cell_count meets the
    // marker too and must expect its all-zero box.
    ASSERT_EQ(e.cell_count, 4);
    const ocr_cell* marker = e.cells[3];
    EXPECT_EQ(marker->attribute, OCR_CELL_END_MARKER);
    // The OR of the four sides is 0 only when each of them is 0.
    EXPECT_EQ(marker->rect.left | marker->rect.top | marker->rect.right | marker->rect.bottom, 0);
    // Crosswise sides are put in order.
    EXPECT_EQ(e.cells[0]->frames[0], e.vlines[0]);
    EXPECT_EQ(e.cells[0]->frames[2], e.vlines[1]);
    EXPECT_EQ(e.cells[0]->frames[1], e.hlines[0]);
    EXPECT_EQ(e.cells[0]->frames[3], e.hlines[1]);
    // The shared line keeps the later frame's segment and lists both tables.
    const ocr_ruled_line* mid = e.vlines[1];
    // Still in work-image coordinates: this step leaves the 64-pixel margin in, and
    // kkcall_color_extract_table takes it off the boxes afterwards.
    EXPECT_EQ(mid->y1, 67);
    EXPECT_EQ(mid->y2, 111);
    ASSERT_EQ(mid->cell_count, 2u);
    EXPECT_EQ(mid->cells[0], e.tables[0]);
    EXPECT_EQ(mid->cells[1], e.tables[1]);
    EXPECT_EQ(e.vlines[2]->kind, 4u);
    EXPECT_EQ(e.hlines[0]->orientation, 1u);
    EXPECT_EQ(e.vlines[0]->orientation, 2u);
    // Cells go to the first frame that holds them; lines are the four sides, then the others met.
    ASSERT_EQ(e.tables[0]->area_count, 1u);
    EXPECT_EQ(e.tables[0]->areas[0], e.cells[0]);
    ASSERT_EQ(e.tables[1]->area_count, 2u);
    EXPECT_EQ(e.cell_tables[2], e.tables[1]);
    EXPECT_EQ(e.tables[1]->borders[2], e.vlines[1]);
    // Comes from origin = 1 on the second frame. The first frame, whose origin two_frames leaves
    // alone, gets no flag.
    EXPECT_EQ(e.tables[1]->flags, OCR_CELL_FLAG_ENGINE);
    EXPECT_EQ(e.tables[0]->flags, 0u);
    // Cell 0 touches the same four lines as its frame, so going through the table's cells adds no
    // fifth rule.
    ASSERT_EQ(e.tables[0]->rule_count, 4u);
    EXPECT_EQ(e.tables[0]->rules[0], e.hlines[0]) << "top, bottom, left, right first";
    EXPECT_EQ(e.tables[0]->rules[3], e.vlines[1]);
    kkcall_color_free_cell_table(&t);
    EXPECT_EQ(t.entries, nullptr);
}

TEST(ColourCellTable, ReleaseSparesRecordsWithOwnersAndUniqueLists) {
    lib_result r = two_frames();
    // Taken before the cell table is made, so the comparison further down covers the records
    // released in bulk as well as the three freed by hand.
    const long live = colortest::live_blocks();
    ocr_cell_table t{};
    ASSERT_EQ(kkcall_color_make_cell_table(&t, *r.build()), 0);
    ocr_cell_table_entry& e = t.entries[0];
    int owner = 0;
    ocr_cell* cell = e.cells[0];
    ocr_ruled_line* line = e.vlines[1];
    ocr_table* table = e.tables[0];
    // The address of a plain int serves as the owner: release has to spare a record whose link is
    // set, and must not follow that link.
    cell->owner = &owner;
    line->block = reinterpret_cast<ocr_doc_block*>(&owner);
    table->block = reinterpret_cast<ocr_doc_block*>(&owner);
    kkcall_color_free_cell_table(&t);
    // The taken records are whole: their lists can still be read.
    EXPECT_EQ(line->cell_count, 2u);
    EXPECT_EQ(table->area_count, 1u);
    EXPECT_EQ(cell->attribute, 0);
    // The spared records now belong to the test, which has to free each of them together with its
    // list; otherwise the block count would stay above its starting value.
    callnewtableextract_free_cell(cell);
    callnewtableextract_free_line(line);
    callnewtableextract_free_table(table);
    EXPECT_EQ(colortest::live_blocks(), live);

    ocr_table** list = nullptr;
    uint32_t n = 0;
    ocr_table a{}, b{};
    // An answer of 1 means that the list is in order, not that it grew: adding a twice, a null
    // table and a null line all give 1, and n stays at 1.
    EXPECT_EQ(kkcall_color_add_unique_table(&list, &n, &a), 1);
    EXPECT_EQ(kkcall_color_add_unique_table(&list, &n, &a), 1);
    EXPECT_EQ(kkcall_color_add_unique_table(&list, &n, nullptr), 1);
    EXPECT_EQ(kkcall_color_add_unique_user(nullptr, &a), 1);
    // With the allocation refused, b cannot be added: the answer is 0 and the list still holds a
    // alone, with its count unchanged.
    colortest::fail_at(0);
    EXPECT_EQ(kkcall_color_add_unique_table(&list, &n, &b), 0);
    colortest::reset();
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(list[0], &a);
    ocr_mem_free(list, OCR_MEM_HERE);
}

TEST(ColourCellTable, EveryFailedAllocationGivesOneWithNothingLeft) {
    lib_result r = two_frames();
    // One item on the third cell brings the handling of item lists into the sweep. The library
    // cell only points at the item, which therefore has to live until the sweep has ended.
    r.tables[0].cells[2].itemCount = 1;
    HYOUITEM item{60, 10, 62, 12};
    r.tables[0].cells[2].items = &item;
    ocr_cell_table t{};
    // The three steps are the preparation, the call under test and the clean-up. Whichever
    // allocation is refused, the answer has to be 1 with no entries left in t.
    const long swept = colortest::memory_sweep(
        [] {},
        [&] {
            const int rc = kkcall_color_make_cell_table(&t, *r.build());
            if (rc) {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(t.entries, nullptr);
            }
        },
        [&] { kkcall_color_free_cell_table(&t); });
    // Guards the test itself: a sweep that met hardly any allocations would otherwise pass without
    // having proved much.
    EXPECT_GT(swept, 10);
}

// ---- The call.

constexpr uint32_t kOption[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

// A 24-bit page with its pixels behind the header, white, for the built-in cut-outs.
struct colour_page {
    // Held as 32-bit words so that the front is aligned for the cast to BITMAPINFOHEADER in
    // header().
    std::vector<uint32_t> words;
    // Room for the 40 header bytes and the rows, each padded to a multiple of four bytes. A 32 x
    // 20 page takes 40 + 96 * 20 = 1960 bytes, which is 490 words, plus one spare. The fill makes
    // the pixels white before the header is copied over the front.
    colour_page(int w, int h) : words((40 + size_t((w * 3 + 3) / 4 * 4) * size_t(h)) / 4 + 1, 0xFFFFFFFFu) {
        BITMAPINFOHEADER hd{};
        hd.biSize = sizeof hd;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biBitCount = 24;
        hd.biPlanes = 1;
        memcpy(words.data(), &hd, sizeof hd);
    }
    const BITMAPINFOHEADER* header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(words.data()); }
    // Blackens pixel x of stored row y: the bridge cuts the page out with its rows taken top
    // down, whatever the header's sign.
    void blacken(int x, int y) {
        const size_t stride = (size_t(header()->biWidth) * 3 + 3) / 4 * 4;
        // Skips the header, then whole rows, then three bytes per pixel: on a page 32 wide,
        // blacken(8, 9) starts at byte 40 + 96 * 9 + 3 * 8 = 928.
        BYTE* px = reinterpret_cast<BYTE*>(words.data()) + 40 + stride * size_t(y) + 3 * size_t(x);
        px[0] = px[1] = px[2] = 0;
    }
};

// One table in the work image's coordinates, a 24 x 8 region at (3, 2) of a 32 x 10 page.
struct region_call {
    BYTE page[4 * 10];
    BITMAPINFOHEADER colour{};
    BITMAPINFOHEADER two{};
    lib_result r = two_frames();
    region_call() {
        // A set bit is black, so the whole page is ink, and a clear bit inside the region's bytes
        // of the work image can only come from the masks at its left and right edges.
        memset(page, 0xFF, sizeof page);
        colour.biSize = sizeof colour;
        colour.biWidth = 32;
        colour.biHeight = 10;
        colour.biBitCount = 24;
        colour.biPlanes = 1;
        two = colour;
        two.biBitCount = 1;
    }
    // A null grid takes the first engine; a grid takes the second, which runs through TableMain2.
    // What comes back in t belongs to the caller, who frees it before the next run.
    int run(const BITMAPINFOHEADER* dib, ocr_cell_table* t, GRIDINFO* grid, const uint32_t* option = kOption,
            tbl_image* image = nullptr) {
        // The pixel pointer starts at row 2, the region's first, with 8 rows of 4 bytes left. 18
        // is the region's width from inclusive corners, 20 - 3 + 1. The pair 5, 7 is the step from
        // page to colour-page coordinates.
        return kkcall_color_extract_table(dib, page + 2 * 4, 32, 8, 18, 300, nullptr, 0, 0, 0, 0, t, image, 0,
                                          OCR_POINT(3, 2), OCR_POINT(20, 9), 5, 7, grid, option);
    }
};

TEST(ColourExtract, WorkImageMasksAndCutOutMargins) {
    fake_table fake(FAKE_TABLECORE_FILE);
    ASSERT_TRUE(fake.loaded());
    region_call c;
    // The region's first colour pixel is (3 + 5, 2 + 7) of the colour page.
    colour_page page(32, 20);
    page.blacken(8, 9);
    fake.script(c.r.build(), 0);
    ocr_cell_table t{};
    ASSERT_EQ(c.run(page.header(), &t, nullptr), 0);
    EXPECT_EQ(fake.state().width, 152) << "W = 24 plus the margins";
    EXPECT_EQ(fake.state().height, 8 + 128);
    EXPECT_EQ(fake.state().colour_header, 1);
    EXPECT_EQ(fake.state().keep_all, 1);
    EXPECT_EQ(fake.state().mode, 1);
    // Rows are 152 / 8 = 19 bytes long and 64 margin rows come first. The left margin fills bytes
    // 0 to 7, so byte 8 holds page columns 0 to 7: 0x1F drops columns 0 to 2, and 0xF8 in byte 10
    // keeps columns 16 to 20.
    const BYTE* row = fake.image(0) + 64 * 19;
    EXPECT_EQ(row[7], 0);
    EXPECT_EQ(row[8], 0x1F) << "pixels left of x1 = 3 are clear";
    EXPECT_EQ(row[9], 0xFF);
    EXPECT_EQ(row[10], 0xF8) << "pixels right of x2 = 20 are clear";
    EXPECT_EQ(row[11], 0);
    // The colour cut-out: the region's 18 pixels with 67 on either side and 64 rows above and
    // below, its rows top down; the region's first pixel lands inside the margins.
    EXPECT_EQ(fake.state().colour_width, 67 + 18 + 67);
    EXPECT_EQ(fake.state().colour_height, -(8 + 128)) << "the cut-out's rows run top down, and its header says so";
    EXPECT_EQ(fake.state().colour_dark_x, 67);
    EXPECT_EQ(fake.state().colour_dark_y, 64);
    // Boxes back by -64 after the clamp; the marker cell stays at zero.
    const ocr_cell_table_entry& e = t.entries[0];
    // The library gave this cell at 2 + 64 = 66.
    EXPECT_EQ(e.cells[0]->rect.left, 2);
    const ocr_cell* marker = e.cells[e.cell_count - 1];
    EXPECT_EQ(marker->rect.left | marker->rect.top | marker->rect.right | marker->rect.bottom, 0);
    EXPECT_EQ(fake.state().free_matched, 1);
    kkcall_color_free_cell_table(&t);

    // A two-colour page passes six zero colour words and cuts nothing out.
    ASSERT_EQ(c.run(&c.two, &t, nullptr), 0);
    EXPECT_EQ(fake.state().null_colour, 1);
    EXPECT_EQ(fake.state().colour_header, 0);
    kkcall_color_free_cell_table(&t);
    EXPECT_EQ(fake.state().live_results, 0);
}

TEST(ColourExtract, ThreadChoiceAsATable) {
    struct row {
        int use, bound, running, expected;
    };
    // All eight combinations: the answer is 2 only when the option is on, the threads library is
    // bound and no worker is running. One condition missed is enough for 0.
    const row rows[] = {{1, 1, 0, 2}, {1, 1, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                        {0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}};
    for (const row& r : rows)
        EXPECT_EQ(kkcall_color_thread_choice(r.use, r.bound, r.running), r.expected)
            << r.use << r.bound << r.running;

    // Through the library: the value reaches SetTableEnableThread, with and without the
    // threads library bound.
    fake_table fake(FAKE_TABLECORE_FILE);
    region_call c;
    // Counted from here: an earlier test's refused lock has no unlock.
    const int heldBefore = spine().locks - spine().unlocks;
    for (const row& r : rows) {
        // The binding lasts from one round to the next, so the library is loaded or unloaded only
        // where the row asks for the other state.
        if (r.bound != ocr_pthread_available()) {
            if (r.bound) ASSERT_EQ(ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()), 1);
            else ocr_pthread_unload();
        }
        spine().use_thread = r.use;
        ocr_globals.worker_thread_count = r.running;
        fake.script(c.r.build(), 0);
        GRIDINFO grid{};
        ocr_cell_table t{};
        ASSERT_EQ(c.run(&c.two, &t, &grid), 0);
        EXPECT_EQ(fake.state().thread_value, r.expected) << r.use << r.bound << r.running;
        kkcall_color_free_cell_table(&t);
    }
    if (ocr_pthread_available()) ocr_pthread_unload();
    // The worker count and the options are process-wide and outlive the test, so they go back to
    // zero for the tests that follow.
    ocr_globals.worker_thread_count = 0;
    spine().use_thread = 0;
    EXPECT_EQ(spine().locks - spine().unlocks, heldBefore);
}

TEST(ColourExtract, SecondEngineSettingsModeAndGrid) {
    region_call c;
    {
        // Each fake lives in a block of its own: its destructor puts the table handle back before
        // the next one is loaded and reset, so the call counts below start afresh.
        fake_table fake(FAKE_TABLECORE_FILE);
        // The grid script is not among the functions fake_table binds, so it is looked up through
        // the engine's table handle, which the fake has just been set as.
        auto script_grid =
            reinterpret_cast<fake_table_script_grid_fn>(reinterpret_cast<void*>(globaldata_table_entry("fake_table_script_grid")));
        ASSERT_NE(script_grid, nullptr);
        int32_t rowsAt[2] = {70, 100}, colsAt[3] = {64, 90, 120};
        GRIDINFO scripted{};
        scripted.nrows = 2;
        scripted.rows = rowsAt;
        scripted.ncols = 3;
        scripted.cols = colsAt;
        script_grid(&scripted);
        spine().max_label = 77;
        fake.script(c.r.build(), 0);
        GRIDINFO grid{};
        ocr_cell_table t{};
        ASSERT_EQ(c.run(&c.two, &t, &grid), 0);
        EXPECT_EQ(fake.state().main2_calls, 1);
        EXPECT_EQ(fake.state().label_calls, 1);
        EXPECT_EQ(fake.state().label_value, 77);
        EXPECT_EQ(fake.state().corner1, int(OCR_POINT(3, 2)));
        EXPECT_EQ(fake.state().dx, 5);
        EXPECT_EQ(fake.state().dy, 7);
        // The grid's positions lose the 64-pixel margin in the very arrays the fake handed out: 70
        // becomes 6 and 120 becomes 56.
        EXPECT_EQ(rowsAt[0], 6);
        EXPECT_EQ(colsAt[2], 56);
        kkcall_color_free_cell_table(&t);
        // The scripted grid points at arrays local to this block, already shifted by the call
        // above, so it is withdrawn before the library is called again.
        script_grid(nullptr);
        spine().max_label = 0;

        // Mode word from bit 0x80 of the option record's ninth word.
        const struct {
            uint32_t word;
            int mode;
        } modes[] = {{0x80, 3}, {0xFF, 3}, {0x7F, 1}, {0, 1}};
        // Bit 0x80 alone decides: 0xFF contains it and gives 3, while 0x7F has the seven bits
        // below it set and still gives 1.
        for (const auto& m : modes) {
            uint32_t option[9] = {};
            option[8] = m.word;
            fake.script(c.r.build(), 0);
            ASSERT_EQ(c.run(&c.two, &t, nullptr, option), 0);
            EXPECT_EQ(fake.state().mode, m.mode) << m.word;
            kkcall_color_free_cell_table(&t);
        }
        // A failing lock is answered, nothing left.
        spine().lock_status = 14;
        // The lock's own status, 14 here, comes back unchanged as the result of the extraction.
        EXPECT_EQ(c.run(&c.two, &t, &grid), 14);
        spine().lock_status = 0;
        EXPECT_EQ(fake.state().live_results, 0);
    }
    // A library without one entry: the loader refuses it while the test lasts.
    {
        fake_table fake(FAKE_TABLECORE_FILE);
        ASSERT_TRUE(fake.loaded());
        plat::module_set_proc_failure("O9iptablecore", "SetTableMaxLabel", true);
        fake.script(c.r.build(), 0);
        GRIDINFO grid{};
        ocr_cell_table t{};
        EXPECT_EQ(c.run(&c.two, &t, &grid), 0) << "extraction proceeds without SetTableMaxLabel";
        EXPECT_EQ(fake.state().main2_calls, 1);
        EXPECT_EQ(fake.state().label_calls, 0);
        kkcall_color_free_cell_table(&t);
        // The refusal is registered under the library's name, not on this fake, so it is cleared
        // before the next block loads the library again.
        plat::module_clear_failures();
    }
    {
        fake_table fake(FAKE_TABLECORE_FILE);
        ASSERT_TRUE(fake.loaded());
        plat::module_set_proc_failure("O9iptablecore", "TableMain2", true);
        fake.script(c.r.build(), 0);
        GRIDINFO grid{};
        ocr_cell_table t{};
        // Unlike the label setting, TableMain2 is required once a grid is asked for. The refused
        // call leaves nothing in t, which the next run uses without a release in between.
        EXPECT_EQ(c.run(&c.two, &t, &grid), 0x20010);
        EXPECT_EQ(fake.state().main2_calls, 0);
        EXPECT_EQ(c.run(&c.two, &t, nullptr), 0) << "the first engine needs no TableMain2";
        kkcall_color_free_cell_table(&t);
        plat::module_clear_failures();
    }
}

// A two-colour page: no cut-out, the work images and the cell table alone.
TEST(ColourExtract, EveryFailedAllocationGivesOne) {
    fake_table fake(FAKE_TABLECORE_FILE);
    region_call c;
    ocr_cell_table t{};
    tbl_image image{};
    const long swept = colortest::memory_sweep(
        [&] { fake.script(c.r.build(), 0); },
        [&] {
            // The work image is handed out through the last argument and its pixels then belong to
            // the caller. After a failure they have to be null, because the clean-up frees them
            // without looking at the result.
            const int rc = c.run(&c.two, &t, nullptr, kOption, &image);
            if (rc) {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(t.entries, nullptr);
                EXPECT_EQ(image.pixels, nullptr);
            }
            // Holds after a failure as well: a library result already received has to be given
            // back on the error paths too.
            EXPECT_EQ(fake.state().live_results, 0);
        },
        [&] {
            kkcall_color_free_cell_table(&t);
            ocr_mem_free(image.pixels, OCR_MEM_HERE);
            // Drops the pointer just freed, so that a later attempt does not start with it or
            // release it again.
            image = tbl_image{};
        });
    EXPECT_GT(swept, 5);
}

TEST(ColourExtract, EveryFailedAllocationGivesOneOnTheBuiltInCutOuts) {
    fake_table fake(FAKE_TABLECORE_FILE);
    region_call c;
    colour_page page(32, 20);
    ocr_cell_table t{};
    tbl_image image{};
    // The 24-bit page adds the colour cut-outs to the work, so more allocations are expected here
    // than on the two-colour page: over 10 instead of over 5.
    const long swept = colortest::memory_sweep(
        [&] { fake.script(c.r.build(), 0); },
        [&] {
            const int rc = c.run(page.header(), &t, nullptr, kOption, &image);
            if (rc) {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(t.entries, nullptr);
                EXPECT_EQ(image.pixels, nullptr);
            }
            EXPECT_EQ(fake.state().live_results, 0);
        },
        [&] {
            kkcall_color_free_cell_table(&t);
            ocr_mem_free(image.pixels, OCR_MEM_HERE);
            image = tbl_image{};
        });
    EXPECT_GT(swept, 10);
}

// ---- Table areas from a hand-made grid.

GRIDLINE grid_line(int column, int row, int ruled) { return GRIDLINE{0, 0, column, row, column, row, ruled}; }
// Mind the crossing names: the area number goes into the field called table, and the table number
// into the one called block.
GRIDCELL grid_cell(int left, int top, int right, int bottom, int parent, int area, int table, int nested = 0) {
    GRIDCELL g{};
    g.leftLine = left;
    g.topLine = top;
    g.rightLine = right;
    g.bottomLine = bottom;
    g.parent = parent;
    g.table = area;
    g.block = table;
    g.hasChildren = nested;
    return g;
}

// A grid with its cell table: grid line k of a direction that is ruled maps to the entry's
// next line; cell i and table i to the entry's.
struct grid_case {
    std::vector<int32_t> rows{64, 80}, cols{64, 96};
    std::vector<GRIDLINE> h, v;
    std::vector<GRIDCELL> cells;
    int tables = 0;
    GRIDINFO grid{};
    lib_result r;
    ocr_cell_table table{};
    BYTE image[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    void build() {
        lib_table t;
        for (const GRIDLINE& g : h)
            if (g.valid) t.hlines.push_back(lib_line(0, 10 * g.startRow, 90, 10 * g.startRow));
        for (const GRIDLINE& g : v)
            if (g.valid) t.vlines.push_back(lib_line(10 * g.startColumn, 0, 10 * g.startColumn, 90));
        for (size_t i = 0; i < cells.size(); ++i) t.cells.push_back(lib_cell(int(i) * 10, 0, int(i) * 10 + 5, 5));
        // The frames lie at 200, far from the cells, which end at 55 for six of them. No cell
        // falls into a frame by position, so the grid's numbers alone decide which table it joins.
        for (int i = 0; i < tables; ++i) t.frames.push_back(frame_on(200, 200, 210, 210, -1, -1, -1, -1));
        r.tables = {t};
        ASSERT_EQ(kkcall_color_make_cell_table(&table, *r.build()), 0);
        // The grid points into this object's vectors and the destructor frees the cell table, so
        // an object must not be copied once build() has run; hand_made() returns its object
        // unbuilt.
        grid = GRIDINFO{int32_t(rows.size()), rows.data(), int32_t(cols.size()), cols.data(),
                        int32_t(h.size()), h.data(), int32_t(v.size()), v.data(),
                        int32_t(cells.size()), cells.data(), tables, nullptr};
    }
    ~grid_case() { kkcall_color_free_cell_table(&table); }
};

// Comes zeroed from the engine's allocator, because recognizedocument_free_area_tree releases the
// page itself along with its tree.
ocr_doc_area* new_page() { return static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE)); }

// Four grid tables: table 0 (cells 0, 1) names one horizontal line; table 1's cells disagree
// on the area; table 2 carries no cell; table 3's cell hangs its area in cell 4 of table 4.
grid_case hand_made() {
    grid_case g;
    g.h = {grid_line(0, 0, 1), grid_line(0, 1, 0), grid_line(0, 2, 1)};
    g.v = {grid_line(0, 0, 1), grid_line(1, 0, 1), grid_line(2, 0, 1)};
    // Cells 2 and 3 both name table 1 but areas 0 and 1, which drops that table. Cell 5 has cell 4
    // as its parent, so its area 2 is nested there and not placed on the page.
    g.cells = {grid_cell(0, 0, 1, 1, -1, 0, 0), grid_cell(1, 0, 2, 1, -1, 0, 0),
               grid_cell(0, 2, 1, 2, -1, 0, 1),  grid_cell(1, 2, 2, 2, -1, 1, 1),
               grid_cell(0, 0, 2, 2, -1, 0, 4, 1), grid_cell(0, 0, 1, 1, 4, 2, 3)};
    g.tables = 5;
    return g;
}

TEST(GridTables, HandMadeGridBuildsAreasNestingAndLines) {
    grid_case g = hand_made();
    g.build();
    // Counted after the cell table is built but before the page exists, so releasing the page's
    // tree at the end has to bring the number back to this one.
    const long live = colortest::live_blocks();
    ocr_doc_area* page = new_page();
    ASSERT_EQ(callnewtableextract(page, &g.grid, g.image, 2, 4, 40, 16, g.table), 1);
    // The grid's own arrays are moved in place by the region's offset, 40 across and 16 down; the
    // call takes no margin off.
    EXPECT_EQ(g.cols[1], 96 + 40);
    EXPECT_EQ(g.rows[1], 80 + 16);
    // Areas 0 and 1 are outermost (1 carries no table); area 2 hangs in cell 4.
    ASSERT_EQ(page->block_count, 2u);
    const ocr_table_area* a0 = page->blocks[0];
    EXPECT_EQ(a0->kind, 1);
    EXPECT_EQ(a0->area, page);
    EXPECT_EQ(page->blocks[1]->cell_count, 0u);
    ASSERT_EQ(a0->cell_count, 2u) << "tables 0 and 4; table 1 disagrees on its area";
    const ocr_table* t0 = a0->cells[0];
    const ocr_table* t4 = a0->cells[1];
    ASSERT_EQ(t0->area_count, 2u);
    ASSERT_EQ(t4->area_count, 1u) << "a table after an index without cells still gets its cells";
    const ocr_cell* c0 = t0->areas[0];
    EXPECT_EQ(c0->owner, a0);
    EXPECT_EQ(c0->rect.left, 64 + 40) << "moved by the region's place";
    EXPECT_EQ(c0->rect.top, 64 + 16);
    EXPECT_NE(c0->frames[1], nullptr);
    EXPECT_EQ(c0->frames[3], nullptr) << "the bottom grid line is not a ruled line";
    EXPECT_EQ(t0->borders[0], t0->borders[1]) << "one horizontal line is top and bottom";
    EXPECT_EQ(t0->borders[0], c0->frames[1]);
    EXPECT_NE(t0->borders[2], t0->borders[3]);
    EXPECT_EQ(t0->block, a0);
    const ocr_cell* holder = t4->areas[0];
    ASSERT_EQ(holder->block_count, 1u);
    const ocr_table_area* nested = holder->blocks[0];
    EXPECT_EQ(nested->area, holder);
    ASSERT_EQ(nested->cell_count, 1u);
    ASSERT_NE(nested->frame, nullptr);
    EXPECT_EQ(nested->frame->word0, 2u);
    // Each byte of the image is its index plus one, so an 8 at index 7 shows that the last byte of
    // the 2 x 4 image arrived.
    EXPECT_EQ(static_cast<const BYTE*>(nested->frame->buffer1)[7], 8);
    for (uint32_t i = 0; i < a0->rule_count; ++i) {
        EXPECT_EQ(a0->rules[i]->block, a0);
        // Users are kept tables only (table 1, released, left them).
        for (uint32_t k = 0; k < a0->rules[i]->cell_count; ++k)
            EXPECT_TRUE(a0->rules[i]->cells[k]->block == a0 || a0->rules[i]->cells[k]->block == nested);
    }
    // The view reads what was built.
    ocr_document_structure s{};
    s.root = page;
    const ocr_doc_view view{&s};
    // Counts the nested area along with the two on the page. Area numbers start at 1, which is why
    // number 0 gives null.
    EXPECT_EQ(view.area_count(), 3u);
    EXPECT_EQ(view.area(0), nullptr);
    EXPECT_EQ(view.area(1), a0);
    EXPECT_EQ(ocr_doc_view::table_count(a0), 2u);
    EXPECT_EQ(ocr_doc_view::cell_table(c0), t0);
    EXPECT_EQ(ocr_doc_view::cell_child(holder, 0), nested);
    EXPECT_EQ(ocr_doc_view::excluded_count(a0), 0u);
    recognizedocument_free_area_tree(page, nullptr);
    EXPECT_EQ(colortest::live_blocks(), live) << "what no area took was released in the call";
}

TEST(GridTables, GridsThatDisagreeWithTheCellTable) {
    struct bad {
        const char* what;
        void (*spoil)(grid_case&);
        int result;
    };
    const bad cases[] = {
        {"area number at the cell count", [](grid_case& g) { g.cells[2].table = 6; }, 0},
        {"one cell fewer", [](grid_case& g) { g.grid.ncells = 5; }, 0},
        {"one table more", [](grid_case& g) { g.grid.nblocks = 6; }, 0},
        {"no area numbers", [](grid_case& g) { for (GRIDCELL& c : g.cells) c.table = -1; }, 0},
        {"indexes out of range are none", [](grid_case& g) {
             // Past the three vertical lines, below zero, past the six cells and past the five
             // tables, in that order. Such an index counts as absent and the call still succeeds.
             g.cells[0].leftLine = 9;
             g.cells[0].topLine = -7;
             g.cells[5].parent = 99;
             g.cells[1].block = 42;
         }, 1},
    };
    for (const bad& b : cases) {
        grid_case g = hand_made();
        g.build();
        // Has to follow build(), which would otherwise carry the change into the cell table too;
        // the edits to g.cells reach the grid through its pointer.
        b.spoil(g);
        ocr_doc_area* page = new_page();
        const long live = colortest::live_blocks();
        EXPECT_EQ(callnewtableextract(page, &g.grid, g.image, 2, 4, 0, 0, g.table), b.result) << b.what;
        if (!b.result) {
            EXPECT_EQ(page->block_count, 0u) << b.what;
            EXPECT_EQ(colortest::live_blocks(), live) << b.what;
        } else {
            ASSERT_GE(page->block_count, 1u);
            const ocr_table* t0 = page->blocks[0]->cells[0];
            EXPECT_EQ(t0->area_count, 1u) << "cell 1 names no table";
            EXPECT_EQ(t0->areas[0]->frames[0], nullptr);
            EXPECT_EQ(t0->areas[0]->frames[1], nullptr);
        }
        recognizedocument_free_area_tree(page, nullptr);
    }
}

TEST(GridTables, EveryFailedAllocationGivesZeroAndLeavesTheDocument) {
    // Pointers, because the preparation makes a new grid and page and the clean-up destroys them,
    // while the lambda between them only borrows both.
    grid_case* g = nullptr;
    ocr_doc_area* page = nullptr;
    const long swept = colortest::memory_sweep(
        [&] {
            g = new grid_case(hand_made());
            g->build();
            page = new_page();
        },
        [&] {
            // Taken once the grid, the cell table and the page exist, so a failed call has to give
            // back exactly what it allocated itself.
            const long live = colortest::live_blocks();
            if (!callnewtableextract(page, &g->grid, g->image, 2, 4, 8, 8, g->table)) {
                EXPECT_EQ(page->block_count, 0u);
                EXPECT_EQ(page->blocks, nullptr);
                EXPECT_EQ(colortest::live_blocks(), live);
            }
        },
        [&] {
            recognizedocument_free_area_tree(page, nullptr);
            delete g;
        });
    EXPECT_GT(swept, 20);
}

}  // namespace
