// The texture steps of figure text over caller pages and regions (both resolutions, on the
// real table library's labelling), the memo-field test over caller component records, the
// white-rectangle search over caller obstacles and the clustering over caller vectors. The
// first byte picks the reader.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clust.h"
#include "extract_cc0.h"
#include "fuzz_engine_setup.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "memo.h"
#include "dict_maker.h"
#include "text_pages.h"
#include "texture_steps.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

#pragma pack(push, 1)
// Packed, so the header takes exactly 11 input bytes and x1 follows dpi with no padding.
// write_seed writes the same struct raw, so a change of layout also changes the seeds and the
// meaning of saved inputs.
struct texture_header {
    uint8_t stride, height, dpi;
    uint16_t x1, y1, x2, y2;
};
#pragma pack(pop)

void texture(const uint8_t* data, size_t size) {
    texture_header h{};
    if (size < sizeof h) return;
    memcpy(&h, data, sizeof h);
    data += sizeof h;
    size -= sizeof h;
    // Adding 1 after the remainder rules out an empty page: a stride byte of 31 gives 32 bytes a
    // row, and 32 wraps to 1. Height stays within 1 to 96.
    const int stride = h.stride % 32 + 1, height = h.height % 96 + 1;
    std::vector<BYTE> bits(size_t(stride) * size_t(height), 0);
    // A short input leaves the remaining pixels zero, and bytes beyond the page are ignored.
    memcpy(bits.data(), data, std::min(size, bits.size()));
    // Each stride byte holds eight pixels, so the remainders keep both corners on the page; a
    // region whose corners are reversed is dropped, not swapped.
    const int x1 = h.x1 % (stride * 8), x2 = h.x2 % (stride * 8), y1 = h.y1 % height, y2 = h.y2 % height;
    if (x2 < x1 || y2 < y1) return;
    texture_memory_reset();
    BYTE* out = nullptr;
    int32_t weight = 0;
    if (h.dpi & 1) {
        texture_detect_figures_high_res(bits.data(), stride * 8, height, x1, y1, x2, y2, &out, 300, &weight);
    } else {
        texture_low_res_args a{bits.data(), stride * 8, height, x1, y1, x2, y2, &out, 200, &weight};
        texture_detect_figures_low_res(&a);
    }
    // The step memory goes first, then the result buffer, which is released separately through
    // ocr_mem_free.
    texture_memory_free_all();
    ocr_mem_free(out, OCR_MEM_HERE);
    ocr_result none{};
    zuvo_ocr_result(&none);
}

void memo(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size / 8, 400);
    // Records start at slot 1, with index and group numbered to match; slot 0 stays zeroed, hence
    // the extra element.
    std::vector<ocr_memo_component> c(n + 1);
    for (size_t k = 0; k < n; ++k) {
        uint16_t b[4];
        memcpy(b, data + 8 * k, 8);
        ocr_memo_component& r = c[k + 1];
        r.index = uint16_t(k + 1);
        r.x1 = uint16_t(b[0] % 4000), r.y1 = uint16_t(b[1] % 4000);
        // Sides extend at most 63 past the start, so the largest coordinate is 3999 + 63 = 4062
        // and fits 16 bits.
        r.x2 = uint16_t(r.x1 + b[2] % 64), r.y2 = uint16_t(r.y1 + b[3] % 64);
        r.group = int32_t(k + 1);
        // Takes the raw word, not the remainder used for the width, so this value can disagree
        // with the box.
        r.stats[0] = uint32_t(b[2]) << 16;
    }
    ocr_memo_line* lines = nullptr;
    int count = 0;
    memo_extract_extract_fields(int(n), c.data(), &lines, &count);
    ocr_mem_free(lines, OCR_MEM_HERE);
}

