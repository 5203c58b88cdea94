// The grey rows the road hands to both binarizations against the engine's fast conversion as
// its formula gives it: every colour, in rows whose widths leave every count of pixels after
// the last whole block of 32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "grey_rows.h"

namespace {

using pageroad::GreyOf;
using pageroad::GreyRow;

unsigned Formula(unsigned blue, unsigned green, unsigned red) { return (306 * red + 601 * green + 117 * blue + 512) >> 10; }

TEST(GreyRows, EveryColourGetsTheEnginesLevel) {
    // Colour v (red in bits 16..23, green 8..15, blue 0..7), pixels stored blue, green, red.
    constexpr uint32_t kColours = 1u << 24;
    std::vector<uint8_t> bgr(3 * size_t(kColours) + 96), grey(size_t(kColours) + 32);
    for (uint32_t v = 0; v < kColours; ++v) {
        bgr[3 * size_t(v)] = uint8_t(v);
        bgr[3 * size_t(v) + 1] = uint8_t(v >> 8);
        bgr[3 * size_t(v) + 2] = uint8_t(v >> 16);
    }
    // Rows of 4096 + k pixels for k = 0 .. 31 in turn, each fetching the next row ahead.
    size_t at = 0;
    for (int k = 0; at < kColours; k = (k + 1) % 32) {
        const int width = int(std::min<size_t>(4096 + size_t(k), kColours - at));
        GreyRow(&bgr[3 * at], &grey[at], width, &bgr[3 * (at + size_t(width))]);
        at += size_t(width);
    }
    size_t wrong = 0;
    for (uint32_t v = 0; v < kColours; ++v) {
        const unsigned want = Formula(v & 0xFF, (v >> 8) & 0xFF, v >> 16);
        wrong += grey[v] != want || GreyOf(v & 0xFF, (v >> 8) & 0xFF, v >> 16) != want;
    }
    EXPECT_EQ(0u, wrong);
}

TEST(GreyRows, ShortRowsAndTheLastPixel) {
    // Widths about a block, each row ending at its buffer's end (a sanitizer build sees any
    // read beyond it), and nothing written past the row.
    for (int width : {1, 2, 31, 32, 33, 63, 64, 65}) {
        std::vector<uint8_t> bgr(3 * size_t(width)), grey(size_t(width) + 1, 0xAB);
        for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(37 * i + 11);
        GreyRow(bgr.data(), grey.data(), width, bgr.data());
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(Formula(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]), grey[size_t(x)]) << width << " " << x;
        EXPECT_EQ(0xAB, grey[size_t(width)]) << width;
    }
}

}  // namespace
