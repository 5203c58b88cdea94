// Ruled-line erasure that keeps the strokes crossing the line, windows for T = 3.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "ep_common_tools.h"

namespace {

constexpr int32_t kWindows3[6] = {1, 5, 3, 3, 5, 1};

struct page {
    int bpl, height;
    std::vector<BYTE> bits;
    page(int width, int h) : bpl((width + 31) / 32 * 4), height(h), bits(size_t(bpl) * size_t(h), 0) {}
    void set(int x, int y) { bits[size_t(y) * bpl + x / 8] |= BYTE(0x80 >> (x % 8)); }
    bool at(int x, int y) const { return (bits[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1; }
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y);
    }
    int erase(int orientation, int x1, int y1, int x2, int y2, const int32_t* windows = kWindows3) {
        return extpat_erase_line_segment(orientation, bits.data(), bpl * 8, bpl, height, x1, y1, x2, y2, windows);
    }
    int black_in(int x1, int y1, int x2, int y2) const {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += at(x, y);
        return n;
    }
};

// A 3-pixel line on rows 50-52 from column 10 to 100, the rectangle exactly over it.
page lined_page() {
    page p(128, 100);
    p.fill(10, 50, 100, 52);
    return p;
}

TEST(EraseLineSegment, KeepsCrossingStrokeAndErasesTheLine) {
    page p = lined_page();
    p.fill(40, 40, 41, 59);  // 20-pixel vertical stroke, two columns wide
    const page before = p;
    ASSERT_EQ(p.erase(1, 10, 50, 100, 52), 1);
    for (int y = 40; y <= 59; ++y) {
        EXPECT_TRUE(p.at(40, y)) << y;
        EXPECT_TRUE(p.at(41, y)) << y;
    }
    EXPECT_EQ(p.black_in(10, 50, 100, 52), 6);  // only the stroke's pixels in the rectangle
    EXPECT_EQ(p.black_in(0, 0, 127, 99), before.black_in(0, 0, 127, 99) - 91 * 3 + 6);
}

TEST(EraseLineSegment, ShortStrokeBelowThresholdIsNotRestored) {
    page p = lined_page();
    p.fill(40, 49, 40, 54);  // six pixels, n = 7
    ASSERT_EQ(p.erase(1, 10, 50, 100, 52), 1);
    EXPECT_EQ(p.black_in(10, 50, 100, 52), 0);
    EXPECT_TRUE(p.at(40, 49));
    EXPECT_TRUE(p.at(40, 53));
}

TEST(EraseLineSegment, LoneDiagonalIsSmoothedAwayLoneVerticalStays) {
    page diagonal = lined_page();
    for (int k = -10; k <= 10; ++k) diagonal.set(60 + k, 51 - k);  // one pixel wide, up and right
    ASSERT_EQ(diagonal.erase(1, 10, 50, 100, 52), 1);
    EXPECT_EQ(diagonal.black_in(10, 50, 100, 52), 0);

    page vertical = lined_page();
    vertical.fill(60, 40, 60, 60);
    ASSERT_EQ(vertical.erase(1, 10, 50, 100, 52), 1);
    EXPECT_EQ(vertical.black_in(10, 50, 100, 52), 3);
    EXPECT_EQ(vertical.black_in(60, 50, 60, 52), 3);
}

TEST(EraseLineSegment, FirstAndLastColumnsAreNeverRestored) {
    page p = lined_page();
    p.fill(10, 40, 11, 60);
    p.fill(99, 40, 100, 60);
    ASSERT_EQ(p.erase(1, 10, 50, 100, 52), 1);
    EXPECT_EQ(p.black_in(10, 50, 10, 52), 0);
    EXPECT_EQ(p.black_in(100, 50, 100, 52), 0);
    EXPECT_EQ(p.black_in(11, 50, 11, 52), 3);
    EXPECT_EQ(p.black_in(99, 50, 99, 52), 3);
}

TEST(EraseLineSegment, StrokeLeavingTheTopIsScoredThroughTheBottomRow) {
    for (const bool wrapped : {false, true}) {
        page p(64, 40);
        p.fill(5, 0, 50, 2);    // line on the top rows, middle row 1
        p.fill(30, 0, 30, 4);   // stroke down from the top edge
        if (wrapped) p.fill(30, 38, 30, 39);
        ASSERT_EQ(p.erase(1, 5, 0, 50, 2), 1);
        EXPECT_EQ(p.black_in(30, 0, 30, 2), wrapped ? 3 : 0) << wrapped;
    }
}

TEST(EraseLineSegment, VerticalSegmentKeepsHorizontalStroke) {
    page p(128, 100);
    p.fill(50, 10, 52, 90);  // vertical line, columns 50-52
    p.fill(40, 30, 60, 30);  // horizontal strokes across it, one on the middle row
    p.fill(40, 50, 60, 50);
    ASSERT_EQ(p.erase(3, 50, 10, 52, 90), 1);
    // The columns are scanned on the rectangle's middle row only.
    EXPECT_EQ(p.black_in(50, 10, 52, 90), 3);
    EXPECT_EQ(p.black_in(50, 50, 52, 50), 3);
}

TEST(EraseLineSegment, ThresholdOfOneOrLessLeavesTheImage) {
    const int32_t none[6] = {0, 0, 0, 0, 0, 0};
    const int32_t negative[6] = {-3, 2, 1, 1, 1, 1};
    for (const int32_t* w : {none, negative}) {
        page p = lined_page();
        const page before = p;
        EXPECT_EQ(p.erase(1, 10, 50, 100, 52, w), 0);
        EXPECT_EQ(p.bits, before.bits);
    }
}

TEST(EraseLineSegment, ColumnOutsideTheImageFailsWithDoneColumnsErased) {
    page p = lined_page();
    p.fill(110, 50, 127, 52);
    EXPECT_EQ(p.erase(1, 110, 50, 140, 52), 0);
    EXPECT_EQ(p.black_in(110, 50, 127, 52), 0);  // processed columns stay erased, nothing restored
    EXPECT_EQ(p.black_in(10, 50, 100, 52), 91 * 3);
    // A middle row outside the image: the first column is cleared, then the call gives up.
    page q = lined_page();
    q.fill(10, 90, 20, 99);
    EXPECT_EQ(q.erase(1, 10, 90, 100, 130), 0);
    EXPECT_EQ(q.black_in(10, 90, 10, 99), 0);
    EXPECT_EQ(q.black_in(11, 90, 20, 99), 100);
    // Starting outside the image, or with no column at all, nothing is touched.
    for (const int x1 : {-1, 128, 60}) {
        page r = lined_page();
        const page before = r;
        EXPECT_EQ(r.erase(1, x1, 50, x1 == 60 ? 50 : x1 + 10, 52), x1 == 60 ? 1 : 0) << x1;
        EXPECT_EQ(r.bits, before.bits) << x1;
    }
}

TEST(EraseLineSegment, RefusedMemoryLeavesTheImageAndNoBlock) {
    for (long k : {0L, 1L}) {
        page p = lined_page();
        const page before = p;
        const long live = colortest::live_blocks();
        colortest::fail_at(k);
        EXPECT_EQ(p.erase(1, 10, 50, 100, 52), 0);
        colortest::reset();
        EXPECT_EQ(p.bits, before.bits);
        EXPECT_EQ(colortest::live_blocks(), live);
    }
}

TEST(EraseLineSegment, ChoiceOfStrokeDirection) {
    struct row {
        int scores[4];
        int base, mark;
    } const rows[] = {
        {{0, 3, 9, 2}, 2, 3},   // base reaches n
        {{0, 8, 3, 2}, 2, 2},   // a diagonal beats the base
        {{0, 8, 3, 8}, 2, 0},   // equal diagonals: only the base may mark
        {{0, 9, 9, 9}, 2, 3},   // equal diagonals, base long enough
        {{0, 4, 3, 2}, 2, 0},   // nothing reaches n
        {{8, 3, 0, 2}, 0, 1},   // vertical segment: base direction 0
        {{3, 2, 0, 8}, 0, 4},
    };
    for (const row& r : rows) EXPECT_EQ(ep_choose_mark(r.scores, r.base, 7), r.mark) << r.scores[1];
}

TEST(EraseLineSegment, SmoothingOfLoneMarks) {
    struct row {
        const char* before;
        const char* after;
    } const rows[] = {
        {"00200", "00000"},  // lone diagonal between unmarked columns
        {"00300", "00300"},  // lone base-direction mark stays
        {"02320", "00300"},
        {"22022", "22222"},  // a gap between agreeing neighbours takes their mark
        {"02022", "00022"},  // later columns see the change
        {"20002", "20002"},  // first and last are never changed
    };
    for (const row& r : rows) {
        std::vector<BYTE> marks;
        for (const char* c = r.before; *c; ++c) marks.push_back(BYTE(*c - '0'));
        ep_smooth_marks(marks.data(), 0, int(marks.size()) - 1, 2);
        std::string got;
        for (BYTE m : marks) got += char('0' + m);
        EXPECT_EQ(got, r.after) << r.before;
    }
}

}  // namespace
