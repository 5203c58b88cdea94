// Excluded lines, dotted runs and the string checks of the version-2 keyword steps.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "keyword_checks.h"
#include "logical_builders.h"
#include "make_params.h"

namespace {

// One line of characters 10 pixels wide at x = 10 + 12 i, each reading its letter.
struct text_line {
    std::vector<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> slots;
    ocr_doc_line line{};
    ocr_doc_line* lines[1] = {&line};
    ocr_document_structure doc{};
    explicit text_line(const std::string& text, int y = 100) : chars(text.size()) {
        for (size_t i = 0; i < text.size(); ++i) {
            chars[i].candidates[0].code = uint8_t(text[i]);
            chars[i].rect = {uint16_t(10 + 12 * i), uint16_t(y), uint16_t(20 + 12 * i), uint16_t(y + 20)};
            chars[i].line = &line;
            slots.push_back(&chars[i]);
        }
        line.chars = slots.data();
        line.char_count = uint32_t(slots.size());
        line.x1 = 10, line.y1 = int16_t(y), line.x2 = int16_t(20 + 12 * (text.size() - 1)), line.y2 = int16_t(y + 20);
        doc.lines = lines;
        doc.line_count = 1;
        doc.chars = slots.data();
        doc.char_count = uint32_t(slots.size());
    }
};

// The default block of a form with "." as its one mark string.
struct line_rule {
    char dot[3] = ".";
    char* marks[1] = {dot};
    ls_attr_general general{};
    ls_attr_string string{};
    ls_attribute block{};
    line_rule(int32_t min_count, uint32_t min_length, float ratio = 0.5f) {
        general.chars = marks, general.char_count = 1;
        general.f4 = ratio, general.f5 = min_count, general.f6 = int32_t(min_length);
        string.f17 = 1, string.f20 = 1000;  // mark depth, mark score limit
        block.general = &general, block.string = &string;
    }
};

struct state_fixture {
    ls_state* state = nullptr;
    state_fixture() { ls_make_params_init(&state); }
    ~state_fixture() { ls_free_params_state(state); }
    int32_t excluded() { return ls_state_head(state)->excluded_area_count; }
    ocr_rect area(int i) { return ls_state_head(state)->excluded_areas[i]; }
};

TEST(ExcludedLines, MarkLinesNeedMoreMarksThanTheMinimumCount) {
    for (const int32_t min_count : {10, 15}) {
        text_line t(std::string(15, '.') + "abcde");
        line_rule rule(min_count, 5);
        state_fixture s;
        ASSERT_EQ(ls_make_set2_exclude_mark_lines(&t.doc, &rule.block, s.state), 0u);
        ASSERT_EQ(s.excluded(), min_count == 10 ? 1 : 0) << min_count;
        if (min_count == 10) EXPECT_EQ(s.area(0).right, t.line.x2);
    }
    // A minimum line length of 0 switches the step off.
    text_line t(std::string(20, '.'));
    line_rule off(1, 0);
    state_fixture s;
    ASSERT_EQ(ls_make_set2_exclude_mark_lines(&t.doc, &off.block, s.state), 0u);
    EXPECT_EQ(s.excluded(), 0);
}

TEST(ExcludedLines, DottedRuns) {
    struct run_case {
        std::string text;
        int32_t min_count;
        bool found;
        int first, last;  // characters the rectangle covers
    } cases[] = {
        {".a.a.aa", 4, true, 0, 4},      // single letters between dots keep the run open
        {"aaaa......", 4, true, 4, 8},   // open at the end: length 5, the last dot outside
        {"aaaa......", 5, false, 0, 0},  // the length must exceed the minimum count
    };
    for (const run_case& c : cases) {
        text_line t(c.text);
        line_rule rule(c.min_count, 3);
        state_fixture s;
        int32_t found = -1;
        ocr_rect r{};
        ASSERT_EQ(ls_make_set2_find_dotted_run(t.slots.data(), int32_t(t.slots.size()), &rule.block, s.state, &found,
                                               &r),
                  0u);
        EXPECT_EQ(found, c.found ? 1 : 0) << c.text;
        ASSERT_EQ(ls_make_set2_exclude_dotted_runs(&t.doc, &rule.block, s.state), 0u);
        ASSERT_EQ(s.excluded(), c.found ? 1 : 0) << c.text;
        if (!c.found) continue;
        EXPECT_EQ(r.left, t.chars[size_t(c.first)].rect.left) << c.text;
        EXPECT_EQ(r.right, t.chars[size_t(c.last)].rect.right) << c.text;
        EXPECT_EQ(s.area(0).right, r.right);
    }
}

// A keyword over the first characters of a line, its candidate with essential and
// prohibited lists.
struct checked_keyword {
    text_line t;
    ls_attr_string string{};
    ls_attr_cell cell{};
    ls_meta_logical_item item{};
    ls_meta_logical_data data{};
    ls_keyword_group group{};
    std::vector<ls_keyword_char*> chars;
    std::vector<int32_t> values;
    ls_keyword k{};
    char* texts[1] = {};
    ls_attr_text_group list{texts, 1};
    ls_attr_text_group* lists[1] = {&list};
    checked_keyword(const std::string& line, int n, bool is_item) : t(line) {
        string.f22 = 1, string.f21 = 1, string.f19 = 1000, string.data_merge_param = 50;
        ls_attribute& a = is_item ? item.attributes : data.attributes;
        a.string = &string, a.cell = &cell;
        if (is_item)
            group.candidate.item = &item, k.item_group = &group;
        else
            group.candidate.data = &data, k.data_group = &group;
        for (int i = 0; i < n; ++i) chars.push_back(&t.chars[size_t(i)]), values.push_back(5);
        k.chars = chars.data();
        k.char_values = values.data();
        k.num = n;
        k.area = {t.chars[0].rect.left, t.chars[0].rect.top, t.chars[size_t(n - 1)].rect.right,
                  t.chars[0].rect.bottom};
    }
    uint32_t essential(const char* text) {
        texts[0] = const_cast<char*>(text);
        return k.item_group ? ls_make_set2_essential_item(&k, 1, lists) : ls_make_set2_essential_data(&k, 1, lists);
    }
};

TEST(StringChecks, EssentialStrings) {
    struct essential_case {
        const char* line;
        bool item;
        const char* text;
        uint32_t flags;
    } cases[] = {
        {"AAB", true, "AB", 0},     // the item form restarts inside a failed run
        {"AAB", false, "AB", 0x8},  // the data form does not
        {"ABC", true, "AC", 0x8},
        {"ABC", true, "BC", 0},
    };
    for (const essential_case& c : cases) {
        checked_keyword ck(c.line, 3, c.item);
        EXPECT_EQ(ck.essential(c.text), 0u);
        EXPECT_EQ(ck.k.flags, c.flags) << c.line << " " << c.text << " " << c.item;
    }
    checked_keyword flagged("ABC", 3, true);
    flagged.k.flags = 0x20000;
    flagged.essential("AC");
    EXPECT_EQ(flagged.k.flags, 0x20000u) << "a flagged keyword never gets 0x8";
    // A two-byte candidate reads the full-width form of a single-byte string.
    checked_keyword wide("AB", 2, true);
    wide.t.chars[1].candidates[0].code = 0x8261;  // full-width B
    wide.essential("AB");
    EXPECT_EQ(wide.k.flags, 0u);
}

TEST(StringChecks, ProhibitedStringsInTheNeighbourhood) {
    // Data keyword "12" followed on its line by "X" 2 pixels away.
    checked_keyword ck("12X", 2, false);
    EXPECT_EQ(ls_make_set2_prohibited_data(&ck.t.doc, nullptr, &ck.k, "2X"), 0u);
    EXPECT_EQ(ck.k.flags, 0x4u);
    checked_keyword far("12X", 2, false);
    far.string.data_merge_param = 1;  // the gap of 2 pixels cuts the neighbour off
    EXPECT_EQ(ls_make_set2_prohibited_data(&far.t.doc, nullptr, &far.k, "2X"), 0u);
    EXPECT_EQ(far.k.flags, 0u);
    checked_keyword flagged("12X", 2, true);
    flagged.k.flags = 0x80000;
    EXPECT_EQ(ls_make_set2_prohibited_item(&flagged.t.doc, nullptr, &flagged.k, "2X"), 0u);
    EXPECT_EQ(flagged.k.flags, 0x80000u) << "a flagged keyword never gets 0x4";
}

}  // namespace

