// TIFF pages: compression by parameter, the tags written and read, photometric handling,
// pages of multi-page files, and what the files look like to the TIFF tools.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#include "ImpFile.h"
#include "file_test_util.h"
#include "test_root.h"

using namespace filetest;

namespace {

// Writes TIFF pages through CImpImage and inspects them with libtiff, with the tiffdump tool and
// by reading them back. In the other direction, write_raw builds pages with libtiff that CImpImage
// then has to read or refuse. Pages are numbered from 1, and a failed read must keep the image
// that was loaded before. Tag lists passed to Read and Write end with an entry whose tag is 0.
class TiffTest : public testsupport::RootedTest {
protected:
    std::string path(const char* name) { return root() + "/" + name; }
};

struct Tags {
    uint16_t compression = 0, photometric = 0, samples = 0, bits = 0;
    uint32_t rowsPerStrip = 0, strips = 0;
    std::string software;
    int lumaQuant0 = -1;  // first luma quantiser of a JPEG page's tables
};

// Returns the zero defaults if the file cannot be opened, so the caller's comparisons fail instead
// of the helper. The Defaulted calls also give a value when a tag is absent from the file.
Tags tags_of(const std::string& file) {
    Tags t;
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif) return t;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    t.strips = TIFFNumberOfStrips(tif);
    char* sw = nullptr;
    // libtiff owns this string and frees it on close, so it is copied here.
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &sw) && sw) t.software = sw;
    uint32_t n = 0;
    const BYTE* tables = nullptr;
    if (t.compression == COMPRESSION_JPEG && TIFFGetField(tif, TIFFTAG_JPEGTABLES, &n, &tables)) {
        // Looks for the first quantisation table marker, FF DB, in the shared JPEG tables. The
        // bound i + 5 < n keeps the read of the first entry inside the buffer.
        for (uint32_t i = 0; i + 5 < n; i++)
            if (tables[i] == 0xFF && tables[i + 1] == 0xDB) {
                t.lumaQuant0 = tables[i + 5];  // length (2), precision/id (1), then entry 0
                break;
            }
    }
    TIFFClose(tif);
    return t;
}

