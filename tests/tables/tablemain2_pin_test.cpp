// TableMain2's whole result (tables with their cells, items, lines and frames, and the grid)
// on varied drawn pages, reduced to one hash per page and pinned: the work-image layout of
// the extraction may change, what it finds may not, nor may it read memory it did not write.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdint.h>

#include <ostream>
#include <thread>
#include <vector>

#include "O9iptablecore.h"
#include "pin_pages.h"

namespace {

using pinpages::Hash;

// Folds the return code, the tables and the grid into one number. It reads through the grid's
// pointers, so it must run before the result is freed.
uint64_t result_hash(int rc, const HYOUALL& all, const GRIDINFO& g) {
    Hash s;
    s.word(rc);
    pinpages::add_tables(s, all);
    // The count goes in ahead of the values, so moving a value from one array to the next changes
    // the hash: rows {1, 2} with columns {3} differ from rows {1} with columns {2, 3}. A null
    // array adds its count only.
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
        // Cells are hashed field by field, not as raw bytes like the lines and blocks, because
        // they contain pointers whose values change from run to run.
        for (int64_t v : {int64_t{c.column}, int64_t{c.row}, int64_t{c.columnSpan}, int64_t{c.rowSpan},
                          int64_t{c.leftLine}, int64_t{c.topLine}, int64_t{c.rightLine}, int64_t{c.bottomLine},
                          int64_t{c.level}, int64_t{c.firstLevel}, int64_t{c.parent}, int64_t{c.table},
                          int64_t{c.block}, int64_t{c.hasChildren}, int64_t{c.order}, int64_t{c.mark}})
            s.word(v);
        // The factors are the 32-bit integers in one element: two for a vertex or a unit, four for
        // a run. Four vertices therefore add the count 8 and 32 bytes.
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

// GoogleTest finds this by its argument type and prints the page name for a failing parameter
// instead of raw bytes.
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
    // The call takes writable pointers, so it gets copies and the framed page stays as drawn.
    std::vector<uint8_t> bits = page.bits, dib = page.dib;
    // One buffer serves as both 1-bit images. The bitmap goes in as the colour source for colour
    // pages only, but as the BITMAPINFO argument for every page.
    const int rc = TableMain2(bits.data(), bits.data(), page.W, page.H, page.W, c.dpi, &all, 1,
                              c.colour ? reinterpret_cast<BITMAPINFOHEADER*>(dib.data()) : nullptr,
                              c.colour ? dib.data() : nullptr, 0, 0, 0, 0, 3, &grid,
                              reinterpret_cast<const BITMAPINFO*>(dib.data()), page.corner1(), page.corner2(), 0, 0);
    // The fill byte is a setting of the whole process, so it is switched off at once, before the
    // hashing and the checks allocate anything.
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
// Compares the number of entries only; that each page appears once is up to the table.
static_assert(sizeof kPins / sizeof kPins[0] == pinpages::kPageCount, "one pin per page");

// GoogleTest accepts only unique names of letters, digits and underscores here, so the page names
// have to keep to that.
INSTANTIATE_TEST_SUITE_P(Pages, TableMain2Pin, ::testing::ValuesIn(kPins),
                         [](const ::testing::TestParamInfo<PinCase>& i) { return std::string(pinpages::kPages[i.param.page].name); });

// Work blocks are kept from call to call: pages of other sizes one after the other in one
// process, and two callers at once, each still give their own pinned results.
uint64_t run_page(int index) {
    // The same call as in the pin test, without the fill byte and without checks of its own: a
    // failure code is part of the hash and shows as a mismatch in the caller.
    const pinpages::PinPage& c = pinpages::kPages[index];
    const pinpages::FramedPage page(c);
    HYOUALL all{};
    GRIDINFO grid{};
    std::vector<uint8_t> bits = page.bits, dib = page.dib;
    const int rc = TableMain2(bits.data(), bits.data(), page.W, page.H, page.W, c.dpi, &all, 1,
                              c.colour ? reinterpret_cast<BITMAPINFOHEADER*>(dib.data()) : nullptr,
                              c.colour ? dib.data() : nullptr, 0, 0, 0, 0, 3, &grid,
                              reinterpret_cast<const BITMAPINFO*>(dib.data()), page.corner1(), page.corner2(), 0, 0);
    const uint64_t h = result_hash(rc, all, grid);
    FreeHYOUALL(all);
    FreeGrid(&grid);
    return h;
}

// Looks the pin up by its page field, not by its place in the table. An index without a pin gives
// 0, which matches none of the pinned hashes.
uint64_t pinned(int index) {
    for (const PinCase& p : kPins)
        if (p.page == index) return p.hash;
    return 0;
}

TEST(TableMain2Blocks, PagesOneAfterTheOtherKeepTheirResults) {
    // Page 0 comes first and again after three other pages, so that its second run meets blocks
    // which those pages have used.
    for (int index : {0, 8, 7, 2, 0, 1})
        EXPECT_EQ(pinned(index), run_page(index)) << pinpages::kPages[index].name;
}

TEST(TableMain2Blocks, TwoCallersAtOnceKeepTheirResults) {
    uint64_t got[2] = {};
    // The two threads take pages 7 and 8 in opposite order. Each goes on to its second page only
    // if the first hash was right and otherwise stores 0, so one final comparison per thread
    // covers both of its pages.
    std::thread other([&got] {
        got[1] = run_page(8);
        got[1] = got[1] == pinned(8) ? run_page(7) : 0;
    });
    got[0] = run_page(7);
    got[0] = got[0] == pinned(7) ? run_page(8) : 0;
    // The other thread writes got[1], which may be read only after this.
    other.join();
    EXPECT_EQ(pinned(8), got[0]);
    EXPECT_EQ(pinned(7), got[1]);
}

// The same under other settings of the Niblack weight (tenths) and the minimum contrast:
// negative, zero and above the grey range.
struct SettingsPin {
    const char* name;
    int page;
    int k10, minContrast;
    uint64_t hash;
};

void PrintTo(const SettingsPin& c, std::ostream* os) { *os << c.name; }

class TableMain2SettingsPin : public ::testing::TestWithParam<SettingsPin> {};

TEST_P(TableMain2SettingsPin, ResultHashIsPinned) {
    const SettingsPin& p = GetParam();
    const pinpages::PinPage& c = pinpages::kPages[p.page];
    const pinpages::FramedPage page(c);
    HYOUALL all{};
    GRIDINFO grid{};
    // Only the second and third arguments vary; the others equal those of the restoring call
    // below. The weight is in tenths, so -3 means -0.3.
    SetTableExtractParam(5, p.k10, p.minContrast, 12, 20, 100, 8, 10, 10);
    std::vector<uint8_t> bits = page.bits, dib = page.dib;
    const int rc = TableMain2(bits.data(), bits.data(), page.W, page.H, page.W, c.dpi, &all, 1,
                              c.colour ? reinterpret_cast<BITMAPINFOHEADER*>(dib.data()) : nullptr,
                              c.colour ? dib.data() : nullptr, 0, 0, 0, 0, 3, &grid,
                              reinterpret_cast<const BITMAPINFO*>(dib.data()), page.corner1(), page.corner2(), 0, 0);
    // The settings outlive the call, so the usual -1 and 10 are put back before any check, or
    // later tests in this process would run under this case's values.
    SetTableExtractParam(5, -1, 10, 12, 20, 100, 8, 10, 10);
    const uint64_t h = result_hash(rc, all, grid);
    EXPECT_EQ(p.hash, h) << c.name << ": 0x" << std::hex << h;
    FreeHYOUALL(all);
    FreeGrid(&grid);
}

// The first two entries change both settings. The last keeps the weight at the usual -1 and
// changes only the contrast.
const SettingsPin kSettingsPins[] = {
    {"Grid5At150WeightMinus3Contrast0", 7, -3, 0, 0xcc17836ea86ed012ull},
    {"A4Form200Noise14Weight2Contrast300", 3, 2, 300, 0x4c54b1462ee3a663ull},
    {"A4Form300Noise4ColourContrastMinus20", 0, -1, -20, 0xe6433cca47c36461ull},
};

INSTANTIATE_TEST_SUITE_P(Pages, TableMain2SettingsPin, ::testing::ValuesIn(kSettingsPins),
                         [](const ::testing::TestParamInfo<SettingsPin>& i) { return std::string(i.param.name); });

// KeisenMain analyses a region at the page's own scale, so that its window grows with the
// resolution: 7 pixels at 300 dpi, 9 at 400 (the page drawn at 300).
struct KeisenPin {
    int page;
    // Passed to KeisenMain as it stands and independent of the resolution the page was drawn at,
    // so one page can be pinned under several values.
    int dpi;
    int x1, y1, x2, y2;  // region in the page
    uint64_t hash;
};

void PrintTo(const KeisenPin& c, std::ostream* os) { *os << pinpages::kPages[c.page].name; }

class KeisenMainPin : public ::testing::TestWithParam<KeisenPin> {};

TEST_P(KeisenMainPin, LinesHashIsPinned) {
    const KeisenPin& p = GetParam();
    const pinpages::FramedPage page(pinpages::kPages[p.page]);
    KEISEN *h = nullptr, *v = nullptr;
    int hc = 0, vc = 0;
    mallopt(M_PERTURB, 0x5A);
    const int rc = KeisenMain(page.bits.data(), page.W, page.H, p.dpi, nullptr, nullptr, 3, nullptr,
                              pinpages::FramedPage::pack(p.x1, p.y1), pinpages::FramedPage::pack(p.x2, p.y2), 0, 0, &h,
                              &hc, &v, &vc);
    mallopt(M_PERTURB, 0);
    Hash s;
    s.word(rc);
    s.word(hc);
    // Each count is hashed even when its array is null, so a missing array still differs from one
    // with lines.
    if (h) s.bytes(h, sizeof(KEISEN) * static_cast<size_t>(hc));
    s.word(vc);
    if (v) s.bytes(v, sizeof(KEISEN) * static_cast<size_t>(vc));
    EXPECT_EQ(0, rc);
    // Asks for at least two horizontal lines, so that a hash of an almost empty result cannot be
    // pinned by mistake.
    EXPECT_GT(hc, 1);
    EXPECT_EQ(p.hash, s.h) << "0x" << std::hex << s.h;
    // Both arrays belong to the caller and are freed one by one, after the hash has read them.
    FreeKeisen(h);
    FreeKeisen(v);
}

const KeisenPin kKeisenPins[] = {
    {6, 300, 200, 300, 1400, 1500, 0x897a2ea45f49c7cbull},
    {0, 300, 100, 1200, 1500, 2200, 0xcb343187809a42f9ull},
    {8, 400, 300, 200, 1300, 1400, 0x67c23bae2e3f732dull},
};

INSTANTIATE_TEST_SUITE_P(Pages, KeisenMainPin, ::testing::ValuesIn(kKeisenPins),
                         [](const ::testing::TestParamInfo<KeisenPin>& i) {
                             // The resolution is part of the name, so the same page at 300 and at
                             // 400 would give two different test names, as GoogleTest requires.
                             return std::string(pinpages::kPages[i.param.page].name) + "At" +
                                    std::to_string(i.param.dpi);
                         });

}  // namespace
