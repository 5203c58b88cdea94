// Reading and writing an A4 page at 300 dpi through the image library (Read and Write of a
// path) and the same work done with the codec libraries directly, in the same run: JPEG
// colour at quality 85, TIFF Group 4 (1 bit), TIFF LZW (8 bits) and PNG (8 bits).
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ImpImage.h"

namespace {

const LONG kWidth = 2480, kHeight = 3508, kDpi = 300;

// A page with text-like blocks on white, a little noise, and colour in the 24-bit version.
const CImpImage& page(int bpp) {
    static CImpImage pages[3];
    CImpImage& im = pages[bpp == 1 ? 0 : bpp == 8 ? 1 : 2];
    if (im.img) return im;
    im.Create(kWidth, kHeight, kDpi, kDpi, bpp);
    std::mt19937 gen(7);
    for (LONG y = 0; y < kHeight; y++) {
        BYTE* row = im.lp(y);
        const bool textLine = (y / 40) % 2 == 0 && (y % 40) < 28;
        for (LONG x = 0; x < kWidth; x++) {
            const bool ink = textLine && x > 200 && x < kWidth - 200 && ((x / 6 + y / 9) % 5 == 0 || (x / 23) % 7 == 0);
            const int noise = (int)(gen() % 9);
            const int grey = ink ? 30 + noise : 245 - noise;
            if (bpp == 1) {
                if (ink) row[x / 8] |= (BYTE)(0x80 >> (x % 8));
            } else if (bpp == 8) {
                row[x] = (BYTE)grey;
            } else {
                row[3 * x] = (BYTE)(ink ? grey : 200 + (x * 40) / kWidth);
                row[3 * x + 1] = (BYTE)(ink ? grey / 2 : 220 - (y * 30) / kHeight);
                row[3 * x + 2] = (BYTE)grey;
            }
        }
    }
    return im;
}

const std::string& temp_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/bench_imagecodecs_XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        return std::string(d);
    }();
    return dir;
}

std::string temp_file(const char* name) { return temp_dir() + "/" + name; }

// ---------------------------------------------------------------------------------------
// Through the library

void lib_write(benchmark::State& state, int bpp, const char* name, int param) {
    const CImpImage& im = page(bpp);
    const std::string file = temp_file(name);
    for (auto _ : state) im.Write(file.c_str(), param);
}

void lib_read(benchmark::State& state, int bpp, const char* name, int param) {
    const std::string file = temp_file(name);
    page(bpp).Write(file.c_str(), param);
    for (auto _ : state) {
        CImpImage im;
        im.Read(file.c_str());
        benchmark::DoNotOptimize(im.img);
    }
}

// ---------------------------------------------------------------------------------------
// The codecs directly, with the same settings

void jpeg_write_direct(const CImpImage& im, const std::string& file) {
    FILE* fp = std::fopen(file.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = (JDIMENSION)im.width;
    c.image_height = (JDIMENSION)im.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = (UINT16)im.xres;
    jpeg_start_compress(&c, TRUE);
    for (LONG y = 0; y < im.height; y++) {
        JSAMPROW row = im.lp(y);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(fp);
}

void jpeg_read_direct(const std::string& file, std::vector<BYTE>& pixels) {
    FILE* fp = std::fopen(file.c_str(), "rb");
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, fp);
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    const size_t stride = ((size_t)c.output_width * c.output_components + 3) / 4 * 4;
    pixels.resize(stride * c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = pixels.data() + stride * c.output_scanline;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(fp);
}

void tiff_write_direct(const CImpImage& im, const std::string& file, int compression) {
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)im.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)im.height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, (double)im.xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, (double)im.yres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.bpp());
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.bpp() == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 compression == COMPRESSION_CCITTFAX4 ? (uint32_t)im.height : TIFFDefaultStripSize(tif, 0));
    for (LONG y = 0; y < im.height; y++) TIFFWriteScanline(tif, im.lp(y), (uint32_t)y, 0);
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
}

