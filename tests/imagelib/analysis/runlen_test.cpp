// RunRec-length tables: row and column scans, the row index, labelling, copies, Connect,
// Rotate and Offset, for the 32-bit table and the 16-bit one.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

#include "analysis_test_util.h"

namespace {

using antest::from_rows;
using antest::RunRec;
using antest::runs_of;

// Follows a component's chain from its first link and notes the row of each run, which makes the
// chain order comparable as a plain list.
template <class Tab>
std::vector<LONG> chain_rows(const Tab& t, LONG index) {
    std::vector<LONG> rows;
    for (auto* l = t.label[index].first; l; l = l->next) rows.push_back(l->run->y);
    return rows;
}

// The row index holds every run once, in its row, and the spare entry the total.
template <class Tab>
void expect_index_consistent(const Tab& t) {
    ASSERT_NE(t.rnp, nullptr);
    // The index has one entry for each row of rect, both ends included, plus the spare one read at
    // the end.
    const LONG rows = t.rect.bottom - t.rect.top + 1;
    LONG total = 0;
    for (LONG i = 0; i < rows; i++) {
        const auto& e = t.rnp[i];
        if (!e.count) {
            EXPECT_EQ(e.run, nullptr);
            continue;
        }
        // Runs of successive rows lie back to back in the run array, so the number counted so far
        // is also the offset of the next row: after a row of 2 runs the next starts at run + 2. A
        // row without runs has a null pointer instead.
        EXPECT_EQ(e.run, t.run + total);
        for (LONG j = 0; j < e.count; j++) EXPECT_EQ(e.run[j].y, t.rect.top + i);
        total += e.count;
    }
    EXPECT_EQ(total, t.nrun);
    EXPECT_EQ(t.rnp[rows].count, t.nrun);
}

// Components against a flood fill: the same partition of the runs, boxes and pixel
// counts, every run in exactly one chain, and components in the order of their roots.
template <class Tab>
void expect_labels_match(const Tab& t, const IMP_IMAGE& im, const RECT& a) {
    int count = 0;
    const std::vector<int> ref = antest::flood(im, a, true, true, &count);
    const LONG w = a.right - a.left + 1;
    // The count is asserted first; together with the uniqueness check on used, it makes labels and
    // flood components match one to one.
    ASSERT_EQ(t.nlabel, count);
    std::set<const void*> seen;
    std::set<int> used;
    const void* last_root = nullptr;
    for (LONG i = 0; i < t.nlabel; i++) {
        const auto& lb = t.label[i];
        ASSERT_NE(lb.first, nullptr);
        // The head of the chain is the root of its component and so has no root link itself.
        EXPECT_EQ(lb.first->root, nullptr);
        // All runs lie in one array, so rising addresses mean rising run order. The comparison
        // starts from null, which the first label passes.
        EXPECT_GT((const void*)lb.first->run, last_root) << "components out of root-run order";
        last_root = lb.first->run;
        // One pixel, the start of the root run, identifies the flood component that the remaining
        // runs are then held to.
        const int comp = ref[(size_t)(lb.first->run->y - a.top) * w + (lb.first->run->xs - a.left)];
        EXPECT_TRUE(used.insert(comp).second);
        LONG l = INT32_MAX, tp = INT32_MAX, r = INT32_MIN, b = INT32_MIN, px = 0;
        for (auto* k = lb.first; k; k = k->next) {
            EXPECT_TRUE(seen.insert(k->run).second) << "run in two chains";
            for (LONG x = k->run->xs; x <= k->run->xe; x++)
                EXPECT_EQ(ref[(size_t)(k->run->y - a.top) * w + (x - a.left)], comp);
            // The type is spelled out because the coordinates of the 16-bit table are narrower
            // than LONG and std::min needs both arguments alike.
            l = std::min<LONG>(l, k->run->xs);
            r = std::max<LONG>(r, k->run->xe);
            tp = std::min<LONG>(tp, k->run->y);
            b = std::max<LONG>(b, k->run->y);
            // xe is the last black column, not one past it, hence the + 1.
            px += k->run->xe - k->run->xs + 1;
        }
        EXPECT_EQ(lb.left, l);
        EXPECT_EQ(lb.top, tp);
        EXPECT_EQ(lb.right, r);
        EXPECT_EQ(lb.bottom, b);
        EXPECT_EQ(lb.pixels, px);
        // Labelling alone flags nothing; flags get set later, when components are tested against a
        // region.
        EXPECT_EQ(lb.flags, 0u);
    }
    // No run was seen twice, so an equal total proves that none was left out of the chains.
    EXPECT_EQ((LONG)seen.size(), t.nrun);
}

template <class Tab>
class RunTable : public ::testing::Test {};
// Each TYPED_TEST below is run once for either table width.
typedef ::testing::Types<CRunlen32, CRunlen> Tables;
TYPED_TEST_SUITE(RunTable, Tables);

TYPED_TEST(RunTable, ScanMatchesPixelsOnRandomImagesAndAreas) {
    // The areas include a start and end inside a byte, the two columns 31 .. 32 on either side of
    // a byte boundary, and the single pixel (33, 4).
    struct Case {
        LONG w, h;
        double density;
        RECT area;
    } cases[] = {
        {97, 23, 0.5, {0, 0, 96, 22}},  {97, 23, 0.1, {0, 0, 96, 22}}, {97, 23, 0.9, {0, 0, 96, 22}},
        {97, 23, 0.5, {5, 3, 70, 19}},  {97, 23, 0.5, {31, 0, 32, 22}}, {97, 23, 0.5, {33, 4, 33, 4}},
        {64, 9, 0.97, {0, 0, 63, 8}},   {200, 5, 0.02, {17, 1, 190, 3}},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        CImpImage im = antest::random_image(c.w, c.h, c.density, seed++);
        TypeParam t;
        t.Build(&im, &c.area);
        EXPECT_EQ(runs_of(t), antest::reference_runs(im, c.area)) << "case " << seed;
        // The table keeps the requested area as its rect, not the tighter box of the runs it
        // found.
        EXPECT_EQ(t.rect.left, c.area.left);
        EXPECT_EQ(t.rect.bottom, c.area.bottom);
        expect_index_consistent(t);
        t.Labeling();
        expect_labels_match(t, im, c.area);
    }
}

TYPED_TEST(RunTable, LabelsComeInRootRunOrderAndChainsRunUpwards) {
    // The column at x = 2 has its root in its lowest run, in row 3, while the pixel at x = 10 is
    // its own root in row 0. The pixel therefore becomes label 0, although the column starts
    // further left in the same row.
    CImpImage im = from_rows({"..#.......#", "..#", "..#", "..#"});
    TypeParam t;
    t.Build(&im).Labeling();
    ASSERT_EQ(t.nlabel, 2);
    EXPECT_EQ(t.label[0].left, 10);
    EXPECT_EQ(t.label[0].pixels, 1);
    EXPECT_EQ(chain_rows(t, 1), (std::vector<LONG>{3, 2, 1, 0}));
    EXPECT_EQ(t.label[1].left, 2);
    EXPECT_EQ(t.label[1].bottom, 3);
}

TYPED_TEST(RunTable, ConnectivityOfNeighbouringRows) {
    struct Case {
        std::vector<std::string> rows;
        LONG labels;
    } cases[] = {
        {{"##..", "..##"}, 1},          // upper xe + 1 = lower xs: diagonal touch
        {{"..##", "##.."}, 1},
        {{"##...", "...##"}, 2},        // one white column between
        {{"#.....#", "#.....#", "#.....#", "#######"}, 1},  // a U
        {{"#.#.#", ".#.#.", "#.#.#"}, 1},
        {{"#...#", ".....", "#...#"}, 4},
    };
    // Runs in adjacent rows belong together if they overlap or touch at a corner. In the U the two
    // arms stay apart until the last row, so two components already begun have to be merged.
    for (const Case& c : cases) {
        CImpImage im = from_rows(c.rows);
        TypeParam t;
        t.Build(&im).Labeling();
        EXPECT_EQ(t.nlabel, c.labels) << c.rows[0];
        expect_labels_match(t, im, antest::whole(im));
    }
}

TYPED_TEST(RunTable, WhiteImageHasNoRunsAndNoLabels) {
    CImpImage im(40, 6, 300, 300, 1);
    TypeParam t;
    t.Build(&im);
    EXPECT_EQ(t.nrun, 0);
    // The run array exists even when the scan finds nothing, and so does the row index with a zero
    // count for each row.
    EXPECT_NE(t.run, nullptr);
    ASSERT_NE(t.rnp, nullptr);
    for (LONG i = 0; i < 6; i++) EXPECT_EQ(t.rnp[i].count, 0);
    t.Labeling();
    EXPECT_EQ(t.nlabel, 0);
}

TYPED_TEST(RunTable, BadArgumentsRaiseInvalidParameter) {
    CImpImage im = from_rows({"#.#", "###"});
    TypeParam t;
    EXPECT_IMP_CODE(t.Build(nullptr), 0xE0002401);
    IMP_IMAGE bare = im;
    bare.img = nullptr;
    EXPECT_IMP_CODE(t.Build(&bare), 0xE0002401);
    // The image is 3 by 2 and the edges are inclusive. In order: left below 0, right past column
    // 2, left after right, top after bottom, and bottom past row 1.
    const RECT bad[] = {{-1, 0, 2, 1}, {0, 0, 3, 1}, {2, 0, 1, 1}, {0, 1, 2, 0}, {0, 0, 2, 2}};
    for (const RECT& r : bad) EXPECT_IMP_CODE(t.Build(&im, &r), 0xE0002401);
    const BYTE row[4] = {0xFF, 0, 0, 0};
    EXPECT_IMP_CODE(t.OneLine(nullptr, 0, 3, 0, 0), 0xE0002401);
    // The arguments after the row are first column, last column, row number and an append flag.
    // Here the first column lies after the last.
    EXPECT_IMP_CODE(t.OneLine(row, 4, 3, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(t.OneLine(row, -1, 3, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(t.OneLineY(nullptr, 0, 1, 0, 0), 0xE0002401);
    // For a column scan they are first row, last row, column and append flag: the rows are
    // reversed here, then the last row is outside, then the column.
    EXPECT_IMP_CODE(t.OneLineY(&im, 1, 0, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(t.OneLineY(&im, 0, 2, 0, 0), 0xE0002401);
    EXPECT_IMP_CODE(t.OneLineY(&im, 0, 1, 3, 0), 0xE0002401);
    TypeParam empty;
    EXPECT_IMP_CODE(empty.Labeling(), 0xE0002401);
    EXPECT_IMP_CODE(empty.Connect(2), 0xE0002401);
    // A value-initialised label has a null first link, so there is no chain to copy. The type is
    // taken from the label member so that it fits either table.
    typename std::remove_pointer<decltype(empty.label)>::type no_chain{};
    EXPECT_IMP_CODE(TypeParam copy(no_chain), 0xE0002401);
}

TYPED_TEST(RunTable, OneLineReadsOnlyTheBytesOfItsPixels) {
    // Five bytes whose end touches an unreadable page.
    imgtest::GuardedBuffer buf(5);
    const BYTE bytes[5] = {0x0F, 0xF0, 0x00, 0x81, 0xFF};
    std::memcpy(buf.data(), bytes, 5);
    TypeParam t;
    // The bits give 4 .. 11 across the first two bytes, then 24 alone, and 31, which runs on into
    // the full last byte to 39. Reading ahead by a word would hit the guarded page.
    t.OneLine(buf.data(), 0, 39, 6, 0);
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{4, 11, 6}, {24, 24, 6}, {31, 39, 6}}));
    // Columns 5 and 33 both lie within runs, so these runs are cut to the requested range. The
    // final 0 replaces the earlier contents.
    t.OneLine(buf.data(), 5, 33, 2, 0);
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{5, 11, 2}, {24, 24, 2}, {31, 33, 2}}));
    // A row scan stores runs only and builds no row index.
    EXPECT_EQ(t.rnp, nullptr);
}

TYPED_TEST(RunTable, OneLineRowsAreIndexedFromTheirRuns) {
    const BYTE a[4] = {0xC0, 0, 0, 0x01}, b[4] = {0x60, 0, 0, 0};
    TypeParam t;
    // The second call passes 1 and so adds to the table. Row 4 has runs 0 .. 1 and 31, row 5 has 1
    // .. 2, which joins the first of them.
    t.OneLine(a, 0, 31, 4, 0).OneLine(b, 0, 31, 5, 1);
    EXPECT_EQ(t.rect.top, 0);
    // Labelling needs the index and makes it from the runs; only then does rect take their true
    // extent, rows 4 .. 5.
    t.Labeling();
    EXPECT_EQ(t.rect.left, 0);
    EXPECT_EQ(t.rect.top, 4);
    EXPECT_EQ(t.rect.right, 31);
    EXPECT_EQ(t.rect.bottom, 5);
    expect_index_consistent(t);
    EXPECT_EQ(t.nlabel, 2);
}

// An append to an indexed, labelled table drops index and labels; the next Labeling
// indexes the grown table afresh, even when the new row lies outside the old area.
TYPED_TEST(RunTable, AppendToAnIndexedTableIsIndexedAfresh) {
    CImpImage im = from_rows({"#...#", "#...#"});
    TypeParam t;
    t.Build(&im).Labeling();
    ASSERT_EQ(t.nlabel, 2);
    for (LONG i = 0; i < 2000; i++) {  // enough runs to move the run array
        // Each added row is black in columns 0 .. 4, which ties the two separate columns of the
        // image into one component.
        const BYTE row[4] = {0xF8, 0, 0, 0};
        t.OneLine(row, 0, 4, 2 + i, 1);
        // The first append must already drop index and labels, since they point into a run array
        // that may move as it grows.
        if (i == 0) {
            EXPECT_EQ(t.rnp, nullptr);
            EXPECT_EQ(t.label, nullptr);
            EXPECT_EQ(t.nlabel, 0);
        }
    }
    t.Labeling();
    expect_index_consistent(t);
    EXPECT_EQ(t.rect.bottom, 2001);
    ASSERT_EQ(t.nlabel, 1);
    // The two image rows have 2 pixels each, and 2000 rows of 5 follow.
    EXPECT_EQ(t.label[0].pixels, 4 + 2000 * 5);
}

TYPED_TEST(RunTable, OneLineYClosesRunsAtTheLastRow) {
    CImpImage im = from_rows({".#", "##", "..", "##", ".#", ".."});
    TypeParam t;
    // For a column scan xs and xe hold rows and y holds the column. Column 1 is black in rows 0 ..
    // 1 and 3 .. 4.
    t.OneLineY(&im, 0, 4, 1, 0);
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{0, 1, 1}, {3, 4, 1}}));
    t.OneLineY(&im, 1, 3, 0, 1);
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{0, 1, 1}, {3, 4, 1}, {1, 1, 0}, {3, 3, 0}}));
    // The scan stops at row 3 although row 4 is black too, so the open run is closed there as 3 ..
    // 3.
    t.OneLineY(&im, 0, 3, 1, 0);
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{0, 1, 1}, {3, 3, 1}}));
}

