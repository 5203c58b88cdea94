// The steps of the 1-bit form-table pipeline after the ruled lines, on hand-made records
// and small images: cells between line pairs, the frame search, the enclosure test, the
// diagonal strokes, the item boxes of merged cells, the cell interior check and cleaning.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "form_render.h"
#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccmn/cmninfo.h"
#include "srccmn/segments.h"
#include "srctablemain/tablesteps.h"
#include "tablesettings.h"

namespace {

// Builds a level line record: leftY and rightY both take the middle of the y range, so hline(10,
// 10, 300, 12, 0) is 3 pixels thick and sits at y 11 at both ends. The order argument is stored as
// given, so a test must number its lines itself.
HLINE hline(int x1, int y1, int x2, int y2, int order) {
    HLINE l{};
    l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2, l.order = order;
    l.leftX = x1, l.rightX = x2, l.leftY = l.rightY = (y1 + y2) / 2;
    l.pairing = 1;
    return l;
}

VLINE vline(int x1, int y1, int x2, int y2, int order) {
    VLINE l{};
    l.x1 = x1, l.x2 = x2, l.y1 = y1, l.y2 = y2, l.order = order;
    l.topY = y1, l.bottomY = y2, l.topX = l.bottomX = (x1 + x2) / 2;
    return l;
}

// Fixture for the steps that work on line records alone. h and v are filled by the test, while
// count, cells and cmn collect the output and carry over from one build to the next within a test.
struct Cells : ::testing::Test {
    std::vector<HLINE> h;
    std::vector<VLINE> v;
    std::vector<CELLFRAME> cells = std::vector<CELLFRAME>(kMaxCells);
    // Element 0 is a placeholder. Real labels start at index 1, which is why build passes size() -
    // 1 as the last argument.
    std::vector<XYLABEL> labels = std::vector<XYLABEL>(1);
    CMNINFO cmn{};
    int32_t count = 0, frames = 0;

    void SetUp() override {
        // The defaults are loaded first, so the fixed tolerance and work size below hold whatever
        // these two calls set.
        set_table_params();
        set_table_switches();
        join_tolerance = 5;
        work_width = 600;
        work_height = 600;
        ASSERT_EQ(0, setcmn(&cmn, 100, 0));
    }
    void TearDown() override { freecmn(&cmn); }

    // T and B are indexes into h for the upper and lower line of the pair. New cells are added
    // after those already in count, so a test that wants a fresh result has to zero count first.
    void build(int T, int B) {
        build_cells_between(nullptr, static_cast<int32_t>(v.size()), v.data(), static_cast<int32_t>(h.size()), 0,
                            nullptr, &count, cells.data(), h.data(), T, B, 500, 0, 5, 0, 0, nullptr, 20, 0.0f, nullptr,
                            0, 0, &frames, &cmn, labels.data(), static_cast<int32_t>(labels.size()) - 1);
    }
    void label(int x1, int y1, int x2, int y2) {
        XYLABEL l{};
        // The size before the push is the index the record will get, so label number and position
        // agree.
        l.label = static_cast<int32_t>(labels.size());
        l.x1 = static_cast<uint16_t>(x1), l.y1 = static_cast<uint16_t>(y1);
        l.x2 = static_cast<uint16_t>(x2), l.y2 = static_cast<uint16_t>(y2);
        labels.push_back(l);
    }
};

TEST_F(Cells, APairCrossedByThreeVerticalLinesGivesTwoCellsByOneNone) {
    h = {hline(10, 10, 300, 12, 0), hline(10, 100, 300, 102, 1)};
    v = {vline(10, 10, 12, 102, 0), vline(150, 10, 152, 102, 1), vline(298, 10, 300, 102, 2)};
    build(0, 1);
    ASSERT_EQ(2, count);
    EXPECT_EQ(10, cells[0].left);
    EXPECT_EQ(152, cells[0].right);
    EXPECT_EQ(10, cells[0].top);
    EXPECT_EQ(102, cells[0].bottom);
    EXPECT_EQ(0, cells[0].leftLine);
    EXPECT_EQ(1, cells[0].rightLine);
    EXPECT_EQ(2, cells[1].rightLine);
    ASSERT_EQ(1, cmn.area_count);
    EXPECT_EQ(0, cmn.areas[0].left_line);
    EXPECT_EQ(2, cmn.areas[0].right_line);
    EXPECT_EQ(300, cmn.areas[0].right_x);

    // One vertical line cannot close a cell. Both counters are zeroed because build adds to them,
    // so zero afterwards proves that nothing was added.
    v.resize(1);
    count = 0;
    cmn.area_count = 0;
    build(0, 1);
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, cmn.area_count);
}

