// The orientation decision over arbitrary small pages and resolutions (each sample read by the
// engine's own text recognition, on the made-up dictionary set), and the grey
// recogniser's crop of a caller's packed bitmap over arbitrary sizes, depths and rectangles.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "fuzz_engine_setup.h"
#include "docdirection.h"
#include "globaldata.h"
#include "ocr_dictionaries.h"
#include "ocr_gray_text.h"
#include "segment_doubles.h"

namespace {

// A take near the end of the input copies only the bytes that are left and keeps the rest of the
// value zero, so callers never check the length.
struct Input {
    const uint8_t* p;
    size_t n;
    template <class T>
    T take() {
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};


// Stands in for the engine's one-character recogniser through ocr_gray. Summing all w * h bytes
// reads the whole crop, so a crop buffer shorter than its stated size shows up under a memory
// checker.
int classify(const BYTE* gray, int32_t w, int32_t h, int32_t, int32_t, int32_t, int32_t, const BYTE*, int32_t,
             int32_t, int32_t, int32_t, int32_t, int32_t, const void*, ocr_gray_range_record* rec) {
    int sum = 0;
    for (int32_t i = 0; i < w * h; ++i) sum += gray[i];  // every grey byte is readable
    rec->count = 40;                                       // more than the record holds
    // The scores are huge but finite for small crops: 4096 bytes of 255 sum to 1044480, giving
    // about 1.04e36 against a float limit near 3.4e38.
    rec->scores[0] = static_cast<float>(sum) * 1e30f;
    return sum & 1;
}

void orientation(Input& in) {
    // Widths are multiples of 32, from 32 to 256, so a row of width / 8 bytes has no padding bits.
    // A byte of 9 gives 64 pixels and 8 bytes per row.
    const int width = 32 * (1 + in.take<uint8_t>() % 8), height = 8 + in.take<uint8_t>() % 120;
    const int bpr = width / 8;
    std::vector<BYTE> bits(size_t(bpr) * height);
    for (BYTE& b : bits) b = in.n ? in.take<uint8_t>() : 0;
    ocr_image_args a{OCR_IMAGE_WORD(in.take<uint16_t>() % 1200, bpr), height, bits.data(), OCR_POINT(0, 0),
                     OCR_POINT(width - 1, height - 1), nullptr, 0};
    int32_t code = 0;
    zuvo_ocr_doc_direction(a, &code);
}

void gray_crop(Input& in) {
    const int w = 1 + in.take<uint8_t>() % 64, h = 1 + in.take<uint8_t>() % 64;
    const int depths[] = {1, 4, 8, 24, 32};
    const int bits = depths[in.take<uint8_t>() % 5];
    // Rows are rounded up to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes. Only
    // depths up to 8 have a palette, of 2, 16 or 256 entries.
    const int stride = (w * bits + 31) / 32 * 4, palette = bits <= 8 ? 1 << bits : 0;
    // Words rather than bytes keep the header aligned for the cast below. Header, palette and rows
    // are all multiples of 4, so the block has no slack at its end.
    std::vector<uint32_t> block((sizeof(BITMAPINFOHEADER) + 4 * palette + size_t(stride) * h + 3) / 4);
    auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    hd->biSize = sizeof *hd;
    hd->biWidth = w;
    hd->biHeight = in.take<uint8_t>() & 1 ? -h : h;
    hd->biPlanes = 1;
    hd->biBitCount = static_cast<WORD>(bits);
    BYTE* rest = reinterpret_cast<BYTE*>(block.data()) + sizeof *hd;
    for (size_t i = 0; i < 4 * size_t(palette) + size_t(stride) * h && in.n; ++i) rest[i] = in.take<uint8_t>();
    ocr_bitmap_image gray{};
    gray.bitmap = reinterpret_cast<const BYTE*>(block.data());
    int32_t rect[4];
    // Signed 16-bit edges let the rectangle be reversed, empty or outside the bitmap.
    for (int32_t& r : rect) r = in.take<int16_t>();
    std::vector<BYTE> binary(64);
    const int32_t brect[4] = {0, 0, 8, 8};
    ocr_candidate cands[10] = {};
    for (ocr_candidate& c : cands) c = {in.take<uint16_t>(), in.take<uint16_t>()};
    int32_t status = 0;
    ocr_gray_text_recognize_char(binary.data(), 64, 8, brect, &gray, 1, rect, cands, in.take<uint8_t>() % 12, &status,
                                 nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        segdouble::bind_table_library();
        ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
        fuzzengine::load_generated_dictionaries("docdirection_fuzz");
        ocr_gray.recogonechar_graybin1 = classify;
        return true;
    }();
    (void)ready;
    Input in{data, size};
    if (in.take<uint8_t>() & 1)
        orientation(in);
    else
        gray_crop(in);
    return 0;
}
