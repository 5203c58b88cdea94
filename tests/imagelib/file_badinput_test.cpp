// Hostile and damaged files: every reader answers with its error code, never reads past
// what it was given, and allocates nothing for pixels a file cannot hold.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "ImpFile.h"
#include "file_test_util.h"
#include "image_test_util.h"
#include "test_root.h"

using namespace filetest;

namespace {

class BadInputTest : public testsupport::RootedTest {
protected:
    std::string path(const char* name) { return root() + "/" + name; }
    // Reads `bytes` stored under `name` into an image that holds a picture first.
    Raised read_bytes(const char* name, const std::string& bytes, CImpImage& im) {
        testsupport::write_file(path(name), bytes);
        // The 4 by 4 picture lets a test tell an image that was emptied (img is null) from one
        // left untouched (width still 4).
        im = pattern_image(4, 4, 8);
        return raised_by([&] { im.Read(path(name).c_str()); });
    }
};

// Entries are four bytes, blue, green, red and 0, with equal components.
std::string grey_palette(int n) {
    std::string p;
    for (int i = 0; i < n; i++) p += std::string{(char)i, (char)i, (char)i, 0};
    return p;
}

TEST_F(BadInputTest, BrokenBmpFilesFailAndLeaveTheImageEmpty) {
    // One stored row of four 8-bit pixels, which already has the multiple of four bytes that BMP
    // rows need.
    const std::string row4(4, '\x11');
    // Each file breaks one thing. 0x40000000 palette entries of 4 bytes make 2^32, which becomes 0
    // in 32 bits. 0x7FFFFFFF * 24 bits overflows as well, and height 0x80000000 has no positive
    // counterpart. The put32 calls change the pixel offset (10), header size (14) and compression
    // (30).
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated pixels", bmp_bytes(4, 3, 8, grey_palette(256), row4 + row4)},
        {"truncated palette", bmp_bytes(4, 1, 8, grey_palette(256), "").substr(0, 54 + 100)},
        {"colours used beyond the depth", bmp_bytes(4, 1, 4, grey_palette(17), row4, 17)},
        {"colours used huge", bmp_bytes(4, 1, 8, grey_palette(2), row4, 0x40000000)},
        {"depth 16", bmp_bytes(2, 1, 16, "", row4)},
        {"depth 0", bmp_bytes(2, 1, 0, "", row4)},
        {"header shorter than 40", [&] { std::string s = bmp_bytes(4, 1, 24, "", std::string(12, 0)); put32(s, 14, 12); return s; }()},
        {"header size past the end", [&] { std::string s = bmp_bytes(4, 1, 8, grey_palette(256), row4); put32(s, 14, 0x7FFFFFF0); return s; }()},
        {"rle compression", [&] { std::string s = bmp_bytes(4, 1, 8, grey_palette(256), row4); put32(s, 30, 1); return s; }()},
        {"negative width", bmp_bytes(-4, 1, 24, "", std::string(12, 0))},
        {"zero height", bmp_bytes(4, 0, 24, "", "")},
        {"most negative height", bmp_bytes(4, (LONG)0x80000000, 24, "", std::string(16, 0))},
        {"width times bits overflows", bmp_bytes(0x7FFFFFFF, 1, 24, "", std::string(64, 0))},
        {"pixel offset past the end", [&] { std::string s = bmp_bytes(4, 1, 24, "", std::string(12, 0)); put32(s, 10, 0xFFFFFFF0); return s; }()},
        {"not BM", "XM" + bmp_bytes(4, 1, 24, "", std::string(12, 0)).substr(2)},
        {"only a file header", bmp_bytes(4, 1, 24, "", "").substr(0, 20)},
    };
    for (const Case& c : cases) {
        CImpImage im;
        Raised r = read_bytes("bad.bmp", c.bytes, im);
        EXPECT_EQ(r.code, IMP_ERR_FILE_READ) << c.what;
        EXPECT_NE(r.text.find("BMP cannot open or read"), std::string::npos) << c.what;
        // A failed BMP read drops the earlier picture, unlike the TIFF and JPEG reads below, which
        // keep it.
        EXPECT_EQ(im.img, nullptr) << c.what;
    }
}

