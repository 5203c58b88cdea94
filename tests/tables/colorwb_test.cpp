// The white-background colour form pipeline: grey and colour forms drawn by the test
// renderer through TableMain1, and its own steps (segments from the grey page, line
// thickness, the reported ruled lines, the candidate rules) called directly.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"
#include "formsettings.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srccolorwb/colorwb.h"
#include "srcselkkcall/s_freehyou.h"
#include "srctablemain/formpipelines.h"
#include "tablesettings.h"
#include "win32/module.h"

namespace {

// ---- pages through TableMain1 -------------------------------------------------------------

// A 3 x 4 grid at `dpi` from (dpi / 2, dpi / 2), cells of 1 x 0.5 inch, in `ink` on `paper`.
struct ColourGrid {
    // The layout follows from dpi alone. At 300 dpi the rules are 4 pixels thick, the grid starts
    // at (150, 150) and a cell pitch is 300 by 150 pixels; expect_grid recomputes every expected
    // position from these fields.
    int dpi, thick, x0, y0, cw, ch;
    formtest::FormCanvas canvas;
    // Zero for width or height picks a default page of 6 by 4 inches, 1800 x 1200 pixels at 300
    // dpi. The grid ends at column 1353 and row 603 there, so it stays clear of the page edges.
    ColourGrid(int d, uint32_t ink, uint32_t paper, int width = 0, int height = 0)
        : dpi(d), thick(d / 75), x0(d / 2), y0(d / 2), cw(d), ch(d / 2),
          canvas(width ? width : d * 6, height ? height : d * 4, paper) {
        canvas.grid(x0, y0, {cw, cw, cw, cw}, {ch, ch, ch}, thick, ink);
    }
    // Last column covered by the closing vertical rule, inclusive: 150 + 4 x 300 + 4 - 1 = 1353 at
    // 300 dpi.
    int right() const { return x0 + 4 * cw + thick - 1; }
    int bottom() const { return y0 + 3 * ch + thick - 1; }
};

// The multiplication copies v into all three colour bytes, so 170 (0xAA) becomes 0xAAAAAA. It
// holds only for v from 0 to 255; a larger value would carry into the next byte.
constexpr uint32_t grey_rgb(int v) { return static_cast<uint32_t>(v) * 0x010101u; }

// Returns TableMain1's code for a packed DIB: header, palette if any, then pixels. The two resets
// come before each run so that a test does not depend on which pages ran earlier in the process.
// The caller frees the tables in out.
int run_dib(const std::vector<uint8_t>& dib, int dpi, HYOUALL* out, int linesOnly = 0) {
    form_pipelines_reset();
    tablemain1_reset_stages();
    // The header and pixel pointers point into the vector, so it must outlive the call. A
    // temporary passed straight from dib() does, as it lives to the end of the full expression.
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(const_cast<uint8_t*>(dib.data()));
    // An 8-bit page has 256 palette entries of 4 bytes between header and pixels, 1024 bytes to
    // skip; a 24-bit page has none. The offset must match the layout that dib() writes.
    BYTE* pixels = const_cast<uint8_t*>(dib.data()) + header->biSize + (header->biBitCount == 8 ? 1024 : 0);
    return TableMain1(nullptr, nullptr, 0, 0, 0, dpi, out, 1, header, pixels, 0, 0, 0, 0, 0, linesOnly);
}

// The canvas as a real bottom-up DIB (the canvas's top row stored last): 8 bits with a grey
// palette, or 24 bits.
std::vector<uint8_t> dib(const formtest::FormCanvas& c, int bits) {
    BITMAPINFOHEADER h = c.header(bits);
    int stride = 0;
    const std::vector<uint8_t> rows = bits == 8 ? c.grey8(&stride) : c.bgr24(&stride);
    const size_t palette = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> out(sizeof h + palette + rows.size());
    // Set before the header is copied out below; a later change to h would not reach the returned
    // bytes.
    if (bits == 8) h.biClrUsed = 256;
    memcpy(out.data(), &h, sizeof h);
    // Entry i gets blue, green and red all equal to i, which makes the pixel value its own grey
    // level. The fourth, reserved byte keeps the zero from the vector's construction.
    for (size_t i = 0; i < palette / 4; ++i) memset(out.data() + sizeof h + 4 * i, static_cast<int>(i), 3);
    // Rows are written in reverse: with 1200 rows, canvas row 0 lands in stored row 1199 and row
    // 1199 in stored row 0. Both sides use the same stride, so row padding is copied along.
    for (int y = 0; y < c.height(); ++y)
        memcpy(out.data() + sizeof h + palette + static_cast<size_t>(c.height() - 1 - y) * stride,
               rows.data() + static_cast<size_t>(y) * stride, stride);
    return out;
}

// Checks one 3 x 4 table against the geometry in g, in page pixels. A failed ASSERT leaves only
// this helper, so the calling test still goes on to free its result.
void expect_grid(const ColourGrid& g, const HYOUALL& out) {
    ASSERT_EQ(1, out.tableCount);
    const HYOU& t = out.tables[0];
    ASSERT_EQ(12, t.cellCount);
    // Tolerance in page pixels, growing with the resolution: 300 / 30 + 4 = 14 at 300 dpi. The
    // pipeline works on a reduced image, so exact page positions cannot be expected.
    const int slack = g.dpi / 30 + 4;
    for (int i = 0; i < 12; ++i) {
        const HYOUCELL& c = t.cells[i];
        // Cells are expected row by row from the top left: cell 6 is column 2 of row 1, and its
        // reported row number is 2 because rows count from 1.
        const int col = i % 4, row = i / 4;
        EXPECT_EQ(row + 1, c.row) << i;
        // Cell boxes are the space between rules, not the rules themselves: the first cell at 300
        // dpi runs from 150 + 4 = 154 to 150 + 300 - 1 = 449.
        EXPECT_NEAR(g.x0 + col * g.cw + g.thick, c.x1, slack) << i;
        EXPECT_NEAR(g.x0 + (col + 1) * g.cw - 1, c.x2, slack) << i;
        EXPECT_NEAR(g.y0 + row * g.ch + g.thick, c.y1, slack) << i;
        EXPECT_NEAR(g.y0 + (row + 1) * g.ch - 1, c.y2, slack) << i;
    }
    // Each rule must come back as one line over the whole grid and not as one piece per cell: 3
    // rows need 4 horizontals, 4 columns need 5 verticals.
    ASSERT_EQ(4, t.hlineCount);
    ASSERT_EQ(5, t.vlineCount);
    // The lines come in the order of the line records; compare them by position.
    std::vector<KEISEN> h(t.hlines, t.hlines + 4), v(t.vlines, t.vlines + 5);
    std::sort(h.begin(), h.end(), [](const KEISEN& a, const KEISEN& b) { return a.y1 < b.y1; });
    std::sort(v.begin(), v.end(), [](const KEISEN& a, const KEISEN& b) { return a.x1 < b.x1; });
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(g.y0 + i * g.ch, h[i].y1, slack) << i;
        EXPECT_NEAR(g.x0, h[i].x1, slack) << i;
        EXPECT_NEAR(g.right(), h[i].x2, slack) << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(g.x0 + i * g.cw, v[i].x1, slack) << i;
        EXPECT_NEAR(g.y0, v[i].y1, slack) << i;
        EXPECT_NEAR(g.bottom(), v[i].y2, slack) << i;
    }
    EXPECT_GE(t.frameCount, 1);
}

