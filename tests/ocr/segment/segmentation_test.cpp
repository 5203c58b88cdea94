// Area discrimination, the segmentation drivers, line splitting, photograph painting and the
// label-count estimate.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <vector>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "segment_areas.h"
#include "segment_doubles.h"
#include "segment_page.h"
#include "table_library.h"

namespace {

// Turns rows of x1, y1, x2, y2 into component boxes labelled from 1 in list order. Corners are
// inclusive, so 0 to 39 is 40 pixels wide, and values must fit 16 bits.
std::vector<ocr_cc_rect> boxes_of(const std::vector<std::vector<int>>& b) {
    std::vector<ocr_cc_rect> out;
    for (size_t i = 0; i < b.size(); ++i)
        out.push_back({uint16_t(i + 1), uint16_t(b[i][0]), uint16_t(b[i][1]), uint16_t(b[i][2]), uint16_t(b[i][3]), 0, 0});
    return out;
}

// ---- Area discrimination.
TEST(AreaDiscretion, LargeAreasFromTheMeanSizeAtThreeHundredDpi) {
    // With 300 as the largest size, the boxes of mean size 240 and 300 are reported and the one of
    // 239 is not, which pins the limit at 300 dpi to a single pixel. With 230 the same boxes give
    // nothing, so the caller's largest size decides before the boxes do.
    struct Case {
        int largest;
        std::vector<int> expected;  // indices of the large areas
    } cases[] = {{300, {1, 2}}, {230, {}}};
    for (const Case& c : cases) {
        // Mean sizes 40, 240, 300 and 239.
        std::vector<ocr_cc_rect> boxes = boxes_of({{0, 0, 39, 39}, {100, 0, 339, 239}, {400, 0, 699, 299},
                                                   {0, 400, 238, 638}});
        ocr_area_box* large = nullptr;
        ocr_rule_list rules{};
        int n = area_discretion(boxes.data(), c.largest, int(boxes.size()), 40, 600, &large, &rules,
                                OCR_IMAGE_WORD(300, 0));
        ASSERT_EQ(n, int(c.expected.size())) << c.largest;
        for (int i = 0; i < n; ++i) EXPECT_EQ(large[i].index, c.expected[size_t(i)]);
        EXPECT_EQ(rules.count, 0);
        ocr_mem_free(large, OCR_MEM_HERE);
    }
}

// The first box is 2000 by 20 and the third 20 by 2000, so each has a mean size of 1010, the value
// passed as the largest. Their shape makes them rules, orientation 4 for the flat one and 5 for
// the upright one, while the 40 by 40 box between them adds none.
TEST(AreaDiscretion, FlatLongBoxIsARuleCollapsedToItsCorner) {
    std::vector<ocr_cc_rect> boxes = boxes_of({{100, 500, 2099, 519}, {0, 0, 39, 39}, {300, 300, 319, 2299}});
    ocr_area_box* large = nullptr;
    ocr_rule_list rules{};
    area_discretion(boxes.data(), 1010, int(boxes.size()), 40, 600, &large, &rules, OCR_IMAGE_WORD(300, 0));
    ASSERT_EQ(rules.count, 2);
    EXPECT_EQ(rules.rules[0].orientation, 4);
    EXPECT_EQ(rules.rules[0].x2, 2099);
    EXPECT_EQ(rules.rules[1].orientation, 5);
    // The caller's array is changed in place: the corner at 2099, 519 moves to 100, 500, while the
    // rule list keeps the full extent.
    EXPECT_EQ(boxes[0].x2, 100);
    EXPECT_EQ(boxes[0].y2, 500);
    ocr_mem_free(rules.rules, OCR_MEM_HERE);
    ocr_mem_free(large, OCR_MEM_HERE);
}

TEST(AreaDiscrimination, SideFlagsOfBorderLines) {
    testsupport::bit_page p(256, 200);
    p.paragraph(40, 40, 3, 5);
    // Starts at a value other than success, so the zero checked below must have been written by a
    // call.
    int error = -1;
    // The text inside the box must not count as a border, so no side is flagged before the frame
    // is drawn.
    EXPECT_EQ(ryoiki_s_rect_side_flags(p.bits.data(), p.width, 10, 10, 220, 180, &error), 0);
    p.frame(10, 10, 220, 180, 2);
    EXPECT_EQ(ryoiki_s_rect_side_flags(p.bits.data(), p.width, 10, 10, 220, 180, &error), 15);
    EXPECT_EQ(error, 0);
    // A box that starts before the page's first column or row is refused, not read before it.
    EXPECT_EQ(ryoiki_s_rect_side_flags(p.bits.data(), p.width, -16, 10, 220, 180, &error), 0);
    EXPECT_EQ(ryoiki_s_rect_side_flags(p.bits.data(), p.width, 10, -2, 220, 180, &error), 0);
    testsupport::bit_page q(256, 200);
    q.fill(10, 10, 220, 11);  // top only
    q.paragraph(40, 40, 3, 5);
    // The top side is the bit of value 4; the other three sides share the remaining bits of 15.
    EXPECT_EQ(ryoiki_s_rect_side_flags(q.bits.data(), q.width, 10, 10, 220, 180, &error), 4);
}

// Both variants find the drawn table with the table library and leave the area lock free
// (the table call runs beside other threads' calls).
TEST(AreaDiscrimination, BothVariantsFindTheDrawnTableAndLeaveTheAreaLockFree) {
    segdouble::bind_table_library();
    testsupport::bit_page p(512, 512);
    p.table(20, 20, 400, 400, 3, 3);
    // The large area and the component box describe the same rectangle, and the area's index of
    // zero ties it to boxes[0], which is the entry the call blanks when it accepts the table.
    ocr_area_box large[1] = {{20, 20, 400, 400, 0, 0}};
    ocr_cc_rect boxes[1] = {{1, 20, 20, 400, 400, 0, 0}};
    for (bool locked : {false, true}) {
        ocr_area_lists lists{};
        int error = -1;
        int n = locked ? ryoiki_s_classify_large_areas_locked(large, 1, p.bits.data(), p.width, &lists, &error, boxes,
                                                              p.height, OCR_IMAGE_WORD(300, 64), 1)
                       : ryoiki_s_classify_large_areas(large, 1, p.bits.data(), p.width, &lists, &error, boxes,
                                                       p.height, OCR_IMAGE_WORD(300, 64));
        EXPECT_EQ(n, 1) << locked;
        EXPECT_EQ(error, 0);
        ASSERT_EQ(lists.pairs[0].count, 1);
        EXPECT_EQ(lists.pairs[0].boxes[0].sides, 15);
        EXPECT_EQ(boxes[0].x2, 0) << "the source box leaves the text boxes";
        // The lists own one array per pair, so the loop goes through all pairs and not just the
        // first, where the table landed.
        for (ocr_area_pair& q : lists.pairs) ocr_mem_free(q.boxes, OCR_MEM_HERE);
        // The call has just blanked this box, so it is restored before the second variant gets the
        // same input.
        boxes[0] = {1, 20, 20, 400, 400, 0, 0};
        // Busy only while someone holds it (a lock the engine has not made yet answers otherwise).
        const int held = pthread_mutex_trylock(&ocr_globals.area_lock);
        EXPECT_NE(held, EBUSY) << "the area lock is free " << locked;
        // Zero means this check took the lock itself. Without the unlock the next pass would find
        // it busy and blame the engine.
        if (held == 0) pthread_mutex_unlock(&ocr_globals.area_lock);
    }
}

// The area's box against the frame of the table drawn in it, narrower at both sides.
TEST(AreaDiscrimination, LockedVariantMatchesFrameCornersWithinTheTolerance) {
    segdouble::bind_table_library();
    ocr_area_box large[1] = {{40, 40, 1039, 540, 0, 0}};
    ocr_cc_rect boxes[1] = {{1, 40, 40, 1039, 540, 0, 0}};
    for (int offset : {10, 70}) {
        testsupport::bit_page p(1100, 600);
        // Top and bottom agree with the area in both passes; only the sides move in. Offset 10
        // draws the frame from 50 to 1029, and offset 70 from 110 to 969, against an area from 40
        // to 1039.
        p.table(40 + offset, 40, 1039 - offset, 540, 3, 3);
        ocr_area_lists lists{};
        int error = 0;
        int n = ryoiki_s_classify_large_areas_locked(large, 1, p.bits.data(), p.width, &lists, &error, boxes, p.height,
                                                     OCR_IMAGE_WORD(300, 0), 1);
        // The accepted difference at 300 dpi therefore lies somewhere from 10 up to, but not
        // including, 70 pixels for this area.
        EXPECT_EQ(n, offset == 10 ? 1 : 0) << offset;
        for (ocr_area_pair& q : lists.pairs) ocr_mem_free(q.boxes, OCR_MEM_HERE);
    }
}

// ---- Document segmentation.
TEST(DocumentSegmentation, OnlyTinyComponentsGiveNothing) {
    segdouble::bind_table_library();
    // No side is longer than 3 pixels: two boxes are 3 by 3 and the last is 1 by 3.
    std::vector<ocr_cc_rect> dots = boxes_of({{0, 0, 2, 2}, {10, 10, 12, 12}, {20, 0, 20, 2}});
    testsupport::bit_page p(64, 64);
    ocr_area_result r{};
    uint16_t size = 0;
    // Status 8 reports that nothing was left to segment. Both drivers must give it without
    // attaching records to the result, which is why the test has nothing to release.
    EXPECT_EQ(doc_segment_segment_document(p.bits.data(), 64, 64, 2, &r, dots.data(), 3, OCR_IMAGE_WORD(300, 8), &size), 8);
    EXPECT_EQ(doc_segmant_s_segment_document(p.bits.data(), 64, 64, 0, &r, dots.data(), 3, OCR_IMAGE_WORD(300, 8), &size), 8);
    EXPECT_EQ(r.records, nullptr);
}

// Without a large area the frame step finds no frame and the glyphs are one text area.
TEST(DocumentSegmentation, FrameStepFindingNothingOnTheFirstPassLeavesTheText) {
    testsupport::bit_page p = testsupport::segment_test_page();
    // Two glyph boxes of 20 by 24 with 8 blank columns between them, close enough to be joined.
    std::vector<ocr_cc_rect> comps = boxes_of({{40, 60, 59, 83}, {68, 60, 87, 83}});
    ocr_area_result r{};
    uint16_t size = 0;
    EXPECT_EQ(doc_segment_segment_document(p.bits.data(), p.width, p.height, 2, &r, comps.data(), 2,
                                           OCR_IMAGE_WORD(300, 75), &size), 0);
    ASSERT_EQ(r.count, 1);
    // The one record is of kind 0, and its rectangle is exactly the union of both boxes: columns
    // 40 to 87 and rows 60 to 83.
    EXPECT_EQ((std::vector<int>{r.records[0].kind, r.records[0].x1, r.records[0].y1, r.records[0].x2,
                                r.records[0].y2}),
              (std::vector<int>{0, 40, 60, 87, 83}));
    doc_segment_free_area_result(&r);
}

// Too many components are thinned by whole size classes, smallest first, until the count fits the
// limit of 5000. With 800 of side 3 and 400 of side 4, dropping side 3 leaves 5200, still too
// many, so side 4 goes too and 4800 remain. With 1500 of side 3, one cut leaves 4500. The result
// may therefore fall below the limit, but a class is not split to fill it.
TEST(DocumentSegmentation, LayoutSelectionCutsAtTheSideThatLeavesTheLimit) {
    struct Case {
        int small, four, expected;
    } cases[] = {{800, 400, 4800}, {1500, 0, 4500}};
    for (const Case& c : cases) {
        std::vector<ocr_cc_rect> comps;
        for (int i = 0; i < 6000; ++i) {
            int side = i < c.small ? 3 : i < c.small + c.four ? 4 : 8;
            // One is taken off because corners are inclusive: side 3 becomes 0 to 2.
            comps.push_back({uint16_t(i + 1), 0, 0, uint16_t(side - 1), uint16_t(side - 1), 0, 0});
        }
        ocr_cc_rect* kept = nullptr;
        int n = 0;
        ASSERT_EQ(doc_segment_select_components(comps.data(), 6000, 3, 5000, &kept, &n), 0);
        EXPECT_EQ(n, c.expected) << c.small;
        // The selection is a separate engine allocation that the caller releases; the components
        // passed in stay with the test.
        ocr_mem_free(kept, OCR_MEM_HERE);
    }
}

// A framed box of text: the frame step finds it framed and its inside is segmented again
// (the labelling of that pass is the table library's).
TEST(DocumentSegmentation, FramedBoxComesBackWithTheTextSegmentedInside) {
    table_library tables;
    // The second pass inside the frame needs the library's labelling, so a failed load stops the
    // test here instead of showing up as wrong areas.
    ASSERT_TRUE(tables.loaded());
    testsupport::bit_page p(600, 800);
    p.frame(60, 100, 539, 399, 3);
    p.paragraph(100, 140, 3, 12);
    // The frame is the first component, followed by 36 glyph boxes of 20 by 24 at a pitch of 28 by
    // 40. The last glyph ends at 100 + 28 * 11 + 19 = 427 and 163 + 80 = 243, which is the text
    // area the first driver must return. The second driver's area reaches 2 columns and 3 rows
    // further.
    std::vector<std::vector<int>> b = {{60, 100, 539, 399}};
    for (int line = 0; line < 3; ++line)
        for (int i = 0; i < 12; ++i) b.push_back({100 + 28 * i, 140 + 40 * line, 119 + 28 * i, 163 + 40 * line});
    std::vector<ocr_cc_rect> comps = boxes_of(b);
    // The layout driver keeps a framed box whose contents it does not judge text as a figure.
    const std::vector<std::vector<int>> expected[3] = {
        {{3, 60, 100, 539, 399}, {0, 100, 140, 427, 243}},
        {{3, 60, 100, 539, 399}, {0, 100, 140, 429, 246}},
        {{2, 60, 100, 539, 399}},
    };
    // The same page and components go through all three drivers, so any difference in the results
    // comes from the driver alone.
    for (int driver = 0; driver < 3; ++driver) {
        ocr_area_result r{};
        uint16_t size = 0;
        ocr_object_list objects{};
        ocr_object_list* text = nullptr;
        int rc = driver == 0   ? doc_segment_segment_document(p.bits.data(), p.width, p.height, 2, &r, comps.data(),
                                                              int(comps.size()), OCR_IMAGE_WORD(300, 75), &size)
                 : driver == 1 ? doc_segmant_s_segment_document(p.bits.data(), p.width, p.height, 0, &r, comps.data(),
                                                                int(comps.size()), OCR_IMAGE_WORD(300, 75), &size)
                               : doc_segment_segment_for_layout(p.bits.data(), p.width, p.height, 2, &r, comps.data(),
                                                                int(comps.size()), OCR_IMAGE_WORD(300, 75), &size,
                                                                &text, &objects, 0, 0);
        EXPECT_EQ(rc, 0) << driver;
        // Records are reduced to kind and corners and compared as a list, so their number and
        // order are checked along with the positions.
        std::vector<std::vector<int>> got;
        for (int i = 0; i < r.count; ++i) {
            const ocr_area_record& a = r.records[i];
            got.push_back({a.kind, a.x1, a.y1, a.x2, a.y2});
        }
        EXPECT_EQ(got, expected[driver]) << driver;
        doc_segment_free_area_result(&r);
        segline_free_object_list(&objects);
        // The text list is a separate allocation that the layout driver may leave null: its
        // contents go first, then the list itself. The objects list lives on the stack, so only
        // its contents are released.
        if (text) {
            segline_free_object_list(text);
            ocr_mem_free(text, OCR_MEM_HERE);
        }
    }
}

// ---- Line splitting.
struct line_builder {
    // Runs parallel to lines: entry i holds the characters of line i. The records carry no nodes
    // or count until make copies them in, so a test can still alter a node after add.
    std::vector<std::vector<ocr_char_node>> nodes;
    std::vector<ocr_line_record> lines;
    // Horizontal line of nodes (x, width) at y, height h.
    void add(std::vector<std::pair<int, int>> xs, int y, int h, int direction = 1) {
        std::vector<ocr_char_node> n;
        for (auto [x, w] : xs) n.push_back({nullptr, nullptr, int16_t(x), int16_t(y), int16_t(w), int16_t(h), 0, 0, 0, 0, 0});
        nodes.push_back(n);
        ocr_line_record r{};
        r.direction = int16_t(direction);
        r.x1 = int16_t(xs.front().first);
        // The extent comes from the first and last pair, so the pairs must be given left to right
        // and must not be empty. The last column is inclusive: a character at 196 of width 20 ends
        // at 215.
        r.x2 = int16_t(xs.back().first + xs.back().second - 1);
        r.y1 = int16_t(y);
        r.y2 = int16_t(y + h - 1);
        lines.push_back(r);
    }
    // An engine-allocated array, as the drivers hold it.
    ocr_line_record* make(int* count) {
        *count = int(lines.size());
        // The splitters receive the address of this pointer and ryoiki_s_free_lines releases the
        // result, so the array has to come from the engine's allocator and not from a vector.
        auto* out = static_cast<ocr_line_record*>(ocr_mem_calloc(lines.size(), sizeof(ocr_line_record), OCR_MEM_HERE));
        for (size_t i = 0; i < lines.size(); ++i) {
            out[i] = lines[i];
            // Records are linked to their neighbours in the new array; links copied from the
            // builder would not point into it.
            out[i].next = i + 1 < lines.size() ? &out[i + 1] : nullptr;
            out[i].count = int16_t(nodes[i].size());
            // Each record gets its own node array, separate from the builder's vectors, so
            // releasing the lines leaves the builder intact.
            out[i].nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(nodes[i].size(), sizeof(ocr_char_node), OCR_MEM_HERE));
            memcpy(out[i].nodes, nodes[i].data(), sizeof(ocr_char_node) * nodes[i].size());
        }
        return out;
    }
};

