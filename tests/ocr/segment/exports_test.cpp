// The segmentation exports, and text blocks of known characters.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "memcorewrapper.h"
#include "document_services.h"
#include "engineparam.h"
#include "ocrapi_document.h"
#include "segline_text.h"
#include "segment_areas.h"
#include "segment_doubles.h"
#include "table_library.h"
#include "segment_page.h"

namespace {

using testsupport::bit_page;
using testsupport::segment_page_layout;

// The region runs from (sx, sy) to the page's last pixel, both ends included, so a 256 x 128 page
// ends at (255, 127). The record borrows the page's bits: the page has to outlive every call made
// with it. The last two fields say that no hint rectangles are given.
ocr_image_args args_of(const bit_page& p, int sx = 0, int sy = 0, int dpi = 300) {
    return {OCR_IMAGE_WORD(dpi, p.stride), p.height, p.bits.data(), OCR_POINT(sx, sy),
            OCR_POINT(p.width - 1, p.height - 1), nullptr, 0};
}

// Fetches the areas of the segmentation call just made, with a buffer sized from the count that
// call reported. The other buffers are passed as null with capacity 0, so only areas are asked
// for. The final resize takes the count found in the record after the call, so callers never walk
// entries beyond it.
std::vector<ocr_result_area> fetch_areas(const ocr_text_info& info) {
    std::vector<ocr_result_area> areas(info.area_count);
    ocr_result r{areas.data(), uint32_t(areas.size()), nullptr, 0, nullptr, 0, nullptr, 0};
    EXPECT_EQ(zuvo_ocr_result(&r), 0u);
    areas.resize(r.area_count);
    return areas;
}

// Matches the kind and all four edges exactly, without tolerance. A box that is one pixel off, or
// still relative to the region's origin, counts as not found.
bool has(const std::vector<ocr_result_area>& areas, int kind, ocr_rect box) {
    for (const ocr_result_area& a : areas)
        if (a.kind == kind && a.box.left == box.left && a.box.top == box.top && a.box.right == box.right &&
            a.box.bottom == box.bottom)
            return true;
    return false;
}

// The region begins inside the page, yet the expected boxes are the layout's own page positions.
// An area reported relative to the region would be short by the origin and miss the exact
// comparisons.
TEST(SegmentExport, ModeFourFindsTextTableFigureAndRuleInPageCoordinates) {
    segdouble::bind_table_library();
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    const int sx = 13, sy = 7;  // the region starts at x 13, rounded down to 8
    ocr_image_args a = args_of(p, sx, sy);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_segment(a, 4, &info), 0u);
    std::vector<ocr_result_area> areas = fetch_areas(info);
    std::set<int> kinds;
    for (const ocr_result_area& r : areas) kinds.insert(r.kind);
    // The set folds repeated kinds together, so this asks for at least one area of each of the
    // four kinds and none of another, whatever the number of areas.
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 4}));
    EXPECT_TRUE(has(areas, 1, {uint16_t(l.table_x1), uint16_t(l.table_y1), uint16_t(l.table_x2), uint16_t(l.table_y2)}));
    EXPECT_TRUE(has(areas, 2, {uint16_t(l.figure_x1), uint16_t(l.figure_y1), uint16_t(l.figure_x2),
                               uint16_t(l.figure_y2)}));
    EXPECT_TRUE(has(areas, 4, {uint16_t(l.rule_x1), uint16_t(l.rule_y1), uint16_t(l.rule_x2), uint16_t(l.rule_y2)}));
    for (const ocr_result_area& r : areas)
        if (r.kind == 0) {
            // The text areas are held to a lower bound only. It is enough to catch a lost region
            // offset, which would move the left edge to before the paragraph's first column.
            EXPECT_GE(r.box.left, l.para_x);
        }
}

// The rule is moved to rows 30 to 32 and the paragraph to row 80, so rows 33 to 79 separate the
// two. The call still succeeds; only the kind 4 area has to be absent.
TEST(SegmentExport, RuleNearTheTopGivesNoRuleArea) {
    segdouble::bind_table_library();
    segment_page_layout l;
    l.rule_y1 = 30;
    l.rule_y2 = 32;
    l.para_y = 80;
    bit_page p = testsupport::segment_test_page(l);
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_segment(a, 4, &info), 0u);
    for (const ocr_result_area& r : fetch_areas(info)) EXPECT_NE(r.kind, 4);
}

// The status carries a stage in its high word and a detail in its low word. The blank page stops
// with detail 8 in stage 2, whereas a page with marks too small to form an area gets through
// labelling and ends with the same detail in stage 4.
TEST(SegmentExport, BlankRegionFailsInLabellingAndLeavesNothingPending) {
    segdouble::bind_table_library();
    bit_page p(256, 128);
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_segment(a, 4, &info), 0x20008u);
    ocr_result r{};
    // The info record is no proof that nothing was stored, so the result is asked for directly:
    // after a failed call the fetch has to answer 0x20003 instead of handing out areas.
    EXPECT_EQ(zuvo_ocr_result(&r), 0x20003u);
    // Components that form no area.
    p.fill(10, 10, 12, 12);
    // The two marks are 3 x 3 and 3 x 2 pixels and lie far apart: enough for the labeller to have
    // components, too little for an area in mode 4 or in mode 0.
    p.fill(40, 40, 42, 41);
    EXPECT_EQ(zuvo_ocr_segment(a, 4, &info), 0x40008u);
    EXPECT_EQ(zuvo_ocr_segment(a, 0, &info), 0x40008u);
}

