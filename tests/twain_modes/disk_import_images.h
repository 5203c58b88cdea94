// Small image files the disk-import tests write: BMPs of our own writer, JPEGs through
// libjpeg, TIFFs through libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ditest {

struct BmpSpec {
    int32_t width = 10;
    int32_t height = 10;  // negative: rows stored top first
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t pelsPerMetre = 11811;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    // Pixels as stored rows of the file (bottom first unless height < 0), unpadded;
    // for 24 bits blue, green, red.
    std::vector<uint8_t> rows;
    uint32_t extraGap = 0;  // bytes between the table and the pixels (offset honoured)
};
std::string MakeBmp(const BmpSpec& spec);
// A 24-bit BMP of one colour (red, green, blue).
std::string SolidBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint32_t pelsPerMetre = 11811);

// A baseline JPEG of one colour; with or without its JFIF APP0 segment.
std::string MakeJpeg(int width, int height, bool app0, int components = 3, int density = 200);

struct TiffPageSpec {
    uint32_t width = 10, length = 10;
    uint16_t bits = 8, samples = 1, photometric = 1, sampleFormat = 1;
    float xres = 300;
    uint16_t unit = 2;
    std::vector<uint8_t> data;  // packed rows; filled with 0x80 when empty
    std::vector<uint16_t> colormap;  // 3 x 2^bits for palette pages
};
std::string MakeTiff(const std::string& linuxPath, const std::vector<TiffPageSpec>& pages);

}  // namespace ditest