TYPED_TEST(RunTable, RotateTransposes) {
    CImpImage bar = from_rows({"", "", "", "", "", "", "", "..###"});
    TypeParam t;
    // A horizontal run turns into one run per pixel: columns 2 .. 4 of row 7 become rows 2 .. 4,
    // each with the single column 7.
    t.Build(&bar).Rotate();
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{7, 7, 2}, {7, 7, 3}, {7, 7, 4}}));
    EXPECT_EQ(t.nlabel, 0);
    expect_index_consistent(t);

    // A random image, rotated, has the runs of its transpose.
    CImpImage im = antest::random_image(45, 38, 0.45, 77);
    // Width and height change places, and pixel (x, y) goes to (y, x).
    CImpImage tr(38, 45, 300, 300, 1);
    for (LONG y = 0; y < 38; y++)
        for (LONG x = 0; x < 45; x++) imgtest::set_bit(tr, y, x, imgtest::bit(im, x, y));
    TypeParam r;
    r.Build(&im).Labeling().Rotate();
    EXPECT_EQ(runs_of(r), antest::reference_runs(tr, antest::whole(tr)));
    // Labels describe the table before the turn and are dropped, while the row index is rebuilt.
    EXPECT_EQ(r.label, nullptr);
    expect_index_consistent(r);

    // Without a row index the table is indexed first; without runs it becomes empty.
    TypeParam one;
    const BYTE row[4] = {0x38, 0, 0, 0};
    one.OneLine(row, 0, 31, 7, 0).Rotate();
    EXPECT_EQ(runs_of(one), (std::vector<RunRec>{{7, 7, 2}, {7, 7, 3}, {7, 7, 4}}));
    CImpImage white(10, 3, 300, 300, 1);
    TypeParam none;
    none.Build(&white).Rotate();
    EXPECT_EQ(none.nrun, 0);
    EXPECT_EQ(none.rnp, nullptr);
    EXPECT_TRUE(none.rect.left == 0 && none.rect.top == 0 && none.rect.right == 0 && none.rect.bottom == 0);
}

