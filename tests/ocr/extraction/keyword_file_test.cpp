/*
 * Writes small Shift-JIS keyword files, reads them with readkeyword and checks the tables it fills
 * and the status for broken files. The tests share the List holder, whose destructor passes the
 * tables to freekeyword, so a failed read runs the release too. A section is read in a fixed
 * order: name, attribute lines, pattern count and patterns, then labels, value labels and
 * separators, each list led by its count. The last two tests turn to memory: reading while
 * allocations are refused, and releasing a table built by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "extraction_files.h"
#include "keyword.src/keyword.h"

namespace {

using exttest::FileTest;

// Owns the tables of one read; a copy would release them twice, so it goes by reference. The
// accessors check no bounds and need a read that stored record i.
struct List {
    keyword_list list{};
    ~List() { freekeyword(&list); }
    ocr_status read(const std::string& path) {
        return readkeyword(path.c_str(), &list.keywords, &list.keyword_count, &list.value_defs);
    }
    const keyword_def& def(int i = 0) const { return list.keywords[i]; }
    const keyword_value_def& value(int i = 0) const { return list.value_defs[i]; }
};

std::vector<int> codes(const keyword_match& m) {
    std::vector<int> out;
    for (int32_t i = 0; i < m.char_count; ++i) out.push_back(m.chars[i].code);
    return out;
}

// One section around the given attribute lines and pattern count line.
std::string section(const std::string& attributes, const std::string& pattern_count = "0") {
    // The three zeros are the label, value-label and separator counts. No pattern lines follow the
    // pattern count, so a count above 0 would take these zeros as patterns.
    return "1\nNAME\n" + attributes + pattern_count + "\n0\n0\n0\n";
}

TEST_F(FileTest, DirectionLimits) {
    // An absent letter gives 0, a letter without a number -1. U12x reads as 12; a lower-case u3
    // sets nothing but does not fail; of U5 and then U the later line counts, giving -1.
    struct Case {
        const char* lines;
        int up, down, left, right;
    } cases[] = {
        {"", 0, 0, 0, 0},           {"U\n", -1, 0, 0, 0},         {"U0\n", 0, 0, 0, 0},
        {"u3\n", 0, 0, 0, 0},       {"U12x\nD\nL4\nR\n", 12, -1, 4, -1}, {"U5\nU\n", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        List l;
        ASSERT_EQ(l.read(write(section(c.lines))), 0u) << c.lines;
        EXPECT_STREQ(l.def().name, "NAME");
        EXPECT_EQ(l.def().up, c.up) << c.lines;
        EXPECT_EQ(l.def().down, c.down) << c.lines;
        EXPECT_EQ(l.def().left, c.left) << c.lines;
        EXPECT_EQ(l.def().right, c.right) << c.lines;
    }
}

TEST_F(FileTest, ClassFlags) {
    // The first digit after the class name sets the label flag, the second the value flag. yen1
    // lacks the second, which stays 0; numeric has no digits and Num11 the wrong case, so neither
    // sets a flag; dat10 and dat01 add up to 1 and 1.
    struct Case {
        const char* lines;
        int klass, label, value;
    } cases[] = {
        {"num10\n", KW_NUM, 1, 0}, {"num01\n", KW_NUM, 0, 1}, {"numeric\n", KW_NUM, 0, 0},
        {"kji11\n", KW_KJI, 1, 1}, {"Num11\n", KW_NUM, 0, 0}, {"dat10\ndat01\n", KW_DAT, 1, 1},
        {"yen1\n", KW_YEN, 1, 0},
    };
    for (const Case& c : cases) {
        List l;
        ASSERT_EQ(l.read(write(section(c.lines))), 0u) << c.lines;
        EXPECT_EQ(l.def().class_flags[c.klass][0], c.label) << c.lines;
        EXPECT_EQ(l.def().class_flags[c.klass][1], c.value) << c.lines;
        EXPECT_EQ(l.def().all_flags[0], 0);
    }
}

TEST_F(FileTest, PatternCountSuffixes) {
    struct Case {
        const char* count;
        int date, company;
    } cases[] = {{"3V", 1, 0}, {"3 V", 1, 0}, {"3 v", 1, 0}, {"3", 0, 0}, {"3w", 0, 1}, {"3\tW", 0, 1}};
    for (const Case& c : cases) {
        List l;
        // The count is 3 with or without a suffix, so three pattern lines must follow to keep the
        // later counts in step.
        const std::string text = std::string("1\nNAME\n") + c.count + "\nA\nB\nC\n0\n0\n0\n";
        ASSERT_EQ(l.read(write(text)), 0u) << c.count;
        EXPECT_EQ(l.value().pattern_count, 3) << c.count;
        EXPECT_EQ(l.value().date_path, c.date) << c.count;
        EXPECT_EQ(l.value().company_path, c.company) << c.count;
    }
}

TEST_F(FileTest, PatternsLabelsAndSeparators) {
    // Pattern "**漢", label "A*", value label "1", separators ":" and "ﾞ".
    const std::string text =
        "2\n"
        "FIRST\n"
        "R\n"
        "1\n**\x8a\xbf\n"
        "1\nA*\n"
        "1\n1\n"
        "2\n:\n\xde\n"
        "; a comment between sections\n"
        "SECOND\n"
        "0\n"
        "0\n"
        "0\n"
        "0\n";
    List l;
    ASSERT_EQ(l.read(write(text)), 0u);
    ASSERT_EQ(l.list.keyword_count, 2);
    // An asterisk becomes code 0 in a pattern but the full-width 0x8196 in a label, where a
    // half-width A likewise becomes 0x8260.
    EXPECT_EQ(codes(l.value().patterns[0]), (std::vector<int>{0, 0, 0x8ABF}));
    ASSERT_EQ(l.def().label_match_count, 1);
    EXPECT_EQ(codes(l.def().label_matches[0]), (std::vector<int>{0x8260, 0x8196}));
    EXPECT_EQ(codes(l.def().value_label_matches[0]), (std::vector<int>{0x8250}));
    ASSERT_EQ(l.def().separator_count, 2);
    EXPECT_EQ(l.def().separators[0], 0x8146);
    EXPECT_EQ(l.def().separators[1], 0x814A);
    EXPECT_STREQ(l.def(1).name, "SECOND");
    EXPECT_EQ(l.def(1).label_matches, nullptr);
    EXPECT_EQ(l.value(1).patterns, nullptr);
}

TEST_F(FileTest, KeywordFileFailures) {
    // A bad section count (0, none or 10001) leaves no table and count 0. Once accepted, the count
    // stays even when the read fails: the last case promises two sections, holds one and still
    // reports 2, so the release must cope with sections never filled. The pattern count of -1 and
    // the broken pattern give 0x10001, the other failures 0x10000.
    struct Case {
        std::string text;
        ocr_status status;
        int32_t count;
    } cases[] = {
        {"0\n", 0x10000u, 0},
        {"", 0x10000u, 0},
        {"10001\n", 0x10000u, 0},
        {"1\nNAME\n4294967295\n0\n0\n0\n", 0x10001u, 1},  // a pattern count of -1
        {"1\nNAME\n10001\n", 0x10000u, 1},
        {"1\nNAME\n0\n0\n0\n2\n:\n", 0x10000u, 1},  // ends before its last separator
        {"1\nNAME\n0\n0\n0\n1\n:", 0u, 1},          // the last line without its line end
        {"1\nNAME\n1\n\x82\n0\n0\n0\n", 0x10001u, 1},  // a broken Shift-JIS pattern
        {"1\nNAME\nU\n", 0x10000u, 1},
        {"2\nNAME\n0\n0\n0\n0\n", 0x10000u, 2},
    };
    for (const Case& c : cases) {
        List l;
        EXPECT_EQ(l.read(write(c.text)), c.status) << c.text;
        EXPECT_EQ(l.list.keyword_count, c.count) << c.text;
        if (c.count == 0) {
            EXPECT_EQ(l.list.keywords, nullptr);
        }
    }
    List none;
    EXPECT_EQ(none.read(root() + "/absent.txt"), 0x10000u);
}

// Negative label, value-label and separator counts read no lines and give no list.
TEST_F(FileTest, NegativeListCountsReadNothing) {
    // 4294967295 comes out as -1 in a 32-bit count. As a pattern count it fails the read; here the
    // stored label count is 0, not -1.
    List l;
    ASSERT_EQ(l.read(write("1\nNAME\n0\n4294967295\n4294967295\n4294967295\n")), 0u);
    EXPECT_EQ(l.def().label_matches, nullptr);
    EXPECT_EQ(l.def().label_match_count, 0);
    EXPECT_EQ(l.def().separators, nullptr);
}

// A hex escape runs on over every hex digit after it, so text starting with 0-9 or a-f cannot
// directly follow such a byte in the same literal.
const std::string kKeywords =
    "1\n"
    "\x8b\xe0\x8a\x7a\n"  // 金額
    "R\n"
    "num11\n"
    "2V\n"
    "*\x89\x7e\n"  // *円
    "\x81\x8f*\n"  // ￥*
    "2\n"
    "\x8b\xe0\x8a\x7a\n"
    "\x8d\x87\x8c\x76\n"  // 合計
    "1\n"
    "\x93\xfa\x95\x74\n"  // 日付
    "1\n"
    ":\n";

TEST_F(FileTest, CrLfCopyAndLocalesReadAlike) {
    auto summary = [](const List& l) {
        std::string out = std::string(l.def().name) + "|" + std::to_string(l.def().right) + "|";
        for (int32_t p = 0; p < l.value().pattern_count; ++p)
            for (int c : codes(l.value().patterns[p])) out += std::to_string(c) + ",";
        for (int32_t p = 0; p < l.def().label_match_count; ++p)
            for (int c : codes(l.def().label_matches[p])) out += std::to_string(c) + ",";
        return out + std::to_string(l.def().separators[0]);
    };
    List plain, windows;
    ASSERT_EQ(plain.read(write(kKeywords)), 0u);
    ASSERT_EQ(windows.read(write(exttest::crlf(kKeywords), "crlf.txt")), 0u);
    EXPECT_EQ(summary(plain), summary(windows));
    // Comparing the two reads would miss an error they share, so one pattern is also held to fixed
    // codes.
    EXPECT_EQ(codes(plain.value().patterns[0]), (std::vector<int>{0, 0x897E}));
    for (const char* locale : {"C", "C.UTF-8"})
        exttest::under_locale(locale, [&] {
            List l;
            ASSERT_EQ(l.read(write(kKeywords)), 0u);
            EXPECT_EQ(summary(l), summary(plain)) << locale;
        });
}

TEST_F(FileTest, KeywordReleaseAfterEveryFailingAllocation) {
    const std::string path = write(kKeywords);
    List* l = nullptr;
    long leak_at = -1;
    const long refused = colortest::memory_sweep([&] { l = new List; },
                                                 [&] {
                                                     const ocr_status s = l->read(path);
                                                     // A refusal may surface only as 0x10001, not as the
                                                     // bad-content status 0x10000.
                                                     EXPECT_TRUE(s == 0u || s == 0x10001u);
                                                 },
                                                 [&] { delete l; }, &leak_at);
    EXPECT_GT(refused, 5) << "leak at " << leak_at;
}

TEST(FreeKeyword, ReleasesFilledTablesAndTwice) {
    const long before = colortest::live_blocks();
    keyword_list list{};
    list.keywords = EXT_ALLOC(keyword_def, 1);
    list.value_defs = EXT_ALLOC(keyword_value_def, 1);
    list.keyword_count = 1;
    list.area_numbers = EXT_ALLOC(int32_t, 8);
    keyword_def& k = list.keywords[0];
    k.label_matches = EXT_ALLOC(keyword_match, 1);
    k.label_match_count = 1;
    keyword_match& m = k.label_matches[0];
    // chars[0] gets no pointers, so the test needs zeroed records from EXT_ALLOC; the targets sit
    // on chars[1], so the release must go on past an entry without any.
    m.chars = EXT_ALLOC(keyword_char, 2);
    m.char_count = 2;
    m.chars[1].label_target = EXT_ALLOC(uint16_t, 2);
    m.chars[1].slot_target = EXT_ALLOC(int32_t, 2);
    m.slot_links[3] = EXT_ALLOC(int32_t, 2);
    m.slot_area = EXT_ALLOC(ocr_rect, 2);
    k.numbers.number_count = 2;
    // The release must follow number_count and pass the null first entry to reach the second.
    k.numbers.number_boxes = EXT_ALLOC(ocr_rect*, 2);
    k.numbers.number_boxes[1] = EXT_ALLOC(ocr_rect, 3);
    k.numbers.digits = EXT_ALLOC(uint16_t, 4);
    list.value_defs[0].extract_words = EXT_ALLOC(extract_word_entry, 2);
    list.value_defs[0].found.next_digit = EXT_ALLOC(int32_t, 2);
    freekeyword(&list);
    EXPECT_EQ(colortest::live_blocks(), before);
    EXPECT_EQ(list.keywords, nullptr);
    EXPECT_EQ(list.keyword_count, 0);
    // The first call cleared the pointer and the count, so this one finds nothing to free.
    freekeyword(&list);
    // Missing record arrays with a count: nothing is touched.
    keyword_list bare{nullptr, 5, nullptr, nullptr};
    freekeyword(&bare);
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace
