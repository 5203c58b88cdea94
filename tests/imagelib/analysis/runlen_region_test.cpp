// Regions, measurements and drawing of run-length tables.
#include <gtest/gtest.h>

#include <climits>

#include "analysis_test_util.h"

namespace {

using antest::from_rows;

// The slanted edge is x + y = 10, so row y of the region spans columns 0 .. 10 - y. Several tests
// below rely on this.
const POINT kTriangle[] = {{0, 0}, {10, 0}, {0, 10}};

// Whether pixel (x, y) lies in the region by its spans.
bool in_region(const RUNREGION* g, LONG x, LONG y) {
    // The row check has to come before the lookup: spans exist only for rows top .. bottom, and
    // entry 0 belongs to row top.
    if (y < g->top || y > g->bottom) return false;
    const RUNXPOS& s = g->span()[y - g->top];
    return x >= s.xs && x <= s.xe;
}

// Row 5 meets the slanted edge at x = 5, and row 10 holds nothing but the vertex (0, 10), giving a
// span of one pixel.
TEST(Region, TriangleSpansRunBetweenTheEdgeCrossings) {
    CRunlen32 t;
    t.CreateRegion(kTriangle, 3);
    const RUNREGION* g = t.region;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->top, 0);
    EXPECT_EQ(g->bottom, 10);
    EXPECT_EQ(g->left, 0);
    EXPECT_EQ(g->right, 10);
    EXPECT_EQ(g->span()[0].xs, 0);
    EXPECT_EQ(g->span()[0].xe, 10);
    EXPECT_EQ(g->span()[5].xs, 0);
    EXPECT_EQ(g->span()[5].xe, 5);
    EXPECT_EQ(g->span()[10].xs, 0);
    EXPECT_EQ(g->span()[10].xe, 0);
    // A concave polygon gets spans from the leftmost to the rightmost crossing.
    const POINT vee[] = {{0, 0}, {4, 4}, {8, 0}, {8, 8}, {0, 8}};
    t.CreateRegion(vee, 5);
    EXPECT_EQ(t.region->span()[1].xs, 0);
    EXPECT_EQ(t.region->span()[1].xe, 8);
}

TEST(Region, DegeneratePolygons) {
    CRunlen32 t;
    // Three equal points still make a region of one pixel, whereas distinct points on one
    // horizontal line, as in flat below, are refused.
    const POINT same[] = {{4, 6}, {4, 6}, {4, 6}};
    t.CreateRegion(same, 3);
    ASSERT_NE(t.region, nullptr);
    EXPECT_EQ(t.region->top, 6);
    EXPECT_EQ(t.region->bottom, 6);
    EXPECT_EQ(t.region->span()[0].xs, 4);
    EXPECT_EQ(t.region->span()[0].xe, 4);

    const POINT flat[] = {{0, 3}, {5, 3}, {9, 3}};
    EXPECT_IMP_CODE(t.CreateRegion(flat, 3), 0xE0002401);
    EXPECT_EQ(t.region, nullptr);  // the old region went first
    POINT many[33];
    // The points zigzag between rows 0 and 1, so the polygon has height and only the number of
    // points decides: 32 are accepted, 33 are not.
    for (int i = 0; i < 33; i++) many[i] = POINT{i, i % 2};
    EXPECT_IMP_CODE(t.CreateRegion(many, 33), 0xE0002401);
    t.CreateRegion(many, 32);
    EXPECT_NE(t.region, nullptr);
    // Fewer than three points are refused even when the array holds more.
    EXPECT_IMP_CODE(t.CreateRegion(kTriangle, 2), 0xE0002401);
    EXPECT_IMP_CODE(t.CreateRegion(nullptr, 3), 0xE0002401);
}

