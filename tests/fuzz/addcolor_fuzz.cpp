// Colour addition over a caller's structure: a small 24-bit page of the input's pixels at
// the input's resolution, and blocks, areas, ruled lines and text lines with arbitrary
// rectangles (outside the page, reversed, negative line corners), measured on the page
// binarised by the delivered binarization engine beside the program.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// The binarization engine beside the program, bound once as the engine core binds it; the
// entries stay empty (the step's own "no engine" road) when it is missing.
ocr_bincore_entries engine_beside() {
    ocr_bincore_entries e{};
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return e;
    self[n] = 0;
    std::string folder(self);
    folder.resize(folder.rfind('/'));
    HMODULE m = LoadLibraryA(plat::unmap_path(folder + "/libO9ipbincore.so").c_str());
    if (!m) {
        fprintf(stderr, "addcolor_fuzz: no binarization engine beside the program\n");
        return e;
    }
    e.noize_remove_fast =
        plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_fast"));
    e.free_bin_img = plat::proc_cast<FreeBinImgFn>(GetProcAddress(m, "FreeBinImg"));
    return e;
}

template <class T>
T* zeroed(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

ocr_rect rect_of(fuzz_bytes& in) { return {in.uword(), in.uword(), in.uword(), in.uword()}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // 48 x 32 at 200 and at 300 dpi: a page area, a text block, a figure, a line and a rule.
    for (int dpi : {200, 300}) {
        std::vector<uint8_t> s = {48, 32, uint8_t(dpi & 0xFF), uint8_t(dpi >> 8), 2, 3, 1, 1};
        for (int v : {0, 0, 47, 31, 2, 2, 20, 12, 24, 4, 40, 20, 2, 20, 30, 26, 0, 28, 47, 28})
            s.push_back(uint8_t(v)), s.push_back(0);
        s.push_back(0), s.push_back(4);
        s.resize(s.size() + 48 * 32 * 3, 0x40);
        std::ofstream(std::string(seeds) + "/addcolor_" + std::to_string(dpi) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    const int width = 1 + in.byte() % 96, height = 1 + in.byte() % 96;
    const int dpi = in.word();
    const int areas = in.byte() % 4, blocks = in.byte() % 5, lines = in.byte() % 3, rules = in.byte() % 3;

    // The structure: the page area first, then further areas listed only in the flat array.
    ocr_document_structure* s = zeroed<ocr_document_structure>();
    s->areas = zeroed<ocr_doc_area*>(size_t(areas) + 1);
    for (int i = 0; i <= areas; ++i) {
        ocr_doc_area* a = zeroed<ocr_doc_area>();
        a->rect = rect_of(in);
        s->areas[s->area_count++] = a;
    }
    s->root = s->areas[0];
    ocr_doc_area* root = s->root;
    root->blocks = zeroed<ocr_doc_block*>(size_t(blocks) + 1);
    s->blocks = zeroed<ocr_doc_block*>(size_t(blocks) + 1);
    for (int i = 0; i < blocks; ++i) {
        ocr_doc_block* b = zeroed<ocr_doc_block>();
        b->area = root;
        b->rect = rect_of(in);
        b->kind = in.byte() % 7;
        root->blocks[root->block_count++] = b;
        s->blocks[s->block_count++] = b;
    }
    // The lines and rules belong to a block of their own.
    ocr_doc_block* holder = zeroed<ocr_doc_block>();
    holder->area = root;
    holder->kind = 1;
    holder->lines = zeroed<ocr_doc_line*>(size_t(lines) + 1);
    holder->rules = zeroed<ocr_doc_rule*>(size_t(rules) + 1);
    s->lines = zeroed<ocr_doc_line*>(size_t(lines) + 1);
    s->rules = zeroed<ocr_doc_rule*>(size_t(rules) + 1);
    for (int i = 0; i < lines; ++i) {
        ocr_doc_line* l = zeroed<ocr_doc_line>();
        l->block = holder;
        l->x1 = in.word(), l->y1 = in.word(), l->x2 = in.word(), l->y2 = in.word();
        holder->lines[holder->line_count++] = l;
        s->lines[s->line_count++] = l;
    }
    for (int i = 0; i < rules; ++i) {
        ocr_doc_rule* r = zeroed<ocr_doc_rule>();
        r->block = holder;
        r->x1 = in.uword(), r->y1 = in.uword(), r->x2 = in.uword(), r->y2 = in.uword();
        holder->rules[holder->rule_count++] = r;
        s->rules[s->rule_count++] = r;
    }
    root->blocks[root->block_count++] = holder;

    ocr_document_params p{};
    p.size = 40;
    p.categories = 0x10001u;
    p.max_colors = 8;
    const ocr_palette_color reserved[2] = {{1, 2, 3, 0, 0, 0, 0, 0}, {4, 5, 6, 0, 0, 0, 0, 0}};
    p.reserved_count = in.byte() % 3;
    p.reserved_colors = reserved;
    p.steps = 7;

    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    std::vector<uint32_t> words((40 + stride * size_t(height) + 3) / 4, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = (data[0] & 1) ? -height : height;
    h->biPlanes = 1;
    h->biBitCount = 24;
    BYTE* rows = reinterpret_cast<BYTE*>(h + 1);
    for (size_t i = 0; i < stride * size_t(height); ++i) rows[i] = in.byte();
    ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(h), dpi, 0, 0, uint16_t(width - 1),
                           uint16_t(height - 1), nullptr, 0};
    ocr_document_input input{&image, {0}, 0};

    static const ocr_bincore_entries engine = engine_beside();
    ocr_globals.bincore_entries = engine;
    recognizedocument_add_color(&input, &p, 0, &s);
    ocr_globals.bincore_entries = {};
    recognizedocument_free_layout_structure(s, nullptr);
    return 0;
}
