// Ruled-line steps of the form-table pipeline on drawn candidates: extent checks, the
// horizontal merge, hollow lines, tracing and merging, checks against the image, dotted
// lines and rounded line ends.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "form_render.h"
#include "line_chain.h"
#include "formsettings.h"
#include "srccmn/cmninfo.h"
#include "srccmn/segments.h"
#include "srctablemain/linesteps.h"
#include "tablesettings.h"

namespace {

using formtest::BitImage;
using formtest::FormCanvas;

using linechain::set_globals;

// Both corners belong to the box, so box(0, 0, 199, 199) covers a 200 x 200 image. The coordinates
// are narrowed to 16 bits and must lie in 0..65535.
XYLABEL box(int x1, int y1, int x2, int y2) {
    XYLABEL l{};
    l.label = 1;
    l.x1 = static_cast<uint16_t>(x1);
    l.y1 = static_cast<uint16_t>(y1);
    l.x2 = static_cast<uint16_t>(x2);
    l.y2 = static_cast<uint16_t>(y2);
    return l;
}

// Builds a segment as if it had already been traced along its middle row: rows 10..12 give a
// traced row of 11. Both ends are inclusive, and line -1 means it belongs to no line yet. Tests of
// the tracing itself have to reset trace to 0.
HSEGMENT hseg(int x1, int x2, int y1, int y2, int line = -1) {
    HSEGMENT s{};
    s.x1 = x1, s.x2 = x2, s.y1 = y1, s.y2 = y2, s.line = line, s.trace = 1;
    s.tracedStartX = x1, s.tracedEndX = x2, s.tracedStartY = s.tracedEndY = (y1 + y2) / 2;
    return s;
}

VSEGMENT vseg(int x1, int x2, int y1, int y2, int line = -1) {
    VSEGMENT s{};
    s.x1 = x1, s.x2 = x2, s.y1 = y1, s.y2 = y2, s.line = line, s.trace = 1;
    s.tracedStartY = y1, s.tracedEndY = y2, s.tracedStartX = s.tracedEndX = (x1 + x2) / 2;
    return s;
}

// The zeroed link marks the line as kept; a step that merges or withdraws it writes -1. The tests
// use kind 0 for plain, 1 for dotted and 2 for double lines. Rows are inclusive, so 10..12 has a
// thickness of 3.
HLINE hline(int x1, int x2, int y1, int y2, int kind = 0) {
    HLINE l{};
    l.x1 = x1, l.x2 = x2, l.y1 = y1, l.y2 = y2, l.kind = kind, l.pairing = 1;
    l.leftX = x1, l.rightX = x2, l.leftY = l.rightY = (y1 + y2) / 2;
    l.thicknessInt = y2 - y1 + 1;
    return l;
}

// Unlike hline this leaves pairing alone. The end points lie on the truncated middle column, which
// matters where a test compares topX or bottomX.
VLINE vline(int x1, int x2, int y1, int y2, int kind = 0) {
    VLINE l{};
    l.x1 = x1, l.x2 = x2, l.y1 = y1, l.y2 = y2, l.kind = kind;
    l.topY = y1, l.bottomY = y2, l.topX = l.bottomX = (x1 + x2) / 2;
    l.thicknessInt = x2 - x1 + 1;
    return l;
}

// Sets n pixels of row y from x (or of column x from y).
void row_run(BitImage& im, int x, int y, int n) {
    for (int k = 0; k < n; ++k) im.set(x + k, y);
}
void column_run(BitImage& im, int x, int y, int n) {
    for (int k = 0; k < n; ++k) im.set(x, y + k);
}

// --- extent checks -----------------------------------------------------------------------

TEST(ExtentChecks, RowsNeedMoreThanFullColumnsAtLeastFull) {
    set_globals(200, 200, 200);
    const XYLABEL cand = box(0, 0, 199, 199);
    // 48 is 80% of the 60-pixel length, so the counts lie just below, on and just above the limit.
    // A row is taken in from 49 black pixels, a column already from 48, which is why the two
    // expectations differ in > and >=.
    for (int black : {47, 48, 49}) {
        BitImage im(200, 200, 25);
        for (int y = 50; y <= 52; ++y) row_run(im, 10, y, 60);
        row_run(im, 10, 49, black);
        HSEGMENT h = hseg(10, 69, 50, 52);
        check_hsegment_extent(60, 1, cand, &h, im.data.data(), im.rowBytes, 60);
        EXPECT_EQ(black > 48 ? 49 : 50, h.y1) << black;
        EXPECT_EQ(52, h.y2);

        BitImage iv(200, 200, 25);
        for (int x = 50; x <= 52; ++x) column_run(iv, x, 10, 60);
        column_run(iv, 49, 10, black);
        VSEGMENT v = vseg(50, 52, 10, 69);
        check_vsegment_extent(60, 1, cand, &v, iv.data.data(), iv.rowBytes);
        EXPECT_EQ(black >= 48 ? 49 : 50, v.x1) << black;
        EXPECT_EQ(52, v.x2);
    }
}

TEST(ExtentChecks, ASegmentOnTheCandidatesTopEdgeDoesNotGrowUpward) {
    set_globals(200, 200, 200);
    BitImage im(200, 200, 25);
    // Row 49 is black over the full length and would be taken in if the candidate allowed it. The
    // candidate starts at row 50, so the segment has to stay there.
    for (int y = 49; y <= 52; ++y) row_run(im, 10, y, 60);
    HSEGMENT h = hseg(10, 69, 50, 52);
    check_hsegment_extent(60, 1, box(0, 50, 199, 199), &h, im.data.data(), im.rowBytes, 60);
    EXPECT_EQ(50, h.y1);
    EXPECT_EQ(1, h.trace);
}

TEST(ExtentChecks, ASegmentInsideABlackAreaIsRejectedOneGrownByARowIsNot) {
    set_globals(200, 200, 200);
    for (bool area : {true, false}) {
        BitImage im(200, 200, 25);
        for (int y = 99; y <= 103; ++y) row_run(im, 10, y, 60);  // 3 rows and a full row each side
        if (area)
            for (int k = 1; k <= 10; ++k) {
                // The extra rows reach from 98 up to 89 and from 104 down to 113. With 30 of 60
                // pixels black they are too sparse to be taken into the segment, so it ends at
                // 99..103 in both cases and the rejection must come from what lies beyond it.
                row_run(im, 10, 98 - k + 1, 30);
                row_run(im, 10, 103 + k, 30);
            }
        HSEGMENT h = hseg(10, 69, 100, 102);
        check_hsegment_extent(60, 1, box(0, 0, 199, 199), &h, im.data.data(), im.rowBytes, 60);
        EXPECT_EQ(99, h.y1);
        EXPECT_EQ(103, h.y2);
        // Rejection shows in two fields: trace becomes -1 and used becomes 1, which keeps later
        // steps from picking the segment up.
        EXPECT_EQ(area ? -1 : 1, h.trace) << area;
        EXPECT_EQ(area ? 1 : 0, h.used) << area;
    }
}

TEST(ExtentChecks, WithTheSwitchOffATwelveRowSegmentIsThickAndStillClipped) {
    set_globals(200, 200, 200);
    // The switch is a global, so it is put back at the end of the test for the tests that follow.
    table_switch_a = 0;
    const int T30 = 200 * 30 / 100;
    const int limit = table_switch_a == 1 ? T30 : T30 / 5;
    ASSERT_EQ(12, limit);
    BitImage im(200, 200, 25);
    // The limit is inclusive: 11 rows pass and 12 rows set used. The image is blank, so nothing
    // can grow, and the clipping of columns 5..150 to the candidate's 10..120 happens in both
    // cases.
    for (int rows : {11, 12}) {
        HSEGMENT h = hseg(5, 150, 40, 40 + rows - 1);
        check_hsegment_extent(60, 1, box(10, 0, 120, 199), &h, im.data.data(), im.rowBytes, limit);
        EXPECT_EQ(rows >= 12 ? 1 : 0, h.used) << rows;
        EXPECT_EQ(10, h.x1);
        EXPECT_EQ(120, h.x2);
    }
    set_table_switches();
}

TEST(ExtentChecks, VerticalOrderFollowsTheCentresFirstInArrayOnATie) {
    // The centres are 50, 10, 10 and 30. The two at 10 tie, and the one earlier in the array gets
    // 0 and the other 1, which leaves 2 for 30 and 3 for 50.
    std::vector<VLINE> lines = {vline(48, 52, 0, 9), vline(9, 11, 0, 9), vline(10, 10, 0, 9), vline(29, 31, 0, 9)};
    // A leftover mark must be cleared by the ordering, as the loop below checks.
    lines[2].mark = 7;
    order_vlines(4, lines.data());
    EXPECT_EQ(3, lines[0].order);
    EXPECT_EQ(0, lines[1].order);
    EXPECT_EQ(1, lines[2].order);
    EXPECT_EQ(2, lines[3].order);
    for (const VLINE& l : lines) EXPECT_EQ(0, l.mark);
    // With a count of zero the null array must not be read.
    order_vlines(0, nullptr);
}

// --- horizontal merge ---------------------------------------------------------------------

TEST(HorizontalMerge, SegmentsFourPixelsApartGiveTwoLines) {
    set_globals(200, 200, 200);
    // Columns 50..53 are blank between the two pieces, while their rows are the same, so the gap
    // alone keeps them apart.
    std::vector<HSEGMENT> s = {hseg(0, 49, 10, 12), hseg(54, 99, 10, 12)};
    std::vector<HLINE> lines(kMaxLines);
    // Starting from -1 shows that the step writes the count itself and does not add to what it
    // finds.
    int32_t n = -1;
    ASSERT_EQ(0, sel_yoko_tougou(2, s.data(), &n, lines.data(), 0));
    ASSERT_EQ(2, n);
    EXPECT_EQ(49, lines[0].x2);
    EXPECT_EQ(54, lines[1].x1);
    EXPECT_EQ(0, s[0].line);
    EXPECT_EQ(1, s[1].line);
    EXPECT_EQ(1, lines[1].pairing);
    EXPECT_EQ(3, lines[1].thicknessInt);
}

TEST(HorizontalMerge, AChainRisingARowEveryTenColumnsIsRejectedAndUsedUp) {
    set_globals(200, 200, 200);
    std::vector<HSEGMENT> s;
    // Neighbours touch end to end and share two rows, for example 10..12 and 11..13, so they link
    // up pair by pair. Over the 100 columns the band still drifts by nine rows, to 19..21, and
    // that sinks the chain as a whole.
    for (int k = 0; k < 10; ++k) s.push_back(hseg(10 * k, 10 * k + 9, 10 + k, 12 + k));
    std::vector<HLINE> lines(kMaxLines);
    int32_t n = -1;
    ASSERT_EQ(0, sel_yoko_tougou(10, s.data(), &n, lines.data(), 0));
    EXPECT_EQ(0, n);
    for (const HSEGMENT& g : s) {
        // The pieces are used up although no line came of them, so none of them can start a
        // shorter chain later.
        EXPECT_EQ(1, g.used);
        EXPECT_EQ(-1, g.line);
    }
}

TEST(HorizontalMerge, AtAForkTheChainReachingFurtherRightWins) {
    set_globals(200, 200, 200);
    // Seed, then a piece bending up that ends at 49 and one stepping down that goes on.
    std::vector<HSEGMENT> s = {hseg(0, 29, 10, 12), hseg(30, 49, 8, 10), hseg(30, 59, 12, 14), hseg(60, 99, 12, 14)};
    std::vector<HLINE> lines(kMaxLines);
    int32_t n = -1;
    ASSERT_EQ(0, sel_yoko_tougou(4, s.data(), &n, lines.data(), 0));
    ASSERT_EQ(1, n);
    EXPECT_EQ(0, lines[0].x1);
    EXPECT_EQ(99, lines[0].x2);
    // Rows 10..14 are the union of the seed's 10..12 and the lower branch's 12..14. Had the upper
    // branch been taken in as well, y1 would be 8.
    EXPECT_EQ(10, lines[0].y1);
    EXPECT_EQ(14, lines[0].y2);
    EXPECT_EQ(0, s[0].line);
    EXPECT_EQ(-1, s[1].line);  // the losing branch cannot seed a line of its own
    EXPECT_EQ(1, s[1].used);
    EXPECT_EQ(0, s[2].line);
    EXPECT_EQ(0, s[3].line);
}

TEST(HorizontalMerge, TheThreeThousandthLineEndsWithThirty) {
    set_globals(200, 200, 20000);
    std::vector<HSEGMENT> s;
    // The two-row segments lie five rows apart and do not join, so each asks for a line of its
    // own. The last starts at row 15000, inside the height of 20000 set above.
    for (int k = 0; k < 3001; ++k) s.push_back(hseg(0, 49, 5 * k, 5 * k + 1));
    std::vector<HLINE> lines(kMaxLines);
    int32_t n = 0;
    EXPECT_EQ(30, sel_yoko_tougou(3001, s.data(), &n, lines.data(), 0));
    EXPECT_EQ(3000, n);
    // The segment that found no room keeps -1, so no segment refers to a line that was not stored.
    EXPECT_EQ(-1, s[3000].line);
}

TEST(HorizontalMerge, OverlappingLinesJoinOnlyWithinTheHeightTolerance) {
    set_globals(200, 300, 200);
    const int tol = static_cast<int>(join_tolerance * 1.2);
    ASSERT_EQ(12, tol);
    // At 200 dpi join_tolerance is 10, and 10 x 1.2 gives 12. The lines share columns 50..99, so
    // the height difference alone decides: 12 joins and 13 does not.
    for (int diff : {tol, tol + 1}) {
        std::vector<HLINE> lines = {hline(0, 99, 10, 12), hline(50, 149, 10 + diff, 12 + diff)};
        std::vector<HSEGMENT> s = {hseg(0, 99, 10, 12, 0), hseg(50, 149, 10 + diff, 12 + diff, 1)};
        absorb_hlines(2, lines.data(), 2, s.data());
        const bool joined = diff <= tol;
        EXPECT_EQ(joined ? -1 : 0, lines[1].link) << diff;
        EXPECT_EQ(joined ? 149 : 99, lines[0].x2);
        // A join must also move the segments of the absorbed line over to the surviving one,
        // otherwise they would point at a line whose link is -1.
        EXPECT_EQ(joined ? 0 : 1, s[1].line);
    }
}

// --- hollow lines ---------------------------------------------------------------------------

TEST(HollowLines, ASolidThickLineIsNeverHollowTwoThinParallelLinesAre) {
    set_globals(200, 203, 100);  // page rows of 26 bytes
    for (bool hollow : {false, true}) {
        BitImage page(203, 100);
        // The hollow case leaves out rows 22..25, so two strokes of two rows each remain at 20..21
        // and 26..27.
        for (int y = 20; y <= 27; ++y)
            if (!hollow || y < 22 || y > 25) row_run(page, 10, y, 190);
        std::vector<HLINE> lines = {hline(10, 199, 20, 27)};
        std::vector<HSEGMENT> s = {hseg(10, 199, 20, 27, 0), hseg(10, 199, 20, 27, 0)};
        s[1].hollow = 1;  // excluded from the test
        mark_hollow_hsegments(2, s.data(), 1, lines.data(), page.data.data(), 203);
        EXPECT_EQ(hollow ? 2 : 0, s[0].hollow) << hollow;
        EXPECT_EQ(1, s[1].hollow);
        const int len = 190;
        // The direct call takes the right and bottom edges one past the line, 200 and 28 for a
        // line ending at 199 and 27. The two length limits come to 171 and 57 of 190 pixels.
        EXPECT_EQ(hollow ? 2 : 0,
                  is_hollow_horizontal(10, 20, 200, 28, len * 90 / 100, len * 30 / 100, page.data.data(), 203));
    }
    // The column twin on a vertical double rule.
    BitImage page(203, 100);
    for (int x : {40, 41, 46, 47}) column_run(page, x, 5, 90);
    std::vector<VLINE> v = {vline(40, 47, 5, 94)};
    std::vector<VSEGMENT> vs = {vseg(40, 47, 5, 94, 0)};
    mark_hollow_vsegments(1, vs.data(), 1, v.data(), page.data.data(), 203);
    EXPECT_EQ(2, vs[0].hollow);
}

TEST(HollowLines, TallVerticalRulesAtThePageEdgeCountEveryRow) {
    // 600 rows (past what a byte counts) in the page's last byte; the box runs past the
    // page's last column and row, which count nothing; narrow and wide boxes.
    set_globals(200, 64, 600);
    for (bool hollow : {false, true}) {
        BitImage page(64, 600);
        for (int x = 56; x <= 63; ++x)
            if (!hollow || x < 58 || x > 61) column_run(page, x, 0, 600);
        // The limit of 90% is 540 rows. A count kept in a single byte would wrap, turning 600 into
        // 88, and would miss it.
        const int len = 600;
        for (int left : {56, 0})
            EXPECT_EQ(hollow ? 2 : 0,
                      is_hollow_vertical(left, 0, 70, 700, len * 90 / 100, len * 30 / 100, page.data.data(), 64))
                << hollow << " " << left;
    }
}

TEST(HollowLines, AVerticalLineHollowOverNinetySixPercentBecomesDoubleWhole) {
    std::vector<VLINE> lines(kMaxLines);
    // The line covers 1000 rows and its hollow segment 960 of them, so the line turns double as a
    // whole and no second line is appended.
    lines[0] = vline(50, 57, 100, 1099);
    std::vector<VSEGMENT> s = {vseg(50, 57, 100, 1059, 0), vseg(50, 57, 1060, 1099, 0)};
    s[0].hollow = 2;
    int32_t n = 1;
    // The hollow flags are set by hand, so this call gets no page image and a width of 0.
    split_hollow_vlines(2, s.data(), &n, lines.data(), nullptr, 0);
    EXPECT_EQ(1, n);
    EXPECT_EQ(2, lines[0].kind);
    EXPECT_EQ(2, lines[0].hasHollow);
}

TEST(HollowLines, OnlyTheSixtyPixelRunOfAThousandPixelLineIsSplitOff) {
    std::vector<VLINE> lines(kMaxLines);
    lines[0] = vline(50, 57, 100, 1099);
    std::vector<VSEGMENT> s = {vseg(50, 57, 100, 159, 0), vseg(50, 57, 160, 499, 0), vseg(50, 57, 500, 539, 0),
                               vseg(50, 57, 540, 1099, 0)};
    // The hollow runs are 60 rows (100..159) and 40 rows (500..539), together 10% of the line.
    // That is too little to make the whole line double, and of the two runs just the longer one is
    // split off.
    s[0].hollow = s[2].hollow = 2;
    int32_t n = 1;
    split_hollow_vlines(4, s.data(), &n, lines.data(), nullptr, 0);
    ASSERT_EQ(2, n);
    EXPECT_EQ(0, lines[0].kind);
    const VLINE& a = lines[1];
    EXPECT_EQ(2, a.kind);
    // The split-off vertical piece carries link -1, whereas the horizontal twin further down gets
    // 0. The two directions differ here and must not be made alike without changing both
    // expectations.
    EXPECT_EQ(-1, a.link);
    EXPECT_EQ(100, a.y1);
    EXPECT_EQ(159, a.y2);
    EXPECT_EQ(100, a.topY);
    EXPECT_EQ(159, a.bottomY);
    EXPECT_EQ(53, a.topX);
    EXPECT_EQ(50, a.x1);
    EXPECT_EQ(57, a.x2);
    EXPECT_EQ(1, a.order);
    EXPECT_EQ(2, a.thicknessInt);
    EXPECT_FLOAT_EQ(2.0f, a.thickness);

    // Horizontal twin: a run left open at the end is appended with link 0 and returned.
    std::vector<HLINE> h(kMaxLines);
    h[0] = hline(100, 1099, 50, 57);
    // A thick plain piece keeps it from being a double line (8 x 3 / 2 < 20).
    std::vector<HSEGMENT> hs = {hseg(100, 899, 44, 63, 0), hseg(900, 1099, 50, 57, 0)};
    // The hollow piece covers columns 900..1099 and ends with the line itself, so no plain piece
    // follows to close the run. The step has to flush it after the last segment.
    hs[1].hollow = 2;
    int32_t hn = 1;
    EXPECT_EQ(2, split_hollow_hlines(2, hs.data(), &hn, h.data(), nullptr, 0));
    EXPECT_EQ(2, hn);
    EXPECT_EQ(0, h[1].link);
    EXPECT_EQ(1, h[1].pairing);
    EXPECT_EQ(900, h[1].leftX);
    EXPECT_EQ(1099, h[1].rightX);
}

TEST(HollowLines, WithThreeThousandLinesNothingIsSplitOff) {
    std::vector<VLINE> lines(kMaxLines);
    lines[0] = vline(50, 57, 100, 1099);
    std::vector<VSEGMENT> s = {vseg(50, 57, 100, 159, 0), vseg(50, 57, 160, 1099, 0)};
    s[0].hollow = 2;
    // The 60-row hollow run is the one split off in the test above. Here the array is at capacity,
    // and an append would write past its end.
    int32_t n = kMaxLines;
    split_hollow_vlines(2, s.data(), &n, lines.data(), nullptr, 0);
    EXPECT_EQ(kMaxLines, n);
}

TEST(HollowLines, SegmentJoinsMergeSideBySidePiecesOfOneLine) {
    std::vector<VSEGMENT> s = {vseg(10, 12, 0, 50, 0), vseg(20, 22, 0, 50, 0), vseg(40, 42, 0, 50, 1)};
    join_vsegments_in_line(3, s.data());
    EXPECT_EQ(22, s[0].x2);
    EXPECT_EQ(1, s[1].used);
    EXPECT_EQ(0, s[2].used);  // another line
    // Five blank rows, 13..17, separate the first two pieces and are bridged. Twenty, 20..39,
    // separate the second from the third and are not.
    std::vector<HSEGMENT> h = {hseg(0, 50, 10, 12), hseg(0, 50, 18, 19), hseg(0, 50, 40, 41)};
    join_hsegments_near(3, h.data());
    EXPECT_EQ(19, h[0].y2);
    EXPECT_EQ(1, h[1].used);
    EXPECT_EQ(0, h[2].used);
}

// --- tracing and merging ----------------------------------------------------------------------

TEST(LineMerging, CollinearLinesMergeUpToTheReach) {
    set_globals(200, 400, 200);
    ASSERT_EQ(20, gap_factor * gap_unit);
    // The reach is measured between end coordinates: a gap of 20 takes column 99 to 119, with 19
    // blank columns between.
    for (int gap : {20, 21}) {
        std::vector<HLINE> lines = {hline(0, 99, 10, 12), hline(99 + gap, 219, 10, 12)};
        std::vector<HSEGMENT> s = {hseg(0, 99, 10, 12, 0), hseg(99 + gap, 219, 10, 12, 1)};
        ASSERT_EQ(0, s_yoko_tougou_hm(box(0, 0, 219, 100), 2, lines.data(), 2, s.data()));
        const bool merged = gap == 20;
        EXPECT_EQ(merged ? -1 : 0, lines[1].link) << gap;
        EXPECT_EQ(merged ? 219 : 99, lines[0].x2);
        // The end point has to move along with the box; otherwise later steps that read rightX
        // would still see the line end at 99.
        EXPECT_EQ(merged ? 219 : 99, lines[0].rightX);
        EXPECT_EQ(merged ? 0 : 1, s[1].line);
    }
}

TEST(LineMerging, AFiftyPixelGroupSurvivesTheTruncatedHalfOnly) {
    set_globals(200, 400, 200);
    const XYLABEL cand = box(0, 0, 101, 100);  // x2 - x1 = 101: half 50 or 50.5
    // Joined, the two lines span 10..60, a length of 50, and the gap of 10 is well within the
    // reach. One routine compares with 101 / 2 truncated to 50 and merges; the other compares with
    // 50.5 and leaves the lines separate.
    for (bool exact : {false, true}) {
        std::vector<HLINE> lines = {hline(10, 30, 10, 12), hline(40, 60, 10, 12)};
        std::vector<HSEGMENT> s = {hseg(10, 30, 10, 12, 0), hseg(40, 60, 10, 12, 1)};
        ASSERT_EQ(0, (exact ? sel_yoko_tougou_hm : s_yoko_tougou_hm)(cand, 2, lines.data(), 2, s.data()));
        EXPECT_EQ(exact ? 0 : -1, lines[1].link) << exact;
        EXPECT_EQ(0, lines[0].link);
        EXPECT_EQ(exact ? 30 : 60, lines[0].x2);
    }
}

TEST(LineMerging, DottedVerticalLinesMergeOverTwiceTheReach) {
    set_globals(200, 200, 400);
    // From 129 to 169 is 40, twice the reach of 20 at this resolution. Kind 1 is bridged over it
    // and kind 0 is not.
    for (int kind : {1, 0}) {
        std::vector<VLINE> lines = {vline(50, 52, 0, 129, kind), vline(50, 52, 169, 300, kind)};
        std::vector<VSEGMENT> s = {vseg(50, 52, 0, 129, 0), vseg(50, 52, 169, 300, 1)};
        ASSERT_EQ(0, sel_tate_tougou_hm(box(0, 0, 100, 300), 2, lines.data(), 2, s.data()));
        EXPECT_EQ(kind == 1 ? -1 : 0, lines[1].link) << kind;
        EXPECT_EQ(kind == 1 ? 300 : 129, lines[0].y2);
        EXPECT_EQ(kind == 1 ? 0 : 1, s[1].line);
    }
    // A dotted and a plain line never join.
    std::vector<VLINE> mixed = {vline(50, 52, 0, 129, 1), vline(50, 52, 135, 300, 0)};
    // The gap from 129 to 135 would be bridged for either kind, so it is the difference in kind
    // that keeps the lines apart. No segments are passed, hence the count of 0 with a null array.
    ASSERT_EQ(0, sel_tate_tougou_hm(box(0, 0, 100, 300), 2, mixed.data(), 0, nullptr));
    EXPECT_EQ(0, mixed[1].link);
}

TEST(LineMerging, AVerticalSegmentTracedOverSixtyNinePercentIsNotMarked) {
    set_globals(200, 64, 400);
    // The segment has 100 rows. 68 black rows give a trace of 69%, which leaves trace at 0, while
    // 69 black rows give 70% and set it to 1.
    for (int blackRows : {68, 69}) {
        BitImage im(64, 400, 8);
        for (int x = 20; x <= 22; ++x) column_run(im, x, 100, blackRows);
        VSEGMENT s = vseg(20, 22, 100, 199);
        // vseg hands out segments that count as traced, so the flag is cleared to see what the
        // trace itself writes.
        s.trace = 0;
        trace_vsegments(box(0, 0, 63, 399), 1, &s, im.data.data(), im.rowBytes);
        // The trace ends one row past the stroke: it covers blackRows + 1 of 100 rows.
        EXPECT_EQ(blackRows == 68 ? 0 : 1, s.trace) << blackRows;
        EXPECT_EQ(100 + blackRows, s.tracedEndY);   // bottom end in words 8 and 10
        EXPECT_EQ(21, s.tracedEndX);
        // The upward trace also stops one row past the ink, which starts at 100. The traced ends
        // may therefore lie outside the segment's own box.
        EXPECT_EQ(99, s.tracedStartY);              // top end in words 9 and 11
        EXPECT_EQ(21, s.tracedStartX);
        EXPECT_EQ(100, s.y1);  // the box is kept
        EXPECT_EQ(199, s.y2);
    }
}

TEST(LineMerging, AForkedStrokeIsFollowedAlongItsUpperThenItsLowerBranch) {
    set_globals(200, 160, 40);
    BitImage im(160, 40, 20);
    row_run(im, 10, 20, 40);   // the stroke to the fork at x = 50
    row_run(im, 50, 19, 10);   // upper branch, dies at 59
    row_run(im, 50, 21, 71);   // lower branch, runs on past the segment
    // The first segment's rows 19..21 enclose the stroke and both branches. Its right end at 110
    // lies short of the lower branch, which runs on to 120.
    std::vector<HSEGMENT> s = {hseg(10, 110, 19, 21), hseg(0, 5, 0, 0)};
    s[0].trace = 0;
    s[1].trace = 0;
    s[1].used = 1;  // taken into another segment: not traced
    // 60 x 0.07 x 0.25 is 1.05, truncated to a step of one column, the value run() uses at 200
    // dpi.
    const int hstep = static_cast<int>(60 * 0.07 * 0.25);
    trace_hsegments(hstep, 2, s.data(), im.data.data(), im.rowBytes);
    EXPECT_EQ(1, s[0].trace);
    EXPECT_EQ(110, s[0].x2);
    // Following the upper branch alone would have ended near column 59. Reaching 110 on row 21
    // shows that the lower branch was tried as well, and that the trace stops at the segment's end
    // although the ink goes on.
    EXPECT_EQ(110, s[0].tracedEndX);
    EXPECT_EQ(21, s[0].tracedEndY);
    EXPECT_EQ(10, s[0].x1);
    EXPECT_EQ(20, s[0].tracedStartY);
    EXPECT_EQ(0, s[1].trace);
}

TEST(LineMerging, LineEndsAreExtendedAlongTheStrokeAndSumsKept) {
    set_globals(200, 200, 100);
    FormCanvas c(200, 100);
    c.hrule(20, 179, 40, 3);
    const std::vector<uint8_t> bits = c.bits1(25);
    // The line starts out well inside the drawn rule of columns 20..179, so both ends have to
    // travel along the ink.
    std::vector<HLINE> lines = {hline(60, 120, 40, 42)};
    int32_t len = 0, rise = 0;
    extend_hline_ends(1, lines.data(), box(10, 10, 190, 90), &len, &rise, bits.data(), 25);
    EXPECT_EQ(19, lines[0].x1);   // one step past the last black pixel each way
    EXPECT_EQ(180, lines[0].x2);
    EXPECT_EQ(19, lines[0].leftX);
    // The length is the difference of the new ends, 180 - 19. run() divides the summed rise by
    // this sum to get the slope.
    EXPECT_EQ(161, len);
    EXPECT_EQ(0, rise);
    // The centre rows are 51, 11 and 30, so the array positions get the orders 2, 0 and 1. The
    // lines themselves stay where they are.
    std::vector<HLINE> order = {hline(0, 9, 50, 52), hline(0, 9, 10, 12), hline(0, 9, 30, 30)};
    order_hlines(3, order.data());
    EXPECT_EQ(2, order[0].order);
    EXPECT_EQ(0, order[1].order);
    EXPECT_EQ(1, order[2].order);
}

// --- checks against the image --------------------------------------------------------------

TEST(ImageChecks, AStrokeSteppingSidewaysOnFivePercentIsWithdrawn) {
    set_globals(200, 80, 260);
    struct Case {
        bool steps;
        float slope;
        int link;
    };
    // The same stepping stroke is withdrawn with a slope of 0 and kept with 0.05, so its drift is
    // judged against the slope passed in and not against the vertical.
    for (const Case k : {Case{false, 0.0f, 0}, Case{true, 0.0f, -1}, Case{true, 0.05f, 0}}) {
        BitImage im(80, 260, 10);
        for (int y = 30; y <= 229; ++y) {
            // The stroke moves one column every 20 rows, from 50 at row 30 to 59 at row 229, and
            // so stays inside the line's columns 50..60 throughout. The straight case stays at 55.
            const int x = k.steps ? 50 + (y - 30) / 20 : 55;
            im.set(x, y);
            im.set(x + 1, y);
        }
        std::vector<VLINE> lines = {vline(50, 60, 30, 229)};
        std::vector<VSEGMENT> s = {vseg(50, 60, 30, 229, 0)};
        verify_vlines(box(0, 0, 79, 259), 1, 1, s.data(), im.data.data(), im.rowBytes, lines.data(), 1, k.slope);
        EXPECT_EQ(k.link, lines[0].link) << k.steps << " " << k.slope;
    }
}

TEST(ImageChecks, AHorizontalLineWhoseEndsSpanTooLittleIsWithdrawnUntraced) {
    set_globals(200, 200, 50);
    std::vector<HLINE> lines = {hline(0, 99, 10, 12), hline(0, 99, 20, 22)};
    lines[0].rightX = 60;  // 60 < 99 x 0.7
    BitImage im(200, 50, 25);
    row_run(im, 0, 21, 100);
    // The only segment and the only ink belong to the second line. The first line has neither, so
    // its withdrawal rests on its end points.
    std::vector<HSEGMENT> s = {hseg(0, 99, 20, 22, 1)};
    verify_hlines(box(0, 0, 199, 49), 1, 1, s.data(), im.data.data(), im.rowBytes, lines.data(), 2, 0.0f);
    EXPECT_EQ(-1, lines[0].link);
    EXPECT_EQ(0, lines[1].link);
}

TEST(ImageChecks, ThicknessOnThePageRowsOfWidthPlusSevenOverEight) {
    set_globals(200, 203, 120);  // 203 pixels: rows of 26 bytes, not 25
    BitImage page(203, 120);
    ASSERT_EQ(26, page.rowBytes);
    for (int y = 50; y <= 53; ++y) row_run(page, 10, y, 181);
    for (int x = 100; x <= 105; ++x) column_run(page, x, 5, 110);
    const int T30 = 60, T20 = 40;
    // A line measured on a segment strictly inside it; one made of a single segment; a double.
    std::vector<HLINE> h = {hline(10, 190, 50, 53), hline(10, 190, 50, 53), hline(10, 190, 50, 53, 2)};
    std::vector<HSEGMENT> hs = {hseg(20, 180, 50, 53, 0), hseg(10, 190, 50, 53, 1), hseg(20, 180, 50, 53, 2)};
    // The row length passed is 25, although the page has rows of 26 bytes. The thickness comes out
    // right only if the step works out the page rows from page_width, (203 + 7) / 8 = 26.
    EXPECT_EQ(0, measure_hline_thickness(T30, 3, box(0, 0, 202, 119), hs.data(), page.data.data(), 25, h.data(), 3,
                                         200));
    EXPECT_FLOAT_EQ(4.0f, h[0].thickness);
    // This is not the drawn thickness of 4: a line made of one segment as long as itself gets 2,
    // and so does the double line below. The first line gets the real 4 because its segment lies
    // strictly inside it.
    EXPECT_FLOAT_EQ(2.0f, h[1].thickness);
    EXPECT_FLOAT_EQ(2.0f, h[2].thickness);
    // A vertical double line is measured.
    std::vector<VLINE> v = {vline(100, 105, 5, 114, 2)};
    std::vector<VSEGMENT> vs = {vseg(100, 105, 20, 100, 0)};
    EXPECT_EQ(0, measure_vline_thickness(T20, 1, box(0, 0, 202, 119), vs.data(), page.data.data(), 25, v.data(), 1,
                                         200));
    // Columns 100..105 are six wide. A horizontal line of the same kind 2 gets the fixed 2 above,
    // so the two directions treat double lines differently.
    EXPECT_FLOAT_EQ(6.0f, v[0].thickness);
}

TEST(ImageChecks, ADividerThroughACellsTopLineIsCutBackToIt) {
    std::vector<HLINE> h = {hline(10, 200, 50, 52), hline(10, 200, 150, 152)};
    // Orders and array positions coincide in this set-up, so the line numbers in the cell below
    // can be read either way.
    h[0].order = 0, h[1].order = 1;
    std::vector<VLINE> v = {vline(10, 12, 50, 152), vline(100, 102, 20, 140), vline(198, 200, 50, 152)};
    v[0].order = 0, v[1].order = 1, v[2].order = 2;
    CELLFRAME cell{};
    // The divider comes in from row 20, above the cell, and ends at 140, short of the bottom line
    // at 150. It reaches across the top line without dividing the cell.
    cell.left = 10, cell.right = 200, cell.top = 50, cell.bottom = 152;
    cell.topLine = 0, cell.bottomLine = 1, cell.leftLine = 0, cell.rightLine = 2;
    fit_lines_to_cells(3, v.data(), 2, h.data(), 1, &cell);
    // 52 is the last row of the top line, so the cut divider still touches that line.
    EXPECT_EQ(52, v[1].y2);
    EXPECT_EQ(52, v[1].bottomY);
}

// --- dotted lines ---------------------------------------------------------------------------

TEST(DottedLines, ALineCutOnBothSidesIsKeptFromTheLeastLength) {
    set_globals(200, 400, 400);
    std::vector<HLINE> tensen = {hline(50, 200, 60, 62)};
    const int8_t dir[] = {1};
    // The line reaches beyond the candidate on both sides and is cut to its width. From 100 to 119
    // it is dropped, from 100 to 120 it is kept.
    for (int width : {19, 20}) {
        std::vector<HLINE> lines(kMaxLines);
        std::vector<HSEGMENT> segs(kMaxSegments);
        int32_t n = 0;
        // The line count passed in is 0, so an added line lands at index 0. 180 is 3 x T30, the
        // piece length run() uses at 200 dpi, and there are no dashes to take a band from.
        const int32_t added = complete_hlines(box(100, 40, 100 + width, 80), tensen.data(), 1, lines.data(), 0,
                                              segs.data(), &n, dir, 180, nullptr, nullptr, 0);
        EXPECT_EQ(width >= 20 ? 1 : 0, added) << width;
        if (added) {
            EXPECT_EQ(1, lines[0].kind);
            EXPECT_EQ(100, lines[0].leftX);
            EXPECT_EQ(120, lines[0].rightX);
            // The horizontal position of a completed line is held in leftX and rightX, while x1 is
            // left at 0.
            EXPECT_EQ(0, lines[0].x1);
            EXPECT_EQ(1, lines[0].pairing);
        }
    }
    std::vector<VLINE> vt = {vline(60, 62, 50, 200)};
    // The least length for a vertical line is 10, half of the horizontal one.
    for (int height : {9, 10}) {
        std::vector<VLINE> lines(kMaxLines);
        std::vector<VSEGMENT> segs(kMaxSegments);
        int32_t n = 0;
        const int32_t added = complete_vlines(box(40, 100, 80, 100 + height), vt.data(), 1, lines.data(), 0,
                                              segs.data(), &n, dir, 120, nullptr, nullptr, 0);
        EXPECT_EQ(height >= 10 ? 1 : 0, added) << height;
    }
}

TEST(DottedLines, ALineShorterThanAPieceGivesOneSegmentOverItsLength) {
    set_globals(200, 400, 400);
    HLINE line = hline(0, 0, 60, 63, 1);
    // As for a completed line, the extent is given by leftX and rightX while x1 and x2 stay 0. It
    // covers 100 columns, less than the piece length of 180.
    line.leftX = 100, line.rightX = 199;
    std::vector<HSEGMENT> segs(kMaxSegments);
    int32_t n = 0;
    // The span {0, -1} is empty, so the null dash array is not read and the segment takes the
    // line's own rows 60..63. The 7 is the line number written into the segment.
    ASSERT_EQ(0, dotted_hsegments(&line, 7, segs.data(), &n, 1, 180, nullptr, TENSENSPAN{0, -1}, 0));
    ASSERT_EQ(1, n);
    EXPECT_EQ(100, segs[0].x1);
    EXPECT_EQ(199, segs[0].x2);
    EXPECT_EQ(60, segs[0].y1);
    EXPECT_EQ(63, segs[0].y2);
    EXPECT_EQ(7, segs[0].line);
    // A dotted piece is flagged hollow 1, the value that takes a segment out of the hollow test.
    EXPECT_EQ(1, segs[0].hollow);
    EXPECT_EQ(100, segs[0].tracedStartX);
    EXPECT_EQ(199, segs[0].tracedEndX);
}

TEST(DottedLines, PiecesTakeTheirDashesBandAndTheCapacityFlagDecides) {
    set_globals(200, 800, 400);
    HLINE line = hline(0, 0, 60, 63, 1);
    line.leftX = 0, line.rightX = 399;
    const TENSENBOX dashes[] = {{0, 61, 9, 62}, {15, 60, 24, 63}, {205, 62, 214, 62}};
    // The buffer is larger than the steps need because the last call below deliberately goes
    // beyond kMaxSegments.
    std::vector<HSEGMENT> segs(30000);
    int32_t n = 0;
    ASSERT_EQ(0, dotted_hsegments(&line, 0, segs.data(), &n, 1, 100, dashes, TENSENSPAN{0, 2}, 0));
    ASSERT_EQ(4, n);  // 400 / 100 pieces, the last reaching the right end
    EXPECT_EQ(60, segs[0].y1);  // the first run of overlapping dashes: 61..62 and 60..63
    EXPECT_EQ(63, segs[0].y2);
    EXPECT_EQ(60, segs[1].y1);  // over a gap: the default band
    EXPECT_EQ(63, segs[1].y2);
    // The third piece, from column 200, holds the single dash at 205..214 and shrinks to that
    // dash's one row.
    EXPECT_EQ(62, segs[2].y1);
    EXPECT_EQ(62, segs[2].y2);
    // There is room for three more segments and the line needs four. With the last argument 0 the
    // call returns 30 and leaves the count as it was; with 1 it stores all four and ends at
    // kMaxSegments + 1.
    n = kMaxSegments - 3;
    EXPECT_EQ(30, dotted_hsegments(&line, 0, segs.data(), &n, 1, 100, dashes, TENSENSPAN{0, 2}, 0));
    EXPECT_EQ(kMaxSegments - 3, n);
    EXPECT_EQ(0, dotted_hsegments(&line, 0, segs.data(), &n, 1, 100, dashes, TENSENSPAN{0, 2}, 1));
    EXPECT_EQ(kMaxSegments + 1, n);
}

// --- rounded line ends ----------------------------------------------------------------------

struct Arcs : ::testing::Test {
    CMNINFO cmn{};
    void SetUp() override {
        set_globals(200, 200, 200);
        // A fatal failure here keeps the test body from running, so the tests can rely on cmn
        // being set up.
        ASSERT_EQ(0, setcmn(&cmn, 200, 0));
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, which is why cmn is
    // value-initialised above.
    void TearDown() override { freecmn(&cmn); }
};

TEST_F(Arcs, ASquareTableMovesNoEndAndLeavesTheExtentUnmeasured) {
    FormCanvas c(200, 200);
    // Both the columns and the rows have their rules at 20..22 and 180..182, meeting in square
    // corners. The lines below are placed exactly on them.
    c.grid(20, 20, {160}, {160}, 3);
    const std::vector<uint8_t> bits = c.bits1(25);
    const XYLABEL cand = box(20, 20, 182, 182);
    std::vector<HLINE> h(kMaxLines);
    h[0] = hline(20, 182, 20, 22);
    h[1] = hline(20, 182, 180, 182);
    std::vector<VLINE> v(kMaxLines);
    v[0] = vline(20, 22, 20, 182);
    v[1] = vline(180, 182, 20, 182);
    // The copies are compared byte for byte at the end, so a change in a field that is not checked
    // by name shows up too.
    const std::vector<HLINE> h0(h.begin(), h.begin() + 2);
    const std::vector<VLINE> v0(v.begin(), v.begin() + 2);
    std::vector<HSEGMENT> hs(kMaxSegments);
    std::vector<VSEGMENT> vs(kMaxSegments);
    int32_t vsn = 0, vln = 2, hsn = 0, hln = 2;
    // The horizontal ends go first and the vertical ones second, as in run(). Each call could add
    // lines of the other direction, so vln and hln are checked afterwards.
    EXPECT_EQ(0, trace_hline_corner_arcs(&cmn, cand, &vsn, vs.data(), 0, hs.data(), &vln, v.data(), 2, h.data(),
                                         bits.data(), 25, 0));
    EXPECT_EQ(0, cmn.extent_measured);
    EXPECT_EQ(0, trace_vline_corner_arcs(&cmn, cand, &hsn, hs.data(), 0, vs.data(), &hln, h.data(), 2, v.data(),
                                         bits.data(), 25, 0));
    EXPECT_EQ(0, cmn.extent_measured);
    EXPECT_EQ(0, cmn.vbox_count);
    EXPECT_EQ(0, cmn.hbox_count);
    EXPECT_EQ(2, vln);
    EXPECT_EQ(2, hln);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, memcmp(&h0[i], &h[i], sizeof(HLINE))) << i;
        EXPECT_EQ(0, memcmp(&v0[i], &v[i], sizeof(VLINE))) << i;
    }
}

