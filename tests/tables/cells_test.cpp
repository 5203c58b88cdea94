// Cell extraction from line tables given as data.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "extractcell.h"
#include "memcorewrapper.h"

namespace {

// End points and thickness as plain ints, so that a test can write its lines as short brace lists.
struct L {
    int x1, y1, x2, y2, t;
};

// Each line's index is its position in the input, which is how the tests follow a line through
// merging and renumbering. Coordinates are narrowed to 16 bits, so they must lie between 0 and
// 65535. The score is 100 throughout, and all other fields are 0.
std::vector<WORKKEISEN> lines(const std::vector<L>& in) {
    std::vector<WORKKEISEN> out;
    for (const L& l : in) {
        WORKKEISEN k{};
        k.x1 = static_cast<uint16_t>(l.x1);
        k.y1 = static_cast<uint16_t>(l.y1);
        k.x2 = static_cast<uint16_t>(l.x2);
        k.y2 = static_cast<uint16_t>(l.y2);
        k.thickness = l.t;
        k.index = static_cast<int32_t>(out.size());
        k.score = 100;
        out.push_back(k);
    }
    return out;
}

// Both ends of a line have the same y; the thickness is a separate number and does not widen the
// box.
std::vector<L> hlines(std::vector<int> ys, int x1, int x2, int t = 3) {
    std::vector<L> r;
    for (int y : ys) r.push_back({x1, y, x2, y, t});
    return r;
}
std::vector<L> vlines(std::vector<int> xs, int y1, int y2, int t = 3) {
    std::vector<L> r;
    for (int x : xs) r.push_back({x, y1, x, y2, t});
    return r;
}

// Owns the arrays that an extraction hands out and frees them with their counts. Everything starts
// at zero or null, so a failed run can be destroyed as well. It must not be copied, as both copies
// would free the same arrays. The input lines are kept because the extraction changes them in
// place.
struct Result {
    std::vector<WORKKEISEN> h, v;
    int rc = -1, count = 0, frames = 0;
    WORKCELL* cells = nullptr;
    HYOUFRAME* frame = nullptr;
    GRIDINFO grid{};
    ~Result() {
        extractcell_free_cells(count, cells);
        extractcell_free_frames(frames, frame);
        extractcell_release_grid(&grid);
    }
};

// Use a Result for one run only: a second run would overwrite the pointers and lose the first
// arrays. Without withGrid a null grid is passed and r.grid stays zeroed.
void run(Result& r, const std::vector<L>& h, const std::vector<L>& v, bool withGrid = true) {
    r.h = lines(h);
    r.v = lines(v);
    r.rc = extractcell_extract_cells(static_cast<int>(r.h.size()), r.h.data(), static_cast<int>(r.v.size()),
                                     r.v.data(), &r.count, &r.cells, &r.frames, &r.frame,
                                     withGrid ? &r.grid : nullptr, 200);
}

// The stages up to the selection, keeping the work state.
struct Stages {
    // w.h and w.v point into the two vectors, so the vectors have to stay as they are, and a copy
    // of the object would still point into the old one. The constructor goes as far as the row and
    // column positions; the later stages are called step by step.
    std::vector<WORKKEISEN> h, v;
    CELLWORK w;
    Stages(const std::vector<L>& hl, const std::vector<L>& vl) : h(lines(hl)), v(lines(vl)) {
        w.param = extractcell_param(200);
        w.hCount = static_cast<int>(h.size());
        w.vCount = static_cast<int>(v.size());
        w.h = h.data();
        w.v = v.data();
        extractcell_line_items(w);
        extractcell_cluster_positions(w, w.hItems, w.rows);
        extractcell_cluster_positions(w, w.vItems, w.cols);
        w.nrows = static_cast<int>(w.rows.size());
        w.ncols = static_cast<int>(w.cols.size());
    }
    void lattice() {
        extractcell_build_lattice(w);
        extractcell_lay_arms(w, true);
        extractcell_lay_arms(w, false);
        extractcell_extend_arms(w, true);
        extractcell_extend_arms(w, false);
        // Pruning comes after both directions have been laid and extended, since an arm counts as
        // dangling only when its neighbours are known. The corners are classified last, because
        // their kinds are read from the arms that are left.
        extractcell_prune_dangling_arms(w);
        extractcell_node_positions(w);
        for (GRIDNODE& n : w.nodes) extractcell_classify_corners(n);
    }
    // The assertions return from this helper only, so a test that needs a selection must still
    // check what it gets.
    void select() {
        lattice();
        ASSERT_EQ(extractcell_trace_all(w), 0);
        ASSERT_EQ(extractcell_select_candidates(w), 0);
    }
    // A candidate with group 0 is one that the selection kept. The pointers lead into w.cands and
    // hold only while those lists are not changed.
    std::vector<const CELLCAND*> accepted() {
        std::vector<const CELLCAND*> r;
        for (auto& list : w.cands)
            for (auto& c : list)
                if (c.group == 0) r.push_back(&c);
        return r;
    }
};

// Four lines each way, 100 pixels apart: 3 x 3 units, each 100 pixels square.
const std::vector<L> kGridH = hlines({100, 200, 300, 400}, 100, 400);
const std::vector<L> kGridV = vlines({100, 200, 300, 400}, 100, 400);

}  // namespace

