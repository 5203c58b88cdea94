// BMP files and DIBs: the writer and its colour reduction, the reader's palettes, the
// conversions to and from packed DIBs, BMP images in memory and the extended descriptor.
#include <gtest/gtest.h>

#include "ImpFile.h"
#include "ImpMemoryFile.h"
#include "file_test_util.h"
#include "test_root.h"

using namespace filetest;

namespace {

class BmpTest : public testsupport::RootedTest {
protected:
    std::string path(const char* name) { return root() + "/" + name; }
};

TEST_F(BmpTest, NegativeParameterReducesFewColoursToFourBits) {
    const DWORD colours[3] = {0xFF0000, 0x00A0FF, 0x30C040};
    // Odd width: the last pixel fills the high nibble of the row's last byte.
    CImpImage im = colour_image(7, 5, [&](LONG x, LONG y) { return colours[(x + 2 * y) % 3]; });
    const std::string file = path("few.bmp");
    // A negative parameter asks the writer to reduce the colours to a palette where that loses
    // nothing.
    im.Write(file.c_str(), -1);
    std::string bytes = testsupport::read_file(file);
    ASSERT_GE(bytes.size(), 54u);
    // The offsets used here are those of the BMP headers: 10 is the start of the pixels, 28 the
    // bits per pixel and 46 the number of colours used.
    EXPECT_EQ(get16(bytes, 28), 4u);
    EXPECT_EQ(get32(bytes, 46), 3u);
    EXPECT_EQ(get32(bytes, 10), 54u + 12u);
    EXPECT_EQ(bytes.size(), 54u + 12u + 4u * 5u);  // (7 + 1) / 2 = 4 bytes a row
    CImpImage back;
    back.Read(file.c_str());
    // The palette is not grey, so the four-bit file is read back as 24-bit.
    EXPECT_EQ(back.bpp(), 24);
    EXPECT_TRUE(same_pixels(im, back));
    EXPECT_EQ(back.xres, 200);
}

TEST_F(BmpTest, ColourCountDecidesTheDepth) {
    // Up to 16 colours fit 4 bits and up to 256 fit 8. One more leaves the image at 24 bits
    // without a palette, so the colours used are 0.
    struct Case {
        int colours;
        unsigned bits;
        unsigned used;
    } cases[] = {{16, 4, 16}, {17, 8, 17}, {256, 8, 256}, {257, 24, 0}};
    // The low byte of x becomes red and the rest goes to green, so x = 256 gives 0x000140 and does
    // not repeat the 0x000040 of x = 0.
    for (const Case& c : cases) {
        // Distinct non-grey colours, many of them in one hash slot.
        CImpImage im = colour_image(c.colours, 2, [](LONG x, LONG) { return (DWORD)((x & 0xFF) << 16 | (x >> 8) << 8 | 0x40); });
        const std::string file = path("count.bmp");
        im.Write(file.c_str(), -5);
        std::string bytes = testsupport::read_file(file);
        EXPECT_EQ(get16(bytes, 28), c.bits) << c.colours;
        EXPECT_EQ(get32(bytes, 46), c.used) << c.colours;
        CImpImage back;
        back.Read(file.c_str());
        EXPECT_TRUE(same_pixels(im, back)) << c.colours;
    }
}

TEST_F(BmpTest, WhiteAsTheLastOf256ColoursTakesIndexZero) {
    // 0xFFFEFF takes white's hash slot first, so white goes to the end of the list and
    // would get index 255.
    CImpImage im = colour_image(256, 1, [](LONG x, LONG) {
        return x == 0 ? 0xFFFEFFu : x == 255 ? 0xFFFFFFu : (DWORD)((x - 1) << 16 | 1);
    });
    const std::string file = path("white.bmp");
    im.Write(file.c_str(), -1);
    std::string bytes = testsupport::read_file(file);
    ASSERT_EQ(get16(bytes, 28), 8u);
    // White has been moved to entry 0.
    EXPECT_EQ(get32(bytes, 54), 0x00FFFFFFu);  // palette entry 0 (blue, green, red, 0)
    const size_t pixels = get32(bytes, 10);
    // The pixel has to follow its colour: keeping index 255 would show whatever was moved there.
    EXPECT_EQ((BYTE)bytes[pixels + 255], 0);
    // The index is looked up in the file itself, so the check holds wherever the palette placed
    // this colour.
    EXPECT_EQ(get32(bytes, 54 + 4 * (BYTE)bytes[pixels + 1]), 0x00000001u);  // colour 0x000001
    CImpImage back;
    back.Read(file.c_str());
    // This also covers 0xFFFEFF, the colour that white displaced from entry 0.
    EXPECT_TRUE(same_pixels(im, back));
}

TEST_F(BmpTest, WritesAndReadsEveryDepthUpright) {
    // Width 33 needs row padding at each depth: 5 bytes become 8, 33 become 36 and 99 become 100.
    for (int bpp : {1, 8, 24}) {
        CImpImage im = bpp == 24 ? colour_image(33, 9, [](LONG x, LONG y) { return (DWORD)(x * 0x050301 + y * 0x10); })
                                 : pattern_image(33, 9, bpp);
        const std::string file = path("depth.bmp");
        im.Write(file.c_str(), 0);
        CImpImage back;
        back.Read(file.c_str());
        EXPECT_EQ(back.bpp(), bpp);
        EXPECT_TRUE(same_pixels(im, back)) << bpp;
        // BMP stores pixels per metre, so the resolution must survive conversion in both
        // directions.
        EXPECT_EQ(back.xres, bpp == 24 ? 200 : 300);
    }
}

TEST_F(BmpTest, BottomUpFlagWritesMemoryOrder) {
    CImpImage im = pattern_image(16, 4, 8);
    const std::string up = path("up.bmp"), normal = path("normal.bmp");
    // With the last argument 1 the rows are stored in memory order. The reader still takes the
    // first stored row as the bottom one, so the picture comes back upside down.
    im.Write(up.c_str(), 0, nullptr, 1);
    im.Write(normal.c_str(), 0);
    CImpImage a, b;
    a.Read(up.c_str());
    b.Read(normal.c_str());
    for (LONG y = 0; y < 4; y++) EXPECT_EQ(0, std::memcmp(a.lp(y), b.lp(3 - y), 16));
}

TEST_F(BmpTest, OneBitPaletteOrderDecidesBlack) {
    const std::string pixels("\xA0\0\0\0", 4);  // 1 0 1 0 0 ...
    // In the image a 1 bit is black. When the file's 0 is black, the bits have to be inverted:
    // 0xA0 (1010 0000) becomes 0x5F (0101 1111).
    struct Case {
        std::string palette;
        BYTE expected;
    } cases[] = {
        {std::string("\0\0\0\0\xFF\xFF\xFF\0", 8), 0x5F},  // {black, white}: the file's 0 is black
        {std::string("\xFF\xFF\xFF\0\0\0\0\0", 8), 0xA0},  // {white, black}: as stored
    };
    for (const Case& c : cases) {
        testsupport::write_file(path("mono.bmp"), bmp_bytes(8, 1, 1, c.palette, pixels));
        CImpImage im;
        im.Read(path("mono.bmp").c_str());
        EXPECT_EQ(im.bpp(), 1);
        EXPECT_EQ(im.img[0], c.expected);
    }
}

TEST_F(BmpTest, GreyPalettesGiveEightBitsColourPalettesTwentyFour) {
    std::string grey, colour;
    // Sixteen entries for four-bit pixels. In the colour palette blue rises while red falls, so
    // mixing up the two components would show.
    for (int i = 0; i < 16; i++) {
        grey += std::string{(char)(i * 16), (char)(i * 16), (char)(i * 16), 0};
        colour += std::string{(char)(i * 16), 0, (char)(255 - i * 16), 0};
    }
    const std::string pixels("\x0F\x3A\0\0", 4);  // indexes 0, 15, 3, 10
    testsupport::write_file(path("grey.bmp"), bmp_bytes(4, 1, 4, grey, pixels));
    testsupport::write_file(path("colour.bmp"), bmp_bytes(4, 1, 4, colour, pixels));
    CImpImage g, c;
    g.Read(path("grey.bmp").c_str());
    c.Read(path("colour.bmp").c_str());
    ASSERT_EQ(g.bpp(), 8);
    // Pixels receive the palette's grey value, not the index: 15 * 16 = 240 and 10 * 16 = 160.
    EXPECT_EQ(g.img[0], 0);
    EXPECT_EQ(g.img[1], 240);
    EXPECT_EQ(g.img[3], 160);
    ASSERT_EQ(c.bpp(), 24);
    // Byte 3 is the first byte of the second pixel, because 24-bit pixels are stored red first.
    EXPECT_EQ(c.img[3], 255 - 240);  // red of index 15
    EXPECT_EQ(c.img[5], 240);        // blue of index 15
}

TEST_F(BmpTest, LongerInformationHeaderKeepsPaletteAfterIt) {
    // A 124-byte header: the palette starts after all of it.
    std::string palette("\xFF\xFF\xFF\0\0\0\0\0", 8);
    // The palette begins at 14 + 124 = 138. A reader that assumed a 40-byte header would take
    // bytes 54 to 61, which are still header, as colours.
    std::string bytes = bmp_bytes(8, 1, 1, palette, std::string("\x80\0\0\0", 4), 0, 124);
    testsupport::write_file(path("v5.bmp"), bytes);
    CImpImage im;
    im.Read(path("v5.bmp").c_str());
    EXPECT_EQ(im.img[0], 0x80);
}

// A packed DIB in one block.
std::string dib_block(LONG w, LONG h, int bits, const std::string& palette, const std::string& rows, LONG ppm) {
    // Dropping the 14-byte file header leaves the information header, palette and rows in one
    // piece. In that block, offsets 24 and 28 are the horizontal and vertical pixels per metre.
    std::string s = bmp_bytes(w, h, bits, palette, rows).substr(14);
    put32(s, 24, (uint32_t)ppm);
    put32(s, 28, (uint32_t)ppm);
    return s;
}

TEST_F(BmpTest, SetDibKeepsTopDownOrderAndReversesBottomUp) {
    const std::string rows("\x01\x02\0\0\x03\x04\0\0", 8);  // two 2-pixel grey rows
    std::string grey;
    for (int i = 0; i < 256; i++) grey += std::string{(char)i, (char)i, (char)i, 0};
    // A positive height means the first stored row is the bottom one, so the image's top row
    // starts with 3. With -2 the rows are kept in stored order and it starts with 1.
    for (LONG h : {2, -2}) {
        std::string block = dib_block(2, h, 8, grey, rows, 0);
        CImpImage im;
        CImpSetImage::SetDIB(im, reinterpret_cast<const BITMAPINFOHEADER*>(block.data()), (unsigned)block.size());
        ASSERT_EQ(im.bpp(), 8);
        // A resolution of 0 in the header falls back to 72.
        EXPECT_EQ(im.xres, 72);
        EXPECT_EQ(im.lp(0)[0], h < 0 ? 1 : 3);
        EXPECT_EQ(im.lp(1)[1], h < 0 ? 4 : 2);
    }
}

TEST_F(BmpTest, SetDibRejectsBlocksSmallerThanTheHeaderSays) {
    // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need exactly the 16 bytes given.
    std::string block = dib_block(2, 2, 24, "", std::string(16, '\x7F'), 11811);
    const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
    CImpImage im;
    EXPECT_FALSE(raised_by([&] { CImpSetImage::SetDIB(im, h, (unsigned)block.size()); }).raised);
    // The full block is 40 + 16 = 56 bytes, and one byte less must already be refused. The 39
    // below is too short even for the header.
    EXPECT_EQ(raised_by([&] { CImpSetImage::SetDIB(im, h, (unsigned)block.size() - 1); }).code, IMP_ERR_INVALID_ARG);
    EXPECT_EQ(raised_by([&] { CImpSetImage::SetDIB(im, h, 39u); }).code, IMP_ERR_INVALID_ARG);
}

TEST_F(BmpTest, BitmapInMemoryEqualsTheWrittenFile) {
    CImpImage im = colour_image(5, 3, [](LONG x, LONG y) { return (DWORD)(x * 0x203040 + y); });
    im.Write(path("mem.bmp").c_str(), 0);
    CMemoryFile mem;
    // The earlier content must be replaced, not appended to, or the comparison with the file would
    // fail.
    mem.write("junk", 4);
    CImpSetImage::CIMP2BITMAP(&mem, im);
    EXPECT_EQ(std::string(mem.begin(), mem.size()), testsupport::read_file(path("mem.bmp")));

    // An image without pixels still gives a complete header, and the larger bitmap written before
    // must leave nothing behind.
    CImpImage empty;
    CImpSetImage::CIMP2BITMAP(&mem, empty);
    EXPECT_EQ(mem.size(), 54u + 8u);  // headers and the 1-bit palette
}

TEST_F(BmpTest, ExtendedDescriptor) {
    CImpImage im = pattern_image(4, 2, 8);
    IMP_EXIMAGE ex;
    CImpSetImage::CIMP2IMPEXIMG(&ex, im);
    // The descriptor points at the image's own buffer, so it must not be used after that buffer is
    // gone.
    EXPECT_EQ(ex.img, im.img);
    EXPECT_EQ(ex.bpp, 8);

    // Two rows of two four-byte pixels. The 9 that ends each pixel is dropped in the conversion,
    // and the other three bytes keep their order.
    BYTE quad[2 * 8] = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9};
    IMP_EXIMAGE four{quad, 2, 2, 8, 100, 100, 32};
    CImpImage out;
    CImpSetImage::IMPEXIMG2CIMP(out, four);
    ASSERT_EQ(out.bpp(), 24);
    EXPECT_EQ(0, std::memcmp(out.lp(1), "\x07\x08\x09\x0A\x0B\x0C", 6));

    four.bpp = 16;
    EXPECT_EQ(raised_by([&] { CImpSetImage::IMPEXIMG2CIMP(out, four); }).code, IMP_ERR_INVALID_ARG);
    // The depth is made valid again so that the short row is the only error: two pixels need 8
    // bytes and xbyte says 4.
    four.bpp = 32;
    four.xbyte = 4;  // rows too short for two four-byte pixels
    EXPECT_EQ(raised_by([&] { CImpSetImage::IMPEXIMG2CIMP(&out, four); }).code, IMP_ERR_INVALID_ARG);
}

}  // namespace
