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

int WINAPI binarize_green(const BITMAPINFOHEADER* h, const BYTE* pixels, int, float, float, float, int, char** out,
                          int* pitch, int, int, int, int) {
    const int w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const size_t in_row = (size_t(w) * 3 + 3) / 4 * 4;
    *pitch = (w + 31) / 32 * 4;
    auto* bits = static_cast<char*>(calloc(size_t(*pitch) * size_t(rows) + 1, 1));
    for (int y = 0; y < rows; ++y) {
        const BYTE* r = pixels + size_t(y) * in_row;
        char* o = bits + size_t(y) * size_t(*pitch);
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
