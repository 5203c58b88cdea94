/*
 * Checks the helpers that treat a BITMAPINFOHEADER, its colour table and its pixels as one block
 * of memory. The first tests use bare headers, where just sizes and addresses are computed; the
 * later ones build whole bitmaps with dib and compare the results by pixel or by byte. Functions
 * that return a new block leave it to the caller, so the tests wrap it in freed, which gives it
 * back at the end of the scope. Refused input shows as null, 0 or -1, depending on what the
 * function returns.
 */
#include "bitmapinfoutil.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <string>

#include "dib_builder.h"
#include "memcorewrapper.h"

namespace {

// Nothing lies behind this header, neither colour table nor pixels, so it suits checks that
// compute sizes and addresses but not ones that read pixels.
BITMAPINFOHEADER header(LONG width, WORD bits, DWORD colorsUsed = 0, DWORD compression = BI_RGB) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = 3;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = colorsUsed;
    return h;
}

// A stride of -1 marks a header that must be refused, while 0 is the valid stride of an empty row.
struct StrideCase {
    LONG width;
    WORD bits;
    LONG stride;
};

// Bits round up to bytes, then bytes to a multiple of four: 33 pixels of 1 bit need 5 bytes and
// take 8, 5 pixels of 24 bits need 15 and take 16. Depths 0, 2 and 16 and a negative width are
// refused, and so is 0x7FFFFFFF pixels of 32 bits, whose byte count does not fit a LONG.
TEST(BitmapInfoUtil, RowLengthIsPaddedToFourBytes) {
    const StrideCase cases[] = {
        {1, 1, 4},   {32, 1, 4},  {33, 1, 8},  {3, 4, 4},   {9, 4, 8},   {4, 8, 4},  {5, 8, 8},
        {5, 24, 16}, {4, 24, 12}, {5, 32, 20}, {0, 8, 0},   {5, 16, -1}, {5, 2, -1}, {5, 0, -1},
        {-4, 8, -1}, {0x7FFFFFFF, 32, -1},
    };
    for (const StrideCase& c : cases) {
        BITMAPINFOHEADER h = header(c.width, c.bits);
        EXPECT_EQ(c.stride, bitmapinfoutil_stride(&h)) << c.width << " x " << c.bits << " bits";
    }
}

struct PaletteCase {
    WORD bits;
    DWORD colorsUsed;
    DWORD compression;
    LONG count;
};

// With biClrUsed at zero, depths 1, 4 and 8 get their full table of 2, 16 or 256 entries and the
// deeper ones none. BI_BITFIELDS stores three colour masks in the table's place, so in that case
// the pixels start at 40 + 4 * 3 = 52.
TEST(BitmapInfoUtil, PixelsStartAfterTheHeaderAndTheColourTable) {
    const PaletteCase cases[] = {
        {1, 0, BI_RGB, 2},  {4, 0, BI_RGB, 16},      {8, 0, BI_RGB, 256}, {8, 5, BI_RGB, 5},
        {24, 0, BI_RGB, 0}, {32, 0, BI_BITFIELDS, 3}, {32, 0, BI_RGB, 0},  {16, 0, BI_RGB, 0},
    };
    for (const PaletteCase& c : cases) {
        BITMAPINFOHEADER h = header(8, c.bits, c.colorsUsed, c.compression);
        EXPECT_EQ(c.count, bitmapinfoutil_palette_count(&h)) << c.bits << " bits";
        EXPECT_EQ(reinterpret_cast<const BYTE*>(&h) + 40 + 4 * c.count, bitmapinfoutil_bits(&h)) << c.bits << " bits";
    }
    BITMAPINFOHEADER eight = header(8, 8, 5);
    EXPECT_EQ(60, bitmapinfoutil_bits(&eight) - reinterpret_cast<BYTE*>(&eight));
    // Zero now stands for all 256 entries, so the offset moves from 40 + 4 * 5 = 60 to 40 + 4 *
    // 256 = 1064. The const reference checks that a const header is accepted too.
    eight.biClrUsed = 0;
    const BITMAPINFOHEADER& constant = eight;
    EXPECT_EQ(1064, bitmapinfoutil_bits(&constant) - reinterpret_cast<const BYTE*>(&constant));
}

}  // namespace

