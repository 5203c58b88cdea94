// Stroke-edge component images, on the calling thread and shared with workers.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "color_alloc.h"
#include "memcorewrapper.h"
#include "globaldata.h"
#include "ocr_pthread.h"
#include "win32/paths.h"
#include "strokeegde.h"
#include "test_root.h"

namespace {

// One byte per pixel and no row padding: pixel (x, y) sits at y * width + x, so v.data() goes to
// the calls with width and height alone.
struct plane {
    int width, height;
    std::vector<uint8_t> v;
    plane(int w, int h, uint8_t fill) : width(w), height(h), v(size_t(w) * h, fill) {}
    // Both corners are inclusive and nothing is clipped, so callers must keep x below width and y
    // below height.
    void rect(int x1, int y1, int x2, int y2, uint8_t value) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) v[size_t(y) * width + x] = value;
    }
};

plane strokes_page() {
    plane p(160, 90, 220);
    // Each k draws two 4-pixel stems joined by a bar, an H of 15 x 26 pixels. The last one ends at
    // column 24 + 28 * 4 = 136, inside the 160.
    for (int k = 0; k < 5; ++k) {
        p.rect(10 + 28 * k, 20, 13 + 28 * k, 45, 30);
        p.rect(10 + 28 * k, 31, 24 + 28 * k, 34, 30);
        p.rect(21 + 28 * k, 20, 24 + 28 * k, 45, 30);
    }
    p.rect(20, 60, 100, 62, 90);
    return p;
}

void free_outputs(uint8_t* bits, ocr_cc_rect* boxes) {
    ocr_mem_free(bits, __FILE__, __LINE__);
    ocr_mem_free(boxes, __FILE__, __LINE__);
}

TEST(StrokeEdges, ThresholdRules) {
    const struct {
        int t;
        int single, threaded, threaded20;
    } cases[] = {{40, 60, 100, 46}, {70, 80, 100, 73}, {90, 60, 100, 91}, {100, 70, 100, 100}, {150, 130, 150, 150}};
    // The single-thread threshold does not rise steadily: 70 gives 80 but 90 gives 60. The
    // threaded one is t or 100, whichever is larger; with 0x20 the results fit t plus a tenth of
    // the distance up to 100, as in 40 + 6 = 46.
    for (const auto& c : cases) {
        EXPECT_EQ(c.single, strokeegde_single_threshold(c.t)) << c.t;
        EXPECT_EQ(c.threaded, strokeegde_threaded_threshold(c.t, 0)) << c.t;
        EXPECT_EQ(c.threaded20, strokeegde_threaded_threshold(c.t, 0x20)) << c.t;
    }
}

TEST(StrokeEdges, SharesLeaveRoomForWorkersRunningElsewhere) {
    // The shares are requested minus running, but at least one: 4 - 1 gives 3, while 2 - 5 is
    // raised to 1.
    const struct {
        int requested, running, shares;
    } cases[] = {{4, 3, 1}, {2, 5, 1}, {2, 0, 2}, {4, 1, 3}, {1, 0, 1}};
    for (const auto& c : cases) {
        ocr_worker_thread_count = c.running;
        EXPECT_EQ(c.shares, strokeegde_share_count(c.requested)) << c.requested << " " << c.running;
    }
    // The count is a global that outlives this test, and the worker test below expects to find it
    // at 0.
    ocr_worker_thread_count = 0;
}

TEST(StrokeEdges, FrameCheckClearsAPageBorder) {
    plane p = strokes_page();
    p.rect(0, 0, p.width - 1, 2, 0);
    p.rect(0, p.height - 3, p.width - 1, p.height - 1, 0);
    p.rect(0, 0, 2, p.height - 1, 0);
    p.rect(p.width - 3, 0, p.width - 1, p.height - 1, 0);
    for (int frame : {0, 1}) {
        uint8_t* bits = nullptr;
        ocr_cc_rect* boxes = nullptr;
        uint16_t n = 0;
        ASSERT_EQ(0, strokeegde_edge_components(p.v.data(), p.width, p.height, &bits, &boxes, &n, 0, frame));
        bool wide = false;
        // The limit is 0.75 * 160 = 120 pixels. The painted border spans 160 and exceeds it; the
        // 81-pixel grey bar and the 15-pixel letters do not, so wide can only come from the
        // border.
        for (uint16_t i = 0; i < n; ++i) wide |= boxes[i].x2 - boxes[i].x1 + 1 > 0.75 * p.width;
        EXPECT_EQ(frame == 0, wide) << frame;
        EXPECT_GT(n, 4);
        free_outputs(bits, boxes);
    }
}

