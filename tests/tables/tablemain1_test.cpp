// TableMain1 as a driver: bad arguments, the two input paths, the page values, the work
// areas handed to the labellers and the preparation, and how their results end the run.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "O9iptablecore.h"
#include "form_tables.h"
#include "formsettings.h"
#include "sheetcore/keptblocks.h"
#include "sheetcore/tablemain1.h"
#include "tablesettings.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// What the stage doubles saw, and what they answer.
struct Seen {
    // The counters start at zero and prove which stages ran. A test that makes two runs and wants
    // separate counts assigns a new Seen in between.
    int fastCalls = 0, mapCalls = 0, prepareCalls = 0;
    void* labelArea = nullptr;
    // Each labeller double stores the pointer it is handed here, and prepare then overwrites it
    // with its own map argument. After a full run it therefore tells what the preparation got, not
    // what the labeller got.
    int32_t* map = nullptr;
    // The coordinates start at -1 because 0 is a value the engine is expected to pass. A field
    // still at -1 was never written.
    int rowPixels = 0, x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    int W = 0, H = 0, dpi = 0, count = 0, greyWidth = -1, greyHeight = -1, linesOnly = -1, threePass = -1;
    bool greyGiven = false, auxCleared = false, sameImages = false;
    std::vector<uint8_t> work;
    int labelResult = 0;
    int components = 0;
    int prepareResult = 0;
    std::vector<formtables::Table> tables;
    std::vector<XYLABEL> records;
    std::vector<int32_t> mapCopy;
} seen;

// Double for the fast labeller: it notes the area it is asked to label and hands out
// seen.components made-up records. Each gets 0x77 in its last field, aux, so that prepare can tell
// whether the driver cleared that field between the two stages.
int32_t label_fast(uint8_t*, void* unused, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t* count, XYLABEL** labels) {
    ++seen.fastCalls;
    seen.labelArea = work;
    seen.map = static_cast<int32_t*>(unused);
    seen.rowPixels = width;
    seen.x1 = x1, seen.y1 = y1, seen.x2 = x2, seen.y2 = y2;
    // Records count from 1 and the loop includes index 0, so even a run with no components writes
    // one record into the caller's array.
    for (int i = 0; i <= seen.components; ++i) {
        (*labels)[i] = XYLABEL{i, 1, 2, 3, 4, 0x77};
    }
    *count = seen.components;
    // A negative seen.labelResult plays a failing labeller; otherwise the return value is the
    // count, as in *count.
    return seen.labelResult < 0 ? seen.labelResult : seen.components;
}

// Double for the map labeller. It lets label_fast do the recording and then puts fastCalls back,
// so that a run through here counts as one map call and no fast call.
int32_t label_map(uint8_t* image, int32_t* map, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t* count, XYLABEL** labels) {
    ++seen.mapCalls;
    const int fast = seen.fastCalls;
    const int32_t rc = label_fast(image, map, work, width, x1, y1, x2, y2, count, labels);
    seen.fastCalls = fast;
    return rc;
}

// Double for the preparation. It copies what it is shown, because the driver's work areas need not
// outlive the run, and then answers with seen.prepareResult or with tables built from seen.tables.
int32_t prepare(uint8_t* imageA, uint8_t* imageB, uint8_t* work, int32_t W, int32_t H, int32_t dpi, XYLABEL** labels,
                int32_t count, SELHYOU** tables, int32_t* tableCount, int32_t, uint8_t* grey, int32_t greyWidth,
                int32_t greyHeight, int32_t* map, int32_t linesOnly, int32_t threePass) {
    ++seen.prepareCalls;
    seen.W = W, seen.H = H, seen.dpi = dpi, seen.count = count;
    seen.greyGiven = grey != nullptr;
    seen.greyWidth = greyWidth, seen.greyHeight = greyHeight;
    seen.linesOnly = linesOnly, seen.threePass = threePass;
    // True only for two separate buffers with equal contents. The size comes from the page globals
    // and not from W and H, since the images are at page scale: 100 x 50 pixels make 13 bytes x 50
    // rows = 650 bytes.
    seen.sameImages = imageA != imageB && memcmp(imageA, imageB, static_cast<size_t>((page_width + 7) / 8) * page_height) == 0;
    seen.map = map;
    seen.auxCleared = true;
    // Only records 1 to count are checked; record 0 stands for no component.
    for (int i = 1; i <= count; ++i) seen.auxCleared = seen.auxCleared && (*labels)[i].aux == 0;
    // The work image has one bit per pixel and W is a multiple of 8, so W / 8 is the exact row
    // length: 152 pixels are 19 bytes.
    seen.work.assign(work, work + static_cast<size_t>(W / 8) * H);
    seen.records.assign(*labels, *labels + count + 1);
    // The map holds one 32-bit label per pixel, W x H of them. It is copied only on a three-pass
    // run, the one kind in which the map labeller filled it.
    if (map && threePass) seen.mapCopy.assign(map, map + static_cast<size_t>(W) * H);
    // A failure returns before the table outputs are written, so the driver has to end the run on
    // the code alone.
    if (seen.prepareResult != 0) return seen.prepareResult;
    *tables = seen.tables.empty() ? nullptr : formtables::make_tables(seen.tables);
    *tableCount = static_cast<int32_t>(seen.tables.size());
    return 0;
}