TYPED_TEST(RunTable, ConnectJoinsGapsAndCompactsTheTable) {
    CImpImage im = from_rows({"##..##.#", "........", "#.#...##"});
    TypeParam t;
    t.Build(&im).Labeling();
    const auto built = runs_of(t);
    // Connect(n) joins gaps smaller than n. No gap is smaller than 1, so nothing moves, and the
    // labels survive as well.
    t.Connect(1);
    EXPECT_EQ(runs_of(t), built);
    EXPECT_EQ(t.nlabel, 6);
    t.Connect(3);
    // Row 0 has gaps of 2 and 1 and becomes one run. In row 2 the gap of 1 closes, but the gap of
    // 3, columns 3 .. 5, stays open. The remaining runs are packed together and indexed again.
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{0, 7, 0}, {0, 2, 2}, {6, 7, 2}}));
    EXPECT_EQ(t.nrun, 3);
    EXPECT_EQ(t.label, nullptr);
    expect_index_consistent(t);
    // The filled gaps now count as black.
    EXPECT_EQ(t.Count(), 8 + 3 + 2);
    t.Labeling();
    EXPECT_EQ(t.nlabel, 3);
    TypeParam copy(t);
    EXPECT_EQ(runs_of(copy), runs_of(t));
}

TEST(ConnectRun, JoinsWhiteGapsUpToTheGap) {
    CImpImage im = from_rows({"##..##...#.#"});
    CRunlen32 t;
    t.Build(&im);
    RUNLENGTH32 runs[4];
    std::memcpy(runs, t.run, sizeof runs);
    LONG n = 4;
    // The gaps are 2, 3 and 1. ConnectRun joins gaps up to and including the number given, so 2
    // closes the first and the last.
    CImpRunlen::ConnectRun(runs, &n, 2);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(runs[0].xe, 5);
    EXPECT_EQ(runs[1].xs, 9);
    EXPECT_EQ(runs[1].xe, 11);
    // The one-row form of Connect needs a gap one larger for the same join.
    std::memcpy(runs, t.run, sizeof runs);
    n = 4;
    // Here only gaps below 2 close, which is just the last one. The runs are copied afresh before
    // each call because both forms change them in place.
    t.Connect(2, runs, &n);
    EXPECT_EQ(n, 3);
    std::memcpy(runs, t.run, sizeof runs);
    n = 4;
    t.Connect(3, runs, &n);
    EXPECT_EQ(n, 2);
    n = 4;
    CImpRunlen::ConnectRun(runs, &n, 0);
    EXPECT_EQ(n, 4);
}

