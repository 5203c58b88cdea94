// The library's exports, by name and by the ordinals 1 and 2.
#include <climits>
#include <cstdint>
#include <new>

#include "MarkerWipe.h"
#include "win32/memory.h"
#include "win32/module.h"

extern "C" {

__attribute__((visibility("default"))) int32_t RemoveHighlight(const ImageRecord* source, void* /*reserved*/,
                                                                ImageRecord* destination, void* /*reserved*/,
                                                                uint32_t flags) {
    if (!source || source->bpp != 24 || !destination) return FILTER_BAD_ARG;
    if (source->xres <= 0 || source->yres <= 0) return FILTER_BAD_ARG;
    // A record that cannot describe its own pixels is refused too.
    if (!source->data || source->width <= 0 || source->height <= 0 ||
        int64_t(source->bytesPerLine) < 3 * int64_t(source->width) ||
        int64_t(source->bytesPerLine) * source->height > INT32_MAX)
        return FILTER_BAD_ARG;
    try {
        return RemoveHighlightRun(source, destination, flags);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;  // a small work list could not grow
    }
}

__attribute__((visibility("default"))) int32_t RemoveHighlight_free(void* /*reserved*/, void* /*reserved*/, void** data,
                                                                     void* /*reserved*/) {
    if (data && *data) {
        GlobalFree(*data);
        *data = nullptr;
    }
    return 0;
}

}  // extern "C"

PLATFORM_ORDINAL_TABLE({1, "RemoveHighlight"}, {2, "RemoveHighlight_free"});