// Swaps the driver's stages for the doubles around each test. The stage table and seen are shared
// by the whole process, so both are set up anew each time and the stages are put back at the end.
class TableRun : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        seen = Seen();
        tablemain1_stages() = TableMain1Stages{label_fast, label_map, prepare};
    }
    void TearDown() override {
        tablemain1_reset_stages();
        // Undoes the load failure that a test may have set, which would otherwise make grey input
        // fail in the tests after it.
        plat::module_clear_failures();
        testsupport::RootedTest::TearDown();
    }
};

// A 1-bit page with the same sparse dots in both images, enough to notice a work image that
// differs between runs.
struct Page {
    int width, height;
    std::vector<uint8_t> a, b;
    Page(int w, int h) : width(w), height(h), a(static_cast<size_t>((w + 7) / 8) * h), b(a.size()) {
        // 251 is prime, so the remainder is 0 just at the multiples of 251. A 300 x 120 page has
        // 38 x 120 = 4560 bytes, of which 19 (0, 251, up to 4518) get 0x81.
        for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<uint8_t>(i * 37 % 251 == 0 ? 0x81 : 0);
    }
};

// The 1-bit road into TableMain1: both images given, no bitmap header and no bitmap pixels.
int run_bits(Page& p, int dpi, HYOUALL* out, int labelMode = 0, int linesOnly = 0, int keepEmpty = 0) {
    return TableMain1(p.a.data(), p.b.data(), p.width, p.height, 0, dpi, out, keepEmpty, nullptr, nullptr, 0, 0, 0, 0,
                      labelMode, linesOnly);
}

// An 8-bit bitmap in one block, dark where (x + y) % 9 == 0.
struct GreyDib {
    std::vector<uint8_t> block;
    GreyDib(int w, int h) {
        // Bitmap rows are padded to a multiple of four bytes: a width of 90 gives a stride of 92.
        const size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
        // 40 bytes of header and 256 palette entries of 4 bytes put the first pixel at offset
        // 1064, which pixels() relies on.
        block.assign(40 + 1024 + stride * h, 0);
        BITMAPINFOHEADER hd{};
        hd.biSize = 40;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        hd.biBitCount = 8;
        memcpy(block.data(), &hd, sizeof hd);
        // Entry i gets i in its three colour bytes, so a pixel's index is its grey value; the
        // fourth byte stays 0.
        for (int i = 0; i < 256; ++i) memset(block.data() + 40 + 4 * i, i, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) block[1064 + y * stride + x] = (x + y) % 9 == 0 ? 10 : 250;
    }
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(block.data()); }
    uint8_t* pixels() { return block.data() + 1064; }
};

// The grey road: no 1-bit images and a size of 0 x 0, so the size has to come from the bitmap
// header.
int run_grey(GreyDib& d, int dpi, HYOUALL* out, int labelMode = 0) {
    return TableMain1(nullptr, nullptr, 0, 0, 0, dpi, out, 0, d.header(), d.pixels(), 0, 0, 0, 0, labelMode, 0);
}

