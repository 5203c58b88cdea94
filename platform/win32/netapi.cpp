/*
 * Answers workstation queries from one shared setting, or from GetVersionExA when no override is
 * set. The override functions and the query take the same lock, so a query sees a status and
 * version numbers that belong together. Each successful query hands out a separate heap block that
 * the caller must release.
 */
#include "win32/netapi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win32/errors.h"
#include "win32/version.h"

namespace {

struct Setting {
    std::mutex lock;
    bool set = false;
    NET_API_STATUS status = NERR_Success;
    DWORD major = 0;
    DWORD minor = 0;
};

// Built on first use, so it is ready even for calls made during static initialisation.
Setting& S() {
    static Setting s;
    return s;
}

}  // namespace

NET_API_STATUS NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer) {
    // The output pointer is checked and cleared before the other tests, so later failures leave
    // the caller with null.
    if (!buffer) return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    if (server && *server) return ERROR_ACCESS_DENIED;  // only the local workstation here
    if (level != 100) return ERROR_INVALID_LEVEL;
    DWORD major, minor;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (S().set && S().status != NERR_Success) return S().status;
        major = S().major;
        minor = S().minor;
        if (!S().set) {
            OSVERSIONINFOA v{};
            v.dwOSVersionInfoSize = sizeof(v);
            GetVersionExA(&v);
            major = v.dwMajorVersion;
            minor = v.dwMinorVersion;
        }
    }
    // The record and its two names are one block, as the API hands them out.
    static const char16_t kName[] = u"LOCALHOST";
    static const char16_t kGroup[] = u"WORKGROUP";
    // Both array sizes include the terminating zero: 10 units of 2 bytes, 20 bytes for each name.
    const size_t bytes = sizeof(WKSTA_INFO_100) + sizeof(kName) + sizeof(kGroup);
    auto* block = static_cast<BYTE*>(std::calloc(1, bytes));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    auto* info = reinterpret_cast<WKSTA_INFO_100*>(block);
    auto* name = reinterpret_cast<WCHAR*>(block + sizeof(WKSTA_INFO_100));
    auto* group = reinterpret_cast<WCHAR*>(block + sizeof(WKSTA_INFO_100) + sizeof(kName));
    std::memcpy(name, kName, sizeof(kName));
    std::memcpy(group, kGroup, sizeof(kGroup));
    *info = WKSTA_INFO_100{PLATFORM_ID_NT, name, group, major, minor};
    *buffer = block;
    return NERR_Success;
}

// One free releases the record and both strings, as they share a block; null is accepted.
NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
    std::free(buffer);
    return NERR_Success;
}

void plat::net_set_workstation_info(NET_API_STATUS status, DWORD major, DWORD minor) {
    std::lock_guard<std::mutex> g(S().lock);
    S().set = true;
    S().status = status;
    S().major = major;
    S().minor = minor;
}

void plat::net_reset_workstation_info() {
    std::lock_guard<std::mutex> g(S().lock);
    // Clearing the flag is enough: the old status and numbers are ignored while it is false.
    S().set = false;
}