// Two passes over one page: at 300 dpi with the figure hinted, at 400 dpi without a hint. The
// second pass is the control, since it shows that the figure is found when nothing hides it. In
// both the caller's pixels must be the same before and after.
TEST(SegmentExport, HintRectanglesAreBlankedInACopyOnly) {
    segdouble::bind_table_library();
    bit_page p = testsupport::segment_test_page();
    const std::string before(p.bits.begin(), p.bits.end());
    ocr_rect hint{330, 220, 570, 470};
    for (int dpi : {300, 400}) {
        ocr_image_args a = args_of(p, 0, 0, dpi);
        if (dpi == 300) {
            a.rects = &hint;
            a.rect_count = 1;
        }
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_segment(a, 4, &info), 0u);
        std::vector<ocr_result_area> areas = fetch_areas(info);
        bool figure = false;
        // Only the top left corner is compared, and the kind is ignored, so an area of any kind
        // that starts at the hinted place counts as the figure.
        for (const ocr_result_area& r : areas) figure |= r.box.left == hint.left && r.box.top == hint.top;
        EXPECT_EQ(figure, dpi != 300) << "the hinted figure is blanked";
        EXPECT_EQ(std::string(p.bits.begin(), p.bits.end()), before) << dpi;
    }
}

// Each refusal has its own detail in stage 2: 10 for an unknown mode, 2 for missing bits and 9 for
// a line that is too wide. A valid page is used for the mode check, so that nothing else can be
// the cause.
TEST(SegmentExport, WideLinesAndBadModesAreRefused) {
    segdouble::bind_table_library();
    bit_page p(16, 16);
    p.fill(2, 2, 12, 12);
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    EXPECT_EQ(zuvo_ocr_segment(a, 3, &info), 0x2000au);
    ocr_image_args none = a;
    none.bits = nullptr;
    EXPECT_EQ(zuvo_ocr_segment(none, 4, &info), 0x20002u);
    // A line of 8192 bytes is 65536 one-bit pixels. The region asks for just 101 x 2 of them, so
    // the refusal depends on the line's width and not on the size of the region.
    std::vector<uint8_t> wide(size_t(8192) * 2, 0);
    ocr_image_args w{OCR_IMAGE_WORD(300, 8192), 2, wide.data(), OCR_POINT(0, 0), OCR_POINT(100, 1), nullptr, 0};
    EXPECT_EQ(zuvo_ocr_segment(w, 4, &info), 0x20009u);
}

// Modes 0 and 2 have to give the same picture of the standard page: rule, figure, table and two
// text areas. The text-block export is then run on the same page, where the table, figure and rule
// must not show up as areas of their own kind.
TEST(SegmentExport, SimpleModesAndTextBlocksRunTheirDrivers) {
    segdouble::bind_table_library();
    table_library tables;
    ASSERT_TRUE(tables.loaded());
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    ocr_image_args a = args_of(p);
    for (uint32_t mode : {0u, 2u}) {
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_segment(a, mode, &info), 0u) << mode;
        std::vector<ocr_result_area> areas = fetch_areas(info);
        EXPECT_TRUE(has(areas, 4, {uint16_t(l.rule_x1), uint16_t(l.rule_y1), uint16_t(l.rule_x2), uint16_t(l.rule_y2)}));
        EXPECT_TRUE(has(areas, 2, {uint16_t(l.figure_x1), uint16_t(l.figure_y1), uint16_t(l.figure_x2),
                                   uint16_t(l.figure_y2)}));
        // One area per block of lines: the paragraph above the table and the one below the rule.
        EXPECT_TRUE(has(areas, 0, {uint16_t(l.para_x), uint16_t(l.para_y), 537, 166}));
        // The paragraph below the rule starts at row 560. Its right edge is 537 as well, because
        // both paragraphs start at the same column and have equally long lines.
        EXPECT_TRUE(has(areas, 0, {uint16_t(l.para_x), 560, 537, 666}));
        const ocr_rect table{uint16_t(l.table_x1), uint16_t(l.table_y1), uint16_t(l.table_x2), uint16_t(l.table_y2)};
        EXPECT_TRUE(has(areas, 1, table));
        int text = 0;
        // The exact boxes alone would not notice a surplus text area, for example one made from
        // characters inside the table, so the kind 0 areas are counted too.
        for (const ocr_result_area& r : areas) text += r.kind == 0;
        EXPECT_EQ(text, 2);
    }
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_textblock(a, 4, &info), 0u);
    std::vector<ocr_result_area> blocks = fetch_areas(info);
    ASSERT_FALSE(blocks.empty());
    for (const ocr_result_area& r : blocks) EXPECT_EQ(r.kind, 0);
}

