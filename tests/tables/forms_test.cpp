// The first engine's front door: result assembly and scaling, the grey reduction, the
// binarization through the loaded engine, the stretch step and the TableMain1 run.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "O9ipbincore.h"
#include "form_tables.h"
#include "formsettings.h"
#include "sheetcore/tablemain1.h"
#include "srctablemain/s_stretchimg.h"
#include "tablesettings.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

using formtables::Cell;
using formtables::Line;
using formtables::Table;

// Checks the steps of a table run one at a time, against worked numbers, the loaded library's own
// answer or a plain pixel-by-pixel version. assemble builds a list with make_tables and passes it
// to tablemain1_assemble, filling the result with 0x5A first so that a field left unwritten shows;
// the test must release that result with FreeHYOUALL. to_grey, engine_answer and stretch wrap the
// other steps and return vectors, which leaves their callers nothing to free. The Binarization
// fixture resets injected module failures after each of its tests.
HYOUALL assemble(const std::vector<Table>& tables, int f, int keepEmpty, int t) {
    HYOUALL all;
    memset(&all, 0x5A, sizeof all);
    SELHYOU* list = formtables::make_tables(tables);
    EXPECT_EQ(0, tablemain1_assemble(list, static_cast<int32_t>(tables.size()), f, keepEmpty, t, &all));
    return all;
}

