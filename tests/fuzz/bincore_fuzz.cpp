// Fuzz target over the binarization exports: a header, a rectangle and parameters taken
// from the input, and a pixel buffer of exactly the size the header describes, so that any
// read outside it is caught.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "O9ipbincore.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t i16() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    float f32() {
        uint32_t v = byte() | (byte() << 8) | (byte() << 16) | (static_cast<uint32_t>(byte()) << 24);
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int which = r.byte() % 5;
    const uint8_t depthPick = r.byte();
    const WORD depths[] = {8, 24, 8, 24, 1, 4, 16, 32};
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 1 + r.byte() % 200;
    const int rows = 1 + r.byte() % 200;
    h.biHeight = depthPick & 0x80 ? -rows : rows;
    h.biBitCount = depths[depthPick % 8];
    h.biPlanes = 1;
    // Rectangles near the image, often outside it.
    const int x0 = r.i16() % 260, y0 = r.i16() % 260, x1 = r.i16() % 260, y1 = r.i16() % 260;
    int window = static_cast<int8_t>(r.byte()) % 24;
    float k = r.f32(), deltaMin = r.f32(), edgeMin = r.f32();
    if (r.byte() & 1) {  // mostly sensible values, so that the later stages run
        k = -0.1f * (1 + r.byte() % 4);
        deltaMin = static_cast<float>(r.byte() % 20);
        edgeMin = static_cast<float>(r.byte() % 20);
        window = 3 + r.byte() % 13;
    }
    const int areaMin = static_cast<int8_t>(r.byte());
    const int sizeMin = static_cast<int8_t>(r.byte());
    const size_t bits = h.biBitCount == 24 ? 24 : 8;
    const size_t stride = (static_cast<size_t>(h.biWidth) * bits / 8 + 3) / 4 * 4;
    std::vector<BYTE> pixels(stride * rows);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = r.size > r.at ? r.data[r.at + i % (r.size - r.at)] : 0;

    char* out = nullptr;
    int pitch = 0;
    int rc = -1;
    switch (which) {
        case 0: rc = Otsu(&h, pixels.data(), x0, y0, x1, y1, &out, &pitch); break;
        case 1: rc = NiblackDeltaG(&h, pixels.data(), window, k, edgeMin, deltaMin, &out, &pitch, x0, y0, x1, y1); break;
        case 2:
            rc = Niblack_DeltaG_NoizeRemove(&h, pixels.data(), window, k, deltaMin, edgeMin, areaMin, &out, &pitch, x0, y0,
                                            x1, y1);
            break;
        case 3:
            rc = Niblack_DeltaG_NoizeRemove_fast(&h, pixels.data(), window, k, deltaMin, edgeMin, areaMin, &out, &pitch,
                                                 x0, y0, x1, y1);
            break;
        case 4:
            rc = Niblack_DeltaG_NoizeRemove_Tensen_fast(&h, pixels.data(), window, k, deltaMin, edgeMin, areaMin, sizeMin,
                                                        &out, &pitch, x0, y0, x1, y1);
            break;
    }
    if (rc == 0) {
        // Touch every byte handed over: the image must be as large as its pitch says.
        const int w = x1 - x0 + 1, hh = y1 - y0 + 1;
        if (pitch != (w + 31) / 32 * 4) __builtin_trap();
        unsigned sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(pitch) * hh; ++i) sum += static_cast<uint8_t>(out[i]);
        (void)sum;
        FreeBinImg(out);
    } else if (out) {
        __builtin_trap();  // nothing is handed over on failure
    }
    return 0;
}
