// What the fuzz targets that hold the OCR engine's objects set up before their first input: the
// generated dictionary set, and the table library beside the program.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dict_maker.h"
#include "globaldata.h"
#include "ocr_dictionaries.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace fuzzengine {

// Writes the made-up dictionary set into a fresh folder and loads it as the engine's start loads
// it (the program holds the engine's objects, not the engine library); the folder goes once
// the set is in memory. Without it every reading fails: the program says so under its name and
// still fuzzes the rest.
inline void load_generated_dictionaries(const char* program) {
    char folder[] = "/tmp/ocr_fuzz_dictionaries_XXXXXX";
    if (!mkdtemp(folder)) return;
    if (dictmaker::write_set(folder)) {
        const char* files[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                                "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
        std::string paths[8];
        const char* p[8];
        for (int i = 0; i < 8; ++i) p[i] = (paths[i] = std::string(folder) + "/" + files[i]).c_str();
        ocr_globals.dictionaries.sse2 = 1;
        if (init_load_dictionaries(p, 7, &ocr_globals.dictionaries))
            fprintf(stderr, "%s: the dictionaries did not load\n", program);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The table library beside the program, bound as the engine's start binds it.
inline void load_table_library_beside() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = 0;
    std::string folder(self);
    folder.resize(folder.rfind('/'));
    ocr_globals.tablecore = LoadLibraryA(plat::unmap_path(folder + "/libO9iptablecore.so").c_str());
}

}  // namespace fuzzengine