TEST(ColourPipeline, APaleGridOnA24BitPageAt300DpiGivesItsTableInPagePixels) {
    ColourGrid g(300, grey_rgb(170), grey_rgb(245));
    HYOUALL out{};
    ASSERT_EQ(0, run_dib(dib(g.canvas, 24), 300, &out));
    EXPECT_EQ(2, page_reduction);  // t = 2 (150 dpi grey page), f = 2: working 75 dpi
    // page_width holds the size of the 150 dpi page, half of the 1800 columns passed in, and not
    // the 75 dpi working width.
    EXPECT_EQ(g.canvas.width() / 2, page_width);
    expect_grid(g, out);
    FreeHYOUALL(out);
}

TEST(ColourPipeline, AnEightBitPageGivesTheSameTable) {
    ColourGrid g(300, grey_rgb(150), grey_rgb(240));
    HYOUALL out{};
    ASSERT_EQ(0, run_dib(dib(g.canvas, 8), 300, &out));
    expect_grid(g, out);
    FreeHYOUALL(out);
}

TEST(ColourPipeline, TintedRulesOnWhitePaperGiveTheirTable) {
    ColourGrid g(300, 0x6090D0, 0xFFFFFF);  // pale blue
    HYOUALL out{};
    ASSERT_EQ(0, run_dib(dib(g.canvas, 24), 300, &out));
    expect_grid(g, out);
    FreeHYOUALL(out);
}

TEST(ColourPipeline, AGreyPageWithoutTheBinarizationLibraryGives1) {
    plat::module_set_load_failure("O9ipbincore", true);
    ColourGrid g(300, grey_rgb(170), grey_rgb(245));
    HYOUALL out;
    // A non-zero pattern makes any write to the result visible, even one that only clears it. Its
    // pointers are therefore meaningless, and this test must not pass out to FreeHYOUALL.
    memset(&out, 0x3C, sizeof out);
    const HYOUALL before = out;
    EXPECT_EQ(1, run_dib(dib(g.canvas, 24), 300, &out));
    EXPECT_EQ(0, memcmp(&before, &out, sizeof out));
    // The injected load failure is process-wide state; left in place it would reach the tests that
    // run after this one.
    plat::module_clear_failures();
}

TEST(ColourPipeline, LinesOnlyReportsTheLinesWithoutCells) {
    ColourGrid g(300, grey_rgb(170), grey_rgb(245));
    HYOUALL out{};
    ASSERT_EQ(0, run_dib(dib(g.canvas, 24), 300, &out, 1));
    ASSERT_EQ(1, out.tableCount);
    EXPECT_EQ(0, out.tables[0].cellCount);
    EXPECT_EQ(4, out.tables[0].hlineCount);
    EXPECT_EQ(5, out.tables[0].vlineCount);
    // Frames are counted from cells, so a run that builds no cells must leave the total at zero.
    EXPECT_EQ(0, out.frameTotal);
    FreeHYOUALL(out);
}

