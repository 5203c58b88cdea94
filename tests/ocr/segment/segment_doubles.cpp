/*
 * Gives segmentation tests the engine modules found in the running program's folder, and a small
 * thresholding function that needs no module. Each module is looked up at its first bind and kept
 * in a function-level static, so later binds only put the stored handle or entry table back into
 * the shared globals.
 */
#include "segment_doubles.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>


#include "globaldata.h"
#include "memcorewrapper.h"
#include "win32/module.h"

namespace segdouble {

// The real library beside the program, named with its folder: a bare name would be answered
// by the scripted build of the same name when a test has that one loaded.
HMODULE real_table_library() {
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the zero added below; if it
    // fails, the folder stays the current directory.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = ".";
    if (n > 0) {
        exe[n] = 0;
        folder.assign(exe);
        folder.erase(folder.rfind('/'));
    }
    return LoadLibraryA((folder + "/O9iptablecore.dll").c_str());
}

void bind_table_library() {
    static HMODULE library = real_table_library();
    globaldata_set_table_module(library);
}

void bind_binarization_engine(bool on) {
    static const ocr_bincore_entries entries = [] {
        ocr_bincore_entries e{};
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string folder = ".";
        if (n > 0) {
            exe[n] = 0;
            folder.assign(exe);
            folder.erase(folder.rfind('/'));
        }
        HMODULE m = LoadLibraryA((folder + "/O9ipbincore.dll").c_str());
        // A failed load leaves each entry null, and the static keeps that result for later binds.
        if (!m) return e;
        e.noize_remove_fast = plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(
            GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_fast"));
        e.noize_remove_tensen_fast = plat::proc_cast<Niblack_DeltaG_NoizeRemove_Tensen_fastFn>(
            GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_Tensen_fast"));
        e.spnibfast = plat::proc_cast<NDG_SPNibFastFn>(GetProcAddress(m, "NDG_SPNibFast"));
        e.free_bin_img = plat::proc_cast<FreeBinImgFn>(GetProcAddress(m, "FreeBinImg"));
        return e;
    }();
    ocr_globals.bincore_entries = on ? entries : ocr_bincore_entries{};
}

int WINAPI binarize_green(const BITMAPINFOHEADER* h, const BYTE* pixels, int, float, float, float, int, char** out,
                          int* pitch, int, int, int, int) {
    const int w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const size_t in_row = (size_t(w) * 3 + 3) / 4 * 4;
    *pitch = (w + 31) / 32 * 4;
    // The loop only sets bits, so the buffer must start zeroed; the extra byte keeps the size
    // above zero for an empty image.
    auto* bits = static_cast<char*>(calloc(size_t(*pitch) * size_t(rows) + 1, 1));
    for (int y = 0; y < rows; ++y) {
        const BYTE* r = pixels + size_t(y) * in_row;
        char* o = bits + size_t(y) * size_t(*pitch);
        // Green is the middle byte of the three, and the leftmost pixel is the top bit: x = 9 sets
        // 0x40 in byte 1.
        for (int x = 0; x < w; ++x) o[x >> 3] |= char((r[3 * x + 1] < 128) << (7 - (x & 7)));
    }
    *out = bits;
    return 0;
}

int WINAPI free_bits(void* p) {
    free(p);
    return 0;
}

}  // namespace segdouble
