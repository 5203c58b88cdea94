#include "win32/waitable.h"

#include <errno.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/sync.h"

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

namespace plat {
namespace {

// A finite wait under the virtual clock looks this long in real time before it gives up and
// lets the virtual time run out, so a signal already on its way still arrives.
constexpr uint64_t kVirtualGraceMs = 10;
// A waiter on a mutex owned elsewhere looks this often whether its owner still lives.
constexpr int kOwnerPollMs = 20;
// Without the vector futex wait, a wait on several objects looks again this often.
constexpr int kMultiPollMs = 2;

uint64_t real_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// Field 22 (start time in clock ticks since boot) of a /proc stat file; 0 when the task is
// missing or has ended (a zombie that nobody reaped yet has ended too).
uint64_t stat_start_time(const char* path) {
    FILE* f = fopen(path, "re");
    if (!f) return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* p = strrchr(buf, ')');  // the command name may hold spaces and parentheses
    if (!p) return 0;
    ++p;
    while (*p == ' ') ++p;
    if (*p == 'Z' || *p == 'X' || *p == 'x') return 0;
    // p is at field 3 (state); the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
        if (!*p) return 0;
    }
    return strtoull(p, nullptr, 10);
}

// Threads of this process that have finished their work but may not have left the kernel
// yet: a mutex they hold is abandoned as soon as their handle is signalled.
struct EndedThreads {
    std::mutex lock;
    std::set<std::pair<int, uint64_t>> ended;
};

EndedThreads& ended_threads() {
    static auto* e = new EndedThreads;
    return *e;
}

struct ThreadIdentity {
    int pid = 0;
    int tid = 0;
    uint64_t start = 0;
};

const ThreadIdentity& me() {
    thread_local ThreadIdentity id;
    int pid = ::getpid();
    if (id.pid != pid) {  // first use on this thread, or a forked child
        id.pid = pid;
        id.tid = static_cast<int>(::syscall(SYS_gettid));
        char path[64];
        snprintf(path, sizeof(path), "/proc/self/task/%d/stat", id.tid);
        id.start = stat_start_time(path);
        // A new thread may have the id and start tick of one that ended just before.
        EndedThreads& e = ended_threads();
        std::lock_guard<std::mutex> g(e.lock);
        e.ended.erase({id.tid, id.start});
    }
    return id;
}

bool thread_alive(int pid, int tid, uint64_t start) {
    if (pid == ::getpid()) {
        EndedThreads& e = ended_threads();
        std::lock_guard<std::mutex> g(e.lock);
        if (e.ended.count({tid, start})) return false;
    }
    if (::syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH) return false;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/task/%d/stat", pid, tid);
    uint64_t now = stat_start_time(path);
    return now != 0 && (start == 0 || now == start);
}

bool owned_by_me(const SyncState* s) {
    const ThreadIdentity& id = me();
    return s->owner_tid == id.tid && s->owner_pid == id.pid && s->owner_start == id.start;
}

void futex_wake_all(uint32_t* word) { ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

struct futex_wait_vector {
    uint64_t val;
    uint64_t uaddr;
    uint32_t flags;
    uint32_t reserved;
};

// One waiter's view of one object for the length of a wait.
struct Entry {
    Waitable* w;
    SyncState* s;
    DWORD index;
    uint32_t seen;         // generation seen before the last check
    bool registered;       // counted in the event's waiters (PulseEvent)
    uint32_t pulse_seen;
};

enum Take { kNotReady = 0, kTaken = 1, kTakenAbandoned = 2 };

// Whether the object would satisfy the wait now; with `consume`, takes it. Called locked.
int check(Entry& e, bool consume) {
    SyncState* s = e.s;
    switch (s->kind) {
    case SyncKind::Event:
        if (s->signalled) {
            if (consume && !s->manual_reset) s->signalled = 0;
            return kTaken;
        }
        if (e.registered && s->pulse_seq != e.pulse_seen && s->pulse_left > 0) {
            if (consume) {
                --s->pulse_left;
                e.pulse_seen = s->pulse_seq;
            }
            return kTaken;
        }
        return kNotReady;
    case SyncKind::Mutex: {
        const ThreadIdentity& id = me();
        int result;
        if (s->owner_tid == 0) {
            result = s->abandoned ? kTakenAbandoned : kTaken;
        } else if (owned_by_me(s)) {
            if (s->recursion >= 0x7fffffffu) return kNotReady;
            if (consume) ++s->recursion;
            return kTaken;
        } else if (!thread_alive(s->owner_pid, s->owner_tid, s->owner_start)) {
            result = kTakenAbandoned;  // its owner died holding it
        } else {
            return kNotReady;
        }
        if (consume) {
            s->owner_pid = id.pid;
            s->owner_tid = id.tid;
            s->owner_start = id.start;
            s->recursion = 1;
            s->abandoned = 0;
        }
        return result;
    }
    case SyncKind::Semaphore:
        if (s->count > 0) {
            if (consume) --s->count;
            return kTaken;
        }
        return kNotReady;
    case SyncKind::Signal:
        return s->signalled ? kTaken : kNotReady;
    default:
        return kNotReady;
    }
}

void register_waiter(Entry& e) {
    if (e.registered || e.s->kind != SyncKind::Event) return;
    ++e.s->waiters;
    e.pulse_seen = e.s->pulse_seq;
    e.registered = true;
}

void unregister_all(std::vector<Entry>& entries) {
    for (Entry& e : entries) {
        if (!e.registered) continue;
        sync_state_lock(e.s);
        if (e.s->waiters > 0) --e.s->waiters;
        sync_state_unlock(e.s);
        e.registered = false;
    }
}

// Wait-any pass: the lowest index that can be taken wins. Returns the wait value or -1.
long try_any(std::vector<Entry>& entries, bool will_block) {
    for (Entry& e : entries) {
        sync_state_lock(e.s);
        int r = check(e, true);
        if (r == kNotReady && will_block) register_waiter(e);
        sync_state_unlock(e.s);
        if (r == kTaken) return WAIT_OBJECT_0 + e.index;
        if (r == kTakenAbandoned) return WAIT_ABANDONED_0 + e.index;
    }
    return -1;
}

// Wait-all pass: all objects are locked together (in the order every process uses) and
// taken only when every one of them can be.
long try_all(std::vector<Entry>& entries, const std::vector<Entry*>& order, bool will_block) {
    for (Entry* e : order) sync_state_lock(e->s);
    bool ready = true;
    for (Entry& e : entries) {
        if (check(e, false) == kNotReady) {
            ready = false;
            break;
        }
    }
    long result = -1;
    if (ready) {
        long abandoned = -1;
        for (Entry& e : entries) {
            if (check(e, true) == kTakenAbandoned && abandoned < 0) abandoned = e.index;
        }
        result = abandoned >= 0 ? WAIT_ABANDONED_0 + abandoned : WAIT_OBJECT_0;
    } else if (will_block) {
        for (Entry& e : entries) register_waiter(e);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) sync_state_unlock((*it)->s);
    return result;
}

// Blocks until a generation word moves or `slice_ms` passes (-1 = no limit).
void block(std::vector<Entry>& entries, long slice_ms) {
    struct timespec ts;
    if (entries.size() == 1) {
        struct timespec rel;
        struct timespec* prel = nullptr;
        if (slice_ms >= 0) {
            rel.tv_sec = slice_ms / 1000;
            rel.tv_nsec = (slice_ms % 1000) * 1000000;
            prel = &rel;
        }
        ::syscall(SYS_futex, &entries[0].s->generation, FUTEX_WAIT, entries[0].seen, prel, nullptr, 0);
        return;
    }
    static std::atomic<bool> have_waitv{true};
    if (have_waitv.load(std::memory_order_relaxed)) {
        std::vector<futex_wait_vector> v(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            v[i].val = entries[i].seen;
            v[i].uaddr = reinterpret_cast<uint64_t>(&entries[i].s->generation);
            v[i].flags = 0x02;  // 32-bit word, shared between processes
            v[i].reserved = 0;
        }
        struct timespec* pts = nullptr;
        if (slice_ms >= 0) {
            clock_gettime(CLOCK_MONOTONIC, &ts);
            ts.tv_sec += slice_ms / 1000;
            ts.tv_nsec += (slice_ms % 1000) * 1000000;
            if (ts.tv_nsec >= 1000000000) {
                ts.tv_nsec -= 1000000000;
                ++ts.tv_sec;
            }
            pts = &ts;
        }
        long r = ::syscall(SYS_futex_waitv, v.data(), static_cast<unsigned>(v.size()), 0u, pts, CLOCK_MONOTONIC);
        if (r >= 0 || errno != ENOSYS) return;
        have_waitv.store(false, std::memory_order_relaxed);
    }
    long slice = slice_ms < 0 || slice_ms > kMultiPollMs ? kMultiPollMs : slice_ms;
    struct timespec rel = {0, slice * 1000000};
    ::syscall(SYS_futex, &entries[0].s->generation, FUTEX_WAIT, entries[0].seen, &rel, nullptr, 0);
}

}  // namespace

void sync_state_init(SyncState* s, SyncKind kind) {
    memset(s, 0, sizeof(*s));
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->lock, &a);
    pthread_mutexattr_destroy(&a);
    s->kind = kind;
    s->magic = kStateMagic;
}