TEST(ColourPipeline, OnePlainCellReportsExactlyItsFourBorderLines) {
    formtest::FormCanvas c(1200, 900, grey_rgb(245));
    c.grid(150, 150, {600}, {300}, 4, grey_rgb(160));
    HYOUALL out{};
    ASSERT_EQ(0, run_dib(dib(c, 24), 300, &out));
    ASSERT_EQ(1, out.tableCount);
    EXPECT_EQ(1, out.tables[0].cellCount);
    EXPECT_EQ(2, out.tables[0].hlineCount);
    EXPECT_EQ(2, out.tables[0].vlineCount);
    FreeHYOUALL(out);
}

TEST(ColourPipeline, AStruckCellAddsOneDiagonalLine) {
    formtest::FormCanvas c(1500, 900, grey_rgb(245));
    c.grid(150, 150, {400, 400}, {300}, 4, grey_rgb(140));
    // A rising stroke across the left cell, corner to corner.
    for (int x = 154; x < 550; ++x) {
        // Integer steps take the stroke from y = 450 at x = 154 up to y = 155 at x = 549, where
        // 395 x 296 / 396 = 295. Consecutive columns differ by at most one row, which keeps the
        // stroke connected.
        const int y = 450 - (x - 154) * 296 / 396;
        c.fill(x, y - 1, x + 1, y + 1, grey_rgb(140));
    }
    HYOUALL out{};
    ASSERT_EQ(0, run_dib(dib(c, 24), 300, &out));
    ASSERT_EQ(1, out.tableCount);
    const HYOU& t = out.tables[0];
    EXPECT_EQ(2, t.cellCount);
    // Diagonals come back in the horizontal list and are told apart by kind 3, so the list has to
    // be searched for them.
    int diagonals = 0;
    for (int i = 0; i < t.hlineCount; ++i)
        if (t.hlines[i].kind == 3) {
            ++diagonals;
            EXPECT_LT(t.hlines[i].x1, t.hlines[i].x2);
            EXPECT_GT(t.hlines[i].y1, t.hlines[i].y2);  // rising: the left end lower
        }
    EXPECT_EQ(1, diagonals);
    // Top rule, bottom rule and the stroke. The stroke must not also be reported as a plain
    // horizontal line.
    EXPECT_EQ(3, t.hlineCount);
    FreeHYOUALL(out);
}

TEST(ColourPipeline, TablesAtThePageEdgesAndOnA40DpiPageReadNothingOutside) {
    // Rules running into the right and bottom edges of the page.
    {
        // The page is cut short on purpose. The last vertical rule would start at 150 + 3 x 400 =
        // 1350, beyond the last column 1347, so the horizontals run off the page; the bottom rule
        // starts at row 750 and only rows 750 and 751 exist.
        formtest::FormCanvas c(1348, 752, grey_rgb(245));
        c.grid(150, 150, {400, 400, 400}, {300, 300}, 4, grey_rgb(160));
        HYOUALL out{};
        EXPECT_EQ(0, run_dib(dib(c, 24), 300, &out));
        FreeHYOUALL(out);
        EXPECT_EQ(0, run_dib(dib(c, 24), 300, &out, 1));
        FreeHYOUALL(out);
    }
    // Below 50 working dpi the margin is 0: a candidate from the page's first column.
    {
        formtest::FormCanvas c(404, 300, grey_rgb(245));
        c.grid(0, 0, {200, 200}, {150, 146}, 2, grey_rgb(120));
        // Both modes are run because they handle an accepted candidate differently. Only the
        // return code is checked; the point is that the run gets through a grid starting at pixel
        // (0, 0).
        for (int lines : {0, 1}) {
            HYOUALL out{};
            EXPECT_EQ(0, run_dib(dib(c, 8), 40, &out, lines));
            FreeHYOUALL(out);
        }
    }
}

// ---- the pipeline called directly ------------------------------------------------------

// A page of 150 dpi reduced by 2 to the 75 dpi working image, the labels given by hand.
struct Direct : ::testing::Test {
    // W and H are the page's size, while dpi is that of the working image, so run() passes W / 2
    // and H / 2 beside it.
    static constexpr int W = 800, H = 480, dpi = 75;
    formtest::FormCanvas canvas{W, H, grey_rgb(245)};
    // Entry 0 is a placeholder: labels count from 1, and the number passed to the pipeline is the
    // vector's size less one.
    std::vector<XYLABEL> labels = std::vector<XYLABEL>(1);
    SELHYOU* tables = nullptr;
    int32_t count = 0;