// Gives n characters as pairs of start and width. With the defaults, word(100, 5) starts at 100,
// 124, 148, 172 and 196 and ends at 215, leaving 4 blank columns between characters.
std::vector<std::pair<int, int>> word(int x, int n, int w = 20, int pitch = 24) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) out.push_back({x + i * pitch, w});
    return out;
}

TEST(LineSplitting, WideGapsSplitHorizontalLinesAndDotsDoNotBridgeThem) {
    struct Case {
        int gap;
        bool dot;
        int pieces;
    } cases[] = {{60, false, 2}, {20, false, 1}, {60, true, 2}};
    for (const Case& c : cases) {
        line_builder b;
        auto xs = word(100, 5);
        // The first word ends at 215, so a gap of 60 starts the second word at 276 and a gap of 20
        // starts it at 236.
        int next = xs.back().first + 20 + c.gap;
        // For the gap of 60 the dot covers 246 to 248, leaving blanks of only 30 and 27 columns
        // beside it. The line must still split, so the dot may not count as a character that
        // shortens the gap.
        if (c.dot) xs.push_back({next - c.gap / 2, 3});
        for (auto p : word(next, 5)) xs.push_back(p);
        b.add(xs, 50, 24);
        // The builder gives every node of a line the same height. Node 5 follows the five
        // characters of the first word, and reducing it to 3 turns a tall stroke into a 3 by 3
        // speck.
        if (c.dot) b.nodes[0][5].height = 3;
        int n = 0;
        ocr_line_record* lines = b.make(&n);
        ASSERT_EQ(ryoiki_s_split_horizontal_lines_at_gaps(&lines, &n), 0);
        EXPECT_EQ(n, c.pieces) << c.gap << c.dot;
        if (n == 2) {
            // This holds with the dot as well: it is neither kept as a sixth character of the
            // first piece nor taken as the start of the second.
            EXPECT_EQ(lines[0].count, 5);
            EXPECT_EQ(lines[1].x1, next);
            EXPECT_EQ(lines[0].next, &lines[1]);
        }
        ryoiki_s_free_lines(lines, n);
    }
}