// Covers the simple mode's handling of an underline: the text must come out as one block, and the
// erasing must not reach the caller's bits.
TEST(SegmentExport, SimpleModesLeaveTheCallersUnderlinedTextAsItWas) {
    segdouble::bind_table_library();
    bit_page p(400, 200);
    for (int y : {20, 70, 120})
        for (int i = 0; i < 8; ++i) {
            // Eight glyphs at a pitch of 30 run from column 20 to 20 + 30 * 7 + 19 = 249, and the
            // underline below is drawn over exactly that span.
            const int x = 20 + 30 * i;  // "H" glyphs: no dense row of their own
            p.fill(x, y, x + 1, y + 23);
            p.fill(x + 18, y, x + 19, y + 23);
            p.fill(x, y + 11, x + 19, y + 12);
        }
    // The last line's glyphs end at row 120 + 23 = 143, so the underline at row 144 touches them.
    // Unless it is erased, it ties the whole line into a single component.
    p.fill(20, 144, 249, 145);  // the last line is underlined
    const std::string before(p.bits.begin(), p.bits.end());
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_segment(a, 0, &info), 0u);
    int text = 0;
    std::vector<ocr_result_area> areas = fetch_areas(info);
    for (const ocr_result_area& r : areas) text += r.kind == 0;
    // The three lines make one block, the underline within it.
    EXPECT_EQ(text, 1);
    // The bottom edge 145 is the underline's last row, so the block still covers it after the
    // erasing. The right edge is expected at 251, two columns past the last drawn one, while the
    // left and top are the drawn edges.
    EXPECT_TRUE(has(areas, 0, {20, 20, 251, 145}));
    EXPECT_EQ(std::string(p.bits.begin(), p.bits.end()), before) << "the underline is erased in a copy only";
}

// Besides the areas, this entry passes out the object lists behind them, and the caller has to
// release those. The two refused calls come first, so the lists are still empty when the accepted
// call fills them.
TEST(SegmentExport, LayoutEntryHandsBackTheObjects) {
    segdouble::bind_table_library();
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    ocr_object_list objects{};
    ocr_object_list* text = nullptr;
    // A 1 in the fourth argument and a mode of 0 are refused alike, with detail 14 in stage 6.
    // Each call changes just one value against the accepted call below.
    EXPECT_EQ(ocrapi_segment_for_layout(&a, 4, &info, 1, &text, &objects, 0, 0, nullptr, 0), 0x6000eu);
    EXPECT_EQ(ocrapi_segment_for_layout(&a, 0, &info, 0, &text, &objects, 0, 0, nullptr, 0), 0x6000eu);
    ASSERT_EQ(ocrapi_segment_for_layout(&a, 4, &info, 0, &text, &objects, 0, 0, nullptr, 0), 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->count, 0);
    std::set<int> kinds;
    for (int i = 0; i < objects.count; ++i) kinds.insert(objects.items[i]->kind);
    // The mid-page rule is taken out as a rule-like component before discrimination.
    EXPECT_EQ(kinds, (std::set<int>{OCR_KIND_FIGURE, OCR_KIND_THIN_LINE})) << "no table without its frame";
    EXPECT_EQ(info.area_count, 3) << "without the layout flag both large areas are figures";
    // The two lists are owned differently. The object list lives on the stack, so only its
    // contents are released. The text list was allocated by the call: its contents go first, then
    // the list itself, as the pointers to the contents would otherwise be lost.
    segline_free_object_list(&objects);
    segline_free_object_list(text);
    ocr_mem_free(text, OCR_MEM_HERE);
}

// A dense dot pattern with a little text over it stresses the labeller by sheer number of
// components. The test asks for success, at least one area and untouched pixels, and does not pin
// down which areas are found.
TEST(SegmentExport, HalftonePageAtFourHundredDpiIsCopiedAndLabelledBySize) {
    segdouble::bind_table_library();
    bit_page p(1000, 1000);
    // The dots sit at a pitch of 4 from column 0 and row 2, which makes 250 columns times 250
    // rows, the 62500 named here.
    p.dither(0, 2, 999, 999, 4);  // 62500 dots, every one on a sampled row
    p.paragraph(40, 40, 2, 10);
    const std::string before(p.bits.begin(), p.bits.end());
    ocr_image_args a = args_of(p, 0, 0, 400);
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_segment(a, 4, &info);
    EXPECT_EQ(st, 0u) << std::hex << st;
    EXPECT_GT(info.area_count, 0);
    EXPECT_EQ(std::string(p.bits.begin(), p.bits.end()), before);
}

// ---- Text blocks of known characters.
ocr_result_char glyph(uint16_t code, int x1, int y1, int x2, int y2) {
    ocr_result_char c{};
    c.candidates[0] = {code, 100};
    // Only the first candidate is a real one. The nine others are filled with code 0 and the value
    // 0xFFFF, so they cannot pass for further readings of the character.
    for (int i = 1; i < 10; ++i) c.candidates[i] = {0, 0xFFFF};
    c.box = {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
    // Both rectangles start out equal, so a difference in the output shows that the layout step
    // changed the second one.
    c.cut_box = c.box;
    return c;
}

// The page is static because the returned record keeps a pointer to it after this function has
// ended. Its 128 bytes per line give 1024 pixels, hence the last column 1023. All bits are 0, so
// whatever areas come out stem from the character records and not from ink.
ocr_image_args emf_args(ocr_rect* hints = nullptr, int count = 0) {
    static uint8_t page[128 * 500] = {};
    return {OCR_IMAGE_WORD(300, 128), 500, page, OCR_POINT(0, 0), OCR_POINT(1023, 499), hints, count};
}

// Code 11 marks control records, which form no area. The largest accepted count can therefore be
// run without any layout work, and the result is a success with zero areas.
TEST(TextblockEmf, CountAndModeLimits) {
    segdouble::bind_table_library();
    std::vector<ocr_result_char> chars(60001, glyph(11, 0, 0, 0, 0));
    std::vector<uint32_t> flags(chars.size(), 0);
    ocr_image_args a = emf_args();
    ocr_segment_result out{};
    EXPECT_EQ(zuvo_ocr_textblock_emf(a, chars.data(), 60000, 4, flags.data(), &out), 0u);
    EXPECT_EQ(out.area_count, 0);
    // The count is 16 bits: 60001 is the first that is refused.
    EXPECT_EQ(zuvo_ocr_textblock_emf(a, chars.data(), uint16_t(60001), 4, flags.data(), &out), 0x2000eu);
    // Three records are well within the limit, so the mode is the only reason left for this
    // refusal. It gives the same status as a count that is too high.
    EXPECT_EQ(zuvo_ocr_textblock_emf(a, chars.data(), 3, 3, flags.data(), &out), 0x2000eu);
    EXPECT_EQ(out.areas, nullptr);
}

TEST(TextblockEmf, ControlRecordsAreUsedAndHintedCharactersKeepTheirFlag) {
    segdouble::bind_table_library();
    ocr_rect hint{200, 0, 300, 100};
    std::vector<ocr_result_char> chars = {glyph(11, 10, 10, 20, 20), glyph(12, 10, 10, 20, 20),
                                          glyph(0xFFFE, 10, 10, 20, 20), glyph('A', 240, 40, 260, 60),
                                          glyph(' ', 400, 40, 410, 60)};
    // The character A lies inside the hint, and its flag starts at 7 rather than 0 or 1. Whether
    // the call cleared the flag or marked it as used, the change would be visible.
    std::vector<uint32_t> flags = {0, 0, 0, 7, 0};
    ocr_image_args a = emf_args(&hint, 1);
    ocr_segment_result out{};
    EXPECT_EQ(zuvo_ocr_textblock_emf(a, chars.data(), uint16_t(chars.size()), 4, flags.data(), &out), 0u);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 1, 7, 1}));
    EXPECT_EQ(out.area_count, 0) << "spaces alone make no area";
    segment4_free_areas(out.areas, out.area_count);
}

