// The second engine's entry points on drawn forms: reduction factors, TableMain2 on both
// sources and scales, KeisenMain's two paths, CellMain, the old extraction through a
// scripted and through the real first engine (1-bit, grey and colour pages), and the inputs
// refused before anything is allocated.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "O9iptablecore.h"
#include "extractcell.h"
#include "form_render.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "tablemain2.h"
#include "tablesettings.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

int pack(int x, int y) { return static_cast<int>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

// TableMain2's inputs for a region x1..x2, y1..y2 of a drawn page: the region's 1-bit image
// with its 64-pixel frame and the page as a packed 24-bit bitmap.
struct RegionInput {
    int x1, y1, x2, y2, W, H;
    std::vector<uint8_t> bits, dib;

    RegionInput(const formtest::FormCanvas& page, int x1_, int y1_, int x2_, int y2_, int dpi)
        : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {
        W = 8 * (x2 / 8 - x1 / 8 + 1) + 128;
        H = y2 - y1 + 129;
        const int rb = (W + 7) / 8;
        bits.assign(static_cast<size_t>(rb) * H, 0);
        const std::vector<uint8_t> pageBits = page.bits1();
        const int prb = (page.width() + 7) / 8;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if ((pageBits[static_cast<size_t>(y) * prb + x / 8] >> (7 - x % 8)) & 1) {
                    const int X = 64 + x1 % 8 + (x - x1), Y = 64 + (y - y1);
                    bits[static_cast<size_t>(Y) * rb + X / 8] |= static_cast<uint8_t>(0x80 >> (X % 8));
                }
        dib = page.packed_dib24(dpi);
    }
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(dib.data()); }
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }
    // Page x of the 1-bit page to the region image's pixels.
    int ix(int x) const { return 64 + x1 % 8 + (x - x1); }
    int iy(int y) const { return 64 + (y - y1); }

    int run(HYOUALL* all, GRIDINFO* grid, int dpi, bool colour, int mode = 3) {
        return TableMain2(bits.data(), bits.data(), W, H, W, dpi, all, 1, colour ? header() : nullptr,
                          colour ? dib.data() : nullptr, 0, 0, 0, 0, mode, grid, info(), pack(x1, y1), pack(x2, y2),
                          0, 0);
    }
};

// A 3 x 3 table drawn at 300 dpi: rules at x 100, 300, 500, 700 and y 100, 240, 380, 520.
formtest::FormCanvas three_by_three(int ox = 100, int oy = 100, int w = 900, int h = 700) {
    formtest::FormCanvas c(w, h);
    c.grid(ox, oy, {200, 200, 200}, {140, 140, 140}, 3);
    return c;
}

struct Result {
    HYOUALL all{};
    GRIDINFO grid{};
    ~Result() {
        FreeHYOUALL(all);
        FreeGrid(&grid);
    }
};

TEST(TableEntry, ReductionFactorsFollowTheResolution) {
    const int table[][2] = {{200, 1}, {250, 1}, {251, 2}, {450, 2}, {451, 3}, {600, 3}, {601, 4},
                            {900, 5}, {1050, 6}, {1200, 7}, {1201, 8}, {2400, 8}};
    for (const auto& row : table) EXPECT_EQ(row[1], tablemain2_reduction(row[0])) << row[0];
    const int old[][2] = {{100, 1}, {101, 2}, {300, 2}, {600, 2}, {601, 8}, {1200, 8}};
    for (const auto& row : old) EXPECT_EQ(row[1], tablemain2_old_reduction(row[0])) << row[0];
}

// One drawn 3 x 3 table through TableMain2 in mode 3: 9 cells, 4 + 4 lines numbered densely,
// one frame, all in the region image's pixels; the grid at the working scale.
class TableMain2Form : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(TableMain2Form, AppendsOneTableOfNineCells) {
    const int dpi = std::get<0>(GetParam());
    const bool colour = std::get<1>(GetParam());
    const int k = tablemain2_reduction(dpi);
    RegionInput in(three_by_three(), 70, 70, 730, 560, dpi);
    Result r;
    ASSERT_EQ(0, in.run(&r.all, &r.grid, dpi, colour));
    ASSERT_EQ(1, r.all.tableCount);
    const HYOU& t = r.all.tables[0];
    EXPECT_EQ(9, t.cellCount);
    ASSERT_EQ(4, t.hlineCount);
    ASSERT_EQ(4, t.vlineCount);
    EXPECT_EQ(1, t.frameCount);
    EXPECT_EQ(9, r.all.cellTotal);
    EXPECT_EQ(4, r.all.hlineTotal);
    EXPECT_EQ(4, r.all.vlineTotal);
    const int rulesX[] = {100, 300, 500, 700}, rulesY[] = {100, 240, 380, 520};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(in.iy(rulesY[i]) + 1, t.hlines[i].y1, k + 1) << i;
        EXPECT_NEAR(in.ix(rulesX[i]) + 1, t.vlines[i].x1, k + 1) << i;
        EXPECT_NEAR(in.ix(100), t.hlines[i].x1, 2 * k + 2) << i;
        EXPECT_NEAR(in.ix(702), t.hlines[i].x2, 2 * k + 2) << i;
    }
    for (int i = 0; i < t.cellCount; ++i) {
        const HYOUCELL& c = t.cells[i];
        EXPECT_TRUE(c.leftLine >= 0 && c.leftLine < 4 && c.rightLine == c.leftLine + 1) << i;
        EXPECT_TRUE(c.topLine >= 0 && c.topLine < 4 && c.bottomLine == c.topLine + 1) << i;
        EXPECT_GT(c.x1, t.vlines[c.leftLine].x1);
        EXPECT_LT(c.x2, t.vlines[c.rightLine].x1);
    }
    EXPECT_LE(t.frames[0].x1, t.vlines[0].x1);
    EXPECT_GE(t.frames[0].x2, t.vlines[3].x1);
    ASSERT_EQ(4, r.grid.nrows);
    ASSERT_EQ(4, r.grid.ncols);
    EXPECT_EQ(4, r.grid.nhlines);
    EXPECT_EQ(4, r.grid.nvlines);
    EXPECT_EQ(9, r.grid.ncells);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(in.ix(rulesX[i]) / k, r.grid.cols[i], 3) << i;
        EXPECT_NEAR(in.iy(rulesY[i]) / k, r.grid.rows[i], 3) << i;
    }
    // CellMain on the delivered lines finds the same table.
    Result again;
    ASSERT_EQ(0, CellMain(t.hlines, t.hlineCount, t.vlines, t.vlineCount, &again.all, &again.grid));
    ASSERT_EQ(1, again.all.tableCount);
    EXPECT_EQ(9, again.all.tables[0].cellCount);
    EXPECT_EQ(4, again.grid.nrows);
    EXPECT_EQ(4, again.grid.ncols);
}

INSTANTIATE_TEST_SUITE_P(Scales, TableMain2Form,
                         ::testing::Combine(::testing::Values(200, 300), ::testing::Bool()));

// The deliverable bound by name, as the OCR engine binds it, on the 300 dpi colour form.
class TableLibrary : public testsupport::RootedTest {};

