// The second-generation segmentation tests' page arguments, result holder and the fixture
// with the scripted table library behind the built-in bridge.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "O9ipocrcore_table.h"
#include "globaldata.h"
#include "segment4.h"
#include "segment_page.h"
#include "tablecore_fake.h"
#include "test_root.h"
#include "win32/module.h"

namespace seg4test {

using testsupport::bit_page;

// A negative end coordinate stands for the page's last column or row. The bits are borrowed, so
// the page must outlive the arguments.
inline ocr_image_args args_of(const bit_page& p, int sx = 0, int sy = 0, int ex = -1, int ey = -1) {
    return {OCR_IMAGE_WORD(300, p.stride), p.height, p.bits.data(), OCR_POINT(sx, sy),
            OCR_POINT(ex < 0 ? p.width - 1 : ex, ey < 0 ? p.height - 1 : ey), nullptr, 0};
}

// Owns the result and releases it at the end of the scope, also after a failed call, since r
// starts zeroed. Don't copy a holder: both copies would release the same arrays.
struct result4 {
    ocr_segment_result r{};
    ~result4() { segment4_free_result(&r); }
    int count(int kind) const {
        int n = 0;
        for (int i = 0; i < r.area_count; ++i) n += r.areas[i].kind == kind;
        return n;
    }
    // The pointer leads into r and is good only while this holder lives; null means that no area
    // has the kind.
    const ocr_segment_area* first(int kind) const {
        for (int i = 0; i < r.area_count; ++i)
            if (r.areas[i].kind == kind) return &r.areas[i];
        return nullptr;
    }
};

// The scripted table library behind the built-in bridge. Every big area is answered with
// the same tables, in the work image's coordinates (the area's corner at 64, 64).
class Segment4 : public ::testing::Test {
protected:
    // The script is reset before the module is put in place, so nothing an earlier test scripted
    // answers this one. The module in force before is kept for TearDown.
    void SetUp() override {
        fake_ = LoadLibraryA(testsupport::from_program_folder(FAKE_TABLECORE_FILE).c_str());
        ASSERT_NE(fake_, nullptr);
        script_ = reinterpret_cast<fake_table_script_fn>(reinterpret_cast<void*>(GetProcAddress(fake_, "fake_table_script")));
        state_ = reinterpret_cast<fake_table_state_fn>(reinterpret_cast<void*>(GetProcAddress(fake_, "fake_table_state")));
        auto reset = reinterpret_cast<fake_table_reset_fn>(reinterpret_cast<void*>(GetProcAddress(fake_, "fake_table_reset")));
        ASSERT_TRUE(script_ && state_ && reset);
        reset();
        previous_ = globaldata_set_table_module(fake_);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp; without a loaded library there is nothing to
        // check or undo.
        if (!fake_) return;
        const fake_table_call* s = state_();
        EXPECT_EQ(s->live_results, 0) << "every table result goes back to the library";
        // The former module goes back before the fake is unloaded, so the global setting doesn't
        // name a freed library.
        globaldata_set_table_module(previous_);
        FreeLibrary(fake_);
    }
    // Tables of rows x columns cells side by side, each w x h, ruled and framed (kept alive
    // by the fixture).
    HYOUALL grids(int tables, int w, int h, int rows, int columns) {
        // Each call gets its own store, and pointers into earlier stores stay good because a deque
        // doesn't move its elements when it grows at the end.
        store_.emplace_back();
        grid_store& g = store_.back();
        g.hyou.assign(size_t(tables), HYOU{});
        g.cells.assign(size_t(tables), {});
        g.hlines.assign(size_t(tables), {});
        g.vlines.assign(size_t(tables), {});
        g.frames.assign(size_t(tables), HYOUFRAME{});
        int total = 0;
        for (int t = 0; t < tables; ++t) {
            // Tables stand 8 pixels apart: with w = 170 the second one starts at x = 64 + 178 =
            // 242.
            const int x0 = 64 + t * (w + 8), y0 = 64;
            // One line more than there are rows. With h = 290 and two rows the lines lie at y =
            // 64, 209 and 354.
            for (int r = 0; r <= rows; ++r)
                g.hlines[t].push_back({int16_t(x0), int16_t(y0 + r * h / rows), int16_t(x0 + w), int16_t(y0 + r * h / rows), 0, 2.f});
            for (int c = 0; c <= columns; ++c)
                g.vlines[t].push_back({int16_t(x0 + c * w / columns), int16_t(y0), int16_t(x0 + c * w / columns), int16_t(y0 + h), 0, 2.f});
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    // Cells keep 3 pixels away from their lines: with w = 170 and three columns
                    // the first cell runs from x = 67 to 117. The line members are 0-based indexes
                    // into this table's own vertical and horizontal lines.
                    HYOUCELL cell{};
                    cell.x1 = int16_t(x0 + c * w / columns + 3);
                    cell.y1 = int16_t(y0 + r * h / rows + 3);
                    cell.x2 = int16_t(x0 + (c + 1) * w / columns - 3);
                    cell.y2 = int16_t(y0 + (r + 1) * h / rows - 3);
                    cell.number = 1;
                    cell.leftLine = c;
                    cell.rightLine = c + 1;
                    cell.topLine = r;
                    cell.bottomLine = r + 1;
                    g.cells[t].push_back(cell);
                }
            HYOUFRAME& f = g.frames[t];
            f.x1 = int16_t(x0);
            f.y1 = int16_t(y0);
            f.x2 = int16_t(x0 + w);
            f.y2 = int16_t(y0 + h);
            // The data pointers are taken only now, after the last push_back, because a growing
            // vector moves its elements.
            g.hyou[t] = {g.cells[t].data(), int32_t(g.cells[t].size()), g.hlines[t].data(), int32_t(g.hlines[t].size()),
                         g.vlines[t].data(), int32_t(g.vlines[t].size()), &f, 1};
            total += int(g.cells[t].size());
        }
        // The counts are sums over all tables: two tables of 2 x 3 cells give 12 cells, 6
        // horizontal and 8 vertical lines and 2 frames.
        return {g.hyou.data(), tables, total, (rows + 1) * tables, (columns + 1) * tables, tables, 0};
    }
    // The description is kept in a member because the library gets its address and is asked only
    // later, during the segmentation.
    void script_grids(int tables, int w, int h, int rows, int columns) {
        all_ = grids(tables, w, h, rows, columns);
        script_(&all_, 0, -1);
    }
    // Queued tables are answered ahead of the standing script, in the order queued. Only an
    // address is handed over, so the tests keep the description alive through the segmentation.
    void queue(const HYOUALL& all) {
        auto q = reinterpret_cast<fake_table_queue_fn>(reinterpret_cast<void*>(GetProcAddress(fake_, "fake_table_queue")));
        ASSERT_NE(q, nullptr);
        q(&all);
    }
    void script_nothing() { script_(nullptr, 8, -1); }

    HMODULE fake_ = nullptr, previous_ = nullptr;
    fake_table_script_fn script_ = nullptr;
    fake_table_state_fn state_ = nullptr;
    // The inner vectors hold one entry per table, and the HYOU records point into them, so a store
    // must stay unchanged once grids() has filled it.
    struct grid_store {
        std::vector<HYOU> hyou;
        std::vector<std::vector<HYOUCELL>> cells;
        std::vector<std::vector<KEISEN>> hlines, vlines;
        std::vector<HYOUFRAME> frames;
    };
    std::deque<grid_store> store_;
    HYOUALL all_{};
};

}  // namespace seg4test