TEST(CellParam, At200DpiWithTheDefaults) {
    const CELLPARAM p = extractcell_param(200);
    EXPECT_EQ(p.snap_dist, 40);
    EXPECT_EQ(p.end_tol_tight, 5);
    EXPECT_EQ(p.end_tol_loose, 20);
    EXPECT_EQ(p.pos_tol, 5);
    EXPECT_EQ(p.overlap_margin, 10);
    EXPECT_EQ(p.max_thickness, 12);
    EXPECT_EQ(p.min_margin, 2);
    EXPECT_EQ(p.min_line_len, 20);
    EXPECT_EQ(p.min_overshoot, 100);
    EXPECT_EQ(p.max_corners, 8);
    // A value that is already a multiple must come back unchanged and not move on to 16.
    EXPECT_EQ(align_up_to_multiple(10, 4), 12u);
    EXPECT_EQ(align_up_to_multiple(12, 4), 12u);
}

// The offsets are given in pointer sizes, so they hold for 32 and 64 bits: with 8-byte pointers
// rows is at 8 and units at 24. Moving or adding a field before them breaks whoever reads these
// records by layout.
TEST(GridRecords, LayoutOfTheSharedRecords) {
    EXPECT_EQ(sizeof(GRIDLINE), 28u);
    EXPECT_EQ(sizeof(GRIDBLOCK), 16u);
    EXPECT_EQ(offsetof(GRIDINFO, rows), sizeof(void*));
    EXPECT_EQ(offsetof(GRIDCELL, units), 3 * sizeof(void*));
}

TEST(CellExtraction, FullGridGivesNineUnitCells) {
    Stages s(kGridH, kGridV);
    s.select();
    auto acc = s.accepted();
    ASSERT_EQ(acc.size(), 9u);
    for (const CELLCAND* c : acc) {
        EXPECT_EQ(c->corners(), 4);
        EXPECT_EQ(c->mean, 100);
        EXPECT_EQ(c->units.size(), 1u);
    }
    Result r;
    run(r, kGridH, kGridV);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.count, 9);
    ASSERT_EQ(r.grid.ncells, 9);
    EXPECT_EQ(r.grid.nrows, 4);
    EXPECT_EQ(r.grid.ncols, 4);
    EXPECT_EQ(r.grid.nblocks, 1);
    EXPECT_EQ(r.frames, 1);
    for (int i = 0; i < 9; ++i) {
        const GRIDCELL& g = r.grid.cells[i];
        EXPECT_EQ(g.level, 0);
        EXPECT_EQ(g.parent, -1);
        EXPECT_EQ(g.runCount, 0);
        EXPECT_EQ(g.table, 0);
        // Thickness 3: margin (int)(1.5 + 0.5) + 1 = 3 on every side.
        const WORKCELL& c = r.cells[i];
        EXPECT_EQ((c.x1 - 3) % 100, 0) << i;
        // Each cell loses its margin on both sides: 100 - 3 - 3 = 94.
        EXPECT_EQ(c.x2 - c.x1, 94);
        EXPECT_EQ(c.y2 - c.y1, 94);
    }
    // The frame goes back from the outermost cell edges over the margin of 3 and then the line
    // thickness of 3: 103 - 6 = 97 on the left and 397 + 6 = 403 on the right.
    const HYOUFRAME& f = r.frame[0];
    EXPECT_EQ(f.x1, 103 - 3 - 3);
    EXPECT_EQ(f.x2, 397 + 3 + 3);
    EXPECT_FLOAT_EQ(f.thickness, 3.0f);
}

