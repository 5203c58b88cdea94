/*
 * Checks the life of a recognition result: allocation, a single fetch into caller arrays, and
 * release. A pending result keeps words in place of pointers; fetching copies the records, closes
 * lists that had to be cut with end records and turns the words into pointers into the caller's
 * arrays. Other tests cover merging of segment results, release of nested structures and the
 * growing collection. TearDown frees the pending result and expects no live block, so each test
 * must release what it owns.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "apitools_results.h"
#include "collections.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocr_cc.h"
#include "segment4.h"
#include "results_doubles.h"

namespace {
class Results : public ::testing::Test {
protected:
    void SetUp() override { results_double::reset(); }
    void TearDown() override {
        memfree_free_result(&results_double::thread().pending, nullptr);
        EXPECT_EQ(results_double::live_blocks(), 0);
    }
    ocr_thread_data& t() { return results_double::thread(); }
    // Leaves a pending result of the given records (engine-owned copies).
    void pend(int type, const std::vector<ocr_result_char>& chars, const std::vector<ocr_result_line>& lines = {},
              const std::vector<ocr_result_box>& boxes = {}, const std::vector<ocr_result_area>& areas = {}) {
        // Each word packs two counts, characters or boxes in the low half and lines or areas in
        // the high half. Four characters and two lines give 0x20004. The allocation overwrites the
        // pending pointers without freeing them, so an earlier result must have been fetched
        // before the next pend().
        uint32_t w1 = static_cast<uint32_t>(chars.size() | lines.size() << 16);
        uint32_t w2 = static_cast<uint32_t>(boxes.size() | areas.size() << 16);
        ASSERT_EQ(apitools_alloc_result(w1, w2, &t().pending), 1);
        // An empty vector may return a null data pointer, which memcpy must not be given.
        if (!chars.empty()) memcpy(t().pending.chars, chars.data(), chars.size() * sizeof chars[0]);
        if (!lines.empty()) memcpy(t().pending.lines, lines.data(), lines.size() * sizeof lines[0]);
        if (!boxes.empty()) memcpy(t().pending.boxes, boxes.data(), boxes.size() * sizeof boxes[0]);
        if (!areas.empty()) memcpy(t().pending.areas, areas.data(), areas.size() * sizeof areas[0]);
        t().pending_type = type;
    }
};

ocr_result_char ch(uint16_t code) {
    ocr_result_char c{};
    c.candidates[0] = {code, 100};
    // Differs from the 999 of a generated end record, so a test can tell a copied record from a
    // closing one.
    c.certainty = 500;
    return c;
}
ocr_result_box bx(int16_t kind, uint16_t x = 1) { return ocr_result_box{{x, x, x, x}, kind}; }
// Before a fetch, the two pointer fields of a line carry plain words, with -1 for none. The casts
// build that form, and the values must not be dereferenced.
ocr_result_line line(intptr_t charWord, intptr_t boxWord) {
    ocr_result_line l{};
    l.box = {1, 2, 3, 4};
    l.chars = reinterpret_cast<ocr_result_char*>(charWord);
    l.boxes = reinterpret_cast<ocr_result_box*>(boxWord);
    return l;
}

TEST(ResultRecords, SizesAndOrder) {
    EXPECT_EQ(sizeof(ocr_result_char), 60u);
    EXPECT_EQ(sizeof(ocr_result_box), 10u);
    EXPECT_EQ(sizeof(ocr_text_info), 12u);
    // Four pairs of a pointer and a count, each count padded to the size of a pointer: 64 bytes on
    // a 64-bit platform.
    EXPECT_EQ(sizeof(ocr_result), 4 * 2 * sizeof(void*));
    EXPECT_EQ(offsetof(ocr_result_line, chars), 16u);
    EXPECT_EQ(offsetof(ocr_result_area, attributes), 10u);
    EXPECT_EQ(sizeof(ocr_matching_info), 4 * 2 * sizeof(void*));
}

// The capacity goes in through char_count and the number of records written comes back in it. A
// text that does not fit is cut at the last line end (code 11) within the capacity, and the end
// record 0xfffe takes that place. Without a line end it takes the last place.
TEST_F(Results, CharacterCopyIsClosedWithAnEndRecord) {
    struct Case {
        std::vector<uint16_t> codes;
        uint32_t capacity;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {{65, 66, 67, 68, 69}, 1, {0xfffe}},
        {{65, 11, 66, 67, 0xfffe}, 3, {65, 0xfffe}},
        {{65, 66, 67, 68, 0xfffe}, 3, {65, 66, 0xfffe}},
        {{65, 0xfffe}, 5, {65, 0xfffe}},
    };
    for (const Case& c : cases) {
        std::vector<ocr_result_char> src;
        for (uint16_t code : c.codes) src.push_back(ch(code));
        pend(2, src);
        // Sized exactly to the capacity, so there is no spare record for a copy that writes one
        // too many.
        std::vector<ocr_result_char> dest(c.capacity);
        ocr_result r{};
        r.chars = dest.data();
        r.char_count = c.capacity;
        ASSERT_EQ(zuvo_ocr_result(&r), 0u);
        ASSERT_EQ(r.char_count, c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(dest[i].candidates[0].code, c.expected[i]);
        // Only a cut text gets a generated end record. When the text fits, its own 0xfffe is
        // copied with certainty 500.
        if (c.expected.back() == 0xfffe && c.codes.size() > c.capacity) {
            EXPECT_EQ(dest[r.char_count - 1].certainty, 999);
            EXPECT_EQ(dest[r.char_count - 1].candidates[1].code, 0);
        }
    }
}

// A cut box list needs a group end (kind 12) and then a list end (kind -2), so up to two places
// are given up for them.
TEST_F(Results, BoxCopyIsClosedWithGroupAndListEnds) {
    std::vector<ocr_result_box> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(bx(3, static_cast<uint16_t>(i + 1)));
    struct Case {
        int16_t box0;
        uint32_t capacity;
        std::vector<int16_t> kinds;
    };
    // With capacity 3, one box is kept before 12 and -2. If that box is itself a group end, -2
    // follows at once and the third place stays unused. With capacity 1, only the list end fits.
    const Case cases[] = {{3, 3, {3, 12, -2}}, {12, 3, {12, -2}}, {3, 1, {-2}}, {3, 2, {12, -2}}};
    for (const Case& c : cases) {
        std::vector<ocr_result_box> src = ten;
        src[0].kind = c.box0;
        pend(2, {ch(65)}, {}, src);
        std::vector<ocr_result_box> dest(c.capacity);
        ocr_result r{};
        r.boxes = dest.data();
        r.box_count = c.capacity;
        ASSERT_EQ(zuvo_ocr_result(&r), 0u);
        ASSERT_EQ(r.box_count, c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(dest[i].kind, c.kinds[i]) << i;
        // The closing box has cleared coordinates, while the source boxes start at 1, so a stale
        // copy would show.
        EXPECT_EQ(dest[r.box_count - 1].box.left, 0);
    }
}

TEST_F(Results, LineCopyIsClosedWithAnEndLine) {
    // Three lines for two places: the first is kept and the second becomes the end line, with
    // word1 -1 and kind 3.
    pend(0x7f, {}, {line(-1, -1), line(-1, -1), line(-1, -1)});
    std::vector<ocr_result_line> dest(2);
    ocr_result r{};
    r.lines = dest.data();
    r.line_count = 2;
    ASSERT_EQ(zuvo_ocr_result(&r), 0u);
    ASSERT_EQ(r.line_count, 2u);
    EXPECT_EQ(dest[1].word1, -1);
    EXPECT_EQ(dest[1].kind, 3);
    EXPECT_EQ(dest[0].box.left, 1);
}

TEST_F(Results, LinesAreLinkedIntoTheCallersArrays) {
    // Line 0: chars from 0, box 1; line 1: no characters, box index = box count; line 2 after
    // the text's end.
    pend(2, {ch(65), ch(11), ch(66), ch(0xfffe)}, {line(0, 1), line(-1, 3), line(0, -1), line(0, 0)},
         {bx(3), bx(3), bx(12)});
    std::vector<ocr_result_char> chars(4);
    std::vector<ocr_result_line> lines(4);
    std::vector<ocr_result_box> boxes(3);
    ocr_result r{nullptr, 0, chars.data(), 4, lines.data(), 4, boxes.data(), 3};
    ASSERT_EQ(zuvo_ocr_result(&r), 0u);
    EXPECT_EQ(lines[0].chars, &chars[0]);
    EXPECT_EQ(lines[0].boxes, &boxes[1]);
    EXPECT_EQ(lines[1].chars, nullptr);
    EXPECT_EQ(lines[1].boxes, nullptr);  // index 3 of three boxes
    EXPECT_EQ(lines[2].chars, &chars[2]);
    EXPECT_EQ(lines[2].boxes, nullptr);
    EXPECT_EQ(lines[3].chars, nullptr);  // the text ended before a line end
    EXPECT_EQ(lines[3].boxes, &boxes[0]);
}

// Here the words act as flags: 1 asks for a link and 0 for none. The targets follow from the order
// of the records, because each area takes the next group and an end record closes it.
TEST_F(Results, AreasWithLinesAreLinked) {
    ocr_result_area a0{}, a1{}, a2{};
    a0.kind = 0;
    a0.chars = reinterpret_cast<ocr_result_char*>(1);
    a1.kind = 1;
    a1.lines = reinterpret_cast<ocr_result_line*>(1);
    a1.boxes = reinterpret_cast<ocr_result_box*>(1);
    a2.kind = 1;
    a2.lines = reinterpret_cast<ocr_result_line*>(1);
    ocr_result_line end{};
    end.word1 = end.word2 = -1;
    // The 12 closes the characters of area 0, so the text of the first line starts at character 2.
    pend(5, {ch(65), ch(12), ch(66), ch(11), ch(0xfffe)}, {line(1, 0), end, line(0, 0), end},
         {bx(3), bx(12), bx(3)}, {a0, a1, a2});
    std::vector<ocr_result_char> chars(5);
    std::vector<ocr_result_line> lines(4);
    std::vector<ocr_result_box> boxes(3);
    std::vector<ocr_result_area> areas(3);
    ocr_result r{areas.data(), 3, chars.data(), 5, lines.data(), 4, boxes.data(), 3};
    ASSERT_EQ(zuvo_ocr_result(&r), 0u);
    EXPECT_EQ(areas[0].chars, &chars[0]);
    EXPECT_EQ(areas[1].lines, &lines[0]);
    EXPECT_EQ(areas[1].boxes, &boxes[0]);
    EXPECT_EQ(areas[2].lines, &lines[2]);
    EXPECT_EQ(lines[0].chars, &chars[2]);  // after the area's characters
    EXPECT_EQ(lines[2].chars, nullptr);    // word 0: not linked
}

// A fetch uses up the pending result. A second fetch fails with 0x20003 and clears all four
// counts, so a caller does not go on with old ones.
TEST_F(Results, AResultIsFetchedOnce) {
    pend(2, {ch(65), ch(0xfffe)});
    std::vector<ocr_result_char> chars(2);
    ocr_result r{nullptr, 0, chars.data(), 2, nullptr, 0, nullptr, 0};
    ASSERT_EQ(zuvo_ocr_result(&r), 0u);
    EXPECT_EQ(r.char_count, 2u);
    // The counts start at 5 to show that the failing call really writes zeros.
    r = {nullptr, 5, chars.data(), 2, nullptr, 5, nullptr, 5};
    EXPECT_EQ(zuvo_ocr_result(&r), 0x20003u);
    EXPECT_EQ(r.area_count + r.char_count + r.line_count + r.box_count, 0u);
    EXPECT_EQ(zuvo_ocr_result(nullptr), 0x20002u);
    // This flag only affects globaldata_get(). The fixture reaches the record directly and can
    // still clean up in TearDown.
    results_double::thread_missing = true;
    EXPECT_EQ(zuvo_ocr_result(&r), 0x10001u);
}

TEST_F(Results, SearchTextCopiesWholeLinesThatFit) {
    EXPECT_EQ(zuvo_ocr_get_searchword_size(), 0);  // a thread that never recognised text
    struct Case {
        uint16_t limit;
        uint16_t size;
        const char* expected;
    };
    // The text has 8 characters. Size 6 is one short for both complete lines, which need 6
    // characters and a terminator, so one line is copied. Size 4 just fits "ab\n" with its
    // terminator, and size 3 fits no line. The last line "ef" has no line end and is left out even
    // with size 10, while a limit of 4 cuts the text inside a line.
    const Case cases[] = {{100, 10, "ab\ncd\n"}, {4, 10, "ab\nc"}, {100, 6, "ab\n"}, {100, 4, "ab\n"}, {100, 3, ""}};
    for (const Case& c : cases) {
        pend(2, {ch(65)});
        const char text[] = "ab\ncd\nef";
        t().search_text = static_cast<char*>(ocr_mem_calloc(1, sizeof text, OCR_MEM_HERE));
        memcpy(t().search_text, text, sizeof text);
        t().search_limit = c.limit;
        EXPECT_EQ(zuvo_ocr_get_searchword_size(), c.limit < 8 ? c.limit : 8);
        char buffer[16];
        // The filler makes a missing terminator show up in the string comparison.
        memset(buffer, 'x', sizeof buffer);
        ocr_search_buffer sb{buffer, c.size};
        ocr_result r{};
        ASSERT_EQ(zuvo_ocr_result_search(&r, &sb), 0u);
        EXPECT_STREQ(buffer, c.expected) << c.limit << " " << c.size;
        // The size field goes in as the buffer's capacity and comes back as the length written,
        // without the terminator.
        EXPECT_EQ(sb.size, strlen(c.expected));
        // Fetching the search text does not release it, so the test frees it before the next
        // round.
        ocr_mem_free(t().search_text, OCR_MEM_HERE);
        t().search_text = nullptr;
    }
}

TEST_F(Results, AllocationFailuresFreeWhatWasBuilt) {
    // The result has four arrays, so 0 to 3 grants make each allocation fail in turn. The record
    // is left uninitialised on purpose: the call has to set the pointers itself, even when it
    // fails.
    for (long grant = 0; grant < 4; ++grant) {
        results_double::allow_allocations = grant;
        ocr_result r;
        EXPECT_EQ(apitools_alloc_result(3 | 2 << 16, 4 | 1 << 16, &r), 0);
        EXPECT_EQ(r.chars, nullptr);
        EXPECT_EQ(results_double::live_blocks(), 0);
    }
    results_double::allow_allocations = -1;
    ocr_result r;
    ASSERT_EQ(apitools_alloc_result(3 | 2 << 16, 4 | 1 << 16, &r), 1);
    EXPECT_EQ(r.char_count, 3u);
    EXPECT_EQ(r.line_count, 2u);
    EXPECT_EQ(r.box_count, 4u);
    EXPECT_EQ(r.area_count, 1u);
    ocr_text_info info{};
    memfree_free_result(&r, &info);
    EXPECT_EQ(r.chars, nullptr);
}

// The new records take the place of the one at the index, so the count grows by one less than
// their number: 3 + 3 - 1 = 5. The index moves on to the last record inserted, 1 + 3 - 1 = 3. The
// array may move, which is why its address is passed.
TEST_F(Results, InsertedRecordsReplaceTheOneAtTheIndex) {
    auto* a = static_cast<ocr_result_char*>(ocr_mem_calloc(3, sizeof(ocr_result_char), OCR_MEM_HERE));
    a[0] = ch(1);
    a[1] = ch(2);
    a[2] = ch(3);
    uint32_t count = 3, index = 1;
    ocr_result_char fresh[3] = {ch(7), ch(8), ch(9)};
    ASSERT_EQ(ocrapi_insert_char_records(&a, &count, &index, fresh, 3), 1);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(index, 3u);
    const uint16_t expected[] = {1, 7, 8, 9, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i].candidates[0].code, expected[i]);
    results_double::allow_allocations = 0;
    ocr_result_char* before = a;
    // A refused allocation must leave the array, its address and its count as they were, because
    // the caller still owns them.
    EXPECT_EQ(ocrapi_insert_char_records(&a, &count, &index, fresh, 2), 0);
    EXPECT_EQ(a, before);
    EXPECT_EQ(count, 5u);
    results_double::allow_allocations = -1;
    ocr_mem_free(a, OCR_MEM_HERE);
}

// The summary supplies the capacities, and the copies follow the same closing rules as a fetch.
// Three places hold 65, 11 and 66, so the cut falls on the 11 and two records remain.
TEST_F(Results, TextResultsAreCopiedBySummaryCapacities) {
    ocr_result_char chars[4] = {ch(65), ch(11), ch(66), ch(0xfffe)};
    ocr_result_box boxes[2] = {bx(3), bx(-2)};
    ocr_text_info summary{2, 1, 0, 3, 1, 2, 0};  // room for three characters, one line, two boxes
    ocr_result out;
    ocr_text_info info{};
    ASSERT_EQ(ocrapi_copy_text_result(chars, 4, boxes, 2, &summary, &out, &info), 1);
    EXPECT_EQ(out.char_count, 2u);  // cut at the line end
    EXPECT_EQ(out.chars[1].candidates[0].code, 0xfffe);
    EXPECT_EQ(out.box_count, 2u);
    EXPECT_EQ(out.line_count, 1u);
    EXPECT_EQ(info.text_lines, 2);
    EXPECT_EQ(info.direction, 1);
    memfree_free_result(&out, nullptr);
    // One array is granted and the next refused; TearDown then shows whether the first was given
    // back.
    results_double::allow_allocations = 1;
    EXPECT_EQ(ocrapi_copy_text_result(chars, 4, boxes, 2, &summary, &out, &info), 0);
    results_double::allow_allocations = -1;
    ocr_result r{};
    ASSERT_EQ(apitools_alloc_chars(&r, &info, 7, 1, 5), 1);
    EXPECT_EQ(r.char_count, 5u);
    EXPECT_EQ(info.text_lines, 7);
    EXPECT_EQ(info.char_count, 5);
    memfree_free_result(&r, nullptr);
}

TEST_F(Results, LastDirection) {
    t().last_direction = 1;
    EXPECT_EQ(ocrapi_get_last_direction(), 1);
    // Without a thread record there is no stored direction, and the call answers 3.
    results_double::thread_missing = true;
    EXPECT_EQ(ocrapi_get_last_direction(), 3);
}

// A per-part result with one table area pointing at its second group, rule and cell.
ocr_segment_result part_result(int16_t tag) {
    ocr_segment_result s{};
    s.area_count = 1;
    s.areas = static_cast<ocr_segment_area*>(ocr_mem_calloc(1, sizeof(ocr_segment_area), OCR_MEM_HERE));
    s.group_count = 2;
    s.groups = static_cast<ocr_segment_group*>(ocr_mem_calloc(2, sizeof(ocr_segment_group), OCR_MEM_HERE));
    for (int i = 0; i < 2; ++i) {
        // The values name both part and position: the second group of part 3 has x1 = 31, so a
        // wrongly copied group can be recognised.
        s.groups[i].x1 = static_cast<int16_t>(tag * 10 + i);
        s.groups[i].rect_count = 1;
        s.groups[i].rects = static_cast<ocr_rect*>(ocr_mem_calloc(1, sizeof(ocr_rect), OCR_MEM_HERE));
        s.groups[i].rects[0].left = static_cast<uint16_t>(tag);
    }
    s.rule_count = 2;
    s.rules = static_cast<ocr_segment_rule*>(ocr_mem_calloc(2, sizeof(ocr_segment_rule), OCR_MEM_HERE));
    s.rules[1].kind = tag;
    s.cell_count = 2;
    s.cells = static_cast<ocr_segment_cell*>(ocr_mem_calloc(2, sizeof(ocr_segment_cell), OCR_MEM_HERE));
    s.cells[1].flag = tag;
    s.areas[0].kind = 1;
    s.areas[0].x1 = tag;
    // Pointing at the second element makes a pointer that was merely reset to the start of an
    // array fail the merge test.
    s.areas[0].first_group = &s.groups[1];
    s.areas[0].first_rule = &s.rules[1];
    s.areas[0].first_cell = &s.cells[1];
    return s;
}

// The merge alternates between the inputs: a[0], b[0], a[1], b[1], which gives the tags 1, 2, 3,
// 4. Each area's pointers must move from its part's arrays to the merged ones. Area 2 comes from
// a[1], whose groups follow four others, so its second group becomes group 5 with x1 = 31.
TEST_F(Results, SegmentResultsMergeWithRebasedPointers) {
    ocr_segment_result a[2] = {part_result(1), part_result(3)};
    ocr_segment_result b[2] = {part_result(2), part_result(4)};
    ocr_segment_result out;
    ASSERT_EQ(memfree_merge_segment_results(&out, a, b, 2), 1);
    ASSERT_EQ(out.area_count, 4);
    EXPECT_EQ(out.group_count, 8);
    for (int i = 0; i < 4; ++i) {
        const ocr_segment_area& area = out.areas[i];
        EXPECT_EQ(area.x1, i + 1);
        EXPECT_EQ(area.first_group, &out.groups[2 * i + 1]);
        EXPECT_EQ(area.first_group->x1, (i + 1) * 10 + 1);
        EXPECT_NE(area.first_group->rects, nullptr);
        EXPECT_EQ(area.first_group->rects[0].left, i + 1);
        EXPECT_EQ(area.first_rule->kind, i + 1);
        EXPECT_EQ(area.first_cell->flag, i + 1);
    }
    EXPECT_NE(out.groups[1].rects, a[0].groups[1].rects);  // deep copies
    memfree_free_segment_parts(nullptr, nullptr, 0, &out);
    // The merged result holds four arrays and the rectangles of eight groups, so the growing grant
    // moves the refusal through successive stages of the copy. After each failure nothing extra
    // may be live and the output must be empty.
    for (long grant = 0; grant < 12; ++grant) {
        // The inputs stay allocated during the loop, so the count is compared with this baseline
        // and not with zero.
        long before = results_double::live_blocks();
        results_double::allow_allocations = grant;
        int ok = memfree_merge_segment_results(&out, a, b, 2);
        results_double::allow_allocations = -1;
        if (ok) {
            memfree_free_segment_result(&out);
        } else {
            EXPECT_EQ(out.areas, nullptr);
        }
        EXPECT_EQ(results_double::live_blocks(), before) << grant;
    }
    // The merge copies and does not take ownership, so all four inputs still have to be released
    // one by one.
    for (auto* arr : {a, b})
        for (int i = 0; i < 2; ++i) zuvo_ocr_free_segment_result(&arr[i]);
    EXPECT_EQ(a[0].areas, nullptr);
}

TEST_F(Results, ReleaseExports) {
    ocr_matching_info info{};
    info.array1 = ocr_mem_calloc(4, 1, OCR_MEM_HERE);
    info.count1 = 4;
    info.array3 = ocr_mem_calloc(4, 1, OCR_MEM_HERE);
    EXPECT_EQ(zuvo_ocr_free_mathcing_info(&info), 0u);
    EXPECT_EQ(info.array1, nullptr);
    EXPECT_EQ(info.count1, 0u);
    EXPECT_EQ(zuvo_ocr_free_mathcing_info(nullptr), 0u);
    EXPECT_EQ(zuvo_ocr_free_cc(1, 2), 0u);
    EXPECT_EQ(zuvo_ocr_free_document_structure(nullptr, nullptr), 0u);
    // Second-generation segmentation records go whole: the arrays, each cell's items, the
    // page copy and, for the text-block form, every area's characters; the record is zeroed.
    auto zeroed = [](size_t n) { return ocr_mem_calloc(1, n, OCR_MEM_HERE); };
    for (const bool emf : {false, true}) {
        ocr_segment_result r{};
        r.areas = static_cast<ocr_segment_area*>(zeroed(2 * sizeof(ocr_segment_area)));
        r.area_count = 2;
        r.areas[1].chars = static_cast<ocr_result_char*>(zeroed(3 * sizeof(ocr_result_char)));
        // In these records the group slot holds tbl_cell4 entries and the rule slot tbl_line
        // entries. The release has to read them as such, since the items of each cell are a
        // separate block.
        auto* cells = static_cast<tbl_cell4*>(zeroed(2 * sizeof(tbl_cell4)));
        cells[0].items = static_cast<tbl_item*>(zeroed(4 * sizeof(tbl_item)));
        r.groups = reinterpret_cast<ocr_segment_group*>(cells);
        r.group_count = 2;
        r.rules = static_cast<ocr_segment_rule*>(zeroed(sizeof(tbl_line)));
        r.rule_count = 1;
        r.page_copy = static_cast<ocr_image_args*>(zeroed(sizeof(ocr_image_args)));
        r.page_copy->bits = static_cast<BYTE*>(zeroed(64));
        if (!emf) {
            ocr_mem_free(r.areas[1].chars, OCR_MEM_HERE);  // this form's areas own no characters
            r.areas[1].chars = nullptr;
        }
        EXPECT_EQ(emf ? zuvo_ocr_free_segment4_emf_result(&r) : zuvo_ocr_free_segment4_result(&r), 0u);
        EXPECT_EQ(results_double::live_blocks(), 0) << emf;
        EXPECT_EQ(r.areas, nullptr);
        EXPECT_EQ(r.groups, nullptr);
        EXPECT_EQ(r.page_copy, nullptr);
    }
    EXPECT_EQ(zuvo_ocr_free_segment4_result(nullptr), 0u);
    EXPECT_EQ(zuvo_ocr_free_segment4_emf_result(nullptr), 0u);
}

// The page is reachable both as root and through the area array, and its block points back to it.
// The release must free each of the six blocks exactly once in spite of these shared references.
TEST_F(Results, DocumentStructuresAreReleasedWhole) {
    const long before = results_double::live_blocks();
    auto zeroed = [](size_t n) { return ocr_mem_calloc(1, n, OCR_MEM_HERE); };
    auto* s = static_cast<ocr_document_structure*>(zeroed(sizeof(ocr_document_structure)));
    auto* page = static_cast<ocr_doc_area*>(zeroed(sizeof(ocr_doc_area)));
    auto* block = static_cast<ocr_doc_block*>(zeroed(sizeof(ocr_doc_block)));
    page->blocks = static_cast<ocr_doc_block**>(zeroed(sizeof(void*)));
    page->blocks[0] = block;
    page->block_count = 1;
    block->area = page;
    s->root = page;
    s->areas = static_cast<ocr_doc_area**>(zeroed(sizeof(void*)));
    s->areas[0] = page;
    s->area_count = 1;
    auto* logical = static_cast<ocr_logical_structure*>(zeroed(sizeof(ocr_logical_structure)));
    EXPECT_EQ(zuvo_ocr_free_document_structure(s, logical), 0u);
    EXPECT_EQ(results_double::live_blocks(), before);
}

TEST_F(Results, ComponentArraysAreReleased) {
    auto* components = static_cast<ocr_cc_rect*>(ocr_mem_calloc(3, sizeof(ocr_cc_rect), OCR_MEM_HERE));
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(results_double::live_blocks(), 1);
    memfree_free_components(components, 3);
    EXPECT_EQ(results_double::live_blocks(), 0);
    // A null array is accepted even with a count above zero.
    memfree_free_components(nullptr, 5);
}

// Both records lie in one allocation and are chained through next. Their inner buffers are freed
// record by record, but the block itself only once, through its first record.
TEST_F(Results, LineRecordBlocksFreeTheirBuffers) {
    auto* block = static_cast<ocr_line_record*>(ocr_mem_calloc(2, sizeof(ocr_line_record), OCR_MEM_HERE));
    block[0].next = &block[1];
    for (int i = 0; i < 2; ++i) {
        block[i].nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(1, sizeof(ocr_char_node), OCR_MEM_HERE));
        block[i].candidates = static_cast<ocr_candidate*>(ocr_mem_calloc(10, sizeof(ocr_candidate), OCR_MEM_HERE));
        block[i].buffers[1] = static_cast<uint16_t*>(ocr_mem_calloc(1, 2, OCR_MEM_HERE));
    }
    memfree_free_line_records(block);
    memfree_free_node_list(nullptr);
    // A block too small for a record holds no chain.
    memfree_free_node_list(static_cast<ocr_line_record*>(ocr_mem_calloc(1, 8, OCR_MEM_HERE)));
}

struct Elem {
    int32_t a, b;
};

// Capacity grows in steps of 20, and an insert index past the end appends. Values are found by
// their content, since the tests pass the address of a local copy.
TEST_F(Results, CollectionsGrowInTwenties) {
    ocr_collection c;
    collections_create(&c, sizeof(Elem));
    EXPECT_EQ(c.buffer, nullptr);
    for (int i = 0; i < 21; ++i) {
        Elem e{i, -i};
        ASSERT_EQ(collections_insert(&c, 1000, &e), 1);
        if (i == 0) {
            EXPECT_EQ(c.capacity, 20);
        }
    }
    EXPECT_EQ(c.capacity, 40);
    EXPECT_EQ(collections_at(&c, 21), nullptr);
    EXPECT_EQ(static_cast<Elem*>(collections_at(&c, 20))->a, 20);
    Elem front{-5, 5};
    ASSERT_EQ(collections_insert(&c, 0, &front), 1);
    EXPECT_EQ(static_cast<Elem*>(collections_at(&c, 1))->a, 0);
    EXPECT_EQ(collections_contains(&c, &front), 1);
    collections_remove_value(&c, &front);
    EXPECT_EQ(collections_contains(&c, &front), 0);
    collections_remove_at(&c, 0);
    // An index past the end removes nothing. From 21 values, one front value was added and removed
    // and element 0 was dropped, which leaves 20 elements starting at 1.
    collections_remove_at(&c, 500);
    EXPECT_EQ(c.count, 20);
    EXPECT_EQ(static_cast<Elem*>(collections_at(&c, 0))->a, 1);
    // Sorts in descending order. The values are small, so the subtraction cannot overflow.
    collections_sort(&c, [](const void* x, const void* y) {
        return static_cast<const Elem*>(y)->a - static_cast<const Elem*>(x)->a;
    });
    EXPECT_EQ(static_cast<Elem*>(collections_at(&c, 0))->a, 20);
    void* buffer = c.buffer;
    // A reset empties the collection but keeps its buffer, whereas destroy frees the buffer and
    // keeps only the element size.
    collections_reset(&c);
    results_double::allow_allocations = 0;  // the next insert must not allocate
    ASSERT_EQ(collections_insert(&c, 0, &front), 1);
    EXPECT_EQ(c.buffer, buffer);
    results_double::allow_allocations = -1;
    collections_destroy(&c);
    EXPECT_EQ(c.element_size, static_cast<int32_t>(sizeof(Elem)));

    collections_create(&c, sizeof(Elem));
    ASSERT_EQ(collections_reserve(&c, 25), 1);
    EXPECT_EQ(c.capacity, 40);
    results_double::allow_allocations = 0;
    // The request for 41 elements needs a third step of 20. When it is refused, the old capacity
    // of 40 stays in force.
    EXPECT_EQ(collections_reserve(&c, 41), 0);
    EXPECT_EQ(c.capacity, 40);
    results_double::allow_allocations = -1;
    collections_destroy(&c);
}

// With elements of 1 MiB, 4096 of them take 2^32 bytes. Cut to 32 bits, a size of this order would
// turn into a small one and the reserve would seem to succeed, so it has to be refused with the
// collection unchanged.
TEST_F(Results, ACollectionPassingFourGigabytesIsRefused) {
    ocr_collection c;
    collections_create(&c, 1 << 20);
    EXPECT_EQ(collections_reserve(&c, 4096), 0);  // 4 GiB: one byte over 32 bits
    EXPECT_EQ(c.capacity, 0);
    EXPECT_EQ(c.buffer, nullptr);
    EXPECT_EQ(collections_reserve(&c, 20), 1);
    EXPECT_EQ(c.capacity, 20);
    collections_destroy(&c);
}
}  // namespace
