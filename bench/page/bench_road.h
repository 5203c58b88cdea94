// The road the page benchmarks run: loaded with the test dictionaries beside the program, and
// the table engine's own workers off, so that a page runs on the thread that gives it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "O9iptablecore.h"
#include "page_road.h"
#include "win32/module.h"

namespace benchroad {

// The table engine's workers off for the whole process.
inline void TableWorkersOff() {
    if (HMODULE t = LoadLibraryA(TABLECORE_LIBRARY_NAME)) {
        if (auto set = plat::proc_cast<SetTableEnableThreadFn>(GetProcAddress(t, "SetTableEnableThread"))) set(0);
    }
}

// Loads `road` with the test dictionaries beside the program; on failure says why under the
// program's name and answers false.
inline bool LoadRoad(pageroad::PageRoad& road, const char* program) {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    std::string failure;
    if (!road.Load(self + "/ocr_test_dictionaries", &failure)) {
        std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
        return false;
    }
    TableWorkersOff();
    return true;
}

// The same for a road made here, or nothing.
inline std::unique_ptr<pageroad::PageRoad> MakeRoad(const char* program) {
    auto r = std::make_unique<pageroad::PageRoad>();
    if (!LoadRoad(*r, program)) return nullptr;
    return r;
}

}  // namespace benchroad
