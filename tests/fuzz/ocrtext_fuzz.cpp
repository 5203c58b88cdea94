// Text recognition of caller bitmaps, the Bayes dictionary reader, and the table and figure
// exports over caller pages and regions (cells and figure labelling by the table library
// beside the program). The first byte picks the reader; a bitmap's buffer is as long as its header says (a caller's block is), with
// the input's bytes in front and zeros after.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"
#include "memcorewrapper.h"
#include "fuzz_engine_setup.h"
#include "globaldata.h"
#include "dict_maker.h"
#include "text_pages.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace texttest {
// The generated set's categories: kanji, hiragana, both widths of digits, capitals, symbols.
constexpr uint32_t kAll = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000;
}

namespace {

void bayes(const uint8_t* data, size_t size) {
    if (size < 1) return;
    char name[] = "/tmp/ocrtext_fuzz_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    if (write(fd, data + 1, size - 1) != ssize_t(size - 1)) {
        close(fd);
        unlink(name);
        return;
    }
    close(fd);
    const std::string path = plat::unmap_path(name);
    zuvo_ocr_init_bayes(path.c_str(), int8_t(data[0]) % 24);
    zuvo_ocr_end_bayes();
    unlink(name);
}

void bitmap(uint8_t how, const uint8_t* data, size_t size) {
    if (size < 40 + 16) return;
    BITMAPINFOHEADER h;
    memcpy(&h, data, sizeof h);
    // The region and options come after the header in the input.
    uint16_t region[4];
    memcpy(region, data + 40, sizeof region);
    uint32_t categories;
    memcpy(&categories, data + 48, 4);
    const uint32_t mode = data[52];
    size_t offset = h.biSize < 40 || h.biSize > 124 ? 40 : h.biSize;
    int64_t width = h.biWidth, rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (width <= 0 || width > 4096 || rows > 4096) return;
    const size_t stride = size_t((width + 31) / 32) * 4;
    const size_t need = offset + 8 + stride * size_t(rows);
    std::vector<uint8_t> block(need, 0);
    memcpy(block.data(), data, std::min(size, need));
    memcpy(block.data(), &h, sizeof h);
    ocr_text_info info{};
    if (how % 3 == 0) {
        ocr_text_image_block ib{sizeof ib, block.data(), 300, OCR_POINT(region[0], region[1]),
                                OCR_POINT(region[2], region[3]), nullptr, 0};
        ocr_text_option_block ob{sizeof ob, mode, categories | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr, 0, 0};
        if (zuvo_ocr_text2(&ib, &ob, &info) == 0) {
            std::vector<ocr_result_char> chars(info.char_count + 1u);
            std::vector<ocr_result_box> boxes(info.box_count + 1u);
            ocr_result r{nullptr, 0, chars.data(), info.char_count, nullptr, 0, boxes.data(), info.box_count};
            zuvo_ocr_result(&r);
        }
        return;
    }
    // The pixels as a classic image (top-down rows).
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, stride);
    a.height = int32_t(rows);
    a.bits = block.data() + offset + 8;
    a.start = OCR_POINT(region[0], region[1]);
    a.end = OCR_POINT(region[2], region[3]);
    const ocr_recog_options o{mode, categories | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
    if (how % 3 == 1) {
        ocr_eval_result e{};
        zuvo_ocr_eval_text(a, o, &e);
        zuvo_ocr_eval_text_end(&e);
        zuvo_ocr_line(a, o, &info);
        ocr_result none{};
        zuvo_ocr_result(&none);
    } else {
        std::vector<ocr_candidate> pairs(80);
        ocr_char_result out{int16_t(data[53]), pairs.data(), 0, {}, {}};
        const uint16_t list[] = {0x2c, 0x2d, 0x41};
        zuvo_ocr_char4(a, o, nullptr, &out, list, 3);
    }
}

