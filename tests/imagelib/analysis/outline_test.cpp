// Outlines of black components: points in tracing order, kinds and nesting.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "ImpOutline.h"
#include "analysis_test_util.h"

namespace {

using antest::from_rows;

// Outlines share one point array: outline k owns the count entries that start at its first, so
// this copies that slice in tracing order.
std::vector<std::pair<LONG, LONG>> points_of(const COutline& o, LONG k) {
    std::vector<std::pair<LONG, LONG>> pts;
    for (LONG i = 0; i < o.outline[k].count; i++) {
        const POINT& p = o.point[o.outline[k].first + i];
        pts.push_back({p.x, p.y});
    }
    return pts;
}

typedef std::vector<std::pair<LONG, LONG>> Points;

// The hole is traced on the black pixels around it, not on its white pixel, which is why both
// outlines have the box 0 .. 2. The outside gives 8 points, clockwise as seen with y pointing
// down. The hole gives 4, the direct neighbours of (1, 1) joined by diagonal steps, in the
// opposite direction. Together they make the 12 points.
TEST(Outline, RingHasAnOutsideAndAHole) {
    CImpImage im = from_rows({"###", "#.#", "###"});
    COutline o;
    o.Build(im);
    ASSERT_EQ(o.noutline, 2);
    EXPECT_EQ(o.npoint, 12);
    for (LONG k = 0; k < 2; k++) {
        EXPECT_EQ(o.outline[k].left, 0);
        EXPECT_EQ(o.outline[k].top, 0);
        EXPECT_EQ(o.outline[k].right, 2);
        EXPECT_EQ(o.outline[k].bottom, 2);
        EXPECT_EQ(o.outline[k].reserved, 0);
    }
    EXPECT_EQ(o.outline[0].hole, 0);
    EXPECT_EQ(o.outline[0].parent, -1);
    EXPECT_EQ(points_of(o, 0), (Points{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}));
    EXPECT_EQ(o.outline[1].hole, 1);
    EXPECT_EQ(o.outline[1].parent, 0);
    EXPECT_EQ(points_of(o, 1), (Points{{1, 2}, {2, 1}, {1, 0}, {0, 1}}));
}

// Diagonal contact joins pixels, so both two-pixel slants give one outline, while "#.#" is two
// lone pixels and gives none.
TEST(Outline, SmallComponents) {
    struct Case {
        std::vector<std::string> rows;
        LONG outlines;
        Points first;
    } cases[] = {
        {{"....", "...."}, 0, {}},
        {{"....", ".#.."}, 0, {}},  // a lone pixel has one point only
        {{"##"}, 1, {{0, 0}, {1, 0}}},
        {{"#.", ".#"}, 1, {{0, 0}, {1, 1}}},
        {{".#", "#."}, 1, {{1, 0}, {0, 1}}},
        {{"#.#"}, 0, {}},
    };
    for (const Case& c : cases) {
        CImpImage im = from_rows(c.rows);
        COutline o;
        o.Build(im);
        ASSERT_EQ(o.noutline, c.outlines) << c.rows[0];
        if (c.outlines) {
            EXPECT_EQ(o.outline[0].hole, 0);
            EXPECT_EQ(points_of(o, 0), c.first) << c.rows[0];
        } else {
            // A dropped outline must leave no stray points behind in the shared array.
            EXPECT_EQ(o.npoint, 0);
        }
    }
}

TEST(Outline, ComponentInsideAHoleHasTheHoleAsParent) {
    // The inner ring covers rows and columns 2 .. 4 and floats in the frame's white interior, so
    // the nesting runs outside, hole, outside, hole.
    CImpImage im = from_rows({"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"});
    COutline o;
    o.Build(im);
    ASSERT_EQ(o.noutline, 4);
    // Sorted by top: the frame's outside and hole, then the inner ring's outside and hole.
    EXPECT_EQ(o.outline[0].hole, 0);
    EXPECT_EQ(o.outline[0].parent, -1);
    EXPECT_EQ(o.outline[1].hole, 1);
    EXPECT_EQ(o.outline[1].parent, 0);
    EXPECT_EQ(o.outline[2].hole, 0);
    EXPECT_EQ(o.outline[2].parent, 1);
    EXPECT_EQ(o.outline[2].left, 2);
    EXPECT_EQ(o.outline[3].hole, 1);
    EXPECT_EQ(o.outline[3].parent, 2);
}

TEST(Outline, PixelsOutsideTheAreaAreIgnored) {
    CImpImage im = from_rows({"#####", "#####", "#####"});
    // Right and bottom are inclusive: this area is 3 by 2 pixels, and each of the six lies on its
    // boundary even though the image is black beyond it.
    const RECT area = {1, 1, 3, 2};
    COutline o;
    o.Build(im, &area);
    ASSERT_EQ(o.noutline, 1);
    EXPECT_EQ(points_of(o, 0), (Points{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}}));
    // The ring cut open by the area has no hole left.
    CImpImage ring = from_rows({"###", "#.#", "###"});
    // With rows 0 .. 1 only, the white pixel (1, 1) sits on the bottom edge of the area and is no
    // longer enclosed.
    const RECT top_two = {0, 0, 2, 1};
    o.Build(ring, &top_two);
    ASSERT_EQ(o.noutline, 1);
    EXPECT_EQ(o.outline[0].hole, 0);
}