// Conversions, cropping, pasting, reduction and the BMP writer on built bitmaps.
namespace {

using testdib::dib;
using testdib::dib_options;

// Owns one block from the memory services and frees it on scope exit, also when an ASSERT leaves
// the test early. A null block is fine, as ocr_mem_free accepts it. Do not copy a freed: both
// copies would free the same block.
struct freed {
    void* p;
    explicit freed(void* block) : p(block) {}
    ~freed() { ocr_mem_free(p, OCR_MEM_HERE); }
};

dib_options opts(int width, int height, int bits, bool top_down = false) {
    dib_options o;
    o.width = width;
    o.height = height;
    o.bits = bits;
    o.top_down = top_down;
    return o;
}

// Both bitmaps have 3 rows of 8 bytes. Bottom-up storage puts the top row last, at offset 2 * 8 =
// 16, while top-down storage puts it first.
TEST(BitmapInfoUtil, RowsAreCountedFromTheTopInEitherOrder) {
    dib up(opts(8, 3, 8)), down(opts(8, 3, 8, true));
    EXPECT_EQ(up.pixels() + 2 * 8, bitmapinfoutil_row(up.header(), 0));  // the last stored row
    EXPECT_EQ(up.pixels(), bitmapinfoutil_row(up.header(), 2));
    EXPECT_EQ(down.pixels(), bitmapinfoutil_row(down.header(), 0));
    EXPECT_EQ(24, bitmapinfoutil_image_size(up.header()));
    EXPECT_EQ(40 + 1024 + 24, bitmapinfoutil_total_size(up.header()));
    // A nonzero biSizeImage takes precedence over the computed 24 bytes in the total.
    up.header()->biSizeImage = 100;
    EXPECT_EQ(40 + 1024 + 100, bitmapinfoutil_total_size(up.header()));
    // Sizes past 32 bits are unsupported, like unknown depths.
    BITMAPINFOHEADER huge = *up.header();
    // A row takes 0x10000 * 4 = 0x40000 bytes, and 0x10000 such rows make 2^34 bytes. The header
    // copy still carries biSizeImage = 100, which must not hide the overflow from the total. No
    // pixels exist behind it, so reduce and to_24bit have to give up before reading any.
    huge.biBitCount = 32;
    huge.biWidth = 0x10000;
    huge.biHeight = -0x10000;
    EXPECT_EQ(-1, bitmapinfoutil_image_size(&huge));
    EXPECT_EQ(-1, bitmapinfoutil_total_size(&huge));
    EXPECT_EQ(nullptr, bitmapinfoutil_reduce(&huge, 2, 0));
    EXPECT_EQ(nullptr, bitmapinfoutil_to_24bit(&huge));
    huge.biBitCount = 16;
    EXPECT_EQ(-1, bitmapinfoutil_image_size(&huge));
}

TEST(BitmapInfoUtil, PixelsReadRawAndAsColours) {
    struct Case {
        int bits;
        uint32_t stored;
        DWORD raw;
        DWORD colour;
    };
    // Raw values are the stored index for table depths. At 24 bits the three bytes 56 34 12 land
    // in memory order at the top of the DWORD, giving 0x56341200, whereas the colour form puts red
    // first and gives 0x123456.
    const Case cases[] = {
        {1, 1, 1, 0x000000},          {4, 9, 9, 0x999999},   {8, 0x33, 0x33, 0x333333},
        {24, 0x123456, 0x56341200, 0x123456}, {32, 0x00ABCDEF, 0x00ABCDEF, 0xABCDEF},
    };
    for (const Case& c : cases) {
        // The 24-bit case is built top-down and the others bottom-up, so both row orders get read.
        dib d(opts(5, 3, c.bits, c.bits == 24));
        d.set(3, 1, c.stored);
        EXPECT_EQ(c.raw, bitmapinfoutil_read_pixel(d.header(), 3, 1)) << c.bits;
        EXPECT_EQ(c.colour, bitmapinfoutil_get_pixel(d.header(), 3, 1)) << c.bits;
    }
    // An index past a short colour table converts as black instead of reading past it.
    dib_options o = opts(4, 1, 8);
    // The table has entries 0 to 4. Index 4 is its last and reads white; index 200 lies outside
    // and must come out black, both when read directly and after conversion to 24 bits.
    o.colours_used = 5;
    dib short_table(o);
    short_table.set(0, 0, 4);
    short_table.set(1, 0, 200);
    EXPECT_EQ(0xFFFFFFu, bitmapinfoutil_get_pixel(short_table.header(), 0, 0));
    EXPECT_EQ(0u, bitmapinfoutil_get_pixel(short_table.header(), 1, 0));
    freed plain(bitmapinfoutil_to_24bit(short_table.header()));
    auto* p = static_cast<BITMAPINFOHEADER*>(plain.p);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0xFFFFFFu, bitmapinfoutil_get_pixel(p, 0, 0));
    EXPECT_EQ(0u, bitmapinfoutil_get_pixel(p, 1, 0));
}

