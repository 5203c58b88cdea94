// The six exports and the library entry point. The work is in the static library; the
// Windows calling convention has no meaning here, so the exports are plain C functions.
#include "fpcore.h"
#include "win32/debug.h"
#include "win32/module.h"

#define FIELDPICKER_EXPORT extern "C" __attribute__((visibility("default")))

// No exception crosses an export: the engine catches its own, and what still escapes (a heap
// that runs out where nothing else catches) is answered as out of memory.
constexpr int32_t kNoMemory = 34;

// The platform loader tells of process attach and detach only, so the thread lines are
// never written here.
FIELDPICKER_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        OutputDebugStringA("[TagExt]ATTACH\n");
        break;
    case DLL_PROCESS_DETACH:
        OutputDebugStringA("[TagExt]DETACH\n");
        break;
    case DLL_THREAD_ATTACH:
        OutputDebugStringA("[TagExt]thread_ATTACH\n");
        break;
    case DLL_THREAD_DETACH:
        OutputDebugStringA("[TagExt]thread_DETACH\n");
        break;
    default:
        OutputDebugStringA("[TagExt]others\n");
        break;
    }
    return TRUE;
}

FIELDPICKER_EXPORT int32_t V7kTagExt_Initialize(LogContext* context, const char* dictionaryFolder) {
    try {
        return fp_Initialize(context, dictionaryFolder);
    } catch (...) {
        return kNoMemory;
    }
}

FIELDPICKER_EXPORT int32_t V7kTagExt_GetTag(ImageRecord* page, int32_t* judge, double* certainty, TagInfo* tag,
                                            LogContext* context, int32_t mode, int32_t sensitivity) {
    try {
        return fp_GetTag(page, judge, certainty, tag, context, mode, sensitivity);
    } catch (...) {
        return kNoMemory;
    }
}

FIELDPICKER_EXPORT int32_t V7kTagExt_AddForm(ImageRecord* page, int32_t* reason, void* reserved, TagInfo* tag,
                                             LogContext* context) {
    try {
        return fp_AddForm(page, reason, reserved, tag, context);
    } catch (...) {
        return kNoMemory;
    }
}

FIELDPICKER_EXPORT int32_t V7kTagExt_DeleteDicItem(int32_t* formIndex, LogContext* context) {
    try {
        return fp_DeleteDicItem(formIndex, context);
    } catch (...) {
        return kNoMemory;
    }
}

FIELDPICKER_EXPORT int32_t V7kTagExt_Finalize(LogContext* context) {
    try {
        return fp_Finalize(context);
    } catch (...) {
        return kNoMemory;
    }
}

FIELDPICKER_EXPORT int32_t V7kTagExt_SetLanguage(int32_t unused, int32_t language) {
    return fp_SetLanguage(unused, language);
}
