// Slide areas on handout pages: the proportions test, the border scans, the slope vote and
// the whole search through the exports.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "O9ipocrcore.h"
#include "calcpptarea.h"
#include "color_alloc.h"
#include "memcorewrapper.h"

namespace {

struct grey_page {
    int width, height, stride;
    std::vector<uint8_t> pixels;
    grey_page(int w, int h, int row_bytes = 0)
        : width(w), height(h), stride(row_bytes ? row_bytes : w), pixels(size_t(stride) * h, 250) {}
    void fill(int x, int y, int w, int h, uint8_t v) {
        for (int r = y; r < y + h; ++r) memset(&pixels[size_t(r) * stride + x], v, size_t(w));
    }
};

// A 1-bit map, rows of (width + 7) / 8 bytes, every pixel 1 to start with.
struct bit_map {
    int width, height;
    size_t stride;
    std::vector<uint8_t> bits;
    bit_map(int w, int h) : width(w), height(h), stride((size_t(w) + 7) / 8), bits(stride * h, 0xFF) {}
    void clear(int x, int y) { bits[size_t(y) * stride + size_t(x >> 3)] &= uint8_t(~(0x80u >> (x & 7))); }
};

struct search_result {
    ocr_status rc = 0xDEAD;
    ocr_rect* areas = reinterpret_cast<ocr_rect*>(8);
    float* left = reinterpret_cast<float*>(8);
    float* right = reinterpret_cast<float*>(8);
    float* top = reinterpret_cast<float*>(8);
    uint16_t count = 0xEEEE;
    search_result(const grey_page& g, int padded) {
        rc = zuvo_ocr_CalcPptArea(g.pixels.data(), g.width, g.height, padded, &areas, &left, &right, &top, &count);
    }
    ~search_result() {
        if (rc == 0) zuvo_ocr_end_CalcPptArea(areas, left, right, top, count);
    }
    // Areas whose corners lie within `slack` pixels of the box.
    int near(int x, int y, int w, int h, int slack = 3) const {
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += abs(areas[i].left - x) <= slack && abs(areas[i].top - y) <= slack &&
                 abs(areas[i].right - (x + w - 1)) <= slack && abs(areas[i].bottom - (y + h - 1)) <= slack;
        return n;
    }
};

ocr_cc_rect box(int x, int y, int w, int h) {
    return {1, uint16_t(x), uint16_t(y), uint16_t(x + w - 1), uint16_t(y + h - 1), 0, 0};
}

TEST(CalcPptArea, SlideProportionsInSinglePrecision) {
    const struct {
        int w, h;
        bool slide;
    } cases[] = {{400, 300, true},  {400, 330, false}, {300, 225, false}, {950, 700, false},
                 {320, 240, true},  {319, 239, false}, {400, 320, true},  {400, 321, false},
                 {500, 350, true},  {500, 349, false}, {900, 675, true},  {901, 676, false}};
    for (const auto& c : cases) {
        const ocr_cc_rect r = box(10, 20, c.w, c.h);
        ocr_cc_rect* out = nullptr;
        uint16_t n = 7;
        ASSERT_EQ(0, calcpptarea_select_slides(1000, 1400, &r, 1, &out, &n));
        EXPECT_EQ(c.slide ? 1 : 0, n) << c.w << " x " << c.h;
        EXPECT_EQ(c.slide, out != nullptr);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    // The height limit is 0.9 of the page height, and the order of the list stays.
    const ocr_cc_rect list[] = {box(0, 0, 880, 640), box(5, 5, 800, 600), box(1, 1, 400, 300)};
    ocr_cc_rect* out = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(0, calcpptarea_select_slides(1000, 700, list, 3, &out, &n));
    ASSERT_EQ(2, n);
    EXPECT_EQ(5, out[0].x1);
    EXPECT_EQ(1, out[1].x1);
    ocr_mem_free(out, OCR_MEM_HERE);
}

TEST(CalcPptArea, ScansPassTheValueThenFindItAfterTheOther) {
    // One row (and the same as a column): 1 1 0 0 1 0 1 1 1 1
    const char* line = "1100101111";
    bit_map row(10, 1), column(1, 10);
    for (int i = 0; i < 10; ++i)
        if (line[i] == '0') row.clear(i, 0), column.clear(0, i);
    const struct {
        int value, max, dir, start, distance;
    } cases[] = {
        {1, 9, +1, 0, 4},   // passes 1 1, sees 0 0, finds the 1 at 4
        {1, 3, +1, 0, -1},  // not within 3
        {1, 4, +1, 0, 4},   // exactly at the limit
        {1, 9, +1, 2, 2},   // starts on the other value
        {0, 9, +1, 0, 2},   // the start is already the other value
        {0, 9, +1, 2, 3},   // passes 0 0, sees 1, finds the 0 at 5
        {1, 9, -1, 9, 5},   // right to left: 1 1 1 1, sees 0, finds the 1 at 4
        {1, 9, -1, 1, -1},  // the row ends first
        {0, 9, +1, 6, -1},  // no 0 after
    };
    for (const auto& c : cases) {
        int32_t d = 77;
        EXPECT_EQ(0, calcpptarea_scan_row(row.bits.data(), 10, 1, c.value, c.max, c.dir, c.start, 0, &d));
        EXPECT_EQ(c.distance, d) << "row from " << c.start << " dir " << c.dir;
        d = 77;
        EXPECT_EQ(0, calcpptarea_scan_column(column.bits.data(), 1, 10, c.value, c.max, c.dir, 0, c.start, &d));
        EXPECT_EQ(c.distance, d) << "column from " << c.start << " dir " << c.dir;
    }
    int32_t d = 0;
    EXPECT_EQ(9, calcpptarea_scan_row(row.bits.data(), 10, 1, 1, 9, +1, 10, 0, &d));
    EXPECT_EQ(9, calcpptarea_scan_row(row.bits.data(), 10, 1, 1, 9, +1, 0, 1, &d));
    EXPECT_EQ(9, calcpptarea_scan_column(column.bits.data(), 1, 10, 1, 9, +1, 0, -1, &d));
}

TEST(CalcPptArea, SlopeVote) {
    auto fit = [](const std::vector<int32_t>& d) {
        float s = 42.0f;
        EXPECT_EQ(0, calcpptarea_fit_slope(int(d.size()), d.data(), &s));
        return s;
    };
    std::vector<int32_t> straight(200, 3), right(200), left(300), half(200, -1), majority(200, -1);
    for (int i = 0; i < 200; ++i) right[i] = 2 + i / 20;
    for (int i = 0; i < 300; ++i) left[i] = 40 - i / 10;
    // Every slope from -0.005 to 0.005 takes all the votes of a straight border: the first wins.
    EXPECT_FLOAT_EQ(-0.005f, fit(straight));
    EXPECT_FLOAT_EQ(0.050f, fit(right));
    EXPECT_FLOAT_EQ(-0.100f, fit(left));
    // More than truncate(200 x 0.5) = 100 agreeing rows are needed (row 0 never votes).
    for (int i = 100; i < 200; ++i) half[i] = 5;
    EXPECT_FLOAT_EQ(0.0f, fit(half));
    for (int i = 99; i < 200; ++i) majority[i] = 5;
    EXPECT_FLOAT_EQ(-0.005f, fit(majority));
    EXPECT_FLOAT_EQ(0.0f, fit(std::vector<int32_t>(3, 1)));  // too few samples for a bin
    EXPECT_FLOAT_EQ(0.0f, fit({}));
}

TEST(CalcPptArea, BorderSlopesOfAnArea200High) {
    // Area (10, 5)-(409, 204): 400 x 200. Left border drifting right by one every 20 rows,
    // right border straight, top border made of 0 runs of `top_depth` pixels below row 5
    // (straight over 400 columns: -0.002 is the first slope to take all the votes).
    auto measure = [](int left_start, int top_depth, float* s, int drift = 20) {
        bit_map m(430, 230);
        for (int i = 0; i < 200; ++i) {
            for (int x = 10; x < 10 + left_start + i / drift; ++x) m.clear(x, 5 + i);
            for (int x = 409; x > 409 - 4; --x) m.clear(x, 5 + i);
        }
        for (int k = 0; k < 400; ++k)
            for (int y = 5; y < 5 + top_depth; ++y) m.clear(10 + k, y);
        return calcpptarea_border_slopes(m.bits.data(), m.width, m.height, 1, 10, 5, 409, 204, &s[0], &s[1], &s[2]);
    };
    float s[3] = {9, 9, 9};
    ASSERT_EQ(0, measure(2, 2, s));
    EXPECT_FLOAT_EQ(0.050f, s[0]);
    EXPECT_FLOAT_EQ(-0.005f, s[1]);
    EXPECT_FLOAT_EQ(-0.002f, s[2]);
    // 200 rows reach truncate(200 x tan 5 degrees) = 17 pixels: a border at 17 is seen,
    // one at 18 is not.
    ASSERT_EQ(0, measure(17, 2, s, 1000));
    EXPECT_FLOAT_EQ(-0.005f, s[0]);
    ASSERT_EQ(0, measure(18, 2, s, 1000));
    EXPECT_FLOAT_EQ(0.0f, s[0]);
    // The top reaches truncate(400 x tan 5 degrees) = 34 pixels.
    ASSERT_EQ(0, measure(2, 34, s));
    EXPECT_FLOAT_EQ(-0.002f, s[2]);
    ASSERT_EQ(0, measure(2, 35, s));
    EXPECT_FLOAT_EQ(0.0f, s[2]);
    // An area leaving the image is refused and its slopes stay as they were.
    bit_map m(100, 100);
    float keep[3] = {7, 7, 7};
    EXPECT_EQ(9, calcpptarea_border_slopes(m.bits.data(), 100, 100, 1, 10, 10, 100, 50, &keep[0], &keep[1], &keep[2]));
    EXPECT_EQ(9, calcpptarea_border_slopes(m.bits.data(), 100, 100, 1, 50, 10, 40, 50, &keep[0], &keep[1], &keep[2]));
    EXPECT_FLOAT_EQ(7.0f, keep[0]);
}

TEST(CalcPptArea, PageWithoutSlideGivesNothing) {
    grey_page g(1000, 1400);
    g.fill(100, 100, 600, 150, 40);  // a banner, not 4:3
    for (int y = 400; y < 1300; y += 40) g.fill(100, y, 700, 12, 30);
    const long live = colortest::live_blocks();
    {
        search_result r(g, 0);
        EXPECT_EQ(0u, r.rc);
        EXPECT_EQ(0, r.count);
        EXPECT_EQ(nullptr, r.areas);
        EXPECT_EQ(nullptr, r.left);
        EXPECT_EQ(nullptr, r.right);
        EXPECT_EQ(nullptr, r.top);
    }
    EXPECT_EQ(live, colortest::live_blocks());
    // With a count of 0 nothing is freed, whatever the pointers hold.
    void* blocks[4];
    for (void*& b : blocks) b = ocr_mem_malloc(16, OCR_MEM_HERE);
    EXPECT_EQ(0u, zuvo_ocr_end_CalcPptArea(static_cast<ocr_rect*>(blocks[0]), static_cast<float*>(blocks[1]),
                                           static_cast<float*>(blocks[2]), static_cast<float*>(blocks[3]), 0));
    EXPECT_EQ(live + 4, colortest::live_blocks());
    for (void* b : blocks) ocr_mem_free(b, OCR_MEM_HERE);
}

TEST(CalcPptArea, FindsOnlySlideProportionsOnTheHandoutPage) {
    const struct {
        int w, h;
        bool found;
    } cases[] = {{400, 300, true}, {400, 330, false}, {300, 225, false}, {950, 700, false}};
    for (const auto& c : cases) {
        grey_page g(1000, 1400);
        g.fill(25, 200, c.w, c.h, 90);
        search_result r(g, 0);
        ASSERT_EQ(0u, r.rc);
        if (!c.found) {
            EXPECT_EQ(0, r.count) << c.w << " x " << c.h;
            continue;
        }
        EXPECT_GE(r.near(25, 200, c.w, c.h), 1) << c.w << " x " << c.h;
        for (int i = 0; i < r.count; ++i) {
            const int w = r.areas[i].right - r.areas[i].left + 1, h = r.areas[i].bottom - r.areas[i].top + 1;
            EXPECT_NEAR(0.75, double(h) / w, 0.01) << i;
            // Straight borders: every slope s with |(n - 1) s| < 1 takes all the votes and the
            // first of them wins: -0.003 over the 302 rows, -0.002 over the 402 columns of the
            // edge frame. A flat area's own box starts inside it, so its scans find no border.
            const bool frame = w == c.w + 2;
            EXPECT_FLOAT_EQ(frame ? -0.003f : 0.0f, r.left[i]) << i;
            EXPECT_FLOAT_EQ(frame ? -0.003f : 0.0f, r.right[i]) << i;
            EXPECT_FLOAT_EQ(frame ? -0.002f : 0.0f, r.top[i]) << i;
        }
    }
}

TEST(CalcPptArea, PaddedRowsGiveTheSameAreas) {
    // Width 1001: rows of 1004 bytes, the padding filled with black that must not be read.
    grey_page padded(1001, 900, 1004), packed(1001, 900);
    for (grey_page* g : {&padded, &packed}) g->fill(100, 100, 480, 360, 60);
    for (int y = 0; y < 900; ++y) memset(&padded.pixels[size_t(y) * 1004 + 1001], 0, 3);
    search_result a(padded, 1), b(packed, 0);
    ASSERT_EQ(0u, a.rc);
    ASSERT_EQ(0u, b.rc);
    ASSERT_GT(a.count, 0);
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(0, memcmp(a.areas, b.areas, sizeof(ocr_rect) * a.count));
    EXPECT_EQ(0, memcmp(a.left, b.left, sizeof(float) * a.count));
}

TEST(CalcPptArea, OutlinedAndFilledSlideAppearsTwice) {
    grey_page g(1000, 1400);
    g.fill(200, 300, 480, 360, 20);       // the frame line ...
    g.fill(204, 304, 472, 352, 170);      // ... around a flat fill
    g.fill(260, 380, 300, 20, 30);        // a title inside
    search_result r(g, 0);
    ASSERT_EQ(0u, r.rc);
    EXPECT_GE(r.near(200, 300, 480, 360, 5), 2);
}

TEST(CalcPptArea, LeaningSlideMeasuresItsLean) {
    // Left and right borders drift one pixel right every 20 rows.
    grey_page g(1000, 1400);
    for (int y = 0; y < 360; ++y) g.fill(150 + y / 20, 300 + y, 480, 1, 80);
    search_result r(g, 0);
    ASSERT_EQ(0u, r.rc);
    ASSERT_GT(r.count, 0);
    int leaning = 0;
    for (int i = 0; i < r.count; ++i) leaning += r.left[i] == 0.050f || r.right[i] == 0.050f;
    EXPECT_GE(leaning, 1);
}

TEST(CalcPptArea, ArgumentsAndMemory) {
    grey_page g(8, 8);
    ocr_rect* a;
    float *l, *rt, *t;
    uint16_t n;
    EXPECT_EQ(2u, zuvo_ocr_CalcPptArea(nullptr, 8, 8, 0, &a, &l, &rt, &t, &n));
    EXPECT_EQ(2u, zuvo_ocr_CalcPptArea(g.pixels.data(), 8, 8, 0, &a, &l, &rt, &t, nullptr));
    EXPECT_EQ(14u, zuvo_ocr_CalcPptArea(g.pixels.data(), 0, 8, 0, &a, &l, &rt, &t, &n));
    EXPECT_EQ(14u, zuvo_ocr_CalcPptArea(g.pixels.data(), 8, 65536, 0, &a, &l, &rt, &t, &n));
    EXPECT_EQ(0, n);
    // Tiny pages: no edges, one flat component too small for a slide.
    EXPECT_EQ(0u, zuvo_ocr_CalcPptArea(g.pixels.data(), 1, 1, 1, &a, &l, &rt, &t, &n));
    EXPECT_EQ(0, n);

    // Every refused allocation fails the call with 1 and leaks nothing; the last run finds the slide.
    grey_page page(500, 420, 500);
    page.fill(50, 60, 400, 300, 80);
    ocr_status rc = 0;
    ocr_rect* areas = nullptr;
    float *left = nullptr, *right = nullptr, *top = nullptr;
    uint16_t count = 0;
    const long runs = colortest::memory_sweep(
        [] {},
        [&] { rc = zuvo_ocr_CalcPptArea(page.pixels.data(), 499, 420, 1, &areas, &left, &right, &top, &count); },
        [&] {
            if (rc == 0) {
                EXPECT_GT(count, 0);
                zuvo_ocr_end_CalcPptArea(areas, left, right, top, count);
            } else {
                EXPECT_EQ(1u, rc);
                EXPECT_EQ(nullptr, areas);
                EXPECT_EQ(0, count);
            }
        });
    EXPECT_GT(runs, 10);
}

}  // namespace