TYPED_TEST(RunTable, DeepCopyOwnsItsTables) {
    CImpImage im = antest::random_image(70, 30, 0.4, 5);
    TypeParam* src = new TypeParam;
    src->Build(&im).Labeling();
    const auto runs = runs_of(*src);
    const LONG nlabel = src->nlabel;
    std::vector<std::vector<LONG>> chains;
    // The expected values are saved as plain numbers, since the source is gone by the time they
    // are compared.
    for (LONG i = 0; i < nlabel; i++) chains.push_back(chain_rows(*src, i));
    TypeParam copy(*src);
    TypeParam assigned;
    assigned = *src;
    // Deleting the source first exposes a copy whose chains or index still point into its arrays.
    delete src;
    for (const TypeParam* t : {&copy, &assigned}) {
        EXPECT_EQ(runs_of(*t), runs);
        ASSERT_EQ(t->nlabel, nlabel);
        for (LONG i = 0; i < nlabel; i++) EXPECT_EQ(chain_rows(*t, i), chains[i]);
        expect_index_consistent(*t);
        expect_labels_match(*t, im, antest::whole(im));
    }
    assigned = assigned;
    EXPECT_EQ(runs_of(assigned), runs);

    TypeParam broken;
    // The count exceeds the empty table's capacity; copying it raises a code of its own, not the
    // one for bad parameters.
    broken.nrun = 5;  // more runs than room
    EXPECT_IMP_CODE(TypeParam{broken}, 0xE0002402);
    // The false count is taken back before the table is destroyed.
    broken.nrun = 0;
}

