// Area verification of occurrences: full-resolution copies, the growing of an area over its
// row's neighbours, the rewriting of data occurrences from their answers and the completion
// of an item's area.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "color_alloc.h"
#include "ewe_support.h"
#include "ext_document_services.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "extractwordevaluate.src/ewe_verify.h"
#include "extractword.src/extractword.h"
#include "extractword.src/ext_drivers.h"
#include "page_support.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "verifydataarea.src/vda_item_area.h"

namespace {

using ewetest::Scene;

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }
bool same(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The copies are in the text image's pixels: the page's pixels times its magnification over
// the reduction of the page it was made from (2 at 200 dpi, 1 at 300 and 400, 2/3 at 600).
TEST(EvaluationCopies, BoxesInTextImagePixelsClippedToTheTextImage) {
    struct Case {
        int32_t magnification, reduction;
        ocr_rect page_box;
        bool text_image;
        uint16_t end_x;
        ocr_rect expected;
    };
    const Case cases[] = {
        {2, 1, box(10, 20, 14, 29), true, 1999, box(20, 40, 29, 59)},
        {1, 1, box(10, 20, 14, 29), true, 1999, box(10, 20, 14, 29)},
        {3, 1, box(10, 20, 40, 29), true, 100, box(30, 60, 100, 89)},
        // Without a text image the copies are scaled and not clipped.
        {3, 1, box(10, 20, 40, 29), false, 0, box(30, 60, 122, 89)},
        // Reduced pages: one text-image pixel per page pixel, or two per three.
        {2, 2, box(10, 20, 14, 29), true, 1999, box(10, 20, 14, 29)},
        {2, 3, box(30, 60, 44, 89), true, 1999, box(20, 40, 29, 59)},
        {1, 2, box(10, 20, 15, 29), true, 1999, box(5, 10, 7, 14)},
    };
    for (const Case& c : cases) {
        Scene s(c.magnification, c.reduction);
        s.b.add_char(-1, ocrtest::CharEntry{"A", c.page_box, 100});
        s.b.chr(0)->rect2 = c.page_box;
        s.image.end = OCR_POINT(c.end_x, 999);
        if (!c.text_image) s.doc()->subpixel_image = nullptr;
        ocr_doc_char** copies = nullptr;
        int32_t count = 0;
        ASSERT_EQ(ewe_setcharssubpixel_v1(s.doc(), &copies, &count), 0u);
        ASSERT_EQ(count, 1);
        EXPECT_TRUE(same(copies[0]->rect, c.expected))
            << c.magnification << "/" << c.reduction << " right " << copies[0]->rect.right;
        EXPECT_TRUE(same(copies[0]->rect2, c.expected));
        EXPECT_TRUE(same(s.b.chr(0)->rect, c.page_box)) << "the page's record stays";
        ocr_mem_free(copies, OCR_MEM_HERE);
        ASSERT_EQ(ewe_setcharssubpixel_v2(s.doc(), &copies, &count), 0u);
        EXPECT_TRUE(same(copies[0]->rect, c.page_box));
        ocr_mem_free(copies, OCR_MEM_HERE);
    }
}

// An occurrence box of 20 x 10 at (100, 100) and one neighbour on its row.
TEST(EvaluationSearchArea, NeighboursWithinTheGapAreTaken) {
    struct Case {
        int32_t chars;
        int left;  // of the neighbour; the box ends at 119
        bool taken;
    };
    // Two characters: (20 x 2 + 1) / 2 = 20; none: twice the height.
    for (const Case c : {Case{2, 139, true}, Case{2, 140, false}, Case{0, 139, true}, Case{0, 140, false},
                         Case{2, 60, false}, Case{2, 61, true}}) {
        Scene s;
        const int block = s.b.add_block(0, 0, box(0, 0, 1999, 999));
        s.b.add_char(s.b.add_line(block, box(0, 100, 999, 109)), ocrtest::CharEntry{"x", box(c.left, 100, c.left + 19, 109), 100});
        const ocr_rect a = box(100, 100, 119, 109);
        const ocr_rect bounds = box(0, 0, 1999, 999);
        ocr_rect out{};
        ASSERT_EQ(ewe_setsearcharea(&a, c.chars, &bounds, nullptr, 0, 2.0f, s.doc(), &out), 0u);
        EXPECT_EQ(!same(out, a), c.taken) << c.chars << " characters, neighbour at " << c.left;
        // Outside the bounds nothing is taken.
        const ocr_rect tight = a;
        ASSERT_EQ(ewe_setsearcharea(&a, c.chars, &tight, nullptr, 0, 2.0f, s.doc(), &out), 0u);
        EXPECT_TRUE(same(out, a));
    }
}

TEST(EvaluationSearchArea, AUnionTouchingTheLineAboveOrAnExcludedBoxIsNotTaken) {
    for (const int blocker : {0, 1, 2}) {
        Scene s;
        const int block = s.b.add_block(0, 0, box(0, 0, 1999, 999));
        // The neighbour's line reaches up to row 94.
        s.b.add_char(s.b.add_line(block, box(0, 94, 999, 109)), ocrtest::CharEntry{"x", box(130, 100, 139, 109), 100});
        if (blocker == 1)
            s.b.add_char(s.b.add_line(block, box(0, 85, 999, 95)), ocrtest::CharEntry{"y", box(125, 85, 134, 95), 100});
        const ocr_rect a = box(100, 100, 119, 109);
        const ocr_rect excluded = box(135, 0, 136, 200);
        ocr_rect out{};
        ASSERT_EQ(ewe_setsearcharea(&a, 2, nullptr, &excluded, blocker == 2 ? 1 : 0, 2.0f, s.doc(), &out), 0u);
        if (blocker == 0) {
            EXPECT_TRUE(same(out, box(100, 94, 139, 109))) << "the union takes the neighbour's line height";
        } else {
            EXPECT_TRUE(same(out, a)) << "blocker " << blocker;
        }
    }
}

// A data occurrence of "12" on the page "12/34" (and, with two rows, of "56" on "56/78"
// below it), the label "*/*" of digits.
struct DataCase {
    Scene s;
    std::vector<BYTE> kinds;
    std::string text;
    ext_data_label label{};
    ext_data_entry entry{};
    ext_extract_info* e = nullptr;
    ocr_doc_char** copies = nullptr;
    int32_t copy_count = 0;
    // A text image of magnification f over a page reduced by `reduction`.
    DataCase(int32_t f, const char* pattern, std::vector<BYTE> k, int covered, int rows = 1, int32_t reduction = 1)
        : s(f, reduction), kinds(std::move(k)), text(pattern) {
        const char* row_texts[2] = {"12/34", "56/78"};
        for (int r = 0; r < rows; ++r) s.text(row_texts[r], 100, 100 + 200 * r, -1, 20, 10);
        label.text = &text[0];
        label.categories = kinds.data();
        label.category_count = int32_t(kinds.size());
        label.min_length = 1;
        label.max_length = -1;
        entry.labels = &label;
        entry.label_count = 1;
        entry.extract_infos = e = EXT_ALLOC(ext_extract_info, rows);
        entry.extract_info_count = rows;
        for (int r = 0; r < rows; ++r) {
            ext_extract_info& x = e[r];
            x.chars = EXT_ALLOC(ocr_doc_char*, covered);
            x.char_values = EXT_ALLOC(int32_t, covered);
            x.marks_b = EXT_ALLOC(int32_t, covered);
            x.marks_a = EXT_ALLOC(int32_t, 3);
            x.marks_a[0] = x.marks_a[2] = 2;
            x.marks_a[1] = 1;
            x.mark_a_count = 3;
            x.num = x.mark_b_count = covered;
            for (int i = 0; i < covered; ++i) x.chars[i] = s.b.chr(5 * r + i);
            const int top = 100 + 200 * r;
            x.area = x.e_area = box(100, top, 100 + 20 * (covered - 1) + 9, top + 19);
        }
        EXPECT_EQ(ewe_setcharssubpixel_v1(s.doc(), &copies, &copy_count), 0u);
    }
    ~DataCase() {
        ext_freecharinfo(nullptr, 0, &entry, 1);
        for (int i = 0; i < entry.extract_info_count; ++i) {
            ocr_mem_free(entry.extract_infos[i].marks_a, OCR_MEM_HERE);
            ocr_mem_free(entry.extract_infos[i].marks_b, OCR_MEM_HERE);
        }
        ocr_mem_free(entry.extract_infos, OCR_MEM_HERE);
        ocr_mem_free(copies, OCR_MEM_HERE);
    }
    ocr_status verify() {
        const ocr_rect page = box(0, 0, 1999, 999);
        return ewe_verifydataarea(s.options, s.doc(), copies, copy_count, &page, nullptr, 0, &entry);
    }
};

// Rewriting an occurrence replaces its character copies; the replaced ones are released with
// their list, at every scale. (The rewriting itself is tested on drawn glyphs over the engine
// in ocr_keyword_reading_tests.)
TEST(EvaluationDataVerification, TheRewrittenCopiesGoWithTheirList) {
    const long before = colortest::live_blocks();
    const std::pair<int32_t, int32_t> scales[] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}};
    for (const auto& [f, reduction] : scales) {
        DataCase c(f, "*/*", {1}, 2, 1, reduction);
        ocr_doc_char* const* old = c.e->chars;
        ASSERT_EQ(c.verify(), 0u);
        EXPECT_GT(c.s.page.text_calls, 0);
        EXPECT_NE(c.e->chars, old);
        EXPECT_EQ(c.e->num, 5) << f << "/" << reduction;
    }
    EXPECT_EQ(colortest::live_blocks(), before) << "the rewritten copies go with their list";
}

