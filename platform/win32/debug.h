// Debug output. OutputDebugString goes to a sink: an in-process list that tests read and
// clear, and also stderr while the environment variable SCANSUITE_DEBUG_STDERR is set (to
// anything but "" or "0").
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace plat {
// The texts written since the last clear, oldest first (UTF-8). The list keeps the newest
// 4096 texts, so a long-running process does not grow without end.
std::vector<std::string> debug_output();
void debug_output_clear();
}  // namespace plat