TEST_F(Cells, AFullWidthInnerLineSplitsOnlyACellTwiceTheCharacterHeight) {
    for (int charHeight : {60, 110}) {
        SCOPED_TRACE(charHeight);
        h = {hline(10, 10, 300, 12, 0), hline(10, 110, 300, 112, 1), hline(10, 210, 300, 212, 2)};
        v = {vline(10, 10, 12, 212, 0), vline(298, 10, 300, 212, 1)};
        // Drops the labels of the previous round but keeps the placeholder at index 0, so heights
        // of 60 and 110 never mix.
        labels.resize(1);
        // Both ends count, so y 40..99 is a height of 60; the - 1 keeps the measured height equal
        // to charHeight.
        for (int k = 0; k < 3; ++k) label(30 + 60 * k, 40, 60 + 60 * k, 40 + charHeight - 1);
        count = 0;
        build(0, 2);
        // The box is 291 wide and 203 high.
        if (charHeight == 60) {
            ASSERT_EQ(2, count);
            EXPECT_EQ(0, cells[0].topLine);
            EXPECT_EQ(1, cells[0].bottomLine);
            EXPECT_EQ(1, cells[1].topLine);
            EXPECT_EQ(2, cells[1].bottomLine);
        } else {
            ASSERT_EQ(1, count);
            EXPECT_EQ(0, cells[0].topLine);
            EXPECT_EQ(2, cells[0].bottomLine);
        }
        // The height measured from the labels is left in the global mf_height, which confirms that
        // the labels drove the decision above.
        EXPECT_EQ(charHeight, mf_height);
    }
}

TEST_F(Cells, TwoPairsSharingTheirSidesGiveOneArea) {
    h = {hline(10, 10, 300, 12, 0), hline(10, 100, 300, 102, 1), hline(10, 200, 300, 202, 2)};
    v = {vline(10, 10, 12, 202, 0), vline(298, 10, 300, 202, 1)};
    // The pairs go top to bottom. The second call finds an area with the same left and right lines
    // and extends it downwards, moving bottom_line from 1 to 2 and bottom_y to 202, while the
    // cells stay separate.
    build(0, 1);
    build(1, 2);
    EXPECT_EQ(2, count);
    ASSERT_EQ(1, cmn.area_count);
    EXPECT_EQ(0, cmn.areas[0].top_line);
    EXPECT_EQ(2, cmn.areas[0].bottom_line);
    EXPECT_EQ(202, cmn.areas[0].bottom_y);
}

TEST_F(Cells, ThreeStackedEqualLinesGiveTwoFrames) {
    h = {hline(10, 10, 300, 12, 0), hline(10, 100, 300, 102, 1), hline(10, 200, 300, 202, 2)};
    v = {vline(10, 10, 12, 202, 0), vline(298, 10, 300, 202, 1)};
    const int32_t hn = 3, vn = 2;
    int32_t restart = 1, order = 0, top = 0, bottom = 0, right = 0, left = 0;
    std::vector<std::pair<int, int>> found;
    int32_t r = find_next_frame(h.data(), v.data(), vn, hn, &order, &top, &bottom, &right, &left, 2, &restart);
    // A result of 2 ends the search. The limit of 10 keeps a search that never ends from hanging
    // the test.
    while (r != 2 && found.size() < 10) {
        found.push_back({top, bottom});
        restart = 0;
        bool next = false;
        // The search goes on from the bottom line just found if a line with the next order exists.
        // After frame (0, 1) the order becomes 1 and the next call yields (1, 2); no line has
        // order 3, so the search then has to restart.
        for (const HLINE& l : h) next |= l.order == h[bottom].order + 1;
        if (next) {
            order = h[bottom].order;
        } else {
            restart = 1;
            // Supplies the order to restart from, or -1 when no line is left to start a frame.
            find_restart_line(h.data(), 0, h[bottom].order, hn, &order);
            if (order == -1) break;
        }
        r = find_next_frame(h.data(), v.data(), vn, hn, &order, &top, &bottom, &right, &left, 2, &restart);
    }
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(std::make_pair(0, 1), found[0]);
    EXPECT_EQ(std::make_pair(1, 2), found[1]);
}

