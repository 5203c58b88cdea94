// The colour-document table path on the real table library while another thread of the
// process calls that library directly with settings of its own: each gets what it gets alone.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "O9iptablecore.h"
#include "cells_color.h"
#include "cells_support.h"
#include "color_doubles.h"
#include "globaldata.h"
#include "test_root.h"
#include "win32/module.h"

namespace {

using namespace cellstest;

constexpr int kWidth = 640, kRows = 480, kStride = kWidth / 8;

// A 1-bit page with a ruled 3 x 3 table and a small 2 x 2 one inside its middle cell.
std::vector<BYTE> drawn_page(int frame = 0) {
    // The frame is added on all four sides: 64 gives a page 768 wide with rows of 96 bytes. The
    // width must stay a multiple of 8, since the stride is not rounded up.
    const int w = kWidth + 2 * frame, stride = w / 8;
    std::vector<BYTE> bits(size_t(stride) * (kRows + 2 * frame), 0);
    auto box = [&](int x1, int y1, int x2, int y2) {
        // The top bit is the leftmost pixel: x = 60 without a frame falls in byte 7 with mask 0x80
        // >> 4 = 0x08.
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y + frame) * stride + (x + frame) / 8] |= BYTE(0x80 >> ((x + frame) & 7));
    };
    // Four lines each way, 3 pixels thick: rows at y = 60, 170, 280 and 390, columns at x = 60,
    // 230, 400 and 570.
    for (int i = 0; i < 4; ++i) {
        box(60, 60 + 110 * i, 60 + 3 * 170 + 2, 60 + 110 * i + 2);
        box(60 + 170 * i, 60, 60 + 170 * i + 2, 60 + 3 * 110 + 2);
    }
    // The small table spans 250 to 371 across and 190 to 251 down, clear of the middle cell's
    // lines at 230 and 400, 170 and 280.
    for (int i = 0; i < 3; ++i) {
        box(250, 190 + 30 * i, 250 + 2 * 60 + 1, 190 + 30 * i + 1);
        box(250 + 60 * i, 190, 250 + 60 * i + 1, 190 + 2 * 30 + 1);
    }
    return bits;
}

struct Outcome {
    int rc = -1;
    std::vector<int> values;
    bool operator==(const Outcome& o) const { return rc == o.rc && values == o.values; }
};

// The OCR engine's path: the whole page as the region, a grid asked for, mode 3.
Outcome engine_call(const std::vector<BYTE>& page) {
    BITMAPINFOHEADER two{};
    two.biSize = sizeof two;
    two.biWidth = kWidth;
    two.biHeight = kRows;
    two.biPlanes = 1;
    two.biBitCount = 1;
    uint32_t option[9] = {};
    option[8] = 0x80;
    ocr_cell_table t{};
    GRIDINFO grid{};
    Outcome o;
    o.rc = kkcall_color_extract_table(&two, page.data(), kWidth, kRows, kWidth, 300, nullptr, 0, 0, 0, 0, &t, nullptr,
                                      0, OCR_POINT(0, 0), OCR_POINT(kWidth - 1, kRows - 1), 0, 0, &grid, option);
    for (int e = 0; e < t.entry_count; ++e) {
        const ocr_cell_table_entry& entry = t.entries[e];
        // The result is flattened into plain numbers, counts first, so that two outcomes can be
        // compared after the tables themselves have been freed.
        o.values.insert(o.values.end(), {entry.cell_count, entry.hline_count, entry.vline_count});
        for (int i = 0; i < entry.cell_count; ++i) {
            const ocr_cell* c = entry.cells[i];
            o.values.insert(o.values.end(), {c->rect.left, c->rect.top, c->rect.right, c->rect.bottom});
        }
    }
    for (int i = 0; grid.rows && i < grid.nrows; ++i) o.values.push_back(grid.rows[i]);
    for (int i = 0; grid.cols && i < grid.ncols; ++i) o.values.push_back(grid.cols[i]);
    kkcall_color_free_cell_table(&t);
    // The grid's arrays come from the library, so its own FreeGrid releases them, once their
    // values have been copied.
    FreeGridFn freeGrid = reinterpret_cast<FreeGridFn>(reinterpret_cast<void*>(globaldata_table_entry("FreeGrid")));
    if (freeGrid) freeGrid(&grid);
    return o;
}