// The margin is half the thickness, rounded, plus 1: 6 gives 3 + 1 = 4 and 11 gives 6 + 1 = 7.
// Thickness 0 would give 1 and is raised to the minimum of 2. From max_thickness (12) on, the
// thickness is not used and the margin is 2 again, so 12 gives less than 11.
TEST(CellExtraction, BorderThicknessAndMargins) {
    struct Case {
        int thickness, margin;
    } cases[] = {{0, 2}, {12, 2}, {20, 2}, {1, 2}, {3, 3}, {6, 4}, {11, 7}};
    for (const Case& k : cases) {
        std::vector<L> v = kGridV;
        v[0].t = k.thickness;
        Result r;
        run(r, kGridH, v);
        ASSERT_EQ(r.rc, 0);
        int leftmost = 1000;
        for (int i = 0; i < r.count; ++i) leftmost = std::min<int>(leftmost, r.cells[i].x1);
        EXPECT_EQ(leftmost, 100 + k.margin) << k.thickness;
    }
}

// The line x = 200 now starts at y = 200, so the first two units of the top row have nothing
// between them. They become one cell, and 9 becomes 8. It still has four corners, because the
// points its border runs straight through are not corners.
TEST(CellExtraction, MissingInnerSegmentLeavesOneCellOverBothUnits) {
    std::vector<L> v = kGridV;
    v[1].y1 = 200;  // x = 200 missing between the first two rows
    Stages s(kGridH, v);
    s.select();
    auto acc = s.accepted();
    ASSERT_EQ(acc.size(), 8u);
    int wide = 0;
    for (const CELLCAND* c : acc)
        if (c->units.size() == 2) {
            ++wide;
            EXPECT_EQ(c->corners(), 4);
            EXPECT_EQ(c->passes, 0);
        }
    EXPECT_EQ(wide, 1);
}

TEST(CellExtraction, TooFewLinesOrPositionsLeaveTheOutputsUntouched) {
    struct Case {
        std::vector<L> h, v;
    } cases[] = {
        {hlines({100}, 100, 400), kGridV},
        {kGridH, vlines({100}, 100, 400)},
        {hlines({100, 102}, 100, 400), kGridV},  // one row position
    };
    for (const Case& k : cases) {
        std::vector<WORKKEISEN> h = lines(k.h), v = lines(k.v);
        int count = 77, frames = 55;
        // Marker values that are compared but never followed. Plain variables are used instead of
        // a Result, whose destructor would try to free these addresses. Too little input returns
        // 0, so callers must set their outputs beforehand.
        WORKCELL* cells = reinterpret_cast<WORKCELL*>(0x10);
        HYOUFRAME* frame = reinterpret_cast<HYOUFRAME*>(0x20);
        GRIDINFO grid{};
        grid.nrows = 9;
        EXPECT_EQ(extractcell_extract_cells(static_cast<int>(h.size()), h.data(), static_cast<int>(v.size()),
                                            v.data(), &count, &cells, &frames, &frame, &grid, 200),
                  0);
        EXPECT_EQ(count, 77);
        EXPECT_EQ(frames, 55);
        EXPECT_EQ(cells, reinterpret_cast<WORKCELL*>(0x10));
        EXPECT_EQ(frame, reinterpret_cast<HYOUFRAME*>(0x20));
        EXPECT_EQ(grid.nrows, 9);
    }
}

