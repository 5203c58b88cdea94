// PNG files as the PNG library build writes them, read back by libpng itself: every depth,
// widths around the filters' 16-byte blocks, pages of several IDAT chunks, pages written one
// after another and on several threads at once, and write errors.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <random>
#include <thread>

#include "ImpFile.h"
#include "file_test_util.h"
#include "test_root.h"

using namespace filetest;

namespace {

// What libpng decodes from a file, with its checks of every CRC and of the zlib stream.
struct Decoded {
    png_uint_32 width = 0, height = 0, xppm = 0, yppm = 0;
    int depth = 0, colour = 0;
    std::vector<std::vector<png_byte>> rows;
};

void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool decode_rows(png_structp png, png_infop info, FILE* fp, Decoded* d) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, fp);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d->width, &d->height, &d->depth, &d->colour, nullptr, nullptr, nullptr);
    int unit = 0;
    png_get_pHYs(png, info, &d->xppm, &d->yppm, &unit);
    d->rows.assign(d->height, std::vector<png_byte>(png_get_rowbytes(png, info)));
    std::vector<png_bytep> rows;
    for (auto& r : d->rows) rows.push_back(r.data());
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool decode_with_libpng(const std::string& file, Decoded* d) {
    FILE* fp = std::fopen(file.c_str(), "rb");
    if (!fp) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = decode_rows(png, info, fp, d);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return ok;
}

// Pixels as they are stored in a PNG row of the image's depth (1-bit: 1 is white).
bool same_as_png(const CImpImage& im, const Decoded& d) {
    if (d.width != (png_uint_32)im.width || d.height != (png_uint_32)im.height) return false;
    for (LONG y = 0; y < im.height; y++) {
        const png_byte* row = d.rows[(size_t)y].data();
        for (LONG x = 0; x < im.width; x++) {
            if (im.bpp() == 1) {
                const bool black = im.lp(y)[x / 8] & (0x80 >> (x % 8));
                const bool white = row[x / 8] & (0x80 >> (x % 8));
                if (black == white) return false;
            } else {
                const int n = im.bpp() / 8;
                if (std::memcmp(row + (size_t)x * n, im.lp(y) + (size_t)x * n, (size_t)n) != 0) return false;
            }
        }
    }
    return true;
}

// Noise with flat patches and runs: every predictor case, and runs that compress.
CImpImage mixed_image(LONG w, LONG h, int bpp, unsigned seed) {
    CImpImage im(w, h, 150, 150, bpp);
    std::mt19937 gen(seed);
    const size_t bytes = ((size_t)w * bpp + 7) / 8;
    for (LONG y = 0; y < h; y++) {
        BYTE* row = im.lp(y);
        for (size_t i = 0; i < bytes; i++) {
            const bool flat = ((i / 64) + (size_t)(y / 16)) % 3 == 0;
            row[i] = flat ? (BYTE)(200 + y % 3) : (BYTE)gen();
        }
    }
    return im;
}

class PngWriteTest : public testsupport::RootedTest {
protected:
    std::string path(const std::string& name) { return root() + "/" + name; }

    void expect_round_trip(const CImpImage& im, const std::string& name) {
        const std::string file = path(name);
        im.Write(file.c_str());
        Decoded d;
        ASSERT_TRUE(decode_with_libpng(file, &d)) << name;
        EXPECT_EQ(d.depth, im.bpp() == 1 ? 1 : 8) << name;
        EXPECT_EQ(d.colour, im.bpp() == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY) << name;
        EXPECT_EQ(d.xppm, 5906u) << name;  // 150 dpi
        EXPECT_TRUE(same_as_png(im, d)) << name;
    }
};

TEST_F(PngWriteTest, LibpngReadsEveryDepthAndSize) {
    struct Case {
        int bpp;
        LONG w, h;
    };
    // Widths below, at and past the 16-byte blocks (colour: 3-byte pixels across them);
    // the large pages take several IDAT chunks. One after another, so each write finds the
    // buffers of a page of another size or depth.
    const Case cases[] = {{24, 1700, 400}, {24, 1, 1},   {24, 5, 3},     {24, 6, 2},    {8, 1, 1},
                          {8, 15, 2},      {8, 16, 3},   {8, 33, 7},     {8, 1500, 900}, {1, 1, 1},
                          {1, 37, 5},      {1, 129, 9},  {1, 6000, 200}, {24, 300, 200}, {24, 1700, 400}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(c.bpp) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h);
        expect_round_trip(mixed_image(c.w, c.h, c.bpp, seed++), name + ".png");
    }
}

TEST_F(PngWriteTest, PagesWrittenOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; i++) {
                const int bpp = (t + i) % 3 == 0 ? 8 : 24;
                CImpImage im = mixed_image(200 + 50 * t, 120 + 10 * i, bpp, (unsigned)(10 * t + i));
                const std::string file = path("t" + std::to_string(t) + "_" + std::to_string(i) + ".png");
                im.Write(file.c_str());
                Decoded d;
                if (!decode_with_libpng(file, &d) || !same_as_png(im, d)) failures[(size_t)t]++;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(PngWriteTest, FailedWritesAreReported) {
    CImpImage im = mixed_image(800, 600, 24, 5);
    EXPECT_EQ(raised_by([&] { im.Write(path("nodir/a.png").c_str()); }).code, IMP_ERR_FILE_WRITE);
    // A device that takes no byte: every depth's write fails, none is reported as done.
    ASSERT_EQ(::symlink("/dev/full", path("full.png").c_str()), 0);
    for (int bpp : {1, 8, 24}) {
        CImpImage page = mixed_image(900, 700, bpp, 6);
        EXPECT_EQ(raised_by([&] { page.Write(path("full.png").c_str()); }).code, IMP_ERR_FILE_WRITE) << bpp;
    }
    // The next page is written whole.
    expect_round_trip(im, "after.png");
}

}  // namespace