TEST(BitmapInfoUtil, CroppingTakesTheWindowInEitherRowOrder) {
    dib up(opts(20, 4, 1));
    for (int x = 0; x < 20; x += 3) up.set(x, 0, 1);  // top row: every third pixel
    up.set(5, 3, 1);
    // The window is left, top, right, bottom, with right and bottom exclusive: 0, 0, 20, 1 is one
    // full row.
    freed top(bitmapinfoutil_crop_ex(up.header(), 0, 0, 20, 1, 0));
    auto* t = static_cast<BITMAPINFOHEADER*>(top.p);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, t->biHeight);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(x % 3 == 0 ? 1u : 0u, bitmapinfoutil_read_pixel(t, x, 0)) << x;
    // A window that starts inside a byte: shifted to bit 0, nothing past its right edge.
    freed mid(bitmapinfoutil_crop(up.header(), 4, 0, 13, 4));
    auto* m = static_cast<BITMAPINFOHEADER*>(mid.p);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(9, m->biWidth);
    EXPECT_EQ(4, m->biHeight);
    // Column x of the crop is column x + 4 of the source, so the set pixels 6, 9 and 12 turn up at
    // 2, 5 and 8. The pixel set at 5 in the bottom row turns up at 1.
    for (int x = 0; x < 9; ++x) EXPECT_EQ((x + 4) % 3 == 0 ? 1u : 0u, bitmapinfoutil_read_pixel(m, x, 0)) << x;
    EXPECT_EQ(1u, bitmapinfoutil_read_pixel(m, 1, 3));
    // Nine pixels fill the first byte and the top bit of the second, so the mask 0x7F covers the
    // seven unused bits.
    EXPECT_EQ(0, bitmapinfoutil_row(m, 0)[1] & 0x7F);  // bits past the width stay clear
    // Storage rows (mode 1): the window's first row is the bottom row.
    freed stored(bitmapinfoutil_crop_ex(up.header(), 0, 0, 20, 1, 1));
    EXPECT_EQ(1u, bitmapinfoutil_read_pixel(static_cast<BITMAPINFOHEADER*>(stored.p), 5, 0));
    // 4-bit nibbles from an odd column.
    dib nib(opts(7, 2, 4, true));
    // Row 1 holds 1 to 7, so columns 3 to 5 must give 4, 5 and 6. Column 3 sits in the low half of
    // its byte, which forces the copy to shift by a nibble.
    for (int x = 0; x < 7; ++x) nib.set(x, 1, uint32_t(x + 1));
    freed n(bitmapinfoutil_crop(nib.header(), 3, 1, 6, 2));
    ASSERT_NE(nullptr, n.p);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(uint32_t(x + 4), bitmapinfoutil_read_pixel(static_cast<BITMAPINFOHEADER*>(n.p), x, 0));

    // In order: too wide, too tall, empty in width, empty in height, right before left, and a
    // negative left edge. A window is refused whole, not clipped to the bitmap.
    const LONG bad[][4] = {{0, 0, 21, 1}, {0, 0, 20, 5}, {5, 0, 5, 1}, {0, 2, 20, 2}, {6, 0, 5, 1}, {-1, 0, 3, 1}};
    for (const auto& w : bad) EXPECT_EQ(nullptr, bitmapinfoutil_crop(up.header(), w[0], w[1], w[2], w[3])) << w[0];
}