TEST(CellExtraction, ACellSmallerThanItsMarginsAndMinimumIsDropped) {
    // Column 100..112 gives 12 - 3 - 3 < 10: dropped; 112..300 stays.
    Result r;
    // The line at 112 is not lost with the narrow column: it is still the left border of the
    // remaining cell, which begins at 112 + 3 = 115.
    run(r, hlines({100, 200}, 100, 300), vlines({100, 112, 300}, 100, 200));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.cells[0].x1, 115);
}

// The vertical line at 150 starts 30 pixels below the top edge and does not reach it, so the upper
// band is one cell and the lower band two. The two pieces of the top edge become one.
TEST(CellExtraction, TopEdgeInTwoPiecesBecomesOneLine) {
    std::vector<L> h = {{0 + 10, 10, 150, 10, 3}, {150, 10, 310, 10, 3}, {10, 110, 310, 110, 3}, {10, 210, 310, 210, 3}};
    std::vector<L> v = {{10, 10, 10, 210, 3}, {310, 10, 310, 210, 3}, {150, 40, 150, 210, 3}};
    Result r;
    run(r, h, v);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.h[0].x1, 10);
    EXPECT_EQ(r.h[0].x2, 310);
    EXPECT_EQ(r.h[1].index, -1);
    EXPECT_EQ(r.h[0].index, 0);
    for (int i = 0; i < r.count; ++i) EXPECT_NE(r.grid.cells[i].topLine, 1);
}

TEST(CellExtraction, WithoutAGridCellsAndFramesAllTheSame) {
    Result r;
    run(r, kGridH, kGridV, false);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 9);
    EXPECT_EQ(r.frames, 1);
}

TEST(CellExtraction, AllocationFailureInGuardedStepsGivesOneAndNoOutput) {
    for (const char* step : {"row search", "enclosed regions"}) {
        // The lambda below captures nothing, so the wanted name has to be static for it to be read
        // there.
        static const char* want;
        want = step;
        extractcell_fail_hook = [](const char* s) { return strcmp(s, want) == 0; };
        // A missing inner line makes a contested group, so the row search runs.
        std::vector<L> h = hlines({100, 200, 300}, 100, 300), v = vlines({100, 300}, 100, 300);
        v.push_back({200, 100, 200, 300, 3});
        h.push_back({100, 500, 300, 500, 3});
        std::vector<L> outer = hlines({100, 500}, 100, 500);
        std::vector<L> inner = hlines({200, 300, 400}, 200, 400);
        // A cell from 100 to 500 with a grid of 2 x 2 cells inside it. The inner and the outer
        // candidates cover the same units, and both named steps are reached with this input.
        outer.insert(outer.end(), inner.begin(), inner.end());
        std::vector<L> vo = vlines({100, 500}, 100, 500), vi = vlines({200, 300, 400}, 200, 400);
        vo.insert(vo.end(), vi.begin(), vi.end());
        Result r;
        run(r, outer, vo);
        // The hook is shared by all tests and is cleared before the checks. A failure in either
        // step must give 1 and leave no array behind, not even those finished earlier.
        extractcell_fail_hook = nullptr;
        EXPECT_EQ(r.rc, 1) << step;
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.cells, nullptr);
        EXPECT_EQ(r.frame, nullptr);
        EXPECT_EQ(r.grid.cells, nullptr);
    }
}

