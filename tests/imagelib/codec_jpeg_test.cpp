// JPEG files and JPEG data in memory: sampling codes, resolutions from EXIF and JFIF,
// comments, the SOI/EOI check of memory data, and the readers' value areas per thread.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <future>
#include <thread>

#include "ImpFile.h"
#include "file_test_util.h"
#include "test_root.h"

using namespace filetest;

namespace {

// Writes small generated images as JPEG through CImpImage, then checks them with libjpeg's own
// header parser and by reading them back from a file or from memory. The helper jpeg_bytes saves
// to one fixed name, tmp.jpg, and returns the bytes, so a test can reopen the file or cut and
// splice the bytes first. A later call replaces that file, so a read of tmp.jpg sees the latest
// image. Segments built by hand are spliced in directly after the two SOI bytes. The last test
// uses two promises to force the order of reads on two threads.
class JpegTest : public testsupport::RootedTest {
protected:
    std::string path(const char* name) { return root() + "/" + name; }
    std::string jpeg_bytes(const CImpImage& im, int quality = 85, tag_CImageInfo* info = nullptr) {
        const std::string file = path("tmp.jpg");
        im.Write(file.c_str(), quality, info);
        return testsupport::read_file(file);
    }
};

CImpImage colour() {
    return colour_image(48, 32, [](LONG x, LONG y) { return (DWORD)((x * 5) << 16 | (y * 7) << 8 | 0x80); }, 72);
}

// Parses the header only and decodes no pixels. The factors must be copied out before the destroy
// call, because comp_info lives in memory that libjpeg frees there. The standard error handler
// ends the process on a fatal error, so the bytes have to be a readable JPEG.
void luma_factors(const std::string& bytes, int* h, int* v) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&c, TRUE);
    *h = c.comp_info[0].h_samp_factor;
    *v = c.comp_info[0].v_samp_factor;
    jpeg_destroy_decompress(&c);
}

TEST_F(JpegTest, WriteSamplingCodeSetsLumaFactorsAndReadsBack) {
    struct Case {
        unsigned code;
        // The factors are luma samples relative to chroma, so 0x422 gives 2 across and 1 down.
        // 0x123 is no known code: it is written with the 2 by 2 factors of 0x420 and therefore
        // reads back as 0x420.
        int h, v;
    } cases[] = {{0x422, 2, 1}, {0x444, 1, 1}, {0x411, 4, 1}, {0x420, 2, 2}, {0x123, 2, 2}};
    for (const Case& c : cases) {
        CImpImage im = colour();
        im.SetJpegWriteSamplingFactor(c.code);
        std::string bytes = jpeg_bytes(im);
        int h = 0, v = 0;
        luma_factors(bytes, &h, &v);
        EXPECT_EQ(h, c.h) << std::hex << c.code;
        EXPECT_EQ(v, c.v) << std::hex << c.code;
        CImpImage back;
        back.Read(path("tmp.jpg").c_str());
        EXPECT_EQ(back.GetJpegReadSamplingFactor(), c.code == 0x123 ? 0x420u : c.code);
        EXPECT_EQ(back.bpp(), 24);
    }
    // A grey JPEG has one component and no chroma to subsample, so the sampling code read from it
    // is 0.
    const std::string greyBytes = jpeg_bytes(pattern_image(16, 16, 8));
    CImpImage grey;
    grey.ReadJFIF(reinterpret_cast<const BYTE*>(greyBytes.data()), (unsigned)greyBytes.size());
    EXPECT_EQ(grey.bpp(), 8);
    EXPECT_EQ(grey.GetJpegReadSamplingFactor(), 0u);
}

