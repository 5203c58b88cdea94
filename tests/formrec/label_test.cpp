// Component labelling: the table of shapes, and random bitmaps against a flood fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "form_render.h"
#include "fpcore.h"

namespace {

using formtest::BitImage;
using Box = std::tuple<int, int, int, int>;  // left, top, right, bottom

// The status starts at -1 so that a result nobody filled in cannot pass for 0 or 8, the two codes
// the tests expect. The boxes keep the order in which the call returned them.
struct Labelled {
    int status = -1;
    std::vector<Box> boxes;
};

// Runs LabelComponents on the bitmap and copies its array into boxes, so the malloc'd memory ends
// here. The count is 16 bits wide, which caps one call at 65535 components.
Labelled label(const BitImage& img, int mode) {
    ComponentBox* out = nullptr;
    uint16_t n = 0;
    Labelled r;
    r.status = LabelComponents(&out, &n, img.data.data(), static_cast<uint16_t>(img.width),
                               static_cast<uint16_t>(img.height), img.rowBytes, mode);
    for (int i = 0; i < n; ++i) {
        // Labels count from 1 and wrap past 32767: entry 32767 carries label 32768, stored as
        // -32768, and entry 65534 carries -1. The cast makes the expected value wrap the same way.
        EXPECT_EQ(static_cast<int16_t>(i + 1), out[i].label);  // labels are 16-bit
        r.boxes.emplace_back(out[i].left, out[i].top, out[i].right, out[i].bottom);
    }
    free(out);
    return r;
}

// Flood fill with 8 neighbours, but never across a blank row (components are closed there).
std::vector<Box> flood_boxes(const BitImage& img, bool keepSingles) {
    std::vector<int> seen(static_cast<size_t>(img.width) * img.height, 0);
    std::vector<bool> blank(img.height, true);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y)) blank[y] = false;
    std::vector<Box> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (!img.at(x, y) || seen[y * img.width + x]) continue;
            Box b{x, y, x, y};
            std::vector<std::pair<int, int>> stack{{x, y}};
            // A pixel is marked when it is pushed, not when it is popped. Otherwise several
            // neighbours could push the same pixel before its turn came.
            seen[y * img.width + x] = 1;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                std::get<0>(b) = std::min(std::get<0>(b), cx);
                std::get<1>(b) = std::min(std::get<1>(b), cy);
                std::get<2>(b) = std::max(std::get<2>(b), cx);
                std::get<3>(b) = std::max(std::get<3>(b), cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        // This bounds test must come first, because the next line indexes both the
                        // image and seen with nx and ny.
                        if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
                        if (!img.at(nx, ny) || seen[ny * img.width + nx]) continue;
                        seen[ny * img.width + nx] = 1;
                        stack.emplace_back(nx, ny);
                    }
            }
            // A box one pixel wide and one pixel high can only hold a single pixel, so no pixel
            // count is needed.
            const bool single = std::get<0>(b) == std::get<2>(b) && std::get<1>(b) == std::get<3>(b);
            if (keepSingles || !single) out.push_back(b);
        }
    // Tuples sort by left, then top, right and bottom. A caller must sort the labelled boxes the
    // same way before comparing.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LabelComponents, Shapes) {
    const struct {
        const char* name;
        std::vector<std::string> art;
        int mode;
        int status;
        std::vector<Box> boxes;
    } cases[] = {
        {"one pixel, mode 1", {"....", ".#..", "...."}, 1, 0, {{1, 1, 1, 1}}},
        {"one pixel, mode 0", {"....", ".#..", "...."}, 0, 8, {}},
        {"corner touch", {"#...", ".#..", "...."}, 0, 0, {{0, 0, 1, 1}}},
        {"U", {"#...#", "#...#", "#####"}, 0, 0, {{0, 0, 4, 2}}},
        {"blank row splits", {".#..", ".#..", "....", ".#..", ".#.."}, 0, 0, {{1, 0, 1, 1}, {1, 3, 1, 4}}},
        {"run over bits 6..9", {"......####......"}, 1, 0, {{6, 0, 9, 0}}},
        {"empty", {"........", "........"}, 1, 8, {}},
    };
    for (const auto& c : cases) {
        const Labelled r = label(BitImage::art(c.art), c.mode);
        EXPECT_EQ(c.status, r.status) << c.name;
        EXPECT_EQ(c.boxes, r.boxes) << c.name;
    }
}

TEST(LabelComponents, ARunAcrossABytePairIsOneRun) {
    // Bits 6..9 and a second row below whose run touches only bit 9: one component.
    const Labelled r = label(BitImage::art({"......####......", ".........#......"}), 0);
    ASSERT_EQ(0, r.status);
    // Pixels 6 and 7 lie in the first byte, 8 and 9 in the second. A run cut at the byte edge
    // would give (6,0,7,0) and (8,0,9,1) instead of one box.
    EXPECT_EQ(std::vector<Box>({{6, 0, 9, 1}}), r.boxes);
}

TEST(LabelComponents, RandomBitmapsGiveTheFloodFillBoxes) {
    std::mt19937 rng(55);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 40);
        // Up to two spare bytes per row make the stride differ from the packed width: for w = 9 it
        // is 2, 3 or 4 bytes.
        BitImage img(w, h, (w + 7) / 8 + static_cast<int>(rng() % 3));
        const unsigned density = 20 + rng() % 50;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rng() % 100 < density) img.set(x, y);
        for (int mode : {0, 1}) {
            Labelled r = label(img, mode);
            std::vector<Box> expected = flood_boxes(img, mode == 1);
            std::sort(r.boxes.begin(), r.boxes.end());
            EXPECT_EQ(expected, r.boxes) << "round " << round << " mode " << mode << "\n" << formtest::show(img.art());
            // Status 8 goes with an empty result, which in mode 0 also covers a bitmap that holds
            // nothing but single pixels.
            EXPECT_EQ(expected.empty() ? 8 : 0, r.status);
        }
    }
}

TEST(LabelComponents, ManyComponentsKeepTheLargestInLabelOrder) {
    // Mode 1 keeps 65535: rows 0, 2, 4 and 6 hold single pixels, row 8 pairs. All pairs
    // stay, then the singles in label order until the limit.
    const int w = 32767;
    BitImage img(w, 9);
    std::vector<Box> singles, pairs;
    // Each of the four rows holds 16384 singles, 65536 in all, so the singles alone already pass
    // the limit. The blank rows between keep them from touching.
    for (int y = 0; y <= 6; y += 2)
        for (int x = 0; x < w; x += 2) img.set(x, y), singles.emplace_back(x, y, x, y);
    for (int x = 0; x + 1 < w; x += 3) img.set(x, 8), img.set(x + 1, 8), pairs.emplace_back(x, 8, x + 1, 8);
    ASSERT_GT(singles.size() + pairs.size(), 65535u);
    // There are 10922 pairs, which leaves room for 65535 - 10922 = 54613 singles: rows 0, 2 and 4
    // in full and the first 5461 of row 6.
    std::vector<Box> expected(singles.begin(), singles.begin() + (65535 - pairs.size()));
    expected.insert(expected.end(), pairs.begin(), pairs.end());
    const Labelled r = label(img, 1);
    ASSERT_EQ(0, r.status);
    // Compared without sorting, since the order is part of the check: the pairs are kept first but
    // still come last, as their row is the lowest.
    EXPECT_EQ(expected, r.boxes);
}

}  // namespace
