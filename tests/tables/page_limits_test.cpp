// Both engines at the edges of what a page can be: sizes at and past the 16-bit coordinates
// of the result, bitmaps of either row order, and the first engine's lines-only results
// against its tables.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"
#include "tablemain2.h"
#include "test_root.h"

namespace {

int pack(int x, int y) { return static_cast<int>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

struct Result {
    HYOUALL all{};
    GRIDINFO grid{};
    ~Result() {
        FreeHYOUALL(all);
        FreeGrid(&grid);
    }
};

// A packed bitmap (header, palette, rows) of a canvas at 8 or 24 bits, in the given row order.
std::vector<uint8_t> packed_dib(const formtest::FormCanvas& c, int bits, bool bottomUp) {
    BITMAPINFOHEADER h = c.header(bits);
    if (!bottomUp) h.biHeight = -h.biHeight;
    int stride = 0;
    const std::vector<uint8_t> rows = bits == 8 ? c.grey8(&stride) : c.bgr24(&stride);
    const size_t palette = bits == 8 ? 1024 : 0;
    if (bits == 8) h.biClrUsed = 256;
    std::vector<uint8_t> out(sizeof h + palette + rows.size());
    memcpy(out.data(), &h, sizeof h);
    for (size_t i = 0; i < palette / 4; ++i) memset(out.data() + sizeof h + 4 * i, static_cast<int>(i), 3);
    const int H = c.height();
    for (int y = 0; y < H; ++y)
        memcpy(out.data() + sizeof h + palette + static_cast<size_t>(bottomUp ? H - 1 - y : y) * stride,
               rows.data() + static_cast<size_t>(y) * stride, stride);
    return out;
}

BITMAPINFOHEADER* header_of(std::vector<uint8_t>& dib) { return reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }
BYTE* pixels_of(std::vector<uint8_t>& dib) {
    const BITMAPINFOHEADER* h = header_of(dib);
    return dib.data() + sizeof *h + (h->biBitCount == 8 ? 1024 : 0);
}

// Where a result's lines lie: the middles across, sorted, and the extents along.
struct Lines {
    std::vector<int> hy, vx;     // middle y of horizontal lines, middle x of vertical ones
    std::vector<int> hx, vy;     // x1, x2 of each horizontal line, y1, y2 of each vertical one, in that order
    int cells = 0;
    bool operator==(const Lines& o) const { return hy == o.hy && vx == o.vx && hx == o.hx && vy == o.vy && cells == o.cells; }
};

Lines lines_of(const KEISEN* h, int hc, const KEISEN* v, int vc, int cells = 0) {
    std::vector<KEISEN> hs(h, h + hc), vs(v, v + vc);
    std::sort(hs.begin(), hs.end(), [](const KEISEN& a, const KEISEN& b) { return a.y1 + a.y2 < b.y1 + b.y2; });
    std::sort(vs.begin(), vs.end(), [](const KEISEN& a, const KEISEN& b) { return a.x1 + a.x2 < b.x1 + b.x2; });
    Lines out;
    for (const KEISEN& k : hs) {
        out.hy.push_back((k.y1 + k.y2) / 2);
        out.hx.push_back(k.x1);
        out.hx.push_back(k.x2);
    }
    for (const KEISEN& k : vs) {
        out.vx.push_back((k.x1 + k.x2) / 2);
        out.vy.push_back(k.y1);
        out.vy.push_back(k.y2);
    }
    out.cells = cells;
    return out;
}

Lines lines_of(const HYOUALL& all) {
    std::vector<KEISEN> h, v;
    int cells = 0;
    for (int t = 0; all.tables && t < all.tableCount; ++t) {
        const HYOU& table = all.tables[t];
        h.insert(h.end(), table.hlines, table.hlines + table.hlineCount);
        v.insert(v.end(), table.vlines, table.vlines + table.vlineCount);
        cells += table.cellCount;
    }
    return lines_of(h.data(), static_cast<int>(h.size()), v.data(), static_cast<int>(v.size()), cells);
}

// Every coordinate of a result is a pixel of the page: none wrapped below zero.
void expect_no_negative_coordinate(const HYOUALL& all) {
    for (int t = 0; all.tables && t < all.tableCount; ++t) {
        const HYOU& table = all.tables[t];
        for (int i = 0; i < table.cellCount; ++i) {
            const HYOUCELL& c = table.cells[i];
            EXPECT_TRUE(c.x1 >= 0 && c.y1 >= 0 && c.x2 >= 0 && c.y2 >= 0) << "cell " << i;
            for (int j = 0; c.items && j < c.itemCount; ++j)
                EXPECT_TRUE(c.items[j].x1 >= 0 && c.items[j].y1 >= 0 && c.items[j].x2 >= 0 && c.items[j].y2 >= 0);
        }
        for (int i = 0; i < table.hlineCount; ++i)
            EXPECT_TRUE(table.hlines[i].x1 >= 0 && table.hlines[i].y1 >= 0 && table.hlines[i].x2 >= 0) << i;
        for (int i = 0; i < table.vlineCount; ++i)
            EXPECT_TRUE(table.vlines[i].x1 >= 0 && table.vlines[i].y1 >= 0 && table.vlines[i].y2 >= 0) << i;
        for (int i = 0; i < table.frameCount; ++i) {
            const int16_t* f = &table.frames[i].x1;
            for (int j = 0; j < 20; ++j) EXPECT_GE(f[j], 0) << "frame " << i << " word " << j;
        }
    }
}

class PageRowOrder : public testsupport::RootedTest {};

// A 3 x 2 table whose rules lie off the page's middle (y 150, 300 and 700 of 900 rows), so
// that a page read upside down moves them.
formtest::FormCanvas uneven_table() {
    formtest::FormCanvas c(900, 900);
    c.grid(100, 150, {200, 200, 200}, {150, 400}, 3);
    return c;
}

void expect_on_uneven_rules(const Lines& l, int dx, int dy, int slack) {
    ASSERT_EQ(3u, l.hy.size());
    ASSERT_EQ(4u, l.vx.size());
    const int ys[] = {150, 300, 700}, xs[] = {100, 300, 500, 700};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ys[i] + 1 + dy, l.hy[i], slack) << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(xs[i] + 1 + dx, l.vx[i], slack) << i;
}

TEST_F(PageRowOrder, EveryEntryReadsABitmapAsItsHeaderSays) {
    const int dpi = 300;
    const formtest::FormCanvas page = uneven_table();
    const int W = page.width(), H = page.height();
    const std::vector<uint8_t> bits = page.bits1();
    // The region image of mode 3: the page inside a white frame of 64 pixels.
    int fw = 0, fh = 0;
    const std::vector<uint8_t> framed = page.framed_bits1(&fw, &fh);
    const int c1 = pack(0, 0), c2 = pack(W - 1, H - 1);

    struct Entry {
        const char* what;
        int dx, dy, slack;  // where the page lies in the entry's pixels, and how closely
    };
    const Entry entries[] = {{"TableMain", 0, 0, 5},           {"TableMain2 mode 1", 0, 0, 5},
                             {"TableMain2 mode 3", 64, 64, 5}, {"KeisenMain mode 1", 0, 0, 5},
                             {"KeisenMain mode 3", 0, 0, 5},   {"KeisenMain mode 3 cropped", 64, 64, 5}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        Lines seen[2];
        for (int order = 0; order < 2; ++order) {
            std::vector<uint8_t> dib = packed_dib(page, 24, order == 0);
            BITMAPINFOHEADER* hd = header_of(dib);
            BYTE* px = pixels_of(dib);
            const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
            const std::string name = e.what;
            if (name == "TableMain") {
                Result r;
                ASSERT_EQ(0, TableMain(nullptr, nullptr, W, H, W, dpi, &r.all, 1, hd, px, 0, 0, 0, 0, 1));
                seen[order] = lines_of(r.all);
            } else if (name == "TableMain2 mode 1") {
                Result r;
                ASSERT_EQ(0, TableMain2(nullptr, nullptr, W, H, W, dpi, &r.all, 1, hd, px, 0, 0, 0, 0, 1, &r.grid,
                                        nullptr, 0, 0, 0, 0));
                seen[order] = lines_of(r.all);
            } else if (name == "TableMain2 mode 3") {
                std::vector<uint8_t> region = framed;
                Result r;
                ASSERT_EQ(0, TableMain2(region.data(), region.data(), fw, fh, fw, dpi, &r.all, 1, hd, px, 0, 0, 0, 0,
                                        3, &r.grid, info, c1, c2, 0, 0));
                seen[order] = lines_of(r.all);
            } else {
                const bool mode3 = name != "KeisenMain mode 1", cropped = name == "KeisenMain mode 3 cropped";
                KEISEN *h = nullptr, *v = nullptr;
                int hc = 0, vc = 0;
                // Cropped: the work image has the region image's size (argument 5's header
                // gives it; the pixels are not read) and its colours come from the page.
                BITMAPINFOHEADER work = *hd;
                work.biWidth = fw;
                work.biHeight = fh;
                const std::vector<uint8_t>& in = cropped ? framed : bits;
                ASSERT_EQ(0, KeisenMain(in.data(), cropped ? fw : W, cropped ? fh : H, dpi,
                                        cropped ? reinterpret_cast<const BITMAPINFO*>(&work) : info, px, mode3 ? 3 : 1,
                                        cropped ? info : nullptr, c1, c2, 0, 0, &h, &hc, &v, &vc));
                seen[order] = lines_of(h, hc, v, vc);
                FreeKeisen(h);
                FreeKeisen(v);
            }
            SCOPED_TRACE(order == 0 ? "bottom-up" : "top-down");
            expect_on_uneven_rules(seen[order], e.dx, e.dy, e.slack);
        }
        EXPECT_TRUE(seen[0] == seen[1]);
    }
}

// An 8-bit page of width x height, white, with a ruled 3 x 3 grid from (x0, y0), cells cw x
// ch, rules eight pixels thick; bottom-up rows.
struct WidePage {
    int width, height;
    size_t stride;
    std::vector<uint8_t> dib;
    WidePage(int w, int h, int x0, int y0, int cw, int ch) : width(w), height(h), stride((static_cast<size_t>(w) + 3) / 4 * 4) {
        dib.assign(40 + 1024 + stride * h, 255);
        BITMAPINFOHEADER hd{};
        hd.biSize = 40;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        hd.biBitCount = 8;
        hd.biClrUsed = 256;
        memcpy(dib.data(), &hd, sizeof hd);
        for (int i = 0; i < 256; ++i) {
            memset(dib.data() + 40 + 4 * i, i, 3);
            dib[40 + 4 * i + 3] = 0;
        }
        for (int i = 0; i < 4; ++i) {
            fill(x0, y0 + i * ch, x0 + 3 * cw + 7, y0 + i * ch + 7);
            fill(x0 + i * cw, y0, x0 + i * cw + 7, y0 + 3 * ch + 7);
        }
    }
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y) memset(row(y) + x1, 0, static_cast<size_t>(x2 - x1 + 1));
    }
    uint8_t* row(int y) { return dib.data() + 1064 + static_cast<size_t>(height - 1 - y) * stride; }
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }
    BYTE* pixels() { return dib.data() + 1064; }
};

