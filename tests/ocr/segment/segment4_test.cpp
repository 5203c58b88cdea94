// Second-generation segmentation over the built-in table bridge and the scripted table
// library: the working region, table runs with their end records and 1-based numbers, the
// level loop, figures and rules of a region, the merge and the release of results.
#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "O9ipocrcore_table.h"
#include "globaldata.h"
#include "segment4.h"
#include "segment4_fixture.h"
#include "segment_doubles.h"
#include "segment_page.h"
#include "table_library.h"
#include "tablecore_fake.h"
#include "test_root.h"
#include "memcorewrapper.h"
#include "win32/module.h"

namespace {

using testsupport::bit_page;
using seg4test::args_of;
using seg4test::result4;
using seg4test::Segment4;

// A text dump of a result: areas, then cells with rows, columns, line numbers and header
// links, then lines and frames, positions as indexes into the result's arrays.
std::string dump(const ocr_segment_result& r) {
    // The golden file holds this text, so any change of wording, spacing or order here needs a new
    // golden file.
    std::ostringstream o;
    const tbl_cell4* cells = segment4_cells(r);
    const tbl_line* lines = segment4_lines(r);
    const tbl_frame* frames = segment4_frames(r);
    // Offsets in place of addresses make the dump the same on every run; a null pointer prints as
    // -1.
    auto index = [](const void* p, const void* base, size_t size) {
        return p ? long((static_cast<const char*>(p) - static_cast<const char*>(base)) / long(size)) : -1L;
    };
    for (int i = 0; i < r.area_count; ++i) {
        const ocr_segment_area& a = r.areas[i];
        // The member names don't match their contents here: first_group leads to the cells,
        // first_rule to the lines and first_cell to the frames.
        o << "area " << a.kind << " " << a.x1 << "," << a.y1 << "," << a.x2 << "," << a.y2 << " attr "
          << int(a.direction) << "," << int(a.attribute) << " cell " << index(a.first_group, cells, sizeof(tbl_cell4))
          << " line " << index(a.first_rule, lines, sizeof(tbl_line)) << " frame "
          << index(a.first_cell, frames, sizeof(tbl_frame)) << "\n";
    }
    for (int i = 0; i < r.group_count; ++i) {
        // The counts follow the same scheme: group_count counts the cells, rule_count the lines
        // and cell_count the frames.
        const tbl_cell4& c = cells[i];
        o << "cell " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " rc " << c.row << "," << c.column
          << " lines " << c.left_line << "," << c.top_line << "," << c.right_line << "," << c.bottom_line << " left";
        for (int k = 0; k < 5; ++k) o << " " << c.tags.left_headers[k];
        o << " up";
        for (int k = 0; k < 5; ++k) o << " " << c.tags.upper_headers[k];
        o << " items " << c.item_count << "\n";
    }
    for (int i = 0; i < r.rule_count; ++i)
        o << "line " << lines[i].x1 << "," << lines[i].y1 << "," << lines[i].x2 << "," << lines[i].y2 << " kind "
          << lines[i].kind << "\n";
    for (int i = 0; i < r.cell_count; ++i)
        o << "frame " << frames[i].x1 << "," << frames[i].y1 << "," << frames[i].x2 << "," << frames[i].y2
          << " excluded " << frames[i].excluded << "\n";
    return o.str();
}


TEST(Segment4Region, MarginAndRectanglesOfTheWorkingRegion) {
    struct {
        // The margin of 10 is dropped on both axes as soon as one side is 21 or less. At 22 x 22
        // from (50, 60) it is applied and leaves the 2 x 2 region (60, 70) to (61, 71).
        int w, h, margin;
    } cases[] = {{21, 100, 0}, {100, 21, 0}, {22, 22, 10}};
    bit_page p(200, 200);
    for (const auto& c : cases) {
        result4 out;
        ocr_image_args a = args_of(p, 50, 60, 50 + c.w - 1, 60 + c.h - 1);
        ASSERT_EQ(segment4(&a, 0, 1, 0, &out.r, 10), 0u);
        // The page is blank, so the working region itself is the only area.
        ASSERT_EQ(out.r.area_count, 1);
        const ocr_segment_area& area = out.r.areas[0];
        EXPECT_EQ(area.kind, 0);
        EXPECT_EQ(area.direction, 2);
        EXPECT_EQ(area.x1, 50 + c.margin);
        EXPECT_EQ(area.y1, 60 + c.margin);
        EXPECT_EQ(area.x2, 50 + c.w - 1 - c.margin);
        EXPECT_EQ(area.y2, 60 + c.h - 1 - c.margin);
    }
    // With the margin the region runs from 10 to 189 on both axes. The first rectangle ends before
    // it and the last starts behind it, the second crosses its corner and the third lies inside.
    ocr_rect rects[] = {{0, 0, 5, 5}, {5, 5, 30, 30}, {40, 40, 60, 60}, {195, 0, 199, 199}};
    ocr_image_args a = args_of(p);
    a.rects = rects;
    a.rect_count = 4;
    ocr_rect box{};
    ocr_rect* kept = nullptr;
    int count = 0;
    // The kept rectangles come in a new array that the caller frees; the count may be smaller than
    // the one passed in.
    ASSERT_EQ(segment4_working_region(&a, 10, &box, &kept, &count), 1);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.bottom, 189);
    ASSERT_EQ(count, 2) << "wholly outside: dropped";
    EXPECT_EQ(kept[0].left, 10) << "crossing: clipped";
    EXPECT_EQ(kept[0].top, 10);
    EXPECT_EQ(kept[0].right, 30);
    EXPECT_EQ(kept[1].left, 40);
    ocr_mem_free(kept, OCR_MEM_HERE);
}

