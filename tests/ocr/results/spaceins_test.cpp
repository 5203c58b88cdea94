#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "line_records.h"
#include "memcorewrapper.h"
#include "results_doubles.h"
#include "spaceins.h"

namespace {
struct Char {
    uint16_t code;
    int16_t x, width;     // along the line
    int16_t cell_x1 = -1;  // the second rectangle along the line; the box itself when not given
    int16_t cell_x2 = -1;
};

// Text lines built by hand: horizontal lines of characters of height 10 unless given.
class Spaces : public ::testing::Test {
protected:
    void SetUp() override {
        results_double::reset();
        ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    }
    void TearDown() override {
        ocr_mem_free(out.entries, OCR_MEM_HERE);
        ocr_globals.encoding_mode = 0;
        EXPECT_EQ(results_double::live_blocks(), 0);
    }
    ocr_line_record* line(int16_t top, std::vector<Char> chars, int16_t height = 10) {
        nodes.emplace_back(chars.size());
        cands.emplace_back(chars.size() * OCR_LINE_CANDIDATE_WORDS);
        std::vector<ocr_char_node>& n = nodes.back();
        std::vector<ocr_candidate>& c = cands.back();
        lines.emplace_back();
        ocr_line_record& l = lines.back();
        l.direction = 1;
        l.y1 = top;
        l.y2 = static_cast<int16_t>(top + height - 1);
        l.count = static_cast<int16_t>(chars.size());
        l.nodes = chars.empty() ? nullptr : n.data();
        l.candidates = c.data();
        for (size_t i = 0; i < chars.size(); ++i) {
            n[i] = {};
            n[i].next = i + 1 < chars.size() ? &n[i + 1] : nullptr;
            n[i].x = chars[i].x;
            n[i].y = top;
            n[i].width = chars[i].width;
            n[i].height = height;
            const bool cell = chars[i].cell_x1 >= 0;
            n[i].ref_left = cell ? chars[i].cell_x1 : chars[i].x;
            n[i].ref_top = top;
            n[i].ref_right = cell ? chars[i].cell_x2 : static_cast<int16_t>(chars[i].x + chars[i].width - 1);
            n[i].ref_bottom = static_cast<int16_t>(top + height - 1);
            c[i * OCR_LINE_CANDIDATE_WORDS] = {chars[i].code, 50};
            for (int k = 1; k < OCR_LINE_CANDIDATE_WORDS; ++k) c[i * OCR_LINE_CANDIDATE_WORDS + k] = {0, 0xffff};
        }
        if (lines.size() > 1) lines[lines.size() - 2].next = &l;
        return &l;
    }
    int insert(bool keepHalf = false, int direction = 1) {
        return spaceins_insert_spaces(lines.empty() ? nullptr : &lines.front(), &out, 0, 1000 | 1000u << 16,
                                      direction, 10, 10, 0, keepHalf);
    }
    // The codes of the list, one word per entry: the character's code in hex, S for 0x20,
    // W for 0x8140, | for a line end and $ for the end.
    std::string codes() const {
        std::string s;
        for (int i = 0; i < out.entry_count; ++i) {
            uint16_t c = out.entries[i].ch.candidates[0].code;
            if (!s.empty()) s += ' ';
            if (c == 0x20) s += 'S';
            else if (c == 0x8140) s += 'W';
            else if (c == 10) s += '|';
            else if (c == 0xfffe) s += '$';
            else {
                char buf[8];
                snprintf(buf, sizeof buf, "%x", c);
                s += buf;
            }
        }
        return s;
    }
    std::deque<std::vector<ocr_char_node>> nodes;
    std::deque<std::vector<ocr_candidate>> cands;
    std::deque<ocr_line_record> lines;
    spaceins_output out{};
};

constexpr uint16_t K = 0x889f;  // a kanji

TEST_F(Spaces, BlankLinesComeBeforeALineAndNeverAtTheEnd) {
    line(42, {{K, 0, 10}});  // ref 14: the top lies 3 x ref below the region's top
    line(200, {});           // an empty last line far below
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "| | 889f | $");
    EXPECT_EQ(out.line_count, 3);
    EXPECT_EQ(out.entry_count, 5);
    const spaceins_entry& e = out.entries[2];
    EXPECT_EQ(e.ch.box.left, 0);
    EXPECT_EQ(e.ch.box.bottom, 51);
    EXPECT_EQ(e.ch.certainty, 999);  // distances 50 and 0xffff: the table's top
    EXPECT_EQ(out.entries[0].ch.certainty, 999);
    EXPECT_EQ(out.entries[0].ch.candidates[0].distance, 1);
}