class PageSize : public testsupport::RootedTest {};

// A grey page at 600 dpi is reduced by 3 and stretched by 2: the largest width whose working
// image (whole bytes), times 6, still fits 16 bits is 32 736. Wider bitmaps get the size error, also when
// the reduced width would fit.
TEST_F(PageSize, GreyPagesWiderThanTheResultCanHoldAreRefused) {
    struct Case {
        int width, x0;
        int engine1, engine2;
    } cases[] = {{32736, 30000, 0, 0}, {32737, 30000, 8, 8}, {32767, 30000, 8, 8}, {40000, 34002, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        WidePage page(c.width, 1500, c.x0, 300, 900, 300);
        Result one;
        ASSERT_EQ(c.engine1, TableMain1(nullptr, nullptr, 0, 0, 0, 600, &one.all, 1, page.header(), page.pixels(), 0,
                                        0, 0, 0, 1, 0));
        expect_no_negative_coordinate(one.all);
        Result two;
        ASSERT_EQ(c.engine2, TableMain2(nullptr, nullptr, 2000, 1500, 2000, 600, &two.all, 1, page.header(),
                                        page.pixels(), 0, 0, 0, 0, 1, &two.grid, nullptr, 0, 0, 0, 0));
        expect_no_negative_coordinate(two.all);
        if (c.engine1 != 0) {
            EXPECT_EQ(0, one.all.tableCount);
            continue;
        }
        ASSERT_EQ(1, one.all.tableCount);
        const Lines l = lines_of(one.all);
        ASSERT_EQ(4u, l.vx.size());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.x0 + 900 * i + 4, l.vx[i], 8) << i;
        ASSERT_EQ(1, two.all.tableCount);
        const Lines l2 = lines_of(two.all);
        ASSERT_EQ(4u, l2.vx.size());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.x0 + 900 * i + 4, l2.vx[i], 10) << i;
    }
    // The same in height, on a top-down page.
    WidePage tall(2000, 40000, 300, 34002, 300, 900);
    tall.header()->biHeight = 40000;
    Result r;
    EXPECT_EQ(8, TableMain1(nullptr, nullptr, 0, 0, 0, 600, &r.all, 1, tall.header(), tall.pixels(), 0, 0, 0, 0, 1, 0));
    tall.header()->biHeight = -40000;
    EXPECT_EQ(8, TableMain1(nullptr, nullptr, 0, 0, 0, 600, &r.all, 1, tall.header(), tall.pixels(), 0, 0, 0, 0, 1, 0));
    EXPECT_EQ(0, r.all.tableCount);
}