TEST(Segment4Region, BadImageArgumentsLeaveTheResultUntouched) {
    bit_page p(64, 64);
    ocr_image_args bad = args_of(p);
    bad.bits = nullptr;
    // A plain struct filled with a pattern makes any write visible. The result4 holder won't do
    // here, because its destructor would release the pattern as pointers.
    ocr_segment_result out;
    memset(&out, 0xA5, sizeof out);
    const ocr_status st = segment4(&bad, 0, 1, 0, &out, 10);
    // The upper half of a status names the stage and the lower half the reason; the test fixes the
    // stage and asks only for some reason.
    EXPECT_EQ(st & 0xFFFF0000u, 0x20000u);
    EXPECT_NE(st & 0xFFFF, 0u);
    unsigned char expected[sizeof out];
    memset(expected, 0xA5, sizeof expected);
    EXPECT_EQ(memcmp(&out, expected, sizeof out), 0);
}

TEST(Segment4Region, CentreTests) {
    // The second box is judged by its centre, and the edges of the first belong to the inside: {0,
    // 0, 20, 20} has its centre on (10, 10) and counts, {0, 0, 19, 19} falls just short. At the
    // far edge a centre of 100 is in and 101 is out.
    struct {
        ocr_rect b;
        int inside;
    } cases[] = {{{10, 10, 20, 20}, 1}, {{0, 0, 20, 20}, 1}, {{0, 0, 19, 19}, 0}, {{90, 90, 110, 110}, 1},
                 {{91, 50, 111, 60}, 0}, {{95, 95, 200, 200}, 0}};
    const ocr_rect a{10, 10, 100, 100};
    for (const auto& c : cases) {
        EXPECT_EQ(segment4_is_center_inside(&a, &c.b), c.inside) << c.b.left << "," << c.b.top;
        EXPECT_EQ(segment4_is_center_outside(&a, &c.b), 1 - c.inside);
    }
}