// Every character is 30 columns wide. A and B are 4 columns apart (130 to 133), B and C are 136
// apart (164 to 299). The wide gap must not split the line into two areas; it has to turn into
// space records between B and C.
TEST(TextblockEmf, OneLineWithAWideGapGivesOneAreaWithSpacesAndAnEndRecord) {
    segdouble::bind_table_library();
    std::vector<ocr_result_char> chars = {glyph('A', 100, 100, 129, 139), glyph('B', 134, 100, 163, 139),
                                          glyph('C', 300, 100, 329, 139)};
    std::vector<uint32_t> flags(3, 0);
    ocr_image_args a = emf_args();
    ocr_segment_result out{};
    ASSERT_EQ(zuvo_ocr_textblock_emf(a, chars.data(), 3, 4, flags.data(), &out), 0u);
    ASSERT_EQ(out.area_count, 1);
    const ocr_segment_area& area = out.areas[0];
    EXPECT_EQ(area.kind, 0);
    EXPECT_EQ(area.direction, 0);
    EXPECT_EQ(area.x1, 100);
    EXPECT_EQ(area.x2, 329);
    std::vector<uint16_t> codes;
    const ocr_result_char* c = area.chars;
    // The area's characters end with a record of code 12. The walk stops there without storing it,
    // so the collected codes hold characters and spaces only.
    for (int i = 0; i < 64 && c[i].candidates[0].code != 12; ++i) codes.push_back(c[i].candidates[0].code);
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[0], 'A');
    EXPECT_EQ(codes[1], 'B');
    // Starts behind A and B and steps over spaces of both widths, 0x20 and the double-byte 0x8140.
    // If it stays at 2, no space was put in.
    size_t at = 2;
    while (at < codes.size() && (codes[at] == 0x20 || codes[at] == 0x8140)) ++at;
    EXPECT_GT(at, 2u) << "spaces before the third character";
    ASSERT_LT(at, codes.size());
    EXPECT_EQ(codes[at], 'C');
    EXPECT_EQ(c[0].box.left, 100) << "the source rectangle";
    // Or-ing the two edges gives 0 only when both are 0, so one comparison covers the pair.
    EXPECT_EQ(c[2].box.left | c[2].box.right, 0) << "spaces carry no rectangle";
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 1}));
    segment4_free_areas(out.areas, out.area_count);
}

// A narrow character between two full ones: its second rectangle is its cell, widened along
// the line over the room its neighbours leave (to the line's reference size at most), while
// its first rectangle stays the character's own.
TEST(TextblockEmf, ANarrowCharacterGetsItsCellAsSecondRectangle) {
    segdouble::bind_table_library();
    std::vector<ocr_result_char> chars = {glyph('A', 100, 100, 129, 139), glyph('i', 134, 100, 139, 139),
                                          glyph('B', 144, 100, 173, 139)};
    std::vector<uint32_t> flags(3, 0);
    ocr_image_args a = emf_args();
    ocr_segment_result out{};
    ASSERT_EQ(zuvo_ocr_textblock_emf(a, chars.data(), 3, 4, flags.data(), &out), 0u);
    ASSERT_EQ(out.area_count, 1);
    const ocr_result_char* c = out.areas[0].chars;
    ASSERT_EQ(c[1].candidates[0].code, 'i');
    EXPECT_EQ(c[1].box.left, 134);
    EXPECT_EQ(c[1].box.right, 139);
    // The cell runs from just after A's last column to just before B's first.
    EXPECT_EQ(c[1].cut_box.left, 129);
    EXPECT_EQ(c[1].cut_box.right, 143);
    EXPECT_EQ(c[1].cut_box.top, 100);
    // In numbers, the cell from 129 to 143 is 15 columns wide, against the 6 of the character's
    // own 134 to 139.
    EXPECT_GT(c[1].cut_box.right - c[1].cut_box.left + 1, 6);
    segment4_free_areas(out.areas, out.area_count);
}

