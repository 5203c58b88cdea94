// The library's exports and its load-time settings ("tintclean.ini" beside the library).
#include <cstdint>
#include <cstdlib>
#include <new>

#include "CopyGuard.h"
#include "FilterSettings.h"
#include "win32/module.h"

namespace {

int32_t g_logMax = 0;
const FilterSettingKey kKeys[] = {{"COMMON", "LogMax", 1, &g_logMax}};
const FilterModuleConfig kConfig = {"O9ipTintClean.dll", "tintclean.ini", "tintclean.log", kKeys, 1, 54, nullptr};

// Constructed when the library is loaded: the kept settings path, log folder and clock.
FilterModule g_module(kConfig);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t TintClean(const ImageRecord* source, void* /*reserved*/,
                                                          ImageRecord* destination, void* /*reserved*/) {
    try {
        return TintCleanRun(source, destination, g_module.IniPath(), &g_module);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;  // a component list could not grow
    }
}

__attribute__((visibility("default"))) int32_t TintClean_free(void* /*reserved*/, void* /*reserved*/, void** data,
                                                               void* /*reserved*/) {
    if (data && *data) {
        std::free(*data);
        *data = nullptr;
    }
    return 0;
}

}  // extern "C"

PLATFORM_ORDINAL_TABLE({2, "TintClean"}, {3, "TintClean_free"});