TEST(Segment4Region, ComponentFilterAndJoinedCountLimits) {
    std::vector<ocr_cc_rect> comps;
    // These boxes are 1, 3, 4 and 40 pixels long in one direction and a single pixel in the other.
    // With the 1 x 4 box below, a length of 4 is shown to be enough in either direction.
    for (int side : {1, 3, 4, 40}) comps.push_back({1, 0, 0, uint16_t(side - 1), 0, 0, 0});
    comps.push_back({1, 0, 0, 0, 3, 0, 0});  // 1 x 4
    ocr_cc_rect* kept = nullptr;
    int n = 0;
    ASSERT_EQ(tablefigure4_filter_components(comps.data(), int(comps.size()), &kept, &n), 0);
    EXPECT_EQ(n, 3) << "longer side at most 3 is dropped";
    ocr_mem_free(kept, OCR_MEM_HERE);
    // The first two boxes are 1 and 3 long, so none is left and the answer is 8, the code a blank
    // region gives too.
    EXPECT_EQ(tablefigure4_filter_components(comps.data(), 2, &kept, &n), 8);
    // More than 32767 joined areas: 0x20001, out zeroed, nothing of the parts touched.
    ocr_segment_result text[2] = {}, table[2] = {};
    // Each part alone is below the limit and only the sum of 40000 exceeds it. The area pointers
    // are null, so the merge has to find this out before it reads an area.
    text[0].area_count = 20000;
    table[1].area_count = 20000;
    ocr_segment_result out;
    // The pattern proves that the failing merge itself clears the output.
    memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(segment4_merge_results(&out, text, table, 2), 0x20001u);
    EXPECT_EQ(out.areas, nullptr);
    EXPECT_EQ(out.area_count, 0);
}

TEST(Segment4Region, FreeingTwiceOrZeroedIsHarmless) {
    ocr_segment_result r{};
    EXPECT_EQ(segment4_free_result(&r), 0u);
    EXPECT_EQ(segment4_free_emf_result(&r), 0u);
    EXPECT_EQ(segment4_free_result(nullptr), 0u);
    // The arrays come from the engine's allocator because the release functions hand them back to
    // it.
    r.areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(2, sizeof(ocr_segment_area), OCR_MEM_HERE));
    r.area_count = 2;
    // Only the second area has characters, so the release meets a null and a set pointer in one
    // result.
    r.areas[1].chars = static_cast<ocr_result_char*>(ocr_mem_calloc(1, sizeof(ocr_result_char), OCR_MEM_HERE));
    EXPECT_EQ(zuvo_ocr_free_segment4_emf_result(&r), 0u);
    EXPECT_EQ(r.areas, nullptr);
    // The first release cleared the pointers, which is why a second one, even by the other release
    // function, finds nothing to do.
    EXPECT_EQ(zuvo_ocr_free_segment4_emf_result(&r), 0u);
    EXPECT_EQ(zuvo_ocr_free_segment4_result(&r), 0u);
}

// Only the first candidate is filled; the other nine get code 0 and the largest 16-bit value. The
// cut box equals the character box.
ocr_result_char glyph(uint16_t code, int x1, int y1, int x2, int y2) {
    ocr_result_char c{};
    c.candidates[0] = {code, 100};
    for (int i = 1; i < 10; ++i) c.candidates[i] = {0, 0xFFFF};
    c.box = {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    c.cut_box = c.box;
    return c;
}

TEST(Segment4Region, KnownCharactersGiveTextAreasThatOwnTheirCharacters) {
    segdouble::bind_table_library();
    bit_page p(1024, 500);
    // A and B are 4 pixels apart, while C follows after 136 empty columns. Still only one area
    // with characters may come out, and it starts with A.
    std::vector<ocr_result_char> chars = {glyph('A', 100, 100, 129, 139), glyph('B', 134, 100, 163, 139),
                                          glyph('C', 300, 100, 329, 139)};
    ocr_image_args a = args_of(p);
    ocr_segment_result out{};
    ASSERT_EQ(segment4_emf(&a, chars.data(), 3, 4, 0, 1, &out), 0u);
    int text = 0;
    for (int i = 0; i < out.area_count; ++i)
        if (out.areas[i].chars) {
            ++text;
            EXPECT_EQ(out.areas[i].chars[0].candidates[0].code, 'A');
            EXPECT_EQ(out.areas[i].x1, 100);
        }
    EXPECT_EQ(text, 1);
    // The areas' characters are released here and the vector frees its own later, so the areas
    // must hold separate copies.
    EXPECT_EQ(segment4_free_emf_result(&out), 0u);
    EXPECT_EQ(out.areas, nullptr);
}

// The delivered table library behind the built-in bridge, beside the fake memory-control
// library: every block it made has gone back when a test ends.
class Segment4OnTheLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.loaded()); }
    // The test body's locals are gone by now, so results held by a result4 are already released
    // when the blocks are counted.
    void TearDown() override { EXPECT_EQ(library_.live_blocks(), 0) << "every table result goes back to the library"; }
    counted_table_library library_;
};