TYPED_TEST(RunTable, ComponentCopyHoldsOneComponentInRowOrder) {
    CImpImage im = from_rows({"#....#", "#...#.", "#####.", "......", "##...."});
    TypeParam t;
    t.Build(&im).Labeling();
    ASSERT_EQ(t.nlabel, 2);
    // The larger component is picked by pixel count, so the test does not lean on label order.
    const LONG big = t.label[0].pixels > t.label[1].pixels ? 0 : 1;
    TypeParam c(t.label[big]);
    EXPECT_EQ(c.nlabel, 1);
    EXPECT_EQ(c.label[0].pixels, t.label[big].pixels);
    EXPECT_EQ(c.rect.left, 0);
    EXPECT_EQ(c.rect.top, 0);
    EXPECT_EQ(c.rect.right, 5);
    EXPECT_EQ(c.rect.bottom, 2);
    std::vector<RunRec> walked;
    for (auto* l = c.label[0].first; l; l = l->next) walked.push_back({l->run->xs, l->run->xe, l->run->y});
    // The copied chain runs down the rows and left to right, unlike the upward chains that
    // labelling makes, and so matches the order of the run array.
    EXPECT_EQ(walked, (std::vector<RunRec>{{0, 0, 0}, {5, 5, 0}, {0, 0, 1}, {4, 4, 1}, {0, 4, 2}}));
    EXPECT_EQ(walked, runs_of(c));
    expect_index_consistent(c);
    // Assigning a component of the table to the table itself.
    t = t.label[big];
    EXPECT_EQ(runs_of(t), walked);
    TypeParam d;
    d.Copy(c.label[0]);
    EXPECT_EQ(runs_of(d), walked);
}