void write_seed(const char* dir) {
    texttest::page p(96, 48);
    p.text({"AB"}, 4, 4);
    std::vector<uint8_t> seed(56 + p.bits.size());
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = p.width;
    h.biHeight = -p.height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    memcpy(seed.data(), &h, 40);
    const uint16_t region[4] = {0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1)};
    memcpy(&seed[40], region, 8);
    const uint32_t categories = texttest::kAll;
    memcpy(&seed[48], &categories, 4);
    seed[53] = 5;
    memcpy(&seed[56], p.bits.data(), p.bits.size());
    for (uint8_t how : {0, 1, 2}) {
        std::string path = std::string(dir) + "/bitmap" + std::to_string(how);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        fputc(how, f);
        fwrite(seed.data(), 1, seed.size(), f);
        fclose(f);
    }
    // A ruled table of two cells and an elongated figure over the same glyphs.
    texttest::page t(96, 48);
    t.text({"AB"}, 4, 10);
    t.fill(0, 0, 95, 1);
    t.fill(0, 46, 95, 47);
    for (int x : {0, 47, 94}) t.fill(x, 0, x + 1, 47);
    for (uint8_t flag : {0x00, 0x81}) {
        std::string path = std::string(dir) + (flag ? "/figure" : "/table");
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        fputc(0x7a, f);
        const uint8_t head[] = {uint8_t(t.stride - 1), 48, 3, flag, 200, 0, 0, 0, 0, 95, 0, 47, 0, 2};
        fwrite(head, 1, sizeof head, f);
        const ocr_rect cells[] = {{0, 0, 47, 40}, {48, 0, 95, 40}};
        fwrite(cells, 1, sizeof cells, f);
        fwrite(t.bits.data(), 1, t.bits.size(), f);
        fclose(f);
    }
}

}  // namespace

namespace {

// Table and figure input: stride, height, dpi step, flag and a spare byte, the region as
// four u16, a count of boxes to skip (at most 8) and those boxes, then the pixels.
#pragma pack(push, 1)
struct table_header {
    uint8_t stride, height, dpi_step, flag, spare;
    uint16_t sx, sy, ex, ey;
    uint8_t cells;
};
#pragma pack(pop)
void table_figure(const uint8_t* data, size_t size) {
    table_header h{};
    if (size < sizeof h) return;
    memcpy(&h, data, sizeof h);
    data += sizeof h;
    size -= sizeof h;
    // The cell boxes of older inputs are skipped: the table library finds the cells.
    const size_t skipped = std::min<size_t>(h.cells % 9, size / sizeof(ocr_rect)) * sizeof(ocr_rect);
    data += skipped;
    size -= skipped;
    const int stride = h.stride % 48 + 1, height = h.height;
    std::vector<uint8_t> bits(size_t(stride) * height + 1, 0);
    memcpy(bits.data(), data, std::min(size, bits.size()));
    ocr_image_args a{OCR_IMAGE_WORD(150 + 50 * (h.dpi_step % 4), stride), height, bits.data(), OCR_POINT(h.sx, h.sy),
                     OCR_POINT(h.ex, h.ey), nullptr, 0};
    ocr_recog_options o{0, texttest::kAll | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
    ocr_text_info info{};
    if (h.flag & 0x80)
        zuvo_ocr_figure(a, o, &info, h.flag & 1);
    else
        zuvo_ocr_table(a, o, &info);
    ocr_result none{};
    zuvo_ocr_result(&none);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The table library beside the program finds the cells and labels the figure regions.
    fuzzengine::load_table_library_beside();
    // The generated dictionary set, written for the run and removed after it.
    static char folder[] = "/tmp/ocrtext_fuzz_dictionaries_XXXXXX";
    if (mkdtemp(folder)) {
        atexit([] { std::filesystem::remove_all(folder); });
        if (dictmaker::write_set(folder)) {
            texttest::use_dictionary_folder(folder);
            texttest::install_dictionaries();
        }
    }
    if (const char* dir = getenv("FUZZ_SEEDS")) write_seed(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] == 0xbd)
        bayes(data + 1, size - 1);
    else if (data[0] == 0x7a)
        table_figure(data + 1, size - 1);
    else
        bitmap(data[0], data + 1, size - 1);
    return 0;
}