TEST_F(Segment4OnTheLibrary, BlankRegionEndsAtLabellingAndTheCallSucceeds) {
    bit_page p(300, 300);
    ocr_image_args a = args_of(p);
    result4 region;
    int cancelled = 0;
    tbl_patch_list patches{};
    // On its own, the region step reports a blank region as 8; the whole segmentation below takes
    // the same case as a success with the page as its one area.
    const ocr_status st = segment4_tablefigure_region(&a, nullptr, 50, &cancelled, &region.r, &patches);
    EXPECT_EQ(st & 0xFFFF, 8u);
    EXPECT_EQ(region.r.area_count, 0);
    result4 out;
    ASSERT_EQ(zuvo_ocr_segment4(a, 0, 0, 0, &out.r), 0u) << "the export reaches the body";
    EXPECT_EQ(out.r.area_count, 1);
    // Labelling finds nothing before any table is asked for, so the library makes no block at all.
    EXPECT_EQ(library_.allocations(), 0) << "the table library is not called";
}

TEST_F(Segment4OnTheLibrary, StopRequestGivesAnEmptyResult) {
    bit_page p(600, 600);
    p.table(100, 100, 460, 400, 2, 3);
    // Static because the callback is a plain function pointer, and a lambda that captures anything
    // can't be turned into one.
    static int answers = 0;
    for (int allowed : {0, 1, 2, 3}) {
        answers = allowed;
        ocr_image_args a = args_of(p);
        result4 out;
        int cancelled = 0;
        tbl_patch_list patches{};
        // An answer of 1 lets the work go on and 0 stops it. With allowed = 2 the first two
        // questions pass and the third stops the call, so the loop stops it at its first four
        // questions in turn.
        auto stop = []() -> int { return answers-- > 0 ? 1 : 0; };
        // A stop is no error: the status is 0, and only the cancelled flag tells it from a region
        // without tables.
        EXPECT_EQ(segment4_tablefigure_region(&a, stop, 50, &cancelled, &out.r, &patches), 0u) << allowed;
        EXPECT_EQ(cancelled, 1) << allowed;
        EXPECT_EQ(out.r.area_count, 0);
        EXPECT_EQ(out.r.groups, nullptr);
        // The patch list belongs to the caller, also after a stopped call.
        kkcall_free_patches(&patches);
    }
}

