// Photograph judgement, dots, abnormal areas, frames, the area tree and the area result,
// and the segmentation exports running on them.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "area_judge.h"
#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "segline.h"
#include "segment_doubles.h"
#include "segment_page.h"
#include "table_library.h"
#include "tablecore_fake.h"
#include "test_root.h"
#include "win32/module.h"

namespace {

using testsupport::bit_page;
using testsupport::segment_page_layout;

// Corners are inclusive, so box(50, 50, 450, 450) is 401 pixels wide. Values are cut to 16 bits;
// keep them between 0 and 65535.
ocr_cc_rect box(int x1, int y1, int x2, int y2, int label = 1) {
    ocr_cc_rect r{};
    r.label = uint16_t(label);
    r.x1 = uint16_t(x1);
    r.y1 = uint16_t(y1);
    r.x2 = uint16_t(x2);
    r.y2 = uint16_t(y2);
    return r;
}

// Owns the box arrays of the class lists. They come from the engine's allocator because the
// functions under test may replace them and the destructor frees whatever is there at the end.
// Copying is deleted, as two holders would free the same arrays.
struct lists_holder {
    ocr_area_class_lists l{};
    lists_holder() = default;
    lists_holder(const lists_holder&) = delete;
    ~lists_holder() {
        for (ocr_area_pair& p : l.pairs) ocr_mem_free(p.boxes, OCR_MEM_HERE);
    }
    // Replaces a slot's list, freeing the earlier one, so a slot can be filled again within a
    // test. Kind is stored apart from the slot number. One spare item keeps the allocation from
    // being of size zero when the list is empty.
    void set(int slot, int kind, std::vector<ocr_area_item> items) {
        ocr_area_pair& p = l.pairs[slot];
        ocr_mem_free(p.boxes, OCR_MEM_HERE);
        p.kind = int16_t(kind);
        p.count = uint16_t(items.size());
        p.boxes = static_cast<ocr_area_item*>(ocr_mem_calloc(items.size() + 1, sizeof(ocr_area_item), OCR_MEM_HERE));
        std::copy(items.begin(), items.end(), p.boxes);
    }
};

// ---- Photographs.
TEST(Photographs, OffsetsByModeAndResolution) {
    // In mode 0 both offsets go with the square of the resolution: half of 400 dpi gives 25000 / 4
    // = 6250 and 85681 / 4 = 21420, cut to an integer. Mode 7 expects the mode 0 values, while
    // modes 1 and 2 have their own.
    struct {
        int dpi, mode, runs, black;
    } cases[] = {{200, 0, 6250, 21420}, {400, 0, 25000, 85681}, {400, 7, 25000, 85681},
                 {300, 1, -5000, 80000}, {300, 2, 2300, 20000}};
    for (const auto& c : cases) {
        int runs = 0, black = 0;
        pad_judgephotograph_offsets(c.dpi, c.mode, &runs, &black);
        EXPECT_EQ(runs, c.runs) << c.dpi << " " << c.mode;
        EXPECT_EQ(black, c.black) << c.dpi << " " << c.mode;
    }
}

// Mode 1 takes every area it examines (its run offset is negative), so the size gate shows.
TEST(Photographs, AreasFromSixCharacterSizesOnAreExamined) {
    // Nothing is drawn on the page, so the answer hangs on size alone. A character size of 26
    // would ask for 156 pixels if it were kept; it is replaced by 20, and 120 is enough. 23 is
    // only 15 % above 20 and stays, which moves the gate to 6 x 23 = 138.
    bit_page page(400, 400);
    const ocr_cc_rect comp = box(0, 0, 5, 5);
    struct {
        int char_size, side;  // x2 - x1 = y2 - y1 = side
        bool photograph;
    } cases[] = {
        {20, 120, true}, {20, 119, false},  // 6 x 20
        {26, 120, true},                    // 30 % above 200 / 10: judged with 20
        {23, 120, false}, {23, 138, true},  // within 20 %: kept
    };
    for (const auto& c : cases) {
        lists_holder h;
        ocr_cc_rect area = box(10, 10, 10 + c.side, 10 + c.side);
        ASSERT_EQ(pad_judgephotograph_judge_mode(page.bits.data(), page.width, page.height, &comp, 1, &area, 1,
                                                 c.char_size, &h.l, 200, 1),
                  0);
        // The list is marked as kind 4 even when no area was taken.
        EXPECT_EQ(h.l.pairs[4].kind, 4);
        EXPECT_EQ(h.l.pairs[4].count, c.photograph ? 1 : 0) << c.char_size << " " << c.side;
    }
}

// The cover is a whole percentage, rounded down: 6400 / 160801 is 3.98 % and gives 3, 6800 /
// 160801 is 4.23 % and gives 4. At 4 the halftone is refused in modes 0 and 2, and mode 1 still
// takes it.
TEST(Photographs, CharacterCoverExcludesExceptInModeOne) {
    bit_page page(500, 500);
    page.dither(50, 50, 450, 450, 4);
    const ocr_cc_rect area0 = box(50, 50, 450, 450);
    for (int chars : {16, 17}) {  // 16 x 400 / 401² is 3 %, 17 x 400 / 401² is 4 %
        std::vector<ocr_cc_rect> comps;
        for (int k = 0; k < chars; ++k) comps.push_back(box(60 + (k % 8) * 45, 60 + (k / 8) * 45, 79 + (k % 8) * 45,
                                                            79 + (k / 8) * 45, k + 1));
        EXPECT_EQ(pad_getcharratio_char_cover_percent(comps.data(), int(comps.size()), area0), chars == 16 ? 3 : 4);
        for (int mode : {0, 1, 2}) {
            lists_holder h;
            // A fresh copy for each mode, because a judged area is collapsed in place and would be
            // too small for the next turn.
            ocr_cc_rect area = area0;
            ASSERT_EQ(pad_judgephotograph_judge_mode(page.bits.data(), page.width, page.height, comps.data(),
                                                     int(comps.size()), &area, 1, 20, &h.l, 200, mode),
                      0);
            const bool expected = chars == 16 || mode == 1;
            EXPECT_EQ(h.l.pairs[4].count, expected ? 1 : 0) << chars << " mode " << mode;
        }
    }
}

// Follows one area through both steps: judging moves it from the area array to list 4 and
// collapses the original to its corner, then appending copies list 4 behind the figures. The
// second area is 11 pixels wide, far below six characters of 20, and must come through unchanged.
TEST(Photographs, JudgedBoxCollapsesAndAppendsToFigures) {
    bit_page page(500, 500);
    page.dither(50, 50, 450, 450, 4);
    const ocr_cc_rect comp = box(0, 0, 3, 3);
    ocr_cc_rect areas[2] = {box(50, 50, 450, 450), box(460, 460, 470, 470)};
    lists_holder h;
    ASSERT_EQ(pad_judgephotograph_judge(page.bits.data(), page.width, page.height, &comp, 1, areas, 2, 20, &h.l, 200), 0);
    ASSERT_EQ(h.l.pairs[4].count, 1);
    const ocr_area_item p = h.l.pairs[4].boxes[0];
    EXPECT_EQ(p.x1, 50);
    EXPECT_EQ(p.x2, 450);
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(areas[0].x2, areas[0].x1);
    EXPECT_EQ(areas[0].y2, areas[0].y1);
    EXPECT_EQ(areas[1].x2, 470) << "not a photograph: untouched";
    // The collapsed area no longer passes the size gate. The count falls back to 0, which shows
    // that a call rewrites list 4 instead of adding to it; the saved item is put back below for
    // that reason.
    ASSERT_EQ(pad_judgephotograph_judge(page.bits.data(), page.width, page.height, &comp, 1, areas, 2, 20, &h.l, 200), 0);
    EXPECT_EQ(h.l.pairs[4].count, 0) << "nothing new the second time";

    h.set(4, 4, {p});
    h.set(2, 2, {{1, 2, 3, 4, 2, 9}});
    ASSERT_EQ(pad_judgephotograph_append_to_figures(&h.l), 0);
    ASSERT_EQ(h.l.pairs[2].count, 2);
    // The figure already there keeps its place and its sides value of 9; the photograph follows
    // with sides 0. List 4 itself is not emptied by the copy.
    EXPECT_EQ(h.l.pairs[2].boxes[0].sides, 9);
    EXPECT_EQ(h.l.pairs[2].boxes[1].x2, 450);
    EXPECT_EQ(h.l.pairs[2].boxes[1].sides, 0);
    EXPECT_EQ(h.l.pairs[4].count, 1);

    // A component whose right edge lies left of its left edge gets status 8, as does a null
    // bitmap.
    ocr_cc_rect bad = box(10, 10, 5, 20);
    EXPECT_EQ(pad_judgephotograph_judge(page.bits.data(), page.width, page.height, &bad, 1, areas, 2, 20, &h.l, 200), 8);
    EXPECT_EQ(pad_judgephotograph_judge(nullptr, page.width, page.height, &comp, 1, areas, 2, 20, &h.l, 200), 8);
}

TEST(CrowdedDots, NineDotsInTheSquareStayTenGo) {
    // Nine dots of 2 x 2 pixels stand in a 3 x 3 pattern from 100 to 109, and the tenth touches on
    // at 110. With nine, all 11 components stay; with ten, the whole cluster goes and the
    // character and the lone dot are left.
    for (int dots : {9, 10}) {
        std::vector<ocr_cc_rect> comps = {box(300, 300, 319, 319, 1)};  // a character, kept first
        for (int k = 0; k < 9; ++k) comps.push_back(box(100 + (k % 3) * 4, 100 + (k / 3) * 4, 101 + (k % 3) * 4,
                                                        101 + (k / 3) * 4, k + 2));
        if (dots == 10) comps.push_back(box(110, 110, 111, 111, 11));
        comps.push_back(box(500, 500, 501, 501, 20));  // a lone dot stays
        // The checks below read comps and not a, so they also hold the function to compacting the
        // caller's array in place. Label 20 at n - 1 shows that the order of the survivors is
        // kept.
        ocr_cc_rect* a = comps.data();
        uint16_t n = uint16_t(comps.size());
        ASSERT_EQ(pad_delabnomalyarea_remove_crowded_dots(&a, &n, 200, 20), 0);
        EXPECT_EQ(n, dots == 9 ? 11 : 2) << dots;
        EXPECT_EQ(comps[0].label, 1);
        EXPECT_EQ(comps[n - 1].label, 20);
    }
    uint16_t n = 1;
    ocr_cc_rect c = box(0, 0, 1, 1);
    ocr_cc_rect* a = &c;
    // A missing count and a character size of zero are both answered with status 8.
    EXPECT_EQ(pad_delabnomalyarea_remove_crowded_dots(&a, nullptr, 200, 20), 8);
    EXPECT_EQ(pad_delabnomalyarea_remove_crowded_dots(&a, &n, 200, 0), 8);
}

// The limit on tiny components grows with the area. Area 1 has 4000 pixels, so 3 x (4000 / 400) =
// 30, and 38 of the 40 tiny boxes lie inside its 200 columns: abnormal. Area 2 holds ten
// characters and none of the tiny boxes, and stays normal.
TEST(AbnormalAreas, ManyTinyComponentsAndFewCharacters) {
    const int c = 20;
    std::vector<ocr_cc_rect> tiny, chars;
    for (int k = 0; k < 40; ++k) tiny.push_back(box(10 + 5 * k, 12, 11 + 5 * k, 13));  // in area 0
    for (int k = 0; k < 3; ++k) chars.push_back(box(10 + 30 * k, 10, 29 + 30 * k, 29));
    for (int k = 0; k < 10; ++k) chars.push_back(box(10 + 30 * k, 110, 29 + 30 * k, 129));
    // Area 0: 400 x 40, 3 x (16000 / 400) = 120 > 40 tiny: not abnormal; area 1 is 200 x 20.
    ocr_cc_rect areas[3] = {box(0, 0, 399, 39), box(0, 0, 199, 19), box(0, 100, 399, 139)};
    // One slot for each area, since the answer is a list of area indexes and might name them all.
    uint32_t out[3] = {};
    int n = -1;
    ASSERT_EQ(pad_delabnomalyarea_find_abnormal_areas(tiny.data(), int(tiny.size()), chars.data(), int(chars.size()),
                                                      areas, 3, c, out, &n),
              0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], 1u);
}

