// Small-string merging: a header (direction, character height and width, region start, reading
// failure), then lines of node boxes; every reading answers from a table at the input's end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "integ_small_strings.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "recogexecute.h"
#include "recognition_calls.h"

namespace {

const uint8_t* answers = nullptr;
size_t answer_count = 0;
size_t reads = 0;
size_t fail_at = 0;

ocr_status character(const ocr_image_args image, const ocr_recog_options, const ocr_rect* box, ocr_char_result* out) {
    if (box || out->count != 10 || !out->candidates) abort();
    ++reads;
    if (fail_at && reads == fail_at) return 0x20006;
    const uint32_t key = image.start * 31u + image.end;
    static const uint16_t codes[] = {0x69, 0x6A, 0x8289, 0x41, 0x9569, 0x42};
    uint16_t code = 0x41, distance = uint16_t(key % 20011);
    if (answer_count) {
        const uint8_t* a = answers + 3 * (key % answer_count);
        code = codes[a[0] % 6];
        distance = uint16_t(a[1] | a[2] << 8);
    }
    out->candidates[0] = {code, distance};
    out->count = (key & 7) ? 1 : 0;
    return 0;
}

void release(ocr_line_record* lines, int count) {
    for (int i = 0; lines && i < count; ++i) ocr_mem_free(lines[i].nodes, OCR_MEM_HERE);
    ocr_mem_free(lines, OCR_MEM_HERE);
}

void write_seeds() {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return;
    // A dot over a line of stems, and two stacked pairs.
    std::vector<uint8_t> dot = {1, 24, 12, 13, 5, 0, 2,
                                1, 10, 2, 3, 3,
                                6, 10, 8, 3, 15, 20, 8, 9, 15, 32, 8, 9, 15, 44, 8, 9, 15, 56, 8, 9, 15, 68, 8, 9, 15,
                                0x69, 0x84, 0x03};
    std::vector<uint8_t> pairs = {2, 30, 20, 0, 0, 3, 4,
                                  1, 0, 30, 10, 10, 1, 14, 30, 16, 10, 1, 0, 100, 10, 10, 1, 14, 100, 16, 10,
                                  0x41, 0x58, 0x02, 0x41, 0xBC, 0x02};
    std::ofstream(std::string(seeds) + "/dot", std::ios::binary).write(reinterpret_cast<char*>(dot.data()), dot.size());
    std::ofstream(std::string(seeds) + "/pairs", std::ios::binary)
        .write(reinterpret_cast<char*>(pairs.data()), pairs.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    static ocr_recognition_calls calls{};
    calls.character_1 = character;
    recognition_set_calls(&calls);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const int direction = data[0] & 1 ? 2 : 1;
    const uint16_t cs = data[1], cw = data[2];
    const ocr_image_args image{OCR_IMAGE_WORD(400, 64), 512, nullptr, OCR_POINT(data[3], data[4]),
                               OCR_POINT(511, 511), nullptr, 0};
    const ocr_recog_options options{2, 0, 0, nullptr};
    fail_at = data[5] & 0x80 ? data[5] & 0x7F : 0;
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
            uint8_t b[4] = {};
            for (uint8_t& v : b) v = at < size ? data[at++] : 1;
            ocr_char_node& c = l.nodes[k];
            c.next = k + 1 < n ? &l.nodes[k + 1] : nullptr;
            c.x = b[0];
            c.y = b[1];
            c.width = int16_t(b[2] % 40 + 1);
            c.height = int16_t(b[3] % 40 + 1);
            const int x1 = k ? std::min<int>(l.x1, c.x) : c.x, y1 = k ? std::min<int>(l.y1, c.y) : c.y;
            const int x2 = k ? std::max(l.x2, int16_t(c.x + c.width - 1)) : c.x + c.width - 1;
            const int y2 = k ? std::max(l.y2, int16_t(c.y + c.height - 1)) : c.y + c.height - 1;
            l.x1 = int16_t(x1);
            l.y1 = int16_t(y1);
            l.x2 = int16_t(x2);
            l.y2 = int16_t(y2);
        }
    }
    answers = data + at;
    answer_count = at < size ? (size - at) / 3 : 0;
    reads = 0;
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
