/*
 * Runs the line search helpers on small hand-made tables: neighbour links become lines, and node
 * boxes, pitch candidates and bitmaps go straight into the calls under test. Line results are read
 * from two places, the returned id list and the index written back into each component. The
 * character tests depend on process-wide state, the encoding in ocr_globals and the grey
 * recogniser hook, so each change is undone before the next test runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <array>
#include <memory>

#include "apitools_categories.h"
#include "dictionary_fixture.h"
#include "line_records.h"
#include "ocr_cc.h"
#include "search_line.h"

using namespace dictest;

namespace {

// A neighbour table of n components without links; link() adds right links and their back links.
struct neighbours {
    std::vector<ocr_cc_neighbour> t;
    // Filling with 0xFF makes an unset 16-bit link read 0xFFFF. A zero fill would not do, since 0
    // is a valid component number.
    explicit neighbours(int n) : t(size_t(n)) {
        for (ocr_cc_neighbour& r : t) memset(&r, 0xFF, sizeof r);
    }
    // Fills right and left_of but leaves left unset. Tests that need a one-sided link write the
    // field directly.
    void link(int from, int to) {
        t[from].right = uint16_t(to);
        t[to].left_of = uint16_t(from);
    }
    // The id buffer has one slot more than OCR_MAX_LINES and is then cut to the reported count, so
    // the size of the result is the number of lines built.
    std::vector<uint16_t> build(int* rc = nullptr) {
        std::vector<uint16_t> ids(OCR_MAX_LINES + 1, 0);
        int count = 0;
        int r = search_line_build_lines(t.data(), int(t.size()), 1, ids.data(), &count);
        if (rc) *rc = r;
        ids.resize(size_t(count));
        return ids;
    }
};

TEST(LineBuilding, ChainsBecomeLines) {
    {
        neighbours n(3);  // A -> B -> C
        n.link(0, 1);
        n.link(1, 2);
        EXPECT_EQ(n.build(), std::vector<uint16_t>({0}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(n.t[i].index, 0);
    }
    {
        neighbours n(3);  // A -> C and B -> C: B's chain joins A's line
        n.link(0, 2);
        // Set by hand because link(1, 2) would overwrite left_of of component 2, which must go on
        // naming component 0.
        n.t[1].right = 2;
        EXPECT_EQ(n.build(), std::vector<uint16_t>({0}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(n.t[i].index, 0) << i;
    }
    {
        neighbours n(4);  // 0 -> 1 and 2 -> 3: two lines
        n.link(0, 1);
        n.link(2, 3);
        // A line's id is the number of its first component, not a running number: the second line
        // is 2, and component 3 carries that 2 as its index.
        EXPECT_EQ(n.build(), std::vector<uint16_t>({0, 2}));
        EXPECT_EQ(n.t[3].index, 2);
    }
}

TEST(LineBuilding, ALeftLinkIntoAnotherLineJoinsInTheSecondPass) {
    neighbours n(3);  // 0 -> 1; component 2 is nobody's right neighbour but looks left at 1
    n.link(0, 1);
    n.t[2].left = 1;
    EXPECT_EQ(n.build(), std::vector<uint16_t>({0}));
    EXPECT_EQ(n.t[2].index, 0);
}

TEST(LineBuilding, TheFifteenHundredthLineStops) {
    // Unlinked components form one line each, so 1600 of them pass the limit and 1499 stay just
    // below it.
    neighbours n(1600);
    int rc = -1;
    std::vector<uint16_t> ids = n.build(&rc);
    EXPECT_EQ(rc, 8);
    EXPECT_EQ(ids.size(), size_t(OCR_MAX_LINES));
    neighbours fits(1499);
    EXPECT_EQ(fits.build(&rc).size(), 1499u);
    EXPECT_EQ(rc, 0);
}

// Lines of two components (2k -> 2k + 1): at the limit every line built so far keeps both
// of its members, and the components of lines never built belong to none.
TEST(LineBuilding, LinesBuiltUpToTheLimitStayWhole) {
    for (int lines : {1499, 1500, 1600}) {
        SCOPED_TRACE(lines);
        neighbours n(2 * lines);
        for (int k = 0; k < lines; ++k) n.link(2 * k, 2 * k + 1);
        int rc = -1;
        std::vector<uint16_t> ids = n.build(&rc);
        const int built = std::min(lines, OCR_MAX_LINES);
        // Reaching the limit already returns 8, even when the last line built was also the last
        // one there was.
        EXPECT_EQ(rc, lines < OCR_MAX_LINES ? 0 : 8);
        ASSERT_EQ(ids.size(), size_t(built));
        for (int k = 0; k < built; ++k) {
            EXPECT_EQ(ids[size_t(k)], 2 * k);
            EXPECT_EQ(n.t[size_t(2 * k)].index, 2 * k);
            EXPECT_EQ(n.t[size_t(2 * k + 1)].index, 2 * k) << k;
        }
        // With 1600 pairs and 1500 lines built, components 3000 to 3199 must still hold
        // OCR_NONE16.
        for (int c = 2 * built; c < 2 * lines; ++c) EXPECT_EQ(n.t[size_t(c)].index, OCR_NONE16) << c;
    }
}

TEST(LineBuilding, ALinkBackIntoTheChainEndsIt) {
    neighbours n(2);
    n.link(0, 1);
    // Closes the ring 0 -> 1 -> 0. A walk that did not stop at a component already taken would
    // never end.
    n.t[1].right = 0;
    EXPECT_EQ(n.build(), std::vector<uint16_t>({0}));
}

TEST(SymbolCodes, Mapping) {
    // Pairs of input and expected code. Three outcomes occur: a replacement, 0xFFFF, or the input
    // unchanged as for 0x4E00 and 0x2E20.
    const uint16_t cases[][2] = {{0x2E22, 0x8142}, {0x2E2B, 0xFFFF}, {0x4E00, 0x4E00}, {0x2E31, 0x8168},
                                 {0x2E32, 0x8167}, {0x2E25, 0xFFFF}, {0x2E44, 0x817A}, {0x2E20, 0x2E20}};
    for (const auto& c : cases) EXPECT_EQ(search_line_map_symbol_code(c[0]), c[1]) << std::hex << c[0];
}

TEST(ReferenceBoxes, SaveThenRestoreLeavesThemAsTheyWere) {
    ocr_char_node nodes[3] = {};
    ocr_line_record lines[2] = {};
    for (int i = 0; i < 3; ++i) {
        nodes[i].x = int16_t(10 * i);
        nodes[i].y = 5;
        nodes[i].width = 8;
        nodes[i].height = 9;
        // Negative values and both ends of the 16-bit range show whether a sign bit spills into a
        // neighbouring value when boxes are packed.
        nodes[i].ref_left = int16_t(-1 - i);
        nodes[i].ref_top = int16_t(300 + i);
        nodes[i].ref_right = int16_t(-32768 + i);
        nodes[i].ref_bottom = 32767;
    }
    nodes[0].next = &nodes[1];
    lines[0].nodes = &nodes[0];
    lines[0].next = &lines[1];
    lines[1].nodes = &nodes[2];
    // Four 16-bit edges fill two words, so three nodes need six.
    uint32_t save[6];
    search_line_save_line_codes(lines, save);
    // Saving also overwrites the reference box with the node's own box. Right and bottom are
    // position plus size: 10 + 8 = 18 for node 1, 5 + 9 = 14 for node 2.
    EXPECT_EQ(nodes[1].ref_left, 10);
    EXPECT_EQ(nodes[1].ref_right, 18);
    EXPECT_EQ(nodes[2].ref_bottom, 14);
    // Wipes the boxes so that the values checked below can come only from the save buffer.
    for (ocr_char_node& n : nodes) n.ref_left = n.ref_top = n.ref_right = n.ref_bottom = 77;
    search_line_restore_line_codes(lines, save);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[i].ref_left, -1 - i);
        EXPECT_EQ(nodes[i].ref_top, 300 + i);
        EXPECT_EQ(nodes[i].ref_right, -32768 + i);
        EXPECT_EQ(nodes[i].ref_bottom, 32767);
    }
}

TEST(PitchLines, RegularityMarks) {
    auto make = [](std::vector<std::array<int, 4>> boxes, float score) {
        ocr_pitch_candidate c{};
        for (size_t i = 0; i < boxes.size(); ++i)
            c.boxes[i] = {int16_t(boxes[i][0]), int16_t(boxes[i][1]), int16_t(boxes[i][2]), int16_t(boxes[i][3]), 0};
        c.values[0] = score;
        return c;
    };
    std::vector<ocr_pitch_candidate> c = {
        make({{0, 1, 10, 20}, {20, 1, 10, 20}, {40, 1, 10, 20}}, 1.0f),  // regular
        make({{0, 1, 10, 20}, {20, 1, 10, 20}, {60, 1, 10, 20}}, 1.0f),  // pitches 20 and 40
        make({{0, 1, 10, 20}, {20, 1, 10, 20}}, 2.5f),                   // score too high
        make({{0, 1, 30, 20}, {40, 1, 30, 20}}, 1.0f),                   // too wide
        make({{0, 1, 10, 20}, {20, 1, 10, 20}}, 0.0f),                   // no score: no mark
    };
    // Only the regular candidate is counted. Marks tell the rest apart: 255 for examined and
    // refused, 0 for skipped for want of a score.
    EXPECT_EQ(search_line_count_pitch_lines(c.data(), int(c.size())), 1);
    EXPECT_EQ(c[0].mark, 1);
    EXPECT_EQ(c[0].half_height, 10);
    EXPECT_EQ(c[1].mark, 255);
    EXPECT_EQ(c[2].mark, 255);
    EXPECT_EQ(c[3].mark, 255);
    EXPECT_EQ(c[4].mark, 0);
}

class CharacterReading : public ::testing::Test {
protected:
    void SetUp() override { ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS; }
    void TearDown() override { ocr_globals.encoding_mode = 0; }
};

TEST_F(CharacterReading, SmallBoxesAreNotRead) {
    uint8_t image[8] = {0xC0, 0xC0};
    ocr_candidate c[10] = {};
    int status = -1;
    ocr_read_options o{0, 0, 10, nullptr};
    // Corners are inclusive, so this box is 2 x 2 pixels.
    const uint16_t box[4] = {0, 0, 1, 1};
    EXPECT_EQ(search_line_recognize_char(box, c, image, 1, 10, 40, &status, nullptr, &o, nullptr), 3000);
    EXPECT_EQ(c[0].code, 0xFFFD);
    EXPECT_EQ(c[0].distance, 0xFFFF);
    EXPECT_EQ(status, 0);
    // Cleared so that the second call, which differs only in its sixth argument, has to write the
    // reject code again.
    c[0] = {};
    EXPECT_EQ(search_line_recognize_char(box, c, image, 1, 10, 4, &status, nullptr, &o, nullptr), 3000);
    EXPECT_EQ(c[0].code, 0xFFFD);
}

TEST_F(CharacterReading, GlyphsAreReadAndRejectsFitTheCallersList) {
    loaded_set s;
    ASSERT_EQ(s.load(standard_paths()), 0);
    for (int g = 0; g < dictmaker::glyph_count(); ++g) {
        dictmaker::glyph im = dictmaker::draw_glyph(g);
        const uint16_t box[4] = {0, 0, uint16_t(im.width - 1), uint16_t(im.height - 1)};
        ocr_candidate c[10] = {};
        int status = -1;
        ocr_read_options o{0, 0, 10, nullptr};
        EXPECT_EQ(search_line_recognize_char(box, c, im.bits.data(), im.bytes_per_line, 10, 40, &status, nullptr, &o,
                                             &s.work),
                  0);
        EXPECT_EQ(c[0].code, dictmaker::glyph_code(g));
        EXPECT_EQ(status, 0);
    }
    // Twenty reject entries from the classifier, three slots from the caller.
    auto none = std::make_unique<ocr_code_restriction>();
    *none = {};
    dictmaker::glyph im = dictmaker::draw_glyph(0);
    const uint16_t box[4] = {0, 0, uint16_t(im.width - 1), uint16_t(im.height - 1)};
    // The fourth entry is a guard: the call is told of three slots, so 0x1234 must survive.
    ocr_candidate c[4] = {{1, 1}, {1, 1}, {1, 1}, {0x1234, 0x5678}};
    int status = -1;
    ocr_read_options o{0, 0, 10, nullptr};
    EXPECT_EQ(search_line_recognize_char(box, c, im.bits.data(), im.bytes_per_line, 3, 40, &status, none.get(), &o,
                                         &s.work),
              0xFFFF);
    EXPECT_EQ(c[2].code, 0xFFFD);
    EXPECT_EQ(c[3].code, 0x1234);  // untouched
}

TEST_F(CharacterReading, TheGreyRecogniserTakesOverWhileActive) {
    // Static, because a lambda converted to a plain function pointer cannot capture a local.
    static int calls = 0;
    search_line_gray = {1,
                        [](int, int, int, int, ocr_candidate* p, int n, ocr_work_area*, uint32_t) {
                            ++calls;
                            for (int i = 0; i < n; ++i) p[i] = {uint16_t(0x100 + i), uint16_t(50 * (i + 1))};
                            return 50;
                        },
                        0};
    ocr_candidate c[2] = {};
    int status = 0;
    ocr_read_options o{0, 0, 10, nullptr};
    const uint16_t box[4] = {0, 0, 1, 1};
    // The image is null and the box is one that otherwise gives 3000, so the hook must be taken
    // before the size check and any pixel access. Its return value, 50, is passed through.
    EXPECT_EQ(search_line_recognize_char(box, c, nullptr, 1, 2, 40, &status, nullptr, &o, nullptr), 50);
    // The hook is global; left set, it would answer the readings of later tests.
    search_line_gray = {0, nullptr, 0};
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c[1].code, 0x101);
}

}  // namespace
