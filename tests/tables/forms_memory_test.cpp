// The first engine under the fake memory-control library, which this program links, so the
// engine allocator binds it at start: allocation failures at each step, and what is left.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "O9iptablecore.h"
#include "memcore_blocks.h"
#include "form_tables.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/cmninfo.h"
#include "srctablemain/s_stretchimg.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"


namespace {

using memtest::live_blocks;

bool all_zero(const HYOUALL& a) {
    const HYOUALL zero{};
    return memcmp(&a, &zero, sizeof a) == 0;
}

TEST(EngineAllocator, IsTheFakeMemoryControlLibrary) {
    const int before = fake_memcore_count();
    ocr_mem_free(ocr_mem_malloc(4, OCR_MEM_HERE), OCR_MEM_HERE);
    EXPECT_EQ(before + 2, fake_memcore_count());
}

TEST(Assembly, AFailureAtEachAllocationLeavesAnAllZeroResultAndNothingAllocated) {
    formtables::Table a;
    a.cells = {{10, 20, 50, 60, 0, {{3, 4, 5, 6}}}, {60, 20, 90, 60, 1, {}}, {10, 70, 50, 90, 0, {{1, 1, 2, 2}}}};
    a.hlines = {{1, 2, 30, 2, 0, 1.0f, 2}, {1, 9, 30, 9, 0, 1.0f, 0}};
    a.vlines = {{4, 5, 4, 40, 0, 2.0f, 1}};
    a.frames = {formtables::frame_at(5)};
    formtables::Table b = a;
    b.frames.clear();
    int failures = 0;
    for (int n = 1;; ++n) {
        const size_t before = live_blocks();
        SELHYOU* list = formtables::make_tables({a, b});
        HYOUALL all;
        memset(&all, 0x5A, sizeof all);
        fake_memcore_fail_nth(n);
        const int rc = tablemain1_assemble(list, 2, 2, 0, 3, &all);
        fake_memcore_fail_nth(0);
        if (rc == 0) {
            EXPECT_EQ(2, all.tableCount);
            FreeHYOUALL(all);
            EXPECT_EQ(before, live_blocks());
            break;
        }
        ++failures;
        EXPECT_EQ(1, rc) << n;
        EXPECT_TRUE(all_zero(all)) << n;
        EXPECT_EQ(before, live_blocks()) << n;
        ASSERT_LT(n, 100);
    }
    EXPECT_EQ(1 + 2 * (1 + 1 + 2 + 2), failures);  // tables; per table frames, cells, 2 items, 2 line arrays
}

TEST(Stretch, OutOfMemoryGives10AndWritesNothing) {
    const uint8_t page[6] = {1, 2, 3, 4, 5, 6};
    const STRETCHIMG in = {2, 3, 300, page};
    uint8_t* out = nullptr;
    int32_t w = -1, h = -1, d = -1, f = -1;
    fake_memcore_fail_nth(1);
    EXPECT_EQ(10, s_stretchimg(&in, &w, &h, &out, &d, &f, 0));
    fake_memcore_fail_nth(0);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-1, w + h + d + f + 3);
}

// Allocations the delivered engine makes binarizing a w x h grey bitmap of one value the way
// the first engine hands it over; -1 without the engine.
int engine_allocations(int w, int h, BYTE value) {
    HMODULE engine = LoadLibraryA(BINCORE_LIBRARY_NAME);
    auto binarize = engine ? plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(
                                 GetProcAddress(engine, "Niblack_DeltaG_NoizeRemove_fast"))
                           : nullptr;
    auto release = engine ? plat::proc_cast<FreeBinImgFn>(GetProcAddress(engine, "FreeBinImg")) : nullptr;
    int made = -1;
    if (binarize && release) {
        const size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
        std::vector<BYTE> bitmap(40 + 1024 + stride * h, value);
        BITMAPINFOHEADER hd{};
        hd.biSize = 40;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        hd.biBitCount = 8;
        hd.biSizeImage = static_cast<DWORD>(stride * h);
        memcpy(bitmap.data(), &hd, sizeof hd);
        for (int i = 0; i < 256; ++i) memset(bitmap.data() + 40 + 4 * i, i, 3), bitmap[40 + 4 * i + 3] = 0;
        const int from = fake_memcore_count();
        char* out = nullptr;
        int pitch = 0;
        if (binarize(reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data()), bitmap.data() + 1064, 5, -0.1f, 8.0f,
                     8.0f, 6, &out, &pitch, 0, 0, w - 1, h - 1) == 0)
            live_blocks(&made, from);
        release(out);
    }
    if (engine) FreeLibrary(engine);
    return made;
}

