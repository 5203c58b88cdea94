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

int text_image_para(int resolution, int width, int height, ocr_text_image_para* p, int* text_width,
                    int* text_height, int* size) {
    const int n = resolution <= 125 ? 3 : resolution <= 275 ? 2 : 1;
    *p = {uint32_t(n), 0, 1.0, -0.1};
    *text_width = n * (width - 1) + 1;
    *text_height = n * (height - 1) + 1;
    *size = *text_height * ((*text_width + 31) / 32) * 4;
    return 0;
}

int text_image_magnify(const BITMAPINFOHEADER* h, const BYTE* rows, int, uint32_t n, uint32_t, double, double,
                       BYTE* out) {
    const int w = h->biWidth, hh = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const int tw = int(n) * (w - 1) + 1, th = int(n) * (hh - 1) + 1, stride = (tw + 31) / 32 * 4;
    const size_t in_row = (size_t(w) * 3 + 3) / 4 * 4;
    for (int y = 0; y < th; ++y) {
        const BYTE* r = rows + size_t(y / int(n)) * in_row;
        BYTE* o = out + size_t(y) * size_t(stride);
        for (int x = 0; x < tw; ++x) o[x >> 3] |= BYTE((r[3 * (x / int(n))] < 128) << (7 - (x & 7)));
    }
    return 0;
}

}  // namespace segdouble