// Both characters have equal left and right edges, so there is no width to estimate a size from.
// The conversion has to fail with detail 8 in stage 3 and leave the output pointer null, so there
// is no area to release afterwards.
TEST(TextblockEmf, ZeroWidthCharactersGiveNoSizeEstimate) {
    segdouble::bind_table_library();
    std::vector<ocr_result_char> chars = {glyph('A', 10, 10, 10, 40), glyph('B', 30, 10, 30, 40)};
    ocr_object_list B{};
    ocr_layout_object* block = segline_new_object_with_box(OCR_KIND_TEXT_BLOCK, 2, 1, 10, 10, 30, 40);
    ocr_layout_object* line = segline_new_object_with_box(OCR_KIND_LINE, 2, 1, 10, 10, 30, 40);
    ocr_layout_object* c1 = segline_new_object_with_box(OCR_KIND_CHARACTER, 2, 1, 10, 10, 10, 40);
    ocr_layout_object* c2 = segline_new_object_with_box(OCR_KIND_CHARACTER, 2, 1, 30, 10, 30, 40);
    // The mark of a character object is the index of its record in the character array. It is the
    // only link from the object tree back to the codes.
    c1->mark = 0;
    c2->mark = 1;
    segline_list_append(&line->children, c1);
    segline_list_append(&line->children, c2);
    segline_list_append(&block->children, line);
    segline_list_append(&B, block);
    ocr_segment_area* areas = nullptr;
    int16_t n = 0;
    EXPECT_EQ(segline_blocks_to_areas(&B, chars.data(), 1, 0, &areas, &n), 0x30008);
    EXPECT_EQ(areas, nullptr);
    // The characters and the line are released one by one, and the list call at the end is left
    // with the block, the only object appended to the list itself.
    segline_free_object(c1);
    segline_free_object(c2);
    segline_free_object(line);
    segline_free_object_list(&B);
}

// The record index travels in a signed 16-bit mark. 40000 is stored there as 40000 - 65536 =
// -25536 and has to be read back as unsigned. Read as signed, it would point in front of the
// array.
TEST(TextblockEmf, RecordIndicesAboveThe16BitSignedRangeNameTheirRecords) {
    segdouble::bind_table_library();
    std::vector<ocr_result_char> chars(40001, glyph('x', 0, 0, 9, 9));
    // The record at index 40000 is the only Z and the only one with this box, so a wrong index
    // shows up in the code as well as in the right edge.
    chars[40000] = glyph('Z', 10, 10, 39, 49);
    ocr_object_list B{};
    ocr_layout_object* block = segline_new_object_with_box(OCR_KIND_TEXT_BLOCK, 2, 1, 10, 10, 39, 49);
    ocr_layout_object* line = segline_new_object_with_box(OCR_KIND_LINE, 2, 1, 10, 10, 39, 49);
    ocr_layout_object* c = segline_new_object_with_box(OCR_KIND_CHARACTER, 2, 1, 10, 10, 39, 49);
    c->mark = int16_t(uint16_t(40000));
    segline_list_append(&line->children, c);
    segline_list_append(&block->children, line);
    segline_list_append(&B, block);
    ocr_segment_area* areas = nullptr;
    int16_t n = 0;
    ASSERT_EQ(segline_blocks_to_areas(&B, chars.data(), 1, 0, &areas, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(areas[0].chars[0].candidates[0].code, 'Z');
    EXPECT_EQ(areas[0].chars[0].box.right, 39);
    segment4_free_areas(areas, n);
    segline_free_object(c);
    segline_free_object(line);
    segline_free_object_list(&B);
}

// The list already holds one area, and the step must append behind it: 1 + 3 = 4. The space
// produces no area, but its flag is set all the same, so it counts as dealt with.
TEST(TextblockEmf, SingleCharacterBlocksAppendOneAreaEach) {
    segdouble::bind_table_library();
    std::vector<ocr_result_char> chars = {glyph('A', 10, 10, 39, 49), glyph(' ', 50, 10, 59, 49),
                                          glyph('B', 100, 10, 129, 49), glyph('C', 10, 200, 39, 239)};
    std::vector<uint32_t> flags(4, 0);
    ocr_segment_result out{};
    // The array comes from the engine's own allocator and not from new, since the step extends it
    // and the engine's release function frees it at the end.
    out.areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(1, sizeof(ocr_segment_area), OCR_MEM_HERE));
    out.area_count = 1;
    ASSERT_EQ(segline_make_textblocks_from_chars(chars.data(), 4, flags.data(), &out), 0);
    ASSERT_EQ(out.area_count, 4);
    EXPECT_EQ(flags[1], 1u);
    EXPECT_EQ(out.areas[1].x1, 10);
    EXPECT_EQ(out.areas[2].x1, 100);
    EXPECT_EQ(out.areas[3].y1, 200);
    EXPECT_EQ(out.areas[3].chars[0].candidates[0].code, 'C');
    segment4_free_areas(out.areas, out.area_count);
}

TEST(TextblockEmf, TopLeftOrderAndRuns) {
    ocr_object_list list{};
    auto add = [&](int x1, int y1, int x2, int y2) {
        segline_list_append(&list, segline_new_object_with_box(OCR_KIND_COMPONENT, 1, 0, uint16_t(x1), uint16_t(y1),
                                                               uint16_t(x2), uint16_t(y2)));
    };
    add(100, 0, 120, 20);
    add(0, 50, 20, 70);
    add(0, 0, 20, 20);
    // This box starts two rows lower than the one at column 100 and must still come before it.
    // Boxes that share rows are ordered by column, and a small difference in height does not
    // matter.
    add(40, 2, 60, 22);
    ASSERT_EQ(segline_order_top_left(&list, 1), 0);
    EXPECT_EQ(list.items[0]->x1, 0);
    EXPECT_EQ(list.items[0]->y1, 0);
    EXPECT_EQ(list.items[1]->x1, 40);
    EXPECT_EQ(list.items[2]->x1, 100);
    EXPECT_EQ(list.items[3]->y1, 50);
    ocr_object_list runs{};
    ASSERT_EQ(segline_group_runs(&list, &runs, 1), 0);
    ASSERT_EQ(runs.count, 2);
    // The first run collects the three boxes of the upper row and stretches to the right edge of
    // the last, 120. The box at row 50 makes up the second run.
    EXPECT_EQ(runs.items[0]->children.count, 3);
    EXPECT_EQ(runs.items[0]->x2, 120);
    // The list is used again below, so releasing the runs must leave the components grouped in
    // them alive.
    segline_free_object_list(&runs);
    // Overlapping objects have no order.
    add(5, 5, 25, 25);
    // The added box covers columns and rows 5 to 25 and so shares 5 to 20 with the box at the
    // origin. The order step reports that with a bare 14, without a stage.
    EXPECT_EQ(segline_order_top_left(&list, 1), 14);
    segline_free_object_list(&list);
}

}  // namespace

