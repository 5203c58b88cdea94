// Excluded lines, dotted runs and the string checks of the version-2 keyword steps.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "doc_trees.h"
#include "keyword_checks.h"
#include "logical_builders.h"
#include "make_params.h"

namespace {

// One line of characters 10 pixels wide at x = 10 + 12 i, each reading its letter.
struct text_line {
    // The structure points into itself: slots into chars, the line into slots, the document into
    // lines. It must therefore stay where it was built, and chars must not be resized after the
    // constructor.
    std::vector<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> slots;
    ocr_doc_line line{};
    ocr_doc_line* lines[1] = {&line};
    ocr_document_structure doc{};
    explicit text_line(const std::string& text, int y = 100) : chars(text.size()) {
        // Character i spans 10 + 12 i to 20 + 12 i, which leaves gaps of 2 pixels. Character 2,
        // for example, covers 34 to 44.
        for (size_t i = 0; i < text.size(); ++i) {
            // Going through uint8_t keeps a byte above 127 from being sign-extended into a wrong
            // 16-bit code.
            chars[i].candidates[0].code = uint8_t(text[i]);
            chars[i].rect = {uint16_t(10 + 12 * i), uint16_t(y), uint16_t(20 + 12 * i), uint16_t(y + 20)};
            chars[i].line = &line;
            slots.push_back(&chars[i]);
        }
        line.chars = slots.data();
        line.char_count = uint32_t(slots.size());
        // The line ends with its last character: 20 characters give 20 + 12 * 19 = 248. The text
        // must not be empty, because size() - 1 would wrap.
        line.x1 = 10, line.y1 = int16_t(y), line.x2 = int16_t(20 + 12 * (text.size() - 1)), line.y2 = int16_t(y + 20);
        doc.lines = lines;
        doc.line_count = 1;
        doc.chars = slots.data();
        doc.char_count = uint32_t(slots.size());
    }
};

// The default block of a form with "." as its one mark string.
struct line_rule {
    // The mark text, its list and the attribute parts are members that block points to, so a rule
    // has to outlive the calls using it and must not be copied.
    char dot[3] = ".";
    char* marks[1] = {dot};
    ls_attr_general general{};
    ls_attr_string string{};
    ls_attribute block{};
    // The arguments are the settings the tests vary: f5 is the minimum count of marks, f6 the
    // minimum line length and f4 a ratio.
    line_rule(int32_t min_count, uint32_t min_length, float ratio = 0.5f) {
        general.chars = marks, general.char_count = 1;
        general.f4 = ratio, general.f5 = min_count, general.f6 = int32_t(min_length);
        string.f17 = 1, string.f20 = 1000;  // mark depth, mark score limit
        block.general = &general, block.string = &string;
    }
};

// Ties the parameter state to a scope, so that a failed assertion which leaves the test early
// still frees it. A copy would free the same state twice.
struct state_fixture {
    ls_state* state = nullptr;
    state_fixture() { ls_make_params_init(&state); }
    ~state_fixture() { ls_free_params_state(state); }
    int32_t excluded() { return ls_state_head(state)->excluded_area_count; }
    ocr_rect area(int i) { return ls_state_head(state)->excluded_areas[i]; }
};

// The line has 15 dots and 5 letters. A minimum of 10 is exceeded and the line is excluded, while
// a minimum of 15 is merely met, which is not enough. The excluded rectangle runs to the end of
// the line, over the letters too.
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
    // Twenty dots are far more than the minimum count of 1, so nothing but the length of 0 can
    // explain that no area is added.
    line_rule off(1, 0);
    state_fixture s;
    ASSERT_EQ(ls_make_set2_exclude_mark_lines(&t.doc, &off.block, s.state), 0u);
    EXPECT_EQ(s.excluded(), 0);
}

