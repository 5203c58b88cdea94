/*
 * Tests how a keyword is located among recognised characters. Page characters that fit a keyword
 * character become its labels, and labels that agree in position are combined into slots, one per
 * occurrence, with one target per keyword character. Most tests build a small page and run the
 * whole chain; the others set slots or labels up and call a single filter, check or extension. The
 * last test covers the numbering of neighbouring table cells.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "color_alloc.h"
#include "keyword.src/estimation.h"
#include "keyword_support.h"

namespace {

using exttest::Keyword;
using ocrtest::CharEntry;
using ocrtest::DocumentBuilder;

constexpr int kDpi = 400;

// A page of text lines; every character's area number is kept beside it.
struct Page {
    DocumentBuilder doc{ocr_rect{0, 0, 4000, 4000}};
    std::vector<int32_t> areas;
    int block = doc.add_block(0, 0, ocr_rect{0, 0, 4000, 4000});

    // A horizontal line of text in the area; characters 20 wide at a pitch of 24.
    void text(const std::string& utf8, int left, int top, int32_t area = 0, int height = 20) {
        const int line = doc.add_line(block, ocr_rect{uint16_t(left), uint16_t(top), 4000, uint16_t(top + height)});
        const uint32_t before = doc.get()->char_count;
        doc.add_text(line, utf8, left, top, 20, height, 24);
        // Only the characters just added get this area; earlier entries keep theirs, so areas
        // stays parallel to the document's characters.
        areas.resize(doc.get()->char_count, area);
        (void)before;
    }
    // Adds one character with -1 in place of a line; its candidates are separated by | and ranked
    // from 0 in that order.
    int chr(const std::string& candidates, ocr_rect box, int32_t area = 0, uint32_t certainty = 100) {
        const int i = doc.add_char(-1, CharEntry{candidates, box, certainty});
        areas.resize(doc.get()->char_count, area);
        return i;
    }
    // Labels must be set first, because the estimation combines them into slots; permille is the
    // share of the keyword's characters a slot should reach.
    ocr_status estimate(Keyword& k, int32_t permille = 1000, int32_t mode = 0, int32_t vertical = 0) {
        if (ocr_status s = setlabelkeyword(doc.get(), &k.m, 1, mode)) return s;
        return consistencyestimation(doc.get(), kDpi, &k.m, 1, areas.data(), vertical, permille);
    }
};

TEST(Consistency, OneLineInOrderGivesOneFullSlot) {
    Page p;
    p.text("XX請求書XX", 100, 100);
    Keyword k("請求書");
    ASSERT_EQ(p.estimate(k), 0u);
    ASSERT_EQ(k->slot_count, 1);
    EXPECT_EQ(k->best_size, 3);
    EXPECT_EQ(k.matched(), (std::vector<int>{3}));
    EXPECT_EQ(k.slot(0), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(k->slot_parts[0], 1);
    EXPECT_EQ(k->slot_links[2][0], -1);
}

TEST(Consistency, OccurrencesOfTwoAreasInAreaOrder) {
    Page p;
    p.text("金額", 100, 900, 1);
    // Added second, these are characters 2 and 3, yet they come out as slot 0 because their area
    // number is smaller.
    p.text("金額", 100, 100, 0);
    Keyword k("金額");
    ASSERT_EQ(p.estimate(k), 0u);
    ASSERT_EQ(k->slot_count, 2);
    EXPECT_EQ(k.slot(0), (std::vector<int>{2, 3}));
    EXPECT_EQ(k.slot(1), (std::vector<int>{0, 1}));
}

TEST(Consistency, PartialOccurrenceFallsBackToTheLargestCliques) {
    Page p;
    p.text("合計額", 100, 100);  // three of "合計金額"
    p.text("合計", 100, 300);    // two
    p.text("計額", 100, 500);    // two
    Keyword k("合計金額");
    // All four characters are asked for and no group has them, so the threshold falls back to the
    // best size, 3, and the pairs drop out.
    ASSERT_EQ(p.estimate(k, 1000), 0u);
    EXPECT_EQ(k->best_size, 3);
    ASSERT_EQ(k->slot_count, 1);
    // -1 holds the place of the keyword character without a match, so 額, character 2 on the page,
    // stays in position 3.
    EXPECT_EQ(k.slot(0), (std::vector<int>{0, 1, -1, 2}));
    Keyword half("合計金額");
    ASSERT_EQ(p.estimate(half, 500), 0u);  // t = 2: every clique of two or more
    std::vector<int> sizes = half.matched();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{2, 2, 3}));
}

TEST(Consistency, CandidateRanksAndModeFour) {
    Page p;
    p.chr("l|1|I", {100, 100, 119, 120});
    p.chr("x|y|2", {124, 100, 143, 120});
    Keyword two("12");
    ASSERT_EQ(p.estimate(two), 0u);
    EXPECT_EQ(two->chars[0].label_count, 1);
    EXPECT_EQ(two->chars[0].label_rank[0], 1);
    // The 2 is the candidate of rank 2, which mode 0 does not turn into a label; mode 4 below
    // does.
    EXPECT_EQ(two->chars[1].label_count, 0);
    Keyword four("12");
    ASSERT_EQ(p.estimate(four, 1000, 4), 0u);
    ASSERT_EQ(four->chars[1].label_count, 1);
    EXPECT_EQ(four->chars[1].label_rank[0], 2);
    ASSERT_EQ(four->slot_count, 1);
    EXPECT_EQ(four->chars[1].slot_rank[0], 2);
}

TEST(Consistency, LabelsAreSearchedInBlocksOfAHundred) {
    // 150 labels of "A" then 100 of "B", one area on one line: blocks 0-99, 100-199 and
    // 200-249; pairs of the first block's A with any B are never formed.
    Page p;
    for (int i = 0; i < 150; ++i) p.chr("A", {uint16_t(i * 20), 100, uint16_t(i * 20 + 10), 120});
    for (int i = 0; i < 100; ++i) p.chr("B", {uint16_t(3100 + i * 8), 100, uint16_t(3100 + i * 8 + 5), 120});
    Keyword k("AB");
    ASSERT_EQ(p.estimate(k), 0u);
    EXPECT_EQ(k->label_count, 250);
    // The middle block holds A 100-149 and B 150-199, which gives 50 * 50 = 2500 pairs; the first
    // block has no B and the last no A.
    ASSERT_EQ(k->slot_count, 50 * 50);
    for (int32_t s = 0; s < k->slot_count; ++s) {
        EXPECT_GE(k->chars[0].slot_target[s], 100);
        EXPECT_LT(k->chars[1].slot_target[s], 150 + 50);
    }
}

TEST(Consistency, CliqueMemoryExhaustionIsReportedAsSuch) {
    Page p;
    p.text("請求書請求書", 100, 100);
    Keyword* k = nullptr;
    long refused_runs = 0, leak_at = -1;
    // A fresh keyword for each run keeps the labels and slots of a failed run out of the next.
    const long refused = colortest::memory_sweep([&] { k = new Keyword("請求書"); },
                                                 [&] {
                                                     const ocr_status s = p.estimate(*k);
                                                     // Refused memory comes out as 0x10001, not as
                                                     // ext_clique's own 0x3D03E9.
                                                     EXPECT_TRUE(s == 0u || s == 0x10001u) << std::hex << s;
                                                     refused_runs += s == 0x10001u;
                                                 },
                                                 [&] { delete k; }, &leak_at);
    EXPECT_GT(refused, 8) << "leak at " << leak_at;
    EXPECT_EQ(refused_runs, refused);
}

TEST(Consistency, NeighbourFilterKeepsEndsAndShortKeywords) {
    // "ABC" on one line and stray "B", "C" and "A" elsewhere.
    Page p;
    p.text("ABC", 100, 100);
    p.text("B", 100, 400);
    p.text("C", 100, 700);
    p.text("A", 100, 1000);
    std::vector<int32_t> prev(p.doc.get()->char_count), next(p.doc.get()->char_count);
    setneighbourchar(p.doc.get(), prev.data(), next.data(), 1);
    // The page's characters are A 0, B 1, C 2, then the strays B 3, C 4 and A 5; -1 means no
    // neighbour.
    EXPECT_EQ(prev[1], 0);
    EXPECT_EQ(next[1], 2);
    EXPECT_EQ(prev[3], -1);
    Keyword three("ABC"), two("BC");
    ASSERT_EQ(setlabelkeyword(p.doc.get(), &three.m, 1, 0), 0u);
    ASSERT_EQ(setlabelkeyword(p.doc.get(), &two.m, 1, 0), 0u);
    filterlabelneighbour(p.doc.get(), &three.m, 1, prev.data(), next.data(), p.areas.data());
    filterlabelneighbour(p.doc.get(), &two.m, 1, prev.data(), next.data(), p.areas.data());
    EXPECT_EQ(three->chars[0].label_count, 2);  // the first character keeps both
    EXPECT_EQ(three->chars[1].label_count, 1);  // the stray B goes
    EXPECT_EQ(three->chars[2].label_count, 2);  // the last character keeps both
    EXPECT_EQ(three->label_count, 5);
    // Both characters of a two-character keyword are ends, so its 2 + 2 labels all stay.
    EXPECT_EQ(two->label_count, 4);
}

// The checks on slots set by hand; boxes 5 wide whose sums differ by twice the pitch.
struct CheckPage : Page {
    int at(int x, int y = 100, uint32_t certainty = 100) { return chr("A", {uint16_t(x), uint16_t(y), uint16_t(x + 4), uint16_t(y + 20)}, 0, certainty); }
};

TEST(Checks, PitchRatio) {
    // The larger pitch is held against the smaller: 0, 10, 30 gives 20 / 10 = 2.0 and passes 2.1,
    // while 0, 10, 32 gives 2.2 and fails unless 3.0 is allowed. Beside a zero pitch, horizontal
    // text tolerates a pitch of 2 but not 3; vertical text refuses even 1.
    struct Case {
        std::vector<int> xs;
        double ratio;
        bool vertical;
        int live;
    } cases[] = {
        {{0, 10, 30}, 2.1, false, 1}, {{0, 10, 32}, 2.1, false, 0}, {{0, 10, 32}, 3.0, false, 1},
        {{0, 0, 2}, 2.1, false, 1},   {{0, 0, 3}, 2.1, false, 0},   {{0, 0, 1}, 2.1, true, 0},
        {{0, 10, 30}, 2.1, true, 1},
    };
    for (const Case& c : cases) {
        CheckPage p;
        std::vector<int> targets;
        for (int x : c.xs) targets.push_back(c.vertical ? p.chr("A", {100, uint16_t(x), 120, uint16_t(x + 4)}) : p.at(x));
        Keyword k("AAA");
        k.set_slots({targets});
        if (c.vertical) checkpitchtate(p.doc.get(), &k.m, 1, c.ratio);
        else checkpitchyoko(p.doc.get(), &k.m, 1, c.ratio);
        // A rejected slot stays in the table with its matched count set to 0.
        EXPECT_EQ(k->slot_matched[0] > 0, c.live == 1) << c.xs[1] << " " << c.xs[2] << " " << c.ratio;
    }
}

TEST(Checks, ForeignCharactersBetweenMatches) {
    CheckPage p;
    const int a = p.at(0), b = p.at(40), c = p.at(200);
    p.at(20);  // between a and b
    for (int i = 0; i < 5; ++i) p.at(60 + 25 * i);  // five between b and c
    Keyword adjacent("AAA"), skipped("AAAA");
    // Keyword characters 0 and 1 are adjacent, so even the single character at 20 between their
    // matches rejects the slot.
    adjacent.set_slots({{a, b, -1}});
    skipped.set_slots({{-1, b, -1, c}});
    checkinsertcharyoko(p.doc.get(), &adjacent.m, 1, 0, 0);
    checkinsertcharyoko(p.doc.get(), &skipped.m, 1, 0, 0);
    EXPECT_EQ(adjacent->slot_matched[0], 0);
    EXPECT_EQ(skipped->slot_matched[0], 0);  // five is more than 1 + 3
    CheckPage q;
    const int d = q.at(0), e = q.at(200);
    // Four characters stand between the matches, exactly the 1 skipped keyword character plus 3
    // that are allowed.
    for (int i = 0; i < 4; ++i) q.at(30 + 35 * i);
    Keyword four("AAA");
    four.set_slots({{d, -1, e}});
    checkinsertcharyoko(q.doc.get(), &four.m, 1, 0, 0);
    EXPECT_EQ(four->slot_matched[0], 2);
}

TEST(Checks, CountDuplicatesAndCompletion) {
    CheckPage p;
    const int a = p.at(0, 100, 50), b = p.at(24, 100, 50), c = p.at(48, 100, 50);
    for (int32_t permille : {0, 500, 1000}) {
        Keyword two("AA");
        two.set_slots({{a, -1}});
        // One match out of two is rejected even at permille 0, so the share is not the only
        // condition.
        checkmatchcount(&two.m, 1, 1, permille);
        EXPECT_EQ(two->slot_matched[0], 0) << permille;
    }
    // Identical boxes: the larger certainty sum stays, the earlier on equal sums.
    CheckPage q;
    const int x = q.at(0, 100, 10), y = q.at(24, 100, 10), x2 = q.at(0, 100, 90), y2 = q.at(24, 100, 90);
    Keyword dup("AA"), tie("AA");
    // The second pair lies on the same boxes with a certainty sum of 180 against 20, so dup keeps
    // slot 1.
    dup.set_slots({{x, y}, {x2, y2}});
    tie.set_slots({{x, y}, {x, y}});
    for (Keyword* k : {&dup, &tie}) {
        ASSERT_EQ(setkeywordarea(&k->m, 1, q.doc.get()), 0u);
        deleteduplicatearea(q.doc.get(), &k->m, 1);
    }
    EXPECT_EQ(dup.matched(), (std::vector<int>{0, 2}));
    EXPECT_EQ(tie.matched(), (std::vector<int>{2, 0}));
    // Completion: never for two characters or for a slot matching them all.
    Keyword full("AAA"), pair("AA");
    full.set_slots({{a, b, c}});
    pair.set_slots({{a, b}});
    std::vector<int32_t> areas(p.doc.get()->char_count, 0);
    for (Keyword* k : {&full, &pair}) {
        ASSERT_EQ(setkeywordarea(&k->m, 1, p.doc.get()), 0u);
        const ocr_rect before = k->m.slot_search_area[0];
        extendkeywordareayoko(&k->m, 1, p.doc.get(), areas.data());
        EXPECT_EQ(memcmp(&before, &k->m.slot_search_area[0], sizeof before), 0);
    }
    // A missing last character is found at the predicted place.
    Keyword open("AAA");
    // c is on the page but left out of the slot: a and b are 24 apart, which predicts the third
    // character at 48, and its box ends at 52.
    open.set_slots({{a, b, -1}});
    ASSERT_EQ(setkeywordarea(&open.m, 1, p.doc.get()), 0u);
    extendkeywordareayoko(&open.m, 1, p.doc.get(), areas.data());
    EXPECT_EQ(open->slot_search_area[0].right, 52);
}

// Multi-line: keyword "ABCD" as "AB" over "CD".
struct MultiPage : Page {
    // The first line covers 100 to 120; second_top and second_height place the other below it, and
    // swapped puts the keyword's second half on top.
    void lines(int second_top, int second_height, bool swapped = false) {
        text(swapped ? "CD" : "AB", 100, 100);
        text(swapped ? "AB" : "CD", 100, second_top, 0, second_height);
    }
    ocr_status estimate_multi(Keyword& k) {
        if (ocr_status s = setlabelkeyword(doc.get(), &k.m, 1, 0)) return s;
        return consistencyestimationmulti2(doc.get(), kDpi, &k.m, 1, areas.data(), 0, 1000);
    }
};

TEST(MultiLine, HalvesOnTwoLinesJoin) {
    MultiPage p;
    p.lines(130, 20);
    Keyword k("ABCD");
    ASSERT_EQ(p.estimate_multi(k), 0u);
    ASSERT_EQ(k->slot_count, 1);
    EXPECT_EQ(k.matched(), (std::vector<int>{4}));
    EXPECT_EQ(k->slot_parts[0], 2);
    EXPECT_EQ(k.slot(0), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MultiLine, TallSecondLineOrWrongOrderDoNotJoin) {
    for (bool swapped : {false, true}) {
        MultiPage p;
        if (swapped) p.lines(130, 20, true);
        else p.lines(130, 50);
        Keyword k("ABCD");
        ASSERT_EQ(p.estimate_multi(k), 0u);
        // The halves stay separate: each line yields its own slot of two characters and one part.
        EXPECT_EQ(k->best_size, 2) << swapped;
        ASSERT_EQ(k->slot_count, 2) << swapped;
        EXPECT_EQ(k->slot_parts[0], 1);
        EXPECT_EQ(k->slot_parts[1], 1);
    }
}

TEST(CellNumbers, NeighbouringAreasOfOneGroup) {
    // At 400 dpi, areas of one group share a cell number at a gap of 20 pixels and not at 21; a
    // gap of only 5 does not help across two groups.
    struct Case {
        int gap;
        bool same_group;
        bool shared;
    } cases[] = {{20, true, true}, {21, true, false}, {5, false, false}};
    for (const Case& c : cases) {
        DocumentBuilder doc(ocr_rect{0, 0, 1000, 1000});
        const int g1 = doc.add_block(0, 1, ocr_rect{0, 0, 1000, 500});
        const int a1 = doc.add_sub_area(g1, ocr_rect{100, 100, 200, 150});
        const int g2 = c.same_group ? g1 : doc.add_block(0, 1, ocr_rect{0, 0, 1000, 500});
        const int a2 = doc.add_sub_area(g2, ocr_rect{uint16_t(200 + c.gap), 100, 300, 150});
        const ocr_doc_area* nodes[8] = {};
        int32_t groups[8] = {};
        int32_t node = 0, group = 0;
        makeareatable(doc.area(0), nodes, groups, 8, &node, &group);
        // Entries are numbered from 1, so two areas fill nodes[1] and nodes[2], and the tables are
        // passed on with 3 entries.
        ASSERT_EQ(node, 2);
        EXPECT_EQ(nodes[1], doc.area(a1));
        EXPECT_EQ(nodes[2], doc.area(a2));
        const int32_t requested[3] = {0, 1, 2};
        int32_t cells[3] = {};
        ASSERT_EQ(setcellnoyoko(requested, 3, nodes, groups, 3, kDpi, cells), 0u);
        EXPECT_EQ(cells[1] == cells[2], c.shared) << c.gap;
        // Request 0 names neither area and gets cell number 0.
        EXPECT_EQ(cells[0], 0);
    }
}

}  // namespace