TEST_F(Arcs, ARoundedCornerMovesTheTopLinesLeftEndOutToTheArc) {
    BitImage im(200, 200, 25);
    // Top rule from x 40 to the right, a quarter arc of radius 20 down to a left rule at x 20.
    for (int y = 30; y <= 31; ++y) row_run(im, 40, y, 140);
    // The centre is (40, 50): at 0 degrees the arc meets the top rule at (40, 30), at 90 degrees
    // the left rule at (20, 50). Radii 19 and 20 make it two pixels thick like the rules.
    for (int t = 0; t <= 90; ++t) {
        const double a = t * 3.14159265358979 / 180.0;
        for (int r = 19; r <= 20; ++r)
            im.set(40 - static_cast<int>(r * sin(a) + 0.5), 50 - static_cast<int>(r * cos(a) + 0.5));
    }
    for (int x = 20; x <= 21; ++x) column_run(im, x, 50, 130);
    const XYLABEL cand = box(20, 30, 179, 179);
    // A mean thickness at or above extend_limit counts as 10.
    for (int thickness : {2, extend_limit}) {
        // cmn is shared by both passes, so the box count is reset and each pass finds its box at
        // index 0. extent_measured is not reset and does not keep the second pass from measuring
        // again.
        cmn.vbox_count = 0;
        std::vector<HLINE> h(kMaxLines);
        h[0] = hline(40, 179, 30, 31);
        h[0].leftY = h[0].rightY = 30;
        h[0].thicknessInt = thickness;
        std::vector<VLINE> v(kMaxLines);
        std::vector<VSEGMENT> vs(kMaxSegments);
        int32_t vsn = 0, vln = 0;
        EXPECT_EQ(0, trace_hline_corner_arcs(&cmn, cand, &vsn, vs.data(), 0, nullptr, &vln, v.data(), 1, h.data(),
                                             im.data.data(), 25, 0));
        EXPECT_EQ(1, cmn.extent_measured);
        ASSERT_EQ(1, cmn.vbox_count);
        EXPECT_EQ(1, h[0].roundedEnd);
        // The end must move left by at least the shortest accepted arc. The exact column is left
        // open because it depends on where the trace gives up on the curve.
        EXPECT_LE(h[0].x1, 40 - cmn.min_arc_length);
        EXPECT_EQ(h[0].x1, h[0].leftX);
        EXPECT_EQ(h[0].x1, cmn.vboxes[0].x1);
        EXPECT_EQ(30, cmn.vboxes[0].y1);
        const int rise = cmn.vboxes[0].y2 - 30;
        EXPECT_GE(rise, cmn.min_arc_length);
        // The extent is the height of the arc plus three times the thickness: thickness 2 gives
        // rise + 6, and a thickness at extend_limit counts as 10 and gives rise + 30.
        EXPECT_EQ(rise + 3 * (thickness >= extend_limit ? 10 : thickness), cmn.corner_extent);
    }
}