// In the first case the run goes from the dot at 0 to the dot at 4, so its length 5 exceeds the
// minimum 4. In the others the dots stand at 4 to 9 but the run measures 5, which passes a minimum
// of 4 and fails a minimum of 5.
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
        // Starts at a value that is neither answer, so the check below also shows that the search
        // writes 0 when it finds nothing.
        int32_t found = -1;
        ocr_rect r{};
        ASSERT_EQ(ls_make_set2_find_dotted_run(t.slots.data(), int32_t(t.slots.size()), &rule.block, s.state, &found,
                                               &r),
                  0u);
        EXPECT_EQ(found, c.found ? 1 : 0) << c.text;
        // The same line goes through the document-level step, which must agree with the direct
        // search and store the same right edge as an excluded area.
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
    // The keyword borrows its characters from t, and k, list and lists point at other members. The
    // object has to stay in place for as long as the keyword is used.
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
        // data_merge_param is the reach to a neighbouring character. At 50 it easily spans the
        // 2-pixel gaps of the line, and one test lowers it to cut the neighbour off.
        string.f22 = 1, string.f21 = 1, string.f19 = 1000, string.data_merge_param = 50;
        // Attributes and group go to either the item or the data, and whichever group pointer is
        // set later tells essential which form of the check to call.
        ls_attribute& a = is_item ? item.attributes : data.attributes;
        a.string = &string, a.cell = &cell;
        if (is_item)
            group.candidate.item = &item, k.item_group = &group;
        else
            group.candidate.data = &data, k.data_group = &group;
        // The first n characters become the keyword, so n must lie between 1 and the length of the
        // line. The rest of the line remains as its neighbourhood.
        for (int i = 0; i < n; ++i) chars.push_back(&t.chars[size_t(i)]), values.push_back(5);
        k.chars = chars.data();
        k.char_values = values.data();
        k.num = n;
        // Spans from the first to the last keyword character. For n = 2 this is 10 to 32, and a
        // third character then begins at 34.
        k.area = {t.chars[0].rect.left, t.chars[0].rect.top, t.chars[size_t(n - 1)].rect.right,
                  t.chars[0].rect.bottom};
    }
    // Puts the text in as the one essential string and runs the check. The return value is just
    // the status, and the verdict appears in k.flags, so a test needs a fresh object for an
    // independent answer.
    uint32_t essential(const char* text) {
        texts[0] = const_cast<char*>(text);
        return k.item_group ? ls_make_set2_essential_item(&k, 1, lists) : ls_make_set2_essential_data(&k, 1, lists);
    }
};

// In "AAB" the search for "AB" matches the first A and fails on the second. The item form tries
// that second A as a new start and finds "AB", while the data form has moved past it and reports
// the string missing. "AC" in "ABC" shows that the characters must be adjacent.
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
    // "AC" is missing from "ABC" and would give 0x8 on an unflagged keyword, as the table above
    // shows, so the unchanged value is due to the earlier flag.
    flagged.k.flags = 0x20000;
    flagged.essential("AC");
    EXPECT_EQ(flagged.k.flags, 0x20000u) << "a flagged keyword never gets 0x8";
    // A two-byte candidate reads the full-width form of a single-byte string.
    checked_keyword wide("AB", 2, true);
    wide.t.chars[1].candidates[0].code = 0x8261;  // full-width B
    wide.essential("AB");
    EXPECT_EQ(wide.k.flags, 0u);
}

// The prohibited "2X" begins on the keyword's last character and ends on the neighbour, so it can
// be found only if the search looks beyond the keyword. The keyword ends at 32 and X begins at 34.
TEST(StringChecks, ProhibitedStringsInTheNeighbourhood) {
    // Data keyword "12" followed on its line by "X" 2 pixels away.
    checked_keyword ck("12X", 2, false);
    EXPECT_EQ(ls_make_set2_prohibited_data(&ck.t.doc, nullptr, &ck.k, "2X"), 0u);
    EXPECT_EQ(ck.k.flags, 0x4u);
    checked_keyword far("12X", 2, false);
    // The line and the text are the same as before, so the reach of 1 against a gap of 2 is what
    // prevents the match.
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

// Holds the page, the form, the parameter state and the keyword lists for one wildcard case.
// Areas, blocks and characters refer to each other by address, so a page is built in place and not
// copied.
struct wildcard_page {
    ocr_doc_area root{};
    ocr_doc_area text_area{}, other_area{};
    ocr_doc_block block{}, other{};
    // Made with 16 entries at once so that the pointers handed out by put stay valid. A page can
    // therefore hold no more than 16 characters.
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
    // Characters enter the document in call order, so tests call this in reading order. The
    // document's pointer and count are refreshed on each call because slots may move when it
    // grows.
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
        // Builds the form's data node, then the lists made from that form, then the one keyword. A
        // second call on the same page would replace the lists and leave the earlier keyword
        // pointer dangling.
        ls_meta_node* n = form.node(nullptr, 1, 10);
        string = form.string(n, {}, {{text}}, flags);
        lists = std::make_unique<formtest::keyword_lists>(form.get());
        ls_node_keywords* l = (*lists)[form.index_of(n)];
        return formtest::add_keyword(l, formtest::add_data_group(l, &string->data[0]), formtest::make_keyword(over));
    }
    ocr_status extend() { return ls_extend_wildcards_v2(&doc, form.get(), s.state, lists->data()); }
};