TEST_F(Cells, ALowerLineMuchShorterNeedsTwoJoiningVerticalLines) {
    h = {hline(10, 10, 300, 12, 0), hline(100, 100, 200, 102, 1)};
    v = {vline(100, 10, 102, 102, 0)};
    int32_t right = 0, left = 0;
    // The lower line spans 100 pixels under one of 290. A single joining vertical line is not
    // enough and gives 4; the second one, at the lower line's right end, changes the result.
    EXPECT_EQ(4, test_frame_pair(1, v.data(), h.data(), 0, 1, &right, &left, 2));
    v.push_back(vline(198, 10, 200, 102, 1));
    EXPECT_EQ(1, test_frame_pair(2, v.data(), h.data(), 0, 1, &right, &left, 2));  // upper longer: not in mode 2
    EXPECT_EQ(0, test_frame_pair(2, v.data(), h.data(), 0, 1, &right, &left, 1));
    // The limits are the ends of the shorter line widened by join_tolerance: 200 + 5 and 100 - 5.
    EXPECT_EQ(205, right);
    EXPECT_EQ(95, left);
}

TEST(Enclosure, APointWithBlackInTwoDirectionsFails) {
    XYLABEL cand{};
    cand.x1 = 100, cand.y1 = 50, cand.x2 = 119, cand.y2 = 69;
    // The mask covers just the candidate box, 20 x 20 for x 100..119 and y 50..69, so page point
    // (105, 55) is mask pixel (5, 5).
    formtest::BitImage mask(20, 20);
    mask.set(15, 5);  // right of the point
    mask.set(5, 15);  // below it
    EXPECT_EQ(2, enclosure_count(105, 55, cand, mask.data.data()));
    // Black to the left and above completes the four directions, raising the count from 2 to 4.
    mask.set(0, 5);
    mask.set(5, 0);
    EXPECT_EQ(4, enclosure_count(105, 55, cand, mask.data.data()));
    EXPECT_EQ(0, enclosure_count(99, 55, cand, mask.data.data()));  // outside the candidate
}

// A page of one cell (inner box 40..359 x 40..209) with strokes drawn in it.
struct Diagonals : ::testing::Test {
    formtest::BitImage page{400, 250};
    CELLFRAME cell{};
    void SetUp() override {
        // With a reduction of 1, cell coordinates and page pixels are the same, so strokes can be
        // drawn straight from the inner box.
        page_width = 400, page_height = 250, page_reduction = 1;
        cell.left = 35, cell.right = 364, cell.top = 35, cell.bottom = 214;
        cell.innerLeft = 40, cell.innerRight = 359, cell.innerTop = 40, cell.innerBottom = 209;
    }
    // A rising stroke from the bottom left to the top right of the inner box, shifted by dx.
    void rising(int dx, int x1 = 40, int x2 = 359, int yb = 209, int yt = 40) {
        for (int x = x1; x <= x2; ++x) {
            // Interpolates from yb at x1 to yt at x2: with the defaults, x 40 gives 209 and x 359
            // gives 40. y grows downwards, so the stroke rises to the right.
            const int y = yb - (x - x1) * (yb - yt) / (x2 - x1);
            // Three pixels per column make the stroke 3 thick. Columns that dx pushes outside
            // x1..x2 are dropped, so shifted strokes do not leave the inner box sideways.
            for (int d = -1; d <= 1; ++d)
                if (x + dx >= x1 && x + dx <= x2) page.set(x + dx, y + d);
        }
    }
    // Runs the detection on the single cell and returns the mark it leaves there: 0 for no
    // diagonal, 2 for a rising one.
    int detect() {
        detect_cell_diagonals(page.data.data(), &cell, 1, XYLABEL{}, nullptr);
        return cell.diagonal;
    }
};

