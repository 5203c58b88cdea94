// Points and rectangles.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ImpGeometry.h"

namespace {

// Checks the point and rectangle types with small values worked out by hand. Points are tested for
// rounding, products and rotation, rectangles for size, set operations, clipping and scaling, with
// expect_rect comparing all four edges. Rectangle edges are inclusive, and several expectations
// depend on that. Many tests change one object step by step, so the order of their lines matters.
void expect_rect(const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(Geometry, PointArithmeticRounding) {
    cPOINT p(3, -3);
    p /= 2.0; // (int)(x / f + 0.5)
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, -1);
    cPOINT q(3, -3);
    q /= 2;
    // Dividing by an integer truncates toward zero where the double form above rounds: 3 / 2 gives
    // 1, not 2.
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.y, -1);
    q /= 0; // no quotient: unchanged
    EXPECT_EQ(q.x, 1);
    cPOINT s = cPOINT(4, 5) * 1.5;
    EXPECT_EQ(s.x, 6);
    EXPECT_EQ(s.y, 8);
    cPOINT a(1, 2), b(3, 5);
    EXPECT_EQ(a.naiseki(b), 13);
    EXPECT_EQ(a.gaiseki(b), -1);
    EXPECT_EQ(cPOINT::length2(a, b), 13);
    EXPECT_EQ(cPOINT::gaiseki(b, b, a), 0);
    // The third point is the origin of both vectors: b - a is (2, 3), and 2 * 2 + 3 * 3 = 13.
    EXPECT_EQ(cPOINT::naiseki(b, b, a), 13);
    EXPECT_DOUBLE_EQ(cPOINT(3, 4).length(), 5.0);
    POINT d = cPOINT::sub(b, a);
    EXPECT_TRUE(cPOINT::eq(d, cPOINT(2, 3)));
}

TEST(Geometry, PointRotation) {
    struct Case { LONG x, y, deg, ex, ey; };
    const Case cases[] = {
        {1, 0, 0, 1, 0},   {1, 2, 90, -2, 1},  {1, 2, -270, -2, 1}, {1, 2, 180, -1, -2}, {1, 2, -180, -1, -2},
        {1, 2, 270, 2, -1}, {1, 0, -90, 0, -1}, {1, 2, 450, -2, 1},  {10, 0, 45, 7, 7},
    };
    for (const Case& c : cases) {
        cPOINT p(c.x, c.y);
        p.rot(c.deg);
        EXPECT_EQ(p.x, c.ex) << c.deg;
        EXPECT_EQ(p.y, c.ey) << c.deg;
    }
}

TEST(Geometry, DoublePoint) {
    cPTDBL p(1.75, -2.5);
    POINT t = p;
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, -2);
    cPTDBL n = -p;
    EXPECT_DOUBLE_EQ(n.x, -1.75);
    POINT ip = {2, 3};
    p += ip;
    EXPECT_DOUBLE_EQ(p.x, 3.75);
    EXPECT_DOUBLE_EQ(cPTDBL::gaiseki(cPTDBL(1, 0), cPTDBL(0, 1)), 1.0);
    EXPECT_DOUBLE_EQ(cPTDBL(3, 4).length(), 5.0);
}

TEST(Geometry, RectangleMeasures) {
    cRECT r(5, 0, 5, 9);
    // Equal left and right still make one column, so the area is 1 * 10 = 10.
    EXPECT_EQ(r.width(), 1);
    EXPECT_EQ(r.area(), 10);
    cRECT bad(5, 0, 3, 9);
    EXPECT_LE(bad.width(), 0);
    EXPECT_TRUE(r.IsBoundOutside(r));
    cRECT outer(0, 0, 9, 9), inner(1, 1, 8, 8);
    EXPECT_FALSE(outer.IsBoundOutside(inner));
    EXPECT_TRUE(outer.IsBoundOutside(cRECT(0, 1, 8, 8)));
    EXPECT_TRUE(cRECT::isIn(outer, inner));
    POINT c = cRECT::Center(cRECT(0, 0, 9, 4));
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.y, 2);
    cRECT s;
    s.Set(cPOINT(10, 10), -3, 3);
    // The sign gives the direction from the anchor, which is itself counted: -3 covers 8 to 10, 3
    // covers 10 to 12.
    expect_rect(s, 8, 10, 10, 12);
    s.Set(cPOINT(10, 10), 1, -1);
    expect_rect(s, 10, 10, 10, 10);
}

TEST(Geometry, UnionAndIntersect) {
    cRECT a(0, 0, 9, 9);
    RECT out;
    EXPECT_EQ(a.Intersect(&out, cRECT(10, 0, 19, 9)), 0);
    expect_rect(out, 0, 0, 0, 0);
    EXPECT_EQ(a.Intersect(&out, cRECT(5, 5, 20, 20)), 1);
    expect_rect(out, 5, 5, 9, 9);
    EXPECT_EQ(a.Union(&out, cRECT(5, 5, 3, 20)), 0);
    expect_rect(out, 0, 0, 0, 0);
    EXPECT_EQ(a.Union(&out, cRECT(5, -2, 12, 3)), 1);
    expect_rect(out, 0, -2, 12, 9);
    EXPECT_EQ(a.Union(nullptr, a), 0);
    cRECT m(0, 0, 9, 9);
    m.Union(cRECT(4, 4, 2, 2));
    expect_rect(m, 0, 0, 0, 0);
}

TEST(Geometry, InflateClipsToImage) {
    IMP_IMAGE im = {nullptr, 10, 10, 12, 300, 300};
    cRECT r(0, 0, 9, 9);
    r.Inflate(2, 2, &im);
    expect_rect(r, 0, 0, 9, 9);
    cRECT s(0, 0, 9, 9);
    s.Inflate(-6, -6, nullptr);
    // Shrinking past the middle leaves the edges crossed when no image is given; the next call,
    // with an image, puts them back in order.
    expect_rect(s, 6, 6, 3, 3);
    s.Inflate(0, 0, &im);
    expect_rect(s, 3, 3, 6, 6);
    RECT t = {2, 2, 4, 4};
    cRECT::Inflate(&t, 1, 2, 30, 40, &im);
    // Left 2 - 1 = 1 and top 2 - 2 = 0 fit; right 34 and bottom 44 are cut to 9, the last pixel.
    expect_rect(t, 1, 0, 9, 9);
}

TEST(Geometry, ScaleMoveAndSample) {
    cRECT r(10, 20, 30, 40);
    r.Divide(0, 0);
    expect_rect(r, 10, 20, 30, 40);
    r.Divide(0, 2); // an axis with factor 0 keeps its coordinates
    expect_rect(r, 10, 10, 30, 20);
    r.Magnify(1.5, 0.5);
    expect_rect(r, 15, 5, 45, 10);
    r.Moveto(0, 0);
    expect_rect(r, 0, 0, 30, 5);
    r.Add(cPOINT(1, 1));
    expect_rect(r, 1, 1, 31, 6);
    std::srand(7);
    for (int i = 0; i < 200; i++) {
        POINT p;
        r.randompoint(p);
        ASSERT_TRUE(r.isIn(p));
    }
    cRECT o(0, 0, 1, 1);
    r.swap(o);
    expect_rect(r, 0, 0, 1, 1);
    expect_rect(o, 1, 1, 31, 6);
}

}  // namespace