    // Frees whatever the last run() left. A test that frees the list itself must set tables to
    // null and count to 0 again, or the same blocks would be released twice.
    void TearDown() override { s_freehyou(tables, count); }
    // A box in working pixels.
    void label(int x1, int y1, int x2, int y2, int aux = 0) {
        XYLABEL l{};
        // With the placeholder at index 0, the current size is both the new entry's index and its
        // label number, so the first box gets 1.
        l.label = static_cast<int32_t>(labels.size());
        l.x1 = static_cast<uint16_t>(x1);
        l.y1 = static_cast<uint16_t>(y1);
        l.x2 = static_cast<uint16_t>(x2);
        l.y2 = static_cast<uint16_t>(y2);
        l.aux = aux;
        labels.push_back(l);
    }
    // Sets the page globals, then calls the pipeline on the canvas with the hand-made labels. The
    // result lands in the fixture's tables and count, so an earlier result must be freed before a
    // second call.
    int run(int linesOnly) {
        page_width = W;
        page_height = H;
        page_reduction = 2;
        use_page_reduction = 1;
        keep_diagonal_lines = 1;
        // The pipeline takes writable images, so it gets two local copies and the canvas stays
        // unchanged for the next run.
        std::vector<uint8_t> a = canvas.bits1(0, 200), b = a;
        int stride = 0;
        std::vector<uint8_t> g = canvas.grey8(&stride);  // W is a multiple of 4: rows of W
        int32_t n = static_cast<int32_t>(labels.size()) - 1;
        XYLABEL* L = labels.data();
        return sel_fr_hyou_wbcl(a.data(), b.data(), &n, &L, W / 2, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, dpi, W / 2, H / 2,
                                &tables, &count, linesOnly, 0, g.data(), W, H);
    }
    // Counts the tables made from exactly this box, in working pixels. Comparing the candidate and
    // not the table's lines shows which component was accepted, and duplicates are counted
    // separately.
    int tables_with(int x1, int y1, int x2, int y2) const {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const XYLABEL& c = tables[i].candidate;
            n += c.x1 == x1 && c.y1 == y1 && c.x2 == x2 && c.y2 == y2;
        }
        return n;
    }
    // The grid's rules at page (100, 100) to (503, 303): working 50..251, 50..151.
    void draw_grid() { canvas.grid(100, 100, {200, 200}, {100, 100}, 4, grey_rgb(150)); }
};

TEST_F(Direct, AComponentInsideALargerOneSharingSidesIsNoCandidate) {
    struct Case {
        const char* what;
        int x1, y1, x2, y2;
    } cases[] = {
        {"one side shared", 40, 40, 260, 151},
        {"two sides shared", 50, 40, 260, 151},
        {"three sides shared", 50, 50, 260, 151},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        draw_grid();
        // Drops the boxes of the previous case but keeps the placeholder, so numbering starts at 1
        // again.
        labels.resize(1);
        label(50, 50, 251, 151);
        label(k.x1, k.y1, k.x2, k.y2);
        ASSERT_EQ(0, run(0));
        EXPECT_EQ(0, tables_with(50, 50, 251, 151));
        EXPECT_EQ(1, tables_with(k.x1, k.y1, k.x2, k.y2));
        // Released and cleared inside the loop because the next run() overwrites the pointer and
        // TearDown frees it once more.
        s_freehyou(tables, count);
        tables = nullptr;
        count = 0;
    }
}

TEST_F(Direct, TwoComponentsWithTheSameBoxDoNotDropEachOther) {
    draw_grid();
    label(50, 50, 251, 151);
    label(50, 50, 251, 151);
    ASSERT_EQ(0, run(0));
    // Containment needs a box that is really larger. If equal boxes counted as containing each
    // other, both would be dropped and the table lost.
    EXPECT_EQ(2, tables_with(50, 50, 251, 151));
    EXPECT_EQ(4, tables[0].cellCount);
    EXPECT_GT(tables[0].frameTotal, 0);  // word 12: some candidate had cells
}

TEST(CandidateRule, AComponentMarkedMinusOneDropsNothing) {
    // The rule is called without the pipeline, so the working size it needs for its margin test
    // has to be set by hand.
    work_width = 400;
    work_height = 300;
    XYLABEL L[3]{};
    L[1] = XYLABEL{1, 50, 50, 250, 150, 0};
    L[2] = XYLABEL{2, 40, 40, 260, 160, 0};
    EXPECT_TRUE(wbcl_candidate_contained(L, 2, L[1], 1));
    EXPECT_FALSE(wbcl_candidate_contained(L, 2, L[2], 1));
    // The same outer box that just dropped L[1] no longer does once its aux is -1; nothing else
    // changed between the two calls.
    L[2].aux = -1;
    EXPECT_FALSE(wbcl_candidate_contained(L, 2, L[1], 1));
    // A container in the margin band does not count either.
    L[2] = XYLABEL{2, 0, 40, 260, 160, 0};
    EXPECT_FALSE(wbcl_candidate_contained(L, 2, L[1], 1));
}

TEST_F(Direct, ALinesOnlyCandidate60By10IsAcceptedWithNoCellsAndNoLines) {
    // Both ends are inclusive: 359 - 300 + 1 = 60 wide and 209 - 200 + 1 = 10 high.
    label(300, 200, 359, 209);  // blank grey under it
    ASSERT_EQ(0, run(1));
    ASSERT_EQ(1, count);
    EXPECT_EQ(0, tables[0].cellCount);
    EXPECT_NE(nullptr, tables[0].cells);  // an empty block
    EXPECT_EQ(0, tables[0].hlineCount);
    EXPECT_EQ(0, tables[0].vlineCount);
    EXPECT_EQ(0, tables[0].frameTotal);
}

TEST_F(Direct, ACandidateWithoutRulesGivesNoTableInTablesMode) {
    label(300, 180, 370, 215);
    ASSERT_EQ(0, run(0));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, tables);
}