TEST_F(Diagonals, AStruckOutCellGetsKindTwoAndADiagonalLine) {
    rising(0);
    ASSERT_EQ(2, detect());
    std::vector<HLINE> lines(kMaxLines);
    int32_t n = 0;
    diagonals_to_lines(&cell, 1, &n, lines.data());
    ASSERT_EQ(1, n);
    EXPECT_EQ(3, lines[0].kind);
    EXPECT_FLOAT_EQ(3.0f, lines[0].thickness);
    EXPECT_EQ(lines[0].y2, lines[0].leftY);  // rising: low at the left
    EXPECT_EQ(lines[0].y1, lines[0].rightY);
    // A full line array takes no more.
    n = kMaxLines;
    // The array holds exactly kMaxLines records, so storing another one would write past its end;
    // the count has to stay as it is.
    diagonals_to_lines(&cell, 1, &n, lines.data());
    EXPECT_EQ(kMaxLines, n);
}

TEST_F(Diagonals, AHatchedCellIsNotMarked) {
    // Five parallel strokes 64 pixels apart. The middle one alone would be marked, as the
    // struck-out test shows; its neighbours make it hatching.
    for (int dx : {-128, -64, 0, 64, 128}) rising(dx);
    EXPECT_EQ(0, detect());
    EXPECT_EQ(2, confirm_lone_diagonal(page.data.data(), 40, 209, 359, 40));
}

TEST_F(Diagonals, ACellUnderThirtyPagePixelsNeverGetsOne) {
    // Both edges count: 40..68 is 29 pixels, one below the limit of 30.
    cell.innerRight = 68;  // 29 pixels wide
    rising(0, 40, 68, 209, 40);
    EXPECT_EQ(0, detect());
}

TEST_F(Diagonals, AMostlyBlackCellLosesIt) {
    rising(0);
    page.data.assign(page.data.size(), 0);
    rising(0);
    // The block adds 160 x 90 = 14400 black pixels to an inner box of 320 x 170 = 54400, so
    // roughly a quarter of the box is enough to lose the diagonal.
    for (int y = 120; y <= 209; ++y)
        for (int x = 200; x <= 359; ++x) page.set(x, y);
    EXPECT_EQ(0, detect());
}

TEST(RoundCorners, SquareCornersGiveNoFlags) {
    set_table_params();
    work_width = 200, work_height = 120;
    join_tolerance = 5;
    formtest::BitImage image(200, 120);
    for (int x = 10; x <= 190; ++x)
        for (int t = 0; t < 3; ++t) image.set(x, 10 + t), image.set(x, 108 + t);
    for (int y = 10; y <= 110; ++y)
        for (int t = 0; t < 3; ++t) image.set(10 + t, y), image.set(188 + t, y);
    // The records match the drawn pixels: the frame is 3 thick, with rows 10..12 and 108..110 and
    // columns 10..12 and 188..190. The inner box below starts right after them, at 13.
    std::vector<HLINE> h = {hline(10, 10, 190, 12, 0), hline(10, 108, 190, 110, 1)};
    std::vector<VLINE> v = {vline(10, 10, 12, 110, 0), vline(188, 10, 190, 110, 1)};
    CELLFRAME cell{};
    cell.left = 10, cell.right = 190, cell.top = 10, cell.bottom = 110;
    cell.innerLeft = 13, cell.innerRight = 187, cell.innerTop = 13, cell.innerBottom = 107;
    cell.topLine = 0, cell.bottomLine = 1, cell.leftLine = 0, cell.rightLine = 1;
    // Flags are set beforehand so that the final 0 shows they were cleared and not merely left at
    // their initial value.
    cell.corners = 0xF0F0;
    CMNINFO cmn{};
    ASSERT_EQ(0, setcmn(&cmn, 100, 0));
    detect_round_corners(image.data.data(), image.rowBytes, &cmn, 2, h.data(), 2, v.data(), &cell, 1);
    EXPECT_EQ(0, cell.corners);
    freecmn(&cmn);
}

// A merged cell followed by n sub-cells, each with its own right line, all four corners rounded.
struct Items : ::testing::Test {
    std::vector<CELLFRAME> cells;
    std::vector<VLINE> v;
    std::vector<HLINE> h = {hline(0, 0, 400, 2, 0), hline(0, 198, 400, 200, 1)};
    CMNINFO cmn{};
    SELHYOU table{};
    SELHYOU* list = &table;

