// The first engine's 1-bit form-table pipeline end to end: ruled forms drawn by the test
// renderer go through TableMain and TableMain1, and the tables, cells, lines and frames and
// the cleaned page image B are read back.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"
#include "srctablemain/formpipelines.h"
#include "sheetcore/tablemain1.h"

namespace {

struct Page {
    int width, height;
    std::vector<uint8_t> a, b;
    explicit Page(const formtest::FormCanvas& c) : width(c.width()), height(c.height()), a(c.bits1()), b(a) {}
};

int run(Page& p, int dpi, HYOUALL* out, int linesOnly = 0, int keepEmpty = 1) {
    form_pipelines_reset();
    tablemain1_reset_stages();
    return TableMain1(p.a.data(), p.b.data(), p.width, p.height, 0, dpi, out, keepEmpty, nullptr, nullptr, 0, 0, 0, 0,
                      0, linesOnly);
}

// A grid of 3 rows by 4 columns, cells of 1.0 x 0.5 inch, rules of `thick` pixels.
formtest::FormCanvas grid_page(int dpi, int thick, bool dotted = false) {
    const int cw = dpi, ch = dpi / 2;
    formtest::FormCanvas c(dpi * 6, dpi * 4);
    const int x0 = dpi / 2, y0 = dpi / 2;
    if (!dotted) {
        c.grid(x0, y0, {cw, cw, cw, cw}, {ch, ch, ch}, thick);
    } else {
        for (int r = 0; r <= 3; ++r) {
            if (r == 0 || r == 3)
                c.hrule(x0, x0 + 4 * cw + thick - 1, y0 + r * ch, thick);
            else
                c.dashed_hrule(x0, x0 + 4 * cw + thick - 1, y0 + r * ch, thick, thick * 2, thick * 2);
        }
        for (int k = 0; k <= 4; ++k) {
            if (k == 0 || k == 4)
                c.vrule(x0 + k * cw, y0, y0 + 3 * ch + thick - 1, thick);
            else
                c.dashed_vrule(x0 + k * cw, y0, y0 + 3 * ch + thick - 1, thick, thick * 2, thick * 2);
        }
    }
    return c;
}

TEST(Pipeline, AGridOfThreeRowsByFourColumnsGivesOneTableOfTwelveCells) {
    for (int dpi : {200, 300, 600}) {
        SCOPED_TRACE(dpi);
        const int thick = dpi / 100;
        Page p(grid_page(dpi, thick));
        HYOUALL out{};
        ASSERT_EQ(0, run(p, dpi, &out));
        ASSERT_EQ(1, out.tableCount);
        const HYOU& t = out.tables[0];
        EXPECT_EQ(12, t.cellCount);
        for (int i = 0; i < t.cellCount; ++i) printf("cell %d: %d %d %d %d row %d\n", i, t.cells[i].x1, t.cells[i].y1, t.cells[i].x2, t.cells[i].y2, t.cells[i].row);
        for (int i = 0; i < t.hlineCount; ++i) printf("h %d: %d %d %d %d k%d %.1f\n", i, t.hlines[i].x1, t.hlines[i].y1, t.hlines[i].x2, t.hlines[i].y2, t.hlines[i].kind, t.hlines[i].thickness);
        for (int i = 0; i < t.vlineCount; ++i) printf("v %d: %d %d %d %d k%d %.1f\n", i, t.vlines[i].x1, t.vlines[i].y1, t.vlines[i].x2, t.vlines[i].y2, t.vlines[i].kind, t.vlines[i].thickness);
        printf("frames %d total %d cells %d\n", t.frameCount, out.frameTotal, out.cellTotal);
        FreeHYOUALL(out);
    }
}

}  // namespace