TEST(Region, ComponentsInTheRegion) {
    CImpImage im = from_rows({"", "", "..#", "", "", "", "", "", "", ".........#", "", "", "............###"});
    CRunlen32 t;
    t.Build(&im).Labeling();
    ASSERT_EQ(t.nlabel, 3);
    // Labels alone are not enough: flagging components needs a region first.
    EXPECT_IMP_CODE(t.LblInRegion(), 0xE0002401);
    // Row 2 spans 0 .. 8 and takes in (2, 2). Row 9 spans 0 .. 1 and misses (9, 9). Row 12 is
    // below the last row, 10.
    t.CreateRegion(kTriangle, 3);
    t.LblInRegion();
    EXPECT_EQ(t.label[0].flags, 1u);  // (2, 2)
    EXPECT_EQ(t.label[1].flags, 0u);  // (9, 9): inside the region's box, outside its spans
    EXPECT_EQ(t.label[2].flags, 0u);  // below the region
    LONG w = -1, h = -1;
    // With 0 as the last argument all components are measured, and the 3-pixel run in row 12 gives
    // the width. With 1 only the flagged ones are, which leaves the single pixel.
    t.MaxLabel(&w, &h, 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    t.MaxLabel(&w, &h, 1);
    EXPECT_EQ(w, 1);

    RECT box;
    // A component with no pixel inside returns 0 and an inverted box, left greater than right, so
    // a caller should look at the count before using the box.
    EXPECT_EQ(t.CountInRegion(1, &box), 0);
    EXPECT_EQ(box.left, INT32_MAX);
    EXPECT_EQ(box.top, INT32_MAX);
    EXPECT_EQ(box.right, INT32_MIN);
    EXPECT_EQ(box.bottom, INT32_MIN);
    EXPECT_EQ(t.CountInRegion(0, &box), 1);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 2);
    // Valid indexes are 0 .. 2 here, so both the label count itself and -1 are refused.
    EXPECT_IMP_CODE(t.CountInRegion(3, &box), 0xE0002401);
    EXPECT_IMP_CODE(t.CountInRegion(-1, nullptr), 0xE0002401);

    // A page without runs passes through the whole chain without raising, and MaxLabel overwrites
    // the old sizes with 0.
    CImpImage white(8, 8, 300, 300, 1);
    CRunlen32 none;
    none.Build(&white).Labeling().CreateRegion(kTriangle, 3).LblInRegion();
    none.MaxLabel(&w, &h, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(Region, PartsOfRunsCountAgainstAPixelReference) {
    CImpImage im = antest::random_image(60, 40, 0.5, 31);
    const POINT poly[] = {{5, 3}, {50, 8}, {44, 30}, {20, 36}, {12, 20}};
    CRunlen32 t;
    t.Build(&im).Labeling().CreateRegion(poly, 5);
    LONG ref = 0;
    double sx = 0, sy = 0;
    // The reference visits each pixel and asks in_region, while the table has to clip whole runs
    // to the span of their row.
    for (LONG y = 0; y < 40; y++)
        for (LONG x = 0; x < 60; x++)
            if (imgtest::bit(im, x, y) && in_region(t.region, x, y)) {
                ref++;
                sx += x;
                sy += y;
            }
    LONG per_component = 0;
    // Each run belongs to exactly one component, so the parts per component add up to the count
    // over the whole table.
    for (LONG i = 0; i < t.nlabel; i++) per_component += t.CountInRegion(i, nullptr);
    EXPECT_EQ(per_component, ref);
    EXPECT_EQ(t.CountInRegion(), ref);
    LONG pixels = 0;
    const POINT c = t.CentroidRegion(&pixels, 1);
    EXPECT_EQ(pixels, ref);
    // The centroid is rounded to the nearest pixel: half is added to the mean and the fraction cut
    // off.
    EXPECT_EQ(c.x, (LONG)(sx / ref + 0.5));
    EXPECT_EQ(c.y, (LONG)(sy / ref + 0.5));
    // Each run now names its part inside the region, or -1.
    for (LONG i = 0; i < t.nrun; i++) {
        const RUNLENGTH32& r = t.run[i];
        // Rows above or below the region have no span to compare with, so the links of their runs
        // are not checked.
        if (r.y < t.region->top || r.y > t.region->bottom) continue;
        const RUNXPOS& s = t.region->span()[r.y - t.region->top];
        // A run misses the span only if it ends before the span starts or starts after it ends;
        // touching a single column is enough for a part.
        EXPECT_EQ(r.link < 0, r.xe < s.xs || r.xs > s.xe);
    }
    CRunlen32 bare;
    bare.Build(&im);
    // Runs without a region cannot be counted in one.
    EXPECT_IMP_CODE(bare.CountInRegion(), 0xE0002401);
    EXPECT_IMP_CODE(bare.CentroidRegion(nullptr, 1), 0xE0002401);
}

TEST(Measure, CountsCentroidsAndBoxes) {
    CImpImage im = from_rows({"", "", "", "", "", "", "", "..####", "", ".#"});
    CRunlen32 t;
    t.Build(&im).Labeling();
    ASSERT_EQ(t.nlabel, 2);
    const POINT c = t.Centroid(0);
    EXPECT_EQ(c.x, 4);  // mean 3.5 rounds up
    EXPECT_EQ(c.y, 7);
    EXPECT_EQ(t.Count(), 5);
    LONG n = 0;
    // With 0 as the second argument the centroid covers all runs, and no region is needed.
    const POINT all = t.CentroidRegion(&n, 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(all.x, 3);  // (14 + 1) / 5
    EXPECT_EQ(all.y, 7);  // (28 + 9) / 5 = 7.4
    EXPECT_IMP_CODE(t.Centroid(2), 0xE0002401);

    // The rectangle encloses the runs, not the scanned image, so it starts at column 1 and row 7.
    const RECT r = CRunlen32::RectRegion(t);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 9);
    const RECT a = CRunlen32::RectRegion(t.run, t.nrun);
    EXPECT_TRUE(a.left == 1 && a.top == 7 && a.right == 5 && a.bottom == 9);
    // A null run array yields the zero rectangle whatever count is passed.
    const RECT zero = CRunlen32::RectRegion(nullptr, 3);
    EXPECT_TRUE(zero.left == 0 && zero.top == 0 && zero.right == 0 && zero.bottom == 0);
    CRunlen32 empty;
    // An empty table makes Count raise, while RectRegion answers with zeros.
    EXPECT_IMP_CODE(empty.Count(), 0xE0002401);
    const RECT e = CRunlen32::RectRegion(empty);
    EXPECT_TRUE(e.left == 0 && e.right == 0);
    EXPECT_IMP_CODE(empty.CentroidRegion(nullptr, 0), 0xE0002401);
}

// The width of 77 leaves 5 pixels in the last byte of a 1-bit row, so the padding bits behind them
// are put to the test as well.
TEST(Draw, TableRoundTripsAtEveryDepth) {
    CImpImage src = antest::random_image(77, 21, 0.5, 41);
    CRunlen32 t;
    t.Build(&src);
    CImpImage one(77, 21, 300, 300, 1), grey(77, 21, 300, 300, 8), colour(77, 21, 300, 300, 24);
    t.Draw(one, 1);
    // An 8-bit image takes only the low byte of the value, 0x34. At 24 bits the value's highest
    // byte goes to the pixel's first byte.
    t.Draw(grey, 0x1234);
    t.Draw(colour, 0x102030);
    // The descriptor refers to the same pixels as one, so drawing through it shows up in
    // one.Count() below.
    IMP_IMAGE bare = one;
    for (LONG y = 0; y < 21; y++) {
        for (LONG x = 0; x < 77; x++) {
            const int b = imgtest::bit(src, x, y);
            ASSERT_EQ(imgtest::bit(one, x, y), b);
            ASSERT_EQ(grey.lp(y)[x], b ? 0x34 : 0xFF);
            const BYTE* p = colour.lp(y) + 3 * x;
            ASSERT_EQ(p[0], b ? 0x10 : 0xFF);
            ASSERT_EQ(p[1], b ? 0x20 : 0xFF);
            ASSERT_EQ(p[2], b ? 0x30 : 0xFF);
        }
    }
    EXPECT_TRUE(imgtest::padding_clear(one));
    // The overload for a descriptor pointer takes the origin before the value; the CImpImage
    // overload has them the other way round. A null origin means no shift.
    t.Draw(&bare, nullptr, 0);  // clearing the same runs leaves a white page
    EXPECT_EQ(one.Count(), 0);
    t.Draw(one, 1);
    t.Draw(one, 0);
    EXPECT_EQ(one.Count(), 0);
    CImpImage empty;
    EXPECT_IMP_CODE(t.Draw(empty, 1), 0xE0002401);
    EXPECT_IMP_CODE(t.Draw((IMP_IMAGE*)nullptr, nullptr, 1), 0xE0002401);
    CRunlen32 unindexed;
    EXPECT_IMP_CODE(unindexed.Draw(one, 1), 0xE0002401);
}

TEST(Draw, OriginShiftsAndClipsRuns) {
    CImpImage src = from_rows({"...###", "######", "..#..."});
    CRunlen32 t;
    t.Build(&src);
    CImpImage dst(6, 3, 300, 300, 1);
    // The origin is subtracted from the table's coordinates, so columns 0 .. 5 land on -6 .. -1
    // and nothing is drawn.
    const POINT far_right = {6, 0};
    t.Draw(dst, 1, &far_right);
    EXPECT_EQ(dst.Count(), 0);
    const POINT shift = {2, -1};  // table (x, y) lands on (x - 2, y + 1)
    t.Draw(dst, 1, &shift);
    // Row 0 (3 .. 5) lands on row 1 as 1 .. 3, which is 3 pixels. Row 1 (0 .. 5) lands on row 2 as
    // -2 .. 3 and keeps 4 of them. Row 2 would land on row 3, below the image.
    EXPECT_EQ(dst.Count(), 3 + 4);
    EXPECT_TRUE(!imgtest::bit(dst, 0, 1) && imgtest::bit(dst, 1, 1) && imgtest::bit(dst, 3, 1) && !imgtest::bit(dst, 4, 1));
    EXPECT_TRUE(imgtest::bit(dst, 0, 2) && imgtest::bit(dst, 3, 2) && !imgtest::bit(dst, 4, 2));

    BYTE row[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const RUNLENGTH32 left_of = {-3, 2, 0, 0};
    CRunlen32::Draw(row, 20, 1, &left_of, 1);
    EXPECT_EQ(row[0], 0xE0);  // columns 0 .. 2
    CRunlen32::Draw(row, 20, &left_of, 0);
    EXPECT_EQ(row[0], 0x00);
    // Columns 3 .. 19 are left of the run: 5 bits in the first byte, 8 in the second, and 4 in the
    // third. The fourth byte must stay untouched.
    const RUNLENGTH32 wide = {3, 60, 0, 0};
    CRunlen32::Draw(row, 20, &wide, 1);  // cut at the row's width
    EXPECT_EQ(row[0], 0x1F);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0xF0);
    EXPECT_EQ(row[3], 0x00);
    BYTE grey[6] = {9, 9, 9, 9, 9, 9};
    // At 8 bits per pixel the run, cut to columns 0 .. 2, fills three bytes and leaves column 3
    // alone.
    CRunlen32::Draw(grey, 5, 8, &left_of, 0x7F);
    EXPECT_EQ(grey[2], 0x7F);
    EXPECT_EQ(grey[3], 9);
    // Both ends are inclusive and the highest bit is the leftmost pixel: clearing 4 .. 19 leaves
    // only column 3 of the earlier run, 0x10.
    CRunlen32::clear_bit_run(row, 4, 19);
    EXPECT_EQ(row[0], 0x10);
    EXPECT_EQ(row[1], 0x00);
    // Column 9 is the second bit of the second byte.
    CRunlen32::set_bit_run(row, 9, 9);
    EXPECT_EQ(row[1], 0x40);
}

TEST(Draw, ComponentRowsOutsideTheImageAreSkipped) {
    // Rows 0 .. 3 are one component with 1, 2, 3 and 4 pixels, so each total below tells which
    // rows were drawn. The pixel in row 5 is a component of its own and must not appear.
    CImpImage src = from_rows({"#.....", "##....", "###...", "####..", "......", ".....#"});
    CRunlen32 t;
    t.Build(&src).Labeling();
    ASSERT_EQ(t.nlabel, 2);
    CImpImage dst(6, 3, 300, 300, 1);
    const POINT up = {0, 1};  // rows 1 .. 3 land on 0 .. 2; row 0 lands above
    t.Draw(dst, &t.label[0], 1, &up);
    EXPECT_EQ(dst.Count(), 2 + 3 + 4);
    const POINT down = {0, -1};
    CImpImage low(6, 3, 300, 300, 1);
    IMP_IMAGE bare = low;
    t.Draw(&bare, &t.label[0], &down, 1);  // rows 0 .. 1 land on 1 .. 2; rows 2, 3 below
    EXPECT_EQ(low.Count(), 1 + 2);
    EXPECT_IMP_CODE(t.Draw(dst, (const RUNLABEL32*)nullptr, 1), 0xE0002401);
    EXPECT_IMP_CODE(t.Draw((IMP_IMAGE*)nullptr, &t.label[0], nullptr, 1), 0xE0002401);
}

TEST(Region16, NarrowTableMeasuresTheSame) {
    CImpImage im = antest::random_image(60, 40, 0.5, 32);
    CRunlen32 w;
    CRunlen n;
    w.Build(&im).Labeling().CreateRegion(kTriangle, 3).LblInRegion();
    n.Build(&im).Labeling().CreateRegion(kTriangle, 3).LblInRegion();
    // The loop reads both label arrays with one index, so the counts have to agree first.
    ASSERT_EQ(w.nlabel, n.nlabel);
    for (LONG i = 0; i < w.nlabel; i++) {
        EXPECT_EQ(w.label[i].flags, n.label[i].flags);
        EXPECT_EQ(w.CountInRegion(i, nullptr), n.CountInRegion(i, nullptr));
        EXPECT_EQ(w.Centroid(i).x, n.Centroid(i).x);
    }
    EXPECT_EQ(w.CountInRegion(), n.CountInRegion());
    CImpImage a(60, 40, 300, 300, 1), b(60, 40, 300, 300, 1);
    w.Draw(a, 1);
    n.Draw(b, 1);
    // Whole rows are compared, so the padding bits behind column 59 must agree too.
    EXPECT_EQ(std::memcmp(a.img, b.img, (size_t)a.xbyte * 40), 0);
}

}  // namespace