// The first component is a bar 1000 wide and 20 high. With the limit at 10 it is too thick for a
// rule and counts as a big area beside the 300 x 300 one, so n is 2. With 0 it becomes a rule and
// one big area is left. The 10 x 10 component is in neither answer.
TEST(ColourAreaSplit, SeparatorHeightLimitsTheRuleThickness) {
    const int slot = engine_param_slot("SeparatorHeightMax");
    ASSERT_GE(slot, 0);
    for (const char* limit : {"", "0", "10"}) {
        engine_param_store(slot, limit);
        ocr_cc_rect comps[3] = {box(0, 0, 999, 19), box(0, 100, 299, 399), box(0, 500, 9, 509)};
        ocr_area_item* big = nullptr;
        ocr_area_pair rules{};
        const int n = area_discretion_color(comps, 100, 3, 20, 600, &big, &rules);
        const bool limited = strcmp(limit, "10") == 0;
        EXPECT_EQ(rules.count, limited ? 0 : 1) << limit;
        EXPECT_EQ(n, limited ? 2 : 1) << limit;
        if (!limited) {
            // Index 4 on the rule and index 1 on the big area: the second is the position in
            // comps, so collapsing the bar must not shift the entries after it.
            EXPECT_EQ(rules.boxes[0].index, 4);
            EXPECT_EQ(comps[0].x2, 0) << "a rule collapses to its corner";
            EXPECT_EQ(big[0].index, 1);
        }
        // Both arrays are allocated by the call and belong to the caller, so they are freed on
        // every turn.
        ocr_mem_free(big, OCR_MEM_HERE);
        ocr_mem_free(rules.boxes, OCR_MEM_HERE);
    }
    // The parameter is kept outside this test. Writing the slot again keeps the limit of 10 from
    // the last turn away from later calls.
    engine_param_store(slot, "");
    ocr_cc_rect one = box(0, 0, 50, 50);
    ocr_area_item* big = nullptr;
    ocr_area_pair rules{};
    EXPECT_EQ(area_discretion_color(&one, 70, 1, 20, 600, &big, &rules), 0) << "largest mean below 4 x d: empty";
    // big is still null after an empty answer, so there is nothing to free here.
    EXPECT_EQ(big, nullptr);
}