TYPED_TEST(RunTable, OffsetMovesRunsBoxesAndRect) {
    CImpImage im = antest::random_image(50, 20, 0.4, 9);
    TypeParam t;
    t.Build(&im).Labeling();
    const auto before = runs_of(t);
    t.Offset(0, 0);
    EXPECT_EQ(runs_of(t), before);
    t.Offset(-100, -100);
    EXPECT_EQ(t.rect.left, -100);
    // Row 19, the last one, moves to 19 - 100 = -81. The index moves along with the runs.
    EXPECT_EQ(t.rect.bottom, -81);
    expect_index_consistent(t);
    // Labelled again at negative coordinates, every box holds its runs.
    t.Labeling();
    // Moving the table must not change how its runs connect, so the unmoved image still supplies
    // the expected number of components.
    int count = 0;
    antest::flood(im, antest::whole(im), true, true, &count);
    ASSERT_EQ(t.nlabel, count);
    for (LONG i = 0; i < t.nlabel; i++) {
        const auto& lb = t.label[i];
        EXPECT_LT(lb.right, 0);
        EXPECT_LT(lb.bottom, 0);
        for (auto* l = lb.first; l; l = l->next) {
            EXPECT_GE(l->run->xs, lb.left);
            EXPECT_LE(l->run->xe, lb.right);
            EXPECT_GE(l->run->y, lb.top);
            EXPECT_LE(l->run->y, lb.bottom);
        }
    }
    // A row stored at a negative y.
    const BYTE row[4] = {0x70, 0, 0, 0};
    TypeParam neg;
    // With every row below 0, a box side that started from 0 instead of from the runs would show
    // up as a wrong bottom.
    neg.OneLine(row, 0, 31, -5, 0).Labeling();
    ASSERT_EQ(neg.nlabel, 1);
    EXPECT_EQ(neg.label[0].top, -5);
    EXPECT_EQ(neg.label[0].bottom, -5);
    EXPECT_EQ(neg.label[0].right, 3);
}

// A run-only table moved before it was ever indexed still indexes every run.
TYPED_TEST(RunTable, OffsetOfAnUnindexedTableKeepsRunsInTheIndex) {
    const BYTE a[4] = {0xF0, 0, 0, 0};
    TypeParam t;
    t.OneLine(a, 0, 31, 3, 0).OneLine(a, 0, 31, 9, 1).Offset(5, 7).Labeling();
    expect_index_consistent(t);
    // Rows 3 and 9 move to 10 and 16. The top is only bounded, as it may lie above the first run,
    // but the index must still cover both.
    EXPECT_LE(t.rect.top, 10);
    EXPECT_EQ(t.rect.bottom, 16);
    EXPECT_EQ(t.nlabel, 2);
}