TEST(Outline, RebuildReplacesAndFailureKeepsTheContents) {
    // A large result comes first, so that the small ring built into the same object has to bring
    // both counts down.
    CImpImage big = antest::random_image(90, 60, 0.45, 3);
    COutline o;
    o.Build(big);
    ASSERT_GT(o.noutline, 10);
    CImpImage ring = from_rows({"###", "#.#", "###"});
    o.Build(ring);
    ASSERT_EQ(o.noutline, 2);
    EXPECT_EQ(o.npoint, 12);

    // Column 3 is one past the last column of a 3-pixel image, since the right edge is inclusive.
    const RECT bad = {0, 0, 3, 2};
    EXPECT_IMP_CODE(o.Build(ring, &bad), 0xE0002401);
    CImpImage grey(3, 3, 300, 300, 8);
    EXPECT_IMP_CODE(o.Build(grey), 0xE0002401);
    EXPECT_IMP_CODE(o.Build((const IMP_IMAGE*)nullptr), 0xE0002401);
    CImpImage empty;
    EXPECT_IMP_CODE(o.Build(empty), 0xE0002401);
    // After four refused builds the object still holds the ring's outlines.
    EXPECT_EQ(o.noutline, 2);
    EXPECT_EQ(o.npoint, 12);

    // A bare descriptor gives the same outlines.
    const IMP_IMAGE bare = big;
    COutline a, b;
    a.Build(&bare);
    b.Build(big);
    // Equal counts have to be established first, because memcmp reads a.npoint points from both
    // arrays.
    ASSERT_EQ(a.noutline, b.noutline);
    ASSERT_EQ(a.npoint, b.npoint);
    EXPECT_EQ(std::memcmp(a.point, b.point, sizeof(POINT) * a.npoint), 0);
}