// Overlapping parallels merge at 2 pixels and stay two columns at 4, although pos_tol is 5.
// Collinear pieces share a column across gaps of 2 and 10. The last line is only 10 long, below
// min_line_len (20), and makes no column of its own.
TEST(Lattice, PositionClustering) {
    struct Case {
        const char* what;
        std::vector<L> v;
        int columns;
    } cases[] = {
        {"7 apart, overlapping", {{100, 100, 100, 300, 3}, {107, 100, 107, 300, 3}}, 2},
        {"4 apart, overlapping", {{100, 100, 100, 300, 3}, {104, 100, 104, 300, 3}}, 2},
        {"2 apart, overlapping", {{100, 100, 100, 300, 3}, {102, 100, 102, 300, 3}}, 1},
        {"collinear, gap 2", {{100, 100, 100, 200, 3}, {100, 202, 100, 300, 3}}, 1},
        {"collinear, gap 10", {{100, 100, 100, 200, 3}, {100, 210, 100, 300, 3}}, 1},
        {"short line", {{100, 100, 100, 300, 3}, {300, 100, 300, 110, 3}}, 1},
    };
    for (const Case& k : cases) {
        Stages s(kGridH, k.v);
        EXPECT_EQ(s.w.cols.size(), static_cast<size_t>(k.columns)) << k.what;
    }
}

// Confidence starts at 100 and drops by 15 for an end that stops 10 short, so two such ends give
// 70. Reaching 10 too far costs nothing. Ends 40 or 70 short lie beyond end_tol_loose (20) and
// give no arm.
TEST(Lattice, LooseStartsAndFinishes) {
    // Columns at 100 and 200 (vertical lines), one horizontal line between them on row 0.
    struct Case {
        int x1, x2, conf;  // conf -1: no arm
    } cases[] = {
        {100, 200, 100}, {90, 200, 100}, {110, 200, 85}, {110, 190, 70}, {140, 200, -1}, {100, 130, -1},
    };
    for (const Case& k : cases) {
        std::vector<L> h = {{k.x1, 100, k.x2, 100, 3}, {100, 300, 200, 300, 3}};
        Stages s(h, vlines({100, 200}, 100, 300));
        ASSERT_EQ(s.w.cols.size(), 2u);
        // Only the laying of horizontal arms is run here, since extending and pruning could change
        // the arms before they are read.
        extractcell_build_lattice(s.w);
        extractcell_lay_arms(s.w, true);
        const GRIDNODE& n = s.w.node(0, 0);
        if (k.conf < 0) {
            EXPECT_FALSE(n.flags & NODE_ARM_RIGHT) << k.x1 << " " << k.x2;
        } else {
            EXPECT_TRUE(n.flags & NODE_ARM_RIGHT) << k.x1 << " " << k.x2;
            EXPECT_EQ(n.armConf[ARM_RIGHT], k.conf) << k.x1 << " " << k.x2;
        }
    }
}

// The stub makes a column at x = 200, so the ring's top and bottom pass through a node there.
// Pruning must take the stub's arm at node (1, 0) but leave the two horizontal ones.
TEST(Lattice, StubsVanishRingsStay) {
    std::vector<L> h = hlines({100, 200}, 100, 300);
    std::vector<L> v = vlines({100, 300}, 100, 200);
    v.push_back({200, 100, 200, 150, 3});  // a stub down from the top, short of row 1
    h.push_back({300, 300, 400, 300, 3});  // an open line in its own row
    v.push_back({400, 100, 400, 120, 3});
    Stages s(h, v);
    s.lattice();
    int armsTotal = 0;
    // The four bits of 0xF000 are the arms of one node, so a connection is counted at both of its
    // ends. The ring has six, two each on top and bottom and one on each side, which gives the 12
    // below.
    for (const GRIDNODE& n : s.w.nodes) armsTotal += __builtin_popcount(n.flags & 0xF000);
    // The ring: four corners of two arms each plus the passed top and bottom nodes.
    const GRIDNODE& tl = s.w.node(0, 0);
    EXPECT_TRUE((tl.flags & NODE_ARM_RIGHT) && (tl.flags & NODE_ARM_DOWN));
    EXPECT_FALSE(s.w.node(1, 0).flags & NODE_ARM_DOWN);
    EXPECT_EQ(s.w.node(3, 2).flags & 0xF000, 0u);
    EXPECT_EQ(armsTotal, 12);
}