TEST_F(Spaces, GapsAreCountedInLineExtents) {
    struct Case {
        int16_t second;  // start of the second kanji; the first ends at 9
        bool keepHalf;
        const char* expected;
    };
    const Case cases[] = {
        {9 + 2 + 16, false, "889f W S 889f | $"},  // 1.6 units: two spaces
        {9 + 2 + 15, false, "889f W 889f | $"},    // 1.5 units: one
        {9 + 2 + 15, true, "889f S 889f | $"},
        {9 + 2 + 9, false, "889f S 889f | $"},     // 0.9 units: the rounded-up one
        {9 + 2 + 5, false, "889f 889f | $"},
    };
    for (const Case& c : cases) {
        lines.clear();
        line(0, {{K, 0, 10}, {K, c.second, 10}});
        ASSERT_EQ(insert(c.keepHalf), 0);
        EXPECT_EQ(codes(), c.expected) << c.second;
        ocr_mem_free(out.entries, OCR_MEM_HERE);
        out.entries = nullptr;
    }
}

TEST_F(Spaces, LatinLettersMeasureAgainstTheHalfUnit) {
    // "AB" then a kanji one line extent after B.
    for (bool keepHalf : {false, true}) {
        lines.clear();
        line(0, {{'A', 0, 10}, {'B', 10, 10}, {K, 19 + 2 + 10, 10}});
        ASSERT_EQ(insert(keepHalf), 0);
        EXPECT_EQ(codes(), keepHalf ? "41 42 S 889f | $" : "41 42 W 889f | $");
        ocr_mem_free(out.entries, OCR_MEM_HERE);
        out.entries = nullptr;
    }
    // Between two letters the gap counts in half units: 10 pixels are two.
    lines.clear();
    line(0, {{'A', 0, 10}, {'B', 9 + 2 + 10, 10}});
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "41 S S 42 | $");
}

// The line readers give a narrow character a cell that reaches into the room beside it, up to
// its neighbour's ink. Between half-width characters the gap is therefore measured from ink to
// ink, in half units, or a word space after a letter, digit or sign would never be seen.
TEST_F(Spaces, HalfWidthNeighboursMeasureFromInkToInk) {
    // Extent 10, half unit 5: a gap of 4 blank pixels (5 - 2 > 5 / 2) is one space.
    line(0, {{'a', 0, 4, 0, 4},
             {'b', 5, 4, 5, 11},     // its cell runs on to the next letter's ink
             {'c', 14, 4, 12, 18},   // 5 blank pixels after b: a word space
             {'1', 19, 3, 19, 22},
             {',', 23, 1, 23, 26},
             {'2', 28, 3, 27, 31},   // 4 blank pixels after the comma
             {K, 32, 10, 32, 41},    // a kanji keeps measuring on cells: none
             {'d', 48, 4, 45, 52}}); // 3 blank pixels after the kanji cell, in full units
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "61 62 S 63 31 2c S 32 889f 64 | $");
    // Within a number the room beside a narrow 1 is no space: digits keep their cells.
    ocr_mem_free(out.entries, OCR_MEM_HERE);
    out.entries = nullptr;
    lines.clear();
    line(0, {{'1', 2, 2, 0, 6}, {'5', 9, 4, 7, 13}});
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "31 35 | $");
    // A wide word gap is one space until it holds two units: 8 blank pixels give one, 11 two.
    ocr_mem_free(out.entries, OCR_MEM_HERE);
    out.entries = nullptr;
    lines.clear();
    line(0, {{'a', 0, 4, 0, 4}, {'b', 13, 4, 13, 17}, {'c', 29, 4, 29, 33}});
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "61 S 62 S S 63 | $");
}