// A host's own call of the library on the same page, with the two settings the engine sets
// before its calls: one thread, and a label limit that the line search runs into.
Outcome host_call(HMODULE library, const std::vector<BYTE>& framed) {
    auto threads = plat::proc_cast<SetTableEnableThreadFn>(GetProcAddress(library, "SetTableEnableThread"));
    auto limit = plat::proc_cast<SetTableMaxLabelFn>(GetProcAddress(library, "SetTableMaxLabel"));
    auto keisen = plat::proc_cast<KeisenMainFn>(GetProcAddress(library, "KeisenMain"));
    auto release = plat::proc_cast<FreeKeisenFn>(GetProcAddress(library, "FreeKeisen"));
    threads(0);
    limit(40);
    KEISEN *h = nullptr, *v = nullptr;
    int hc = 0, vc = 0;
    // The host calls the library without the engine, so it brings the 64-pixel margin itself, in
    // the framed page of 768 x 608.
    const int W = kWidth + 128, H = kRows + 128;
    Outcome o;
    // The far corner is packed with y in the upper 16 bits and x in the lower: (479 << 16) | 639.
    // The near corner is plain 0.
    o.rc = keisen(framed.data(), W, H, 300, nullptr, nullptr, 3, nullptr, 0, int((uint32_t(kRows - 1) << 16) | (kWidth - 1)),
                  0, 0, &h, &hc, &v, &vc);
    o.values.insert(o.values.end(), {hc, vc});
    for (int i = 0; i < hc; ++i) o.values.insert(o.values.end(), {h[i].x1, h[i].y1, h[i].x2, h[i].y2});
    for (int i = 0; i < vc; ++i) o.values.insert(o.values.end(), {v[i].x1, v[i].y1, v[i].x2, v[i].y2});
    release(h);
    release(v);
    return o;
}

class ColourPathThreads : public testsupport::RootedTest {
protected:
    // Starts from cleared options and counts, then sets the real library as the engine's table
    // handle and keeps the former handle for TearDown.
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        spine() = spine_state{};
        library_ = LoadLibraryA(testsupport::from_program_folder("libO9iptablecore.so").c_str());
        ASSERT_NE(nullptr, library_);
        previous_ = globaldata_set_table_module(library_);
    }
    void TearDown() override {
        // The handle goes back before the library is freed, so that the engine is not left
        // pointing at an unloaded module.
        globaldata_set_table_module(previous_);
        if (library_) FreeLibrary(library_);
        spine() = spine_state{};
        testsupport::RootedTest::TearDown();
    }
    HMODULE library_ = nullptr;
    HMODULE previous_ = nullptr;
};

TEST_F(ColourPathThreads, TheEnginesCallsKeepTheirSettingsAgainstAHostsCalls) {
    const std::vector<BYTE> page = drawn_page(), framed = drawn_page(64);
    // Set against the host's settings, threads off and a limit of 40, so that a setting leaking
    // from one side to the other could change a result.
    spine().use_thread = 1;
    spine().max_label = 0;
    Outcome engineAlone, hostAlone;
    // Each reference result is made on a thread of its own, joined before the next one starts, so
    // the two calls cannot overlap here.
    std::thread([&] { engineAlone = engine_call(page); }).join();
    std::thread([&] { hostAlone = host_call(library_, framed); }).join();
    ASSERT_EQ(0, engineAlone.rc);
    ASSERT_FALSE(engineAlone.values.empty());
    ASSERT_FALSE(engineAlone == hostAlone);

    // Atomic because both threads count into it.
    std::atomic<int> mismatches{0};
    std::thread engine([&] {
        for (int round = 0; round < 30; ++round)
            if (!(engine_call(page) == engineAlone)) ++mismatches;
    });
    std::thread host([&] {
        for (int round = 0; round < 30; ++round)
            if (!(host_call(library_, framed) == hostAlone)) ++mismatches;
    });
    engine.join();
    host.join();
    EXPECT_EQ(0, mismatches.load());
    // The counts are plain ints, touched by the engine's thread alone while both run, since the
    // host never goes through the engine; they are read only after the joins.
    EXPECT_EQ(spine().locks, spine().unlocks);
}

}  // namespace
