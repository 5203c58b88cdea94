// The deliverable QmTVIPProfile.ds: the module's attach and detach and its exports.
#include "DemoCore.h"
#include "ProfileSource.h"
#include "twain/twain.h"
#include "win32/module.h"

#define QMTVIPPROFILE_EXPORT extern "C" __attribute__((visibility("default")))

// The platform loader calls it after the first LoadLibrary and before the last FreeLibrary.
QMTVIPPROFILE_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        qmprofile::TheProfileSource().AttachModule(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        qmprofile::TheProfileSource().Detach(reserved == nullptr);
    }
    return TRUE;
}

QMTVIPPROFILE_EXPORT TW_UINT16 WINAPI DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                               TW_MEMREF pData) {
    try {
        return qmprofile::TheProfileSource().DS_Entry(pOrigin, DG, DAT, MSG, pData);
    } catch (...) {
        return TWRC_FAILURE;
    }
}

// The driver routes a demo-mode session through here, with its own DS_Entry last.
QMTVIPPROFILE_EXPORT TW_UINT16 WINAPI DemoMode_DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                                        TW_UINT16 MSG, TW_MEMREF pData, DSENTRYPROC driverEntry) {
    try {
        return CDemoMode::CCore::Instance().DemoMode_DS_Entry(pOrigin, DG, DAT, MSG, pData, driverEntry);
    } catch (...) {
        return TWRC_FAILURE;
    }
}