// On random images: one outside per black 8-component of two pixels or more, one hole
// per enclosed 4-connected white region; every outline a closed chain of boundary pixels.
TEST(Outline, RandomImagesAgainstComponentCounts) {
    struct Case {
        LONG w, h;
        double density;
        RECT area;
    } cases[] = {
        {40, 30, 0.45, {0, 0, 39, 29}}, {40, 30, 0.6, {0, 0, 39, 29}}, {70, 50, 0.55, {3, 2, 66, 45}},
        {33, 33, 0.7, {0, 0, 32, 32}},  {100, 8, 0.3, {0, 0, 99, 7}},
    };
    unsigned seed = 100;
    for (const Case& c : cases) {
        CImpImage im = antest::random_image(c.w, c.h, c.density, seed++);
        const RECT& a = c.area;
        // Both edges belong to the area, hence the + 1: columns 3 .. 66 are 64 pixels wide.
        const LONG w = a.right - a.left + 1, h = a.bottom - a.top + 1;
        int nblack = 0, nwhite = 0;
        // flood gives one entry per pixel of the area, row by row: a component number, or a
        // negative value for a pixel of the other colour. Black is joined over 8 neighbours and
        // white over 4, so that a white region cannot leak through a diagonal black chain.
        const std::vector<int> black = antest::flood(im, a, true, true, &nblack);
        const std::vector<int> white = antest::flood(im, a, false, false, &nwhite);
        std::vector<int> size(nblack, 0);
        for (int v : black)
            if (v >= 0) size[v]++;
        // A white region that reaches the edge of the area is background, and the regions that
        // never do are the holes expected.
        std::vector<bool> open(nwhite, false);
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < w; x++)
                if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && white[(size_t)y * w + x] >= 0)
                    open[white[(size_t)y * w + x]] = true;
        LONG outsides = 0, holes = 0;
        // Lone pixels are left out of the expected count, since they get no outline.
        for (int s : size) outsides += s >= 2;
        for (bool b : open) holes += !b;

        COutline o;
        o.Build(im, &a);
        LONG got_out = 0, got_holes = 0;
        std::set<int> outlined;
        // Points are in image coordinates but the flood result is indexed from the area's corner:
        // with the area starting at (3, 2), point (3, 2) reads entry 0.
        auto comp = [&](const POINT& p) { return black[(size_t)(p.y - a.top) * w + (p.x - a.left)]; };
        for (LONG k = 0; k < o.noutline; k++) {
            const Outline& ol = o.outline[k];
            ASSERT_GE(ol.count, 2);
            (ol.hole ? got_holes : got_out)++;
            if (k) {
                EXPECT_LE(o.outline[k - 1].top, ol.top);
            }
            // Inverted start values let the first point set all four sides.
            LONG l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
            const POINT* p = o.point + ol.first;
            for (LONG i = 0; i < ol.count; i++) {
                ASSERT_TRUE(p[i].x >= a.left && p[i].x <= a.right && p[i].y >= a.top && p[i].y <= a.bottom);
                ASSERT_TRUE(imgtest::bit(im, p[i].x, p[i].y));
                EXPECT_EQ(comp(p[i]), comp(p[0]));
                // The modulo pairs the last point with the first, which checks that the chain
                // closes. A two-point outline passes as a step there and a step back.
                const POINT& q = p[(i + 1) % ol.count];
                const LONG dx = std::abs(q.x - p[i].x), dy = std::abs(q.y - p[i].y);
                // Each step goes to one of the eight neighbours, and staying on the same pixel is
                // not allowed.
                EXPECT_TRUE(dx <= 1 && dy <= 1 && (dx || dy)) << "step " << i << " of outline " << k;
                l = std::min(l, p[i].x);
                t = std::min(t, p[i].y);
                r = std::max(r, p[i].x);
                b = std::max(b, p[i].y);
            }
            EXPECT_TRUE(l == ol.left && t == ol.top && r == ol.right && b == ol.bottom);
            if (!ol.hole) {
                EXPECT_TRUE(outlined.insert(comp(p[0])).second) << "two outsides of one component";
            }
            if (ol.parent >= 0) {
                ASSERT_LT(ol.parent, o.noutline);
                const Outline& pa = o.outline[ol.parent];
                // Kinds alternate along the parent links: a hole lies in an outside, and an
                // outside with a parent lies in a hole.
                EXPECT_NE(pa.hole, ol.hole);
                EXPECT_TRUE(pa.left <= ol.left && pa.top <= ol.top && pa.right >= ol.right && pa.bottom >= ol.bottom);
                if (ol.hole) {
                    // A hole belongs to the same black component as the outside that is its
                    // parent. No such rule holds for an outside within a hole, which is another
                    // component.
                    EXPECT_EQ(comp(o.point[pa.first]), comp(p[0]));
                }
            } else {
                // Only an outside can be without a parent.
                EXPECT_EQ(ol.hole, 0);
            }
        }
        // seed was already advanced when the image was made, so the first case, drawn with 100, is
        // reported as 101.
        EXPECT_EQ(got_out, outsides) << "case " << seed;
        EXPECT_EQ(got_holes, holes) << "case " << seed;
    }
}

}  // namespace
