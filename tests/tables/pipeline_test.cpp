// The first engine's 1-bit form-table pipeline end to end: ruled forms drawn by the test
// renderer go through TableMain and TableMain1, and the tables, cells, lines and frames and
// the cleaned page image B are read back.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"
#include "sheetcore/tablemain1.h"
#include "srctablemain/formpipelines.h"

namespace {

struct Page {
    int width, height;
    std::vector<uint8_t> a, b;
    explicit Page(const formtest::FormCanvas& c) : width(c.width()), height(c.height()), a(c.bits1()), b(a) {}
    int black(const std::vector<uint8_t>& img, int x1, int y1, int x2, int y2) const {
        int n = 0;
        const int rb = (width + 7) / 8;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += (img[y * rb + x / 8] >> (7 - x % 8)) & 1;
        return n;
    }
};

int run(Page& p, int dpi, HYOUALL* out, int linesOnly = 0, int keepEmpty = 1) {
    form_pipelines_reset();
    tablemain1_reset_stages();
    return TableMain1(p.a.data(), p.b.data(), p.width, p.height, 0, dpi, out, keepEmpty, nullptr, nullptr, 0, 0, 0, 0,
                      0, linesOnly);
}

// A grid of 3 rows by 4 columns from (dpi / 2, dpi / 2), cells of 1 x 0.5 inch; with
// `dotted` the inner rules are dotted.
struct Grid {
    int dpi, thick, x0, y0, cw, ch;
    formtest::FormCanvas canvas;
    // Dashes of 6 page pixels or more with gaps of 6, clear of the rules they meet.
    int dash() const { return thick * 2 > 6 ? thick * 2 : 6; }
    Grid(int d, bool dotted = false)
        : dpi(d), thick(d / 100), x0(d / 2), y0(d / 2), cw(d), ch(d / 2), canvas(d * 6, d * 4) {
        const int right = x0 + 4 * cw + thick - 1, bottom = y0 + 3 * ch + thick - 1;
        for (int r = 0; r <= 3; ++r) {
            if (dotted && r > 0 && r < 3)
                canvas.dashed_hrule(x0 + thick + 4, right - thick - 4, y0 + r * ch, thick, dash(), 6);
            else
                canvas.hrule(x0, right, y0 + r * ch, thick);
        }
        for (int k = 0; k <= 4; ++k) {
            if (dotted && k > 0 && k < 4)
                canvas.dashed_vrule(x0 + k * cw, y0 + thick + 4, bottom - thick - 4, thick, dash(), 6);
            else
                canvas.vrule(x0 + k * cw, y0, bottom, thick);
        }
    }
};

void expect_totals(const HYOUALL& out) {
    int cells = 0, h = 0, v = 0, frames = 0;
    for (int i = 0; i < out.tableCount; ++i) {
        cells += out.tables[i].cellCount;
        h += out.tables[i].hlineCount;
        v += out.tables[i].vlineCount;
        frames += out.tables[i].frameCount;
    }
    EXPECT_EQ(cells, out.cellTotal);
    EXPECT_EQ(h, out.hlineTotal);
    EXPECT_EQ(v, out.vlineTotal);
    EXPECT_EQ(frames, out.frameTotal);
}

// One table of 12 cells in 3 rows, its lines on the drawn rules, one frame around it.
void expect_grid_table(const Grid& g, const HYOUALL& out) {
    ASSERT_EQ(1, out.tableCount);
    const HYOU& t = out.tables[0];
    ASSERT_EQ(12, t.cellCount);
    for (int i = 0; i < 12; ++i) {
        const HYOUCELL& c = t.cells[i];
        EXPECT_EQ(i / 4 + 1, c.row) << i;
        const int col = i % 4, row = i / 4;
        // The inside lies between the rules around it.
        EXPECT_GE(c.x1, g.x0 + col * g.cw + g.thick - 2) << i;
        EXPECT_LE(c.x2, g.x0 + (col + 1) * g.cw + 1) << i;
        EXPECT_GE(c.y1, g.y0 + row * g.ch + g.thick - 2) << i;
        EXPECT_LE(c.y2, g.y0 + (row + 1) * g.ch + 1) << i;
        EXPECT_GT(c.x2 - c.x1, g.cw * 8 / 10) << i;
        EXPECT_GT(c.y2 - c.y1, g.ch * 7 / 10) << i;
    }
    const int slack = g.dpi / 100 + 2;
    ASSERT_EQ(4, t.hlineCount);
    for (int i = 0; i < 4; ++i) {
        const KEISEN& k = t.hlines[i];
        EXPECT_GE(k.y1, g.y0 + i * g.ch) << i;
        EXPECT_LE(k.y1, g.y0 + i * g.ch + g.thick - 1) << i;
        EXPECT_EQ(k.y1, k.y2);
        EXPECT_NEAR(g.x0, k.x1, slack);
        EXPECT_NEAR(g.x0 + 4 * g.cw + g.thick - 1, k.x2, slack);
        EXPECT_GE(k.thickness, 1.0f);
        EXPECT_LE(k.thickness, g.thick + 1.0f);
    }
    ASSERT_EQ(5, t.vlineCount);
    for (int i = 0; i < 5; ++i) {
        const KEISEN& k = t.vlines[i];
        EXPECT_GE(k.x1, g.x0 + i * g.cw) << i;
        EXPECT_LE(k.x1, g.x0 + i * g.cw + g.thick - 1) << i;
        EXPECT_NEAR(g.y0, k.y1, slack);
        EXPECT_NEAR(g.y0 + 3 * g.ch + g.thick - 1, k.y2, slack);
    }
    ASSERT_GE(t.frameCount, 1);
    const HYOUFRAME& f = t.frames[0];
    EXPECT_LE(f.x1, g.x0);
    EXPECT_LE(f.y1, g.y0);
    EXPECT_GE(f.x2, g.x0 + 4 * g.cw);
    EXPECT_GE(f.y2, g.y0 + 3 * g.ch);
    EXPECT_EQ(0, f.roundedCorners);  // square corners
    EXPECT_EQ(0, f.topLine);
    EXPECT_EQ(3, f.bottomLine);
    EXPECT_EQ(0, f.leftLine);
    EXPECT_EQ(4, f.rightLine);
    expect_totals(out);
}

TEST(Pipeline, AGridOfThreeRowsByFourColumnsGivesOneTableOfTwelveCells) {
    for (int dpi : {200, 300, 600}) {
        SCOPED_TRACE(dpi);
        Grid g(dpi);
        Page p(g.canvas);
        HYOUALL out{};
        ASSERT_EQ(0, TableMain(p.a.data(), p.b.data(), p.width, p.height, 0, dpi, &out, 1, nullptr, nullptr, 0, 0, 0,
                               0, 0));
        expect_grid_table(g, out);
        for (int i = 0; i < out.tables[0].cellCount; ++i) EXPECT_EQ(1, out.tables[0].cells[i].kind);  // empty
        FreeHYOUALL(out);
    }
}

TEST(Pipeline, DottedInnerRulesGiveTheSameTable) {
    for (int dpi : {200, 300, 600}) {
        SCOPED_TRACE(dpi);
        Grid g(dpi, true);
        Page p(g.canvas);
        HYOUALL out{};
        ASSERT_EQ(0, run(p, dpi, &out));
        ASSERT_EQ(1, out.tableCount);
        EXPECT_EQ(12, out.tables[0].cellCount);
        for (int i = 0; i < out.tables[0].cellCount; ++i) EXPECT_EQ(i / 4 + 1, out.tables[0].cells[i].row);
        EXPECT_EQ(4, out.tables[0].hlineCount);
        EXPECT_EQ(5, out.tables[0].vlineCount);
        // The outer rules bound the frame (kind 8); the inner ones are dotted (kind 1).
        int dottedH = 0, dottedV = 0;
        for (int i = 0; i < out.tables[0].hlineCount; ++i) dottedH += out.tables[0].hlines[i].kind == 1;
        for (int i = 0; i < out.tables[0].vlineCount; ++i) dottedV += out.tables[0].vlines[i].kind == 1;
        EXPECT_EQ(2, dottedH);
        EXPECT_EQ(3, dottedV);
        expect_totals(out);
        FreeHYOUALL(out);
    }
}

TEST(Pipeline, LinesOnlyGivesTheLinesAndNoCells) {
    Grid g(300);
    Page p(g.canvas);
    HYOUALL out{};
    ASSERT_EQ(0, run(p, 300, &out, 1));
    ASSERT_EQ(1, out.tableCount);
    const HYOU& t = out.tables[0];
    EXPECT_EQ(nullptr, t.cells);
    EXPECT_EQ(0, t.cellCount);
    EXPECT_EQ(4, t.hlineCount);
    EXPECT_EQ(5, t.vlineCount);
    EXPECT_EQ(0, t.frameCount);
    EXPECT_EQ(0, out.frameTotal);
    expect_totals(out);
    FreeHYOUALL(out);
}

TEST(Pipeline, ABlankPageGivesAnAllZeroResult) {
    formtest::FormCanvas c(1800, 1200);
    Page p(c);
    HYOUALL out;
    memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(0, run(p, 300, &out));
    const HYOUALL zero{};
    EXPECT_EQ(0, memcmp(&zero, &out, sizeof out));
}

TEST(Pipeline, ComponentsTooNarrowOrTooLowGiveNoTable) {
    // At 300 dpi the working image is half the page: 100 page pixels are 50 working ones.
    struct Case {
        const char* what;
        int w, h;
        int tables;
    } cases[] = {
        {"50 working pixels wide", 100, 400, 0},
        {"25 working pixels high", 600, 50, 0},
        {"51 by 26 working pixels", 102, 52, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        formtest::FormCanvas c(1200, 1000);
        const int x = 200, y = 200;
        c.grid(x, y, {k.w / 2, k.w - k.w / 2 - 2}, {k.h - 2}, 2);
        Page p(c);
        HYOUALL out{};
        ASSERT_EQ(0, run(p, 300, &out, 0, 1));
        EXPECT_EQ(k.tables, out.tableCount);
        FreeHYOUALL(out);
    }
}

TEST(Pipeline, ACandidateStrictlyInsideAnotherComponentIsDropped) {
    formtest::FormCanvas c(1800, 1400);
    // A frame of two cells, and apart from it inside its second cell a small grid of its own.
    c.grid(100, 100, {600, 800}, {1000}, 3);
    c.grid(900, 300, {250, 250}, {300}, 3);
    Page p(c);
    HYOUALL out{};
    ASSERT_EQ(0, run(p, 300, &out));
    ASSERT_EQ(1, out.tableCount);
    // Its cells are those of the outer frame (the inner grid's lines may split its cell).
    EXPECT_LE(out.tables[0].cells[0].x1, 110);
    FreeHYOUALL(out);
    // Alone, the small grid is a table.
    formtest::FormCanvas alone(1800, 1400);
    alone.grid(900, 300, {250, 250}, {300}, 3);
    Page q(alone);
    ASSERT_EQ(0, run(q, 300, &out));
    EXPECT_EQ(1, out.tableCount);
    FreeHYOUALL(out);
}

TEST(Pipeline, AStruckOutCellIsMarkedAndGetsADiagonalLine) {
    Grid g(300);
    // A rising stroke through the second cell of the second row, corner to corner.
    const int x1 = g.x0 + g.cw + g.thick, x2 = g.x0 + 2 * g.cw - 1;
    const int yb = g.y0 + 2 * g.ch - 2, yt = g.y0 + g.ch + g.thick + 1;
    for (int x = x1; x <= x2; ++x) {
        const int y = yb - (x - x1) * (yb - yt) / (x2 - x1);
        g.canvas.fill(x, y - 1, x, y + 1, formtest::kInk);
    }
    // Hatching in the third cell of the second row: parallel strokes a fifth of the width apart.
    for (int s = 0; s < 5; ++s)
        for (int x = g.x0 + 2 * g.cw + 20; x <= g.x0 + 3 * g.cw - 20; ++x) {
            const int y = g.y0 + 2 * g.ch - 15 - (x - g.x0 - 2 * g.cw - 20) * (g.ch - 30) / (g.cw - 40);
            const int xs = x + (s - 2) * g.cw / 5;
            if (xs > g.x0 + 2 * g.cw + 10 && xs < g.x0 + 3 * g.cw - 10) g.canvas.fill(xs, y - 1, xs, y + 1, formtest::kInk);
        }
    Page p(g.canvas);
    HYOUALL out{};
    ASSERT_EQ(0, run(p, 300, &out));
    ASSERT_EQ(1, out.tableCount);
    const HYOU& t = out.tables[0];
    ASSERT_EQ(12, t.cellCount);
    EXPECT_EQ(2, t.cells[5].kind);
    EXPECT_NE(2, t.cells[6].kind);
    int diagonal = 0;
    for (int i = 0; i < t.hlineCount; ++i) diagonal += t.hlines[i].kind == 3;
    EXPECT_EQ(1, diagonal);
    FreeHYOUALL(out);
}

TEST(Pipeline, PageImageBComesBackCleaned) {
    Grid g(300);
    // Specks of one or two pixels inside a cell; the rules stay.
    g.canvas.specks(g.x0 + 30, g.y0 + 30, g.x0 + g.cw - 30, g.y0 + g.ch - 30, 60, 7);
    Page p(g.canvas);
    const std::vector<uint8_t> a = p.a;
    const int rules = p.black(p.b, 0, g.y0, p.width - 1, g.y0 + g.thick - 1);
    ASSERT_GT(p.black(p.b, g.x0 + 20, g.y0 + 20, g.x0 + g.cw - 20, g.y0 + g.ch - 20), 30);
    HYOUALL out{};
    ASSERT_EQ(0, run(p, 300, &out));
    EXPECT_EQ(a, p.a);  // page image A is only read
    EXPECT_EQ(0, p.black(p.b, g.x0 + 20, g.y0 + 20, g.x0 + g.cw - 20, g.y0 + g.ch - 20));
    EXPECT_EQ(rules, p.black(p.b, 0, g.y0, p.width - 1, g.y0 + g.thick - 1));
    FreeHYOUALL(out);
}

TEST(Pipeline, MoreThanAHundredAndOneFramesOnAPageFail) {
    // 108 separate one-cell tables; at 101 the page is still accepted.
    for (int boxes : {101, 108}) {
        SCOPED_TRACE(boxes);
        formtest::FormCanvas c(12 * 150 + 100, 9 * 110 + 100);
        for (int i = 0; i < boxes; ++i) c.grid(60 + (i % 12) * 150, 60 + (i / 12) * 110, {120}, {80}, 2);
        Page p(c);
        HYOUALL out{};
        const int rc = run(p, 200, &out);
        if (boxes == 101) {
            ASSERT_EQ(0, rc);
            EXPECT_EQ(101, out.tableCount);
            EXPECT_EQ(101, out.frameTotal);
            FreeHYOUALL(out);
        } else {
            EXPECT_EQ(8, rc);
            const HYOUALL zero{};
            EXPECT_EQ(0, memcmp(&zero, &out, sizeof out));
        }
    }
}

}  // namespace
