// Form-type identification: keyword combinations found in runs of text blocks, level scores
// and the ranking.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "doc_trees.h"
#include "recognizedocument.h"

namespace {

using colortest::box;

// One text block per entry: its codes, left edge and kind.
struct block_spec {
    std::vector<uint16_t> codes;
    int left = 0;
    int kind = 0;
};

struct page {
    ocr_document_structure* doc = nullptr;
    explicit page(const std::vector<block_spec>& blocks) {
        ocr_doc_area* root = colortest::make_area(box(0, 0, 999, 999));
        for (const block_spec& b : blocks) {
            // Right and bottom edges are inclusive: three codes at left 0 give a width of 30 and a
            // block from 0 to 29.
            const int width = int(b.codes.size()) * 10;
            ocr_doc_block* block = colortest::add_block(root, b.kind, box(b.left, 100, b.left + width - 1, 119));
            for (size_t i = 0; i < b.codes.size(); ++i)
                colortest::add_char(block, b.codes[i], box(b.left + int(i) * 10, 100, b.left + int(i) * 10 + 9, 119));
        }
        // The structure marks its last character as the end of the text.
        colortest::add_char(colortest::add_block(root, 2, box(900, 900, 909, 909)), 'E', box(900, 900, 909, 909));
        doc = recognizedocument_build_structure(root, 1, nullptr);
    }
    ~page() { recognizedocument_free_layout_structure(doc, nullptr); }
};

std::vector<uint16_t> codes(const char* s) {
    std::vector<uint16_t> out;
    // One code per byte; the cast to uint8_t keeps a byte above 0x7F from being sign-extended.
    for (const char* p = s; *p; ++p) out.push_back(uint8_t(*p));
    return out;
}

// Caller-side form types.
struct keyword {
    // Owns the text. The pointers, match and record refer to members of the same object, so a
    // keyword must stay at one address once built.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    ls_formtype_count count{};
    ls_formtype_match match{};
    ls_formtype_keyword record{};
    keyword(std::vector<std::string> s, int32_t n) : strings(std::move(s)) {
        // The addresses are taken from the member after the move, because a short string can keep
        // its characters inside the string object itself.
        for (std::string& t : strings) pointers.push_back(&t[0]);
        count.n = n;
        match.count = &count;
        record = {int32_t(pointers.size()), pointers.data(), &match};
    }
};
struct form {
    // Held by unique_ptr so that growing the vector leaves each keyword, and the record address
    // stored in level_keywords, where it was.
    std::vector<std::unique_ptr<keyword>> keywords;
    std::vector<std::vector<ls_formtype_keyword*>> level_keywords;
    std::vector<ls_formtype_entry> entries;
    std::vector<ls_formtype_entry*> entry_pointers;
    ls_formtype record{};
    // Keywords per level: strings with their n.
    explicit form(const std::vector<std::vector<std::pair<std::string, int32_t>>>& levels) {
        for (const auto& l : levels) {
            level_keywords.emplace_back();
            for (const auto& k : l) {
                keywords.push_back(std::make_unique<keyword>(std::vector<std::string>{k.first}, k.second));
                level_keywords.back().push_back(&keywords.back()->record);
            }
        }
        // The entries and then the pointers to them are made in separate passes, because a vector
        // that is still growing may move its elements and leave earlier addresses stale.
        for (size_t j = 0; j < level_keywords.size(); ++j)
            entries.push_back({int32_t(j), int32_t(level_keywords[j].size()), level_keywords[j].data()});
        for (ls_formtype_entry& e : entries) entry_pointers.push_back(&e);
        record.entry_count = int32_t(entry_pointers.size());
        record.entries = entry_pointers.data();
    }
};

// Runs the identification in the constructor and releases its results in the destructor. The tests
// declare it after the forms, so it is destroyed first, while the list still points at live
// records.
struct identified {
    std::vector<ls_formtype*> types;
    ls_formtype_list list{};
    ocr_status status = 0;
    identified(const page& p, std::vector<form*> forms) {
        for (form* f : forms) types.push_back(&f->record);
        list = {int32_t(types.size()), types.data(), nullptr};
        status = zuvo_ocr_identify_formtype(0, 0, p.doc, &list);
    }
    ~identified() { zuvo_ocr_identify_formtype_free_data(&list); }
};

// Whether a single keyword (string, n) counts as found in a page of one run.
bool found(const char* keyword_string, int32_t n, std::vector<uint16_t> run) {
    // One block makes one run, and the form has one level with one keyword, so a found keyword
    // scores 1000 and a missing one leaves the level unscored.
    page p({{std::move(run)}});
    form f({{{keyword_string, n}}});
    identified r(p, {&f});
    EXPECT_EQ(r.status, 0u);
    return f.record.scored_levels == 1 && f.record.scores[0] == 1000u;
}

TEST(FormType, CombinationsFoundInARun) {
    struct row {
        const char* keyword;
        // How many codes of the keyword must occur in the run, in keyword order and with other
        // codes allowed between them; a number above the keyword's length asks for all.
        int32_t n;
        std::vector<uint16_t> run;
        bool found;
    };
    const std::vector<row> rows = {
        {"ABC", 2, codes("AXC"), true},  // AC
        {"ABC", 2, codes("AB"), true},
        {"ABC", 2, codes("XBC"), true},
        {"ABC", 2, codes("CBA"), false},  // in order only
        {"AB", 5, codes("AB"), true},     // the whole string
        {"AB", 5, codes("A"), false},
        {"AA", 2, codes("A"), true},      // one character matches both codes
        {"AZ", 0, codes("Z"), true},      // n below 1 counts as 1
        {"AZ", 2, codes("Z"), false},
        {"\x82\x60\x82\x61", 2, {0x8260, 0x8261}, true},  // Shift-JIS pairs are one code each
        {"\x82\x60\x82\x61", 2, {0x8260, 0x61}, false},
    };
    for (const row& r : rows) EXPECT_EQ(found(r.keyword, r.n, r.run), r.found) << r.keyword << " n " << r.n;
}

TEST(FormType, AnyCandidateMatches) {
    page p({{codes("XB")}});
    // The run reads X, B and only the fourth candidate of its first character is A, so the keyword
    // needs that candidate to reach two matches.
    p.doc->chars[0]->candidates[3].code = 'A';
    form f({{{"AB", 2}}});
    identified r(p, {&f});
    EXPECT_EQ(f.record.scored_levels, 1);
}

TEST(FormType, RunsJoinWithinOneHundredPixels) {
    for (int gap : {100, 101}) {
        // A covers 0 to 9, so B starts at 109 or 110, which is 100 or 101 past A's right edge. The
        // keyword needs both codes and is found only when the blocks form one run.
        page p({{codes("A"), 0}, {codes("B"), 9 + gap}});
        form f({{{"AB", 2}}});
        identified r(p, {&f});
        EXPECT_EQ(f.record.scored_levels, gap == 100 ? 1 : 0) << gap;
    }
}

TEST(FormType, NoTextBlockScoresNoLevel) {
    page p({{codes("A"), 0, 2}});
    form f({{{"A", 1}}});
    identified r(p, {&f});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(f.record.scored_levels, 0);
    ASSERT_TRUE(f.record.scores);
    EXPECT_EQ(f.record.scores[0], 0u);
}

TEST(FormType, LevelsAddUpAndRankByLevelCount) {
    const long live = colortest::live_blocks();
    {
        page p({{codes("ABCDEF")}});
        form one({{{"A", 1}}});                                          // 1000 in one level
        // Level 0 finds two of four keywords, 1000 * 2 / 4 = 500; level 1 finds both of its own
        // and adds 1000, making 1500.
        form two({{{"A", 1}, {"B", 1}, {"X", 1}, {"Y", 1}}, {{"C", 1}, {"D", 1}}});  // 500, 1500
        form none({{{"Q", 1}}, {{"A", 1}}});                             // stops at level 0
        form half({{{"E", 1}, {"Z", 1}}});                               // 500 in one level
        // Passed in an order unlike the ranking. More scored levels win first; half and one both
        // have one level, so 1000 goes before 500.
        identified r(p, {&half, &one, &none, &two});
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(two.record.scored_levels, 2);
        EXPECT_EQ(two.record.scores[0], 500u);
        EXPECT_EQ(two.record.scores[1], 1500u);
        EXPECT_EQ(none.record.scored_levels, 0);
        ASSERT_TRUE(r.list.sorted);
        EXPECT_EQ(r.list.sorted[0], &two.record);
        EXPECT_EQ(r.list.sorted[1], &one.record);
        EXPECT_EQ(r.list.sorted[2], &half.record);
        EXPECT_EQ(r.list.sorted[3], &none.record);
    }
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(FormType, OutOfMemoryKeepsTheScoreArrays) {
    page p({{codes("A")}});
    form f({{{"A", 1}}});
    const long live = colortest::live_blocks();
    std::vector<ls_formtype*> types{&f.record};
    ls_formtype_list list{1, types.data(), nullptr};
    colortest::fail_at(1, true);  // the score array is granted, the sorted list refused
    EXPECT_EQ(zuvo_ocr_identify_formtype(0, 0, p.doc, &list), 0x10001u);
    colortest::reset();
    EXPECT_TRUE(f.record.scores);
    EXPECT_EQ(list.sorted, nullptr);
    // The release must cope with a null sorted list and still give back the score array, as the
    // block count below confirms.
    EXPECT_EQ(zuvo_ocr_identify_formtype_free_data(&list), 0u);
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
