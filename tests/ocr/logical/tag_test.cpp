// Form tagging of the cells of a version-4 segmentation result, as one table of cases.
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells.h"
#include "color_alloc.h"
#include "tag_engine.h"

namespace {

struct cell_spec {
    // The right and bottom edges belong to the cell, so neighbours at 0 to 49 and 50 to 99 touch
    // without overlapping.
    uint16_t x1, y1, x2, y2;
    int16_t kind;  // 3 item
    // Header cells by number, counted from 1 and nearest first: {2, 1} in kRow names B, then A.
    std::vector<int32_t> rows, columns;
    int16_t row = 0;  // -1: not a cell
};

struct char_spec {
    uint16_t code;
    ocr_rect box;
};

struct tag_case {
    const char* name;
    std::vector<cell_spec> cells;
    std::vector<char_spec> chars;
    ocr_tag_options options;
    uint32_t mode;
    ocr_status status;
    std::vector<std::string> texts;  // per cell afterwards; "x" is the text before the call
};

// By default a depth of -1 takes all headers, origin 0 counts a depth from the nearest header, and
// order 0 puts the row part before the column part.
ocr_tag_options opts(int32_t row_depth = -1, int32_t column_depth = -1, uint32_t origin = 0, uint16_t order = 0,
                     uint16_t row_sep = 0, uint16_t joiner = 0) {
    ocr_tag_options o{};
    o.row_depth = row_depth;
    o.column_depth = column_depth;
    o.depth_origin = origin;
    o.order = order;
    o.row_separator = row_sep;
    o.joiner = joiner;
    return o;
}

// The box is a single point, so its centre is exactly (x, y).
char_spec at(uint16_t code, int x, int y) { return {code, ocr_rect{uint16_t(x), uint16_t(y), uint16_t(x), uint16_t(y)}}; }

// All n characters share one place and so fall into the same cell, which lets a case fill a text
// up to its limit.
std::vector<char_spec> many(uint16_t code, int n, int x, int y) { return std::vector<char_spec>(size_t(n), at(code, x, y)); }

std::vector<char_spec> join(std::vector<char_spec> a, const std::vector<char_spec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Row headers A (far) and B (near) left of the value cell V.
const std::vector<cell_spec> kRow = {{0, 0, 49, 19, 3, {}, {}}, {50, 0, 99, 19, 3, {}, {}}, {100, 0, 149, 19, 0, {2, 1}, {}}};
// Row header R, column header C above the value cell V.
const std::vector<cell_spec> kCross = {{0, 20, 49, 39, 3, {}, {}}, {50, 0, 99, 19, 3, {}, {}}, {50, 20, 99, 39, 0, {1}, {2}}};
const std::vector<char_spec> kRC = {at('R', 10, 30), at('C', 60, 10)};

std::vector<tag_case> cases() {
    const std::vector<char_spec> ab = {at('A', 10, 10), at('B', 60, 10)};
    // In the nested case S at (20, 20) lies in the cells 0 to 99 and 10 to 30 and goes to the
    // smaller; E lies in two equal cells and goes to the first. A text holds 256 bytes: headers of
    // 200 and 200 fit their own cells, but joined they need 400, so the name becomes empty. A
    // header of 257 keeps 256 in its own cell and is left out of the name, where C alone remains.
    return {
        {"mode 2 is refused", kRow, ab, opts(), 2, 0x20013u, {"x", "x", "x"}},
        {"order 2 is refused", kRow, ab, opts(-1, -1, 0, 2), 1, 0x2000eu, {"x", "x", "x"}},
        {"depth origin 2 is refused", kRow, ab, opts(-1, -1, 2), 1, 0x2000eu, {"x", "x", "x"}},
        {"both depths 0 change nothing", kRow, ab, opts(0, 0), 1, 0, {"x", "x", "x"}},
        {"without item cells every text is cleared",
         {{0, 0, 49, 19, 0, {}, {}}, {50, 0, 99, 19, 1, {}, {}}, {0, 0, 9, 9, 3, {}, {}, -1}},
         ab,
         opts(),
         1,
         0,
         {"", "", "x"}},
        {"a centre on the border counts", {{10, 10, 20, 20, 3, {}, {}}}, {at('P', 10, 10), at('Q', 20, 20), at('Z', 21, 20)},
         opts(), 1, 0, {"PQ"}},
        {"the smaller nested cell takes the character",
         {{0, 0, 99, 99, 3, {}, {}}, {10, 10, 30, 30, 3, {}, {}}, {40, 40, 60, 60, 3, {}, {}}, {40, 40, 60, 60, 3, {}, {}}},
         {at('S', 20, 20), at('E', 50, 50), at('O', 80, 80)},
         opts(),
         1,
         0,
         {"O", "S", "E", ""}},
        {"spaces and control codes are never added", {{0, 0, 99, 99, 3, {}, {}}},
         {at(0x20, 5, 5), at(0x8140, 5, 5), at(10, 5, 5), at(11, 5, 5), at(12, 5, 5), at(0xFFFD, 5, 5), at(0xFFFE, 5, 5),
          at(0xFFFF, 5, 5), at(0x8250, 5, 5), at('k', 5, 5)},
         opts(), 1, 0, {"\x82\x50k"}},
        {"all row headers, farthest first", kRow, ab, opts(-1, -1, 0, 0, '/'), 1, 0, {"A", "B", "A/B"}},
        {"depth 1 from the nearest", kRow, ab, opts(1, -1, 0, 0, '/'), 1, 0, {"A", "B", "B"}},
        {"depth 1 from the farthest", kRow, ab, opts(1, -1, 1, 0, '/'), 1, 0, {"A", "B", "A"}},
        {"row part, joiner, column part", kCross, kRC, opts(-1, -1, 0, 0, 0, '-'), 1, 0, {"R", "C", "R-C"}},
        {"column part, joiner, row part", kCross, kRC, opts(-1, -1, 0, 1, 0, '-'), 1, 0, {"R", "C", "C-R"}},
        {"a double-byte joiner", kCross, kRC, opts(-1, -1, 0, 0, 0, 0x815E), 1, 0, {"R", "C", "R\x81\x5E" "C"}},
        {"parts of 200 and 200 bytes give an empty text", kCross,
         join(many('r', 200, 10, 30), many('c', 200, 60, 10)), opts(), 1, 0,
         {std::string(200, 'r'), std::string(200, 'c'), ""}},
        {"an overflowed header fails its part", kCross, join(many('r', 257, 10, 30), {at('C', 60, 10)}), opts(), 1, 0,
         {std::string(256, 'r'), "C", "C"}},
    };
}

class FormTagging : public ::testing::TestWithParam<tag_case> {};

TEST_P(FormTagging, CellTexts) {
    const tag_case& c = GetParam();
    std::vector<tbl_cell4> cells(c.cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const cell_spec& s = c.cells[i];
        tbl_cell4& t = cells[i];
        memset(&t, 0, sizeof t);
        t.x1 = s.x1, t.y1 = s.y1, t.x2 = s.x2, t.y2 = s.y2;
        t.attribute = s.kind;
        t.row = s.row;
        // The memset leaves the unused slots 0, which names no cell because the numbers start at
        // 1.
        for (size_t k = 0; k < s.rows.size(); ++k) t.tags.left_headers[k] = s.rows[k];
        for (size_t k = 0; k < s.columns.size(); ++k) t.tags.upper_headers[k] = s.columns[k];
        strcpy(t.tags.text, "x");
    }
    std::vector<ocr_result_char> chars(c.chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        memset(&chars[i], 0, sizeof chars[i]);
        chars[i].candidates[0].code = c.chars[i].code;
        chars[i].box = c.chars[i].box;
    }
    ocr_segment_result result{};
    // The version-4 cells travel behind a pointer of another type, hence the cast. The vector must
    // not grow from here on, or the pointer would go stale.
    result.groups = reinterpret_cast<ocr_segment_group*>(cells.data());
    result.group_count = int16_t(cells.size());
    const long live = colortest::live_blocks();
    EXPECT_EQ(tag_cells(c.mode, &c.options, &result, chars.data(), uint32_t(chars.size())), c.status);
    // Holds for refused calls as well as for successful ones: nothing allocated during the call
    // may remain.
    EXPECT_EQ(colortest::live_blocks(), live);
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(std::string(cells[i].tags.text), c.texts[i]) << "cell " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormTagging, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<tag_case>& i) {
                             std::string n;
                             // Test names may hold letters, digits and underscores, so "mode 2 is
                             // refused" becomes mode_2_is_refused. Case names must still differ
                             // after this change. The cast keeps a negative char away from
                             // isalnum, where it would be undefined.
                             for (const char* p = i.param.name; *p; ++p) n += isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

TEST(FormTaggingArguments, NullAndEmptyInputs) {
    const ocr_tag_options o = opts();
    ocr_segment_result empty{};
    EXPECT_EQ(tag_cells(1, nullptr, &empty, nullptr, 0), 0x20002u);
    EXPECT_EQ(tag_cells(1, &o, nullptr, nullptr, 0), 0x20002u);
    EXPECT_EQ(tag_cells(1, &o, &empty, nullptr, 0), 0x20003u);
    tbl_cell4 cell{};
    empty.groups = reinterpret_cast<ocr_segment_group*>(&cell);
    // A cell pointer with a count of 0 is refused with the same status as a null pointer.
    EXPECT_EQ(tag_cells(1, &o, &empty, nullptr, 0), 0x20003u);
    empty.group_count = 1;
    strcpy(cell.tags.text, "x");
    // Null characters are no error, even with a count of 5: the call returns 0 and the text stays,
    // whereas the table's case with characters but no item cells clears it.
    EXPECT_EQ(tag_cells(1, &o, &empty, nullptr, 5), 0u);
    EXPECT_STREQ(cell.tags.text, "x");
}

TEST(FormTaggingArguments, OutOfMemoryChangesNoCell) {
    tbl_cell4 cell{};
    cell.attribute = 3;
    strcpy(cell.tags.text, "x");
    ocr_segment_result r{};
    r.groups = reinterpret_cast<ocr_segment_group*>(&cell);
    r.group_count = 1;
    // The boxes of the cell and the character are all zero, so the centre lies on the cell's
    // border and an A would replace the x if the memory were granted.
    ocr_result_char ch{};
    ch.candidates[0].code = 'A';
    const ocr_tag_options o = opts();
    colortest::fail_at(0, true);
    EXPECT_EQ(tag_cells(1, &o, &r, &ch, 1), 0x10001u);
    colortest::reset();
    EXPECT_STREQ(cell.tags.text, "x");
}

TEST(FormTaggingRules, ByteRules) {
    EXPECT_EQ(tag_code_bytes('a'), 1);
    EXPECT_EQ(tag_code_bytes(0x8250), 2);
    // The high byte 0x81 alone would announce two bytes, but with a low byte of 0 the code counts
    // as one.
    EXPECT_EQ(tag_code_bytes(0x8100), 1);
    EXPECT_EQ(tag_lead_width(0x81), 2);
    EXPECT_EQ(tag_lead_width(0x9F), 2);
    EXPECT_EQ(tag_lead_width(0xE0), 2);
    EXPECT_EQ(tag_lead_width(0xEF), 2);
    EXPECT_EQ(tag_lead_width(0xF0), 1);
    EXPECT_EQ(tag_lead_width(0xA0), 1);
    char text[257] = {};
    // With 255 bytes used, two more pass the limit of 256, yet the length still moves on to 257
    // and so shows the overflow. From 254 the same code fits exactly, high byte first, and
    // text[256] is left for the closing zero.
    int32_t length = 255;
    tag_append_code(text, &length, 0x8250);
    EXPECT_EQ(length, 257);
    length = 254;
    tag_append_code(text, &length, 0x8250);
    EXPECT_EQ(length, 256);
    EXPECT_EQ(uint8_t(text[254]), 0x82);
    EXPECT_EQ(uint8_t(text[255]), 0x50);
}

}  // namespace
