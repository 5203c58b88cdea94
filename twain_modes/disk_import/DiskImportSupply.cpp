// The module's own supply and the binding of the JPEG entry points it uses.
#include "DiskImportSupply.h"

#include <mutex>

#include "DebugLog.h"
#include "DiskImportCore.h"
#include "DiskImportFiles.h"
#include "DiskImportJpeg.h"
#include "win32/module.h"

namespace CDiskImport {
namespace {

// Guards the module handle and the entry points, which belong together: once the lock is free,
// either the three pointers are bound or the whole struct is null.
std::mutex g_ijlLock;
HMODULE g_ijlModule = nullptr;
JpegEntryPoints g_ijl{};

// The caller must already hold g_ijlLock, since a std::mutex cannot be locked twice by one thread.
// The pointers are cleared along with the handle because they point into the freed library.
void UnloadIjlLocked() {
    if (g_ijlModule) FreeLibrary(g_ijlModule);
    g_ijlModule = nullptr;
    g_ijl = JpegEntryPoints{};
}

}  // namespace

// Binds on the first call and returns the same struct afterwards; a failed attempt is undone, so a
// later call tries again. The result refers to the shared struct, whose entries turn null once
// UnloadIjl runs.
const JpegEntryPoints* LoadIjl() {
    std::lock_guard<std::mutex> guard(g_ijlLock);
    if (g_ijl.init && g_ijl.read && g_ijl.free) return &g_ijl;
    const std::string path = ModuleFolder() + "\\..\\O9ipCore\\O9ipShare.dll";
    g_ijlModule = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (g_ijlModule) {
        g_ijl.init = reinterpret_cast<decltype(g_ijl.init)>(reinterpret_cast<void*>(GetProcAddress(g_ijlModule, "ijlInit")));
        g_ijl.read = reinterpret_cast<decltype(g_ijl.read)>(reinterpret_cast<void*>(GetProcAddress(g_ijlModule, "ijlRead")));
        g_ijl.free = reinterpret_cast<decltype(g_ijl.free)>(reinterpret_cast<void*>(GetProcAddress(g_ijlModule, "ijlFree")));
    }
    if (g_ijl.init && g_ijl.read && g_ijl.free) return &g_ijl;
    tvip::CMyLog::Print(tvip::kLogError, "%s \"%s\" not bound", "LoadIjl", path.c_str());
    UnloadIjlLocked();
    return nullptr;
}

void UnloadIjl() {
    std::lock_guard<std::mutex> guard(g_ijlLock);
    UnloadIjlLocked();
}

CSupply::CSupply(CCore& core) : m_core(core) {}

CSupply::~CSupply() { LoadNextImageFileDynamicStop(); }

std::unique_ptr<ISupply> CreateSupply(CCore& core) { return std::unique_ptr<ISupply>(new CSupply(core)); }

}  // namespace CDiskImport