void white_rects(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size / 8, 24);
    ocr_white_rect page{};
    page.x2 = 3999, page.y2 = 3999;
    std::vector<ocr_white_rect> ob(n);
    for (size_t k = 0; k < n; ++k) {
        uint16_t b[4];
        memcpy(b, data + 8 * k, 8);
        ob[k] = {};
        ob[k].x1 = uint16_t(b[0] % 4000), ob[k].y1 = uint16_t(b[1] % 4000);
        // The far edges are cut at the page's last pixel: a start of 3000 with an extent of 1500
        // ends at 3999.
        ob[k].x2 = uint16_t(std::min(3999, ob[k].x1 + b[2] % 2000)), ob[k].y2 = uint16_t(std::min(3999, ob[k].y1 + b[3] % 2000));
    }
    std::vector<ocr_white_rect> out(4 * n + 100);
    int count = 0;
    extract_cc0_search_white_rects(&page, 0, &page, 0, ob.data(), int(n), nullptr, 0, 75, 500, out.data(),
                                   int(out.size()), &count);
}

void cluster(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const int type = data[0] % 9, dimension = data[1] % 4 + 1, target = data[2] % 8;
    data += 3;
    size -= 3;
    static const int widths[] = {1, 1, 2, 2, 4, 4, 4, 8, 1};
    // Only whole vectors count, at most 96; the seed's type 1, dimension 3 and 12 bytes left give
    // four vectors.
    const int count = int(std::min<size_t>(size / size_t(widths[type] * dimension), 96));
    if (count < 1) return;
    std::vector<uint8_t> v(data, data + size_t(count) * size_t(widths[type] * dimension));
    if (type == kClustFloat || type == kClustDouble) {
        // Finite values only: the distances of NaN vectors mean nothing.
        for (size_t k = 0; k + widths[type] <= v.size(); k += size_t(widths[type])) v[k + size_t(widths[type]) - 1] &= 0x3F;
    }
    ocr_clust_info* t = nullptr;
    // The table is freed only on a zero return, with the same count that built it.
    if (clust2_hierarchical_cluster(count, v.data(), type, dimension, target, &t) == 0) clust_free_table(t, count);
}

void write_seed(const char* dir) {
    texttest::page p(128, 48);
    p.text({"AB"}, 8, 6);
    texture_header h{16, 48, 0, 0, 0, 127, 47};
    // One seed for each resolution, since texture branches on the low bit of dpi.
    for (uint8_t dpi : {0, 1}) {
        h.dpi = dpi;
        std::string path = std::string(dir) + "/texture" + std::to_string(dpi);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        fputc(0, f);
        fwrite(&h, sizeof h, 1, f);
        fwrite(p.bits.data(), 1, p.bits.size(), f);
        fclose(f);
    }
    // Five touching squares, three obstacles, and four colours.
    const std::vector<uint8_t> others[] = {
        {1, 0, 0, 10, 0, 19, 0, 19, 0, 24, 0, 10, 0, 19, 0, 19, 0, 48, 0, 10, 0, 19, 0, 19, 0},
        {2, 0x40, 6, 0x40, 6, 0xc8, 0, 0xc8, 0, 0, 0, 0, 0, 0x10, 0, 0xd0, 7, 0x20, 0xf, 0x20, 0xf, 0x30, 0, 0x30, 0},
        {3, 1, 2, 2, 10, 10, 10, 200, 0, 0, 12, 10, 10, 200, 0, 0}};
    for (size_t k = 0; k < 3; ++k) {
        std::string path = std::string(dir) + "/other" + std::to_string(k);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        fwrite(others[k].data(), 1, others[k].size(), f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The generated dictionary set, written for the run and removed after it.
    static char folder[] = "/tmp/ocrtexture_fuzz_dictionaries_XXXXXX";
    if (mkdtemp(folder)) {
        // Registered before the set is written, so a partly written folder is removed too.
        atexit([] { std::filesystem::remove_all(folder); });
        if (dictmaker::write_set(folder)) {
            texttest::use_dictionary_folder(folder);
            texttest::install_dictionaries();
        }
    }
    // The table library beside the program labels the regions.
    fuzzengine::load_table_library_beside();
    if (const char* dir = getenv("FUZZ_SEEDS")) write_seed(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 4) {
    case 0: texture(data + 1, size - 1); break;
    case 1: memo(data + 1, size - 1); break;
    case 2: white_rects(data + 1, size - 1); break;
    default: cluster(data + 1, size - 1); break;
    }
    return 0;
}
