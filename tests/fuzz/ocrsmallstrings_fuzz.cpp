// Small-string merging: a header (direction, character height and width, region start), then
// lines of node boxes, each with the shape drawn under it (a generated glyph, a dot, a dot over
// a glyph or nothing); the character export reads them with the made-up dictionary set and a
// dot-over-glyph shape filed as "i".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "dict_maker.h"
#include "integ_small_strings.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "recogexecute.h"
#include "text_pages.h"

namespace {

using texttest::page;

void release(ocr_line_record* lines, int count) {
    for (int i = 0; lines && i < count; ++i) ocr_mem_free(lines[i].nodes, OCR_MEM_HERE);
    ocr_mem_free(lines, OCR_MEM_HERE);
}

// Shape 0 nothing, 1 a dot, 2 a dot over "A", 3.. the generated glyphs.
void draw(page& p, int shape, int x, int y, int w, int h) {
    if (shape == 0) return;
    if (shape == 1) {
        p.fill(x, y, x + std::min(w, texttest::kDotW) - 1, y + std::min(h, texttest::kDotH) - 1);
    } else if (shape == 2) {
        p.fill(x, y, x + texttest::kDotW - 1, y + texttest::kDotH - 1);
        p.glyph('A', x, y + texttest::kDotH + texttest::kDotGap);
    } else {
        p.glyph(dictmaker::glyph_code((shape - 3) % dictmaker::glyph_count()), x, y);
    }
}

void write_seeds() {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return;
    // A dot over a line of glyphs (the pair reads as "i"), and a glyph over another.
    std::vector<uint8_t> dot = {0, 36, 42, 0, 0, 0, 2,
                                1, 10, 4, 7, 5, 1,
                                4, 10, 14, 27, 35, 3, 42, 14, 27, 35, 4, 74, 14, 27, 35, 5, 106, 14, 27, 35, 6};
    std::vector<uint8_t> pairs = {0, 80, 30, 0, 0, 0, 2,
                                  1, 30, 10, 27, 35, 3, 1, 30, 50, 27, 35, 5};
    std::ofstream(std::string(seeds) + "/dot", std::ios::binary).write(reinterpret_cast<char*>(dot.data()), dot.size());
    std::ofstream(std::string(seeds) + "/pairs", std::ios::binary)
        .write(reinterpret_cast<char*>(pairs.data()), pairs.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    char folder[] = "/tmp/ocr_fuzz_small_strings_XXXXXX";
    if (mkdtemp(folder)) {
        texttest::use_dictionary_folder(folder);
        if (!dictmaker::write_set(folder) || texttest::install_basic_with(folder, {{0x69, texttest::dotted('A')}}))
            fprintf(stderr, "ocrsmallstrings_fuzz: the dictionaries did not load\n");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const int direction = data[0] & 1 ? 2 : 1;
    const uint16_t cs = data[1], cw = data[2];
    page p(320, 320);
    const int left = data[3] & ~7, top = data[4];
    const ocr_image_args image = p.args(data[3], data[4], 319, 319);
    const ocr_recog_options options{uint32_t(data[5] % 3), 0x1ffff, 0, nullptr};
    const int line_count = data[6] % 24 + 1;
    size_t at = 7;
    auto* lines = static_cast<ocr_line_record*>(ocr_mem_calloc(size_t(line_count), sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!lines) return 0;
    for (int i = 0; i < line_count; ++i) {
        ocr_line_record& l = lines[i];
        l.next = i + 1 < line_count ? &lines[i + 1] : nullptr;
        l.direction = int16_t(direction);
        const int n = at < size ? data[at++] % 8 : 0;
        if (!n) continue;
        l.nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(n), sizeof(ocr_char_node), OCR_MEM_HERE));
        if (!l.nodes) break;
        l.count = int16_t(n);
        for (int k = 0; k < n; ++k) {
            uint8_t b[5] = {};
            for (uint8_t& v : b) v = at < size ? data[at++] : 1;
            ocr_char_node& c = l.nodes[k];
            c.next = k + 1 < n ? &l.nodes[k + 1] : nullptr;
            c.x = b[0];
            c.y = b[1];
            c.width = int16_t(b[2] % 40 + 1);
            c.height = int16_t(b[3] % 40 + 1);
            draw(p, b[4] % 24, c.x + left, c.y + top, c.width, c.height);
            const int x1 = k ? std::min<int>(l.x1, c.x) : c.x, y1 = k ? std::min<int>(l.y1, c.y) : c.y;
            const int x2 = k ? std::max(l.x2, int16_t(c.x + c.width - 1)) : c.x + c.width - 1;
            const int y2 = k ? std::max(l.y2, int16_t(c.y + c.height - 1)) : c.y + c.height - 1;
            l.x1 = int16_t(x1);
            l.y1 = int16_t(y1);
            l.x2 = int16_t(x2);
            l.y2 = int16_t(y2);
        }
    }
    int32_t count = line_count;
    int before = 0;
    for (int i = 0; i < count; ++i) before += lines[i].nodes ? lines[i].count : 0;
    const int r = integ_small_strings_merge(&lines, &count, cs, cw, direction, &image, &options);
    // The chain and the counts hold; merging only unites nodes.
    int after = 0, chained = 0;
    for (ocr_line_record* l = lines; l; l = l->next) ++chained;
    for (int i = 0; i < count; ++i) after += lines[i].nodes ? lines[i].count : 0;
    if (chained != count || after > before || (r == 0 && count < 1)) abort();
    release(lines, count);

    // The orientation score over the same bytes as character records.
    ocr_result result{};
    std::vector<ocr_result_char> chars(size / sizeof(ocr_result_char));
    if (!chars.empty()) memcpy(chars.data(), data, chars.size() * sizeof(ocr_result_char));
    result.chars = chars.data();
    result.char_count = uint32_t(chars.size());
    if (recogexecute_sum_char_scores(&result) < 0) abort();
    return 0;
}
