/*
 * Fills a caller's memory counters from the text of /proc/self/status. The result is built in a
 * zeroed local, so fields without a source stay 0, then cut to the caller's size.
 */
#include "win32/psapi.h"

#include <cstdio>
#include <cstring>

#include "win32/errors.h"

BOOL GetProcessMemoryInfo(HANDLE, PPROCESS_MEMORY_COUNTERS counters, DWORD cb) {
    // The smallest accepted size leaves out the last field, PrivateUsage, so callers using the
    // shorter structure are served.
    if (!counters || cb < sizeof(PROCESS_MEMORY_COUNTERS_EX) - sizeof(SIZE_T)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    PROCESS_MEMORY_COUNTERS_EX out{};
    out.cb = cb;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    char line[256];
    unsigned long long kb = 0, data = 0, stack = 0;
    while (std::fgets(line, sizeof(line), f)) {
        // The file gives kilobytes, so 2 becomes 2048 bytes.
        if (std::sscanf(line, "VmRSS: %llu", &kb) == 1) out.WorkingSetSize = static_cast<SIZE_T>(kb) * 1024;
        else if (std::sscanf(line, "VmHWM: %llu", &kb) == 1) out.PeakWorkingSetSize = static_cast<SIZE_T>(kb) * 1024;
        else if (std::sscanf(line, "VmData: %llu", &kb) == 1) data = kb;
        else if (std::sscanf(line, "VmStk: %llu", &kb) == 1) stack = kb;
    }
    std::fclose(f);
    out.PrivateUsage = static_cast<SIZE_T>(data + stack) * 1024;
    out.PagefileUsage = out.PrivateUsage;
    out.PeakPagefileUsage = out.PrivateUsage;
    // The lesser size keeps the copy inside both structures.
    std::memcpy(counters, &out, cb < sizeof(out) ? cb : sizeof(out));
    return TRUE;
}
