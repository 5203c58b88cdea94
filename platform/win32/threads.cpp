/*
 * Runs Win32-style threads on detached pthreads and keeps thread-local slots. CreateThread passes
 * a shared ThreadObject to thread_main, which publishes its id, waits until the suspend count is
 * 0, calls the routine and leaves through ThreadEnd, which records times and exit code and then
 * signals the object. The query functions read that object through its handle, or /proc for a
 * thread opened by id. TLS stands apart: global slot generations decide whether a value in the
 * calling thread's own table still counts.
 */
#include "win32/threads.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <limits.h>
#include <mutex>
#include <vector>

#include "win32/files.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/task_stat.h"
#include "win32/waitable.h"

namespace plat {
namespace {

// Where both mutexes are held, lock is taken before times_lock (see thread_main); keep that order,
// or two threads can deadlock.
class ThreadObject : public Waitable {
public:
    ThreadObject() : Waitable(SyncKind::Signal) {}
    ObjectKind kind() const override { return ObjectKind::Thread; }

    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    std::mutex lock;
    // Serves two conditions, the id being published and the suspend count reaching 0, so waiters
    // test a predicate and wakers use notify_all.
    std::condition_variable changed;
    DWORD suspend_count = 0;  // guarded by lock; the thread runs its routine once it is 0
    DWORD tid = 0;            // guarded by lock until published
    // A routine that itself returns 259 looks like a running thread to GetExitCodeThread.
    std::atomic<DWORD> exit_code{STILL_ACTIVE};
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
    DWORD exit_request = 0;   // set by ExitThread on this thread
    // Kept so the times can be told after the thread has left the kernel's tables.
    std::mutex times_lock;
    FILETIME creation{};
    // Both halves 0 means the thread has not ended; GetThreadTimes relies on this.
    FILETIME exit_time{};
    TaskStat last_stat;
};

// A thread opened by its id: serves queries only.
class OpenedThread : public KernelObject {
public:
    ObjectKind kind() const override { return ObjectKind::Other; }
    int pid = 0;
    int tid = 0;
    // Tells this thread from a later one to which the kernel has given the same id.
    uint64_t start_ticks = 0;
};

// Null on threads that CreateThread did not start, and outside the span in which the routine runs.
thread_local ThreadObject* t_current = nullptr;

// Marks the thread ended however its routine leaves (return or ExitThread's unwinding).
struct ThreadEnd {
    ThreadObject* t;
    DWORD code = 0;
    bool returned = false;
    // The order matters: the stat line is read while the thread still exists in /proc, and the
    // exit code is stored before signal(), so a woken waiter finds the final code.
    ~ThreadEnd() {
        {
            std::lock_guard<std::mutex> g(t->times_lock);
            read_task_stat(::getpid(), static_cast<int>(t->tid), &t->last_stat);
            // Real wall time, as the creation time is (not the tests' virtual clock).
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            t->exit_time = filetime_from_unix(now.tv_sec, now.tv_nsec);
        }
        // After ExitThread(5) the line that sets returned was never reached, so the code is 5 from
        // exit_request; after a plain return it is the routine's result.
        t->exit_code = returned ? code : t->exit_request;
        t_current = nullptr;
        cancel_thread_requests();
        note_thread_ending();
        t->signal();
    }
};

void* thread_main(void* arg) {
    std::unique_ptr<std::shared_ptr<ThreadObject>> holder(static_cast<std::shared_ptr<ThreadObject>*>(arg));
    std::shared_ptr<ThreadObject> self = *holder;  // keeps the object while the thread runs
    // Frees the heap cell that carried the pointer; self now holds the reference.
    holder.reset();
    {
        std::unique_lock<std::mutex> g(self->lock);
        self->tid = current_thread_id();
        {
            std::lock_guard<std::mutex> tg(self->times_lock);
            if (read_task_stat(::getpid(), static_cast<int>(self->tid), &self->last_stat))
                self->creation = filetime_from_boot_ticks(self->last_stat.start_ticks);
        }
        self->changed.notify_all();
        // Waiting releases the lock, which lets CreateThread read the id even while this thread
        // stays suspended.
        self->changed.wait(g, [&] { return self->suspend_count == 0; });
    }
    // Declared after self, so it is destroyed first and its raw pointer stays valid throughout the
    // destructor.
    ThreadEnd end{self.get()};
    t_current = self.get();
    end.code = self->start(self->parameter);
    end.returned = true;
    return nullptr;
}

bool is_current_thread_pseudo(HANDLE h) { return reinterpret_cast<LONG_PTR>(h) == kCurrentThreadPseudo; }

std::shared_ptr<ThreadObject> lookup_thread(HANDLE h) {
    auto t = handle_lookup_as<ThreadObject>(h);
    if (!t) SetLastError(ERROR_INVALID_HANDLE);
    return t;
}

// TLS slots: an odd generation means allocated. A value stored under an older generation
// of its slot reads as NULL, so a fresh TlsAlloc starts at NULL in every thread.
constexpr DWORD kTlsSlots = 1088;
// A slot counts 0 (free), 1 (allocated), 2 (freed), 3 (allocated again); a value stored under 1 no
// longer matches at 3.
std::atomic<uint32_t> g_tls_generation[kTlsSlots];
// Makes the odd/even test and the increment one step for TlsAlloc and TlsFree; readers get by with
// an atomic load.
std::mutex g_tls_lock;

// The default generation 0 is even and so cannot match an allocated slot: entries created by
// resizing read as NULL.
struct TlsValue {
    uint32_t generation = 0;
    void* value = nullptr;
};
thread_local std::vector<TlsValue> t_tls;

}  // namespace
}  // namespace plat