TYPED_TEST(RunTable, DeleteKeepsOrFreesTheRunArray) {
    CImpImage im = antest::random_image(40, 10, 0.5, 3);
    TypeParam t;
    t.Build(&im).Labeling();
    // Delete(0) empties the table but keeps the run array and its capacity for reuse; Delete(1)
    // frees that as well.
    t.Delete(0);
    EXPECT_NE(t.run, nullptr);
    EXPECT_GT(t.maxrun, 0);
    EXPECT_EQ(t.nrun, 0);
    EXPECT_EQ(t.rnp, nullptr);
    EXPECT_EQ(t.label, nullptr);
    t.Delete(1);
    EXPECT_EQ(t.run, nullptr);
    EXPECT_EQ(t.maxrun, 0);
    TypeParam other;
    other.Build(&im);
    const LONG n = other.nrun;
    t.swap(other);
    EXPECT_EQ(t.nrun, n);
    // t had no run array left before the swap, so that is what other receives.
    EXPECT_EQ(other.run, nullptr);
}

TEST(RunTable16, LabelsLikeTheWideTable) {
    for (unsigned seed = 20; seed < 24; seed++) {
        // The four seeds step the density from 0.35 to 0.65, from scattered specks to large merged
        // components.
        CImpImage im = antest::random_image(150, 60, 0.35 + 0.1 * (seed - 20), seed);
        CRunlen32 wide;
        CRunlen narrow;
        wide.Build(&im).Labeling();
        narrow.Build(&im).Labeling();
        ASSERT_EQ(runs_of(wide), runs_of(narrow));
        ASSERT_EQ(wide.nlabel, narrow.nlabel);
        for (LONG i = 0; i < wide.nlabel; i++) {
            EXPECT_EQ(wide.label[i].pixels, narrow.label[i].pixels);
            EXPECT_EQ(chain_rows(wide, i), chain_rows(narrow, i));
        }
    }
}

TEST(RunTable16, CoordinatesThatDoNotFitRaise) {
    CImpImage wide(40000, 2, 300, 300, 1);
    imgtest::set_bit(wide, 100, 0, 1);
    CRunlen t;
    // The image is wider than a 16-bit coordinate can express, but only the coordinates of the
    // runs matter, and the one run is at column 100.
    t.Build(&wide);  // every run fits
    EXPECT_EQ(t.nrun, 1);
    // Column 32768 is one more than the largest 16-bit value. The failed build also leaves the
    // table empty, without the earlier run.
    imgtest::set_bit(wide, 32768, 1, 1);
    EXPECT_IMP_CODE(t.Build(&wide), 0xE0002401);
    EXPECT_EQ(t.nrun, 0);
    EXPECT_EQ(t.rnp, nullptr);
    const BYTE row[4] = {0x80, 0, 0, 0};
    EXPECT_IMP_CODE(t.OneLine(row, 0, 31, 32768, 0), 0xE0002401);
    EXPECT_IMP_CODE(t.OneLine(row, 0, 31, -32769, 0), 0xE0002401);
    // The limits themselves, -32768 and 32767, are still accepted.
    t.OneLine(row, 0, 31, -32768, 0);
    t.OneLine(row, 0, 31, 32767, 1);
    EXPECT_EQ(t.nrun, 2);
    // A row that does not fit adds none of its runs.
    std::vector<BYTE> long_row(5000, 0x81);
    EXPECT_IMP_CODE(t.OneLine(long_row.data(), 0, 39999, 5, 1), 0xE0002401);
    EXPECT_EQ(t.nrun, 2);
    // One of the two rows would move to 32768. The offset is refused for the whole table, and the
    // other run has not moved either.
    EXPECT_IMP_CODE(t.Offset(0, 1), 0xE0002401);
    EXPECT_EQ(runs_of(t), (std::vector<RunRec>{{0, 0, -32768}, {0, 0, 32767}}));
    // Moving column 0 to 32767 just fits.
    t.Offset(32767, 0);
    EXPECT_EQ(t.run[0].xe, 32767);
}

}  // namespace
