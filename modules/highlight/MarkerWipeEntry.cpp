// The library's exports, by name and by the ordinals 1 and 2.
#include <cstdint>
#include <new>

#include "MarkerWipe.h"
#include "OutputStore.h"
#include "win32/memory.h"
#include "win32/module.h"

extern "C" {

__attribute__((visibility("default"))) int32_t RemoveHighlight(const ImageRecord* source, void* /*reserved*/,
                                                                ImageRecord* destination, void* /*reserved*/,
                                                                uint32_t flags) {
    try {
        return RemoveHighlightRun(source, destination, flags);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;  // a small work list could not grow
    }
}

__attribute__((visibility("default"))) int32_t RemoveHighlight_free(void* /*reserved*/, void* /*reserved*/, void** data,
                                                                     void* /*reserved*/) {
    if (data && *data) {
        // Only a fixed block (its own handle) can serve a later page; anything else is left
        // to GlobalFree and its answer.
        const SIZE_T size = GlobalHandle(*data) == *data ? GlobalSize(*data) : 0;
        if (size)
            output_block_give(*data, size, [](void* block) { GlobalFree(block); });
        else
            GlobalFree(*data);
        *data = nullptr;
    }
    return 0;
}

}  // extern "C"

PLATFORM_ORDINAL_TABLE({1, "RemoveHighlight"}, {2, "RemoveHighlight_free"});
