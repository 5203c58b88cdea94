// The library's settings under threads: callers on several threads, each setting what its
// next call needs and calling at once, get what each would get alone; a call that uses the
// threads binding another call loaded keeps it loaded while its workers run.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "O9iptablecore.h"
#include "form_render.h"
#include "ocr_pthread.h"
#include "tablemain2.h"
#include "tablesettings.h"
#include "test_root.h"

namespace {

int pack(int x, int y) { return static_cast<int>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

// A drawn form with long and short rules: a 3 x 3 grid and, inside its middle cell, a short
// 2 x 2 grid, so that the line-length settings decide what is found.
formtest::FormCanvas mixed_form() {
    formtest::FormCanvas c(900, 700);
    c.grid(100, 100, {200, 200, 200}, {150, 150, 150}, 3);
    c.grid(330, 280, {60, 60}, {40, 40}, 2);
    return c;
}

// What one call gave: its code and the lines and cells of the result, flattened.
struct Outcome {
    int rc = -1;
    std::vector<int> values;
    bool operator==(const Outcome& o) const { return rc == o.rc && values == o.values; }
};

void add_lines(std::vector<int>& v, const KEISEN* lines, int count) {
    v.push_back(count);
    for (int i = 0; lines && i < count; ++i) v.insert(v.end(), {lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].kind});
}

Outcome outcome_of(int rc, const HYOUALL& all) {
    Outcome o;
    o.rc = rc;
    for (int t = 0; all.tables && t < all.tableCount; ++t) {
        const HYOU& table = all.tables[t];
        add_lines(o.values, table.hlines, table.hlineCount);
        add_lines(o.values, table.vlines, table.vlineCount);
        o.values.push_back(table.cellCount);
        for (int i = 0; i < table.cellCount; ++i)
            o.values.insert(o.values.end(), {table.cells[i].x1, table.cells[i].y1, table.cells[i].x2, table.cells[i].y2});
    }
    return o;
}

// One caller's settings and the calls it makes with them.
struct Caller {
    int threads, maxLabel;
    int params[9];
};

// The inputs every call reads (never written by the calls).
struct Inputs {
    formtest::FormCanvas page = mixed_form();
    int fw = 0, fh = 0;
    std::vector<uint8_t> framed = page.framed_bits1(&fw, &fh);
    std::vector<uint8_t> dib = page.packed_dib24(300);
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(dib.data()); }
    int c1() const { return pack(0, 0); }
    int c2() const { return pack(page.width() - 1, page.height() - 1); }
};

void apply(const Caller& c) {
    SetTableEnableThread(c.threads);
    SetTableMaxLabel(c.maxLabel);
    SetTableExtractParam(c.params[0], c.params[1], c.params[2], c.params[3], c.params[4], c.params[5], c.params[6],
                         c.params[7], c.params[8]);
}

// TableMain2 in mode 3 on the region image with the page's colours.
Outcome table_call(const Inputs& in) {
    std::vector<uint8_t> bits = in.framed;
    HYOUALL all{};
    GRIDINFO grid{};
    const BITMAPINFOHEADER* h = &in.info()->bmiHeader;
    const int rc = TableMain2(bits.data(), bits.data(), in.fw, in.fh, in.fw, 300, &all, 1,
                              const_cast<BITMAPINFOHEADER*>(h), const_cast<BYTE*>(in.dib.data() + sizeof *h), 0, 0, 0,
                              0, 3, &grid, in.info(), in.c1(), in.c2(), 0, 0);
    Outcome o = outcome_of(rc, all);
    for (int i = 0; grid.rows && i < grid.nrows; ++i) o.values.push_back(grid.rows[i]);
    for (int i = 0; grid.cols && i < grid.ncols; ++i) o.values.push_back(grid.cols[i]);
    FreeHYOUALL(all);
    FreeGrid(&grid);
    return o;
}

// KeisenMain in mode 3 on the region image alone.
Outcome keisen_call(const Inputs& in) {
    KEISEN *h = nullptr, *v = nullptr;
    int hc = 0, vc = 0;
    Outcome o;
    o.rc = KeisenMain(in.framed.data(), in.fw, in.fh, 300, nullptr, nullptr, 3, nullptr, in.c1(), in.c2(), 0, 0, &h,
                      &hc, &v, &vc);
    add_lines(o.values, h, hc);
    add_lines(o.values, v, vc);
    FreeKeisen(h);
    FreeKeisen(v);
    return o;
}