// ---- Frames.
std::vector<ocr_cc_rect> text_line(int x, int y, int n, int h, int label = 1) {
    std::vector<ocr_cc_rect> v;
    for (int k = 0; k < n; ++k) v.push_back(box(x + 28 * k, y, x + 28 * k + 19, y + h - 1, label + k));
    return v;
}

// rc starts at -1 so that a run that never happened cannot pass for status 0.
struct frame_run {
    int rc = -1;
    int figures = 0, frames = 0;
    uint16_t out_count = 0;
};
// Runs the frame judgement on a 4000 x 4000 page at 200 dpi and keeps only the counts, as the
// lists are freed on return. The candidate goes first in list 1, with any further ones behind it;
// figures and frames start empty. The output has room for exactly one record per component, which
// the function has to respect.
frame_run judge(std::vector<ocr_cc_rect> comps, ocr_area_item candidate, int limit = 30,
                std::vector<ocr_area_item> more = {}) {
    lists_holder h;
    more.insert(more.begin(), candidate);
    h.set(1, 1, more);
    h.set(2, 2, {});
    h.set(3, 3, {});
    std::vector<ocr_cc_rect> out(comps.size());
    frame_run r;
    r.rc = ry_frame_judge_frames(comps.data(), int(comps.size()), &h.l, out.data(), &r.out_count, 0, 200, 4000, 4000,
                                 limit);
    r.figures = h.l.pairs[2].count;
    r.frames = h.l.pairs[3].count;
    return r;
}

// The threshold is 3.75 times the resolution, 200 x 3.75 = 750, and stops growing at 1500, so 400
// and 600 dpi answer alike.
TEST(Frames, ThresholdFromTheResolution) {
    EXPECT_EQ(ry_frame_frame_threshold(400), 1500);
    EXPECT_EQ(ry_frame_frame_threshold(600), 1500);
    EXPECT_EQ(ry_frame_frame_threshold(300), 1125);
    EXPECT_EQ(ry_frame_frame_threshold(200), 750);
    EXPECT_EQ(ry_frame_frame_threshold(100), 375);
}

// Width and height are counted inclusively: the width is 1500 and the height is sum - 1500, so the
// two cases differ by one row. 3000 is four times the threshold of 750 at 200 dpi. A frame hands
// on the 15 characters inside it, a figure none.
TEST(Frames, SmallCandidateWithoutEdgeFlagsIsAFigureAtOnce) {
    const std::vector<ocr_cc_rect> line = text_line(100, 700, 15, 24);
    for (int sum : {2999, 3000}) {
        const ocr_area_item cand{0, 0, 1499, uint16_t(sum - 1500 - 1), 0, 0};
        frame_run r = judge(line, cand);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.frames, sum == 3000 ? 1 : 0) << sum;
        EXPECT_EQ(r.figures, sum == 3000 ? 0 : 1) << sum;
        EXPECT_EQ(r.out_count, sum == 3000 ? 15 : 0) << sum;
    }
}

// Both runs have the same candidate, sides 15 and character positions; only the character height
// changes. 24 pixels make a frame, 12 a figure.
TEST(Frames, LargeAreaIsAFrameOnlyWithAThickLine) {
    struct {
        int h;
        bool frame;
    } cases[] = {{24, true}, {12, false}};
    for (const auto& c : cases) {
        frame_run r = judge(text_line(100, 500, 15, c.h), {0, 0, 1000, 1000, 0, 15});
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.frames, c.frame ? 1 : 0) << c.h;
        EXPECT_EQ(r.figures, c.frame ? 0 : 1) << c.h;
    }
}

