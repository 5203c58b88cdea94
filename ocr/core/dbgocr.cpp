/*
 * Forwards debug-display calls to a library loaded at run time, and writes bitmaps, rectangles and
 * log lines to files. One module handle is shared by loading, unloading and the bridges; a bridge
 * looks its entry up by name at call time, so no function pointer outlives the library. The dump
 * functions don't touch that handle and give up silently when their input or file is unusable. The
 * first log function opens and closes its file per line, whereas the second hands an open file
 * back for the next call.
 */
#include "dbgocr.h"

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "win32/module.h"
#include "win32/paths.h"

namespace {

const char kDisplayLibrary[] = "RecogView.dll";
HMODULE display = nullptr;

using W = ocr_dbg_word;

// Maps a word count to the function type with that many parameters. There is none for 9 because no
// bridge in the list takes 9 words; a bridge with a new count needs its own instantiation here or
// it won't compile.
template <int N>
struct Forward;
#define OCR_DBG_FORWARD(n, ...)                                               \
    template <>                                                               \
    struct Forward<n> {                                                       \
        typedef int(WINAPI* fn)(__VA_ARGS__);                                 \
    };
OCR_DBG_FORWARD(1, W)
OCR_DBG_FORWARD(2, W, W)
OCR_DBG_FORWARD(3, W, W, W)
OCR_DBG_FORWARD(4, W, W, W, W)
OCR_DBG_FORWARD(5, W, W, W, W, W)
OCR_DBG_FORWARD(6, W, W, W, W, W, W)
OCR_DBG_FORWARD(7, W, W, W, W, W, W, W)
OCR_DBG_FORWARD(8, W, W, W, W, W, W, W, W)
OCR_DBG_FORWARD(10, W, W, W, W, W, W, W, W, W, W)
#undef OCR_DBG_FORWARD

template <int N, size_t... I>
int call(FARPROC p, const W* a, std::index_sequence<I...>) {
    // The index pack spreads the array into separate arguments: for N = 3 the call is p(a[0],
    // a[1], a[2]).
    return plat::proc_cast<typename Forward<N>::fn>(p)(a[I]...);
}

template <int N>
int forward(const char* name, const W* args) {
    if (!display || !args) return 0;
    FARPROC p = GetProcAddress(display, name);
    return p ? call<N>(p, args, std::make_index_sequence<N>()) : 0;
}

FILE* open_mapped(const char* path, const char* mode) {
    if (!path) return nullptr;
    return std::fopen(plat::map_path(path).c_str(), mode);
}

void put16(std::vector<BYTE>& b, uint16_t v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void put32(std::vector<BYTE>& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

std::string stamp() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char s[32];
    // Month, day, hour, minute, second: 5 March 14:07:09 gives 0305140709. tm_mon counts from 0,
    // hence the + 1.
    std::snprintf(s, sizeof s, "%02d%02d%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

}  // namespace

int ocr_dbg_initialize(int32_t flag) {
    if (display) FreeLibrary(display);
    display = LoadLibraryA(kDisplayLibrary);
    if (!display) return 0;
    if (flag == 0) return 1;
    typedef int(WINAPI * init_fn)(int32_t);
    // The library stays loaded even if this entry is missing or answers 0, so the bridges can
    // still forward.
    auto init = plat::proc_cast<init_fn>(GetProcAddress(display, "dbgocr_Initialize"));
    return init ? init(flag) : 0;
}

int ocr_dbg_unload() {
    if (display) FreeLibrary(display);
    display = nullptr;
    return 1;
}

#define OCR_DBG_DEFINE(name, words) \
    int ocr_bridge_##name(const ocr_dbg_word args[words]) { return forward<words>(#name, args); }
OCR_DBG_BRIDGES(OCR_DBG_DEFINE)
#undef OCR_DBG_DEFINE

void debug_write_bitmap_file(const BYTE* rows, int32_t width, int32_t height, const char* path) {
    if (!rows || width <= 0 || height <= 0) return;
    // File rows are padded to 4 bytes and the source rows are not: a width of 33 gives a stride of
    // 64 / 32 * 4 = 8 but 40 / 8 = 5 packed bytes.
    uint64_t stride = (uint64_t(width) + 31) / 32 * 4;
    uint64_t packed = (uint64_t(width) + 7) / 8;
    if (stride * uint64_t(height) > 0x7fffffffu - 62) return;
    FILE* f = open_mapped(path, "wb");
    if (!f) return;
    std::vector<BYTE> head;
    head.push_back('B');
    head.push_back('M');
    put32(head, uint32_t(stride * uint64_t(height) + 62));
    put16(head, 0);
    put16(head, 0);
    // Pixel offset: 14 bytes of file header, 40 of info header and 8 of palette.
    put32(head, 62);
    put32(head, 40);
    put32(head, uint32_t(width));
    put32(head, uint32_t(height));
    put16(head, 1);
    put16(head, 1);
    put32(head, 0);
    put32(head, 0);
    for (int i = 0; i < 4; ++i) put32(head, 0);
    const BYTE palette[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    head.insert(head.end(), palette, palette + 8);
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    std::vector<BYTE> line(stride, 0);
    // A positive height in the header means bottom row first, so the rows go out in reverse. The
    // bytes of line past packed keep their initial zeros as padding.
    for (int32_t y = height - 1; ok && y >= 0; --y) {
        std::memcpy(line.data(), rows + uint64_t(y) * packed, packed);
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    std::fclose(f);
}

void ocr_dump_rects_at(const void* records, size_t stride, size_t offset, int32_t count, int32_t scale,
                       const char* path) {
    if (!records || count < 0) return;
    if (scale <= 0) scale = 1;  // a zero scale would divide by zero
    FILE* f = open_mapped(path, "w");
    if (!f) return;
    std::fprintf(f, "%d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        ocr_rect r;
        // Copied out because the offsets 2 and 6 used below can leave the rectangle misaligned for
        // direct access.
        std::memcpy(&r, static_cast<const BYTE*>(records) + size_t(i) * stride + offset, sizeof r);
        std::fprintf(f, "%d %d %d %d\n", r.left / scale, r.top / scale, r.right / scale, r.bottom / scale);
    }
    std::fclose(f);
}

void ocr_dump_labelled_rects(const void* records, size_t stride, int32_t count, int32_t scale, const char* path) {
    ocr_dump_rects_at(records, stride, 2, count, scale, path);
}

void ocr_dump_rects_after_words(const void* records, size_t stride, int32_t count, int32_t scale, const char* path) {
    ocr_dump_rects_at(records, stride, 6, count, scale, path);
}

void ocr_dump_box_lists(const ocr_xywh_box* const* lists, const int32_t* counts, int32_t listCount, int32_t scale,
                        const char* path) {
    if (!lists || !counts || listCount < 0) return;
    if (scale <= 0) scale = 1;
    FILE* f = open_mapped(path, "w");
    if (!f) return;
    long long total = 0;
    for (int32_t l = 0; l < listCount; ++l)
        if (lists[l] && counts[l] > 0) total += counts[l];
    std::fprintf(f, "%lld\n", total);
    for (int32_t l = 0; l < listCount; ++l) {
        if (!lists[l]) continue;
        for (int32_t i = 0; i < counts[l]; ++i) {
            const ocr_xywh_box& b = lists[l][i];
            // Widened before the sum so that it can't overflow 32 bits. The edge is inclusive,
            // then scaled: x 10, width 5 and scale 2 give 10 / 2 = 5 and 14 / 2 = 7.
            long long right = (long long)b.x + b.width - 1, bottom = (long long)b.y + b.height - 1;
            std::fprintf(f, "%lld %lld %lld %lld\n", (long long)b.x / scale, (long long)b.y / scale, right / scale,
                         bottom / scale);
        }
    }
    std::fclose(f);
}

void ocr_debug_log(const char* text, long number, int append) {
    FILE* f = std::fopen("debug.log", append ? "a" : "w");
    if (!f) return;
    std::fprintf(f, "%s\t%s(%ld)\n", stamp().c_str(), text ? text : "", number);
    std::fclose(f);
}

FILE* ocr_debug_log2(FILE* file, const char* prefix, const char* text1, const char* text2) {
    if (!file) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char name[64];
        std::snprintf(name, sizeof name, "%2s%2d%2d%2d.log", prefix ? prefix : "", t.tm_year, t.tm_mon + 1,
                      t.tm_mday);
        char program[260] = {0};
        DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
        // An answer equal to the buffer size means a truncated path; the folder is then empty and
        // the log name relative, as it is when no backslash is found.
        std::string folder(program, n < sizeof program ? n : 0);
        size_t cut = folder.find_last_of('\\');
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
        file = open_mapped((folder + name).c_str(), "a");
        if (!file) return nullptr;
    }
    std::fprintf(file, "%10s %-38s %-26s\n", stamp().c_str(), text1 ? text1 : "", text2 ? text2 : "");
    std::fflush(file);
    return file;
}
