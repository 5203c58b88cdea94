// The module's attach and detach and its export, the same in both scan-manager data
// sources.
#include "DebugLog.h"
#include "ScanManagerSource.h"
#include "twain/twain.h"
#include "win32/module.h"

#define SCANMANAGER_EXPORT extern "C" __attribute__((visibility("default")))

// The platform loader calls it after the first LoadLibrary and before the last FreeLibrary.
SCANMANAGER_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            tvip::CMyLog::Print(tvip::kLogInfo, "%s DLL_PROCESS_ATTACH", "DllMain");
            DisableThreadLibraryCalls(instance);
            scanmanager::TheScanManagerSource().Attach(instance);
            break;
        case DLL_THREAD_ATTACH: tvip::CMyLog::Print(tvip::kLogInfo, "%s DLL_THREAD_ATTACH", "DllMain"); break;
        case DLL_THREAD_DETACH: tvip::CMyLog::Print(tvip::kLogInfo, "%s DLL_THREAD_DETACH", "DllMain"); break;
        case DLL_PROCESS_DETACH:
            tvip::CMyLog::Print(tvip::kLogInfo, "%s DLL_PROCESS_DETACH", "DllMain");
            scanmanager::TheScanManagerSource().Detach(reserved == nullptr);
            break;
        default: break;
    }
    return TRUE;
}

SCANMANAGER_EXPORT TW_UINT16 WINAPI DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                             TW_MEMREF pData) {
    try {
        return scanmanager::TheScanManagerSource().DS_Entry(pOrigin, DG, DAT, MSG, pData);
    } catch (...) {
        return TWRC_FAILURE;
    }
}