// Bits 0 to 3 stand for pairs of neighbouring arms: right and down set bit 0, down and left bit 1.
// With no other arms, the bit four places up and two pairs on is set as well: 0x1 goes with 0x40,
// 0x2 with 0x80. Straight passages use bits 8 to 11, vertical 0x100 and 0x400, horizontal 0x200
// and 0x800. A full crossing has the four pair bits alone, but with weaker right and down arms
// further kinds join them.
TEST(Lattice, CornerKinds) {
    struct Case {
        int R, D, L, U;
        uint32_t kinds;
    } cases[] = {
        {100, 100, 100, 100, 0xF},
        {100, 100, 0, 0, 0x1 | 0x40},
        {100, 0, 100, 0, 0x200 | 0x800},
        {0, 100, 0, 100, 0x100 | 0x400},
        {50, 50, 100, 100, 0xF | 0x10 | 0x100 | 0x200},
        {0, 100, 100, 0, 0x2 | 0x80},
    };
    for (const Case& k : cases) {
        GRIDNODE n{};
        const int conf[4] = {k.R, k.D, k.L, k.U};
        for (int a = 0; a < 4; ++a)
            if (conf[a] > 0) {
                // The arms are numbered right, down, left, up, and the flag bits from 0x1000
                // follow the same order as armConf.
                n.flags |= 0x1000u << a;
                n.armConf[a] = conf[a];
            }
        extractcell_classify_corners(n);
        EXPECT_EQ(n.flags & 0xFFF, k.kinds) << k.R << k.D << k.L << k.U;
    }
    GRIDNODE zero{};
    zero.flags = NODE_ARM_RIGHT | NODE_ARM_DOWN;  // arms laid with confidence 0
    extractcell_classify_corners(zero);
    EXPECT_EQ(zero.flags & 0xFFF, 0u);
}

namespace {

// A grid of nc x nr units with cells over the listed units removed, then the enclosed step.
int enclosed_after_removing(std::vector<L> h, std::vector<L> v, std::vector<GRIDPOINT> removed, int unbindLine = -1) {
    Stages s(h, v);
    s.select();
    int count = 0;
    WORKCELL* cells = nullptr;
    EXPECT_EQ(extractcell_build_cells(s.w, &count, &cells), 0);
    // The order matters: the cells are built first, then the lines get their final numbers, and
    // the grid is filled from both.
    extractcell_renumber_lines(count, cells, s.w.hCount, s.w.h, s.w.vCount, s.w.v);
    GRIDINFO g{};
    EXPECT_EQ(extractcell_fill_grid(s.w, count, cells, &g), 0);
    for (int i = 0; i < g.ncells; ++i)
        for (const GRIDPOINT& p : removed)
            for (int u = 0; u < g.cells[i].unitCount; ++u)
                if (g.cells[i].units[u].column == p.column && g.cells[i].units[u].row == p.row) g.cells[i].unitCount = 0;
    // An index of -1 marks a line that bounds no cell. It is set after the grid has been filled,
    // so only the enclosed step sees the change.
    if (unbindLine >= 0) s.w.h[unbindLine].index = -1;
    const int before = count;
    EXPECT_EQ(extractcell_add_enclosed_cells(s.w, &count, &cells, &g), 0);
    EXPECT_EQ(g.ncells, count);
    extractcell_free_cells(count, cells);
    extractcell_release_grid(&g);
    return count - before;
}

}  // namespace

// The grid has 4 x 3 units. Emptying the neighbours (1,1) and (2,1) gives two regions while the
// line x = 300 is between them, and one where vGap leaves it out from 200 to 300. With the line
// above them unbound the region is not enclosed, and nothing is added.
TEST(EnclosedRegions, AddedCells) {
    const std::vector<L> h = hlines({100, 200, 300, 400}, 100, 500);
    const std::vector<L> v = vlines({100, 200, 300, 400, 500}, 100, 400);
    std::vector<L> vGap = v;
    vGap[2] = {300, 100, 300, 200, 3};  // no line between units (1,1) and (2,1)
    vGap.push_back({300, 300, 300, 400, 3});
    EXPECT_EQ(enclosed_after_removing(h, v, {}), 0);
    EXPECT_EQ(enclosed_after_removing(h, vGap, {{1, 1}, {2, 1}}), 1);
    EXPECT_EQ(enclosed_after_removing(h, v, {{1, 1}, {2, 1}}), 2);
    // Row 1's line (sorted index 1) made to bound no cell.
    EXPECT_EQ(enclosed_after_removing(h, vGap, {{1, 1}, {2, 1}}, 1), 0);
}