TEST_F(Direct, WordTwelveIsWrittenOnlyWhenACandidateHadCells) {
    draw_grid();
    label(300, 180, 370, 215);  // no rules: no table, no cells
    label(50, 50, 251, 151);
    ASSERT_EQ(0, run(0));
    ASSERT_EQ(1, count);
    EXPECT_EQ(4, tables[0].cellCount);
    // With a single table the total over all tables equals that table's own count.
    EXPECT_EQ(tables[0].frameCount, tables[0].frameTotal);
    EXPECT_GT(tables[0].frameTotal, 0);
    s_freehyou(tables, count);
    tables = nullptr;
    count = 0;
    ASSERT_EQ(0, run(1));
    // The same two labels now give two tables: without cells to build, the candidate that has no
    // rules is accepted as well.
    ASSERT_EQ(2, count);
    EXPECT_EQ(0, tables[0].frameTotal);
    EXPECT_EQ(0, tables[1].frameTotal);
}

// ---- segments from the grey page ---------------------------------------------------------

struct Result {
    // Owns the rectangles that the engine-style structures below only point into, so a Result must
    // stay alive, and must not be copied, while all is in use.
    std::vector<std::vector<SEGRECT>> h, v;
    std::vector<SEGHYOU> tables;
    SEGHYOUALL all{};
    // Entry i of hs and of vs together form table i. Both need the same number of entries, as v is
    // indexed by the positions of h; a table without lines in one direction passes an empty list.
    Result(std::vector<std::vector<SEGRECT>> hs, std::vector<std::vector<SEGRECT>> vs) : h(hs), v(vs) {
        for (size_t i = 0; i < h.size(); ++i)
            tables.push_back(SEGHYOU{h[i].data(), static_cast<int32_t>(h[i].size()), v[i].data(),
                                     static_cast<int32_t>(v[i].size())});
        // Filled in after the loop, because push_back may move the array and leave an earlier
        // pointer stale.
        all = SEGHYOUALL{static_cast<int32_t>(tables.size()), tables.data()};
    }
};

struct Segments : ::testing::Test {
    std::vector<HSEGMENT> hs = std::vector<HSEGMENT>(kColourMaxSegments);
    std::vector<VSEGMENT> vs = std::vector<VSEGMENT>(kColourMaxSegments);
    // Starting at -1 shows that a count of 0 was written by the call and not merely left over.
    int32_t nh = -1, nv = -1;
};

TEST_F(Segments, RectanglesAreShiftedByTheCutAndDividedByR) {
    // The fields are x1, x2, y1, y2. With the cut at (10, 6) and R = 2, x 0..5 becomes 10 / 2 = 5
    // to 15 / 2 = 7, and y 4..8 becomes 5 to 7. The cut is added before dividing; dividing first
    // would give 2 + 5 = 7 by luck here but lose a half elsewhere.
    Result r({{{0, 5, 4, 8}}}, {{{3, 5, 0, 40}}});
    ASSERT_EQ(0, seghyouall_to_segments(&r.all, hs.data(), vs.data(), &nh, &nv, 10, 6, 2));
    ASSERT_EQ(1, nh);
    ASSERT_EQ(1, nv);
    const HSEGMENT& h = hs[0];
    EXPECT_EQ(5, h.x1);
    EXPECT_EQ(7, h.x2);
    EXPECT_EQ(5, h.y1);
    EXPECT_EQ(7, h.y2);
    EXPECT_EQ(0, h.used);
    EXPECT_EQ(1, h.trace);
    EXPECT_EQ(-1, h.line);
    EXPECT_EQ(7, h.tracedEndX);
    EXPECT_EQ(5, h.tracedStartX);
    EXPECT_EQ(6, h.tracedEndY);  // (6 + 12 / 2) / 2
    EXPECT_EQ(6, h.tracedStartY);
    EXPECT_EQ(0, h.hollow);
    const VSEGMENT& v = vs[0];
    EXPECT_EQ(6, v.x1);
    EXPECT_EQ(7, v.x2);
    EXPECT_EQ(3, v.y1);
    EXPECT_EQ(23, v.y2);
    EXPECT_EQ(1, v.trace);
    EXPECT_EQ(-1, v.line);
    EXPECT_EQ(0, v.withdrawn);
    EXPECT_EQ(23, v.tracedEndY);
    EXPECT_EQ(3, v.tracedStartY);
    EXPECT_EQ(7, v.tracedEndX);  // (10 + 8 / 2) / 2
    EXPECT_EQ(7, v.tracedStartX);
}

TEST_F(Segments, ASecondTablesSegmentsComeAfterTheFirsts) {
    Result r({{{0, 99, 0, 1}, {0, 99, 50, 51}}, {{0, 99, 200, 201}}}, {{}, {{0, 1, 0, 99}}});
    ASSERT_EQ(0, seghyouall_to_segments(&r.all, hs.data(), vs.data(), &nh, &nv, 0, 0, 1));
    ASSERT_EQ(3, nh);
    EXPECT_EQ(0, hs[0].y1);
    EXPECT_EQ(50, hs[1].y1);
    EXPECT_EQ(200, hs[2].y1);
    EXPECT_EQ(1, nv);
}

