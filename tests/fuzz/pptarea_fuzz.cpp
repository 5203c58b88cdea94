// A caller's grey page handed to the slide-area search. The input is four bytes of layout
// (cells across, pixels per cell, row padding, a box for the border measurement) and then
// the grey values of the cells, each painted as a flat square so that the page holds flat
// areas and straight edges; pages reach 384 pixels a side, wide enough for slides.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "calcpptarea.h"

namespace {

void write_seed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // 16 x 16 cells of 24 pixels (384 x 384) with a slide of 14 x 10 cells, outlined and filled.
    std::vector<uint8_t> seed = {16, 23, 1, 0x35};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 1 && x < 15 && y >= 3 && y < 13;
            const bool edge = in && (x == 1 || x == 14 || y == 3 || y == 12);
            seed.push_back(uint8_t(edge ? 20 : in ? 160 : 245));
        }
    write_seed(dir, "pptarea_slide", seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int across = 1 + data[0] % 64, cell = 1 + data[1] % 32;
    const int padded = data[2] & 1;
    const uint8_t box = data[3];
    data += 4;
    size -= 4;
    const int down = int(std::min<size_t>(size / size_t(across), 64));
    if (down == 0) return 0;
    const int width = std::min(across * cell, 384), height = std::min(down * cell, 384);
    const int stride = padded ? (width + 3) & ~3 : width;
    std::vector<uint8_t> grey(size_t(stride) * size_t(height), 0xA5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) grey[size_t(y) * stride + x] = data[size_t(y / cell) * across + x / cell];

    ocr_rect* areas = nullptr;
    float *left = nullptr, *right = nullptr, *top = nullptr;
    uint16_t count = 0;
    if (calcpptarea_find(grey.data(), width, height, padded, &areas, &left, &right, &top, &count) == 0) {
        for (int i = 0; i < count; ++i)
            if (areas[i].right >= width || areas[i].bottom >= height || areas[i].left > areas[i].right) abort();
        calcpptarea_end(areas, left, right, top, count);
    }

    // The border measurement on the cells as a bitmap (bit set where the grey is light),
    // for a box that may leave it.
    const size_t row = (size_t(width) + 7) / 8;
    std::vector<uint8_t> bits(row * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (grey[size_t(y) * stride + x] >= 128) bits[size_t(y) * row + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    const int x1 = (box & 7) * width / 8 - 2, y1 = ((box >> 3) & 7) * height / 8 - 2;
    const int x2 = x1 + (box >> 6) * width / 2 + 3, y2 = y1 + (box >> 6) * height / 2 + 3;
    float s[3];
    calcpptarea_border_slopes(bits.data(), width, height, 1, x1, y1, x2, y2, &s[0], &s[1], &s[2]);
    return 0;
}
