/*
 * Checks the packed-bitmap helpers, the grey extraction, the box scaling, SetRect and the test
 * painters against bitmaps built in memory. Many tests loop over a table of cases with written-out
 * results, while the ones that change or copy pixels compare with bytes saved before the call.
 * Allocation failures are provoked through the shared state behind colortest::fail_at, so a test
 * that uses it calls colortest::reset before going on.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "dibutil.h"
#include "imghelper.h"
#include "win32/rects.h"

using testdib::dib;
using testdib::dib_options;

namespace {
// The colour count the header claims and the size of the table are separate arguments, so a case
// can claim 5 colours at 24 bits and still have 0 table entries.
dib_options opts(int w, int h, int bits, DWORD used = 0, int entries = -1) {
    dib_options o;
    o.width = w, o.height = h, o.bits = bits, o.colours_used = used, o.table_entries = entries;
    return o;
}
long bits_offset(BITMAPINFOHEADER* h) { return long(dibutil_get_bits(h) - reinterpret_cast<BYTE*>(h)); }
}  // namespace

TEST(DibUtil, MeasuresStridePaletteAndBits) {
    // Strides round up to four bytes: 33 pixels at 1 bit need 5 bytes and take 8. The offset is
    // the 40-byte header plus four bytes a colour, so 17 colours give 40 + 68 = 108. At 24 bits a
    // claimed count of 5 still counts as 0.
    struct row {
        int width, bits;
        DWORD used;
        int entries;
        size_t stride, colours;
        long offset;
    } rows[] = {
        {1, 1, 0, -1, 4, 2, 48},      {32, 1, 0, -1, 4, 2, 48},     {33, 1, 0, -1, 8, 2, 48},
        {5, 4, 0, -1, 4, 16, 104},    {9, 4, 0, -1, 8, 16, 104},    {10, 8, 0, -1, 12, 256, 1064},
        {10, 8, 17, -1, 12, 17, 108}, {3, 24, 0, -1, 12, 0, 40},    {3, 24, 5, 0, 12, 0, 40},
    };
    for (const row& r : rows) {
        dib d(opts(r.width, 3, r.bits, r.used, r.entries));
        EXPECT_EQ(dibutil_row_stride(d.header()), r.stride) << r.width << "/" << r.bits;
        EXPECT_EQ(dibutil_get_color_count(d.header()), r.colours) << r.width << "/" << r.bits;
        EXPECT_EQ(bits_offset(d.header()), r.offset) << r.width << "/" << r.bits;
        EXPECT_EQ(dibutil_image_size(d.header()), r.stride * 3);
    }
    EXPECT_EQ(dibutil_image_size(nullptr), 0u);
    EXPECT_EQ(dibutil_get_color_count(nullptr), 0u);
    EXPECT_EQ(dibutil_row_stride(nullptr), 0u);
    dib odd(opts(4, 2, 16));
    EXPECT_EQ(dibutil_row_stride(odd.header()), 0u);
}

TEST(DibUtil, ValidityOfHeaders) {
    dib d(opts(8, 4, 8));
    // This copies the header alone, with no colour table or pixels behind it, so the validity
    // check has to decide from the header fields.
    BITMAPINFOHEADER h = *d.header();
    EXPECT_EQ(dibutil_is_valid_dib(&h), 1);
    // The size limits sit around 2^32. Width 0x10000 at 24 bits is 196608 bytes a row, and 0x8000
    // rows make about 6.4e9 bytes, too many; at 8 bits 0x10000 x 0xFFFF is 65536 bytes short of
    // 2^32 and passes. A colour count of 0x40000000 times four bytes would wrap to 0 in 32 bits.
    struct change {
        const char* what;
        void (*apply)(BITMAPINFOHEADER&);
        int valid;
    } changes[] = {
        {"bit fields", [](BITMAPINFOHEADER& x) { x.biCompression = 3; }, 0},
        {"width 0", [](BITMAPINFOHEADER& x) { x.biWidth = 0; }, 0},
        {"negative width", [](BITMAPINFOHEADER& x) { x.biWidth = -4; }, 0},
        {"height 0", [](BITMAPINFOHEADER& x) { x.biHeight = 0; }, 0},
        {"top-down rows", [](BITMAPINFOHEADER& x) { x.biHeight = -4; }, 1},
        {"short header", [](BITMAPINFOHEADER& x) { x.biSize = 12; }, 0},
        {"256 colours at 8 bits", [](BITMAPINFOHEADER& x) { x.biClrUsed = 256; }, 1},
        {"257 colours at 8 bits", [](BITMAPINFOHEADER& x) { x.biClrUsed = 257; }, 0},
        {"huge colour count", [](BITMAPINFOHEADER& x) { x.biClrUsed = 0x40000000; }, 0},
        {"3 colours at 1 bit", [](BITMAPINFOHEADER& x) { x.biBitCount = 1, x.biClrUsed = 3; }, 0},
        {"17 colours at 4 bits", [](BITMAPINFOHEADER& x) { x.biBitCount = 4, x.biClrUsed = 17; }, 0},
        {"colour count of 24 bits ignored", [](BITMAPINFOHEADER& x) { x.biBitCount = 24, x.biClrUsed = 999; }, 1},
        {"rows past 32 bits", [](BITMAPINFOHEADER& x) { x.biBitCount = 24, x.biWidth = 0x10000, x.biHeight = -0x8000; }, 0},
        {"rows just within 32 bits", [](BITMAPINFOHEADER& x) { x.biWidth = 0x10000, x.biHeight = 0xFFFF; }, 1},
    };
    for (const change& c : changes) {
        // A fresh copy for each case keeps one change from leaking into the next.
        BITMAPINFOHEADER x = h;
        c.apply(x);
        EXPECT_EQ(dibutil_is_valid_dib(&x), c.valid) << c.what;
    }
    EXPECT_EQ(dibutil_is_valid_dib(nullptr), 0);
}

TEST(DibUtil, InvertMonoKeepsPaddingClear) {
    // Width 1: only the top bit of the data byte survives, padding stays 0.
    dib one(opts(1, 2, 1));
    // The complement of 0x80 is 0x7F, and keeping the top bit leaves 0x00; the other row goes from
    // 0x00 through 0xFF to 0x80.
    one.row(0)[0] = 0x80;
    one.row(1)[0] = 0x00;
    // Saved before the call because the entries are swapped in place; table()[4] is the first byte
    // of the second four-byte entry.
    const BYTE entry0 = one.table()[0];
    dibutil_invert_mono(one.header());
    EXPECT_EQ(one.row(0)[0], 0x00);
    EXPECT_EQ(one.row(1)[0], 0x80);
    for (int y = 0; y < 2; ++y)
        for (int i = 1; i < 4; ++i) EXPECT_EQ(one.row(y)[i], 0) << y << "," << i;
    EXPECT_EQ(one.table()[4], entry0);  // colour-table entries exchanged
    EXPECT_NE(one.table()[0], entry0);
    // Width 32 has no padding: the whole row is complemented.
    dib wide(opts(32, 1, 1));
    const BYTE row[4] = {0x0F, 0xF0, 0x55, 0x00};
    memcpy(wide.row(0), row, 4);
    dibutil_invert_mono(wide.header());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wide.row(0)[i], BYTE(~row[i])) << i;
    // Width 12: the last data byte keeps its top 4 bits.
    dib twelve(opts(12, 1, 1));
    dibutil_invert_mono(twelve.header());
    EXPECT_EQ(twelve.row(0)[0], 0xFF);
    EXPECT_EQ(twelve.row(0)[1], 0xF0);
    EXPECT_EQ(twelve.row(0)[2], 0x00);
}

TEST(DibUtil, InvertMonoLeavesOtherBitmapsAlone) {
    // Two colours make a bitmap eligible, not its depth: the 4-bit and 8-bit cases with used 2
    // change as well, unless the row padding is too large.
    struct row {
        int bits;
        DWORD used;
        int width;
        bool changed;
    } rows[] = {{1, 0, 8, true}, {1, 2, 8, true}, {8, 2, 1, true}, {4, 2, 8, true},
                {8, 2, 8, false},  // eight bytes a row: padding above 3
                {8, 0, 8, false}, {4, 16, 8, false}, {24, 0, 8, false}};
    for (const row& r : rows) {
        dib d(opts(r.width, 2, r.bits, r.used));
        std::vector<BYTE> before(d.pixels(), d.pixels() + d.stride() * 2);
        dibutil_invert_mono(d.header());
        EXPECT_EQ(memcmp(before.data(), d.pixels(), before.size()) != 0, r.changed) << r.bits << "/" << r.used;
    }
    dib zero(opts(8, 2, 1));
    // The width is cleared after construction, so the pixel buffer is still the one made for width
    // 8 and can be inspected afterwards.
    zero.header()->biWidth = 0;
    dibutil_invert_mono(zero.header());  // width 0: unchanged, no fault
    EXPECT_EQ(zero.pixels()[0], 0);
    dibutil_invert_mono(nullptr);
}

TEST(DibUtil, FlipRowsReversesInPlace) {
    // Height 0 is made by building one row and then patching the header, which leaves real bytes
    // to compare. Row y is filled with y + 1, so after the flip it reads height - y: with 5 rows,
    // row 0 reads 5 and the middle row keeps 3.
    for (int height : {0, 1, 2, 5}) {
        dib d(opts(8, height ? height : 1, 8));
        if (!height) d.header()->biHeight = 0;
        for (int y = 0; y < height; ++y) memset(d.pixels() + y * d.stride(), y + 1, size_t(d.stride()));
        std::vector<BYTE> before(d.pixels(), d.pixels() + d.stride() * (height ? height : 1));
        EXPECT_EQ(dibutil_flip_rows(d.header()), 1) << height;
        for (int y = 0; y < height; ++y) EXPECT_EQ(d.pixels()[y * d.stride()], height - y) << height << ":" << y;
        if (height <= 1) {
            EXPECT_EQ(memcmp(before.data(), d.pixels(), before.size()), 0);
        }
    }
    // Without the row buffer the picture is left as it was.
    dib d(opts(8, 3, 8));
    d.pixels()[0] = 7;
    // Refuses the next counted allocation, which is the row buffer.
    colortest::fail_at(0);
    EXPECT_EQ(dibutil_flip_rows(d.header()), 0);
    colortest::reset();
    EXPECT_EQ(d.pixels()[0], 7);
}

TEST(DibUtil, DuplicateCopiesTheWholeBlock) {
    // A baseline is compared instead of 0. The last bitmap is still alive at the final count, so
    // its own storage must not be among the counted blocks.
    const long before = colortest::live_blocks();
    struct row {
        int bits;
        DWORD used;
        int entries;
        bool top_down;
    } rows[] = {{8, 17, -1, false}, {24, 5, 0, false}, {1, 0, -1, true}, {4, 0, -1, false}};
    for (const row& r : rows) {
        dib_options o = opts(7, 3, r.bits, r.used, r.entries);
        o.top_down = r.top_down;
        dib d(o);
        for (size_t i = 0; i < size_t(d.stride()) * 3; ++i) d.pixels()[i] = BYTE(i * 7 + 1);
        BITMAPINFOHEADER* copy = dibutil_duplicate(d.header());
        ASSERT_NE(copy, nullptr);
        // For 17 colours at 8 bits the stride of 7 pixels is 8, so the block is 40 + 68 + 24 = 132
        // bytes.
        const size_t size = 40 + 4 * dibutil_get_color_count(d.header()) + size_t(d.stride()) * 3;
        EXPECT_EQ(memcmp(copy, d.header(), size), 0) << r.bits;
        dibutil_free_dib(copy);
    }
    EXPECT_EQ(dibutil_duplicate(nullptr), nullptr);
    dib d(opts(4, 2, 8));
    colortest::fail_at(0);
    EXPECT_EQ(dibutil_duplicate(d.header()), nullptr);
    colortest::reset();
    EXPECT_EQ(colortest::live_blocks(), before);
}

TEST(GreyText, ExtractsChannelsOfARegion) {
    dib d = colortest::small_page(6, 4, 24, 0x000000);
    d.set(2, 1, 0x0A141F);  // red 10, green 20, blue 31
    d.set(3, 1, 0xFF8040);
    // Right and bottom are exclusive, so this region is the two pixels at x 2 and 3 of row 1.
    const RECT r{2, 1, 4, 2};
    // Channel 0 is the mean of the three colours: (10 + 20 + 31) / 3 gives 20 and (255 + 128 + 64)
    // / 3 gives 149. Channels 1 to 3 are red, green and blue; 4 is out of range and overwrites the
    // 99s with 0.
    const BYTE expected[5][2] = {{20, 149}, {10, 0xFF}, {20, 0x80}, {31, 0x40}, {0, 0}};
    for (int channel = 0; channel < 5; ++channel) {
        BYTE out[2] = {99, 99};
        imghelper_extract_gray_region(out, d.header(), channel, &r);
        EXPECT_EQ(out[0], expected[channel][0]) << channel;
        EXPECT_EQ(out[1], expected[channel][1]) << channel;
    }
    // The whole image, a palette image, and a rectangle reaching past the bitmap (black there).
    testdib::dib grey = colortest::small_page(3, 2, 8, 200, true);
    std::vector<BYTE> all(6, 1);
    imghelper_extract_gray_region(all.data(), grey.header(), 1, nullptr);
    for (BYTE v : all) EXPECT_EQ(v, 200);
    BYTE past[4] = {1, 1, 1, 1};
    // A 2 x 2 region of a 3 x 2 image, where just its first pixel, (2, 1), lies on the bitmap.
    const RECT over{2, 1, 4, 3};
    imghelper_extract_gray_region(past, grey.header(), 2, &over);
    EXPECT_EQ(past[0], 200);
    EXPECT_EQ(past[1], 0);
    EXPECT_EQ(past[2], 0);
    // A colour table no 32-bit size holds gives nothing to read: black, not a read past it.
    grey.header()->biClrUsed = 0xFF000000u;
    std::vector<BYTE> refused(6, 1);
    imghelper_extract_gray_region(refused.data(), grey.header(), 1, nullptr);
    for (BYTE v : refused) EXPECT_EQ(v, 0);
}

TEST(GreyText, ScalesBoxesDown) {
    // The factor gives way on narrow boxes: 100 to 101 is two pixels wide, so factor 3 becomes 2
    // and both sides land on 50. A box one pixel wide, one with right before left, and a factor of
    // 0 leave the coordinates unchanged.
    struct row {
        ocr_rect in;
        int factor;
        ocr_rect out;
    } rows[] = {
        {{100, 50, 100, 80}, 3, {100, 50, 100, 80}}, {{100, 50, 101, 80}, 3, {50, 25, 50, 40}},
        {{300, 60, 599, 90}, 3, {100, 20, 199, 30}}, {{10, 10, 20, 20}, 1, {10, 10, 20, 20}},
        {{30, 30, 20, 40}, 3, {30, 30, 20, 40}},     {{30, 30, 40, 40}, 0, {30, 30, 40, 40}},
    };
    for (const row& r : rows) {
        ocr_rect b = r.in;
        imghelper_scale_rect_down(&b, r.factor);
        EXPECT_EQ(memcmp(&b, &r.out, sizeof b), 0) << r.in.left << "," << r.in.right << " f " << r.factor;
    }
}

TEST(Rects, SetRectStoresTheSides) {
    RECT r{};
    // The sides are stored as given, without sorting, so left 5 stays greater than right 1.
    EXPECT_TRUE(SetRect(&r, 5, -2, 1, 9));
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, -2);
    EXPECT_EQ(r.right, 1);
    EXPECT_EQ(r.bottom, 9);
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
}

TEST(TestPictures, PaintersDrawWhatTheyName) {
    dib page = colortest::small_page(60, 40, 24, colortest::kWhite);
    colortest::ruled_grid(page, 2, 2, 2, 1, 20, 15, 1, colortest::kBlack);
    const uint32_t backs[2] = {0x00FF00, 0x0000FF};
    // Painted after the grid, so the black line at (2, 2) also shows that the backgrounds keep off
    // the rules.
    colortest::cell_backgrounds(page, 2, 2, 2, 1, 20, 15, 1, backs);
    EXPECT_EQ(colortest::value_at(page, 2, 2), colortest::kBlack);
    EXPECT_EQ(colortest::value_at(page, 10, 10), 0x00FF00u);
    EXPECT_EQ(colortest::value_at(page, 30, 10), 0x0000FFu);
    colortest::ring_seal(page, 45, 30, 6, 2);
    EXPECT_EQ(colortest::value_at(page, 51, 30), colortest::kRed);
    EXPECT_EQ(colortest::value_at(page, 45, 30), colortest::kWhite);
    // A width of 1.5 reaches 0.75 to either side of y 35, so row 35 is fully black while row 36 is
    // partly covered and must be a grey in between.
    colortest::antialiased_stroke(page, 5, 35, 30, 35, 1.5, colortest::kBlack);
    EXPECT_EQ(colortest::value_at(page, 15, 35), colortest::kBlack);
    const uint32_t edge = colortest::value_at(page, 15, 36);
    EXPECT_GT(edge & 0xFF, 0u);
    EXPECT_LT(edge & 0xFF, 255u);
    dib mono = colortest::small_page(16, 8, 1, 0, true);
    colortest::glyph(mono, 2, 1, 11, 6, 1);
    colortest::frame(mono, 0, 0, 15, 7, 1, 1);
    EXPECT_EQ(colortest::value_at(mono, 2, 3), 1u);
    EXPECT_EQ(colortest::value_at(mono, 6, 5), 0u);
    EXPECT_EQ(colortest::value_at(mono, 15, 7), 1u);
}