TEST_F(TableLibrary, EntriesByNameFindTheTable) {
    HMODULE module =
        LoadLibraryA(plat::unmap_path(testsupport::program_folder() + "/libO9iptablecore.so").c_str());
    ASSERT_NE(nullptr, module);
    auto table2 = plat::proc_cast<TableMain2Fn>(GetProcAddress(module, "TableMain2"));
    auto keisen = plat::proc_cast<KeisenMainFn>(GetProcAddress(module, "KeisenMain"));
    auto freeKeisen = plat::proc_cast<FreeKeisenFn>(GetProcAddress(module, "FreeKeisen"));
    auto cellMain = plat::proc_cast<CellMainFn>(GetProcAddress(module, "CellMain"));
    auto freeGrid = plat::proc_cast<FreeGridFn>(GetProcAddress(module, "FreeGrid"));
    auto freeAll = plat::proc_cast<FreeHYOUALLFn>(GetProcAddress(module, "FreeHYOUALL"));
    ASSERT_TRUE(table2 && keisen && freeKeisen && cellMain && freeGrid && freeAll);
    RegionInput in(three_by_three(), 70, 70, 730, 560, 300);
    HYOUALL all{};
    GRIDINFO grid{};
    ASSERT_EQ(0, table2(in.bits.data(), in.bits.data(), in.W, in.H, in.W, 300, &all, 1, in.header(), in.dib.data(), 0,
                        0, 0, 0, 3, &grid, in.info(), pack(70, 70), pack(730, 560), 0, 0));
    ASSERT_EQ(1, all.tableCount);
    EXPECT_EQ(9, all.tables[0].cellCount);
    EXPECT_EQ(4, grid.ncols);
    KEISEN *h = nullptr, *v = nullptr;
    int hc = 0, vc = 0;
    ASSERT_EQ(0, keisen(in.bits.data(), in.W, in.H, 300, nullptr, nullptr, 3, nullptr, pack(70, 70), pack(730, 560), 0,
                        0, &h, &hc, &v, &vc));
    EXPECT_EQ(4, hc);
    HYOUALL cells{};
    GRIDINFO cellGrid{};
    ASSERT_EQ(0, cellMain(h, hc, v, vc, &cells, &cellGrid));
    EXPECT_EQ(9, cells.cellTotal);
    freeKeisen(h);
    freeKeisen(v);
    freeAll(cells);
    freeGrid(&cellGrid);
    freeAll(all);
    freeGrid(&grid);
    EXPECT_EQ(nullptr, grid.rows);
    FreeLibrary(module);
}

// Worker threads: the threads library is loaded from the engine's own folder for the call
// and released after it; concurrent calls each keep their own reference.
TEST(TableEntry, ThreadedAndConcurrentCallsAgree) {
    RegionInput in(three_by_three(), 70, 70, 730, 560, 300);
    Result single;
    ASSERT_EQ(0, in.run(&single.all, nullptr, 300, true));
    ASSERT_EQ(0, ocr_pthread_available());
    SetTableEnableThread(4);
    std::vector<HYOUALL> results(4);
    std::vector<int> codes(4, -1);
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            RegionInput mine(three_by_three(), 70, 70, 730, 560, 300);
            for (int round = 0; round < 2 && codes[i] <= 0; ++round) codes[i] = mine.run(&results[i], nullptr, 300, true);
        });
    for (std::thread& t : callers) t.join();
    SetTableEnableThread(0);
    EXPECT_EQ(0, ocr_pthread_available());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, codes[i]) << i;
        ASSERT_EQ(2, results[i].tableCount) << i;
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(single.all.tables[0].hlineCount, results[i].tables[t].hlineCount);
            for (int l = 0; l < single.all.tables[0].hlineCount; ++l)
                EXPECT_EQ(single.all.tables[0].hlines[l].y1, results[i].tables[t].hlines[l].y1);
            EXPECT_EQ(9, results[i].tables[t].cellCount);
        }
        FreeHYOUALL(results[i]);
    }
}

TEST(TableEntry, SecondCallAppendsASecondTableWithoutAGrid) {
    RegionInput in(three_by_three(), 70, 70, 730, 560, 200);
    Result r;
    ASSERT_EQ(0, in.run(&r.all, nullptr, 200, false));
    ASSERT_EQ(0, in.run(&r.all, nullptr, 200, true));
    ASSERT_EQ(2, r.all.tableCount);
    EXPECT_EQ(18, r.all.cellTotal);
    EXPECT_EQ(r.all.tables[0].hlines[2].y1, r.all.tables[1].hlines[2].y1);
}

TEST(TableEntry, OneHorizontalLineAppendsNothing) {
    formtest::FormCanvas c(900, 700);
    c.hrule(100, 700, 300, 3);
    RegionInput in(c, 70, 70, 730, 560, 300);
    Result r;
    EXPECT_EQ(0, in.run(&r.all, &r.grid, 300, true));
    EXPECT_EQ(0, r.all.tableCount);
    EXPECT_EQ(nullptr, r.all.tables);
    EXPECT_EQ(0, r.grid.ncells);
    EXPECT_EQ(nullptr, r.grid.rows);
}

// The enlarged crop clipped at the bitmap's left and top edges: the work image keeps the
// region at its fixed place, so the colour run finds what the 1-bit run finds.
TEST(TableEntry, RegionAtTheBitmapsTopLeftKeepsItsPlace) {
    RegionInput in(three_by_three(6, 5, 700, 600), 0, 0, 650, 480, 300);
    Result mono, colour;
    ASSERT_EQ(0, in.run(&mono.all, nullptr, 300, false));
    ASSERT_EQ(0, in.run(&colour.all, nullptr, 300, true));
    ASSERT_EQ(1, mono.all.tableCount);
    ASSERT_EQ(1, colour.all.tableCount);
    const HYOU &a = mono.all.tables[0], &b = colour.all.tables[0];
    ASSERT_EQ(a.hlineCount, b.hlineCount);
    ASSERT_EQ(a.vlineCount, b.vlineCount);
    EXPECT_EQ(9, b.cellCount);
    for (int i = 0; i < a.hlineCount; ++i) EXPECT_NEAR(a.hlines[i].y1, b.hlines[i].y1, 2) << i;
    for (int i = 0; i < a.vlineCount; ++i) EXPECT_NEAR(a.vlines[i].x1, b.vlines[i].x1, 2) << i;
    EXPECT_NEAR(in.ix(6) + 1, b.vlines[0].x1, 3);
    EXPECT_NEAR(in.iy(5) + 1, b.hlines[0].y1, 3);
}

TEST(TableEntry, BadInputIsRefusedWithTwo) {
    RegionInput in(three_by_three(), 70, 70, 730, 560, 200);
    HYOUALL all{};
    BYTE* b = in.bits.data();
    const BITMAPINFO* dib = in.info();
    const int c1 = pack(70, 70), c2 = pack(730, 560);
    // Null images of the path taken, sizes, the region and its frame, the colour source.
    EXPECT_EQ(2, TableMain2(b, nullptr, in.W, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib,
                            c1, c2, 0, 0));
    EXPECT_EQ(2, TableMain2(nullptr, b, in.W, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 1, nullptr,
                            dib, c1, c2, 0, 0));
    EXPECT_EQ(2, TableMain2(b, b, in.W, in.H, in.W, 200, nullptr, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib, c1,
                            c2, 0, 0));
    // Empty sizes are bad input; sizes whose coordinates do not fit the result get the size
    // error.
    for (int w : {0, -5, 32768, 70000})
        EXPECT_EQ(w > 0 ? 8 : 2, TableMain2(b, b, w, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr,
                                            dib, c1, c2, 0, 0))
            << w;
    EXPECT_EQ(2, TableMain2(b, b, in.W, 0, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib, c1, c2,
                            0, 0));
    EXPECT_EQ(2, TableMain2(b, b, in.W, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib,
                            pack(730, 70), pack(70, 560), 0, 0));
    EXPECT_EQ(2, TableMain2(b, b, in.W, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib,
                            pack(70, 560), pack(730, 70), 0, 0));
    EXPECT_EQ(2, TableMain2(b, b, in.W, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib, c1,
                            pack(738, 560), 0, 0));
    EXPECT_EQ(2, TableMain2(b, b, in.W, in.H, in.W, 200, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 3, nullptr, dib, c1,
                            pack(730, 561), 0, 0));
    EXPECT_EQ(2, TableMain2(b, b, in.W, in.H, in.W, 200, &all, 1, in.header(), in.dib.data(), 0, 0, 0, 0, 3, nullptr,
                            nullptr, c1, c2, 0, 0));
    EXPECT_EQ(0, all.tableCount);
    EXPECT_EQ(nullptr, all.tables);
}