// Flags are 1 left, 2 right, 4 top and 8 bottom. In these cases a component that touches an edge
// counts as inside when the flag of the opposite edge is set, not when its own is. The flag
// forgives touching alone: starting one pixel outside, at 99, still fails.
TEST(Frames, EdgeFlagsDecideWhetherAComponentOnTheEdgeIsInside) {
    const ocr_area_item b{100, 100, 900, 900, 0, 0};
    struct {
        ocr_cc_rect c;
        int flags;
        bool inside;
    } cases[] = {
        {box(100, 200, 150, 250), 2, true},    // on the left edge, right flag only
        {box(100, 200, 150, 250), 1, false},   // left flag
        {box(100, 200, 150, 250), 0, false},   // no flag: strictly inside only
        {box(101, 200, 150, 250), 0, true},
        {box(99, 200, 150, 250), 2, false},    // starts outside
        {box(200, 100, 250, 150), 8, true},    // top edge, bottom flag
        {box(200, 100, 250, 150), 4, false},
        {box(200, 200, 900, 250), 1, true},    // right edge, left flag
        {box(200, 200, 900, 250), 2, false},
        {box(200, 200, 250, 900), 8, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ry_frame_inside(c.c, b, c.flags), c.inside) << c.c.x1 << "," << c.c.y1 << " flags " << c.flags;
}

// Builds nested boxes, each 10 pixels inside the one before, around a line of 15 characters.
// Thirty layers are peeled and the characters come out. With 31 the limit is used up before the
// text is reached, and a single record comes out instead. The candidate is one frame in both
// cases.
TEST(Frames, FrameInsideAFrameIsPeeledUpToTheLimit) {
    for (int depth : {30, 31}) {
        std::vector<ocr_cc_rect> comps;
        for (int k = 1; k <= depth; ++k) comps.push_back(box(10 * k, 10 * k, 2000 - 10 * k, 2000 - 10 * k, k));
        const std::vector<ocr_cc_rect> line = text_line(400, 1000, 15, 24, 100);
        comps.insert(comps.end(), line.begin(), line.end());
        frame_run r = judge(comps, {0, 0, 2000, 2000, 0, 0}, 30);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.frames, 1);
        EXPECT_EQ(r.out_count, depth == 30 ? 15 : 1) << "peeled " << depth;
    }
}

// Three nested candidates hold the same 15 characters. Written out for each frame they would make
// 45 records, but the buffer has 15, so writing must stop there while all three frames are still
// counted.
TEST(Frames, OutputStopsAtOneRecordPerInputComponent) {
    const std::vector<ocr_cc_rect> line = text_line(100, 500, 15, 24);
    frame_run r = judge(line, {0, 0, 1000, 1000, 0, 15}, 30, {{10, 10, 990, 990, 0, 15}, {20, 20, 980, 980, 0, 15}});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.frames, 3);
    EXPECT_EQ(r.out_count, 15);
}

// A horizontal line record without nodes: everything not set here is zero, so count is 0 and next
// and nodes are null until a test fills them.
ocr_line_record line_box(int x1, int y1, int x2, int y2) {
    ocr_line_record l{};
    l.direction = 1;
    l.x1 = int16_t(x1);
    l.y1 = int16_t(y1);
    l.x2 = int16_t(x2);
    l.y2 = int16_t(y2);
    return l;
}

// The answer does not run one way with the thickness. Against a line of 25, a second one of 30
// gives a frame, 400 does not, and 600 does again, so a single upper or lower limit cannot replace
// the test.
TEST(Frames, TwoThickLinesOfVeryDifferentThickness) {
    struct {
        int second;
        int frame;
    } cases[] = {{600, 1}, {400, 0}, {30, 1}};
    for (const auto& c : cases) {
        ocr_line_record lines[2] = {line_box(0, 0, 500, 25), line_box(0, 100, 500, 100 + c.second)};
        int answer = -1;
        ASSERT_EQ(ry_frame_few_lines_test(lines, 2, 1, &answer), 0);
        EXPECT_EQ(answer, c.frame) << c.second;
    }
}

TEST(Frames, SingleLineTestCountsANarrowerNextCharacterAsSimilar) {
    // Widths 30, 10, 30, 10 ...: the signed difference counts every narrowing pair.
    std::vector<ocr_char_node> nodes;
    // The widths alternate, so four of the seven neighbouring pairs narrow by 20 and three widen
    // by 20. Taken with its sign, -20 is below any positive limit and passes as similar. The
    // vector must outlive l, which points into it.
    for (int k = 0; k < 8; ++k)
        nodes.push_back({nullptr, nullptr, int16_t(40 * k), 0, int16_t(k % 2 ? 10 : 30), 24, 0, 0, 0, 0, 0});
    ocr_line_record l = line_box(0, 0, 320, 24);
    l.nodes = nodes.data();
    l.count = int16_t(nodes.size());
    EXPECT_EQ(ry_frame_single_line_test(l, 1), 1);
    // The line under test goes in the middle and is moved to y = 40, so that the three lie below
    // each other at 0, 40 and 80 with equal heights. The outer two have no nodes.
    ocr_line_record three[3] = {line_box(0, 0, 320, 24), l, line_box(0, 80, 320, 104)};
    three[1].y1 = 40;
    three[1].y2 = 64;
    int answer = -1;
    ASSERT_EQ(ry_frame_few_lines_test(three, 3, 1, &answer), 0);
    EXPECT_EQ(answer, 0) << "the few-lines test takes the absolute difference";
}

// ---- Area tree.
newryouiki_box wbox(int x1, int y1, int x2, int y2) {
    return {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), -1, 0x7FFF};
}