// A common form for the corners of cells, lines and items, so one comparison covers the three
// record types and a wrong corner fails the whole box.
struct Box {
    int x1, y1, x2, y2;
    bool operator==(const Box& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};
Box box_of(const HYOUCELL& c) { return {c.x1, c.y1, c.x2, c.y2}; }
Box box_of(const KEISEN& k) { return {k.x1, k.y1, k.x2, k.y2}; }
Box box_of(const HYOUITEM& i) { return {i.x1, i.y1, i.x2, i.y2}; }

TEST(Assembly, CellsAreScaledNumberedAndLinked) {
    Table table;
    // Row 1: two cells side by side; row 2: one cell below the first.
    table.cells = {{10, 20, 50, 60, 0, {{3, 4, 5, 6}, {7, 8, 9, 10}}}, {60, 20, 1, 60, 2, {}}, {10, 70, 50, 90, 0, {}}};
    table.hlines = {{1, 2, 30, 2, 8, 1.5f, 3}};
    table.vlines = {{4, 5, 4, 40, 0, 2.0f, 0}, {9, 5, 9, 40, 1, 3.0f, 1}};
    HYOUALL all = assemble({table}, 2, 1, 1);
    ASSERT_EQ(1, all.tableCount);
    const HYOU& h = all.tables[0];
    ASSERT_EQ(3, h.cellCount);
    // At factor 2 the left edge is (10 + 1) * 2 = 22, the top 20 * 2 + 1 = 41, the right (50 - 1)
    // * 2 = 98 and the bottom 60 * 2 = 120.
    EXPECT_EQ((Box{22, 41, 98, 120}), box_of(h.cells[0]));
    // A right edge of 1 gives 0, and left and right are exchanged.
    EXPECT_EQ((Box{0, 41, 122, 120}), box_of(h.cells[1]));
    // Rows follow the top edges: the first two cells share top 20 and get row 1, while the third
    // starts at 70 and gets row 2.
    EXPECT_EQ(1, h.cells[0].row);
    EXPECT_EQ(1, h.cells[1].row);
    EXPECT_EQ(2, h.cells[2].row);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(1, h.cells[c].number);
    EXPECT_EQ(2, h.cells[1].kind);
    // The left line number is still 11 although the left and right coordinates of this cell were
    // exchanged, so the number does not move with the edge.
    EXPECT_EQ(11, h.cells[1].leftLine);
    EXPECT_EQ(14, h.cells[1].bottomLine);
    ASSERT_EQ(2, h.cells[0].itemCount);
    // Item boxes are not multiplied by f: the second item still reads 7, 8, 9, 10 at factor 2.
    EXPECT_EQ((Box{7, 8, 9, 10}), box_of(h.cells[0].items[1]));
    EXPECT_EQ(nullptr, h.cells[1].items);
    EXPECT_EQ(0, h.cells[1].itemCount);
    ASSERT_EQ(1, h.hlineCount);
    // Lines are multiplied by 2 without the one-pixel shifts of the cells: 1, 2, 30, 2 becomes 2,
    // 4, 60, 4.
    EXPECT_EQ((Box{2, 4, 60, 4}), box_of(h.hlines[0]));
    EXPECT_EQ(8, h.hlines[0].kind);
    EXPECT_FLOAT_EQ(1.5f, h.hlines[0].thickness);
    ASSERT_EQ(2, h.vlineCount);
    EXPECT_EQ((Box{18, 10, 18, 80}), box_of(h.vlines[1]));
    EXPECT_EQ(1, h.vlines[1].kind);
    EXPECT_EQ(3, all.cellTotal);
    EXPECT_EQ(1, all.hlineTotal);
    EXPECT_EQ(2, all.vlineTotal);
    EXPECT_EQ(2, all.itemTotal);
    EXPECT_NE(nullptr, h.frames);  // no frame: an empty array
    EXPECT_EQ(0, h.frameCount);
    FreeHYOUALL(all);
}

TEST(Assembly, EmptyCellsAreKeptOnlyWhenAskedAndAMissingCellArrayStaysNull) {
    Table empties;
    // Attribute 1 is what marks these cells as empty for the assembly; the missing item list is
    // not enough, since the third cell of the previous test has no items either.
    empties.cells = {{1, 1, 5, 5, 1, {}}, {6, 1, 9, 5, 1, {}}};
    Table none;
    none.noCellArray = true;
    none.hlines = {{1, 1, 9, 1, 0, 1.0f, 0}};
    HYOUALL dropped = assemble({empties, none}, 1, 0, 1);
    ASSERT_EQ(2, dropped.tableCount);
    // Dropping both cells leaves the array in place with a count of 0, so a null pointer still
    // means that the table came without a cell array.
    EXPECT_NE(nullptr, dropped.tables[0].cells);
    EXPECT_EQ(0, dropped.tables[0].cellCount);
    EXPECT_EQ(nullptr, dropped.tables[1].cells);
    EXPECT_EQ(0, dropped.tables[1].cellCount);
    EXPECT_EQ(nullptr, dropped.tables[1].vlines);
    EXPECT_EQ(0, dropped.cellTotal);
    FreeHYOUALL(dropped);
    // keepEmpty acts as a flag: 7 keeps the cells, so the value is not compared with 1.
    HYOUALL kept = assemble({empties}, 1, 7, 1);
    EXPECT_EQ(2, kept.tables[0].cellCount);
    EXPECT_EQ(1, kept.tables[0].cells[0].kind);
    FreeHYOUALL(kept);
}

TEST(Assembly, NoTableGivesAnAllZeroResult) {
    HYOUALL all;
    // The fill makes sure that the zeros compared below were written by the assembly and were not
    // there before. The comparison covers the whole record, byte by byte.
    memset(&all, 0x5A, sizeof all);
    EXPECT_EQ(0, tablemain1_assemble(formtables::make_tables({}), 0, 2, 0, 1, &all));
    const HYOUALL zero{};
    EXPECT_EQ(0, memcmp(&zero, &all, sizeof all));
}

TEST(Assembly, FrameTotalAndTheGreyFactorScaling) {
    Table a;
    a.frames = {formtables::frame_at(10), formtables::frame_at(100)};
    a.cells = {{10, 20, 50, 60, 0, {{3, 4, 5, 6}}}};
    a.hlines = {{1, 2, 30, 2, 0, 1.5f, 0}};
    Table b;
    b.frames = {formtables::frame_at(200)};
    HYOUALL all = assemble({a, b}, 1, 0, 3);
    // Two frames in the first table and one in the second. make_tables puts -99 in the second
    // record, so adding up the records would give -96.
    EXPECT_EQ(3, all.frameTotal);  // offset 20
    const HYOU& h = all.tables[0];
    ASSERT_EQ(2, h.frameCount);
    int16_t words[20];
    memcpy(words, &h.frames[1], sizeof words);
    // frames[1] was made by frame_at(100), so word 5 went in as 105 and must come back as 315.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(3 * (100 + i), words[i]) << i;
    // The values from here to rightLine are not coordinates of the frame box or its borders and
    // come through the scaling by 3 unchanged.
    EXPECT_EQ(7, h.frames[1].cornerExtent);  // offset 58
    EXPECT_EQ(1, h.frames[1].origin);        // offset 60
    EXPECT_FLOAT_EQ(2.5f, h.frames[1].thickness);
    EXPECT_EQ(0x80, h.frames[1].roundedCorners);
    EXPECT_EQ(4, h.frames[1].rightLine);
    // With f = 1 the growth comes from t alone: (10 + 1) * 3 = 33, 20 * 3 = 60, (50 - 1) * 3 = 147
    // and 60 * 3 = 180.
    EXPECT_EQ((Box{33, 60, 147, 180}), box_of(h.cells[0]));
    // Unlike f, the grey factor does apply to items: 3, 4, 5, 6 becomes 9, 12, 15, 18.
    EXPECT_EQ((Box{9, 12, 15, 18}), box_of(h.cells[0].items[0]));
    EXPECT_EQ((Box{3, 6, 90, 6}), box_of(h.hlines[0]));
    EXPECT_FLOAT_EQ(1.5f, h.hlines[0].thickness);
    EXPECT_EQ(3, scale_hyouall(nullptr, 3));
    FreeHYOUALL(all);
}

// --- grey reduction ---

// A bitmap in one block: header, palette, pixels.
struct Dib {
    std::vector<uint8_t> block;
    // An offset instead of a pointer stays valid when a Dib is copied and its block lands at
    // another address.
    size_t pixelOffset = 0;
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(block.data()); }
    uint8_t* pixels() { return block.data() + pixelOffset; }
    size_t stride = 0;
};

