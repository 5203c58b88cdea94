// Text recognition of caller bitmaps and the Bayes dictionary reader. The first byte picks
// the reader; a bitmap's buffer is as long as its header says (a caller's block is), with
// the input's bytes in front and zeros after.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "globaldata.h"
#include "text_doubles.h"
#include "win32/paths.h"

namespace texttest {
constexpr uint32_t kAll = 0x100 | 0x80 | 0x1000 | 0x1;  // capitals, digits, symbols, kanji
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
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    texttest::line_reading_double::reset();
    ocr_set_line_reading(texttest::line_reading_double::services());
    texttest::install_tiny_dictionaries();
    if (const char* dir = getenv("FUZZ_SEEDS")) write_seed(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] == 0xbd)
        bayes(data + 1, size - 1);
    else
        bitmap(data[0], data + 1, size - 1);
    return 0;
}
