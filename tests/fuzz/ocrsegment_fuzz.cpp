// The segmentation exports over arbitrary caller pages and records: the image words, region,
// hint rectangles and pixels of zuvo_ocr_segment and zuvo_ocr_textblock, and the character
// records and flags of zuvo_ocr_textblock_emf, and the same pages through the table-and-figure
// exports (zuvo_ocr_tablefigure, zuvo_ocr_segment3 with the level limit and text flag of the
// header, the table bridge answering a frame and sub-regions for one box) and the
// second-generation forms (zuvo_ocr_segment4, _emf), on the engine's own
// steps (the table bridge and any step still missing are the test doubles). Input: a header,
// then the hint rectangles, then pixels or character records.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "O9ipocrcore.h"
#include "O9ipocrcore_table.h"
#include "memcorewrapper.h"
#include "segment_areas.h"
#include "segment_doubles.h"

namespace {

#pragma pack(push, 1)
struct header {
    uint8_t export_and_mode;  // low nibble mode, bits 4-5 the export (3: tables, bit 0 the level loop)
    uint8_t stride;           // bytes per line (signed words are built from it)
    uint8_t height;
    uint8_t dpi_step;         // resolution 100 + 50 x (step % 8)
    uint16_t sx, sy, ex, ey;
    int8_t rect_count;
    uint8_t char_count;
    uint8_t emf_mode;
};
#pragma pack(pop)

void write_seed(const char* folder, const char* name, const header& h, const std::vector<uint8_t>& body) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    segdouble::bind_table_library();
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    std::vector<uint8_t> page(40 * 120, 0);
    for (int y = 10; y < 110; y += 12)
        for (int x = 2; x < 38; x += 3) page[size_t(y) * 40 + x] = page[size_t(y + 1) * 40 + x] = 0x7E;
    write_seed(seeds, "segment", header{0x04, 40, 120, 4, 3, 2, 310, 118, 0, 0, 4}, page);
    write_seed(seeds, "simple", header{0x00, 40, 120, 4, 0, 0, 319, 119, 0, 0, 4}, page);
    std::vector<uint8_t> chars;
    for (int i = 0; i < 4; ++i) {
        ocr_result_char c{};
        c.candidates[0] = {uint16_t('A' + i), 10};
        c.box = {uint16_t(10 + 30 * i), 10, uint16_t(35 + 30 * i), 40};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&c);
        chars.insert(chars.end(), p, p + sizeof c);
    }
    write_seed(seeds, "emf", header{0x20, 40, 120, 4, 0, 0, 319, 119, 0, 4, 4}, chars);
    std::vector<uint8_t> ruled(40 * 120, 0);
    for (int x = 2; x < 38; ++x) ruled[size_t(8) * 40 + x] = ruled[size_t(100) * 40 + x] = 0xFF;
    for (int y = 8; y <= 100; ++y) ruled[size_t(y) * 40 + 2] |= 0x80, ruled[size_t(y) * 40 + 37] |= 0x01;
    write_seed(seeds, "tablefigure", header{0x30, 40, 120, 4, 0, 0, 319, 119, 0, 1, 0}, ruled);
    write_seed(seeds, "segment3", header{0x31, 40, 120, 4, 0, 0, 319, 119, 0, 1, 0xFF}, ruled);
    write_seed(seeds, "segment4", header{0x30, 40, 120, 4, 0, 0, 319, 119, 0, 3, 0}, page);
    write_seed(seeds, "segment4emf", header{0x30, 40, 120, 4, 0, 0, 319, 119, 0, 7, 1}, page);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    header h{};
    if (size < sizeof h) return 0;
    memcpy(&h, data, sizeof h);
    data += sizeof h;
    size -= sizeof h;
    const int rects = std::max(0, std::min<int>(h.rect_count, 4));
    std::vector<ocr_rect> hints(size_t(rects) + 1);
    size_t take = std::min(size, sizeof(ocr_rect) * size_t(rects));
    memcpy(hints.data(), data, take);
    data += take;
    size -= take;
    const int stride = h.stride % 64, height = h.height;
    std::vector<uint8_t> bits(size_t(std::max(1, stride * height)), 0);
    const int exportKind = (h.export_and_mode >> 4) & 3;
    ocr_image_args a{OCR_IMAGE_WORD(100 + 50 * (h.dpi_step % 8), stride), height, bits.data(), OCR_POINT(h.sx, h.sy),
                     OCR_POINT(h.ex, h.ey), rects ? hints.data() : nullptr,
                     // Never more than the rectangles given; negative counts reach the checks.
                     h.rect_count < 0 ? h.rect_count : rects};
    if (exportKind == 3) {
        memcpy(bits.data(), data, std::min(size, bits.size()));
        // The table library finds the ruled box of the seed.
        ocr_segment_result out{};
        if (h.char_count & 2) {
            // The second-generation forms (no table library here: big areas end the call).
            if (h.char_count & 4)
                zuvo_ocr_segment4_emf(a, nullptr, 0, h.export_and_mode & 0x0F, int8_t(h.emf_mode), h.char_count & 1,
                                      &out);
            else
                zuvo_ocr_segment4(a, h.export_and_mode & 0x0F, int8_t(h.emf_mode), h.char_count & 1, &out);
            zuvo_ocr_free_segment4_emf_result(&out);
        } else if (h.export_and_mode & 1)
            zuvo_ocr_segment3(a, BYTE(h.export_and_mode & 0x0F & ~1), int8_t(h.emf_mode), h.char_count & 1, nullptr,
                              h.dpi_step, &out);
        else
            zuvo_ocr_tablefigure(a, &out);
        if (!(h.char_count & 2)) zuvo_ocr_free_segment_result(&out);
        ocr_result none{};
        zuvo_ocr_result(&none);
        return 0;
    }
    if (exportKind < 2) {
        memcpy(bits.data(), data, std::min(size, bits.size()));
        ocr_text_info info{};
        ocr_status st = exportKind == 0 ? zuvo_ocr_segment(a, h.export_and_mode & 0x0F, &info)
                                        : zuvo_ocr_textblock(a, h.export_and_mode & 0x0F, &info);
        if (st == 0) {
            std::vector<ocr_result_area> areas(info.area_count);
            ocr_result r{areas.data(), uint32_t(areas.size()), nullptr, 0, nullptr, 0, nullptr, 0};
            zuvo_ocr_result(&r);
        }
        ocr_result none{};
        zuvo_ocr_result(&none);  // drops what is still pending
        return 0;
    }
    const size_t n = std::min<size_t>(h.char_count, size / sizeof(ocr_result_char));
    std::vector<ocr_result_char> chars(n + 1);
    memcpy(chars.data(), data, n * sizeof(ocr_result_char));
    std::vector<uint32_t> flags(n + 1, 0);
    ocr_segment_result out{};
    if (zuvo_ocr_textblock_emf(a, chars.data(), uint16_t(n), h.emf_mode, flags.data(), &out) == 0)
        segment4_free_areas(out.areas, out.area_count);
    return 0;
}
