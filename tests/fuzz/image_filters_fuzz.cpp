// Fuzz target: pages handed to the hatching eraser and the highlight remover. Byte 0 picks
// the filter and the flags (for the hatching eraser also a grey page), bytes 1-2 the width and height (1..96), byte 3 the resolution;
// the rest, repeated, gives the colour pixels and then the 1-bit page. Small palettes of
// bytes make shapes (dots, blocks) likelier than plain noise.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MarkerWipe.h"
#include "ShadeClean.h"
#include "win32/memory.h"

namespace {

const int32_t kResolutions[] = {25, 50, 100, 150, 200, 300, 400, 600, 0, -100};

void write_seed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        std::vector<uint8_t> s{0, 60, 40, 6};
        for (int i = 0; i < 64; ++i) s.push_back(i % 4 ? 255 : 60);
        write_seed(dir, "hatching.bin", s);
        s[0] = 1;
        for (auto& v : s) v = v == 60 ? 0 : v;
        s[0] = 1, s[1] = 90, s[2] = 60, s[3] = 4;
        write_seed(dir, "highlight.bin", s);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int32_t w = 1 + data[1] % 96, h = 1 + data[2] % 96;
    const int32_t dpi = kResolutions[data[3] % (sizeof(kResolutions) / sizeof(kResolutions[0]))];
    const uint8_t* body = data + 4;
    const size_t n = size - 4;
    const int32_t line = 3 * w + (data[0] >> 4 & 3);
    std::vector<unsigned char> colour(size_t(line) * h);
    for (size_t k = 0; k < colour.size(); ++k) colour[k] = body[k % n];
    ImageRecord src{colour.data(), 24, 0, w, h, line, line * h, dpi, dpi, 0, 0, w - 1, h - 1};
    if (data[0] & 1) {
        ImageRecord dst{};
        const int rc = RemoveHighlightRun(&src, &dst, data[0] >> 1);
        if (rc == 0) {
            if (!dst.data || dst.imageSize != line * h) std::abort();
            GlobalFree(dst.data);
        } else if (dst.data) {
            std::abort();  // the destination is written only on success
        }
    } else {
        const int32_t bitLine = (w + 7) / 8 + (data[0] >> 6 & 1);
        std::vector<unsigned char> bits(size_t(bitLine) * h);
        for (size_t k = 0; k < bits.size(); ++k) bits[k] = body[(colour.size() + k) % n];
        ImageRecord image{bits.data(), 1, 0, w, h, bitLine, bitLine * h, dpi, dpi, 0, 0, w - 1, h - 1};
        ShadeCleanContext ctx;
        ctx.threshSat = data[0] & 2 ? 0 : 100;
        if (data[0] & 4) {  // a grey page: the colour bytes' first w of each row
            src.bpp = 8;
            src.bytesPerLine = w + (data[0] >> 4 & 3);
            src.imageSize = src.bytesPerLine * h;
        }
        ShadeCleanRun(&src, &image, ctx);
    }
    return 0;
}