TEST(LineSplitting, VerticalRuleThroughTheBottomEdgeSplitsAHorizontalLine) {
    struct Case {
        // The line fills rows 50 to 73. A rule over rows 60 to 90 passes its bottom edge and one
        // over 40 to 70 its top edge, and both cut it. A rule over 55 to 70 stays inside the line,
        // as a stroke of a character would, and must not cut.
        int rule_y1, rule_y2, pieces;
    } cases[] = {{60, 90, 2}, {40, 70, 2}, {55, 70, 1}};
    for (const Case& c : cases) {
        line_builder b;
        b.add(word(100, 10), 50, 24);  // rows 50..73
        int n = 0;
        ocr_line_record* lines = b.make(&n);
        // Columns 215 to 217 lie where the fifth character ends, at 215, and before the sixth
        // begins, at 220. Orientation 5 marks the rule as vertical.
        ocr_rule_segment rule{215, uint16_t(c.rule_y1), 217, uint16_t(c.rule_y2), 5};
        ASSERT_EQ(ryoiki_s_split_lines_at_vertical_rules(&lines, &n, 1, &rule), 0);
        EXPECT_EQ(n, c.pieces) << c.rule_y1;
        ryoiki_s_free_lines(lines, n);
    }
}

TEST(LineSplitting, VerticalLinesSplitAtGapsAndKeepTheirLastCharacter) {
    line_builder b;
    std::vector<ocr_char_node> n;
    int ys[] = {100, 124, 148, 172, 196, 300, 324};  // a gap of 80 after the fifth
    // The nodes are built by hand because the builder's add places characters along a row, while
    // these share column 50 and run downwards.
    for (int y : ys) n.push_back({nullptr, nullptr, 50, int16_t(y), 20, 20, 0, 0, 0, 0, 0});
    b.nodes.push_back(n);
    ocr_line_record r{};
    r.direction = 2;
    r.x1 = 50;
    r.x2 = 69;
    r.y1 = 100;
    r.y2 = 343;  // the last character touches the bottom
    b.lines.push_back(r);
    int count = 0;
    ocr_line_record* lines = b.make(&count);
    ASSERT_EQ(ryoiki_s_split_vertical_lines_at_gaps(&lines, &count, nullptr, 0), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(lines[0].count, 5);
    EXPECT_EQ(lines[1].count, 2);
    // The character at 324 ends at 324 + 19 = 343, the line's own last row. It must survive as the
    // second node of the second piece and not be lost at the end of the scan.
    EXPECT_EQ(lines[1].nodes[1].y, 324);
    ryoiki_s_free_lines(lines, count);
}

// The lines come in as 300, 10 and 100 from the top, and the one at 10 has a single character. It
// is emptied but not removed: the count is passed by value, so the array keeps three entries, with
// the emptied one in front and the others ordered downwards.
TEST(LineSplitting, ShortLinesAreEmptiedAndTheRestSorted) {
    line_builder b;
    b.add(word(100, 5), 300, 24);
    b.add(word(100, 1), 10, 24);
    b.add(word(100, 5), 100, 24);
    int n = 0;
    ocr_line_record* lines = b.make(&n);
    uint16_t emptied = 0;
    ASSERT_EQ(ryoiki_s_sort_line_boxes(&lines, n, 1, &emptied), 0);
    EXPECT_EQ(emptied, 1);
    // The emptied line is recognised by its tiny box, no longer by its old position at row 10.
    EXPECT_EQ(lines[0].y2, 1);
    EXPECT_EQ(lines[1].y1, 100);
    EXPECT_EQ(lines[2].y1, 300);
    ryoiki_s_free_lines(lines, n);
}

// ---- The line stage of simple segmentation.
// "H" glyphs of 20 x 24: no row of a word is dense enough to look like an underline.
void glyph_h(testsupport::bit_page& p, int x, int y) {
    // Two upright strokes and a crossbar, each 2 pixels thick. At the pitch of 30 used below even
    // the crossbar rows are black in only 20 of 30 columns, while a real underline is unbroken.
    p.fill(x, y, x + 1, y + 23);
    p.fill(x + 18, y, x + 19, y + 23);
    p.fill(x, y + 11, x + 19, y + 12);
}

TEST(SimpleSegmentation, LineStageBuildsOrderedLinesAndErasesUnderlinesOnTheFirstPass) {
    for (int first : {1, 0}) {
        testsupport::bit_page p(400, 200);
        std::vector<std::vector<int>> b;
        for (int y : {120, 20})  // bottom line first, its glyphs right to left
            for (int i = 7; i >= 0; --i) {
                glyph_h(p, 20 + 30 * i, y);
                b.push_back({20 + 30 * i, y, 39 + 30 * i, y + 23});
            }
        // Five glyphs cover columns 20 to 159 and rows 70 to 93, so the underline drawn at rows 94
        // and 95 touches their feet along the whole word.
        for (int i = 0; i < 5; ++i) glyph_h(p, 20 + 30 * i, 70);
        p.fill(20, 94, 159, 95);  // the underline joins the word into one component
        b.push_back({20, 70, 159, 95});
        std::vector<ocr_cc_rect> boxes = boxes_of(b);
        ocr_line_record* lines = nullptr;
        int n = 0, direction = 0;
        ASSERT_EQ(doc_segmant_s_build_text_lines(boxes.data(), int(boxes.size()), 24, 2, first, p.bits.data(), p.width,
                                                 p.height, &lines, &n, &direction),
                  0);
        EXPECT_EQ(direction, 1);
        ASSERT_EQ(n, 3);
        EXPECT_EQ(lines[0].y1, 20);
        EXPECT_EQ(lines[1].y1, 70);
        EXPECT_EQ(lines[2].y1, 120);
        EXPECT_EQ(lines[0].next, &lines[1]);
        ASSERT_EQ(lines[0].count, 8);
        // The boxes were supplied right to left, so ascending positions show that the line stage
        // orders the characters itself.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(lines[0].nodes[k].x, 20 + 30 * k);
        EXPECT_EQ(lines[1].underline, first);
        EXPECT_EQ(lines[1].count, first ? 5 : 1) << "the glyphs come apart once the underline is gone";
        // This pixel lies in the underline's second row. The first pass erases it in the caller's
        // page, which lets the word be labelled again as five glyphs; the later pass leaves the
        // page alone and keeps one component.
        EXPECT_EQ(p.black(100, 95), !first);
        ryoiki_s_free_lines(lines, n);
    }
    // Nothing to chain, and lines too small to keep.
    testsupport::bit_page p(64, 64);
    ocr_line_record* lines = nullptr;
    int n = 0, direction = 0;
    EXPECT_EQ(doc_segmant_s_build_text_lines(nullptr, 0, 24, 0, 1, p.bits.data(), 64, 64, &lines, &n, &direction), 8);
    std::vector<ocr_cc_rect> dots = boxes_of({{10, 10, 14, 14}, {40, 40, 44, 44}});
    // Unlike the empty input above, two specks of 5 by 5 are valid input, so the status is 0
    // although no line survives and no array is handed over.
    EXPECT_EQ(doc_segmant_s_build_text_lines(dots.data(), 2, 24, 0, 1, p.bits.data(), 64, 64, &lines, &n, &direction), 0);
    EXPECT_EQ(lines, nullptr);
    EXPECT_EQ(n, 0);
}

TEST(SimpleSegmentation, WordsSplitAtWideGapsOnRealLineBuilding) {
    struct Case {
        int mode, gap;
        bool dot;
        int pieces;
    } cases[] = {{0, 50, false, 2}, {0, 20, false, 1}, {0, 50, true, 2}, {1, 50, false, 2}, {1, 20, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.gap << " " << c.dot);
        const bool vertical = c.mode == 1;
        std::vector<std::vector<int>> b;
        // Two words of five characters (20 along the line, 24 across, pitch 24) at 100.
        auto add = [&](int along, int across, int l, int a) {
            // Vertical cases swap the two axes, so one set of numbers along and across the line
            // serves both directions.
            b.push_back(vertical ? std::vector<int>{across, along, across + a - 1, along + l - 1}
                                 : std::vector<int>{along, across, along + l - 1, across + a - 1});
        };
        for (int i = 0; i < 5; ++i) add(100 + 24 * i, 100, 20, 24);
        // The first word ends at 100 + 4 * 24 + 19 = 215, so the second starts at 266 for a gap of
        // 50 and at 236 for a gap of 20.
        const int second = 100 + 4 * 24 + 20 + c.gap;
        // The 4 by 4 dot starts at 241, in the middle of the gap, and at 118 across, near the foot
        // of characters that span 100 to 123.
        if (c.dot) add(second - c.gap / 2, 118, 4, 4);
        for (int i = 0; i < 5; ++i) add(second + 24 * i, 100, 20, 24);
        std::vector<ocr_cc_rect> comps = boxes_of(b);
        // The page stays blank, so the lines must come from the boxes alone.
        testsupport::bit_page p(600, 600);
        // The line stage and its split, as the simple segmentation runs them.
        ocr_line_record* lines = nullptr;
        int count = 0, direction = vertical ? 2 : 1;
        ASSERT_EQ(doc_segmant_s_build_text_lines(comps.data(), int(comps.size()), 22, c.mode, 0, p.bits.data(),
                                                 p.width, p.height, &lines, &count, &direction),
                  0);
        EXPECT_EQ(direction, vertical ? 2 : 1) << "the direction of the lines";
        ocr_rule_list rules{};
        ocr_block_split split{};
        const int rc = ryoiki_s_split_lines(&lines, &count, direction, &rules, nullptr, 0, &split);
        EXPECT_TRUE(rc == 0 || rc == -1) << rc;
        ASSERT_EQ(count, c.pieces);
        if (c.pieces == 2) {
            // The later start is compared, so the check does not depend on the order in which the
            // pieces are stored.
            int starts[2] = {vertical ? lines[0].y1 : lines[0].x1, vertical ? lines[1].y1 : lines[1].x1};
            EXPECT_EQ(std::max(starts[0], starts[1]), second);
        }
        // The split result holds its own allocation, apart from the lines, and needs its own
        // release.
        ocr_mem_free(split.marks, OCR_MEM_HERE);
        ryoiki_s_free_lines(lines, count);
    }
}

// ---- Photograph painting and the label-count estimate.
TEST(PhotographPainting, HalfSizePixelIsBlackFromTwoOfNine) {
    for (int blacks : {1, 2}) {
        testsupport::bit_page p(16, 4);
        p.set(1, 1);
        if (blacks == 2) p.set(2, 2);
        uint8_t* half = pad_drawblack_reduce_half(p.bits.data(), 16, 4);
        ASSERT_NE(half, nullptr);
        // The first output pixel looks at source columns and rows 0 to 2. The black pixel at 1, 1
        // alone is not enough; with 2, 2 added the count reaches two and the top bit is set.
        EXPECT_EQ(half[0] & 0x80, blacks == 2 ? 0x80 : 0) << blacks;
        ocr_mem_free(half, OCR_MEM_HERE);
    }
    // The window of column 3 takes its third column from the next byte.
    testsupport::bit_page q(32, 2);
    q.set(8, 0);
    q.set(8, 1);
    uint8_t* half = pad_drawblack_reduce_half(q.bits.data(), 32, 2);
    // Column 3 covers source columns 6 to 8 and column 4 covers 8 to 10. Both count the same two
    // black pixels, which sets 0x10 and 0x08.
    EXPECT_EQ(half[0], 0x18);  // columns 3 and 4 both reach column 8
    ocr_mem_free(half, OCR_MEM_HERE);
}

TEST(PhotographPainting, HalfSizeMatchesTheWindowCountOnWholeRows) {
    // Widths where the word steps, the byte steps and a short last byte all take part.
    for (int width : {203, 256, 136}) {
        testsupport::bit_page p(width, 41);
        // A fixed seed gives the same page on every run, with roughly one pixel in five black, so
        // windows fall on both sides of the limit of two.
        uint32_t seed = 71;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 5 == 0) p.set(x, y);
            }
        uint8_t* half = pad_drawblack_reduce_half(p.bits.data(), width, p.height);
        ASSERT_NE(half, nullptr);
        // Width 203 gives 101 output columns in 13 bytes, leaving three spare bits that must stay
        // white. Widths 256 and 136 give 16 and 9 bytes.
        const int outBytes = (width / 2 + 7) / 8;
        int wrong = 0;
        for (int i = 0; i < p.height / 2; ++i)
            for (int j = 0; j < outBytes * 8; ++j) {
                // The expected value is counted pixel by pixel over the 3 by 3 window, independent
                // of the word and byte steps under test. Columns beyond the row's bytes count as
                // white.
                int n = 0;
                for (int y = 2 * i; y <= 2 * i + 2 && y < p.height; ++y)
                    for (int x = 2 * j; x <= 2 * j + 2; ++x)
                        if (x / 8 < p.stride) n += p.black(x, y);
                bool expected = j < width / 2 && n >= 2;
                bool got = (half[size_t(i) * outBytes + j / 8] >> (7 - j % 8)) & 1;
                // Mismatches are totalled so that a broken width gives one failure and not
                // thousands.
                wrong += expected != got;
            }
        EXPECT_EQ(wrong, 0) << width;
        ocr_mem_free(half, OCR_MEM_HERE);
    }
}

