// The plug-in file: its export and the load-time object that runs the attach and detach.
#include <string>

#include "FaceUnits.h"
#include "win32/module.h"
#include "win32/module_file.h"

namespace {

// The settings lie beside the module loaded under the name "O9ipOpenSource.o9u".
std::string own_path() {
    HMODULE m = GetModuleHandleA("O9ipOpenSource.o9u");
    if (m) {
        char path[MAX_PATH + 1];
        const DWORD n = GetModuleFileNameA(m, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) return std::string(path, n);
    }
    return plat::module_file_of(reinterpret_cast<const void*>(&faceunit::IpunitInit));
}

struct ModuleLifetime {
    ModuleLifetime() { faceunit::AttachModule(own_path()); }
    ~ModuleLifetime() { faceunit::DetachModule(); }
} g_lifetime;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t O9ipIpunitInit(IpunitInfo* info) {
    return faceunit::IpunitInit(info);
}