// Rows are padded to 4 bytes: 9 pixels of 1 bit take (9 + 31) / 32 * 4 = 4. clrUsed goes into the
// header as given and may differ from the palette size, which the palette count cases rely on. A
// negative height is stored as it is, and its absolute value sizes the pixels.
Dib make_dib(int width, int height, int bits, const std::vector<RGBQUAD>& palette, uint32_t clrUsed) {
    Dib d;
    d.stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    d.pixelOffset = 40 + 4 * palette.size();
    d.block.assign(d.pixelOffset + d.stride * static_cast<size_t>(height < 0 ? -height : height), 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biClrUsed = clrUsed;
    memcpy(d.block.data(), &h, sizeof h);
    if (!palette.empty()) memcpy(d.block.data() + 40, palette.data(), 4 * palette.size());
    return d;
}

// Entry i is the grey value i, so an 8-bit pixel is expected to keep its value through the
// conversion.
std::vector<RGBQUAD> grey_palette() {
    std::vector<RGBQUAD> p(256);
    for (int i = 0; i < 256; ++i) p[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    return p;
}

// Both sizes are rounded up, so 10 pixels at t = 3 give (10 - 1 + 3) / 3 = 4 samples. The 16 bytes
// of 0xEE behind the image are a guard against writing too far and are cut off before the return.
std::vector<uint8_t> to_grey(Dib& d, int t) {
    const int w = (d.header()->biWidth - 1 + t) / t;
    const int rows = d.header()->biHeight < 0 ? -d.header()->biHeight : d.header()->biHeight;
    const int h = (rows - 1 + t) / t;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h + 16, 0xEE);
    // The image area starts at 0, so a depth that the conversion leaves alone gives zeros; the
    // 16-bit and 32-bit cases depend on this.
    memset(grey.data(), 0, static_cast<size_t>(w) * h);
    EXPECT_EQ(0, make_gray_image(d.header(), d.pixels(), grey.data(), w, h, t));
    for (size_t i = static_cast<size_t>(w) * h; i < grey.size(); ++i) EXPECT_EQ(0xEE, grey[i]) << "written past";
    grey.resize(static_cast<size_t>(w) * h);
    return grey;
}

TEST(GreyReduction, FactorByResolution) {
    // The limits are checked from both sides: 250 still gives 1 and 251 gives 2, 500 still gives 2
    // and 501 gives 3. A resolution of 0 falls into the first band.
    const struct {
        int dpi, t;
    } cases[] = {{0, 1}, {250, 1}, {251, 2}, {500, 2}, {501, 3}, {1200, 3}};
    for (const auto& c : cases) EXPECT_EQ(c.t, tablemain1_grey_factor(static_cast<int16_t>(c.dpi))) << c.dpi;
}

TEST(GreyReduction, DepthsPalettesAndSampling) {
    // 24 bits: pure blue, then white.
    Dib colour = make_dib(2, 1, 24, {}, 0);
    // Bytes are stored blue, green, red. Blue has the weight 0.114 in the usual luma formula, and
    // 0.114 * 255 is about 29.
    const uint8_t px[6] = {255, 0, 0, 255, 255, 255};
    memcpy(colour.pixels(), px, 6);
    EXPECT_EQ((std::vector<uint8_t>{29, 255}), to_grey(colour, 1));
    // 1 bit with a (black, white) palette, bottom-up: the page's top row is stored last.
    Dib bits = make_dib(9, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 2);
    // 0xA5 is 1010 0101 and gives the first eight pixels of the top row, highest bit first; the
    // top bit of 0x80 is the ninth.
    bits.pixels()[bits.stride] = 0xA5;
    bits.pixels()[bits.stride + 1] = 0x80;
    bits.pixels()[0] = 0x0F;
    const std::vector<uint8_t> twoRows{255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0};
    EXPECT_EQ(twoRows, to_grey(bits, 1));
    // The same rows top-down under a negative height.
    Dib topDown = make_dib(9, -2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 2);
    // The first stored row is now the top one, so the two rows trade places in memory and the
    // answer must stay the same.
    topDown.pixels()[0] = 0xA5;
    topDown.pixels()[1] = 0x80;
    topDown.pixels()[topDown.stride] = 0x0F;
    EXPECT_EQ(twoRows, to_grey(topDown, 1));
    // 8 bits, t = 3 on 10 x 10: samples at x, y = 0, 3, 6, 9 of the page, top row first, in
    // either row order.
    for (int height : {10, -10}) {
        Dib grey = make_dib(10, height, 8, grey_palette(), 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                grey.pixels()[(height > 0 ? 9 - y : y) * grey.stride + x] = static_cast<uint8_t>(10 * y + x);
        // Each pixel holds 10 * y + x and so names its own position: the first row expected is 0,
        // 3, 6, 9 and the last 90, 93, 96, 99.
        std::vector<uint8_t> expected;
        for (int y = 0; y < 10; y += 3)
            for (int x = 0; x < 10; x += 3) expected.push_back(static_cast<uint8_t>(10 * y + x));
        EXPECT_EQ(expected, to_grey(grey, 3)) << height;
    }
    // 4 bits: high nibble first; entries past the palette count read as white.
    Dib nibbles = make_dib(3, 1, 4, {{0, 0, 0, 0}, {60, 60, 60, 0}}, 2);
    // 0x10 holds the indexes 1 and 0, which give 60 and 0. The high nibble of the next byte is 7,
    // past the two entries, and gives 255.
    nibbles.pixels()[0] = 0x10;
    nibbles.pixels()[1] = 0x70;
    EXPECT_EQ((std::vector<uint8_t>{60, 0, 255}), to_grey(nibbles, 1));
    // 32 bits write nothing.
    Dib deep = make_dib(4, 3, 32, {}, 0);
    // The source is full of ones, so zeros in the answer show that the output was left alone. 4 x
    // 3 at t = 2 gives 2 x 2 = 4 bytes.
    memset(deep.pixels(), 0xFF, deep.stride * 3);
    EXPECT_EQ(std::vector<uint8_t>(4, 0), to_grey(deep, 2));
}

TEST(GreyReduction, TheGreyTableNeverGrowsPast256) {
    // expected is the entry count returned. With clrUsed 0 it is 2 at 1 bit, 256 at 8 bits and 0
    // at 16 and 32 bits. A given clrUsed counts even at 16 bits, and 300 is cut to 256.
    struct Case {
        int bits;
        uint32_t clrUsed;
        int expected;
    } cases[] = {{16, 0, 0}, {32, 0, 0}, {8, 300, 256}, {8, 0, 256}, {1, 0, 2}, {16, 3, 3}};
    for (const Case& c : cases) {
        Dib d = make_dib(4, 1, c.bits, grey_palette(), c.clrUsed);
        // The eight bytes past entry 255 keep their 0xEE unless the table is overrun.
        uint8_t table[256 + 8];
        memset(table, 0xEE, sizeof table);
        EXPECT_EQ(c.expected, dib_gray_table(d.header(), table)) << c.bits << "/" << c.clrUsed;
        for (int i = 256; i < 264; ++i) EXPECT_EQ(0xEE, table[i]);
        // Entry 1 comes from the palette as 1 when at least two entries are read; otherwise it
        // holds the white default. Entry 255 is 255 either way, from the palette or from the
        // default.
        EXPECT_EQ(c.expected > 1 ? 1 : 255, table[1]);
        EXPECT_EQ(255, table[255]);
    }
    Dib sixteen = make_dib(4, 2, 16, {}, 0);
    memset(sixteen.pixels(), 0x33, sixteen.stride * 2);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), to_grey(sixteen, 1));
}

