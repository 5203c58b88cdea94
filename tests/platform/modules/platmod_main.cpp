#include "platmod_export.h"
#include "win32/module.h"

MODULE_EXPORT int dep_only();

MODULE_EXPORT int main_entry() { return dep_only() + 1; }
MODULE_EXPORT int ordinal_seven() { return 77; }

// Ordinal 9 names a symbol that only the dependency defines: it must not be served.
PLATFORM_ORDINAL_TABLE({1, "main_entry"}, {7, "ordinal_seven"}, {9, "dep_only"});

static HMODULE volatile g_lastLoaded = nullptr;

// LoadLibrary called from this module, so that "beside the calling module" is this
// module's folder. The store after the call keeps it from becoming a tail call, which
// would make this module's caller the caller.
MODULE_EXPORT HMODULE platmod_load(const char* name) {
    HMODULE h = LoadLibraryA(name);
    g_lastLoaded = h;
    return h;
}

MODULE_EXPORT HMODULE platmod_self() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&platmod_self), &self);
    return self;
}