TEST_F(Segment4, RuledTablesGiveClosedRunsWithNumbersIntoTheJoinedArrays) {
    bit_page p(600, 600);
    p.table(100, 100, 460, 400, 2, 3);
    // The tables come from the script, not from the drawing: the single ruled table on the page
    // only provides an area big enough to be asked about.
    script_grids(2, 170, 290, 2, 3);
    ocr_image_args a = args_of(p);
    result4 out;
    ASSERT_EQ(segment4(&a, 0, 1, 0, &out.r, 10), 0u);
    ASSERT_EQ(out.count(1), 2);
    // Per table 6 cells and an end cell make 7, 3 + 4 lines and an end line make 8, and a frame
    // with its end record makes 2.
    ASSERT_EQ(out.r.group_count, 14) << "two 3 x 2 tables and their end cells";
    ASSERT_EQ(out.r.rule_count, 16) << "3 + 4 lines and an end line per table";
    ASSERT_EQ(out.r.cell_count, 4);
    const tbl_cell4* cells = segment4_cells(out.r);
    const tbl_line* lines = segment4_lines(out.r);
    const tbl_frame* frames = segment4_frames(out.r);
    int table = 0;
    for (int i = 0; i < out.r.area_count; ++i) {
        const ocr_segment_area& t = out.r.areas[i];
        if (t.kind != 1) continue;
        EXPECT_EQ(t.direction, 3);
        EXPECT_EQ(t.attribute, 0);
        // Runs lie back to back in the joined arrays, so the second table's cells start at index
        // 7, its lines at 8 and its frames at 2.
        EXPECT_EQ(segment4_area_cells(t), cells + 7 * table);
        EXPECT_EQ(segment4_area_lines(t), lines + 8 * table);
        EXPECT_EQ(segment4_area_frames(t), frames + 2 * table);
        const tbl_cell4& end = cells[7 * table + 6];
        // A reader walks a run until its end record: row and column -1 for cells, kind 12 for
        // lines and excluded -1 for frames.
        EXPECT_EQ(end.row, -1);
        EXPECT_EQ(end.column, -1);
        EXPECT_EQ(lines[8 * table + 7].kind, 12);
        EXPECT_EQ(frames[2 * table + 1].excluded, -1);
        for (int c = 0; c < 6; ++c) {
            const tbl_cell4& cell = cells[7 * table + c];
            EXPECT_GE(cell.row, 0);
            // Line numbers are 1-based and run through the joined array: 1 to 7 for the first
            // table and 9 to 15 for the second. Numbers 8 and 16 are the end lines, which no cell
            // may name.
            for (int32_t n : {cell.left_line, cell.top_line, cell.right_line, cell.bottom_line}) {
                EXPECT_GT(n, 8 * table) << "line numbers of the second table start after the first's";
                EXPECT_LE(n, 8 * table + 7);
            }
            // The number addresses an equal line of this table.
            const tbl_line& top = lines[cell.top_line - 1];
            EXPECT_EQ(top.y1, top.y2);
            EXPECT_LE(top.y1, cell.y1);
            // Header links are 1-based cell numbers in the joined array and 0 means none. The
            // second table's links lie between 8 and 13, as 14 is its end cell.
            for (int32_t link : cell.tags.upper_headers)
                if (link) {
                    EXPECT_GT(link, 7 * table);
                    EXPECT_LE(link, 7 * table + 6);
                }
        }
        ++table;
    }
    // If the golden file can't be opened, the expected text stays empty and the comparison fails.
    std::ifstream golden(testsupport::from_program_folder("golden/segment4_two_tables.txt"));
    std::stringstream want;
    want << golden.rdbuf();
    const std::string got = dump(out.r);
    EXPECT_EQ(got, want.str());
}

// The export segments as its body with a margin of 10 pixels.
TEST_F(Segment4OnTheLibrary, TheExportIsTheBodyWithItsMargin) {
    const bit_page p = testsupport::segment_test_page();
    const ocr_image_args a = args_of(p);
    result4 by_export, by_body;
    ASSERT_EQ(zuvo_ocr_segment4(a, 4, 1, 0, &by_export.r), 0u);
    ASSERT_EQ(segment4(&a, 4, 1, 0, &by_body.r, 10), 0u);
    // More than one area is asked for, so that the comparison covers more than the bare page area.
    EXPECT_GT(by_export.r.area_count, 1);
    ASSERT_EQ(by_export.r.area_count, by_body.r.area_count);
    for (int i = 0; i < by_export.r.area_count; ++i) {
        const ocr_segment_area &x = by_export.r.areas[i], &y = by_body.r.areas[i];
        // Only kinds and boxes are compared; cells and lines are left out.
        EXPECT_EQ(std::vector<int>({x.kind, x.x1, x.y1, x.x2, x.y2}), std::vector<int>({y.kind, y.x1, y.y1, y.x2, y.y2}))
            << i;
    }
}