// A palette index past the palette's count reads as white.
TEST(TableImages, PaletteIndexesPastTheCountAreWhite) {
    std::vector<uint8_t> dib(40 + 2 * 4 + 4 * 2, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 4;
    h.biHeight = -2;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biClrUsed = 2;
    memcpy(dib.data(), &h, sizeof h);
    const uint8_t palette[] = {10, 20, 30, 0, 40, 50, 60, 0};
    memcpy(dib.data() + 40, palette, sizeof palette);
    const uint8_t px[] = {0, 1, 2, 255, 1, 0, 7, 0};
    memcpy(dib.data() + 48, px, sizeof px);
    std::vector<uint8_t> out(12 * 2, 0);
    BITMAPINFOHEADER oh{};
    dib_to_rgb24(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data() + 48, &oh, out.data(), 4, 2, 1);
    EXPECT_EQ(24, oh.biBitCount);
    const uint8_t row0[] = {10, 20, 30, 40, 50, 60, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(0, memcmp(row0, out.data(), 12));
    EXPECT_EQ(255, out[12 + 6]);
    EXPECT_EQ(10, out[12 + 3]);
    // The packed form: rows after the declared palette, bottom-up rows turned to page order.
    h.biHeight = 2;
    memcpy(dib.data(), &h, sizeof h);
    std::fill(out.begin(), out.end(), 0);
    crop_dib_to_rgb24(reinterpret_cast<BITMAPINFO*>(dib.data()), HRRECT{0, 0, 3, 1}, 0, 0, &oh, out.data(), 4, 2, 1);
    EXPECT_EQ(40, out[0]);  // page row 0 is the last stored row: 1, 0, 7, 0
    EXPECT_EQ(10, out[3]);
    EXPECT_EQ(255, out[6]);
    EXPECT_EQ(30, out[12 + 2]);
}

// The rectangle the crop reports is exactly what it wrote: over buffers of two fill bytes,
// the bytes of the pixels inside it are the bitmap's, every other byte keeps its fill.
TEST(TableImages, CropReportsThePixelsItWrote) {
    formtest::FormCanvas page(53, 41);
    page.text(3, 3, 4, 9, 5);
    page.noise(40, 5);
    const std::vector<uint8_t> dib = page.packed_dib24(300);
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    const struct {
        HRRECT rect;
        int dstX, dstY, outW, outH, k;
    } cases[] = {
        {{0, 0, 52, 40}, 0, 0, 53, 41, 1},    {{0, 0, 52, 40}, 3, 2, 40, 30, 1},  {{5, 7, 40, 30}, -2, -3, 30, 20, 2},
        {{-6, -4, 60, 50}, 1, 1, 30, 25, 2},  {{10, 10, 12, 11}, 0, 0, 9, 9, 3}, {{0, 0, 52, 40}, 50, 2, 40, 30, 1},
        {{30, 30, 20, 20}, 0, 0, 10, 10, 1},  {{0, 0, 52, 40}, 0, 45, 40, 30, 1},
    };
    for (const auto& c : cases) {
        const size_t stride = (3 * static_cast<size_t>(c.outW) + 3) / 4 * 4;
        std::vector<uint8_t> out[2];
        HRRECT written[2];
        BITMAPINFOHEADER oh{};
        for (int f = 0; f < 2; ++f) {
            out[f].assign(stride * c.outH, f ? 0xA5 : 0x5A);
            crop_dib_to_rgb24(info, c.rect, c.dstX, c.dstY, &oh, out[f].data(), c.outW, c.outH, c.k, &written[f]);
        }
        const HRRECT& w = written[0];
        for (int y = 0; y < c.outH; ++y)
            for (size_t b = 0; b < stride; ++b) {
                const int x = static_cast<int>(b / 3);
                const bool inside = b < 3 * static_cast<size_t>(c.outW) && x >= w.x1 && x <= w.x2 && y >= w.y1 &&
                                    y <= w.y2;
                const size_t i = static_cast<size_t>(y) * stride + b;
                ASSERT_EQ(inside, out[0][i] == out[1][i])
                    << "rect " << c.rect.x1 << "," << c.rect.y1 << " dst " << c.dstX << "," << c.dstY << " at " << x
                    << "," << y;
            }
    }
}

// A crop at reduction 2 of a 24-bit bitmap takes every second pixel from the rectangle's
// first and their grey, for widths around the kernels' steps of eight pixels, at odd and even
// starts, and writes nothing past the row's last pixel.
TEST(TableImages, HalvedCropTakesEverySecondPixelAndItsGrey) {
    uint32_t seed = 11;
    for (const int width : {1, 2, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 49, 50, 97, 100, 131})
        for (const int x1 : {0, 1, 4}) {
            if (x1 >= width) continue;
            const int height = 3, srcStride = (3 * width + 3) / 4 * 4;
            std::vector<uint8_t> dib(40 + static_cast<size_t>(srcStride) * height);
            BITMAPINFOHEADER h{};
            h.biSize = 40;
            h.biWidth = width;
            h.biHeight = -height;
            h.biPlanes = 1;
            h.biBitCount = 24;
            memcpy(dib.data(), &h, sizeof h);
            for (size_t i = 40; i < dib.size(); ++i)
                dib[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
            const int n = (width - x1 + 1) / 2, outW = n + 5, outH = 2;
            const size_t s24 = (3 * static_cast<size_t>(outW) + 3) / 4 * 4, s8 = (static_cast<size_t>(outW) + 3) / 4 * 4;
            std::vector<uint8_t> out(s24 * outH, 0x5A), grey(s8 * outH, 0x5A);
            BITMAPINFOHEADER oh{};
            HRRECT written;
            crop_dib_to_rgb24(reinterpret_cast<BITMAPINFO*>(dib.data()), HRRECT{x1, 0, width - 1, height - 1}, 0, 0, &oh,
                              out.data(), outW, outH, 2, &written, grey.data());
            ASSERT_EQ(n - 1, written.x2);
            for (int y = 0; y < outH; ++y)
                for (int x = 0; x < outW; ++x) {
                    const uint8_t* o = out.data() + y * s24 + 3 * x;
                    const uint8_t g = grey[y * s8 + x];
                    if (x >= n) {
                        ASSERT_TRUE(o[0] == 0x5A && o[1] == 0x5A && o[2] == 0x5A && g == 0x5A) << width << " " << x;
                        continue;
                    }
                    const uint8_t* p = dib.data() + 40 + static_cast<size_t>(2 * y) * srcStride + 3 * (x1 + 2 * x);
                    ASSERT_EQ(0, memcmp(o, p, 3)) << width << " " << x1 << " " << x << "," << y;
                    ASSERT_EQ((306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10, g) << width << " " << x << "," << y;
                }
        }
}

TEST(TableImages, ReducedBitsMatchABlockByBlockCount) {
    // k = 1 and 2 against counting each block's pixels, for widths around byte edges, odd
    // and even sizes, outputs narrower, equal and wider, shorter and taller than the source.
    uint32_t seed = 7;
    for (const int k : {1, 2})
        for (const int width : {5, 8, 13, 16, 64, 71})
            for (const int height : {4, 5})
                for (const int outWidth : {width / k - 3, (width + k - 1) / k, width / k + 9})
                    for (const int outHeight : {1, (height + k - 1) / k, 6}) {
                        if (outWidth < 1) continue;
                        const int rb = (width + 7) / 8, ob = (outWidth + 7) / 8;
                        std::vector<uint8_t> bits(static_cast<size_t>(rb) * height);
                        for (uint8_t& v : bits) v = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
                        auto at = [&](int x, int y) { return (bits[static_cast<size_t>(y) * rb + x / 8] >> (7 - x % 8)) & 1; };
                        std::vector<uint8_t> expected(static_cast<size_t>(ob) * outHeight, 0), out(expected.size(), 0x5A);
                        for (int oy = 0; oy < outHeight; ++oy)
                            for (int ox = 0; ox < outWidth; ++ox) {
                                int black = 0, total = 0;
                                for (int y = oy * k; y < std::min(height, oy * k + k); ++y)
                                    for (int x = ox * k; x < std::min(width, ox * k + k); ++x) black += at(x, y), ++total;
                                if (total > 0 && 2 * black >= total)
                                    expected[static_cast<size_t>(oy) * ob + ox / 8] |= static_cast<uint8_t>(0x80 >> (ox % 8));
                            }
                        reduce_bits(bits.data(), width, height, out.data(), outWidth, outHeight, k);
                        EXPECT_EQ(expected, out) << "k " << k << ": " << width << " x " << height << " to " << outWidth
                                                 << " x " << outHeight;
                    }
}

TEST(TableImages, ReductionsAndGreyConversions) {
    // A 5 x 3 image: columns 0 and 1 black, column 4 black in row 0 only.
    const uint8_t bits[] = {0xC8, 0xC0, 0xC0};
    std::vector<uint8_t> grey(12 * 2, 1);
    BITMAPINFOHEADER h{};
    bits_to_gray24(bits, 5, 3, &h, grey.data(), 3, 2, 2, 1);
    EXPECT_EQ(0, grey[0]);          // block 0,0: all black
    EXPECT_EQ(255, grey[3]);        // block 1,0: all white
    EXPECT_EQ(255 / 2, grey[6]);    // block 2,0 clipped to one column: one of two black
    EXPECT_EQ(0, grey[12]);         // block 0,1 clipped to the last row: black
    EXPECT_EQ(2, h.biHeight);
    EXPECT_EQ(24, h.biBitCount);
    std::vector<uint8_t> red(2, 0xFF);
    reduce_bits(bits, 5, 3, red.data(), 3, 2, 2);
    EXPECT_EQ(0xA0, red[0]);        // half of a clipped block is black enough
    EXPECT_EQ(0x80, red[1]);
    // A block wholly outside the source stays white.
    std::vector<uint8_t> wide(2 * 4, 0);
    reduce_bits(bits, 5, 3, wide.data(), 16, 4, 1);
    EXPECT_EQ(0, wide[6]);
    EXPECT_EQ(0, wide[1]);
    EXPECT_EQ(0xC8, wide[0]);
    BITMAPINFOHEADER g24{};
    g24.biWidth = 1;
    g24.biHeight = 1;
    g24.biBitCount = 24;
    const uint8_t bgr[4] = {30, 20, 10, 0};
    uint8_t g[4] = {0};
    BITMAPINFOHEADER gh{};
    EXPECT_EQ(1, rgb24_to_gray8(&g24, bgr, &gh, g, 1));
    EXPECT_EQ((306 * 10 + 601 * 20 + 117 * 30 + 512) >> 10, g[0]);
    EXPECT_EQ(8, gh.biBitCount);
    g24.biBitCount = 8;
    EXPECT_EQ(0, rgb24_to_gray8(&g24, bgr, &gh, g, 1));
    EXPECT_EQ(0, rgb24_to_gray8(nullptr, bgr, &gh, g, 1));
}

// KeisenMain on the region image alone in mode 3: the lines in the input's own pixels.
TEST(KeisenEntry, NewPathAnswersInInputPixels) {
    RegionInput in(three_by_three(), 70, 70, 730, 560, 300);
    KEISEN *h = nullptr, *v = nullptr;
    int hc = -1, vc = -1;
    ASSERT_EQ(0, KeisenMain(in.bits.data(), in.W, in.H, 300, nullptr, nullptr, 3, nullptr, pack(70, 70),
                            pack(730, 560), 0, 0, &h, &hc, &v, &vc));
    ASSERT_EQ(4, hc);
    ASSERT_EQ(4, vc);
    const int rulesX[] = {100, 300, 500, 700}, rulesY[] = {100, 240, 380, 520};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(in.iy(rulesY[i]) + 1, h[i].y1, 1) << i;
        EXPECT_NEAR(in.ix(rulesX[i]) + 1, v[i].x1, 1) << i;
    }
    FreeKeisen(h);
    FreeKeisen(v);
    FreeKeisen(nullptr);
}

TEST(KeisenEntry, OffModeThreeWithoutAGreyImageIsTwo) {
    RegionInput in(three_by_three(), 70, 70, 730, 560, 300);
    KEISEN *h = reinterpret_cast<KEISEN*>(1), *v = reinterpret_cast<KEISEN*>(1);
    int hc = 5, vc = 5;
    EXPECT_EQ(2, KeisenMain(in.bits.data(), in.W, in.H, 300, nullptr, nullptr, 1, nullptr, pack(70, 70),
                            pack(730, 560), 0, 0, &h, &hc, &v, &vc));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(nullptr, v);
    EXPECT_EQ(0, hc + vc);
    EXPECT_EQ(2, KeisenMain(nullptr, in.W, in.H, 300, nullptr, nullptr, 3, nullptr, pack(70, 70), pack(730, 560), 0,
                            0, &h, &hc, &v, &vc));
    EXPECT_EQ(8, KeisenMain(in.bits.data(), in.W, 40000, 300, nullptr, nullptr, 3, nullptr, pack(70, 70),
                            pack(730, 560), 0, 0, &h, &hc, &v, &vc));
}

// The first engine scripted through the old extraction's seam.
struct Script {
    std::vector<std::vector<KEISEN>> h, v;  // per table
    int rc = 0, calls = 0, lastMode = -1;
} script;

int WINAPI scripted_tablemain1(BYTE*, BYTE*, int, int, int, int, HYOUALL* result, int, BITMAPINFOHEADER*, BYTE*, int,
                               int, int, int, int mode, int linesOnly) {
    ++script.calls;
    script.lastMode = mode;
    EXPECT_EQ(1, linesOnly);
    memset(result, 0, sizeof *result);
    if (script.rc) return script.rc;
    const size_t n = script.h.size();
    if (!n) return 0;
    result->tables = static_cast<HYOU*>(ocr_mem_calloc(n, sizeof(HYOU), OCR_MEM_HERE));
    result->tableCount = static_cast<int>(n);
    for (size_t t = 0; t < n; ++t) {
        HYOU& table = result->tables[t];
        const auto copy = [](const std::vector<KEISEN>& from, KEISEN** to, int32_t* count) {
            *count = static_cast<int32_t>(from.size());
            if (from.empty()) return;
            *to = static_cast<KEISEN*>(ocr_mem_calloc(from.size(), sizeof(KEISEN), OCR_MEM_HERE));
            memcpy(*to, from.data(), from.size() * sizeof(KEISEN));
        };
        copy(script.h[t], &table.hlines, &table.hlineCount);
        copy(script.v[t], &table.vlines, &table.vlineCount);
        result->hlineTotal += table.hlineCount;
        result->vlineTotal += table.vlineCount;
    }
    return 0;
}

class OldPath : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        script = Script{};
        extractoldkeisen_tablemain1 = scripted_tablemain1;
        page_reduction = 2;
    }
    void TearDown() override {
        extractoldkeisen_tablemain1 = TableMain1;
        testsupport::RootedTest::TearDown();
    }
    static KEISEN line(int x1, int y1, int x2, int y2, int kind = 0, float t = 2.0f) {
        return KEISEN{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                      static_cast<int16_t>(y2), kind, t};
    }
    int extract() {
        hc = vc = -1;
        return ExtractOldKeisen(nullptr, nullptr, 100, 100, 100, 200, 1, nullptr, nullptr, 0, 0, 0, 0, 1, &hc, &h, &vc,
                                &v);
    }
    void extractcell_free_lines_for_test() {
        if (h) ocr_mem_free(h, OCR_MEM_HERE);
        if (v) ocr_mem_free(v, OCR_MEM_HERE);
        h = v = nullptr;
    }
    int hc = 0, vc = 0;
    WORKKEISEN *h = nullptr, *v = nullptr;
};

TEST_F(OldPath, NoTableGivesSuccessAndEmptyArrays) {
    EXPECT_EQ(0, extract());
    EXPECT_EQ(1, script.calls);
    EXPECT_EQ(0, hc);
    EXPECT_EQ(0, vc);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(nullptr, v);
    script.rc = 8;
    EXPECT_EQ(8, extract());
}

TEST_F(OldPath, LinesAreConvertedAndNumberedAcrossTables) {
    script.h = {{line(100, 40, 300, 42), line(100, 90, 300, 90, 1, 0.4f)}, {line(10, 10, 50, 10)}, {line(0, 0, 9, 0)}};
    script.v = {{line(100, 40, 100, 90, 8), line(20, 20, 24, 24, 3)}, {line(10, 10, 10, 50, 9, 3.7f)}, {}};
    ASSERT_EQ(0, extract());
    // The third table has no vertical line: it gives nothing.
    ASSERT_EQ(3, hc);
    ASSERT_EQ(3, vc);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, h[i].index);
        EXPECT_EQ(i, v[i].index);
    }
    // Page pixels halved to the working scale (K = 2), the centre line kept.
    EXPECT_EQ(50, h[0].x1);
    EXPECT_EQ(150, h[0].x2);
    EXPECT_EQ(20, h[0].y1);
    EXPECT_EQ(20, h[0].y2);
    EXPECT_EQ(1, h[1].thickness);  // 0.4 becomes 1
    EXPECT_EQ(WORKKEISEN_DOTTED, h[1].kind);
    EXPECT_EQ(2, h[0].thickness);
    // A square line is vertical.
    EXPECT_EQ(11, v[1].x1);
    EXPECT_EQ(11, v[1].x2);
    EXPECT_EQ(10, v[1].y1);
    EXPECT_EQ(12, v[1].y2);
    EXPECT_EQ(WORKKEISEN_OLD5, v[1].kind);
    EXPECT_EQ(WORKKEISEN_OLD6, v[0].kind);
    EXPECT_EQ(WORKKEISEN_OLD7, v[2].kind);
    EXPECT_EQ(3, v[2].thickness);
    extractcell_free_lines_for_test();
}

