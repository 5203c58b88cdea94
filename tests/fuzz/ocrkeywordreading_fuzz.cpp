// Arbitrary 1-bit pages, regions, options and code lists through the keyword character
// reading and the data-area re-reading over the engine's own recognition (the generated
// dictionary set): everything they make is released (a leak or an overrun shows under the
// sanitizers).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "keyword_targets.h"
#include "keywordocr.h"
#include "memcorewrapper.h"
#include "text_pages.h"
#include "verifydataarea.src/vda_area.h"
#include "verifydataarea.src/vda_recognise.h"

namespace {

constexpr uint32_t kAll = 0x1 | 0x20 | 0x2 | 0x80 | 0x4 | 0x100 | 0x40 | 0x1000 | OCR_OPTION_BASIC_DICTIONARY;
constexpr size_t kHeader = 21;

using exttest::release_target;

// Header: width, height, region corners, categories, reading mode, near labels, factor,
// magnification, code count; then the codes, then the page's bits.
void write_seed(const char* dir) {
    texttest::page p(160, 64);
    p.text({"AB12"}, 4, 4);
    std::vector<uint8_t> seed(kHeader, 0);
    auto put16 = [&](size_t at, uint16_t v) { seed[at] = uint8_t(v), seed[at + 1] = uint8_t(v >> 8); };
    put16(0, uint16_t(p.width));
    put16(2, uint16_t(p.height));
    put16(4, 0), put16(6, 0), put16(8, uint16_t(p.width - 1)), put16(10, uint16_t(p.height - 1));
    memcpy(&seed[12], &kAll, 4);
    seed[18] = 1, seed[19] = 1;  // factor and magnification 1, no codes
    for (int near_labels : {0, 1}) {
        seed[17] = uint8_t(near_labels);
        std::vector<uint8_t> s = seed;
        s.insert(s.end(), p.bits.begin(), p.bits.end());
        const std::string path = std::string(dir) + "/page" + std::to_string(near_labels);
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(s.data(), 1, s.size(), f);
            fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The generated dictionary set, written for the run and removed after it.
    static char folder[] = "/tmp/ocrkeywordreading_fuzz_dictionaries_XXXXXX";
    if (mkdtemp(folder)) {
        atexit([] { std::filesystem::remove_all(folder); });
        texttest::use_dictionary_folder(folder);
        if (texttest::install_dictionaries()) fprintf(stderr, "ocrkeywordreading_fuzz: the dictionaries did not load\n");
    }
    if (const char* dir = getenv("FUZZ_SEEDS")) write_seed(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    const int width = 1 + in.uword() % 640, height = 1 + in.uword() % 320;
    const uint16_t sx = in.uword(), sy = in.uword(), ex = in.uword(), ey = in.uword();
    uint32_t options[10] = {40, 0, 0, 0, 0, 0, 0, 0, 15, 0};
    for (int i = 0; i < 4; ++i) options[1] |= uint32_t(in.byte()) << (8 * i);
    options[2] = uint32_t(in.byte()) << 8;  // the reading mode
    const int near_labels = in.byte() & 1;
    const int32_t factor = in.byte() % 4;
    const ocr_text_image_param param{int32_t(in.byte() % 4), 0, 1.0, -0.1};
    const int code_count = in.byte() % 5;
    std::vector<uint16_t> codes;
    for (int i = 0; i < code_count; ++i) codes.push_back(in.uword());
    texttest::page page(width, height);
    for (size_t i = 0; i < page.bits.size() && in.n; ++i) page.bits[i] = in.byte();
    // The reading gets the text-pattern image its caller made: a region of ordered corners
    // inside the page.
    auto clip = [](uint16_t v, int limit) { return uint16_t(v < limit ? v : limit - 1); };
    const uint16_t x1 = clip(sx, width), y1 = clip(sy, height), x2 = clip(ex, width), y2 = clip(ey, height);
    const uint16_t left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    const uint16_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    ocr_image_args image = page.args(left, top, right, bottom);

    ocr_document_structure target{};
    const uint16_t* list = codes.empty() ? nullptr : codes.data();
    if (ocrcharacter(&image, options, &param, &target, factor, list, int32_t(codes.size()), near_labels) == 0) {
        // Each record read again alone, as the data-area matching does.
        for (uint32_t i = 0; i < target.char_count && i < 4; ++i) {
            ocr_doc_char again{};
            const ocr_rect& r = target.chars[i]->rect;
            const uint16_t l = clip(r.left, width), t = clip(r.top, height);
            const ocr_rect box{l, t, clip(r.right < l ? l : r.right, width), clip(r.bottom < t ? t : r.bottom, height)};
            vda_ocr_char3(&image, &box, options, &again, list, int32_t(codes.size()));
        }
    }
    release_target(target);
    const ocr_rect region{left, top, right, bottom};
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    if (vda_ocr_text3(&image, &region, options, &chars, &count, list, int32_t(codes.size())) == 0)
        vda_freechars(chars, count);
    ocr_result none{};
    zuvo_ocr_result(&none);  // drops what is pending
    return 0;
}
