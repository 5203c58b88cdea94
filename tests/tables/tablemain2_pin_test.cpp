// TableMain2's whole result (tables with their cells, items, lines and frames, and the grid)
// on varied drawn pages, reduced to one hash per page and pinned: the work-image layout of
// the extraction may change, what it finds may not, nor may it read memory it did not write.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdint.h>

#include <ostream>
#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"

namespace {

struct Hash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void word(int64_t v) { bytes(&v, sizeof v); }
};

uint64_t result_hash(int rc, const HYOUALL& all, const GRIDINFO& g) {
    Hash s;
    s.word(rc);
    s.word(all.tableCount);
    s.word(all.cellTotal);
    s.word(all.hlineTotal);
    s.word(all.vlineTotal);
    s.word(all.frameTotal);
    s.word(all.itemTotal);
    for (int t = 0; t < all.tableCount; ++t) {
        const HYOU& y = all.tables[t];
        s.word(y.cellCount);
        for (int i = 0; i < y.cellCount; ++i) {
            const HYOUCELL& c = y.cells[i];
            for (int64_t v : {int64_t{c.x1}, int64_t{c.y1}, int64_t{c.x2}, int64_t{c.y2}, int64_t{c.row},
                              int64_t{c.number}, int64_t{c.itemCount}, int64_t{c.kind}, int64_t{c.leftLine},
                              int64_t{c.topLine}, int64_t{c.rightLine}, int64_t{c.bottomLine}})
                s.word(v);
            if (c.items) s.bytes(c.items, sizeof(HYOUITEM) * static_cast<size_t>(c.itemCount));
        }
        s.word(y.hlineCount);
        if (y.hlines) s.bytes(y.hlines, sizeof(KEISEN) * static_cast<size_t>(y.hlineCount));
        s.word(y.vlineCount);
        if (y.vlines) s.bytes(y.vlines, sizeof(KEISEN) * static_cast<size_t>(y.vlineCount));
        s.word(y.frameCount);
        if (y.frames) s.bytes(y.frames, sizeof(HYOUFRAME) * static_cast<size_t>(y.frameCount));
    }
    const auto ints = [&s](int n, const int32_t* p) {
        s.word(n);
        if (p) s.bytes(p, sizeof(int32_t) * static_cast<size_t>(n));
    };
    ints(g.nrows, g.rows);
    ints(g.ncols, g.cols);
    s.word(g.nhlines);
    if (g.hlines) s.bytes(g.hlines, sizeof(GRIDLINE) * static_cast<size_t>(g.nhlines));
    s.word(g.nvlines);
    if (g.vlines) s.bytes(g.vlines, sizeof(GRIDLINE) * static_cast<size_t>(g.nvlines));
    s.word(g.nblocks);
    if (g.blocks) s.bytes(g.blocks, sizeof(GRIDBLOCK) * static_cast<size_t>(g.nblocks));
    s.word(g.ncells);
    for (int i = 0; i < g.ncells; ++i) {
        const GRIDCELL& c = g.cells[i];
        for (int64_t v : {int64_t{c.column}, int64_t{c.row}, int64_t{c.columnSpan}, int64_t{c.rowSpan},
                          int64_t{c.leftLine}, int64_t{c.topLine}, int64_t{c.rightLine}, int64_t{c.bottomLine},
                          int64_t{c.level}, int64_t{c.firstLevel}, int64_t{c.parent}, int64_t{c.table},
                          int64_t{c.block}, int64_t{c.hasChildren}, int64_t{c.order}, int64_t{c.mark}})
            s.word(v);
        ints(2 * c.vertexCount, reinterpret_cast<const int32_t*>(c.vertices));
        ints(2 * c.unitCount, reinterpret_cast<const int32_t*>(c.units));
        ints(4 * c.runCount, reinterpret_cast<const int32_t*>(c.runs));
    }
    return s.h;
}

