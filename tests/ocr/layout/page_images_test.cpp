// The working image, scaling, inversion, resampling and the text-block judgement.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bitmap2myimg.h"
#include "bitmapinfoutil.h"
#include "dib_builder.h"
#include "discriminate_textblock.h"
#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "ocr_layout_analysis_resample.h"

namespace {

using testdib::dib;
using testdib::dib_options;
using testdib::mono_page;

// Runs one conversion in the constructor and gives the result back in the destructor, so a test
// holds the converted bitmap for one scope. Only the address of the header is kept, so the dib has
// to outlive this object. After a failure result stays null and row() must not be called, as it
// reads through that pointer.
struct working {
    ocr_bitmap_image image{};
    BITMAPINFOHEADER* result = nullptr;
    double resolution = 0;
    ocr_status status = 0;
    working(dib& d, int dpi, uint32_t flags = 7) {
        image.bitmap = reinterpret_cast<const BYTE*>(d.header());
        image.resolution = dpi;
        status = bitmap2myimg_convert(&image, &result, &resolution, flags);
    }
    ~working() { bitmap2myimg_free(&image, result); }
    // Rows are counted forward from the first stored byte whatever the sign of biHeight, so row(0)
    // is the top of the picture only if the converter has put the rows in top-down order.
    const BYTE* row(int y) const { return bitmapinfoutil_bits(result) + size_t(y) * bitmapinfoutil_stride(result); }
};

// A 1-bit picture: pixel (x, y) black when (x * 3 + y * 5) % 7 < 3.
dib picture(int w, int h, bool top_down, bool entry0_white) {
    dib_options o;
    o.width = w;
    o.height = h;
    o.top_down = top_down;
    o.entry0_white = entry0_white;
    dib d(o);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A set bit means palette entry 1, so black is written as 1 when entry 0 is white and
            // as 0 when entry 0 is black. Pixel (0, 0) gives 0 < 3, black; pixel (1, 0) gives 3,
            // white.
            const bool black = (x * 3 + y * 5) % 7 < 3;
            d.set(x, y, entry0_white ? black : !black);
        }
    return d;
}

TEST(WorkingImage, OneBitRowsComeTopDownWithBlackAsOne) {
    // Forty pixels fill 5 bytes, and DIB rows are padded to a multiple of 4 bytes, so each row
    // takes 8: 5 of picture and 3 of padding.
    dib white0 = picture(40, 5, false, true), black0 = picture(40, 5, false, false), down = picture(40, 5, true, true);
    working a(white0, 300), b(black0, 300), c(down, 300);
    ASSERT_EQ(0u, a.status);
    ASSERT_EQ(0u, b.status);
    ASSERT_EQ(0u, c.status);
    EXPECT_EQ(300.0, a.resolution);
    EXPECT_EQ(5, a.result->biHeight);   // the header keeps its sign
    EXPECT_EQ(-5, c.result->biHeight);
    for (int y = 0; y < 5; ++y) {
        // Entry 0 white: the stored bytes unchanged; entry 0 black: every byte inverted.
        EXPECT_EQ(0, memcmp(a.row(y), white0.row(y), 8)) << y;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(BYTE(~black0.row(y)[k]), b.row(y)[k]) << y;
        for (int x = 0; x < 40; ++x) {
            const bool black = (x * 3 + y * 5) % 7 < 3;
            EXPECT_EQ(black, bool(a.row(y)[x / 8] & (0x80 >> (x % 8)))) << x << "," << y;
        }
        EXPECT_EQ(0, memcmp(a.row(y), c.row(y), 8)) << y;
        // Only the 5 picture bytes are compared here, as inversion has also changed the 3 padding
        // bytes of b.
        EXPECT_EQ(0, memcmp(a.row(y), b.row(y), 5)) << y;
    }
}

