/*
 * Answers version and locale queries from process-wide atomic settings, not from the host system.
 * The plat setters store the values and each query loads them afresh, so a change shows from the
 * next call on and the defaults serve when no setter has run.
 */
#include "win32/version.h"

#include <atomic>
#include <cstring>

#include "win32/errors.h"

namespace {
std::atomic<DWORD> g_major{6};
std::atomic<DWORD> g_minor{2};
std::atomic<DWORD> g_build{9200};
std::atomic<BYTE> g_productType{VER_NT_WORKSTATION};
}  // namespace

void plat::set_windows_version(DWORD major, DWORD minor, DWORD build) {
    g_major = major;
    g_minor = minor;
    g_build = build;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = g_major;
    info->dwMinorVersion = g_minor;
    info->dwBuildNumber = g_build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    // A declared size of 148 to 155 gets the basic fields only; from 156 on the buffer has room
    // for the tail.
    if (info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = g_productType;
        ex->wReserved = 0;
    }
    return TRUE;
}

// The defaults 6, 2 and 9200 (0x23F0) give 0x23F00206; the masks keep a large value out of its
// neighbour's bits.
DWORD GetVersion() { return (g_major & 0xFF) | ((g_minor & 0xFF) << 8) | ((g_build & 0xFFFF) << 16); }

namespace {
std::atomic<WORD> g_language{0x0409};
}

WORD GetUserDefaultLangID() { return g_language; }
void plat::set_user_default_lang_id(WORD id) { g_language = id; }
void plat::set_windows_product_type(BYTE type) { g_productType = type; }

namespace {
std::atomic<LCID> g_system_locale{0x0409};
}  // namespace

LCID GetSystemDefaultLCID() { return g_system_locale; }
void plat::set_system_default_lcid(LCID id) { g_system_locale = id; }