TEST_F(Spaces, AsciiModeKeepsBlankLinesAndIndentationOnly) {
    ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
    line(0, {{K, 0, 20}, {K, 40, 20}, {K, 80, 20}});
    line(40, {{K, 80, 20}});  // (40 - 9 - 1) / 14: two blank lines
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "889f 889f 889f | | | W W 889f | $");
    EXPECT_EQ(out.line_count, 4);
}

TEST_F(Spaces, ALineIsIndentedUnderTheCharacterItStartsBelow) {
    for (uint16_t first : {K, static_cast<uint16_t>('A')}) {
        lines.clear();
        line(0, {{K, 0, 20}, {K, 20, 20}, {K, 40, 20}});
        line(10, {{first, 42, 16}, {K, 60, 20}});
        ASSERT_EQ(insert(), 0);
        EXPECT_EQ(codes(), first == K ? "889f 889f 889f | W W 889f 889f | $" : "889f 889f 889f | S S S S 41 889f | $");
        ocr_mem_free(out.entries, OCR_MEM_HERE);
        out.entries = nullptr;
    }
    // The backward pass aligns a first line to the line after it.
    lines.clear();
    line(0, {{K, 40, 20}});
    line(10, {{K, 0, 20}, {K, 20, 20}, {K, 40, 20}});
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "W W 889f | 889f 889f 889f | $");
}

TEST_F(Spaces, IndentationPassingTheEntryLimitIsNotApplied) {
    // 32000 overlapping kanji; the next line starts under the last: column 63998, which as
    // half-width spaces would bring the list over 65535 entries.
    ocr_globals.encoding_mode = OCR_ENCODING_ASCII;
    std::vector<Char> many;
    for (int16_t i = 0; i < 32000; ++i) many.push_back({K, i, 3});
    line(0, many);
    line(10, {{'A', 31999, 3}});
    ASSERT_EQ(insert(), 0);
    ASSERT_EQ(out.entry_count, 32004);
    EXPECT_EQ(out.entries[32001].ch.candidates[0].code, 'A');
    ocr_mem_free(out.entries, OCR_MEM_HERE);
    out.entries = nullptr;
    lines[1].nodes[0].x = lines[1].nodes[0].ref_left = 100;  // column 200: applied
    lines[1].nodes[0].ref_right = 102;
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(out.entry_count, 32004 + 200);
}

TEST_F(Spaces, EmptyOrOversizedInput) {
    line(0, {});
    EXPECT_EQ(insert(), 3);
    EXPECT_EQ(out.entries, nullptr);
    lines.clear();
    EXPECT_EQ(insert(), 3);
    // 2 x 32767 characters with their line ends and the end entry: over 65535.
    line(0, {});
    line(20, {});
    lines[0].count = lines[1].count = 32767;
    EXPECT_EQ(insert(), 8);
    EXPECT_EQ(out.entries, nullptr);
    lines.clear();
    line(0, {{K, 0, 10}});
    results_double::allow_allocations = 0;
    EXPECT_EQ(insert(), 1);
    EXPECT_EQ(out.entries, nullptr);
}