// --- binarization through the loaded engine ---

class Binarization : public testsupport::RootedTest {
protected:
    // Runs even when an ASSERT has ended the test early, so an injected load or entry failure
    // cannot carry over into the next test.
    void TearDown() override {
        plat::module_clear_failures();
        testsupport::RootedTest::TearDown();
    }
};

// The same seed gives the same bytes with each standard library, because the output of mt19937 is
// fixed and no distribution class is involved.
std::vector<uint8_t> grey_pattern(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> g(static_cast<size_t>(w) * h);
    for (auto& v : g) v = static_cast<uint8_t>(rng());
    return g;
}

// The engine's own answer for the grey rectangle under the table engine's fixed parameters:
// an 8-bit bitmap with the grey palette and zero row padding, packed to whole bytes per row.
std::vector<uint8_t> engine_answer(const std::vector<uint8_t>& grey, int w, int h) {
    HMODULE engine = LoadLibraryA(BINCORE_LIBRARY_NAME);
    auto binarize = engine ? plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(
                                 GetProcAddress(engine, "Niblack_DeltaG_NoizeRemove_fast"))
                           : nullptr;
    auto release = engine ? plat::proc_cast<FreeBinImgFn>(GetProcAddress(engine, "FreeBinImg")) : nullptr;
    std::vector<uint8_t> page;
    if (binarize && release) {
        // Bitmap rows are padded to 4 bytes, so a width of 37 gives 40. The pixels start at 40 +
        // 1024 = 1064, after the header and 256 palette entries of 4 bytes.
        const size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
        std::vector<uint8_t> bitmap(40 + 1024 + stride * h, 0);
        BITMAPINFOHEADER hd{};
        hd.biSize = 40;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        hd.biBitCount = 8;
        hd.biSizeImage = static_cast<DWORD>(stride * h);
        memcpy(bitmap.data(), &hd, sizeof hd);
        for (int i = 0; i < 256; ++i) memset(bitmap.data() + 40 + 4 * i, i, 3);
        // Rows go in page order without a flip although biHeight is positive, and the result is
        // read back in the same order.
        for (int y = 0; y < h; ++y) memcpy(bitmap.data() + 1064 + y * stride, grey.data() + y * w, w);
        char* out = nullptr;
        int pitch = 0;
        if (binarize(reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data()), bitmap.data() + 1064, 5, -0.1f, 8.0f,
                     8.0f, 6, &out, &pitch, 0, 0, w - 1, h - 1) == 0 && out) {
            // pitch may be larger than the packed row, so rows are cut to the bytes that hold
            // pixels: (37 + 7) / 8 = 5 for a width of 37.
            const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
            for (int y = 0; y < h; ++y) page.insert(page.end(), out + y * pitch, out + y * pitch + rowBytes);
        }
        // The image has to go back through the library's own release entry, and before
        // FreeLibrary, after which the entry may no longer be called.
        if (out) release(out);
    }
    if (engine) FreeLibrary(engine);
    return page;
}