// An APP1 EXIF segment with X and Y resolution as rationals and the unit.
std::string exif_segment(uint32_t num, uint32_t den, unsigned unit) {
    // Little-endian TIFF header whose first directory starts at offset 8. The explicit length is
    // needed because the literal contains zero bytes that would otherwise end the string.
    std::string t("II*\0\x08\0\0\0", 8);
    // Entry count (2 bytes), three entries of 12 bytes and the offset of the next directory (4
    // bytes), left zero to end the chain: 42 bytes in all.
    std::string ifd(2 + 3 * 12 + 4, '\0');
    put16(ifd, 0, 3);
    auto entry = [&](int i, unsigned tag, unsigned type, uint32_t value) {
        put16(ifd, 2 + 12 * i, tag);
        put16(ifd, 4 + 12 * i, type);
        put32(ifd, 6 + 12 * i, 1);
        put32(ifd, 10 + 12 * i, value);
    };
    // Offsets count from the TIFF header: 8 + 42 = 50 for the first rational and 58 for the
    // second, each being 8 bytes long. A change in the number of entries moves both. The unit is a
    // SHORT and is stored in the entry itself.
    entry(0, 282, 5, 50);
    entry(1, 283, 5, 58);
    entry(2, 296, 3, unit);
    std::string rationals(16, '\0');
    put32(rationals, 0, num);
    put32(rationals, 4, den);
    put32(rationals, 8, num);
    put32(rationals, 12, den);
    std::string body = std::string("Exif\0\0", 6) + t + ifd + rationals;
    std::string seg("\xFF\xE1", 2);
    // The length is big-endian and counts its own two bytes but not the marker. Here the body is 6
    // + 8 + 42 + 16 = 72 bytes, so the length is 74, stored as 00 4A.
    seg += (char)((body.size() + 2) >> 8);
    seg += (char)((body.size() + 2) & 0xFF);
    return seg + body;
}

TEST_F(JpegTest, ExifResolutionBeatsJfifDensity) {
    const std::string plain = jpeg_bytes(colour());  // JFIF says 72
    struct Case {
        uint32_t num, den;
        unsigned unit;
        LONG dpi;
    } cases[] = {{300, 1, 2, 300}, {11811, 100, 3, 300}, {0, 1, 2, 72}};
    for (const Case& c : cases) {
        std::string bytes = plain.substr(0, 2) + exif_segment(c.num, c.den, c.unit) + plain.substr(2);
        CImpImage im;
        im.ReadJFIF(reinterpret_cast<const BYTE*>(bytes.data()), (unsigned)bytes.size());
        EXPECT_EQ(im.xres, c.dpi);
        EXPECT_EQ(im.yres, c.dpi);
        testsupport::write_file(path("exif.jpg"), bytes);
        CImpImage f;
        f.Read(path("exif.jpg").c_str());
        EXPECT_EQ(f.xres, c.dpi);
    }
}

TEST_F(JpegTest, CommentRoundTrips) {
    char text[] = "scanned at desk 3";
    tag_CImageInfo out[] = {{IMP_INFO_COMMENT, 0, text}, {0, 0, nullptr}};
    jpeg_bytes(colour(), 85, out);
    // The junk size and pointer show that Read overwrites both fields; the pointer is never a
    // valid address. The expected size includes the terminating zero, 17 characters + 1 = 18.
    tag_CImageInfo in[] = {{IMP_INFO_COMMENT, 99, (void*)1}, {0, 0, nullptr}};
    CImpImage im;
    im.Read(path("tmp.jpg").c_str(), 1, in);
    EXPECT_EQ(in[0].size, sizeof text);
    ASSERT_NE(in[0].value, nullptr);
    EXPECT_STREQ(static_cast<char*>(in[0].value), text);

    // A file without a comment clears the record.
    jpeg_bytes(colour());
    im.Read(path("tmp.jpg").c_str(), 1, in);
    EXPECT_EQ(in[0].size, 0u);
    EXPECT_EQ(in[0].value, nullptr);
}

TEST_F(JpegTest, QualityOutsideOneToHundredMeansEighty) {
    CImpImage im = colour();
    // Comparing whole files works because the encoder gives the same bytes for the same pixels and
    // settings. The last check, at quality 30, shows that the setting does have an effect.
    const std::string q80 = jpeg_bytes(im, 80);
    EXPECT_EQ(jpeg_bytes(im, 0), q80);
    EXPECT_EQ(jpeg_bytes(im, 101), q80);
    EXPECT_NE(jpeg_bytes(im, 30), q80);
}

TEST_F(JpegTest, OneBitImagesAreWrittenAsGrey) {
    CImpImage im = pattern_image(40, 8, 1);
    jpeg_bytes(im);
    CImpImage back;
    back.Read(path("tmp.jpg").c_str());
    EXPECT_EQ(back.bpp(), 8);
    EXPECT_EQ(back.width, 40);
}

