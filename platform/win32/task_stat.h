// Internal to the platform library: what /proc tells of a thread (a "task").
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace plat {

struct TaskStat {
    uint64_t start_ticks = 0;  // clock ticks since boot at the thread's creation
    uint64_t user_ticks = 0;
    uint64_t kernel_ticks = 0;
};

// The stat line of thread `tid` of process `pid`; false when the thread does not exist or
// has ended.
bool read_task_stat(int pid, int tid, TaskStat* out);
// The process a thread belongs to; 0 when there is no such thread.
int thread_group_of(int tid);
// A tick count since boot as a FILETIME of wall time, and a tick duration in 100 ns units.
FILETIME filetime_from_boot_ticks(uint64_t ticks);
FILETIME filetime_from_tick_duration(uint64_t ticks);

}  // namespace plat
