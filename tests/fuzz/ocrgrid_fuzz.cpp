// The second table engine's result as the colour-document steps read it: a table result
// with arbitrary line indexes turned into a cell table, and a cell grid with arbitrary
// counts, line indexes, holders, area numbers, table indexes and nesting words built into
// table areas of a page area, then released.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "cells_color.h"
#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"
#include "fuzz_bytes.h"

// The spine as the colour-document steps reach it; the grid path binds nothing.
ocr_engine_globals ocr_globals;
FARPROC globaldata_table_entry(const char*) { return nullptr; }
int globaldata_lock_thread() { return 0; }
int globaldata_unlock_thread() { return 0; }
int get_engine_param_UseThread() { return 0; }
int32_t get_engine_param_TblMaxLabel() { return 0; }

namespace {

using reader = fuzz_bytes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // Two ruled lines each way, two cells of one table in area 0, the second holding nothing.
    std::vector<uint8_t> seed = {2, 2, 2, 1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) seed.push_back(1);
    for (int c = 0; c < 2; ++c)
        for (int b : {0, 0, 1, 1, -1, 0, 0, 0}) seed.push_back(uint8_t(b));
    seed.resize(seed.size() + 64, 0x20);
    std::ofstream(std::string(dir) + "/two_cells", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader r{data, size};
    const int nh = r.byte() % 8, nv = r.byte() % 8, nc = r.byte() % 12, nt = r.byte() % 6;
    // Counts of the library result may disagree with the grid's.
    const int extraCells = r.byte() % 3 == 0 ? 1 : 0, extraTables = r.byte() % 3 == 0 ? 1 : 0;
    const int extraLines = r.byte() % 3;
    std::vector<GRIDLINE> h(size_t(nh) + 1), v(size_t(nv) + 1);
    int ruledH = 0, ruledV = 0;
    for (int i = 0; i < nh; ++i) {
        h[size_t(i)] = GRIDLINE{0, 0, r.small(), r.small(), 0, 0, r.byte() & 1};
        ruledH += h[size_t(i)].valid;
    }
    for (int i = 0; i < nv; ++i) {
        v[size_t(i)] = GRIDLINE{0, 0, r.small(), r.small(), 0, 0, r.byte() & 1};
        ruledV += v[size_t(i)].valid;
    }
    std::vector<GRIDCELL> cells(size_t(nc) + 1);
    for (int i = 0; i < nc; ++i) {
        GRIDCELL& g = cells[size_t(i)];
        g.leftLine = r.small(), g.topLine = r.small(), g.rightLine = r.small(), g.bottomLine = r.small();
        g.parent = r.small(), g.table = r.small(), g.block = r.small(), g.hasChildren = r.byte() & 1;
    }
    // The result of the same call, in the library's blocks.
    std::vector<KEISEN> hk(size_t(ruledH + extraLines) + 1), vk(size_t(ruledV) + 1);
    for (KEISEN& k : hk) k = KEISEN{r.word(), r.word(), r.word(), r.word(), int32_t(r.byte() % 12), 1.0f};
    for (KEISEN& k : vk) k = KEISEN{r.word(), r.word(), r.word(), r.word(), int32_t(r.byte() % 12), 1.0f};
    std::vector<HYOUCELL> hc(size_t(nc + extraCells) + 1);
    std::vector<HYOUITEM> items(4);
    for (HYOUITEM& it : items) it = HYOUITEM{r.word(), r.word(), r.word(), r.word()};
    for (HYOUCELL& c : hc) {
        c.x1 = r.word(), c.y1 = r.word(), c.x2 = r.word(), c.y2 = r.word();
        c.leftLine = r.small(), c.topLine = r.small(), c.rightLine = r.small(), c.bottomLine = r.small();
        c.itemCount = int16_t(r.byte() % 5);
        c.items = c.itemCount ? items.data() : nullptr;
    }
    std::vector<HYOUFRAME> hf(size_t(nt + extraTables) + 1);
    for (HYOUFRAME& f : hf) {
        f.x1 = r.word(), f.y1 = r.word(), f.x2 = r.word(), f.y2 = r.word();
        for (int16_t* side : {f.top, f.right, f.bottom, f.left})
            for (int k = 0; k < 4; ++k) side[k] = r.word();
        f.topLine = r.small(), f.bottomLine = r.small(), f.leftLine = r.small(), f.rightLine = r.small();
        f.origin = int16_t(r.byte() & 1);
    }
    HYOU table{hc.data(), nc + extraCells, hk.data(), ruledH + extraLines, vk.data(), ruledV,
               hf.data(), nt + extraTables};
    HYOUALL all{&table, 1, 0, 0, 0, 0, 0};
    ocr_cell_table ct{};
    if (kkcall_color_make_cell_table(&ct, all) != 0) return 0;
    std::vector<int32_t> rows{r.word(), r.word()}, cols{r.word(), r.word()};
    GRIDINFO grid{2, rows.data(), 2, cols.data(), nh, h.data(), nv, v.data(), nc, cells.data(), nt, nullptr};
    BYTE image[16] = {};
    auto* page = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
    callnewtableextract(page, &grid, image, 4, 4, r.word(), r.word(), ct);
    recognizedocument_free_area_tree(page, nullptr);
    kkcall_color_free_cell_table(&ct);
    return 0;
}
