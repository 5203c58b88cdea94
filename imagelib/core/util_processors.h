// What the system reports about its processors, with a replaceable source so that tests
// can pose as a machine of any size.
#pragma once

#include <stdint.h>

#include "win32/types.h"

namespace imp_util {

struct ProcessorReport {
    DWORD count;           // processors the system reports (0 when it reports none)
    DWORD_PTR activeMask;  // the process's active-processor mask
};

ProcessorReport system_processors();
// A null source restores the system's own report. Exported for the tests.
__attribute__((visibility("default"))) void set_processor_source(ProcessorReport (*source)());
// The workers of a row-parallel step over `rows` rows that does `work` units of work: the
// bytes it reads and writes, each weighted by what the kernel does to it (see
// imp_workers.h). GetMaxThread(rows, 4), fewer where a worker's share would not pay for
// starting its thread: work below two workers' minimum runs on the calling thread.
// Exported for the tests.
__attribute__((visibility("default"))) int workers_for_work(long rows, int64_t work);
// The least work a worker is given (at least 1); returns the previous value. Exported for
// the tests, which split small images to reach the workers.
__attribute__((visibility("default"))) int64_t set_min_work_per_worker(int64_t work);
// Back to the thread settings the library loads with: no worker count fixed yet, no limit,
// 16 rows a worker. For a process that reuses the library for several callers one after the
// other (a test program), with the least work a worker is given back at its default.
// Exported for the tests.
__attribute__((visibility("default"))) void reset_thread_settings();

}  // namespace imp_util
