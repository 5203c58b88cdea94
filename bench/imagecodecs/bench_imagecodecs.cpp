// Reading and writing an A4 page at 300 dpi through the image library (Read and Write of a
// path) and the same work done with the codec libraries directly, in the same run: JPEG
// colour at quality 85, TIFF Group 4 (1 bit), TIFF LZW (8 bits) and PNG (1, 8 and 24 bits,
// beside libpng at its default settings and OpenCV's writer at its own; with the survey of
// compression settings behind the library's choice).
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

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
    // There is one cached page per depth, and a non-null img marks it as drawn. Any depth other
    // than 1 or 8 lands in the colour slot. Callers share the page and get it as const.
    static CImpImage pages[3];
    CImpImage& im = pages[bpp == 1 ? 0 : bpp == 8 ? 1 : 2];
    if (im.img) return im;
    im.Create(kWidth, kHeight, kDpi, kDpi, bpp);
    // The fixed seed gives the same page in every run, so times and file sizes can be compared
    // between runs.
    std::mt19937 gen(7);
    for (LONG y = 0; y < kHeight; y++) {
        BYTE* row = im.lp(y);
        // Text fills the first 28 rows of every second band of 40: rows 0 to 27 carry ink, 28 to
        // 79 are blank, and 80 starts the next line.
        const bool textLine = (y / 40) % 2 == 0 && (y % 40) < 28;
        for (LONG x = 0; x < kWidth; x++) {
            // Ink is a slanted pattern of 6 x 9 cells plus upright bars 23 pixels wide that repeat
            // every 161, kept 200 pixels from either side. At x = 322, 322 / 23 = 14 and 14 % 7 =
            // 0, so a bar starts there.
            const bool ink = textLine && x > 200 && x < kWidth - 200 && ((x / 6 + y / 9) % 5 == 0 || (x / 23) % 7 == 0);
            // One number is drawn per pixel at every depth, so the grey and colour pages receive
            // the same noise.
            const int noise = (int)(gen() % 9);
            // Ink lies between 30 and 38 and paper between 237 and 245.
            const int grey = ink ? 30 + noise : 245 - noise;
            if (bpp == 1) {
                // A set bit is ink. Only ink is written, so the row has to start as zeros.
                if (ink) row[x / 8] |= (BYTE)(0x80 >> (x % 8));
            } else if (bpp == 8) {
                row[x] = (BYTE)grey;
            } else {
                // The bytes are in red, green, blue order. On paper red climbs from 200 to 239
                // across the page and green falls from 220 to 191 down it, which gives the colour
                // codecs gradients to work on.
                row[3 * x] = (BYTE)(ink ? grey : 200 + (x * 40) / kWidth);
                row[3 * x + 1] = (BYTE)(ink ? grey / 2 : 220 - (y * 30) / kHeight);
                row[3 * x + 2] = (BYTE)grey;
            }
        }
    }
    return im;
}

// The folder is made on the first call and removed at the end of main. mkdtemp replaces the XXXXXX
// in place, so the template must be a writable array, and the name is copied out before that array
// goes.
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
    // The page is drawn here, ahead of the loop, so only Write is timed. Each pass overwrites the
    // same file.
    const CImpImage& im = page(bpp);
    const std::string file = temp_file(name);
    for (auto _ : state) im.Write(file.c_str(), param);
}