// With a gap of 2 the left neighbours start at 164, 176 and 188, and *AB takes all three because
// the reach is measured from one character to the next. The right neighbours end at 234 and 246. A
// gap of 29 is below the limit of 30 and puts the left end at 137, but a gap of exactly 30 stops
// the extension at once.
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
        // This one is only 2 pixels further right, but it stands 200 pixels lower, far beyond the
        // alignment limit of 26. That is why the right side ends at 246.
        p.put(a + 48, a + 58, nullptr, 300, 320);
        ls_keyword* k = p.keyword(c.text, {ca, cb}, c.flags);
        ASSERT_EQ(p.extend(), 0u) << c.what;
        EXPECT_EQ(k->num, c.expect_num) << c.what;
        EXPECT_EQ(k->area.left, c.expect_left) << c.what;
        EXPECT_EQ(k->area.right, c.expect_right) << c.what;
        EXPECT_EQ(k->e_area.left, c.expect_left) << c.what;
        // The keyword began with two characters, so this count has to equal the number that the
        // extension added.
        EXPECT_EQ(k->char_mark_count, c.expect_num - 2) << c.what;
        // Characters taken on the left must be put in front and not appended, so that the keyword
        // still reads from left to right.
        for (int i = 0; i + 1 < k->num; ++i) EXPECT_LT(k->chars[i]->rect.left, k->chars[i + 1]->rect.left) << c.what;
    }
}

// Heights 101 and 150 both exceed the limit of 100, the first by a single pixel. The two stand
// side by side, so a trim that stepped on after closing the gap left by the first would miss the
// second.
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
    // The tall characters began at y = 0, so a top of 100 shows that the area was computed again
    // from what remained.
    EXPECT_EQ(k->area.top, 100);
    // Both calls use index 0, because the list closes up after a removal and the last character
    // moves to the front.
    ASSERT_EQ(ls_keyword_remove_char(k, 0), 0u);
    ASSERT_EQ(ls_keyword_remove_char(k, 0), 0u);
    EXPECT_EQ(k->num, 0);
    EXPECT_EQ(k->chars[0], nullptr);
    EXPECT_EQ(k->char_values, nullptr);
    // An emptied keyword has the inverted area from which minima and maxima start: left and top at
    // the highest 16-bit value, right and bottom at 0. Code that reads the area must check num
    // first.
    EXPECT_EQ(k->area.left, 0xFFFF);
    EXPECT_EQ(k->area.top, 0xFFFF);
    EXPECT_EQ(k->area.right, 0);
    EXPECT_EQ(k->area.bottom, 0);
}

// One keyword serves all the tries. That works because a refused extension must leave it with its
// single character, so that the next try starts from the same point.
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
    // The try that finally gets through takes the neighbour 2 pixels to the left, which shows that
    // the earlier refusals did no lasting harm.
    EXPECT_EQ(k->num, 2);
}

}  // namespace

