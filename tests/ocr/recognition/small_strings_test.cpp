// Small-string merging, with character readings scripted by box through the recognition call
// table, and the orientation's scores of an area's characters.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "integ_small_strings.h"
#include "layout_doubles.h"
#include "ocr_regions.h"
#include "recogexecute.h"
#include "recognition_calls.h"

using namespace ocrtest;

namespace {

// Readings by image box (x1, y1, x2, y2); any other box reads as "A" at the default distance.
namespace scripted {
using key = std::tuple<int, int, int, int>;
std::map<key, ocr_candidate> answers;
std::vector<key> asked;
ocr_candidate other{0x41, 500};
ocr_status fail_from = 0;  // the reading that fails (1-based), 0 none
ocr_status failure = 0;
ocr_recog_options last_options{};
const ocr_rect* last_box = reinterpret_cast<const ocr_rect*>(1);

ocr_status character(const ocr_image_args image, const ocr_recog_options options, const ocr_rect* box,
                     ocr_char_result* out) {
    const key k{OCR_POINT_X(image.start), OCR_POINT_Y(image.start), OCR_POINT_X(image.end), OCR_POINT_Y(image.end)};
    asked.push_back(k);
    last_options = options;
    last_box = box;
    if (fail_from && asked.size() >= fail_from) return failure;
    auto it = answers.find(k);
    out->candidates[0] = it == answers.end() ? other : it->second;
    out->count = 1;
    return 0;
}

}  // namespace scripted

class SmallStrings : public ::testing::Test {
protected:
    ocr_recognition_calls calls{};
    // The region starts at (13, 5): node x counts from column 8.
    ocr_image_args image{OCR_IMAGE_WORD(400, 16), 64, nullptr, OCR_POINT(13, 5), OCR_POINT(120, 60), nullptr, 0};
    ocr_recog_options options{1, 0x1234, 0x56, nullptr};
    long live = 0;
    void SetUp() override {
        scripted::answers.clear();
        scripted::asked.clear();
        scripted::fail_from = 0;
        calls.character_1 = scripted::character;
        recognition_set_calls(&calls);
        live = layout_double::live_blocks();
    }
    void TearDown() override { recognition_set_calls(nullptr); }
    // The union box of the nodes, in image coordinates, reads as code/distance.
    static void answer(std::vector<box> parts, uint16_t code, uint16_t distance) {
        box u = parts[0];
        for (const box& b : parts) u = {std::min(u.x1, b.x1), std::min(u.y1, b.y1), std::max(u.x2, b.x2),
                                        std::max(u.y2, b.y2)};
        scripted::answers[{u.x1 + 8, u.y1 + 5, u.x2 + 8, u.y2 + 5}] = {code, distance};
    }
    int merge(line_list& l, int cs, int cw, int direction = 1) {
        return integ_small_strings_merge(&l.lines, &l.count, uint16_t(cs), uint16_t(cw), direction, &image, &options);
    }
    static std::vector<box> nodes_of(const ocr_line_record& l) {
        std::vector<box> out;
        for (const ocr_char_node* n = l.nodes; n; n = n->next)
            out.push_back({n->x, n->y, n->x + n->width - 1, n->y + n->height - 1});
        return out;
    }
};

// Boxes turned for vertical text (x and y swapped).
box turned(box b) { return {b.y1, b.x1, b.y2, b.x2}; }

TEST_F(SmallStrings, ADotLineOverStemsReadAsIIsMergedAndItsNodesUnite) {
    line_list l;
    const std::vector<box> stems = {{10, 8, 12, 22}, {20, 8, 28, 22}, {32, 8, 40, 22}, {44, 8, 52, 22},
                                    {56, 8, 64, 22}, {68, 8, 76, 22}};
    lines_from_boxes(l, {{{10, 2, 12, 4}}, stems});
    answer({{10, 2, 12, 4}, {10, 8, 12, 22}}, 0x69, 900);
    ASSERT_EQ(merge(l, 24, 12), 0);
    ASSERT_EQ(l.count, 1);
    const ocr_line_record& m = l[0];
    EXPECT_EQ(m.line_id, 0);
    EXPECT_EQ(m.next, nullptr);
    EXPECT_TRUE(line_box(m) == (box{10, 2, 76, 22}));
    ASSERT_EQ(m.count, 6);
    const std::vector<box> got = nodes_of(m);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_TRUE(got[0] == (box{10, 2, 12, 22}));  // the dot and its stem are one "i"
    for (int k = 1; k < 6; ++k) EXPECT_TRUE(got[k] == stems[k]);
    // Read as one character in image coordinates with the call's mode and language.
    EXPECT_EQ(scripted::asked.front(), std::make_tuple(18, 7, 20, 27));
    EXPECT_EQ(scripted::last_box, nullptr);
    EXPECT_EQ(scripted::last_options.mode, 1u);
    EXPECT_EQ(scripted::last_options.categories, 0x1FFFFu);
    EXPECT_EQ(scripted::last_options.language, 0x56u);
    l.release();
    EXPECT_EQ(layout_double::live_blocks(), live);
}

// Two lines whose nodes stack into one character; whether they merge follows the readings.
TEST_F(SmallStrings, AStackIsAcceptedByItsCodeOrWhenItReadsBetterThanItsParts) {
    struct reading {
        uint16_t code, whole, upper, lower;
        bool merged;
    } cases[] = {
        {0x41, 600, 700, 800, true},     // 1500 > 2 x 600
        {0x41, 750, 700, 800, false},    // 1500 = 2 x 750
        {0x41, 100, 10000, 12000, false},  // no part counts: never accepted
        {0x41, 400, 10000, 500, true},   // only the part below counts: 500 > 400
        {0x9569, 9000, 100, 100, true},
        {0x6A, 9000, 100, 100, true},
        {0x8289, 9000, 100, 100, true},
        {0x828A, 9000, 100, 100, true},
    };
    for (const reading& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.whole);
        SetUp();
        line_list l;
        const box up{30, 0, 39, 9}, down{30, 14, 39, 29};
        lines_from_boxes(l, {{up}, {down}});
        answer({up, down}, c.code, c.whole);
        answer({up}, 0x42, c.upper);
        answer({down}, 0x43, c.lower);
        ocr_line_record* before = l.lines;
        ASSERT_EQ(merge(l, 30, 20), 0);
        if (c.merged) {
            ASSERT_EQ(l.count, 1);
            EXPECT_EQ(l[0].count, 1);
            EXPECT_TRUE(nodes_of(l[0])[0] == (box{30, 0, 39, 29}));
        } else {
            EXPECT_EQ(l.count, 2);
            EXPECT_EQ(l.lines, before);
            EXPECT_EQ(l[1].count, 1);
        }
        l.release();
        EXPECT_EQ(layout_double::live_blocks(), live);
    }
}

