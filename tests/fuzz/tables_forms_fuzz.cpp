// Fuzz target over the first engine's readers of caller data: bitmaps of any depth, palette
// count and size reduced to grey, 1-bit pages of any size and resolution brought to the
// working scale, and TableMain1 on 1-bit and grey pages with any arguments. Every buffer is
// exactly as large as its description (the palette as large as the bitmap declares it), so
// any read outside it is caught.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "O9ipbincore.h"
#include "O9iptablecore.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srctablemain/s_stretchimg.h"
#include "win32/module.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    void fill(uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = byte();
    }
};

// A bitmap as a caller lays it out: header and declared palette in one block, pixels apart.
struct Bitmap {
    std::vector<uint8_t> head;
    std::vector<uint8_t> pixels;
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(head.data()); }
};

Bitmap make_bitmap(Reader& r, int maxSide) {
    static const int kDepths[] = {1, 4, 8, 24, 16, 32, 0, 2};
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = static_cast<int8_t>(r.byte()) % (maxSide + 1);
    h.biHeight = static_cast<int8_t>(r.byte()) % (maxSide + 1);
    const uint8_t d = r.byte();
    h.biBitCount = static_cast<WORD>(d < 224 ? kDepths[d % 8] : d);
    const uint8_t c = r.byte();
    h.biClrUsed = c < 128 ? 0 : (c < 200 ? c % 20 : r.u32());
    uint32_t entries = h.biClrUsed;
    if (entries == 0 && h.biBitCount >= 1 && h.biBitCount <= 8) entries = 1u << h.biBitCount;
    if (entries > 256) entries = 256;  // a longer palette than the engine reads
    Bitmap b;
    b.head.resize(40 + 4 * static_cast<size_t>(entries));
    memcpy(b.head.data(), &h, sizeof h);
    r.fill(b.head.data() + 40, 4 * entries);
    const int w = h.biWidth > 0 ? h.biWidth : 0;
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;  // a negative height is top-down
    b.pixels.resize(((static_cast<size_t>(w) * h.biBitCount + 31) / 32) * 4 * rows);
    r.fill(b.pixels.data(), b.pixels.size());
    return b;
}

void grey_reduction(Reader& r) {
    Bitmap b = make_bitmap(r, 70);
    const int t = 1 + r.byte() % 3;
    const int w = b.header()->biWidth > 0 ? (b.header()->biWidth - 1 + t) / t : 0;
    const int rows = b.header()->biHeight < 0 ? -b.header()->biHeight : b.header()->biHeight;
    const int h = rows > 0 ? (rows - 1 + t) / t : 0;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    make_gray_image(b.header(), b.pixels.data(), grey.data(), w, h, t);
}

void stretch(Reader& r) {
    STRETCHIMG page{};
    page.height = static_cast<int16_t>(static_cast<int8_t>(r.byte()) % 90);
    page.bytes = static_cast<int16_t>(static_cast<int8_t>(r.byte()) % 40);
    page.dpi = static_cast<int16_t>(r.u16());
    std::vector<uint8_t> pixels(page.height > 0 && page.bytes > 0 ? static_cast<size_t>(page.height) * page.bytes : 0);
    r.fill(pixels.data(), pixels.size());
    page.pixels = pixels.empty() ? nullptr : pixels.data();
    uint8_t* out = nullptr;
    int32_t w, h, d, f;
    if (s_stretchimg(&page, &w, &h, &out, &d, &f, 0) == 0) {
        // Touch every byte of the working image.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(w / 8) * h; ++i) sum = sum + out[i];
        ocr_mem_free(out, OCR_MEM_HERE);
    }
}

void table_run(Reader& r) {
    const int16_t dpi = static_cast<int16_t>(r.u16());
    const int keep = r.byte(), mode = r.byte() % 4, linesOnly = r.byte() & 1;
    HYOUALL result{};
    int rc;
    if (r.byte() & 1) {
        Bitmap b = make_bitmap(r, 60);
        rc = TableMain1(nullptr, nullptr, 0, 0, 0, dpi, &result, keep, b.header(),
                        b.pixels.empty() ? reinterpret_cast<BYTE*>(b.head.data()) : b.pixels.data(), 0, 0, 0, 0,
                        mode, linesOnly);
    } else {
        const int w = static_cast<int8_t>(r.byte()), h = static_cast<int8_t>(r.byte());
        std::vector<uint8_t> a(w > 0 && h > 0 ? static_cast<size_t>((w + 7) / 8) * h : 1);
        r.fill(a.data(), a.size());
        std::vector<uint8_t> b = a;
        rc = TableMain1(a.data(), b.data(), w, h, 0, dpi, &result, keep, nullptr, nullptr, 0, 0, 0, 0, mode,
                        linesOnly);
    }
    if (rc == 0) FreeHYOUALL(result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The binarization library TableMain1 loads stays loaded: unloading an instrumented
    // library inside a run leaves the fuzzer's counters pointing at memory that is reused.
    LoadLibraryA(BINCORE_LIBRARY_NAME);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    switch (r.byte() % 8) {
        case 0: case 1: case 2: grey_reduction(r); break;
        case 3: case 4: case 5: stretch(r); break;
        default: table_run(r); break;
    }
    return 0;
}
