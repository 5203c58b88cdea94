// The sweeps of layout analysis against the plain forms they replace, on generated pages of
// many shapes: the results must be the same bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "discriminate_textblock.h"
#include "memcorewrapper.h"
#include "ocr_layout_analysis.h"
#include "recognition/clabel.h"
#include "segment_areas.h"

namespace {

struct bits_page {
    int width, height, stride;
    std::vector<uint8_t> bits;
    bits_page(int w, int h) : width(w), height(h), stride((w + 31) / 32 * 4), bits(size_t(stride) * h, 0) {}
    void fill(int x1, int y1, int x2, int y2, bool on) {
        x1 = std::max(x1, 0);
        y1 = std::max(y1, 0);
        x2 = std::min(x2, width - 1);
        y2 = std::min(y2, height - 1);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                uint8_t& b = bits[size_t(y) * stride + x / 8];
                b = on ? uint8_t(b | (0x80 >> (x % 8))) : uint8_t(b & ~(0x80 >> (x % 8)));
            }
    }
};

// An inverted page (white parts black): a white page with frames, bands, glyphs with holes
// and specks, in proportions the seed picks.
bits_page inverted_page(unsigned seed) {
    std::mt19937 g(seed);
    auto u = [&](int lo, int hi) { return lo + int(g() % unsigned(hi - lo + 1)); };
    bits_page p(u(40, 900), u(30, 700));
    p.fill(0, 0, p.width - 1, p.height - 1, true);
    if (seed % 4 == 1) p.fill(0, 0, p.width - 1, u(2, 20), false);  // a black band on top: the background comes later
    for (int k = u(0, 6); k > 0; --k) {  // frames with white insides
        const int x = u(0, p.width - 10), y = u(0, p.height - 10), w = u(8, 300), h = u(8, 200);
        p.fill(x, y, x + w, y + h, false);
        p.fill(x + 2, y + 2, x + w - 2, y + h - 2, true);
    }
    for (int k = u(0, 300); k > 0; --k) {  // glyphs: black boxes, some with a white hole
        const int x = u(0, p.width - 4), y = u(0, p.height - 4), w = u(3, 24), h = u(3, 30);
        p.fill(x, y, x + w, y + h, false);
        if (w > 5 && h > 5 && g() % 2) p.fill(x + 2, y + 2, x + w - 2, y + h - 2, true);
    }
    for (int k = u(0, 200); k > 0; --k) {  // specks of both colours
        const int x = u(0, p.width - 1), y = u(0, p.height - 1);
        p.fill(x, y, x + u(0, 2), y + u(0, 2), g() % 2 == 0);
    }
    return p;
}