void lib_read(benchmark::State& state, int bpp, const char* name, int param) {
    const std::string file = temp_file(name);
    // The file to read is written first, untimed and by the library itself, so a read benchmark
    // does not need a write benchmark to have run.
    page(bpp).Write(file.c_str(), param);
    for (auto _ : state) {
        // A new image per pass makes allocating and freeing the pixels part of the time.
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
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = (JDIMENSION)im.width;
    c.image_height = (JDIMENSION)im.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so the input description comes before this call.
    // Quality and density come after it, because it resets both.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    // Unit 1 means dots per inch.
    c.density_unit = 1;
    c.X_density = c.Y_density = (UINT16)im.xres;
    jpeg_start_compress(&c, TRUE);
    for (LONG y = 0; y < im.height; y++) {
        // The scanline call takes an array of row pointers, so the address of a single pointer
        // stands for an array of one.
        JSAMPROW row = im.lp(y);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing writes the remaining data and the end marker, so it must precede both the destroy
    // and the fclose.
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
    // The output size is valid only after jpeg_start_decompress. Rows are rounded up to 4 bytes:
    // 7440 stays as it is, while 7443 would become 7444.
    const size_t stride = ((size_t)c.output_width * c.output_components + 3) / 4 * 4;
    pixels.resize(stride * c.output_height);
    // jpeg_read_scanlines advances output_scanline itself, so it serves as both the loop counter
    // and the row index.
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
    // One sample per pixel is fixed here, so the function suits the 1-bit and 8-bit pages, not the
    // colour one.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.bpp());
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // In the 1-bit page a set bit is ink, so 0 has to be declared white; in the grey page 0 is
    // black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.bpp() == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    // Group 4 data goes into a single strip as high as the page. Otherwise libtiff picks the strip
    // height from the row size, which is why width and depth are set earlier.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 compression == COMPRESSION_CCITTFAX4 ? (uint32_t)im.height : TIFFDefaultStripSize(tif, 0));
    // Rows go in from top to bottom, since compressed strips cannot be written in random order.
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
    // A 1-bit row of 2480 pixels takes 310 bytes and is stored in 312; an 8-bit row already fits
    // at 2480.
    const size_t stride = (scan + 3) / 4 * 4;
    pixels.resize(stride * h);
    // Reading in ascending order lets the decoder run straight through each strip, as compressed
    // rows cannot be reached at random.
    for (uint32_t y = 0; y < h; y++) TIFFReadScanline(tif, pixels.data() + stride * y, y, 0);
    TIFFClose(tif);
}

// How a direct PNG write is set up; the defaults are libpng's own (no call made).
struct PngSettings {
    int level = -1;     // zlib level, -1: libpng's default (6)
    int filters = -1;   // PNG_FILTER_* mask, -1: libpng's default (adaptive from 8 bits up, else none)
    int strategy = -1;  // zlib strategy, -1: libpng's choice (filtered when rows are filtered)
};

void png_write_direct(const CImpImage& im, const std::string& file, const PngSettings& set = PngSettings()) {
    FILE* fp = std::fopen(file.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    const int bpp = im.bpp();
    png_set_IHDR(png, info, (png_uint_32)im.width, (png_uint_32)im.height, bpp == 1 ? 1 : 8,
                 bpp == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores pixels per metre: 300 / 0.0254 is about 11811.
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
    // Zero is a real value for zlib (level 0 stores without compressing, strategy 0 is the default
    // one), so these tests let it through and only -1 skips the call.
    if (set.level >= 0) png_set_compression_level(png, set.level);
    if (set.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, set.filters);
    if (set.strategy >= 0) png_set_compression_strategy(png, set.strategy);
    std::vector<png_bytep> rows((size_t)im.height);
    // The row pointers lead straight into the page, so no pixels are copied. The vector must live
    // until png_write_png returns.
    for (LONG y = 0; y < im.height; y++) rows[(size_t)y] = im.lp(y);
    png_set_rows(png, info, rows.data());
    // PNG's 1-bit grey has 1 as white while the page has 1 as ink, hence the inversion for that
    // depth. This one call writes header, rows and end.
    png_write_png(png, info, bpp == 1 ? PNG_TRANSFORM_INVERT_MONO : PNG_TRANSFORM_IDENTITY, nullptr);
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
    // The stride allows one byte per pixel, so this reader is for 8-bit grey files only.
    const size_t stride = ((size_t)w + 3) / 4 * 4;
    pixels.resize(stride * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; y++) rows[y] = pixels.data() + stride * y;
    // The whole image is read in one call, so every row pointer has to be set before it.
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
    // This reads a file from the direct writer, not the library's, made from the same page at the
    // same quality of 85.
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
    // The Group 4 input is likewise written by the direct path, before the timing starts.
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

// PNG writes of the 1-bit, grey and colour pages (argument: bits per pixel), each with the
// file's size as a counter.
void set_file_size(benchmark::State& s, const std::string& file) {
    // The size is that of the last file written. Page and settings do not change between passes,
    // so one look after the loop is enough.
    s.counters["bytes"] = (double)std::filesystem::file_size(file);
}

void BM_PngWrite_Library(benchmark::State& s) {
    const int bpp = (int)s.range(0);
    const std::string file = temp_file("lib.png");
    lib_write(s, bpp, "lib.png", 0);
    set_file_size(s, file);
}
void BM_PngWrite_Direct(benchmark::State& s) {  // libpng's default settings
    const CImpImage& im = page((int)s.range(0));
    const std::string file = temp_file("direct.png");
    for (auto _ : s) png_write_direct(im, file);
    set_file_size(s, file);
}

// OpenCV's PNG writer at its default settings. Its pages are made once: the grey page is
// shared, the colour page is held blue-green-red as OpenCV expects, the 1-bit page one byte
// per pixel (0 black, 255 white), written as a 1-bit file.
const cv::Mat& opencv_page(int bpp) {
    static cv::Mat pages[3];
    cv::Mat& m = pages[bpp == 1 ? 0 : bpp == 8 ? 1 : 2];
    if (!m.empty()) return m;
    const CImpImage& im = page(bpp);
    if (bpp == 8) {
        // This Mat only wraps the page's memory, with xbyte as its row step. It stays valid
        // because page() keeps its images for the life of the program.
        m = cv::Mat(im.height, im.width, CV_8UC1, im.img, (size_t)im.xbyte);
    } else if (bpp == 24) {
        m.create(im.height, im.width, CV_8UC3);
        for (LONG y = 0; y < im.height; y++) {
            const BYTE* src = im.lp(y);
            BYTE* dst = m.ptr<BYTE>(y);
            for (LONG x = 0; x < im.width; x++) {
                // Red and blue change places here, while green keeps its position.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
    } else {
        m.create(im.height, im.width, CV_8UC1);
        for (LONG y = 0; y < im.height; y++) {
            const BYTE* src = im.lp(y);
            BYTE* dst = m.ptr<BYTE>(y);
            // A set bit is ink and becomes 0. Pixel x = 9 is tested in byte 1 with mask 0x80 >> 1
            // = 0x40.
            for (LONG x = 0; x < im.width; x++) dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        }
    }
    return m;
}

void BM_PngWrite_OpenCV(benchmark::State& s) {
    const int bpp = (int)s.range(0);
    const cv::Mat& m = opencv_page(bpp);
    const std::string file = temp_file("opencv.png");
    std::vector<int> params;
    // At the other depths params stays empty, which leaves OpenCV's defaults in force.
    if (bpp == 1) params = {cv::IMWRITE_PNG_BILEVEL, 1};
    for (auto _ : s) cv::imwrite(file, m, params);
    set_file_size(s, file);
}

// The settings survey behind the library's choice, on each page: zlib levels, row filters
// and run-length matching through libpng's writer (whole writes), and libdeflate's levels on
// the same filtered rows (the compression alone).
struct SweepFilter {
    const char* name;
    int mask;  // libpng's filter mask
    int type;  // PNG filter type, 5: the row's best by libpng's rule (least sum of residuals)
};
// The mask drives libpng and the type drives filtered_page, so both must name the same filter in
// each row. The average filter has no row of its own and takes part only through the adaptive one.
const SweepFilter kSweepFilters[] = {{"none", PNG_FILTER_NONE, 0},  {"sub", PNG_FILTER_SUB, 1},
                                     {"up", PNG_FILTER_UP, 2},      {"paeth", PNG_FILTER_PAETH, 4},
                                     {"adaptive", PNG_ALL_FILTERS, 5}};
const std::pair<int, const char*> kSweepPages[] = {{1, "bw"}, {8, "grey"}, {24, "colour"}};

void png_sweep(benchmark::State& s, int bpp, PngSettings set) {
    const CImpImage& im = page(bpp);
    const std::string file = temp_file("sweep.png");
    for (auto _ : s) png_write_direct(im, file, set);
    set_file_size(s, file);
}

// The result is whichever neighbour (a left, b above, c above left) lies nearest to a + b - c. PNG
// fixes the order of ties as a, b, c. With a = 50, b = 80, c = 60 the estimate is 70, the
// distances are 20, 10 and 10, and b wins.
int paeth_predictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The page's rows as a PNG file holds them before compression: filter byte, filtered row.
std::vector<BYTE> filtered_page(const CImpImage& im, int type) {
    // n is the row length in bytes: 310, 2480 or 7440. The local bpp is the distance in bytes to
    // the pixel on the left, which PNG sets to 1 for depths below 8 bits.
    const size_t n = ((size_t)im.width * im.bpp() + 7) / 8, bpp = im.bpp() == 24 ? 3 : 1;
    // prev starts as zeros because PNG treats the row above the first one as zero.
    std::vector<BYTE> out((n + 1) * (size_t)im.height), cur(n), prev(n, 0), trial(n);
    for (LONG y = 0; y < im.height; y++) {
        // The 1-bit rows are inverted just as png_write_direct has libpng do, so both sweeps
        // compress the same pixels.
        for (size_t i = 0; i < n; i++) cur[i] = im.bpp() == 1 ? (BYTE)~im.lp(y)[i] : im.lp(y)[i];
        BYTE* row = &out[(size_t)y * (n + 1)];
        long best = -1;
        // Type 5 tries filters 0 to 4 on the row. For any other type the loop runs once, and best
        // = -1 makes sure that single result is kept.
        for (int f = type == 5 ? 0 : type; f <= (type == 5 ? 4 : type); f++) {
            long sum = 0;
            for (size_t i = 0; i < n; i++) {
                // Neighbours beyond the left edge count as zero.
                const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
                const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth_predictor(a, b, c);
                // The difference wraps modulo 256: 5 minus a prediction of 10 is stored as 251.
                // The sum below counts it as 256 - 251 = 5, the size of the signed residual.
                trial[i] = (BYTE)(cur[i] - pred);
                sum += trial[i] < 128 ? trial[i] : 256 - trial[i];
            }
            // The strict comparison keeps the lower-numbered filter on a tie.
            if (best < 0 || sum < best) {
                best = sum;
                row[0] = (BYTE)f;
                std::copy(trial.begin(), trial.end(), row + 1);
            }
        }
        // The unfiltered row becomes the next row's neighbour above, since the filters predict
        // from original bytes and not from residuals.
        prev.swap(cur);
    }
    return out;
}

void deflate_sweep(benchmark::State& s, int bpp, int type, int level) {
    // Filtering happens before the loop, so the time covers libdeflate's compression alone.
    const std::vector<BYTE> rows = filtered_page(page(bpp), type);
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    // The buffer has the worst-case size for this input, so the compressor does not run out of
    // room and return 0.
    std::vector<BYTE> out(libdeflate_zlib_compress_bound(c, rows.size()));
    size_t size = 0;
    for (auto _ : s) size = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    s.counters["bytes"] = (double)size;  // the zlib stream: the file adds about 100 bytes
}

// The pages and filters give 115 benchmarks: for the 1-bit page 5 filters with 5 libpng runs and 4
// libdeflate levels, 45 in all, and 35 each for grey and colour.
void register_sweeps() {
    for (const auto& pg : kSweepPages) {
        for (const SweepFilter& f : kSweepFilters) {
            // Levels with libpng's strategy choice; run-length matching ignores the level.
            std::vector<std::pair<int, int>> runs = {{1, -1}, {3, -1}, {6, -1}, {1, Z_RLE}};
            if (pg.first == 1) runs.push_back({9, -1});
            for (const auto& run : runs) {
                PngSettings set;
                set.level = run.first;
                set.filters = f.mask;
                set.strategy = run.second;
                // The name spells out every setting, for example
                // BM_PngSweep/bw/level:1/filter:sub/strategy:rle, so a filter on the command line
                // can pick out a part of the sweep.
                const std::string name = std::string("BM_PngSweep/") + pg.second + "/level:" + std::to_string(run.first) +
                                         "/filter:" + f.name + "/strategy:" + (run.second == Z_RLE ? "rle" : "libpng");
                // The page depth and the settings are stored by value with the benchmark, so they
                // outlast this loop.
                benchmark::RegisterBenchmark(name.c_str(), png_sweep, pg.first, set)->Unit(benchmark::kMillisecond);
            }
            const std::vector<int> levels = pg.first == 1 ? std::vector<int>{1, 6, 9, 12} : std::vector<int>{1, 3, 6};
            for (int level : levels) {
                const std::string name = std::string("BM_DeflateSweep/") + pg.second + "/level:" + std::to_string(level) +
                                         "/filter:" + f.name;
                benchmark::RegisterBenchmark(name.c_str(), deflate_sweep, pg.first, f.type, level)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

void BM_PngRead_Library(benchmark::State& s) { lib_read(s, 8, "libr.png", 0); }
void BM_PngRead_Direct(benchmark::State& s) {  // the file the library writes
    // Unlike the direct JPEG and TIFF reads, this decodes a file written by the library, so both
    // PNG readers face the same compressed data.
    page(8).Write(temp_file("directr.png").c_str(), 0);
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
BENCHMARK(BM_PngWrite_Library)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWrite_Direct)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWrite_OpenCV)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRead_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRead_Direct)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The sweeps are registered at run time and must be in place before the benchmarks are run.
    register_sweeps();
    benchmark::Initialize(&argc, argv);
    // An unknown argument ends the program here, before any benchmark has created the temporary
    // folder.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The folder goes only after all benchmarks have finished. If none of them used it, temp_dir()
    // creates it here and it is removed at once.
    std::filesystem::remove_all(temp_dir());
    return 0;
}
