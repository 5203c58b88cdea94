// The profile data source's own log, which the demo mode writes throughout:
// "TVIPDemoMode.log" in the demo folder (until that is set, in the temporary folder),
// with a process-wide mask of levels and the line format of the debug log.
#pragma once

#include <cstdarg>
#include <string>

#include "win32/types.h"

namespace qmprofile {

class CMyLog {
public:
    static void Print(DWORD level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PrintV(DWORD level, const char* format, va_list args);
    // Replaces the mask and logs the change (with the new mask in force).
    static void SetMask(DWORD mask);
    static DWORD Mask();
    // The folder of the log from now on; it is created, with every missing parent, when a
    // line is first written there.
    static void SetLogFolder(const std::string& folder);
    // Where the next line goes (Windows spelling).
    static std::string Path();
    // Back to the state of a fresh load: the built-in mask, no folder set. For a process
    // that reuses this copy for several sessions one after the other (a test program).
    static void Reset();
};

// The demo folder: the local application-data folder + "\KVX\Tavolin IP\DemoMode".
std::string DemoFolder();

}  // namespace qmprofile
