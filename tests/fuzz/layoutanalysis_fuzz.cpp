// The layout-analysis exports over arbitrary bitmap headers, resolutions, regions and
// pixels of every depth, binarized by the delivered engine beside the program, with a
// stand-in for the grouping of block merging (the text images are the engine's own).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "globaldata.h"
#include "segment_doubles.h"

namespace {




struct header {
    uint16_t width;
    int16_t height;
    int16_t dpi;
    uint16_t bits;
    uint32_t clr_used;
    uint16_t region[4];
    uint8_t version;
    uint8_t threads;
};

}  // namespace

// Seeds: a 1-bit page of 256 x 200 at 300 dpi with text blocks, a frame and a black band, its
// 24-bit form at 120 dpi, and a grey one, each run threaded and not.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    const int w = 256, hgt = 200;
    std::vector<bool> black(size_t(w) * hgt);
    auto fill = [&](int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) black[size_t(y) * w + x] = true;
    };
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 10; ++k) fill(10 + 12 * k, 10 + 14 * l, 18 + 12 * k, 19 + 14 * l);
    fill(140, 10, 250, 12), fill(140, 80, 250, 82), fill(140, 10, 142, 82), fill(248, 10, 250, 82);
    fill(10, 120, 240, 150);
    struct form {
        uint16_t bits_index;
        int16_t dpi;
    } forms[] = {{0, 300}, {3, 120}, {2, 200}};
    int n = 0;
    for (const form& f : forms)
        for (uint8_t threads : {0, 1}) {
            header h{uint16_t(w), int16_t(-hgt), f.dpi, f.bits_index, 0, {0, 0, uint16_t(w - 1), uint16_t(hgt - 1)}, 1,
                     threads};
            const int bits = f.bits_index == 0 ? 1 : f.bits_index == 3 ? 24 : 8;
            const size_t row = (size_t(w) * size_t(bits) + 31) / 32 * 4;
            const size_t palette = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
            std::string body(palette + row * hgt, '\xff');
            if (bits == 1) body.replace(0, 4, std::string("\xff\xff\xff\0", 4)), body.replace(4, 4, std::string(4, '\0'));
            for (int i = 0; bits == 8 && i < 256; ++i) body.replace(size_t(4 * i), 4, std::string{char(i), char(i), char(i), 0});
            for (int y = 0; y < hgt; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!black[size_t(y) * w + x]) continue;
                    char* r = &body[palette + row * size_t(y)];
                    if (bits == 1) r[x / 8] = char(r[x / 8] & ~(0x80 >> (x % 8)));
                    else memset(r + size_t(x) * size_t(bits / 8), 0, size_t(bits / 8));
                }
            // 1-bit: entry 0 white, so black pixels are set bits.
            if (bits == 1)
                for (size_t i = palette; i < body.size(); ++i) body[i] = char(~body[i]);
            std::string seed(reinterpret_cast<const char*>(&h), sizeof h);
            std::ofstream(std::string(seeds) + "/page" + std::to_string(n++), std::ios::binary) << seed + body;
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        segdouble::bind_table_library();
        segdouble::bind_binarization_engine(true);
        return true;
    }();
    (void)once;
    header h{};
    if (size < sizeof h) return 0;
    memcpy(&h, data, sizeof h);
    data += sizeof h;
    size -= sizeof h;
    // The caller's block is as large as its header says (pages up to 300 x 300).
    const int w = h.width % 301, rows = std::abs(int(h.height)) % 301;
    static const uint16_t depths[] = {1, 4, 8, 24, 32, 2};
    const int bits = depths[h.bits % 6];
    const size_t row = (size_t(w) * size_t(bits) + 31) / 32 * 4;
    const DWORD used = bits <= 8 ? h.clr_used % (1u << bits) : 0;
    const size_t palette = size_t(bits <= 8 ? (used ? used : 1u << bits) : 0) * 4;
    std::vector<BYTE> dib(40 + palette + row * size_t(rows) + 1, 0xFF);
    BITMAPINFOHEADER bh{};
    bh.biSize = 40;
    bh.biWidth = w;
    bh.biHeight = h.height < 0 ? -rows : rows;
    bh.biPlanes = 1;
    bh.biBitCount = uint16_t(bits);
    bh.biClrUsed = used;
    memcpy(dib.data(), &bh, sizeof bh);
    memcpy(dib.data() + 40, data, std::min(size, dib.size() - 40));
    ocr_bitmap_image img{0, dib.data(), h.dpi, h.region[0], h.region[1], h.region[2], h.region[3], nullptr, 0};
    const ocr_document_input input{&img, 0, 0};
    BYTE param[40] = {};
    param[9] = h.version & 1 ? 4 : h.version;
    zuvo_ocr_set_engine_param("UseThread", h.threads & 1 ? "TRUE" : "");
    ocr_document_structure* out = nullptr;
    if (zuvo_ocr_layout_analysis(&input, param, &out) == 0) zuvo_ocr_free_document_structure(out, nullptr);
    ocr_text_info info{};
    if (zuvo_ocr_segment_color2(&img, param[9], &info) == 0) {
        std::vector<ocr_result_area> areas(info.area_count + 1u);
        ocr_result r{areas.data(), info.area_count, nullptr, 0, nullptr, 0, nullptr, 0};
        zuvo_ocr_result(&r);
    }
    ocr_result none{};
    zuvo_ocr_result(&none);
    return 0;
}