TEST(BitmapInfoUtil, PastingReplacesOnlyThePastedBits) {
    dib into(opts(16, 2, 1)), inset(opts(3, 1, 1));
    memset(into.pixels(), 0xFF, size_t(into.stride()) * 2);
    // Bits 5 and 6 of this byte are 0, so inset padding that leaked past the three pasted pixels
    // would show up there.
    into.row(1)[0] = 0x81;  // 1000 0001
    inset.set(0, 0, 0);
    inset.set(1, 0, 1);
    inset.set(2, 0, 0);
    inset.row(0)[0] |= 0x1F;  // padding bits of the inset are not pasted
    ASSERT_EQ(1, bitmapinfoutil_paste(inset.header(), into.header(), 2, 1));
    EXPECT_EQ((0x81 & ~0x38) | 0x10, into.row(1)[0]);  // bits 2 to 4 become 0 1 0
    EXPECT_EQ(0xFF, into.row(1)[1]);
    EXPECT_EQ(0xFF, into.row(0)[0]);
    // Across a byte border, and nibbles at an odd column.
    ASSERT_EQ(1, bitmapinfoutil_paste(inset.header(), into.header(), 7, 0));
    // Pasted at column 7, the pixels 0 1 0 split over two bytes: the first 0 clears the last bit
    // of byte 0, giving 0xFE, and 1 0 become the top bits of byte 1, giving 1011 1111 = 0xBF.
    EXPECT_EQ(0xFE, into.row(0)[0]);
    EXPECT_EQ(0xBF, into.row(0)[1]);
    dib grid(opts(5, 1, 4)), dot(opts(1, 1, 4));
    dot.set(0, 0, 7);
    ASSERT_EQ(1, bitmapinfoutil_paste(dot.header(), grid.header(), 3, 0));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(x == 3 ? 7u : 0u, bitmapinfoutil_read_pixel(grid.header(), x, 0));

    dib deep(opts(3, 1, 8)), flipped(opts(3, 1, 1, true));
    EXPECT_EQ(0, bitmapinfoutil_paste(deep.header(), into.header(), 0, 0));     // depths differ
    EXPECT_EQ(0, bitmapinfoutil_paste(flipped.header(), into.header(), 0, 0));  // row orders differ
    // Column 14 plus 3 pixels ends at 17, one past the width of 16.
    EXPECT_EQ(0, bitmapinfoutil_paste(inset.header(), into.header(), 14, 0));   // does not fit
    EXPECT_EQ(0, bitmapinfoutil_paste(inset.header(), into.header(), -1, 0));
    EXPECT_EQ(0, bitmapinfoutil_paste(inset.header(), into.header(), 0, 2));
}

