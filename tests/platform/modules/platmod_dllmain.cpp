// A module with a DllMain: it appends each notification it gets to the file that the
// environment variable PLATMOD_DLLMAIN_LOG names.
#include <cstdio>
#include <cstdlib>

#include "platmod_export.h"
#include "win32/module.h"

namespace {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    const char* path = std::getenv("PLATMOD_DLLMAIN_LOG");
    if (!path) return TRUE;
    char name[MAX_PATH] = {};
    GetModuleFileNameA(instance, name, sizeof(name));
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s %d\n", reason == DLL_PROCESS_ATTACH ? "attach" : "detach", name,
                     reserved != nullptr);
        std::fclose(f);
    }
    return TRUE;
}

}  // namespace

PLATFORM_DLL_MAIN(DllMain)

MODULE_EXPORT int dllmain_value() { return 7; }