TEST(WorkingImage, ColourPagesBecomeTopDownTwentyFourBits) {
    dib_options o;
    o.width = 3;
    o.height = 2;
    o.bits = 24;
    o.top_down = true;
    dib colour(o);
    colour.set(0, 0, 0x010203);
    colour.set(2, 1, 0x0A0B0C);
    working plain(colour, 200);
    ASSERT_EQ(0u, plain.status);
    EXPECT_EQ(0x03, plain.row(0)[0]);
    EXPECT_EQ(0x0A, plain.row(1)[8]);
    // A colour count on a 24-bit page: converted to plain 24 bits, rows where they belong.
    o.colours_used = 3;
    o.top_down = false;
    dib tabled(o);
    tabled.set(2, 1, 0x0A0B0C);
    working t(tabled, 200);
    ASSERT_EQ(0u, t.status);
    EXPECT_EQ(0u, t.result->biClrUsed);
    EXPECT_EQ(0x0A, t.row(1)[8]);
    EXPECT_EQ(bitmapinfoutil_bits(t.result), reinterpret_cast<BYTE*>(t.result) + 40);
    // Grey pages through their colour table.
    o.bits = 8;
    o.colours_used = 0;
    dib grey(o);
    grey.set(1, 0, 255);
    working g(grey, 200);
    ASSERT_EQ(0u, g.status);
    EXPECT_EQ(24, g.result->biBitCount);
    EXPECT_EQ(0xFF, g.row(0)[3]);
    EXPECT_EQ(0x00, g.row(0)[0]);
}

TEST(WorkingImage, HighResolutionsAreReduced) {
    struct Case {
        int bits, dpi;
        ocr_status status;
        double resolution;
        LONG width;
    };
    // One-bit pages are kept up to 500 dpi, halved from 501 to 900 and reduced to a third from 901
    // to 1320; above that the conversion fails. Pages of 8 bits are first reduced at 251 and
    // refused at 661. Sizes follow the divisor: 60 columns at 501 dpi become 30 at 250.5. A
    // resolution of zero or below gets the same status as one that is too high.
    const Case cases[] = {
        {1, 500, 0, 500.0, 60},  {1, 501, 0, 250.5, 30},  {1, 900, 0, 450.0, 30}, {1, 901, 0, 901 / 3.0, 20},
        {1, 1320, 0, 440.0, 20}, {1, 1321, 0x40008, 0, 0}, {1, 0, 0x40008, 0, 0},  {1, -5, 0x40008, 0, 0},
        {8, 250, 0, 250.0, 60},  {8, 251, 0, 125.5, 30},  {8, 660, 0, 220.0, 20}, {8, 661, 0x40008, 0, 0},
    };
    for (const Case& c : cases) {
        dib_options o;
        o.width = 60;
        o.height = 9;
        o.bits = c.bits;
        dib d(o);
        working w(d, c.dpi);
        EXPECT_EQ(c.status, w.status) << c.bits << " bits at " << c.dpi;
        if (c.status) {
            EXPECT_EQ(nullptr, w.result);
            continue;
        }
        EXPECT_DOUBLE_EQ(c.resolution, w.resolution) << c.dpi;
        EXPECT_EQ(c.width, w.result->biWidth) << c.dpi;
    }
}

TEST(WorkingImage, CopyHoldsEveryRowWhateverTheStoredImageSizeSays) {
    dib_options o;
    o.width = 64;
    o.height = 50;
    o.size_image = 4;  // far below the rows' real size
    dib d(o);
    // The last pixel of the last row is the one a short copy would miss: a row of 64 pixels takes
    // 8 bytes, so 50 rows take 400 while the header claims 4. Pixel 63 is the lowest bit of byte
    // 7.
    d.set(63, 49, 1);
    working w(d, 300, BITMAP2MYIMG_TOP_DOWN_COPY);
    ASSERT_EQ(0u, w.status);
    EXPECT_EQ(0x01, w.row(49)[7]);
}