// A link is the index of the box below. Heights here are plain differences, 30 for the first box,
// so the gap must stay under 40. Two boxes side by side below the same line cancel the link
// instead of the nearer one winning. The widened range starts at 100 - 60 = 40 and leaves 40
// itself out, and a box 45 high is already too tall.
TEST(AreaTree, LinksToTheLineBelowUnlessAmbiguous) {
    struct {
        std::vector<newryouiki_box> boxes;
        std::vector<int> links;
    } cases[] = {
        {{wbox(0, 0, 1000, 30), wbox(0, 50, 480, 80)}, {1, -1}},
        {{wbox(0, 0, 1000, 30), wbox(0, 69, 480, 99)}, {1, -1}},    // gap 39 < 4 x 30 / 3
        {{wbox(0, 0, 1000, 30), wbox(0, 70, 480, 100)}, {-1, -1}},  // gap 40
        {{wbox(0, 0, 1000, 30), wbox(0, 50, 480, 80), wbox(520, 50, 1000, 80)}, {-1, -1, -1}},
        {{wbox(100, 0, 500, 30), wbox(41, 50, 300, 80)}, {1, -1}},  // within the range widened by 2 x 30
        {{wbox(100, 0, 500, 30), wbox(40, 50, 300, 80)}, {-1, -1}},
        {{wbox(0, 0, 1000, 30), wbox(0, 50, 480, 95)}, {-1, -1}},   // height 45: 1.5 times
    };
    for (auto& c : cases) {
        newryouiki_link_boxes(c.boxes.data(), int(c.boxes.size()));
        for (size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_EQ(c.boxes[i].link, c.links[i]) << "case of " << c.boxes.size() << " box " << i << " y1 "
                                                   << c.boxes[1].y1;
    }
}

TEST(AreaTree, TwelvePixelLinesAreLeftOut) {
    // The array and the nodes have to come from the engine's allocator: grouping gets the address
    // of the pointer and rewrites the array, and ryoiki_s_free_lines releases it afterwards.
    auto* lines = static_cast<ocr_line_record*>(ocr_mem_calloc(3, sizeof(ocr_line_record), OCR_MEM_HERE));
    lines[0] = line_box(0, 0, 12, 12);
    lines[1] = line_box(0, 100, 400, 130);
    lines[2] = line_box(500, 300, 512, 312);
    for (int i = 0; i < 3; ++i) {
        lines[i].next = i < 2 ? &lines[i + 1] : nullptr;
        lines[i].nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(1, sizeof(ocr_char_node), OCR_MEM_HERE));
        lines[i].count = 1;
    }
    int count = 3, groups = 0;
    // One size for each input line, enough for the case that every line is a group of its own.
    uint16_t sizes[3] = {};
    ASSERT_EQ(newryouiki_build_text_groups(&lines, &count, 1, sizes, &groups), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(sizes[0], 1);
    // The remaining line has moved to the front, and its next pointer no longer leads to a line
    // that was dropped.
    EXPECT_EQ(lines[0].y1, 100);
    EXPECT_EQ(lines[0].next, nullptr);
    ryoiki_s_free_lines(lines, count);

    lines = static_cast<ocr_line_record*>(ocr_mem_calloc(1, sizeof(ocr_line_record), OCR_MEM_HERE));
    lines[0] = line_box(0, 0, 12, 12);
    count = 1;
    // With nothing left to group the call answers 8 and sets the count to 0. The array still
    // belongs to the caller and is freed all the same.
    EXPECT_EQ(newryouiki_build_text_groups(&lines, &count, 1, sizes, &groups), 8);
    EXPECT_EQ(count, 0);
    ryoiki_s_free_lines(lines, count);
}

// Lines within a paragraph are 10 pixels apart, and the two paragraphs 170, since the first ends
// at 230 and the second starts at 400. Vertical lines are laid from the right edge leftwards, so
// the same distances apply in reading order and both directions must give two groups of six.
TEST(AreaTree, ParagraphsBecomeOneGroupEachAndVerticalTextTurnsBack) {
    for (int direction : {1, 2}) {
        std::vector<ocr_line_record> v;
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 6; ++k) {
                const int a = 40 * k + 400 * p;  // across the lines
                v.push_back(direction == 1 ? line_box(0, a, 800, a + 30) : line_box(2000 - a - 30, 0, 2000 - a, 800));
            }
        auto* lines = static_cast<ocr_line_record*>(ocr_mem_calloc(v.size(), sizeof(ocr_line_record), OCR_MEM_HERE));
        std::copy(v.begin(), v.end(), lines);
        for (size_t i = 0; i < v.size(); ++i) {
            lines[i].direction = int16_t(direction);
            lines[i].next = i + 1 < v.size() ? &lines[i + 1] : nullptr;
        }
        int count = int(v.size()), groups = 0;
        std::vector<uint16_t> sizes(v.size());
        ASSERT_EQ(newryouiki_build_text_groups(&lines, &count, direction, sizes.data(), &groups), 0);
        EXPECT_EQ(count, 12);
        ASSERT_EQ(groups, 2) << direction;
        EXPECT_EQ(sizes[0], 6);
        EXPECT_EQ(sizes[1], 6);
        // Vertical lines must come back in page coordinates: left below right, and the first line
        // read still ending at x = 2000. A rotation that was not undone would show here.
        for (int i = 0; i < count; ++i) EXPECT_LT(lines[i].x1, lines[i].x2);
        EXPECT_EQ(direction == 1 ? lines[0].y1 : lines[0].x2, direction == 1 ? 0 : 2000);
        ryoiki_s_free_lines(lines, count);
    }
}

