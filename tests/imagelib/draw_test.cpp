// Pixel access and drawing: raster operations of the three depths, lines against a
// literal walk of the line rule, far-off end points, boxes and circles.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "ImpImage.h"
#include "image_test_util.h"

namespace {

using Pixels = std::set<std::pair<long, long>>;

// Non-white pixels of an image.
Pixels plotted(const CImpImage& im) {
    // The set is ordered by x and then y, so begin() is the topmost pixel of the leftmost column.
    Pixels s;
    for (LONG y = 0; y < im.height; y++)
        for (LONG x = 0; x < im.width; x++)
            if (im.isPlot(x, y)) s.insert({x, y});
    return s;
}

// The line rule step by step, unclipped: the pixels a line touches, each once.
std::vector<std::pair<long, long>> walk(long x1, long y1, long x2, long y2, int w) {
    std::vector<std::pair<long, long>> out;
    if (w <= 0) return out;
    if (w > 118) w = 118;
    // The longer axis is stepped one pixel at a time, and a tie counts as shallow. The width is
    // laid across the other axis, so no pixel is listed twice.
    const long adx = std::labs(x2 - x1), ady = std::labs(y2 - y1);
    if (adx >= ady) {
        // Both ends swap together, so the walk runs towards larger x whichever end was given
        // first. This matters because the rounding of the error term depends on the direction.
        if (x1 > x2) { std::swap(x1, x2); std::swap(y1, y2); }
        // The error starts at half the length, which puts the steps near the middle of each run. A
        // single point has D = 0; the step it triggers comes after its pixel is stored and has no
        // effect.
        long D = x2 - x1, err = D / 2, y = y1;
        for (long x = x1; x <= x2; x++) {
            // The band covers offsets -w/2 to w - 1 - w/2: -1, 0, 1 for width 3, but -1, 0 for
            // width 2.
            for (int j = 0; j < w; j++) out.push_back({x, y + j - w / 2});
            err += ady;
            if (err >= D) { y += y2 >= y1 ? 1 : -1; err -= D; }
        }
    } else {
        // The steep case mirrors the one above, with x and y exchanged and the band laid
        // horizontally.
        if (y1 > y2) { std::swap(x1, x2); std::swap(y1, y2); }
        long D = y2 - y1, err = D / 2, x = x1;
        for (long y = y1; y <= y2; y++) {
            for (int j = 0; j < w; j++) out.push_back({x + j - w / 2, y});
            err += adx;
            if (err >= D) { x += x2 >= x1 ? 1 : -1; err -= D; }
        }
    }
    return out;
}

TEST(Drawing, LineFromOriginFollowsTheErrorTerm) {
    CImpImage im(8, 5, 300, 300, 1);
    // D is 4 and the error starts at 2. After x = 0 it reaches 4, so y becomes 1 and the error 0;
    // after x = 2 it reaches 4 again and y becomes 2.
    im.Line(0, 0, 4, 2, 0, 1, 1);
    EXPECT_EQ(plotted(im), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
}

TEST(Drawing, LineWidthIsCutTo118AndZeroDrawsNothing) {
    CImpImage im(20, 300, 300, 300, 8);
    im.Line(5, 150, 5, 150, 0, 119, 0);  // a single point: a vertical band
    Pixels p = plotted(im);
    EXPECT_EQ(p.size(), 118u);
    // Width 118 covers offsets -59 to 58, so the band starts at row 91.
    EXPECT_EQ(p.begin()->second, 150 - 59);
    CImpImage blank(20, 20, 300, 300, 8);
    blank.Line(0, 0, 19, 19, 0, 0, 0);
    blank.Line(0, 0, 19, 19, 0, -3, 0);
    EXPECT_TRUE(plotted(blank).empty());
    CImpImage dot(10, 10, 300, 300, 1);
    dot.Line(5, 5, 5, 5, 0, 3, 1);
    EXPECT_EQ(plotted(dot), (Pixels{{5, 4}, {5, 5}, {5, 6}}));
}

TEST(Drawing, LinesMatchTheWalkClippedToTheImage) {
    std::mt19937 gen(5);
    // Coordinates reach well outside the 97 by 61 image, so many lines are clipped at one or both
    // ends or miss it.
    std::uniform_int_distribution<int> coord(-60, 160), width(1, 7);
    for (int bpp : {1, 8, 24}) {
        for (int n = 0; n < 300; n++) {
            CImpImage im(97, 61, 300, 300, bpp);
            const long x1 = coord(gen), y1 = coord(gen), x2 = coord(gen), y2 = coord(gen);
            const int w = width(gen), op = n % 2 ? 2 : 0;
            // XOR with a colour that is not white shows a pixel drawn twice.
            im.Line(x1, y1, x2, y2, op, w, op == 2 ? 0x555555 : -1);
            Pixels want;
            // Filtering the unclipped walk demands that clipping keeps the error term: a line
            // restarted at the border would step at other columns.
            for (auto& p : walk(x1, y1, x2, y2, w))
                if (p.first >= 0 && p.first < im.width && p.second >= 0 && p.second < im.height) want.insert(p);
            ASSERT_EQ(plotted(im), want) << bpp << ": " << x1 << "," << y1 << " " << x2 << "," << y2 << " w" << w;
        }
    }
}

TEST(Drawing, FarOffEndPointsDrawTheSamePixelsQuickly) {
    CImpImage im(50, 40, 300, 300, 8);
    // The difference of the end points is 2^32 - 1, too large for 32 bits, and a pixel by pixel
    // walk would take that many steps. Hence the expected diagonal is written out instead of taken
    // from walk().
    im.Line((LONG)0x80000000, (LONG)0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 2, 1, 0x55);
    Pixels diag;
    for (long k = 0; k < 40; k++) diag.insert({k, k});
    EXPECT_EQ(plotted(im), diag);

    CImpImage band(50, 40, 300, 300, 1);
    band.Line(-1000000000, 20, 1000000000, 20, 2, 3, 1);
    EXPECT_EQ((LONG)plotted(band).size(), 3 * 50);
    EXPECT_TRUE(band.isPlot(0, 19) && band.isPlot(49, 21) && !band.isPlot(0, 22));

    // A shallow line from far left: the walk enters the image at the right row.
    CImpImage shallow(60, 40, 300, 300, 8);
    // D is 1059 and the error starts at 529. After 1000 steps the sum is 10529, so the line enters
    // at row 9 (10529 / 1059) and moves to row 10 at x = 7.
    shallow.Line(-1000, 0, 59, 10, 0, 1, 0);
    Pixels want;
    // No test against the right edge is needed, because the walk ends at x = 59, the last column.
    for (auto& p : walk(-1000, 0, 59, 10, 1))
        if (p.first >= 0 && p.second >= 0 && p.second < 40) want.insert(p);
    EXPECT_EQ(plotted(shallow), want);
    // Far away and parallel to the image: nothing.
    CImpImage none(30, 30, 300, 300, 8);
    // Near the image the centre of the line is at about y = -452, so even the lower half of the
    // widest band ends far above row 0.
    none.Line(-2000000000, -5, 2000000000, -900, 0, 118, 0);
    EXPECT_TRUE(plotted(none).empty());
}

TEST(Drawing, RasterOperationsOfEightBitPixels) {
    // Code 0 stores the colour, 1 its complement, 2 XORs, 3 adds up to 255 and 4 subtracts down to
    // 0. An unknown code such as 9 stores, and colour -1 means black.
    struct Case {
        int op;
        LONG colour;
        BYTE before, after;
    } cases[] = {{0, 77, 100, 77}, {3, 200, 100, 255}, {4, 200, 100, 0}, {1, 0x0F, 0xFF, 0xF0},
                 {2, 0x0F, 0xF0, 0xFF}, {9, 12, 100, 12}, {0, -1, 100, 0}, {3, 5, 100, 105}};
    for (const Case& c : cases) {
        CImpImage im(4, 4, 300, 300, 8);
        im.lp(1)[2] = c.before;
        im.Plot(2, 1, c.op, c.colour);
        EXPECT_EQ(im.getPix(2, 1), c.after) << "op " << c.op;
    }
    CImpImage im(4, 4, 300, 300, 8);
    // Reading outside the image gives white, which is 255 at this depth.
    EXPECT_EQ(im.getPix(-1, 0), 255);
    EXPECT_EQ(im.getPix(4, 0), 255);
    EXPECT_FALSE(im.isPlot(0, 4));
    im.Plot(4, 0, 0, 0);  // outside: nothing
    EXPECT_TRUE(plotted(im).empty());
}

TEST(Drawing, RasterOperationsOfOneBitAndColourPixels) {
    // In one-bit images 1 is black. A nonzero colour such as 5 counts as 1, and codes 3, 4 and 7
    // set the bit even when the colour is 0.
    struct Case {
        int op;
        LONG colour;
        int before, after;
    } bits[] = {{0, 0, 1, 0}, {0, 5, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 0}, {2, 0, 1, 0}, {2, 1, 0, 1},
                {3, 0, 0, 1}, {4, 0, 0, 1}, {7, 0, 0, 1}, {0, -1, 0, 1}};
    for (const auto& c : bits) {
        // Nine columns put pixel 8 into the second byte of the row.
        CImpImage im(9, 2, 300, 300, 1);
        im.setPix(8, 1, c.before);
        im.Plot(8, 1, c.op, c.colour);
        EXPECT_EQ(im.getPix(8, 1), c.after) << "op " << c.op << " colour " << c.colour;
    }
    CImpImage rgb(3, 3, 300, 300, 24);
    rgb.setPix(1, 1, 0x102030);
    EXPECT_EQ(rgb.getPix(1, 1), 0x102030);
    EXPECT_EQ(rgb.lp(1)[3], 0x10);
    // Components are added separately and stop at 0xFF without carrying over: 10 + F0 gives FF, 20
    // + 10 gives 30, 30 + 10 gives 40 (hex).
    rgb.Plot(1, 1, 3, 0xF01010);
    EXPECT_EQ(rgb.getPix(1, 1), 0xFF3040);
    // Subtraction stops at 0 in each component: 40 - 50 gives 0 and borrows nothing from its
    // neighbour.
    rgb.Plot(1, 1, 4, 0x013050);
    EXPECT_EQ(rgb.getPix(1, 1), 0xFE0000);
    EXPECT_TRUE(rgb.isPlot(1, 1));
    EXPECT_FALSE(rgb.isPlot(0, 0));
    EXPECT_EQ(rgb.getPix(3, 0), 0xFFFFFF);
    CImpImage one(3, 3, 300, 300, 1);
    // White is 0 in a one-bit image, so that is what a read outside returns.
    EXPECT_EQ(one.getPix(-5, 1), 0);
    POINT in = {2, 2}, out = {3, 0};
    EXPECT_TRUE(one.isIn(in));
    EXPECT_FALSE(one.isIn(out));
}

TEST(Drawing, BoxXorLeavesCornersAndFillClips) {
    CImpImage im(20, 20, 300, 300, 1);
    // Each corner belongs to two sides, so XOR flips it twice and it ends up white. That leaves 9
    // pixels on each horizontal side and 11 on each vertical one.
    im.Box(2, 3, 12, 15, 2, 1, 1);
    for (POINT c : {POINT{2, 3}, POINT{12, 3}, POINT{2, 15}, POINT{12, 15}}) EXPECT_FALSE(im.isPlot(c));
    EXPECT_TRUE(im.isPlot(2, 4));
    EXPECT_TRUE(im.isPlot(7, 15));
    EXPECT_EQ(plotted(im).size(), (size_t)(2 * 9 + 2 * 11));

    CImpImage grey(10, 10, 300, 300, 8);
    // Width 0 fills the box, edges included. Clipping leaves columns 0 to 3 and rows 7 to 9, 12
    // pixels.
    grey.Box(-5, 7, 3, 40, 0, 0, 30);
    EXPECT_EQ(plotted(grey).size(), 4u * 3u);
    EXPECT_EQ(grey.getPix(3, 9), 30);
    grey.Box(11, 0, 20, 5, 0, 0, 30);  // wholly outside
    EXPECT_EQ(plotted(grey).size(), 12u);
    RECT r = {0, 0, 1, 1};
    grey.Box(r, 0, 0, -1);
    EXPECT_EQ(grey.getPix(1, 1), 0);
}

TEST(Drawing, CircleAspectWidensAndZeroAspectDrawsNothing) {
    CImpImage im(80, 40, 300, 300, 8);
    // The aspect scales only the horizontal radius: 10 * 2.0 = 20 gives 41 columns, while the
    // height stays at 21 rows. Width 0 fills the circle.
    im.Circle(40, 20, 10, 0, 0, 2.0);
    Pixels p = plotted(im);
    long minx = 1000, maxx = -1, miny = 1000, maxy = -1;
    for (auto& q : p) {
        minx = std::min(minx, q.first);
        maxx = std::max(maxx, q.first);
        miny = std::min(miny, q.second);
        maxy = std::max(maxy, q.second);
    }
    EXPECT_EQ(maxx - minx + 1, 41);
    EXPECT_EQ(maxy - miny + 1, 21);
    CImpImage ring(80, 40, 300, 300, 8);
    ring.Circle(40, 20, 10, 1, 0, 2.0);
    EXPECT_TRUE(ring.isPlot(60, 20) && ring.isPlot(20, 20) && ring.isPlot(40, 10) && ring.isPlot(40, 30));
    EXPECT_FALSE(ring.isPlot(40, 20));
    CImpImage none(20, 20, 300, 300, 8);
    none.Circle(10, 10, 5, 1, 0, 0.0);
    none.Circle(10, 10, 0, 0, 0, 1.0);
    EXPECT_TRUE(plotted(none).empty());
    // A huge filled circle around the image covers it without walking its rows.
    CImpImage big(16, 16, 300, 300, 1);
    // The square of this radius does not fit in 32 bits, so the arithmetic has to be wider.
    big.Circle(8, 8, 2000000000, 0, 1, 1.0);
    EXPECT_EQ(big.Count(nullptr), 256);
}

TEST(Drawing, SharedBufferKeepsItsPixels) {
    CImpImage a(10, 10, 300, 300, 8);
    CImpImage b(a);
    // Drawing must first give b its own pixels, or a would change too. The diagonal has 10 pixels
    // and (0, 9) is not one of them, hence 11.
    b.Line(0, 0, 9, 9, 0, 1, 0);
    b.setPix(0, 9, 0);
    EXPECT_TRUE(plotted(a).empty());
    EXPECT_EQ(plotted(b).size(), 11u);
}

}  // namespace
