/*
 * Exercises three groups of library calls through GoogleTest: the O9ipShare image operations and
 * their exports, the ijl JPEG reading calls, and the O9ipCommon page store with its memory and
 * logging. Expected pixels are worked out from a coordinate mapping, a linear ramp or a short
 * literal list, then compared with what the call wrote. The page, memory and log tests share
 * process-wide host state reached through o9test, so they call o9test::reset() before using it.
 * Blocks from the host allocator have one owner at a time, and live_blocks() is compared with the
 * expected count once ownership has moved or ended. The JPEG tests encode their own input with
 * libjpeg and read it back from a mapped file or from memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "O9ipCommonTest.h"
#include "O9ipShare.h"
#include "support/test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// Each entry must be reachable by number and by name at the same address, because a caller may
// bind either way.
TEST(ShareLibrary, OrdinalsReachTheirEntries) {
    HMODULE m = LoadLibraryA("O9ipShare.dll");
    ASSERT_NE(m, nullptr);
    const struct {
        int ordinal;
        const char* name;
    } table[] = {{94, "ShareInit"},          {97, "ShareRotateCrop24"},   {98, "ShareRotateCrop"},
                 {108, "ShareResample"},     {109, "ShareResampleFree"},  {110, "ShareResampleCreate"},
                 {111, "ShareResampleSetup"}, {116, "ShareRotateByOrientation"}};
    for (const auto& e : table) {
        // GetProcAddress takes an ordinal in place of the name pointer when the value fits in the
        // low 16 bits. Going through uintptr_t widens the int to pointer size before the cast.
        FARPROC byOrdinal = GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t(e.ordinal)));
        // Checked apart from the comparison below, since two failed lookups would both be null and
        // compare equal.
        EXPECT_NE(byOrdinal, nullptr) << e.ordinal;
        EXPECT_EQ(byOrdinal, GetProcAddress(m, e.name)) << e.ordinal;
    }
    // Ties the export to the function this test links against, so the direct calls in the other
    // tests run the same code as a lookup by ordinal.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t(97)))),
              reinterpret_cast<void*>(&ShareRotateCrop24));
    for (const char* name : {"ijlInit", "ijlRead", "ijlFree"}) EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
    FreeLibrary(m);
}

// Source (x, y) -> (x cos a + y sin a + xs, -x sin a + y cos a + ys); at 90 degrees (y + xs, ys - x).
TEST(ShareLibrary, QuarterTurnWithShiftsPlacesPixelsByTheMapping) {
    // The target is larger than the turned picture. X = y + 1 covers 1 to 3 of 6 columns and Y = 5
    // - x covers 1 to 5 of 7 rows, which leaves a margin on all sides to check for stray writes.
    const int w = 5, h = 3, dw = 6, dh = 7;
    const double xs = 1, ys = 5;
    std::vector<unsigned char> rgb(size_t(w) * h * 3), grey(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Grey runs from 10 to 24 and colour from 100 to 134, so no source sample is 0 and an
            // unreached target pixel cannot be mistaken for a copied one.
            grey[size_t(y) * w + x] = static_cast<unsigned char>(10 + y * w + x);
            for (int k = 0; k < 3; ++k) rgb[(size_t(y) * w + x) * 3 + k] = static_cast<unsigned char>(100 + 10 * k + y * w + x);
        }
    std::vector<unsigned char> d24(size_t(dw) * dh * 3, 0), d8(size_t(dw) * dh, 0);
    ASSERT_EQ(ShareRotateCrop24(rgb.data(), w, h, w * 3, {0, 0, w, h}, d24.data(), dw * 3, {0, 0, dw, dh}, 90.0, xs,
                                ys, 2),
              0);
    // No depth is passed. Here the row length equals the width, one byte per pixel, while the
    // later call with one byte for five pixels is treated as 1-bit.
    ASSERT_EQ(ShareRotateCrop(grey.data(), w, h, w, {0, 0, w, h}, d8.data(), dw, {0, 0, dw, dh}, 90.0, xs, ys, 2), 0);
    std::vector<bool> reached(size_t(dw) * dh, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The shifts are whole numbers, so each source pixel lands exactly on a target pixel
            // and interpolation must not change its value. For example, (4,2) goes to X = 2 + 1 =
            // 3, Y = 5 - 4 = 1.
            const int X = int(y + xs), Y = int(ys - x);
            reached[size_t(Y) * dw + X] = true;
            EXPECT_EQ(d8[size_t(Y) * dw + X], grey[size_t(y) * w + x]) << x << "," << y;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(d24[(size_t(Y) * dw + X) * 3 + k], rgb[(size_t(y) * w + x) * 3 + k]);
        }
    for (size_t i = 0; i < reached.size(); ++i)
        if (!reached[i]) {
            EXPECT_EQ(d8[i], 0) << i;
            // The OR of the three channels is 0 only if each of them is 0.
            EXPECT_EQ(d24[i * 3] | d24[i * 3 + 1] | d24[i * 3 + 2], 0) << i;
        }
    // 1-bit rows (shorter than the width): the same mapping on bits.
    std::vector<unsigned char> bits = {0b10000000, 0b01000000, 0b00001000};  // (0,0) (1,1) (4,2)
    std::vector<unsigned char> dbits(size_t(dh), 0);
    ASSERT_EQ(ShareRotateCrop(bits.data(), w, h, 1, {0, 0, w, h}, dbits.data(), 1, {0, 0, dw, dh}, 90.0, xs, ys, 2), 0);
    // One byte holds a whole 6-pixel target row, so the index is Y and the shift of 0x80 is X.
    std::vector<unsigned char> want(size_t(dh), 0);
    want[5] = 0x80 >> 1;  // (0,0) -> (1,5)
    want[4] = 0x80 >> 2;  // (1,1) -> (2,4)
    want[1] = 0x80 >> 3;  // (4,2) -> (3,1)
    EXPECT_EQ(dbits, want);
}

TEST(ShareLibrary, BilinearBetweenPixelsAndArgumentErrors) {
    std::vector<unsigned char> src = {0, 100, 200, 40};
    std::vector<unsigned char> dst(4, 0);
    // A half-pixel shift to the right: destination x samples source x - 0.5.
    ASSERT_EQ(ShareRotateCrop(src.data(), 4, 1, 4, {0, 0, 4, 1}, dst.data(), 4, {0, 0, 4, 1}, 0.0, 0.5, 0.0, 2), 0);
    // Each reached value is the mean of two neighbours: (0 + 100) / 2 = 50, (100 + 200) / 2 = 150
    // and (200 + 40) / 2 = 120.
    EXPECT_EQ(dst, (std::vector<unsigned char>{0, 50, 150, 120}));  // x 0 unreached: -0.5 is outside
    EXPECT_EQ(ShareRotateCrop(nullptr, 4, 1, 4, {0, 0, 4, 1}, dst.data(), 4, {0, 0, 4, 1}, 0, 0, 0, 2), SHARE_E_NULL);
    EXPECT_EQ(ShareRotateCrop(src.data(), 4, 1, 4, {0, 0, 4, 1}, dst.data(), 4, {0, 0, 4, 1}, 0, 0, 0, 5),
              SHARE_E_INTERPOLATION);
    // The source rectangle starts at column 9 of a 4-pixel row, so it lies wholly outside the
    // image.
    EXPECT_EQ(ShareRotateCrop(src.data(), 4, 1, 4, {9, 0, 4, 1}, dst.data(), 4, {0, 0, 4, 1}, 0, 0, 0, 2), SHARE_E_SIZE);
    // A turn or shift that is no finite number is refused before any pixel is read.
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The source is all 7 and the target all 0, so a single pixel written before the refusal would
    // show in the final comparison.
    std::vector<unsigned char> colour(12, 7), out(12, 0);
    for (const double* bad : {&nan, &inf}) {
        for (int which = 0; which < 3; ++which) {
            // One argument at a time is replaced while the other two stay finite, which proves
            // that angle, x shift and y shift are each checked.
            double v[3] = {1.0, 0.5, 0.5};
            v[which] = *bad;
            EXPECT_EQ(ShareRotateCrop(src.data(), 4, 1, 4, {0, 0, 4, 1}, dst.data(), 4, {0, 0, 4, 1}, v[0], v[1], v[2], 2),
                      SHARE_E_SIZE);
            EXPECT_EQ(ShareRotateCrop24(colour.data(), 4, 1, 12, {0, 0, 4, 1}, out.data(), 12, {0, 0, 4, 1}, v[0], v[1],
                                        v[2], 2),
                      SHARE_E_SIZE);
        }
    }
    EXPECT_EQ(out, std::vector<unsigned char>(12, 0));
}

TEST(ShareLibrary, ResizeWithItsWorkBuffer) {
    const int w = 30, h = 12, dw = 20, dh = 8;
    std::vector<unsigned char> src(size_t(w) * h * 3), dst(size_t(dw) * dh * 3, 0);
    // The largest sample is 29 * 6 + 2 + 11 = 187, so the ramp never wraps in a byte and stays
    // linear.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) src[(size_t(y) * w + x) * 3 + k] = static_cast<unsigned char>(x * 6 + k + y);
    int32_t size = 0;
    // Setup only reports the byte count for this pair of rectangles, 3 channels and this
    // interpolation. The buffer is then created from that count and passed to the resize, so the
    // order is fixed.
    ASSERT_EQ(ShareResampleSetup({0, 0, w, h}, {0, 0, dw, dh}, 3, 2, &size), 0);
    void* work = ShareResampleCreate(size);
    ASSERT_NE(work, nullptr);
    const double f = 200.0 / 300.0;
    ASSERT_EQ(ShareResample(src.data(), w, h, w * 3, {0, 0, w, h}, dst.data(), dw * 3, {0, 0, dw, dh}, f, f, 0, 0, 2, work),
              0);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Linear in x and y, so bilinear sampling gives the ramp at the sample point.
            const double sx = std::min(std::max((x + 0.5) / f - 0.5, 0.0), double(w - 1));
            // Pixel centres are mapped back through the scale. Row 0 samples 0.5 * 1.5 - 0.5 =
            // 0.25 and column 0 does the same, so the first channel of the first pixel should be
            // near 0.25 * 6 + 0.25 = 1.75. The tolerance of 1 leaves room for rounding.
            const double sy = std::min(std::max((y + 0.5) / f - 0.5, 0.0), double(h - 1));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(dst[(size_t(y) * dw + x) * 3 + k], sx * 6 + k + sy, 1.0) << x << "," << y;
        }
    // A work buffer set up for a narrower destination is too small.
    int32_t small = 0;
    ASSERT_EQ(ShareResampleSetup({0, 0, w, h}, {0, 0, 4, 2}, 3, 2, &small), 0);
    // ShareResample gets only the pointer and no size, yet it has to notice that a block made for
    // a 4 x 2 target cannot serve 20 x 8 and refuse it.
    void* tiny = ShareResampleCreate(small);
    EXPECT_EQ(ShareResample(src.data(), w, h, w * 3, {0, 0, w, h}, dst.data(), dw * 3, {0, 0, dw, dh}, f, f, 0, 0, 2, tiny),
              SHARE_E_MEMORY);
    EXPECT_EQ(ShareResample(src.data(), w, h, w * 3, {0, 0, w, h}, dst.data(), dw * 3, {0, 0, dw, dh}, f, f, 0, 0, 2,
                            nullptr),
              SHARE_E_NULL);
    ShareResampleFree(tiny);
    ShareResampleFree(work);
    // A size of zero yields no buffer, so a caller must test the result before using it.
    EXPECT_EQ(ShareResampleCreate(0), nullptr);
}

TEST(ShareLibrary, TurnByOrientationInHostMemory) {
    o9test::reset();
    PageImageInfo img{};
    img.size = sizeof(img);
    img.bpp = 8;
    img.width = 3;
    img.height = 2;
    // The caller fills in size, depth and dimensions; the allocation supplies the pixel block.
    // Rows of 3 bytes carry no padding, which is why six bytes can be copied in one go below.
    ASSERT_EQ(O9ipCommonAllocImage(&img), 0);
    const unsigned char px[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(img.data, px, 6);
    // The descriptor is updated in place. Rows 1 2 3 and 4 5 6 become 4 1, 5 2 and 6 3, so width,
    // height and row length change along with the pixels.
    ASSERT_EQ(ShareRotateByOrientation(nullptr, &img, SHARE_ORIENT_CW90), 0);
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.bytesPerLine, 2);
    EXPECT_EQ(std::vector<unsigned char>(img.data, img.data + 6), (std::vector<unsigned char>{4, 1, 5, 2, 6, 3}));
    // Starts from the already turned picture, so the expected bytes are 4 1 5 2 6 3 read
    // backwards.
    ASSERT_EQ(ShareRotateByOrientation(nullptr, &img, SHARE_ORIENT_180), 0);
    EXPECT_EQ(std::vector<unsigned char>(img.data, img.data + 6), (std::vector<unsigned char>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(ShareRotateByOrientation(nullptr, &img, 7), SHARE_E_ORIENTATION);
    EXPECT_EQ(ShareRotateByOrientation(nullptr, &img, 1), 0);
    // Freed through the descriptor and not through an earlier copy of the pointer, because a turn
    // may put a different block there.
    O9ipCommonFreeMem(img.data);
    // A 1-bit row of 9 pixels turned needs 9 rows of one byte: a new host block.
    PageImageInfo bit{};
    bit.size = sizeof(bit);
    bit.bpp = 1;
    bit.width = 9;
    bit.height = 1;
    ASSERT_EQ(O9ipCommonAllocImage(&bit), 0);
    bit.data[0] = 0x80;
    bit.data[1] = 0x80;  // pixels 0 and 8
    // Counter-clockwise, the right end of the row goes to the top: pixel 8 becomes row 0 and pixel
    // 0 becomes row 8, each as the top bit of its own byte.
    ASSERT_EQ(ShareRotateByOrientation(nullptr, &bit, SHARE_ORIENT_CCW90), 0);
    EXPECT_EQ(bit.height, 9);
    EXPECT_EQ(bit.imageSize, 9);
    EXPECT_EQ(bit.data[0], 0x80);  // pixel 8 on top
    EXPECT_EQ(bit.data[8], 0x80);
    // The turned image needed a bigger block, so a count of one shows that the old block was
    // released during the turn.
    EXPECT_EQ(o9test::live_blocks(), 1u);
    O9ipCommonFreeMem(bit.data);
    EXPECT_EQ(o9test::live_blocks(), 0u);
}

// A small JPEG made with libjpeg: a grey ramp or RGB bands, JFIF density 200 dpi.
std::vector<unsigned char> make_jpeg(int w, int h, int channels) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0, libjpeg allocates the output itself and grows it as
    // needed; the caller has to free it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = channels;
    c.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Reads in_color_space, so that must be set first. It also resets the density fields, so the
    // 200 dpi values have to follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    c.density_unit = 1;
    c.X_density = 200;
    c.Y_density = 200;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * channels);
    for (int y = 0; y < h; ++y) {
        // In colour, red is constant at 200, green is 40 + 8y and blue is 80 + 8y. Rows therefore
        // differ by a known step, which lets a reader of the image tell top from bottom.
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k) row[size_t(x) * channels + k] = static_cast<unsigned char>(k == 0 ? 200 : 40 * k + y * 8);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing flushes the last data and stores the final pointer and length in out and size.
    // Destroying the compressor does not free that buffer, so it can still be copied afterwards.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Adds nothing to RootedTest; it gives the JPEG tests a suite of their own on top of that shared
// fixture.
class JpegEntries : public testsupport::RootedTest {};

TEST_F(JpegEntries, ParamsFromFileAndBufferAndTheWholeImage) {
    std::vector<unsigned char> jpg = make_jpeg(16, 8, 3);
    // The test writes to the mapped host path, while ijlRead is given the Windows path, so the
    // read also depends on the path mapping.
    testsupport::write_file(plat::map_path("C:\\in\\page.jpg"), std::string(jpg.begin(), jpg.end()));
    JPEG_CORE_PROPERTIES p{};
    // A zeroed structure is not enough: reading before ijlInit is refused.
    EXPECT_EQ(ijlRead(&p, IJL_JFILE_READPARAMS), IJL_NOT_INITIALIZED);
    ASSERT_EQ(ijlInit(&p), IJL_OK);
    p.JPGFile = "C:\\in\\page.jpg";
    ASSERT_EQ(ijlRead(&p, IJL_JFILE_READPARAMS), IJL_OK);
    EXPECT_EQ(p.JPGWidth, 16);
    EXPECT_EQ(p.JPGHeight, 8);
    EXPECT_EQ(p.JPGChannels, 3);
    EXPECT_EQ(p.JPGColor, IJL_YCBCR);
    EXPECT_EQ(p.jfif_app0_Xdensity, 200);
    EXPECT_EQ(p.jfif_app0_units, 1);
    // Eight lines of 16 * 3 pixel bytes plus 2 padding bytes, 400 bytes in all, matching the DIB
    // fields set below.
    std::vector<unsigned char> pixels(16 * 8 * 3 + 8 * 2);
    p.JPGFile = nullptr;
    p.JPGBytes = jpg.data();
    p.JPGSizeBytes = uint32_t(jpg.size());
    p.DIBBytes = pixels.data();
    p.DIBWidth = 16;
    p.DIBHeight = -8;  // bottom row first
    p.DIBChannels = 3;
    p.DIBColor = IJL_BGR;
    p.DIBPadBytes = 2;
    ASSERT_EQ(ijlRead(&p, IJL_JBUFF_READWHOLEIMAGE), IJL_OK);
    const size_t line = 16 * 3 + 2;
    EXPECT_NEAR(pixels[0 * line + 2], 200, 4);           // red last in BGR
    EXPECT_NEAR(pixels[0 * line + 1], 40 + 7 * 8, 4);    // the bottom row
    EXPECT_NEAR(pixels[7 * line + 1], 40, 4);            // the top row
    // The file is 16 wide, so asking for 15 would need scaling or cropping, and the call refuses
    // it.
    p.DIBWidth = 15;
    EXPECT_EQ(ijlRead(&p, IJL_JBUFF_READWHOLEIMAGE), IJL_UNSUPPORTED);
    EXPECT_EQ(ijlFree(&p), IJL_OK);
    EXPECT_EQ(p.internal, nullptr);
}

TEST_F(JpegEntries, BadDataAndMissingFilesGiveErrors) {
    std::vector<unsigned char> jpg = make_jpeg(8, 8, 1);
    JPEG_CORE_PROPERTIES p{};
    ASSERT_EQ(ijlInit(&p), IJL_OK);
    p.JPGBytes = jpg.data();
    // Twenty bytes hold just the start marker (2) and the JFIF segment (18), so no frame header
    // with the image size follows.
    p.JPGSizeBytes = 20;  // cut inside the header
    EXPECT_EQ(ijlRead(&p, IJL_JBUFF_READPARAMS), IJL_BAD_JPEG);
    std::vector<unsigned char> junk(64, 0x5A);
    p.JPGBytes = junk.data();
    p.JPGSizeBytes = 64;
    EXPECT_EQ(ijlRead(&p, IJL_JBUFF_READPARAMS), IJL_BAD_JPEG);
    // The same structure is reused after two failed reads, and file mode looks at JPGFile although
    // the buffer fields are still set.
    p.JPGFile = "C:\\in\\missing.jpg";
    EXPECT_EQ(ijlRead(&p, IJL_JFILE_READPARAMS), IJL_FILE_ERROR);
    EXPECT_EQ(ijlRead(&p, 99), IJL_INVALID_ARGUMENT);
    ijlFree(&p);
}

TEST(CommonLibrary, PageStoreParametersAndMemory) {
    o9test::reset();
    PageInfo info{};
    info.side = 1;
    info.colourMode = 16;
    const O9ipPage page = o9test::create_page(&info);
    PageInfo read{};
    read.size = sizeof(read);
    ASSERT_EQ(O9ipCommonGetPageData(page, &read, 0, 0, nullptr), 0);
    EXPECT_EQ(read.side, 1);
    EXPECT_EQ(read.colourMode, 16u);
    // Stored so that the short read below has something to miss: the page now holds phase 3.
    read.phase = 3;
    ASSERT_EQ(O9ipCommonSetPageData(page, &read, 0, 0, 0), 0);
    PageInfo part{};
    part.size = 64;  // only as much as the caller asks for
    ASSERT_EQ(O9ipCommonGetPageData(page, &part, 0, 0, nullptr), 0);
    EXPECT_EQ(part.side, 1);
    // Still 0 although the page holds 3, because the field lies beyond the 64 bytes asked for and
    // the call must not write past them.
    EXPECT_EQ(part.phase, 0);
    EXPECT_EQ(O9ipCommonGetPageData(page + 99, &read, 0, 0, nullptr), O9IP_E_NO_PAGE);

    // Images: none yet, then a stored one; a new host image taken over by kind 2.
    PageImageInfo img{};
    img.size = sizeof(img);
    EXPECT_EQ(O9ipCommonGetPageData(page, nullptr, 1, 1, &img), O9IP_E_NO_IMAGE);
    const unsigned char px[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(o9test::set_image(page, 1, 8, 3, 2, 300, px));
    ASSERT_EQ(O9ipCommonGetPageData(page, nullptr, 1, 1, &img), 0);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.resolution, 300);
    EXPECT_EQ(img.data[4], 5);
    // Keeps the geometry of the fetched image but drops its pointer and size, so the allocation
    // computes both afresh. At 24 bits, 3 pixels take 9 bytes a row and two rows take 18.
    PageImageInfo copy = img;
    copy.data = nullptr;
    copy.imageSize = 0;
    copy.bpp = 24;
    ASSERT_EQ(O9ipCommonAllocImage(&copy), 0);
    EXPECT_EQ(copy.bytesPerLine, 9);
    EXPECT_EQ(copy.imageSize, 18);
    // The fetched pixels are a host block that belongs to the caller, who has to release it.
    ASSERT_EQ(O9ipCommonFreeMem(img.data), 0);
    // The image descriptor travels as an integer argument. From here the page owns copy.data, as
    // the identical pointer read back below shows, so the test must not free it.
    ASSERT_EQ(O9ipCommonSetPageData(page, &read, 1, 2, reinterpret_cast<intptr_t>(&copy)), 0);
    // This call is counted as a notice and leaves the recorded store kind at 2.
    ASSERT_EQ(O9ipCommonSetPageData(page, nullptr, 1, 3, -1), 0);
    EXPECT_EQ(o9test::last_store_kind(page, 1), 2);
    EXPECT_EQ(o9test::store_notices(page, 1), 1);
    PageImageInfo stored{};
    ASSERT_TRUE(o9test::get_image(page, 1, &stored));
    EXPECT_EQ(stored.data, copy.data);
    // Stack memory is not a host block. The page would later have to free what it takes over, so
    // such a pointer is refused.
    unsigned char local[4];
    PageImageInfo foreign = copy;
    foreign.data = local;
    EXPECT_EQ(O9ipCommonSetPageData(page, nullptr, 1, 2, reinterpret_cast<intptr_t>(&foreign)), O9IP_E_BAD_ARGUMENT);

    // Parameters: per page and per stream apart; a missing one is an error.
    int32_t v = -9;
    EXPECT_EQ(O9ipCommonGetPageParamInt32(page, 0x2183, &v), O9IP_E_NOT_FOUND);
    // A failed lookup leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(v, -9);
    ASSERT_EQ(O9ipCommonSetPageParamInt32(page, 0x2183, 3), 0);
    ASSERT_EQ(O9ipCommonSetPageParamInt32Ex(page, 2, 0x2183, 7), 0);
    ASSERT_EQ(O9ipCommonGetPageParamInt32(page, 0x2183, &v), 0);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(O9ipCommonGetPageParamInt32Ex(page, 2, 0x2183, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(O9ipCommonSetPageParamInt32Ex(page, 3, 0x2183, 7), O9IP_E_BAD_ARGUMENT);
    void* rec = nullptr;
    // The record begins with its own length, 1112. Once stored it belongs to the page, which keeps
    // this very pointer.
    ASSERT_EQ(O9ipCommonAllocMem(&rec, 1112), 0);
    *static_cast<uint32_t*>(rec) = 1112;
    ASSERT_EQ(O9ipCommonSetPageParamStructEx(page, 0, 0x1007F, rec), 0);
    EXPECT_EQ(o9test::get_struct(page, 0x1007F), rec);

    // Unit parameters, the add-form request, the profile check.
    IpunitParamValue pv{};
    pv.value = 42;
    EXPECT_EQ(O9ipCommonGetIpunitParam(1, 46, 0x2E001, &pv, nullptr), O9IP_E_NOT_FOUND);
    EXPECT_EQ(pv.value, 42);
    o9test::set_unit_param(46, 0x2E001, 1);
    ASSERT_EQ(O9ipCommonGetIpunitParam(1, 46, 0x2E001, &pv, nullptr), 0);
    EXPECT_EQ(pv.value, 1);
    // A deliberately bogus non-null pointer, never dereferenced: only a call that really writes
    // null for "no request" passes the next check.
    AddFormRequest* req = reinterpret_cast<AddFormRequest*>(1);
    int32_t mode = -1;
    ASSERT_EQ(O9ipCommonAddFormParamGet(&req, &mode), 0);
    EXPECT_EQ(req, nullptr);
    EXPECT_EQ(mode, 0);
    AddFormRequest want{};
    want.profileNumber = 5;
    want.formName[0] = u'F';
    o9test::set_add_form_request(&want, 1);
    ASSERT_EQ(O9ipCommonAddFormParamGet(&req, &mode), 0);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->profileNumber, 5);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(O9ipCommonAPCheckProfileEnable(5), 0);
    o9test::set_profile_answer(5, 0x10001);
    EXPECT_EQ(O9ipCommonAPCheckProfileEnable(5), 0x10001);
    o9test::set_auto_profile_path("C:\\dic");
    char* folder = nullptr;
    ASSERT_EQ(O9ipCommonGetAutoProfilePath(&folder), 0);
    EXPECT_STREQ(folder, "C:\\dic");

    EXPECT_EQ(O9ipCommonFreeMem(nullptr), 0);
    // Freeing null succeeds, but a pointer the host did not allocate is reported as an error.
    EXPECT_EQ(O9ipCommonFreeMem(local), O9IP_E_BAD_ARGUMENT);
    o9test::remove_page(page);  // frees the stored image and record
    o9test::reset();
    EXPECT_EQ(o9test::live_blocks(), 0u);
}

TEST(CommonLibrary, LogLevelsFilterByTheMask) {
    o9test::reset();
    o9test::set_log_mask(O9LOG_ERROR | O9LOG_DETAIL);
    EXPECT_EQ(O9LogGetMask(), uint32_t(O9LOG_ERROR | O9LOG_DETAIL));
    O9Log(1, "error %d", 1);
    O9Log(4, "info %d", 4);
    O9Log(64, "detail %s", "x");
    // The level 4 line is dropped because its bit is missing from the mask; the other two arrive
    // formatted and in call order.
    EXPECT_EQ(o9test::log_lines(), (std::vector<std::string>{"error 1", "detail x"}));
    o9test::set_log_mask(O9LOG_INFO);
    O9Log(1, "error");
    O9Log(4, "info");
    O9Log(64, "detail");
    EXPECT_EQ(o9test::log_lines().back(), "info");
    // Changing the mask keeps earlier lines, so the one new line follows the two from before.
    EXPECT_EQ(o9test::log_lines().size(), 3u);
    const unsigned char px[4] = {0};
    // Image dumps obey the same mask: the first call is dropped, and the identical call is
    // recorded once its bit is set.
    O9LogImageRawEx(0x40000000, 2, 2, 2, 8, 300, px, 0, "FaceJudge", 0);
    EXPECT_TRUE(o9test::image_dumps().empty());
    o9test::set_log_mask(0x40000000);
    O9LogImageRawEx(0x40000000, 2, 2, 2, 8, 300, px, 0, "FaceJudge", 0);
    EXPECT_EQ(o9test::image_dumps(), (std::vector<std::string>{"FaceJudge 2x2 8 300"}));
}

}  // namespace