// KeisenMain off mode 3: the grey image binarized by the binarization engine, the
// scripted first engine's page line at x 100 back at 2 * 50 + 1 = 101 (K = 2 at 300 dpi).
TEST_F(OldPath, KeisenMainScalesTheOldLinesBack) {
    script.h = {{line(100, 40, 300, 40), line(100, 90, 300, 90)}};
    script.v = {{line(100, 40, 100, 90), line(300, 40, 300, 90)}};
    formtest::FormCanvas c(400, 200);
    const std::vector<uint8_t> bits = c.bits1();
    std::vector<uint8_t> dib = c.packed_dib24(300);
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    KEISEN *h2 = nullptr, *v2 = nullptr;
    int hc2 = 0, vc2 = 0;
    ASSERT_EQ(0, KeisenMain(bits.data(), 400, 200, 300, info, dib.data() + 40, 1, nullptr, 0, 0, 0, 0, &h2, &hc2, &v2,
                            &vc2));
    EXPECT_EQ(1, script.calls);
    ASSERT_EQ(2, hc2);
    ASSERT_EQ(2, vc2);
    EXPECT_EQ(101, h2[0].x1);
    EXPECT_EQ(301, h2[0].x2);
    EXPECT_EQ(101, v2[0].x1);
    EXPECT_EQ(41, v2[0].y1);
    FreeKeisen(h2);
    FreeKeisen(v2);
}

