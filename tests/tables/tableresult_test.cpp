// The table result of the second engine (dense renumbering, scaling, undo on memory
// failure) and the ruled-line adjustment after cell extraction, on hand-made records.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "adjustkeisen.h"
#include "extractcell.h"
#include "makehyouresult.h"

namespace {

// Zeroes the whole record first, so fields the tests don't name hold 0 rather than stack garbage.
// An index of -1 marks a line that was merged away; other values are the line's number.
WORKKEISEN wl(int x1, int y1, int x2, int y2, int index, int t = 2) {
    WORKKEISEN l;
    memset(&l, 0, sizeof l);
    l.x1 = static_cast<uint16_t>(x1);
    l.y1 = static_cast<uint16_t>(y1);
    l.x2 = static_cast<uint16_t>(x2);
    l.y2 = static_cast<uint16_t>(y2);
    l.thickness = t;
    l.index = index;
    return l;
}

// The last four arguments are line numbers, not coordinates: they refer to the index values given
// to wl(), which is why a renumbering of the lines has to reach the cells too.
WORKCELL cell(int x1, int y1, int x2, int y2, int left, int top, int right, int bottom) {
    WORKCELL c;
    memset(&c, 0, sizeof c);
    c.x1 = static_cast<uint16_t>(x1);
    c.y1 = static_cast<uint16_t>(y1);
    c.x2 = static_cast<uint16_t>(x2);
    c.y2 = static_cast<uint16_t>(y2);
    c.leftLine = left;
    c.topLine = top;
    c.rightLine = right;
    c.bottomLine = bottom;
    return c;
}

// Lines at y 10, (30 merged away), 50, 90 and x 10, 60, 110; two cells, one frame.
struct Records {
    std::vector<WORKKEISEN> h{wl(10, 10, 110, 10, 0), wl(10, 30, 110, 30, -1), wl(10, 50, 110, 50, 2),
                              wl(10, 90, 110, 90, 3)};
    std::vector<WORKKEISEN> v{wl(10, 10, 10, 90, 0), wl(60, 10, 60, 90, 1), wl(110, 10, 110, 90, 2)};
    std::vector<WORKCELL> cells{cell(12, 12, 58, 48, 0, 0, 1, 2), cell(62, 52, 108, 88, 1, 2, 2, 3)};
    std::vector<CELLRECT> rects{{12, 12, 30, 20}, {40, 30, 58, 48}};
    std::vector<HYOUFRAME> frames;
    std::vector<GRIDLINE> gh, gv;
    std::vector<GRIDCELL> gc;
    GRIDINFO grid{};
    // The grid holds raw pointers into gh, gv and gc, so they are taken only after those vectors
    // are filled. Growing a vector later, or copying a Records, would leave the grid pointing at
    // the wrong storage.
    Records() {
        HYOUFRAME f;
        memset(&f, 0, sizeof f);
        f.x1 = 5, f.y1 = 5, f.x2 = 115, f.y2 = 95;
        f.top[1] = 10, f.bottom[1] = 90;
        f.topLine = 0, f.bottomLine = 3, f.leftLine = 0, f.rightLine = 2;
        frames.push_back(f);
        // The last value, 100 + i or 200 + i, is a tag: when records move within the array, it
        // tells which original record now sits in a slot.
        for (int i = 0; i < 4; ++i) gh.push_back(GRIDLINE{0, 0, 0, i, 2, i, 100 + i});
        for (int i = 0; i < 3; ++i) gv.push_back(GRIDLINE{0, 0, i, 0, i, 3, 200 + i});
        gc.resize(2);
        memset(gc.data(), 0, sizeof(GRIDCELL) * 2);
        gc[0].leftLine = 0, gc[0].topLine = 0, gc[0].rightLine = 1, gc[0].bottomLine = 2;
        gc[1].leftLine = 1, gc[1].topLine = 2, gc[1].rightLine = 2, gc[1].bottomLine = 3;
        grid.nhlines = 4;
        grid.hlines = gh.data();
        grid.nvlines = 3;
        grid.vlines = gv.data();
        grid.ncells = 2;
        grid.cells = gc.data();
    }
    // The line records and the grid are handed over by pointer and rewritten in place, so a test
    // can read the new numbers from the fixture as well as from the result. k is the scale of the
    // result's coordinates.
    int build(HYOUALL* all, int k = 1) {
        return makehyouresult_build(all, static_cast<int>(cells.size()), cells.data(), static_cast<int>(h.size()),
                                    h.data(), static_cast<int>(v.size()), v.data(), static_cast<int>(frames.size()),
                                    frames.data(), &grid, k);
    }
};

// Two horizontal lines and one vertical enclose no cell. That counts as success, not as an error:
// the return is 0 and the result stays untouched, also when there are no lines and the pointers
// are null.
TEST(TableResult, TooFewLinesAppendNothing) {
    std::vector<WORKKEISEN> h{wl(10, 10, 110, 10, 0), wl(10, 50, 110, 50, 1)}, v{wl(10, 10, 10, 50, 0)};
    HYOUALL all{};
    EXPECT_EQ(0, makehyouresult_build(&all, 0, nullptr, 2, h.data(), 1, v.data(), 0, nullptr, nullptr, 1));
    EXPECT_EQ(0, all.tableCount);
    EXPECT_EQ(nullptr, all.tables);
    EXPECT_EQ(0, makehyouresult_build(&all, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 1));
}

// A line merged away (index -1) between delivered ones: the later lines move down one
// number, the cells, the frame and the grid's line and cell records follow.
TEST(TableResult, DroppedLineShiftsTheNumbersAndTheGridFollows) {
    Records r;
    HYOUALL all{};
    ASSERT_EQ(0, r.build(&all, 2));
    ASSERT_EQ(1, all.tableCount);
    const HYOU& t = all.tables[0];
    // Asserted rather than expected, because the checks below index hlines up to 2.
    ASSERT_EQ(3, t.hlineCount);
    EXPECT_EQ(3, t.vlineCount);
    EXPECT_EQ(3, all.hlineTotal);
    EXPECT_EQ(2, all.cellTotal);
    EXPECT_EQ(1, all.frameTotal);
    EXPECT_EQ(0, r.h[0].index);
    EXPECT_EQ(1, r.h[2].index);
    EXPECT_EQ(2, r.h[3].index);
    // At scale 2 a coordinate v comes out as 2v + 1, so y 50 becomes 101, while a thickness t
    // becomes 2t - 1, so 2 becomes 3.
    EXPECT_EQ(2 * 50 + 1, t.hlines[1].y1);
    EXPECT_EQ(2 * 90 + 1, t.hlines[2].y1);
    EXPECT_EQ(2 * 2 - 1, t.hlines[0].thickness);
    EXPECT_EQ(3, r.grid.nhlines);
    // Tag 101 belonged to the merged line; its record is gone and 102 and 103 have each moved down
    // one slot.
    EXPECT_EQ(102, r.gh[1].valid);
    EXPECT_EQ(103, r.gh[2].valid);
    EXPECT_EQ(1, t.cells[0].bottomLine);
    EXPECT_EQ(1, t.cells[1].topLine);
    EXPECT_EQ(2, t.cells[1].bottomLine);
    EXPECT_EQ(2, t.cells[1].rightLine);
    EXPECT_EQ(1, r.gc[0].bottomLine);
    EXPECT_EQ(2, r.gc[1].bottomLine);
    EXPECT_EQ(2 * 12 + 1, t.cells[0].x1);
    EXPECT_EQ(2, t.frames[0].bottomLine);
    EXPECT_EQ(2 * 90 + 1, t.frames[0].bottom[1]);
    EXPECT_EQ(2 * 115 + 1, t.frames[0].x2);
    FreeHYOUALL(all);
}

// A cell gets items only if its rectangle count is above zero; a pointer alone isn't enough, and
// the result then holds null and 0. The attribute must still arrive, as the cell's kind.
TEST(TableResult, ItemsOnlyForCellsWithAreaRectangles) {
    Records r;
    r.cells[0].rects = r.rects.data();
    r.cells[0].rectCount = 2;
    r.cells[1].rects = r.rects.data();  // pointer without a count
    r.cells[1].rectCount = 0;
    r.cells[1].attribute = 2;
    HYOUALL all{};
    ASSERT_EQ(0, r.build(&all, 2));
    const HYOU& t = all.tables[0];
    ASSERT_NE(nullptr, t.cells[0].items);
    EXPECT_EQ(2, t.cells[0].itemCount);
    EXPECT_EQ(2 * 40 + 1, t.cells[0].items[1].x1);
    EXPECT_EQ(nullptr, t.cells[1].items);
    EXPECT_EQ(0, t.cells[1].itemCount);
    EXPECT_EQ(2, t.cells[1].kind);
    EXPECT_EQ(2, all.itemTotal);
    FreeHYOUALL(all);
}

// The hook receives only the step's name, so the step that should fail is passed through this
// variable. Empty matches none of the steps, which lets the hook stay installed while builds
// succeed.
std::string failing;
bool fail_at(const char* step) { return failing == step; }

TEST(TableResult, MemoryFailureAtEachStepKeepsEarlierTables) {
    for (const char* step : {"tables", "hlines", "vlines", "cells", "items", "frames"}) {
        HYOUALL all{};
        {
            // These records go out of scope before the second build, so the first table has to be
            // readable without them.
            Records first;
            first.cells[0].rects = first.rects.data();
            first.cells[0].rectCount = 2;
            makehyouresult_fail_hook = fail_at;
            failing = step;
            // The very first table failing leaves no table array behind.
            EXPECT_EQ(1, first.build(&all)) << step;
            // Holds for late steps as well: a failure at "frames" must also give back the table
            // array that was already allocated.
            EXPECT_EQ(nullptr, all.tables) << step;
            failing.clear();
            // The same records are built again after the failure, so a failed build must leave
            // them usable.
            ASSERT_EQ(0, first.build(&all));
        }
        // A shallow copy, good for comparing the totals; its table pointer isn't followed, since a
        // build that adds a table may move the array.
        const HYOUALL before = all;
        const HYOU table0 = all.tables[0];
        Records second;
        second.cells[0].rects = second.rects.data();
        second.cells[0].rectCount = 2;
        failing = step;
        EXPECT_EQ(1, second.build(&all)) << step;
        failing.clear();
        makehyouresult_fail_hook = nullptr;
        EXPECT_EQ(before.tableCount, all.tableCount) << step;
        EXPECT_EQ(before.cellTotal, all.cellTotal) << step;
        EXPECT_EQ(before.hlineTotal, all.hlineTotal) << step;
        EXPECT_EQ(before.itemTotal, all.itemTotal) << step;
        // Compares bytes, pointers included: the first table must keep the very same line, cell
        // and frame arrays, not just equal contents.
        EXPECT_EQ(0, memcmp(&table0, &all.tables[0], sizeof table0)) << step;
        EXPECT_EQ(2, all.tables[0].cells[0].itemCount);
        FreeHYOUALL(all);
    }
}

// One cell between lines h0 (y 10) and h1 (y 50), v0 (x 10) and v1 (x 90); the lines stop
// 2 short of the corners; grid points at x 10, 90 and y 10, 50.
struct Adjust {
    std::vector<WORKKEISEN> h{wl(12, 10, 88, 10, 0), wl(12, 50, 88, 50, 1)};
    std::vector<WORKKEISEN> v{wl(10, 12, 10, 48, 0), wl(90, 12, 90, 48, 1)};
    // Corners run top left, top right, bottom right, bottom left. Each pair names the vertical
    // line first, then the horizontal: the second corner, (90, 10), is {1, 0}, on v1 and h0.
    std::vector<VERTEXLINES> vl{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<VERTEXPOINT> vp{{0, 0, 10, 10}, {1, 0, 90, 10}, {1, 1, 90, 50}, {0, 1, 10, 50}};
    std::vector<WORKCELL> cells{cell(12, 12, 88, 48, 0, 0, 1, 1)};
    std::vector<HYOUFRAME> frames;
    int32_t rows[2] = {10, 50}, cols[2] = {10, 90};
    std::vector<GRIDLINE> gh{{0, 0, 0, 0, 1, 0, 1}, {0, 0, 0, 1, 1, 1, 1}};
    std::vector<GRIDLINE> gv{{0, 0, 0, 0, 0, 1, 1}, {0, 0, 1, 0, 1, 1, 1}};
    GRIDINFO grid{};
    // The cell and the grid point into this object's own members, so an Adjust must not be copied.
    // The default frame, 0 to 100 by 0 to 60, contains every line before and after snapping.
    Adjust() {
        cells[0].vertexCount = 4;
        cells[0].vertexLines = vl.data();
        cells[0].vertices = vp.data();
        frame(0, 0, 100, 60);
        grid.nrows = 2, grid.rows = rows, grid.ncols = 2, grid.cols = cols;
        grid.nhlines = 2, grid.hlines = gh.data(), grid.nvlines = 2, grid.vlines = gv.data();
    }
    // Replaces the frame instead of adding one, so a test can narrow the area without the default
    // frame still accepting a move.
    void frame(int x1, int y1, int x2, int y2) {
        HYOUFRAME f;
        memset(&f, 0, sizeof f);
        f.x1 = static_cast<int16_t>(x1), f.y1 = static_cast<int16_t>(y1);
        f.x2 = static_cast<int16_t>(x2), f.y2 = static_cast<int16_t>(y2);
        frames.assign(1, f);
    }
    int run(int tolerance, int frameCount = 1) {
        return adjustkeisen_adjust_lines(2, h.data(), 2, v.data(), static_cast<int>(cells.size()), cells.data(),
                                         frameCount, frames.data(), &grid, tolerance);
    }
};

TEST(LineAdjust, EndsSnapToTheCellCorners) {
    Adjust a;
    ASSERT_EQ(0, a.run(5));
    EXPECT_EQ(10, a.h[0].x1);
    EXPECT_EQ(90, a.h[0].x2);
    EXPECT_EQ(10, a.v[1].y1);
    EXPECT_EQ(50, a.v[1].y2);
}

TEST(LineAdjust, UnusedLineNeverMoves) {
    Adjust a;
    a.h[0].index = -1;
    ASSERT_EQ(0, a.run(5));
    EXPECT_EQ(12, a.h[0].x1);
    EXPECT_EQ(88, a.h[0].x2);
    EXPECT_EQ(10, a.h[1].x1);
}

// With no vertices to follow, the ends come from the line's grid record: h0 runs from column 0 to
// column 1, and cols gives x 10 and 90.
TEST(LineAdjust, LineWithoutCellEdgesSnapsToItsGridPoints) {
    Adjust a;
    a.cells[0].vertexCount = 0;
    ASSERT_EQ(0, a.run(5));
    EXPECT_EQ(10, a.h[0].x1);
    EXPECT_EQ(90, a.h[0].x2);
    EXPECT_EQ(10, a.v[0].y1);
    EXPECT_EQ(50, a.v[0].y2);
}

// The distance must be strictly below the tolerance, and each end is judged by itself: with 3, the
// left end (13 to 10) stays while the right one (88 to 90) moves.
TEST(LineAdjust, EndExactlyTheToleranceAwayStays) {
    Adjust a;
    a.h[0].x1 = 13;  // 3 from the corner, 2 at the other end
    ASSERT_EQ(0, a.run(3));
    EXPECT_EQ(13, a.h[0].x1);
    EXPECT_EQ(90, a.h[0].x2);
}

// The corner at x 85 pulls h0's right end in, off the only frame (x 86 to 95): the whole
// move is dropped, the left end's too.
TEST(LineAdjust, MoveOutOfEveryFrameIsDropped) {
    Adjust a;
    // 88 to 85 is within the tolerance of 5, so only the frame can stop this move: h0 would become
    // 10 to 85 and miss a frame that begins at 86, though at 12 to 88 it touched it.
    a.vp[1].x = a.vp[2].x = 85;
    a.frame(86, 0, 95, 60);
    ASSERT_EQ(0, a.run(5));
    EXPECT_EQ(12, a.h[0].x1);
    EXPECT_EQ(88, a.h[0].x2);
    EXPECT_EQ(88, a.h[1].x2);
    EXPECT_EQ(10, a.v[1].y1);  // still touching the frame
}

// Three missing inputs in turn: a frame count of 0, a null frame array, and a grid without
// columns. Each returns 0 and moves nothing, so the next call starts from the same lines.
TEST(LineAdjust, NoFrameMovesNothing) {
    Adjust a;
    ASSERT_EQ(0, a.run(5, 0));
    EXPECT_EQ(12, a.h[0].x1);
    EXPECT_EQ(12, a.v[0].y1);
    EXPECT_EQ(0, adjustkeisen_adjust_lines(2, a.h.data(), 2, a.v.data(), 1, a.cells.data(), 1, nullptr, &a.grid, 5));
    EXPECT_EQ(12, a.h[0].x1);
    a.grid.ncols = 0;
    EXPECT_EQ(0, a.run(5));
    EXPECT_EQ(12, a.h[0].x1);
}

// An edge that changes line at a vertex widens each line from that vertex to its own far
// end only.
TEST(LineAdjust, EdgeChangingLinesWidensTowardsEachFarEnd) {
    Adjust a;
    // Top edge from (10, 10) on h0 to (90, 10) given on h1: h0 widens to [10, 88], h1 to
    // [12, 90].
    // [12, 90]; with the last grid column out of reach, h0's right end stays.
    a.vl[1].horizontal = 1;
    // 99 is 11 away from the end at 88, beyond the tolerance of 5. Left at 90, the column would be
    // only 2 away, and the grid could pull the end out and hide what the edge did.
    a.cols[1] = 99;
    ASSERT_EQ(0, a.run(5));
    EXPECT_EQ(10, a.h[0].x1);
    EXPECT_EQ(88, a.h[0].x2);
}

}  // namespace