TEST_F(Arcs, FacingBoxesAreBridgedOnlyWhenTheStrokeReachesTheFarBox) {
    for (bool stroke : {true, false}) {
        BitImage im(200, 200, 25);
        // The stroke fills column 42 from row 50 to row 75, from the top of the upper box to the
        // bottom of the lower one. Without it the boxes are still neighbours, yet nothing may be
        // added.
        if (stroke) column_run(im, 42, 50, 26);
        cmn.vbox_count = 2;
        cmn.vboxes[0] = CMNBOX{40, 50, 44, 60};
        cmn.vboxes[1] = CMNBOX{40, 61, 44, 75};  // one row below
        std::vector<VLINE> v(kMaxLines);
        std::vector<VSEGMENT> vs(kMaxSegments);
        // The counts start at 3 and 1, so the new segment must be appended at index 3 and the new
        // line at index 1.
        int32_t vsn = 3, vln = 1;
        EXPECT_EQ(0, bridge_arc_boxes_v(vs.data(), &vsn, v.data(), &vln, 2, im.data.data(), 25, &cmn, 0));
        EXPECT_EQ(stroke ? 2 : 1, vln) << stroke;
        EXPECT_EQ(stroke ? 4 : 3, vsn);
        if (!stroke) continue;
        EXPECT_EQ(40, v[1].x1);
        EXPECT_EQ(44, v[1].x2);
        // The bridge runs from the top of the upper box to the bottom of the lower one and takes
        // their common columns 40..44.
        EXPECT_EQ(50, v[1].topY);
        EXPECT_EQ(75, v[1].bottomY);
        EXPECT_EQ(0, v[1].link);
        EXPECT_EQ(1, vs[3].used);
        EXPECT_EQ(3, vs[3].trace);
        // A full line array ends the bridge with 10.
        int32_t full = kMaxLines;
        EXPECT_EQ(10, bridge_arc_boxes_v(vs.data(), &vsn, v.data(), &full, 2, im.data.data(), 25, &cmn, 0));
    }
}