class TableRunMemory : public testsupport::RootedTest {};

// Binarizing a grey page: each refused block, the table engine's or the delivered engine's
// own, gives null and leaves nothing behind; without the engine's release entry the engine
// is never called (it would hand over an image that could not go back).
TEST_F(TableRunMemory, EveryBinarizationFailureGivesNullAndLeavesNothing) {
    std::vector<uint8_t> grey(48 * 20, 220);
    for (int y = 6; y < 10; ++y)
        for (int x = 4; x < 44; ++x) grey[y * 48 + x] = 30;
    int failures = 0;
    for (int n = 1;; ++n) {
        const size_t before = live_blocks();
        fake_memcore_fail_nth(n);
        uint8_t* page = tablemain1_binarize(grey.data(), 48, 20);
        fake_memcore_fail_nth(0);
        if (page) {
            EXPECT_EQ(0xFF, page[7 * 6 + 2]);  // the bar is black
            ocr_mem_free(page, OCR_MEM_HERE);
            EXPECT_EQ(before, live_blocks()) << n;
            break;
        }
        EXPECT_EQ(before, live_blocks()) << n;
        ++failures;
        ASSERT_LT(n, 200);
    }
    EXPECT_GT(failures, engine_allocations(48, 20, 220));  // the engine's blocks were among them
    plat::module_set_proc_failure("O9ipbincore", "FreeBinImg", true);
    int made = -1;
    const int from = fake_memcore_count();
    const size_t before = live_blocks();
    EXPECT_EQ(nullptr, tablemain1_binarize(grey.data(), 48, 20));
    EXPECT_EQ(before, live_blocks(&made, from));
    EXPECT_EQ(0, made);
    plat::module_clear_failures();
}

TEST_F(TableRunMemory, EveryWorkAreaFailureEndsTheRunAndReleasesTheRest) {
    // The delivered engine allocates through the same memory-control library.
    const int engine = engine_allocations(64, 40, 200);
    ASSERT_GT(engine, 0);
    std::vector<uint8_t> dib(40 + 1024 + 64 * 40, 200);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 64;
    h.biHeight = 40;
    h.biBitCount = 8;
    memcpy(dib.data(), &h, sizeof h);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    std::vector<int> codes;
    for (int n = 1;; ++n) {
        const size_t before = live_blocks();
        HYOUALL out;
        memset(&out, 0x5A, sizeof out);
        const HYOUALL given = out;
        fake_memcore_fail_nth(n);
        const int rc = TableMain1(nullptr, nullptr, 0, 0, 0, 300, &out, 0, header, dib.data() + 1064, 0, 0, 0, 0, 0, 0);
        fake_memcore_fail_nth(0);
        EXPECT_EQ(before, live_blocks()) << n;
        if (rc == 0) break;
        codes.push_back(rc);
        EXPECT_EQ(0, memcmp(&given, &out, sizeof out)) << n;
        ASSERT_LT(n, 80);
    }
    // Grey image, page, 8-bit bitmap, each of the engine's own blocks (its refusal is 1 here),
    // the page's copy; the working image; scratch, area, labels; the labeller's copy, line
    // buffers and row flags (a labelling failure is 8); the preparation's eleven work lists
    // and candidate arrays and its eight cut copies (out of memory there is 1).
    std::vector<int> expected(size_t(4 + engine), 1);
    for (int c : {10, 1, 1, 1, 8, 8, 8}) expected.push_back(c);
    expected.insert(expected.end(), 19, 1);
    // The grey page goes on to the colour pipeline: its labelling work area and spare, the
    // label table of noise deletion (1), its labeller's copy, line buffers and row flags (8),
    // the working image and the segment, line and cell arrays (1).
    for (int c : {1, 1, 1, 8, 8, 8, 1, 1, 1, 1, 1, 1}) expected.push_back(c);
    EXPECT_EQ(expected, codes);
}

