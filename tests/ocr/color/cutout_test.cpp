// Cut-outs of a selection area for the table engine: colour and binary pages padded with
// white margins, and the engine's tables clamped back into the selected part.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "cutoutselection.h"
#include "dib_paint.h"
#include "memcorewrapper.h"

using namespace colortest;

namespace {

// Reads a 24-bit pixel stored blue, green, red as 0xRRGGBB; rows are padded to 4 bytes, so width
// 145 takes 436 bytes, not 435.
uint32_t pixel(const BYTE* p, int w, int x, int y) {
    const BYTE* q = p + size_t(y) * size_t((w * 3 + 3) / 4 * 4) + size_t(x) * 3;
    return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
}

}  // namespace

TEST(CutOut, ColourSelectionWithMarginsIsWhiteAround) {
    const long start = live_blocks();
    for (int order : {0, 1}) {
        // Rows stored bottom-up for order 0, top-down for 1; (x, y) counted from the top.
        testdib::dib d = small_page(30, 20, 24, kWhite, order != 0);
        // Each pixel encodes its own position, x in red and y in green, so a value read from the
        // cut-out tells which source pixel landed there.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) d.set(x, y, uint32_t(x << 16 | y << 8 | 7));
        cutout_header_block out{};
        BYTE* pixels = nullptr;
        ASSERT_EQ(cutoutcolorimginselectionarea2_cut_out(d.header(), d.pixels(), &out, &pixels, 4, 6, 13, 10, 64, 64, 71,
                                                         order),
                  0);
        // Both selection ends are inclusive: 4..13 is 10 columns and 6..10 is 5 rows, giving 64 +
        // 10 + 71 = 145 by 64 + 5 + 64 = 133.
        EXPECT_EQ(out.header.biWidth, 145);
        EXPECT_EQ(out.header.biHeight, 133);
        EXPECT_EQ(out.header.biSizeImage, 133u * 436u);
        EXPECT_EQ(pixel(pixels, 145, 64, 64), uint32_t(4 << 16 | 6 << 8 | 7)) << order;
        EXPECT_EQ(pixel(pixels, 145, 73, 68), uint32_t(13 << 16 | 10 << 8 | 7)) << order;
        // One step past the last column, before the first column and below the last row must
        // already be margin.
        EXPECT_EQ(pixel(pixels, 145, 74, 68), 0xFFFFFFu);
        EXPECT_EQ(pixel(pixels, 145, 63, 64), 0xFFFFFFu);
        EXPECT_EQ(pixel(pixels, 145, 64, 69), 0xFFFFFFu);
        ocr_mem_free(pixels, OCR_MEM_HERE);
    }
    EXPECT_EQ(live_blocks(), start);
}

TEST(CutOut, WholeImageComesOutTopDown) {
    testdib::dib d = small_page(5, 4, 24, kWhite, false);  // bottom-up rows
    for (int y = 0; y < 4; ++y) d.set(1, y, uint32_t(y + 1));
    cutout_header_block out{};
    BYTE* pixels = nullptr;
    // An all-zero selection means the whole image, and the margins passed are then not added: the
    // result stays 5 x 4.
    ASSERT_EQ(cutoutcolorimginselectionarea2_cut_out(d.header(), d.pixels(), &out, &pixels, 0, 0, 0, 0, 64, 64, 71, 0),
              0);
    EXPECT_EQ(out.header.biWidth, 5);
    EXPECT_EQ(out.header.biHeight, 4);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(pixel(pixels, 5, 1, y), uint32_t(y + 1)) << y;
    ocr_mem_free(pixels, OCR_MEM_HERE);
}

TEST(CutOut, BinarySelectionIsRoundedToEightsAndRefusalGivesOne) {
    const int w = 40, h = 20, stride = (w + 7) / 8;
    std::vector<BYTE> bits(size_t(stride) * h);
    auto set = [&](int x, int y) { bits[size_t(y) * stride + size_t(x / 8)] |= BYTE(0x80 >> (x % 8)); };
    set(4, 6), set(13, 10), set(3, 6), set(14, 10);  // the last two lie outside the selection
    BYTE* out = nullptr;
    int ow = 0, oh = 0;
    ASSERT_EQ(cutoutbinimginselectionarea_cut_out(bits.data(), w, h, &out, &ow, &oh, 4, 6, 13, 10, 64, 64, 71), 0);
    // The padded 145 x 133 is rounded up to multiples of 8 in both directions, hence 152 x 136 and
    // exactly 19 bytes a row.
    EXPECT_EQ(ow, 152);
    EXPECT_EQ(oh, 136);
    auto at = [&](int x, int y) { return (out[size_t(y) * size_t(ow / 8) + size_t(x / 8)] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(at(64, 64), 1);
    EXPECT_EQ(at(73, 68), 1);
    int black = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) black += at(x, y);
    // Counting the entire output shows that neither neighbour just outside the selection leaked in
    // and that the margins are white.
    EXPECT_EQ(black, 2);
    ocr_mem_free(out, OCR_MEM_HERE);
    // Refuses the next allocation. It has to be armed again before the second call, and only after
    // the source page is built, or the page's own allocation could be the one refused.
    fail_at(0);
    EXPECT_EQ(cutoutbinimginselectionarea_cut_out(bits.data(), w, h, &out, &ow, &oh, 4, 6, 13, 10, 64, 64, 71), 1);
    // The pointer still held the address of the block freed above, so null here proves that the
    // failing call cleared it.
    EXPECT_EQ(out, nullptr);
    BYTE* pixels = nullptr;
    cutout_header_block hb{};
    testdib::dib d = small_page(30, 20, 24, kWhite, true);
    fail_at(0);
    EXPECT_EQ(cutoutcolorimginselectionarea2_cut_out(d.header(), d.pixels(), &hb, &pixels, 4, 6, 13, 10, 64, 64, 71, 1),
              1);
    EXPECT_EQ(pixels, nullptr);
    reset();
}

TEST(CutOut, TablesAreClampedIntoTheSelection) {
    KEISEN h[1]{};
    h[0].x1 = 10, h[0].y1 = 70, h[0].x2 = 100, h[0].y2 = 70;  // starts left of the selection
    KEISEN v[1]{};
    v[0].x1 = 80, v[0].y1 = 60, v[0].x2 = 80, v[0].y2 = 200;
    HYOU table{};
    table.hlines = h, table.hlineCount = 1;
    table.vlines = v, table.vlineCount = 1;
    // Margins 64 and a padded cut-out of 145 x 133: x in 64..80, y in 64..68.
    EXPECT_EQ(cutoutbinimginselectionarea_clip_cells(&table, 1, 64, 64, 145, 133), 0);
    EXPECT_EQ(h[0].x1, 64);
    EXPECT_EQ(h[0].x2, 80);
    EXPECT_EQ(h[0].y1, 68);
    EXPECT_EQ(v[0].y1, 64);
    EXPECT_EQ(v[0].y2, 68);
}