TEST_F(TableRun, BadArgumentsGive8AndTouchNothing) {
    Page p(64, 16);
    GreyDib g(16, 16);
    HYOUALL untouched;
    // With every byte at 0x3C, a write to the result shows in the memcmp below, even a write of
    // zeros.
    memset(&untouched, 0x3C, sizeof untouched);
    struct Case {
        const char* what;
        BYTE *a, *b;
        int width, height, dpi;
        bool grey;
        int biWidth, biHeight;
    } cases[] = {
        {"no image A", nullptr, p.b.data(), 64, 16, 200, false, 0, 0},
        {"no image B", p.a.data(), nullptr, 64, 16, 200, false, 0, 0},
        {"zero width", p.a.data(), p.b.data(), 0, 16, 200, false, 0, 0},
        {"negative height", p.a.data(), p.b.data(), 64, -1, 200, false, 0, 0},
        {"width over 16 bits", p.a.data(), p.b.data(), 32768, 16, 200, false, 0, 0},
        {"height over 16 bits", p.a.data(), p.b.data(), 64, 40000, 200, false, 0, 0},
        {"working width over 16 bits", p.a.data(), p.b.data(), 32761, 16, 100, false, 0, 0},
        {"bitmap width 0", nullptr, nullptr, 0, 0, 200, true, 0, 16},
        {"bitmap height 0", nullptr, nullptr, 0, 0, 200, true, 16, 0},
        {"top-down bitmap beyond 16 bits", nullptr, nullptr, 0, 0, 600, true, 16, -40000},
        {"bitmap beyond 16 bits after the reduction", nullptr, nullptr, 0, 0, 400, true, 65536, 16},
    };
    // The header is rewritten for each case while the block still holds 16 x 16 pixels. The sizes
    // must be refused before a pixel is read, or the run would go far past the block.
    for (const Case& c : cases) {
        HYOUALL out = untouched;
        g.header()->biWidth = c.biWidth;
        g.header()->biHeight = c.biHeight;
        const int rc = TableMain1(c.a, c.b, c.width, c.height, 0, c.dpi, &out, 0, c.grey ? g.header() : nullptr,
                                  c.grey ? g.pixels() : nullptr, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(8, rc) << c.what;
        EXPECT_EQ(0, memcmp(&out, &untouched, sizeof out)) << c.what;
    }
    EXPECT_EQ(8, run_bits(p, 200, nullptr));
    // Holds for all the calls above together: not one of them got as far as a stage.
    EXPECT_EQ(0, seen.fastCalls + seen.mapCalls + seen.prepareCalls);
    // The largest sizes that fit are taken.
    Page edge(32760, 2);
    // 32760 is a multiple of 8 and fits in 16 signed bits as it stands. 32761, refused above,
    // would be rounded up to 32768, one more than the largest such value, 32767.
    HYOUALL out{};
    EXPECT_EQ(0, run_bits(edge, 100, &out));
    EXPECT_EQ(32760, seen.W);
}

TEST_F(TableRun, ABlankPageRunsTheStandInsAndGivesAnAllZeroResult) {
    // Drops the doubles that SetUp installed, so this run goes through the driver's default
    // stages.
    tablemain1_reset_stages();
    Page p(300, 120);
    // The result starts as garbage and must come back all zero: a successful run has to write the
    // whole struct, not just the table count.
    HYOUALL out;
    memset(&out, 0x3C, sizeof out);
    EXPECT_EQ(0, run_bits(p, 300, &out));
    const HYOUALL zero{};
    EXPECT_EQ(0, memcmp(&zero, &out, sizeof out));
    // The page globals keep the page's own resolution and size; the halving is held apart in
    // page_reduction.
    EXPECT_EQ(300, page_dpi);
    EXPECT_EQ(300, page_width);
    EXPECT_EQ(120, page_height);
    EXPECT_EQ(2, page_reduction);
    EXPECT_EQ(20, yoko_dash_max_w);
    EXPECT_EQ(33, tate_gap_max);
    EXPECT_FLOAT_EQ(0.7f, ratio_fraction);
    EXPECT_EQ(20, extend_limit);
    EXPECT_EQ(1, use_page_reduction);
    EXPECT_EQ(0, TableMain(p.a.data(), p.b.data(), 300, 120, 0, 300, &out, 0, nullptr, nullptr, 0, 0, 0, 0, 2));
}

TEST_F(TableRun, OneBitInputIsStretchedLabelledAndPrepared) {
    Page p(300, 120);
    seen.components = 3;
    seen.tables = {formtables::Table{{{10, 20, 30, 40, 0, {}}}, {{1, 2, 30, 2, 0, 1.0f, 0}}, {}, {}, false}};
    HYOUALL out{};
    ASSERT_EQ(0, run_bits(p, 300, &out, 0, 1));
    EXPECT_EQ(1, seen.fastCalls);
    EXPECT_EQ(0, seen.mapCalls);
    EXPECT_EQ(nullptr, seen.map);  // the fast labeller's scratch block is not the map
    // The reduction is 2 at 300 dpi: 300 / 2 = 150 pixels, rounded up to a multiple of 8, gives
    // 152, while the height is simply 120 / 2 = 60 and the resolution 150.
    EXPECT_EQ(152, seen.W);
    EXPECT_EQ(60, seen.H);
    EXPECT_EQ(150, seen.dpi);
    EXPECT_EQ(152, seen.rowPixels);
    // The corners are inclusive, so the last column is 152 - 1 and the last row 60 - 1.
    EXPECT_EQ(151, seen.x2);
    EXPECT_EQ(59, seen.y2);
    EXPECT_EQ(0, seen.x1 + seen.y1);
    EXPECT_EQ(3, seen.count);
    EXPECT_TRUE(seen.auxCleared);
    EXPECT_FALSE(seen.greyGiven);
    EXPECT_EQ(0, seen.greyWidth + seen.greyHeight);
    EXPECT_EQ(1, seen.linesOnly);
    EXPECT_EQ(0, seen.threePass);
    ASSERT_EQ(1, out.tableCount);
    // A cell's left edge is moved one pixel inward before it is scaled, (10 + 1) x 2 = 22, whereas
    // the line's end below is only scaled, 30 x 2 = 60.
    EXPECT_EQ(22, out.tables[0].cells[0].x1);  // x f = 2
    EXPECT_EQ(60, out.tables[0].hlines[0].x2);
    FreeHYOUALL(out);
}

TEST_F(TableRun, TheRealLabellersFillTheRecordsAndTheMap) {
    Page p(64, 40);
    // Clears the dots the constructor drew, so that the four shapes below are the only components.
    std::fill(p.a.begin(), p.a.end(), 0);
    auto put = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) p.a[y * 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    // Two bars, an upright block reaching the last row, and a single pixel in the bottom right
    // corner, which is lost if the last row or column is left out.
    put(3, 2, 20, 4), put(40, 1, 41, 30), put(10, 20, 12, 39), put(63, 39, 63, 39);
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        tablemain1_reset_stages();
        // Only the preparation is a double here; the labellers are the real ones, and prepare
        // copies their records for the checks.
        tablemain1_stages().prepare = prepare;
        seen = Seen();
        // Image B still holds the constructor's dots or the previous mode's result, so it is made
        // equal to A before each run.
        p.b = p.a;
        HYOUALL out{};
        ASSERT_EQ(0, run_bits(p, 100, &out, mode));
        ASSERT_EQ(64, seen.W);
        ASSERT_EQ(4, seen.count);
        // Labels follow the topmost row of each shape, not the order of drawing: the shape
        // starting in row 1 is label 1, then those starting in rows 2, 20 and 39. At 100 dpi
        // nothing is reduced, so the boxes are page coordinates.
        const int want[4][4] = {{40, 1, 41, 30}, {3, 2, 20, 4}, {10, 20, 12, 39}, {63, 39, 63, 39}};
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(k, seen.records[k].label);
            EXPECT_EQ(want[k - 1][0], seen.records[k].x1);
            EXPECT_EQ(want[k - 1][1], seen.records[k].y1);
            EXPECT_EQ(want[k - 1][2], seen.records[k].x2);
            EXPECT_EQ(want[k - 1][3], seen.records[k].y2);
        }
        EXPECT_TRUE(seen.auxCleared);
        if (mode == 2) {
            ASSERT_EQ(64u * 40, seen.mapCopy.size());
            // The map is indexed y x 64 + x. Pixel (5, 3) lies in the second box, (41, 29) in the
            // first and (63, 39) is the lone corner pixel; a blank pixel holds 0.
            EXPECT_EQ(2, seen.mapCopy[3 * 64 + 5]);
            EXPECT_EQ(1, seen.mapCopy[29 * 64 + 41]);
            EXPECT_EQ(4, seen.mapCopy[39 * 64 + 63]);
            EXPECT_EQ(0, seen.mapCopy[0]);
        }
    }
}