    // Lays out cell 0 as the merged cell, followed by its n sub-cells, with n + 2 vertical lines.
    // Sub-cell i lies between lines i - 1 and i, and the merged cell ends at line n + 1.
    void make(int n) {
        cells.assign(static_cast<size_t>(n) + 1, CELLFRAME{});
        v.clear();
        v.push_back(vline(0, 0, 2, 200, 0));
        for (int i = 0; i <= n; ++i) v.push_back(vline(20 * i + 18, 0, 20 * i + 20, 200, i + 1));
        CELLFRAME& c = cells[0];
        c.left = 0, c.right = 400, c.top = 0, c.bottom = 200;
        c.innerLeft = 5, c.innerRight = 395, c.innerTop = 5, c.innerBottom = 195;
        c.leftLine = 0, c.rightLine = n + 1, c.topLine = 0, c.bottomLine = 1;
        c.subCount = n;
        c.corners = 0xF0F0;
        for (int i = 1; i <= n; ++i) {
            CELLFRAME& s = cells[static_cast<size_t>(i)];
            // Copies the geometry and corner flags first; subCount must then be reset, or the
            // sub-cell would itself count as a merged cell.
            s = c;
            s.subCount = 0;
            s.subMark = 1;
            s.leftLine = i - 1 > 0 ? i - 1 : 0;
            s.rightLine = i;
        }
        cmn.corner_extent = 20;
        // One zeroed record per cell, sub-cells included, so items start as null and the counts as
        // 0. outcellinf lowers cellCount when sub-cells get no record.
        table.cells = static_cast<SELCELL*>(ocr_mem_calloc(cells.size(), sizeof(SELCELL), OCR_MEM_HERE));
        table.cellCount = static_cast<int32_t>(cells.size());
    }
    void TearDown() override {
        // The item arrays hang off the cell records, so they are freed before the array that holds
        // their pointers.
        for (int i = 0; i < table.cellCount; ++i) ocr_mem_free(table.cells[i].items, OCR_MEM_HERE);
        ocr_mem_free(table.cells, OCR_MEM_HERE);
    }
};

TEST_F(Items, SeventeenSubCellsGiveNoItems) {
    make(17);
    const int32_t number = 1;
    ASSERT_EQ(0, outcellinf(&number, &list, static_cast<int32_t>(cells.size()), cells.data(), v.data(), h.data(),
                            &cmn, 1));
    EXPECT_EQ(1, table.cellCount);  // the sub-cells have no record of their own
    // One sub-cell above the limit of 16 suppresses the whole list: the four rounded corners get
    // no boxes either.
    EXPECT_EQ(nullptr, table.cells[0].items);
    EXPECT_EQ(0, table.cells[0].itemCount);
}

TEST_F(Items, SixteenSubCellsGiveAtMostSixteenDividingBoxesAndFourCorners) {
    make(16);
    const int32_t number = 1;
    ASSERT_EQ(0, outcellinf(&number, &list, static_cast<int32_t>(cells.size()), cells.data(), v.data(), h.data(),
                            &cmn, 1));
    EXPECT_EQ(1, table.cellCount);
    ASSERT_NE(nullptr, table.cells[0].items);
    // 16 dividing boxes plus 4 corner boxes. The dividing boxes take indexes 0..15, so the first
    // corner is at 16.
    EXPECT_EQ(20, table.cells[0].itemCount);
    // The corner boxes come last, inside the interior.
    const SELITEM& tl = table.cells[0].items[16];
    // The top left box starts one pixel right of innerLeft 5 and at innerTop 5, and ends at
    // corner_extent 20 in both directions.
    EXPECT_EQ(6, tl.x1);
    EXPECT_EQ(20, tl.x2);
    EXPECT_EQ(5, tl.y1);
    EXPECT_EQ(20, tl.y2);
}

TEST_F(Items, AnEmptyCellOnePixelWideHasNoItem) {
    make(0);
    cells[0].corners = 0;
    cells[0].empty = 1;
    // With innerLeft at 5 the interior is one pixel across, too narrow for an item, though the
    // cell still gets its attribute of 1.
    cells[0].innerRight = 6;
    const int32_t number = 1;
    ASSERT_EQ(0, outcellinf(&number, &list, 1, cells.data(), v.data(), h.data(), &cmn, 1));
    EXPECT_EQ(1, table.cells[0].attribute);
    EXPECT_EQ(0, table.cells[0].itemCount);
}

