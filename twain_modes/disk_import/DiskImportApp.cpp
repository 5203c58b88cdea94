/*
 * Loads the language module when this module attaches and undoes the setup when it detaches.
 * InitInstance stores the instance, derives the module's folder and bare name from its path, asks
 * GetLangId for a language and tries the matching file in the neighbouring trans folder. When
 * nothing loads, strings and dialogs come from this module. ExitInstance also takes down the core
 * and the JPEG binding, so work that needs them must be finished before it.
 */
#include "DiskImportApp.h"

#include <cctype>
#include <cstdio>

#include "DebugLog.h"
#include "DiskImportCore.h"
#include "DiskImportSupply.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/version.h"

using tvip::CMyLog;

CDiskImportApp& TheApp() {
    static CDiskImportApp app;
    return app;
}

std::string CDiskImportApp::ModulePath() const {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(m_instance, path, MAX_PATH);
    // A count equal to the size passed in means the path was cut short, so it is treated as
    // unreadable.
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(path, n);
}

// "/opt/libabc.so" gives "abc", while "libabc.dll" gives "libabc", because only a path ending in
// ".so" loses the prefix.
std::string ModuleBaseName(const std::string& modulePath) {
    const size_t slash = modulePath.find_last_of("\\/");
    std::string name = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    // Our builds carry the linker's "lib" before the name the callers use.
    if (name.size() > 3 && (name[0] == 'l' || name[0] == 'L') && (name[1] == 'i' || name[1] == 'I') &&
        (name[2] == 'b' || name[2] == 'B') && modulePath.size() > 3 &&
        (modulePath.compare(modulePath.size() - 3, 3, ".so") == 0))
        name.erase(0, 3);
    return name;
}

BOOL CDiskImportApp::InitInstance(HINSTANCE instance) {
    // ModulePath reads m_instance, so it is set first; a null one would name the process's
    // executable.
    m_instance = instance;
    const std::string path = ModulePath();
    if (path.size() > 3) {
        char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {}, fname[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
        _splitpath(path.c_str(), drive, dir, fname, ext);
        const std::string folder = std::string(dir) + "..\\trans";
        char base[MAX_PATH * 2] = {};
        _makepath(base, drive, folder.c_str(), ModuleBaseName(path).c_str(), nullptr);
        char name[MAX_PATH * 2 + 16];
        // C:\app\ds\abc.dll with language 0x0409 gives C:\app\ds\..\trans\abc_0409.dll.
        snprintf(name, sizeof(name), "%s_%04X.dll", base, GetLangId());
        CMyLog::Print(tvip::kLogInfo, "%s %s", "CDiskImportApp::InitInstance", name);
        HMODULE language = LoadLibraryA(name);
        if (language) m_resources = reinterpret_cast<HINSTANCE>(language);
    } else {
        CMyLog::Print(tvip::kLogError, "%s len=%d", "CDiskImportApp::InitInstance", static_cast<int>(path.size()));
    }
    return TRUE;
}

int CDiskImportApp::ExitInstance() {
    // The core goes first, so its teardown still finds the JPEG entry points and the language
    // module loaded.
    CDiskImport::DestroyCore();
    CDiskImport::UnloadIjl();
    if (m_resources) {
        FreeLibrary(reinterpret_cast<HMODULE>(m_resources));
        m_resources = nullptr;
    }
    return 1;
}

WORD GetLangId() {
    const WORD user = GetUserDefaultLangID();
    CMyLog::Print(tvip::kLogInfo, "%s GetUserDefaultLangID %04X", "GetLangId", user);
    WORD result = 0x0409;
    switch (user) {
        case 0x0404:
        case 0x0C04:
        case 0x1404: result = 0x0404; break;
        case 0x0804:
        case 0x1004: result = 0x0804; break;
        default: {
            // The low ten bits are the primary language: 0x0C07 gives 0x07 and so 0x0407, while
            // 0x0415 gives 0x15, is not listed and stays at 0x0409. Chinese is settled above
            // because its two scripts share one primary code.
            const WORD primary = user & 0x03FF;
            switch (primary) {
                case 0x09:
                case 0x0C:
                case 0x07:
                case 0x10:
                case 0x16:
                case 0x0A:
                case 0x11:
                case 0x12:
                case 0x19:
                case 0x01:
                case 0x1F: result = static_cast<WORD>(primary | 0x0400); break;
                default: break;
            }
        }
    }
    CMyLog::Print(tvip::kLogInfo, "%s %04X", "GetLangId", result);
    return result;
}