TEST_F(Binarization, TheEngineGetsTheFixedParametersAndRowsComeBackPacked) {
    // Dark and light blobs on noise: enough structure for the window, k and the noise
    // limits to decide pixels, so other parameters would give other bits.
    const int w = 37;
    const int h = 21;
    std::vector<uint8_t> grey = grey_pattern(w, h, 7);
    // The background lies between 150 and 209, the large blob between 20 and 49, and the scattered
    // dots are at 60.
    for (auto& v : grey) v = static_cast<uint8_t>(150 + v % 60);
    for (int y = 3; y < 9; ++y)
        for (int x = 4; x < 30; ++x) grey[y * w + x] = static_cast<uint8_t>(20 + (x * y) % 30);
    for (int y = 12; y < 18; y += 2)
        for (int x = 6; x < 33; x += 3) grey[y * w + x] = 60;
    const std::vector<uint8_t> expected = engine_answer(grey, w, h);
    const int rowBytes = (w + 7) / 8;
    // engine_answer returns an empty page when the library or one of its entries is missing, and
    // this size check stops the test in that case.
    ASSERT_EQ(static_cast<size_t>(rowBytes * h), expected.size());
    // Two blank pages would match whatever the parameters were, so the answer must hold some
    // black, but less than half of the page.
    int black = 0;
    for (uint8_t b : expected) black += __builtin_popcount(b);
    ASSERT_GT(black, 0);
    ASSERT_LT(black, w * h / 2);
    uint8_t* page = tablemain1_binarize(grey.data(), w, h);
    ASSERT_NE(nullptr, page);
    // x runs to 5 * 8 = 40 and not to the width of 37, so the three padding bits at the end of
    // each row are compared as well.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rowBytes * 8; ++x) {
            const int bit = 7 - x % 8;
            ASSERT_EQ((expected[y * rowBytes + x / 8] >> bit) & 1, (page[y * rowBytes + x / 8] >> bit) & 1)
                << x << "," << y;
        }
    ocr_mem_free(page, OCR_MEM_HERE);
}