void sync_state_lock(SyncState* s) {
    int r = pthread_mutex_lock(&s->lock);
    if (r == EOWNERDEAD) pthread_mutex_consistent(&s->lock);
}

void sync_state_unlock(SyncState* s) { pthread_mutex_unlock(&s->lock); }

void sync_state_bump(SyncState* s) { __atomic_add_fetch(&s->generation, 1, __ATOMIC_RELEASE); }

void sync_state_wake(SyncState* s) { futex_wake_all(&s->generation); }

Waitable::Waitable(SyncKind kind) : own_(new SyncState) {
    state_ = own_.get();
    sync_state_init(state_, kind);
}

Waitable::Waitable(SyncState* state, std::shared_ptr<void> keep, std::string lock_key)
    : state_(state), keep_(std::move(keep)), lock_key_(std::move(lock_key)) {}

Waitable::~Waitable() {
    if (own_) pthread_mutex_destroy(&own_->lock);
}

void Waitable::signal() {
    sync_state_lock(state_);
    state_->signalled = 1;
    sync_state_bump(state_);
    sync_state_unlock(state_);
    sync_state_wake(state_);
}

bool Waitable::is_signalled() const { return __atomic_load_n(&state_->signalled, __ATOMIC_ACQUIRE) != 0; }

DWORD wait_objects(const std::shared_ptr<Waitable>* objects, DWORD count, bool wait_all, DWORD timeout) {
    std::vector<Entry> entries;
    entries.reserve(count);
    for (DWORD i = 0; i < count; ++i) entries.push_back(Entry{objects[i].get(), objects[i]->state(), i, 0, false, 0});

    std::vector<Entry*> order;
    if (wait_all && count > 1) {
        for (Entry& e : entries) order.push_back(&e);
        // Named objects first, by name, then the process's own by address: the same order in
        // every process, so two wait-all calls never lock in opposite orders.
        std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
            const std::string& ka = a->w->lock_key();
            const std::string& kb = b->w->lock_key();
            if (ka.empty() != kb.empty()) return !ka.empty();
            if (ka != kb) return ka < kb;
            return a->s < b->s;
        });
        for (size_t i = 1; i < order.size(); ++i) {
            if (order[i]->s == order[i - 1]->s) {  // the same object twice
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    } else if (wait_all) {
        wait_all = false;  // one object: the same as waiting for any
    }

    const bool virtual_timed = timeout != INFINITE && clock_is_virtual();
    const uint64_t start = real_ms();
    for (;;) {
        for (Entry& e : entries) {
            e.w->refresh();
            e.seen = __atomic_load_n(&e.s->generation, __ATOMIC_ACQUIRE);
        }
        bool will_block = timeout != 0;
        long r = wait_all ? try_all(entries, order, will_block) : try_any(entries, will_block);
        if (r >= 0) {
            unregister_all(entries);
            return static_cast<DWORD>(r);
        }
        if (timeout == 0) return WAIT_TIMEOUT;

        uint64_t elapsed = real_ms() - start;
        long slice = -1;
        if (virtual_timed) {
            uint64_t grace = std::min<uint64_t>(timeout, kVirtualGraceMs);
            if (elapsed >= grace) {
                unregister_all(entries);
                clock_advance(timeout);
                return WAIT_TIMEOUT;
            }
            slice = static_cast<long>(grace - elapsed);
        } else if (timeout != INFINITE) {
            if (elapsed >= timeout) {
                unregister_all(entries);
                return WAIT_TIMEOUT;
            }
            slice = static_cast<long>(timeout - elapsed);
        }
        int poll = 0;
        for (Entry& e : entries) {
            int p = e.w->poll_interval_ms();
            if (e.s->kind == SyncKind::Mutex && __atomic_load_n(&e.s->owner_tid, __ATOMIC_RELAXED) != 0)
                p = p ? std::min(p, kOwnerPollMs) : kOwnerPollMs;
            if (p > 0 && (poll == 0 || p < poll)) poll = p;
        }
        if (poll > 0 && (slice < 0 || slice > poll)) slice = poll;
        block(entries, slice);
    }
}

