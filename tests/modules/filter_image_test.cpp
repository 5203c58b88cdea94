/*
 * Checks the image builders, depth conversions, colour-plane helpers and neighbourhood filters
 * against results worked out here, either by hand or by slow pixel-by-pixel references. Grey owns
 * the pixels and lends their address to an ImageRecord, which the functions under test read or
 * fill. Records filled by the CreateImage builders or by ShrinkImage_08u own separate memory and
 * are given back through FreeImage. The median and Gaussian tests share expect_filtered, which
 * compares every output pixel with a reference computed at the nearest interior position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "FilterImage.h"

namespace {

// An 8-bit record over a vector the test owns.
struct Grey {
    std::vector<unsigned char> px;
    ImageRecord rec{};
    // A lineBytes of 0 means rows without padding. rec.data points into px, so px must not be
    // reallocated while the record is in use.
    Grey(int w, int h, int lineBytes = 0) {
        if (!lineBytes) lineBytes = w;
        px.assign(size_t(lineBytes) * h, 0);
        rec = {px.data(), 8, 0, w, h, lineBytes, lineBytes * h, 300, 200, 0, 0, w - 1, h - 1};
    }
    unsigned char& at(int x, int y) { return px[size_t(y) * rec.bytesPerLine + x]; }
};

Grey random_grey(int w, int h, unsigned seed) {
    Grey g(w, h);
    std::mt19937 rng(seed);
    for (auto& v : g.px) v = static_cast<unsigned char>(rng());
    // Elision or a move both keep the vector's buffer, so rec.data still points at the returned
    // object's pixels.
    return g;
}

TEST(FilterBuilders, RowLengthsRectangleAndZeroFill) {
    // The model carries no pixels, so the builders have to work from its geometry alone. Its
    // rectangle (2,1)-(9,3) differs from the full page, which shows who copies it and who resets
    // it.
    ImageRecord model{nullptr, 8, 0, 13, 5, 13, 65, 300, 150, 2, 1, 9, 3};
    ImageRecord a{}, b{}, c{}, d{};
    ASSERT_EQ(CreateImage_01u(&model, &a), 0);
    ASSERT_EQ(CreateImage_01u_Dword(&model, &b), 0);
    ASSERT_EQ(CreateImage_08u(&model, &c), 0);
    ASSERT_EQ(CreateImage_24u(&model, &d), 0);
    // 13 one-bit pixels need 2 bytes, or 4 when rows are rounded up to 32-bit words; 24 bits give
    // 3 x 13 = 39 with no rounding.
    EXPECT_EQ(a.bytesPerLine, 2);
    EXPECT_EQ(b.bytesPerLine, 4);
    EXPECT_EQ(c.bytesPerLine, 13);
    EXPECT_EQ(d.bytesPerLine, 39);
    EXPECT_EQ(a.imageSize, 10);
    EXPECT_EQ(b.bpp, 1);
    EXPECT_EQ(d.bpp, 24);
    EXPECT_EQ(a.xres, 300);
    EXPECT_EQ(a.yres, 150);
    // The byte-row 1-bit builder sets the rectangle to the whole page, 0-12 by 0-4, instead of
    // taking the model's.
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.right, 12);
    EXPECT_EQ(a.bottom, 4);
    EXPECT_EQ(c.left, 2);  // 8- and 24-bit builders keep the model's rectangle
    EXPECT_EQ(c.bottom, 3);
    for (ImageRecord* r : {&a, &b, &c, &d}) {
        EXPECT_TRUE(std::all_of(r->data, r->data + r->imageSize, [](unsigned char v) { return v == 0; }));
        FreeImage(r);
        EXPECT_EQ(r->data, nullptr);
    }
    EXPECT_EQ(FreeImage(&a), 0);  // a freed record again, and null
    EXPECT_EQ(FreeImage(nullptr), 0);
}

TEST(FilterBuilders, ShrinkSamplesEveryStepAndKeepsResolution) {
    Grey g = random_grey(13, 7, 1);
    ImageRecord out{};
    // Step 6 on 13 x 7 samples columns 0, 6, 12 and rows 0, 6, so a partial last step still yields
    // a pixel and the size is 3 x 2.
    ASSERT_EQ(ShrinkImage_08u(&g.rec, &out, 6), 0);
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.bytesPerLine, 3);
    EXPECT_EQ(out.xres, 300);
    EXPECT_EQ(out.yres, 200);
    EXPECT_EQ(out.right, 2);
    EXPECT_EQ(out.bottom, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.data[y * 3 + x], g.at(x * 6, y * 6));
    FreeImage(&out);
}

// The grey copy spreads whole bytes at once: every bit of every byte value, at widths with
// and without a partial last byte.
TEST(FilterHelpers, GreyCopyOfBitsMatchesEveryBit) {
    for (int w : {1, 8, 9, 63, 77}) {
        const int h = 5, line = (w + 31) / 32 * 4;
        std::vector<unsigned char> bytes(size_t(line) * h);
        // The multiplier is odd, so no byte value repeats within 256 consecutive bytes; the
        // largest buffer here has 60.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
        ImageRecord bits{bytes.data(), 1, 0, w, h, line, line * h, 300, 300, 0, 0, w - 1, h - 1};
        Grey grey(w, h);
        ASSERT_EQ(V7kBw2Gry(&bits, &grey.rec), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(grey.at(x, y), (bytes[size_t(y) * line + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255) << w << ": " << x;
    }
}

// White runs of 64 pixels and more, between and beside black bits, at every alignment of
// the run to the row's words.
TEST(FilterHelpers, GreyCopyOfBitsKeepsWhiteRunsAndTheirNeighbours) {
    for (int w : {64, 65, 127, 130, 200}) {
        const int h = 24, line = (w + 31) / 32 * 4;
        std::vector<unsigned char> bytes(size_t(line) * h, 0);
        // Marked bytes in a row are 9 apart, so the 8 zero bytes between two of them make at least
        // 64 white pixels. The 24 rows take the marks through all positions modulo 9 and all 8
        // shifts of 0x81.
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < line; ++k)
                if ((k + y) % 9 == 0) bytes[size_t(y) * line + k] = static_cast<unsigned char>(0x81 >> (y % 8));
        ImageRecord bits{bytes.data(), 1, 0, w, h, line, line * h, 300, 300, 0, 0, w - 1, h - 1};
        Grey grey(w, h);
        ASSERT_EQ(V7kBw2Gry(&bits, &grey.rec), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(grey.at(x, y), (bytes[size_t(y) * line + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255)
                    << w << ": " << x << ", " << y;
    }
}

TEST(FilterHelpers, DepthConversionsCopyAndInvert) {
    Grey g(11, 3);
    // The values that are not white run from 20 to 200 (column 10), and all must turn black: a
    // pixel as light as 200 does not count as white.
    for (int x = 0; x < 11; ++x) g.at(x, 1) = x % 3 == 0 ? 255 : static_cast<unsigned char>(x * 20);
    for (int x = 0; x < 11; ++x) g.at(x, 0) = g.at(x, 2) = 255;
    ImageRecord bits{}, words{};
    ASSERT_EQ(CreateImage_01u(&g.rec, &bits), 0);
    ASSERT_EQ(CreateImage_01u_Dword(&g.rec, &words), 0);
    ASSERT_EQ(V7kGry2Bw(&g.rec, &bits), 0);
    // Row 1 starts at byte 2, because 11 pixels take 2 bytes a row.
    EXPECT_EQ(bits.data[2], 0b01101101);  // columns 1, 2, 4, 5, 7, 8, 10 black
    EXPECT_EQ(bits.data[3], 0b10100000);
    ASSERT_EQ(CopyImageData(&bits, &words), 0);  // byte rows into word rows
    EXPECT_EQ(words.data[4], bits.data[2]);
    EXPECT_EQ(words.data[5], bits.data[3]);
    // The word rows are 4 bytes wide, so bytes 6 and 7 pad row 1 and must stay clear after the
    // copy.
    EXPECT_EQ(words.data[6], 0);
    Grey back(11, 3);
    ASSERT_EQ(V7kBw2Gry(&bits, &back.rec), 0);
    for (int x = 0; x < 11; ++x) EXPECT_EQ(back.at(x, 1), g.at(x, 1) == 255 ? 255 : 0) << x;
    ASSERT_EQ(InvertImage(&bits), 0);
    EXPECT_EQ(bits.data[0], 0xFF);
    EXPECT_EQ(bits.data[2], 0b10010010);
    FreeImage(&bits);
    FreeImage(&words);
}

// The planes of rows of every width up to a few vectors, and of a long row of every kind of
// colour, pixel by pixel; nothing is written past a row's end.
TEST(FilterHelpers, BrightnessAndSaturationRowsOfEveryWidth) {
    std::mt19937 gen(5);
    for (int32_t w : {0, 1, 2, 15, 16, 17, 18, 19, 33, 34, 35, 50, 64, 65, 70, 4099}) {
        std::vector<unsigned char> rgb(3 * size_t(w));
        for (unsigned char& b : rgb) b = static_cast<unsigned char>(gen());
        ImageRecord colour{rgb.data(), 24, 0, w, 1, 3 * w, 3 * w, 300, 300, 0, 0, w - 1, 0};
        // The 16 extra bytes of 0xA5 are guards: a vector kernel that stores a whole register past
        // the width would overwrite them.
        std::vector<unsigned char> bright(size_t(w) + 16, 0xA5), sat(size_t(w) + 16, 0xA5), row(size_t(w) + 16, 0xA5);
        ImageRecord b{bright.data(), 8, 0, w, 1, w + 16, w, 300, 300, 0, 0, w - 1, 0}, s = b;
        s.data = sat.data();
        // Width 0 goes to the row function alone, which must then write nothing.
        if (w > 0) {
            ASSERT_EQ(GetBrightness(&colour, &b), 0);
            ASSERT_EQ(GetSaturation(&colour, &s), 0);
        }
        GetBrightnessRow(rgb.data(), row.data(), w);
        for (int32_t x = 0; x < w + 16; ++x) {
            // Beyond the width the expected value stays the guard byte, so one loop checks both
            // pixels and overrun.
            int hi = 0xA5, spread = 0xA5;
            if (x < w) {
                const unsigned char* p = &rgb[3 * size_t(x)];
                hi = std::max({p[0], p[1], p[2]});
                spread = hi - std::min({p[0], p[1], p[2]});
            }
            ASSERT_EQ(bright[size_t(x)], hi) << w << " at " << x;
            ASSERT_EQ(row[size_t(x)], hi) << w << " at " << x;
            ASSERT_EQ(sat[size_t(x)], spread) << w << " at " << x;
        }
    }
}

TEST(FilterHelpers, BrightnessAndSaturation) {
    // Brightness is the largest channel and saturation the largest minus the smallest: (10, 200,
    // 30) gives 200 and 190.
    std::vector<unsigned char> rgb = {10, 200, 30, 255, 0, 128};
    ImageRecord colour{rgb.data(), 24, 0, 2, 1, 6, 6, 300, 300, 0, 0, 1, 0};
    Grey out(2, 1);
    ASSERT_EQ(GetBrightness(&colour, &out.rec), 0);
    EXPECT_EQ(out.at(0, 0), 200);
    EXPECT_EQ(out.at(1, 0), 255);
    ASSERT_EQ(GetSaturation(&colour, &out.rec), 0);
    EXPECT_EQ(out.at(0, 0), 190);
    EXPECT_EQ(out.at(1, 0), 255);
    Grey grey(2, 1), dst(2, 1);
    dst.px = {7, 7};
    // A source that is not 24-bit is refused with -2 before the destination is touched, hence the
    // 7s.
    EXPECT_EQ(GetBrightness(&grey.rec, &dst.rec), -2);
    EXPECT_EQ(dst.px, (std::vector<unsigned char>{7, 7}));
}

// Reference: the neighbourhood operation at (x, y) of the clamped interior position.
unsigned char brute_median(Grey& g, int x, int y, int a) {
    // The window holds an odd count, (2a + 1) squared, so the middle element is the exact median:
    // index 4 of 9 for a = 1. The caller keeps (x, y) at least a pixels from each edge, as at()
    // checks no bounds.
    std::vector<unsigned char> v;
    for (int dy = -a; dy <= a; ++dy)
        for (int dx = -a; dx <= a; ++dx) v.push_back(g.at(x + dx, y + dy));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

unsigned char brute_gauss(Grey& g, int x, int y) {
    static const int w[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    int s = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += w[dy + 1][dx + 1] * g.at(x + dx, y + dy);
    // The weights add up to 16, and adding 8 rounds to nearest with halves upwards: a sum of 23
    // gives 1, 24 gives 2.
    return static_cast<unsigned char>((s + 8) / 16);
}

// Border pixels are expected to repeat the nearest interior result: with width 9 and margin 2,
// column 0 is compared with column 2 and column 8 with column 6. Both sides must be at least 2 *
// margin + 1, or std::clamp gets a lower bound above its upper one.
void expect_filtered(Grey& src, Grey& dst, int margin, unsigned char (*op)(Grey&, int, int, int), int a) {
    const int w = src.rec.width, h = src.rec.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = std::clamp(x, margin, w - 1 - margin), cy = std::clamp(y, margin, h - 1 - margin);
            ASSERT_EQ(dst.at(x, y), op(src, cx, cy, a)) << "x " << x << " y " << y;
        }
}

unsigned char median_op(Grey& g, int x, int y, int a) { return brute_median(g, x, y, a); }
unsigned char gauss_op(Grey& g, int x, int y, int) { return brute_gauss(g, x, y); }

TEST(FilterNeighbourhood, MedianEqualsBruteForceInsideAndReplicatesTheBorder) {
    // a = 1 and 2 take the selection network, 3 and 5 the sliding histogram; 70 columns
    // cross a block boundary of the network.
    for (int a : {1, 2, 3, 5}) {
        SCOPED_TRACE(a);
        Grey src = random_grey(70, 23, 7 + a), dst(70, 23);
        ASSERT_EQ(Median_08u(&src.rec, &dst.rec, a), 0);
        expect_filtered(src, dst, a, median_op, a);
    }
    // a = 2 on the check: rows 0-1 equal row 2, the last two the third-last.
    Grey src = random_grey(9, 8, 3), dst(9, 8);
    ASSERT_EQ(Median_08u(&src.rec, &dst.rec, 2), 0);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(dst.at(x, 0), dst.at(x, 2));
        EXPECT_EQ(dst.at(x, 1), dst.at(x, 2));
        EXPECT_EQ(dst.at(x, 7), dst.at(x, 5));
        EXPECT_EQ(dst.at(x, 6), dst.at(x, 5));
    }
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(dst.at(0, y), dst.at(2, y));
        EXPECT_EQ(dst.at(8, y), dst.at(6, y));
    }
}

TEST(FilterNeighbourhood, GaussianEqualsWeightedSumWithPaddedRows) {
    // The destination rows are 40 bytes for 37 pixels while the source rows are tight, so the
    // filter must step each image by its own row length.
    Grey src = random_grey(37, 11, 5), dst(37, 11, 40);
    ASSERT_EQ(Gaussian3x3(&src.rec, &dst.rec), 0);
    expect_filtered(src, dst, 1, gauss_op, 1);
}

TEST(FilterNeighbourhood, DepthAndEmptyInterior) {
    Grey small(4, 9), dst(4, 9);
    EXPECT_EQ(Median_08u(&small.rec, &dst.rec, 2), -3);  // 4 columns, a 5 x 5 mask
    Grey tiny(2, 2), tdst(2, 2);
    // -3 means the mask fits nowhere in the page; -2, below, means an unsuitable record, be it
    // 24-bit or all zero.
    EXPECT_EQ(Gaussian3x3(&tiny.rec, &tdst.rec), -3);
    std::vector<unsigned char> rgb(27);
    ImageRecord colour{rgb.data(), 24, 0, 3, 3, 9, 27, 300, 300, 0, 0, 2, 2};
    Grey d3(3, 3);
    EXPECT_EQ(Gaussian3x3(&colour, &d3.rec), -2);
    EXPECT_EQ(Median_08u(&colour, &d3.rec, 1), -2);
    ImageRecord null{};
    EXPECT_EQ(Median_08u(&null, &d3.rec, 1), -2);
}

}  // namespace
