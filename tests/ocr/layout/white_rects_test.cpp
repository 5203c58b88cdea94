// White-rectangle search: the separators between obstacles of a page.
#include <gtest/gtest.h>

#include <vector>

#include "extract_cc0.h"

namespace {

// Corners are inclusive pixel positions, so a page 3000 wide ends at x2 = 2999. The narrowing to
// uint16_t keeps only values from 0 to 65535. The empty braces leave every field not set here,
// kind among them, at zero.
ocr_white_rect rect(int x1, int y1, int x2, int y2) {
    ocr_white_rect r{};
    r.x1 = uint16_t(x1), r.y1 = uint16_t(y1), r.x2 = uint16_t(x2), r.y2 = uint16_t(y2);
    return r;
}

struct found {
    int rc = 0;
    std::vector<ocr_white_rect> rects;
};

// Runs one search with the page as the only region. A caller that leaves capacity at 0 gets an
// ample output; a positive capacity is passed on unchanged, which lets a test force the case of
// too little room.
found search(const ocr_white_rect& page, const std::vector<ocr_white_rect>& obstacles, int capacity = 0,
             int min_short = 75, int min_long = 2000) {
    // One obstacle gives 4 * 1 + 100 = 104 entries, and an empty list still gives 100, so the
    // output pointer is never that of an empty vector.
    if (!capacity) capacity = 4 * int(obstacles.size()) + 100;
    std::vector<ocr_white_rect> out(static_cast<size_t>(capacity));
    int count = 0;
    found f;
    f.rc = extract_cc0_search_white_rects(&page, 0, &page, 0, obstacles.data(), int(obstacles.size()), nullptr, 0,
                                          min_short, min_long, out.data(), capacity, &count);
    // Only the first count entries were filled. This also holds when rc is not 0, so a partial
    // result reaches the test.
    f.rects.assign(out.begin(), out.begin() + count);
    return f;
}

TEST(WhiteRects, OneObstacleMidPageGivesTheFourSides) {
    const ocr_white_rect page = rect(0, 0, 2999, 3999);
    found f = search(page, {rect(1400, 1900, 1600, 2100)});
    ASSERT_EQ(f.rc, 0);
    ASSERT_EQ(f.rects.size(), 4u);
    const int kinds[] = {1, 2, 3, 4};
    // The bands follow from the inclusive corners: the obstacle starts at x 1400 and y 1900, so
    // the band to its left ends at 1399 and the one above at 1899. Each band spans the whole page
    // in its other direction, so the bands overlap in the corners.
    const ocr_white_rect want[] = {rect(0, 0, 2999, 1899), rect(0, 0, 1399, 3999), rect(0, 2101, 2999, 3999),
                                   rect(1601, 0, 2999, 3999)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f.rects[size_t(k)].kind, kinds[k]);
        EXPECT_EQ(f.rects[size_t(k)].x1, want[k].x1) << k;
        EXPECT_EQ(f.rects[size_t(k)].y1, want[k].y1) << k;
        EXPECT_EQ(f.rects[size_t(k)].x2, want[k].x2) << k;
        EXPECT_EQ(f.rects[size_t(k)].y2, want[k].y2) << k;
    }
    // Without an obstacle, 9; an output without room, 1 with what fitted.
    EXPECT_EQ(search(page, {}).rc, 9);
    found full = search(page, {rect(1400, 1900, 1600, 2100)}, 2);
    EXPECT_EQ(full.rc, 1);
    EXPECT_EQ(full.rects.size(), 2u);
}

TEST(WhiteRects, NarrowOrShortGapsAreNeverReported) {
    struct {
        // Both minimums are inclusive: a gap of 75 passes and 74 fails, and a length of 2000
        // passes while 1999 fails even with a gap of 80.
        int gap, width;
        size_t reported;
    } cases[] = {{74, 3000, 0}, {75, 3000, 1}, {80, 1999, 0}, {80, 2000, 1}};
    for (const auto& c : cases) {
        const ocr_white_rect page = rect(0, 0, c.width - 1, 3999);
        // Print across the page below a white band of c.gap rows.
        found f = search(page, {rect(0, c.gap, c.width - 1, 3999)});
        EXPECT_EQ(f.rc, 0);
        // An assertion that stops the test, because rects[0] is read below and must exist.
        ASSERT_EQ(f.rects.size(), c.reported) << c.gap << " " << c.width;
        if (c.reported) {
            EXPECT_EQ(f.rects[0].kind, 1);
            EXPECT_EQ(f.rects[0].y2, c.gap - 1);
            EXPECT_EQ(f.rects[0].x2, c.width - 1);
        }
    }
}

TEST(WhiteRects, AnObstacleTouchingOnlyTheEdgeDoesNotLieInside) {
    const ocr_white_rect page = rect(0, 0, 2999, 3999);
    // The second obstacle's left column is the right column of the left band: it does not
    // make the band an obstacle rectangle.
    found f = search(page, {rect(1400, 1900, 1600, 2100), rect(1399, 0, 1399, 10)});
    ASSERT_EQ(f.rc, 0);
    bool left_band = false;
    // The extra obstacle may add other rectangles, so the band is looked for anywhere in the
    // result and not at a fixed index.
    for (const ocr_white_rect& r : f.rects) left_band |= r.kind == 2 && r.x2 == 1399 && r.y2 == 3999;
    EXPECT_TRUE(left_band);
}

}  // namespace
