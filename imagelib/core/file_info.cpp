// The readers' value area and small helpers shared by the file units.
#include <memory>

#include "file_internal.h"
#include "win32/paths.h"

namespace imp_file {

ValueArea& ValueArea::current() {
    // One area per thread: values one thread was handed are never overwritten by a read
    // on another thread.
    thread_local std::unique_ptr<ValueArea> area;
    if (!area) {
        area.reset(new (std::nothrow) ValueArea);
        if (!area) IMP_RAISE(IMP_ERR_NO_MEMORY);
    }
    return *area;
}

void* ValueArea::put(const void* data, size_t n) {
    if (n > room()) return nullptr;
    BYTE* p = area_ + used_;
    std::memcpy(p, data, n);
    used_ += n;
    return p;
}

void* ValueArea::put_text(const char* text, size_t length, size_t* stored) {
    size_t whole = length + 1;
    size_t keep = whole;
    if (whole > room()) {
        if (whole <= 4 || room() == 0) {
            *stored = 0;
            return nullptr;
        }
        keep = room();
    }
    BYTE* p = area_ + used_;
    std::memcpy(p, text, keep - 1);
    p[keep - 1] = 0;
    used_ += keep;
    *stored = keep;
    return p;
}

std::string host_path(const char* path) { return plat::map_path(path ? path : ""); }

void sampling_factors(unsigned code, int* h, int* v) {
    switch (code) {
    case 0x444: *h = 1; *v = 1; break;
    case 0x422: *h = 2; *v = 1; break;
    case 0x411: *h = 4; *v = 1; break;
    default: *h = 2; *v = 2; break;  // 0x420 and any other nonzero code
    }
}

unsigned sampling_code(int h, int v) {
    if (h == 1 && v == 1) return 0x444;
    if (h == 2 && v == 1) return 0x422;
    if (h == 2 && v == 2) return 0x420;
    if (h == 4 && v == 1) return 0x411;
    return 0;
}

}  // namespace imp_file
