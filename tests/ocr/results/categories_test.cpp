/*
 * Checks how selected character categories and explicit code lists become restrictions, candidate
 * filters, narrowed masks and merged code lists. The fixture fills the dictionary set in
 * ocr_globals and a work area that points to the same set; the merge calls take no work area. Some
 * tests select categories through the option flags and mask of the thread record, others through
 * one argument that packs part bits above category bits. Allocations go through the counting
 * doubles, so a block left behind fails TearDown.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "apitools_categories.h"
#include "memcorewrapper.h"
#include "results_doubles.h"

namespace {
// Packs a half-open class range, with the first class in the low 16 bits and one past the last in
// the high 16. range(36, 37) is 0x250024 and holds class 36 alone.
uint32_t range(int start, int end) { return static_cast<uint32_t>(start | end << 16); }

// A hand-made dictionary set: the basic part holds NUMH 0x30-0x39, ALPH_UPPERH 0x41-0x5A,
// a KANJI class 0x889F and a HIRAGANA_F class 0x82A0; the user part NUMH 0x35, 0x36 and a
// KANJI class 0x88A0.
class Categories : public ::testing::Test {
protected:
    void SetUp() override {
        results_double::reset();
        for (uint16_t c = 0x30; c <= 0x39; ++c) codes.push_back(c);
        for (uint16_t c = 0x41; c <= 0x5a; ++c) codes.push_back(c);
        codes.push_back(0x889f);
        codes.push_back(0x82a0);
        codes.push_back(0x35);
        codes.push_back(0x36);
        codes.push_back(0x88a0);
        ocr_dictionary_set& d = ocr_globals.dictionaries;
        memset(&d, 0, sizeof d);
        // Taken after the last push_back, because growth of the vector can move its storage and
        // would leave this pointer dangling.
        d.class_codes = codes.data();
        d.parts[0].class_count = 38;
        d.parts[0].category_ranges[OCR_KEY_MOJI_NUM] = 38;
        d.parts[0].category_ranges[OCR_KEY_NUMH] = range(0, 10);
        d.parts[0].category_ranges[OCR_KEY_ALPH_UPPERH] = range(10, 36);
        d.parts[0].category_ranges[OCR_KEY_KANJI] = range(36, 37);
        d.parts[0].category_ranges[OCR_KEY_HIRAGANA_F] = range(37, 38);
        // Ranges count from the start of their own part, while class_codes runs through both
        // parts. The user part starts at class 38, so its range(0, 2) means classes 38 and 39 and
        // its range(2, 3) class 40.
        d.parts[1].class_count = 3;
        d.parts[1].category_ranges[OCR_KEY_NUMH] = range(0, 2);
        d.parts[1].category_ranges[OCR_KEY_KANJI] = range(2, 3);
        work.dictionaries = &d;
        work.thread = &results_double::thread();
    }
    void TearDown() override {
        // The class codes live in the fixture's vector and die with it, so the global set must not
        // keep pointing there.
        memset(&ocr_globals.dictionaries, 0, sizeof ocr_globals.dictionaries);
        EXPECT_EQ(results_double::live_blocks(), 0);
    }
    ocr_dictionary_set& dict() { return ocr_globals.dictionaries; }
    std::vector<uint16_t> codes;
    ocr_work_area work{};
};

// Builds a record from at most ten codes, with distances that rise by place. Unused places get
// code 0 and distance 0xffff, the same form the filter gives to emptied places.
ocr_result_char record(std::initializer_list<uint16_t> cands) {
    ocr_result_char r{};
    int i = 0;
    for (uint16_t c : cands) r.candidates[i++] = {c, static_cast<uint16_t>(100 + i)};
    for (; i < 10; ++i) r.candidates[i] = {0, 0xffff};
    return r;
}

TEST_F(Categories, CodeRestrictionMarksTheListUpToItsZero) {
    results_double::thread().option_flags = 0;  // no dictionary part: the list alone
    // The zero ends the list although the length passed is 3, so 0x41 stays unmarked and exactly
    // one code is allowed.
    const uint16_t list[] = {0x82a0, 0, 0x41};
    ocr_code_restriction* r = apitools_make_code_restriction(list, 3, codes.data(), 41, &work);
    ASSERT_NE(r, nullptr);
    int marked = 0;
    for (int c = 0; c < 65536; ++c) marked += r->allowed[c];
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(r->allowed[0x82a0], 1);
    // The bitmap has one bit per class in 16-bit words, and 41 classes need three of them. Code
    // 0x82a0 is class 37, which falls in word 2 as bit 5.
    EXPECT_EQ(r->word_count, 3);
    EXPECT_EQ(r->class_bitmap[2], 1u << (37 - 32));
    EXPECT_EQ(r->class_bitmap[0] | r->class_bitmap[1], 0);
    apitools_free_code_restriction(r);
}

// The bitmap is filled by code and not by the part a class belongs to. Selecting the user part's
// 0x35 and 0x36 therefore sets user classes 38 and 39, and also basic classes 5 and 6, which carry
// the same codes.
TEST_F(Categories, CodeRestrictionMarksTheSelectedCategoriesOfEachPart) {
    ocr_thread_data& t = results_double::thread();
    t.option_flags = 2;  // user part only
    t.category_mask = 0x80;
    ocr_code_restriction* r = apitools_make_code_restriction(nullptr, 0, codes.data(), 41, &work);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->allowed[0x35], 1);
    EXPECT_EQ(r->allowed[0x36], 1);
    EXPECT_EQ(r->allowed[0x30], 0);
    // Class 5 of the basic part shares a code with the user part's NUMH.
    EXPECT_EQ(r->class_bitmap[0], (1u << 5) | (1u << 6));
    EXPECT_EQ(r->class_bitmap[2], (1u << (38 - 32)) | (1u << (39 - 32)));
    apitools_free_code_restriction(r);
    // The refused second allocation must also give back the record already granted, which TearDown
    // verifies through the live block count.
    results_double::allow_allocations = 1;  // the record, then not the bitmap
    EXPECT_EQ(apitools_make_code_restriction(nullptr, 0, codes.data(), 41, &work), nullptr);
}

TEST_F(Categories, ExtraCategoriesJoinTheBasicPartInShiftJisOnly) {
    ocr_thread_data& t = results_double::thread();
    // With an empty mask, a marked 0x30 can only come from extra_categories.
    t.category_mask = 0;
    t.extra_categories = 0x80;
    struct Case {
        uint32_t mode;
        uint16_t flags;
        bool marked;
    };
    // The extra categories count when the basic part is selected, the encoding is Shift-JIS and
    // flag 0x8000 is clear. Each later row breaks one of these three conditions.
    const Case cases[] = {{OCR_ENCODING_SHIFT_JIS, 1, true}, {OCR_ENCODING_SHIFT_JIS, 0x8001, false},
                          {OCR_ENCODING_GBK, 1, false}, {OCR_ENCODING_SHIFT_JIS, 2, false}};
    for (const Case& c : cases) {
        ocr_globals.encoding_mode = c.mode;
        t.option_flags = c.flags;
        ocr_code_restriction* r = apitools_make_code_restriction(nullptr, 0, codes.data(), 41, &work);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->allowed[0x30], c.marked ? 1 : 0) << c.mode << " " << c.flags;
        apitools_free_code_restriction(r);
    }
    // Neither reset() nor TearDown restores encoding_mode, so the last case's value would carry
    // over into later tests.
    ocr_globals.encoding_mode = 0;
}

TEST_F(Categories, FilterRemovesCandidatesOutsideTheSelection) {
    // The selection argument holds the part bits above the categories: 0x10000 selects the basic
    // part, 0x20000 the user part, and the low bits are category bits such as 0x80 for NUMH.
    const uint32_t basicNumerals = 0x10000 | 0x80;
    // All ten outside: the first becomes 0xfffd (0xffff with bit 30), the rest empty.
    for (uint32_t bit30 : {0u, 0x40000000u}) {
        ocr_result_char r = record({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a});
        apitools_filter_candidates(&r, 1, basicNumerals | bit30, nullptr, 0, &work);
        EXPECT_EQ(r.candidates[0].code, bit30 ? 0xffff : 0xfffd);
        EXPECT_EQ(r.candidates[0].distance, 0xffff);
        for (int i = 1; i < 10; ++i) EXPECT_EQ(r.candidates[i].code, 0) << i;
    }
    // A third candidate of code 10 ends the walk: candidates 4 to 10 stay unfiltered.
    ocr_result_char third = record({0x31, 0x32, 10, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47});
    ocr_result_char before = third;
    apitools_filter_candidates(&third, 1, basicNumerals, nullptr, 0, &work);
    EXPECT_EQ(memcmp(&third, &before, sizeof third), 0);
    // A removal moves the control code up; the places after it still stay.
    ocr_result_char r = record({0x31, 0x41, 10, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47});
    apitools_filter_candidates(&r, 1, basicNumerals, nullptr, 0, &work);
    EXPECT_EQ(r.candidates[0].code, 0x31);
    EXPECT_EQ(r.candidates[1].code, 10);
    // One removal shifts the seven codes 0x41 to 0x47 from places 3 to 9 down to places 2 to 8,
    // which leaves place 9 to be emptied.
    for (int i = 2; i < 9; ++i) EXPECT_EQ(r.candidates[i].code, 0x41 + i - 2) << i;
    EXPECT_EQ(r.candidates[9].code, 0);
    // The code list admits its codes; an unselected part contributes nothing.
    const uint16_t list[] = {0x82a0};
    r = record({0x82a0, 0x889f, 0x88a0, 0x30});
    apitools_filter_candidates(&r, 1, 0x20000 | 0x1, list, 1, &work);
    EXPECT_EQ(r.candidates[0].code, 0x82a0);
    EXPECT_EQ(r.candidates[1].code, 0x88a0);  // KANJI of the user part, selected
    EXPECT_EQ(r.candidates[2].code, 0);       // basic KANJI 0x889f and NUMH 0x30 removed
    // 0x8140 is in neither dictionary part nor in a code list, yet it is kept. It moves up into
    // the place of the removed 0x30, and the freed last pair takes the empty form.
    ocr_candidate pairs[3] = {{0x889f, 1}, {0x30, 2}, {0x8140, 3}};
    apitools_filter_char_candidates(pairs, 3, 0x10000 | 0x1, nullptr, 0, &work);
    EXPECT_EQ(pairs[0].code, 0x889f);
    EXPECT_EQ(pairs[1].code, 0x8140);
    EXPECT_EQ(pairs[2].code, 0);
    EXPECT_EQ(pairs[2].distance, 0xffff);
}

TEST_F(Categories, RangesPassingTheClassCountAreClipped) {
    // Clipped to the part's three classes, the range still covers relative class 2, which is class
    // 40 with code 0x88a0. Without the clip, the search for 0x1234 would run past the 41 codes.
    dict().parts[1].category_ranges[OCR_KEY_KANJI] = range(2, 60000);
    EXPECT_TRUE(apitools_code_allowed(0x88a0, 0x20001, nullptr, 0, &work));
    EXPECT_FALSE(apitools_code_allowed(0x1234, 0x20001, nullptr, 0, &work));
}

// Narrows category_mask in the thread record to categories that a selected part holds, and drops
// bits above the categories. The return value is 12 when no category remains and no list is given;
// the mask is written in that case too.
TEST_F(Categories, RestrictNarrowsTheMaskToHeldCategories) {
    ocr_thread_data& t = results_double::thread();
    struct Case {
        uint16_t flags;
        uint32_t mask;
        int direction;
        bool list;
        uint32_t expectedMask;
        int expected;
    };
    const Case cases[] = {
        {7, 0xffff, 1, false, 0x1 | 0x20 | 0x80 | 0x100, 0},
        {7, 0x1f80, 2, false, 0, 12},  // vertical, only half-width bits
        {7, 0x1f80, 2, true, 0, 0},    // a list remains
        {7, 0x70080, 1, false, 0x80, 0},
        {2, 0x120, 1, false, 0, 12},   // only the user part: no upper-case letters or hiragana
        {0, 0xffff, 1, false, 0, 12},  // no part selected contributes nothing
    };
    const uint16_t list[] = {0x41};
    for (const Case& c : cases) {
        t.option_flags = c.flags;
        t.category_mask = c.mask;
        EXPECT_EQ(apitools_restrict_categories(c.direction, c.list ? list : nullptr, c.list ? 1 : 0, &work),
                  c.expected);
        EXPECT_EQ(t.category_mask, c.expectedMask);
    }
}

// The list pointer selects the operation. When it is null, the call builds a list that the caller
// owns; when it is not null, the call frees that list and clears the outputs, whatever the other
// arguments say. Each build here is therefore paired with a second call before the next build.
TEST_F(Categories, MergeExpandsBitsAndFindsTheCodesCategories) {
    uint32_t out = 0;
    uint16_t* list = nullptr;
    int32_t length = -1;
    const uint16_t one[] = {0x33};
    ASSERT_EQ(zuvo_ocr_merge_category(0x80, one, 1, &out, &list, &length), 1);
    ASSERT_NE(list, nullptr);
    std::vector<uint16_t> expected;
    for (uint16_t c = 0x30; c <= 0x39; ++c) expected.push_back(c);
    // The basic part's ten digits come first, then the user part's 0x35 and 0x36, then the
    // caller's 0x33. Repeated codes stay in, which gives 13 entries.
    expected.insert(expected.end(), {0x35, 0x36, 0x33});
    EXPECT_EQ(std::vector<uint16_t>(list, list + length), expected);
    EXPECT_EQ(out, 0x80u);
    ASSERT_EQ(zuvo_ocr_merge_category(0x80, one, 1, &out, &list, &length), 1);  // the release call
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(length, 0);

    const uint16_t kanji[] = {0x88a0, 0x42};
    ASSERT_EQ(zuvo_ocr_merge_category(0, kanji, 2, &out, &list, &length), 1);
    EXPECT_EQ(std::vector<uint16_t>(list, list + length), std::vector<uint16_t>({0x88a0, 0x42}));
    // The mask passed in is 0, so both bits come from looking up the codes: 0x88a0 is KANJI of the
    // user part and 0x42 is ALPH_UPPERH.
    EXPECT_EQ(out, 0x1u | 0x100u);
    zuvo_ocr_merge_category(0, nullptr, 0, &out, &list, &length);

    const uint16_t empty[] = {0, 0x41};
    ASSERT_EQ(zuvo_ocr_merge_category(0x100, empty, 2, &out, &list, &length), 1);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(length, 26);  // the expansion alone
    zuvo_ocr_merge_category(0, nullptr, 0, &out, &list, &length);

    // With no category bits and a list that ends at once, there is still an allocated block of
    // length 0, so it needs the release call as well.
    ASSERT_EQ(zuvo_ocr_merge_category(0, empty, 1, &out, &list, &length), 1);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(zuvo_ocr_merge_category(0, empty, 1, &out, &list, &length), 1);
    EXPECT_EQ(list, nullptr);

    // A list length of 0 means there is nothing to merge: no block is allocated and the mask comes
    // back unchanged.
    ASSERT_EQ(zuvo_ocr_merge_category(0xffff, one, 0, &out, &list, &length), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(out, 0xffffu);
    EXPECT_EQ(length, 0);

    results_double::allow_allocations = 0;
    EXPECT_EQ(zuvo_ocr_merge_category(0x80, one, 1, &out, &list, &length), 0);
    // After a refused allocation the list stays null, so the next call would build again and not
    // release.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(out, 0x80u);
}

TEST_F(Categories, MergeClipsOverlappingAndOversizedRanges) {
    // Ranges of the files that overlap and pass the class counts stay inside the list.
    dict().parts[0].category_ranges[OCR_KEY_NUMH] = range(0, 65535);
    dict().parts[0].category_ranges[OCR_KEY_ALPH_UPPERH] = range(0, 38);
    // The start lies past the end, so this range adds nothing. The user part's KANJI class does
    // not lead the list either, because the basic part is expanded in full before the user part.
    dict().parts[0].category_ranges[OCR_KEY_KANJI] = range(30, 10);
    dict().parts[1].category_ranges[OCR_KEY_NUMH] = range(1, 900);
    uint32_t out;
    uint16_t* list = nullptr;
    int32_t length;
    const uint16_t one[] = {0x41};
    ASSERT_EQ(zuvo_ocr_merge_category(0xffff, one, 1, &out, &list, &length), 1);
    // HIRAGANA_F, NUMH and ALPH_UPPERH of the basic part alone ask for 1 + 38 + 38 = 77 codes.
    // That is more than the bound of 43, so the list has to be cut and not only the ranges.
    EXPECT_LE(length, 1 + 38 + 3 + 1);
    EXPECT_EQ(list[0], 0x82a0);  // HIRAGANA_F (bit 0x20) comes before NUMH (0x80)
    EXPECT_EQ(list[1], 0x30);
    EXPECT_EQ(list[38], 0x82a0);  // NUMH clipped to the part's 38 classes
    EXPECT_EQ(list[39], 0x30);    // then ALPH_UPPERH over the same classes
    zuvo_ocr_merge_category(0, nullptr, 0, &out, &list, &length);
}
}  // namespace