TEST_F(Segments, At30000InADirectionTheConversionFailsWith30) {
    for (int total : {29999, 30000}) {
        // The segments are split over two tables, all but one in the first, so the limit is shown
        // to apply to the sum over tables and not to each one.
        Result r({std::vector<SEGRECT>(total - 1, SEGRECT{0, 9, 0, 0}), {SEGRECT{0, 9, 0, 0}}}, {{}, {}});
        const int rc = seghyouall_to_segments(&r.all, hs.data(), vs.data(), &nh, &nv, 0, 0, 1);
        EXPECT_EQ(total == 29999 ? 0 : 30, rc) << total;
        // The count is written even when the call fails, and then includes the segment that
        // reached the limit.
        EXPECT_EQ(total, nh);
    }
    Result v({{}}, {std::vector<SEGRECT>(30000, SEGRECT{0, 0, 0, 9})});
    EXPECT_EQ(30, seghyouall_to_segments(&v.all, hs.data(), vs.data(), &nh, &nv, 0, 0, 1));
}

TEST_F(Segments, AnEmptyResultGivesNoSegments) {
    SEGHYOUALL none{};
    EXPECT_EQ(0, seghyouall_to_segments(&none, hs.data(), vs.data(), &nh, &nv, 3, 3, 2));
    EXPECT_EQ(0, nh);
    EXPECT_EQ(0, nv);
    // A cut without rules: the extraction finds nothing.
    std::vector<uint8_t> blank(120 * 80, 240);
    nh = nv = -1;
    EXPECT_EQ(0, get_colour_segments(blank.data(), hs.data(), vs.data(), &nh, &nv, 0, 0, 119, 79, 2));
    EXPECT_EQ(0, nh);
    EXPECT_EQ(0, nv);
}

TEST(CropGrey, CopiesTheInclusiveRectangleRowByRow) {
    // Each pixel holds its own index, so the expected bytes give the positions read: row 1 starts
    // at 7, and columns 2..4 are 9, 10, 11; row 2 starts at 14 and gives 16, 17, 18.
    std::vector<uint8_t> page(7 * 5);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> out(3 * 2);
    EXPECT_EQ(0, crop_grey_image(page.data(), 7, 5, 2, 1, 4, 2, out.data()));
    EXPECT_EQ((std::vector<uint8_t>{9, 10, 11, 16, 17, 18}), out);
}

// ---- line thickness ------------------------------------------------------------------------

// A page of 200 x 100 at R = 2 (working 100 x 50), the bits of the page exactly sized.
struct Thickness : ::testing::Test {
    static constexpr int W = 200, Hh = 100, RB = (W + 7) / 8;
    std::vector<uint8_t> page = std::vector<uint8_t>(RB * Hh);
    void SetUp() override {
        page_width = W;
        page_height = Hh;
        page_reduction = 2;
    }
    // Blackens an inclusive block in page pixels, not working pixels. The leftmost pixel is the
    // top bit: x = 10 sets 0x20 in byte 1.
    void rows(int y1, int y2, int x1 = 0, int x2 = W - 1) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) page[y * RB + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    // Takes working pixels. The fields not named stay zero, which leaves link at 0, so the line
    // counts as not withdrawn.
    static HLINE hline(int x1, int y1, int x2, int y2, int kind = 0) {
        HLINE l{};
        l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2, l.kind = kind;
        return l;
    }
    static HSEGMENT hseg(int x1, int y1, int x2, int y2, int line = 0) {
        HSEGMENT s{};
        s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2, s.line = line;
        return s;
    }
    // Runs the measurement for one line and one segment. Both are changed in place, so tests read
    // the new y1 and y2 from the objects they passed in.
    float measure(HLINE& l, HSEGMENT& s, int T = 10) {
        measure_hline_thickness_color(T, 1, XYLABEL{}, &s, page.data(), RB, &l, 1, 75);
        return l.thickness;
    }
};

TEST_F(Thickness, ALineWithoutAnInnerSegmentGetsTwoOverRAndKeepsItsExtent) {
    rows(40, 45);
    HLINE l = hline(0, 20, 99, 22);
    HSEGMENT s = hseg(0, 20, 80, 22);  // reaches the line's left end
    EXPECT_FLOAT_EQ(1.0f, measure(l, s));
    EXPECT_EQ(20, l.y1);
    EXPECT_EQ(22, l.y2);
    HSEGMENT excluded = hseg(10, 20, 80, 22);
    // This segment lies inside the line's ends and would be measured, but hollow takes it out, and
    // the line falls back to 2 / R = 1.
    excluded.hollow = 1;
    EXPECT_FLOAT_EQ(1.0f, measure(l, excluded));
    // Withdrawn lines are left alone.
    HLINE gone = hline(0, 20, 99, 22);
    gone.link = -1;
    gone.thickness = 7.0f;
    HSEGMENT inner = hseg(10, 20, 80, 22);
    EXPECT_FLOAT_EQ(7.0f, measure(gone, inner));
}

TEST_F(Thickness, AHorizontalDoubleLineGetsTwoAVerticalOneIsMeasured) {
    HLINE l = hline(0, 20, 99, 22, 2);
    HSEGMENT s = hseg(10, 20, 80, 22);
    // The page is still blank here, so 2 is a fixed value and not a measured one.
    EXPECT_FLOAT_EQ(2.0f, measure(l, s));
    // A vertical double rule of columns 60..65 over rows 0..99.
    for (int y = 0; y < Hh; ++y) rows(y, y, 60, 65);
    VLINE v{};
    // Working columns 30..32 cover the page columns 60..65 drawn above.
    v.x1 = 30, v.x2 = 32, v.y1 = 0, v.y2 = 49, v.kind = 2;
    VSEGMENT vs{};
    vs.x1 = 30, vs.x2 = 32, vs.y1 = 5, vs.y2 = 40, vs.line = 0;
    measure_vline_thickness_color(10, 1, XYLABEL{}, &vs, page.data(), RB, &v, 1, 75);
    EXPECT_FLOAT_EQ(3.0f, v.thickness);  // 6 columns / R
    EXPECT_EQ(30, v.x1);
    EXPECT_EQ(32, v.x2);
}

