// The table library's answer is outside data for the bridge: the input describes a result
// (tables, cells with items and border-line positions, lines, frames, inconsistent totals)
// and a page; an in-process table library hands it out at every call.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "cells.h"
#include "globaldata.h"
#include "fuzz_bytes.h"

namespace {

using reader = fuzz_bytes;

// Filled once per input by LLVMFuzzerTestOneInput, then read by build() on every library call.
// Only the counts in shape matter, since build() replaces the pointers with fresh allocations.
struct description {
    int status = 0;
    std::vector<HYOU> shape;  // counts only
    std::vector<uint8_t> bytes;  // records are drawn from these in order
};
// Global because fuzz_table_main has the library's fixed signature, with no parameter that could
// carry the description. It must be complete before the first call into the bridge.
description wanted;

// Each call builds a fresh result from the description (the library's own allocations).
HYOUALL build() {
    // A new local reader starts at the first byte each time, so repeated calls for one input
    // return equal contents in separate allocations.
    reader r{wanted.bytes.data(), wanted.bytes.size()};
    HYOUALL all{};
    all.tableCount = int32_t(wanted.shape.size());
    // The extra element keeps the size above zero: with no tables, calloc(0) could return null or
    // a pointer to nothing.
    all.tables = static_cast<HYOU*>(calloc(wanted.shape.size() + 1, sizeof(HYOU)));
    for (size_t t = 0; t < wanted.shape.size(); ++t) {
        HYOU& h = all.tables[t];
        h = wanted.shape[t];
        h.cells = h.cellCount > 0 ? static_cast<HYOUCELL*>(calloc(size_t(h.cellCount), sizeof(HYOUCELL))) : nullptr;
        for (int i = 0; i < h.cellCount; ++i) {
            HYOUCELL& c = h.cells[i];
            c.x1 = r.word(), c.y1 = r.word(), c.x2 = r.word(), c.y2 = r.word();
            c.row = r.byte();
            c.number = r.byte();
            c.kind = int16_t(r.byte() % 4);
            c.leftLine = int8_t(r.byte()), c.topLine = int8_t(r.byte());
            c.rightLine = int8_t(r.byte()), c.bottomLine = int8_t(r.byte());
            const int items = r.byte() % 4;
            if (items) {
                c.items = static_cast<HYOUITEM*>(calloc(size_t(items), sizeof(HYOUITEM)));
                // Braced initialisers are evaluated from left to right, so the four words are
                // drawn in field order.
                for (int k = 0; k < items; ++k) c.items[k] = {r.word(), r.word(), r.word(), r.word()};
                c.itemCount = int16_t(items);
            }
        }
        // One loop body serves both line arrays: comparing the address tells which count belongs
        // to the array being filled.
        for (auto lines : {&h.hlines, &h.vlines}) {
            const int count = lines == &h.hlines ? h.hlineCount : h.vlineCount;
            *lines = count > 0 ? static_cast<KEISEN*>(calloc(size_t(count), sizeof(KEISEN))) : nullptr;
            for (int i = 0; i < count; ++i)
                (*lines)[i] = {r.word(), r.word(), r.word(), r.word(), int32_t(r.byte() % 12), float(r.byte())};
        }
        h.frames = h.frameCount > 0 ? static_cast<HYOUFRAME*>(calloc(size_t(h.frameCount), sizeof(HYOUFRAME))) : nullptr;
        for (int i = 0; i < h.frameCount; ++i) {
            HYOUFRAME& f = h.frames[i];
            f.x1 = r.word(), f.y1 = r.word(), f.x2 = r.word(), f.y2 = r.word();
            f.origin = int16_t(r.byte() & 1);
        }
        // The total grows by an arbitrary byte and not by cellCount, so a table of 2 cells may add
        // 200 to it.
        all.cellTotal += r.byte();
    }
    return all;
}

// The result is written whatever status is returned, so a failing answer (8 or 5) also carries
// allocated tables.
int WINAPI fuzz_table_main(BYTE*, BYTE*, int, int, int, int, HYOUALL* result, int, BITMAPINFOHEADER*, BYTE*, int, int,
                           int, int, int) {
    *result = build();
    return wanted.status;
}

// Releases from the inside out: the items of each cell, then the arrays of each table, then the
// table array. The loops trust tableCount and cellCount, so these must come back as build() set
// them. Null arrays are skipped.
void WINAPI fuzz_free(HYOUALL all) {
    for (int t = 0; all.tables && t < all.tableCount; ++t) {
        HYOU& h = all.tables[t];
        for (int c = 0; h.cells && c < h.cellCount; ++c) free(h.cells[c].items);
        free(h.cells);
        free(h.hlines);
        free(h.vlines);
        free(h.frames);
    }
    free(all.tables);
}

void write_seed(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// Stands outside the unnamed namespace because it needs external linkage. It resolves just the two
// entry names to the functions above; another name gets null, as a failed symbol lookup would.
FARPROC globaldata_table_entry(const char* name) {
    if (!strcmp(name, "TableMain")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(fuzz_table_main));
    if (!strcmp(name, "FreeHYOUALL")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(fuzz_free));
    return nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // Page 64 x 48, one table of two cells, two lines each way, one frame.
    std::vector<uint8_t> seed = {64, 48, 0, 1, 2, 2, 2, 1};
    auto word = [&](int v) {
        seed.push_back(uint8_t(v));
        seed.push_back(uint8_t(v >> 8));
    };
    for (int c = 0; c < 2; ++c) {
        word(64 + 32 * c), word(64), word(96 + 32 * c), word(110);
        for (int b : {1, 1, 0, c, 0, c + 1, 1, 1}) seed.push_back(uint8_t(b));
        word(70), word(70), word(80), word(80);
    }
    for (int y : {64, 110}) word(64), word(y), word(128), word(y), seed.push_back(1), seed.push_back(2);
    for (int x : {64, 128}) word(x), word(64), word(x), word(110), seed.push_back(3), seed.push_back(2);
    word(64), word(64), word(128), word(110), seed.push_back(0);
    // The byte added to cellTotal, here equal to the two cells of the table.
    seed.push_back(2);
    seed.resize(seed.size() + 64 * 48 / 8, 0x18);
    write_seed(dir, "one_table", seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader r{data, size};
    // Adding 1 after the remainder keeps both sides above zero: width is 1 to 160 and height 1 to
    // 120.
    const int width = 1 + r.byte() % 160, height = 1 + r.byte() % 120;
    const uint8_t statuses[4] = {0, 0, 8, 5};
    // The description outlives the call, so without this reset push_back would add to the tables
    // of the previous input.
    wanted = description{};
    wanted.status = statuses[r.byte() % 4];
    const int tables = r.byte() % 4;
    for (int t = 0; t < tables; ++t) {
        HYOU h{};
        h.cellCount = r.byte() % 24;
        h.hlineCount = r.byte() % 8;
        h.vlineCount = r.byte() % 8;
        h.frameCount = r.byte() % 4;
        wanted.shape.push_back(h);
    }
    // The records take the next bytes, the page the rest (read again from the start when short).
    const size_t records = std::min<size_t>(r.n, 4096);
    // The bytes are copied without moving the reader, so the start point drawn further down reuses
    // the first record bytes.
    wanted.bytes.assign(r.p, r.p + records);
    const int stride = (width + 7) / 8;
    std::vector<BYTE> page(size_t(stride) * size_t(height));
    // The test of size stops the remainder from dividing by zero on an empty input.
    for (size_t i = 0; i < page.size() && size; ++i) page[i] = data[(records + i) % size];

    for (int grouping = 0; grouping < 2; ++grouping) {
        tbl_table_list list{};
        tbl_image image{};
        if (kkcallsub_extract(page.data(), width, height, width, 300, &list, grouping, &image, 1, 1) == 0) {
            kkcallsub_free_list(&list);
            kkcall_free(image.pixels);
        }
    }
    // The start lies on the page, while the end is 5 pixels beyond it in both directions, so the
    // selection reaches outside the bitmap.
    const ocr_point start = OCR_POINT(r.byte() % width, r.byte() % height), end = OCR_POINT(width + 5, height + 5);
    tbl_patch_list patches{};
    int count = 0;
    tbl_region_table* found = nullptr;
    if (kkcall_extract_table(page.data(), width, height, 300, start, end, &count, &found, 1, 0, 0, &patches, 1, 2) == 0)
        kkcall_free_frame_array(count, found);
    ocr_image_args args{};
    // The resolution fills the low 16 bits and the stride the high 16. A width of 65 gives a
    // stride of 9, so the word is 9 * 65536 + 300 = 590124.
    args.resolution_and_stride = 300u | uint32_t(stride) << 16;
    args.height = uint32_t(height);
    args.bits = page.data();
    if (ocr_image_args* copy = kkcall_paste_patches(&patches, &args)) {
        kkcall_free(const_cast<BYTE*>(copy->bits));
        kkcall_free(copy);
    }
    kkcall_free_patches(&patches);
    tbl_region_table4* found4 = nullptr;
    // Both outputs are reset because the release below runs without looking at the status, and
    // must then find either a result or zero and null.
    count = 0;
    kkcall_extract_table4(page.data(), width, height, 300, start, end, &count, &found4, 0, 0, 0, nullptr);
    kkcall_free_frame_array4(count, found4);
    tbl_table_list cells{};
    if (kkcall_extract_table_cells(page.data(), width, height, width, 300, &cells) == 0) kkcall_free_table_list(cells);
    return 0;
}