TEST_F(Segment4, LevelLimitsAndNestedTables) {
    bit_page p(700, 700);
    p.frame(100, 100, 600, 600);
    p.frame(350, 100, 351, 600);
    p.frame(100, 350, 600, 351);
    p.table(130, 130, 320, 320, 2, 2);  // nested in the top-left cell
    // The page's table, then the nested one; every later area has no table.
    script_nothing();
    // Both descriptions stay alive to the end of the test, each with a store of its own in the
    // fixture.
    const HYOUALL page_table = grids(1, 500, 500, 2, 2), inner = grids(1, 190, 190, 2, 2);
    queue(page_table);
    ocr_image_args a = args_of(p);
    {
        result4 out;
        // With 1 as the third argument the work ends after the first level: one page area, one
        // table, and four cells plus the end cell.
        ASSERT_EQ(segment4(&a, 0, 1, 0, &out.r, 10), 0u);
        EXPECT_EQ(out.count(1), 1);
        EXPECT_EQ(out.count(0), 1) << "cells are reported, not segmented again";
        EXPECT_EQ(out.r.group_count, 5);
    }
    // The first run used up the queued page table, so it is queued again, followed by the inner
    // table for the first cell segmented.
    queue(page_table);
    queue(inner);
    result4 out;
    // With 0 as the third argument each cell of the outer table is segmented as a region of its
    // own.
    ASSERT_EQ(segment4(&a, 0, 0, 0, &out.r, 10), 0u);
    EXPECT_GE(out.count(0), 5) << "the page and its four cells at least";
    const ocr_segment_area* outer = out.first(1);
    ASSERT_NE(outer, nullptr);
    const ocr_segment_area* nested = nullptr;
    for (int i = 0; i < out.r.area_count; ++i)
        if (out.r.areas[i].kind == 1 && out.r.areas[i].x1 > outer->x1 + 10) {
            nested = &out.r.areas[i];
            break;
        }
    ASSERT_NE(nested, nullptr);
    EXPECT_GE(segment4_area_cells(*nested), segment4_cells(out.r) + 5) << "behind the level-1 cells";
    EXPECT_GE(segment4_area_lines(*nested), segment4_lines(out.r) + 7) << "behind the level-1 lines";
    EXPECT_LT(segment4_area_cells(*nested), segment4_cells(out.r) + out.r.group_count);
}

TEST_F(Segment4OnTheLibrary, FiguresAndRulesOfARegion) {
    struct {
        int x1, y1, x2, y2;
        int kind, areas;
    } cases[] = {
        {100, 100, 399, 399, 2, 1},  // 300 x 300: a figure
        {100, 100, 199, 399, 2, 0},  // 100 x 300: nothing
        {60, 20, 560, 22, 4, 0},     // a rule starting within 40 pixels of the top
        {60, 300, 560, 302, 4, 1},   // the same rule mid-page
    };
    for (const auto& c : cases) {
        bit_page p(600, 600);
        p.fill(c.x1, c.y1, c.x2, c.y2);
        ocr_image_args a = args_of(p);
        result4 out;
        int cancelled = 0;
        tbl_patch_list patches{};
        const ocr_status st = segment4_tablefigure_region(&a, nullptr, 50, &cancelled, &out.r, &patches);
        // 8 is accepted as well, because some of these drawings leave nothing to report.
        ASSERT_TRUE(st == 0 || (st & 0xFFFF) == 8) << std::hex << st;
        EXPECT_EQ(out.count(c.kind), c.areas) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        // The pointer is null in the cases that expect no area, so the box is checked only where
        // one exists; it must match the drawn one without any growth.
        if (const ocr_segment_area* f = out.first(c.kind)) {
            EXPECT_EQ(f->x1, c.x1);
            EXPECT_EQ(f->y2, c.y2);
            EXPECT_EQ(f->direction, 3);
        }
        kkcall_free_patches(&patches);
    }
}

}  // namespace
