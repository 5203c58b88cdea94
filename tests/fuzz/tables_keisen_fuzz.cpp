// The whole ruled-line extraction (erasure, dotted lines, candidates, cell lines, assembly,
// pseudo lines) on small pages of any content: rules, dotted and dashed rules and blocks
// drawn from the fuzzer's commands, grey noise over them, any region and resolution.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "ekcellline.h"
#include "memcorewrapper.h"

namespace {

void write_seeds() {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return;
    // Header: width 120, height 100, 200 dpi, cut 128, region (0, 0) to the far corner,
    // noise 0; then commands: a 3 x 3 grid with one dotted inner rule, touching the edges.
    std::string grid = {110, 90, 70, char(128), 0, 0, char(255), char(255), 0};
    const char cmds[][5] = {{0, 0, 0, 119, 2},  {0, 0, 33, 119, 2}, {2, 0, 66, 119, 3}, {0, 0, 98, 119, 2},
                            {1, 0, 0, 99, 2},   {1, 40, 0, 99, 2},  {1, 80, 0, 99, 2},  {1, 118, 0, 99, 2},
                            {3, 50, 50, 8, 8}};
    for (const auto& c : cmds) grid.append(c, 5);
    std::ofstream(std::string(dir) + "/grid", std::ios::binary) << grid;
    std::string dots = {110, 60, 70, char(128), 0, 0, char(255), char(255), 0, 2, 0, 30, 119, 4, 4, 5, 5, 100, 4};
    std::ofstream(std::string(dir) + "/dots", std::ios::binary) << dots;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const int w = 10 + data[0] % 150, h = 10 + data[1] % 150, dpi = 60 + data[2] * 2, cut = data[3];
    HRREGION region{static_cast<uint16_t>(data[4] % w), static_cast<uint16_t>(data[5] % h),
                    static_cast<uint16_t>(data[6]), static_cast<uint16_t>(data[7])};
    const int noise = data[8];
    data += 9, size -= 9;
    const int s8 = (w + 3) / 4 * 4, s24 = (3 * w + 3) / 4 * 4, bpr = (w + 7) / 8;
    std::vector<uint8_t> grey(static_cast<size_t>(s8) * h, 255);
    auto fill = [&](int x1, int y1, int x2, int y2, int v) {
        for (int y = y1 < 0 ? 0 : y1; y <= y2 && y < h; ++y)
            for (int x = x1 < 0 ? 0 : x1; x <= x2 && x < w; ++x) grey[static_cast<size_t>(y) * s8 + x] = static_cast<uint8_t>(v);
    };
    // Commands of five bytes: kind, x, y, length, thickness (dots: dash and gap in the
    // thickness's nibbles).
    size_t i = 0;
    for (; i + 5 <= size && i < 5 * 40; i += 5) {
        const int k = data[i] % 5, x = data[i + 1] % w, y = data[i + 2] % h, len = data[i + 3], t = 1 + data[i + 4] % 8;
        const int dash = 1 + (data[i + 4] >> 4) % 8, gap = 1 + (data[i + 4] & 15);
        switch (k) {
            case 0: fill(x, y, x + len, y + t - 1, 0); break;
            case 1: fill(x, y, x + t - 1, y + len, 0); break;
            case 2:
                for (int p = x; p <= x + len; p += dash + gap) fill(p, y, p + dash - 1, y + dash - 1, 0);
                break;
            case 3: fill(x, y, x + len % 32, y + t * 2, data[i + 4] & 1 ? 0 : 160); break;
            default:
                for (int p = y; p <= y + len; p += dash + gap) fill(x, p, x + dash - 1, p + dash - 1, 0);
                break;
        }
    }
    for (size_t j = 0; noise && i + j < size; ++j) {
        const size_t at = (j * 7919) % (static_cast<size_t>(w) * h);
        uint8_t& g = grey[(at / w) * s8 + at % w];
        g = static_cast<uint8_t>(g ^ (data[i + j] % (noise + 1)));
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(s24) * h), bits(static_cast<size_t>(bpr) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = grey[static_cast<size_t>(y) * s8 + x];
            memset(&rgb[static_cast<size_t>(y) * s24 + 3 * x], v, 3);
            if (v < cut) bits[static_cast<size_t>(y) * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    HRIMAGEPARAM param;
    hrimageinfo_init_param(&param, dpi, -0.1, 5, 10);
    HRIMAGEINFO info{};
    if (hrimageinfo_build(&info, w, h, dpi, &region, rgb.data(), grey.data(), bits.data(), &param) != 0) return 0;
    int hc = 0, vc = 0;
    WORKKEISEN *hl = nullptr, *vl = nullptr;
    ExtractKeisen(&info, &hc, &hl, &vc, &vl);
    for (int pass = 0; pass < 2; ++pass) {
        const WORKKEISEN* a = pass ? vl : hl;
        for (int k = 0; k < (pass ? vc : hc); ++k) {
            if (a[k].index != k) abort();
            if (a[k].x1 >= w || a[k].x2 >= w || a[k].y1 >= h || a[k].y2 >= h) abort();
        }
    }
    ocr_mem_free(hl, OCR_MEM_HERE);
    ocr_mem_free(vl, OCR_MEM_HERE);
    hrimageinfo_free(&info);
    return 0;
}
