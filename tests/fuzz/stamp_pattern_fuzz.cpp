// Fuzz target: pages handed to the stamp eraser and the background-pattern remover. Byte 0
// picks the filter and its settings, bytes 1-2 the width and height (1..160), byte 3 the
// resolution and the row padding; the rest, repeated, gives the pixels. A small palette
// (red, black, grey, paper) makes stamps, lines and dots likelier than plain noise.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CopyGuard.h"
#include "SealClean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t mode = data[0];
    const int32_t w = 1 + data[1] % 160, h = 1 + data[2] % 160;
    const int32_t dpi = (data[3] & 0x0F) * 50;
    const int32_t pad = data[3] >> 6;
    const bool colour = (mode & 1) || (mode & 2) == 0;
    const int32_t bpp = colour ? 24 : 8;
    const int32_t line = w * (bpp / 8) + pad;
    std::vector<unsigned char> px(size_t(line) * h);
    static const unsigned char kPalette[] = {220, 30, 0, 60, 150, 200, 250, 255};
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t b = data[4 + i % (size - 4)];
        px[i] = b & 0x80 ? b : kPalette[b & 7];
    }
    ImageRecord src{px.data(), bpp, 0, w, h, line, line * h, dpi, dpi, 0, 0, w - 1, h - 1};
    ImageRecord dst{};
    int rc;
    if ((mode & 2) == 0) {
        SealCleanSettings s;
        s.areaMode = (mode >> 2) & 1;
        s.sizeMin = (mode >> 3) & 3;
        s.sizeMax = 5 + ((mode >> 5) & 7) * 10;
        s.dropout = mode >> 7;
        rc = SealCleanRun(&src, &dst, s, nullptr);
        if (rc == 0 && (!dst.data || dst.bytesPerLine != 3 * w)) std::abort();
    } else {
        rc = TintCleanRun(&src, &dst, "", nullptr);
        if ((rc == 0) != (dst.data != nullptr)) std::abort();
    }
    std::free(dst.data);
    return 0;
}