namespace {

// The same step for document characters, which arrive as an array of pointers and leave as a block
// of the area's list. The records stay the test's own; the list's blocks belong to the list until
// it is released.
TEST(TextblockEmf, DocumentCharactersBecomeOneBlockOfTheListAndTheListIsReleased) {
    segdouble::bind_table_library();
    const ocr_rect boxes[] = {{100, 100, 129, 139}, {134, 100, 163, 139}, {168, 100, 197, 139}};
    ocr_doc_char given[3] = {};
    ocr_doc_char* pointers[3];
    for (int i = 0; i < 3; ++i) {
        given[i].candidates[0] = {uint16_t('A' + i), 100};
        given[i].certainty = 90;
        given[i].rect = boxes[i];
        pointers[i] = &given[i];
    }
    std::vector<uint32_t> flags(3, 0);
    ocr_image_args a = emf_args();
    ocr_doc_area list{};
    // A count above the limit is answered with the bare detail 14, while a refusal coming from the
    // text-block step keeps its stage, as 0x2000e further down.
    EXPECT_EQ(ocrapi_textblock_emf_for_document(&a, pointers, 60001, 4, flags.data(), &list), 14u);
    EXPECT_EQ(list.block_count, 0u);
    ASSERT_EQ(ocrapi_textblock_emf_for_document(&a, pointers, 3, 4, flags.data(), &list), 0u);
    ASSERT_EQ(list.block_count, 1u);
    const ocr_doc_block* b = list.blocks[0];
    // At least three, because the block may carry further records after the characters, such as an
    // end record.
    ASSERT_GE(b->char_count, 3u);
    EXPECT_EQ(b->chars[0]->candidates[0].code, 'A');
    EXPECT_EQ(b->chars[0]->rect.left, 100);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 1}));
    // A failure of the text-block step is returned and leaves the list as it was.
    EXPECT_EQ(ocrapi_textblock_emf_for_document(&a, pointers, 3, 3, flags.data(), &list), 0x2000eu);
    EXPECT_EQ(list.block_count, 1u);
    // The list record is on the stack, so the release frees just what hangs on it. Count and
    // pointer are reset as well, which leaves the list empty and ready for reuse.
    EXPECT_EQ(ocrapi_free_block_list(&list), 0);
    EXPECT_EQ(list.block_count, 0u);
    EXPECT_EQ(list.blocks, nullptr);
}

}  // namespace