TEST_F(Arcs, TheHundredAndFirstBoxIsRefusedWithTen) {
    HLINE line = hline(40, 150, 30, 31);
    cmn.vbox_count = 100;
    // Recognisable values in the last slot show that the refused box did not overwrite it.
    cmn.vboxes[99] = CMNBOX{1, 2, 3, 4};
    EXPECT_EQ(10, add_hline_arc_box(&cmn, &line, 30, 25, 45, -1, +1));
    EXPECT_EQ(100, cmn.vbox_count);
    EXPECT_EQ(3, cmn.vboxes[99].x2);
    // The line end is moved before the capacity is checked, so a caller that gets 10 back cannot
    // take the line as unchanged.
    EXPECT_EQ(25, line.x1);  // the end has moved all the same
    // With one slot left the same call succeeds and fills index 99, the last of the hundred.
    cmn.vbox_count = 99;
    EXPECT_EQ(0, add_hline_arc_box(&cmn, &line, 30, 25, 45, -1, +1));
    EXPECT_EQ(25, cmn.vboxes[99].x1);
    EXPECT_EQ(28, cmn.vboxes[99].x2);
    EXPECT_EQ(30, cmn.vboxes[99].y1);
    EXPECT_EQ(45, cmn.vboxes[99].y2);
    VLINE vl = vline(40, 41, 30, 150);
    cmn.hbox_count = 100;
    // The vertical twin behaves alike: its lower end moves from 150 to 170 although the box is
    // refused.
    EXPECT_EQ(10, add_vline_arc_box(&cmn, &vl, 41, 60, 170, +1, +1));
    EXPECT_EQ(170, vl.y2);
    EXPECT_EQ(100, cmn.hbox_count);
}

