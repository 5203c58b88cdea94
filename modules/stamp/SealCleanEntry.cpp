// The library's exports and its load-time settings ("SEALCLEAN.ini" beside the library).
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

#include "FilterSettings.h"
#include "OutputStore.h"
#include "SealClean.h"
#include "win32/module.h"

namespace {

int32_t g_logMax = 0;
SealCleanSettings g_settings;
const FilterSettingKey kKeys[] = {{"COMMON", "LogMax", 1, &g_logMax},
                                  {"PROCESS", "STAMP_AREA_MODE", 0, &g_settings.areaMode},
                                  {"PROCESS", "STAMP_SIZE_MIN", 8, &g_settings.sizeMin},
                                  {"PROCESS", "STAMP_SIZE_MAX", 40, &g_settings.sizeMax},
                                  {"PROCESS", "STAMP_DROPOUT", 1, &g_settings.dropout}};
const FilterModuleConfig kConfig = {"O9ipSealClean.dll", "SEALCLEAN.ini", "SEALCLEAN.log", kKeys, 5, 27, nullptr};

// Constructed when the library is loaded: settings, log folder and clock frequency.
FilterModule g_module(kConfig);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t V7kSealClean(const ImageRecord* source, void* /*reserved*/,
                                                             ImageRecord* destination, void* /*reserved*/) {
    try {
        return SealCleanRun(source, destination, g_settings, &g_module);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;  // the area list could not grow
    }
}

__attribute__((visibility("default"))) int32_t V7kSealClean_free(void* /*reserved*/, void* /*reserved*/, void** data,
                                                                  void* /*reserved*/) {
    if (data && *data) {
        output_block_give(*data, malloc_usable_size(*data), std::free);
        *data = nullptr;
    }
    return 0;
}

}  // extern "C"

PLATFORM_ORDINAL_TABLE({2, "V7kSealClean"}, {3, "V7kSealClean_free"});