// The cell interior check on a page at reduction 1.
struct InnerCheck : ::testing::Test {
    // dot draws into both images, and the tests look for the effect of cleaning in b.
    formtest::BitImage a{200, 200}, b{200, 200};
    std::vector<uint8_t> work = std::vector<uint8_t>(0xC00010);
    std::vector<int32_t> spare = std::vector<int32_t>(25 * 16);
    CELLFRAME cell{};
    void SetUp() override {
        page_width = 200, page_height = 200, page_reduction = 1, page_dpi = 300;
        work_width = 200, work_height = 200;
    }
    // Region x 11..10 + w, y 11..10 + hgt.
    void region(int w, int hgt) {
        cell.left = 5, cell.top = 5;
        // The checked region leaves out the inner edges themselves, hence the 11: w = 40 puts
        // innerRight at 51 and leaves columns 11..50.
        cell.innerLeft = 10, cell.innerTop = 10, cell.innerRight = 11 + w, cell.innerBottom = 11 + hgt;
        cell.right = cell.innerRight + 5, cell.bottom = cell.innerBottom + 5;
    }
    void dot(int x, int y) { a.set(x, y), b.set(x, y); }
    int check() { return sel_cell_inner_lbl(a.data.data(), b.data.data(), &cell, work.data(), spare.data()); }
};

TEST_F(InnerCheck, OneTinyComponentInAThousandPixelsCleansInAThousandAndOneNot) {
    region(40, 25);  // 1000 pixels
    dot(20, 20);
    // One speck per 1000 pixels is just enough to count as noise: 1 means the region was cleaned.
    // At 11 x 91 = 1001 pixels the same speck falls below that rate, and 2 leaves it in place.
    EXPECT_EQ(1, check());
    EXPECT_FALSE(b.at(20, 20));
    region(11, 91);  // 1001 pixels
    // The first check erased the dot from b, so it has to be drawn again.
    dot(20, 20);
    EXPECT_EQ(2, check());
    EXPECT_TRUE(b.at(20, 20));
}

TEST_F(InnerCheck, ARegionWithoutBlackReturnsThreeAndATinyOneTwo) {
    region(40, 25);
    EXPECT_EQ(3, check());
    // Only column 11 remains. The region is still blank, yet the result is 2 and not 3, so the
    // size test takes precedence over the test for black.
    cell.innerRight = cell.innerLeft + 2;  // x from == x to
    EXPECT_EQ(2, check());
}

TEST_F(InnerCheck, TheIsolatedDotPassRunsAbove300Dpi) {
    // A 4 x 4 block with a two-pixel nub on its right, kept by the component filter and the
    // spur trim, and two specks that make the region noisy.
    for (int dpi : {300, 301}) {
        SCOPED_TRACE(dpi);
        // The check erases pixels, so both rounds need fresh images to differ in nothing but the
        // resolution.
        a = formtest::BitImage(200, 200), b = formtest::BitImage(200, 200);
        region(40, 40);
        for (int y = 20; y < 24; ++y)
            for (int x = 20; x < 24; ++x) dot(x, y);
        dot(24, 21), dot(24, 22);
        // Two specks in 40 x 40 = 1600 pixels exceed one per thousand, so cleaning runs at both
        // resolutions.
        dot(40, 40), dot(45, 30);
        page_dpi = dpi;
        ASSERT_EQ(1, check());
        EXPECT_TRUE(b.at(22, 22));
        // The nub is the one pixel group whose fate depends on the resolution: 300 itself still
        // keeps it, 301 removes it.
        EXPECT_EQ(dpi == 300, b.at(24, 21));
        EXPECT_FALSE(b.at(40, 40));
    }
}

TEST(Niblack4, ErasesSmallAndThinComponentsAndKeepsA4x4Block) {
    formtest::BitImage img(64, 40);
    // This row falls to the pixel count, 10 against the limit argument 11, since its width +
    // height is 11. The 3 x 4 block has 12 pixels but a width + height of 7, under the second
    // limit of 8; the 4 x 4 block reaches 8 and stays.
    for (int x = 2; x < 12; ++x) img.set(x, 2);  // 10 pixels
    for (int y = 10; y < 14; ++y)
        for (int x = 2; x < 5; ++x) img.set(x, y);  // 3 x 4: width + height 7
    for (int y = 20; y < 24; ++y)
        for (int x = 2; x < 6; ++x) img.set(x, y);  // 4 x 4 stays
    for (int x = 20; x < 60; ++x) img.set(x, 30), img.set(x, 31);  // a thin stroke: all edge
    EXPECT_EQ(0, niblack4(img.data.data(), 64, 40, 1, 1, 62, 38, 11, 8));
    // 16 pixels are the 4 x 4 block alone, so the other three shapes are gone completely.
    EXPECT_EQ(16, img.black());
    EXPECT_TRUE(img.at(3, 21));
    formtest::BitImage blank(64, 40);
    // A region without black is reported as 8, apart from the 0 of a normal run.
    EXPECT_EQ(8, niblack4(blank.data.data(), 64, 40, 1, 1, 62, 38, 11, 8));
}