// The background cleared the plain way: a label map painted box by box, then every pixel
// that reads the background's label goes.
std::vector<uint8_t> plain_clear(const bits_page& p, int* components) {
    ocr_cc_rect* comps = nullptr;
    int n = 0, bands = 0;
    int32_t* table = nullptr;
    uint16_t* map = nullptr;
    std::vector<uint8_t> copy = p.bits;
    *components = 0;
    if (clabel_label_components_with_map(&comps, &n, p.bits.data(), uint16_t(p.width), uint16_t(p.height),
                                         uint16_t(p.stride), &bands, &table, nullptr, &map, 0) != 0)
        return copy;
    ocr_mem_free(table, OCR_MEM_HERE);
    *components = n;
    const uint16_t background = comps[ocr_layout_analysis_background_component(comps, n)].label;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (map[size_t(y) * p.width + x] == background) copy[size_t(y) * p.stride + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
    ocr_mem_free(map, OCR_MEM_HERE);
    ocr_mem_free(comps, OCR_MEM_HERE);
    return copy;
}

TEST(LayoutSweeps, ClearingTheBackgroundMatchesTheLabelMap) {
    int later_backgrounds = 0;
    for (unsigned seed = 0; seed < 60; ++seed) {
        const bits_page p = inverted_page(seed);
        int expected_count = 0;
        const std::vector<uint8_t> expected = plain_clear(p, &expected_count);
        ocr_cc_rect* comps = nullptr;
        int n = 0, bands = 0;
        int32_t* table = nullptr;
        ASSERT_EQ(clabel_label_components_ex(&comps, &n, p.bits.data(), uint16_t(p.width), uint16_t(p.height),
                                             uint16_t(p.stride), &bands, &table, nullptr, nullptr, 0),
                  0)
            << "seed " << seed;
        ocr_mem_free(table, OCR_MEM_HERE);
        ASSERT_EQ(n, expected_count) << "seed " << seed;
        const int largest = ocr_layout_analysis_background_component(comps, n);
        later_backgrounds += largest > 0;
        std::vector<uint8_t> copy = p.bits;
        ASSERT_EQ(ocr_layout_analysis_clear_background(copy.data(), p.width, p.height, p.stride, comps, n, largest), 0);
        ocr_mem_free(comps, OCR_MEM_HERE);
        EXPECT_EQ(copy, expected) << "seed " << seed << ", page " << p.width << " x " << p.height;
    }
    EXPECT_GT(later_backgrounds, 0) << "some pages have components before their background";
}

// Side flags the plain way: row sums of the whole bytes before the last one, column sums
// pixel by pixel (up to the row's end), then the sides whose sums pass three quarters of
// the largest.
int plain_side_flags(const uint8_t* image, int width, int x1, int y1, int x2, int y2, int window, bool clip) {
    const int stride = width / 8;
    if (x2 < x1 || y2 < y1 || stride <= 0 || x2 / 8 >= stride + (clip ? 1 : 0)) return 0;
    const int rows = y2 - y1 + 1, cols = x2 - x1 + 1;
    std::vector<int> row_sum(size_t(rows), 0), col_sum(size_t(cols), 0);
    const int b0 = x1 / 8, b1 = clip ? std::min(x2 / 8, stride) : x2 / 8;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = image + size_t(y1 + y) * stride;
        for (int b = b0; b < b1; ++b)
            for (int k = 0; k < 8; ++k) row_sum[size_t(y)] += (row[b] >> k) & 1;
        for (int x = x1; x <= x2 && x / 8 < stride; ++x) col_sum[size_t(x - x1)] += (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    const int R = *std::max_element(row_sum.begin(), row_sum.end());
    const int C = *std::max_element(col_sum.begin(), col_sum.end());
    int flags = 0;
    for (int y = 0; y < std::min(window, rows); ++y) flags |= row_sum[size_t(y)] > 3 * R / 4 ? 4 : 0;
    for (int y = std::max(0, rows - window + (clip ? 1 : 0)); y < rows; ++y) flags |= row_sum[size_t(y)] > 3 * R / 4 ? 8 : 0;
    for (int x = 0; x < std::min(window, cols); ++x) flags |= col_sum[size_t(x)] > 3 * C / 4 ? 1 : 0;
    for (int x = std::max(0, cols - window + (clip ? 1 : 0)); x < cols; ++x) flags |= col_sum[size_t(x)] > 3 * C / 4 ? 2 : 0;
    return flags;
}

TEST(LayoutSweeps, SideFlagsMatchThePixelByPixelSums) {
    int framed = 0;
    for (unsigned seed = 0; seed < 200; ++seed) {
        std::mt19937 g(seed);
        auto u = [&](int lo, int hi) { return lo + int(g() % unsigned(hi - lo + 1)); };
        bits_page p(u(8, 300), u(4, 200));
        p.width = p.stride * 8;  // the flags read rows of width / 8 bytes
        for (int k = u(0, 30); k > 0; --k) {  // rules, frames and specks
            const int x = u(0, p.width - 1), y = u(0, p.height - 1);
            if (g() % 3 == 0)
                p.fill(x, y, x + u(0, 300), y + u(0, 3), true);
            else if (g() % 2)
                p.fill(x, y, x + u(0, 3), y + u(0, 200), true);
            else
                p.fill(x, y, x + u(0, 6), y + u(0, 6), true);
        }
        const int x1 = u(0, p.width - 1), y1 = u(0, p.height - 1);
        const int x2 = std::min(p.width + 7, x1 + u(0, 320)), y2 = std::min(p.height - 1, y1 + u(0, 220));
        int error = 0;
        const int expected = plain_side_flags(p.bits.data(), p.width, x1, y1, x2, y2, 6, true);
        EXPECT_EQ(ryoiki_s_rect_side_flags(p.bits.data(), p.width, x1, y1, x2, y2, &error), expected)
            << "seed " << seed;
        framed += expected != 0;
        ocr_area_box area{};
        area.x1 = uint16_t(x1);
        area.y1 = uint16_t(y1);
        area.x2 = uint16_t(std::min(x2, p.width - 1));
        area.y2 = uint16_t(y2);
        ASSERT_EQ(ryoiki_s_area_side_flags(&area, 1, p.bits.data(), p.width), 0);
        EXPECT_EQ(area.sides, plain_side_flags(p.bits.data(), p.width, area.x1, area.y1, area.x2, area.y2, 10, false))
            << "seed " << seed;
    }
    EXPECT_GT(framed, 20);
}

TEST(LayoutSweeps, ScalingByBlocksMatchesSamplingPixelByPixel) {
    // Steps that give whole-byte blocks (4/3, 2/3, 2, 1, 1/2) and some that do not.
    const double factors[] = {4.0 / 3, 2.0 / 3, 2.0, 1.0, 0.5, 1.37, 0.73, 3.0};
    for (unsigned seed = 0; seed < 48; ++seed) {
        std::mt19937 g(seed);
        auto u = [&](int lo, int hi) { return lo + int(g() % unsigned(hi - lo + 1)); };
        bits_page p(u(1, 700), u(1, 90));
        for (uint8_t& b : p.bits) b = uint8_t(g());
        const double f = factors[seed % 8];
        const int tw = std::max(1, int(p.width * f) + u(-3, 3)), th = std::max(1, int(p.height * f));
        const size_t tstride = (size_t(tw) + 31) / 32 * 4;
        std::vector<uint8_t> got(tstride * size_t(th), 0xA5), expected(tstride * size_t(th), 0);
        ASSERT_EQ(discriminate_textblock_scale_image(p.bits.data(), p.width, p.height, 1, f, got.data(), tw, th, 1), 0);
        const int64_t s = discriminate_textblock_scale_step(f);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const int64_t sx = std::min<int64_t>((int64_t(x) * s) >> 10, p.width - 1);
                const int64_t sy = std::min<int64_t>((int64_t(y) * s) >> 10, p.height - 1);
                if ((p.bits[size_t(sy) * p.stride + size_t(sx) / 8] >> (7 - sx % 8)) & 1)
                    expected[size_t(y) * tstride + size_t(x) / 8] |= uint8_t(0x80u >> (x % 8));
            }
        EXPECT_EQ(got, expected) << "seed " << seed << ", factor " << f << ", " << p.width << " -> " << tw;
    }
}

TEST(LayoutSweeps, SampledRowCountsMatchACutRegion) {
    for (unsigned seed = 0; seed < 120; ++seed) {
        std::mt19937 g(seed);
        auto u = [&](int lo, int hi) { return lo + int(g() % unsigned(hi - lo + 1)); };
        bits_page p(u(1, 500), u(1, 120));
        const int stride = (p.width + 7) / 8;  // the rows as the counts read them
        std::vector<uint8_t> image(size_t(stride) * p.height);
        for (uint8_t& b : image) b = g() % 3 ? uint8_t(g() & g()) : 0;
        const int x1 = u(0, p.width - 1), y1 = u(0, p.height - 1);
        const int x2 = u(x1, p.width - 1), y2 = u(y1, p.height - 1);
        // The plain way: the region cut out with its edge bits masked, then every fourth row.
        const int bytes = x2 / 8 - x1 / 8 + 1;
        int32_t pixels = 0, runs = 0;
        for (int y = 3; y <= y2 - y1; y += 4) {
            std::vector<uint8_t> row(image.begin() + (y1 + y) * stride + x1 / 8,
                                     image.begin() + (y1 + y) * stride + x1 / 8 + bytes);
            row[0] &= uint8_t(0xFFu >> (x1 % 8));
            row[size_t(bytes) - 1] &= uint8_t(0xFFu << (7 - x2 % 8));
            int row_pixels = 0, row_runs = 0, before = 0;
            for (int x = 0; x < bytes * 8; ++x) {
                const int bit = (row[size_t(x) / 8] >> (7 - x % 8)) & 1;
                row_pixels += bit;
                row_runs += bit && !before;
                before = bit;
            }
            pixels += row_pixels;
            runs += row_runs;
        }
        int32_t got_pixels = -1, got_runs = -1;
        ASSERT_EQ(pad_getneedlabelnum_sample_counts(image.data(), p.width, x1, y1, x2, y2, &got_pixels, &got_runs), 0);
        EXPECT_EQ(got_pixels, pixels) << "seed " << seed;
        EXPECT_EQ(got_runs, runs) << "seed " << seed;
    }
}

}  // namespace