TEST(StrokeEdges, RemoveFrameClearsOnlyMostlyBlackOuterLines) {
    const int w = 24, h = 20;
    const size_t row = (w + 7) / 8;
    std::vector<uint8_t> bits(row * h, 0);
    auto set = [&](int x, int y) { bits[size_t(y) * row + x / 8] |= uint8_t(0x80 >> (x % 8)); };
    auto at = [&](int x, int y) { return (bits[size_t(y) * row + x / 8] >> (7 - x % 8)) & 1; };
    for (int x = 0; x < w; ++x) set(x, 1);       // a full row near the top
    // Eleven pixels here and the one at column 22 make 12 of 24. A line must be more than half
    // black to be cleared.
    for (int x = 0; x < w / 2 - 1; ++x) set(x, 3);  // with the column's pixel exactly half: stays
    for (int y = 0; y < h; ++y) set(w - 2, y);   // a full column near the right
    set(10, 10);                                 // inside: stays
    strokeegde_remove_frame(bits.data(), w, h);
    EXPECT_EQ(0, at(5, 1));
    EXPECT_EQ(1, at(5, 3));
    EXPECT_EQ(0, at(w - 2, 10));
    EXPECT_EQ(1, at(10, 10));
}

TEST(StrokeEdges, SecondPlaneAddsOnlyItsSmallComponents) {
    const int w = 240, h = 40;
    const size_t row = (w + 7) / 8;
    for (int span : {99, 100}) {
        std::vector<uint8_t> first(row * h, 0), second(row * h, 0);
        // Both ends are drawn, so span 99 is 100 pixels wide and is still added, while span 100
        // makes 101 and is left out.
        for (int x = 5; x <= 5 + span; ++x) second[size_t(10) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
        const ocr_cc_rect box{1, 5, 10, uint16_t(5 + span), 29, 0, 0};
        ocr_cc_rect* out = nullptr;
        uint16_t n = 0;
        ASSERT_EQ(0, strokeegde_merge_small(w, h, first.data(), second.data(), &box, 1, &out, &n));
        EXPECT_EQ(span == 99 ? 1 : 0, n) << span;
        ocr_mem_free(out, __FILE__, __LINE__);
    }
}

TEST(StrokeEdges, WorkersGiveTheCallingThreadsResult) {
    ASSERT_EQ(1, ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()));
    plane first = strokes_page(), second(160, 90, 128);
    second.rect(40, 10, 50, 16, 200);
    // 0x2C contains 0x20, the bit that changes the threaded threshold in ThresholdRules.
    for (uint32_t flags : {0u, 0x10u, 0x14u, 0x2Cu}) {
        uint8_t* bits[2] = {};
        ocr_cc_rect* boxes[2] = {};
        uint16_t n[2] = {};
        for (int t = 0; t < 2; ++t)
            ASSERT_EQ(0, strokeegde_pair_mt(first.v.data(), second.v.data(), first.width, first.height, &bits[t],
                                            &boxes[t], &n[t], flags, t + 1));
        EXPECT_EQ(0, ocr_worker_thread_count);
        // This has to stop the test on a mismatch, because the box comparison below reads n[0]
        // records from both arrays.
        ASSERT_EQ(n[0], n[1]) << flags;
        EXPECT_GT(n[0], 4);
        EXPECT_EQ(0, memcmp(bits[0], bits[1], size_t((first.width + 7) / 8) * first.height)) << flags;
        // Whole records are compared in sequence, so two workers must also produce the same order
        // of components as one.
        EXPECT_EQ(0, memcmp(boxes[0], boxes[1], sizeof(ocr_cc_rect) * n[0])) << flags;
        for (int t = 0; t < 2; ++t) free_outputs(bits[t], boxes[t]);
    }
    ocr_pthread_unload();
}

TEST(StrokeEdges, MemoryFailuresReportOneAndLeakNothing) {
    plane first = strokes_page(), second(160, 90, 128);
    uint8_t* bits = nullptr;
    ocr_cc_rect* boxes = nullptr;
    uint16_t n = 0;
    int rc = 0;
    const long runs = colortest::memory_sweep(
        [] {}, [&] { rc = strokeegde_pair(first.v.data(), second.v.data(), 160, 90, &bits, &boxes, &n, 0x10, 1); },
        [&] {
            EXPECT_TRUE(rc == 0 || rc == 1) << rc;
            free_outputs(bits, boxes);
            // Cleared after the release, so that a run failing before it sets its outputs cannot
            // have the old pointers freed again.
            bits = nullptr, boxes = nullptr;
        });
    EXPECT_GT(runs, 5);
}

}  // namespace