// --- the steps in pipeline order -------------------------------------------------------------


std::vector<std::pair<int, int>> kept_h_rows(const linechain::Run& r) {
    // Pairs each kept line's order with its centre row. They come in array order, so the result is
    // not sorted by either value.
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < r.hln; ++i)
        if (r.hl[i].link != -1) v.push_back({r.hl[i].order, (r.hl[i].y1 + r.hl[i].y2) / 2});
    return v;
}

TEST(LineSteps, AFormRuledToEveryPageEdgeGivesItsLinesAndEnds) {
    const int W = 400, H = 296;
    linechain::set_globals(200, W, H);
    FormCanvas c(W, H);
    // The steps run from rule to rule. The columns add up to 397 and the rows to 293, so the last
    // rules fill 397..399 and 293..295, right up to the page edge. Four column widths give five
    // vertical rules and three row heights give four horizontal ones.
    c.grid(0, 0, {99, 100, 100, 98}, {99, 100, 94}, 3);  // rules on all four edges
    // W is a multiple of 8, so the 50 bytes passed as row length agree with the (400 + 7) / 8 that
    // the steps working from page_width arrive at.
    const std::vector<uint8_t> bits = c.bits1(W / 8);
    linechain::Run r;
    ASSERT_EQ(0, linechain::run(bits.data(), W / 8, 200, box(0, 0, W - 1, H - 1), r));
    EXPECT_EQ(4, linechain::kept_h(r));
    EXPECT_EQ(5, linechain::kept_v(r));
    // Vertical lines take their ends from the traced segments: top near 0, bottom near H - 1.
    for (int i = 0; i < r.vln; ++i) {
        const VLINE& v = r.vl[i];
        // Merged and withdrawn lines are still in the array and their coordinates may be out of
        // date, so they are left out of the checks.
        if (v.link == -1) continue;
        EXPECT_LE(v.topY, 3) << i;
        EXPECT_GE(v.bottomY, H - 4) << i;
        EXPECT_LE(v.topY, v.bottomY);
        EXPECT_NEAR(v.topX, v.bottomX, 1) << i;
    }
    for (int i = 0; i < r.hln; ++i) {
        const HLINE& h = r.hl[i];
        if (h.link == -1) continue;
        EXPECT_LE(h.x1, 3) << i;
        EXPECT_GE(h.x2, W - 4) << i;
        EXPECT_FLOAT_EQ(3.0f, h.thickness) << i;
    }
    EXPECT_EQ(0, r.cmn.extent_measured);  // square corners
}