TEST_F(TableRun, LabelMode2UsesTheLabelMapOnlyForOneBitInput) {
    Page p(300, 120);
    HYOUALL out{};
    ASSERT_EQ(0, run_bits(p, 300, &out, 2));
    EXPECT_EQ(1, seen.mapCalls);
    EXPECT_EQ(0, seen.fastCalls);
    EXPECT_NE(nullptr, seen.map);
    EXPECT_EQ(1, seen.threePass);
    GreyDib g(60, 30);
    // Without a fresh Seen the map call of the first run would still be counted.
    seen = Seen();
    ASSERT_EQ(0, run_grey(g, 200, &out, 2));
    EXPECT_EQ(1, seen.fastCalls);
    EXPECT_EQ(0, seen.mapCalls);
    EXPECT_EQ(0, seen.threePass);
}

TEST_F(TableRun, GreyInputAt600DpiIsReducedStretchedAndScaledBack) {
    GreyDib g(300, 150);
    seen.tables = {formtables::Table{{{10, 20, 30, 40, 0, {}}}, {{5, 6, 7, 6, 0, 1.0f, 0}}, {}, {}, false}};
    HYOUALL out{};
    ASSERT_EQ(0, run_grey(g, 600, &out));
    // Two reductions follow each other. By 3: 300 x 150 at 600 dpi becomes the 100 x 50 page at
    // 200 dpi. By 2: the stages work at 100 dpi on 50 columns, rounded up to 56, and 25 rows.
    EXPECT_EQ(200, page_dpi);
    EXPECT_EQ(100, page_width);
    EXPECT_EQ(50, page_height);
    EXPECT_EQ(2, page_reduction);
    EXPECT_EQ(100, seen.dpi);
    EXPECT_EQ(56, seen.W);
    EXPECT_EQ(25, seen.H);
    EXPECT_TRUE(seen.greyGiven);
    // The grey image handed on has the page's size, not that of the halved work image.
    EXPECT_EQ(100, seen.greyWidth);
    EXPECT_EQ(50, seen.greyHeight);
    EXPECT_TRUE(seen.sameImages);
    ASSERT_EQ(1, out.tableCount);
    const HYOUCELL& c = out.tables[0].cells[0];
    EXPECT_EQ(66, c.x1);   // (10 + 1) x 2 x 3
    EXPECT_EQ(123, c.y1);  // ((20 + 1) x 2 - 1) x 3
    // The right edge also moves inward, (30 - 1) x 2 x 3 = 174, while the bottom edge is 40 x 2 x
    // 3 = 240.
    EXPECT_EQ(174, c.x2);
    EXPECT_EQ(240, c.y2);
    EXPECT_EQ(30, out.tables[0].hlines[0].x1);
    FreeHYOUALL(out);
    // 501 dpi: t = 3, the run goes on at 167 dpi.
    ASSERT_EQ(0, run_grey(g, 501, &out));
    EXPECT_EQ(167, page_dpi);
    FreeHYOUALL(out);
}

