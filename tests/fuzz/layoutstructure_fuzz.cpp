// The layout-structure recognition and the colour segmentation with recognition over
// arbitrary page records, option records, regions, hint rectangles and pixels, on the built
// binarization engine and table library, with the text recognition doubled; the first box
// is drawn as a table, and all are added to the layout analysis's blocks.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "colordoc_doubles.h"
#include "doc_trees.h"
#include "fuzz_bytes.h"
#include "globaldata.h"
#include "layout_services.h"
#include "memcorewrapper.h"
#include "recognizedocument_layout.h"

namespace {

std::vector<ocr_rect> g_boxes;

ocr_rect inside(const ocr_rect& r, const ocr_rect& area) {
    auto clamp = [](int v, int lo, int hi) { return uint16_t(v < lo ? lo : v > hi ? hi : v); };
    ocr_rect b{clamp(r.left, area.left, area.right), clamp(r.top, area.top, area.bottom),
               clamp(r.right, area.left, area.right), clamp(r.bottom, area.top, area.bottom)};
    if (b.right < b.left) std::swap(b.left, b.right);
    if (b.bottom < b.top) std::swap(b.top, b.bottom);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    // A 64 x 48 1-bit page at 200 dpi with two boxes, and its 24-bit form at 300 dpi.
    for (int bits : {1, 24}) {
        std::vector<uint8_t> s = {64, 0, 48, 0, uint8_t(bits == 1 ? 200 : 44), uint8_t(bits == 1 ? 0 : 1),
                                  uint8_t(bits), 0, 0, 0, 0, 0, 63, 0, 47, 0, 40, 1, 0, 0, 16, 0xFF, 0x07, 0};
        for (int v : {2, 2, 30, 12, 10, 20, 50, 40}) s.push_back(uint8_t(v)), s.push_back(0);
        s.resize(s.size() + 200, 0x5A);
        std::ofstream(std::string(seeds) + "/layoutstructure_" + std::to_string(bits) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    docdouble::install();
    docdouble::bind_binarizer(true);
    docdouble::bind_tables(true);
    const int width = 1 + in.uword() % 160, height = 1 + in.uword() % 120;
    const int dpi = in.word();
    const int depth_choice = in.byte() % 5;
    static const int kDepths[] = {1, 4, 8, 24, 16};
    const int bits = kDepths[depth_choice];
    const uint8_t compression = in.byte() & 3;
    in.byte();
    ocr_bitmap_image image{};
    image.first_word = in.byte() % 32;
    image.start_x = in.uword() % 200;
    image.start_y = in.uword() % 200;
    image.end_x = in.uword() % 200;
    image.end_y = in.uword() % 200;
    ocr_document_params p{};
    p.size = in.byte() % 48;
    p.reading_mode = in.byte() % 7;
    p.table_budget = in.byte() % 4;
    p.max_colors = in.byte() % 32;
    p.categories = uint32_t(in.byte()) | uint32_t(in.byte()) << 8 | uint32_t(in.byte() & 7) << 16;
    p.steps = uint32_t(in.uword()) & 0x3FF;
    const int box_count = in.byte() % 6;
    g_boxes.clear();
    for (int i = 0; i < box_count; ++i) g_boxes.push_back({in.uword(), in.uword(), in.uword(), in.uword()});
    std::vector<ocr_rect> hints;
    const int hint_count = in.byte() % 4;
    for (int i = 0; i < hint_count; ++i) hints.push_back({in.uword(), in.uword(), in.uword(), in.uword()});
    image.rects = hints.empty() ? nullptr : hints.data();
    image.rect_count = int16_t(hints.size());

    // The packed bitmap: header, grey palette, rows from the remaining bytes.
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    const size_t palette = bits <= 8 ? (size_t(1) << bits) : 0;
    std::vector<uint32_t> words((40 + 4 * palette + stride * size_t(height) + 3) / 4, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = (data[0] & 1) ? -height : height;
    h->biPlanes = 1;
    h->biBitCount = WORD(bits);
    h->biCompression = compression == 3 ? 3 : 0;
    BYTE* table = reinterpret_cast<BYTE*>(h + 1);
    for (size_t i = 0; i < palette; ++i) table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = BYTE(i * 255 / (palette - 1));
    BYTE* rows = table + 4 * palette;
    for (size_t i = 0; i < stride * size_t(height); ++i) rows[i] = in.byte();
    image.bitmap = reinterpret_cast<const BYTE*>(h);
    image.resolution = dpi;

    // The first box drawn as a ruled table of two cells on 1-bit pages (entry 0 black), for
    // the table library to find.
    if (bits == 1 && !g_boxes.empty()) {
        const ocr_rect b = inside(g_boxes[0], ocr_rect{0, 0, uint16_t(width - 1), uint16_t(height - 1)});
        auto ink = [&](int x, int y) { rows[size_t(y) * stride + size_t(x / 8)] &= BYTE(~(0x80u >> (x % 8))); };
        const int middle = (b.left + b.right) / 2;
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x)
                if (y == b.top || y == b.bottom || x == b.left || x == b.right || x == middle) ink(x, y);
    }
    ocr_document_input input{&image, 0, 0};
    ocr_document_structure* out = nullptr;
    const int entry = data[size ? size - 1 : 0] % 3;
    if (entry == 0) recognizedocument_recognize_layout_structure(&input, &p, &out);
    if (entry == 1) recognizedocument_recognize_layout_structure2(&input, &p, &out);
    zuvo_ocr_free_document_structure(out, nullptr);
    // The colour segmentation on its real road (the export's checks first, as callers meet
    // them), then, when the export and the analysis take the page, the steps after the analysis
    // over its blocks with the boxes added to them.
    p.steps = 15;
    p.signed_option = 0;
    out = nullptr;
    const ocr_status road = zuvo_ocr_segment_color_recognition(&input, &p, &out);
    zuvo_ocr_free_document_structure(out, nullptr);
    out = nullptr;
    p.reading_mode = 4;  // the only mode the analysis reads
    ocr_document_structure* analysed = nullptr;
    if (road != (OCR_STAGE_API | 0x8u) && road != (OCR_STAGE_API | 0xEu) &&
        ocr_layout_analysis_run(&input, &p, &analysed) == 0 && analysed) {
        for (size_t i = 0; i < g_boxes.size(); ++i) {
            ocr_doc_block* b = docdouble::loose_block(i == 0 ? 1 : int32_t(i % 3 == 0 ? 2 : 0), g_boxes[i]);
            ocr_doc_block** grown = static_cast<ocr_doc_block**>(
                ocr_mem_calloc(analysed->block_count + 1, sizeof(ocr_doc_block*), OCR_MEM_HERE));
            if (analysed->block_count) memcpy(grown, analysed->blocks, sizeof(ocr_doc_block*) * analysed->block_count);
            ocr_mem_free(analysed->blocks, OCR_MEM_HERE);
            analysed->blocks = grown;
            analysed->blocks[analysed->block_count++] = b;
        }
        segmentcolorrecognition_recognize_analysed(&input, &p, analysed, &out);
        zuvo_ocr_free_document_structure(out, nullptr);
    }
    docdouble::uninstall();
    docdouble::bind_binarizer(false);
    docdouble::bind_tables(false);
    return 0;
}