void tiff_read_direct(const std::string& file, std::vector<BYTE>& pixels) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    const size_t scan = (size_t)TIFFScanlineSize(tif);
    const size_t stride = (scan + 3) / 4 * 4;
    pixels.resize(stride * h);
    for (uint32_t y = 0; y < h; y++) TIFFReadScanline(tif, pixels.data() + stride * y, y, 0);
    TIFFClose(tif);
}

void png_write_direct(const CImpImage& im, const std::string& file) {
    FILE* fp = std::fopen(file.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, (png_uint_32)im.width, (png_uint_32)im.height, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
    std::vector<png_bytep> rows((size_t)im.height);
    for (LONG y = 0; y < im.height; y++) rows[(size_t)y] = im.lp(y);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

void png_read_direct(const std::string& file, std::vector<BYTE>& pixels) {
    FILE* fp = std::fopen(file.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const size_t stride = ((size_t)w + 3) / 4 * 4;
    pixels.resize(stride * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; y++) rows[y] = pixels.data() + stride * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
}

// ---------------------------------------------------------------------------------------

void BM_JpegWrite_Library(benchmark::State& s) { lib_write(s, 24, "lib.jpg", 85); }
void BM_JpegWrite_Direct(benchmark::State& s) {
    for (auto _ : s) jpeg_write_direct(page(24), temp_file("direct.jpg"));
}
void BM_JpegRead_Library(benchmark::State& s) { lib_read(s, 24, "libr.jpg", 85); }
void BM_JpegRead_Direct(benchmark::State& s) {
    jpeg_write_direct(page(24), temp_file("directr.jpg"));
    for (auto _ : s) {
        std::vector<BYTE> px;  // a new page buffer per read, as the library makes
        jpeg_read_direct(temp_file("directr.jpg"), px);
    }
}

void BM_TiffG4Write_Library(benchmark::State& s) { lib_write(s, 1, "lib_g4.tif", 0); }
void BM_TiffG4Write_Direct(benchmark::State& s) {
    for (auto _ : s) tiff_write_direct(page(1), temp_file("direct_g4.tif"), COMPRESSION_CCITTFAX4);
}
void BM_TiffG4Read_Library(benchmark::State& s) { lib_read(s, 1, "libr_g4.tif", 0); }
void BM_TiffG4Read_Direct(benchmark::State& s) {
    tiff_write_direct(page(1), temp_file("directr_g4.tif"), COMPRESSION_CCITTFAX4);
    for (auto _ : s) {
        std::vector<BYTE> px;
        tiff_read_direct(temp_file("directr_g4.tif"), px);
    }
}

void BM_TiffLzwWrite_Library(benchmark::State& s) { lib_write(s, 8, "lib_lzw.tif", -1); }
void BM_TiffLzwWrite_Direct(benchmark::State& s) {
    for (auto _ : s) tiff_write_direct(page(8), temp_file("direct_lzw.tif"), COMPRESSION_LZW);
}
void BM_TiffLzwRead_Library(benchmark::State& s) { lib_read(s, 8, "libr_lzw.tif", -1); }
void BM_TiffLzwRead_Direct(benchmark::State& s) {
    tiff_write_direct(page(8), temp_file("directr_lzw.tif"), COMPRESSION_LZW);
    for (auto _ : s) {
        std::vector<BYTE> px;
        tiff_read_direct(temp_file("directr_lzw.tif"), px);
    }
}

void BM_PngWrite_Library(benchmark::State& s) { lib_write(s, 8, "lib.png", 0); }
void BM_PngWrite_Direct(benchmark::State& s) {
    for (auto _ : s) png_write_direct(page(8), temp_file("direct.png"));
}
void BM_PngRead_Library(benchmark::State& s) { lib_read(s, 8, "libr.png", 0); }
void BM_PngRead_Direct(benchmark::State& s) {
    png_write_direct(page(8), temp_file("directr.png"));
    for (auto _ : s) {
        std::vector<BYTE> px;
        png_read_direct(temp_file("directr.png"), px);
    }
}

}  // namespace

BENCHMARK(BM_JpegWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWrite_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegRead_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegRead_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffG4Write_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffG4Write_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffG4Read_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffG4Read_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwWrite_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwRead_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwRead_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWrite_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRead_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRead_Direct)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(temp_dir());
    return 0;
}
