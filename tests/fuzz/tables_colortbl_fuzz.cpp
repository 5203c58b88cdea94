// Fuzz target over the colour line-segment extraction of one grey region of any size and
// content: the first two bytes give the size, the rest the grey values (repeated when too
// few). The result must be whole and lie inside the region, and release cleanly.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "srccolortbl/senbunfbmain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // a small grid of grey rules on paper, and a thin strip
    const int W = 160, H = 120;
    std::string grid(static_cast<size_t>(W) * H, static_cast<char>(245));
    for (int y : {10, 60, 110})
        for (int x = 10; x <= 150; ++x)
            for (int t = 0; t < 2; ++t) grid[(y + t) * W + x] = 60;
    for (int x : {10, 80, 149})
        for (int y = 10; y <= 111; ++y)
            for (int t = 0; t < 2; ++t) grid[y * W + x + t] = 60;
    std::ofstream(std::string(dir) + "/grid", std::ios::binary) << std::string{static_cast<char>(W - 1), static_cast<char>(H - 1)} + grid;
    std::string strip(4 * 90, static_cast<char>(250));
    for (int y = 0; y < 90; ++y) strip[y * 4 + 2] = 30;
    std::ofstream(std::string(dir) + "/strip", std::ios::binary) << std::string{3, 89} + strip;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int W = 1 + data[0], H = 1 + data[1];
    std::vector<uint8_t> grey(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = data[2 + i % (size - 2)];
    SEGHYOUALL all{};
    const int rc = senbunfbmain(grey.data(), W, H, 5, 5, -0.3f, &all);
    if (rc != 0 && rc != 1) abort();
    if (all.count < 0 || (all.count > 0) != (all.tables != nullptr)) abort();
    for (int t = 0; t < all.count; ++t) {
        const SEGHYOU& h = all.tables[t];
        if (h.hcount < 0 || h.vcount < 0) abort();
        for (int i = 0; i < h.hcount; ++i) {
            const SEGRECT& s = h.hsegs[i];
            if (s.x1 < 0 || s.x2 >= W || s.y1 < 0 || s.y2 >= H || s.y1 > s.y2) abort();
        }
        for (int i = 0; i < h.vcount; ++i) {
            const SEGRECT& s = h.vsegs[i];
            if (s.x1 < 0 || s.x2 >= W || s.y1 < 0 || s.y2 >= H || s.x1 > s.x2) abort();
        }
    }
    free_seghyouall(&all);
    return 0;
}
