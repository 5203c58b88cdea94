// What the system reports about its processors, with a replaceable source so that tests
// can pose as a machine of any size.
#pragma once

#include "win32/types.h"

namespace imp_util {

struct ProcessorReport {
    DWORD count;           // processors the system reports (0 when it reports none)
    DWORD_PTR activeMask;  // the process's active-processor mask
};

ProcessorReport system_processors();
// A null source restores the system's own report. Exported for the tests.
__attribute__((visibility("default"))) void set_processor_source(ProcessorReport (*source)());
// Back to the thread settings the library loads with: no worker count fixed yet, no limit,
// 16 rows a worker. For a process that reuses the library for several callers one after the
// other (a test program). Exported for the tests.
__attribute__((visibility("default"))) void reset_thread_settings();

}  // namespace imp_util
