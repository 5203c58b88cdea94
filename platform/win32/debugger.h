// Whether a debugger watches the process (a tracer in /proc/self/status), and a break into
// it.
#pragma once

#include "win32/types.h"

BOOL IsDebuggerPresent();
// Raises SIGTRAP; without a debugger that ends the process, so callers ask first.
void DebugBreak();
