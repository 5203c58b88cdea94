// A module with an entry point: it reports each notification to the debug output, and
// refuses to attach while PLATMOD_ENTRY_REFUSE is set. It also has a string table.
#include <cstdio>

#include "platmod_export.h"
#include "win32/debug.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/resources.h"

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

PLATFORM_STRING_TABLE({1, "one"}, {300, "Root"}, {301, "Gr\u00fc\u00dfe"});
