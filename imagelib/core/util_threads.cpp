// ImpMultiSupport: how many workers a multi-threaded image operation may use.
#include <sched.h>
#include <unistd.h>

#include "ImpUtil.h"
#include "util_processors.h"

namespace imp_util {
namespace {

ProcessorReport read_system() {
    ProcessorReport r{0, 0};
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    r.count = n > 0 ? static_cast<DWORD>(n) : 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; ++i)
            if (CPU_ISSET(i, &set)) r.activeMask |= DWORD_PTR(1) << i;
    } else {
        r.activeMask = ~DWORD_PTR(0);
    }
    return r;
}

ProcessorReport (*g_source)() = nullptr;

}  // namespace

ProcessorReport system_processors() { return g_source ? g_source() : read_system(); }
void set_processor_source(ProcessorReport (*source)()) { g_source = source; }

}  // namespace imp_util

namespace {
int g_threadCount = 0;   // 0: not yet fixed
int g_threadLimit = 0;   // 0: no limit
int g_minLineLength = 16;
// About 8 us of one thread's time in work units (about 30 ps each, see imp_workers.h):
// starting and joining a thread takes some microseconds, so a smaller share costs more to
// hand out than it saves (measured on 32 to 512 pixels a side, bench/imageops).
const int64_t kMinWorkPerWorker = 256 * 1024;
int64_t g_minWorkPerWorker = kMinWorkPerWorker;

int capped_processors() {
    int n = ImpMultiSupport::GetNumberOfProcessors();
    if (g_threadLimit > 0 && n > g_threadLimit) n = g_threadLimit;
    return n;
}
}  // namespace

void imp_util::reset_thread_settings() {
    g_threadCount = 0;
    g_threadLimit = 0;
    g_minLineLength = 16;
    g_minWorkPerWorker = kMinWorkPerWorker;
}

int64_t imp_util::set_min_work_per_worker(int64_t work) {
    const int64_t previous = g_minWorkPerWorker;
    g_minWorkPerWorker = work < 1 ? 1 : work;
    return previous;
}

int imp_util::workers_for_work(long rows, int64_t work) {
    int c = ImpMultiSupport::GetMaxThread(rows > 0x7FFFFFFF ? 0x7FFFFFFF : (int)rows, 4);
    const int64_t byWork = work / g_minWorkPerWorker;
    if (byWork < c) c = (int)byWork;
    return c < 1 ? 1 : c;
}

namespace ImpMultiSupport {

int GetNumberOfProcessors() {
    imp_util::ProcessorReport r = imp_util::system_processors();
    if (r.count <= 1) return 1;
    int set = 0;
    for (DWORD i = 0; i < r.count; ++i)
        if (r.activeMask & (DWORD_PTR(1) << (i % 32))) ++set;
    return set < 1 ? 1 : set;
}

int SetMinLineLength(int rows) {
    int previous = g_minLineLength;
    g_minLineLength = rows;
    return previous;
}

int GetMinLineLength() { return g_minLineLength; }

int SetMaxThreadLimit(int limit) {
    int previous = g_threadLimit;
    if (limit != 0) g_threadLimit = limit;
    return previous;
}

int SetMaxThread(int count) {
    int effective = g_threadCount ? g_threadCount : capped_processors();
    g_threadCount = count ? count : effective;
    return effective;
}

int GetMaxThread() {
    if (!g_threadCount) g_threadCount = capped_processors();
    return g_threadCount;
}

int GetMaxThread(int rows, int maximum) {
    int c = GetMaxThread();
    if (rows > 0) {
        int perThread = g_minLineLength < 1 ? 1 : g_minLineLength;
        if (rows / perThread < c) c = rows / perThread;
    }
    if (maximum != 0 && c >= maximum) c = maximum;
    return c < 1 ? 1 : c;
}

}  // namespace ImpMultiSupport