// A small string 10 high over a line 15 high, 6 apart: their union (30) fits the widened
// limit 1.1 x 30 = 33 when the region has at most 30 characters, not the height 20 beyond.
TEST_F(SmallStrings, AtMostThirtyCharactersWidenTheLimitToTheOtherSize) {
    for (int direction : {1, 2}) {
        for (int others : {29, 30}) {
            SCOPED_TRACE(direction * 100 + others);
            SetUp();
            const bool vertical = direction == 2;
            auto at = [&](box b) { return vertical ? turned(b) : b; };
            std::vector<box> below;
            for (int k = 0; k < others; ++k) below.push_back(at({k * 12, 15, k * 12 + 9, 29}));
            line_list l;
            lines_from_boxes(l, {{at({0, 0, 9, 9})}, below}, direction);
            answer({at({0, 0, 9, 9}), below[0]}, 0x69, 100);
            const int cs = vertical ? 30 : 20, cw = vertical ? 20 : 30;
            ASSERT_EQ(merge(l, cs, cw, direction), 0);
            EXPECT_EQ(l.count, others == 29 ? 1 : 2);  // 30 or 31 characters in all
            if (others == 30) {
                EXPECT_TRUE(scripted::asked.empty());
            }
        }
    }
}

// The mend of the merge: only the lines holding accepted stacks leave.
TEST_F(SmallStrings, AMemberLineWithoutAnAcceptedStackKeepsItsCharacters) {
    line_list l;
    const box w0{0, 30, 9, 39}, w1{50, 30, 59, 39}, m0{30, 12, 39, 21}, u0{0, 10, 9, 19};
    lines_from_boxes(l, {{w0, w1}, {m0}, {u0}});
    answer({w0, u0}, 0x69, 500);
    ASSERT_EQ(merge(l, 40, 20), 0);
    ASSERT_EQ(l.count, 2);
    // Index order: the line in the middle, then the union of the other two (it took the
    // place of its first line).
    EXPECT_EQ(l[0].line_id, 0);
    EXPECT_EQ(l[1].line_id, 1);
    std::vector<box> all;
    for (int i = 0; i < 2; ++i)
        for (const box& b : nodes_of(l[i])) all.push_back(b);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0] == (box{0, 10, 9, 39}));
    EXPECT_TRUE(all[1] == w1);
    EXPECT_TRUE(all[2] == m0);
    EXPECT_EQ(l[1].count, 1);
    EXPECT_TRUE(line_box(l[1]) == m0);
    l.release();
    EXPECT_EQ(layout_double::live_blocks(), live);
}

