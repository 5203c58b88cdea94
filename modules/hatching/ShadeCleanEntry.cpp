// The library's export and its load-time settings ("ShadeClean.ini" beside the library).
#include <cstdint>
#include <new>

#include "FilterSettings.h"
#include "ShadeClean.h"

namespace {

int32_t g_threshSat = 0;
int32_t g_threshBrt = 0;
const FilterSettingKey kKeys[] = {{"PROCESS", "THRESH_SAT", 100, &g_threshSat},
                                  {"PROCESS", "THRESH_BRT", 150, &g_threshBrt}};
const FilterModuleConfig kConfig = {"O9ipShadeClean.dll", "ShadeClean.ini", "ShadeClean.log", kKeys, 2, 54, nullptr};

// Constructed when the library is loaded: settings, log folder and clock frequency.
FilterModule g_module(kConfig);

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t V7kShadeClean(const ImageRecord* source, void* /*reserved*/,
                                                                         ImageRecord* image, void* /*reserved*/) {
    ShadeCleanContext ctx;
    ctx.log = &g_module;
    ctx.threshSat = g_threshSat;
    ctx.threshBrt = g_threshBrt;
    try {
        return ShadeCleanRun(source, image, ctx);
    } catch (const std::bad_alloc&) {
        return FILTER_NO_MEMORY;  // a small work list could not grow
    }
}
