// PNG files through the PNG library build: every depth both ways, files of other PNG
// kinds written with libpng itself, and the library's pixels released after a read.
#include <gtest/gtest.h>

#include <png.h>

#include "ImpFile.h"
#include "file_test_util.h"
#include "test_root.h"
#include "win32/memory.h"

using namespace filetest;

namespace {

// Checks PNG reading and writing through CImpImage: round trips at 1, 8 and 24 bits, kinds of PNG
// that libpng writes for the test, and damaged files. Round trips compare pixels and resolution,
// while the foreign files are compared with bytes worked out by hand. The count of live global
// blocks is taken before the work and compared afterwards, so a decoder block left behind by a
// good or a failed read shows up.
class PngTest : public testsupport::RootedTest {
protected:
    std::string path(const char* name) { return root() + "/" + name; }
};

TEST_F(PngTest, EveryDepthRoundTrips) {
    for (int bpp : {1, 8, 24}) {
        CImpImage im = bpp == 24 ? colour_image(37, 11, [](LONG x, LONG y) { return (DWORD)(x * 0x030507 + y); }, 150)
                                 : pattern_image(37, 11, bpp, 150);
        const std::string file = path("p.png");
        // The image back is still alive when the count is compared, so equality also relies on its
        // pixels not being among the counted blocks.
        const size_t blocks = plat::global_live_blocks();
        im.Write(file.c_str());
        CImpImage back;
        back.Read(file.c_str());
        EXPECT_EQ(back.bpp(), bpp);
        EXPECT_TRUE(same_pixels(im, back)) << bpp;
        // PNG stores pixels per metre, so 150 dpi becomes 5906 (150 / 0.0254 = 5905.5) and has to
        // round back to 150.
        EXPECT_EQ(back.xres, 150);
        EXPECT_EQ(plat::global_live_blocks(), blocks);  // the decoder's block was freed
    }
}

// A PNG by libpng: `colour` type and `depth`, rows as given.
void write_png(const std::string& file, uint32_t w, uint32_t h, int depth, int colour,
               const std::vector<std::string>& rows, const std::vector<png_color>& palette = {}) {
    FILE* fp = std::fopen(file.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // image data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), (int)palette.size());
    png_write_info(png, info);
    // libpng takes a full row from each pointer without knowing the string's length, so every
    // string must hold the whole row and there must be h of them. 16-bit samples are given high
    // byte first.
    for (const std::string& r : rows) png_write_row(png, reinterpret_cast<png_const_bytep>(r.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

TEST_F(PngTest, OtherKindsOfPngAreRead) {
    CImpImage im;
    // 16-bit grey: the high bytes.
    write_png(path("g16.png"), 2, 1, 16, PNG_COLOR_TYPE_GRAY, {std::string("\x12\x34\xAB\xCD", 4)});
    im.Read(path("g16.png").c_str());
    ASSERT_EQ(im.bpp(), 8);
    EXPECT_EQ(im.img[0], 0x12);
    EXPECT_EQ(im.img[1], 0xAB);
    EXPECT_EQ(im.xres, 72);  // no pHYs chunk

    // A colour palette, one index beyond its end.
    std::vector<png_color> pal = {{255, 0, 0}, {0, 0, 255}};
    write_png(path("pal.png"), 3, 1, 8, PNG_COLOR_TYPE_PALETTE, {std::string("\x01\x00\x07", 3)}, pal);
    im.Read(path("pal.png").c_str());
    ASSERT_EQ(im.bpp(), 24);
    // Pixels are in R, G, B order. Index 1 gives blue and index 0 red; index 7, beyond the two
    // entries, comes out red like entry 0.
    EXPECT_EQ(0, std::memcmp(im.img, "\x00\x00\xFF\xFF\x00\x00\xFF\x00\x00", 9));

    // RGBA: alpha dropped.
    write_png(path("rgba.png"), 1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {std::string("\x10\x20\x30\x00", 4)});
    im.Read(path("rgba.png").c_str());
    ASSERT_EQ(im.bpp(), 24);
    EXPECT_EQ(0, std::memcmp(im.img, "\x10\x20\x30", 3));
}

TEST_F(PngTest, BrokenFilesFailCleanly) {
    CImpImage im = pattern_image(64, 64, 8);
    im.Write(path("ok.png").c_str());
    const std::string good = testsupport::read_file(path("ok.png"));
    CImpImage target = pattern_image(4, 4, 1);
    const size_t blocks = plat::global_live_blocks();
    // 8 bytes leave just the signature, and 40 end shortly after the 33 bytes of signature and
    // IHDR. The closing IEND chunk takes 12 bytes, so cutting 13 also removes the last CRC byte of
    // the chunk before it.
    for (size_t cut : {(size_t)8, (size_t)40, good.size() / 2, good.size() - 13}) {
        testsupport::write_file(path("cut.png"), good.substr(0, cut));
        Raised r = raised_by([&] { target.Read(path("cut.png").c_str()); });
        EXPECT_EQ(r.code, IMP_ERR_FILE_READ) << cut;
        // A failed read must leave the target's old image in place.
        EXPECT_EQ(target.width, 4);
    }
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x55;  // a CRC error
    testsupport::write_file(path("bad.png"), flipped);
    EXPECT_EQ(raised_by([&] { target.Read(path("bad.png").c_str()); }).code, IMP_ERR_FILE_READ);
    EXPECT_EQ(plat::global_live_blocks(), blocks);
}

}  // namespace