// Occurrences that are not read at all (the readings are counted); one that is read and is
// its own answer is tested on drawn glyphs over the engine in ocr_keyword_reading_tests.
TEST(EvaluationDataVerification, OccurrencesLeftAsTheyAre) {
    // A label of '*' alone of any kind has neither a category nor a literal: not read.
    {
        DataCase c(1, "*", {8}, 2);
        ASSERT_EQ(c.verify(), 0u);
        EXPECT_EQ(c.s.page.text_calls, 0);
        EXPECT_EQ(c.e->num, 2);
    }
    // A character in the box that is not the occurrence's: not read.
    {
        DataCase c(1, "*/*", {1}, 2);
        c.e->chars[1] = nullptr;
        ASSERT_EQ(c.verify(), 0u);
        EXPECT_EQ(c.s.page.text_calls, 0);
    }
    // No text image to read.
    {
        DataCase c(1, "*/*", {1}, 2);
        c.s.doc()->subpixel_image = nullptr;
        ASSERT_EQ(c.verify(), 0u);
        EXPECT_EQ(c.s.page.text_calls, 0);
        EXPECT_EQ(c.e->num, 2);
    }
}

// A refusal while one occurrence is verified does not stop the next one, and is what the
// call reports.
TEST(EvaluationDataVerification, AFailedOccurrenceIsReportedAfterTheOthers) {
    long calls = 0;
    {
        DataCase c(1, "*/*", {1}, 2, 2);
        c.entry.extract_info_count = 1;
        colortest::reset();
        ASSERT_EQ(c.verify(), 0u);
        calls = colortest::allocation_calls();  // those of the first occurrence
        c.entry.extract_info_count = 2;
    }
    int seen = 0;
    for (long k = 0; k < calls; ++k) {
        DataCase c(1, "*/*", {1}, 2, 2);
        colortest::reset();
        colortest::fail_at(k);
        const ocr_status st = c.verify();
        colortest::fail_at(-1);
        EXPECT_TRUE(st == 0 || st == 0x10001u) << "refused call " << k;
        // The second occurrence verified after the first one failed.
        if (st == 0x10001u && c.e[0].num == 2 && c.e[1].num == 5) ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(EvaluationDataVerification, RefusedMemoryIsReportedAndLeaksNothing) {
    DataCase* c = nullptr;
    bool bad = false;
    const long runs = colortest::memory_sweep([&] { c = new DataCase(2, "*/*", {1}, 2); },
                                              [&] {
                                                  const ocr_status st = c->verify();
                                                  if (st != 0 && st != 0x10001u) bad = true;
                                              },
                                              [&] {
                                                  delete c;
                                                  c = nullptr;
                                              });
    EXPECT_GT(runs, 5);
    EXPECT_FALSE(bad);
}

// Keyword "ABCDE" matched at positions 1 to 3 on the row "zABCDEw" (pitch 24).
struct ItemArea {
    Scene s;
    ext_extract_info e{};
    ocr_doc_char* chars[5] = {};
    int32_t marks[5] = {};
    std::vector<int32_t> areas;
    ItemArea() {
        s.text("zABCDEw", 76, 100);
        for (int k = 1; k <= 3; ++k) chars[k] = s.b.chr(k + 1), marks[k] = 1;
        e.chars = chars;
        e.num = 5;
        e.marks_a = marks;
        e.mark_a_count = 5;
        e.area = box(124, 100, 191, 119);
        areas.assign(7, 0);
    }
};

TEST(EvaluationItemArea, AtMostOneCharacterAtEitherEnd) {
    ItemArea t;
    ASSERT_EQ(vda_complete_item_area(t.s.doc(), t.areas.data(), &t.e), 0u);
    EXPECT_TRUE(same(t.e.e_area, box(100, 100, 215, 119))) << t.e.e_area.left << " " << t.e.e_area.right;
    EXPECT_TRUE(same(t.e.area, box(124, 100, 191, 119)));
    // Only characters of the area of the one nearest to the first matched position.
    t.areas[5] = 1;
    ASSERT_EQ(vda_complete_item_area(t.s.doc(), t.areas.data(), &t.e), 0u);
    EXPECT_TRUE(same(t.e.e_area, box(100, 100, 191, 119)));
}

TEST(EvaluationItemArea, ShortKeywordsAndAMatchedFirstPositionKeepTheKeywordBox) {
    ItemArea t;
    t.e.e_area = box(0, 0, 1, 1);
    t.e.num = 2;
    ASSERT_EQ(vda_complete_item_area(t.s.doc(), t.areas.data(), &t.e), 0u);
    EXPECT_TRUE(same(t.e.e_area, t.e.area));
    t.e.num = 5;
    t.marks[0] = 1;
    t.chars[0] = t.s.b.chr(1);
    ASSERT_EQ(vda_complete_item_area(t.s.doc(), t.areas.data(), &t.e), 0u);
    EXPECT_TRUE(same(t.e.e_area, t.e.area));
}

TEST(EvaluationObjects, ObjectBoxesAndBlockAreas) {
    Scene s;
    s.b.add_block(0, 0, box(0, 0, 99, 99));             // text, not an object
    const int table = s.b.add_block(0, 1, box(200, 0, 599, 399));
    s.b.add_sub_area(table, box(200, 0, 399, 199));
    s.b.add_sub_area(table, box(400, 0, 599, 199));
    s.b.add_block(0, 3, box(700, 0, 799, 99));
    s.b.add_block(0, 8, box(900, 0, 999, 99));
    ocr_rect* boxes = nullptr;
    int32_t count = 0;
    ASSERT_EQ(ewe_setoutarea(s.doc(), &boxes, &count), 0u);
    ASSERT_EQ(count, 3);
    EXPECT_TRUE(same(boxes[0], box(200, 0, 399, 199)));
    EXPECT_TRUE(same(boxes[1], box(400, 0, 599, 199)));
    EXPECT_TRUE(same(boxes[2], box(700, 0, 799, 99)));
    ocr_mem_free(boxes, OCR_MEM_HERE);
    // The innermost area around a box, and the page around one it does not hold.
    ocr_rect area{};
    const ocr_rect inner = box(210, 10, 250, 30);
    ASSERT_EQ(ewe_find_block_area(s.doc()->root, &inner, &area, nullptr), 0u);
    EXPECT_TRUE(same(area, box(200, 0, 399, 199))) << area.left << " " << area.right;
    const ocr_rect across = box(380, 10, 420, 30);
    ASSERT_EQ(ewe_find_block_area(s.doc()->root, &across, &area, nullptr), 0u);
    EXPECT_LE(area.left, 380);
    EXPECT_GE(area.right, 420);
    const ocr_rect free_box = box(1500, 500, 1600, 600);
    ASSERT_EQ(ewe_find_block_area(s.doc()->root, &free_box, &area, nullptr), 0u);
    EXPECT_TRUE(same(area, s.doc()->root->rect));
}

}  // namespace
