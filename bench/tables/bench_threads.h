// The table engines' threads library, loaded once from the benchmark program's own folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "ocr_pthread.h"
#include "win32/paths.h"

inline void load_engine_threads() {
    static bool loaded = [] {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string folder(exe, n > 0 ? static_cast<size_t>(n) : 0);
        folder = folder.substr(0, folder.rfind('/'));
        return ocr_pthread_load(plat::unmap_path(folder).c_str()) == 1;
    }();
    if (!loaded) fprintf(stderr, "threads library not found: the threaded run uses one thread\n");
}