// A 1-bit page with a dotted rule, a frame holding text and specks: every allocation of the
// preparation and its label table, failed in turn, ends the run with 1 or 8 (10 for the working
// image) and leaves nothing.
TEST(PreparationMemory, EveryPreparationFailureOnAOneBitPageReleasesEverything) {
    const int W = 160, H = 120, rb = W / 8;
    std::vector<uint8_t> page(rb * H);
    auto set = [&](int x, int y) { page[y * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
    for (int d = 0; d < 6; ++d)
        for (int y = 5 + d * 18; y < 15 + d * 18; ++y)
            for (int x = 10; x < 13; ++x) set(x, y);
    for (int x = 40; x < 150; ++x) set(x, 20), set(x, 100);
    for (int y = 20; y <= 100; ++y) set(40, y), set(149, y), set(95, y);
    for (int x = 50; x < 80; ++x) set(x, 50), set(x, 51);
    for (int x = 100; x < 140; x += 3) set(x, 70);
    set(155, 115);
    int failures = 0;
    for (int n = 1;; ++n) {
        const size_t before = live_blocks();
        std::vector<uint8_t> copy = page;
        HYOUALL out;
        memset(&out, 0x5A, sizeof out);
        fake_memcore_fail_nth(n);
        const int rc = TableMain1(copy.data(), copy.data(), W, H, 0, 100, &out, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
        fake_memcore_fail_nth(0);
        if (rc == 0) {
            // The page holds a ruled frame, so the result holds a table.
            FreeHYOUALL(out);
            EXPECT_EQ(before, live_blocks()) << n;
            break;
        }
        EXPECT_EQ(before, live_blocks()) << n;
        ++failures;
        EXPECT_TRUE(rc == 1 || rc == 8 || (n == 1 && rc == 10)) << n << " " << rc;
        ASSERT_LT(n, 2000);
    }
    EXPECT_GT(failures, 30);  // the label table's areas and lists were reached
}

TEST(CommonWorkMemory, EachFailingArrayReturnsTenWithBothBoxPointersNull) {
    for (int n = 1; n <= 3; ++n) {
        const size_t before = live_blocks();
        CMNINFO c{};
        fake_memcore_fail_nth(n);
        const int32_t rc = setcmn(&c, 200, 0);
        fake_memcore_fail_nth(0);
        EXPECT_EQ(10, rc) << n;
        EXPECT_EQ(nullptr, c.hboxes);
        EXPECT_EQ(nullptr, c.vboxes);
        EXPECT_EQ(nullptr, c.areas);
        EXPECT_EQ(before, live_blocks());
        freecmn(&c);
    }
}

TEST(TableRunArguments, BadArgumentsAllocateNothing) {
    const int before = fake_memcore_count();
    uint8_t page[8] = {};
    HYOUALL out{};
    EXPECT_EQ(8, TableMain1(page, page, 0, 8, 0, 200, &out, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(8, TableMain1(page, nullptr, 8, 8, 0, 200, &out, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(8, TableMain1(page, page, 40000, 8, 0, 200, &out, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(before, fake_memcore_count());
}

}  // namespace