TEST(LineSteps, ADashedRuleBecomesAKindOneLineFromItsCandidate) {
    const int W = 400, H = 296;
    linechain::set_globals(200, W, H);
    FormCanvas c(W, H);
    c.grid(20, 20, {360}, {250}, 3);
    // Noise deletion has taken the rule's dashes off the working image; its candidate remains.
    const std::vector<uint8_t> bits = c.bits1(W / 8);
    linechain::Dotted d;
    // The candidate line is handed in with kind 0; the kind 1 checked below is set while it is
    // completed.
    HLINE y = hline(20, 382, 150, 151, 0);
    d.yoko.push_back(y);
    d.yokoDir.push_back(1);
    // Dashes of 10 columns start every 15, which makes 25 boxes from 20 to 380. The last would end
    // at 389 and is cut to the frame's edge at 382.
    for (int x = 20, k = 0; x <= 382; x += 15, ++k)
        d.yokoBoxes.push_back(TENSENBOX{int16_t(x), 150, int16_t(x + 9 > 382 ? 382 : x + 9), 151});
    // The span ends on the index of the last box, not one past it, hence the minus one.
    d.yokoSpans.push_back(TENSENSPAN{0, int32_t(d.yokoBoxes.size()) - 1});
    d.tateSpans.push_back(TENSENSPAN{0, -1});
    linechain::Run r;
    ASSERT_EQ(0, linechain::run(bits.data(), W / 8, 200, box(20, 20, 382, 272), r, &d));
    int dotted = 0;
    for (int i = 0; i < r.hln; ++i)
        if (r.hl[i].link != -1 && r.hl[i].kind == 1) {
            ++dotted;
            EXPECT_NEAR(150, (r.hl[i].y1 + r.hl[i].y2) / 2, 1);
        }
    EXPECT_EQ(1, dotted);
    const auto rows = kept_h_rows(r);
    // The top and bottom rules of the frame and the dotted line between them make three.
    EXPECT_EQ(3u, rows.size());
}