TEST(PhotographPainting, FillSetsOnlyTheRectangleBits) {
    uint8_t image[6] = {0};
    // Corners are inclusive: columns 5 and 6 are the bits 0x04 and 0x02, and rows 0 to 2 fill the
    // first byte of each two-byte row.
    ocr_rect r{5, 0, 6, 2};
    pad_drawblack_fill_rects(&r, 1, image, 2);
    EXPECT_EQ(image[0], 0x06);
    EXPECT_EQ(image[2], 0x06);
    EXPECT_EQ(image[4], 0x06);
    EXPECT_EQ(image[1] | image[3] | image[5], 0);
    // Columns 6 to 17 take the last two bits of the first byte, the whole second byte and the
    // first two bits of the third, so both edge masks and the full middle are exercised.
    ocr_rect wide{6, 0, 17, 0};
    uint8_t row[3] = {0};
    pad_drawblack_fill_rects(&wide, 1, row, 3);
    EXPECT_EQ(row[0], 0x03);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0xC0);
}

TEST(LabelEstimate, SampledRunsOfEveryFourthRow) {
    testsupport::bit_page one(64, 1);
    one.fill(0, 0, 63, 0);
    int32_t runs = -1;
    EXPECT_EQ(pad_getneedlabelnum_count_labels(one.bits.data(), 64, 1, &runs), 0);
    // Sampling starts at the fourth row, so a page of one row yields zero runs even when it is
    // fully black.
    EXPECT_EQ(runs, 0);
    testsupport::bit_page p(64, 8);
    p.fill(6, 3, 9, 3);  // bit 6 of byte 0 to bit 1 of byte 1
    p.fill(20, 3, 22, 3);
    p.fill(30, 2, 40, 2);  // not sampled
    EXPECT_EQ(pad_getneedlabelnum_count_labels(p.bits.data(), 64, 8, &runs), 0);
    // The run over columns 6 to 9 crosses a byte boundary and still counts once; with the run at
    // 20 to 22 that makes two.
    EXPECT_EQ(runs, 2);
}

TEST(PhotographPainting, PageWithoutPhotographIsUnchanged) {
    segdouble::bind_table_library();
    testsupport::bit_page p = testsupport::segment_test_page();
    // Painting works in the caller's buffer, so a copy is needed to show that not one bit changed.
    std::vector<uint8_t> before = p.bits;
    EXPECT_EQ(pad_drawblack_paint_photo_areas(p.bits.data(), p.width, p.height, OCR_IMAGE_WORD(300, 0)), 0);
    EXPECT_EQ(p.bits, before);
    testsupport::bit_page blank(64, 64);
    // A page with no black at all answers 8, distinct from the 0 of a page that has text but no
    // photograph.
    EXPECT_EQ(pad_drawblack_paint_photo_areas(blank.bits.data(), 64, 64, 300), 8);
}

}  // namespace
