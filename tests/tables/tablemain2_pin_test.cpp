// TableMain2's whole result (tables with their cells, items, lines and frames, and the grid)
// on varied drawn pages, reduced to one hash per page and pinned: the work-image layout of
// the extraction may change, what it finds may not, nor may it read memory it did not write.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdint.h>

#include <ostream>
#include <vector>

#include "O9iptablecore.h"
#include "pin_pages.h"

namespace {

using pinpages::Hash;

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

struct PinCase {
    int page;  // in pinpages::kPages
    uint64_t hash;
};

void PrintTo(const PinCase& c, std::ostream* os) { *os << pinpages::kPages[c.page].name; }

class TableMain2Pin : public ::testing::TestWithParam<PinCase> {};

TEST_P(TableMain2Pin, ResultHashIsPinned) {
    const pinpages::PinPage& c = pinpages::kPages[GetParam().page];
    const pinpages::FramedPage page(c);
    HYOUALL all{};
    GRIDINFO grid{};
    // Fresh blocks come filled with a non-zero byte: a work block that is not cleared must be
    // written whole before it is read.
    mallopt(M_PERTURB, 0x5A);
    std::vector<uint8_t> bits = page.bits, dib = page.dib;
    const int rc = TableMain2(bits.data(), bits.data(), page.W, page.H, page.W, c.dpi, &all, 1,
                              c.colour ? reinterpret_cast<BITMAPINFOHEADER*>(dib.data()) : nullptr,
                              c.colour ? dib.data() : nullptr, 0, 0, 0, 0, 3, &grid,
                              reinterpret_cast<const BITMAPINFO*>(dib.data()), page.corner1(), page.corner2(), 0, 0);
    mallopt(M_PERTURB, 0);
    const uint64_t h = result_hash(rc, all, grid);
    EXPECT_EQ(0, rc);
    EXPECT_GT(all.cellTotal, 0);
    EXPECT_EQ(GetParam().hash, h) << c.name << ": 0x" << std::hex << h;
    FreeHYOUALL(all);
    FreeGrid(&grid);
}

const PinCase kPins[] = {
    {0, 0x31361e814d3440f6ull}, {1, 0x317b253f3f3c311aull}, {2, 0xae25811586d9b462ull},
    {3, 0xdc0601744fae7ffull},  {4, 0x382b3b522194c4a5ull}, {5, 0xf67c860a5a9fa5a4ull},
    {6, 0x7bc114f06105702ull},  {7, 0x8eecc75c0665bb36ull}, {8, 0xf406b050cd2bf70bull},
    {9, 0x9691fdbed0ce40d7ull},
};
static_assert(sizeof kPins / sizeof kPins[0] == pinpages::kPageCount, "one pin per page");

INSTANTIATE_TEST_SUITE_P(Pages, TableMain2Pin, ::testing::ValuesIn(kPins),
                         [](const ::testing::TestParamInfo<PinCase>& i) { return std::string(pinpages::kPages[i.param.page].name); });

}  // namespace