// TableMain2 off mode 3 at 300 dpi: the scripted lines come back where the first engine
// put them (page pixels / K * K + K / 2), and the cells between them are built.
TEST_F(OldPath, TableMain2OldPathKeepsThePagePlace) {
    script.h = {{line(100, 100, 500, 100), line(100, 300, 500, 300), line(100, 500, 500, 500)}};
    script.v = {{line(100, 100, 100, 500), line(300, 100, 300, 500), line(500, 100, 500, 500)}};
    std::vector<uint8_t> bits(80 * 600, 0);
    HYOUALL all{};
    GRIDINFO grid{};
    ASSERT_EQ(0, TableMain2(bits.data(), bits.data(), 640, 600, 640, 300, &all, 1, nullptr, nullptr, 0, 0, 0, 0, 1,
                            &grid, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(1, script.calls);
    EXPECT_EQ(1, script.lastMode);
    EXPECT_EQ(2, page_reduction);
    ASSERT_EQ(1, all.tableCount);
    EXPECT_EQ(4, all.tables[0].cellCount);
    ASSERT_EQ(3, all.tables[0].hlineCount);
    EXPECT_EQ(301, all.tables[0].hlines[1].y1);
    EXPECT_EQ(101, all.tables[0].vlines[0].x1);
    EXPECT_EQ(3, grid.ncols);
    EXPECT_EQ(150, grid.cols[1]);
    FreeHYOUALL(all);
    FreeGrid(&grid);
}

// The old extraction through the real first engine: a drawn grid of 3 rows by 4 columns from
// (dpi / 2, dpi / 2), cells of 1 x 0.5 inch, rules dpi / 100 thick. K is 2 from 101 to 600 dpi
// and 8 above.
struct DrawnGrid {
    int dpi, thick, x0, y0, cw, ch;
    formtest::FormCanvas canvas;
    explicit DrawnGrid(int d) : dpi(d), thick(d / 100), x0(d / 2), y0(d / 2), cw(d), ch(d / 2), canvas(d * 6, d * 4) {
        canvas.grid(x0, y0, {cw, cw, cw, cw}, {ch, ch, ch}, thick);
    }
    // The middle of rule i in page pixels.
    int ruleY(int i) const { return y0 + i * ch + (thick - 1) / 2; }
    int ruleX(int i) const { return x0 + i * cw + (thick - 1) / 2; }
    int right() const { return x0 + 4 * cw + thick - 1; }
    int bottom() const { return y0 + 3 * ch + thick - 1; }
};

// Lines of a result in page pixels: on the drawn rules to within the rule's half thickness and
// one working pixel (K), their ends at the table's edges.
void expect_lines_on_the_rules(const DrawnGrid& g, int k, const KEISEN* h, int hc, const KEISEN* v, int vc) {
    const int across = g.thick / 2 + k, along = g.thick + 2 * k + 2;
    ASSERT_EQ(4, hc);
    ASSERT_EQ(5, vc);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(g.ruleY(i), h[i].y1, across) << i;
        EXPECT_EQ(h[i].y1, h[i].y2) << i;
        EXPECT_NEAR(g.x0, h[i].x1, along) << i;
        EXPECT_NEAR(g.right(), h[i].x2, along) << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(g.ruleX(i), v[i].x1, across) << i;
        EXPECT_EQ(v[i].x1, v[i].x2) << i;
        EXPECT_NEAR(g.y0, v[i].y1, along) << i;
        EXPECT_NEAR(g.bottom(), v[i].y2, along) << i;
    }
}

class OldPathRealEngine : public ::testing::TestWithParam<int> {};

// TableMain2 off mode 3 on the 1-bit page: the first engine's lines, at the working scale and
// back, give the 12 cells in page pixels and a 4 x 5 grid at the working scale.
TEST_P(OldPathRealEngine, TableMain2FindsTheDrawnTableInPagePixels) {
    const int dpi = GetParam(), k = tablemain2_old_reduction(dpi);
    const DrawnGrid g(dpi);
    std::vector<uint8_t> a = g.canvas.bits1(), b = a;
    const int W = g.canvas.width(), H = g.canvas.height();
    Result r;
    ASSERT_EQ(0, TableMain2(a.data(), b.data(), W, H, W, dpi, &r.all, 1, nullptr, nullptr, 0, 0, 0, 0, 1, &r.grid,
                            nullptr, 0, 0, 0, 0));
    ASSERT_EQ(1, r.all.tableCount);
    const HYOU& t = r.all.tables[0];
    EXPECT_EQ(k, page_reduction);
    expect_lines_on_the_rules(g, k, t.hlines, t.hlineCount, t.vlines, t.vlineCount);
    if (HasFatalFailure()) return;
    ASSERT_EQ(12, t.cellCount);
    EXPECT_EQ(12, r.all.cellTotal);
    EXPECT_EQ(4, r.all.hlineTotal);
    EXPECT_EQ(5, r.all.vlineTotal);
    EXPECT_EQ(1, t.frameCount);
    // Each box between neighbouring lines holds exactly one cell, which fills most of it.
    int seen[3][4] = {};
    for (int i = 0; i < 12; ++i) {
        const HYOUCELL& c = t.cells[i];
        const int row = c.topLine, col = c.leftLine;
        ASSERT_TRUE(row >= 0 && row < 3 && c.bottomLine == row + 1) << i;
        ASSERT_TRUE(col >= 0 && col < 4 && c.rightLine == col + 1) << i;
        ++seen[row][col];
        EXPECT_GT(c.x1, t.vlines[col].x1) << i;
        EXPECT_LT(c.x2, t.vlines[col + 1].x1) << i;
        EXPECT_GT(c.y1, t.hlines[row].y1) << i;
        EXPECT_LT(c.y2, t.hlines[row + 1].y1) << i;
        EXPECT_GT(c.x2 - c.x1, g.cw * 8 / 10) << i;
        EXPECT_GT(c.y2 - c.y1, g.ch * 7 / 10) << i;
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(1, seen[i / 4][i % 4]) << i;
    EXPECT_LE(t.frames[0].x1, t.vlines[0].x1);
    EXPECT_GE(t.frames[0].x2, t.vlines[4].x1);
    EXPECT_LE(t.frames[0].y1, t.hlines[0].y1);
    EXPECT_GE(t.frames[0].y2, t.hlines[3].y1);
    ASSERT_EQ(4, r.grid.nrows);
    ASSERT_EQ(5, r.grid.ncols);
    EXPECT_EQ(12, r.grid.ncells);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.ruleY(i) / k, r.grid.rows[i], g.thick / 2 / k + 1) << i;
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(g.ruleX(i) / k, r.grid.cols[i], g.thick / 2 / k + 1) << i;
    // CellMain on the delivered lines finds the same table.
    Result again;
    ASSERT_EQ(0, CellMain(t.hlines, t.hlineCount, t.vlines, t.vlineCount, &again.all, &again.grid));
    ASSERT_EQ(1, again.all.tableCount);
    EXPECT_EQ(12, again.all.tables[0].cellCount);
}

// The old extraction itself on the 1-bit page: every line of the first engine's table becomes
// a work line at the working scale (page pixels / K), its middle kept across the line.
TEST_P(OldPathRealEngine, ExtractionTakesTheFirstEnginesLinesToTheWorkingScale) {
    const int dpi = GetParam(), k = tablemain2_old_reduction(dpi);
    const DrawnGrid g(dpi);
    const int W = g.canvas.width(), H = g.canvas.height();
    std::vector<uint8_t> a = g.canvas.bits1(), b = a;
    Result direct;
    ASSERT_EQ(0, TableMain1(a.data(), b.data(), W, H, W, dpi, &direct.all, 1, nullptr, nullptr, 0, 0, 0, 0, 1, 1));
    ASSERT_EQ(1, direct.all.tableCount);
    const HYOU& t = direct.all.tables[0];
    expect_lines_on_the_rules(g, 1, t.hlines, t.hlineCount, t.vlines, t.vlineCount);
    if (HasFatalFailure()) return;

    a = g.canvas.bits1();
    b = a;
    page_reduction = k;
    int hc = -1, vc = -1;
    WORKKEISEN *h = nullptr, *v = nullptr;
    ASSERT_EQ(0, ExtractOldKeisen(a.data(), b.data(), W, H, W, dpi, 1, nullptr, nullptr, 0, 0, 0, 0, 1, &hc, &h, &vc,
                                  &v));
    ASSERT_EQ(t.hlineCount, hc);
    ASSERT_EQ(t.vlineCount, vc);
    for (int i = 0; i < hc; ++i) {
        const KEISEN& p = t.hlines[i];
        EXPECT_EQ(i, h[i].index);
        EXPECT_EQ(h[i].y1, h[i].y2) << i;
        EXPECT_NEAR((p.y1 + p.y2) / 2.0 / k, h[i].y1, 1) << i;
        EXPECT_NEAR(p.x1 / k, h[i].x1, 1) << i;
        EXPECT_NEAR(p.x2 / k, h[i].x2, 1) << i;
        EXPECT_GE(h[i].thickness, 1) << i;
    }
    for (int i = 0; i < vc; ++i) {
        const KEISEN& p = t.vlines[i];
        EXPECT_EQ(i, v[i].index);
        EXPECT_EQ(v[i].x1, v[i].x2) << i;
        EXPECT_NEAR((p.x1 + p.x2) / 2.0 / k, v[i].x1, 1) << i;
        EXPECT_NEAR(p.y1 / k, v[i].y1, 1) << i;
        EXPECT_NEAR(p.y2 / k, v[i].y2, 1) << i;
    }
    extractcell_free_lines(h, v);
}

// The drawn 3 x 3 table (rules 3 pixels thick from x 100, y 100) off mode 3 through the real
// first engine, with either labeller: the lines through the rules' middles in page pixels at
// K = 1 (100 dpi) and K = 2 (300 dpi), the grid at the working scale.
class OldPathThreeByThree : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(OldPathThreeByThree, LinesKeepTheirPagePlace) {
    const int dpi = std::get<0>(GetParam()), mode = std::get<1>(GetParam());
    const int k = tablemain2_old_reduction(dpi);
    const formtest::FormCanvas c = three_by_three();
    std::vector<uint8_t> a = c.bits1(), b = a;
    Result r;
    ASSERT_EQ(0, TableMain2(a.data(), b.data(), c.width(), c.height(), c.width(), dpi, &r.all, 1, nullptr, nullptr, 0,
                            0, 0, 0, mode, &r.grid, nullptr, 0, 0, 0, 0));
    ASSERT_EQ(1, r.all.tableCount);
    const HYOU& t = r.all.tables[0];
    EXPECT_EQ(9, t.cellCount);
    EXPECT_EQ(1, t.frameCount);
    ASSERT_EQ(4, t.hlineCount);
    ASSERT_EQ(4, t.vlineCount);
    ASSERT_EQ(4, r.grid.nrows);
    ASSERT_EQ(4, r.grid.ncols);
    const int rulesX[] = {101, 301, 501, 701}, rulesY[] = {101, 241, 381, 521};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rulesY[i], t.hlines[i].y1) << i;
        EXPECT_EQ(rulesY[i], t.hlines[i].y2) << i;
        EXPECT_EQ(101, t.hlines[i].x1) << i;
        EXPECT_EQ(701, t.hlines[i].x2) << i;
        EXPECT_EQ(rulesX[i], t.vlines[i].x1) << i;
        EXPECT_EQ(101, t.vlines[i].y1) << i;
        EXPECT_EQ(521, t.vlines[i].y2) << i;
        EXPECT_EQ(rulesY[i] / k, r.grid.rows[i]) << i;
        EXPECT_EQ(rulesX[i] / k, r.grid.cols[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndLabellers, OldPathThreeByThree,
                         ::testing::Combine(::testing::Values(100, 300), ::testing::Values(1, 2)));

INSTANTIATE_TEST_SUITE_P(Resolutions, OldPathRealEngine, ::testing::Values(200, 300, 600, 1200));

// The old extraction on grey and colour pages through the real first engine, whose grey input
// goes to its white-background colour pipeline. The page is a real bitmap of either row
// order: bottom row first under a positive height, top row first under a negative one. A
// 3 x 4 grid from (dpi / 2, dpi / 2), rules dpi / 75 thick, in `ink` on `paper`.
struct ColourPage {
    int dpi, bitCount, thick, x0, y0, cw, ch;
    formtest::FormCanvas canvas;
    std::vector<uint8_t> dib;
    ColourPage(int d, int bits, uint32_t ink, uint32_t paper, bool bottomUp = true)
        : dpi(d), bitCount(bits), thick(d / 75), x0(d / 2), y0(d / 2), cw(d), ch(d / 2), canvas(d * 6, d * 4, paper) {
        canvas.grid(x0, y0, {cw, cw, cw, cw}, {ch, ch, ch}, thick, ink);
        BITMAPINFOHEADER h = canvas.header(bits);
        if (!bottomUp) h.biHeight = -h.biHeight;
        int stride = 0;
        const std::vector<uint8_t> rows = bits == 8 ? canvas.grey8(&stride) : canvas.bgr24(&stride);
        const size_t palette = bits == 8 ? 1024 : 0;
        if (bits == 8) h.biClrUsed = 256;
        dib.resize(sizeof h + palette + rows.size());
        memcpy(dib.data(), &h, sizeof h);
        for (size_t i = 0; i < palette / 4; ++i) memset(dib.data() + sizeof h + 4 * i, static_cast<int>(i), 3);
        const int H = canvas.height();
        for (int y = 0; y < H; ++y)
            memcpy(dib.data() + sizeof h + palette + static_cast<size_t>(bottomUp ? H - 1 - y : y) * stride,
                   rows.data() + static_cast<size_t>(y) * stride, stride);
    }
    int width() const { return canvas.width(); }
    int height() const { return canvas.height(); }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(dib.data()); }
    BYTE* pixels() { return dib.data() + sizeof(BITMAPINFOHEADER) + (bitCount == 8 ? 1024 : 0); }
    int ruleY(int i) const { return y0 + i * ch + (thick - 1) / 2; }
    int ruleX(int i) const { return x0 + i * cw + (thick - 1) / 2; }
    int right() const { return x0 + 4 * cw + thick - 1; }
    int bottom() const { return y0 + 3 * ch + thick - 1; }
};

std::vector<KEISEN> by_place(const KEISEN* lines, int count, bool horizontal) {
    std::vector<KEISEN> out(lines, lines + count);
    std::sort(out.begin(), out.end(), [horizontal](const KEISEN& a, const KEISEN& b) {
        return horizontal ? a.y1 < b.y1 : a.x1 < b.x1;
    });
    return out;
}

// Lines in page pixels on the drawn rules: across within half a rule, the colour pipeline's
// own slack and K; along, their ends at the table's edges.
void expect_on_the_colour_rules(const ColourPage& g, int k, const std::vector<KEISEN>& h,
                                const std::vector<KEISEN>& v) {
    const int across = g.thick / 2 + g.dpi / 30 + k, along = g.thick + g.dpi / 30 + 2 * k + 2;
    ASSERT_EQ(4u, h.size());
    ASSERT_EQ(5u, v.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(g.ruleY(i), (h[i].y1 + h[i].y2) / 2, across) << i;
        EXPECT_NEAR(g.x0, h[i].x1, along) << i;
        EXPECT_NEAR(g.right(), h[i].x2, along) << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(g.ruleX(i), (v[i].x1 + v[i].x2) / 2, across) << i;
        EXPECT_NEAR(g.y0, v[i].y1, along) << i;
        EXPECT_NEAR(g.bottom(), v[i].y2, along) << i;
    }
}

struct ColourCase {
    int dpi, bits;
    uint32_t ink, paper;
    bool bottomUp = true;
};

class OldPathColour : public ::testing::TestWithParam<ColourCase> {};

// KeisenMain in mode 1 on the page: the first engine's own lines (asked for as the old
// extraction asks, lines only), through the working scale and back, within K in page pixels.
TEST_P(OldPathColour, KeisenMainGivesTheFirstEnginesLinesInPagePixels) {
    const ColourCase p = GetParam();
    ColourPage g(p.dpi, p.bits, p.ink, p.paper, p.bottomUp);
    const int k = tablemain2_old_reduction(p.dpi), W = g.width(), H = g.height();
    Result direct;
    ASSERT_EQ(0, TableMain1(nullptr, nullptr, W, H, W, p.dpi, &direct.all, 1, &g.info()->bmiHeader, g.pixels(), 0, W,
                            H, p.dpi, 1, 1));
    ASSERT_EQ(1, direct.all.tableCount);
    const HYOU& t = direct.all.tables[0];
    const std::vector<KEISEN> th = by_place(t.hlines, t.hlineCount, true), tv = by_place(t.vlines, t.vlineCount, false);
    expect_on_the_colour_rules(g, 1, th, tv);
    if (HasFatalFailure()) return;

    const std::vector<uint8_t> bits = g.canvas.bits1();
    KEISEN *h = nullptr, *v = nullptr;
    int hc = -1, vc = -1;
    ASSERT_EQ(0, KeisenMain(bits.data(), W, H, p.dpi, g.info(), g.pixels(), 1, nullptr, 0, 0, 0, 0, &h, &hc, &v, &vc));
    EXPECT_EQ(k, page_reduction);
    const std::vector<KEISEN> kh = by_place(h, hc, true), kv = by_place(v, vc, false);
    FreeKeisen(h);
    FreeKeisen(v);
    ASSERT_EQ(th.size(), kh.size());
    ASSERT_EQ(tv.size(), kv.size());
    for (size_t i = 0; i < kh.size(); ++i) {
        EXPECT_EQ(kh[i].y1, kh[i].y2) << i;
        EXPECT_NEAR((th[i].y1 + th[i].y2) / 2, kh[i].y1, k) << i;
        EXPECT_NEAR(th[i].x1, kh[i].x1, k) << i;
        EXPECT_NEAR(th[i].x2, kh[i].x2, k) << i;
    }
    for (size_t i = 0; i < kv.size(); ++i) {
        EXPECT_EQ(kv[i].x1, kv[i].x2) << i;
        EXPECT_NEAR((tv[i].x1 + tv[i].x2) / 2, kv[i].x1, k) << i;
        EXPECT_NEAR(tv[i].y1, kv[i].y1, k) << i;
        EXPECT_NEAR(tv[i].y2, kv[i].y2, k) << i;
    }
    expect_on_the_colour_rules(g, k, kh, kv);
}

// TableMain2 in mode 1 with only the page: the 12 cells between the lines in page pixels and a
// 4 x 5 grid at the working scale.
TEST_P(OldPathColour, TableMain2FindsTheDrawnTableInPagePixels) {
    const ColourCase p = GetParam();
    ColourPage g(p.dpi, p.bits, p.ink, p.paper, p.bottomUp);
    const int k = tablemain2_old_reduction(p.dpi), W = g.width(), H = g.height();
    Result r;
    ASSERT_EQ(0, TableMain2(nullptr, nullptr, W, H, W, p.dpi, &r.all, 1, &g.info()->bmiHeader, g.pixels(), 0, 0, 0, 0,
                            1, &r.grid, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(k, page_reduction);
    ASSERT_EQ(1, r.all.tableCount);
    const HYOU& t = r.all.tables[0];
    // The lines keep the first engine's record order (the bottom rule may come first), so the
    // cells' line references are checked through each line's place.
    expect_on_the_colour_rules(g, k, by_place(t.hlines, t.hlineCount, true), by_place(t.vlines, t.vlineCount, false));
    if (HasFatalFailure()) return;
    ASSERT_EQ(12, t.cellCount);
    EXPECT_EQ(12, r.all.cellTotal);
    EXPECT_EQ(4, r.all.hlineTotal);
    EXPECT_EQ(5, r.all.vlineTotal);
    EXPECT_EQ(1, t.frameCount);
    const auto rank = [](const KEISEN* lines, int count, int index, bool horizontal) {
        int r = 0;
        for (int i = 0; i < count; ++i)
            if (horizontal ? lines[i].y1 < lines[index].y1 : lines[i].x1 < lines[index].x1) ++r;
        return r;
    };
    int seen[3][4] = {};
    for (int i = 0; i < 12; ++i) {
        const HYOUCELL& c = t.cells[i];
        ASSERT_TRUE(c.topLine >= 0 && c.topLine < 4 && c.bottomLine >= 0 && c.bottomLine < 4) << i;
        ASSERT_TRUE(c.leftLine >= 0 && c.leftLine < 5 && c.rightLine >= 0 && c.rightLine < 5) << i;
        const int row = rank(t.hlines, 4, c.topLine, true), col = rank(t.vlines, 5, c.leftLine, false);
        ASSERT_TRUE(row < 3 && rank(t.hlines, 4, c.bottomLine, true) == row + 1) << i;
        ASSERT_TRUE(col < 4 && rank(t.vlines, 5, c.rightLine, false) == col + 1) << i;
        ++seen[row][col];
        EXPECT_GT(c.x1, t.vlines[c.leftLine].x1) << i;
        EXPECT_LT(c.x2, t.vlines[c.rightLine].x1) << i;
        EXPECT_GT(c.y1, t.hlines[c.topLine].y1) << i;
        EXPECT_LT(c.y2, t.hlines[c.bottomLine].y1) << i;
        EXPECT_GT(c.x2 - c.x1, g.cw * 8 / 10) << i;
        EXPECT_GT(c.y2 - c.y1, g.ch * 7 / 10) << i;
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(1, seen[i / 4][i % 4]) << i;
    EXPECT_LE(t.frames[0].x1, g.x0 + k);
    EXPECT_GE(t.frames[0].x2, g.right() - g.thick - k);
    ASSERT_EQ(4, r.grid.nrows);
    ASSERT_EQ(5, r.grid.ncols);
    const int slack = (g.thick / 2 + g.dpi / 30) / k + 1;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.ruleY(i) / k, r.grid.rows[i], slack) << i;
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(g.ruleX(i) / k, r.grid.cols[i], slack) << i;
    // CellMain on the delivered lines, in their record order, finds the same table.
    Result again;
    ASSERT_EQ(0, CellMain(t.hlines, t.hlineCount, t.vlines, t.vlineCount, &again.all, &again.grid));
    ASSERT_EQ(1, again.all.tableCount);
    EXPECT_EQ(12, again.all.tables[0].cellCount);
}

INSTANTIATE_TEST_SUITE_P(GreyAndColourPages, OldPathColour,
                         ::testing::Values(ColourCase{300, 24, 0xAAAAAA, 0xF5F5F5}, ColourCase{300, 24, 0x6090D0, 0xFFFFFF},
                                           ColourCase{300, 8, 0x969696, 0xF0F0F0}, ColourCase{200, 24, 0xAAAAAA, 0xF5F5F5},
                                           ColourCase{600, 8, 0x969696, 0xF0F0F0},
                                           ColourCase{300, 24, 0xAAAAAA, 0xF5F5F5, false},
                                           ColourCase{300, 8, 0x969696, 0xF0F0F0, false}));

// CellMain on the lines of the 3 x 3 table as KEISEN arrays.
TEST(CellEntry, LinesOfTheTableGiveNineCells) {
    std::vector<KEISEN> h, v;
    for (int i = 0; i < 4; ++i) {
        h.push_back(KEISEN{100, static_cast<int16_t>(100 + 140 * i), 700, static_cast<int16_t>(100 + 140 * i), 0, 3});
        v.push_back(KEISEN{static_cast<int16_t>(100 + 200 * i), 100, static_cast<int16_t>(100 + 200 * i), 520, 0, 3});
    }
    Result r;
    ASSERT_EQ(0, CellMain(h.data(), 4, v.data(), 4, &r.all, &r.grid));
    ASSERT_EQ(1, r.all.tableCount);
    EXPECT_EQ(9, r.all.tables[0].cellCount);
    EXPECT_EQ(4, r.all.tables[0].hlineCount);
    EXPECT_EQ(4, r.grid.nrows);
    EXPECT_EQ(4, r.grid.ncols);
    EXPECT_EQ(240, r.all.tables[0].hlines[1].y1);  // K = 1: as given
    EXPECT_EQ(2, CellMain(h.data(), 4, v.data(), 4, nullptr, &r.grid));
}

TEST(CellEntry, OneLineEachWayLeavesTheGridAsItWas) {
    KEISEN h{100, 100, 700, 100, 0, 3}, v{100, 100, 100, 500, 0, 3};
    HYOUALL all{};
    GRIDINFO grid{};
    grid.nrows = 7;  // a marker: nothing may touch it
    EXPECT_EQ(0, CellMain(&h, 1, &v, 1, &all, &grid));
    EXPECT_EQ(7, grid.nrows);
    EXPECT_EQ(nullptr, grid.rows);
    EXPECT_EQ(0, all.tableCount);
}

}  // namespace
