// Arbitrary bytes as an extract-word definition file; the labels of every data entry and the
// item texts it defines are turned into categories and position tables, then released.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "extractword.src/extractword.h"
#include "vda_category.h"

namespace {
// Holds the process id, so fuzzing processes running side by side do not overwrite each other's
// definition file. Every input rewrites it.
std::string g_file;

void seed(const char* dir, const char* name, const std::string& text) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << text;
}

// Builds both forms from one label array. The outputs start null and zero because the results of
// the calls are not checked and the release follows regardless.
void tables(const ext_data_label* labels, int32_t count, int32_t n) {
    uint16_t* codes = nullptr;
    int32_t code_count = 0;
    vda_makecategory(labels, count, &codes, &code_count);
    if (codes) ocr_mem_free(codes, OCR_MEM_HERE);
    uint16_t** pc = nullptr;
    int32_t* cc = nullptr;
    BYTE *tf = nullptr, *hf = nullptr;
    int32_t positions = 0;
    vda_makecategorypart(labels, count, &pc, &cc, &tf, &hf, &positions, n);
    vda_freecategorypart(&pc, &cc, &tf, &hf, &positions);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = "/tmp/ocrextraction_categories_fuzz_" + std::to_string(getpid()) + ".txt";
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        seed(dir, "v1", "1\nset\n1\nKW\n1\n*\n2\ntat1\nmrg5\n3\nnum1\nmin2\nmax4\n1\n-\n");
        seed(dir, "v2flat", "V2\n1\nset\n1\nKW\n1\ncel1\n2\nA*\nB*\n1\nalp1\n1\n\x81\x7c\n");
        seed(dir, "huge", "1\nset\n1\nKW\n1\n*\n0\n3\nnum1\nmin1\nmax1000000\n1\n\x83\x4b\n");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) return 0;
    // Opening with "wb" has already emptied the file, so an empty input is tested as an empty
    // definition and nothing of the previous one remains.
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ext_keyword_set* sets = nullptr;
    int32_t count = 0;
    ext_readextractword(g_file.c_str(), &sets, &count);
    // The reader's status is not consulted; the null tests in these loops cover a definition that
    // was refused or only partly built.
    for (int32_t s = 0; sets && s < count; ++s) {
        // The first input byte serves twice, as the start of the definition and as the last
        // argument of tables: a file starting with the character 1 passes 49.
        for (int32_t d = 0; sets[s].data && d < sets[s].data_count; ++d)
            tables(sets[s].data[d].labels, sets[s].data[d].label_count, size > 0 ? data[0] : 0);
        for (int32_t i = 0; sets[s].items && i < sets[s].item_count; ++i) {
            uint16_t* codes = nullptr;
            int32_t code_count = 0;
            vda_makecategoryitem(sets[s].items[i].keyword, &codes, &code_count);
            if (codes) ocr_mem_free(codes, OCR_MEM_HERE);
        }
    }
    ext_freekeyword(sets, count);
    return 0;
}