TEST_F(JpegTest, MemoryDataNeedsMatchingSoiAndEoi) {
    const std::string good = jpeg_bytes(colour());
    CImpImage im;
    // Dropping the last two bytes removes the EOI marker while the SOI stays in place.
    Raised r = raised_by([&] { im.ReadJFIF(reinterpret_cast<const BYTE*>(good.data()), (unsigned)good.size() - 2); });
    EXPECT_EQ(r.code, IMP_ERR_JFIF);
    EXPECT_EQ(r.text, "Invalid JFIF data: not found SOI or EOI");
    EXPECT_EQ(im.img, nullptr);

    r = raised_by([&] { im.ReadJFIF(nullptr, 10); });
    EXPECT_EQ(r.code, IMP_ERR_INVALID_ARG);
    EXPECT_EQ(r.text, "ReadJFIF: jfif_buf == NULL || jfif_length == 0");

    // Starts with SOI and ends with EOI, so it gets past the marker check and fails later in
    // decoding, with a different message.
    const std::string junk("\xFF\xD8junk that is no JPEG\xFF\xD9", 24);
    r = raised_by([&] { im.ReadJFIF(reinterpret_cast<const BYTE*>(junk.data()), (unsigned)junk.size()); });
    EXPECT_EQ(r.code, IMP_ERR_JFIF);
    EXPECT_EQ(r.text, "Invalid JFIF data: format error");

    // A thumbnail inside an APP1 segment: two SOI and two EOI.
    const std::string thumb = jpeg_bytes(pattern_image(8, 8, 8));
    // A TIFF header and a directory with zero entries, 16 bytes with the Exif prefix, followed by
    // a complete small JPEG. The width of 48 below proves that the outer image was decoded and not
    // the 8-pixel thumbnail.
    std::string body = std::string("Exif\0\0II*\0\x08\0\0\0\0\0", 16) + thumb;
    std::string seg("\xFF\xE1", 2);
    seg += (char)((body.size() + 2) >> 8);
    seg += (char)((body.size() + 2) & 0xFF);
    std::string both = good.substr(0, 2) + seg + body + good.substr(2);
    im.ReadJFIF(reinterpret_cast<const BYTE*>(both.data()), (unsigned)both.size());
    EXPECT_EQ(im.width, 48);
}

// Each thread's values survive reads on other threads.
TEST_F(JpegTest, ValuesHandedOutSurviveReadsOnOtherThreads) {
    char a[] = "first thread", b[] = "second thread";
    tag_CImageInfo wa[] = {{IMP_INFO_COMMENT, 0, a}, {0, 0, nullptr}};
    tag_CImageInfo wb[] = {{IMP_INFO_COMMENT, 0, b}, {0, 0, nullptr}};
    colour().Write(path("a.jpg").c_str(), 85, wa);
    colour().Write(path("b.jpg").c_str(), 85, wb);

    // The promises fix the order: the first thread reads a.jpg, this thread reads b.jpg, and then
    // the first thread looks at its old pointer. A value area shared by both threads would show
    // the second comment there.
    std::promise<void> firstRead, secondRead;
    std::string seenByFirst;
    std::thread first([&] {
        tag_CImageInfo in[] = {{IMP_INFO_COMMENT, 0, nullptr}, {0, 0, nullptr}};
        CImpImage im;
        im.Read(path("a.jpg").c_str(), 1, in);
        firstRead.set_value();
        secondRead.get_future().wait();
        // Copied into a string while the thread is still running, so the check after join does not
        // depend on the life of that thread's values. The join also makes the string safe to read
        // here.
        seenByFirst = in[0].value ? static_cast<char*>(in[0].value) : "";
    });
    firstRead.get_future().wait();
    tag_CImageInfo in[] = {{IMP_INFO_COMMENT, 0, nullptr}, {0, 0, nullptr}};
    CImpImage im;
    im.Read(path("b.jpg").c_str(), 1, in);
    secondRead.set_value();
    first.join();
    EXPECT_EQ(seenByFirst, a);
    EXPECT_STREQ(static_cast<char*>(in[0].value), b);
}

}  // namespace