int pack(int x, int y) { return static_cast<int>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

struct PinCase {
    const char* name;
    int dpi;
    int kind;  // 0 the standard A4 form, 1 a seeded grid with dotted and dashed rules
    uint32_t seed;
    int noise;
    bool colour;
    uint64_t hash;
};

formtest::FormCanvas draw(const PinCase& c) {
    if (c.kind == 0) {
        formtest::FormCanvas page = formtest::a4_form(c.dpi);
        if (c.noise) page.noise(c.noise, c.seed);
        return page;
    }
    const int w = c.dpi * 827 / 100, h = c.dpi * 1169 / 100;
    formtest::FormCanvas page(w, h);
    draw_layout(page, formtest::seeded_grid(c.seed, w, h, 3 + c.seed % 5, 5 + c.seed % 7, 1 + c.seed % 4));
    page.dashed_hrule(w / 10, w - w / 10, h / 2 + 7, 2, 2, 3);
    page.dashed_vrule(w / 3 + 5, h / 8, h - h / 8, 1 + c.seed % 2, 6, 4);
    for (int i = 0; i < 6; ++i) page.text(w / 8 + i * w / 9, h / 6 + i * h / 9, 10, c.dpi / 12, c.seed * 7 + i);
    page.blob(w / 2, h / 3, c.dpi / 10, c.dpi / 14);
    page.specks(0, 0, w - 1, h - 1, 300, c.seed);
    if (c.noise) page.noise(c.noise, c.seed + 1);
    return page;
}

void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class TableMain2Pin : public ::testing::TestWithParam<PinCase> {};

TEST_P(TableMain2Pin, ResultHashIsPinned) {
    const PinCase& c = GetParam();
    const formtest::FormCanvas page = draw(c);
    const int pw = page.width(), ph = page.height();
    // The whole page as the region, with the 64-pixel frame the OCR engine cuts around it.
    const int W = 8 * ((pw - 1) / 8 + 1) + 128, H = ph + 128, rb = (W + 7) / 8, prb = (pw + 7) / 8;
    const std::vector<uint8_t> pb = page.bits1();
    std::vector<uint8_t> bits(static_cast<size_t>(rb) * H, 0);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            if ((pb[static_cast<size_t>(y) * prb + x / 8] >> (7 - x % 8)) & 1)
                bits[static_cast<size_t>(y + 64) * rb + (x + 64) / 8] |= static_cast<uint8_t>(0x80 >> ((x + 64) % 8));
    std::vector<uint8_t> dib = page.packed_dib24(c.dpi);
    HYOUALL all{};
    GRIDINFO grid{};
    // Fresh blocks come filled with a non-zero byte: a work block that is not cleared must be
    // written whole before it is read.
    mallopt(M_PERTURB, 0x5A);
    const int rc = TableMain2(bits.data(), bits.data(), W, H, W, c.dpi, &all, 1,
                              c.colour ? reinterpret_cast<BITMAPINFOHEADER*>(dib.data()) : nullptr,
                              c.colour ? dib.data() : nullptr, 0, 0, 0, 0, 3, &grid,
                              reinterpret_cast<const BITMAPINFO*>(dib.data()), pack(0, 0), pack(pw - 1, ph - 1), 0, 0);
    mallopt(M_PERTURB, 0);
    const uint64_t h = result_hash(rc, all, grid);
    EXPECT_EQ(0, rc);
    EXPECT_GT(all.cellTotal, 0);
    EXPECT_EQ(c.hash, h) << c.name << ": 0x" << std::hex << h;
    FreeHYOUALL(all);
    FreeGrid(&grid);
}

const PinCase kPins[] = {
    {"A4Form300Noise4Colour", 300, 0, 37, 4, true, 0x31361e814d3440f6ull},
    {"A4Form300Bits", 300, 0, 0, 0, false, 0x317b253f3f3c311aull},
    {"A4Form200Clean", 200, 0, 0, 0, true, 0xae25811586d9b462ull},
    {"A4Form200Noise14", 200, 0, 9, 14, true, 0xdc0601744fae7ffull},
    {"Grid1At200", 200, 1, 1, 6, true, 0x382b3b522194c4a5ull},
    {"Grid2At200Bits", 200, 1, 2, 0, false, 0xf67c860a5a9fa5a4ull},
    {"Grid3At300", 300, 1, 3, 10, true, 0x7bc114f06105702ull},
    {"Grid5At150", 150, 1, 5, 4, true, 0x8eecc75c0665bb36ull},
    {"Grid6At300Bits", 300, 1, 6, 6, false, 0xf406b050cd2bf70bull},
    {"Grid7At200", 200, 1, 7, 0, true, 0x9691fdbed0ce40d7ull},
};

INSTANTIATE_TEST_SUITE_P(Pages, TableMain2Pin, ::testing::ValuesIn(kPins),
                         [](const ::testing::TestParamInfo<PinCase>& i) { return std::string(i.param.name); });

}  // namespace