TEST(AreaTree, PoolingTakesEveryBoxOnce) {
    // A group of five and a single box whose union holds the third box of the five.
    std::vector<newryouiki_box> b;
    for (int i = 0; i < 5; ++i) b.push_back(wbox(0, 40 * i, 100, 40 * i + 30));
    b.push_back(wbox(0, 75, 200, 115));
    // Two groups go in, but the array has six entries because pooling may split the boxes into as
    // many groups as there are boxes.
    uint16_t sizes[6] = {5, 1};
    int groups = 2;
    ASSERT_EQ(newryouiki_pool_small_groups(b.data(), 6, sizes, &groups), 0);
    int total = 0;
    for (int g = 0; g < groups; ++g) total += sizes[g];
    EXPECT_EQ(total, 6);
    // The box at 75 to 115 covers the one at 80 to 110, so these two are taken out of their old
    // places and put in front.
    EXPECT_EQ(b[0].y1, 80) << "the pooled chain comes first";
    EXPECT_EQ(b[1].y1, 75);
    std::set<int> tops;
    for (const auto& x : b) tops.insert(x.y1);
    // Six different top edges prove that no box was lost or copied twice while the array was
    // reordered; the sum of the sizes alone would not show it.
    EXPECT_EQ(tops.size(), 6u);

    // 3 + 2 leaves one of the six boxes without a group. The answer is 1 here, not the 8 that
    // other calls in these tests give for bad input.
    uint16_t wrong[2] = {3, 2};
    int two = 2;
    EXPECT_EQ(newryouiki_split_groups(b.data(), 6, wrong, &two), 1) << "sizes must add up";
}

// ---- Area result.
struct area_list {
    // Owns the records and the line boxes hanging on them. The destructor goes through l and not
    // through a saved pointer, because the call under test may replace records with a larger
    // array.
    ocr_area_list l{};
    explicit area_list(int capacity) {
        l.records = static_cast<ocr_area_record*>(ocr_mem_calloc(size_t(capacity), sizeof(ocr_area_record), OCR_MEM_HERE));
        l.capacity = int16_t(capacity);
    }
    ~area_list() {
        for (int i = 0; i < l.count; ++i) ocr_mem_free(l.records[i].line_boxes, OCR_MEM_HERE);
        ocr_mem_free(l.records, OCR_MEM_HERE);
    }
    // Boxes of the kind 0 records as {x1, y1, x2, y2}, in list order, so comparing the result
    // checks the order as well.
    std::vector<std::vector<int>> text() const {
        std::vector<std::vector<int>> v;
        for (int i = 0; i < l.count; ++i)
            if (l.records[i].kind == 0)
                v.push_back({l.records[i].x1, l.records[i].y1, l.records[i].x2, l.records[i].y2});
        return v;
    }
};

// The next pointers lead into the object's own vector. They are set once, so the vector must not
// grow afterwards, and a copy would still point into the original.
struct line_chain {
    std::vector<ocr_line_record> lines;
    explicit line_chain(std::vector<ocr_line_record> v) : lines(std::move(v)) {
        for (size_t i = 0; i < lines.size(); ++i) lines[i].next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
    }
};

// Each number in groups says how many consecutive lines of the chain form a group, so they should
// add up to the chain's length. The split points into the by-value vector, which lives until the
// call returns. An empty chain is passed as null.
int simple(area_list& a, line_chain& c, std::vector<uint16_t> groups, lists_holder& h) {
    ocr_block_split split{0, uint16_t(groups.size()), groups.data(), 0};
    return ryouiki_res_make_area_list_simple(&a.l, c.lines.empty() ? nullptr : c.lines.data(), &split, &h.l, 1,
                                             nullptr, nullptr, 0);
}

using boxes = std::vector<std::vector<int>>;

// The figure fills rows 75 to 115, between the second line, which ends at 70, and the third, which
// starts at 120. The group of four is therefore cut into two areas of two lines, and the figure
// comes between them in the list.
TEST(AreaResult, LineGroupRunningPastAFigureIsCut) {
    line_chain c({line_box(0, 0, 200, 30), line_box(0, 40, 200, 70), line_box(0, 120, 200, 150),
                  line_box(0, 160, 200, 190)});
    lists_holder h;
    h.set(2, 2, {{100, 75, 400, 115, 2, 0}});
    area_list a(8);
    ASSERT_EQ(simple(a, c, {4}, h), 0);
    EXPECT_EQ(a.text(), (boxes{{0, 0, 200, 70}, {0, 120, 200, 190}}));
    ASSERT_EQ(a.l.count, 3);
    EXPECT_EQ(a.l.records[1].kind, 2) << "sorted by top edge";
    EXPECT_EQ(a.l.records[0].attribute_a, 0);
    EXPECT_EQ(a.l.records[0].attribute_b, 15);
}

// The first two lines lie in the frame and join into an area ending at 170; the third, at 1100, is
// below the frame and gets its own although all three are one group. The frame's sides value, 5,
// arrives as attribute_b.
TEST(AreaResult, LinesInsideAFrameGrowAnAreaInsideIt) {
    line_chain c({line_box(100, 100, 500, 130), line_box(100, 140, 500, 170), line_box(100, 1100, 500, 1130)});
    lists_holder h;
    h.set(3, 3, {{0, 0, 1000, 1000, 3, 5}});
    area_list a(8);
    ASSERT_EQ(simple(a, c, {3}, h), 0);
    EXPECT_EQ(a.text(), (boxes{{100, 100, 500, 170}, {100, 1100, 500, 1130}}));
    EXPECT_EQ(a.l.records[0].kind, 3);
    EXPECT_EQ(a.l.records[0].attribute_b, 5);
}

// The second line and the third overlap and join to {0, 40, 600, 80}, while the first stays apart.
// The figure at 2000 is nowhere near the text, yet its mere presence turns merging off and leaves
// three areas.
TEST(AreaResult, OverlappingTextAreasMergeOnlyWithoutFiguresFramesAndRules) {
    for (bool figure : {false, true}) {
        line_chain c({line_box(0, 0, 300, 30), line_box(0, 40, 300, 70), line_box(200, 50, 600, 80)});
        lists_holder h;
        if (figure) h.set(2, 2, {{2000, 2000, 2100, 2100, 2, 0}});
        area_list a(8);
        ASSERT_EQ(simple(a, c, {2, 1}, h), 0);
        EXPECT_EQ(a.text().size(), figure ? 3u : 2u);
        if (!figure) {
            EXPECT_EQ(a.text(), (boxes{{0, 0, 300, 30}, {0, 40, 600, 80}}));
        }
    }
}