TEST(Niblack4, ErasesNothingOutsideTheRegion) {
    formtest::BitImage img(64, 20);
    // A speck that shares the region's bytes but lies left of x1.
    img.set(17, 5);
    // Columns 16..23 share one byte, so erasing column 20 must leave the bit of column 17 alone;
    // the region starts at 19.
    img.set(20, 5);
    EXPECT_EQ(0, niblack4(img.data.data(), 64, 20, 19, 1, 44, 18, 11, 8));
    EXPECT_TRUE(img.at(17, 5));
    EXPECT_FALSE(img.at(20, 5));
}

TEST(TrimSpurs, AFreeFivePixelRunShrinksToThreeThenOneThenNothing) {
    formtest::BitImage img(32, 8);
    for (int x = 10; x < 15; ++x) img.set(x, 4);
    const int expected[] = {3, 1, 0};
    for (int pass = 0; pass < 3; ++pass) {
        // A pass takes one pixel from either end: 10..14 becomes 11..13, then 12, then nothing.
        // Pixels freed by a pass have to wait for the next one, or the run would vanish at once.
        trim_spur_pass(img.data.data(), 32, 8, 1, 30, 1, 6);
        EXPECT_EQ(expected[pass], img.black()) << pass;
    }
    EXPECT_TRUE(img.black() == 0);
    img.set(20, 3);  // a lone pixel goes in one pass
    trim_spur_pass(img.data.data(), 32, 8, 1, 30, 1, 6);
    EXPECT_EQ(0, img.black());
}

TEST(SizeHistogram, HeightsOfFiveToSevenFallBackToAllSizes) {
    // Labels count from 1 here too, so four records hold three labels.
    std::vector<XYLABEL> l(4);
    for (int i = 1; i <= 3; ++i) {
        l[i].x1 = static_cast<uint16_t>(10 * i), l[i].x2 = static_cast<uint16_t>(10 * i + 3);
        l[i].y1 = 10, l[i].y2 = static_cast<uint16_t>(10 + 4 + i - 1);  // heights 5, 6, 7
    }
    uint16_t* hist = nullptr;
    int32_t largest = 0, highest = 0;
    // The function allocates the histogram and the caller frees it. largest is a height, while
    // highest is a count: three heights occur once each, giving 7 and 1.
    ASSERT_EQ(0, size_histogram(l.data(), 3, &hist, &largest, &highest, 1, 0, 0, 100, 100));
    EXPECT_EQ(7, largest);
    EXPECT_EQ(1, highest);
    // Holds when the bins for heights 5 and 6 add up to 2, one label in each.
    EXPECT_EQ(1, hist[5] + hist[6] - 1);
    ocr_mem_free(hist, OCR_MEM_HERE);
}

}  // namespace

namespace {

TEST(SizeHistogram, CountsSaturateInsteadOfWrapping) {
    std::vector<XYLABEL> l(70001);
    // 70000 labels of one height exceed the 65535 a 16-bit bin can hold. A wrapping count would
    // end at 70000 - 65536 = 4464 and could lose to a rarer height.
    for (int i = 1; i <= 70000; ++i) l[i].x1 = 10, l[i].x2 = 19, l[i].y1 = 10, l[i].y2 = 21;  // height 12
    uint16_t* hist = nullptr;
    int32_t largest = 0, highest = 0;
    ASSERT_EQ(0, size_histogram(l.data(), 70000, &hist, &largest, &highest, 1, 0, 0, 100, 100));
    EXPECT_EQ(12, largest);
    EXPECT_EQ(65535, hist[12]);
    EXPECT_EQ(65535, highest);
    ocr_mem_free(hist, OCR_MEM_HERE);
}

}  // namespace
