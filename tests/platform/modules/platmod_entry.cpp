// A module with an entry point: it reports each notification to the debug output, and
// refuses to attach while PLATMOD_ENTRY_REFUSE is set.
#include <cstdio>

#include "platmod_export.h"
#include "win32/debug.h"
#include "win32/files.h"
#include "win32/module.h"

MODULE_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    char line[64];
    std::snprintf(line, sizeof(line), "platmod_entry %lu %p", static_cast<unsigned long>(reason),
                  static_cast<void*>(instance));
    OutputDebugStringA(line);
    char refuse[8];
    if (reason == DLL_PROCESS_ATTACH && GetEnvironmentVariableA("PLATMOD_ENTRY_REFUSE", refuse, sizeof(refuse)))
        return FALSE;
    return TRUE;
}

MODULE_EXPORT int entry_value() { return 7; }