// Both columns are 70 high. Raised by 60, the right one covers 40 to 110 and still overlaps the
// left, which starts at 100, so the left is read first. Raised by 100, it ends at 70, above the
// left one's start, and goes first.
TEST(AreaResult, RightColumnStartingHigherIsReadAfterTheLeft) {
    for (int rise : {60, 100}) {
        line_chain c({line_box(0, 100, 200, 130), line_box(0, 140, 200, 170), line_box(300, 100 - rise, 500, 130 - rise),
                      line_box(300, 140 - rise, 500, 170 - rise)});
        lists_holder h;
        area_list a(8);
        ASSERT_EQ(simple(a, c, {2, 2}, h), 0);
        ASSERT_EQ(a.text().size(), 2u);
        EXPECT_EQ(a.text()[0][0], rise == 60 ? 0 : 300) << rise;
    }
}

// Lists 2 and 0 hold the same box. One record of it is left, the one of kind 2, and the second
// record is the text line at 500.
TEST(AreaResult, IdenticalBoxesOfDifferentKindsKeepTheFirst) {
    line_chain c({line_box(500, 500, 700, 530)});
    lists_holder h;
    h.set(2, 2, {{10, 10, 50, 50, 2, 0}});
    h.set(0, 0, {{10, 10, 50, 50, 0, 0}});
    area_list a(8);
    ASSERT_EQ(simple(a, c, {1}, h), 0);
    ASSERT_EQ(a.l.count, 2);
    EXPECT_EQ(a.l.records[0].kind, 2);
    EXPECT_EQ(a.l.records[1].kind, 0);
}

// Three figures meet a list with room for one. The records must be moved to a larger array and the
// capacity updated with them, or the third record would lie past the end.
TEST(AreaResult, SimplePathGrowsPastTheCapacity) {
    line_chain c({});
    lists_holder h;
    h.set(2, 2, {{0, 0, 5, 5, 2, 0}, {10, 0, 15, 5, 2, 0}, {20, 0, 25, 5, 2, 0}});
    area_list a(1);
    ASSERT_EQ(simple(a, c, {}, h), 0);
    EXPECT_EQ(a.l.count, 3);
    EXPECT_GE(a.l.capacity, 3);
    EXPECT_EQ(a.l.records[2].x1, 20);
}

// The expected order is figures, rules, frames, then text, not an order by position: all objects
// share the same box edges in x. 255 stands where a kind has no value for an attribute.
TEST(AreaResult, FullPathKindsAttributesAndLineBoxes) {
    std::vector<ocr_layout_object> o(8);
    for (auto& x : o) {
        x = ocr_layout_object{};
        x.x1 = 1;
        x.x2 = 9;
    }
    o[0].kind = OCR_KIND_FIGURE;
    o[1].kind = OCR_KIND_HRULE;
    o[2].kind = OCR_KIND_VRULE;
    o[3].kind = uint16_t(OCR_KIND_FRAMED | OCR_SIDE_LEFT | OCR_SIDE_BOTTOM);
    o[4].kind = OCR_KIND_NON_TEXT_BLOCK;
    o[5].kind = OCR_KIND_TEXT_BLOCK;
    o[5].direction = OCR_DIR_VERTICAL;
    o[6].kind = OCR_KIND_LINE;
    o[6].direction = OCR_DIR_VERTICAL;
    o[6].y2 = 77;
    o[7].kind = OCR_KIND_LINE;
    // The lists hold pointers into o, so o must keep its size from here on.
    ocr_layout_object* children[2] = {&o[6], &o[7]};
    o[5].children = {2, children};
    ocr_layout_object* fig[1] = {&o[0]};
    ocr_layout_object* rul[2] = {&o[1], &o[2]};
    ocr_layout_object* frm[1] = {&o[3]};
    ocr_layout_object* txt[2] = {&o[4], &o[5]};
    ocr_object_list figures{1, fig}, rules{2, rul}, frames{1, frm}, text{2, txt}, none{0, nullptr};
    area_list a(6);
    ASSERT_EQ(ryouiki_res_make_area_list(&a.l, &text, &figures, &none, &rules, &frames, &none, 1), 0);
    ASSERT_EQ(a.l.count, 6);
    const int kinds[6] = {2, 4, 5, 3, 6, 0};
    const int attrA[6] = {255, 255, 255, 255, 0, 1};
    // The frame's 9 is the left flag 1 plus the bottom flag 8, while rules get 15. For the two
    // text records attribute_a is the direction, 0 horizontal and 1 vertical.
    const int attrB[6] = {255, 15, 15, 9, 255, 255};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a.l.records[i].kind, kinds[i]) << i;
        EXPECT_EQ(a.l.records[i].attribute_a, attrA[i]) << i;
        EXPECT_EQ(a.l.records[i].attribute_b, attrB[i]) << i;
    }
    ASSERT_EQ(a.l.records[5].line_box_count, 2);
    EXPECT_EQ(a.l.records[5].line_boxes[0].y2, 77);
    EXPECT_EQ(a.l.records[5].line_boxes[0].vertical, 1);
    EXPECT_EQ(a.l.records[5].line_boxes[1].vertical, 0);
    EXPECT_EQ(a.l.records[4].line_box_count, 0);

    // Six empty lists are no error: the call succeeds with no records.
    area_list b(2);
    EXPECT_EQ(ryouiki_res_make_area_list(&b.l, &none, &none, &none, &none, &none, &none, 1), 0);
    EXPECT_EQ(b.l.count, 0);
}

// ---- The exports on the real steps.
ocr_image_args args_of(const bit_page& p, int dpi = 300) {
    return {OCR_IMAGE_WORD(dpi, p.stride), uint16_t(p.height), p.bits.data(), OCR_POINT(0, 0),
            OCR_POINT(p.width - 1, p.height - 1), nullptr, 0};
}
// Room is made from the count the segmentation reported, then cut to the count the fetch wrote
// back. Only areas are asked for; the other lists are passed as null with length 0.
std::vector<ocr_result_area> fetch(const ocr_text_info& info) {
    std::vector<ocr_result_area> areas(info.area_count);
    ocr_result r{areas.data(), uint32_t(areas.size()), nullptr, 0, nullptr, 0, nullptr, 0};
    EXPECT_EQ(zuvo_ocr_result(&r), 0u);
    areas.resize(r.area_count);
    return areas;
}

