// Pieces of the library status shared between its source files.
#pragma once

#include "win32/types.h"

class CImpLog;

namespace imp_status {
// The library's own module (the one this code is linked into).
HMODULE library_module();
// The global library log; null while the debug level is 0 or below.
CImpLog* library_log();
}  // namespace imp_status