TEST_F(Binarization, FailuresGiveNull) {
    const std::vector<uint8_t> grey = grey_pattern(8, 8, 1);
    plat::module_set_load_failure("O9ipbincore", true);
    EXPECT_EQ(nullptr, tablemain1_binarize(grey.data(), 8, 8));
    plat::module_clear_failures();
    // The delivered engine refuses a rectangle wider than its labeller holds, one pixel
    // narrower it works.
    const std::vector<uint8_t> wide(65536, 200);
    EXPECT_EQ(nullptr, tablemain1_binarize(wide.data(), 65536, 1));
    uint8_t* narrower = tablemain1_binarize(wide.data(), 65535, 1);
    EXPECT_NE(nullptr, narrower);
    ocr_mem_free(narrower, OCR_MEM_HERE);
    // Without its release entry the engine is not used (the memory program shows it is not
    // even called).
    plat::module_set_proc_failure("O9ipbincore", "FreeBinImg", true);
    EXPECT_EQ(nullptr, tablemain1_binarize(grey.data(), 8, 8));
    plat::module_clear_failures();
    // The failures are cleared by now, so null here is the answer to the arguments themselves: a
    // width of 0 and a missing image.
    EXPECT_EQ(nullptr, tablemain1_binarize(grey.data(), 0, 8));
    EXPECT_EQ(nullptr, tablemain1_binarize(nullptr, 8, 8));
}