TEST_F(Thickness, ASegmentShorterThanKCollapsesToItsCentre) {
    rows(40, 45);
    HLINE l = hline(0, 20, 99, 23);
    HSEGMENT s = hseg(5, 20, 10, 23);  // 11 page columns, K = 2 x 8 = 16
    // The segment is reduced to a single page row, and 1 / R = 0.5.
    EXPECT_FLOAT_EQ(0.5f, measure(l, s));
    EXPECT_EQ(s.y1, s.y2);
    EXPECT_EQ(21, s.y1);  // ((20 + 23) x 2) / 2 = 43, / 2
}

TEST_F(Thickness, ACleanLineGivesItsBandWidthOverR) {
    rows(40, 45);
    HLINE l = hline(0, 19, 99, 23);
    HSEGMENT s = hseg(10, 20, 80, 22);
    // Page rows 40..45 are 6 rows, and 6 / 2 = 3. The extent follows as 40 / 2 = 20 and 45 / 2 =
    // 22, and the line, drawn looser at 19..23, takes over the segment's rows.
    EXPECT_FLOAT_EQ(3.0f, measure(l, s));
    EXPECT_EQ(20, s.y1);
    EXPECT_EQ(22, s.y2);
    EXPECT_EQ(20, l.y1);
    EXPECT_EQ(22, l.y2);
}

TEST_F(Thickness, ABandPastTheStartRowsGrowsByAtMostFourRows) {
    rows(20, 70);
    HLINE l = hline(0, 10, 99, 30);
    HSEGMENT s = hseg(10, 20, 80, 22);  // start rows 38 and 46, both black
    // The black band is far thicker, but the search stops 4 rows beyond each start row: 38 - 4 =
    // 34 and 46 + 4 = 50, 17 rows, and 17 / 2 = 8.5. Without the stop, a line touching a filled
    // area would take on the area's height.
    EXPECT_FLOAT_EQ(8.5f, measure(l, s));  // rows 34..50
    EXPECT_EQ(17, s.y1);
    EXPECT_EQ(25, s.y2);
}

TEST_F(Thickness, SegmentsOnTheFirstAndLastRowsReadInsideThePage) {
    rows(0, 3);
    rows(Hh - 4, Hh - 1);
    HLINE top = hline(0, 0, 99, 1);
    HSEGMENT s = hseg(10, 0, 80, 0);
    measure(top, s);
    EXPECT_GE(s.y1, 0);
    HLINE bottom = hline(0, 48, 99, 49);
    HSEGMENT t = hseg(10, 49, 80, 49);
    measure(bottom, t);
    EXPECT_LE(t.y2, 49);
    VLINE v{};
    v.x1 = 98, v.x2 = 99, v.y1 = 0, v.y2 = 49;
    VSEGMENT vs{};
    // Working column 99 is page columns 198 and 199, the last two, so any step to the right would
    // leave the row.
    vs.x1 = 99, vs.x2 = 99, vs.y1 = 0, vs.y2 = 48, vs.line = 0;
    measure_vline_thickness_color(10, 1, XYLABEL{}, &vs, page.data(), RB, &v, 1, 75);
    EXPECT_LE(vs.x2, 99);
}

// ---- reported ruled lines ------------------------------------------------------------------

struct Ruled : ::testing::Test {
    // An engine block, as s_freehyou releases the list itself.
    SELHYOU& table = *static_cast<SELHYOU*>(ocr_mem_calloc(1, sizeof(SELHYOU), OCR_MEM_HERE));
    std::vector<HLINE> h;
    std::vector<VLINE> v;
    void TearDown() override { s_freehyou(&table, 1); }
    // Line outputs as the acceptance makes them, each with a segment list of one entry.
    void outputs() {
        // At least one entry is allocated even for no lines, so the array is a real block with a
        // count of 0.
        table.hlines = static_cast<SELKEISEN*>(ocr_mem_calloc(h.size() ? h.size() : 1, sizeof(SELKEISEN), OCR_MEM_HERE));
        table.hlineCount = static_cast<int32_t>(h.size());
        table.vlines = static_cast<SELKEISEN*>(ocr_mem_calloc(v.size() ? v.size() : 1, sizeof(SELKEISEN), OCR_MEM_HERE));
        table.vlineCount = static_cast<int32_t>(v.size());
        // The tags, 100 + i for horizontals and 200 + i for verticals, let a test see which input
        // line each reported entry took its segment list from.
        for (int i = 0; i < table.hlineCount; ++i) segment(table.hlines[i], 100 + i);
        for (int i = 0; i < table.vlineCount; ++i) segment(table.vlines[i], 200 + i);
    }
    static void segment(SELKEISEN& k, int tag) {
        k.segments = static_cast<SELSEGMENT*>(ocr_mem_calloc(1, sizeof(SELSEGMENT), OCR_MEM_HERE));
        k.segments[0].x1 = tag;
        k.segmentCount = 1;
    }
    // The line records are passed writable and are changed by the call, so h and v can be checked
    // afterwards.
    int run(int linesOnly) {
        keep_diagonal_lines = 1;
        return setruledline_color(h.data(), static_cast<int32_t>(h.size()), v.data(), static_cast<int32_t>(v.size()),
                                  nullptr, 0, nullptr, 0, &table, linesOnly);
    }
    static HLINE hl(int y, int used, int link, int kind = 0) {
        HLINE l{};
        // The end heights are set well away from the box: for y = 60 the box is 60..61 but leftY
        // is 90 and rightY 30. A report that used the wrong pair would show at once.
        l.x1 = 10, l.x2 = 90, l.y1 = y, l.y2 = y + 1, l.leftY = y + 30, l.rightY = y - 30;
        l.usedByCell = used, l.link = link, l.kind = kind, l.thickness = 1.5f;
        return l;
    }
    static VLINE vl(int x, int used, int link) {
        VLINE l{};
        l.x1 = x, l.x2 = x + 1, l.y1 = 5, l.y2 = 95, l.topX = x + 7, l.bottomX = x + 9;
        l.usedByCell = used, l.link = link, l.thickness = 2.5f;
        return l;
    }
};