TEST(BitmapInfoUtil, ReductionSamplesEveryFactorthPixelFromTheBottom) {
    for (int bits : {1, 8, 24}) {
        dib d(opts(5, 5, bits));
        // The values tell which source pixel was taken: 10 * y + x is different for each one, so
        // output (1, 2) must hold 42 from (2, 4). At 1 bit the chequered pattern is 1 wherever
        // both coordinates are even, and a sample one column off would read 0.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) d.set(x, y, bits == 1 ? uint32_t((x + y) % 2 == 0) : uint32_t(10 * y + x));
        freed r(bitmapinfoutil_reduce(d.header(), 2, 0));
        auto* h = static_cast<BITMAPINFOHEADER*>(r.p);
        ASSERT_NE(nullptr, h) << bits;
        // The size rounds up, so 5 pixels at factor 2 leave 3, from columns 0, 2 and 4.
        EXPECT_EQ(3, h->biWidth);
        EXPECT_EQ(3, h->biHeight);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(bitmapinfoutil_read_pixel(d.header(), 2 * x, 2 * y), bitmapinfoutil_read_pixel(h, x, y))
                    << bits << " bits at " << x << "," << y;
        // A last argument of 1 turns the rows over: the source's top row ends up as output row 2.
        freed f(bitmapinfoutil_reduce(d.header(), 2, 1));
        EXPECT_EQ(bitmapinfoutil_read_pixel(d.header(), 2, 0),
                  bitmapinfoutil_read_pixel(static_cast<BITMAPINFOHEADER*>(f.p), 1, 2));
    }
    // Whole bytes of a wide 1-bit row take the halving table; the rest pixel by pixel.
    dib wide(opts(45, 3, 1));
    // 45 pixels are five whole bytes and five pixels more, so halving to 23 goes through both
    // paths. Factor 3 leaves 15.
    for (int x = 0; x < 45; ++x) {
        wide.set(x, 0, uint32_t((x * 3) % 4 < 2));
        wide.set(x, 2, uint32_t((x * 7) % 5 < 2));
    }
    freed w(bitmapinfoutil_reduce(wide.header(), 2, 0)), w3(bitmapinfoutil_reduce(wide.header(), 3, 0));
    for (int x = 0; x < 23; ++x)
        EXPECT_EQ(bitmapinfoutil_read_pixel(wide.header(), 2 * x, 2), bitmapinfoutil_read_pixel(static_cast<BITMAPINFOHEADER*>(w.p), x, 1)) << x;
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(bitmapinfoutil_read_pixel(wide.header(), 3 * x, 0), bitmapinfoutil_read_pixel(static_cast<BITMAPINFOHEADER*>(w3.p), x, 0)) << x;
    dib d(opts(5, 5, 8));
    // Factors below 1 give null, and so does a 32-bit bitmap even with a valid factor.
    EXPECT_EQ(nullptr, bitmapinfoutil_reduce(d.header(), 0, 0));
    EXPECT_EQ(nullptr, bitmapinfoutil_reduce(d.header(), -2, 0));
    dib colour32(opts(5, 5, 32));
    EXPECT_EQ(nullptr, bitmapinfoutil_reduce(colour32.header(), 2, 0));
}