// A table library that finds no table: the scripted one, reset.
void install_without_table_bridge() {
    // Loaded once and kept for the whole run, because the engine holds the handle after this
    // function returns. The reset on each call clears what an earlier test may have set in the
    // library.
    static HMODULE fake = LoadLibraryA(testsupport::from_program_folder(FAKE_TABLECORE_FILE).c_str());
    ASSERT_NE(fake, nullptr);
    auto reset = reinterpret_cast<fake_table_reset_fn>(reinterpret_cast<void*>(GetProcAddress(fake, "fake_table_reset")));
    ASSERT_NE(reset, nullptr);
    reset();
    globaldata_set_table_module(fake);
}

// Modes 4 and 5 must agree. The drawn table falls back to a figure, which is why two are counted
// beside the one drawn as such. No text area may start left of the paragraph.
TEST(RealSegmentation, ModeFourWithoutTableBridgeGivesTextFiguresAndRule) {
    install_without_table_bridge();
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    ocr_image_args a = args_of(p);
    for (uint32_t mode : {4u, 5u}) {
        ocr_text_info info{};
        ocr_status st = zuvo_ocr_segment(a, mode, &info);
        ASSERT_EQ(st, 0u) << std::hex << st;
        std::set<int> kinds;
        int figures = 0;
        for (const ocr_result_area& r : fetch(info)) {
            kinds.insert(r.kind);
            figures += r.kind == 2;
            if (r.kind == 0) {
                EXPECT_GE(r.box.left, l.para_x);
            }
        }
        EXPECT_EQ(kinds, (std::set<int>{0, 2, 4}));
        EXPECT_EQ(figures, 2) << "no table without the bridge: the table is a figure";
    }
}

TEST(RealSegmentation, SimpleModesGroupTheLinesIntoTextAreas) {
    // Declared ahead of the segmentation so that its count covers both modes; the check after the
    // loop then shows that no block of the table library is still held.
    counted_table_library library;
    ASSERT_TRUE(library.loaded());
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    ocr_image_args a = args_of(p);
    for (uint32_t mode : {0u, 2u}) {
        ocr_text_info info{};
        ocr_status st = zuvo_ocr_segment(a, mode, &info);
        ASSERT_EQ(st, 0u) << std::hex << st;
        bool paragraph = false, figure = false, rule = false;
        for (const ocr_result_area& r : fetch(info)) {
            // Each area is matched by two of its edges, and the flags collect over the whole list,
            // so further areas and their order do not matter.
            paragraph |= r.kind == 0 && r.box.left == l.para_x && r.box.top == l.para_y;
            figure |= r.kind == 2 && r.box.left == l.figure_x1 && r.box.bottom == l.figure_y2;
            rule |= r.kind == 4 && r.box.left == l.rule_x1 && r.box.bottom == l.rule_y2;
            if (r.kind == 0) {
                EXPECT_EQ(r.attributes[0], 0) << "horizontal";
            }
        }
        EXPECT_TRUE(paragraph) << mode;
        EXPECT_TRUE(figure) << mode;
        EXPECT_TRUE(rule) << mode;
    }
    EXPECT_EQ(library.live_blocks(), 0);
}

// Same page as in the test without a bridge, but here the table is found as kind 1, and figures,
// rule and text must still appear beside it.
TEST(RealSegmentation, ModeFourWithTheTableLibraryFindsTheDrawnTable) {
    segdouble::bind_table_library();
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_segment(a, 4, &info), 0u);
    std::set<int> kinds;
    bool table = false;
    for (const ocr_result_area& r : fetch(info)) {
        kinds.insert(r.kind);
        table |= r.kind == 1 && r.box.left == l.table_x1 && r.box.bottom == l.table_y2;
    }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 4}));
    EXPECT_TRUE(table);
}

// The built-in bridge on the delivered table library: the drawn table is found, and every
// block the library made for it has gone back when the segmentation ends.
TEST(RealSegmentation, ModeFourWithTheRealTableBridgeFindsTheTable) {
    segment_page_layout l;
    bit_page p = testsupport::segment_test_page(l);
    counted_table_library library;
    ASSERT_TRUE(library.loaded());
    ocr_image_args a = args_of(p);
    ocr_text_info info{};
    ASSERT_EQ(zuvo_ocr_segment(a, 4, &info), 0u);
    bool found = false;
    for (const ocr_result_area& r : fetch(info))
        found |= r.kind == 1 && r.box.left == l.table_x1 && r.box.top == l.table_y1 && r.box.bottom == l.table_y2;
    EXPECT_TRUE(found);
    // Without this check a run that never reached the library would also end with no live blocks
    // and pass.
    EXPECT_GT(library.allocations(), 0);
    EXPECT_EQ(library.live_blocks(), 0);
}

// A patch of 800 x 800 is dithered and a short paragraph set above it. The sampling takes 12 rows
// and 86 columns well inside the patch, and all 1032 samples must be black, which a halftone left
// as it was would not give. A point outside the patch must stay white.
TEST(RealSegmentation, HalftoneIsPaintedAsAPhotograph) {
    bit_page p(1200, 1200);
    p.dither(200, 200, 999, 999, 4);
    p.paragraph(40, 40, 2, 10);
    ASSERT_EQ(pad_drawblack_paint_photo_areas(p.bits.data(), p.width, p.height, 300), 0);
    int black = 0;
    for (int y = 300; y < 900; y += 50)
        for (int x = 300; x < 900; x += 7) black += p.black(x, y);
    EXPECT_EQ(black, 12 * 86) << "the patch is painted solid";
    EXPECT_FALSE(p.black(1100, 1100));
}

}  // namespace
