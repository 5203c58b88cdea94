// The text-block tree over arbitrary component boxes, page pixels and recognition answers:
// character readings and the records of text readings (their rectangles may lie anywhere)
// come from the input, keyed by box. Input: a header (direction mode, flags, box count),
// the boxes (x, y, width, height bytes), then answer bytes.
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "engineparam.h"
#include "segline_tree_extract4.h"
#include "tree_script.h"

namespace {

std::vector<uint8_t> answers;

uint32_t mix(const ocr_rect& r) {
    uint32_t h = 2166136261u;
    for (uint32_t v : {uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom)})
        h = (h ^ v) * 16777619u;
    return h;
}
uint8_t answer(uint32_t k) { return answers.empty() ? 0 : answers[k % answers.size()]; }

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // Two lines of glyphs, then a touching pair read as two characters.
    std::vector<uint8_t> lines = {2, 0, 16};
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 8; ++k) lines.insert(lines.end(), {uint8_t(4 + 14 * k), uint8_t(4 + 20 * l), 10, 12});
    lines.insert(lines.end(), {10, 200, 30, 90});
    write_seed(seeds, "lines", lines);
    write_seed(seeds, "pair", {1, 3, 2, 20, 20, 24, 12, 60, 20, 8, 8, 5, 250, 128, 7});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int mode = data[0], flags = data[1], count = std::min<int>(data[2], 64);
    size_t at = 3;
    constexpr int W = 256, H = 160, stride = W / 8;
    std::vector<uint8_t> page(size_t(stride) * H, 0);
    ocr_object_list comps{}, chars{}, rows{}, blocks{}, areas{};
    for (int i = 0; i < count && at + 4 <= size; ++i, at += 4) {
        const int x = data[at], y = data[at + 1] % H, w = data[at + 2] % 64, h = data[at + 3] % 64;
        const int x2 = std::min(W - 1, x + w), y2 = std::min(H - 1, y + h);
        for (int yy = y; yy <= y2; ++yy)
            for (int xx = x; xx <= x2; ++xx) page[size_t(yy) * stride + size_t(xx / 8)] |= uint8_t(0x80 >> (xx % 8));
        ocr_layout_object* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(x),
                                                           uint16_t(y), uint16_t(x2), uint16_t(y2));
        if (o && segline_list_append(&comps, o)) segline_free_object(o);
    }
    // A hint area when asked.
    if (flags & 4) {
        ocr_layout_object* a = segline_new_object_with_box(TB_KIND_HINT, OCR_STATE_FREE, 0, 60, 20, 140, 90);
        if (a && segline_list_append(&areas, a)) segline_free_object(a);
    }
    answers.assign(data + std::min(at, size), data + size);
    treescript::install();
    treescript::state().character = [](const ocr_rect& r) {
        const uint32_t k = mix(r);
        return ocr_candidate{uint16_t(answer(k) & 1 ? 0x41 : 0x82A0), uint16_t(answer(k + 1) * 8)};
    };
    treescript::state().text = [](const ocr_rect& r) {
        const uint32_t k = mix(r);
        std::vector<treescript::record> out;
        const int n = answer(k) % 4;
        for (int i = 0; i < n; ++i) {
            const int dx = int(int8_t(answer(k + 2 + i))), dw = answer(k + 6 + i) % 48;
            const int x1 = std::max(0, int(r.left) + dx), x2 = x1 + dw;
            out.push_back({{uint16_t(x1), r.top, uint16_t(x2), uint16_t(r.bottom + (answer(k + 9) % 5))},
                           0x41, uint16_t(answer(k + 10 + i) * 8)});
        }
        return out;
    };
    engine_param_store(engine_param_slot("UseHandTypeCheck"), flags & 1 ? "true" : "");
    engine_param_store(engine_param_slot("OutputHandText"), flags & 2 ? "true" : "");
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, stride);
    a.height = H;
    a.end = OCR_POINT(W - 1, H - 1);
    tb_extract_params p = segline_tree_extract4_default_params();
    int rc = segline_tree_extract4_extract_blocks(&comps, &chars, &rows, &blocks, &areas, a, p, page.data(), mode,
                                                  flags & 8, nullptr, 0);
    if (rc) {
        segline_list_clear(&chars);
        segline_list_clear(&rows);
        segline_tree_extract4_free_list(&blocks, OCR_KIND_COMPONENT);
    }
    for (ocr_object_list* l : {&comps, &chars, &rows, &blocks, &areas}) segline_free_object_list(l);
    treescript::restore();
    return 0;
}