// One gap on the line: the Otsu threshold of its one-bin histogram lies below it, so it takes
// 2 x (21 / 14) spaces; each space fills its share of the gap at the line's height.
TEST_F(Spaces, EucKrGapsFollowTheThresholdAndShareTheRoom) {
    ocr_globals.encoding_mode = OCR_ENCODING_EUC_KR;
    line(0, {{K, 0, 10}, {K, 30, 10}});  // a gap of 21 pixels
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "889f S S 889f | $");
    const ocr_rect& s1 = out.entries[1].ch.cut_box;
    const ocr_rect& s2 = out.entries[2].ch.cut_box;
    EXPECT_EQ(s1.left, 10);
    EXPECT_EQ(s1.right, 19);
    EXPECT_EQ(s2.left, 20);
    EXPECT_EQ(s2.right, 29);
    EXPECT_EQ(s1.top, 0);
    EXPECT_EQ(s1.bottom, 9);
    ocr_mem_free(out.entries, OCR_MEM_HERE);
    out.entries = nullptr;

    // Every allocation refused in turn, the threshold's own among them: out of memory with
    // nothing handed out, or the same list.
    for (long allowed = 0;; ++allowed) {
        results_double::allow_allocations = allowed;
        const int rc = insert();
        results_double::allow_allocations = -1;
        if (rc == 0) {
            EXPECT_EQ(codes(), "889f S S 889f | $") << allowed;
            break;
        }
        ASSERT_EQ(rc, 1) << allowed;
        EXPECT_EQ(out.entries, nullptr) << allowed;
        ASSERT_LT(allowed, 100);
    }
}

// The recogniser's own threshold and confidence.
TEST_F(Spaces, EucKrGapsAgainstTheOtsuThreshold) {
    ocr_globals.encoding_mode = OCR_ENCODING_EUC_KR;
    // Gaps 3, 3, 27, 3: the threshold lies midway between the two groups of gaps (bin 13),
    // so only the wide gap takes spaces, 2 x (27 / 14).
    line(0, {{K, 0, 10}, {K, 12, 10}, {K, 24, 10}, {K, 60, 10}, {K, 72, 10}});
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "889f 889f 889f S S 889f 889f | $");
    ocr_mem_free(out.entries, OCR_MEM_HERE);
    out.entries = nullptr;
    // Gaps 3 and 30 on the first line, none of at least 1 on the second (overlapping boxes):
    // each line has its own threshold.
    lines.clear();
    line(0, {{K, 0, 10}, {K, 12, 10}, {K, 51, 10}});
    line(20, {{K, 0, 10}, {K, 9, 10}});
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(codes(), "889f 889f S S S S 889f | 889f 889f | $");
}

TEST_F(Spaces, CertaintiesFollowTheFirstTwoDistances) {
    struct Case {
        uint16_t d1, d2;
        int32_t certainty;
    };
    // Equal distances give the table's first point, a far second one its last; in between
    // the table is interpolated: x = 0.6 lies on point 20 (0.988363).
    const std::vector<Case> cases = {{10, 10, 461}, {0, 1000, 999}, {40, 19, 461}, {1, 2, 988}};
    std::vector<Char> chars;
    for (size_t i = 0; i < cases.size(); ++i) chars.push_back({K, int16_t(20 * i), 10});
    line(0, chars);
    for (size_t i = 0; i < cases.size(); ++i) {
        cands[0][i * OCR_LINE_CANDIDATE_WORDS].distance = cases[i].d1;
        cands[0][i * OCR_LINE_CANDIDATE_WORDS + 1] = {0x30, cases[i].d2};
    }
    ASSERT_EQ(insert(), 0);
    std::vector<int32_t> got;
    for (int i = 0; i < out.entry_count; ++i)
        if (out.entries[i].ch.candidates[0].code == K) got.push_back(out.entries[i].ch.certainty);
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].certainty) << i;
}

TEST_F(Spaces, VerticalLinesCountBlankColumnsFromTheRight) {
    // A vertical line 3 x ref left of the region's right edge (width 10: ref 14).
    lines.clear();
    line(0, {{K, 0, 10}});
    ocr_line_record& l = lines[0];
    l.direction = 2;
    l.x1 = static_cast<int16_t>(1000 - 42 - 9);
    l.x2 = static_cast<int16_t>(1000 - 42);
    ASSERT_EQ(insert(false, 2), 0);
    EXPECT_EQ(codes(), "| | 889f | $");
}
}  // namespace