TEST_F(TiffTest, ParameterChoosesCompression) {
    // The parameter's meaning depends on the depth: 75 is a JPEG quality at 8 and 24 bits but
    // selects Fax G4 at 1 bit. -1 gives LZW at each depth, and 0 gives PackBits at 8 and 24 bits.
    struct Case {
        int bpp, param;
        uint16_t compression, photometric;
        bool oneStrip;
    } cases[] = {
        {8, 75, COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, true},
        {8, -1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, false},
        {8, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, false},
        {1, 75, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, true},
        {1, -1, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, false},
        {24, 75, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, true},
        {24, -1, COMPRESSION_LZW, PHOTOMETRIC_RGB, false},
        {24, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, param " << c.param);
        // The width of 301 is no multiple of 8, so the last byte of a 1-bit row is only partly
        // used (301 = 37 * 8 + 5).
        CImpImage im = c.bpp == 24 ? colour_image(301, 250, [](LONG x, LONG y) { return (DWORD)(x * 0x10203 + y); })
                                   : pattern_image(301, 250, c.bpp);
        const std::string file = path("page.tif");
        im.Write(file.c_str(), c.param);
        Tags t = tags_of(file);
        EXPECT_EQ(t.compression, c.compression);
        EXPECT_EQ(t.photometric, c.photometric);
        EXPECT_EQ(t.software, "MELKORA VISTREL IMAGELIB");
        // The strip count is checked just for the JPEG and Fax G4 pages; for the others the
        // table's false means unchecked, not several strips.
        if (c.oneStrip) {
            EXPECT_EQ(t.strips, 1u);
        }
        if (c.compression == COMPRESSION_JPEG) {
            // libjpeg scales its tables by 200 - 2 * 75 = 50 percent, so the base value 16 becomes
            // (16 * 50 + 50) / 100 = 8 in integer division.
            EXPECT_EQ(t.lumaQuant0, 8);  // quality 75 scales 16 to 8
        }
        CImpImage back;
        back.Read(file.c_str());
        ASSERT_EQ(back.bpp(), c.bpp);
        EXPECT_EQ(back.xres, im.xres);
        // JPEG is lossy, so exact pixels are compared just for the other compressions.
        if (c.compression != COMPRESSION_JPEG) {
            EXPECT_TRUE(same_pixels(im, back));
        }
    }
}

TEST_F(TiffTest, JpegPageCarriesTheSamplingCode) {
    CImpImage im = colour_image(64, 32, [](LONG x, LONG) { return x < 32 ? 0xFF0000u : 0x0000FFu; });
    im.SetJpegWriteSamplingFactor(0x422);
    im.Write(path("s.tif").c_str(), 90);
    CImpImage back;
    // A wrong code is set beforehand to show that Read replaces it with the one found in the page.
    back.SetJpegReadSamplingFactor(0x411);
    back.Read(path("s.tif").c_str());
    EXPECT_EQ(back.GetJpegReadSamplingFactor(), 0x422u);
    back.Read(path("s.tif").c_str());
    CImpImage lzw = pattern_image(8, 8, 8);
    lzw.Write(path("l.tif").c_str(), -1);
    back.Read(path("l.tif").c_str());
    // The LZW page has no sampling, so the 0x422 left by the previous read must not linger.
    EXPECT_EQ(back.GetJpegReadSamplingFactor(), 0u);
}

// Writes a page by hand with libtiff.
void write_raw(TIFF* tif, uint32_t w, uint32_t h, uint16_t bits, uint16_t photometric, const std::vector<BYTE>& row) {
    // Every line of the page gets the same row, which must hold w * bits / 8 bytes, rounded up.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 40.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 40.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    for (uint32_t y = 0; y < h; y++) TIFFWriteScanline(tif, const_cast<BYTE*>(row.data()), y, 0);
    // Closes the current page, so another call on the same open file starts the next one.
    TIFFWriteDirectory(tif);
}

TEST_F(TiffTest, OneBitBlackIsZeroIsInvertedAndPaddingCleared) {
    const std::string file = path("minisblack.tif");
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    // Ten pixels in two bytes: inverting 0F 00 gives F0 FF, and clearing the six unused bits turns
    // FF into C0. The third byte checked below is row padding and must be zero as well.
    write_raw(tif, 10, 2, 1, PHOTOMETRIC_MINISBLACK, {0x0F, 0x00});
    TIFFClose(tif);
    CImpImage im;
    im.Read(file.c_str());
    ASSERT_EQ(im.bpp(), 1);
    EXPECT_EQ(im.lp(1)[0], 0xF0);
    EXPECT_EQ(im.lp(1)[1], 0xC0);  // the six bits after pixel 10 are clear
    EXPECT_EQ(im.lp(1)[2], 0);
    // 40 * 2.54 = 101.6, rounded to 102.
    EXPECT_EQ(im.xres, 102);  // 40 per centimetre
}

TEST_F(TiffTest, SixteenBitAndMissingPagesFailWithoutLeavingFilesOpen) {
    const std::string two = path("two.tif");
    TIFF* tif = TIFFOpen(two.c_str(), "w");
    write_raw(tif, 8, 1, 8, PHOTOMETRIC_MINISBLACK, std::vector<BYTE>(8, 1));
    // Page 2 exists but has 16 bits per sample, whereas page 3 does not exist at all; the two
    // failures carry different texts.
    write_raw(tif, 8, 1, 16, PHOTOMETRIC_MINISBLACK, std::vector<BYTE>(16, 2));
    TIFFClose(tif);

    // Taken after the test's own TIFFClose, so a handle left open by one of the three reads below
    // raises the later count.
    const int before = open_descriptors();
    CImpImage im;
    im.Read(two.c_str(), 1);
    EXPECT_EQ(im.lp(0)[0], 1);
    Raised r = raised_by([&] { im.Read(two.c_str(), 3); });
    EXPECT_EQ(r.code, IMP_ERR_FILE_READ);
    EXPECT_NE(r.text.find("cannot read 3 page"), std::string::npos) << r.text;
    r = raised_by([&] { im.Read(two.c_str(), 2); });
    EXPECT_EQ(r.code, IMP_ERR_FILE_READ);
    EXPECT_NE(r.text.find("??? : cannot read"), std::string::npos) << r.text;
    EXPECT_EQ(im.lp(0)[0], 1);  // unchanged by the failed reads
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(TiffTest, OpenFileEntryPoints) {
    CImpImage im;
    // The cast picks the overload for an open TIFF; a bare nullptr could also mean a file name.
    EXPECT_EQ(raised_by([&] { im.Read((tiff*)nullptr); }).code, IMP_ERR_MISSING);
    EXPECT_EQ(raised_by([&] { im.Write((tiff*)nullptr, 0); }).code, IMP_ERR_MISSING);
    // Two pages written through one open file.
    const std::string file = path("multi.tif");
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    // Each Write on an open file has to finish its own page, since nothing here calls
    // TIFFWriteDirectory between them. The file stays open for the caller to close.
    pattern_image(16, 4, 8).Write(tif, 0);
    pattern_image(16, 4, 1).Write(tif, 0);
    TIFFClose(tif);
    im.Read(file.c_str(), 2);
    EXPECT_EQ(im.bpp(), 1);
}

TEST_F(TiffTest, TagsPassInAndOut) {
    char artist[] = "Scanner Room 4";
    char date[] = "2020:01:02 03:04:05";
    tag_CImageInfo out[] = {{315, 0, artist}, {306, 0, date}, {0, 0, nullptr}};
    const std::string file = path("tags.tif");
    pattern_image(20, 10, 8).Write(file.c_str(), -1, out);

    // 315 and 306 are the text tags written above, while 259 (compression) and 256 (width) come
    // from the page itself. 33432 is not in the file, and its starting size of 7 shows that an
    // absent tag leaves the size alone.
    tag_CImageInfo in[] = {{315, 0, nullptr}, {306, 0, nullptr}, {259, 0, nullptr},
                           {256, 0, nullptr}, {33432, 7, nullptr}, {0, 0, nullptr}};
    CImpImage im;
    im.Read(file.c_str(), 1, in);
    ASSERT_NE(in[0].value, nullptr);
    EXPECT_STREQ(static_cast<char*>(in[0].value), artist);
    // The size counts the terminating zero: 14 characters + 1 = 15.
    EXPECT_EQ(in[0].size, sizeof artist);
    EXPECT_STREQ(static_cast<char*>(in[1].value), date);  // the caller's date, not the clock's
    WORD compression;
    // Numbers come back in the size of their TIFF type, here 2 bytes for a SHORT and 4 for the
    // width. The size is asserted before memcpy so that the copy stays inside the value.
    ASSERT_EQ(in[2].size, 2u);
    std::memcpy(&compression, in[2].value, 2);
    EXPECT_EQ(compression, COMPRESSION_LZW);
    DWORD width;
    ASSERT_EQ(in[3].size, 4u);
    std::memcpy(&width, in[3].value, 4);
    EXPECT_EQ(width, 20u);
    EXPECT_EQ(in[4].value, nullptr);  // absent: null, size as it was
    EXPECT_EQ(in[4].size, 7u);
}

TEST_F(TiffTest, ToolsSeeTheExpectedTags) {
    if (std::system("command -v tiffdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "tiffdump not installed";
    const std::string file = path("dump.tif");
    pattern_image(64, 16, 1).Write(file.c_str(), 75);
    const std::string out = path("dump.txt");
    ASSERT_EQ(std::system(("tiffdump '" + file + "' > '" + out + "' 2>&1").c_str()), 0);
    const std::string dump = testsupport::read_file(out);
    // tiffdump prints the tag, its type and count<value>. Compression 4 is Fax G4, photometric 0
    // means that zero is white, and resolution unit 2 is the inch.
    EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<4>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Photometric (262) SHORT (3) 1<0>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("ResolutionUnit (296) SHORT (3) 1<2>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("MELKORA VISTREL IMAGELIB"), std::string::npos) << dump;
}

}  // namespace