TEST_F(SmallStrings, FarSmallStringsAndRegionsWithoutThemStayAsTheyAre) {
    line_list l;
    std::vector<box> five;
    for (int k = 0; k < 5; ++k) five.push_back({k * 20, 40, k * 20 + 9, 59});
    lines_from_boxes(l, {five, five});
    ocr_line_record* before = l.lines;
    EXPECT_EQ(merge(l, 20, 10), 0);
    EXPECT_EQ(l.lines, before);
    EXPECT_EQ(l.count, 2);
    // A dot 30 rows above the line: beyond the gap limit and out of reach, the scan stops.
    lines_from_boxes(l, {{{0, 0, 9, 9}}, five});
    answer({{0, 0, 9, 9}, five[0]}, 0x69, 100);
    before = l.lines;
    EXPECT_EQ(merge(l, 20, 10), 0);
    EXPECT_EQ(l.lines, before);
    EXPECT_EQ(l.count, 2);
    EXPECT_TRUE(scripted::asked.empty());
}

TEST_F(SmallStrings, FailuresLeaveTheListReleasable) {
    // Memory: nothing changes but the line ids.
    {
        line_list l;
        lines_from_boxes(l, {{{30, 0, 39, 9}}, {{30, 14, 39, 29}}});
        answer({{30, 0, 39, 9}, {30, 14, 39, 29}}, 0x69, 100);
        ocr_line_record* before = l.lines;
        layout_double::allow_allocations = 0;
        EXPECT_EQ(merge(l, 30, 20), 1);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(l.lines, before);
        EXPECT_EQ(l.count, 2);
        EXPECT_NE(l[1].nodes, nullptr);
    }
    EXPECT_EQ(layout_double::live_blocks(), live);
    // A reading fails after a merge: its status comes back, every node array once.
    {
        line_list l;
        lines_from_boxes(l, {{{30, 0, 39, 9}}, {{30, 14, 39, 29}}, {{100, 0, 109, 9}}, {{100, 14, 109, 29}}});
        answer({{30, 0, 39, 9}, {30, 14, 39, 29}}, 0x69, 100);
        scripted::fail_from = 2;
        scripted::failure = 0x20006;
        EXPECT_EQ(merge(l, 30, 20), 0x20006);
        int nodes = 0;
        for (int i = 0; i < l.count; ++i) nodes += l[i].nodes ? l[i].count : 0;
        EXPECT_EQ(nodes, 3);
    }
    EXPECT_EQ(layout_double::live_blocks(), live);
}

// Spaces, line ends, blanks and the end mark add nothing to an area's score; every other
// character adds its first candidate's distance.
TEST(AreaScores, SpacesAndLineEndsAddNothingToTheSum) {
    auto record = [](uint16_t code, uint16_t distance) {
        ocr_result_char r{};
        r.candidates[0] = {code, distance};
        return r;
    };
    std::vector<ocr_result_char> chars = {record(32, 100), record(10, 1), record(0x8140, 200), record(0, 5),
                                          record(0xFFFF, 7), record(0xFFFE, 1)};
    ocr_result r{};
    r.chars = chars.data();
    r.char_count = uint32_t(chars.size());
    EXPECT_EQ(recogexecute_sum_char_scores(&r), 0);
    chars[1].candidates[0] = {0x41, 300};
    chars[3].candidates[0] = {0x93FA, 250};
    EXPECT_EQ(recogexecute_sum_char_scores(&r), 550);
    const ocr_result none{};
    EXPECT_EQ(recogexecute_sum_char_scores(&none), 0);
}

}  // namespace
