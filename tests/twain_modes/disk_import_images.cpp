/*
 * Builds image files as byte strings for tests that choose size, depth and resolution. The BMP
 * path assembles its header by hand with two little-endian append helpers, and the one-colour
 * version fills a spec and passes it on. The JPEG path lets libjpeg compress into a memory buffer,
 * which is copied and then freed. The TIFF path differs: libtiff writes to the given path and the
 * bytes are read back, so the file also stays on disk.
 */
#include "disk_import_images.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ditest {
namespace {

// Shifting puts the low byte first whatever the host's byte order: 0x00112233 is stored as 33 22
// 11 00.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

}  // namespace

std::string MakeBmp(const BmpSpec& spec) {
    const uint32_t height = spec.height < 0 ? uint32_t(-spec.height) : uint32_t(spec.height);
    const uint32_t rowBytes = (uint32_t(spec.width) * spec.bits + 7) / 8;
    // BMP rows end on a four-byte boundary. Ten 24-bit pixels take 30 bytes, and (240 + 31) / 32 *
    // 4 gives 32, so two zero bytes close each row.
    const uint32_t stride = (uint32_t(spec.width) * spec.bits + 31) / 32 * 4;
    const uint32_t table = uint32_t(spec.palette.size()) * 4;
    const uint32_t offset = 14 + 40 + table + spec.extraGap;
    std::string pixels;
    if (spec.compression == 0) {
        for (uint32_t y = 0; y < height; ++y) {
            std::string row(stride, '\0');
            // The second bound allows fewer bytes than the image needs; whatever is absent stays
            // zero.
            for (uint32_t i = 0; i < rowBytes && y * rowBytes + i < spec.rows.size(); ++i) row[i] = char(spec.rows[y * rowBytes + i]);
            pixels += row;
        }
    } else {
        // Compressed data has no fixed row length, so it goes in as given, without padding.
        pixels.assign(spec.rows.begin(), spec.rows.end());
    }
    std::string s = "BM";
    Put32(s, offset + uint32_t(pixels.size()));
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, uint32_t(spec.width));
    // The header keeps the sign, which tells a reader the row order; only the row count above uses
    // the absolute value.
    Put32(s, uint32_t(spec.height));
    Put16(s, 1);
    Put16(s, spec.bits);
    Put32(s, spec.compression);
    Put32(s, uint32_t(pixels.size()));
    Put32(s, spec.pelsPerMetre);
    Put32(s, spec.pelsPerMetre);
    Put32(s, uint32_t(spec.palette.size()));
    Put32(s, 0);
    for (uint32_t c : spec.palette) Put32(s, c);
    s += std::string(spec.extraGap, '\x55');
    return s + pixels;
}

std::string SolidBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint32_t pelsPerMetre) {
    BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pelsPerMetre = pelsPerMetre;
    for (int i = 0; i < width * height; ++i) {
        spec.rows.push_back(b);
        spec.rows.push_back(g);
        spec.rows.push_back(r);
    }
    return MakeBmp(spec);
}

std::string MakeJpeg(int width, int height, bool app0, int components, int density) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // With a null buffer and zero size libjpeg allocates the output itself. Both variables are
    // final only after jpeg_finish_compress, and the buffer is ours to free because destroying the
    // compressor leaves it alone.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults, which resets these fields. The density is stored in the JFIF
    // segment, so it leaves no trace when app0 is false.
    info.write_JFIF_header = app0 ? TRUE : FALSE;
    info.density_unit = 1;
    info.X_density = UINT16(density);
    info.Y_density = UINT16(density);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * components, 0x90);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string s(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    free(out);
    return s;
}

std::string MakeTiff(const std::string& linuxPath, const std::vector<TiffPageSpec>& pages) {
    TIFF* tif = TIFFOpen(linuxPath.c_str(), "w");
    if (!tif) return std::string();
    for (const TiffPageSpec& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.length);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.xres);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.length);
        if (pages.size() > 1) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        if (!p.colormap.empty()) {
            // The map holds all reds, then all greens, then all blues: 768 entries for 8 bits
            // split into three runs of 256.
            const size_t n = p.colormap.size() / 3;
            std::vector<uint16_t> r(p.colormap.begin(), p.colormap.begin() + n);
            std::vector<uint16_t> g(p.colormap.begin() + n, p.colormap.begin() + 2 * n);
            std::vector<uint16_t> b(p.colormap.begin() + 2 * n, p.colormap.end());
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        const size_t rowBytes = (size_t(p.width) * p.samples * p.bits + 7) / 8;
        std::vector<uint8_t> data = p.data;
        // Data supplied by the caller must cover rowBytes * length bytes, since the loop below
        // reads that many.
        if (data.empty()) data.assign(rowBytes * p.length, 0x80);
        for (uint32_t y = 0; y < p.length; ++y) TIFFWriteScanline(tif, data.data() + rowBytes * y, y, 0);
        // Ends this page and starts an empty one, so the next round sets every tag again.
        TIFFWriteDirectory(tif);
    }
    // Closing flushes the file, so it has to come before the read.
    TIFFClose(tif);
    std::ifstream in(linuxPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace ditest