TEST_F(Binarization, TheDeliveredEngineIsFoundByItsName) {
    // A dark bar on white: the delivered engine, found beside this program, marks it.
    const int w = 64;
    const int h = 32;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 240);
    for (int y = 15; y < 17; ++y)
        for (int x = 8; x < 56; ++x) grey[y * w + x] = 20;
    uint8_t* page = tablemain1_binarize(grey.data(), w, h);
    ASSERT_NE(nullptr, page);
    // A row takes 8 bytes. Byte 3 covers x from 24 to 31, inside the bar, so row 15 has its eight
    // bits set, while row 2 lies well above the bar and stays white.
    EXPECT_EQ(0xFF, page[15 * 8 + 3]);
    EXPECT_EQ(0x00, page[2 * 8 + 3]);
    ocr_mem_free(page, OCR_MEM_HERE);
}

// --- stretch ---

std::vector<uint8_t> random_page(int bytes, int height, unsigned seed, int density) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(bytes) * height);
    // density is the chance in percent that a pixel is set; each bit takes a draw of its own,
    // starting with the leftmost pixel.
    for (auto& v : p) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i)
            if (static_cast<int>(rng() % 100) < density) b |= static_cast<uint8_t>(0x80 >> i);
        v = b;
    }
    return p;
}

// The numbers start at -1 and the image empty, and stay so apart from rc when the call fails, so a
// failure cannot pass for a result.
struct Stretched {
    int rc = -1, width = -1, height = -1, dpi = -1, factor = -1;
    std::vector<uint8_t> image;
};

// height, bytes and dpi are narrowed to 16 bits for the input record, so they must fit that range.
Stretched stretch(const std::vector<uint8_t>& page, int bytes, int height, int dpi) {
    Stretched s;
    const STRETCHIMG in = {static_cast<int16_t>(height), static_cast<int16_t>(bytes), static_cast<int16_t>(dpi),
                           page.data()};
    uint8_t* out = nullptr;
    int32_t w, h, d, f;
    s.rc = s_stretchimg(&in, &w, &h, &out, &d, &f, 0);
    if (s.rc != 0) return s;
    s.width = w;
    s.height = h;
    s.dpi = d;
    s.factor = f;
    // The width counts pixels and is a multiple of 8, so w / 8 is the row length in bytes. The
    // copy is taken before the block is freed.
    s.image.assign(out, out + static_cast<size_t>(w / 8) * h);
    ocr_mem_free(out, OCR_MEM_HERE);
    return s;
}

// The reduction pixel by pixel.
std::vector<uint8_t> plain_or(const std::vector<uint8_t>& page, int bytes, int height, int e, int outBytes,
                              int outHeight) {
    // A set pixel at x, y sets the output pixel x / e, y / e, which makes each output pixel the OR
    // of an e by e block. At e = 2, x = 6 and x = 7 both land on X = 3, bit 0x10.
    std::vector<uint8_t> out(static_cast<size_t>(outBytes) * outHeight, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < bytes * 8; ++x)
            if ((page[y * bytes + x / 8] >> (7 - x % 8)) & 1) {
                const int X = x / e;
                out[(y / e) * outBytes + X / 8] |= static_cast<uint8_t>(0x80 >> (X % 8));
            }
    return out;
}

TEST(Stretch, BandsByResolution) {
    // Factor 1 holds up to 100, 2 up to 600 and 8 above. The resulting resolution is mostly the
    // quotient, 101 / 2 = 50 and 601 / 8 = 75, but 600 gives 200 and not 300. A negative value
    // comes back unchanged at factor 1.
    const struct {
        int dpi, factor, out;
    } cases[] = {{100, 1, 100}, {101, 2, 50}, {400, 2, 200}, {401, 2, 200}, {600, 2, 200},
                 {601, 8, 75},  {1200, 8, 150}, {-5, 1, -5}};
    const std::vector<uint8_t> page = random_page(3, 5, 1, 30);
    for (const auto& c : cases) {
        Stretched s = stretch(page, 3, 5, c.dpi);
        ASSERT_EQ(0, s.rc);
        EXPECT_EQ(c.factor, s.factor) << c.dpi;
        EXPECT_EQ(c.out, s.dpi) << c.dpi;
        EXPECT_EQ(0, s.width % 8);
    }
    // At factor 1 the page must come back byte for byte.
    EXPECT_EQ(page, stretch(page, 3, 5, 100).image);
}

