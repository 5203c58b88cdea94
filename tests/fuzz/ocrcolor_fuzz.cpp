// A caller's packed bitmap: the input is the block (header, colour table, rows). When the
// header check accepts it and the block holds what the header promises, the helpers read,
// copy, invert, flip and extract it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bitmapinfoutil.h"
#include "dibutil.h"
#include "imghelper.h"

namespace {

void write_seed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

size_t rows_of(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? size_t(-int64_t(h->biHeight)) : size_t(h->biHeight); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    for (WORD bits : {1, 4, 8, 24}) {
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = 11;
        h.biHeight = bits == 8 ? -5 : 5;
        h.biPlanes = 1;
        h.biBitCount = bits;
        h.biClrUsed = bits == 1 ? 2 : 0;
        std::vector<uint8_t> seed(sizeof h);
        memcpy(seed.data(), &h, sizeof h);
        const size_t palette = bits <= 8 ? size_t(1) << bits : 0;
        const size_t stride = dibutil_row_stride(&h);
        for (size_t i = 0; i < 4 * palette + stride * 5; ++i) seed.push_back(uint8_t(i * 41 + 3));
        write_seed(dir, "dib" + std::to_string(bits), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER)) return 0;
    // Kept 4-byte aligned as the engine's blocks are.
    std::vector<uint32_t> words((size + 3) / 4, 0);
    memcpy(words.data(), data, size);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
    if (!dibutil_is_valid_dib(h)) return 0;
    // The caller's block must hold what its header promises, by either reading of the table.
    const LONG engine_table = bitmapinfoutil_palette_count(h);
    const size_t table = std::max<size_t>(dibutil_get_color_count(h), size_t(std::max<LONG>(0, engine_table)));
    const size_t header = std::max<size_t>(40, h->biSize);
    if (header > size || 4 * table > size - header || dibutil_image_size(h) > size - header - 4 * table) return 0;
    volatile size_t sum = 0;
    const BYTE* bits = dibutil_get_bits(h);
    for (size_t i = 0; i < dibutil_image_size(h); ++i) sum = sum + bits[i];
    if (BITMAPINFOHEADER* copy = dibutil_duplicate(h)) {
        dibutil_invert_mono(copy);
        dibutil_flip_rows(copy);
        dibutil_free_dib(copy);
    }
    const WORD depth = h->biBitCount;
    const size_t pixels = size_t(h->biWidth) * rows_of(h);
    // The grey extraction reads through the engine's bitmap reader, which refuses tables no
    // 32-bit count holds by itself; other blocks must hold its table too.
    if ((depth == 1 || depth == 4 || depth == 8 || depth == 24) && pixels <= (1u << 20) &&
        bitmapinfoutil_stride(h) > 0 && size_t(bitmapinfoutil_stride(h)) == dibutil_row_stride(h)) {
        std::vector<BYTE> out(pixels);
        imghelper_extract_gray_region(out.data(), h, int(data[0] & 3), nullptr);
        RECT part{-2, 1, h->biWidth + 3, LONG(rows_of(h)) + 1};
        std::vector<BYTE> over(size_t(part.right - part.left) * size_t(part.bottom - part.top));
        imghelper_extract_gray_region(over.data(), h, 0, &part);
    }
    dibutil_invert_mono(h);
    dibutil_flip_rows(h);
    return 0;
}