TEST_F(TableRun, GreyInputWithoutTheEngineGives1WhileOneBitInputWorks) {
    plat::module_set_load_failure("O9ipbincore", true);
    GreyDib g(60, 30);
    HYOUALL out;
    memset(&out, 0x3C, sizeof out);
    const HYOUALL before = out;
    EXPECT_EQ(1, run_grey(g, 200, &out));
    // The failed run leaves the caller's result as it was; it is not cleared.
    EXPECT_EQ(0, memcmp(&before, &out, sizeof out));
    EXPECT_EQ(0, seen.prepareCalls);
    Page p(64, 16);
    EXPECT_EQ(0, run_bits(p, 200, &out));
}

TEST_F(TableRun, UnreadArgumentsChangeNothing) {
    GreyDib g(90, 40);
    Page p(200, 50);
    seen.tables = {formtables::Table{{{3, 4, 20, 21, 0, {}}}, {}, {}, {}, false}};
    for (bool grey : {false, true}) {
        std::vector<uint8_t> work[2];
        HYOUALL out[2] = {};
        for (int i = 0; i < 2; ++i) {
            // Only junk differs between the two runs; 77 and 9 are passed in both. The work image
            // is copied out after each run because the next one overwrites seen.work.
            const int junk = i == 0 ? 0 : -123456;
            const int rc = grey ? TableMain1(nullptr, nullptr, 0, 0, junk, 300, &out[i], 0, g.header(), g.pixels(),
                                             junk, 77, junk, 9, 0, 0)
                                : TableMain1(p.a.data(), p.b.data(), 200, 50, junk, 300, &out[i], 0, nullptr,
                                             nullptr, junk, 77, junk, 9, 0, 0);
            ASSERT_EQ(0, rc);
            work[i] = seen.work;
        }
        EXPECT_EQ(work[0], work[1]);
        EXPECT_EQ(out[0].tables[0].cells[0].x2, out[1].tables[0].cells[0].x2);
        FreeHYOUALL(out[0]);
        FreeHYOUALL(out[1]);
    }
}

