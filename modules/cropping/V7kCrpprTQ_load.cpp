// Load and unload of the module's library: the static object below runs the process
// attach and detach work.
#include <cctype>
#include <string>

#include "crop_module.h"
#include "win32/module.h"

namespace {

void anchor() {}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The module's own path, found under its shipped name "V7kCrpprTQ.dll" (our build names
// it "libV7kCrpprTQ.so"); empty when it is not found under that name.
std::string own_path() {
    HMODULE module = GetModuleHandleA("V7kCrpprTQ.dll");
    if (!module &&
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&anchor), &module))
        return std::string();
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    const std::string p(path, n);
    const size_t slash = p.find_last_of("\\/");
    const std::string name = lower(p.substr(slash == std::string::npos ? 0 : slash + 1));
    return name == "v7kcrpprtq.dll" || name == "libv7kcrpprtq.so" || name == "v7kcrpprtq.so" ? p : std::string();
}

struct ModuleLifetime {
    ModuleLifetime() { crop::AttachModule(own_path(), true); }
    ~ModuleLifetime() { crop::DetachModule(); }
} g_lifetime;

}  // namespace