TEST(BitmapInfoUtil, ConversionsAndCopies) {
    dib_options o = opts(3, 2, 24, true);
    // A 24-bit bitmap may carry a colour table it does not need. The conversion drops it and moves
    // the pixels up, but keeps the row order, hence the height of -2.
    o.colours_used = 2;
    dib tabled(o);
    tabled.set(2, 1, 0x102030);
    freed plain(bitmapinfoutil_to_24bit(tabled.header()));
    auto* p = static_cast<BITMAPINFOHEADER*>(plain.p);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, p->biClrUsed);
    EXPECT_EQ(-2, p->biHeight);
    EXPECT_EQ(0x102030u, bitmapinfoutil_get_pixel(p, 2, 1));
    dib nib(opts(3, 2, 4));
    nib.set(1, 0, 15);
    freed grey(bitmapinfoutil_to_24bit(nib.header()));
    EXPECT_EQ(0xFFFFFFu, bitmapinfoutil_get_pixel(static_cast<BITMAPINFOHEADER*>(grey.p), 1, 0));
    dib word(opts(3, 2, 32));
    EXPECT_EQ(nullptr, bitmapinfoutil_to_24bit(word.header()));

    dib up(opts(8, 3, 8));
    up.set(0, 0, 7);
    // The result is bare row data without a header. The top row of this bottom-up bitmap is stored
    // last, at offset 16; flipping brings it to offset 0.
    freed down(bitmapinfoutil_copy_rows_flipped(up.header(), 1)), same(bitmapinfoutil_copy_rows_flipped(up.header(), 0));
    EXPECT_EQ(7, static_cast<BYTE*>(down.p)[0]);
    EXPECT_EQ(7, static_cast<BYTE*>(same.p)[16]);

    const BYTE rows[] = {0x80, 0x01, 0x00, 0x40, 0x00, 0x00};  // 2 rows of 3 bytes, top first
    // The source rows are 3 bytes long, while the bitmap pads them to 4 and stores them bottom-up,
    // so they cannot be copied as one run. A set bit is black. A row length of 5 is refused
    // further down.
    freed mono(bitmapinfoutil_create_mono_from_bits(rows, 20, 2, 3));
    auto* m = static_cast<BITMAPINFOHEADER*>(mono.p);
    ASSERT_NE(nullptr, m);
    EXPECT_GT(m->biHeight, 0);
    EXPECT_EQ(1u, bitmapinfoutil_read_pixel(m, 0, 0));
    EXPECT_EQ(1u, bitmapinfoutil_read_pixel(m, 15, 0));
    EXPECT_EQ(1u, bitmapinfoutil_read_pixel(m, 1, 1));
    EXPECT_EQ(0u, bitmapinfoutil_get_pixel(m, 0, 0));
    EXPECT_EQ(0xFFFFFFu, bitmapinfoutil_get_pixel(m, 2, 0));
    EXPECT_EQ(nullptr, bitmapinfoutil_create_mono_from_bits(rows, 20, 2, 5));

    BYTE run[3] = {0x0F, 0xF0, 0x81};
    // The bytes form one bit string, first byte highest: 0F F0 81 shifted left by 4 is FF 08 10,
    // with the top nibble dropped and zeros coming in at the end. Shifting by 0 must change
    // nothing, and one step right turns FF 08 10 into 7F 84 08.
    bitmapinfoutil_shift_bits_left(run, 3, 4);
    EXPECT_EQ(0xFF, run[0]);
    EXPECT_EQ(0x08, run[1]);
    EXPECT_EQ(0x10, run[2]);
    bitmapinfoutil_shift_bits_right(run, 3, 0);
    EXPECT_EQ(0xFF, run[0]);
    bitmapinfoutil_shift_bits_right(run, 3, 1);
    EXPECT_EQ(0x7F, run[0]);
    EXPECT_EQ(0x84, run[1]);
    EXPECT_EQ(0x08, run[2]);
}

TEST(BitmapInfoUtil, BmpFileHoldsTheBlockBehindItsFileHeader) {
    dib_options o = opts(9, 3, 8);
    o.colours_used = 5;
    dib d(o);
    d.set(4, 1, 3);
    const std::string path = ::testing::TempDir() + "bitmapinfoutil_write.bmp";
    ASSERT_EQ(1, bitmapinfoutil_write_bmp(d.header(), path.c_str()));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::vector<BYTE> file(4096);
    // The buffer is far larger than the expected file, so surplus bytes at the end would show in
    // the count. fread runs before resize cuts the buffer down to what was read.
    file.resize(fread(file.data(), 1, file.size(), f));
    fclose(f);
    const LONG total = bitmapinfoutil_total_size(d.header());
    ASSERT_EQ(size_t(total) + 14, file.size());
    // Puts a little-endian value together byte by byte, as the file header's fields at 2, 6 and 10
    // are not aligned to four bytes.
    auto u32 = [&](size_t at) { return DWORD(file[at]) | DWORD(file[at + 1]) << 8 | DWORD(file[at + 2]) << 16 | DWORD(file[at + 3]) << 24; };
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    // Rows of 9 bytes are padded to 12, so the block is 40 + 20 + 36 = 96 bytes and the file 110.
    // The offset at 10 points to the pixels at 14 + 40 + 20 = 74.
    EXPECT_EQ(DWORD(total) + 14, u32(2));
    EXPECT_EQ(0u, u32(6));
    EXPECT_EQ(14u + 40 + 4 * 5, u32(10));
    EXPECT_EQ(0, memcmp(file.data() + 14, d.header(), size_t(total)));
    std::remove(path.c_str());
    EXPECT_EQ(0, bitmapinfoutil_write_bmp(d.header(), (::testing::TempDir() + "no/such/folder/x.bmp").c_str()));
}

}  // namespace