TEST_F(BadInputTest, PaletteIndexesPastThePaletteStayInside) {
    // Two entries, but the pixels use indexes up to 255.
    std::string bytes = bmp_bytes(4, 1, 8, std::string("\x10\x20\x30\0\x40\x50\x60\0", 8),
                                  std::string("\x00\x01\xFF\x80", 4), 2);
    CImpImage im;
    ASSERT_FALSE(read_bytes("idx.bmp", bytes, im).raised);
    ASSERT_EQ(im.bpp(), 24);
    // The palette holds blue, green, red and the image red, green, blue, so 10 20 30 is read as 30
    // 20 10. Indexes 0xFF and 0x80 have no entry and come out black.
    EXPECT_EQ(0, std::memcmp(im.img, "\x30\x20\x10\x60\x50\x40\0\0\0\0\0\0", 12));
}

TEST_F(BadInputTest, SetDibStaysInsideTheBlock) {
    // The block ends at an unreadable page: any read past it faults.
    std::string dib = bmp_bytes(5, 3, 24, "", std::string(16 * 3, '\x42')).substr(14);
    // The buffer has exactly the size of the DIB, so the unreadable page begins right after the
    // last pixel byte.
    imgtest::GuardedBuffer guard(dib.size());
    std::memcpy(guard.data(), dib.data(), dib.size());
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(guard.data());
    CImpImage im;
    // The undamaged block must pass first; otherwise the failures below would prove nothing about
    // the changed field.
    CImpSetImage::SetDIB(im, h, (unsigned)dib.size());
    EXPECT_EQ(im.width, 5);

    // Each change makes the header describe more than the block holds or something unsupported.
    // Width 6, for example, needs 20 bytes a row instead of 16, so 60 bytes of pixels where 48
    // exist.
    struct Case {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER*);
    } cases[] = {
        {"more rows", [](BITMAPINFOHEADER* b) { b->biHeight = 4; }},
        {"wider", [](BITMAPINFOHEADER* b) { b->biWidth = 6; }},
        {"width overflows", [](BITMAPINFOHEADER* b) { b->biWidth = 0x7FFFFFFF; }},
        {"palette", [](BITMAPINFOHEADER* b) { b->biBitCount = 8; }},
        {"colours used", [](BITMAPINFOHEADER* b) { b->biClrUsed = 0x10000; }},
        {"header size", [](BITMAPINFOHEADER* b) { b->biSize = 0xFFFFFF00; }},
        {"depth", [](BITMAPINFOHEADER* b) { b->biBitCount = 32; }},
    };
    for (const Case& c : cases) {
        // The block is restored each time, so that just one field is wrong per case.
        std::memcpy(guard.data(), dib.data(), dib.size());
        c.spoil(h);
        EXPECT_EQ(raised_by([&] { CImpSetImage::SetDIB(im, h, (unsigned)dib.size()); }).code, IMP_ERR_INVALID_ARG)
            << c.what;
    }
    // Without a size the header's own numbers must still make sense.
    std::memcpy(guard.data(), dib.data(), dib.size());
    h->biClrUsed = 5000;
    EXPECT_EQ(raised_by([&] { CImpSetImage::SetDIB(im, h); }).code, IMP_ERR_INVALID_ARG);
    // The colour count is put back so that only the width can cause the next error: 0x40000000
    // pixels of 24 bits overflow 32-bit arithmetic.
    h->biClrUsed = 0;
    h->biWidth = 0x40000000;
    EXPECT_EQ(raised_by([&] { CImpSetImage::SetDIB(im, h); }).code, IMP_ERR_INVALID_ARG);
}

