/*
 * Finds a tracer by scanning the process status text for the "TracerPid:" line, where a nonzero
 * pid means a debugger; a file that cannot be opened counts as none.
 */
#include "win32/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BOOL IsDebuggerPresent() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return FALSE;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return tracer != 0 ? TRUE : FALSE;
}

void DebugBreak() { std::raise(SIGTRAP); }