using namespace plat;

// Returns only once the new thread has published its id, so *threadId is valid even for a
// suspended thread. Unless created suspended, the routine may already have run to its end by then.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<ThreadObject>();
    t->start = start;
    t->parameter = parameter;
    t->suspend_count = (flags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads; waiting goes through the object's signal instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with 4096-byte pages, 5000 gives (5000 + 4095) / 4096 = 2
        // pages, 8192 bytes. A size of 0 skips this and keeps the pthread default.
        size_t size = (stackSize + page - 1) / page * page;
        if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, size);
    }
    // pthread_create carries a single void*, so the reference travels in a heap cell. thread_main
    // frees it; when no thread was started, the error path below must.
    auto* arg = new std::shared_ptr<ThreadObject>(t);
    pthread_t pt;
    int rc = pthread_create(&pt, &attr, thread_main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD tid;
    {
        std::unique_lock<std::mutex> g(t->lock);
        t->changed.wait(g, [&] { return t->tid != 0; });
        tid = t->tid;
    }
    if (threadId) *threadId = tid;
    return handle_insert(t);
}

// Returns the count before the call: 1 means the thread starts now, while 2 leaves it waiting at
// 1.
DWORD ResumeThread(HANDLE thread) {
    if (is_current_thread_pseudo(thread)) return 0;
    auto t = lookup_thread(thread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> g(t->lock);
    DWORD previous = t->suspend_count;
    if (previous > 0 && --t->suspend_count == 0) t->changed.notify_all();
    return previous;
}

// A count that has reached 0 is never raised again, so a thread released by ResumeThread cannot be
// held back before it wakes.
DWORD SuspendThread(HANDLE thread) {
    auto t = is_current_thread_pseudo(thread) ? nullptr : lookup_thread(thread);
    if (!t) {
        // For other handles lookup_thread has already set the error.
        if (is_current_thread_pseudo(thread)) SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> g(t->lock);
    if (t->suspend_count == 0) {  // already running: only a thread that has not started can wait
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    return t->suspend_count++;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (is_current_thread_pseudo(thread)) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto t = lookup_thread(thread);
    if (!t) return FALSE;
    *exitCode = t->exit_code.load();
    return TRUE;
}

// pthread_exit unwinds the stack, which runs ThreadEnd and hands it the code noted here. On a
// thread without a ThreadObject the code is dropped.
void ExitThread(DWORD exitCode) {
    if (t_current) t_current->exit_request = exitCode;
    pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

DWORD GetCurrentThreadId() { return current_thread_id(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (is_current_thread_pseudo(thread)) return TRUE;
    auto t = lookup_thread(thread);
    if (!t) return FALSE;
    t->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (is_current_thread_pseudo(thread)) return t_current ? t_current->priority.load() : THREAD_PRIORITY_NORMAL;
    auto t = lookup_thread(thread);
    if (!t) return THREAD_PRIORITY_ERROR_RETURN;
    return t->priority.load();
}

// Hands out the lowest free index; freed slots are used again.
DWORD TlsAlloc() {
    std::lock_guard<std::mutex> g(g_tls_lock);
    for (DWORD i = 0; i < kTlsSlots; ++i) {
        if ((g_tls_generation[i].load() & 1) == 0) {
            g_tls_generation[i].fetch_add(1);
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    std::lock_guard<std::mutex> g(g_tls_lock);
    if (index >= kTlsSlots || (g_tls_generation[index].load() & 1) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Turning the generation even voids the slot's values in all threads at once without touching
    // their tables. What those values point to is not freed.
    g_tls_generation[index].fetch_add(1);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    // An index out of range is given generation 0, so the one even test rejects it along with a
    // free slot.
    uint32_t gen = index < kTlsSlots ? g_tls_generation[index].load(std::memory_order_acquire) : 0;
    if ((gen & 1) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clearing the error lets a caller tell a stored NULL from a failed call.
    SetLastError(ERROR_SUCCESS);
    if (index >= t_tls.size() || t_tls[index].generation != gen) return nullptr;
    return t_tls[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    uint32_t gen = index < kTlsSlots ? g_tls_generation[index].load(std::memory_order_acquire) : 0;
    if ((gen & 1) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The table grows on first use of a higher index and belongs to the calling thread, so it
    // needs no lock.
    if (index >= t_tls.size()) t_tls.resize(index + 1);
    t_tls[index] = TlsValue{gen, value};
    return TRUE;
}

namespace plat {
namespace {

void put_times(const TaskStat& st, const FILETIME& creation, const FILETIME& exitTime, LPFILETIME c, LPFILETIME e,
               LPFILETIME k, LPFILETIME u) {
    *c = creation;
    *e = exitTime;
    *k = filetime_from_tick_duration(st.kernel_ticks);
    *u = filetime_from_tick_duration(st.user_ticks);
}

// An expectStart of 0 skips the identity check; otherwise a different start tick means the id now
// belongs to another thread. The outputs are written only on success.
bool live_thread_times(int pid, int tid, uint64_t expectStart, LPFILETIME c, LPFILETIME e, LPFILETIME k,
                       LPFILETIME u) {
    TaskStat st;
    if (!read_task_stat(pid, tid, &st) || (expectStart && st.start_ticks != expectStart)) return false;
    put_times(st, filetime_from_boot_ticks(st.start_ticks), FILETIME{}, c, e, k, u);
    return true;
}

}  // namespace
}  // namespace plat

HANDLE OpenThread(DWORD, BOOL, DWORD threadId) {
    const int tid = static_cast<int>(threadId);
    const int pid = plat::thread_group_of(tid);
    plat::TaskStat st;
    // The start tick is read now so that later queries can check that the id still means this
    // thread.
    if (pid <= 0 || !plat::read_task_stat(pid, tid, &st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        auto t = std::make_shared<plat::OpenedThread>();
        t->pid = pid;
        t->tid = tid;
        t->start_ticks = st.start_ticks;
        return plat::handle_insert(t);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exitTime, LPFILETIME kernel, LPFILETIME user) {
    if (!creation || !exitTime || !kernel || !user) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (plat::is_current_thread_pseudo(thread)) {
        if (plat::live_thread_times(::getpid(), static_cast<int>(plat::current_thread_id()), 0, creation, exitTime,
                                    kernel, user))
            return TRUE;
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // A bad handle needs no test here if the lookup gives null: both casts then yield null and the
    // last lines report the error.
    auto obj = plat::handle_lookup(thread);
    if (auto opened = std::dynamic_pointer_cast<plat::OpenedThread>(obj)) {
        if (plat::live_thread_times(opened->pid, opened->tid, opened->start_ticks, creation, exitTime, kernel, user))
            return TRUE;
        SetLastError(ERROR_INVALID_HANDLE);  // the thread has ended and its id may be another's now
        return FALSE;
    }
    if (auto t = std::dynamic_pointer_cast<plat::ThreadObject>(obj)) {
        // ThreadEnd sets exit_time under this lock, so a thread seen as not ended stays in /proc
        // during the read. Once it has ended, its id may be another's and the saved figures are
        // used.
        std::lock_guard<std::mutex> g(t->times_lock);
        const bool ended = t->exit_time.dwLowDateTime || t->exit_time.dwHighDateTime;
        if (!ended) plat::read_task_stat(::getpid(), static_cast<int>(t->tid), &t->last_stat);
        plat::put_times(t->last_stat, t->creation, t->exit_time, creation, exitTime, kernel, user);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