// Three units in an L do not fill a rectangle, so the table is cut into two blocks, and each block
// gets a frame of its own.
TEST(Nesting, LShapedTableGivesTwoBlocks) {
    std::vector<L> h = {{100, 100, 300, 100, 3}, {100, 200, 300, 200, 3}, {100, 300, 200, 300, 3}};
    std::vector<L> v = {{100, 100, 100, 300, 3}, {200, 100, 200, 300, 3}, {300, 100, 300, 200, 3}};
    Result r;
    run(r, h, v);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.grid.nblocks, 2);
    EXPECT_EQ(r.frames, 2);
}

TEST(Nesting, InnerCellsOfAnOuterCellFormTheirOwnTable) {
    std::vector<L> h = hlines({100, 500}, 100, 500), hi = hlines({200, 300, 400}, 200, 400);
    std::vector<L> v = vlines({100, 500}, 100, 500), vi = vlines({200, 300, 400}, 200, 400);
    h.insert(h.end(), hi.begin(), hi.end());
    v.insert(v.end(), vi.begin(), vi.end());
    Result r;
    run(r, h, v);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.count, 5);
    int outer = -1;
    // The outer cell is found by its units, since the order of the cells is not fixed here. Its 16
    // units include the four that the inner cells cover as well.
    for (int i = 0; i < r.count; ++i)
        if (r.grid.cells[i].unitCount == 16) outer = i;
    ASSERT_GE(outer, 0);
    EXPECT_EQ(r.grid.cells[outer].level, 0);
    EXPECT_EQ(r.grid.cells[outer].hasChildren, 1);
    for (int i = 0; i < r.count; ++i) {
        if (i == outer) continue;
        EXPECT_EQ(r.grid.cells[i].level, 1);
        EXPECT_EQ(r.grid.cells[i].table, 1);
        EXPECT_EQ(r.grid.cells[r.grid.cells[i].parent].unitCount, 16);
    }
}

namespace {

// Builds a rectangular cell the way the extraction does: corners clockwise from the top left, and
// units column by column. The arrays come from ocr_mem_calloc because extractcell_release_grid
// frees them. unitCount starts at 0 and serves as the write index.
GRIDCELL rect_cell(int c, int r, int cw, int rh, int left, int top, int right, int bottom) {
    GRIDCELL g{};
    g.vertexCount = 4;
    g.vertices = static_cast<GRIDPOINT*>(ocr_mem_calloc(4, sizeof(GRIDPOINT), OCR_MEM_HERE));
    g.vertices[0] = {c, r};
    g.vertices[1] = {c + cw, r};
    g.vertices[2] = {c + cw, r + rh};
    g.vertices[3] = {c, r + rh};
    g.column = c, g.row = r, g.columnSpan = cw, g.rowSpan = rh;
    g.units = static_cast<GRIDPOINT*>(ocr_mem_calloc(static_cast<size_t>(cw * rh), sizeof(GRIDPOINT), OCR_MEM_HERE));
    for (int i = 0; i < cw; ++i)
        for (int j = 0; j < rh; ++j) g.units[g.unitCount++] = {c + i, r + j};
    g.leftLine = left, g.topLine = top, g.rightLine = right, g.bottomLine = bottom;
    g.parent = -1;
    return g;
}

}  // namespace

