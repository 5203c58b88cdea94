/*
 * Checks UnionRect and IntersectRect in two ways: a table of rectangle pairs gives the expected
 * result and output of both calls, and a second test passes aliased and null arguments. Outputs
 * are compared field by field through same.
 */
#include <gtest/gtest.h>

#include "win32/rects.h"

namespace {

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct rect_case {
    RECT a, b;
    BOOL unionResult;
    RECT unionRect;
    BOOL intersectResult;
    RECT intersectRect;
};

// Right and bottom edges lie outside a rectangle: right <= left or bottom <= top is empty.
TEST(Rects, UnionAndIntersectionFollowTheEmptyRectangleRules) {
    const rect_case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {0, 0, 20, 20}, TRUE, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, TRUE, {0, 0, 20, 10}, FALSE, {0, 0, 0, 0}},  // only touching
        {{5, 5, 5, 30}, {10, 10, 20, 20}, TRUE, {10, 10, 20, 20}, FALSE, {0, 0, 0, 0}},  // first empty
        {{10, 10, 20, 20}, {40, 40, 30, 50}, TRUE, {10, 10, 20, 20}, FALSE, {0, 0, 0, 0}},  // second inverted
        {{3, 3, 3, 3}, {7, 9, 2, 1}, FALSE, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}},  // both empty
    };
    for (const rect_case& c : cases) {
        // Starting from -1 proves that a FALSE result still writes the all-zero rectangle; an
        // output left untouched would fail the comparison.
        RECT u{-1, -1, -1, -1}, i{-1, -1, -1, -1};
        EXPECT_EQ(UnionRect(&u, &c.a, &c.b), c.unionResult);
        EXPECT_TRUE(same(u, c.unionRect)) << u.left << "," << u.top << "," << u.right << "," << u.bottom;
        EXPECT_EQ(IntersectRect(&i, &c.a, &c.b), c.intersectResult);
        EXPECT_TRUE(same(i, c.intersectRect)) << i.left << "," << i.top << "," << i.right << "," << i.bottom;
    }
}

TEST(Rects, DestinationMayBeASourceAndNullIsRefused) {
    RECT a{0, 0, 4, 4};
    const RECT b{2, 2, 8, 8};
    EXPECT_TRUE(UnionRect(&a, &a, &b));
    EXPECT_TRUE(same(a, RECT{0, 0, 8, 8}));
    // The union left a as {0, 0, 8, 8}, so cutting it with {2, 2, 8, 8} gives exactly b, even
    // though a is also the destination.
    EXPECT_TRUE(IntersectRect(&a, &b, &a));
    EXPECT_TRUE(same(a, b));
    EXPECT_FALSE(UnionRect(nullptr, &a, &b));
    EXPECT_FALSE(IntersectRect(&a, nullptr, &b));
}

}  // namespace
