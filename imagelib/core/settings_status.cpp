// CImpStatus: temporary paths, the module path, the debug level and the library log.
#include <cstdio>
#include <cstring>
#include <new>

#include "ImpLog.h"
#include "ImpSettings.h"
#include "settings_internal.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"

#ifndef ERROR_BAD_ENVIRONMENT
// Defined here only when the platform headers lack it; open_library_log reports a failed
// allocation of the log with it.
#define ERROR_BAD_ENVIRONMENT 10L
#endif

namespace {

int g_debugLevel = 0;
HMODULE g_module = nullptr;
CImpLog* g_log = nullptr;
char g_tempDir[MAX_PATH];

// Passing a function's own address makes the system look up the module that contains this code,
// which in a DLL differs from the program's module. The unchanged-refcount flag means the handle
// carries no reference, so it must not be freed.
HMODULE find_own_module() {
    HMODULE h = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&find_own_module), &h);
    return h;
}

// Clearing the pointer makes a second call harmless, such as process detach after
// SetDebugLevel(0), and makes library_log() report null again.
void destroy_log() {
    if (!g_log) return;
    g_log->close_log();
    delete g_log;
    g_log = nullptr;
}

// Process attach stores the module; process detach closes and destroys the library log.
struct ProcessAttach {
    ProcessAttach() { g_module = find_own_module(); }
    ~ProcessAttach() { destroy_log(); }
} g_attach;

struct CommonSettings {
    LONG logMaxSize = 0x20000;
    LONG logMaxBak = 2;
    LONG debugLevel = 0;
    LONG logDeleteOpen = 0;
};

// Failing to build the path, select the INI mode or open the section returns the defaults of
// CommonSettings unchanged.
CommonSettings read_library_settings() {
    CommonSettings s;
    char ini[MAX_PATH];
    if (CRSettings::ComReadSettings::MakeFullPath(ini, sizeof(ini), "PICTKIT.ini", imp_status::library_module()) != 0)
        return s;
    CRSettings::ComReadSettings settings;
    if (settings.ChangeMode(CRSettings::ComReadSettings::MODE_INI, 0, ini, "") != 0) return s;
    if (!settings.Open(HKEY_LOCAL_MACHINE, "COMMON", KEY_READ)) return s;
    settings.Read("DebugLevel", &s.debugLevel);
    settings.Read("LogMaxBak", &s.logMaxBak);
    settings.Read("LogMaxSize", &s.logMaxSize);
    settings.Read("LogDeleteOpen", &s.logDeleteOpen);
    return s;
}

void open_library_log() {
    CommonSettings s = read_library_settings();
    char path[MAX_PATH];
    // Copied at once because TempDir returns a shared buffer that its next call overwrites.
    snprintf(path, sizeof(path), "%s", CImpStatus::TempDir("PICTKIT.log"));
    if (!g_log) g_log = new (std::nothrow) CImpLog(1);
    if (!g_log) {
        SetLastError(ERROR_BAD_ENVIRONMENT);
        return;
    }
    tag_LogPrintEnv env;
    env.nBackup = s.logMaxBak;
    env.nMaxSize = s.logMaxSize;
    g_log->open_log(path, 0, 0, &env);  // a failed opening leaves the log disabled
}

}  // namespace

namespace imp_status {
HMODULE library_module() {
    // Covers calls made before g_attach is constructed, for example from another source file's
    // static initialiser.
    if (!g_module) g_module = find_own_module();
    return g_module;
}
CImpLog* library_log() { return g_log; }
}  // namespace imp_status

namespace CImpStatus {

const char* TempDir(const char* name) {
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(sizeof(folder), folder);
    // A result of 0 is a failure and one of at least the buffer size means the path did not fit;
    // both fall back to an empty folder.
    if (n == 0 || n >= sizeof(folder)) folder[0] = 0;
    size_t len = strlen(folder);
    while (len > 0 && (folder[len - 1] == '\\' || folder[len - 1] == '/')) folder[--len] = 0;
    snprintf(g_tempDir, sizeof(g_tempDir), "%s\\%s", folder, name ? name : "");
    return g_tempDir;
}

int DebugLevel() { return g_debugLevel; }

// Only crossing zero touches the log: 0 to 3 opens it, 3 to 1 leaves it as it is, 1 to 0 destroys
// it.
void SetDebugLevel(int level) {
    if (g_debugLevel > 0 && level <= 0) destroy_log();
    else if (g_debugLevel <= 0 && level > 0) open_library_log();
    g_debugLevel = level;
}

char* MakeModulePath(char* buffer, size_t size, const char* name) {
    if (!buffer || !size) return nullptr;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(imp_status::library_module(), path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return nullptr;
    char drive[_MAX_DRIVE], dir[_MAX_DIR];
    _splitpath(path, drive, dir, nullptr, nullptr);
    // The directory part keeps its trailing backslash, so C:\App\lib.dll with "x.ini" gives
    // C:\App\x.ini.
    snprintf(buffer, size, "%s%s%s", drive, dir, name ? name : "");
    return buffer;
}

DWORD GetFileSupport() {
    // BMP 0x1, TIFF 0x2, JPEG 0x4, PNG 0x8.
    return 15;
}

}  // namespace CImpStatus
