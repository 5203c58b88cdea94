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
#include "srctablemain/formpipelines.h"
#include "tablesettings.h"
#include "win32/module.h"

namespace {

// ---- pages through TableMain1 -------------------------------------------------------------

// A 3 x 4 grid at `dpi` from (dpi / 2, dpi / 2), cells of 1 x 0.5 inch, in `ink` on `paper`.
struct ColourGrid {
    int dpi, thick, x0, y0, cw, ch;
    formtest::FormCanvas canvas;
    ColourGrid(int d, uint32_t ink, uint32_t paper, int width = 0, int height = 0)
        : dpi(d), thick(d / 75), x0(d / 2), y0(d / 2), cw(d), ch(d / 2),
          canvas(width ? width : d * 6, height ? height : d * 4, paper) {
        canvas.grid(x0, y0, {cw, cw, cw, cw}, {ch, ch, ch}, thick, ink);
    }
    int right() const { return x0 + 4 * cw + thick - 1; }
    int bottom() const { return y0 + 3 * ch + thick - 1; }
};

constexpr uint32_t grey_rgb(int v) { return static_cast<uint32_t>(v) * 0x010101u; }

int run_dib(const std::vector<uint8_t>& dib, int dpi, HYOUALL* out, int linesOnly = 0) {
    form_pipelines_reset();
    tablemain1_reset_stages();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(const_cast<uint8_t*>(dib.data()));
    BYTE* pixels = const_cast<uint8_t*>(dib.data()) + header->biSize + (header->biBitCount == 8 ? 1024 : 0);
    return TableMain1(nullptr, nullptr, 0, 0, 0, dpi, out, 1, header, pixels, 0, 0, 0, 0, 0, linesOnly);
}

// The canvas as a DIB whose rows are stored in canvas order (the engine reads the rows as
// they lie in memory): 8 bits with a grey palette, or 24 bits.
std::vector<uint8_t> dib(const formtest::FormCanvas& c, int bits) {
    BITMAPINFOHEADER h = c.header(bits);
    int stride = 0;
    const std::vector<uint8_t> rows = bits == 8 ? c.grey8(&stride) : c.bgr24(&stride);
    const size_t palette = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> out(sizeof h + palette + rows.size());
    if (bits == 8) h.biClrUsed = 256;
    memcpy(out.data(), &h, sizeof h);
    for (size_t i = 0; i < palette / 4; ++i) memset(out.data() + sizeof h + 4 * i, static_cast<int>(i), 3);
    memcpy(out.data() + sizeof h + palette, rows.data(), rows.size());
    return out;
}

void expect_grid(const ColourGrid& g, const HYOUALL& out) {
    ASSERT_EQ(1, out.tableCount);
    const HYOU& t = out.tables[0];
    ASSERT_EQ(12, t.cellCount);
    const int slack = g.dpi / 30 + 4;
    for (int i = 0; i < 12; ++i) {
        const HYOUCELL& c = t.cells[i];
        const int col = i % 4, row = i / 4;
        EXPECT_EQ(row + 1, c.row) << i;
        EXPECT_NEAR(g.x0 + col * g.cw + g.thick, c.x1, slack) << i;
        EXPECT_NEAR(g.x0 + (col + 1) * g.cw - 1, c.x2, slack) << i;
        EXPECT_NEAR(g.y0 + row * g.ch + g.thick, c.y1, slack) << i;
        EXPECT_NEAR(g.y0 + (row + 1) * g.ch - 1, c.y2, slack) << i;
    }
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
    EXPECT_EQ(g.canvas.width() / 2, page_width);
    expect_grid(g, out);
    FreeHYOUALL(out);
}

}  // namespace
