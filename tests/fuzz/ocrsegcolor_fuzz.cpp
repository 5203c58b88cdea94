// The colour-page segmentation and colour comparison exports over arbitrary bitmap headers,
// resolutions and pixels, binarized by the delivered engine beside the program.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "O9ipocrcore.h"
#include "globaldata.h"
#include "segment_doubles.h"

namespace {

// Copied raw from the front of the input. Sizes, depth and palette count are reduced by the
// target, while the resolution reaches the engine as it came.
struct header {
    uint16_t width;
    int16_t height;
    int16_t dpi;
    uint16_t bits;
    uint32_t compression;
    uint32_t clr_used;
    uint8_t mode;
    uint8_t colours[6];
    uint8_t type;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bound on the first input and kept for the whole process.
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
    // The six bytes are two colours of three, compared under a raw type value.
    zuvo_ocr_get_color_distance(h.colours, h.colours + 3, h.type);
    zuvo_ocr_get_color_is_near(h.colours, h.colours + 3, h.type);
    // The caller's block is as large as its header says (pages up to 300 x 300).
    const int w = h.width % 301, rows = std::abs(int(h.height)) % 301;
    const int bits = h.bits % 33;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 * 4 = 32
    // bytes.
    const size_t row = (size_t(w) * size_t(bits) + 31) / 32 * 4;
    const size_t palette = size_t(h.clr_used % 300) * 4;
    // Header, palette and pixels in one block; where the input runs out, the bytes stay 0xFF.
    std::vector<BYTE> dib(40 + palette + row * size_t(rows) + 1, 0xFF);
    BITMAPINFOHEADER bh{};
    bh.biSize = 40;
    bh.biWidth = w;
    // Keeps the sign, since a negative height marks a top-down bitmap.
    bh.biHeight = h.height < 0 ? -rows : rows;
    bh.biPlanes = 1;
    bh.biBitCount = uint16_t(bits);
    bh.biCompression = h.compression & 3;
    bh.biClrUsed = h.clr_used % 300;
    memcpy(dib.data(), &bh, sizeof bh);
    memcpy(dib.data() + 40, data, std::min(size, dib.size() - 40));
    // The right and bottom edges are inclusive, and 0 for an empty bitmap.
    ocr_bitmap_image img{0, dib.data(), h.dpi, 0, 0, uint16_t(w ? w - 1 : 0), uint16_t(rows ? rows - 1 : 0), nullptr, 0};
    ocr_text_info info{};
    if (zuvo_ocr_segment_color(&img, h.mode & 0x0F, &info) == 0) {
        // One spare element, so the pointer is valid even with no areas.
        std::vector<ocr_result_area> areas(info.area_count + 1u);
        ocr_result r{areas.data(), info.area_count, nullptr, 0, nullptr, 0, nullptr, 0};
        zuvo_ocr_result(&r);
    }
    // Also asks with no room at all, whether or not the segmentation succeeded.
    ocr_result none{};
    zuvo_ocr_result(&none);
    return 0;
}
