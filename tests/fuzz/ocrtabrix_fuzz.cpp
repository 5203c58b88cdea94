// Characters and ruled lines handed to the list-form entry: a structure is built from them
// (cells from the table library's CellMain on the lines) and read by the version-2 pipeline,
// whose later steps stop the run.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "engineparam.h"
#include "globaldata.h"
#include "logical_pipeline.h"
#include "fuzz_bytes.h"

ocr_engine_globals ocr_globals;
int globaldata_lock_thread() { return 0; }
int globaldata_unlock_thread() { return 0; }
int get_engine_param_UseThread() { return 0; }
int32_t get_engine_param_TblMaxLabel() { return 0; }

// The table library as the engine binds it: the linked one's entries.
FARPROC globaldata_table_entry(const char* name) {
    if (!strcmp(name, "CellMain")) return reinterpret_cast<FARPROC>(&CellMain);
    if (!strcmp(name, "FreeGrid")) return reinterpret_cast<FARPROC>(&FreeGrid);
    if (!strcmp(name, "FreeHYOUALL")) return reinterpret_cast<FARPROC>(&FreeHYOUALL);
    return nullptr;
}

namespace {

struct Reader : fuzz_bytes {
    uint16_t word() { return uword(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        // Two lines each way around one cell and one character inside it.
        const uint8_t seed[] = {4, 1, 10, 0, 10, 0, 90, 0, 10, 0, 1, 10, 0, 60, 0, 90, 0, 60, 0, 1, 2,
                                10, 0, 10, 0, 10, 0, 60, 0, 2, 90, 0, 10, 0, 90, 0, 60, 0, 2,
                                'a', 0, 20, 0, 20, 0, 30, 0, 30, 0};
        std::ofstream(std::string(dir) + "/cell", std::ios::binary)
            .write(reinterpret_cast<const char*>(seed), sizeof seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int lines = r.byte() % 24;
    std::vector<ocr_doc_rule> rules(static_cast<size_t>(lines));
    for (ocr_doc_rule& l : rules) {
        l.x1 = r.word() % 2000, l.y1 = r.word() % 2000, l.x2 = r.word() % 2000, l.y2 = r.word() % 2000;
        l.orientation = r.byte() % 4;
    }
    std::vector<ocr_doc_char> chars;
    while (r.n >= 9 && chars.size() < 200) {
        ocr_doc_char c{};
        c.candidates[0].code = uint16_t(r.byte());
        if (c.candidates[0].code == 0xFF) c.candidates[0].code = 0xFFFE;
        c.rect.left = r.word() % 2000, c.rect.top = r.word() % 2000;
        c.rect.right = r.word() % 2000, c.rect.bottom = r.word() % 2000;
        c.rect2 = c.rect;
        chars.push_back(c);
    }
    std::vector<ocr_doc_rule*> rp;
    for (auto& l : rules) rp.push_back(&l);
    std::vector<ocr_doc_char*> cp;
    for (auto& c : chars) cp.push_back(&c);
    ocr_bitmap_image image{0, nullptr, 200, 0, 0, 1999, 1999, nullptr, 0};
    ocr_document_input input{&image, 0, 0};
    ls_meta_logical_structure meta{};
    ocr_extended_param ext{2, 0, nullptr, &meta};
    ls_logical_tree** trees = nullptr;
    uint32_t count = 0;
    zuvo_ocr_recognize_logical_tree_for_tabrix(&input, nullptr, rp.empty() ? nullptr : rp.data(),
                                               uint32_t(rp.size()), cp.empty() ? nullptr : cp.data(),
                                               uint32_t(cp.size()), nullptr, 0, &trees, &count, &ext, 0);
    zuvo_ocr_free_logical_tree(trees, count);
    return 0;
}