TEST(WorkingImage, FailuresFreeTheIntermediates) {
    dib d = picture(40, 6, false, true);
    const long before = layout_double::live_blocks();
    const struct {
        // The allowance is the number of allocations that still succeed: with 0 the reduction
        // fails (0x20001), with 1 it succeeds and the copy after it fails (0x40001).
        long allowed;
        ocr_status status;
    } cases[] = {{0, 0x20001}, {1, 0x40001}};
    for (const auto& c : cases) {
        layout_double::allow_allocations = c.allowed;
        working w(d, 600);  // reduced by 2, then copied
        layout_double::allow_allocations = -1;
        EXPECT_EQ(c.status, w.status);
        EXPECT_EQ(nullptr, w.result);
        // w is still alive here, so an equal count proves that the converter itself freed the
        // reduced bitmap when the copy failed, and not the destructor.
        EXPECT_EQ(before, layout_double::live_blocks());
    }
    // No flag: the caller's own bitmap, which free leaves alone.
    working own(d, 300, 0);
    EXPECT_EQ(own.result, d.header());
}

TEST(Inversion, EveryBitFlips) {
    const BYTE rows[] = {0x00, 0xFF, 0x0F, 0xA5, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    BYTE* copy = nullptr;
    ASSERT_EQ(0u, invertbits_copy_inverted(rows, 4, 3, &copy));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(BYTE(~rows[i]), copy[i]);
    ocr_mem_free(copy, OCR_MEM_HERE);
    // copy still holds the address freed above, so the null check below proves that a failed call
    // clears its output and leaves no dangling pointer.
    layout_double::allow_allocations = 0;
    EXPECT_EQ(0x10001u, invertbits_copy_inverted(rows, 4, 3, &copy));
    layout_double::allow_allocations = -1;
    EXPECT_EQ(nullptr, copy);
}

TEST(Scaling, StepIsTheFixedPointRatio) {
    // The step is how far the source advances per target pixel, in units of 1/1024: 1024 / (4 / 3)
    // = 768, and 1024 / 2 = 512. A factor of 0 counts as 1 instead of being divided by.
    EXPECT_EQ(768, discriminate_textblock_scale_step(400.0 / 300.0));
    EXPECT_EQ(1024, discriminate_textblock_scale_step(1.0));
    EXPECT_EQ(1024, discriminate_textblock_scale_step(0.0));
    EXPECT_EQ(512, discriminate_textblock_scale_step(2.0));

    mono_page src(30, 30), dst(40, 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if ((x * x + 3 * y) % 5 < 2) src.fill(x, y, x, y);
    ASSERT_EQ(0, discriminate_textblock_scale_image(src.bits.data(), 30, 30, 1, 400.0 / 300.0, dst.bits.data(), 40,
                                                    40, 1));
    // Target column j reads source column j * 768 >> 10: column 2 gives 1536 >> 10 = 1 and column
    // 39 gives 29, the last one. Some source pixels are repeated and none are averaged.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            ASSERT_EQ(src.at(std::min(j * 768 >> 10, 29), std::min(i * 768 >> 10, 29)), dst.at(j, i)) << j << "," << i;
    mono_page same(30, 30);
    ASSERT_EQ(0, discriminate_textblock_scale_image(src.bits.data(), 30, 30, 1, 1.0, same.bits.data(), 30, 30, 1));
    EXPECT_EQ(src.bits, same.bits);
    std::vector<uint8_t> untouched(same.bits);
    EXPECT_EQ(14, discriminate_textblock_scale_image(src.bits.data(), 30, 30, 1, 1.0, same.bits.data(), 30, 30, 8));
    EXPECT_EQ(untouched, same.bits);
}

TEST(Resampling, BlackWhereTheBoxShareIsAboveTheThreshold) {
    // 4 x 4, the top-left 2 x 2 black: target (0, 0) covers rows and columns 0 to 2.
    std::vector<uint8_t> grey(16, 0);
    grey[0] = grey[1] = grey[4] = grey[5] = 200;
    mono_page bits(4, 4);
    bits.fill(0, 0, 1, 1);
    for (float threshold : {0.4f, 0.5f}) {
        std::vector<uint8_t> to8(4, 9), to1(2, 0xFF);
        ocr_layout_analysis_resample_image(grey.data(), 4, 4, 8, to8.data(), 2, 2, 8, threshold);
        // The box of target (0, 0) holds 9 pixels of which 4 are black, a share of 0.444: above
        // 0.4, not above 0.5. The other boxes start at row or column 2 and hold no black.
        const uint8_t expected = threshold < 4.0f / 9 ? 1 : 0;
        EXPECT_EQ((std::vector<uint8_t>{expected, 0, 0, 0}), to8) << threshold;
        std::vector<uint8_t> packed(4);
        // The resampler reads 1-bit rows packed at (width + 7) / 8 bytes each, here 1, so the rows
        // are copied out of the page, which has a stride of its own.
        for (int y = 0; y < 4; ++y) packed[y] = bits.bits[size_t(y) * bits.stride];
        ocr_layout_analysis_resample_image(packed.data(), 4, 4, 1, to1.data(), 2, 2, 1, threshold);
        EXPECT_EQ(expected ? 0x80 : 0x00, to1[0]) << threshold;
        EXPECT_EQ(0x00, to1[1]) << threshold;
    }
    // Larger pictures against the box rule itself: halving, halving 1-bit rows, a ratio
    // that is not whole, and enlarging.
    const int W = 64, H = 50;
    std::vector<uint8_t> g(size_t(W) * H);
    mono_page m(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((x * 7 + y * 13 + x * y) % 11 < 5) {
                // Grey values run from 1 to 113 here, so even a value of 1 must count as black:
                // what matters is non-zero, not a grey level.
                g[size_t(y) * W + x] = uint8_t(1 + (x + y) % 200);
                m.fill(x, y, x, y);
            }
    std::vector<uint8_t> packed_rows(size_t((W + 7) / 8) * H);
    for (int y = 0; y < H; ++y) memcpy(&packed_rows[size_t(y) * ((W + 7) / 8)], &m.bits[size_t(y) * m.stride], (W + 7) / 8);
    for (int depth : {8, 1})
        for (auto size : {std::pair<int, int>{32, 25}, {27, 19}, {100, 70}}) {
            const int w = size.first, h = size.second;
            std::vector<uint8_t> out(size_t(w) * h, 0x55);
            ocr_layout_analysis_resample_image(depth == 8 ? g.data() : packed_rows.data(), W, H, depth, out.data(), w,
                                               h, 8, 0.45f);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) {
                    // Both ends of a box are inclusive, so neighbours share a row: going from 50
                    // rows to 25, target row 0 covers rows 0 to 2 and row 1 covers 2 to 4. The end
                    // is clamped for the last box, where 50 would lie past the picture. When
                    // enlarging to 70, row 0 covers only source row 0.
                    const int r0 = int(float(H) / float(h) * float(i));
                    const int r1 = std::min(int(float(H) / float(h) * float(i + 1)), H - 1);
                    const int c0 = int(float(W) / float(w) * float(j));
                    const int c1 = std::min(int(float(W) / float(w) * float(j + 1)), W - 1);
                    int black = 0;
                    for (int y = r0; y <= r1; ++y)
                        for (int x = c0; x <= c1; ++x) black += m.at(x, y);
                    const bool expected = float(black) / (float(r1 - r0 + 1) * float(c1 - c0 + 1)) > 0.45f;
                    ASSERT_EQ(expected ? 1 : 0, out[size_t(i) * w + j]) << depth << " bits to " << w << ": " << j << "," << i;
                }
        }
    // A target of no width or height is left untouched.
    std::vector<uint8_t> target(4, 0xAA);
    ocr_layout_analysis_resample_image(grey.data(), 4, 4, 8, target.data(), 0, 2, 8, 0.5f);
    ocr_layout_analysis_resample_image(grey.data(), 4, 4, 8, target.data(), 2, 0, 8, 0.5f);
    EXPECT_EQ(std::vector<uint8_t>(4, 0xAA), target);
}

int judge(const mono_page& p, int l, int t, int r, int b) {
    int verdict = -1;
    EXPECT_EQ(0, discriminate_textblock_judge(p.bits.data(), p.width, p.height, l, t, r, b, &verdict));
    return verdict;
}

// Runs of the given lengths at value 100, 20 zeros before, between and after them.
std::vector<uint16_t> projection_of_runs(std::initializer_list<int> runs) {
    std::vector<uint16_t> p(20, 0);
    for (int n : runs) {
        p.insert(p.end(), size_t(n), 100);
        p.insert(p.end(), 20, 0);
    }
    return p;
}

TEST(TextBlockJudgement, RegularRunsAboveTheCurve) {
    double m = -1;
    std::vector<uint16_t> ten = projection_of_runs({12, 12, 12, 12, 12, 12, 12, 12, 12, 12});
    ASSERT_EQ(0, discriminate_textblock_regularity(ten.data(), int(ten.size()), &m));
    EXPECT_DOUBLE_EQ(1.0, m);
    std::vector<uint16_t> mixed = projection_of_runs({5, 5, 5, 30, 60});
    ASSERT_EQ(0, discriminate_textblock_regularity(mixed.data(), int(mixed.size()), &m));
    EXPECT_DOUBLE_EQ(0.6, m);  // mode 5: three runs within 2 of it, of five
    ASSERT_EQ(0, discriminate_textblock_regularity(mixed.data(), 19, &m));
    EXPECT_EQ(0.0, m);

    std::vector<uint16_t> curve(20, 7);
    discriminate_textblock_smooth(mixed.data() + 20, curve.data(), 20);
    EXPECT_EQ(std::vector<uint16_t>(20, 0), curve);

    // Ten bars of 12 columns, 12 apart: text by its columns.
    mono_page bars(256, 60);
    for (int k = 0; k < 10; ++k) bars.fill(8 + 24 * k, 5, 19 + 24 * k, 54);
    EXPECT_EQ(1, judge(bars, 0, 0, 247, 59));

    // Strokes of one column every 16 and every 64, 256 and 512 rows tall: column counts that
    // pass a byte still count (the last column of each byte and of each 64, where a count
    // kept in 8 bits would be lost).
    for (int every : {16, 64})
        for (int tall : {256, 512}) {
            // The strokes are exactly 256 or 512 rows tall, both of which are 0 modulo 256, and
            // the first lies on the last bit of a byte (x = 15) or of a 64-column group (x = 63).
            mono_page high(every * 8, tall + 10);
            for (int x = every - 1; x < every * 8; x += every) high.fill(x, 5, x, 4 + tall);
            EXPECT_EQ(1, judge(high, 0, 0, every * 8 - 1, tall + 9)) << every << " " << tall;
        }
}

TEST(TextBlockJudgement, DenseNarrowAndOutsideAreasAreNotText) {
    mono_page solid(64, 64);
    solid.fill(0, 0, 63, 63);
    EXPECT_EQ(0, judge(solid, 2, 2, 60, 60));
    // Lines of text 19 columns wide: no column regularity, so never text.
    mono_page lines(64, 128);
    for (int k = 0; k < 8; ++k) lines.fill(0, 4 + 16 * k, 63, 11 + 16 * k);
    EXPECT_EQ(0, judge(lines, 0, 0, 18, 127));
    EXPECT_EQ(1, judge(lines, 0, 0, 40, 127));
    // The image ends at column 63, so a right edge of 64 is outside and gives 0, and so does an
    // empty rectangle whose right edge is left of its left one; neither is reported as an error.
    EXPECT_EQ(0, judge(lines, 0, 0, 64, 127));
    EXPECT_EQ(0, judge(lines, 10, 0, 9, 127));
    layout_double::allow_allocations = 0;
    int verdict = -1;
    EXPECT_EQ(1, discriminate_textblock_judge(lines.bits.data(), 64, 128, 0, 0, 40, 127, &verdict));
    layout_double::allow_allocations = -1;
    EXPECT_EQ(0, verdict);
}

TEST(TextBlockJudgement, RightEdgeOnTheFirstColumnOfAByteCountsOnlyThatColumn) {
    // Columns 12 to 31 black; the rectangle ends at column 24. Counting all of its last
    // byte would make the area 80 % black (not text); counted right it is 52 %, one
    // rising run: text.
    mono_page p(64, 40);
    p.fill(12, 0, 31, 39);
    // Columns 12 to 24 are 13 black of 25; taking columns 25 to 31 as well would count 20 of 25.
    EXPECT_EQ(1, judge(p, 0, 0, 24, 39));
}

}  // namespace