namespace {

// An 8 x 4 1-bit page record and a parameter record that pass the document checks.
struct DocumentCall {
    // 40 bytes of header, 8 for the two palette entries and 16 for the pixels: each of the 4 rows
    // holds 8 pixels in one byte and is padded to 4 bytes.
    std::vector<BYTE> dib = std::vector<BYTE>(40 + 8 + 16, 0);
    ocr_bitmap_image image{0, nullptr, 300, 0, 0, 7, 3, nullptr, 0};
    // The input points at this object's own image, and the image at its own bitmap. A copy of the
    // object would still point into the original, so it has to be used in place.
    ocr_document_input input{&image, 0, 0};
    uint32_t param[10] = {};
    DocumentCall() {
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = 8;
        h.biHeight = 4;
        h.biPlanes = 1;
        h.biBitCount = 1;
        memcpy(dib.data(), &h, sizeof h);
        image.bitmap = dib.data();
        param[1] = 1;
        // The parameter record is kept as 32-bit words, so the byte offset of the field is divided
        // by 4 to get its index.
        param[offsetof(ocr_document_params, steps) / 4] = 15;
        version(4);
    }
    // The version is a single byte, the second one of word 2. Writing it on its own leaves the
    // rest of that word unchanged.
    void version(BYTE v) { reinterpret_cast<BYTE*>(param)[9] = v; }
};

// Stands in for the document services. It counts the calls of the body and answers with a status
// the test chooses. The state is static, because the services are plain function pointers and
// carry no object; it therefore lasts beyond one test and has to be reset by hand.
struct BodyDouble {
    static inline int calls = 0;
    static inline ocr_status answer = 0;
    static inline ocr_document_structure* made = nullptr;
    static ocr_status body(const ocr_document_input*, const void*, ocr_document_structure** out) {
        // The output is written whatever the status is, and with the initial null pointer there is
        // no structure to release.
        ++calls;
        *out = made;
        return answer;
    }
    static ocr_status add(const ocr_document_input*, const void*, uint32_t, ocr_document_structure**) { return answer; }
};

// Checks what the export does around the body: which requests never reach it and how its status is
// passed on. The doubles are installed globally and must be taken out again before the built-in
// services are tried.
TEST(DocumentExports, SegmentColorRecognitionChecksVersionAndStagesBareDetails) {
    const ocr_color_document_services doubles = {BodyDouble::body, BodyDouble::body, BodyDouble::body,
                                                 BodyDouble::add};
    ocr_set_color_document_services(&doubles);
    DocumentCall c;
    // The output starts with an address that is never used as a structure. A refused call has to
    // replace it with null, so a caller cannot mistake an old value for a result.
    ocr_document_structure* out = reinterpret_cast<ocr_document_structure*>(&c);
    c.version(2);
    EXPECT_EQ(zuvo_ocr_segment_color_recognition(&c.input, c.param, &out), 0x2000eu);
    EXPECT_EQ(out, nullptr);
    c.version(4);
    c.param[1] = 0;
    out = reinterpret_cast<ocr_document_structure*>(&c);
    EXPECT_EQ(zuvo_ocr_segment_color_recognition(&c.input, c.param, &out), 0x2000eu);
    EXPECT_EQ(out, nullptr);
    c.param[1] = 1;
    c.input.word1 = 1;  // refused by the common document checks already
    EXPECT_EQ(zuvo_ocr_segment_color_recognition(&c.input, c.param, &out), 0x20008u);
    c.input.word1 = 0;
    // None of the refused requests above may have got as far as the body.
    EXPECT_EQ(BodyDouble::calls, 0);
    zuvo_ocr_set_engine_param("TblMaxLabel", "");
    struct Case {
        BYTE version;
        ocr_status body, result;
    } cases[] = {{0, 0, 0}, {1, 5, 0x20005}, {4, 0x40008, 0x40008}};
    for (const Case& k : cases) {
        c.version(k.version);
        // A bare 5 gets stage 2 added and becomes 0x20005. 0x40008 already has a stage and passes
        // unchanged, and 0 remains a success.
        BodyDouble::answer = k.body;
        EXPECT_EQ(zuvo_ocr_segment_color_recognition(&c.input, c.param, &out), k.result) << int(k.version);
    }
    EXPECT_EQ(BodyDouble::calls, 3);
    EXPECT_EQ(get_engine_param_TblMaxLabel(), 64000) << "the limit stays for later calls";
    // The layout-structure exports forward the body's status unchanged.
    BodyDouble::answer = 5;
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure(&c.input, c.param, &out), 5u);
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure2(&c.input, c.param, &out), 5u);
    EXPECT_EQ(zuvo_ocr_add_color(&c.input, c.param, 0, &out), 5u);
    // Null brings the built-in services back. The checks below depend on it, and so does any later
    // test that expects them.
    ocr_set_color_document_services(nullptr);
    BodyDouble::answer = 0;
    // The built-in body checks the request: the image record's size word 0 is refused.
    EXPECT_EQ(zuvo_ocr_recognize_layout_structure(&c.input, c.param, &out), 0x2000eu);
    EXPECT_EQ(zuvo_ocr_add_color(&c.input, c.param, 0, &out), 0x2000eu) << "the colour addition is built in";
    zuvo_ocr_set_engine_param("TblMaxLabel", "");
}

}  // namespace

#include <cstdlib>

#include "globaldata.h"