TEST_F(TableRun, StageFailuresEndTheRun) {
    Page p(64, 16);
    HYOUALL out{};
    // A labeller failure ends the run with 8 before the preparation is called.
    seen.labelResult = -1;
    EXPECT_EQ(8, run_bits(p, 200, &out));
    EXPECT_EQ(0, seen.prepareCalls);
    seen.labelResult = 0;
    const struct {
        // Preparation codes are not passed through: 10 becomes 1, while 20 and 3 both become 8.
        int prepared, rc;
    } cases[] = {{10, 1}, {20, 8}, {3, 8}};
    for (const auto& c : cases) {
        seen.prepareResult = c.prepared;
        EXPECT_EQ(c.rc, run_bits(p, 200, &out)) << c.prepared;
    }
}

}  // namespace

namespace {

// A use's block is kept from run to run on its thread, grown when a run needs more; a
// second taker of a use already taken, or another thread, gets a block of its own.
TEST(KeptBlocks, AUsesBlockServesTheNextTakerOnItsThreadOnly) {
    // Starts without blocks kept by earlier tests on this thread, which could already be larger
    // than the sizes asked for here.
    release_kept_blocks();
    void* first = kept_block_take(KeptBlock::Grey, 4096);
    ASSERT_NE(nullptr, first);
    // The first block is still out, so this request must not get the same memory although it is
    // smaller.
    void* second = kept_block_take(KeptBlock::Grey, 100);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    kept_block_give(KeptBlock::Grey, second);
    kept_block_give(KeptBlock::Grey, first);
    // 4000 bytes fit in the 4096 kept, so the very same address is expected, even though the
    // smaller block was given back too.
    EXPECT_EQ(first, kept_block_take(KeptBlock::Grey, 4000));
    kept_block_give(KeptBlock::Grey, first);
    void* other = nullptr;
    // The first block is back in this thread's keeping but not freed, so its address cannot be
    // handed out anew by the heap, and a different address proves that the other thread got its
    // own.
    std::thread([&other] {
        void* b = kept_block_take(KeptBlock::Grey, 4000);
        other = b;
        kept_block_give(KeptBlock::Grey, b);
    }).join();
    EXPECT_NE(nullptr, other);
    EXPECT_NE(first, other);
    // One megabyte is more than the 4096 bytes kept, so the block has to grow. The address is not
    // compared, as growing may move it or not.
    uint8_t* grown = static_cast<uint8_t*>(kept_block_take(KeptBlock::Grey, 1 << 20));
    ASSERT_NE(nullptr, grown);
    memset(grown, 1, 1 << 20);  // all of it is the caller's
    kept_block_give(KeptBlock::Grey, grown);
    release_kept_blocks();
}

// A growth the heap cannot give answers null and keeps no block; the use serves again after.
TEST(KeptBlocks, AFailedGrowthAnswersNullAndTheUseStillServes) {
    release_kept_blocks();
    void* small = kept_block_take(KeptBlock::PageA, 64);
    ASSERT_NE(nullptr, small);
    kept_block_give(KeptBlock::PageA, small);
    // No heap can supply half the address range, so the growth fails for certain. The null is not
    // given back.
    EXPECT_EQ(nullptr, kept_block_take(KeptBlock::PageA, SIZE_MAX / 2));
    void* again = kept_block_take(KeptBlock::PageA, 64);
    ASSERT_NE(nullptr, again);
    memset(again, 2, 64);
    kept_block_give(KeptBlock::PageA, again);
    release_kept_blocks();
}

}  // namespace