class SettingsUnderThreads : public testsupport::RootedTest {
protected:
    void TearDown() override {
        apply(Caller{0, 0, {5, -1, 10, 12, 20, 100, 8, 10, 10}});
        testsupport::RootedTest::TearDown();
    }
};

TEST_F(SettingsUnderThreads, EachCallerGetsWhatItWouldGetAlone) {
    const Inputs in;
    // Two callers apart: four threads and the defaults, against the calling thread alone and
    // lines that must be an inch long.
    const Caller callers[2] = {{4, 0, {5, -1, 10, 12, 20, 100, 8, 10, 10}},
                               {0, 0, {5, -1, 10, 12, 200, 100, 8, 10, 10}}};
    // Alone: each caller's results on a thread of its own (a thread's settings stay its own).
    Outcome alone[2][2];
    for (int c = 0; c < 2; ++c) {
        std::thread t([&, c] {
            apply(callers[c]);
            alone[c][0] = table_call(in);
            alone[c][1] = keisen_call(in);
        });
        t.join();
    }
    ASSERT_EQ(0, alone[0][0].rc);
    ASSERT_EQ(0, alone[0][1].rc);
    // The settings matter, or the test would show nothing.
    ASSERT_FALSE(alone[0][0] == alone[1][0]);
    ASSERT_FALSE(alone[0][1] == alone[1][1]);

    // At once, many rounds: each round sets the caller's settings again, as the OCR engine's
    // cell threads do before every call.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> running;
    for (int c = 0; c < 2; ++c)
        for (int copy = 0; copy < 2; ++copy)
            running.emplace_back([&, c, copy] {
                for (int round = 0; round < 10; ++round) {
                    apply(callers[c]);
                    const bool table = (round + copy) % 2 == 0;
                    const Outcome o = table ? table_call(in) : keisen_call(in);
                    if (!(o == alone[c][table ? 0 : 1])) ++mismatches;
                }
            });
    for (std::thread& t : running) t.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(0, ocr_pthread_available());
}

TEST_F(SettingsUnderThreads, ACallTakesItsSettingsOnceAndCarriesThem) {
    // The stored values change while a call runs on another thread: the call's steps still
    // see what it took at its start.
    SetTableExtractParam(5, -1, 10, 12, 20, 100, 8, 10, 10);
    const TableSettings taken = table_settings_take();
    {
        const TableCallSettings call(taken);
        std::thread other([] {
            SetTableEnableThread(8);
            SetTableMaxLabel(7);
            SetTableExtractParam(1, 2, 3, 4, 5, 6, 7, 8, 9);
        });
        other.join();
        const TableSettings seen = table_settings();
        EXPECT_EQ(taken.threads, seen.threads);
        EXPECT_EQ(taken.maxLabel, seen.maxLabel);
        EXPECT_EQ(0, memcmp(taken.params, seen.params, sizeof seen.params));
    }
    // Outside a call: this thread's own settings before the library's.
    EXPECT_EQ(20, table_settings().params[4]);
    EXPECT_EQ(7, max_label);
    std::thread fresh([] { EXPECT_EQ(7, table_settings().maxLabel); });
    fresh.join();
}

TEST_F(SettingsUnderThreads, KeisenMainHoldsTheThreadsBindingItUses) {
    // TableMain2 calls load and release the threads library around their work; KeisenMain
    // calls on other threads use it while it is there, and must keep it there until their
    // workers are joined.
    const Inputs in;
    SetTableEnableThread(4);
    std::thread alone([&] { EXPECT_EQ(0, keisen_call(in).rc); });
    alone.join();
    const Outcome expected = [&] {
        Outcome o;
        std::thread t([&] { o = keisen_call(in); });
        t.join();
        return o;
    }();
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::thread loader([&] {
        while (!stop) {
            Outcome o = table_call(in);
            if (o.rc != 0) ++mismatches;
        }
    });
    std::vector<std::thread> users;
    for (int u = 0; u < 2; ++u)
        users.emplace_back([&] {
            for (int i = 0; i < 8; ++i)
                if (!(keisen_call(in) == expected)) ++mismatches;
        });
    for (std::thread& t : users) t.join();
    stop = true;
    loader.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(0, ocr_pthread_available());
}

}  // namespace