namespace {

// A form with an item node and a data node below it, keyword lists and one keyword of each
// candidate made through the builders; candidates get a full attribute block to change.
struct checked_form {
    // Members are initialized in the order of declaration, so the form must come first: the nodes
    // are made from it, and the data node needs the item node as its parent. On destruction the
    // form goes last, after the lists built from it.
    formtest::form_v2 form;
    ls_meta_node* item = form.node(nullptr, 0, 10, "item");
    ls_meta_node* data = form.node(item, 1, 11, "data");
    ls_meta_string* is = nullptr;
    ls_meta_string* ds = nullptr;
    std::unique_ptr<formtest::keyword_lists> lists;
    state_fixture s;
    explicit checked_form(const std::vector<std::string>& items, const std::string& data_text = "12") {
        is = form.string(item, items);
        ds = form.string(data, {}, {{data_text}});
        formtest::attribute_block full;
        char colon[3] = ":";
        char* separators[1] = {colon};
        full.string.separators = separators, full.string.separator_count = 1;
        // f17 and f20 are the mark depth and the mark score limit, with the same values as in
        // line_rule.
        full.string.f17 = 1, full.string.f20 = 1000, full.string.f26 = 5, full.string.f27 = 1;
        for (int32_t i = 0; i < is->item_count; ++i)
            zuvo_ocr_meta_logical_structure_edit_logical_item_attribute(&is->items[i], &full.block);
        zuvo_ocr_meta_logical_structure_edit_logical_data_attribute(&ds->data[0], &full.block);
        // The lists come after the strings and attributes, so that they are made from the finished
        // form.
        lists = std::make_unique<formtest::keyword_lists>(form.get());
        *s.state->char_height = 20;
    }
    ls_node_keywords* list(ls_meta_node* n) { return (*lists)[form.index_of(n)]; }
    // Uses the group at index candidate if there is one and otherwise appends a group. Candidates
    // must therefore first be used in the order 0, 1, 2, or group index and candidate index would
    // no longer agree.
    ls_keyword* item_keyword(int32_t candidate, ocr_rect area, int32_t num) {
        ls_node_keywords* l = list(item);
        ls_keyword_group* g = l->item_group_count > candidate ? l->item_groups[candidate]
                                                              : formtest::add_item_group(l, &is->items[candidate]);
        return formtest::add_keyword(l, g, formtest::make_keyword(area, num));
    }
    // The form has one data candidate, so the first call makes the group and later calls join it.
    // That places the keywords of a test in the same contest.
    ls_keyword* data_keyword(ocr_rect area, int32_t num, float rate = 1.0f) {
        ls_node_keywords* l = list(data);
        ls_keyword_group* g = l->data_group_count ? l->data_groups[0] : formtest::add_data_group(l, &ds->data[0]);
        return formtest::add_keyword(l, g, formtest::make_keyword(area, num, '1', rate));
    }
    ocr_status data_checks(ocr_document_structure* doc) {
        return ls_make_set2_data_chars(doc, form.get(), s.state, lists->data());
    }
};

// The rejection codes are assigned and not combined. With all three reasons present the result is
// 0x80000 alone, and the bit 0x8 set beforehand is gone as well. The order of the checks is count,
// excluded area, height.
TEST(KeywordChecks, LaterRejectionsReplaceEarlierOnes) {
    struct flag_case {
        bool count, excluded, low;
        uint32_t flags;
    } cases[] = {
        {true, false, false, 0x20000}, {true, true, false, 0x40000}, {true, true, true, 0x80000},
        {false, true, false, 0x40000}, {false, false, true, 0x80000}, {false, false, false, 0},
    };
    for (const flag_case& c : cases) {
        checked_form f({"No"});
        ocr_document_structure doc{};
        ls_keyword* k = f.data_keyword(colortest::box(100, 100, 140, 120), 2);
        k->flags = 0x8u;  // an earlier added bit
        if (!c.count) k->flags = 0;
        ls_attr_string* s = f.ds->data[0].attributes.string;
        // The keyword has 2 characters, so a maximum of 1 rejects it and a maximum of 5 does not.
        s->max_char_no = c.count ? 1 : 5;
        // The value is multiplied by the character height of 20, so 0.5 asks for 10 pixels, which
        // the keyword easily reaches.
        s->f15 = c.low ? 2.0f : 0.5f;  // 40 pixels needed, the keyword is 20 high
        // The excluded area shares just a 10 x 10 corner with the keyword, from (130, 100) to
        // (140, 110), and that partial overlap is already enough for a rejection.
        if (c.excluded) ls_state_add_excluded(f.s.state, colortest::box(130, 90, 200, 110));
        ASSERT_EQ(f.data_checks(&doc), 0u);
        EXPECT_EQ(k->flags, c.flags) << c.count << c.excluded << c.low;
    }
}

// Covers the two kinds of contest between overlapping keywords, in which the loser gets 0x80 and
// the winner keeps its flags.
TEST(KeywordChecks, OverlapContests) {
    // Two data keywords with identical areas and equal rates: the inner one of the pair loses.
    {
        checked_form f({"No"});
        ocr_document_structure doc{};
        ls_keyword* a = f.data_keyword(colortest::box(100, 100, 140, 120), 2);
        ls_keyword* b = f.data_keyword(colortest::box(100, 100, 140, 120), 2);
        ASSERT_EQ(f.data_checks(&doc), 0u);
        EXPECT_EQ(a->flags, 0u);
        EXPECT_EQ(b->flags, 0x80u);
    }
    // Item keywords: a text contained in the other's loses; a text too long to align is passed over.
    struct item_case {
        std::string a, b;
        int32_t num_a, num_b;
        uint32_t flags_a, flags_b;
    } cases[] = {
        {"ABC", "AB", 3, 2, 0, 0x80},
        {"AB", "ABC", 2, 3, 0x80, 0},
        {"AB", std::string(1001, 'A'), 2, 3, 0, 0},
    };
    // The first two cases swap the texts, which shows that the contained text loses whatever its
    // position. In the last case the alignment refuses 1001 characters, and the step still has to
    // answer 0 and leave both keywords unflagged.
    for (const item_case& c : cases) {
        checked_form f({c.a, c.b});
        ls_keyword* a = f.item_keyword(0, colortest::box(100, 100, 160, 120), c.num_a);
        ls_keyword* b = f.item_keyword(1, colortest::box(100, 100, 140, 120), c.num_b);
        ASSERT_EQ(ls_make_set2_overlap_items(f.form.get(), f.lists->data()), 0u);
        EXPECT_EQ(a->flags, c.flags_a) << c.a << " " << c.b.size();
        EXPECT_EQ(b->flags, c.flags_b) << c.a << " " << c.b.size();
    }
}

// From "kitten" to "sitting" two characters are replaced and one is added, a distance of 3 in slot
// 4, while i, t, t and n match, giving 4 in slot 3. Slots 0 and 1 hold the unmatched characters of
// the two sides, so they appear swapped between the two results.
TEST(KeywordChecks, TextAlignment) {
    uint16_t one[5] = {}, two[5] = {};
    ASSERT_EQ(ls_text_alignment("kitten", "sitting", 6, 7, one, two), 0u);
    EXPECT_EQ(one[4], 3);
    EXPECT_EQ(one[3], 4);
    EXPECT_EQ(one[0], two[1]);
    EXPECT_EQ(one[1], two[0]);
    // The literals are split because A and B are hex digits and would otherwise be read as part of
    // the escape. Three bytes make two codes here: one match in slot 3 and one replacement in slot
    // 2.
    ASSERT_EQ(ls_text_alignment("\x8a\x9f" "A", "\x8a\x9f" "B", 3, 3, one, two), 0u);
    EXPECT_EQ(one[3], 1) << "a two-byte character is one code";
    EXPECT_EQ(one[2], 1);
    const std::string long_text(1001, 'A');
    // The sevens show that a refused call writes nothing to its results. The limit applies to
    // either text, so the long one is tried on both sides.
    uint16_t untouched[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(ls_text_alignment("AB", long_text.c_str(), 2, 1001, untouched, untouched), 1u);
    EXPECT_EQ(ls_text_alignment(long_text.c_str(), "AB", 1001, 2, untouched, untouched), 1u);
    EXPECT_EQ(untouched[0], 7);
}

}  // namespace

namespace {

// Characters of one text line each in a block of the page.
struct area_page {
    // A page whose root area holds two blocks with one line in each. The pointers lead from a
    // character to its line, block and area, and they refer to members, so the page must not be
    // moved. There is room for 8 characters.
    ocr_doc_area root{};
    ocr_doc_block blocks[2]{};
    ocr_doc_block* block_slots[2] = {&blocks[0], &blocks[1]};
    ocr_doc_line lines[2]{};
    std::vector<ocr_doc_char> chars = std::vector<ocr_doc_char>(8);
    std::vector<ocr_doc_char*> slots;
    ocr_document_structure doc{};
    area_page() {
        root.rect = colortest::box(0, 0, 1000, 1000);
        root.blocks = block_slots, root.block_count = 2;
        blocks[0].rect = colortest::box(50, 50, 400, 200), blocks[1].rect = colortest::box(50, 300, 400, 400);
        for (int i = 0; i < 2; ++i) blocks[i].area = &root, lines[i].block = &blocks[i];
        doc.root = &root;
    }
    ocr_doc_char* put(int x1, int x2, uint16_t code, int line = 0) {
        ocr_doc_char& c = chars[slots.size()];
        c.candidates[0].code = code;
        c.rect = c.rect2 = colortest::box(x1, 100, x2, 120);
        c.line = &lines[line];
        c.block = &blocks[line];
        slots.push_back(&c);
        doc.chars = slots.data(), doc.char_count = uint32_t(slots.size());
        return &c;
    }
};

// "No" ends at 122 and the colon covers 124 to 128. On the same line the area grows to 128 and
// stops short of the X at 140. With the colon linked to the other line the area remains at 122.
TEST(KeywordAreas, ItemKeywordsGrowOverAFollowingDelimiterOnTheirLine) {
    for (const int colon_line : {0, 1}) {
        area_page p;
        checked_form f({"No"});
        const ocr_doc_char* n = p.put(100, 110, 'N');
        const ocr_doc_char* o = p.put(112, 122, 'o');
        const ocr_doc_char* colon = p.put(124, 128, ':', colon_line);
        p.put(140, 150, 'X');
        ls_node_keywords* l = f.list(f.item);
        ls_keyword* k = formtest::add_keyword(l, formtest::add_item_group(l, &f.is->items[0]), formtest::make_keyword({n, o}));
        // Collects the layout areas of the keyword's characters by way of their lines. Both
        // letters lie in the first block, so it is listed once and not once per character.
        ASSERT_EQ(ls_make_set2_item_areas(&p.doc, f.form.get(), f.lists->data()), 0u);
        ASSERT_EQ(k->area_count, 1);
        EXPECT_EQ(k->areas[0], &p.blocks[0]);
        ASSERT_EQ(ls_make_set2_extend_items(&p.doc, f.form.get(), f.s.state, f.lists->data()), 0u);
        EXPECT_EQ(k->area.right, colon_line == 0 ? colon->rect.right : o->rect.right) << colon_line;
        EXPECT_EQ(k->area.left, 100);
        EXPECT_EQ(k->num, 2) << "the characters stay as they are";
    }
}

// Each character has its own line and its own block, so 2001 characters lead to 2001 different
// areas, one more than the limit. The refusal must leave no partial list in the keyword.
TEST(KeywordAreas, MoreThanTwoThousandAreasGiveStatusOne) {
    std::vector<ocr_doc_block> blocks(2001);
    std::vector<ocr_doc_line> lines(2001);
    std::vector<ocr_doc_char> chars(2001);
    std::vector<ls_keyword_char*> slots;
    for (size_t i = 0; i < chars.size(); ++i) {
        lines[i].block = &blocks[i];
        chars[i].line = &lines[i];
        chars[i].rect = colortest::box(1, 1, 5, 5);
        slots.push_back(&chars[i]);
    }
    checked_form f({"No"});
    ls_node_keywords* l = f.list(f.item);
    ls_keyword* k = formtest::add_keyword(l, formtest::add_item_group(l, &f.is->items[0]), formtest::make_keyword({}));
    // Keeps the keyword's own array while the characters of this test are lent to it. The keyword
    // starts out empty, so its former count is 0.
    ls_keyword_char** own = k->chars;
    k->chars = slots.data(), k->num = int32_t(slots.size());
    ocr_document_structure doc{};
    EXPECT_EQ(ls_make_set2_item_areas(&doc, f.form.get(), f.lists->data()), 1u);
    EXPECT_EQ(k->area_count, 0);
    EXPECT_EQ(k->areas, nullptr);
    // The borrowed vector must be out of the keyword before the lists are destroyed, because its
    // storage belongs to the test.
    k->chars = own, k->num = 0;
}

// The parent's item covers 100 to 135 with 3 characters. A data keyword of 5 characters from 100
// to 175 loses those 3 and keeps the 2 from 135 onward. One that covers exactly the item's place
// loses everything and is marked 0x400000.
TEST(KeywordAreas, WildcardDataKeywordsLoseWhatRepeatsTheParentsItem) {
    for (const bool all : {false, true}) {
        checked_form f({"ABC"}, "*");
        ls_node_keywords* il = f.list(f.item);
        formtest::add_keyword(il, formtest::add_item_group(il, &f.is->items[0]),
                              formtest::make_keyword(colortest::box(100, 100, 135, 120), 3));
        ls_node_keywords* dl = f.list(f.data);
        ls_keyword* r = formtest::add_keyword(dl, formtest::add_data_group(dl, &f.ds->data[0]),
                                              formtest::make_keyword(colortest::box(100, 100, all ? 135 : 175, 120),
                                                                     all ? 3 : 5));
        ASSERT_EQ(ls_make_set2_trim_wildcards(nullptr, f.form.get(), f.s.state, f.lists->data()), 0u);
        if (all) {
            EXPECT_EQ(r->num, 0);
            EXPECT_EQ(r->flags, 0x400000u);
            EXPECT_EQ(r->area.right, 0);
            continue;
        }
        ASSERT_EQ(r->num, 2);
        EXPECT_EQ(r->flags, 0u);
        // The left edge has to follow the first remaining character, while the right edge stays at
        // 175 because nothing was taken from that end.
        EXPECT_EQ(r->area.left, r->chars[0]->rect.left);
        EXPECT_GE(r->area.left, 135);
        EXPECT_EQ(r->area.right, 175);
    }
}

}  // namespace

#include "convert_record.h"
#include "core/extraction_helpers.h"
#include "word_extract.h"
#include "blank_page.h"
#include "document_builder.h"
#include "memcorewrapper.h"

namespace {

// Each area given by the caller becomes a keyword appended after the existing two, so the new ones
// are found at 2 and 3. A found keyword that lies wholly inside such an area loses with 0x80.
TEST(KeywordPass, CallerAreasMakeKeywordsOfMode3) {
    checked_form f({"No"});
    ocr_doc_area root{};
    root.rect = colortest::box(0, 0, 2000, 2000);
    ocr_doc_block text{};
    text.rect = colortest::box(500, 500, 700, 600);
    ocr_doc_block* blocks[1] = {&text};
    root.blocks = blocks, root.block_count = 1;
    ocr_document_structure doc{};
    doc.root = &root;
    ls_keyword* inside = f.data_keyword(colortest::box(110, 110, 150, 130), 2);
    // Only 20 of its 80 pixels lie inside the first caller area, which is not enough for it to
    // lose.
    ls_keyword* half = f.data_keyword(colortest::box(180, 110, 260, 130), 2);
    const ocr_rect areas[2] = {colortest::box(100, 100, 200, 200), colortest::box(505, 505, 695, 595)};
    ASSERT_EQ(ls_keywords_add_caller_areas(&doc, f.form.get(), f.lists->data(), areas, 2), 0u);
    ls_node_keywords* l = f.list(f.data);
    ASSERT_EQ(l->keyword_count, 4);
    const ls_keyword* made = l->keywords[2];
    EXPECT_EQ(made->area_count, 0);
    EXPECT_EQ(made->no_area, 1);
    // Ordinary keywords in this test have rate 1, so this value puts the caller's area far ahead
    // of them.
    EXPECT_FLOAT_EQ(made->rate, 10000.0f);
    EXPECT_EQ(made->origin, 2);
    EXPECT_EQ(made->num, 0);
    EXPECT_EQ(made->data_group, l->data_groups[0]);
    EXPECT_EQ(inside->flags, 0x80u);
    EXPECT_EQ(half->flags, 0u);
    // The second caller area lies in a layout area whose corners are within reach: it takes them.
    const ls_keyword* second = l->keywords[3];
    EXPECT_EQ(second->area_count, 1);
    EXPECT_EQ(second->no_area, 0);
    // The caller's rectangle begins at 505 and the block at 500. The result shows that the keyword
    // takes the block's edge and not the one it was given.
    EXPECT_EQ(second->area.left, 500);
    EXPECT_EQ(l->data_groups[0]->keyword_count, 4);
}

// Puts the data node into a state such as an earlier run could leave, with a cost, a booking, a
// decision and a chosen set, and checks that the reset clears them all.
TEST(KeywordPass, ConversionResetOpensEveryNode) {
    checked_form f({"No"});
    f.item_keyword(0, colortest::box(10, 10, 40, 30), 2);
    f.data_keyword(colortest::box(50, 10, 90, 30), 2);
    ls_conversion* c = formtest::make_conversion(f.form, *f.lists, f.s.state);
    ASSERT_NE(c, nullptr);
    ls_conv_node* data = c->nodes[f.form.index_of(f.data)];
    // The levels are indexed right below, so the test has to stop here if the conversion made
    // fewer than two.
    ASSERT_GE(data->level_count, 2);
    ls_set_pair* pair = data->levels[1]->pairs[0];
    ASSERT_GE(pair->member_count, 1);
    pair->members[0]->cost = 0.5f, pair->members[0]->booked = 1;
    data->state.decided = 8;
    data->state.chosen_set = data->levels[0]->sets[0];
    EXPECT_EQ(ls_reset_conversion(f.form.get(), f.s.state, c), 0u);
    EXPECT_EQ(data->state.decided, 0);
    EXPECT_EQ(data->state.chosen_set, nullptr);
    // The reset value is a very high cost and not 0, so a member that has not been scored cannot
    // pass for the cheapest.
    EXPECT_FLOAT_EQ(pair->members[0]->cost, 1000000.0f);
    EXPECT_EQ(pair->members[0]->booked, 0);
    formtest::free_conversion(c);
}

// The version-1 pass reads the page, searches the data over the characters of the image's
// region and extends a wildcard data occurrence over the document's characters beside it:
// "2", beyond the region's right edge, is not searched but joins "A1" (an entry without the
// connection word is not extended).
TEST(KeywordPass, Version1SearchesTheDataAndExtendsTheWildcard) {
    const struct {
        int32_t connection;
        const char* spelled;
        uint16_t right;
    } cases[] = {{1, "A12", 133}, {0, "A1", 121}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelled);
        // Taken outside the inner scope, so that the document, the page and the state are gone
        // when the count is compared at the end.
        const long before = colortest::live_blocks();
        {
            ocrtest::DocumentBuilder b(colortest::box(0, 0, 999, 999));
            const int block = b.add_block(0, 0, colortest::box(0, 0, 600, 400));
            b.add_text(b.add_line(block, colortest::box(100, 100, 400, 120)), "A12", 100, 100, 10, 20, 12);
            logicaltest::blank_page page(126, 200);
            // One set with one data entry "A*", a letter then digits.
            auto* set = static_cast<ext_keyword_set*>(ocr_mem_calloc(1, sizeof(ext_keyword_set), OCR_MEM_HERE));
            set->data = static_cast<ext_data_entry*>(ocr_mem_calloc(1, sizeof(ext_data_entry), OCR_MEM_HERE));
            set->data_count = 1;
            ext_data_entry& entry = set->data[0];
            entry.labels = static_cast<ext_data_label*>(ocr_mem_calloc(1, sizeof(ext_data_label), OCR_MEM_HERE));
            entry.label_count = 1;
            entry.in_cell = c.connection;  // the connection word
            ext_data_label& part = entry.labels[0];
            // Three bytes hold the two characters and a terminator, which the zeroed allocation
            // already provides.
            part.text = static_cast<char*>(ocr_mem_calloc(3, 1, OCR_MEM_HERE));
            part.text[0] = 'A', part.text[1] = '*';
            part.categories = static_cast<BYTE*>(ocr_mem_calloc(2, 1, OCR_MEM_HERE));
            // Categories run parallel to the text, so index 1 belongs to the star and makes it
            // stand for digits. The entry for A stays 0.
            part.categories[1] = 8;
            part.category_count = 2;
            part.min_length = 1;
            part.max_length = -1;
            ext_keyword_set* sets[1] = {set};
            int32_t counts[2] = {1, 0};
            ls_params_v1 params{};
            state_fixture s;
            *s.state->char_height = 20;
            ASSERT_EQ(ls_keyword_pass_v1(&page.input, &page.options, b.get(), &params, s.state, sets, counts, 1, 0),
                      0u);
            ASSERT_EQ(entry.extract_info_count, 1);
            const ext_word_extract& extract = entry.extract_infos[0];
            // Spelling the result from the extract's characters shows which ones it holds and in
            // what order. It must happen before the sets are freed, because the extract belongs to
            // them.
            std::string spelled;
            for (int32_t i = 0; i < extract.num; ++i) spelled += char(extract.chars[i]->candidates[0].code);
            EXPECT_EQ(spelled, c.spelled);
            EXPECT_EQ(extract.chars[1], b.chr(1)) << "version 1 borrows the document's characters";
            // The rectangles include their last pixel: the third character begins at 124 and is 10
            // wide, so it ends at 133, and the second ends at 121.
            EXPECT_EQ(extract.area.right, c.right);
            EXPECT_EQ(b.get()->char_count, 3u);
            EXPECT_EQ(ls_ext_free_keyword_sets(set, 1), 0u);
            // The call before this releases what the set contains, and the set itself is a
            // separate block that the test has to return.
            ocr_mem_free(set, OCR_MEM_HERE);
        }
        EXPECT_EQ(colortest::live_blocks(), before);
    }
}

TEST(KeywordPass, EveryRefusedAllocationOfTheKeywordStepsGivesMemoryExhausted) {
    // Areas, extension and trimming over one form; every refusal answers 0x10001 and
    // leaves nothing behind.
    std::unique_ptr<checked_form> f;
    area_page* p = nullptr;
    ls_keyword* k = nullptr;
    // The sweep takes three steps: build the data, run the code under refusal, and clean up. It
    // returns the number of refusals. The form, page and keyword are declared outside because all
    // three steps share them.
    const long refused = colortest::memory_sweep(
        [&] {
            f = std::make_unique<checked_form>(std::vector<std::string>{"ABC"}, "*");
            p = new area_page;
            const ocr_doc_char* a = p->put(100, 110, 'A');
            // Z stands 2 pixels to the left of A, so the wildcard has a neighbour to take and the
            // extension has to allocate.
            p->put(88, 98, 'Z');
            ls_node_keywords* dl = f->list(f->data);
            // The keyword belongs to the lists inside the form, so k is valid only until the form
            // is reset in the last step.
            k = formtest::add_keyword(dl, formtest::add_data_group(dl, &f->ds->data[0]), formtest::make_keyword({a}));
            ls_node_keywords* il = f->list(f->item);
            formtest::add_keyword(il, formtest::add_item_group(il, &f->is->items[0]),
                                  formtest::make_keyword(colortest::box(100, 100, 110, 120), 1));
            // Permits the wildcard extension on the data string. Without it the second step would
            // leave the keyword as it is and there would be no growth to refuse.
            f->ds->flags = 1;
        },
        [&] {
            // Runs the steps in order and stops at the first failure, so the status checked
            // afterwards is the one from the refused allocation.
            ocr_status st = ls_make_set2_data_areas(&p->doc, f->form.get(), f->lists->data());
            if (!st) st = ls_extend_wildcards_v2(&p->doc, f->form.get(), f->s.state, f->lists->data());
            if (!st) st = ls_make_set2_trim_wildcards(&p->doc, f->form.get(), f->s.state, f->lists->data());
            if (!st) st = ls_state_add_excluded(f->s.state, colortest::box(1, 1, 2, 2));
            EXPECT_TRUE(st == 0 || st == 0x10001u) << st;
            // Whether the refusal came before or after the extension, the keyword can hold at most
            // A and the one neighbour.
            if (st) EXPECT_LE(k->num, 2);
        },
        [&] {
            // The form goes first because its keywords refer to characters of the page.
            f.reset();
            delete p;
        });
    // At least one allocation must have been refused, otherwise the sweep would have tested
    // nothing.
    EXPECT_GT(refused, 0);
}

}  // namespace
