// The text-block tree over arbitrary component boxes and page pixels, read by the engine's own
// character and text recognition with the made-up dictionary set. Input: a header (direction
// mode, flags, box count), then the boxes (x, y, width, height and shape bytes: a generated
// glyph stretched over the box, or the box filled).
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "engineparam.h"
#include "fuzz_engine_setup.h"
#include "segline_tree_extract4.h"

namespace {

// Draws the shape into the box of a 1-bit page: glyph (shape % 32) of the generated set
// stretched over it when there is one, else the box filled.
void draw(std::vector<uint8_t>& page, int stride, int shape, int x1, int y1, int x2, int y2) {
    const int w = x2 - x1 + 1, h = y2 - y1 + 1, index = shape % 32;
    auto set = [&](int x, int y) { page[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8)); };
    if (index >= dictmaker::glyph_count()) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y);
        return;
    }
    const dictmaker::glyph g = dictmaker::draw_glyph(index);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = x * g.width / w, gy = y * g.height / h;
            if ((g.bits[size_t(gy) * g.bytes_per_line + gx / 8] >> (7 - gx % 8)) & 1) set(x1 + x, y1 + y);
        }
}

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzengine::load_generated_dictionaries("ocrtree_fuzz");
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // Two lines of glyphs, then a touching pair, and a dot over a stem.
    std::vector<uint8_t> lines = {2, 0, 16};
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 8; ++k)
            lines.insert(lines.end(), {uint8_t(4 + 28 * k), uint8_t(4 + 40 * l), 19, 23, uint8_t(k % 4)});
    write_seed(seeds, "lines", lines);
    write_seed(seeds, "pair", {1, 3, 2, 20, 20, 19, 23, 0, 40, 20, 19, 23, 1});
    write_seed(seeds, "dot", {2, 0, 2, 40, 42, 5, 4, 31, 40, 50, 5, 20, 31});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int mode = data[0], flags = data[1], count = std::min<int>(data[2], 64);
    size_t at = 3;
    constexpr int W = 256, H = 160, stride = W / 8;
    std::vector<uint8_t> page(size_t(stride) * H, 0);
    ocr_object_list comps{}, chars{}, rows{}, blocks{}, areas{};
    for (int i = 0; i < count && at + 5 <= size; ++i, at += 5) {
        const int x = data[at], y = data[at + 1] % H, w = data[at + 2] % 64, h = data[at + 3] % 64;
        const int x2 = std::min(W - 1, x + w), y2 = std::min(H - 1, y + h);
        draw(page, stride, data[at + 4], x, y, x2, y2);
        ocr_layout_object* o = segline_new_object_with_box(OCR_KIND_COMPONENT, OCR_STATE_FREE, 0, uint16_t(x),
                                                           uint16_t(y), uint16_t(x2), uint16_t(y2));
        if (o && segline_list_append(&comps, o)) segline_free_object(o);
    }
    // A hint area when asked.
    if (flags & 4) {
        ocr_layout_object* a = segline_new_object_with_box(TB_KIND_HINT, OCR_STATE_FREE, 0, 60, 20, 140, 90);
        if (a && segline_list_append(&areas, a)) segline_free_object(a);
    }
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
    return 0;
}