// A 1-bit page at 300 dpi is stretched by 2: its working width (whole bytes) times 2 must fit.
TEST_F(PageSize, OneBitPagesAtAndPastTheLimitOnBothEngines) {
    struct Case {
        int width;
        int result;
    } cases[] = {{32752, 0}, {32753, 8}, {32767, 8}, {32768, 8}, {40000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const int H = 700, rb = (c.width + 7) / 8;
        std::vector<uint8_t> a(static_cast<size_t>(rb) * H, 0);
        const auto set = [&](int x, int y) { a[static_cast<size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
        const int x0 = 31000;
        for (int i = 0; i < 4; ++i)
            for (int t = 0; t < 3; ++t) {
                for (int x = x0; x <= x0 + 3 * 500 + 2; ++x) set(x, 100 + i * 150 + t);
                for (int y = 100; y <= 100 + 3 * 150 + 2; ++y) set(x0 + i * 500 + t, y);
            }
        std::vector<uint8_t> b = a;
        Result one;
        ASSERT_EQ(c.result, TableMain1(a.data(), b.data(), c.width, H, c.width, 300, &one.all, 1, nullptr, nullptr, 0,
                                       0, 0, 0, 1, 0));
        expect_no_negative_coordinate(one.all);
        b = a;
        Result two;
        const int rc2 = TableMain2(a.data(), b.data(), c.width, H, c.width, 300, &two.all, 1, nullptr, nullptr, 0, 0,
                                   0, 0, 1, &two.grid, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(c.result, rc2);
        expect_no_negative_coordinate(two.all);
        if (c.result != 0) continue;
        const Lines l = lines_of(one.all);
        ASSERT_EQ(4u, l.vx.size());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(x0 + 500 * i + 1, l.vx[i], 3) << i;
        EXPECT_EQ(l.vx.size(), lines_of(two.all).vx.size());
    }
}

class LinesOnly : public testsupport::RootedTest {};

// The lines-only results (as the second engine asks for them) against the tables on the same
// drawn page: a rule broken by a gap is merged into one line by the pipeline, and the piece
// merged away is not reported a second time.
TEST_F(LinesOnly, ARuleWithAGapGivesAsManyLinesAsTheTables) {
    struct Case {
        const char* what;
        int gapX, gapY, gap;
    } cases[] = {{"no gap", 0, 0, 0},
                 {"12 pixels inside a cell", 220, 280, 12},
                 {"12 pixels in the last cell", 700, 460, 12},
                 {"6 pixels", 220, 280, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formtest::FormCanvas page(1000, 800);
        page.grid(100, 100, {250, 250, 250}, {180, 180, 180}, 3);
        if (c.gap) page.fill(c.gapX, c.gapY, c.gapX + c.gap - 1, c.gapY + 2, formtest::kPaper);
        const int W = page.width(), H = page.height();
        int totals[2][2] = {};
        for (int linesOnly = 0; linesOnly < 2; ++linesOnly) {
            std::vector<uint8_t> a = page.bits1(), b = a;
            Result r;
            ASSERT_EQ(0, TableMain1(a.data(), b.data(), W, H, W, 300, &r.all, 1, nullptr, nullptr, 0, 0, 0, 0, 1,
                                    linesOnly));
            totals[linesOnly][0] = r.all.hlineTotal;
            totals[linesOnly][1] = r.all.vlineTotal;
            const Lines l = lines_of(r.all);
            // Every line reported once: no two at one place.
            for (size_t i = 1; i < l.hy.size(); ++i) EXPECT_GT(l.hy[i] - l.hy[i - 1], 5) << linesOnly << " " << i;
            for (size_t i = 1; i < l.vx.size(); ++i) EXPECT_GT(l.vx[i] - l.vx[i - 1], 5) << linesOnly << " " << i;
        }
        EXPECT_EQ(4, totals[0][0]);
        EXPECT_EQ(4, totals[0][1]);
        EXPECT_EQ(totals[0][0], totals[1][0]);
        EXPECT_EQ(totals[0][1], totals[1][1]);
    }
}

}  // namespace