namespace {

// The delivered binarization engine behind a spy that notes the calls, the window and the
// row order it is handed.
struct BinarizerDouble {
    static inline ocr_bincore_entries engine{};
    static inline int calls = 0;
    static inline int window = 0;
    static inline int32_t height_seen = 0;
    static int WINAPI binarize(const BITMAPINFOHEADER* h, const BYTE* pixels, int window_, float a, float b,
                               float c, int d, char** out, int* pitch, int e, int f, int g, int k) {
        ++calls;
        window = window_;
        // The sign of the height tells the row order: negative means that the top row comes first.
        height_seen = h->biHeight;
        return engine.noize_remove_fast(h, pixels, window_, a, b, c, d, out, pitch, e, f, g, k);
    }
    // The buffer was allocated by the real engine, so its release is passed on to the same engine.
    static int WINAPI release(void* p) { return engine.free_bin_img(p); }
    // Binding starts a spy that has seen nothing.
    static void bind(bool on) {
        segdouble::bind_binarization_engine(on);
        if (!on) return;
        // The real entries are saved before the spy's own are put in. In the opposite order the
        // spy would forward to itself without end.
        engine = ocr_globals.bincore_entries;
        ASSERT_TRUE(engine.noize_remove_fast && engine.free_bin_img);
        calls = window = height_seen = 0;
        ocr_globals.bincore_entries.noize_remove_fast = binarize;
        ocr_globals.bincore_entries.free_bin_img = release;
    }
};

// A 24-bit packed bitmap of a 1-bit page (black 0, white 255), top-down or bottom-up.
std::vector<BYTE> colour_dib(const bit_page& p, bool top_down) {
    // Rows of a bitmap are padded to whole groups of 4 bytes: 63 pixels take 189 bytes and are
    // stored in 192.
    const size_t row = (size_t(p.width) * 3 + 3) / 4 * 4;
    // Everything starts at 255, which makes the page white, padding included. The header is copied
    // over the first 40 bytes afterwards, and then only black pixels need to be written.
    std::vector<BYTE> dib(40 + row * size_t(p.height), 255);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = p.width;
    h.biHeight = top_down ? -p.height : p.height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(dib.data(), &h, sizeof h);
    for (int y = 0; y < p.height; ++y) {
        // In a bottom-up bitmap the last row is stored first, so of 32 rows the page's row 0 goes
        // to position 31.
        BYTE* r = dib.data() + 40 + row * size_t(top_down ? y : p.height - 1 - y);
        for (int x = 0; x < p.width; ++x)
            if (p.black(x, y)) memset(r + size_t(x) * 3, 0, 3);
    }
    return dib;
}

// The bad requests are made while the engine is bound and the spy must see none of them. The good
// page comes last, with the engine unbound, so that the missing engine is the only cause of its
// 0x20010.
TEST(SegmentColor, RefusesMissingPagesOtherDepthsAndAnUnboundBinarizer) {
    segdouble::bind_table_library();
    BinarizerDouble::bind(true);
    bit_page small(64, 32, 4);
    std::vector<BYTE> dib = colour_dib(small, true);
    ocr_text_info info{};
    ocr_bitmap_image img{0, dib.data(), 300, 0, 0, 63, 31, nullptr, 0};
    EXPECT_EQ(zuvo_ocr_segment_color(nullptr, 4, &info), 0x20002u);
    ocr_bitmap_image no_bits = img;
    no_bits.bitmap = nullptr;
    EXPECT_EQ(zuvo_ocr_segment_color(&no_bits, 4, &info), 0x20002u);
    ocr_bitmap_image no_dpi = img;
    no_dpi.resolution = 0;
    EXPECT_EQ(zuvo_ocr_segment_color(&no_dpi, 4, &info), 0x40008u);
    for (uint16_t bits : {1, 8, 32}) {
        std::vector<BYTE> other = dib;
        // The depth is the 16-bit field at byte 14 of the header, after size, width, height and
        // planes. Only the number is changed; the pixels remain those of the 24-bit page.
        memcpy(other.data() + 14, &bits, 2);
        ocr_bitmap_image o = img;
        o.bitmap = other.data();
        EXPECT_EQ(zuvo_ocr_segment_color(&o, 4, &info), 0x40008u) << bits;
    }
    EXPECT_EQ(BinarizerDouble::calls, 0);
    BinarizerDouble::bind(false);
    EXPECT_EQ(zuvo_ocr_segment_color(&img, 4, &info), 0x20010u);
}

// The same pixels are passed each time and only the stated resolution and the row order vary. The
// expected positions are thus the same in all cases, however the page is scaled on the way.
TEST(SegmentColor, PagesAreScaledTowardsFourHundredDpiAndTheirAreasComeBackInPageCoordinates) {
    segdouble::bind_table_library();
    BinarizerDouble::bind(true);
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    struct Case {
        int dpi;
        bool top_down;
    } cases[] = {{300, true}, {300, false}, {100, true}, {600, false}};
    std::vector<ocr_result_area> first;
    // Scaling there and back costs a few pixels of rounding, so each edge may be off by up to 3.
    auto near = [](const ocr_rect& b, int x1, int y1, int x2, int y2) {
        return std::abs(b.left - x1) <= 3 && std::abs(b.top - y1) <= 3 && std::abs(b.right - x2) <= 3 &&
               std::abs(b.bottom - y2) <= 3;
    };
    for (const Case& k : cases) {
        std::vector<BYTE> dib = colour_dib(p, k.top_down);
        ocr_bitmap_image img{0, dib.data(), k.dpi, 0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1), nullptr, 0};
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_segment_color(&img, 4, &info), 0u) << k.dpi;
        EXPECT_EQ(BinarizerDouble::window, 7);
        // This holds for the bottom-up pages too, so their rows are turned round before the engine
        // gets them.
        EXPECT_LT(BinarizerDouble::height_seen, 0) << "rows handed on top row first";
        std::vector<ocr_result_area> areas = fetch_areas(info);
        ASSERT_FALSE(areas.empty()) << k.dpi;
        // The rule at every resolution, the figure where the page's own resolution holds.
        bool figure = k.dpi != 300, rule = false;
        for (const ocr_result_area& a : areas) {
            EXPECT_LT(a.box.right, p.width) << k.dpi;
            EXPECT_LT(a.box.bottom, p.height) << k.dpi;
            figure |= a.kind == 2 && near(a.box, l.figure_x1, l.figure_y1, l.figure_x2, l.figure_y2);
            rule |= a.kind == 4 && near(a.box, l.rule_x1, l.rule_y1, l.rule_x2, l.rule_y2);
        }
        EXPECT_TRUE(figure) << k.dpi;
        EXPECT_TRUE(rule) << k.dpi;
        // The bottom-up case is compared with this copy, so the top-down page at 300 dpi has to
        // come earlier in the table of cases.
        if (k.dpi == 300 && k.top_down) first = areas;
        if (k.dpi == 300 && !k.top_down) {
            ASSERT_EQ(areas.size(), first.size()) << "bottom-up rows give the same areas";
            // Only the boxes are compared, but in order: the areas have to come back in the same
            // sequence for both row orders.
            for (size_t i = 0; i < areas.size(); ++i) EXPECT_EQ(memcmp(&areas[i].box, &first[i].box, sizeof(ocr_rect)), 0);
        }
    }
    BinarizerDouble::bind(false);
}

}  // namespace