TEST(LineSteps, ACellsInnerBoxLiesJustInsideItsRules) {
    const int W = 400, H = 296;
    linechain::set_globals(200, W, H);
    FormCanvas c(W, H);
    c.grid(0, 0, {99, 100, 100, 98}, {99, 100, 94}, 3);
    c.text(20, 40, 4, 12, 7);  // content inside the cell does not move its edges
    const std::vector<uint8_t> bits = c.bits1(W / 8);
    linechain::Run r;
    ASSERT_EQ(0, linechain::run(bits.data(), W / 8, 200, box(0, 0, W - 1, H - 1), r));
    // The order of a line is not its position in the array, so the index is looked up, skipping
    // lines with link -1. The result is -1 if there is no such line.
    auto h_of = [&](int order) {
        for (int i = 0; i < r.hln; ++i)
            if (r.hl[i].link != -1 && r.hl[i].order == order) return i;
        return -1;
    };
    auto v_of = [&](int order) {
        for (int i = 0; i < r.vln; ++i)
            if (r.vl[i].link != -1 && r.vl[i].order == order) return i;
        return -1;
    };
    CELLFRAME cell{};
    cell.topLine = h_of(0), cell.bottomLine = h_of(1), cell.leftLine = v_of(0), cell.rightLine = v_of(1);
    // A failed lookup gives -1, which would index before the arrays below, so the test stops here.
    ASSERT_TRUE(cell.topLine >= 0 && cell.bottomLine >= 0 && cell.leftLine >= 0 && cell.rightLine >= 0);
    // The outer box runs to the far sides of the enclosing rules, so their thickness lies inside
    // it and has to be taken off by the measurement.
    cell.left = r.vl[cell.leftLine].x1, cell.right = r.vl[cell.rightLine].x2;
    cell.top = r.hl[cell.topLine].y1, cell.bottom = r.hl[cell.bottomLine].y2;
    EXPECT_EQ(0, measure_cell_inner_box(bits.data(), &cell, 0, r.hsn, r.hs.data(), r.hl.data(), r.vsn, r.vs.data(),
                                        r.vl.data(), r.slope, bits.data(), W / 8));
    // The first rules cover 0..2 and the next ones 99..101 in both directions, which leaves 3..98
    // free. One pixel of difference is allowed.
    EXPECT_NEAR(3, cell.innerTop, 1);
    EXPECT_NEAR(98, cell.innerBottom, 1);
    EXPECT_NEAR(3, cell.innerLeft, 1);
    EXPECT_NEAR(98, cell.innerRight, 1);
    EXPECT_EQ(0, cell.innerEmpty);
}

}  // namespace