TEST_F(BadInputTest, DamagedTiffFilesFailToRead) {
    // The page must be large enough to be split into several strips; the strip damage further down
    // depends on it.
    CImpImage page = pattern_image(300, 200, 8);
    page.Write(path("ok.tif").c_str(), -1);
    const std::string good = testsupport::read_file(path("ok.tif"));
    // The directory is at the end: any cut loses it.
    for (size_t cut : {(size_t)4, (size_t)8, (size_t)100, good.size() / 2}) {
        CImpImage im;
        Raised r = read_bytes("cut.tif", good.substr(0, cut), im);
        EXPECT_EQ(r.code, IMP_ERR_FILE_READ) << cut;
        EXPECT_EQ(im.width, 4) << cut;  // unchanged
    }
    // A strip that lies past the end of the file.
    std::string moved = good;
    // Bytes 4 to 7 of a TIFF header hold the position of the first directory.
    const uint32_t ifd = get32(moved, 4);
    // A directory is a two-byte count followed by 12-byte entries, each with its tag at 0 and its
    // value or offset at 8.
    for (unsigned i = 0; i < get16(moved, ifd); i++) {
        const size_t entry = ifd + 2 + 12 * i;
        // Tag 273 is StripOffsets. With several strips its value is the position of an array of
        // offsets, and the first element is overwritten here. With a single strip the field would
        // be the offset itself, and this would damage pixel data instead.
        if (get16(moved, entry) == 273) put32(moved, get32(moved, entry + 8), 0x7FFFFF00);
    }
    CImpImage im;
    EXPECT_EQ(read_bytes("strip.tif", moved, im).code, IMP_ERR_FILE_READ);
    // A directory that claims a huge page with no data behind it.
    TIFF* tif = TIFFOpen(path("huge.tif").c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 60000u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 60000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // One strip is declared for the whole page, 60000 * 60000 * 3 bytes or about 10.8 GB, while
    // only one row of 180000 bytes is written. The reader has to fail on the missing data.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 60000u);
    std::vector<BYTE> row(180000, 0);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    TIFFClose(tif);
    EXPECT_EQ(raised_by([&] { im.Read(path("huge.tif").c_str()); }).code, IMP_ERR_FILE_READ);
}

TEST_F(BadInputTest, DamagedJpegFilesFailToRead) {
    CImpImage page = colour_image(64, 64, [](LONG x, LONG y) { return (DWORD)(x * 0x040404 + y); });
    page.Write(path("ok.jpg").c_str(), 85);
    const std::string good = testsupport::read_file(path("ok.jpg"));
    // The cuts fall near the start, in the middle and just before the end. Losing only the last 40
    // bytes must fail too, not deliver a partly decoded picture.
    for (size_t cut : {(size_t)130, good.size() / 2, good.size() - 40}) {
        CImpImage im;
        Raised r = read_bytes("cut.jpg", good.substr(0, cut), im);
        EXPECT_EQ(r.code, IMP_ERR_FILE_READ) << cut;
        EXPECT_EQ(im.width, 4) << cut;
    }
    // Garbage after a JPEG signature, long enough to be recognised by content.
    CImpImage im;
    // The name has no extension, so only the first bytes can lead to the JPEG reader, and the
    // message checked below shows that they did.
    Raised r = read_bytes("junk", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, '\x01'), im);
    EXPECT_EQ(r.code, IMP_ERR_FILE_READ);
    EXPECT_NE(r.text.find("JPEG cannot open or read"), std::string::npos);

    // A segment length that runs past the end of the memory block.
    std::string seg = good.substr(0, 2) + std::string("\xFF\xE1\xFF\xFF", 4) + "Exif" + good.substr(2);
    seg = seg.substr(0, 200) + std::string("\xFF\xD9", 2);
    // Reading from memory reports its own error code, not the one for files.
    r = raised_by([&] { im.ReadJFIF(reinterpret_cast<const BYTE*>(seg.data()), (unsigned)seg.size()); });
    EXPECT_EQ(r.code, IMP_ERR_JFIF);
}

}  // namespace