TEST(Nesting, AnInnerCellSharingABorderLineIsPulledBack) {
    for (bool share : {false, true}) {
        GRIDINFO g{};
        g.ncols = g.nrows = 5;
        g.cols = static_cast<int32_t*>(ocr_mem_calloc(5, sizeof(int32_t), OCR_MEM_HERE));
        g.rows = static_cast<int32_t*>(ocr_mem_calloc(5, sizeof(int32_t), OCR_MEM_HERE));
        for (int i = 0; i < 5; ++i) g.cols[i] = g.rows[i] = 100 * (i + 1);
        g.nhlines = g.nvlines = 8;
        g.hlines = static_cast<GRIDLINE*>(ocr_mem_calloc(8, sizeof(GRIDLINE), OCR_MEM_HERE));
        g.vlines = static_cast<GRIDLINE*>(ocr_mem_calloc(8, sizeof(GRIDLINE), OCR_MEM_HERE));
        g.ncells = 5;
        g.cells = static_cast<GRIDCELL*>(ocr_mem_calloc(5, sizeof(GRIDCELL), OCR_MEM_HERE));
        g.cells[0] = rect_cell(0, 0, 4, 4, 0, 0, 1, 1);
        g.cells[1] = rect_cell(1, 1, 1, 1, share ? 0 : 2, 2, 3, 3);
        g.cells[2] = rect_cell(2, 1, 1, 1, 3, 2, 4, 3);
        g.cells[3] = rect_cell(1, 2, 1, 1, 2, 3, 3, 4);
        g.cells[4] = rect_cell(2, 2, 1, 1, 3, 3, 4, 4);
        std::vector<WORKCELL> work(5);
        for (WORKCELL& w : work) w = WORKCELL{100, 100, 500, 500, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0};
        ASSERT_EQ(gridinfo_build_nesting(&g, 5, work.data()), 0);
        EXPECT_EQ(g.cells[0].level, 0);
        EXPECT_EQ(g.cells[1].level, share ? 0 : 1) << share;
        EXPECT_EQ(g.cells[1].parent, share ? -1 : 0) << share;
        // Its neighbours share lines with it, so they follow it back once it is at level 0.
        EXPECT_EQ(g.cells[4].level, share ? 0 : 1);
        EXPECT_EQ(g.cells[4].parent, share ? -1 : 0);
        // The work cells are not part of the grid, so their rectangles are freed here separately.
        // They start as null.
        for (WORKCELL& w : work) ocr_mem_free(w.rects, OCR_MEM_HERE);
        extractcell_release_grid(&g);
    }
}

// An empty grid is reported with a non-zero code, so callers cannot take 0 cells for success. With
// a count of 0 the work array may be null.
TEST(Nesting, NoCellsMeansNoTable) {
    GRIDINFO g{};
    EXPECT_EQ(gridinfo_build_nesting(&g, 0, nullptr), 327680);
}

// Releasing must clear the whole record, not only free its arrays, because r releases the same
// grid once more when it goes.
TEST(GridRelease, NullZeroedAndTwice) {
    FreeGrid(nullptr);
    GRIDINFO g{};
    FreeGrid(&g);
    Result r;
    run(r, kGridH, kGridV);
    ASSERT_GT(r.grid.ncells, 0);
    FreeGrid(&r.grid);
    FreeGrid(&r.grid);
    GRIDINFO zero{};
    EXPECT_EQ(memcmp(&r.grid, &zero, sizeof zero), 0);
}
TEST(Lattice, LinesOfOneDirectionOnlyGiveNoNodesAndNoCells) {
    // The vertical strokes are too short to be lines: rows but no columns.
    std::vector<L> h = hlines({100, 200}, 100, 300);
    std::vector<L> v = {{100, 100, 100, 110, 3}, {300, 100, 300, 110, 3}};
    Stages s(h, v);
    ASSERT_EQ(s.w.nrows, 2);
    ASSERT_EQ(s.w.ncols, 0);
    // With no columns there are no nodes, and every later stage has to pass over the empty lattice
    // and still return 0. Building the cells then succeeds with a count of 0.
    s.select();
    EXPECT_TRUE(s.w.nodes.empty());
    int count = 0;
    WORKCELL* cells = nullptr;
    EXPECT_EQ(extractcell_build_cells(s.w, &count, &cells), 0);
    EXPECT_EQ(count, 0);
    extractcell_free_cells(count, cells);
}
