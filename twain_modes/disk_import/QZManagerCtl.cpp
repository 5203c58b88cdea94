// The deliverable QZManagerCtl: the module's attach and detach (the application object)
// and its one entry.
#include "DiskImportApp.h"
#include "DiskImportCore.h"
#include "twain/twain.h"
#include "win32/module.h"

#define QZMANAGERCTL_EXPORT extern "C" __attribute__((visibility("default")))

// The platform loader calls it after the first LoadLibrary and before the last FreeLibrary.
QZMANAGERCTL_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    try {
        if (reason == DLL_PROCESS_ATTACH) {
            DisableThreadLibraryCalls(instance);
            return TheApp().InitInstance(instance);
        }
        if (reason == DLL_PROCESS_DETACH) TheApp().ExitInstance();
    } catch (...) {
        // Loading goes on without the language module; unloading cannot be refused.
    }
    return TRUE;
}

QZMANAGERCTL_EXPORT TW_UINT16 WINAPI ExtraMode_DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                                         TW_UINT16 MSG, TW_MEMREF pData) {
    try {
        return CDiskImport::ExtraModeEntry(pOrigin, DG, DAT, MSG, pData);
    } catch (...) {
        return TWRC_FAILURE;
    }
}
