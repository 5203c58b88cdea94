// The engine-1 call: work image, binding, status mapping, conversion and the coordinate
// return, against the scripted table library.
#include <gtest/gtest.h>

#include <string.h>

#include "cells_support.h"
#include "color_alloc.h"
#include "counted_table_library.h"

namespace {

using namespace cellstest;

// One table: a cell with two items, a horizontal and a vertical line, one frame.
lib_result one_table() {
    lib_result r;
    lib_table t;
    HYOUCELL c = lib_cell(10, 10, 40, 30, 0, 0, -1, -1);
    t.cells.push_back(c);
    t.hlines.push_back(lib_line(0, 8, 90, 12, 1));
    t.vlines.push_back(lib_line(8, 0, 12, 40, 2));
    t.frames.push_back(lib_frame(0, 0, 90, 40));
    r.tables.push_back(t);
    return r;
}

TEST(TableBridge, WorkImageArgumentsAndMissingEntries) {
    // Three rows of five bytes, all black; the region is the first 13 pixels.
    BYTE page[5 * 5];
    // The whole page is black, not only the region, so a bit copied from beyond pixel 12 would
    // show up in the work image.
    memset(page, 0xFF, sizeof page);
    {
        fake_table fake(FAKE_TABLECORE_FILE);
        ASSERT_TRUE(fake.loaded());
        tbl_table_list list{};
        EXPECT_EQ(kkcallsub_extract(page, 40, 5, 13, 300, &list, 1, nullptr, 1, 7), 8);  // empty result
        const fake_table_call& s = fake.state();
        EXPECT_EQ(s.calls, 1);
        // The work image carries a 64-pixel margin on every side: 13 + 128 = 141 wide and 5 + 128
        // = 133 high. At one bit a pixel, 141 pixels take 18 bytes, the row length the loop below
        // steps by.
        EXPECT_EQ(s.width, 141);
        EXPECT_EQ(s.height, 133);
        EXPECT_EQ(s.arg5, 141);
        EXPECT_EQ(s.dpi, 300);
        EXPECT_EQ(s.keep_all, 1);
        EXPECT_EQ(s.mode, 7);
        EXPECT_EQ(s.null_colour, 1);
        // An answer of 8 still hands the library's result back, exactly once.
        EXPECT_EQ(s.free_calls, 1);
        EXPECT_EQ(s.free_matched, 1);
        for (int which = 0; which < 2; ++which) {
            const BYTE* image = fake.image(which);
            for (int y = 0; y < 133; ++y)
                for (int x = 0; x < 18; ++x) {
                    // Bytes 0 to 7 of a row are the left margin, so the region begins at byte 8.
                    // Its 13 pixels fill that byte and the top five bits of the next, 0xF8, and
                    // the three black page bits after them must have been masked off. Both buffers
                    // have to start out the same.
                    BYTE want = 0;
                    if (y >= 64 && y < 69 && x == 8) want = 0xFF;
                    if (y >= 64 && y < 69 && x == 9) want = 0xF8;
                    ASSERT_EQ(image[y * 18 + x], want) << which << " " << x << "," << y;
                }
        }
    }
    // The delivered library without one of its entries: it is not called at all.
    for (const char* entry : {"FreeHYOUALL", "TableMain"}) {
        counted_table_library library;
        ASSERT_TRUE(library.loaded());
        // Either missing entry is enough for 0x20010. Failing only the release entry matters as
        // well: a result must not be made when it could not be given back afterwards.
        plat::module_set_proc_failure("O9iptablecore", entry, true);
        const long live = colortest::live_blocks();
        tbl_table_list list{};
        tbl_image image{};
        EXPECT_EQ(kkcallsub_extract(page, 40, 5, 13, 300, &list, 1, &image, 1, 1), 0x20010) << entry;
        EXPECT_EQ(library.allocations(), 0) << entry;
        EXPECT_EQ(colortest::live_blocks(), live);
        EXPECT_EQ(list.tables, nullptr);
        EXPECT_EQ(image.pixels, nullptr);
    }
    // Without any table library.
    tbl_table_list list{};
    // The fake cleared the registered handle when its block ended, so no entry can be found and
    // the answer is the same as for a missing one.
    EXPECT_EQ(kkcallsub_extract(page, 40, 5, 13, 300, &list, 1, nullptr, 1, 1), 0x20010);
}

TEST(TableBridge, BadArgumentsAnswerTwoBeforeAllocating) {
    fake_table fake(FAKE_TABLECORE_FILE);
    BYTE page[64] = {};
    // Each row breaks one condition: no width, no rows, a region wider than the source row (17
    // against 16, and 17 against 9, whose two bytes hold only 16 pixels), and a negative row
    // count.
    struct bad {
        int source_width, rows, width;
    } cases[] = {{16, 4, 0}, {16, 0, 8}, {16, 4, 17}, {9, 4, 17}, {16, -3, 8}};
    for (const bad& b : cases) {
        // The counter has to start afresh for each case, so that the zero below speaks for this
        // case alone.
        colortest::reset();
        tbl_table_list list{};
        EXPECT_EQ(kkcallsub_extract(page, b.source_width, b.rows, b.width, 300, &list, 1, nullptr, 1, 1), 2);
        EXPECT_EQ(colortest::allocation_calls(), 0);
    }
    tbl_table_list list{};
    EXPECT_EQ(kkcallsub_extract(nullptr, 16, 4, 8, 300, &list, 1, nullptr, 1, 1), 2);
    // Covers the loop as well as the null page: none of these calls got as far as the library.
    EXPECT_EQ(fake.state().calls, 0);
}

TEST(TableBridge, LibraryStatusesAreMappedAndTheResultAlwaysGoesBack) {
    fake_table fake(FAKE_TABLECORE_FILE);
    BYTE page[16 * 50] = {};
    lib_result r = one_table();
    // Pairs of library answer and expected return. Known statuses pass through, an unlisted one
    // such as 5 becomes 3, and only the low 16 bits count, so 0x10008 reads as 8.
    const int answers[][2] = {{0, 0}, {1, 1}, {2, 2}, {8, 8}, {9, 9}, {14, 14}, {5, 3}, {0x10008, 8}};
    for (const auto& a : answers) {
        fake.script(r.build(), a[0], 0x55);
        const long live = colortest::live_blocks();
        // The fake's counters run on across the loop, so each case is measured against the value
        // before its own call.
        const int before = fake.state().free_calls;
        tbl_table_list list{};
        tbl_image image{};
        EXPECT_EQ(kkcallsub_extract(page, 128, 50, 100, 200, &list, 1, &image, 1, 1), a[1]) << a[0];
        EXPECT_EQ(fake.state().free_calls, before + 1);
        EXPECT_EQ(fake.state().free_matched, fake.state().free_calls);
        if (a[1] == 0) {
            ASSERT_EQ(list.table_count, 1);
            EXPECT_EQ(list.tables[0].cell_count, 1);
            // The output image is the library's second buffer.
            ASSERT_NE(image.pixels, nullptr);
            // 100 pixels round up to 13 bytes. The last byte is expected to be a full 0x55 too, so
            // its four spare bits come over as the library left them.
            EXPECT_EQ(image.row_bytes, 13);
            EXPECT_EQ(image.rows, 50);
            for (int i = 0; i < 13 * 50; ++i) ASSERT_EQ(image.pixels[i], 0x55);
            // On success the caller owns two separate things, the image pixels and the list, and
            // each needs its own release.
            ocr_mem_free(image.pixels, OCR_MEM_HERE);
            kkcallsub_free_list(&list);
        } else {
            EXPECT_EQ(list.tables, nullptr);
            EXPECT_EQ(image.pixels, nullptr);
        }
        EXPECT_EQ(colortest::live_blocks(), live);
    }
    // Tables without cells: nothing found.
    lib_result empty;
    empty.tables.resize(2);
    empty.tables[0].frames.push_back(lib_frame(0, 0, 10, 10));
    fake.script(empty.build(), 0);
    const int before = fake.state().free_calls;
    tbl_table_list list{};
    // Both ways of grouping, by table (1) and by frame (0), give 8 when no table has a cell, even
    // though the first table has a frame.
    EXPECT_EQ(kkcallsub_extract(page, 128, 50, 100, 200, &list, 1, nullptr, 1, 1), 8);
    EXPECT_EQ(kkcallsub_extract(page, 128, 50, 100, 200, &list, 0, nullptr, 1, 1), 8);
    EXPECT_EQ(fake.state().free_calls, before + 2);
    EXPECT_EQ(fake.state().live_results, 0);
}

TEST(TableBridge, LinesAndBoxesComeBackInRegionCoordinates) {
    fake_table fake(FAKE_TABLECORE_FILE);
    BYTE page[13 * 50] = {};
    lib_result r;
    lib_table t;
    // The region is 100 by 50, so its last valid pixel is 99, 49. After the margin is taken off,
    // x1 = -34 is clamped to 0 and x2 = 136 to 99.
    HYOUCELL c = lib_cell(-34, 6, 136, 49);  // left in the margin, right past the region
    HYOUITEM items[1] = {{int16_t(64 + 5), int16_t(64 + 7), int16_t(64 + 200), int16_t(64 + 9)}};
    c.items = items;
    c.itemCount = 1;
    c.kind = 2;
    // Only the low 16 bits survive the conversion, so 0x10003 comes back as row 3.
    c.row = 0x10003;
    t.cells.push_back(c);
    // Less the margin this is 10, 20 to 50, 24. Kind 1 is flattened to its middle, y = (20 + 24) /
    // 2 = 22, while the same box with kind 3 keeps both edges and becomes kind 5.
    t.hlines.push_back(KEISEN{74, 84, 114, 88, 1, 4.0f});
    t.hlines.push_back(KEISEN{74, 84, 114, 88, 3, 4.0f});
    // Less the margin x runs from 16 to 21. Kind 10 becomes 8 and is flattened across its width:
    // 37 / 2 rounds down to 18. Kind 4 has no counterpart and comes back as 0.
    t.vlines.push_back(KEISEN{80, 70, 85, 90, 10, 5.0f});
    t.vlines.push_back(KEISEN{80, 70, 85, 90, 4, 5.0f});
    t.frames.push_back(lib_frame(0, 0, 90, 40));
    r.tables.push_back(t);
    fake.script(r.build(), 0);
    tbl_table_list list{};
    ASSERT_EQ(kkcallsub_extract(page, 100, 50, 100, 300, &list, 1, nullptr, 1, 1), 0);
    const tbl_table_entry& e = list.tables[0];
    const tbl_cell& cell = e.cells[0];
    EXPECT_EQ(cell.x1, 0);
    EXPECT_EQ(cell.y1, 6);
    EXPECT_EQ(cell.x2, 99);
    EXPECT_EQ(cell.y2, 49);
    EXPECT_EQ(cell.row, 3);
    EXPECT_EQ(cell.attribute, 2);
    EXPECT_EQ(cell.state, 2);
    ASSERT_EQ(cell.item_count, 1);
    // The items must be copied, because the library's result is given back before the caller reads
    // the list.
    EXPECT_NE(static_cast<const void*>(cell.items), static_cast<const void*>(items));
    EXPECT_EQ(cell.items[0].x2, 99);
    const tbl_line& h1 = e.hlines[0];
    EXPECT_EQ((std::vector<int>{h1.x1, h1.y1, h1.x2, h1.y2, h1.kind}), (std::vector<int>{10, 22, 50, 22, 1}));
    const tbl_line& h3 = e.hlines[1];
    EXPECT_EQ((std::vector<int>{h3.x1, h3.y1, h3.x2, h3.y2, h3.kind}), (std::vector<int>{10, 20, 50, 24, 5}));
    EXPECT_EQ(h3.thickness, 4.0f);
    const tbl_line& v = e.vlines[0];
    EXPECT_EQ((std::vector<int>{v.x1, v.y1, v.x2, v.y2, v.kind}), (std::vector<int>{18, 6, 18, 26, 8}));
    EXPECT_EQ(e.vlines[1].kind, 0);
    EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{0, 0, 90, 40}));
    EXPECT_EQ(e.frames[0].top[2], 90);
    kkcallsub_free_list(&list);
    EXPECT_EQ(list.tables, nullptr);
}

