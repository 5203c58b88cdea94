// The sweeps of layout analysis against the plain forms they replace, on generated pages of
// many shapes: the results must be the same bit for bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "memcorewrapper.h"
#include "ocr_layout_analysis.h"
#include "recognition/clabel.h"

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

}  // namespace