TEST_F(Ruled, TablesModeReportsCellSidesAndDiagonalsByTheirBoxesAndEnds) {
    h = {hl(10, 1, 0), hl(20, 0, 0), hl(30, 1, -1), hl(60, 0, 0, 3), hl(90, 1, 0)};
    v = {vl(10, 1, 0), vl(50, 0, 0), vl(90, 1, 0)};
    outputs();
    ASSERT_EQ(0, run(0));
    ASSERT_EQ(3, table.hlineCount);
    const SELKEISEN& a = table.hlines[0];
    EXPECT_EQ(10, a.x1);
    EXPECT_EQ(10, a.y1);  // its box, not the end y values
    EXPECT_EQ(90, a.x2);
    EXPECT_EQ(11, a.y2);
    EXPECT_EQ(1, a.one);
    // line is the index in the input array and not in the report, so the three entries carry 0, 3
    // and 4.
    EXPECT_EQ(0, a.line);
    EXPECT_FLOAT_EQ(1.5f, a.thickness);
    ASSERT_EQ(1, a.segmentCount);
    EXPECT_EQ(100, a.segments[0].x1);  // its segment list carried over
    const SELKEISEN& d = table.hlines[1];
    EXPECT_EQ(3, d.kind);
    EXPECT_EQ(3, d.line);
    EXPECT_EQ(10, d.x1);
    EXPECT_EQ(90, d.y1);  // y at the left end
    EXPECT_EQ(90, d.x2);
    EXPECT_EQ(30, d.y2);  // y at the right end
    EXPECT_EQ(103, d.segments[0].x1);
    EXPECT_EQ(4, table.hlines[2].line);
    ASSERT_EQ(2, table.vlineCount);
    EXPECT_EQ(10, table.vlines[0].x1);
    EXPECT_EQ(11, table.vlines[0].x2);
    EXPECT_EQ(5, table.vlines[0].y1);
    EXPECT_EQ(95, table.vlines[0].y2);
    EXPECT_EQ(2, table.vlines[1].line);
    EXPECT_EQ(202, table.vlines[1].segments[0].x1);
}

TEST_F(Ruled, LinesOnlyModeReportsEveryLineWithdrawnOnesToo) {
    h = {hl(10, 0, -1), hl(20, 0, 0), hl(30, 1, 2)};
    v = {vl(10, 0, -1)};
    outputs();
    ASSERT_EQ(0, run(1));
    ASSERT_EQ(3, table.hlineCount);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, table.hlines[i].line);
        EXPECT_EQ(100 + i, table.hlines[i].segments[0].x1);
        // The call also rewrites the line records: each is marked as used and its link is cleared,
        // including the line that came in withdrawn.
        EXPECT_EQ(1, h[i].usedByCell);
        EXPECT_EQ(0, h[i].link);
    }
    ASSERT_EQ(1, table.vlineCount);
    EXPECT_EQ(0, table.vlines[0].line);
}

TEST_F(Ruled, ACandidateWithoutVerticalLinesKeepsNoVerticalArray) {
    h = {hl(10, 1, 0), hl(90, 1, 0)};
    outputs();
    // outputs() gave even the empty list a block; it is freed here through the engine allocator it
    // came from, and the null pointer then stands for a candidate that never had verticals.
    ocr_mem_free(table.vlines, OCR_MEM_HERE);
    table.vlines = nullptr;
    ASSERT_EQ(0, run(0));
    EXPECT_EQ(2, table.hlineCount);
    EXPECT_EQ(nullptr, table.vlines);
    EXPECT_EQ(0, table.vlineCount);
    // Nothing reported at all: no arrays.
    for (HLINE& l : h) l.usedByCell = 0;
    ASSERT_EQ(0, run(0));
    EXPECT_EQ(nullptr, table.hlines);
    EXPECT_EQ(0, table.hlineCount);
}

}  // namespace