TEST(TableBridge, GroupingByTableUnitesFramesAndByFrameSplitsCells) {
    fake_table fake(FAKE_TABLECORE_FILE);
    BYTE page[40 * 200] = {};
    lib_result r;
    lib_table t;
    t.frames.push_back(lib_frame(0, 0, 60, 60));
    t.frames.push_back(lib_frame(40, 0, 140, 60));
    t.frames.push_back(lib_frame(150, 10, 150, 90));  // empty under the half-open rule
    t.cells.push_back(lib_cell(5, 5, 20, 20));    // first frame only
    t.cells.push_back(lib_cell(45, 5, 55, 20));   // in both: the first frame takes it
    t.cells.push_back(lib_cell(50, 5, 100, 20));  // across both: the second
    t.cells.push_back(lib_cell(100, 70, 120, 80));  // in none: released
    HYOUITEM item{int16_t(164), int16_t(134), int16_t(170), int16_t(140)};
    t.cells[3].items = &item;
    t.cells[3].itemCount = 1;
    t.hlines.push_back(lib_line(0, 0, 140, 0));  // meets both frames: the first takes it
    t.hlines.push_back(lib_line(0, 100, 140, 100));  // meets none
    t.vlines.push_back(lib_line(100, 0, 100, 60));
    r.tables.push_back(t);
    const long live = colortest::live_blocks();
    fake.script(r.build(), 0);
    tbl_table_list byTable{};
    ASSERT_EQ(kkcallsub_extract(page, 320, 200, 300, 300, &byTable, 1, nullptr, 1, 1), 0);
    ASSERT_EQ(byTable.table_count, 1);
    // The union covers the first two frames only. Taking in the zero-width third one would have
    // stretched it to x = 150 and y = 90.
    EXPECT_EQ((std::vector<int>{byTable.tables[0].x1, byTable.tables[0].y1, byTable.tables[0].x2,
                                byTable.tables[0].y2}),
              (std::vector<int>{0, 0, 140, 60}));
    // Grouping by table does not test cells against frames, so the fourth cell and its item are
    // kept.
    EXPECT_EQ(byTable.tables[0].cell_count, 4);
    EXPECT_EQ(byTable.item_total, 1);
    kkcallsub_free_list(&byTable);

    fake.script(r.build(), 0);
    tbl_table_list byFrame{};
    ASSERT_EQ(kkcallsub_extract(page, 320, 200, 300, 300, &byFrame, 0, nullptr, 1, 1), 0);
    ASSERT_EQ(byFrame.table_count, 3);
    EXPECT_EQ(byFrame.tables[0].cell_count, 2);
    EXPECT_EQ(byFrame.tables[0].cells[1].x1, 45);
    // The cell from x = 50 to 100 runs past the first frame's edge at 60, but lies wholly within
    // 40 to 140.
    EXPECT_EQ(byFrame.tables[1].cell_count, 1);
    EXPECT_EQ(byFrame.tables[1].cells[0].x1, 50);
    // The zero-width frame still gets an entry of its own, with no cells.
    EXPECT_EQ(byFrame.tables[2].cell_count, 0);
    EXPECT_EQ(byFrame.tables[0].hline_count, 1);
    EXPECT_EQ(byFrame.tables[1].hline_count, 0);
    EXPECT_EQ(byFrame.tables[1].vline_count, 1);
    // Entries split from one library table keep that table's index, so the second frame still says
    // table 0.
    EXPECT_EQ(byFrame.tables[1].table_number, 0);
    EXPECT_EQ(byFrame.cell_total, 3);
    EXPECT_EQ(byFrame.frame_total, 3);
    // The only item belonged to the cell that fits no frame, and it goes with that cell.
    EXPECT_EQ(byFrame.item_total, 0);
    kkcallsub_free_list(&byFrame);
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(TableBridge, SecondGenerationCellsReferToTheFirstEqualLine) {
    fake_table fake(FAKE_TABLECORE_FILE);
    BYTE page[40 * 200] = {};
    lib_result r;
    // Adding k shifts the second horizontal line and the vertical line, so only the first
    // horizontal line is equal in the two tables.
    for (int k = 0; k < 2; ++k) {
        lib_table t;
        t.hlines.push_back(lib_line(0, 10, 300, 10));  // the same line in both tables
        t.hlines.push_back(lib_line(0, 50 + k, 300, 50 + k));
        t.vlines.push_back(lib_line(5 + k, 0, 5 + k, 100));
        t.cells.push_back(lib_cell(10, 10, 50, 50, 0, 0, -1, 1));
        t.frames.push_back(lib_frame(0, 0, 300, 100));
        r.tables.push_back(t);
    }
    r.tables[1].cells[0].rightLine = 7;  // no such line
    fake.script(r.build(), 0);
    tbl_table_list4 list{};
    ASSERT_EQ(kkcallsub4_extract(page, 320, 200, 300, 300, &list, 1, nullptr), 0);
    // This call takes neither setting from its caller; it passes 1 for both itself.
    EXPECT_EQ(fake.state().keep_all, 1);
    EXPECT_EQ(fake.state().mode, 1);
    ASSERT_EQ(list.table_count, 2);
    const tbl_cell4& a = list.tables[0].cells[0];
    const tbl_cell4& b = list.tables[1].cells[0];
    // Positions over the list: table 0 lines 1, 2 (horizontal), 3 (vertical); table 1 from 4.
    EXPECT_EQ((std::vector<int>{a.left_line, a.top_line, a.right_line, a.bottom_line}),
              (std::vector<int>{3, 1, 0, 2}));
    EXPECT_EQ((std::vector<int>{b.left_line, b.top_line, b.right_line, b.bottom_line}),
              (std::vector<int>{6, 1, 0, 5}));
    for (char byte : std::string(b.tags.text, sizeof b.tags.text)) ASSERT_EQ(byte, 0);
    kkcallsub4_free_list(&list);
}

TEST(TableBridge, EveryRefusedAllocationAnswersOneAndLeavesNothing) {
    fake_table fake(FAKE_TABLECORE_FILE);
    BYTE page[40 * 200] = {};
    lib_result r = one_table();
    HYOUITEM items[2] = {{70, 70, 80, 80}, {90, 70, 100, 80}};
    r.tables[0].cells[0].items = items;
    r.tables[0].cells[0].itemCount = 2;
    r.tables.push_back(r.tables[0]);
    r.tables[1].frames.push_back(lib_frame(0, 50, 90, 90));
    // Versions 0 and 1 double as the grouping argument, by frame and by table; version 2 is the
    // second-generation call.
    for (int version = 0; version < 3; ++version) {
        long refused = 0;
        tbl_table_list list{};
        tbl_table_list4 list4{};
        tbl_image image{};
        int rc = 0;
        const long swept = colortest::memory_sweep(
            [&] { fake.script(r.build(), 0); },
            [&] {
                const int frees = fake.state().free_calls;
                if (version < 2)
                    rc = kkcallsub_extract(page, 320, 200, 300, 300, &list, version, &image, 1, 1);
                else
                    rc = kkcallsub4_extract(page, 320, 200, 300, 300, &list4, 1, &image);
                if (rc) {
                    ++refused;
                    EXPECT_EQ(rc, 1);
                    EXPECT_EQ(list.tables, nullptr);
                    EXPECT_EQ(list4.tables, nullptr);
                    EXPECT_EQ(image.pixels, nullptr);
                }
                // At most one release: an allocation refused before the library ran leaves nothing
                // to give back.
                EXPECT_LE(fake.state().free_calls, frees + 1);
                EXPECT_EQ(fake.state().live_results, 0);
            },
            [&] {
                // After a refused run the lists are already empty, so this matters for a run that
                // succeeded. The image is reset by hand, since a stale pointer would fail the null
                // check of the next run.
                kkcallsub_free_list(&list);
                kkcallsub4_free_list(&list4);
                ocr_mem_free(image.pixels, OCR_MEM_HERE);
                image = tbl_image{};
            });
        EXPECT_GT(swept, 5) << version;
        // Every refusal must surface as an error; a smaller count would mean that one was
        // swallowed and the call reported success.
        EXPECT_EQ(refused, swept) << version;
    }
}

}  // namespace
