// A caller's packed bitmap handed to the text-image conversions: the input is the block
// (header, colour table, rows) and a last byte of options. When the block holds what the
// header promises, it is turned into grey, into text images by both routes and into a
// whole-page binary image.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "bitmaptograyimg.h"
#include "bitmaptotextimg.h"
#include "graytobinimg.h"
#include "graytotextimg.h"

namespace {

void write_seed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    for (WORD bits : {1, 4, 8, 24}) {
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = 23;
        h.biHeight = 17;
        h.biPlanes = 1;
        h.biBitCount = bits;
        std::vector<uint8_t> seed(sizeof h);
        memcpy(seed.data(), &h, sizeof h);
        const size_t palette = bits <= 8 ? size_t(1) << bits : 0;
        const size_t stride = (size_t(23) * bits + 31) / 32 * 4;
        for (size_t i = 0; i < 4 * palette; ++i) seed.push_back(uint8_t(i * 7));
        for (size_t i = 0; i < stride * 17; ++i) seed.push_back(uint8_t((i / 5) % 3 ? 240 : 20));
        seed.push_back(uint8_t(bits));
        write_seed(dir, "textimg" + std::to_string(bits), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER) + 1) return 0;
    const uint8_t options = data[size - 1];
    --size;
    std::vector<uint32_t> words((size + 3) / 4, 0);
    memcpy(words.data(), data, size);
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(words.data());
    // Small pages keep the runs short; the conversions rely on the caller for the sizes.
    const int64_t width = h->biWidth, height = h->biHeight < 0 ? -int64_t(h->biHeight) : h->biHeight;
    if (width < 1 || width > 96 || height < 1 || height > 96) return 0;
    const int bits = h->biBitCount;
    const size_t table = bits <= 8 ? size_t(bitmaptograyimg_palette_size(h)) : 0;
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    if (bits > 32 || 40 + 4 * table + stride * size_t(height) > size) return 0;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(words.data()) + 40 + 4 * table;

    std::vector<uint8_t> grey(((size_t(width) + 3) & ~size_t(3)) * size_t(height));
    bitmaptograyimg_convert(h, pixels, grey.data());
    const int m = 1 + options % 3;
    const ocr_text_image_param param{m, 0, 1.0 + (options >> 6), -0.1};
    std::vector<uint8_t> text(graytotextimg_text_row(int(width), m) * size_t(graytotextimg_text_height(int(height), m)));
    const uint32_t flags = uint32_t(options) & 0x3E;
    graytotextimg_convert(grey.data(), int(width), int(height), flags, param, text.data());
    bitmaptotextimg_convert(h, pixels, flags, param, text.data(), 1 + (options >> 7), 1);
    bitmaptotextimg_convert_document(h, pixels, flags & ~2u, param, text.data(), options & 1, 300, options & 2);
    // The whole-page binary image, its parameters picked by a resolution of 0 to 255 dpi.
    ocr_bin_image_param bin{};
    int32_t bin_width = 0, bin_height = 0, bin_size = 0;
    graytobinimg_para(options, int(width), int(height), &bin, &bin_width, &bin_height, &bin_size);
    std::vector<uint8_t> binary(static_cast<size_t>(bin_size));
    graytobinimg_convert_bitmap(h, pixels, bin, binary.data());
    return 0;
}