// Wildcard extension over one block of characters 10 pixels wide with 2-pixel gaps, the
// character height 20 (gap limit 30, alignment 26, height limit 100).
namespace {

struct wildcard_page {
    ocr_doc_area root{};
    ocr_doc_area text_area{}, other_area{};
    ocr_doc_block block{}, other{};
    std::vector<ocr_doc_char> chars = std::vector<ocr_doc_char>(16);
    std::vector<ocr_doc_char*> slots;
    ocr_document_structure doc{};
    formtest::form_v2 form;
    ls_meta_string* string = nullptr;
    state_fixture s;
    std::unique_ptr<formtest::keyword_lists> lists;
    wildcard_page() {
        block.area = &text_area, other.area = &other_area;
        doc.root = &root;
        *s.state->char_height = 20;
    }
    ocr_doc_char* put(int x1, int x2, ocr_doc_block* b = nullptr, int top = 100, int bottom = 120) {
        ocr_doc_char& c = chars[slots.size()];
        c.block = b ? b : &block;
        c.rect = c.rect2 = {uint16_t(x1), uint16_t(top), uint16_t(x2), uint16_t(bottom)};
        slots.push_back(&c);
        doc.chars = slots.data();
        doc.char_count = uint32_t(slots.size());
        return &c;
    }
    // A data keyword of candidate `text` over the given characters.
    ls_keyword* keyword(const std::string& text, std::initializer_list<const ocr_doc_char*> over, uint32_t flags = 1) {
        ls_meta_node* n = form.node(nullptr, 1, 10);
        string = form.string(n, {}, {{text}}, flags);
        lists = std::make_unique<formtest::keyword_lists>(form.get());
        ls_node_keywords* l = (*lists)[form.index_of(n)];
        return formtest::add_keyword(l, formtest::add_data_group(l, &string->data[0]), formtest::make_keyword(over));
    }
    ocr_status extend() { return ls_extend_wildcards_v2(&doc, form.get(), s.state, lists->data()); }
};

TEST(Wildcards, ExtensionDirectionsReachAndBlocks) {
    struct wildcard_case {
        const char* what;
        std::string text;
        uint32_t flags;
        int left_gap;  // pixels between the left neighbour's right edge and the keyword
        bool other_block;
        int expect_num, expect_left, expect_right;
    } cases[] = {
        {"leading only: left side, the whole run", "*AB", 1, 2, false, 5, 164, 222},
        {"trailing only: right side", "AB*", 1, 2, false, 4, 200, 246},
        {"both sides", "*AB*", 1, 2, false, 7, 164, 246},
        {"29 pixels away is taken", "*AB", 1, 29, false, 5, 137, 222},
        {"30 pixels away is not", "*AB", 1, 30, false, 2, 200, 222},
        {"another block is not", "*AB", 1, 2, true, 2, 200, 222},
        {"the string does not permit it", "*AB", 0, 2, false, 2, 200, 222},
    };
    for (const wildcard_case& c : cases) {
        wildcard_page p;
        // x: [left3][left2][left1] gap [A][B] [right1][right2], and a character of another line
        const int a = 200;
        for (int i = 2; i >= 0; --i)  // in reading order
            p.put(a - c.left_gap - 10 - 12 * i, a - c.left_gap - 12 * i, c.other_block ? &p.other : nullptr);
        ocr_doc_char* ca = p.put(a, a + 10);
        ocr_doc_char* cb = p.put(a + 12, a + 22);
        p.put(a + 24, a + 34);
        p.put(a + 36, a + 46);
        p.put(a + 48, a + 58, nullptr, 300, 320);
        ls_keyword* k = p.keyword(c.text, {ca, cb}, c.flags);
        ASSERT_EQ(p.extend(), 0u) << c.what;
        EXPECT_EQ(k->num, c.expect_num) << c.what;
        EXPECT_EQ(k->area.left, c.expect_left) << c.what;
        EXPECT_EQ(k->area.right, c.expect_right) << c.what;
        EXPECT_EQ(k->e_area.left, c.expect_left) << c.what;
        EXPECT_EQ(k->char_mark_count, c.expect_num - 2) << c.what;
        for (int i = 0; i + 1 < k->num; ++i) EXPECT_LT(k->chars[i]->rect.left, k->chars[i + 1]->rect.left) << c.what;
    }
}

TEST(Wildcards, TallCharactersAreTrimmedAndTheLastRemovalEmptiesTheKeyword) {
    wildcard_page p;
    ocr_doc_char* a = p.put(100, 110);
    ocr_doc_char* tall1 = p.put(112, 122, nullptr, 0, 101);
    ocr_doc_char* tall2 = p.put(124, 134, nullptr, 0, 150);
    ocr_doc_char* b = p.put(136, 146);
    ls_keyword* k = p.keyword("*", {a, tall1, tall2, b});
    ASSERT_EQ(ls_trim_tall_chars(&p.doc, p.form.get(), p.s.state, p.lists->data()), 0u);
    ASSERT_EQ(k->num, 2) << "both tall characters go";
    EXPECT_EQ(k->chars[1]->rect.left, 136);
    EXPECT_EQ(k->area.top, 100);
    ASSERT_EQ(ls_keyword_remove_char(k, 0), 0u);
    ASSERT_EQ(ls_keyword_remove_char(k, 0), 0u);
    EXPECT_EQ(k->num, 0);
    EXPECT_EQ(k->chars[0], nullptr);
    EXPECT_EQ(k->char_values, nullptr);
    EXPECT_EQ(k->area.left, 0xFFFF);
    EXPECT_EQ(k->area.top, 0xFFFF);
    EXPECT_EQ(k->area.right, 0);
    EXPECT_EQ(k->area.bottom, 0);
}

TEST(Wildcards, RefusedGrowthLeavesTheKeywordWhole) {
    wildcard_page p;
    p.put(88, 98);
    ocr_doc_char* a = p.put(100, 110);
    ls_keyword* k = p.keyword("*A", {a});
    for (long n = 0; n < 8; ++n) {
        colortest::fail_at(n, true);
        const ocr_status st = p.extend();
        colortest::reset();
        if (st == 0) break;
        EXPECT_EQ(st, 0x10001u);
        EXPECT_EQ(k->num, 1) << n;
        EXPECT_EQ(k->chars[0]->rect.left, 100) << n;
    }
    EXPECT_EQ(k->num, 2);
}

}  // namespace
