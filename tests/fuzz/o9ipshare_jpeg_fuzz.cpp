// Fuzz target: the bytes as JPEG data in memory, read by the host stand-in's JPEG entries:
// the header, then the whole image into a buffer of the size the header gives (bounded).
#include <cstdint>
#include <vector>

#include "O9ipShare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    JPEG_CORE_PROPERTIES p{};
    if (ijlInit(&p) != IJL_OK) return 0;
    p.JPGBytes = bytes.data();
    p.JPGSizeBytes = uint32_t(bytes.size());
    if (ijlRead(&p, IJL_JBUFF_READPARAMS) == IJL_OK && p.JPGWidth > 0 && p.JPGHeight > 0 &&
        int64_t(p.JPGWidth) * p.JPGHeight <= (1 << 20)) {
        const int ch = p.JPGChannels == 1 ? 1 : 3;
        std::vector<unsigned char> pixels(size_t(p.JPGWidth) * p.JPGHeight * ch + size_t(p.JPGHeight) * 3);
        p.DIBBytes = pixels.data();
        p.DIBWidth = p.JPGWidth;
        p.DIBHeight = (size & 1) ? -p.JPGHeight : p.JPGHeight;
        p.DIBChannels = ch;
        p.DIBColor = ch == 1 ? IJL_G : IJL_RGB;
        p.DIBPadBytes = 3;
        ijlRead(&p, IJL_JBUFF_READWHOLEIMAGE);
    }
    ijlFree(&p);
    return 0;
}
