// Small-string merging on drawn pages, read by the character export with the generated
// dictionary set or with a basic set of the tests' own: the set's shapes plus stacked shapes
// drawn here (a dot over a glyph filed as "i", and so on), since the generated shapes hold no
// stacked character.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "integ_small_strings.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "recognition/recogexecute.h"
#include "test_root.h"
#include "text_fixture.h"

namespace texttest {
namespace {

using ocrtest::box;
using ocrtest::line_list;
using ocrtest::lines_from_boxes;
using ocrtest::node_boxes;

// Two glyphs one over the other, gap rows apart, as one shape.
page stacked(uint16_t upper, uint16_t lower, int gap) {
    page p(kGlyphW, 2 * kGlyphH + gap);
    p.glyph(upper, 0, 0);
    p.glyph(lower, 0, kGlyphH + gap);
    return p;
}

class SmallStrings : public TextTest {
protected:
    testsupport::TempRoot root;
    ocr_recog_options reading{0, kAll, 0, nullptr};

    void install_with(const std::vector<std::pair<uint16_t, page>>& extra) {
        ASSERT_EQ(install_basic_with(root.path(), extra), 0);
    }
    void install_with_i() { install_with({{0x69, dotted('A')}, {0x69, dotted('A', true)}}); }

    // The region is the whole page, so node boxes are page coordinates.
    int merge(const page& p, line_list& l, int cs, int cw, int direction = 1) {
        const ocr_image_args image = p.whole();
        return integ_small_strings_merge(&l.lines, &l.count, uint16_t(cs), uint16_t(cw), direction, &image, &reading);
    }
};

box glyph_at(int x, int y) { return {x, y, x + kGlyphW - 1, y + kGlyphH - 1}; }
box dot_at(int x, int y) { return {x, y, x + kDotW - 1, y + kDotH - 1}; }
box turned(box b) { return {b.y1, b.x1, b.y2, b.x2}; }

// A dot over the first of a line of six glyphs: merged when the set reads the pair as "i",
// kept apart with the generated set (the pair reads as a poor "A", worse than its parts do),
// and kept apart when the character size puts the dot out of the line's reach.
TEST_F(SmallStrings, ADotOverALineJoinsItWhenThePairReadsAsI) {
    struct Case {
        bool own_set;
        int cs, cw;
        bool merged;
    } cases[] = {{true, 36, 42, true}, {false, 36, 42, false}, {true, 20, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own_set << " " << c.cs);
        if (c.own_set) {
            install_with_i();
        } else {
            remove_dictionaries();
            ASSERT_EQ(install_dictionaries(), 0);
        }
        page p(240, 60);
        p.fill(10, 4, 10 + kDotW - 1, 4 + kDotH - 1);
        p.text({"ABCDAB"}, 10, 4 + kDotH + kDotGap);
        std::vector<box> glyphs;
        for (int k = 0; k < 6; ++k) glyphs.push_back(glyph_at(10 + k * (kGlyphW + 4), 4 + kDotH + kDotGap));
        line_list l;
        lines_from_boxes(l, {{dot_at(10, 4)}, glyphs});
        ocr_line_record* before = l.lines;
        ASSERT_EQ(merge(p, l, c.cs, c.cw), 0);
        if (!c.merged) {
            EXPECT_EQ(l.lines, before);
            EXPECT_EQ(l.count, 2);
            continue;
        }
        ASSERT_EQ(l.count, 1);
        const ocr_line_record& m = l[0];
        EXPECT_EQ(m.line_id, 0);
        EXPECT_EQ(m.next, nullptr);
        EXPECT_TRUE(ocrtest::line_box(m) == (box{10, 4, glyphs.back().x2, glyphs.back().y2}));
        const std::vector<box> got = node_boxes(m);
        ASSERT_EQ(got.size(), 6u);
        EXPECT_TRUE(got[0] == (box{10, 4, glyphs[0].x2, glyphs[0].y2}));  // the dot and its glyph are one "i"
        for (int k = 1; k < 6; ++k) EXPECT_TRUE(got[k] == glyphs[k]) << k;
    }
}

// Two lines whose nodes stack into one character; whether they merge follows the readings.
TEST_F(SmallStrings, AStackIsAcceptedByItsCodeOrWhenItReadsBetterThanItsParts) {
    struct Case {
        const char* what;
        uint16_t filed;  // the stack's shape filed under this code in the set; 0 the generated set
        bool split;      // one glyph cut in two, or two glyphs stacked
        bool merged;
    } cases[] = {
        {"a B cut across reads as B, far better than its halves", 0, true, true},
        {"A over C reads worse than A and C do", 0, false, false},
        {"A over C filed as j", 0x6A, false, true},
        {"A over C filed as full-width i", 0x8289, false, true},
        {"A over C filed as full-width j", 0x828A, false, true},
        {"A over C filed as the kanji of three mouths", 0x9569, false, true},
        {"A over C filed as another kanji: as well as its parts", 0x9570, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page p(120, 100);
        box up, down;
        if (c.split) {
            p.glyph('B', 30, 10);
            for (int y = 26; y < 30; ++y)
                for (int x = 30; x < 30 + kGlyphW; ++x) p.clear(x, y);
            up = {30, 10, 30 + kGlyphW - 1, 25};
            down = {30, 30, 30 + kGlyphW - 1, 10 + kGlyphH - 1};
        } else {
            p.glyph('A', 30, 10);
            p.glyph('C', 30, 10 + kGlyphH + 4);
            up = glyph_at(30, 10);
            down = glyph_at(30, 10 + kGlyphH + 4);
        }
        if (c.filed) install_with({{c.filed, stacked('A', 'C', 4)}});
        line_list l;
        lines_from_boxes(l, {{up}, {down}});
        ocr_line_record* before = l.lines;
        ASSERT_EQ(merge(p, l, 80, 30), 0);
        if (c.merged) {
            ASSERT_EQ(l.count, 1);
            ASSERT_EQ(l[0].count, 1);
            EXPECT_TRUE(node_boxes(l[0])[0] == (box{30, up.y1, 30 + kGlyphW - 1, down.y2}));
        } else {
            EXPECT_EQ(l.count, 2);
            EXPECT_EQ(l.lines, before);
            EXPECT_EQ(l[1].count, 1);
        }
        if (c.filed) {
            remove_dictionaries();
            ASSERT_EQ(install_dictionaries(), 0);
        }
    }
}

// A dot over a line of glyphs spans 46 across it (beside a vertical line, 38); with at most
// 30 characters in the region the limit widens from the character size along the line to 1.1
// times the other size, so the dot joins.
TEST_F(SmallStrings, AtMostThirtyCharactersWidenTheLimitToTheOtherSize) {
    install_with_i();
    for (int direction : {1, 2}) {
        for (int others : {29, 30}) {
            SCOPED_TRACE(direction * 100 + others);
            const bool vertical = direction == 2;
            const int pitch = (vertical ? kGlyphH : kGlyphW) + 4, extent = 10 + others * pitch + 10;
            page p(vertical ? 60 : extent, vertical ? extent : 60);
            std::vector<box> line;
            for (int k = 0; k < others; ++k) {
                const box g = vertical ? glyph_at(4 + kDotH + kDotGap, 10 + k * pitch)
                                       : glyph_at(10 + k * pitch, 4 + kDotH + kDotGap);
                p.glyph(k ? 'B' : 'A', g.x1, g.y1);
                line.push_back(g);
            }
            const box dot = vertical ? turned(dot_at(10, 4)) : dot_at(10, 4);
            p.fill(dot.x1, dot.y1, dot.x2, dot.y2);
            line_list l;
            lines_from_boxes(l, {{dot}, line}, direction);
            const int cs = 36, cw = vertical ? 30 : 42;
            ASSERT_EQ(merge(p, l, cs, cw, direction), 0);
            EXPECT_EQ(l.count, others == 29 ? 1 : 2);  // 30 or 31 characters in all
        }
    }
}

// The mend of the merge: only the lines holding accepted stacks leave.
TEST_F(SmallStrings, AMemberLineWithoutAnAcceptedStackKeepsItsCharacters) {
    install_with_i();
    page p(200, 60);
    const int y = 4 + kDotH + kDotGap;
    p.fill(10, 4, 10 + kDotW - 1, 4 + kDotH - 1);
    p.glyph('A', 10, y);
    p.glyph('B', 110, y);
    p.fill(60, 8, 60 + kDotW - 1, 8 + kDotH - 1);  // a dot over nothing
    const box w0 = glyph_at(10, y), w1 = glyph_at(110, y), m0 = dot_at(60, 8), u0 = dot_at(10, 4);
    line_list l;
    lines_from_boxes(l, {{w0, w1}, {m0}, {u0}});
    ASSERT_EQ(merge(p, l, 36, 42), 0);
    ASSERT_EQ(l.count, 2);
    // Index order: the line in the middle, then the union of the other two (it took the
    // place of its first line).
    EXPECT_EQ(l[0].line_id, 0);
    EXPECT_EQ(l[1].line_id, 1);
    std::vector<box> all;
    for (int i = 0; i < 2; ++i)
        for (const box& b : node_boxes(l[i])) all.push_back(b);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0] == (box{10, 4, w0.x2, w0.y2}));
    EXPECT_TRUE(all[1] == w1);
    EXPECT_TRUE(all[2] == m0);
    EXPECT_EQ(l[1].count, 1);
    EXPECT_TRUE(ocrtest::line_box(l[1]) == m0);
}

TEST_F(SmallStrings, RegionsWithoutSmallStringsStayAsTheyAre) {
    page p(200, 100);
    p.text({"ABCDA", "BCDAB"}, 10, 4);
    std::vector<box> first, second;
    for (int k = 0; k < 5; ++k) {
        first.push_back(glyph_at(10 + k * (kGlyphW + 4), 4));
        second.push_back(glyph_at(10 + k * (kGlyphW + 4), 4 + kGlyphH + 12));
    }
    line_list l;
    lines_from_boxes(l, {first, second});
    ocr_line_record* before = l.lines;
    EXPECT_EQ(merge(p, l, 36, 28), 0);
    EXPECT_EQ(l.lines, before);
    EXPECT_EQ(l.count, 2);
}

// A reading fails after a merge (the second stack reaches past the page): its status comes
// back, every node array once.
TEST_F(SmallStrings, AFailedReadingLeavesTheListReleasable) {
    install_with_i();
    const int y = 4 + kDotH + kDotGap;
    page p(200, y + kGlyphH);
    p.fill(10, 4, 10 + kDotW - 1, 4 + kDotH - 1);
    p.glyph('A', 10, y);
    p.fill(110, 4, 110 + kDotW - 1, 4 + kDotH - 1);
    p.glyph('A', 110, y);
    box past = glyph_at(110, y);
    ++past.y2;
    line_list l;
    lines_from_boxes(l, {{dot_at(10, 4)}, {glyph_at(10, y)}, {dot_at(110, 4)}, {past}});
    EXPECT_EQ(merge(p, l, 36, 42), OCR_STAGE_API | OCR_DETAIL_RANGE);
    int nodes = 0;
    for (int i = 0; i < l.count; ++i) nodes += l[i].nodes ? l[i].count : 0;
    EXPECT_EQ(nodes, 3);
}

// Inside text recognition: a dot over the first glyph joins the glyph's line when the pair
// reads as "i"; with the generated set it stays a line of its own.
TEST_F(TextTest, ADotOverAGlyphReadAsIJoinsTheGlyphsLine) {
    for (bool own : {true, false}) {
        SCOPED_TRACE(own);
        testsupport::TempRoot root;
        page p(200, 80);
        p.fill(10, 4, 17, 9);
        p.text({"ABC"}, 10, 12);
        if (own) {
            ASSERT_EQ(install_basic_with(root.path(), {{0x69, dotted('A', false, 2)}}), 0);
        }
        ocr_text_info info{};
        ASSERT_EQ(zuvo_ocr_text(p.whole(), options(0, kAll), &info), 0u);
        EXPECT_EQ(info.text_lines, own ? 1 : 2);
        const std::vector<uint16_t> read = codes(fetch(info));
        if (own) {
            EXPECT_EQ(read, (std::vector<uint16_t>{0x41, 0x42, 0x43, 0xfffe}));
        } else {
            EXPECT_NE(std::find(read.begin(), read.end(), 10), read.end());  // the dot's line ends
        }
        if (own) {
            remove_dictionaries();
            ASSERT_EQ(install_dictionaries(), 0);
        }
    }
}

}  // namespace
}  // namespace texttest