void note_thread_ending() {
    const ThreadIdentity& id = me();
    EndedThreads& e = ended_threads();
    std::lock_guard<std::mutex> g(e.lock);
    if (e.ended.size() >= 1024) {  // forget threads that have left for good
        for (auto it = e.ended.begin(); it != e.ended.end();) {
            if (::syscall(SYS_tgkill, id.pid, it->first, 0) != 0 && errno == ESRCH)
                it = e.ended.erase(it);
            else
                ++it;
        }
    }
    e.ended.insert({id.tid, id.start});
}

DWORD current_thread_id() { return static_cast<DWORD>(me().tid); }

uint64_t process_start_time(int pid) {
    if (pid <= 0) return 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    return stat_start_time(path);
}

bool process_alive(int pid, uint64_t start_time) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    uint64_t now = process_start_time(pid);
    if (now == 0) return false;
    return start_time == 0 || now == start_time;
}

// Internal for sync.cpp: the mutex taken by its creator.
void mutex_take_initial(SyncState* s) {
    const ThreadIdentity& id = me();
    s->owner_pid = id.pid;
    s->owner_tid = id.tid;
    s->owner_start = id.start;
    s->recursion = 1;
}

bool mutex_owned_by_caller(const SyncState* s) { return s->owner_tid != 0 && owned_by_me(s); }

}  // namespace plat