TEST(Stretch, EdgeBytesLandInTheHighNibble) {
    // 3 rows of 3 bytes at 300 dpi: 2 rows of 2 bytes; byte 2 fills bits 7 to 4 of byte 1.
    const std::vector<uint8_t> page = {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01};
    Stretched s = stretch(page, 3, 3, 300);
    ASSERT_EQ(0, s.rc);
    EXPECT_EQ(16, s.width);
    EXPECT_EQ(2, s.height);
    // Bit 0x40 of byte 2 in the top row is x = 17, which halves to 8 and gives 0x80 in the second
    // output byte. In the last row, x = 14 and 15 share pixel 7, and x = 23 becomes 11, bit 0x10.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x80, 0x01, 0x10}), s.image);
    // 12 bytes a row at 1200 dpi: 2 bytes; bytes 8 to 11 set bits 7 to 4 of byte 1.
    std::vector<uint8_t> wide(12 * 9, 0);
    wide[3 * 12 + 9] = 0x10;   // row 3: first block row
    wide[8 * 12 + 11] = 0x01;  // row 8: the second block row
    wide[5 * 12 + 0] = 0x01;
    Stretched e = stretch(wide, 12, 9, 1200);
    ASSERT_EQ(0, e.rc);
    EXPECT_EQ(16, e.width);
    EXPECT_EQ(2, e.height);
    // At factor 8 a source byte shrinks to one pixel: byte 0 sets pixel 0, byte 9 sets pixel 9,
    // which is 0x40 of byte 1, and byte 11 sets 0x10. Rows 3 and 5 fall into the same output row.
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x40, 0x00, 0x10}), e.image);
}

TEST(Stretch, RandomPagesEqualAPlainOrReduction) {
    const struct {
        int bytes, height, dpi;
    } cases[] = {{1, 1, 300}, {7, 13, 300}, {31, 40, 600}, {8, 8, 1200}, {23, 61, 1200}, {5, 3, 700}, {64, 17, 1200}};
    // The seed is raised before each page, so the cases differ from one another but repeat exactly
    // from run to run.
    unsigned seed = 3;
    for (const auto& c : cases)
        for (int density : {2, 50}) {
            const std::vector<uint8_t> page = random_page(c.bytes, c.height, ++seed, density);
            Stretched s = stretch(page, c.bytes, c.height, c.dpi);
            ASSERT_EQ(0, s.rc);
            // The output size is taken from the result itself, so this compares the pixels; the
            // sizes have their own checks in the edge byte test.
            EXPECT_EQ(plain_or(page, c.bytes, c.height, s.factor, s.width / 8, s.height), s.image)
                << c.bytes << "x" << c.height << " at " << c.dpi;
        }
}

TEST(Stretch, RefusesNegativeSizes) {
    const std::vector<uint8_t> page(4, 0);
    STRETCHIMG in = {-1, 2, 300, page.data()};
    // The address 1 is a marker that is compared and not read through. Together with w = -7 it
    // shows that a refused call leaves these outputs as they were, first for a negative height and
    // then for missing pixels.
    uint8_t* out = reinterpret_cast<uint8_t*>(0x1);
    int32_t w = -7, h, d, f;
    EXPECT_EQ(8, s_stretchimg(&in, &w, &h, &out, &d, &f, 0));
    in = {2, 2, 300, nullptr};
    EXPECT_EQ(8, s_stretchimg(&in, &w, &h, &out, &d, &f, 0));
    EXPECT_EQ(-7, w);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(0x1), out);
}

}  // namespace
